// lumo_TexNoise: solid noise (plain, fractal, inflected fractal or marble)
// shaped by a bias curve, an amplitude and a mix ratio, blending two
// colours that may each be textured.
#include <cmath>

#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class TexNoise : public LumoTexture {
 public:
  explicit TexNoise(LumoPluginDesc *desc) : LumoTexture(desc) {
    unitFrequency_.frequency = 1.0f;
    if (!paramList_) return;
    paramList_->setParamCache("uvwgen", &uvwgen_);
    paramList_->setParamCache("persistence", &persistence_);
    paramList_->setParamCache("amplitude_ratio", &amplitudeRatio_);
    paramList_->setParamCache("frequency_ratio", &frequencyRatio_);
    paramList_->setParamCache("frequency1", &frequency1_);
    paramList_->setParamCache("amplitude1", &amplitude1_);
    paramList_->setParamCache("octaves", &octaves_);
    paramList_->setParamCache("noiseType", &noiseType_);
    paramList_->setParamCache("size", &size_);
    paramList_->setParamCache("inflection", &inflection_);
    paramList_->setParamCache("mix_ratio", &mixRatio_);
    paramList_->setParamCache("bias", &bias_);
    paramList_->setParamCache("color1", &color1_);
    paramList_->setParamCache("color2", &color2_);
    paramList_->setParamCache("color1_tex", &color1Tex_);
    paramList_->setParamCache("color2_tex", &color2Tex_);
    paramList_->setParamCache("color1_tex_mult", &color1TexMult_);
    paramList_->setParamCache("color2_tex_mult", &color2TexMult_);
    paramList_->setParamCache("use_3d_mapping", &use3dMapping_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addOctaveRows(d);
    d.addParamInt("noiseType", 0, kParamSingle,
                  "0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble (with Perlin)");
    d.addParamFloat("size", 1.0f, kParamSingle, "scale");
    d.addParamInt("inflection", 0, kParamSingle, "1: inflected, 0: not inflected");
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle, "0: color1 only, 1: color2 only, 0.5(def.): 50%-50%");
    d.addParamFloat("bias", 0.0f, kParamSingle, "similiar to contrast");
    addTwoColorRows(d);
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    uvwGen_ = resolveUVWGen(uvwgen_);
  }

  // The noise value at a point of noise space (about -1 .. 1).
  float noiseAt(const Vector &p) const {
    if (noiseType_ == 0) return noise_.noise(unitFrequency_, p.x, p.y, p.z);
    // Without octaves, or with amplitudes that run to infinity, the fractal
    // has no value: it answers the mid value.
    if ((noiseType_ != 3 && octaves_ <= 0) || persistence_ == 0.0f) return 0.0f;
    float f = frequency1_, a = 1.0f, sum = 0.0f, total = 0.0f;
    for (int i = 0; i < octaves_; ++i) {
      float n = noise_.noise(unitFrequency_, double(p.x * f), double(p.y * f), double(p.z * f));
      if (inflection_) n = std::fabs(n);
      if (noiseType_ == 1 || noiseType_ == 3)
        sum += a * n;
      else if (noiseType_ == 2)
        sum += a * std::fabs(n);
      total += a;
      f *= frequencyRatio_;
      a = a / persistence_ * amplitudeRatio_;
    }
    if (noiseType_ == 3) return std::sin(p.x + sum);
    return total != 0.0f ? sum / total : 0.0f;
  }

  // The mix weight of colour 2 for a noise value.
  float mixWeight(float n) const {
    const float b = (bias_ + 1.0f) / 2.0f, m = (n + 1.0f) / 2.0f;
    const float t = b * (1.0f - std::cos(m * 3.1415f)) / 2.0f + (1.0f - b) * m;
    const float u = (2.0f * t - 1.0f) * amplitude1_, v = (u + 1.0f) / 2.0f;
    const float w = mixRatio_;
    if (v <= w + 1e-6f) return 0.5f * v / (w + 1e-6f);
    return 0.5f + 0.5f * (v - w) / (1.0f - w + 1e-6f);
  }

  AColor getTexColor(LumoContext &rc) override {
    Vector p(0, 0, 0);
    uint8_t valid = 0;
    if (use3dMapping_ && rc.hitKind) {
      p = rc.hit.point;
      ObjectShadeInstance *osi = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
      if (osi) p = osi->worldToObjectPoint(rc, p);
    } else if (uvwGen_) {
      const Vector q = uvwGen_->getUVW(rc, valid);
      if (valid) p = q;
    } else if (use3dMapping_) {
      p = rc.rayDir;
    }
    // A size of 0 has no scale: it counts as 1.
    if (size_ != 0.0f) p = p / size_;
    const float F = mixWeight(noiseAt(p));
    const Color c1 = overlayTexColor(rc, color1Tex_, color1_, color1TexMult_);
    const Color c2 = overlayTexColor(rc, color2Tex_, color2_, color2TexMult_);
    return AColor(c1 + (c2 - c1) * F, 1.0f);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    overlayPairBounds(color1Tex_, color1_, color1TexMult_, color2Tex_, color2_, color2TexMult_, lower, upper);
  }


 private:
  PluginBase *uvwgen_ = nullptr;
  float persistence_ = 1, amplitudeRatio_ = 1, frequencyRatio_ = 2, frequency1_ = 1, amplitude1_ = 1;
  int octaves_ = 3, noiseType_ = 0;
  float size_ = 1;
  int inflection_ = 0;
  float mixRatio_ = 0.5f, bias_ = 0;
  Color color1_{1.0f}, color2_{0.0f};
  TextureInterface *color1Tex_ = nullptr, *color2Tex_ = nullptr;
  float color1TexMult_ = 1, color2TexMult_ = 1;
  int use3dMapping_ = 1;
  UVWGenInterface *uvwGen_ = nullptr;
  // The tables, built once per instance from their own generator.
  PerlinNoise noise_;
  NoiseParams unitFrequency_;
};

PluginDescList gDescs;
TypeDesc<TexNoise> gDesc(gDescs, 200501110ull, "TexNoise", EXT_TEXTURE, TexNoise::addParams);
LibDesc gLib("TexNoise", "Noise Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
