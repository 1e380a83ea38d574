// lumo_TexSnow: a snow colour over a surface colour where the shading
// normal faces up. Up is +y of the world normal, whatever the scene's up
// axis (scenes from the host are z-up: there the y axis is horizontal).
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kSnow(1, 1, 1, 1), kSurface(0.5f, 0, 0, 1);

class TexSnow : public UnfilteredMappedTexture {
 public:
  explicit TexSnow(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("snow_tex", &snow_);
    paramList_->setParamCache("surface_tex", &surface_);
    paramList_->setParamCache("threshold", &threshold_);
    paramList_->setParamCache("depth_decay", &depthDecay_);
    paramList_->setParamCache("thickness", &thickness_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("snow_tex", kParamSingle);
    d.addParamTexture("surface_tex", kParamSingle);
    d.addParamTextureFloat("threshold", kParamSingle);
    d.addParamTextureFloat("depth_decay", kParamSingle);
    d.addParamTextureFloat("thickness", kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &) override {
    const AColor S = texColorOr(snow_, rc, kSnow), F = texColorOr(surface_, rc, kSurface);
    const float t = texFloatOr(threshold_, rc, 0.5f), k = texFloatOr(depthDecay_, rc, 5.0f),
                d = texFloatOr(thickness_, rc, 1.0f);
    const float ny = rc.N.y;
    if (ny > t) {
      const float h = (ny - t) * k;
      const float a = d * (1.0f - 1.0f / (2.0f * h * std::sqrt(h) + 1.0f));
      result = S * a + F * (1.0f - a);
    } else {
      result = F;
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(snow_, kSnow, surface_, kSurface, &lower, &upper);
  }

 private:
  TextureInterface *snow_ = nullptr, *surface_ = nullptr;
  TextureFloatInterface *threshold_ = nullptr, *depthDecay_ = nullptr, *thickness_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexSnow> gDesc(gDescs, 200801120ull, "TexSnow", EXT_TEXTURE, TexSnow::addParams);
LibDesc gLib("TexSnow", "Snow texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
