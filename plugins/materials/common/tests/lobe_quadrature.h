// Quadrature over the sphere of the density with which a glossy sampler
// weights light directions, and the glossy layers the tests make.
#pragma once
#include <cmath>

#include "lumo/bsdf.h"
#include "testkit/testkit.h"

namespace LobeTest {

using namespace LmUtils;

constexpr double kPi = 3.14159265358979;

// A glossy layer of a type (BRDFBlinn, BRDFWard, BRDFPhong) with both
// glossinesses g and the anisotropy (a constant texture, left unset at 0).
inline LumoPluginInterface *glossyLobe(TestKit::Kit &kit, const char *type, float g, float aniso = 0.0f) {
  LumoPluginInterface *b = kit.create(type);
  kit.setFloat(b, "hilightGlossiness", g);
  kit.setFloat(b, "reflectionGlossiness", g);
  if (aniso != 0.0f) kit.setFloat(b, "anisotropy", aniso);
  return b;
}

// The density d of a light direction as the sampler weights it: for a white
// filter, eval with a white light of a certain direction (MIS weight 1) and
// the specular bit answers 0.5 d.
inline double densityOf(BRDFSampler &b, LumoContext &rc, const Vector &dir) {
  Color light(1.0f), lightU(1.0f);
  return 2.0 * b.eval(rc, dir, light, lightU, DENSITY_CERTAIN, BRDF_COMPONENT_SPECULAR).r;
}

// Two unit vectors completing the unit vector a to an orthonormal frame.
inline void completeFrame(const Vector &a, Vector &e1, Vector &e2) {
  e1 = normalize(cross(a, std::fabs(a.x) < 0.9f ? Vector(1, 0, 0) : Vector(0, 1, 0)));
  e2 = cross(a, e1);
}

// Directions around the unit axis R, spaced densely near it (theta = pi t^2,
// midpoints in t and phi). fn(ring, sector, dir, weight) with weight = the
// cell's solid angle / 2 pi, so that the weights of the sphere sum to 2.
template <class F>
void forEachDirection(const Vector &R, int rings, int sectors, F &&fn) {
  Vector e1, e2;
  completeFrame(R, e1, e2);
  for (int i = 0; i < rings; ++i) {
    const double t = (i + 0.5) / rings, theta = kPi * t * t, dTheta = 2 * kPi * t / rings;
    const double w = std::sin(theta) * dTheta / sectors;
    for (int j = 0; j < sectors; ++j) {
      const double phi = 2 * kPi * (j + 0.5) / sectors;
      const Vector dir = normalize(R * float(std::cos(theta)) +
                                   (e1 * float(std::cos(phi)) + e2 * float(std::sin(phi))) * float(std::sin(theta)));
      fn(i, j, dir, w);
    }
  }
}

// The ring (theta = pi t^2 around R) and sector of a direction.
inline void cellOf(const Vector &R, int rings, int sectors, const Vector &dir, int &ring, int &sector) {
  Vector e1, e2;
  completeFrame(R, e1, e2);
  const double c = std::max(-1.0, std::min(1.0, double(dot(dir, R))));
  const double t = std::sqrt(std::acos(c) / kPi);
  ring = std::min(rings - 1, int(t * rings));
  double phi = std::atan2(double(dot(dir, e2)), double(dot(dir, e1)));
  if (phi < 0) phi += 2 * kPi;
  sector = std::min(sectors - 1, int(phi / (2 * kPi) * sectors));
}

}  // namespace LobeTest
