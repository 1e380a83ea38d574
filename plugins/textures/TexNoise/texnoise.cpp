// lumo_TexNoise: solid noise (plain, fractal, inflected fractal or marble)
// shaped by a bias curve, an amplitude and a mix ratio, blending two
// colours that may each be textured.
//
// Parameters of "TexNoise" (type, default, unit: meaning):
//   uvwgen           plug-in  none       -  the uvw generator of the coordinates
//   persistence      float    1          -  amplitude(i+1) = amplitude(i) / persistence
//   amplitude_ratio  float    1          -  amplitude(i+1) = amplitude(i) * amplitude_ratio
//   frequency_ratio  float    2          -  frequency(i+1) = frequency(i) * frequency_ratio
//   frequency1       float    1          -  The starting frequency (just like size)
//   amplitude1       float    1          -  The starting amplitude
//   octaves          int      3          -  noise octaves summed
//   noiseType        int      0          -  0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble
//                                           (with Perlin)
//   size             float    1          -  scale
//   inflection       int      0          -  1: inflected, 0: not inflected
//   mix_ratio        float    0.5        -  0: color1 only, 1: color2 only, 0.5(def.): 50%-50%
//   bias             float    0          -  similiar to contrast
//   color1           colour   (1, 1, 1)  -  first colour
//   color2           colour   (0, 0, 0)  -  second colour
//   color1_tex       texture  none       -  first colour (a texture; the type's default colour when unset)
//   color2_tex       texture  none       -  second colour (a texture; the type's default colour when unset)
//   color1_tex_mult  float    1          -  factor on color1_tex
//   color2_tex_mult  float    1          -  factor on color2_tex
//   use_3d_mapping   bool     1          -  1: the texture is evaluated at the shading point in object space instead
//                                           of at the uvw generator's coordinates
#include <cmath>

#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class TexNoise : public TwoColorNoiseTexture {
 public:
  explicit TexNoise(LumoPluginDesc *desc) : TwoColorNoiseTexture(desc) {
    if (paramList_) paramList_->setParamCache("size", &size_);
  }
  static void addParams(LumoParameterListDesc &d) { addRows(d, true); }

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
    return blend(rc, mixWeight(noiseAt(p)));
  }

 private:
  float size_ = 1;
  // The tables, built once per instance from their own generator.
  PerlinNoise noise_;
  NoiseParams unitFrequency_;
};

PluginDescList gDescs;
TypeDesc<TexNoise> gDesc(gDescs, 200501110ull, "TexNoise", EXT_TEXTURE, TexNoise::addParams);
LibDesc gLib("TexNoise", "Noise Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
