// The sun light and the sky texture through the real core: the light a
// white diffuse plane gets against the disc radiance the camera sees times
// the disc's solid angle, soft shadows against the visible part of the
// disc found by tracing the cone in the test, the sky against the clear-sky
// formulas, and the photons' start points, directions and powers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lightphotons.h"
#include "lights/sunsky.h"
#include "lumo/geom.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "skyreference.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using SkyReference::kPi;

namespace {

// The sun's angular radius for a size multiplier.
double sunAngle(double size) { return std::asin(size * 695000.0 / 149140000.0); }
double discSolidAngle(double size) { return 2.0 * kPi * (1.0 - std::cos(sunAngle(size))); }

Vector towards(double zenith, double azimuth = 0.0) {
  return Vector(float(std::sin(zenith) * std::cos(azimuth)), float(std::sin(zenith) * std::sin(azimuth)),
                float(std::cos(zenith)));
}

// A transform whose third column points at the sun.
Transform sunTransform(const Vector &dir, const Vector &position = Vector(0, 0, 0)) {
  const Vector z = normalize(dir);
  Vector x = cross(Vector(0, 1, 0), z);
  if (x.lengthSqr() < 1e-6f) x = cross(Vector(1, 0, 0), z);
  x = normalize(x);
  return Transform(Matrix(x, cross(z, x), z), position);
}

class SunSkyRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"sunsky", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    plane = kit.create("TestPlane");
    kit.setPlugin(plane, "material", whiteMaterial(&planeBrdf));
    sun = kit.create("SunLight");
    sky = kit.create("TexSky");
    kit.setPlugin(sky, "sun", sun);
  }
  LumoPluginInterface *whiteMaterial(LumoPluginInterface **brdf = nullptr) {
    LumoPluginInterface *b = kit.create("BRDFDiffuse");
    if (brdf) *brdf = b;
    kit.setColor(b, "color", Color(1.0f));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", b);
    return m;
  }
  void aimSun(const Vector &dir, float size = 1.0f) {
    kit.setTransform(sun, "transform", sunTransform(dir));
    kit.setFloat(sun, "size_multiplier", size);
  }
  TextureInterface *skyTexture() { return static_cast<TextureInterface *>(Kit::pluginOf(sky)->getInterface(EXT_TEXTURE)); }
  LightInterface *sunLight() { return static_cast<LightInterface *>(Kit::pluginOf(sun)->getInterface(EXT_LIGHT)); }
  bool begin() {
    render.setSampling(1);
    render.setEnvironment(Color(0.0f));
    render.setEnvironment(SequenceDataBgMap::kBackground, Color(1.0f), skyTexture());
    return render.begin() == 1;
  }
  // What a camera ray along `dir` sees (from above the plane).
  Color seen(const Vector &dir) { return render.trace(Vector(0, 0, 1), dir).color; }
  // The mean radiance of the plane at `at` over `n` paths on the road.
  Color radiance(const Vector &at, int road, int n) {
    render.renderer.engine().lightRoad = road;
    Color sum(0.0f);
    for (int k = 0; k < n; ++k) sum += render.trace(at + Vector(0, 0, 0.01f), Vector(0, 0, -1), RAYFLAG_COLOR, k).color;
    return sum / float(n);
  }
  static void expectRel(const Color &c, const Color &expected, double rel, const std::string &what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], expected[i], rel * expected[i] + 1e-9) << what << " channel " << i;
  }

  Kit kit;
  LumoPluginInterface *plane = nullptr;
  LumoPluginInterface *planeBrdf = nullptr;
  LumoPluginInterface *sun = nullptr;
  LumoPluginInterface *sky = nullptr;
  TestRender render{kit};
};

TEST_F(SunSkyRender, LibraryTypesParametersAndInterfaces) {
  PluginLibDesc *lib = kit.library("sunsky");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "SunSky");
  EXPECT_STREQ(lib->getLibDescription(), "Lumo Sun and Sky plugins");
  struct Collect : EnumPluginDescCallback {
    std::vector<std::pair<std::string, PluginID>> types;
    std::vector<std::vector<std::string>> rows;
    int enumDesc(PluginDesc *d) override {
      types.push_back({d->getName(), d->getPluginID()});
      const bool light = std::string(d->getName()) == "SunLight";
      EXPECT_EQ(d->supportsInterface(EXT_LUMO_PLUGIN), 1);
      EXPECT_EQ(d->supportsInterface(EXT_LIGHT), light ? 1 : 0);
      EXPECT_EQ(d->supportsInterface(EXT_TEXTURE), light ? 0 : 1);
      std::vector<std::string> names;
      LumoParameterListDesc *params = static_cast<LumoPluginDesc *>(d)->getParamListDesc();
      for (int i = 0; params && i < params->getNumRows(); ++i) {
        LumoParamRowInfo info;
        params->getRowInfo(i, info);
        names.push_back(info.name);
        // Only the sun's `enabled` and its bounded `shadow_subdivs` are
        // described.
        EXPECT_EQ(info.description != nullptr, (names.back() == "enabled" || names.back() == "shadow_subdivs") && light)
            << names.back();
      }
      rows.push_back(names);
      return 1;
    }
  } all;
  EXPECT_EQ(lib->enumPluginDescs(&all), 2);
  const std::vector<std::pair<std::string, PluginID>> types = {{"TexSky", 0x0BF4F5C8}, {"SunLight", 0x77919714}};
  EXPECT_EQ(all.types, types);
  const std::vector<std::vector<std::string>> rows = {
      {"sun", "intensity_multiplier"},
      {"transform", "shadowBias", "turbidity", "ozone", "water_vapour", "intensity_multiplier", "size_multiplier",
       "shadow_subdivs", "photon_radius", "photon_emit_distance", "up_vector", "photonSubdivs", "causticSubdivs",
       "shadows", "invisible", "enabled"}};
  EXPECT_EQ(all.rows, rows);

  Plugin *s = Kit::pluginOf(sun);
  PluginInterface *sunInterface = s->getInterface(EXT_SUN);
  ASSERT_NE(sunInterface, nullptr);
  EXPECT_STREQ(sunInterface->getInterfaceName(), "EXT_SUN");
  EXPECT_NE(s->getInterface(EXT_LIGHT), nullptr);
  EXPECT_EQ(s->getInterface(EXT_GEOM_GEN_ID), nullptr);
  EXPECT_EQ(Kit::pluginOf(sky)->getInterface(EXT_SUN), nullptr);
  // The record: the parameters as they are, the direction and up made unit.
  kit.setTransform(sun, "transform", Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 2)), Vector(1, 2, 3)));
  kit.setVector(sun, "up_vector", Vector(0, 3, 0));
  kit.setFloat(sun, "turbidity", 4.5f);
  kit.setInt(sun, "shadow_subdivs", 5);
  kit.setBool(sun, "invisible", true);
  SunInfo info;
  info.zero = 9;
  static_cast<LumoSunInterface *>(sunInterface)->getSunInfo(0.0, info, 1);
  EXPECT_EQ(info.sunDir.z, 1.0f);
  EXPECT_EQ(info.upDir.y, 1.0f);
  EXPECT_EQ(info.turbidity, 4.5f);
  EXPECT_EQ(info.shadowSubdivs, 5);
  EXPECT_EQ(info.sunHidden, 1);
  EXPECT_EQ(info.photonEmitDistance, 150.0f);
  EXPECT_EQ(info.position.z, 3.0f);
  EXPECT_EQ(info.zero, 0);
  EXPECT_EQ(info.one, 1);
}

// ---------------------------------------------------------------------------
// Direct light

TEST_F(SunSkyRender, PlaneGetsTheDiscRadianceOverTheDiscsSolidAngle) {
  // A white diffuse plane shows E_n cos(theta) / pi, with the irradiance at
  // normal incidence E_n = disc radiance x the disc's solid angle.
  for (double deg : {0.0, 40.0, 70.0}) {
    Color bySize[2];
    for (int si = 0; si < 2; ++si) {
      const float size = si == 0 ? 1.0f : 2.0f;
      SCOPED_TRACE("sun at " + std::to_string(deg) + " degrees, size " + std::to_string(size));
      const Vector dir = towards(deg * kPi / 180.0, 0.3);
      aimSun(dir, size);
      ASSERT_TRUE(begin());
      const Color Le = seen(dir);
      const double cosT = std::cos(deg * kPi / 180.0);
      const Color expected = Le * float(discSolidAngle(size) * cosT / kPi);
      for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER})
        for (const Vector &p : {Vector(0, 0, 0), Vector(3, -2, 0)})
          expectRel(radiance(p, road, 4), expected, 0.01, "road " + std::to_string(road));
      bySize[si] = radiance(Vector(1, 1, 0), LIGHT_ROAD_GETLIGHT, 4);
      render.end();
      // A whole image of the plane (automatic road) agrees as well.
      render.lookAt(Vector(0, 0, 10), Vector(0, 0, 0), Vector(0, 1, 0));
      render.renderer.engine().lightRoad = LIGHT_ROAD_AUTO;
      ASSERT_EQ(render.render(8, 8), 1);
      expectRel(render.meanPixel(0, 0, 7, 7), expected, 0.01, "image");
    }
    // A larger disc is dimmer but brings the same light.
    expectRel(bySize[1], bySize[0], 0.005, "size 2 against size 1");
  }
}

TEST_F(SunSkyRender, BothRoadsFollowTheSwitches) {
  // A sphere right between the plane and the sun: shadows, the switches and
  // the below-horizon cut-off on both roads.
  LumoPluginInterface *ball = kit.create("TestSphere");
  kit.setVector(ball, "center", Vector(0, 0, 2));
  kit.setFloat(ball, "radius", 0.5f);
  kit.setPlugin(ball, "material", whiteMaterial());
  struct Case {
    const char *what;
    int shadows, enabled;
    bool lit;      // the shadowed point gets the full light
    bool anyLight; // the open point gets light
  } cases[] = {
      {"default", 1, 1, false, true},
      {"shadows off", 0, 1, true, true},
      {"disabled", 1, 0, false, false},
  };
  const Vector dir(0, 0, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    aimSun(dir);
    kit.setBool(sun, "shadows", c.shadows);
    kit.setBool(sun, "enabled", c.enabled);
    ASSERT_TRUE(begin());
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
      const Color open = radiance(Vector(3, 0, 0), road, 2);
      const Color under = radiance(Vector(0, 0, 0), road, 2);
      if (c.anyLight)
        EXPECT_GT(open.g, 0.0f) << road;
      else
        EXPECT_EQ(open.g, 0.0f) << road;
      if (c.lit)
        expectRel(under, open, 1e-3, "under the ball, road " + std::to_string(road));
      else
        EXPECT_EQ(under.g, 0.0f) << road;
    }
    render.end();
  }
  // A plane turned away from the sun by more than the disc's radius gets
  // nothing; one turned by less than that gets a sliver.
  kit.setBool(sun, "shadows", 1);
  kit.setBool(sun, "enabled", 1);
  kit.setVector(ball, "center", Vector(0, 0, -50));
  const double alpha = sunAngle(10.0);
  aimSun(Vector(0, 0, 1), 10.0f);
  for (double tilt : {alpha * 0.5, alpha * 1.5}) {
    const Vector n = towards(kPi / 2 + tilt);
    kit.setVector(plane, "normal", n);
    ASSERT_TRUE(begin());
    for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
      render.renderer.engine().lightRoad = road;
      const Color c = render.trace(n * 0.5f, -n).color;
      if (tilt < alpha)
        EXPECT_GT(c.g, 0.0f) << road;
      else
        EXPECT_EQ(c.g, 0.0f) << road;
    }
    render.end();
  }
}

TEST_F(SunSkyRender, LightSamplerKeepsTheMaskAndTheShadowSwitch) {
  // The pooled sampler at a hit of the plane, driven by hand: the component
  // mask drops specular on GI rays, and without shadows a sample is used
  // untraced and unoccluded.
  LumoPluginInterface *ball = kit.create("TestSphere");
  kit.setVector(ball, "center", Vector(0, 0, 2));
  kit.setFloat(ball, "radius", 0.5f);
  kit.setPlugin(ball, "material", whiteMaterial());
  aimSun(Vector(0, 0, 1));
  struct Case {
    const char *what;
    int flags, shadows;
    int mask, traced;
  } cases[] = {
      {"camera ray", RAYFLAG_COLOR, 1, 3, 1},
      {"GI ray", RAYFLAG_COLOR | RAYFLAG_GI, 1, 1, 1},
      {"shadows off", RAYFLAG_COLOR, 0, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.setBool(sun, "shadows", c.shadows);
    ASSERT_TRUE(begin());
    LumoContext *rc = render.hitContext(Vector(0, 0, 0.01f), Vector(0, 0, -1), c.flags);
    ASSERT_EQ(rc->hitKind, HITKIND_SURFACE);
    auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(planeBrdf)->getInterface(EXT_BSDF));
    BSDFSampler *bs = bsdf->newBSDF(*rc, 0);
    ASSERT_NE(bs, nullptr);
    LightSampler *ls = sunLight()->newLightSampler(*rc);
    ASSERT_NE(ls, nullptr);
    int sequence = 0, mask = 3;
    LumoContext *sub = ls->init(*rc, bs->getBRDF(hitSide(*rc)), sequence, mask);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sequence, kSunSequence);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(ls->sample(*rc, *sub, 0.5f), c.traced);
    EXPECT_GT(dot(ls->lightSample.dir, Vector(0, 0, 1)), 0.99f);
    if (c.traced) sub->traceCurrentRay();
    LightSampleResult out;
    ls->combine(*sub, out);
    EXPECT_EQ(out.mask, c.mask);
    EXPECT_GT(out.unshadowed.g, 0.0f);
    // The ball covers the sun: occluded only when traced.
    EXPECT_EQ(out.shadowed.g, c.traced ? 0.0f : out.unshadowed.g);
    sub->releaseContext();
    sunLight()->deleteLightSampler(*rc, ls);
    bsdf->deleteBSDF(*rc, bs);
    rc->releaseContext();
    render.end();
  }
}

TEST_F(SunSkyRender, PenumbraSpansTheSunsAngularDiameterTimesTheDistance) {
  // A sphere of radius 1 ten units above the plane, a ten times larger sun
  // at the zenith. Points along x from the shadow's centre outwards.
  const double R = 1.0, h = 10.0, size = 10.0, alpha = sunAngle(size), pixel = 0.05;
  LumoPluginInterface *ball = kit.create("TestSphere");
  kit.setVector(ball, "center", Vector(0, 0, float(h)));
  kit.setFloat(ball, "radius", float(R));
  kit.setPlugin(ball, "material", whiteMaterial());
  aimSun(Vector(0, 0, 1), float(size));
  kit.setInt(sun, "shadow_subdivs", 16);
  ASSERT_TRUE(begin());

  // The visible part of the disc from (x, 0, 0): cone directions on a
  // polar grid of equal solid angles, each tested against the sphere.
  auto visible = [&](double x) {
    const int n = 96;
    int open = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double c = 1.0 - (1.0 - std::cos(alpha)) * (i + 0.5) / n, s = std::sqrt(1.0 - c * c);
        const double phi = 2.0 * kPi * (j + 0.5) / n;
        const double d[3] = {s * std::cos(phi), s * std::sin(phi), c};
        const double oc[3] = {-x, 0.0, -h};  // origin - centre
        const double b = d[0] * oc[0] + d[1] * oc[1] + d[2] * oc[2];
        const double disc = b * b - (oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - R * R);
        if (!(disc > 0.0 && -b - std::sqrt(disc) > 0.0)) ++open;
      }
    return double(open) / (n * n);
  };

  const int count = 50;
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
    SCOPED_TRACE("road " + std::to_string(road));
    const int paths = road == LIGHT_ROAD_GETLIGHT ? 4 : 64;
    const double full = radiance(Vector(5, 0, 0), road, 2).g;
    ASSERT_GT(full, 0.0);
    double inner = -1.0, outer = -1.0;
    for (int i = 0; i <= count; ++i) {
      const double x = i * pixel;
      const double f = radiance(Vector(float(x), 0, 0), road, paths).g / full;
      EXPECT_NEAR(f, visible(x), 0.03) << "x " << x;
      if (inner < 0.0 && f > 1e-3) inner = x;
      if (outer < 0.0 && f >= 1.0 - 1e-3) outer = x;
    }
    ASSERT_GE(inner, 0.0);
    ASSERT_GE(outer, 0.0);
    EXPECT_NEAR(outer - inner, 2.0 * alpha * h, pixel);
  }
  render.end();
}

// A white BRDF that notes, at every light sample, the shadow sub-context
// the irradiance sample holds; eval answers the shadowed light.
class IrradianceProbe : public BRDFSampler {
 public:
  IrradSample *sample = nullptr;
  int evals = 0, withShadowContext = 0;
  Color getDiffuseColor(Color &) override { return Color(1.0f); }
  Color getLightMult(Color &lightMult) override { return lightMult; }
  Color eval(LumoContext &, const Vector &, Color &light, Color &, float, int) override {
    ++evals;
    LumoContext *sub = sample ? sample->shadowContext : nullptr;
    if (sub && (sub->rayFlags & RAYFLAG_SHADOW) && sub->rayDir != Vector(0, 0, 0)) ++withShadowContext;
    return light;
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
};

// The sun's light into an irradiance sample of a ground point: the sample
// holds the sun's shadow sub-context while the cone is sampled (and not
// after), the light is zero in an opaque ball's shadow and full beside it,
// and under a partly transparent sheet it is the sheet's transmission of
// the full light (the trace's visibility factor less the occlusion).
TEST_F(SunSkyRender, IrradianceSampleSeesTheSunThroughItsShadowContext) {
  LumoPluginInterface *ball = kit.create("TestSphere");
  kit.setVector(ball, "center", Vector(0, 0, 2));
  kit.setFloat(ball, "radius", 0.5f);
  kit.setPlugin(ball, "material", whiteMaterial());
  aimSun(Vector(0, 0, 1));
  auto sampleAt = [&](const Vector &p, bool withSample, int *evals = nullptr) {
    LumoContext *rc = render.hitContext(p + Vector(0, 0, 0.01f), Vector(0, 0, -1));
    EXPECT_EQ(rc->hitKind, HITKIND_SURFACE);
    IrradSample is;
    is.point = rc->hit.point;
    is.normal = rc->N;
    IrradianceProbe probe;
    probe.sample = withSample ? &is : nullptr;
    Color out(0.0f);
    sunLight()->getLight(out, *rc, &probe, withSample ? &is : nullptr);
    rc->releaseContext();
    EXPECT_GT(probe.evals, 0);
    if (withSample) {
      EXPECT_EQ(probe.withShadowContext, probe.evals) << "every sample sees the sub-context";
      EXPECT_EQ(is.shadowContext, nullptr) << "released with the sub-context";
      EXPECT_EQ(is.packedLight, 0u) << "the sun stores nothing with the map";
    }
    if (evals) *evals = probe.evals;
    return out;
  };
  ASSERT_TRUE(begin());
  const Color full = sampleAt(Vector(3, 0, 0), true);
  ASSERT_GT(full.g, 0.0f);
  expectRel(sampleAt(Vector(3, 0, 0), false), full, 1e-6, "without an irradiance sample");
  EXPECT_EQ(sampleAt(Vector(0, 0, 0), true), Color(0.0f));
  render.end();

  // The ball out of the way, a sheet of transmission T above the ground.
  const float T = 0.4f;
  kit.setVector(ball, "center", Vector(0, 0, -50));
  LumoPluginInterface *sheet = kit.create("TestPlane");
  kit.setVector(sheet, "point", Vector(0, 0, 3));
  LumoPluginInterface *sheetBrdf = nullptr;
  kit.setPlugin(sheet, "material", whiteMaterial(&sheetBrdf));
  kit.setColor(sheetBrdf, "transparency", Color(T));
  ASSERT_TRUE(begin());
  for (const Vector &p : {Vector(3, 0, 0), Vector(0, 0, 0), Vector(-2, 5, 0)})
    expectRel(sampleAt(p, true), full * T, 0.01, "under the sheet");
  render.end();
}

// ---------------------------------------------------------------------------
// Sky

TEST_F(SunSkyRender, SkyFollowsTheConnectedSunOrTheDefaults) {
  const double scale = render.sd.photometric_scale;
  struct Case {
    const char *what;
    bool connected;
    Vector sunDir;
    float turbidity;
  } cases[] = {
      {"no sun", false, normalize(Vector(1, 1, 1)), 3.0f},
      {"connected sun", true, towards(1.1, -0.8), 6.0f},
      {"the sun moved", true, towards(0.3, 2.0), 6.0f},
  };
  const Vector views[] = {Vector(0, 0, 1), normalize(Vector(0.3f, -0.5f, 0.4f)), normalize(Vector(-1, 0.2f, 0.05f))};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.setPlugin(sky, "sun", c.connected ? sun : nullptr);
    kit.setFloat(sky, "intensity_multiplier", 2.0f);
    aimSun(c.sunDir);
    kit.setFloat(sun, "turbidity", c.turbidity);
    ASSERT_TRUE(begin());
    const Vector s = normalize(c.sunDir);
    const SkyReference::Sky ref(c.turbidity, std::acos(double(s.z)));
    for (const Vector &d : views) {
      const SkyReference::Rgb want = ref.sky(d, s, Vector(0, 0, 1));
      const Color got = seen(d);
      const double k = 2.0 * scale;
      EXPECT_NEAR(got.r, k * want.r, 1e-3 * k * want.r);
      EXPECT_NEAR(got.g, k * want.g, 1e-3 * k * want.g);
      EXPECT_NEAR(got.b, k * want.b, 1e-3 * k * want.b);
    }
    render.end();
  }
}

TEST_F(SunSkyRender, HiddenOrDisabledSunShowsNoDisc) {
  const Vector dir = towards(0.6, 1.0);
  struct Case {
    const char *what;
    int invisible, enabled;
    bool disc;
  } cases[] = {{"visible", 0, 1, true}, {"invisible", 1, 1, false}, {"disabled", 0, 0, false}};
  Color beside;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    aimSun(dir);
    kit.setBool(sun, "invisible", c.invisible);
    kit.setBool(sun, "enabled", c.enabled);
    ASSERT_TRUE(begin());
    const Color at = seen(dir);
    // The sky a little beside the sun (well outside the disc): the disc
    // would outshine it by orders of magnitude.
    beside = seen(normalize(dir + Vector(0.02f, 0, 0)));
    if (c.disc)
      EXPECT_GT(at.g, 100.0f * beside.g);
    else
      EXPECT_LT(at.g, 2.0f * beside.g);
    // The texture's bounds reach the disc radiance (or the sky alone).
    AColor lower, upper;
    skyTexture()->getTexColorBounds(&lower, &upper);
    EXPECT_EQ(lower.alpha, 0.0f);
    if (c.disc) {
      EXPECT_NEAR(upper.color.g, at.g, 1e-3f * at.g);
    }
    render.end();
  }
}

// ---------------------------------------------------------------------------
// Photons

TEST_F(SunSkyRender, PhotonsLeaveADiscTowardsTheTargetWithinTheCone) {
  const Vector dir = towards(0.5, 0.4), centre(2, -1, 3);
  const float R = 4.0f, D = 30.0f, size = 5.0f;
  kit.setTransform(sun, "transform", sunTransform(dir, centre));
  kit.setFloat(sun, "size_multiplier", size);
  kit.setFloat(sun, "photon_radius", R);
  kit.setFloat(sun, "photon_emit_distance", D);
  kit.setInt(sun, "photonSubdivs", 30);
  ASSERT_TRUE(begin());
  LightInterface *li = sunLight();
  ASSERT_NE(li, nullptr);
  EXPECT_EQ(li->getNumPhotons(), 900);
  EXPECT_EQ(li->getNumCausticPhotons(), 1000000);
  const Color Le = seen(dir);
  const double cosMax = std::cos(sunAngle(size));
  const Vector w = normalize(dir), target = centre - w * D;
  const int n = 20000, bins = 10;
  std::vector<int> histogram(bins, 0);
  lighttest::Photons pc(3);
  for (int i = 0; i < n; ++i) {
    li->emitPhoton(pc, 1.0f / n);
    const Vector d = -pc.unitDir;
    ASSERT_GE(dot(d, w), cosMax - 1e-6) << i;
    // Followed for D, the photon reaches the target plane across w.
    const Vector hit = pc.rayOrigin + pc.unitDir * D - target;
    ASSERT_NEAR(dot(hit, w), 0.0f, 2e-3f) << i;
    const double r = hit.length() / R;
    ASSERT_LE(r, 1.0 + 1e-4) << i;
    ++histogram[std::min(bins - 1, int(r * bins))];
    // Equal powers: the disc's light through the disc of radius R.
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(pc.power[c], Le[c] * (1.0 - cosMax) * R * R / n, 2e-3 * Le[c] * (1.0 - cosMax) * R * R / n);
  }
  // Uniform over the disc: ring k holds (2k + 1) / bins^2 of the photons.
  for (int k = 0; k < bins; ++k) {
    const double p = (2.0 * k + 1.0) / (bins * bins), expected = n * p;
    EXPECT_NEAR(histogram[size_t(k)], expected, 5.0 * std::sqrt(expected * (1 - p))) << "ring " << k;
  }
  render.end();
  kit.setBool(sun, "enabled", false);
  ASSERT_TRUE(begin());
  EXPECT_EQ(li->getNumPhotons(), 0);
  EXPECT_EQ(li->getNumCausticPhotons(), 0);
  render.end();
}

}  // namespace
