// lumo_TexRock: two colours split by thresholded gradient noise, with a
// soft band of width `diffusion` around the threshold.
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kColor1(0.235f, 0, 0, 1), kColor2(1, 1, 1, 1);

class TexRock : public UnfilteredMappedTexture {
 public:
  explicit TexRock(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("color1_tex", &color1_);
    paramList_->setParamCache("color2_tex", &color2_);
    paramList_->setParamCache("grain_size", &grain_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("mix_ratio", &mix_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("color1_tex", kParamSingle);
    d.addParamTexture("color2_tex", kParamSingle);
    d.addParamFloat("grain_size", 0.01f, kParamSingle);
    d.addParamFloat("diffusion", 1.0f, kParamSingle);
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle);
  }

  // The remapped mix ratio and the noise threshold it gives.
  static float remapMix(float c) {
    if (c <= 0.3f) return c / 0.3f * 0.4f;
    if (c >= 0.7f) return (c - 0.7f) * 0.4f / 0.3f + 0.6f;
    return c;
  }
  static float thresholdOf(float c) { return c < 0.5f ? c * 2.0f * 0.55f : (c - 0.5f) * 2.0f * 0.45f + 0.55f; }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    grain_ = 2.0f * (grain_ > 1e-9f ? grain_ : 1e-9f);
    mix_ = remapMix(mix_);
    threshold_ = thresholdOf(mix_);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor C1 = texColorOr(color1_, rc, kColor1), C2 = texColorOr(color2_, rc, kColor2);
    const PerlinNoise *noise = getPerlinNoise();
    const float n = noise ? noise->noise(noiseParams_, double(p.x / grain_), double(p.y / grain_),
                                         double(p.z / grain_))
                          : 0.0f;
    const float m = (n + 1.0f) * 0.5f, w = threshold_, v = diffusion_;
    if (std::fabs(m - w) >= 0.5f * v) {
      result = m < w ? C2 : C1;
    } else {
      const float k = (m - w) / v + 0.5f;
      result = C2 * (1.0f - k) + C1 * k;
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(color1_, kColor1, color2_, kColor2, &lower, &upper);
  }

 private:
  TextureInterface *color1_ = nullptr, *color2_ = nullptr;
  float grain_ = 0.01f, diffusion_ = 1.0f, mix_ = 0.5f;
  float threshold_ = 0.55f;
  // The record as the mapped texture's uv noise builds it; frequency 1.
  NoiseParams noiseParams_;
};

PluginDescList gDescs;
TypeDesc<TexRock> gDesc(gDescs, 200712200ull, "TexRock", EXT_TEXTURE, TexRock::addParams);
LibDesc gLib("TexRock", "Rock texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
