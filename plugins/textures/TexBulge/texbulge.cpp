// lumo_TexBulge: a grey soft bump in every unit tile of u and v, between
// flat black borders.
#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

class TexBulge : public MappedTexture {
 public:
  explicit TexBulge(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("u_width", &u_width_);
    paramList_->setParamCache("v_width", &v_width_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamFloat("u_width", 0.1f, kParamSingle);
    d.addParamFloat("v_width", 0.1f, kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &, const Vector &p) override {
    const float gu = profile(tileFraction(p.x), 0.5f * u_width_);
    const float gv = profile(tileFraction(p.y), 0.5f * v_width_);
    const float m = 16.0f * gu * gv * (1.0f - gu) * (1.0f - gv);
    result = AColor(m, m, m, 1.0f);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 1);
    upper = AColor(1, 1, 1, 1);
  }

 private:
  // The position across the bump (0 .. 1) of a tile fraction, 0 on the
  // borders of half width h.
  static float profile(float f, float h) {
    // Borders of half a tile or more leave no bump (and nothing to divide by).
    if (f < h || f > 1.0f - h || !(h < 0.5f)) return 0.0f;
    return 0.5f - (0.5f - f) * (0.5f / (0.5f - h));
  }
  float u_width_ = 0.1f, v_width_ = 0.1f;
};

PluginDescList gDescs;
TypeDesc<TexBulge> gDesc(gDescs, 200505137ull, "TexBulge", EXT_TEXTURE, TexBulge::addParams);
LibDesc gLib("TexBulge", "Bulge Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
