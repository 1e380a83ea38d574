// lumo_TexGrid: grid lines of a line colour over a fill colour, once per
// unit of u and v, with an exact box-filtered form.
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kUnsetLine(1, 1, 1, 1);
const AColor kUnsetFill(0, 0, 0, 1);

// The integral of one axis's fill indicator from 0 to t (full line width w,
// half width h).
double fillIntegral(double t, double w, double h) {
  const double fl = std::floor(t), p = t - fl;
  const double part = p < h ? 0.0 : (p <= 1 - h ? p - h : 1 - w);
  return fl * (1 - w) + part;
}

class TexGrid : public MappedTexture {
 public:
  explicit TexGrid(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("line_color", &line_);
    paramList_->setParamCache("fill_color", &fill_);
    paramList_->setParamCache("u_width", &u_width_);
    paramList_->setParamCache("v_width", &v_width_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("line_color", kParamSingle);
    d.addParamTexture("fill_color", kParamSingle);
    d.addParamFloat("u_width", 0.1f, kParamSingle);
    d.addParamFloat("v_width", 0.1f, kParamSingle);
  }
  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    hu_ = 0.5f * u_width_;
    hv_ = 0.5f * v_width_;
  }

  // The fill coverage at a point.
  float pointCoverage(float u, float v) const {
    const float fu = tileFraction(u), fv = tileFraction(v);
    if (fu < hu_ || fu > 1.0f - hu_ || fv < hv_) return 0.0f;
    return fv <= 1.0f - hv_ ? 1.0f : 0.0f;
  }
  // The fill coverage of the footprint (du, dv) around (u, v).
  float boxCoverage(float u, float v, float du, float dv) const {
    const double A = double(du) * dv;
    if (std::fabs(A) < 1e-12) return pointCoverage(u, v);
    const double iu = fillIntegral(u + du / 2.0, u_width_, hu_) - fillIntegral(u - du / 2.0, u_width_, hu_);
    const double iv = fillIntegral(v + dv / 2.0, v_width_, hv_) - fillIntegral(v - dv / 2.0, v_width_, hv_);
    const double h = iu * iv / A;
    return h > 1 ? 1.0f : (h > 0 ? float(h) : 0.0f);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    result = mix(rc, pointCoverage(p.x, p.y));
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &f) override {
    result = mix(rc, boxCoverage(p.x, p.y, f.x, f.y));
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    texBoundsOr(line_, kUnsetLine, lower, upper);
    texBoundsOr(fill_, kUnsetFill, lo, hi);
    unionBounds(lower, upper, lo, hi);
  }

 private:
  AColor mix(LumoContext &rc, float h) const {
    return mixColor(texColorOr(line_, rc, kUnsetLine), texColorOr(fill_, rc, kUnsetFill), h);
  }

  TextureInterface *line_ = nullptr;
  TextureInterface *fill_ = nullptr;
  float u_width_ = 0.1f, v_width_ = 0.1f;
  float hu_ = 0.05f, hv_ = 0.05f;
};

PluginDescList gDescs;
TypeDesc<TexGrid> gDesc(gDescs, 2005051303ull, "TexGrid", EXT_TEXTURE, TexGrid::addParams);
LibDesc gLib("TexGrid", "Grid Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
