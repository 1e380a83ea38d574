// lumo_LightSphere: a spherical emitter around the position of its
// transform. Its sampler draws directions uniformly over the cone the sphere
// subtends; its visible surface is an inscribed 800-triangle polyhedron.
//
// Parameters of "LightSphere" (type, default, unit: meaning):
//   enabled                 bool       1          -            0: the light gives no light (and no photons)
//   transform               transform  identity   -            the light's frame: columns X, Y, Z and the offset, the
//                                                              light's position; the light shines along -Z
//   color                   colour     (1, 1, 1)  -            colour of the light (scaled by the units and intensity
//                                                              at frame begin)
//   shadows                 bool       1          -            1: the light casts shadows
//   shadowColor             colour     (0, 0, 0)  -            colour of light blocked by objects (black is the
//                                                              physical value)
//   shadowBias              float      0          scene units  shadow rays start this far from the surface, along its
//                                                              normal
//   photonSubdivs           int        500        -            photons for the global photon map: their square is
//                                                              emitted
//   causticSubdivs          int        1000       -            caustic photons: their square is emitted
//   cutoffThreshold         float      0.005      -            a shading point whose light from this light is below
//                                                              this is left unlit (speed)
//   affectDiffuse           bool       1          -            1: the light reaches the diffuse part of the BRDFs
//   affectSpecular          bool       1          -            1: the light gives specular highlights
//   units                   int        0          -            units of intensity: 0 none (colour times intensity), 1
//                                                              lumens, 2 lm/m²/sr, 3 watts, 4 W/m²/sr
//   intensity               float      1          -            factor on the colour, in the given units
//   subdivs                 int        8          -            light samples of a shading point: their square (0 to
//                                                              256)
//   storeWithIrradianceMap  bool       0          -            1: the light's direct light goes into the irradiance
//                                                              map and is read back from it instead of being sampled
//                                                              at each point
//   invisible               bool       0          -            1: the light's surface is not seen by camera rays (it
//                                                              still shows in reflections when affectReflections)
//   affectReflections       bool       1          -            1: the light's surface appears in reflections
//   noDecay                 bool       0          -            1: the light does not fall off with distance
//   radius                  float      1          scene units  radius of the sphere
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"
#include "lumo/rayserver.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class SphereSampler : public PhotoAreaLightSampler {
 public:
  float prepare(LumoContext &rc) override;
  bool sampleDirection(LumoContext &rc, float u, float v, AreaLightSample &s) override;

  float cosThetaMax = 0.0f;
  Vector X, Y, Z;
  float L = 0.0f;
  Vector C;
};

class SphereLightGeomGen : public AreaLightGeomGen {
 public:
  using AreaLightGeomGen::AreaLightGeomGen;
};

class SphereLight : public PooledAreaLight<SphereSampler> {
 public:
  explicit SphereLight(LumoPluginDesc *desc) : PooledAreaLight(desc, 1), vis(this) { bind("radius", &radius); }
  static void addParams(LumoParameterListDesc &d) {
    addAreaRows(d, 1);
    d.addParamFloat("radius", 1.0f);
  }

  float getEmittingArea() override { return 4.0f * kLightPi * radius * radius * kLightPi; }

  // With noDecay the surface a spawned ray meets from outside shows the
  // radiance the light lights the ray's origin with, the colour times pi
  // over the solid angle there (as its light samples and photons do); a
  // camera ray sees the light's colour.
  float getDirectionDensity(LumoContext &rc, Color &c) override {
    c = color;
    if (noDecay && rc.rayDepth > 0) {
      const float k = noDecayScale(rc.rayOrigin);
      if (k > 0.0f) c *= k;
    }
    const float s = radius / (position - rc.rayOrigin).length();
    const float cosMax = std::sqrt(std::max(0.0f, 1.0f - s * s));
    return 1.0f - cosMax > 1e-6f ? 1.0f / (1.0f - cosMax) : DENSITY_CERTAIN;
  }

  float photonFirstHitScale(LumoContext &hit) override { return noDecayScale(hit.hit.point); }

  // pi over the solid angle 2 pi (1 - cos) of the sphere seen from p, with
  // 1 - cos taken as s^2 / (1 + sqrt(1 - s^2)) so that far points keep their
  // digits; 0 inside the sphere.
  float noDecayScale(const Vector &p) const {
    const float L2 = (position - p).lengthSqr();
    if (!(L2 > radius * radius)) return 0.0f;
    const float s2 = radius * radius / L2, oneMinusCos = s2 / (1.0f + std::sqrt(1.0f - s2));
    return oneMinusCos > 1e-12f ? 0.5f / oneMinusCos : 0.0f;
  }

  void compileGeometry(LumoRenderer *r) override {
    if (!enabled) return;
    RayServerInterface *rs = getRayServer(r);
    if (!rs) return;
    const int b = rs->reserveIds(801);
    vis.baseId = b;
    auto V = [this](int i, int j) {
      const float th = float(i) / 20.0f * kLightPi - kLightPi / 2.0f, ph = float(j) / 20.0f * kLightTwoPi;
      return position + Vector(std::cos(th) * std::cos(ph), std::cos(th) * std::sin(ph), std::sin(th)) * radius;
    };
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) {
        const int k = 20 * i + j;
        rs->addStaticTriangle(&vis, b + 2 * k + 1, V(i, j + 1), V(i + 1, j + 1), V(i + 1, j));
        rs->addStaticTriangle(&vis, b + 2 * k + 2, V(i, j + 1), V(i + 1, j), V(i, j));
      }
  }

  void emitPhoton(PhotonContext &pc, float x) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom(), r3 = pc.getRandom(), r4 = pc.getRandom();
    const double time = photonTime(pc);
    const float z = 1.0f - 2.0f * r1, phi = kLightTwoPi * r2, rz = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector n(rz * std::cos(phi), rz * std::sin(phi), z);
    Vector e1, e2;
    lightFrame(n, e1, e2);
    const float ct = std::sqrt(r3), st = std::sqrt(1.0f - r3), ph2 = kLightTwoPi * r4;
    const Vector d = e1 * (st * std::cos(ph2)) + e2 * (st * std::sin(ph2)) + n * ct;
    startPhoton(pc, position + n * radius, d, color * (2.0f * radius * radius) * x, time);
  }

  float radius = 1.0f;
  SphereLightGeomGen vis;
};

float SphereSampler::prepare(LumoContext &rc) {
  auto *l = static_cast<SphereLight *>(light);
  const float r = l->radius;
  C = l->position;
  const Vector toC = C - rc.hit.point;
  const float L2 = toC.lengthSqr();
  L = std::sqrt(L2);
  // The centre itself: no direction to sample.
  if (!(L2 > 0.0f)) return 0.0f;
  cosThetaMax = std::sqrt(std::max(0.0f, L2 - r * r) / L2);
  Z = toC / L;
  lightFrame(Z, X, Y);
  return l->noDecay ? 1.0f : 2.0f * (1.0f - cosThetaMax);
}

bool SphereSampler::sampleDirection(LumoContext &rc, float u1, float u2, AreaLightSample &s) {
  auto *l = static_cast<SphereLight *>(light);
  const float r = l->radius;
  const float ct = cosThetaMax + (1.0f - cosThetaMax) * u1;
  const float st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
  const float phi = kLightTwoPi * u2;
  const Vector d = X * (st * std::cos(phi)) + Y * (st * std::sin(phi)) + Z * ct;
  const float c = dot(d, getDiffuseNormal(rc));
  if (!(c >= 1e-6f)) return false;
  const Vector D = origin - C;
  const double a = double(D.lengthSqr()) - double(r) * r, b = dot(D, d), e = d.lengthSqr();
  const double delta = b * b - a * e;
  const float t = (a >= 0.0 && delta >= 1e-6) ? float((-b - std::sqrt(delta)) / e) : L;
  s.toLight = d * t;
  s.dir = d;
  s.color = l->color;
  s.cosine = c;
  s.density = cosThetaMax >= 0.999999f ? DENSITY_CERTAIN : 1.0f / (1.0f - cosThetaMax);
  return true;
}

PluginDescList gDescs;
TypeDesc<SphereLight> gDesc(gDescs, 2006092700, "LightSphere", EXT_LIGHT, SphereLight::addParams);
LibDesc gLib("LightSphere", "Sphere light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
