// The NURBS surface instance: its compile (regular grid, adaptive static
// triangles or on-demand leaves), the hit fills and the shade data.
#include "geomnurbs/nurbsinstance.h"

#include <cmath>

#include "geometry/trianglepools.h"
#include "lumo/framedata.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "nurbs/nurbssurface.h"

namespace LmUtils {

// Blends in long double and narrows only the result. With weights (0.5, 0.25, 0.25) and corner u
// values 0, 1, 1 the hit gets u = 0.5. On false, u and v are left untouched, so callers set them
// beforehand.
bool CornerParams::interpolate(int i, const Vector &bary, double &u, double &v) const {
  if (i < 0 || size_t(i) >= size()) return false;
  const ParamPair &a = corners[0][size_t(i)], &b = corners[1][size_t(i)], &c = corners[2][size_t(i)];
  const long double b0 = bary.x, b1 = bary.y, b2 = bary.z;
  u = double(b0 * a.u + b1 * b.u + b2 * c.u);
  v = double(b0 * a.v + b1 * b.v + b2 * c.v);
  return true;
}

// ---------------------------------------------------------------------------
// Shade data.

void NurbsShadeData::shade(LumoContext &rc) {
  // The material wins when the node has both. The BSDF path goes through the base class, which
  // shades with this object as its BSDF source.
  if (instance->material)
    instance->material->shade(rc);
  else if (instance->bsdf)
    BSDFShadeable::shade(rc);
}

// Forwards to the node's BSDF, so a sampler must go back through deleteBSDF of the same shade
// data. Null when the node has no BSDF.
BSDFSampler *NurbsShadeData::newBSDF(LumoContext &rc, int flags) {
  return instance->bsdf ? instance->bsdf->newBSDF(rc, flags) : nullptr;
}

void NurbsShadeData::deleteBSDF(LumoContext &rc, BSDFSampler *s) {
  if (instance->bsdf) instance->bsdf->deleteBSDF(rc, s);
}

// The class has several interface bases at different addresses inside the object, so each id must
// return the pointer of its own base. Returning a plain `this` for a new id would hand out the
// wrong subobject.
PluginInterface *NurbsShadeData::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
  if (sameInterfaceID(id, EXT_SURFACE_DERIVATIVES)) return static_cast<SurfaceDerivativesInterface *>(this);
  if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
  if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA)) return static_cast<DefaultLumoShadeData *>(this);
  if (sameInterfaceID(id, EXT_LIGHT_LIST)) return static_cast<LightListInterface *>(this);
  return nullptr;
}

int NurbsShadeData::getInstanceID(LumoContext &) { return instance->instanceID; }

// Tag 0 stands for a node without a material, including one that shades through its BSDF.
int NurbsShadeData::queryMaterial(LumoContext &rc) {
  return instance->material ? instance->material->getSurfaceTag(rc) : 0;
}

LightList *NurbsShadeData::getLightList() { return instance->lightList; }

// Relies on fillNurbsHit having stored normal and tangents in the hit's corners. If the face index
// is outside the lists, u and v stay 0. The channel number is ignored because there is one
// parameterization.
Transform NurbsShadeData::getMapChannelTransform(LumoContext &rc, int) {
  double u = 0, v = 0;
  cornerParams->interpolate(rc.hit.faceIndex, rc.hit.bary, u, v);
  const Vector &n = rc.hit.corners[0], &du = rc.hit.corners[1], &dv = rc.hit.corners[2];
  // M = [du dv n]; its inverse is the cofactors over the determinant.
  const Vector r0 = cross(dv, n), r1 = cross(n, du), r2 = cross(du, dv);
  // The determinant is n · (du × dv). For du = (2,0,0), dv = (0,4,0), n = (0,0,1) it is 8, r0 is
  // (4,0,0) and r1 is (0,2,0), so the inverse has the diagonal 0.5, 0.25, 1.
  const double det = double(n.x) * r2.x + double(n.y) * r2.y + double(n.z) * r2.z;
  Transform t;
  t.offs = Vector(float(u), float(v), 0.0f);
  // Zero covers parallel or vanished tangents and the zeroed corners of a hit without parameters.
  // A NaN passes the first test and is caught by isfinite.
  if (!(det != 0.0) || !std::isfinite(det)) {
    t.m = Matrix::zero();
    return t;
  }
  const float s = float(1.0 / det);
  // Rows of the inverse are r0, r1, r2; stored by columns.
  t.m = Matrix(r0 * s, r1 * s, r2 * s).transposed();
  return t;
}

// Hands out the tangents as fillNurbsHit stored them, without the normal sign.
int NurbsShadeData::getSurfaceDerivatives(LumoContext &rc, Vector &dPdu, Vector &dPdv) {
  dPdu = rc.hit.corners[1];
  dPdv = rc.hit.corners[2];
  return 1;
}

// Shared by the static triangles and the leaves. The caller passes the index relative to its own
// id block together with the matching parameter lists; the hit's (u, v) then picks the exact
// surface frame instead of the flat triangle's.
void fillNurbsHit(StaticNurbsInstance &inst, NurbsShadeData &sd, const CornerParams &params, int faceIndex,
                  const RayRecord &rr, IntersectionData *is) {
  is->shadeable = static_cast<BSDFShadeable *>(&sd);
  is->shadeData = static_cast<LumoShadeData *>(&sd);
  is->shadeInstance = nullptr;
  is->volume = inst.volume;
  is->faceIndex = faceIndex;
  // One sign serves both normals, so they stay on the same side. A flipped surface under a
  // mirroring transform gets +1, as the two cancel.
  const float f = inst.normalSign();
  if (rr.hitPrimitive) is->faceNormal = rr.hitPrimitive->getFaceNormal(rr) * f;
  double u = 0, v = 0;
  // Without parameters the hit shades flat with the face normal. The corners are zeroed so that
  // the mapping finds a zero determinant rather than leftover values.
  if (!params.interpolate(faceIndex, is->bary, u, v)) {
    is->normal = is->faceNormal;
    is->corners[0] = is->corners[1] = is->corners[2] = Vector(0, 0, 0);
    return;
  }
  Vector n, du, dv;
  inst.evaluateFrame(rr.threadIndex, u, v, n, du, dv);
  // Only the normal takes the sign; the tangents must keep following increasing u and v.
  n = n * f;
  is->normal = n;
  is->corners[0] = n;
  is->corners[1] = du;
  is->corners[2] = dv;
}

// ---------------------------------------------------------------------------
// Callbacks of the partition.

namespace {

// A ParamPoint has x on the second direction and y on the first, while the evaluator wants (u, v).
// The point x = 0.2, y = 0.7 is therefore evaluated at u = 0.7, v = 0.2.
Vector surfacePoint(SurfaceEvaluator &ev, const ParamPoint &p) {
  return homogeneousToPoint(NurbsSurface::evalPoint(ev, p.y, p.x));
}

// Makes the same exchange as surfacePoint; the two must agree, or hits would be shaded at other
// parameters than their vertices.
ParamPair pairOf(const ParamPoint &p) { return ParamPair{p.y, p.x}; }

// Static triangles of an adaptive compile: (p1, p2, p3) becomes
// (S(p2), S(p1), S(p3)), with the corner parameters in the same order.
class StaticTriangleEmitterCallback : public TriCallback {
 public:
  StaticTriangleEmitterCallback(SurfaceEvaluator &ev, RayServerInterface *rs, StaticNurbsInstance *inst, int base)
      : ev_(ev), rs_(rs), inst_(inst), base_(base) {}
  // Exchanging the axes mirrors a triangle, and swapping its first two corners undoes that. (0,0),
  // (1,0), (0,1) in (x, y) runs counter-clockwise; in (u, v) it would run clockwise, but emitted
  // as (0,1), (0,0), (1,0) it is counter-clockwise again.
  void addTriangle(const ParamPoint *p1, const ParamPoint *p2, const ParamPoint *p3) override {
    rs_->addStaticTriangle(inst_, base_ + count, surfacePoint(ev_, *p2), surfacePoint(ev_, *p1),
                           surfacePoint(ev_, *p3));
    // Pushed once per triangle in the order of the ids, so that id minus base is the index into
    // cornerParams. Skipping either call would shift every later hit.
    inst_->cornerParams.push(pairOf(*p2), pairOf(*p1), pairOf(*p3));
    ++count;
  }
  int count = 0;

 private:
  SurfaceEvaluator &ev_;
  RayServerInterface *rs_;
  StaticNurbsInstance *inst_;
  int base_;
};

class PartitionToStaticGeometryCallback : public PartitionCallback {
 public:
  // Installs the receiver in the shared partitioner, where it remains after this object is gone.
  // The caller has to reset it once the walk ends.
  PartitionToStaticGeometryCallback(StaticNurbsInstance *inst, TriCallback *tris) : inst_(inst) {
    inst_->partitioner.setTriCallback(tris);
  }
  void visitLeaf(PartitionNode *leaf) override { inst_->partitioner.tessellate(leaf); }

 private:
  StaticNurbsInstance *inst_;
};

class PartitionSaverCallback : public PartitionCallback {
 public:
  PartitionSaverCallback(RayServerInterface *rs, StaticNurbsInstance *inst) : rs_(rs), inst_(inst) {}
  void visitLeaf(PartitionNode *leaf) override {
    // The slot is made before the primitive, so a failing push_back cannot leak a leaf. If the
    // allocation throws instead, a null entry remains, which deleteLeaves can delete harmlessly.
    inst_->leaves.push_back(nullptr);
    auto *prim = new StaticNurbsPartitionPrimitive(leaf, inst_);
    inst_->leaves.back() = prim;
    rs_->addStaticPrimitive(prim, nullptr, rs_->newId());
    ++count;
  }
  int count = 0;

 private:
  RayServerInterface *rs_;
  StaticNurbsInstance *inst_;
};

// The triangles of one leaf expansion, kept until the ids are reserved.
class CollectTriCallback : public TriCallback {
 public:
  // Collects instead of inserting, because the size of the id block must be known before the first
  // triangle is made. Each triangle adds three vertices and one entry to the parameter lists.
  CollectTriCallback(SurfaceEvaluator &ev, CornerParams &params, std::vector<Vector> &vertices)
      : ev_(ev), params_(params), vertices_(vertices) {}
  void addTriangle(const ParamPoint *p1, const ParamPoint *p2, const ParamPoint *p3) override {
    vertices_.push_back(surfacePoint(ev_, *p2));
    vertices_.push_back(surfacePoint(ev_, *p1));
    vertices_.push_back(surfacePoint(ev_, *p3));
    params_.push(pairOf(*p2), pairOf(*p1), pairOf(*p3));
  }

 private:
  SurfaceEvaluator &ev_;
  CornerParams &params_;
  std::vector<Vector> &vertices_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The on-demand leaf.

StaticNurbsPartitionPrimitive::StaticNurbsPartitionPrimitive(PartitionNode *l, StaticNurbsInstance *inst)
    : leaf(l), instance(inst) {
  // The shade data keeps a pointer to this primitive's own lists, so the primitive must stay at
  // its address.
  shadeData.init(inst, &cornerParams);
  box.init();
  const NurbsSurface &s = leaf->surface;
  for (const auto &row : s.rows)
    for (const HomogeneousPoint &p : row) box.add(homogeneousToPoint(p));
  // An empty box has no meaningful size, so it is not widened.
  if (box.isEmpty()) return;
  // A rational surface lies in the hull of its control points divided by
  // their weights; the vertices are single-precision evaluations of the
  // root surface, which may round a little outside. Widen by a margin.
  const Vector size = box.pmax - box.pmin;
  // Rounding grows with the distance from the origin, not just with the leaf's size. A leaf one
  // unit wide at x = 1000 gets the extent 1000 and so a margin of about 0.01. The tiny constant
  // keeps the margin above zero when everything lies at the origin.
  float extent = std::fmax(std::fmax(size.x, size.y), size.z);
  for (int a = 0; a < 3; ++a)
    extent = std::fmax(extent, std::fmax(std::fabs(box.pmin[a]), std::fabs(box.pmax[a])));
  const float margin = 1e-5f * extent + 1e-30f;
  box.pmin = box.pmin - Vector(margin, margin, margin);
  box.pmax = box.pmax + Vector(margin, margin, margin);
}

StaticNurbsPartitionPrimitive::~StaticNurbsPartitionPrimitive() {
  while (triangles) {
    StaticTriangle *next = triangles->next;
    poolDelete(triangles);
    triangles = next;
  }
}

// Appends to both outputs, so the caller passes them empty. The fallback evaluator is declared
// outside the `if` because the walk still uses it.
void StaticNurbsPartitionPrimitive::tessellate(int threadIndex, CornerParams &params, std::vector<Vector> &vertices) {
  SurfaceEvaluator *ev = instance->cacheFor(threadIndex);
  SurfaceEvaluator own;
  if (!ev) {
    instance->partitioner.rootSurface().buildEvaluator(own);
    ev = &own;
  }
  // The walk leaves the tree as it is: leaves of one surface expand on
  // several threads at once, each with its own receiver and cache.
  CollectTriCallback cb(*ev, params, vertices);
  instance->partitioner.tessellateDetached(leaf, &cb);
}

// Works in two phases: everything that may fail while building happens inside the try block, and
// the ray server sees the triangles only afterwards. A repeated call on an expanded leaf changes
// nothing and returns the same value.
int StaticNurbsPartitionPrimitive::expand(Raycaster *raycaster, int threadIndex) {
  if (triangles) return 52 * numTriangles;  // already expanded
  cornerParams.clear();
  std::vector<Vector> vertices;
  try {
    tessellate(threadIndex, cornerParams, vertices);
    int n = int(cornerParams.size());
    // The block is reserved once and kept across collapses, so a triangle has the same id after
    // every expansion. With a block starting at 100 and four triangles, the ids are 100 to 103,
    // and a hit on 102 reads parameter entry 2.
    if (firstFaceID == -1) {
      firstFaceID = raycaster->reserveIds(n);
      reservedIds = n;
    } else if (n > reservedIds) {
      // A tessellation is the same at every expansion; never number past
      // the block.
      n = reservedIds;
    }
    for (int k = 0; k < n; ++k) {
      const Vector *p = &vertices[size_t(3 * k)];
      StaticTriangle *t = poolNew<StaticTriangle>(staticTrianglePool, this, firstFaceID + k, p[0], p[1], p[2]);
      // Linked at once, so the handler below can free every triangle made so far. Prepending
      // leaves the highest id at the head.
      t->next = triangles;
      triangles = t;
    }
    numTriangles = n;
  } catch (...) {
    // Back to a clean collapsed state: nothing was inserted yet.
    while (triangles) {
      StaticTriangle *next = triangles->next;
      poolDelete(triangles);
      triangles = next;
    }
    numTriangles = 0;
    cornerParams.clear();
    throw;
  }
  for (StaticTriangle *t = triangles; t; t = t->next) raycaster->insertPrimitive(threadIndex, t, this, t->id);
  // Relaxed order is enough, as no other data is published through this counter.
  instance->expandedTriangles.fetch_add(numTriangles, std::memory_order_relaxed);
  return 52 * numTriangles;
}

// Keeps firstFaceID and reservedIds for the next expansion. Each triangle leaves the ray server
// before its memory returns to the pool, and `next` is read before the delete.
int StaticNurbsPartitionPrimitive::collapse(Raycaster *raycaster, int threadIndex) {
  cornerParams.clear();
  int count = 0;
  while (triangles) {
    StaticTriangle *next = triangles->next;
    raycaster->removePrimitive(threadIndex, triangles);
    poolDelete(triangles);
    triangles = next;
    ++count;
  }
  numTriangles = 0;
  return 52 * count;
}

// Uses the leaf's own block and lists, not the instance's.
void StaticNurbsPartitionPrimitive::fillHit(const RayRecord &rr, IntersectionData *is) {
  fillNurbsHit(*instance, shadeData, cornerParams, is->faceId - firstFaceID, rr, is);
}

// ---------------------------------------------------------------------------
// The instance.

StaticNurbsInstance::StaticNurbsInstance(GeomStaticNURBS *p, MaterialInterface *mtl, BSDFInterface *b, int id,
                                         PluginInterface *vol, LightList *lights)
    : plugin(p), material(mtl), bsdf(b), volume(vol), lightList(lights), instanceID(id) {
  shadeData.init(this, &cornerParams);
  // These caches are only sized here; compileGeometry replaces them and builds their evaluators.
  evalCaches.resize(size_t(p->renderThreadCount > 0 ? p->renderThreadCount : 0));
}

StaticNurbsInstance::~StaticNurbsInstance() {
  deleteLeaves();
  delete pixelEvaluator;
  delete trimsEvaluator;
}

void StaticNurbsInstance::deleteLeaves() {
  for (StaticNurbsPartitionPrimitive *p : leaves) delete p;
  leaves.clear();
}

// Answers only what makes sense without a hit record's frame; BSDF and surface derivative requests
// get null here and are answered by the shade data of a hit.
PluginInterface *StaticNurbsInstance::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA) || sameInterfaceID(id, EXT_MAPPED_SURFACE) ||
      sameInterfaceID(id, EXT_LIGHT_LIST))
    return shadeData.getInterface(id);
  return nullptr;
}

// The normal comes back without the normal sign. fillNurbsHit multiplies it in, so applying it
// here as well would cancel it.
void StaticNurbsInstance::evaluateFrame(int threadIndex, double u, double v, Vector &normal, Vector &dPdu,
                                        Vector &dPdv) {
  if (SurfaceEvaluator *ev = cacheFor(threadIndex)) {
    NurbsSurface::evalPointNormal(*ev, u, v, normal, dPdu, dPdv);
    return;
  }
  // A thread the caches were not made for: a cache of its own.
  SurfaceEvaluator own;
  partitioner.rootSurface().buildEvaluator(own);
  NurbsSurface::evalPointNormal(own, u, v, normal, dPdu, dPdv);
}

// The leaf primitives stay in `leaves` until the next compile or the destructor. They must not
// expand in between, since their nodes belong to the tree cleared here.
int StaticNurbsInstance::clearGeometry(LumoRenderer *) {
  partitioner.clearTree();
  return 0;
}

void StaticNurbsInstance::fillHit(const RayRecord &rr, IntersectionData *is) {
  fillNurbsHit(*this, shadeData, cornerParams, is->faceId - firstFaceID, rr, is);
}

void StaticNurbsInstance::compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *,
                                          int numSamples) {
  // Without a transform the previous one stays in force.
  if (transforms && numSamples > 0) transform = transforms[0];
  const Matrix &m = transform.m;
  const long double det = (long double)m[2].x * ((long double)m[0].y * m[1].z - (long double)m[0].z * m[1].y) +
                          (long double)m[2].y * ((long double)m[0].z * m[1].x - (long double)m[0].x * m[1].z) +
                          (long double)m[2].z * ((long double)m[0].x * m[1].y - (long double)m[0].y * m[1].x);
  // A negative determinant means mirroring, as with a scale of (-1, 1, 1). Written as a negation,
  // the test also counts a NaN as mirrored, while zero is not.
  mirrored = !(det >= 0);

  // The earlier compile's leaves go first: they refer to the old tree.
  deleteLeaves();
  partitioner.clearTree();
  LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
  plugin->compile(fd ? fd->frameTime : 0.0);
  NurbsSurfaceInput in;
  in.cvs = plugin->cvs;
  in.weights = plugin->weights;
  in.uKnots = plugin->uKnots;
  in.vKnots = plugin->vKnots;
  in.uDirectionType = plugin->uDirectionType;
  in.vDirectionType = plugin->vDirectionType;
  in.uDegree = plugin->uDegree;
  in.vDegree = plugin->vDegree;
  // The transform is handed to the surface build, and no later step here applies it to points or
  // tangents.
  in.c0 = transform.m[0];
  in.c1 = transform.m[1];
  in.c2 = transform.m[2];
  in.offset = transform.offs;
  NurbsSurface &surface = partitioner.rootSurface();
  const bool built = buildNurbsSurface(in, surface) && !surface.empty();
  // One cache per render thread of this render (the count of the render
  // that compiles, whatever it was when the instance was made).
  const int threads = renderer ? renderer->getNumThreads() : 0;
  evalCaches.clear();
  // At least one cache must exist, because the grid and the adaptive compile both evaluate with
  // evalCaches[0].
  evalCaches.resize(size_t(threads > 1 ? threads : 1));
  if (built)
    for (SurfaceEvaluator &ev : evalCaches) surface.buildEvaluator(ev);

  // Cleared before the early return, so a surface that failed to build keeps no parameters of the
  // previous compile.
  cornerParams.clear();
  RayServerInterface *rs = renderer ? getRayServer(renderer) : nullptr;
  if (!rs || !built) return;  // nothing to tessellate
  if (plugin->regularSubdiv)
    compileGrid(renderer, rs);
  else
    compileAdaptive(renderer, rs);
}

namespace {

// `value` bounded to lo .. hi, with a warning of the surface's when it was not.
int bounded(LumoRenderer *renderer, const char *surface, const char *name, int value, int lo, int hi) {
  // With limits 1 to 512, a value of 600 warns and returns 512. Without a progress callback the
  // value is bounded silently.
  if (value >= lo && value <= hi) return value;
  const int used = value < lo ? lo : hi;
  if (ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr)
    log->logWarning("[GeomStaticNURBS] \"%s\": %s %d is outside %d .. %d; %d is used\n", surface ? surface : "", name,
                    value, lo, hi, used);
  return used;
}

}  // namespace

// Splits the whole parameter domain into equal cells of two triangles each; 20 by 20 steps give
// 800. The trimming regions are not consulted here.
void StaticNurbsInstance::compileGrid(LumoRenderer *renderer, RayServerInterface *rs) {
  double uMin, uMax, vMin, vMax;
  partitioner.rootSurface().getDomain(uMin, uMax, vMin, vMax);
  // No steps make no triangles; too many are held to the largest grid.
  const int steps = GeomStaticNURBS::kMaxRegularSteps;
  // A count below 1 becomes 0 without a warning, so only the upper limit of bounded() can take
  // effect here.
  const int nu = plugin->regularUSteps < 1 ? 0 : bounded(renderer, plugin->getName(), "regularUSteps", plugin->regularUSteps, 1, steps);
  const int nv = plugin->regularVSteps < 1 ? 0 : bounded(renderer, plugin->getName(), "regularVSteps", plugin->regularVSteps, 1, steps);
  const int n = nu >= 1 && nv >= 1 ? 2 * nu * nv : 0;
  firstFaceID = rs->reserveIds(n);
  // Also keeps the divisions below from dividing by a zero step count.
  if (n == 0) return;
  const double du = (uMax - uMin) / nu, dv = (vMax - vMin) / nv;
  SurfaceEvaluator &ev = evalCaches[0];
  int k = 0;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      // Corners are computed from the cell index rather than by adding up steps. Neighbouring
      // cells thus get the same parameters for a shared corner, and no error builds up along the
      // grid.
      const ParamPair p0{uMin + i * du, vMin + j * dv}, p1{uMin + (i + 1) * du, vMin + j * dv},
          p2{uMin + (i + 1) * du, vMin + (j + 1) * dv}, p3{uMin + i * du, vMin + (j + 1) * dv};
      const Vector q0 = homogeneousToPoint(NurbsSurface::evalPoint(ev, p0.u, p0.v));
      const Vector q1 = homogeneousToPoint(NurbsSurface::evalPoint(ev, p1.u, p1.v));
      const Vector q2 = homogeneousToPoint(NurbsSurface::evalPoint(ev, p2.u, p2.v));
      const Vector q3 = homogeneousToPoint(NurbsSurface::evalPoint(ev, p3.u, p3.v));
      // Both triangles share the diagonal q0 to q2. Ids and parameter entries advance together:
      // with 20 v steps, cell i = 1, j = 0 holds triangles 40 and 41.
      rs->addStaticTriangle(this, firstFaceID + k++, q0, q1, q2);
      cornerParams.push(p0, p1, p2);
      rs->addStaticTriangle(this, firstFaceID + k++, q0, q2, q3);
      cornerParams.push(p0, p2, p3);
    }
}

void StaticNurbsInstance::compileAdaptive(LumoRenderer *renderer, RayServerInterface *rs) {
  // Both evaluators are remade on every compile, since the caches and the view they were built
  // from have changed. Setting each pointer to null keeps the destructor from deleting it twice if
  // an allocation below throws.
  delete pixelEvaluator;
  pixelEvaluator = nullptr;
  delete trimsEvaluator;
  trimsEvaluator = nullptr;
  LumoFrameData *fd = renderer->getFrameData();
  // Reset first, so that a frame without frame data does not inherit the last camera.
  pixelView = PixelView();
  if (fd) {
    pixelView.cameraPosition = fd->camTransform.offs;
    pixelView.fieldOfView = fd->fov;
    pixelView.imageWidth = fd->getImageWidth(640);
  }
  pixelEvaluator = new ProjectedPixelLengthEvaluator(&pixelView);
  trimsEvaluator = new TrimsFlatnessEvaluator(evalCaches[0], *pixelEvaluator);

  std::vector<TrimRegion> regions;
  for (const TrimRegionData &r : plugin->trims) {
    regions.emplace_back();
    auto convert = [](const TrimCurveData &c) {
      TrimCurve t;
      t.degree = c.degree;
      t.knotVector = c.knots;
      // The points stay homogeneous, (x·w, y·w, w), with no division by the weight.
      for (const Vector &p : c.cvs) t.cvs.push_back(TrimPoint{p.x, p.y, p.z});
      return t;
    };
    for (const TrimCurveData &c : r.outerCurves) regions.back().outerCurve.push_back(convert(c));
    for (const auto &hole : r.innerLoops) {
      regions.back().innerCurves.emplace_back();
      for (const TrimCurveData &c : hole) regions.back().innerCurves.back().push_back(convert(c));
    }
  }
  // A depth of 20 becomes 16 and a negative one 0, each with a warning.
  const int depth = bounded(renderer, plugin->getName(), "maxSubdivDepth", plugin->maxSubdivDepth, 0,
                            GeomStaticNURBS::kMaxSubdivDepth);
  // An undefined flatness is none at all: every piece refines to the depth.
  const double flatness = std::isnan(plugin->flatnessCoef) ? 0.0 : double(plugin->flatnessCoef);
  partitioner.partition(depth, flatness, regions, pixelEvaluator, *trimsEvaluator);

  if (plugin->generateStatic != 0) {
    // The count is known only after the walk, so the base is fetched with an empty reservation and
    // the block is claimed afterwards. Nothing else may reserve ids in between, or the two ranges
    // would overlap.
    firstFaceID = rs->reserveIds(0);
    StaticTriangleEmitterCallback emitter(evalCaches[0], rs, this, firstFaceID);
    PartitionToStaticGeometryCallback leaves(this, &emitter);
    partitioner.visitLeaves(leaves);
    // The emitter is local to this block, so the partitioner must not keep its address.
    partitioner.setTriCallback(nullptr);
    rs->reserveIds(emitter.count);
  } else {
    // Here the triangle ids are reserved by each leaf at its first expansion, and the instance's
    // own parameter lists stay empty.
    PartitionSaverCallback saver(rs, this);
    partitioner.visitLeaves(saver);
  }
}

}  // namespace LmUtils
