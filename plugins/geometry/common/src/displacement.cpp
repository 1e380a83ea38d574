// Displacement values, normals and subdivision counts of a displaced mesh
// instance.
#include "geometry/displacement.h"

#include <cmath>

#include "lumo/bump.h"
#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"

namespace LmUtils {

namespace {

float meanOf(const Color &c) { return (c.r + c.g + c.b) / 3.0f; }

// The texture's value bounds (0, 0 without a texture).
void textureBounds(const DisplacementParams &p, float &lo, float &hi) {
  lo = hi = 0.0f;
  if (p.texColor) {
    AColor a, b;
    p.texColor->getTexColorBounds(&a, &b);
    // Color bounds shrink to the mean of their channels, the same reduction DisplacementMeshShader
    // applies to a sampled color, so bounds and samples share one scale.
    lo = meanOf(a.color);
    hi = meanOf(b.color);
  } else if (p.texFloat) {
    p.texFloat->getTexFloatBounds(&lo, &hi);
  }
}

// Each of the three vectors is mixed linearly: f = 0 gives a, f = 1 gives b, and an f outside [0,
// 1] extrapolates. Nothing is renormalized afterwards.
Matrix blendMatrix(const Matrix &a, const Matrix &b, float f) {
  Matrix r;
  for (int c = 0; c < 3; ++c) r[c] = a[c] * (1.0f - f) + b[c] * f;
  return r;
}

// The motion segment of time t over n samples and the fraction within it
// (not clamped: times outside [0, 1] extrapolate the end intervals).
void motionSegment(int n, float t, int &seg, float &f) {
  // Needs n >= 2. With n = 3 and t = 0.75, x is 1.5, giving segment 1 and fraction 0.5. With n = 2
  // and t = 1.5, x is 1.5 as well, but the segment is held at 0 and f becomes 1.5.
  const float x = float(n - 1) * t;
  int i = int(x);
  // The cast truncates toward zero, so a negative x needs one step down to reach its floor: -0.5
  // casts to 0 and becomes -1, which the next line raises to segment 0 with f = -0.5.
  if (float(i) > x) --i;
  seg = i > n - 2 ? n - 2 : (i < 1 ? 0 : i);
  f = x - float(seg);
}

}  // namespace

void resolveDisplacementParams(DisplacementParams &p, int useGlobals, const DisplacementGlobals &g) {
  if (useGlobals) {
    p.edgeLength = g.edgeLength;
    p.viewDep = g.viewDependent;
    p.maxSubdivs = g.maxSubdivs;
    // Amount and shift are scaled in place, so a second call with globals on the same params
    // scales them again: amount 2 with a global amount of 0.5 becomes 1, then 0.5.
    p.amount *= g.amount;
    p.shift *= g.amount;
  }
  float lo, hi;
  textureBounds(p, lo, hi);
  // A negative amount turns the interval round, hence the swap: shift 1, amount -2 and texture
  // bounds 0 and 1 give 1 and -1, stored as minDisp -1 and maxDisp 1.
  float a = p.shift + p.amount * lo, b = p.shift + p.amount * hi;
  if (a > b) std::swap(a, b);
  p.minDisp = a;
  p.maxDisp = b;
}

DisplacementGlobals displacementGlobals(LumoRenderer *renderer) {
  DisplacementGlobals g;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  // Without a renderer or sequence data the caller gets the struct's own defaults.
  if (!sd) return g;
  const auto &d = sd->params.displacement;
  g.edgeLength = d.edgeLength;
  g.viewDependent = d.viewDependent;
  g.maxSubdivs = d.maxSubdivs;
  g.amount = d.amount;
  return g;
}

int edgeLevel(int count) {
  // Finds the smallest k with 2^k >= count: 5 gives 3, 8 gives 3, and 1 or less gives 0. The test
  // k < 31 comes first so that 1 is not shifted into the sign bit for counts above 2^30.
  int k = 0;
  while (k < 31 && (1 << k) < count) ++k;
  return k;
}

// The count depends on the end points alone and stays the same when they are swapped, so two
// triangles that pass the same edge in opposite directions agree on its subdivision.
int edgeSubdivisions(const DisplacementParams &p, const LumoFrameData *frame, const Vector &p0, const Vector &p1) {
  const float E = p.edgeLength;
  const int M = p.maxSubdivs;
  double N;
  if (!p.viewDep || !frame) {
    N = double((p0 - p1).length()) / double(E);
  } else {
    const Vector C = frame->camTransform.offs;
    const float d0 = (p0 - C).length(), d1 = (p1 - C).length();
    // The nearer end point sets the scale, so an edge running away from the camera is split as
    // finely as its closest part needs.
    const float d = d0 < d1 ? d0 : d1;
    // The camera sits on an end point: there is no distance to divide by, and the edge stays in
    // one piece.
    if (d < 1e-12f) return 1;
    // The camera position cancels out in the difference, leaving edge length over distance. A
    // length of 1 at distance 10 with fov 1, image width 1000 and edge length 3 gives N = 33.3, so
    // 34 pieces.
    const float len = (p0 / d - p1 / d).length();
    N = double(len) / double(frame->fov) * double(frame->imgWidth) / double(E);
  }
  // A count that does not fit (no edge length, a huge edge) takes the cap.
  if (!(N + 1.0 < double(M))) return M;
  // The negated test above also sends a NaN to the cap, such as a zero-length edge over a zero
  // edge length, so N converts to int here. An exact quotient still gains one: 3.0 gives 4 pieces,
  // as 3.3 does.
  return int(std::floor(N)) + 1;
}

float pixelSizeAt(const LumoFrameData *frame, double distance) {
  if (!frame) return 0.0f;
  // The width one pixel covers at this distance: distance 10, fov 1 and 1000 pixels give 0.01.
  return float(distance * double(frame->fov) / double(frame->imgWidth));
}

BorrowedContext::BorrowedContext(LumoRenderer *renderer, int threadIndex) {
  LumoCore *core = renderer ? renderer->getLumoCore() : nullptr;
  // No context is taken for a thread index outside the core's range, which is why the users of
  // this class test rc before they shade.
  if (!core || threadIndex < 0 || threadIndex >= core->getNumThreads()) return;
  if (LumoThreadData *td = core->getThreadData(threadIndex)) rc = td->newContext();
}

// ---------------------------------------------------------------------------
// Shaders

void DisplacementMeshShader::shade(LumoContext &rc) {
  LumoRenderer *r = rc.getRenderer();
  // The texture lookup gets a footprint of one pixel: both directions are brought to unit length
  // and then scaled by the pixel size at the hit.
  const float G = pixelSizeAt(r ? r->getFrameData() : nullptr, rc.hit.distance);
  rc.dPdx = normalize(rc.hit.corners[1]) * G;
  rc.dPdy = normalize(rc.hit.corners[2]) * G;
  float value = 0.0f;
  if (params->texColor)
    value = meanOf(params->texColor->getTexColor(rc).color);
  else if (params->texFloat)
    value = params->texFloat->getTexFloat(rc);
  // The shift is left out here; displacementAt adds it before clamping.
  result = value * params->amount;
}

void DisplacementNormalShader::shade(LumoContext &rc) {
  const Vector N = rc.N;
  LumoRenderer *r = rc.getRenderer();
  const float s = pixelSizeAt(r ? r->getFrameData() : nullptr, rc.hit.distance);
  auto tangent = [&](const Vector &d) {
    // Removes the part of d along N. Dividing by the squared length lets N have any length, and a
    // zero N leaves d as it is. For N = (0, 0, 2) and d = (3, 0, 4) the factor is 8 / 4 = 2, so t
    // = (3, 0, 0).
    Vector t = d - N * (dot(d, N) / (N.lengthSqr() > 0.0f ? N.lengthSqr() : 1.0f));
    const float l = t.length();
    // A direction almost parallel to N leaves next to nothing in the plane; it keeps its tiny
    // length, since normalizing would only magnify rounding noise.
    if (l >= 1e-6f) t = t / l;
    return t * s;
  };
  rc.dPdx = tangent(rc.hit.corners[1]);
  rc.dPdy = tangent(rc.hit.corners[2]);
  rc.dNdx = Vector(0, 0, 0);
  rc.dNdy = Vector(0, 0, 0);
  Vector b(0, 0, 0);
  if (params->texColor)
    b = getAutoBump(rc, params->texColor);
  else if (params->texFloat)
    b = getAutoBump(rc, params->texFloat);
  // Only the amount scales the bump: a constant shift moves the surface without changing its
  // slope.
  b = b * params->amount;
  result = perturbNormal(N, b);
}

// ---------------------------------------------------------------------------
// BaseDisplacedMeshInstance

void BaseDisplacedMeshInstance::compileGeometry(LumoRenderer *r, const Transform *transforms, const double *t,
                                                int n) {
  BaseMeshInstance::compileGeometry(r, transforms, t, n);
  renderer = r;
}

int BaseDisplacedMeshInstance::clearGeometry(LumoRenderer *r) {
  BaseMeshInstance::clearGeometry(r);
  // From here on no context can be borrowed, progress() answers null, and getEdgeSubdivs measures
  // plain lengths, because it has no frame data.
  renderer = nullptr;
  compiled = 0;
  return 0;
}

ProgressCallback *BaseDisplacedMeshInstance::progress() const {
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  return sd ? sd->progress : nullptr;
}

template <int N>
float BaseDisplacedMeshInstance::displacementAt(int threadIndex, MeshInfo *mesh, int face, const Vector &bary,
                                                const Transform &tm, const Matrix &nm, int sample) {
  BorrowedContext ctx(renderer, threadIndex);
  // Without a context or mesh the texture counts as zero and the shift alone remains.
  if (!ctx.rc || !mesh) return clampDisplacement(displacementParams, displacementParams.shift);
  DisplacementMeshShader shader(&displacementParams);
  BaseMeshShadeData<N> shadeData;
  shadeData.init(this, sample);
  BaseMeshShadeInstance<N> shadeInstance;
  shadeInstance.init(this, sample);
  mesh->shadeSurfacePoint(*ctx.rc, face, bary, 1, 0x20001, 0.0, tm, nm, &shader,
                          static_cast<LumoShadeData *>(&shadeData), &shadeInstance);
  // The clamp comes after the shift is added, because minDisp and maxDisp already include it.
  return clampDisplacement(displacementParams, shader.result + displacementParams.shift);
}

// The displacement travels in z, with x and y zero. Without a texture the shift is the whole
// answer and no shading is needed.
Vector BaseDisplacedMeshInstance::getDisplacement(int threadIndex, int face, float u, float v, const Vector *) {
  const DisplacementParams &p = displacementParams;
  if (!p.texColor && !p.texFloat) return Vector(0, 0, p.shift);
  if (!meshes || sampleCount < 1) return Vector(0, 0, clampDisplacement(p, p.shift));
  return Vector(0, 0,
                displacementAt<0>(threadIndex, meshes[0], face, Vector(1.0f - u - v, u, v), tms[0], normalTms[0], 0));
}

Vector BaseDisplacedMeshInstance::getDisplacement(int threadIndex, int face, const Vector *bary, const void *) {
  const DisplacementParams &p = displacementParams;
  if (!p.texColor && !p.texFloat) return Vector(0, 0, p.shift);
  if (!meshes || sampleCount < 1 || !bary) return Vector(0, 0, clampDisplacement(p, p.shift));
  return Vector(0, 0, displacementAt<0>(threadIndex, meshes[0], face, *bary, tms[0], normalTms[0], 0));
}

Vector BaseDisplacedMeshInstance::getDisplacement(int threadIndex, int face, float u, float v, const Vector *,
                                                  float t) {
  const DisplacementParams &p = displacementParams;
  if (!p.texColor && !p.texFloat) return Vector(0, 0, p.shift);
  if (!meshes || sampleCount < 2) return Vector(0, 0, clampDisplacement(p, p.shift));
  int seg;
  float f;
  motionSegment(sampleCount, t, seg, f);
  // The texture is evaluated on the segment's first mesh, placed by the transform blended to time
  // t; the normal matrix takes the fraction that came with that transform so the two match.
  const SampleBlend b = blendSamples(*this, seg, 1, t);
  const Matrix nm = blendMatrix(normalTms[seg], normalTms[seg + 1], b.f);
  return Vector(0, 0, displacementAt<1>(threadIndex, meshes[seg], face, Vector(1.0f - u - v, u, v), b.tm, nm, seg));
}

Vector BaseDisplacedMeshInstance::getNormal(int, int face, float u, float v) {
  if (!meshes || sampleCount < 1 || !meshes[0]) return Vector(0, 0, 0);
  Vector n;
  meshes[0]->getSmoothNormal(n, face, Vector(1.0f - u - v, u, v));
  // The result is not normalized, so its length depends on the mesh normals and the matrix.
  return normalTms[0] * n;
}

Vector BaseDisplacedMeshInstance::getNormal(int, int face, float u, float v, float t) {
  if (!meshes || sampleCount < 2) return getNormal(0, face, u, v);
  int seg;
  float f;
  motionSegment(sampleCount, t, seg, f);
  const Vector bary(1.0f - u - v, u, v);
  Vector a, b;
  // The segment's start mesh and end mesh are both read at the same face and weights. Each normal
  // goes through its own sample's matrix before the two are mixed, and the sum is not normalized.
  meshes[seg]->getSmoothNormal(a, face, bary);
  motionMeshes[seg]->getSmoothNormal(b, face, bary);
  return (normalTms[seg] * a) * (1.0f - f) + (normalTms[seg + 1] * b) * f;
}

int BaseDisplacedMeshInstance::getEdgeSubdivs(const Vector &p0, const Vector &p1) {
  return edgeSubdivisions(displacementParams, renderer ? renderer->getFrameData() : nullptr, p0, p1);
}

int BaseDisplacedMeshInstance::isAborted() {
  ProgressCallback *p = progress();
  return p ? p->isAborted() : 0;
}

// The render's callback has no stages of its own: a presampling stage is a
// sign of life for the host, not a message (one per sub-triangle would
// flood the log).
void BaseDisplacedMeshInstance::beginProgress(const char *) {
  if (ProgressCallback *p = progress()) p->keepAlive();
}

void BaseDisplacedMeshInstance::endProgress() {}

Vector BaseDisplacedMeshInstance::staticShadingNormal(int threadIndex, int face, const Vector &bary) {
  MeshInfo *mesh = meshes && sampleCount > 0 ? meshes[0] : nullptr;
  if (!mesh) return Vector(0, 0, 0);
  Vector n;
  // Computed first because it is the answer on each path that cannot or need not shade: no
  // texture, or no context for this thread.
  const Vector smooth = normalTms[0] * mesh->getSmoothNormal(n, face, bary);
  if (!displacementParams.texColor && !displacementParams.texFloat) return smooth;
  BorrowedContext ctx(renderer, threadIndex);
  if (!ctx.rc) return smooth;
  DisplacementNormalShader shader(&displacementParams);
  BaseMeshShadeData<0> shadeData;
  shadeData.init(this, 0);
  BaseMeshShadeInstance<0> shadeInstance;
  shadeInstance.init(this, 0);
  mesh->shadeSurfacePoint(*ctx.rc, face, bary, 1, 0x20001, 0.0, tms[0], normalTms[0], &shader,
                          static_cast<LumoShadeData *>(&shadeData), &shadeInstance);
  return shader.result;
}

Vector BaseDisplacedMeshInstance::movingShadingNormal(int threadIndex, int face, const Vector &bary, float t) {
  if (!meshes || sampleCount < 2) return staticShadingNormal(threadIndex, face, bary);
  // Only two weights are passed on and getNormal rebuilds the first as 1 - u - v, so the weights
  // must add up to one.
  if (!displacementParams.texColor && !displacementParams.texFloat) return getNormal(0, face, bary.y, bary.z, t);
  int seg;
  float f;
  motionSegment(sampleCount, t, seg, f);
  MeshInfo *mesh = meshes[seg];
  const SampleBlend b = blendSamples(*this, seg, 1, t);
  const Matrix nm = blendMatrix(normalTms[seg], normalTms[seg + 1], b.f);
  BorrowedContext ctx(renderer, threadIndex);
  if (!ctx.rc || !mesh) return getNormal(0, face, bary.y, bary.z, t);
  DisplacementNormalShader shader(&displacementParams);
  BaseMeshShadeData<1> shadeData;
  shadeData.init(this, seg);
  BaseMeshShadeInstance<1> shadeInstance;
  shadeInstance.init(this, seg);
  mesh->shadeSurfacePoint(*ctx.rc, face, bary, 1, 0x20001, 0.0, b.tm, nm, &shader,
                          static_cast<LumoShadeData *>(&shadeData), &shadeInstance);
  return shader.result;
}

}  // namespace LmUtils
