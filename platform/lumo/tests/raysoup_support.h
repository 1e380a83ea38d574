// Random triangle soups, random rays and the brute-force reference of the
// ray server tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lumo/primitive.h"
#include "sdk/primitivetriangle.h"

namespace soup {

using LmUtils::RayRecord;
using LmUtils::Transform;
using LmUtils::Vector;

// n triangles in [-1, 1]^3, 9 floats each, edges up to `size` long.
inline std::vector<float> randomSoup(int n, uint32_t seed, float size = 0.25f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f), off(-size, size);
  std::vector<float> v(size_t(n) * 9);
  for (int i = 0; i < n; ++i) {
    float cx = pos(rng), cy = pos(rng), cz = pos(rng);
    for (int k = 0; k < 3; ++k) {
      v[size_t(i) * 9 + size_t(k) * 3 + 0] = cx + off(rng);
      v[size_t(i) * 9 + size_t(k) * 3 + 1] = cy + off(rng);
      v[size_t(i) * 9 + size_t(k) * 3 + 2] = cz + off(rng);
    }
  }
  return v;
}

inline Vector corner(const std::vector<float> &v, int f, int k) {
  const float *p = &v[size_t(f) * 9 + size_t(k) * 3];
  return Vector(p[0], p[1], p[2]);
}

// A ray from a random point of [-1.5, 1.5]^3 in a random direction (or
// towards a random point of the soup box), with a random time in [0, 1].
inline RayRecord randomRay(std::mt19937 &rng) {
  std::uniform_real_distribution<float> u(-1.5f, 1.5f), w(-1.0f, 1.0f), t01(0.0f, 1.0f);
  RayRecord rr;
  rr.origin = Vector(u(rng), u(rng), u(rng));
  Vector target(w(rng), w(rng), w(rng));
  rr.direction = target - rr.origin;
  if (rr.direction.lengthSqr() < 1e-6f) rr.direction = Vector(0, 0, 1);
  rr.tMin = 0;
  rr.tMax = 1e18;
  rr.t = 1e18;
  rr.time = t01(rng);
  return rr;
}

// A transform: rotation about an axis, uniform scale, offset.
inline Transform makeTransform(float angle, const Vector &axis, float scale, const Vector &offset) {
  Vector a = LmUtils::normalize(axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  LmUtils::Matrix m(Vector(t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y) * scale,
                    Vector(t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x) * scale,
                    Vector(t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c) * scale);
  return Transform(m, offset);
}

// The reference: every triangle tested in turn with the triangle test itself.
struct RefHit {
  bool hit = false;
  double t = 0;
  int index = -1;  // position in the reference list
};

inline RefHit bruteForce(std::vector<LmUtils::StaticTriangle> &tris, std::vector<LmUtils::MovingTriangle> &mtris,
                         RayRecord rr) {
  RefHit h;
  for (size_t i = 0; i < tris.size(); ++i)
    if (tris[i].testRay(rr)) {
      h.hit = true;
      h.t = rr.t;
      h.index = int(i);
    }
  for (size_t i = 0; i < mtris.size(); ++i)
    if (mtris[i].testRay(rr)) {
      h.hit = true;
      h.t = rr.t;
      h.index = int(tris.size() + i);
    }
  return h;
}

}  // namespace soup
