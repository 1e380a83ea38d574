// lumo_TexAColor: passes another texture on unchanged (the host uses it to
// put a constant colour where a texture is expected); grey 0.5 without one.
//
// Parameters of "TexAColor" (type, default, unit: meaning):
//   uvwgen   plug-in  none  -  the uvw generator of the coordinates
//   texture  texture  none  -  the colour answered (a constant acolour, or any texture)
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class TexAColor : public LumoTexture {
 public:
  explicit TexAColor(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("uvwgen", &uvwgen_);
    paramList_->setParamCache("texture", &texture_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle);
    d.addParamTexture("texture", kParamSingle);
  }
  // The generator is resolved like every direct texture's; the colour does
  // not use it.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    uvwGen_ = resolveUVWGen(uvwgen_);
  }
  AColor getTexColor(LumoContext &rc) override { return texture_ ? texture_->getTexColor(rc) : noUVWColor(); }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor l = noUVWColor(), u = noUVWColor();
    if (texture_) texture_->getTexColorBounds(&l, &u);
    if (lower) *lower = l;
    if (upper) *upper = u;
  }

 private:
  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
  TextureInterface *texture_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexAColor> gDesc(gDescs, 20051228000ull, "TexAColor", EXT_TEXTURE, TexAColor::addParams);
LibDesc gLib("TexAColor", "AColor texture for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
