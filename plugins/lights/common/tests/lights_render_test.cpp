// The light libraries lighting a white diffuse plane through the real core:
// the radiance a ray sees on the plane is rho E / pi, with E from an
// independent calculation (Lambert's polygon formula, the sphere's cap, the
// inverse-power law, the spot's cone and doors, the photometric web of an
// IES file), on both light roads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/light.h"
#include "lumo/shade.h"
#include "lightphotons.h"
#include "lighttransforms.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kRho = 0.8f;

// E / L of a convex polygon (corners in order) at p with unit normal n:
// Lambert's formula, half the sum of the edge angles times the cosine of
// each edge plane with n.
double polygonIrradiance(const std::vector<Vector> &corners, const Vector &p, const Vector &n) {
  double sum = 0.0;
  const size_t k = corners.size();
  for (size_t i = 0; i < k; ++i) {
    const Vector a = normalize(corners[i] - p), b = normalize(corners[(i + 1) % k] - p);
    const double angle = std::acos(std::max(-1.0, std::min(1.0, double(dot(a, b)))));
    const Vector g = normalize(cross(a, b));
    sum += angle * dot(g, n);
  }
  return std::fabs(sum) / 2.0;
}

// The solid angle of a convex polygon seen from p (sum of its spherical
// triangles by Van Oosterom and Strackee).
double polygonSolidAngle(const std::vector<Vector> &c, const Vector &p) {
  double omega = 0.0;
  for (size_t i = 1; i + 1 < c.size(); ++i) {
    const Vector a = c[0] - p, b = c[i] - p, d = c[i + 1] - p;
    const double la = a.length(), lb = b.length(), ld = d.length();
    const double num = dot(a, cross(b, d));
    const double den = la * lb * ld + dot(a, b) * ld + dot(a, d) * lb + dot(b, d) * la;
    omega += 2.0 * std::fabs(std::atan2(num, den));
  }
  return omega;
}

// The area lights of the tests below: a sphere of radius 0.5 or a 1 x 1
// rectangle (half sides 0.5), 16 subdivisions.
void SizeUnitAreaLight(Kit &kit, LumoPluginInterface *l, bool sphere) {
  if (sphere) {
    kit.setFloat(l, "radius", 0.5f);
  } else {
    kit.setFloat(l, "u_size", 0.5f);
    kit.setFloat(l, "v_size", 0.5f);
  }
  kit.setInt(l, "subdivs", 16);
}

using lighttest::aimedAt;
using lighttest::translate;

class LightRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"LightRectangle", "LightSphere", "LightOmni", "LightSpot", "LightDirect", "MayaLightDirect",
                            "LightAmbient", "LightIES", "BRDFDiffuse", "BRDFMirror", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    plane = kit.create("TestPlane");
    kit.setPlugin(plane, "material", material("BRDFDiffuse", &diffuseBrdf));
  }
  LumoPluginInterface *material(const char *brdfType, LumoPluginInterface **brdf = nullptr) {
    LumoPluginInterface *b = kit.create(brdfType);
    if (brdf) *brdf = b;
    kit.setColor(b, "color", Color(kRho));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", b);
    return m;
  }
  LumoPluginInterface *light(const char *type, const Transform &t) {
    LumoPluginInterface *l = kit.create(type);
    kit.setTransform(l, "transform", t);
    return l;
  }
  LumoPluginInterface *occluder(const Vector &c, float r) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", c);
    kit.setFloat(s, "radius", r);
    kit.setPlugin(s, "material", material("BRDFDiffuse"));
    return s;
  }

  // The mean radiance of the plane at (x, y) over `n` paths on the road.
  Color radiance(const Vector &at, int road = LIGHT_ROAD_GETLIGHT, int n = 16) {
    render.renderer.engine().lightRoad = road;
    Color sum(0.0f);
    for (int k = 0; k < n; ++k) sum += render.trace(at + Vector(0, 0, 0.01f), Vector(0, 0, -1), RAYFLAG_COLOR, k).color;
    return sum / float(n);
  }

  // The plane's radiance at p three ways: light sampling alone; the light
  // samples and the GI rays that hit the light, each weighted against the
  // other; and the GI rays' weighted half alone (16 paths each).
  struct MisParts {
    Color lightOnly, mis, bsdfHalf;
  };
  MisParts misParts(const Vector &p) {
    MisParts m;
    EXPECT_TRUE(begin());
    m.lightOnly = radiance(p, LIGHT_ROAD_GETLIGHT, 16);
    render.end();
    render.setGI(16, 0);
    EXPECT_TRUE(begin());
    m.mis = radiance(p, LIGHT_ROAD_GETLIGHT, 16);
    render.renderer.engine().settings().doLights = 0;
    m.bsdfHalf = radiance(p, LIGHT_ROAD_GETLIGHT, 16);
    render.end();
    render.setGI(0, 0);
    return m;
  }
  bool begin() {
    render.setSampling(1);
    render.setEnvironment(Color(0.0f));
    return render.begin() == 1;
  }
  static void expectRel(const Color &c, double expected, double rel, const std::string &what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], expected, rel * expected + 1e-6) << what << " channel " << i;
  }

  Kit kit;
  LumoPluginInterface *plane = nullptr;
  LumoPluginInterface *diffuseBrdf = nullptr;
  TestRender render{kit};
};

// ---------------------------------------------------------------------------
// Area lights

TEST_F(LightRender, RectangleFollowsLambertsPolygonFormula) {
  // A 1 x 2 rectangle (u 0.5, v 1, scaled by 2 along x: 2 x 2) tilted 30
  // degrees, 1.5 above the plane, facing down.
  const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
  Transform t(Matrix(Vector(2 * c30, 0, 2 * s30), Vector(0, 1, 0), Vector(-s30, 0, c30)), Vector(0.3f, 0, 1.5f));
  LumoPluginInterface *l = light("LightRectangle", t);
  kit.setFloat(l, "u_size", 0.5f);
  kit.setFloat(l, "v_size", 1.0f);
  kit.setInt(l, "subdivs", 16);
  kit.setColor(l, "color", Color(2.0f));
  ASSERT_TRUE(begin());
  const Vector X = t.m.f[0] * 0.5f, Y = t.m.f[1] * 1.0f, O = t.offs;
  const std::vector<Vector> corners = {O - X - Y, O + X - Y, O + X + Y, O - X + Y};
  for (const Vector &p : {Vector(0, 0, 0), Vector(1.5f, 0.4f, 0), Vector(-1, -1.5f, 0)}) {
    const double E = 2.0 * polygonIrradiance(corners, p, Vector(0, 0, 1));
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectRel(radiance(p, road), kRho * E / kPi, 0.01, "road " + std::to_string(road));
  }
  render.end();
}

TEST_F(LightRender, RectangleSidesAndNoDecay) {
  // A light facing down above the point and one facing up, higher and to
  // the side: only a two-sided light reaches the point from its back.
  struct Case {
    bool doubleSided;
    bool noDecay;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.doubleSided) + " " + std::to_string(c.noDecay));
    Kit &k = kit;
    LumoPluginInterface *down = light("LightRectangle", translate(Vector(0, 0, 1)));
    // Aside, so that the shadow rays to it pass by the lower light.
    LumoPluginInterface *up = light("LightRectangle", aimedAt(Vector(1.2f, 0, 2), Vector(0, 0, 1)));
    for (LumoPluginInterface *l : {down, up}) {
      k.setInt(l, "subdivs", 16);
      k.setBool(l, "doubleSided", c.doubleSided);
      k.setBool(l, "noDecay", c.noDecay);
      k.setFloat(l, "u_size", 0.25f);
      k.setFloat(l, "v_size", 0.25f);
    }
    ASSERT_TRUE(begin());
    const std::vector<Vector> near = {Vector(-0.25f, -0.25f, 1), Vector(0.25f, -0.25f, 1), Vector(0.25f, 0.25f, 1),
                                      Vector(-0.25f, 0.25f, 1)};
    std::vector<Vector> far = near;
    for (Vector &v : far) v += Vector(1.2f, 0, 1);
    const Vector p(0.2f, 0.1f, 0);
    const Vector n(0, 0, 1);
    double expected = polygonIrradiance(near, p, n) / (c.noDecay ? polygonSolidAngle(near, p) : kPi);
    if (c.doubleSided) expected += polygonIrradiance(far, p, n) / kPi;
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectRel(radiance(p, road), kRho * expected, 0.01, "road " + std::to_string(road));
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(down));
    kit.manager.deletePlugin(Kit::pluginOf(up));
  }
}

// The part of a convex polygon on the positive side of the plane through p
// with normal n (clipped edge by edge).
std::vector<Vector> clipAbove(const std::vector<Vector> &poly, const Vector &p, const Vector &n) {
  std::vector<Vector> out;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Vector &a = poly[i], &b = poly[(i + 1) % poly.size()];
    const float da = dot(a - p, n), db = dot(b - p, n);
    if (da >= 0) out.push_back(a);
    if ((da >= 0) != (db >= 0)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out;
}

TEST_F(LightRender, RectangleAcrossAndBelowTheHorizon) {
  // Lights beside the point, facing it: one wholly under the plane's
  // horizon (no light), one across it (the part above lights the point).
  struct Case {
    const char *name;
    float height, size;
  } cases[] = {{"below", -0.6f, 0.25f}, {"across", 0.1f, 0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Transform t = aimedAt(Vector(1.5f, 0, c.height), Vector(-1.5f, 0, -c.height));
    LumoPluginInterface *l = light("LightRectangle", t);
    kit.setFloat(l, "u_size", c.size);
    kit.setFloat(l, "v_size", c.size);
    kit.setInt(l, "subdivs", 16);
    kit.setColor(l, "color", Color(2.0f));
    ASSERT_TRUE(begin());
    const Vector X = t.m.f[0] * c.size, Y = t.m.f[1] * c.size, O = t.offs;
    const std::vector<Vector> corners = {O - X - Y, O + X - Y, O + X + Y, O - X + Y};
    const Vector p(0, 0, 0), n(0, 0, 1);
    const std::vector<Vector> lit = clipAbove(corners, p, n);
    const double E = lit.size() >= 3 ? 2.0 * polygonIrradiance(lit, p, n) : 0.0;
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
      const Color L = radiance(p, road);
      if (E == 0.0) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(L[i], 0.0f) << "road " << road;
      } else {
        expectRel(L, kRho * E / kPi, 0.03, "road " + std::to_string(road));
      }
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(LightRender, SphereCapAndInside) {
  LumoPluginInterface *l = light("LightSphere", translate(Vector(0.5f, 0, 2)));
  kit.setFloat(l, "radius", 0.5f);
  kit.setInt(l, "subdivs", 16);
  kit.setColor(l, "color", Color(3.0f));
  ASSERT_TRUE(begin());
  for (const Vector &p : {Vector(0, 0, 0), Vector(1.5f, -1, 0), Vector(-2, 0.5f, 0)}) {
    const Vector v = Vector(0.5f, 0, 2) - p;
    const double sin2 = 0.25 / v.lengthSqr(), cosT = v.z / v.length();
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectRel(radiance(p, road), kRho * 3.0 * sin2 * cosT, 0.01, "road " + std::to_string(road));
  }
  render.end();
  // A point inside the sphere, right below its centre, sees it over the
  // whole upper hemisphere (weight 2).
  kit.setTransform(l, "transform", translate(Vector(0, 0, 0.2f)));
  ASSERT_TRUE(begin());
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
    expectRel(radiance(Vector(0, 0, 0), road), kRho * 3.0, 0.01, "inside, road " + std::to_string(road));
  render.end();
}

TEST_F(LightRender, AreaLightsCastShadowsButNotOnThemselves) {
  // An occluder covering the middle of a rectangle light: the point below
  // gets the light of the uncovered rim only, and the same on both roads;
  // the light's own surface never blocks its shadow rays.
  LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 2)));
  const int subdivs = 16, paths = 32;
  kit.setInt(l, "subdivs", subdivs);
  const float radius = 0.3f;
  occluder(Vector(0, 0, 1), radius);
  ASSERT_TRUE(begin());
  const Vector p(0, 0, 0), n(0, 0, 1);
  const Color a = radiance(p, LIGHT_ROAD_GETLIGHT, paths);
  const Color b = radiance(p, LIGHT_ROAD_SAMPLER, paths);
  const std::vector<Vector> corners = {Vector(-1, -1, 2), Vector(1, -1, 2), Vector(1, 1, 2), Vector(-1, 1, 2)};
  const double full = kRho * polygonIrradiance(corners, p, n) / kPi;
  // The sphere, 1 above the point, hides the cone of half-angle asin(0.3)
  // around the normal; the cone meets the light's plane within 2 tan(17.5
  // degrees) = 0.63 of its centre, inside the 2 x 2 rectangle, so what it
  // hides is a centred cap: E / L = pi sin^2.
  const double visible = polygonIrradiance(corners, p, n) - kPi * radius * radius;
  // Each shadow ray (paths x subdivs^2 of them, no adaptive stop) estimates
  // E / L as omega cos(theta) when it passes and 0 when it is blocked (the
  // light samples its solid angle omega): a value in [0, omega] of mean
  // `visible`, so of variance at most visible (omega - visible). Four
  // standard errors of that many independent rays bound the mean (the
  // sample sequence spreads the rays better than independent ones).
  const double omega = polygonSolidAngle(corners, p);
  const double rays = double(paths) * subdivs * subdivs;
  const double rel = 4.0 * std::sqrt(visible * (omega - visible) / rays) / visible;
  expectRel(a, kRho * visible / kPi, rel, "light road");
  expectRel(b, kRho * visible / kPi, rel, "sampler road");
  EXPECT_NEAR(a.r, b.r, 0.02 * full);
  render.end();
}

TEST_F(LightRender, MisEstimatesAgreeWithLightSampling) {
  LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 1)));
  SizeUnitAreaLight(kit, l, false);
  const std::vector<Vector> corners = {Vector(-0.5f, -0.5f, 1), Vector(0.5f, -0.5f, 1), Vector(0.5f, 0.5f, 1),
                                       Vector(-0.5f, 0.5f, 1)};
  const Vector p(0.3f, 0, 0);
  const double expected = kRho * polygonIrradiance(corners, p, Vector(0, 0, 1)) / kPi;
  const MisParts m = misParts(p);
  expectRel(m.lightOnly, expected, 0.01, "light sampling");
  expectRel(m.mis, expected, 0.02, "MIS");
  EXPECT_GT(m.bsdfHalf.r, 0.02 * expected);
  EXPECT_LT(m.bsdfHalf.r, 0.98 * expected);
}

TEST_F(LightRender, NoDecaySurfaceShowsTheRadianceItLightsWith) {
  // A light without decay lights a point p as a surface of radiance
  // pi c / Omega(p) would: its surface, met by a ray spawned at p, shows that
  // radiance, so the rays that meet it (a mirror's, a narrow glossy lobe's,
  // the GI rays' weighted half) add up with the light samples. Showing its
  // colour c alone, the surface of the 1 x 1 rectangle 1 m above showed p
  // 4.2 times too dark a light and the GI rays' half fell to about 1 %. A
  // camera ray (the kit's trace) sees the colour, the light's look.
  struct Case {
    const char *what, *type;
  } cases[] = {{"rectangle", "LightRectangle"}, {"sphere", "LightSphere"}};
  const Vector centre(0, 0, 1), p(0.3f, 0, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool sphere = c.type == std::string("LightSphere");
    LumoPluginInterface *l = light(c.type, translate(centre));
    SizeUnitAreaLight(kit, l, sphere);
    kit.setBool(l, "noDecay", true);
    kit.setColor(l, "color", Color(2.0f));
    const double omega =
        sphere
            ? 2.0 * kPi * (1.0 - std::sqrt(1.0 - 0.25 / (centre - p).lengthSqr()))
            : polygonSolidAngle(
                  {Vector(-0.5f, -0.5f, 1), Vector(0.5f, -0.5f, 1), Vector(0.5f, 0.5f, 1), Vector(-0.5f, 0.5f, 1)}, p);
    ASSERT_TRUE(begin());
    const ShadeResult seen = render.trace(p, normalize(centre - p), RAYFLAG_COLOR | RAYFLAG_REFLECT);
    EXPECT_NEAR(seen.color.g, 2.0, 2e-3 * 2.0) << "a camera ray, against pi c / Omega = " << 2.0 * kPi / omega;
    render.end();
    const MisParts m = misParts(p);
    expectRel(m.mis, m.lightOnly.g, 0.02, "MIS against light sampling");
    EXPECT_GT(m.bsdfHalf.g, 0.02 * m.lightOnly.g);
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// ---------------------------------------------------------------------------
// The visible surface of an area light

TEST_F(LightRender, VisibleSurfaceAnswersByRayKind) {
  // A 2 x 2 rectangle of radiance 2 at z = 1 facing down, in an environment
  // of 0.25: the rays start between it and the plane.
  struct Case {
    const char *what;
    const char *param;
    int value;
    Vector from, dir;
    int flags;
    double expected;
  } cases[] = {
      {"camera ray, front", nullptr, 0, Vector(0, 0, 0.5f), Vector(0, 0, 1), RAYFLAG_COLOR, 2.0},
      {"invisible to the camera", "invisible", 1, Vector(0, 0, 0.5f), Vector(0, 0, 1), RAYFLAG_COLOR, 0.25},
      {"invisible, reflected", "invisible", 1, Vector(0, 0, 0.5f), Vector(0, 0, 1), RAYFLAG_COLOR | RAYFLAG_REFLECT,
       2.0},
      {"not in reflections", "affectReflections", 0, Vector(0, 0, 0.5f), Vector(0, 0, 1),
       RAYFLAG_COLOR | RAYFLAG_REFLECT, 0.25},
      {"back of a one-sided light", nullptr, 0, Vector(0.2f, 0, 3), Vector(0, 0, -1), RAYFLAG_COLOR, 0.0},
      {"back of a two-sided light", "doubleSided", 1, Vector(0.2f, 0, 3), Vector(0, 0, -1), RAYFLAG_COLOR, 2.0},
      {"GI ray, no diffuse light", "affectDiffuse", 0, Vector(0, 0, 0.5f), Vector(0, 0, 1), RAYFLAG_COLOR | RAYFLAG_GI,
       0.25},
      {"disabled: no surface", "enabled", 0, Vector(0, 0, 0.5f), Vector(0, 0, 1), RAYFLAG_COLOR, 0.25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 1)));
    kit.setColor(l, "color", Color(2.0f));
    if (c.param) kit.setInt(l, c.param, c.value);
    ASSERT_TRUE(begin());
    render.setEnvironment(Color(0.25f));
    const ShadeResult r = render.trace(c.from, c.dir, c.flags);
    EXPECT_NEAR(r.color.g, c.expected, 1e-5);
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(LightRender, PortalLetsTheEnvironmentIn) {
  // A 2 x 2 portal at z = 1 in an environment of 0.5: the point below gets
  // the environment over the portal's solid angle, on both roads.
  LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 1)));
  kit.setBool(l, "lightPortal", 1);
  kit.setInt(l, "subdivs", 16);
  ASSERT_TRUE(begin());
  render.setEnvironment(Color(0.5f));
  const std::vector<Vector> corners = {Vector(-1, -1, 1), Vector(1, -1, 1), Vector(1, 1, 1), Vector(-1, 1, 1)};
  const Vector p(0.3f, 0.2f, 0);
  const double expected = kRho * 0.5 * polygonIrradiance(corners, p, Vector(0, 0, 1)) / kPi;
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
    expectRel(radiance(p, road), expected, 0.01, "road " + std::to_string(road));
  // The camera looks through it.
  EXPECT_NEAR(render.trace(Vector(0, 0, 0.5f), Vector(0, 0, 1)).color.g, 0.5f, 1e-5);
  render.end();
}

TEST_F(LightRender, VisibleAreaLightsBlockOtherLightsUnlessInvisible) {
  LumoPluginInterface *omni = light("LightOmni", translate(Vector(0, 0, 2)));
  kit.setFloat(omni, "decay", 0.0f);
  LumoPluginInterface *rect = light("LightRectangle", translate(Vector(0, 0, 1)));
  kit.setColor(rect, "color", Color(0.0f));
  for (int invisible : {0, 1}) {
    kit.setBool(rect, "invisible", invisible);
    ASSERT_TRUE(begin());
    EXPECT_NEAR(radiance(Vector(0, 0, 0), LIGHT_ROAD_GETLIGHT, 1).g, invisible ? kRho : 0.0f, 1e-5) << invisible;
    render.end();
  }
  (void)omni;
}

TEST_F(LightRender, StoredLightAndIrradianceSamples) {
  LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 1)));
  kit.setInt(l, "subdivs", 16);
  kit.setBool(l, "storeWithIrradianceMap", 1);
  const std::vector<Vector> corners = {Vector(-1, -1, 1), Vector(1, -1, 1), Vector(1, 1, 1), Vector(-1, 1, 1)};
  ASSERT_TRUE(begin());
  // Without an irradiance map the core computes the stored light directly.
  expectRel(radiance(Vector(0, 0, 0)), kRho * polygonIrradiance(corners, Vector(0, 0, 0), Vector(0, 0, 1)) / kPi,
            0.01, "stored light");
  // An irradiance sample receives the packed light: the exponent byte of the
  // estimate and its mantissas (largest component in [64, 128)). The map
  // asks with the stored-light flag set.
  LumoContext *rc = render.hitContext(Vector(0, 0, 0.01f), Vector(0, 0, -1));
  rc->storedLight = 1;
  auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(diffuseBrdf)->getInterface(EXT_BSDF));
  BSDFSampler *bs = bsdf->newBSDF(*rc, 0);
  auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
  IrradSample is;
  Color out;
  li->getLight(out, *rc, bs->getBRDF(hitSide(*rc)), &is);
  EXPECT_GT(out.g, 0.0f);
  int e = 0;
  std::frexp(out.maxComponent(), &e);
  EXPECT_EQ(is.packedLight >> 24, uint32_t(e + 128));
  EXPECT_GE(is.packedLight & 0xFFu, 63u);
  EXPECT_EQ(is.packedLight & 0xFFu, (is.packedLight >> 8) & 0xFFu) << "grey light";
  // A light that does not store its light answers black to a sample.
  kit.setBool(l, "storeWithIrradianceMap", 0);
  bsdf->deleteBSDF(*rc, bs);
  rc->releaseContext();
  render.end();
  ASSERT_TRUE(begin());
  rc = render.hitContext(Vector(0, 0, 0.01f), Vector(0, 0, -1));
  rc->storedLight = 1;
  bs = bsdf->newBSDF(*rc, 0);
  IrradSample none;
  li->getLight(out, *rc, bs->getBRDF(hitSide(*rc)), &none);
  EXPECT_EQ(out, Color(0.0f));
  EXPECT_EQ(none.packedLight, 0u);
  bsdf->deleteBSDF(*rc, bs);
  rc->releaseContext();
  render.end();
}

// ---------------------------------------------------------------------------
// Point and parallel lights

TEST_F(LightRender, OmniDecays) {
  LumoPluginInterface *l = light("LightOmni", translate(Vector(0.4f, 0.3f, 1.2f)));
  kit.setFloat(l, "intensity", 2.0f);
  for (float k : {0.0f, 1.0f, 2.0f}) {
    kit.setFloat(l, "decay", k);
    ASSERT_TRUE(begin());
    for (const Vector &p : {Vector(0, 0, 0), Vector(2, -1, 0)}) {
      const Vector v = Vector(0.4f, 0.3f, 1.2f) - p;
      const double d = v.length();
      const double expected = kRho * 2.0 * (v.z / d) / std::pow(d, double(k));
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
        expectRel(radiance(p, road, 1), expected, 1e-4, "decay " + std::to_string(k));
    }
    render.end();
  }
}

TEST_F(LightRender, SpotConePenumbraAndBarnDoors) {
  // A spot 2 above the plane shining down; the point at x lies at the angle
  // atan(x / 2) from the axis.
  struct Case {
    const char *what;
    float cone, penumbra;
    int falloff;
    int barnDoor;
    float door;
    float angle;
    double factor;
  } cases[] = {
      {"inside the cone", 1.0f, 0.0f, 0, 0, 0, 0.4f, 1.0},
      {"outside the cone", 1.0f, 0.0f, 0, 0, 0, 0.6f, 0.0},
      {"inner penumbra ramp", 1.0f, -0.5f, 0, 0, 0, 0.2f, (0.5 - 0.2) / 0.5},
      {"clamped penumbra", 1.0f, -3.0f, 0, 0, 0, 0.0f, 0.5},
      {"smooth middle", 1.0f, 0.4f, 1, 0, 0, std::acos((std::cos(0.5f) + std::cos(0.9f)) / 2), 0.5},
      {"inside a door", 2.0f, 0.0f, 0, 1, 0.3f, 0.2f, 1.0},
      {"beyond a hard door", 2.0f, 0.0f, 0, 1, 0.3f, 0.4f, 0.0},
      {"door penumbra", 2.0f, 0.2f, 0, 1, 0.3f, 0.4f, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = light("LightSpot", translate(Vector(0, 0, 2)));
    kit.setFloat(l, "coneAngle", c.cone);
    kit.setFloat(l, "penumbraAngle", c.penumbra);
    kit.setInt(l, "falloffType", c.falloff);
    kit.setFloat(l, "decay", 0.0f);
    kit.setBool(l, "barnDoor", c.barnDoor);
    for (const char *door : {"barnDoorLeft", "barnDoorRight", "barnDoorTop", "barnDoorBottom"})
      kit.setFloat(l, door, c.door);
    kit.setFloat(l, "cutoffThreshold", 0.0f);
    ASSERT_TRUE(begin());
    const Vector p(2.0f * std::tan(c.angle), 0, 0);
    const double expected = kRho * c.factor * std::cos(c.angle);
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      EXPECT_NEAR(radiance(p, road, 1).g, expected, 2e-3) << "road " << road;
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(LightRender, DirectLightsShineParallel) {
  // Tilted 40 degrees from the plane's normal: rho cos(40) inside the beam.
  const float a = 0.6981317f;
  const Vector dir(std::sin(a), 0, -std::cos(a));
  for (const char *type : {"LightDirect", "MayaLightDirect"}) {
    SCOPED_TRACE(type);
    LumoPluginInterface *l = light(type, aimedAt(Vector(0, 0, 3), dir));
    ASSERT_TRUE(begin());
    for (const Vector &p : {Vector(0, 0, 0), Vector(30, -20, 0)})
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
        expectRel(radiance(p, road, 1), kRho * std::cos(a), 1e-4, "road " + std::to_string(road));
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
  // A beam of radius 1 straight down.
  LumoPluginInterface *l = light("LightDirect", translate(Vector(0, 0, 3)));
  kit.setFloat(l, "beamRadius", 1.0f);
  ASSERT_TRUE(begin());
  expectRel(radiance(Vector(0.6f, 0.6f, 0), LIGHT_ROAD_GETLIGHT, 1), kRho, 1e-4, "inside the beam");
  EXPECT_EQ(radiance(Vector(0.8f, 0.8f, 0), LIGHT_ROAD_SAMPLER, 1).g, 0.0f) << "outside the beam";
  render.end();
}

TEST_F(LightRender, AmbientReachesDiffuseOnly) {
  LumoPluginInterface *l = kit.create("LightAmbient");
  kit.setColor(l, "color", Color(0.5f));
  kit.setFloat(l, "decay", 7.0f);  // accepted, no effect
  LumoPluginInterface *mirror = kit.create("TestSphere");
  kit.setVector(mirror, "center", Vector(0, 0, 10));
  kit.setFloat(mirror, "radius", 1.0f);
  kit.setPlugin(mirror, "material", material("BRDFMirror"));
  ASSERT_TRUE(begin());
  expectRel(radiance(Vector(3, 3, 0), LIGHT_ROAD_GETLIGHT, 1), kRho * 0.5, 1e-5, "diffuse plane");
  // The top of a mirror ball reflects the black sky and nothing of the light.
  const Color m = render.trace(Vector(0, 0, 20), Vector(0, 0, -1)).color;
  EXPECT_EQ(m.r, 0.0f);
  render.end();
}

// ---------------------------------------------------------------------------
// Both roads with soft shadows and without shadows

TEST_F(LightRender, RoadsAgreeForEveryKind) {
  struct Kind {
    const char *type;
    float shadowRadius;
    bool shadows;
  } kinds[] = {{"LightOmni", 0.0f, true},   {"LightOmni", 0.5f, true},  {"LightOmni", 0.5f, false},
               {"LightSpot", 0.5f, true},   {"LightDirect", 0.3f, true}, {"LightSphere", 0.0f, true},
               {"LightRectangle", 0.0f, false}};
  occluder(Vector(0, 0, 1), 0.25f);
  for (const Kind &k : kinds) {
    SCOPED_TRACE(std::string(k.type) + " radius " + std::to_string(k.shadowRadius) + " shadows " +
                 std::to_string(k.shadows));
    LumoPluginInterface *l = light(k.type, translate(Vector(0, 0, 2)));
    kit.setBool(l, "shadows", k.shadows);
    if (std::string(k.type) == "LightSphere") kit.setFloat(l, "radius", 0.5f);
    if (std::string(k.type) == "LightSpot") kit.setFloat(l, "coneAngle", 2.5f);
    if (k.shadowRadius > 0) kit.setFloat(l, "shadowRadius", k.shadowRadius);
    kit.setInt(l, "subdivs", 16);
    kit.setInt(l, "shadowSubdivs", 16);
    ASSERT_TRUE(begin());
    for (const Vector &p : {Vector(0.1f, 0, 0), Vector(0.5f, 0.2f, 0)}) {
      const Color a = radiance(p, LIGHT_ROAD_GETLIGHT, 64);
      const Color b = radiance(p, LIGHT_ROAD_SAMPLER, 64);
      EXPECT_NEAR(a.g, b.g, 0.03 * std::max(a.g, b.g) + 1e-4) << p.x;
      if (!k.shadows) {
        EXPECT_GT(a.g, 0.1f);
      }
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// An animation's later frames keep the light-sampler road: the area lights'
// sampler pools, emptied at every frame end, stay open for the next frame
// (closed, every GI path of those frames fell back to getLight).
TEST_F(LightRender, AreaLightSamplersServeEveryFrameOfARender) {
  for (const char *type : {"LightRectangle", "LightSphere"}) {
    SCOPED_TRACE(type);
    LumoPluginInterface *l = light(type, translate(Vector(0, 0, 2)));
    SizeUnitAreaLight(kit, l, std::string(type) == "LightSphere");
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
    ASSERT_NE(li, nullptr);
    ASSERT_TRUE(begin());
    Color first(0.0f);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      if (frame > 0) {
        ASSERT_TRUE(render.renderer.endFrame());
        ASSERT_TRUE(render.renderer.beginFrame(&render.fd));
      }
      LumoContext *rc = render.hitContext(Vector(0.1f, 0, 0.01f), Vector(0, 0, -1));
      LightSampler *ls = li->newLightSampler(*rc);
      EXPECT_NE(ls, nullptr);
      li->deleteLightSampler(*rc, ls);
      rc->releaseContext();
      const Color a = radiance(Vector(0.1f, 0, 0), LIGHT_ROAD_SAMPLER, 16);
      if (frame == 0) first = a;
      EXPECT_GT(a.g, 0.02f);
      EXPECT_NEAR(a.g, first.g, 0.05 * first.g);
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// ---------------------------------------------------------------------------
// Units, photons and the mended edges

TEST_F(LightRender, UnitsGiveTheTablesRadiance) {
  // A 1 x 1 rectangle: emitting area 1, getEmittingArea pi; R = 0.002 / 0.5^2.
  render.sd.photometric_scale = 0.002;
  render.sd.meters_scale = 0.5;
  const double R = 0.002 / 0.25, area = kPi, a = 2.0;
  struct Case {
    int units;
    double factor;
  } cases[] = {{0, 3.0},
               {1, float(R * 3.0 / a) / area},
               {2, R * 3.0 / a},
               {3, float(R * 3.0 / a * 683.0) / area},
               {4, R * 3.0 / a * 683.0},
               {7, 3.0}};
  const std::vector<Vector> corners = {Vector(-0.5f, -0.5f, 1), Vector(0.5f, -0.5f, 1), Vector(0.5f, 0.5f, 1),
                                       Vector(-0.5f, 0.5f, 1)};
  const double geometric = kRho * 2.0 * polygonIrradiance(corners, Vector(0, 0, 0), Vector(0, 0, 1)) / kPi;
  for (const Case &c : cases) {
    LumoPluginInterface *l = light("LightRectangle", translate(Vector(0, 0, 1)));
    kit.setFloat(l, "u_size", 0.5f);
    kit.setFloat(l, "v_size", 0.5f);
    kit.setInt(l, "subdivs", 16);
    kit.setColor(l, "color", Color(2.0f));
    kit.setInt(l, "units", c.units);
    kit.setFloat(l, "intensity", 3.0f);
    kit.setFloat(l, "cutoffThreshold", 0.0f);
    ASSERT_TRUE(begin());
    expectRel(radiance(Vector(0, 0, 0)), geometric * c.factor, 0.01, "units " + std::to_string(c.units));
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(LightRender, PhotonsTakeTheLightsOwnFalloffAtTheirFirstHit) {
  // Photons leave by flux (their density falls off as 1 / d^2); a light that
  // falls off otherwise gives the factor of its direct light over that at
  // the first hit: d^(2 - decay) times the cone's falloff for the point
  // lights, pi over the solid angle for the area lights without decay. The
  // light sits at (0, 0, 2) facing down; the hit points lie below it.
  const Vector rectCorners[] = {Vector(-1.5f, -0.5f, 2), Vector(1.5f, -0.5f, 2), Vector(1.5f, 0.5f, 2),
                                Vector(-1.5f, 0.5f, 2)};
  struct Case {
    const char *type;
    float decay;  // < 0: the area light's noDecay switch instead
    Vector hit;
    double want;  // 0: no first-hit factor at all
  } cases[] = {
      {"LightOmni", 0.0f, Vector(0, 0, -1), 9.0},
      {"LightOmni", 1.0f, Vector(0, 0, -1), 3.0},
      {"LightOmni", 2.0f, Vector(0, 0, -1), 1.0},
      // The whole cone 1 rad, a penumbra of 0.2 outside it: half-way through
      // the penumbra, half the light.
      {"LightSpot", 0.0f, Vector(0, 0, -1), 9.0},
      {"LightSpot", 0.0f, Vector(3.0f * std::tan(0.6f), 0, -1), 0.5 * 9.0 / std::pow(std::cos(0.6), 2)},
      {"LightRectangle", -1.0f, Vector(0.3f, 0.2f, -1),
       kPi / polygonSolidAngle({rectCorners, rectCorners + 4}, Vector(0.3f, 0.2f, -1))},
      {"LightSphere", -1.0f, Vector(0, 0, -1), 1.0 / (2.0 * (1.0 - std::sqrt(1.0 - 0.25 / 9.0)))},
      {"LightRectangle", 0.0f, Vector(0.3f, 0.2f, -1), 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " decay " + std::to_string(c.decay));
    LumoPluginInterface *l = light(c.type, Transform(Matrix(Vector(1.5f, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 1)),
                                                     Vector(0, 0, 2)));
    if (std::string(c.type) != "LightRectangle") kit.setTransform(l, "transform", translate(Vector(0, 0, 2)));
    kit.setFloat(l, "radius", 0.5f);
    kit.setFloat(l, "coneAngle", 1.0f);
    kit.setFloat(l, "penumbraAngle", 0.2f);
    if (c.decay >= 0.0f) kit.setFloat(l, "decay", c.decay);
    kit.setBool(l, "noDecay", c.decay < 0.0f);
    ASSERT_TRUE(begin());
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
    lighttest::Photons pc;
    li->emitPhoton(pc, 1.0f);
    if (c.want == 0.0) {
      EXPECT_EQ(pc.firstHit, nullptr);
    } else {
      ASSERT_NE(pc.firstHit, nullptr);
      lighttest::Photons at;
      at.hit.point = c.hit;
      EXPECT_NEAR(pc.firstHit->photonFirstHitScale(at), c.want, 1e-4 * c.want);
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(LightRender, PhotonPowersSumToTheFlux) {
  // Photon powers sum to the flux over 2 pi^2 (the core's photon scale):
  // radiance L over area A gives pi L A; a point light of colour c has the
  // radiant intensity pi c.
  struct Case {
    const char *type;
    double flux;
    float cosMean;  // mean cosine of the photons with -z (0: not checked)
  } cases[] = {
      {"LightRectangle", kPi * 2.0 * (2 * 1.5) * (2 * 0.5) * 2.0, 0.0f},  // two-sided, axes scaled 1.5 and 0.5
      {"LightSphere", kPi * 2.0 * 4 * kPi * 0.25, 0.0f},
      {"LightOmni", 4 * kPi * kPi * 2.0, 0.0f},
      {"LightSpot", kPi * 2.0 * 2 * kPi * (1 - std::cos(0.5)), 0.0f},
      {"LightDirect", kPi * 2.0 * kPi * 0.25, 1.0f},
  };
  const int n = 20000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    LumoPluginInterface *l = light(c.type, Transform(Matrix(Vector(1.5f, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 1)),
                                                     Vector(0, 0, 2)));
    if (std::string(c.type) == "LightDirect") kit.setTransform(l, "transform", translate(Vector(0, 0, 2)));
    kit.setColor(l, "color", Color(2.0f));
    kit.setBool(l, "doubleSided", true);
    kit.setFloat(l, "radius", 0.5f);
    kit.setFloat(l, "beamRadius", 0.5f);
    ASSERT_TRUE(begin());
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
    ASSERT_NE(li, nullptr);
    EXPECT_GT(li->getNumPhotons(), 0);
    lighttest::Photons pc;
    double sum = 0, cosSum = 0, back = 0;
    for (int i = 0; i < n; ++i) {
      li->emitPhoton(pc, 1.0f / n);
      sum += pc.power.g;
      cosSum += -pc.unitDir.z;
      back += pc.unitDir.z > 0 ? 1 : 0;
    }
    EXPECT_NEAR(sum * 2 * kPi * kPi, c.flux, 0.01 * c.flux);
    if (c.cosMean > 0) {
      EXPECT_NEAR(cosSum / n, c.cosMean, 1e-4);
    }
    if (std::string(c.type) == "LightRectangle") {
      EXPECT_NEAR(back / n, 0.5, 0.02) << "both faces emit";
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
  // Without a beam the direct light sends no photons.
  LumoPluginInterface *l = light("LightDirect", translate(Vector(0, 0, 2)));
  ASSERT_TRUE(begin());
  EXPECT_EQ(static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT))->getNumPhotons(), 0);
  render.end();
}

TEST_F(LightRender, DegenerateInputGivesBlackNotNaN) {
  struct Case {
    const char *what;
    const char *type;
    Transform t;
    int units;
    Color color;
    Vector at;
  } cases[] = {
      {"singular rectangle", "LightRectangle", Transform(Matrix::zero(), Vector(0, 0, 1)), 0, Color(1.0f),
       Vector(0, 0, 0)},
      {"singular direct", "LightDirect", Transform(Matrix::zero(), Vector(0, 0, 1)), 0, Color(1.0f), Vector(0, 0, 0)},
      {"singular spot", "LightSpot", Transform(Matrix::zero(), Vector(0, 0, 1)), 0, Color(1.0f), Vector(0, 0, 0)},
      {"black rectangle in lumens", "LightRectangle", translate(Vector(0, 0, 1)), 1, Color(0.0f), Vector(0, 0, 0)},
      {"black omni in watts", "LightOmni", translate(Vector(0, 0, 1)), 3, Color(0.0f), Vector(0, 0, 0)},
      {"omni on the surface", "LightOmni", translate(Vector(0.5f, 0, 0)), 0, Color(1.0f), Vector(0.5f, 0, 0)},
      {"spot on the surface", "LightSpot", translate(Vector(0.5f, 0, 0)), 0, Color(1.0f), Vector(0.5f, 0, 0)},
      {"IES light on the surface", "LightIES", translate(Vector(0.5f, 0, 0)), 0, Color(1.0f), Vector(0.5f, 0, 0)},
      {"black IES light", "LightIES", translate(Vector(0, 0, 1)), 0, Color(0.0f), Vector(0, 0, 0)},
      {"singular IES light", "LightIES", Transform(Matrix::zero(), Vector(0, 0, 1)), 0, Color(1.0f), Vector(0, 0, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = light(c.type, c.t);
    kit.setInt(l, "units", c.units);
    kit.setColor(l, "color", c.color);
    kit.setFloat(l, "cutoffThreshold", -1.0f);
    kit.setFloat(l, "shadowRadius", 0.2f);
    ASSERT_TRUE(begin());
    // getLight itself, with the plane's BRDF at the hit.
    LumoContext *rc = render.hitContext(c.at + Vector(0, 0, 0.01f), Vector(0, 0, -1));
    ASSERT_EQ(rc->hitKind, HITKIND_SURFACE);
    auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(diffuseBrdf)->getInterface(EXT_BSDF));
    BSDFSampler *bs = bsdf->newBSDF(*rc, 0);
    ASSERT_NE(bs, nullptr);
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
    Color out(7.0f);
    li->getLight(out, *rc, bs->getBRDF(hitSide(*rc)), nullptr);
    EXPECT_EQ(out, Color(0.0f));
    bsdf->deleteBSDF(*rc, bs);
    rc->releaseContext();
    // Both roads through the core.
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      EXPECT_EQ(radiance(c.at, road, 1), Color(0.0f)) << "road " << road;
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// ---------------------------------------------------------------------------
// The IES light

std::string iesFixture(const char *name) { return std::string(LUMO_TEST_DATA_DIR) + "/ies/" + name; }

class IESRender : public LightRender {
 protected:
  void SetUp() override {
    LightRender::SetUp();
    // k = photometric scale / metres^2 = 0.04.
    render.sd.photometric_scale = 0.01;
    render.sd.meters_scale = 0.5;
  }
  LumoPluginInterface *iesLight(const char *file, const Transform &t) {
    LumoPluginInterface *l = light("LightIES", t);
    kit.setString(l, "ies_file", file ? iesFixture(file).c_str() : "");
    kit.setFloat(l, "cutoffThreshold", 0.0f);
    return l;
  }
  static constexpr double k = 0.04;
};

TEST_F(IESRender, WebFollowsTheInverseSquareLaw) {
  // E = k I(v) cos(theta) / d^2 with the web's intensity I towards the
  // point (v from the light's local -z axis); the colour only tints:
  // (3, 2, 1) normalised to (1.5, 1, 0.5), times the filter (1, 0.5, 2).
  const float a = 0.5235988f;  // 30 degrees about y
  const Transform tilted(Matrix(Vector(std::cos(a), 0, -std::sin(a)), Vector(0, 1, 0), Vector(std::sin(a), 0, std::cos(a))),
                         Vector(0.5f, 0, 2));
  struct Case {
    const char *file;
    Transform t;
    double (*I)(double cosV);
  } cases[] = {
      {"iso100.ies", translate(Vector(0.3f, -0.2f, 2)), [](double) { return 100.0; }},
      {"cosine.ies", translate(Vector(0, 0, 1.5f)), [](double c) { return 200.0 * c; }},
      {"cosine.ies", tilted, [](double c) { return 200.0 * c; }},
  };
  const Color tint(1.5f, 0.5f, 1.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    LumoPluginInterface *l = iesLight(c.file, c.t);
    kit.setColor(l, "color", Color(3, 2, 1));
    kit.setColor(l, "filter_color", Color(1, 0.5f, 2));
    ASSERT_TRUE(begin());
    EXPECT_TRUE(render.progress.errors.empty());
    const Vector axis = -normalize(c.t.m.f[2]);
    for (const Vector &p : {Vector(0, 0, 0), Vector(0.8f, 0.4f, 0), Vector(-0.7f, 0.9f, 0)}) {
      const Vector w = p - c.t.offs;
      const double d2 = w.lengthSqr(), cosTheta = -w.z / std::sqrt(d2), cosV = dot(normalize(w), axis);
      const double E = k * c.I(cosV) * cosTheta / d2;
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
        const Color got = radiance(p, road, 1);
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(got[ch], kRho * E * tint[ch] / kPi, 0.01 * kRho * E * tint[ch] / kPi)
              << "road " << road << " at " << p.x << " " << p.y << " channel " << ch;
      }
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(IESRender, UnusableFileIsReportedAndShinesWithUnitIntensity) {
  struct Case {
    std::string path;
    const char *format;
  } cases[] = {
      {iesFixture("missing.ies"), "Cannot open IES profile \"%s\""},
      {"", "Cannot open IES profile \"%s\""},
      {iesFixture("bad_short_grid.ies"), "Error in IES profile format \"%s\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    LumoPluginInterface *l = light("LightIES", translate(Vector(0, 0, 2)));
    kit.setString(l, "ies_file", c.path.c_str());
    kit.setFloat(l, "cutoffThreshold", 0.0f);
    render.progress.errors.clear();
    ASSERT_TRUE(begin());
    char want[600];
    std::snprintf(want, sizeof want, c.format, c.path.c_str());
    ASSERT_EQ(render.progress.errors.size(), 1u);
    EXPECT_NE(render.progress.errors[0].find(want), std::string::npos) << render.progress.errors[0];
    // Intensity 1 / d^2 in every direction.
    const Vector p(0.5f, 0.5f, 0);
    const Vector w = p - Vector(0, 0, 2);
    const double expected = kRho * k * (2.0 / w.length()) / w.lengthSqr();
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectRel(radiance(p, road, 1), expected, 1e-4, "road " + std::to_string(road));
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(IESRender, SoftShadowsComeFromTheLuminousOpening) {
  // The light 2 above the plane, an occluder covering x < 0 at height 1.
  // The opening of opening_metres.ies is 0.5 x 0.4 m, 1 x 0.8 scene units at
  // 0.5 m per unit: a sample at x = s on it reaches the point (a, y) past
  // the occluder's edge when (a + s) / 2 > 0, so the visible share is
  // 0.5 + a. Without soft_shadows, or with an opening of size 0, the edge is
  // hard.
  LumoPluginInterface *quad = kit.create("TestQuad");
  kit.setVector(quad, "center", Vector(-5, 0, 1));
  kit.setVector(quad, "u", Vector(5, 0, 0));
  kit.setVector(quad, "v", Vector(0, 5, 0));
  kit.setPlugin(quad, "material", material("BRDFDiffuse"));
  struct Case {
    const char *file;
    int soft;
    bool hard;
  } cases[] = {{"opening_metres.ies", 0, true}, {"opening_metres.ies", 1, false}, {"iso100.ies", 1, true}};
  const int paths = 16, subdivs = 8;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " soft " + std::to_string(c.soft));
    LumoPluginInterface *l = iesLight(c.file, translate(Vector(0, 0, 2)));
    kit.setBool(l, "soft_shadows", c.soft);
    kit.setInt(l, "shadowSubdivs", subdivs);
    ASSERT_TRUE(begin());
    for (float x : {-0.25f, -0.05f, 0.05f, 0.25f}) {
      const Vector p(x, 0.1f, 0);
      const Vector w = p - Vector(0, 0, 2);
      const double full = kRho * k * 100.0 * (2.0 / w.length()) / w.lengthSqr() / kPi;
      const double share = c.hard ? (x > 0 ? 1.0 : 0.0) : 0.5 + x;
      // Four standard deviations of a share estimated from the samples.
      const double tol = c.hard ? 1e-3 : 4.0 * std::sqrt(share * (1 - share) / (paths * subdivs * subdivs)) + 0.01;
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
        EXPECT_NEAR(radiance(p, road, paths).g / full, share, tol) << "x " << x << " road " << road;
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

TEST_F(IESRender, PhotonsCarryTheWebsFlux) {
  // Photon powers sum to the flux over 2 pi^2: 400 pi lm for 100 cd in
  // every direction, pi I0 for I0 cos v over the lower hemisphere (within
  // four standard errors of the photons' own spread).
  render.sd.photometric_scale = 1.0;
  render.sd.meters_scale = 1.0;
  struct Case {
    const char *file;
    double flux, rel;
  } cases[] = {{"iso100.ies", 400 * kPi, 0.005}, {"cosine.ies", 200 * kPi, 0.0}};
  const int n = 20000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    LumoPluginInterface *l = iesLight(c.file, translate(Vector(0, 0, 2)));
    // Normalised to (1.5, 1, 0.5): green carries the web's flux.
    kit.setColor(l, "color", Color(3, 2, 1));
    ASSERT_TRUE(begin());
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(l)->getInterface(EXT_LIGHT));
    lighttest::Photons pc;
    double sum = 0, sumSq = 0, up = 0;
    for (int i = 0; i < n; ++i) {
      li->emitPhoton(pc, 1.0f / n);
      const double x = pc.power.g * 2 * kPi * kPi * n;  // one photon's estimate
      sum += x;
      sumSq += x * x;
      if (pc.unitDir.z > 0) up += pc.power.g;
      EXPECT_NEAR(pc.power.r, 1.5 * pc.power.g, 1e-6 * pc.power.g + 1e-12) << "tint";
    }
    const double mean = sum / n, stdErr = std::sqrt(std::max(0.0, sumSq / n - mean * mean) / n);
    EXPECT_NEAR(mean, c.flux, std::max(c.rel * c.flux, 4 * stdErr));
    if (c.rel == 0.0) {
      EXPECT_LT(4 * stdErr, 0.05 * c.flux) << "enough photons";
      EXPECT_EQ(up, 0.0) << "nothing upwards";
    }
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// ---------------------------------------------------------------------------
// The light cut-off in displayed values

// A point light kHeight metres above the floor in a scene of metres with
// the photometric scale 0.001, its cutoffThreshold left at the default
// 0.005: an omni light in lm/m/m/sr (its colour k times its intensity) of
// intensity 200 h / pi whose light falls off as 1 / d^3, so that at a floor
// point d away its light is k 200 h / (pi d^3), that of a downlight of
// 200 cos v cd (cos v = h / d; a web answers candela over pi), and the
// floor's radiance rho k 200 h^2 / (pi d^4) (a white diffuse floor shows rho
// times the light times the cosine).
// The light is skipped where its light times the frame's cut-off scale is
// not above the threshold: with the scale from render values to displayed
// values, the edge lies where the image shows the threshold, not where the
// render value is 0.005.
class CutoffRender : public IESRender {
 protected:
  void SetUp() override {
    IESRender::SetUp();
    render.sd.photometric_scale = kScale;
    render.sd.meters_scale = 1.0;
    ASSERT_TRUE(kit.load("CameraPhysical"));
  }
  LumoPluginInterface *downlight() {
    LumoPluginInterface *l = light("LightOmni", translate(Vector(0, 0, float(kHeight))));
    kit.setInt(l, "units", 2);
    kit.setFloat(l, "intensity", float(200.0 * kHeight / kPi));
    kit.setFloat(l, "decay", 3.0f);
    return l;
  }
  // The radius where the light times `scale` meets the threshold.
  static double edgeRadius(double scale) {
    const double d = std::cbrt(kScale * 200.0 * kHeight * scale / (kPi * kThreshold));
    return std::sqrt(d * d - kHeight * kHeight);
  }
  // The floor along a radius on both roads: the analytic falloff inside the
  // edge of `scale`, black outside it (points within 3 % of the edge are
  // left out).
  void expectFalloff(double scale) { expectLitWithin(edgeRadius(scale)); }
  // The same inside `edge`, for a light of `power` times that falloff.
  void expectLitWithin(double edge, double power = 1.0) {
    int lit = 0, dark = 0;
    for (double r : {0.0, 1.0, 1.5, 3.0, 4.5, 6.0, 9.0, 13.0, 20.0}) {
      if (std::fabs(r - edge) < 0.03 * edge) continue;
      const Vector p(float(r * 0.6), float(r * 0.8), 0.0f);
      const double d2 = r * r + kHeight * kHeight;
      const double L = r < edge ? power * kRho * kScale * 200.0 * kHeight * kHeight / (kPi * d2 * d2) : 0.0;
      (r < edge ? lit : dark)++;
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
        const Color got = radiance(p, road, 1);
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(got[ch], L, 0.01 * L + 1e-9) << "road " << road << " at r " << r << " channel " << ch;
      }
    }
    EXPECT_GT(lit, 2);
    EXPECT_GT(dark, 0);
  }
  static constexpr double kScale = 0.001, kHeight = 2.0, kThreshold = 0.005;
};

TEST_F(CutoffRender, PhysicalCameraExposureMovesTheEdgeToTheDisplayedThreshold) {
  // An exposure that shows the floor: f/2, 1/30 s, ISO 800, no vignetting.
  LumoPluginInterface *cam = kit.create("CameraPhysical");
  kit.setFloat(cam, "f_number", 2.0f);
  kit.setFloat(cam, "shutter_speed", 30.0f);
  kit.setFloat(cam, "ISO", 800.0f);
  kit.setBool(cam, "vignetting", false);
  LumoPluginInterface *l = downlight();
  ASSERT_TRUE(begin());
  ASSERT_NE(render.sd.camera, nullptr);
  Color exposure;
  render.sd.camera->getColorMultiplier(exposure);
  const double scale = (double(exposure.r) + exposure.g + exposure.b) / 3.0;
  // The centre of the floor shows between 0.2 and 2, well above the
  // threshold; at scale 1 the edge would lie where the floor still gets
  // (h / d)^4 of the centre's light, over 15 % of it.
  const double centre = kRho * kScale * 200.0 / (kPi * kHeight * kHeight) * scale;
  EXPECT_GT(centre, 0.2);
  EXPECT_LT(centre, 2.0);
  const double d1 = std::hypot(edgeRadius(1.0), kHeight);
  EXPECT_GT(std::pow(kHeight / d1, 4), 0.15);
  EXPECT_NEAR(render.renderer.engine().settings().lightCutoffScale, scale, 1e-6 * scale);
  expectFalloff(scale);
  // Where the light now ends the floor shows less than the threshold: the
  // image fades out instead of ending in a disc.
  const double dEdge = std::hypot(edgeRadius(scale), kHeight);
  EXPECT_LT(centre * std::pow(kHeight / dEdge, 4), kThreshold);
  render.end();
  kit.manager.deletePlugin(Kit::pluginOf(l));
  kit.manager.deletePlugin(Kit::pluginOf(cam));
}

TEST_F(CutoffRender, DefaultCameraKeepsTheRenderValuesAsDisplayed) {
  // The core's own camera shows render values as they are: the edge where
  // the light is 0.005, the lit floor inside it unchanged. The colour
  // mapping's dark multiplier scales what is shown, and the edge with it;
  // a multiplier that is not positive leaves the scale at 1.
  struct Case {
    float darkMult, scale;
  } const cases[] = {{1.0f, 1.0f}, {8.0f, 8.0f}, {0.0f, 1.0f}, {-2.0f, 1.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE("dark multiplier " + std::to_string(c.darkMult));
    render.fd.darkMult = c.darkMult;
    LumoPluginInterface *l = downlight();
    ASSERT_TRUE(begin());
    EXPECT_EQ(render.sd.camera, nullptr);
    EXPECT_EQ(render.renderer.engine().settings().lightCutoffScale, c.scale);
    expectFalloff(c.scale);
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

// The IES light skips a point only when its light there is negligible both
// as displayed (above) and against its own beam: the web's intensity
// towards the point at most cutoffThreshold times its peak. The downlight
// of cosine.ies (200 cos v cd) with the threshold 0.2 over the floor 2 m
// below: lit out to cos v = 0.2 (a radius of 9.8 m) at the default exposure,
// where the displayed light alone is below 0.2 everywhere, whatever its
// power; an exposure that shows more light keeps more of the floor.
TEST_F(CutoffRender, IESKeepsItsBeamDownToTheThresholdOfItsPeak) {
  constexpr double threshold = 0.2;
  const double beamEdge = kHeight * std::sqrt(1.0 / (threshold * threshold) - 1.0);
  struct Case {
    float power, darkMult;
    double edge;
  } const cases[] = {
      {1.0f, 1.0f, beamEdge},
      {2.0f, 1.0f, beamEdge},
      // Displayed light above 0.2 out to d^3 = k 200 h 5000 / (pi 0.2).
      {1.0f, 5000.0f, std::sqrt(std::pow(kScale * 200.0 * kHeight * 5000.0 / (kPi * threshold), 2.0 / 3.0) -
                                kHeight * kHeight)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("power " + std::to_string(c.power) + ", dark multiplier " + std::to_string(c.darkMult));
    render.fd.darkMult = c.darkMult;
    LumoPluginInterface *l = light("LightIES", translate(Vector(0, 0, float(kHeight))));
    kit.setString(l, "ies_file", iesFixture("cosine.ies").c_str());
    kit.setFloat(l, "cutoffThreshold", float(threshold));
    kit.setColor(l, "filter_color", Color(c.power));
    ASSERT_TRUE(begin());
    expectLitWithin(c.edge, c.power);
    render.end();
    kit.manager.deletePlugin(Kit::pluginOf(l));
  }
}

}  // namespace

// Area lights too skip a point only when its light is negligible both as
// displayed and against their own beam: a sphere shines alike every way, a
// rectangle's intensity falls with the cosine from its normal. A sphere of
// radius 0.5 and a one-sided 1 x 1 rectangle facing down, each 2 m above
// the floor at the default threshold and exposure, light the floor out to
// 20 m, where what they show is far below the threshold, and double there
// exactly with their colour. (With the displayed test alone the floor went
// black a few metres out.)
TEST_F(CutoffRender, AreaLightsKeepTheirLightWhereTheImageShowsLittle) {
  const Vector above(0, 0, float(kHeight));
  const std::vector<Vector> square = {above + Vector(-0.5f, -0.5f, 0), above + Vector(0.5f, -0.5f, 0),
                                      above + Vector(0.5f, 0.5f, 0), above + Vector(-0.5f, 0.5f, 0)};
  const Vector n(0, 0, 1);
  for (const char *type : {"LightSphere", "LightRectangle"}) {
    const bool sphere = std::string(type) == "LightSphere";
    for (float power : {1.0f, 2.0f}) {
      SCOPED_TRACE(std::string(type) + ", colour " + std::to_string(power));
      LumoPluginInterface *l = light(type, translate(above));
      SizeUnitAreaLight(kit, l, sphere);
      kit.setColor(l, "color", Color(power));
      ASSERT_TRUE(begin());
      int faint = 0;
      for (double r : {0.0, 3.0, 6.0, 10.0, 20.0}) {
        const Vector p(float(r * 0.6), float(r * 0.8), 0.0f);
        const Vector v = above - p;
        const double E = sphere ? kPi * 0.25 / v.lengthSqr() * (v.z / v.length()) : polygonIrradiance(square, p, n);
        const double L = power * kRho * E / kPi;
        faint += L < kThreshold;
        for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
          expectRel(radiance(p, road), L, 0.01, "r " + std::to_string(r) + ", road " + std::to_string(road));
      }
      EXPECT_GE(faint, 2);
      render.end();
      kit.manager.deletePlugin(Kit::pluginOf(l));
    }
  }
}
