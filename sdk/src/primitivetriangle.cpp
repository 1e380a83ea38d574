// Bounds, splits and the moving ray test of the flat triangles.
#include "sdk/primitivetriangle.h"

namespace LmUtils {

// Starts from an emptied box, so whatever the caller's box held before is lost.
void StaticTriangle::getBounds(StaticBox &box) {
  box.init();
  box.add(p0);
  box.add(p1);
  box.add(p2);
}

void StaticTriangle::splitBounds(int k, float s, StaticBox &lower, StaticBox &upper) {
  lower.init();
  upper.init();
  const Vector *p[3] = {&p0, &p1, &p2};
  float d[3];
  for (int i = 0; i < 3; ++i) {
    // A corner exactly on the plane has d of 0 and goes into both boxes.
    d[i] = (*p[i])[k] - s;
    if (d[i] <= 0) lower.add(*p[i]);
    if (d[i] >= 0) upper.add(*p[i]);
  }
  for (int e = 0; e < 3; ++e) {
    int g = (e + 1) % 3;
    // A negative product means the ends lie on opposite sides, so the divisor is not 0. With d of
    // -1 and 3, lambda is 0.25.
    if (d[e] * d[g] < 0) {
      float lambda = -d[e] / (d[g] - d[e]);
      Vector x = *p[e] + (*p[g] - *p[e]) * lambda;
      lower.add(x);
      upper.add(x);
    }
  }
  // Pins the shared face to s itself, because the interpolated points may be off by rounding.
  lower.pmax[k] = s;
  upper.pmin[k] = s;
}

void MovingTriangle::init(const Vector start[3], const Vector end[3], float t0, float t1) {
  timeStart = t0;
  timeEnd = t1;
  float span = t1 - t0;
  for (int i = 0; i < 3; ++i) {
    if (span != 0) {
      // The base is the corner carried back to time 0. Moving from 10 at time 2 to 14 at time 4
      // gives velocity 2 and base 6.
      velocities[i] = (end[i] - start[i]) / span;
      basePositions[i] = start[i] - velocities[i] * t0;
    } else {
      velocities[i] = Vector(0, 0, 0);
      basePositions[i] = start[i];
    }
  }
}

int MovingTriangle::testRay(RayRecord &rr) {
  if (id == rr.skipId) return 0;
  float t = rr.time;
  // Both ends of the interval count as inside. The negated form also rejects a NaN time.
  if (!(timeStart <= t && t <= timeEnd)) return 0;
  Vector q0 = cornerAt(0, t), q1 = cornerAt(1, t), q2 = cornerAt(2, t);
  double dist, b, g;
  if (!intersectTriangle(q0, q1, q2, rr, dist, b, g)) return 0;
  recordTriangleHit(rr, this, id, dist, b, g);
  return 1;
}

void MovingTriangle::getBounds(MovingBox &box) {
  box.init();
  box.tStart = timeStart;
  box.tEnd = timeEnd;
  for (int i = 0; i < 3; ++i) {
    // Bounds time-0 positions and velocities separately, so box.pos need not enclose the triangle
    // at timeStart.
    box.pos.add(basePositions[i]);
    box.vel.add(velocities[i]);
  }
}

namespace {

void widen(MovingBox &box, float t0, float t1, const Vector &base, const Vector &vel) {
  box.addTimes(t0, t1);
  box.pos.add(base);
  box.vel.add(vel);
}

}  // namespace

void MovingTriangle::splitBounds(int dimension, float position, MovingBox &lower, MovingBox &upper) {
  // The low two bits pick the axis and the rest picks velocity over position: dimension 5 gives k
  // = 1, axis 1.
  int k = dimension >> 2, axis = dimension & 3;
  lower.init();
  upper.init();
  const Vector *src = k ? velocities : basePositions;
  float d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = src[i][axis] - position;
    if (d[i] <= 0) widen(lower, timeStart, timeEnd, basePositions[i], velocities[i]);
    if (d[i] >= 0) widen(upper, timeStart, timeEnd, basePositions[i], velocities[i]);
  }
  for (int a = 0; a < 3; ++a) {
    int b = (a + 1) % 3;
    if (d[a] * d[b] < 0) {
      float m = d[a] / (d[a] - d[b]);
      // Position and velocity share one m, so the new point stays on the edge in both at once.
      Vector base = basePositions[a] + (basePositions[b] - basePositions[a]) * m;
      Vector vel = velocities[a] + (velocities[b] - velocities[a]) * m;
      widen(lower, timeStart, timeEnd, base, vel);
      widen(upper, timeStart, timeEnd, base, vel);
    }
  }
  StaticBox &lo = k ? lower.vel : lower.pos;
  StaticBox &hi = k ? upper.vel : upper.pos;
  lo.pmax[axis] = position;
  hi.pmin[axis] = position;
}

}  // namespace LmUtils
