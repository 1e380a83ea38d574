// Scenes of the photon map tests, on the shading fixtures: a closed
// spherical room whose walls are lit on their inside, a clear glass that
// refracts (no reflection), and a beam of parallel light from a disc.
//
// The spherical room makes the references exact: after one diffuse bounce
// the light inside a sphere is the same everywhere on its wall (every patch
// of the wall sees every other patch with a form factor proportional to its
// area), and the part of a sphere within a distance r of a point on it has
// the area pi r^2, so a photon density estimate on the wall is not biased
// by the curvature.
#pragma once
#include <cmath>
#include <vector>

#include "c3fixture.h"
#include "lumo/photonmap.h"

namespace PhotonFix {

using namespace LmUtils;
using C3Fix::kPi;

// The analytic scene in which spheres may be hit again by the rays that
// leave them (the inside of the room, the inside of the glass): a ray from a
// sphere only skips the very start of its way.
class Scene : public C3Fix::Scene {
 public:
  explicit Scene(int threads = 1) : C3Fix::Scene(threads) {}
  int findIntersection(LumoContext &rc, IntersectionData *is) override {
    const int skip = rc.skipFaceId;
    const double tMin = rc.tMin;
    for (const C3Fix::Primitive &p : prims)
      if (p.id == skip && p.kind == C3Fix::Primitive::SPHERE) {
        rc.skipFaceId = 0;
        rc.tMin = std::max(tMin, 1e-4 * double(p.radius));
      }
    const int hit = C3Fix::Scene::findIntersection(rc, is);
    rc.skipFaceId = skip;
    rc.tMin = tMin;
    return hit;
  }
};

// A surface that shades its back side as its front (the inside of the room).
class TwoSided : public Shadeable {
 public:
  explicit TwoSided(Shadeable *front) : front(front) {}
  void shade(LumoContext &rc) override {
    if (rc.backSide) {
      rc.flipNormal();
      rc.backSide = 0;
    }
    front->shade(rc);
  }
  Shadeable *front;
};

// Clear glass: the refracted ray weighted by `filter` (total internal
// reflection mirrors), no reflection and no light of its own.
class GlassSampler : public BRDFSampler, public BSDFSampler {
 public:
  Color filter{1.0f};
  float ior = 1.5f;
  Vector dir;
  Color getDiffuseColor(Color &) override { return Color(0.0f); }
  Color getLightMult(Color &) override { return Color(0.0f); }
  Color eval(LumoContext &, const Vector &, Color &l, Color &lu, float, int) override {
    l = lu = Color(0.0f);
    return Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &rc, int &, int doDiffuse) override {
    const Vector d = rc.unitDir;
    Vector n = normalize(rc.N);
    float eta = 1.0f / ior;
    if (dot(d, n) > 0.0f) {  // leaving the glass
      n = -n;
      eta = ior;
    }
    const float c = -dot(d, n), k = 1.0f - eta * eta * (1.0f - c * c);
    dir = k < 0.0f ? d + n * (2.0f * c) : normalize(d * eta + n * (eta * c - std::sqrt(k)));
    return rc.newSpawnContext(1, filter, RAYFLAG_REFRACT, dir);
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float, int) override {
    nrc.rayOrigin = rc.hit.point;
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    nrc.tMin = 0;
    nrc.tMax = LUMO_RAY_FAR;
    return 1.0f;
  }
  BRDFSampler *getBRDF(BSDFSide) override { return this; }
};

class GlassBSDF : public C3Fix::PooledBSDF<GlassSampler> {
 public:
  GlassBSDF(const Color &filter, float ior, int threads = 64) : PooledBSDF(nullptr, threads), filter(filter), ior(ior) {}
  void init(LumoContext &, GlassSampler &s, int) override {
    s.filter = filter;
    s.ior = ior;
  }
  Color filter;
  float ior;
};

// Parallel light straight down (-z) through a disc of radius `radius`
// around `center`, of irradiance `irradiance`: photons only.
class BeamLight : public LightInterface {
 public:
  BeamLight(const Vector &center, float radius, const Color &irradiance)
      : center(center), radius(radius), irradiance(irradiance) {}
  PluginBase *getPlugin() override { return nullptr; }
  Color &getLight(Color &out, LumoContext &, BRDFSampler *, IrradSample *) override { return out = Color(0.0f); }
  int getNumPhotons() override { return photons; }
  int getNumCausticPhotons() override { return photons; }
  void emitPhoton(PhotonContext &pc, float scale) override {
    const float r = radius * std::sqrt(pc.getRandom()), phi = 2.0f * kPi * pc.getRandom();
    pc.setupPhoton(center + Vector(r * std::cos(phi), r * std::sin(phi), 0.0f), Vector(0, 0, -1), 0.0, LUMO_RAY_FAR,
                   Color(1.0f));
    pc.power = irradiance * (kPi * radius * radius / (2.0f * kPi * kPi) * scale);
  }
  // The flux in photon power units.
  Color power() const { return irradiance * (kPi * radius * radius / (2.0f * kPi * kPi)); }
  Vector center;
  float radius;
  Color irradiance;
  int photons = 0;
};

// The spherical room: radius R around the origin, walls of albedo rho seen
// from inside, a point light of intensity I inside, and an optional ball.
struct Room {
  static constexpr float R = 2.0f;
  PhotonFix::Scene scene;
  C3Fix::DiffuseBSDF wallBSDF, ballBSDF;
  C3Fix::Material wallMaterial{&wallBSDF}, ballMaterial{&ballBSDF};
  TwoSided walls{&wallMaterial};
  C3Fix::PointLight light;
  std::vector<LightInterface *> lights{&light};

  Room(float rho, int threads = 1)
      : scene(threads), wallBSDF(Color(rho)), ballBSDF(Color(0.8f, 0.3f, 0.5f)),
        light(Vector(0.9f, 0.3f, -0.4f), Color(3.0f)) {
    scene.addSphere(Vector(0, 0, 0), R, &walls);
    scene.engine().setLights(lights);
  }
  void addBall() { scene.addSphere(Vector(-0.3f, 0, 0.1f), 0.6f, &ballMaterial); }
  // The light's flux in photon power units.
  double photonFlux() const { return 4.0 * kPi * light.intensity.g / (2.0 * kPi * kPi); }
};

// What the material of the hit in direction `dir` from `from` shows (one
// camera ray on DMC path `path`).
inline Color traceFrom(C3Fix::Scene &scene, const Vector &from, const Vector &dir, int path = 0, int thread = 0) {
  LumoContext *rc = scene.getThreadData(thread)->newContext();
  rc->setRay(0, 0, Ray(from, normalize(dir)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  dmcBeginPath(*rc, path, 3, 0);
  rc->traceCurrentRay();
  const Color c = rc->traceResult.color;
  rc->releaseContext();
  return c;
}

// Directions spread evenly over the sphere (a spiral).
inline std::vector<Vector> sphereDirections(int n) {
  std::vector<Vector> d;
  for (int i = 0; i < n; ++i) {
    const float z = 1.0f - (2.0f * float(i) + 1.0f) / float(n), s = std::sqrt(1.0f - z * z);
    const float phi = 2.39996323f * float(i);
    d.emplace_back(s * std::cos(phi), s * std::sin(phi), z);
  }
  return d;
}

}  // namespace PhotonFix
