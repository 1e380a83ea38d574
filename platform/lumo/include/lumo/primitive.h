// The primitive interface: every object that the core's raycaster holds and
// intersects, with its bounding boxes and the raycaster operations that lazy
// primitives call while they expand and collapse.
//
// Class chain: Resource -> GeometryGenerator -> GenericPrimitive ->
// DynamicPrimitive<Box>, Box = StaticBox or MovingBox. The eighteen virtual
// operations keep this order:
//   Resource:          isExpandable, expandResource, collapseResource, getFixedMemUsage
//   GeometryGenerator: getFaceNormalInPacket, getFaceNormal, getShadingNormalInPacket,
//                      getShadingNormal, fillHitInPacket, fillHit, getLocalIndex
//   GenericPrimitive:  testRay, getKindFlags
//   DynamicPrimitive:  getBounds, isUsable, splitBounds, expand, collapse
// The classes are header-only: every module (the core, each plug-in library)
// compiles its own copy, and objects cross module boundaries only through
// these virtual calls.
//
// Fields: `owner` (the generator that answers hit fills for the primitive;
// null for a primitive that is its own generator) and `id` (the primitive id
// in the raycaster, compared with a ray's skip id). The raycaster sets both
// when a primitive is added or inserted.
//
// Ids: a generator reserves one block of consecutive ids once (reserveIds)
// and gives its k-th primitive base + k; getLocalIndex answers k back.
// reserveIds(0) answers the next id without reserving; a following
// reserveIds(n) by the same expansion reserves the block starting at that id
// (no other reservation comes in between).
#pragma once
#include "lumo/context.h"

namespace LmUtils {

// An axis-aligned box: min x, y, z, max x, y, z. Empty: min +1e20, max -1e20.
struct StaticBox {
  Vector pmin{1e20f, 1e20f, 1e20f};
  Vector pmax{-1e20f, -1e20f, -1e20f};
  void init() { pmin = Vector(1e20f, 1e20f, 1e20f); pmax = Vector(-1e20f, -1e20f, -1e20f); }
  void add(const Vector &p) { pmin = componentMin(pmin, p); pmax = componentMax(pmax, p); }
  void add(const StaticBox &b) { pmin = componentMin(pmin, b.pmin); pmax = componentMax(pmax, b.pmax); }
  bool isEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
};

// A box of a linear motion: the time range (start, end); the box of the
// positions extrapolated to time 0 (base positions); the box of the
// velocities. At time t the primitive lies inside
// [pos.pmin + t * vel.pmin, pos.pmax + t * vel.pmax] (for t >= 0).
// Empty: time range (+1e20, -1e20) and both boxes empty.
struct MovingBox {
  float tStart = 1e20f, tEnd = -1e20f;
  StaticBox pos;
  StaticBox vel;
  void init() { tStart = 1e20f; tEnd = -1e20f; pos.init(); vel.init(); }
  void addTimes(float t0, float t1) {
    if (t0 < tStart) tStart = t0;
    if (t1 > tEnd) tEnd = t1;
  }
  bool isEmpty() const { return tStart > tEnd || pos.isEmpty() || vel.isEmpty(); }
  // The static box of everything the primitive covers over [t0, t1] (t0 >= 0).
  StaticBox boundsOver(float t0, float t1) const {
    StaticBox b;
    if (isEmpty()) return b;
    for (int i = 0; i < 3; ++i) {
      float a0 = pos.pmin[i] + t0 * vel.pmin[i], a1 = pos.pmin[i] + t1 * vel.pmin[i];
      float b0 = pos.pmax[i] + t0 * vel.pmax[i], b1 = pos.pmax[i] + t1 * vel.pmax[i];
      b.pmin[i] = a0 < a1 ? a0 : a1;
      b.pmax[i] = b0 > b1 ? b0 : b1;
    }
    return b;
  }
};

class GeometryGenerator;
class GenericPrimitive;
template <class Box> class DynamicPrimitive;

// Kind flags of the flat triangles and the smoothed triangles.
constexpr int PRIMKIND_STATIC_TRIANGLE = 768;
constexpr int PRIMKIND_MOVING_TRIANGLE = 1280;
constexpr int PRIMKIND_STATIC_SMOOTHED = 8192;
constexpr int PRIMKIND_MOVING_SMOOTHED = 8193;

// The raycaster operations that lazy primitives call from expand and
// collapse, on the render thread given by threadIndex. primitiveCollapsing
// is the first operation.
template <class Box>
class DynamicRaycaster {
 public:
  virtual ~DynamicRaycaster() = default;
  // Told by collapseResource before the primitive's own collapse.
  virtual void primitiveCollapsing(int threadIndex, DynamicPrimitive<Box> *prim) = 0;
  // Inserts a child of the expanding primitive; the raycaster sets the
  // child's owner and id. Children become visible to rays when the
  // expansion returns, all at once.
  virtual void insertPrimitive(int threadIndex, DynamicPrimitive<Box> *prim, GeometryGenerator *owner, int id) = 0;
  // Removes a child the collapsing primitive inserted earlier.
  virtual void removePrimitive(int threadIndex, DynamicPrimitive<Box> *prim) = 0;
  // The first of n consecutive new ids; n = 0 answers the next id and reserves nothing.
  virtual int reserveIds(int n) = 0;
  // One new id.
  virtual int newId() = 0;
};

class Resource {
 public:
  virtual ~Resource() = default;
  // 1. 1 for a primitive that generates others when it expands.
  virtual int isExpandable() { return 0; }
  // 2. The memory manager's expansion: `raycaster` is the
  //    DynamicRaycaster<Box> of the primitive's box type. Answers bytes now held.
  virtual int expandResource(void * /*unused*/, int /*threadIndex*/, void * /*raycaster*/) { return 0; }
  // 3. The memory manager's release; answers bytes released.
  virtual int collapseResource(void * /*unused*/, int /*threadIndex*/, void * /*raycaster*/) { return 0; }
  // 4. Memory the object occupies apart from its expansion.
  virtual int getFixedMemUsage() { return 0; }
};

class GeometryGenerator : public Resource {
 public:
  // 5, 6. Geometric normal for the hit of the packet's current ray / of a ray.
  virtual Vector getFaceNormalInPacket(const RayPacketRecord & /*rp*/) { return Vector(0, 0, 0); }
  virtual Vector getFaceNormal(const RayRecord & /*rr*/) { return Vector(0, 0, 0); }
  // 7, 8. Shading normal; the base answers the geometric normal.
  virtual Vector getShadingNormalInPacket(const RayPacketRecord &rp) { return getFaceNormalInPacket(rp); }
  virtual Vector getShadingNormal(const RayRecord &rr) { return getFaceNormal(rr); }
  // 9, 10. Fill the intersection record of a hit; the base forwards to owner.
  virtual void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) {
    if (owner) owner->fillHitInPacket(rp, is);
  }
  virtual void fillHit(const RayRecord &rr, IntersectionData *is) {
    if (owner) owner->fillHit(rr, is);
  }
  // 11. The index of a generated primitive within this generator (its id -
  //     the generator's base id); -1 in the base.
  virtual int getLocalIndex(GenericPrimitive * /*prim*/) { return -1; }

  GeometryGenerator *owner = nullptr;
};

class GenericPrimitive : public GeometryGenerator {
 public:
  // 12. 1 when the primitive records a new closest hit in the record.
  virtual int testRay(RayRecord & /*rr*/) { return 0; }
  // 13. Kind bits (PRIMKIND_*; 0 for the plug-ins' own primitives).
  virtual int getKindFlags() { return 0; }

  int id = 0;
  // The plug-in whose geometry compile added the primitive (children of an
  // expansion take their parent's); the ray server sets it and the core
  // hands it to the hit record as IntersectionData::object.
  PluginBase *object = nullptr;
};

template <class Box>
class DynamicPrimitive : public GenericPrimitive {
 public:
  typedef DynamicRaycaster<Box> Raycaster;

  int expandResource(void *, int threadIndex, void *raycaster) override {
    return expand(static_cast<Raycaster *>(raycaster), threadIndex);
  }
  int collapseResource(void *, int threadIndex, void *raycaster) override {
    Raycaster *rc = static_cast<Raycaster *>(raycaster);
    rc->primitiveCollapsing(threadIndex, this);
    return collapse(rc, threadIndex);
  }

  // 14. The primitive's box.
  virtual void getBounds(Box &box) = 0;
  // 15. 1 for every concrete primitive.
  virtual int isUsable() { return 1; }
  // 16. Boxes of the parts below and above the plane dimension = position;
  //     for a MovingBox the dimension is 4 * k + axis (k = 0 positions, 1 velocities).
  virtual void splitBounds(int dimension, float position, Box &lower, Box &upper) {
    getBounds(lower);
    getBounds(upper);
    clipSplit(dimension, position, lower, upper);
  }
  // 17. Generates the sub-primitives and inserts them; answers their bytes.
  virtual int expand(Raycaster * /*raycaster*/, int /*threadIndex*/) { return 0; }
  // 18. Removes and frees what expand made; answers the bytes released.
  virtual int collapse(Raycaster * /*raycaster*/, int /*threadIndex*/) { return 0; }

 protected:
  static void clipSplit(int dimension, float position, StaticBox &lower, StaticBox &upper) {
    lower.pmax[dimension] = position;
    upper.pmin[dimension] = position;
  }
  static void clipSplit(int dimension, float position, MovingBox &lower, MovingBox &upper) {
    int k = dimension >> 2, axis = dimension & 3;
    StaticBox &lo = k ? lower.vel : lower.pos;
    StaticBox &hi = k ? upper.vel : upper.pos;
    lo.pmax[axis] = position;
    hi.pmin[axis] = position;
  }
};

typedef DynamicPrimitive<StaticBox> StaticPrimitive;
typedef DynamicPrimitive<MovingBox> MovingPrimitive;

// An infinite plane through `point` with normal `normal` (the built-in
// plane geometry and test fixtures use it): a hit inside the ray's window
// and nearer than the record's closest records its distance, weights
// (1, 0, 0) and face index 0; a ray that skips the plane's id never hits it.
struct InfinitePlanePrimitive : GenericPrimitive {
  Vector point, normal;
  Vector getFaceNormal(const RayRecord &) override { return normal; }
  Vector getFaceNormalInPacket(const RayPacketRecord &) override { return normal; }
  int testRay(RayRecord &rr) override {
    if (id == rr.skipId) return 0;
    const double den =
        double(normal.x) * rr.direction.x + double(normal.y) * rr.direction.y + double(normal.z) * rr.direction.z;
    if (!(den != 0.0)) return 0;
    const double num = double(normal.x) * (double(point.x) - rr.origin.x) +
                       double(normal.y) * (double(point.y) - rr.origin.y) +
                       double(normal.z) * (double(point.z) - rr.origin.z);
    const double t = num / den;
    if ((t - rr.tMin) * (t - rr.tMax) >= 0.0 || !(t < rr.t)) return 0;
    rr.t = t;
    rr.hitPrimitive = this;
    rr.weights[0] = 1;
    rr.weights[1] = rr.weights[2] = 0;
    rr.hitId = id;
    rr.faceIndex = 0;
    return 1;
  }
};

}  // namespace LmUtils
