// lumo_TexCellular: 3D cellular noise. Each unit cell of the scaled point
// holds 1 to 9 feature points (a Poisson count of the density); the squared
// distances F1 <= F2 <= F3 to the three nearest drive five patterns (dots,
// chips, cells, chess cells, plasma) with an optional fractal sum. The
// `components` output gives (F1, F2, F3) at the context's 3D point.
//
// Parameters of "TexCellular" (type, default, unit: meaning):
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
//   center_color  texture  none  -
//       colour at the feature points (above the high threshold)
//   edge_color  texture  none  -
//       colour between cells (around the middle threshold)
//   bg_color  texture  none  -
//       background colour (below the low threshold)
//   size  float  0.2  -
//       size of the cells (the point is divided by it)
//   spread  float  0.5  -
//       how far the colours spread from the feature points
//   density  float  0.25  -
//       mean number of feature points a cell holds
//   type  int  0  -
//       0 = dots; 1 = chips; 2 = cells; 3 = chess cells; 4 = plasma
//   low  float  0  -
//       Low threshold (for the bg color)
//   middle  float  0.5  -
//       Middle threshold (for the edge color)
//   high  float  1  -
//       High threshold (for the center color)
//   fractal  bool  0  -
//       1: a fractal sum of fractal_iterations scales instead of one
//   fractal_iterations  float  3  -
//       The number of fractal iterations
//   fractal_roughness  float  0  -
//       The fractal roughness (0.0f is very rough; 1.0 is smooth - i.e. no fractal)
//   components  output vector texture  -  -
//       Outputs (F(1), F(2), F(3)) (the distances to the three closest points in the cellular context) as a Vector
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
