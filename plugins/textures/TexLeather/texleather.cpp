// lumo_TexLeather: leather grain from 3D cells with one jittered feature
// point each: spots around the points and creases between them, mixed from
// a cell colour to a crease colour.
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
