// lumo_TexGranite: grains over a filler colour. Cubic cells hold one
// jittered feature point each; the two nearest points pick which of three
// grain colours shows (by the cell's kind) and how strongly.
//
// Parameters of "TexGranite" (type, default, unit: meaning):
//   compatibility_with  int  0  -
//       This is used to differentiate between textures exported from different applications. The value means : 0 -
//       3dsMax(this is also the default), 1 - Maya, ...
//   alpha_from_intensity  bool  0  -
//       If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap alpha
//   invert  bool  0  -
//       If true, the resulting texture color will be inverted
//   invert_alpha  bool  1  -
//       If true and invert is on, the resulting texture alpha will be inverted too. If false, just the color will be
//       inverted
//   color_mult  texture  (1, 1, 1, 1)  -
//       A multiplier for the texture color
//   color_offset  texture  (0, 0, 0, 0)  -
//       An additional offset for the texture color
//   alpha_mult  float texture  1  -
//       A multiplier for the texture alpha
//   alpha_offset  float texture  0  -
//       An additional offset for the texture alpha
//   nouvw_color  texture  (0.5, 0.5, 0.5, 1)  -
//       The color when there are no valid uvw coordinates
//   color  output texture  -  -
//       The resulting color
//   out_transparency  output texture  -  -
//       The resulting transparency
//   out_alpha  output float texture  -  -
//       The resulting alpha
//   out_intensity  output float texture  -  -
//       The resulting intensity
//   use_3d_mapping  bool  1  -
//       1: the texture is evaluated at the shading point in object space instead of at the uvw generator's
//       coordinates
//   wrap  bool  1  -
//       0: uvw coordinates far outside the unit tile count as invalid (the no-uvw colour shows)
//   uvwgen  plug-in  none  -
//       the uvw generator of the coordinates
//   placement_type  int  0  -
//       The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 -place
//   u  float  0  -
//       U coordinate of the valid texture sector
//   v  float  0  -
//       V coordinate of the valid texture sector
//   w  float  1  -
//       Width of the valid texture sector
//   h  float  1  -
//       Height of the valid texture sector
//   jitter  float  0  -
//       Amount of random placement variation
//   tile_u  int  0  -
//       If true there is horizontal tiling
//   tile_v  int  0  -
//       If true there is vertical tiling
//   uv_noise_on  int  0  -
//       If true the noise is enabled
//   uv_noise_animate  int  0  -
//       If true the noise is animated
//   uv_noise_amount  float  1  -
//       UV noise amount
//   uv_noise_levels  float  1  -
//       UV noise iterations
//   uv_noise_size  float  1  -
//       UV noise size
//   un_noise_phase  float  0  -
//       UV noise phase
//   color1_tex  texture  none  -
//       first colour (a texture; the type's default colour when unset)
//   color2_tex  texture  none  -
//       second colour (a texture; the type's default colour when unset)
//   color3_tex  texture  none  -
//       third colour (a texture; the type's default colour when unset)
//   filler_color_tex  texture  none  -
//       colour between the grains or veins (a texture; the type's default when unset)
//   cell_size  float  0.15  -
//       size of the grain cells
//   density  float  1  -
//       size of the grains within their cells
//   mix_ratio  float  0.5  -
//       shares of the three grain colours
//   spottyness  float  0.3  -
//       variation of the grains' strength
//   randomness  float  1  -
//       jitter of the feature points within their cells (0: a regular grid)
//   threshold  float  0.5  -
//       sharpness of the grains' edges
//   creases  bool  1  -
//       1: grains next to each other are split by creases
#include <algorithm>
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/cellnoise.h"
#include "textures/cellsearch.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kColor1(0, 0, 0, 1), kColor2(0.549f, 0.784f, 0.392f, 1), kColor3(0.627f, 0.824f, 0.823f, 1),
    kFiller(0.588f, 0.294f, 0.196f, 1);

class TexGranite : public UnfilteredMappedTexture {
 public:
  explicit TexGranite(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("color1_tex", &color1_);
    paramList_->setParamCache("color2_tex", &color2_);
    paramList_->setParamCache("color3_tex", &color3_);
    paramList_->setParamCache("filler_color_tex", &filler_);
    paramList_->setParamCache("cell_size", &cellSize_);
    paramList_->setParamCache("density", &density_);
    paramList_->setParamCache("mix_ratio", &mixRatio_);
    paramList_->setParamCache("spottyness", &spottyness_);
    paramList_->setParamCache("randomness", &randomness_);
    paramList_->setParamCache("threshold", &threshold_);
    paramList_->setParamCache("creases", &creases_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("color1_tex", kParamSingle);
    d.addParamTexture("color2_tex", kParamSingle);
    d.addParamTexture("color3_tex", kParamSingle);
    d.addParamTexture("filler_color_tex", kParamSingle);
    d.addParamFloat("cell_size", 0.15f, kParamSingle);
    d.addParamFloat("density", 1.0f, kParamSingle);
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle);
    d.addParamFloat("spottyness", 0.3f, kParamSingle);
    d.addParamFloat("randomness", 1.0f, kParamSingle);
    d.addParamFloat("threshold", 0.5f, kParamSingle);
    d.addParamBool("creases", 1, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    cellSize_ = std::max(0.2f * cellSize_, 1e-9f);
    if (!(density_ > 1e-9f)) density_ = 1e-9f;
    const float t = threshold_;
    if (t > 0.5f)
      squaredThreshold_ = t * t;
    else
      threshold_ = 2.0f * t * t;
    const float m = mixRatio_;
    if (m < 0.5f) {
      limit1_ = 1.0f - 0.5f * m;
      limit2_ = 1.0f - 0.25f * m;
    } else {
      limit1_ = 0.75f;
      limit2_ = 0.875f + 0.25f * (m - 0.5f);
    }
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor kinds[3] = {texColorOr(color1_, rc, kColor1), texColorOr(color2_, rc, kColor2),
                             texColorOr(color3_, rc, kColor3)};
    const AColor filler = texColorOr(filler_, rc, kFiller);
    const float q[3] = {p.x / cellSize_, p.y / cellSize_, p.z / cellSize_};
    CellPair pair;
    searchJitteredPair(q, randomness_, pair);
    const float F1 = 2.0f * pair.f1, F2 = 2.0f * pair.f2;
    float g1, g2;
    const int kind1 = kindOf(pair.id1, g1), kind2 = kindOf(pair.id2, g2);
    const float rho = density_;
    float S1 = 0.0f, S2 = 0.0f;
    if (F1 < rho) {
      S1 = g1 * (1.0f - std::sqrt(F1 / rho));
      if (rho > F2) {
        S2 = g2 * (1.0f - std::sqrt(F2 / rho));
        if (creases_) {
          S1 = std::fabs(S2 - S1);
          S2 = 0.0f;
        }
      }
    }
    const float A = clamp01(1.0f - shape(S1)), B = clamp01(1.0f - shape(S2));
    const float rest = 1.0f - A - B;
    result = AColor(kinds[kind1].color * A + kinds[kind2].color * B + filler.color * rest,
                    kinds[kind1].alpha * A + kinds[kind2].alpha * B + filler.alpha * rest);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    allBounds({{color1_, kColor1}, {color2_, kColor2}, {color3_, kColor3}, {filler_, kFiller}}, lower, upper);
  }

 private:
  static float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
  // The kind of a cell (0: colour 1, 1: colour 2, 2: colour 3) and its spot
  // gain, from the draw after the cell's identity.
  int kindOf(uint32_t id, float &gain) const {
    const float r = float(cellUnit(cellHashStep(id)));
    gain = 1.0f + 2.0f * spottyness_ * (r - 0.75f);
    return r < limit1_ ? 0 : r < limit2_ ? 2 : 1;
  }
  float shape(float v) const {
    if (threshold_ > 0.5f) {
      const float t2 = squaredThreshold_;
      return 1.0f - v < t2 ? 0.0f : (1.0f - v - t2) / (1.0f - t2);
    }
    return 0.5f - threshold_ + (1.0f - v) * (threshold_ + 0.5f);
  }

  TextureInterface *color1_ = nullptr, *color2_ = nullptr, *color3_ = nullptr, *filler_ = nullptr;
  float cellSize_ = 0.15f, density_ = 1.0f, mixRatio_ = 0.5f, spottyness_ = 0.3f, randomness_ = 1.0f,
        threshold_ = 0.5f;
  int creases_ = 1;
  // Set at construction so that a threshold below -0.5 (whose prepared
  // value 2 t^2 lies above 0.5) never reads an unset value.
  float squaredThreshold_ = 0.25f;
  float limit1_ = 0.75f, limit2_ = 0.875f;
};

PluginDescList gDescs;
TypeDesc<TexGranite> gDesc(gDescs, 200712140ull, "TexGranite", EXT_TEXTURE, TexGranite::addParams);
LibDesc gLib("TexGranite", "Granite texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
