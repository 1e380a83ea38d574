// lumo_BakeView: renders into an object's texture space. Its camera sampler
// maps every image position to a uv of the bake node's mapping channel,
// finds the surface point with that uv through the node's inverse mapping
// and lets the core shade it there, looking at the point from outside. The
// image is the object's texture (a light map); texels that no surface
// covers (beyond the dilation) stay black and fully transparent.
//
// Parameters of "BakeView" (type, default, unit: meaning):
//   bake_node    plug-in  none  -  The node to bake
//   bake_uvwgen  plug-in  none  -  The uvw generator
//   dilation     float    2     -  Number of pixels to expand around geometry
//   flip_derivs  bool     0     -  true to flip the texture direction derivatives (reverses bump mapping)
#include <cmath>

#include "lumo/camera.h"
#include "lumo/context.h"
#include "lumo/framedata.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shadedata.h"
#include "lumo/uvwgen.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr float kDefaultFov = 0.7853982f;

// The sample of a texel without a surface: black, fully transparent.
void setEmpty(LumoContext &rc) {
  rc.result.setInvisible();
  rc.traceResult.setInvisible();
  if (Fragment *f = rc.getGBufferFragment()) f->reset(1);
}

// The inverse of a 3 x 3 matrix by its cofactors; false when singular.
bool invert(const Matrix &m, Matrix &inv) {
  const Vector &a = m[0], &b = m[1], &c = m[2];
  const Vector r0 = cross(b, c), r1 = cross(c, a), r2 = cross(a, b);
  const float det = dot(a, r0);
  if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) return false;
  // Rows of the inverse are r0, r1, r2 over the determinant.
  const Vector x = r0 / det, y = r1 / det, z = r2 / det;
  inv = Matrix(Vector(x.x, y.x, z.x), Vector(x.y, y.y, z.y), Vector(x.z, y.z, z.z));
  return true;
}

class BakeView : public RenderViewBase, public LumoCameraSampler {
 public:
  explicit BakeView(LumoPluginDesc *desc) : RenderViewBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("dilation", &dilation);
    paramList_->setParamCache("flip_derivs", &flip_derivs);
  }
  ~BakeView() override { releaseSlot(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParam("bake_node", kParamTypePlugin, kParamSingle, "The node to bake");
    d.addParamPlugin("bake_uvwgen", EXT_UVWGEN, kParamSingle, "The uvw generator");
    d.addParamFloat("dilation", 2.0f, kParamSingle, "Number of pixels to expand around geometry");
    d.addParamBool("flip_derivs", 0, kParamSingle,
                   "true to flip the texture direction derivatives (reverses bump mapping)");
  }

  // Plug-in interface.
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override { releaseSlot(); }
  void frameEnd(LumoRenderer *) override {}

  // Render view.
  void setupSequence(LumoSequenceData *sd) override {
    if (paramList_) paramList_->cacheParams(0.0);
    sd->cameraSampler = static_cast<LumoCameraSampler *>(this);
    filled_ = sd;
  }
  void setupFrame(LumoFrameData *fd) override {
    if (paramList_) paramList_->cacheParams(fd->frameTime);
    bakeNode = pluginParam("bake_node");
    bakeUVWGen = pluginParam("bake_uvwgen");
    uvwgen = bakeUVWGen ? static_cast<UVWGenInterface *>(bakeUVWGen->getInterface(EXT_UVWGEN)) : nullptr;
    fd->fov = kDefaultFov;
    LumoSequenceData *sd = filled_;
    auto *out = sd ? static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS)) : nullptr;
    width_ = fd->getImageWidth(out ? out->width : 640);
    height_ = fd->getImageHeight(out ? out->height : 480);
  }

  // Camera sampler.
  void traceCamera(double x, double y, double, double, LumoContext &rc) override {
    if (!uvwgen || !bakeNode) return setEmpty(rc);
    auto *inverse = static_cast<InvertMappingInterface *>(bakeNode->getInterface(EXT_INVERT_MAPPING));
    if (!inverse) return setEmpty(rc);
    const double W = width_, H = height_;
    const Vector uvw(float(x / W), float(y / H), 0.0f);
    IntersectionData record;
    if (!uvwgen->queryChannel(uvw, inverse, &record, float(double(dilation) / W))) return setEmpty(rc);
    if (record.faceNormal.lengthSqr() < 1e-12f) return setEmpty(rc);

    // Look at the point from outside, along its normal.
    const RayDifferentials none;
    rc.setRay(x, y, Ray(record.point, -record.normal), 0, 0.0, 0.0, 0.0, &none, Color(1.0f));
    rc.setRayResult(HITKIND_SURFACE, &record, 0);

    uint8_t valid = 0;
    Matrix M = uvwgen->getUVWTransform(rc, valid).m;
    if (!valid) return setEmpty(rc);
    // A mapping whose w does not change over the surface has no inverse:
    // its w is taken to grow along the normal, which keeps the uv
    // derivatives in the tangent plane.
    Matrix inv;
    if (!invert(M, inv)) {
      const Vector n = rc.N;
      M[0].z = n.x, M[1].z = n.y, M[2].z = n.z;
      if (!invert(M, inv)) return setEmpty(rc);
    }
    Vector dPdx = inv[0] / float(W), dPdy = inv[1] / float(H);
    if (!flip_derivs) dPdx = -dPdx;
    rc.dPdx = dPdx;
    rc.dPdy = dPdy;
    rc.rayDiffs.dOdx = dPdx;
    rc.rayDiffs.dOdy = dPdy;

    rc.result.setInvisible();
    rc.traceResult.setInvisible();
    if (Fragment *f = rc.getGBufferFragment()) f->reset(1);
    if (rc.core) rc.core->shadeRayResult(rc);
    // The sample's background stays black: the core takes no background
    // from a camera sampler's context.
  }

  PluginBase *bakeNode = nullptr;
  PluginBase *bakeUVWGen = nullptr;
  float dilation = 2.0f;
  int flip_derivs = 0;
  UVWGenInterface *uvwgen = nullptr;

 private:
  PluginBase *pluginParam(const char *name) {
    LumoPluginParameter *p = paramList_ ? paramList_->getParam(name) : nullptr;
    return p ? p->getPluginValue(0, 0.0, nullptr) : nullptr;
  }
  void releaseSlot() {
    if (filled_ && filled_->cameraSampler == static_cast<LumoCameraSampler *>(this)) filled_->cameraSampler = nullptr;
    filled_ = nullptr;
  }
  LumoSequenceData *filled_ = nullptr;
  int width_ = 640, height_ = 480;
};

PluginDescList gDescs;
TypeDesc<BakeView> gDesc(gDescs, 2007070101, "BakeView", EXT_RENDER_VIEW, BakeView::addParams);
LibDesc gLib("BakeView", "BakeView plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
