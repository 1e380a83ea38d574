// lumo_LightRectangle: a flat rectangular emitter, optionally two-sided,
// optionally a portal through which the environment lights the scene. Its
// sampler draws directions uniformly over the solid angle the rectangle
// subtends, split into two spherical triangles.
//
// Parameters of "LightRectangle" (type, default, unit: meaning):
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
//   doubleSided             bool       0          -            1: the light shines from both sides of its surface
//   lightPortal             bool       0          -            1: the surface is a portal: it passes the
//                                                              environment's light behind it instead of shining
//                                                              itself
//   u_size                  float      1          scene units  half extent along the light's X axis
//   v_size                  float      1          scene units  half extent along the light's Y axis
//   ignoreLightNormals      bool       1          -            0: the light falls off with the cosine to the
//                                                              rectangle's normal; 1: it does not
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"
#include "lights/sphericaltriangle.h"
#include "lumo/rayserver.h"
#include "lumo/shade.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class RectangleLight;

// The unit directions from P to the corners, and each triangle's corners
// among them (front or back order).
struct RectCorners {
  DVector D[4];
  bool front = true;
  void set(const Vector c[4], const Vector &P, bool f) {
    for (int i = 0; i < 4; ++i) D[i] = unitFromTo(P, c[i]);
    front = f;
  }
  // Corner j (0-2) of triangle t (0 or 1).
  const DVector &corner(int t, int j) const {
    static const int kFront[2][3] = {{0, 1, 2}, {0, 2, 3}}, kBack[2][3] = {{2, 1, 0}, {3, 2, 0}};
    return D[front ? kFront[t][j] : kBack[t][j]];
  }
  // Both triangles' solid angles; false when one is degenerate (an edge
  // shorter than 1e-6, as setup refuses it). The triangles share the
  // diagonal from corner 0 to 2 and an edge's length follows from the
  // cosine of unit directions, so this takes five dot products and two
  // triple products where two set-ups take six cross products; the areas
  // are setup's to the bit for the front (for the back to rounding).
  bool measure(double &a1, double &a2) const {
    const double d01 = dot(D[0], D[1]), d12 = dot(D[1], D[2]), d02 = dot(D[0], D[2]), d23 = dot(D[2], D[3]),
                 d03 = dot(D[0], D[3]);
    for (double d : {d01, d12, d02, d23, d03})
      if (!((1.0 - d) * (1.0 + d) > 1e-12)) return false;
    a1 = SphericalTriangle::areaOf(std::fabs(dot(D[0], cross(D[1], D[2]))), 1.0 + d01 + d12 + d02);
    a2 = SphericalTriangle::areaOf(std::fabs(dot(D[0], cross(D[2], D[3]))), 1.0 + d02 + d23 + d03);
    return true;
  }
};

// The solid angle the rectangle subtends at P (its front or back); 0 when a
// triangle is degenerate.
inline double rectSolidAngle(const Vector c[4], const Vector &P, bool front) {
  RectCorners rc;
  rc.set(c, P, front);
  double a1 = 0.0, a2 = 0.0;
  return rc.measure(a1, a2) ? a1 + a2 : 0.0;
}

// The two triangles are measured at every shading point; a triangle is set
// up for sampling when a sample first falls in it (one light sample a point
// takes one of the two).
class RectSampler : public PhotoAreaLightSampler {
 public:
  float prepare(LumoContext &rc) override;
  bool sampleDirection(LumoContext &rc, float u, float v, AreaLightSample &s) override;
  // Triangle t set up for sampling; null when its set-up refuses it.
  const SphericalTriangle *triangle(int t) {
    if (state[t] == 0) {
      double triple = 0, den = 0;
      bool shapeOk = false;
      const bool ok =
          T[t].setupShape(corners.corner(t, 0), corners.corner(t, 1), corners.corner(t, 2), triple, den, shapeOk) &&
          shapeOk;
      T[t].area = area[t];
      state[t] = ok ? 1 : 2;
    }
    return state[t] == 1 ? &T[t] : nullptr;
  }

  RectCorners corners;
  SphericalTriangle T[2];
  double area[2] = {0.0, 0.0};
  int state[2] = {0, 0};  // 0 not set up yet, 1 set up, 2 refused
  float omega = 0.0f;
  double h = 0.0;
};

class RectangleLightGeomGen : public AreaLightGeomGen {
 public:
  using AreaLightGeomGen::AreaLightGeomGen;
};

class RectangleLight : public PooledAreaLight<RectSampler> {
 public:
  explicit RectangleLight(LumoPluginDesc *desc) : PooledAreaLight(desc, 7), vis(this) {
    bind("u_size", &u_size);
    bind("v_size", &v_size);
    bind("ignoreLightNormals", &ignoreLightNormals);
  }
  static void addParams(LumoParameterListDesc &d) {
    addAreaRows(d, 7);
    d.addParamFloat("u_size", 1.0f);
    d.addParamFloat("v_size", 1.0f);
    d.addParamBool("ignoreLightNormals", 1);
  }

  // The emitting area: the rectangle's extent scaled by the transform's axes.
  float area() const {
    const float a = 4.0f * u_size * v_size * transform.m.f[0].length() * transform.m.f[1].length();
    return doubleSided ? 2.0f * a : a;
  }
  float getEmittingArea() override { return area() * kLightPi; }
  // A Lambert emitter's intensity falls with the cosine from its normal
  // (either face of a two-sided light).
  float beamShare(const Vector &p) const override {
    const Vector d = p - centre;
    const float len = d.length();
    if (!(len > 0.0f)) return 1.0f;
    const float c = dot(d, normal) / len;
    return doubleSided ? std::fabs(c) : c;
  }

  void frameBegin(LumoRenderer *r) override {
    PhotoAreaLight::frameBegin(r);
    const Vector X = transform.m.f[0], Y = transform.m.f[1], O = transform.offs;
    corners[0] = O - X * u_size - Y * v_size;
    corners[1] = O + X * u_size - Y * v_size;
    corners[2] = O + X * u_size + Y * v_size;
    corners[3] = O - X * u_size + Y * v_size;
    centre = O;
  }
  // With noDecay the surface a spawned ray meets shows the radiance the
  // light lights the ray's origin with, the colour times pi over the solid
  // angle there (as its light samples and photons do): a mirror or a narrow
  // glossy lobe then reflects the light its light samples would give. A
  // camera ray sees the light's colour, its look in the image.
  float getDirectionDensity(LumoContext &rc, Color &c) override {
    c = color;
    const bool front = !(dot(rc.rayDir, normal) > 0.0f);
    const float omega = float(rectSolidAngle(corners, rc.rayOrigin, front));
    if (!(omega > 1e-6f)) return DENSITY_CERTAIN;
    if (noDecay && rc.rayDepth > 0) c *= kLightPi / omega;
    return kLightTwoPi / omega;
  }

  void compileGeometry(LumoRenderer *r) override {
    if (!enabled) return;
    RayServerInterface *rs = getRayServer(r);
    if (!rs) return;
    const int b = rs->reserveIds(3);
    vis.baseId = b;
    rs->addStaticTriangle(&vis, b + 1, corners[0], corners[1], corners[2]);
    rs->addStaticTriangle(&vis, b + 2, corners[0], corners[2], corners[3]);
  }

  void emitPhoton(PhotonContext &pc, float x) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom(), r3 = pc.getRandom(), r4 = pc.getRandom();
    // Two-sided lights choose the face with a number of its own, so both
    // faces send the same cosine-distributed photons.
    const bool back = doubleSided && !lightPortal && pc.getRandom() < 0.5f;
    const double time = photonTime(pc);
    const Vector S = corners[0] + (corners[1] - corners[0]) * r1 + (corners[3] - corners[0]) * r2;
    const float ct = std::sqrt(r3), st = std::sqrt(1.0f - r3), phi = kLightTwoPi * r4;
    // Directions from the unit axes of the light's frame.
    const Vector X = normalize(transform.m.f[0]);
    const Vector Z = -normal;
    const Vector Y = normalize(cross(Z, X));
    Vector d = -(X * (st * std::cos(phi)) + Y * (st * std::sin(phi)) + Z * ct);
    if (back) d = -d;
    Color c = color;
    if (lightPortal) {
      pc.rayOrigin = S;
      pc.rayDir = -d;
      pc.unitDir = -d;
      ShadeEngine *e = getShadeEngine(pc);
      c = e ? e->computeEnvironment(pc) : Color(0.0f);
    }
    const float a = lightPortal && doubleSided ? 0.5f * area() : area();
    startPhoton(pc, S, d, c * (a / (2.0f * kLightPi)) * x, time);
  }

  float photonFirstHitScale(LumoContext &hit) override {
    const Vector P = hit.hit.point;
    const float omega = float(rectSolidAngle(corners, P, !(dot(P - centre, normal) < 0.0f)));
    return omega > 1e-7f ? kLightPi / omega : 0.0f;
  }

  float u_size = 1.0f;
  float v_size = 1.0f;
  int ignoreLightNormals = 1;
  Vector corners[4];
  Vector centre;
  RectangleLightGeomGen vis;
};

// (The two triangles' measure in place.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
float RectSampler::prepare(LumoContext &rc) {
  auto *l = static_cast<RectangleLight *>(light);
  if (l->singular) return 0.0f;
  const Vector P = rc.hit.point;
  const bool front = dot(P - l->transform.offs, l->normal) >= 0.0f;
  if (!front && !l->doubleSided) return 0.0f;
  // A rectangle wholly below the surface's horizon lights nothing: every
  // direction towards it lies in its corners' cone, under the horizon, and
  // sampleDirection would refuse each sample.
  const Vector N = getDiffuseNormal(rc);
  bool above = false;
  for (int i = 0; i < 4 && !above; ++i) above = dot(l->corners[i] - origin, N) > 0.0f;
  if (!above) return 0.0f;
  corners.set(l->corners, origin, front);
  state[0] = state[1] = 0;
  if (!corners.measure(area[0], area[1])) return 0.0f;
  if (area[0] < 1e-7f || area[1] < 1e-7f) return 0.0f;
  const double o = area[0] + area[1];
  omega = float(o);
  h = area[0] / o;
  return l->noDecay ? 1.0f : omega / kLightPi;
}

// (The triangle's sampling in place.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
bool RectSampler::sampleDirection(LumoContext &rc, float u1, float u2, AreaLightSample &s) {
  auto *l = static_cast<RectangleLight *>(light);
  const bool first = u1 < h;
  const SphericalTriangle *tri = triangle(first ? 0 : 1);
  if (!tri) return false;
  const Vector d = (first ? tri->sample(u1 / h, u2) : tri->sample((u1 - h) / (1.0 - h), u2)).toVector();
  const float c = dot(d, getDiffuseNormal(rc));
  if (!std::isfinite(c) || c < 1e-6f) return false;
  const Vector N = l->normal;
  const float k = dot(d, N);
  if (std::fabs(k) < 1e-6f) return false;
  const float t = -dot(origin - l->transform.offs, N) / k;
  if (!(t > 0.0f)) return false;
  const Vector H = origin + d * t;
  const Vector loc = l->toLocal(H);
  if (std::fabs(loc.x) > l->u_size || std::fabs(loc.y) > l->v_size) return false;
  s.toLight = H - origin;
  s.dir = d;
  s.color = l->color;
  if (!l->ignoreLightNormals) s.color *= std::fabs(k);
  s.cosine = c;
  s.density = kLightTwoPi / omega;
  return true;
}

PluginDescList gDescs;
TypeDesc<RectangleLight> gDesc(gDescs, 2005110400, "LightRectangle", EXT_LIGHT, RectangleLight::addParams);
LibDesc gLib("LightRectangle", "Rectangle light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
