// The flat triangles of the raycaster: StaticTriangle (fixed corners) and
// MovingTriangle (corners moving linearly over a time interval). The core
// keeps its own triangles in these classes, and geometry plug-ins create them
// when their lazy primitives expand; every module compiles its own copy.
#pragma once
#include "lumo/primitive.h"

namespace LmUtils {

// The ray test shared by both triangles and by the core's own triangle
// arrays. The corners are single-precision; the arithmetic is double.
// Records a hit (t, weights) and answers 1 only when t lies strictly inside
// the record's window (either order) and strictly below its closest
// distance, with inclusive barycentric bounds; a triangle is hit from either
// side; a ray parallel to the plane never hits.
inline int intersectTriangle(const Vector &p0, const Vector &p1, const Vector &p2, const RayRecord &rr, double &tOut,
                             double &betaOut, double &gammaOut) {
  double e1x = double(p1.x) - p0.x, e1y = double(p1.y) - p0.y, e1z = double(p1.z) - p0.z;
  double e2x = double(p2.x) - p0.x, e2y = double(p2.y) - p0.y, e2z = double(p2.z) - p0.z;
  double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  double dx = rr.direction.x, dy = rr.direction.y, dz = rr.direction.z;
  double den = nx * dx + ny * dy + nz * dz;
  if (!(den != 0.0)) return 0;  // zero or NaN
  double wx = double(p0.x) - rr.origin.x, wy = double(p0.y) - rr.origin.y, wz = double(p0.z) - rr.origin.z;
  double t = (nx * wx + ny * wy + nz * wz) / den;
  // Strictly inside the window; the product is not a number when t lies on
  // one end and the other end is infinite, which is outside as well.
  if (!((t - rr.tMin) * (t - rr.tMax) < 0.0)) return 0;
  if (!(t < rr.t)) return 0;
  // Q = w x d
  double qx = wy * dz - wz * dy, qy = wz * dx - wx * dz, qz = wx * dy - wy * dx;
  double beta = (e2x * qx + e2y * qy + e2z * qz) / den;
  if (beta < beta * beta) return 0;
  double gamma = -(e1x * qx + e1y * qy + e1z * qz) / den;
  if (gamma * (beta + gamma - 1.0) > 0.0) return 0;
  tOut = t;
  betaOut = beta;
  gammaOut = gamma;
  return 1;
}

// Writes a triangle hit into the record.
inline void recordTriangleHit(RayRecord &rr, GenericPrimitive *prim, int id, double t, double beta, double gamma) {
  rr.t = t;
  rr.weights[1] = float(beta);
  rr.weights[2] = float(gamma);
  rr.weights[0] = float(1.0 - beta - gamma);
  rr.hitPrimitive = prim;
  rr.hitId = id;
  rr.faceIndex = -1;
}

class StaticTriangle : public DynamicPrimitive<StaticBox> {
 public:
  StaticTriangle() = default;
  StaticTriangle(GeometryGenerator *owner_, int id_, const Vector &a, const Vector &b, const Vector &c)
      : p0(a), p1(b), p2(c) {
    owner = owner_;
    id = id_;
  }

  Vector getFaceNormalInPacket(const RayPacketRecord &) override { return normal(); }
  Vector getFaceNormal(const RayRecord &) override { return normal(); }
  int testRay(RayRecord &rr) override {
    if (id == rr.skipId) return 0;
    double t, b, g;
    if (!intersectTriangle(p0, p1, p2, rr, t, b, g)) return 0;
    recordTriangleHit(rr, this, id, t, b, g);
    return 1;
  }
  int getKindFlags() override { return PRIMKIND_STATIC_TRIANGLE; }
  void getBounds(StaticBox &box) override;
  void splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) override;

  // The face normal (p1 - p0) x (p2 - p0), not normalised.
  Vector normal() const { return cross(p1 - p0, p2 - p0); }

  Vector p0, p1, p2;
  StaticTriangle *next = nullptr;  // the creator's list
};

class MovingTriangle : public DynamicPrimitive<MovingBox> {
 public:
  MovingTriangle() = default;

  // Corners `start` at time t0 moving linearly to `end` at time t1. With
  // t0 == t1 the triangle does not move (velocities 0, corners `start`).
  void init(const Vector start[3], const Vector end[3], float t0, float t1);

  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return normalAt(rp.currentRay().time); }
  Vector getFaceNormal(const RayRecord &rr) override { return normalAt(rr.time); }
  int testRay(RayRecord &rr) override;
  int getKindFlags() override { return PRIMKIND_MOVING_TRIANGLE; }
  void getBounds(MovingBox &box) override;
  void splitBounds(int dimension, float position, MovingBox &lower, MovingBox &upper) override;

  // Corner i at time t.
  Vector cornerAt(int i, float t) const { return basePositions[i] + velocities[i] * t; }
  Vector normalAt(float t) const {
    Vector q0 = cornerAt(0, t);
    return cross(cornerAt(1, t) - q0, cornerAt(2, t) - q0);
  }

  float timeStart = 0, timeEnd = 1;
  Vector basePositions[3];  // corners extrapolated to time 0
  Vector velocities[3];
};

}  // namespace LmUtils
