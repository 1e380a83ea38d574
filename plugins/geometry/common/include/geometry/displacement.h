// Displacement: a mesh pushed along its normals by a texture.
//
//   DisplacementParams            the settings of the frame being compiled
//   StaticDisplacementFunc        what the tessellating code asks of still
//                                 geometry (value, normal, water level, edge
//                                 subdivisions, progress, bounds)
//   MovingDisplacementFunc        the same at a time of the motion interval
//   StaticSmoothedDisplacementFunc  the value at given barycentric weights
//   DisplacementMeshShader        turns a texture at a staged mesh point into
//                                 a displacement value
//   DisplacementNormalShader      bends the smooth normal by the texture's
//                                 bump gradient
//   BaseDisplacedMeshInstance     the mesh instance that answers the three
//                                 interfaces (the displaced and the smoothed
//                                 mesh instances derive from it)
//
// A displacement value is found by really shading the mesh point: a context
// of the calling render thread is borrowed, the mesh stages the point in it
// (MeshInfo::shadeSurfacePoint) and the shader evaluates the texture. The
// functions are called from every render thread at once and only read the
// instance.
#pragma once
#include "geometry/meshinstance.h"
#include "lumo/params.h"

namespace LmUtils {

// Eleven 32-bit-sized fields (pointers native) in this order; the plug-in
// binds its parameter values to a record of the same layout.
struct DisplacementParams {
  TextureInterface *texColor = nullptr;       // "displacement_tex_color"
  TextureFloatInterface *texFloat = nullptr;  // "displacement_tex_float" (when there is no colour texture)
  float amount = 0.0f;                        // displacement of a texture value of 1
  float shift = 0.0f;                         // added to every displacement
  float edgeLength = 4.0f;                    // pixels with viewDep, world units without
  float waterLevel = -1e30f;                  // cells entirely below are left out
  int maxSubdivs = 2147483647;                // segments per edge at most
  int viewDep = 1;                            // view-dependent tessellation
  float minDisp = 0.0f;                       // lowest displacement the texture gives
  float maxDisp = 0.0f;                       // highest
  int keepContinuity = 0;                     // corner normals shared by all faces at a vertex
};

// The global displacement settings a "use_globals" record takes over.
struct DisplacementGlobals {
  float edgeLength = 4.0f;
  int viewDependent = 1;
  int maxSubdivs = 256;
  float amount = 1.0f;
};

// Completes a record read from the parameters: with useGlobals the edge
// length, view dependence and subdivision cap come from the globals and
// amount and shift are multiplied by the global amount; then minDisp and
// maxDisp follow from the texture's value bounds (mean of the colour
// channels; 0 without a texture), ordered so that minDisp <= maxDisp even
// for a negative amount.
void resolveDisplacementParams(DisplacementParams &p, int useGlobals, const DisplacementGlobals &globals);

// The renderer's global displacement settings (the defaults outside a
// render).
DisplacementGlobals displacementGlobals(LumoRenderer *renderer);

// The level of an edge of `count` segments: 0 for at most 1, else the
// smallest k with 2^k >= count.
int edgeLevel(int count);

// The segments of an edge from p0 to p1 (world space): its length in
// edge lengths (without view dependence) or its approximate length on the
// image in pixels per edge length (with it, measured at the nearer end),
// plus one, at most maxSubdivs. An end at the camera answers 1.
int edgeSubdivisions(const DisplacementParams &p, const LumoFrameData *frame, const Vector &p0, const Vector &p1);

// The clamp of a displacement value into [minDisp, maxDisp]; a value that
// is not a number gives minDisp.
inline float clampDisplacement(const DisplacementParams &p, float d) {
  if (d > p.maxDisp) return p.maxDisp;
  if (!(d > p.minDisp)) return p.minDisp;
  return d;
}

class StaticDisplacementFunc {
 public:
  // (0, 0, d): d is the displacement at (1 - u - v, u, v) of the face.
  virtual Vector getDisplacement(int threadIndex, int face, float u, float v, const Vector *point) = 0;
  // The world normal at the point (not normalised).
  virtual Vector getNormal(int unused, int face, float u, float v) = 0;
  virtual float getWaterLevel(int unused) = 0;
  virtual int getEdgeSubdivs(const Vector &p0, const Vector &p1) = 0;
  virtual int isAborted() = 0;
  virtual void beginProgress(const char *text) = 0;
  virtual void endProgress() = 0;
  virtual int needsPresampling() = 0;
  virtual float getMinDisplacement() = 0;
  virtual float getMaxDisplacement() = 0;
};

class MovingDisplacementFunc {
 public:
  // t: normalised time of the motion interval (0 first sample, 1 last).
  virtual Vector getDisplacement(int threadIndex, int face, float u, float v, const Vector *point, float t) = 0;
  virtual Vector getNormal(int unused, int face, float u, float v, float t) = 0;
  virtual float getWaterLevel(int unused) = 0;
};

class StaticSmoothedDisplacementFunc {
 public:
  virtual Vector getDisplacement(int threadIndex, int face, const Vector *bary, const void *point) = 0;
};

// The texture value at the context's staged point times the amount. The
// texture footprint is made one image pixel wide at the point.
class DisplacementMeshShader : public MeshShader {
 public:
  explicit DisplacementMeshShader(const DisplacementParams *p) : params(p) {}
  void shade(LumoContext &rc) override;

  const DisplacementParams *params;
  float result = 0.0f;
};

// The smooth normal at the context's staged point, tilted by the texture's
// bump vector times the amount (the normal of the displaced surface).
class DisplacementNormalShader : public MeshShader {
 public:
  explicit DisplacementNormalShader(const DisplacementParams *p) : params(p) {}
  void shade(LumoContext &rc) override;

  const DisplacementParams *params;
  Vector result{0.0f, 0.0f, 0.0f};
};

// One image pixel at a distance: distance x field of view / image width.
float pixelSizeAt(const LumoFrameData *frame, double distance);

// A context of a render thread, given back when the holder goes (also when
// an exception passes).
class BorrowedContext {
 public:
  BorrowedContext(LumoRenderer *renderer, int threadIndex);
  ~BorrowedContext() {
    if (rc) rc->releaseContext();
  }
  BorrowedContext(const BorrowedContext &) = delete;
  BorrowedContext &operator=(const BorrowedContext &) = delete;
  LumoContext *rc = nullptr;
};

class BaseDisplacedMeshInstance : public BaseMeshInstance,
                                  public StaticDisplacementFunc,
                                  public MovingDisplacementFunc,
                                  public StaticSmoothedDisplacementFunc {
 public:
  using BaseMeshInstance::BaseMeshInstance;

  // The mesh work of BaseMeshInstance, then the renderer is recorded (also
  // when the mesh plug-in offers no mesh information).
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  // The base clear; renderer null, compiled 0; the parameters stay.
  int clearGeometry(LumoRenderer *renderer) override;

  // StaticDisplacementFunc
  Vector getDisplacement(int threadIndex, int face, float u, float v, const Vector *point) override;
  Vector getNormal(int unused, int face, float u, float v) override;
  float getWaterLevel(int) override { return displacementParams.waterLevel; }
  int getEdgeSubdivs(const Vector &p0, const Vector &p1) override;
  int isAborted() override;
  void beginProgress(const char *text) override;
  void endProgress() override;
  int needsPresampling() override { return 1; }
  float getMinDisplacement() override { return displacementParams.minDisp; }
  float getMaxDisplacement() override { return displacementParams.maxDisp; }
  // MovingDisplacementFunc (needs two samples or more)
  Vector getDisplacement(int threadIndex, int face, float u, float v, const Vector *point, float t) override;
  Vector getNormal(int unused, int face, float u, float v, float t) override;
  // StaticSmoothedDisplacementFunc
  Vector getDisplacement(int threadIndex, int face, const Vector *bary, const void *point) override;

  // The shading normal at a face point of the still mesh: the smooth
  // normal, tilted by the displacement texture's bump (not normalised).
  Vector staticShadingNormal(int threadIndex, int face, const Vector &bary);
  // The same on the moving mesh at frame time t (0 first sample, 1 last):
  // the transforms blended between the samples around t.
  Vector movingShadingNormal(int threadIndex, int face, const Vector &bary, float t);

  StaticDisplacementFunc *staticFunc() { return this; }
  MovingDisplacementFunc *movingFunc() { return this; }
  StaticSmoothedDisplacementFunc *smoothedFunc() { return this; }

  DisplacementParams displacementParams;
  LumoRenderer *renderer = nullptr;
  int compiled = 0;

 protected:
  // The displacement at weights `bary` of face `face` of mesh `mesh`,
  // placed by `tm` / `nm`; sample `sample` binds the shade data.
  template <int N>
  float displacementAt(int threadIndex, MeshInfo *mesh, int face, const Vector &bary, const Transform &tm,
                       const Matrix &nm, int sample);
  ProgressCallback *progress() const;
};

}  // namespace LmUtils
