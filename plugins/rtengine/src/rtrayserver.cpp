#include "rtengine/rtrayserver.h"

#include <cmath>

#include "lumo/rayserver.h"

namespace LmUtils {

RTRayserver::RTRayserver() : tree_(new SDTree) {}

RTRayserver::~RTRayserver() = default;

int RTRayserver::addTriangle(GeometryGenerator *owner, int faceId, const Vector &v0, const Vector &v1,
                             const Vector &v2) {
  const long double ax = (long double)v1.x - v0.x, ay = (long double)v1.y - v0.y, az = (long double)v1.z - v0.z;
  const long double bx = (long double)v2.x - v0.x, by = (long double)v2.y - v0.y, bz = (long double)v2.z - v0.z;
  const long double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  const long double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!std::isfinite(len) || len < 1e-12L) return 1;
  SDFace *f = tree_->newFace();
  f->owner = owner;
  f->id = faceId;
  f->vertex0 = v0;
  f->edge1 = v1;
  f->edge2 = v2;
  return 1;
}

int RTRayserver::build(int numThreads, ProgressCallback *progress, ThreadManager *runner) {
  SDTree &t = *tree_;
  // A leaf size limit of one face at every depth: the surface-area cost
  // of the split choice decides where a leaf of several faces is cheaper.
  t.k = 0.0f;
  t.minNodeSize = 0.0f;
  t.depthLimit = 100;
  t.multiThreaded = numThreads >= 2 ? 1 : 0;
  t.build(progress, runner, numThreads > renderThreads_ ? numThreads : renderThreads_);
  return 1;
}

void RTRayserver::reserveRenderThreads(int renderThreads) {
  tree_->reserveTraversalStacks(renderThreads);
  if (renderThreads > renderThreads_) renderThreads_ = renderThreads;
}

void RTRayserver::clear() {
  tree_->clear();
  nextPrimitiveId_ = 1;
  primitives_.clear();
  primitives_.shrink_to_fit();
}

int RTRayserver::addPrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) {
  if (!prim) return 0;
  prim->owner = owner;
  prim->id = id;
  primitives_.push_back(prim);
  return 1;
}

void RTRayserver::getBox(StaticBox &box) const {
  const float *b = tree_->sceneBox();
  box.pmin = Vector(b[0], b[1], b[2]);
  box.pmax = Vector(b[3], b[4], b[5]);
}

int RTRayserver::newPrimitiveIds(int n) {
  const int first = nextPrimitiveId_;
  if (n > 0) nextPrimitiveId_ += n;
  return first;
}

void RTRayserver::tracePacket(int threadIndex, RayPacket64 &p) {
  tree_->intersectPacket(p, threadIndex);
  p.traceThread = threadIndex;
  const int n = p.count < RayPacket64::kSize ? (p.count > 0 ? p.count : 0) : RayPacket64::kSize;
  const bool further = !primitives_.empty();
  for (int i = 0; i < n; ++i) {
    RTRay &ray = p.rays[i];
    if (!further && !(p.hit[i] && p.hitObject[i])) {
      // A miss of the tree with no further primitive to test: no record of
      // the ray to build.
      p.hit[i] = 0;
      ray.hitFlag = 0;
      ray.takeMiss();
      continue;
    }
    RayRecord rr;
    rr.origin = Vector(p.orgX[i], p.orgY[i], p.orgZ[i]);
    rr.direction = Vector(p.dirX[i], p.dirY[i], p.dirZ[i]);
    rr.tMin = ray.tMin;
    rr.tMax = p.hitDistance[i] < ray.tMax ? p.hitDistance[i] : ray.tMax;
    rr.t = rr.tMax;
    rr.hitPrimitive = p.hit[i] ? p.hitObject[i] : nullptr;
    rr.skipId = ray.skipFaceId;
    rr.time = float(ray.rayTime);
    rr.threadIndex = threadIndex;
    rr.context = &ray;
    // Further primitives: a nearer hit replaces the tree's, and shortens the
    // window of the primitives after it.
    for (GenericPrimitive *prim : primitives_) {
      if (!prim->testRay(rr)) continue;
      p.hitObject[i] = rr.hitPrimitive;
      p.hitFaceId[i] = rr.hitId;
      p.baryW0[i] = rr.weights[0];
      p.baryW1[i] = rr.weights[1];
      p.baryW2[i] = rr.weights[2];
      p.hitDistance[i] = rr.t;
      p.hit[i] = 1;
      ray.hitFlag = 1;
      rr.tMax = rr.t;
    }
    // The record is filled in place in the ray's hit, which setRayResult
    // then takes as it stands (no copy of the record onto itself).
    IntersectionData &is = ray.hit;
    GenericPrimitive *obj = p.hitObject[i];
    if (p.hit[i] && obj) {
      ray.hitFlag = 1;
      // The generic part, as the core's ray server fills it, then the owner's.
      rr.t = p.hitDistance[i];
      rr.hitPrimitive = obj;
      rr.hitId = p.hitFaceId[i];
      rr.weights[0] = p.baryW0[i];
      rr.weights[1] = p.baryW1[i];
      rr.weights[2] = p.baryW2[i];
      if (obj->getKindFlags() == SimpleStaticTriangle::kKindFlags) {
        // Every field of the record once: those of the generic part, the
        // rest cleared for the owner.
        const SDFace *f = static_cast<const SDFace *>(obj);
        is.primitive = obj;
        clearHitOwnerFields(is);
        is.object = obj->object;
        is.faceId = rr.hitId;
        is.distance = rr.t;
        is.point = Vector(float(rr.origin.x + double(rr.direction.x) * rr.t),
                          float(rr.origin.y + double(rr.direction.y) * rr.t),
                          float(rr.origin.z + double(rr.direction.z) * rr.t));
        is.faceNormal = f->normal;
        is.normal = is.faceNormal;
        is.faceIndex = rr.faceIndex;
        is.bary = Vector(rr.weights[0], rr.weights[1], rr.weights[2]);
        is.corners[0] = f->vertex0;
        is.corners[1] = f->edge1;
        is.corners[2] = f->edge2;
        obj->fillHit(rr, &is);
      } else {
        // A primitive of the core (moving triangles, plug-in primitives):
        // its hit is filled as the core's ray server fills it (from a
        // cleared record).
        fillPrimitiveHit(rr, &is);
      }
      ray.setRayResult(HITKIND_SURFACE, nullptr, 0);
    } else {
      p.hit[i] = 0;
      ray.hitFlag = 0;
      ray.takeMiss();
    }
  }
  raysTraced_.fetch_add(uint64_t(n), std::memory_order_relaxed);
}

}  // namespace LmUtils
