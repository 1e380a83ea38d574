// lumo_TexLeather: leather grain from 3D cells with one jittered feature
// point each: spots around the points and creases between them, mixed from
// a cell colour to a crease colour.
//
// Parameters of "TexLeather" (type, default, unit: meaning):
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
//   cell_color_tex  texture  none  -
//       texture over the cell colour (by its alpha times cell_color_tex_mult)
//   crease_color_tex  texture  none  -
//       texture over the crease colour (by its alpha times crease_color_tex_mult)
//   cell_color  colour  (1, 1, 1)  -
//       colour of the cells
//   crease_color  colour  (0, 0, 0)  -
//       colour of the creases
//   cell_color_tex_mult  float  1  -
//       factor on cell_color_tex
//   crease_color_tex_mult  float  1  -
//       factor on crease_color_tex
//   size  float  0.5  -
//       size of the cells
//   density  float  1  -
//       size of the spots within their cells
//   spottyness  float  0.1  -
//       variation of the spots' strength
//   randomness  float  0.5  -
//       jitter of the feature points within their cells
//   threshold  float  0.83  -
//       sharpness of the spots' edges
//   creases  bool  1  -
//       1: creases between neighbouring spots
#include <algorithm>
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/cellnoise.h"
#include "textures/cellsearch.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

// The cube of the default threshold: the cubed threshold before any frame
// set it.
constexpr float kDefaultCubedThreshold = 0.83f * 0.83f * 0.83f;

class TexLeather : public UnfilteredMappedTexture {
 public:
  explicit TexLeather(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 12) {
    if (!paramList_) return;
    bindBaseFlags(kBaseWrap);
    paramList_->setParamCache("cell_color_tex", &cellTex_);
    paramList_->setParamCache("crease_color_tex", &creaseTex_);
    paramList_->setParamCache("cell_color", &cellColor_);
    paramList_->setParamCache("crease_color", &creaseColor_);
    paramList_->setParamCache("cell_color_tex_mult", &cellMult_);
    paramList_->setParamCache("crease_color_tex_mult", &creaseMult_);
    paramList_->setParamCache("size", &size_);
    paramList_->setParamCache("density", &density_);
    paramList_->setParamCache("spottyness", &spottyness_);
    paramList_->setParamCache("randomness", &randomness_);
    paramList_->setParamCache("threshold", &threshold_);
    paramList_->setParamCache("creases", &creases_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("cell_color_tex", kParamSingle);
    d.addParamTexture("crease_color_tex", kParamSingle);
    d.addParamColor("cell_color", Color(1, 1, 1), kParamSingle);
    d.addParamColor("crease_color", Color(0, 0, 0), kParamSingle);
    d.addParamFloat("cell_color_tex_mult", 1.0f, kParamSingle);
    d.addParamFloat("crease_color_tex_mult", 1.0f, kParamSingle);
    d.addParamFloat("size", 0.5f, kParamSingle);
    d.addParamFloat("density", 1.0f, kParamSingle);
    d.addParamFloat("spottyness", 0.1f, kParamSingle);
    d.addParamFloat("randomness", 0.5f, kParamSingle);
    d.addParamFloat("threshold", 0.83f, kParamSingle);
    d.addParamBool("creases", 1, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    size_ = std::max(size_ * 0.2f, 1e-9f);
    if (!(density_ >= 1e-9f)) density_ = 1e-9f;
    const float t = threshold_;
    if (t > 0.5f)
      cubedThreshold_ = t * t * t;
    else
      threshold_ = 2.0f * t * t;
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const Color cell = composite(cellColor_, cellTex_, cellMult_, rc);
    const Color crease = composite(creaseColor_, creaseTex_, creaseMult_, rc);
    const float L = leather(p);
    result = AColor(cell + (crease - cell) * L, 1.0f - L);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    scaledBounds(cellTex_, cellColor_, cellMult_, lower, upper);
    scaledBounds(creaseTex_, creaseColor_, creaseMult_, lo, hi);
    unionBounds(lower, upper, lo, hi);
  }

 private:
  // A base colour with a sub-texture laid over by its alpha times the
  // multiplier; the sub-texture sees the context's colour multiplier scaled.
  static Color composite(const Color &c, TextureInterface *x, float m, LumoContext &rc) {
    if (!x || m < 1e-12f) return c;
    const Color saved = rc.colorMult;
    rc.colorMult = saved * m;
    const AColor t = x->getTexColor(rc);
    rc.colorMult = saved;
    const float a = std::min(std::max(t.alpha, 0.0f), 1.0f);
    return c * (1.0f - a * m) + t.color * m;
  }
  static void scaledBounds(TextureInterface *x, const Color &c, float m, AColor &lower, AColor &upper) {
    if (!x) {
      lower = upper = AColor(c, 1.0f);
      return;
    }
    x->getTexColorBounds(&lower, &upper);
    lower = AColor(lower.color * m, lower.alpha * m);
    upper = AColor(upper.color * m, upper.alpha * m);
  }

  // The leather value in [0, 1]: 0 on the spots, 1 in the creases.
  float leather(const Vector &p) const {
    const float q[3] = {p.x / size_, p.y / size_, p.z / size_};
    CellPair pair;
    searchJitteredPair(q, randomness_, pair);
    const float s1 = float(cellUnit(cellHashStep(pair.id1))), s2 = float(cellUnit(cellHashStep(pair.id2)));
    const float D = density_, S = spottyness_;
    float v;
    if (2.0f * pair.f1 >= D) {
      v = 1.0f;
    } else {
      const float a = (1.0f + (s1 - 0.75f) * 2.0f * S) * (1.0f - std::sqrt(2.0f * pair.f1 / D));
      if (2.0f * pair.f2 >= D) {
        v = 1.0f - a;
      } else {
        const float b = (1.0f + (s2 - 0.75f) * 2.0f * S) * (1.0f - std::sqrt(2.0f * pair.f2 / D));
        v = creases_ ? 1.0f - std::fabs(b - a) : 1.0f - a - b;
      }
    }
    float L;
    if (threshold_ > 0.5f) {
      const float T = cubedThreshold_;
      L = v < T ? 0.0f : (v - T) / (1.0f - T);
    } else {
      L = (0.5f - threshold_) + (0.5f + threshold_) * v;
    }
    return std::min(std::max(L, 0.0f), 1.0f);
  }

  TextureInterface *cellTex_ = nullptr, *creaseTex_ = nullptr;
  Color cellColor_{1, 1, 1}, creaseColor_{0, 0, 0};
  float cellMult_ = 1.0f, creaseMult_ = 1.0f;
  float size_ = 0.5f, density_ = 1.0f, spottyness_ = 0.1f, randomness_ = 0.5f, threshold_ = 0.83f;
  int creases_ = 1;
  // Set at construction so that a threshold below -0.5 (whose prepared
  // value 2 t^2 lies above 0.5) never reads an unset value.
  float cubedThreshold_ = kDefaultCubedThreshold;
};

PluginDescList gDescs;
TypeDesc<TexLeather> gDesc(gDescs, 2006072901ull, "TexLeather", EXT_TEXTURE, TexLeather::addParams);
LibDesc gLib("TexLeather", "Leather Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
