// lumo_TexMarble: veins of one colour through a filler colour; the vein
// bands follow the second mapped coordinate, moved by fractal noise.
#include <algorithm>
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kFiller(1, 1, 1, 1), kVein(0.3f, 0, 0, 1);
const Color kRipples(1, 1, 1);

class TexMarble : public UnfilteredMappedTexture {
 public:
  explicit TexMarble(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("filler_color_tex", &filler_);
    paramList_->setParamCache("vein_color_tex", &vein_);
    paramList_->setParamCache("vein_width", &veinWidth_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("contrast", &contrast_);
    paramList_->setParamCache("amplitude", &amplitude_);
    paramList_->setParamCache("ratio", &ratio_);
    paramList_->setParamCache("ripples", &ripples_);
    paramList_->setParamCache("depth_min", &depthMin_);
    paramList_->setParamCache("depth_max", &depthMax_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("filler_color_tex", kParamSingle);
    d.addParamTexture("vein_color_tex", kParamSingle);
    d.addParamTextureFloat("vein_width", kParamSingle);
    d.addParamTextureFloat("diffusion", kParamSingle);
    d.addParamTextureFloat("contrast", kParamSingle);
    d.addParamTextureFloat("amplitude", kParamSingle);
    d.addParamTextureFloat("ratio", kParamSingle);
    d.addParamTexture("ripples", kParamSingle);
    d.addParamTextureFloat("depth_min", kParamSingle);
    d.addParamTextureFloat("depth_max", kParamSingle);
  }

  // The colour at band value s = sin(frac(C) pi) from the vein and filler
  // colours and the prepared width, diffusion and contrast.
  static AColor band(float s, const AColor &V, const AColor &F, float w, float d, float c) {
    if (s < w) return V;
    const float G = (s - w) / (1.0f - w);
    if (G >= 4.0f * d) return F;
    const float Q = std::sin(G / d * 0.25f * 1.57079f), I = Q * (1.0f + c);
    if (c >= 0.5f) return V * (1.5f - c - I) + F * (I - 0.5f + c);
    return V * (1.0f - I) + F * I;
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor F = texColorOr(filler_, rc, kFiller), V = texColorOr(vein_, rc, kVein);
    float w = texFloatOr(veinWidth_, rc, 0.1f), d = texFloatOr(diffusion_, rc, 0.5f);
    float c = texFloatOr(contrast_, rc, 0.5f);
    const float a = texFloatOr(amplitude_, rc, 1.5f);
    w = std::min(std::max(w, 0.0f), 1.0f);
    c = std::min(std::max(c, 0.0f), 1.0f);
    if (std::fabs(w - 1.0f) < 0.00001f) w = 0.99999f;
    if (std::fabs(d) < 0.00001f) d = 0.00001f;
    float C = p.y;
    if (a > 0.00001f) {
      const float r = texFloatOr(ratio_, rc, 0.707f);
      const Color rip = ripples_ ? ripples_->getTexColor(rc).color : kRipples;
      const float m = texFloatOr(depthMin_, rc, 0.0f), M = texFloatOr(depthMax_, rc, 20.0f);
      const float octaves = (m + M) * 0.5f;
      if (!(octaves >= 1.0f)) {
        result = V;
        return;
      }
      // Octaves are bounded so that a huge depth cannot stall a render.
      const int n = octaves < 64.0f ? int(octaves) : 64;
      const PerlinNoise *noise = getPerlinNoise();
      const float qx = 0.5f * p.x * rip.r, qy = 0.5f * p.y * rip.g, qz = 0.5f * p.z * rip.b;
      float S = 0.0f, N = 0.0f, g = 1.0f, f = 1.0f;
      for (int i = 0; i < n; ++i) {
        if (noise) S += g * noise->noise(noiseParams_, double(f * qx), double(f * qy), double(f * qz));
        N += g;
        g *= r;
        f *= 1.5f;
      }
      C = p.y + S / N * (a * 3.0f);
    }
    const float s = std::sin((C - std::floor(C)) * 3.14159f);
    result = band(s, V, F, w, d, c);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(filler_, kFiller, vein_, kVein, &lower, &upper);
  }

 private:
  TextureInterface *filler_ = nullptr, *vein_ = nullptr, *ripples_ = nullptr;
  TextureFloatInterface *veinWidth_ = nullptr, *diffusion_ = nullptr, *contrast_ = nullptr, *amplitude_ = nullptr,
                        *ratio_ = nullptr, *depthMin_ = nullptr, *depthMax_ = nullptr;
  NoiseParams noiseParams_;  // frequency 1
};

PluginDescList gDescs;
TypeDesc<TexMarble> gDesc(gDescs, 200712100ull, "TexMarble", EXT_TEXTURE, TexMarble::addParams);
LibDesc gLib("TexMarble", "Marble texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
