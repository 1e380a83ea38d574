// lumo_TexUVW: shows the uvw of a UVW generator as a colour (red u, green
// v, blue w), unclamped.
//
// Parameters of "TexUVW" (type, default, unit: meaning):
//   uvwgen  plug-in  none  -  the uvw generator of the coordinates
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class TexUVW : public CachedTexture {
 public:
  explicit TexUVW(LumoPluginDesc *desc) : CachedTexture(desc) {
    if (paramList_) paramList_->setParamCache("uvwgen", &uvwgen_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle, "The uvw space that will be displayed as RGB");
  }
  void frameBegin(LumoRenderer *renderer) override {
    CachedTexture::frameBegin(renderer);
    uvwGen_ = resolveUVWGen(uvwgen_);
  }
  AColor getTexColor(LumoContext &rc) override {
    if (const AColor *hit = colorCache_.lookup(rc)) return *hit;
    AColor c(0, 0, 0, 0);
    if (uvwGen_) {
      uint8_t valid = 0;
      const Vector p = uvwGen_->getUVW(rc, valid);
      c = valid ? AColor(p.x, p.y, p.z, 1.0f) : noUVWColor();
    }
    colorCache_.store(rc, c);
    return c;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    if (lower) *lower = AColor(-kUnboundedVector, -kUnboundedVector, -kUnboundedVector, 1.0f);
    if (upper) *upper = AColor(kUnboundedVector, kUnboundedVector, kUnboundedVector, 1.0f);
  }

 private:
  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexUVW> gDesc(gDescs, 2004121401ull, "TexUVW", EXT_TEXTURE, TexUVW::addParams);
LibDesc gLib("TexUVW", "UVW to RGB texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
