// The dome light through the real core: a white diffuse plane under a
// constant dome shows rho L times the part of the dome it sees (1 facing
// up, (1 + cos theta) / 2 tilted by theta under the hemisphere), under a sky
// of radiance L0 cos(theta) rho 2 L0 / 3 (its irradiance 2 pi L0 / 3 over
// pi), on both light roads and with the BSDF's own rays weighted in; the
// rays that see the dome, the photons and degenerate input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "lumo/light.h"
#include "lumo/shade.h"
#include "lightphotons.h"
#include "lighttransforms.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kRho = 0.8f;

// A sky texture: L0 times the cosine of the angle from +z (0 below).
class CosineSky : public Plugin, public TextureInterface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &rc) override {
    const float z = rc.unitDir.z;
    return AColor(Color(z > 0.0f ? L0 * z : 0.0f), 1.0f);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    if (lower) *lower = AColor(Color(0.0f), 1.0f);
    if (upper) *upper = AColor(Color(L0), 1.0f);
  }
  float L0 = 2.0f;
};

class DomeRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"LightDome", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A white diffuse plane through the origin with normal n.
  LumoPluginInterface *plane(const Vector &n) {
    LumoPluginInterface *b = kit.create("BRDFDiffuse");
    kit.setColor(b, "color", Color(kRho));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", b);
    LumoPluginInterface *p = kit.create("TestPlane");
    kit.setVector(p, "normal", n);
    kit.setPlugin(p, "material", m);
    return p;
  }
  // A dome of colour 2 and intensity 1.5 (radiance 3).
  LumoPluginInterface *dome(bool spherical = false) {
    LumoPluginInterface *d = kit.create("LightDome");
    kit.setColor(d, "color", Color(2.0f));
    kit.setFloat(d, "intensity", 1.5f);
    kit.setInt(d, "subdivs", 16);
    kit.setBool(d, "dome_spherical", spherical);
    return d;
  }
  void useTexture(LumoPluginInterface *d, PluginBase *tex, float adaptive, int resolution = 32) {
    kit.setParam(d, new DefPluginParam("dome_tex", tex));
    kit.setBool(d, "use_dome_tex", true);
    kit.setFloat(d, "tex_adaptive", adaptive);
    kit.setInt(d, "tex_resolution", resolution);
  }
  void drop(LumoPluginInterface *p) { kit.manager.deletePlugin(Kit::pluginOf(p)); }

  // The mean radiance of the plane with normal n at the origin over `paths`
  // paths on the road.
  Color radiance(const Vector &n, int road, int paths = 16) {
    render.renderer.engine().lightRoad = road;
    Color sum(0.0f);
    for (int k = 0; k < paths; ++k) sum += render.trace(n * 0.01f, -n, RAYFLAG_COLOR, k).color;
    return sum / float(paths);
  }
  bool begin(const Color &environment = Color(0.0f)) {
    render.setSampling(1);
    render.setEnvironment(environment);
    return render.begin() == 1;
  }
  static void expectNear(const Color &c, double expected, double rel, const std::string &what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], expected, rel * expected + 1e-6) << what << " channel " << i;
  }

  Kit kit;
  TestRender render{kit};
};

TEST_F(DomeRender, ConstantDomeLightsThePlaneBySkyItSees) {
  struct Case {
    const char *what;
    bool spherical;
    float tiltDegrees;
    double seen;  // the part of the dome's full light the plane gets
  } cases[] = {
      {"hemisphere, facing up", false, 0, 1.0},     {"hemisphere, tilted 60", false, 60, 0.75},
      {"hemisphere, tilted 120", false, 120, 0.25}, {"hemisphere, facing down", false, 180, 0.0},
      {"sphere, tilted 60", true, 60, 1.0},         {"sphere, facing down", true, 180, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const float t = c.tiltDegrees * float(kPi) / 180.0f;
    const Vector n(0, std::sin(t), std::cos(t));
    LumoPluginInterface *p = plane(n), *d = dome(c.spherical);
    ASSERT_TRUE(begin());
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectNear(radiance(n, road), kRho * 3.0 * c.seen, 0.01, "road " + std::to_string(road));
    render.end();
    drop(d);
    drop(p);
  }
}

TEST_F(DomeRender, SkyTextureIsSampledByItsBrightness) {
  // The plane facing up under L0 cos(theta) sees rho 2 L0 / 3 times the
  // intensity, whatever share of the draws follows the table.
  CosineSky sky;
  plane(Vector(0, 0, 1));
  LumoPluginInterface *d = dome();
  for (float adaptive : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(adaptive);
    useTexture(d, &sky, adaptive);
    ASSERT_TRUE(begin());
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
      expectNear(radiance(Vector(0, 0, 1), road), kRho * 1.5 * 2.0 * 2.0 / 3.0, 0.01, "road " + std::to_string(road));
    render.end();
  }
  // The next render builds its table again from the texture as it is then.
  sky.L0 = 4.0f;
  ASSERT_TRUE(begin());
  expectNear(radiance(Vector(0, 0, 1), LIGHT_ROAD_GETLIGHT), kRho * 1.5 * 4.0 * 2.0 / 3.0, 0.01, "second render");
  render.end();
}

TEST_F(DomeRender, AHugeTableResolutionIsHeldToTheFinestTable) {
  // (res + 1) x res cells: INT32_MAX would never finish (4096 took 425 MB
  // and most of a minute); the table is held to 1024 and says so.
  CosineSky sky;
  plane(Vector(0, 0, 1));
  LumoPluginInterface *d = dome();
  useTexture(d, &sky, 1.0f, INT32_MAX);
  ASSERT_TRUE(begin());
  EXPECT_EQ(render.progress.countWarnings("tex_resolution 2147483647 is above 1024; 1024 is used"), 1);
  expectNear(radiance(Vector(0, 0, 1), LIGHT_ROAD_GETLIGHT), kRho * 1.5 * 2.0 * 2.0 / 3.0, 0.01, "held table");
  render.end();
}

TEST_F(DomeRender, WholeImagesAgreeOnBothRoads) {
  // An image of the plane under the half-adaptive sky, rendered by every
  // render thread with their sampler pools, on each road.
  CosineSky sky;
  plane(Vector(0, 0, 1));
  useTexture(dome(), &sky, 0.5f);
  render.setSampling(1);
  render.setEnvironment(Color(0.0f));
  render.lookAt(Vector(0, 0, 10), Vector(0, 0, 0), Vector(0, 1, 0));
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER, LIGHT_ROAD_AUTO}) {
    render.renderer.engine().lightRoad = road;
    ASSERT_EQ(render.render(8, 8), 1);
    expectNear(render.meanPixel(0, 0, 7, 7), kRho * 1.5 * 2.0 * 2.0 / 3.0, 0.01, "road " + std::to_string(road));
  }
}

TEST_F(DomeRender, LightSamplesAndBsdfRaysThatSeeTheDomeAgree) {
  // Light sampling alone, then weighted together with the GI rays that hit
  // the dome: the same radiance; the GI rays' weighted half lies between.
  CosineSky sky;
  struct Case {
    const char *what;
    bool textured;
    float adaptive;
    double expected;
  } cases[] = {{"plain", false, 1.0f, kRho * 3.0},
               {"textured", true, 1.0f, kRho * 1.5 * 2.0 * 2.0 / 3.0},
               {"textured, half adaptive", true, 0.5f, kRho * 1.5 * 2.0 * 2.0 / 3.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *p = plane(Vector(0, 0, 1)), *d = dome();
    if (c.textured) useTexture(d, &sky, c.adaptive);
    render.setGI(0);
    ASSERT_TRUE(begin());
    const Color lightOnly = radiance(Vector(0, 0, 1), LIGHT_ROAD_GETLIGHT);
    render.end();
    render.setGI(16, 0);
    ASSERT_TRUE(begin());
    const Color mis = radiance(Vector(0, 0, 1), LIGHT_ROAD_GETLIGHT);
    const Color misSampler = radiance(Vector(0, 0, 1), LIGHT_ROAD_SAMPLER);
    render.renderer.engine().settings().doLights = 0;
    const Color bsdfHalf = radiance(Vector(0, 0, 1), LIGHT_ROAD_GETLIGHT);
    render.end();
    render.setGI(0);
    expectNear(lightOnly, c.expected, 0.01, "light sampling");
    expectNear(mis, c.expected, 0.02, "MIS, getLight");
    expectNear(misSampler, c.expected, 0.02, "MIS, light samplers");
    EXPECT_GT(bsdfHalf.r, 0.02 * c.expected);
    EXPECT_LT(bsdfHalf.r, 0.98 * c.expected);
    drop(d);
    drop(p);
  }
}

TEST_F(DomeRender, RaysThatSeeTheDome) {
  // Radiance 3 (texture: L0 cos(theta) times 1.5) in an environment of 0.25.
  CosineSky sky;
  const Vector up(0, 0, 1), slant(0, 0.6f, 0.8f), down(0, 0.6f, -0.8f);
  struct Case {
    const char *what;
    const char *param;  // a switch turned on, or null
    int texture;        // 0 none, 1 connected and used, 2 connected but not used
    Vector dir;
    int flags;
    double expected;
  } cases[] = {
      {"camera ray", nullptr, 0, up, RAYFLAG_COLOR, 3.0},
      {"downwards: below the hemisphere", nullptr, 0, down, RAYFLAG_COLOR, 0.25},
      {"downwards: sphere", "dome_spherical", 0, down, RAYFLAG_COLOR, 3.0},
      {"invisible to the camera", "invisible", 0, up, RAYFLAG_COLOR, 0.25},
      {"invisible, reflected", "invisible", 0, up, RAYFLAG_COLOR | RAYFLAG_REFLECT, 3.0},
      {"invisible, GI", "invisible", 0, up, RAYFLAG_COLOR | RAYFLAG_GI, 3.0},
      {"disabled", nullptr, -1, up, RAYFLAG_COLOR, 0.25},
      {"textured", nullptr, 1, slant, RAYFLAG_COLOR, 1.5 * 2.0 * 0.8},
      {"texture connected, not used", nullptr, 2, slant, RAYFLAG_COLOR, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *d = dome();
    if (c.param) kit.setBool(d, c.param, true);
    if (c.texture < 0) kit.setBool(d, "enabled", false);
    if (c.texture > 0) useTexture(d, &sky, 1.0f);
    if (c.texture == 2) kit.setBool(d, "use_dome_tex", false);
    ASSERT_TRUE(begin(Color(0.25f)));
    EXPECT_NEAR(render.trace(Vector(0, 0, 0), c.dir, c.flags).color.g, c.expected, 1e-5);
    render.end();
    drop(d);
  }

  // The hit: local z and azimuth / 2 pi of the direction in the dome's
  // frame (here turned a quarter about z); shadow rays and rays that end
  // before 1e16 pass.
  LumoPluginInterface *d = dome();
  kit.setTransform(d, "transform",
                   Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(5, 0, 0)));
  ASSERT_TRUE(begin());
  LumoContext *rc = render.hitContext(Vector(0, 0, 0), Vector(0.6f, 0, 0.8f));
  EXPECT_EQ(rc->hitKind, HITKIND_SURFACE);
  EXPECT_NEAR(rc->hit.bary.x, 0.8f, 1e-6);
  EXPECT_NEAR(rc->hit.bary.y, 0.75f, 1e-6);
  EXPECT_NEAR(dot(rc->hit.normal, Vector(0.6f, 0, 0.8f)), -1.0f, 1e-6);
  IntersectionData is;
  rc->tMax = 0.999e16;
  EXPECT_EQ(render.renderer.findIntersection(*rc, &is), 0) << "shorter than 1e16";
  rc->tMax = LUMO_RAY_FAR;
  rc->rayFlags |= RAYFLAG_SHADOW;
  EXPECT_EQ(render.renderer.findIntersection(*rc, &is), 0) << "shadow ray";
  rc->releaseContext();
  render.end();
}

TEST_F(DomeRender, PhotonsCarryTheFluxThroughTheTargetDisc) {
  // Through a disc of radius R facing each direction: flux pi R^2 L times
  // the solid angle; powers sum to it over 2 pi^2. Photons start
  // dome_emitRadius back along their direction from a point of the disc.
  struct Case {
    const char *what;
    bool spherical, textured;
  } cases[] = {{"hemisphere", false, false},
               {"sphere", true, false},
               {"hemisphere, textured", false, true},
               {"sphere, textured", true, true}};
  const float R = 2.0f, emit = 5.0f;
  const Vector C(1, 2, 3);
  const int n = 20000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *d = dome(c.spherical);
    LumoPluginInterface *tex = nullptr;
    if (c.textured) {
      // A constant texture of 2: the same radiance as the colour.
      tex = kit.create("TestTexture");
      kit.setAColor(tex, "color", AColor(Color(2.0f), 1.0f));
      useTexture(d, Kit::pluginOf(tex), 1.0f, 8);
    }
    kit.setTransform(d, "transform", lighttest::translate(C));
    kit.setFloat(d, "dome_targetRadius", R);
    kit.setFloat(d, "dome_emitRadius", emit);
    ASSERT_TRUE(begin());
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(d)->getInterface(EXT_LIGHT));
    ASSERT_NE(li, nullptr);
    EXPECT_EQ(li->getNumPhotons(), 500 * 500);
    lighttest::Photons pc(7);
    double sum = 0, down = 0;
    int outside = 0;
    for (int i = 0; i < n; ++i) {
      li->emitPhoton(pc, 1.0f / n);
      sum += pc.power.g;
      down += -pc.unitDir.z;
      const Vector P = pc.rayOrigin + pc.unitDir * emit - C;
      if (!(P.length() <= R * 1.0001f) || std::fabs(dot(P, pc.unitDir)) > 1e-4f * R) ++outside;
      if (!c.spherical && pc.unitDir.z > 0.0f) ++outside;
    }
    const double omega = c.spherical ? 4 * kPi : 2 * kPi;
    EXPECT_NEAR(sum * 2 * kPi * kPi, kPi * R * R * 3.0 * omega, 0.01 * kPi * R * R * 3.0 * omega);
    EXPECT_NEAR(down / n, c.spherical ? 0.0 : 0.5, 0.01);
    EXPECT_EQ(outside, 0);
    render.end();
    drop(d);
    if (tex) drop(tex);
  }
}

TEST_F(DomeRender, DegenerateInputGivesBlackNotNaN) {
  struct Case {
    const char *what;
    bool singular, blackTexture;
  } cases[] = {{"transform that cannot be inverted", true, false}, {"black texture", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *p = plane(Vector(0, 0, 1)), *d = dome(), *tex = nullptr;
    if (c.singular) kit.setTransform(d, "transform", Transform(Matrix::zero(), Vector(0, 0, 0)));
    if (c.blackTexture) {
      tex = kit.create("TestTexture");
      kit.setAColor(tex, "color", AColor(Color(0.0f), 1.0f));
      useTexture(d, Kit::pluginOf(tex), 1.0f, 4);
    }
    ASSERT_TRUE(begin(Color(0.25f)));
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
      const Color L = radiance(Vector(0, 0, 1), road, 2);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(L[i], 0.0f) << "road " << road;
    }
    const Color seen = render.trace(Vector(0, 0, 1), Vector(0, 0, 1)).color;
    EXPECT_FLOAT_EQ(seen.g, c.singular ? 0.25f : 0.0f) << "the dome seen upwards";
    auto *li = static_cast<LightInterface *>(Kit::pluginOf(d)->getInterface(EXT_LIGHT));
    if (c.singular) {
      EXPECT_EQ(li->getNumPhotons(), 0);
    }
    if (c.blackTexture) {
      lighttest::Photons pc(7);
      li->emitPhoton(pc, 1.0f);
      EXPECT_EQ(pc.power.g, 0.0f);
      EXPECT_TRUE(std::isfinite(pc.unitDir.z));
    }
    render.end();
    drop(d);
    drop(p);
    if (tex) drop(tex);
  }
}

}  // namespace
