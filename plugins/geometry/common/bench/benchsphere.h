// The bumpy sphere of the geometry benchmarks: a sphere of radius about 1
// with bumps, 2 x 256 x 137 = 70,144 triangles, made in code.
#pragma once
#include <cmath>
#include <vector>

#include "lumo/types.h"

namespace BenchSphere {

constexpr int kU = 256, kV = 137;

inline LmUtils::Vector point(int i, int j) {
  const double u = 2 * M_PI * i / kU, v = M_PI * j / kV;
  const double r = 1.0 + 0.05 * std::sin(12 * u) * std::sin(9 * v);
  return LmUtils::Vector(float(r * std::sin(v) * std::cos(u)), float(r * std::sin(v) * std::sin(u)),
                         float(r * std::cos(v)));
}

// The vertices row by row and the faces (three vertex indices each).
inline void build(std::vector<LmUtils::Vector> &vertices, std::vector<int> &faces) {
  for (int j = 0; j <= kV; ++j)
    for (int i = 0; i <= kU; ++i) vertices.push_back(point(i, j));
  for (int j = 0; j < kV; ++j)
    for (int i = 0; i < kU; ++i) {
      const int a = j * (kU + 1) + i, b = a + 1, c = a + kU + 2, d = a + kU + 1;
      faces.insert(faces.end(), {a, b, c, a, c, d});
    }
}

}  // namespace BenchSphere
