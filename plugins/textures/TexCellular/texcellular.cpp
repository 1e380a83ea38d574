// lumo_TexCellular: 3D cellular noise. Each unit cell of the scaled point
// holds 1 to 9 feature points (a Poisson count of the density); the squared
// distances F1 <= F2 <= F3 to the three nearest drive five patterns (dots,
// chips, cells, chess cells, plasma) with an optional fractal sum. The
// `components` output gives (F1, F2, F3) at the context's 3D point.
#include "materials/plugindesc.h"
#include "textures/cellsearch.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kCenter(1, 1, 1, 1), kEdge(0.5f, 0.5f, 0.5f, 1), kBackground(0, 0, 0, 1);
constexpr float kVectorBound = 1e18f;

class TexCellular : public UnfilteredMappedTexture, public TextureVectorInterface {
 public:
  explicit TexCellular(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 6) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping);
    paramList_->setParamCache("center_color", &center_);
    paramList_->setParamCache("edge_color", &edge_);
    paramList_->setParamCache("bg_color", &bg_);
    paramList_->setParamCache("size", &size_);
    paramList_->setParamCache("spread", &spread_);
    paramList_->setParamCache("density", &density_);
    paramList_->setParamCache("type", &type_);
    paramList_->setParamCache("low", &low_);
    paramList_->setParamCache("middle", &middle_);
    paramList_->setParamCache("high", &high_);
    paramList_->setParamCache("fractal", &fractal_);
    paramList_->setParamCache("fractal_iterations", &iterations_);
    paramList_->setParamCache("fractal_roughness", &roughness_);
    paramList_->setOutputParamCache("components", static_cast<TextureVectorInterface *>(this));
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping);
    addMappingParams(d);
    d.addParamTexture("center_color", kParamSingle);
    d.addParamTexture("edge_color", kParamSingle);
    d.addParamTexture("bg_color", kParamSingle);
    d.addParamFloat("size", 0.2f, kParamSingle);
    d.addParamFloat("spread", 0.5f, kParamSingle);
    d.addParamFloat("density", 0.25f, kParamSingle);
    d.addParamInt("type", 0, kParamSingle, "0 = dots; 1 = chips; 2 = cells; 3 = chess cells; 4 = plasma");
    d.addParamFloat("low", 0.0f, kParamSingle, "Low threshold (for the bg color)");
    d.addParamFloat("middle", 0.5f, kParamSingle, "Middle threshold (for the edge color)");
    d.addParamFloat("high", 1.0f, kParamSingle, "High threshold (for the center color)");
    d.addParamBool("fractal", 0, kParamSingle);
    d.addParamFloat("fractal_iterations", 3.0f, kParamSingle, "The number of fractal iterations");
    d.addParamFloat("fractal_roughness", 0.0f, kParamSingle,
                    "The fractal roughness (0.0f is very rough; 1.0 is smooth - i.e. no fractal)");
    d.addOutputParamTextureVector("components",
                                  "Outputs (F(1), F(2), F(3)) (the distances to the three closest points in the "
                                  "cellular context) as a Vector");
  }

  // The components output is reached through its parameter only.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    if (sameInterfaceID(id, EXT_LUMO_PLUGIN)) return static_cast<LumoPluginInterface *>(this);
    return nullptr;
  }
  // None of the interfaces names its plug-in.
  PluginBase *getPlugin() override { return nullptr; }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    result = AColor(0, 0, 0, 0);
    const AColor center = texColorOr(center_, rc, kCenter);
    const AColor edge = texColorOr(edge_, rc, kEdge);
    const AColor bg = texColorOr(bg_, rc, kBackground);
    CellDistances d;
    switch (type_) {
      case 0:
      case 1: {
        const double v = fractal_ ? fractalSum(p, type_) : term(p, type_);
        result = thresholds(type_ == 0 ? v : 1.0 - 2.0 * v, center, edge, bg);
        break;
      }
      case 2:
      case 3: {
        search(p, type_ == 3, d);
        const AColor e = type_ == 2 ? edge : (d.parity[0] == 1 ? edge : bg);
        const double t = d.f[1] - d.f[0];
        result = t < 1.0 ? mixColor(center, e, float(t)) : (type_ == 2 ? bg : e);
        break;
      }
      case 4: {
        search(p, false, d);
        const double t = d.f[0] * d.f[1];
        result = t < 1.0 ? mixColor(bg, center, float(t)) : center;
        break;
      }
      default:
        result = center;
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    allBounds({{center_, kCenter}, {edge_, kEdge}, {bg_, kBackground}}, lower, upper);
  }

  Vector getTexVector(LumoContext &rc) override {
    CellDistances d;
    search(surfacePoint(rc), false, d);
    return Vector(float(d.f[0]), float(d.f[1]), float(d.f[2]));
  }
  void getTexVectorBounds(Vector *lower, Vector *upper) override {
    if (lower) *lower = Vector(0, 0, 0);
    if (upper) *upper = Vector(kVectorBound, kVectorBound, kVectorBound);
  }

  // The scaled distances of the search at p.
  void search(const Vector &p, bool parities, CellDistances &d) {
    // The first search builds the point-count table; its density holds for
    // the life of the instance.
    counts_.build(double(density_));
    const double s = size_ > 1e-9f ? double(size_) : 1e-9;
    const double q[3] = {double(p.x) / s, double(p.y) / s, double(p.z) / s};
    searchCellPoints(counts_, q, parities, d);
    const double k = spread_ > 0.0f ? 1.0 / double(spread_) : 10.0;
    for (double &f : d.f) f *= k;
  }

 private:
  // A dots or chips term of one search.
  double term(const Vector &p, int type) {
    CellDistances d;
    search(p, false, d);
    return type == 0 ? d.f[0] : d.f[1] - d.f[0];
  }
  double fractalSum(const Vector &p, int type) {
    double v = term(p, type);
    double rest = double(iterations_) - 1.0;
    const double factor = 2.0 - double(roughness_);
    double scale = factor;
    // Iterations are bounded so that a huge count cannot stall a render.
    for (int i = 0; v < double(high_) && rest >= 1.0 && i < 64; ++i) {
      v += term(p * float(scale), type) / scale;
      scale *= factor;
      rest -= 1.0;
    }
    if (rest > 0.0 && rest < 1.0 && v < double(high_)) v += rest * term(p * float(scale), type) / scale;
    return v;
  }
  AColor thresholds(double v, const AColor &center, const AColor &edge, const AColor &bg) const {
    if (v < double(low_)) return center;
    if (v < double(middle_)) return mixColor(center, edge, float((v - double(low_)) / double(middle_ - low_)));
    if (v < double(high_)) return mixColor(edge, bg, float((v - double(middle_)) / double(high_ - middle_)));
    return bg;
  }

  TextureInterface *center_ = nullptr, *edge_ = nullptr, *bg_ = nullptr;
  float size_ = 0.2f, spread_ = 0.5f, density_ = 0.25f;
  int type_ = 0;
  float low_ = 0.0f, middle_ = 0.5f, high_ = 1.0f;
  int fractal_ = 0;
  float iterations_ = 3.0f, roughness_ = 0.0f;
  CellPointCounts counts_;
};

PluginDescList gDescs;
TypeDesc<TexCellular> gDesc(gDescs, 200711050ull, "TexCellular", EXT_TEXTURE, TexCellular::addParams);
LibDesc gLib("TexCellular", "Cellular texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
