// TexXSIRock: two colours mixed by one octave of 3D gradient noise; the mix
// ratio splits the noise range between them and the diffusion sets how
// softly one gives way to the other.
#include <cmath>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

const AColor kRockColor1(0, 0, 0, 1);
const AColor kRockColor2(1, 1, 1, 1);

class TexXSIRock : public MappedTexture {
 public:
  explicit TexXSIRock(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("color1_tex", &color1_);
    paramList_->setParamCache("color2_tex", &color2_);
    paramList_->setParamCache("grain_size", &grain_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("mix_ratio", &mixRatio_);
  }

  // "use_3d_mapping" is a row only: the point is always the generator's uvw.
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamBool("use_3d_mapping", 1, kParamSingle);
    addMappingParams(d);
    d.addParamTexture("color1_tex", kParamSingle);
    d.addParamTexture("color2_tex", kParamSingle);
    d.addParamFloat("grain_size", 0.01f, kParamSingle);
    d.addParamFloat("diffusion", 1.0f, kParamSingle);
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    grain_ = (grain_ > 1e-9f ? grain_ : 1e-9f) * 0.4f;
  }

  // Where the mix is undefined (a zero denominator: mix ratio 0 with
  // diffusion 1) the result is the mean colour.
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor c1 = texColorOr(color1_, rc, kRockColor1), c2 = texColorOr(color2_, rc, kRockColor2);
    const AColor m((c1.color + c2.color) * 0.5f, (c1.alpha + c2.alpha) * 0.5f);
    const PerlinNoise *pn = getPerlinNoise();
    const float n = pn ? pn->noise(noiseParams_, p.x / grain_, p.y / grain_, p.z / grain_) : 0.0f;
    const float s = (n + 1.0f) * 0.5f, r = mixRatio_, k = diffusion_;
    result = m;
    if (s == r) return;
    const float d = s > r ? s - r : r - s;
    const float den = r * k + d * (1.0f - k);
    if (den == 0.0f) return;
    result = weighted(m, s > r ? c2 : c1, d / den);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(color1_, kRockColor1, color2_, kRockColor2, &lower, &upper);
  }

 private:
  TextureInterface *color1_ = nullptr, *color2_ = nullptr;
  float grain_ = 0.01f, diffusion_ = 1.0f, mixRatio_ = 0.5f;
  NoiseParams noiseParams_;
};

}  // namespace

void addRockType(PluginDescList &list) {
  static TypeDesc<TexXSIRock> desc(list, 2008010401ull, "TexXSIRock", EXT_LUMO_PLUGIN, TexXSIRock::addParams);
}

}  // namespace TexXSI
