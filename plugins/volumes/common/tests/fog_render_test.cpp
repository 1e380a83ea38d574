// Fog volumes in renders through the core: the transmission of a ray
// through a fog box of known chord length; single scattering of a point
// light inside a scattering fog against a numerical quadrature of the
// single-scattering integral with the fog's phase lobe; environment fog lit
// through the global light manager's two light queries; and the sample
// counts of the scattering levels, subdivisions and estimate rays; and a
// whole image on several render threads.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/globallight.h"
#include "lumo/light.h"
#include "volumescene.h"

using namespace LmUtils;
using namespace TestKit;
using namespace VolumeTest;

namespace {

constexpr double kPi = 3.14159265358979;

class FogRender : public VolumeScene {
 protected:
  // A scattering environment fog of unit colour mult.
  LumoPluginInterface *environmentFog(const Color &color, float bias, float lightMult) {
    LumoPluginInterface *f = fog("VolumeScatterFog", color, 1.0f, bias);
    kit.setBool(f, "environment_fog", true);
    kit.setInt(f, "subdivs", 6);
    kit.setFloat(f, "light_mult", lightMult);
    return f;
  }
  // Black surroundings, one sample per pixel, the manager's light.
  static void litBy(TestRender &r, LumoGlobalLightManager &manager) {
    r.setEnvironment(Color(0.0f));
    r.setSampling(1);
    r.sd.globalLightManager = &manager;
  }
};

TEST_F(FogRender, RayThroughFogBoxTransmitsItsChordLength) {
  const Color color(0.2f, 0.5f, 0.9f);
  const float mult = 0.3f, bias = 0.5f, h = 1.5f;
  LumoPluginInterface *f = fog("VolumeFog", color, mult, bias);
  box(f, h);
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  ASSERT_EQ(r.begin(), 1);
  struct Ray1 {
    Vector origin, dir;
    double chord;
  };
  const Ray1 rays[] = {
      {Vector(0, -5, 0), Vector(0, 1, 0), 2.0 * h},
      {Vector(0.7f, -5, -0.3f), Vector(0, 1, 0), 2.0 * h},
      {Vector(-6, -3, 0.2f), normalize(Vector(1, 0.5f, 0)), 2.0 * h * std::sqrt(1.25)},
  };
  for (const Ray1 &ray : rays) {
    const ShadeResult res = r.trace(ray.origin, ray.dir);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(res.color[ch], fogTransmission(color[ch], mult, bias, ray.chord), 1e-4) << "channel " << ch;
  }
  // Beside the box the environment shows unchanged.
  EXPECT_NEAR(r.trace(Vector(3, -5, 0), Vector(0, 1, 0)).color.g, 1.0f, 1e-6);
  r.end();
}

TEST_F(FogRender, ListOfFogsInABoxMultipliesTheirTransmissions) {
  const Color c1(0.3f, 0.6f, 0.8f), c2(0.7f, 0.4f, 0.5f);
  LumoPluginInterface *f1 = fog("VolumeFog", c1, 0.5f);
  LumoPluginInterface *f2 = fog("VolumeFog", c2, 0.2f, -1.0f);
  LumoPluginInterface *list = kit.create("VolumeMulti", "two");
  kit.setPluginList(list, "volumes", {f1, f2});
  box(list, 1.0f);
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  ASSERT_EQ(r.begin(), 1);
  const ShadeResult res = r.trace(Vector(0.2f, -5, 0.1f), Vector(0, 1, 0));
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(res.color[ch], fogTransmission(c1[ch], 0.5, 0.0, 2.0) * fogTransmission(c2[ch], 0.2, -1.0, 2.0), 1e-4);
  r.end();
}

// The single-scattering integral of a point light inside the fog, for the
// camera ray along +y through the box [-1, 1]^3 (the fog segment from
// y = -1 to y = 1). A sample at distance d along the segment sees the
// light's colour I / (pi rho^2) times the fog's transmission over rho,
// times the white lobe max(0, w . l) for the scattering direction w; the
// directions follow the fog's lobe: with share sd backward (towards the
// viewer), a cosine-power lobe of exponent c around the ray, density
// (c + 1) cos^c / (2 pi) on each hemisphere.
double scatteringQuadrature(int ch, const Color &color, float lightMult, float sd, float coeff, const Vector &light,
                            double intensity) {
  const double m = std::max(color.r, std::max(color.g, color.b));
  const double sigma = -std::log(m);
  const int nd = 160, nt = 96, np = 192;
  double sum = 0;
  for (int i = 0; i < nd; ++i) {
    const double d = (i + 0.5) * 2.0 / nd;
    const double px = 0, py = -1.0 + d, pz = 0;
    const double lx = light.x - px, ly = light.y - py, lz = light.z - pz;
    const double rho = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double l[3] = {lx / rho, ly / rho, lz / rho};
    const double radiance = intensity / (kPi * rho * rho) * std::pow(double(color[ch]), rho);
    // Mean of max(0, w . l) over the lobe; the ray runs along +y.
    double lobe = 0;
    for (int side = 0; side < 2; ++side) {
      const double share = side == 0 ? double(sd) : 1.0 - double(sd);
      if (share <= 0) continue;
      const double axis = side == 0 ? -1.0 : 1.0;  // backward: -y
      double s = 0;
      for (int a = 0; a < nt; ++a) {
        const double ct = (a + 0.5) / nt;  // cos theta, uniform steps
        const double st = std::sqrt(1 - ct * ct);
        const double pdf = (coeff + 1.0) * std::pow(ct, double(coeff)) / (2 * kPi);
        for (int b = 0; b < np; ++b) {
          const double phi = (b + 0.5) * 2 * kPi / np;
          const double w[3] = {st * std::cos(phi), axis * ct, st * std::sin(phi)};
          const double c = w[0] * l[0] + w[1] * l[1] + w[2] * l[2];
          if (c > 0) s += c * pdf;
        }
      }
      lobe += share * s * (1.0 / nt) * (2 * kPi / np);
    }
    sum += std::pow(double(color[ch]), d) * radiance * lobe;
  }
  return lightMult * sigma * sum * (2.0 / nd);
}

TEST_F(FogRender, PointLightSingleScatteringMatchesQuadrature) {
  const Color color(0.4f, 0.55f, 0.7f);
  const Vector lightPos(0.3f, 0.2f, 0.4f);
  const float intensity = 6.0f, lightMult = 1.3f;
  struct Case {
    const char *what;
    float sd, coeff;
  };
  const Case cases[] = {{"backward hemisphere", 1.0f, 0.0f},
                        {"forward hemisphere", 0.0f, 0.0f},
                        {"mixed lobe, exponent 2", 0.3f, 2.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *f = fog("VolumeScatterFog", color, 1.0f);
    kit.setBool(f, "environment_fog", true);
    kit.setInt(f, "subdivs", 8);
    kit.setFloat(f, "light_mult", lightMult);
    kit.setFloat(f, "scatter_direction", c.sd);
    kit.setFloat(f, "scatter_coeff", c.coeff);
    box(f, 1.0f);
    LumoPluginInterface *light = kit.create("TestPointLight");
    kit.setVector(light, "position", lightPos);
    kit.setFloat(light, "intensity", intensity);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setSampling(1);
    ASSERT_EQ(r.begin(), 1);
    const int traces = 128;
    std::vector<Color> values;
    for (int i = 0; i < traces; ++i) values.push_back(r.trace(Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR, i).color);
    r.end();
    for (int ch = 0; ch < 3; ++ch) {
      double mean = 0, m2 = 0;
      for (const Color &v : values) mean += v[ch];
      mean /= traces;
      for (const Color &v : values) m2 += (v[ch] - mean) * (v[ch] - mean);
      const double se = std::sqrt(m2 / (traces - 1) / traces);
      const double want = scatteringQuadrature(ch, color, lightMult, c.sd, c.coeff, lightPos, intensity);
      ASSERT_GT(want, 0.01);
      EXPECT_NEAR(mean, want, 4 * se + 0.01 * want) << "channel " << ch << ", standard error " << se;
    }
  }
}

// A light manager with fixed answers that checks what the fog hands it.
class FixedLightManager : public LumoGlobalLightManager {
 public:
  Color &getDirectLight(Color &out, LumoContext &rc, BRDFSampler *brdf) override {
    ++direct;
    checkContext(rc);
    // The white BRDF: a cosine lobe around the scattering direction that
    // takes up the light it is given.
    if (!brdf) {
      ++bad;
    } else {
      Color l(0.5f), u(0.25f);
      const Color along = brdf->eval(rc, rc.N, l, u, 1e18f, 1);
      const Color across = brdf->eval(rc, -rc.N, l = Color(0.5f), u, 1e18f, 1);
      const Color noDiffuse = brdf->eval(rc, rc.N, l = Color(0.5f), u, 1e18f, 2);
      if (std::fabs(along.g - 0.5f) > 1e-5f || !(across == Color(0.0f)) || !(noDiffuse == Color(0.0f)) ||
          !(l == Color(0.0f)) || !(u == Color(0.0f)) || !(brdf->getTransparency(rc) == Color(0.0f)))
        ++bad;
    }
    out = directAnswer;
    return out;
  }
  Color &getIndirectLight(Color &out, LumoContext &rc) override {
    ++indirect;
    checkContext(rc);
    out = indirectAnswer;
    return out;
  }
  void checkContext(LumoContext &rc) {
    // A hit without projected differentials at the scattering point, on
    // the segment through the box, facing the scattering direction.
    const bool onSegment = std::fabs(rc.P.x) < 1e-4f && std::fabs(rc.P.z) < 1e-4f && rc.P.y >= -1.0001f &&
                           rc.P.y <= 1.0001f;
    if (rc.hitKind != HITKIND_NOPROJECT || !onSegment || std::fabs(rc.N.length() - 1.0f) > 1e-4f ||
        rc.rayKind != RAYMODE_ESTIMATE)
      ++bad;
  }
  Color directAnswer{0.2f, 0.4f, 0.6f}, indirectAnswer{0.1f, 0.1f, 0.1f};
  std::atomic<int> direct{0}, indirect{0}, bad{0};
};

TEST_F(FogRender, EnvironmentFogIsLitThroughTheLightManagersQueries) {
  // A grey fog weighs every sample alike: the mean is light_mult times the
  // chance that a scattering distance falls inside the segment, times the
  // sum of the two answers. A fog that lets nothing through scatters at
  // the segment's start; a thickness of 0 takes no sample.
  struct Case {
    const char *what;
    float grey, thickness;
    double share;  // of light_mult x (direct + indirect)
  };
  const Case cases[] = {{"grey fog", 0.6f, 1e18f, 1.0 - 0.36},
                        {"black fog", 0.0f, 1e18f, 1.0},
                        {"zero thickness", 0.6f, 0.0f, 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *f = environmentFog(Color(c.grey), 0.0f, 1.5f);
    kit.setFloat(f, "thickness", c.thickness);
    box(f, 1.0f);
    FixedLightManager manager;
    TestRender r(kit);
    litBy(r, manager);
    ASSERT_EQ(r.begin(), 1);
    Color mean(0.0f);
    const int traces = 16;
    for (int i = 0; i < traces; ++i) {
      const Color v = r.trace(Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR, i).color;
      for (int ch = 0; ch < 3; ++ch) ASSERT_TRUE(std::isfinite(v[ch]));
      mean += v / float(traces);
    }
    r.end();
    EXPECT_EQ(manager.bad.load(), 0);
    EXPECT_EQ(manager.direct.load(), manager.indirect.load());
    if (c.share > 0) {
      EXPECT_GT(manager.direct.load(), traces * 10);
    } else {
      EXPECT_EQ(manager.direct.load(), 0);
    }
    const Color sum = manager.directAnswer + manager.indirectAnswer;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(mean[ch], 1.5 * c.share * sum[ch], 0.02 * sum[ch]) << ch;
  }
}

TEST_F(FogRender, BiasedFogOverALongSegmentGivesAFiniteColour) {
  // With a bias the transmission falls slower than the scattering distances
  // are drawn, so far samples weigh more: a bright fog through a long box
  // must still give a finite colour. Without a bias the same fog does.
  for (float bias : {0.0f, 3.0f}) {
    SCOPED_TRACE(bias);
    kit.manager.deleteAllPlugins();
    box(environmentFog(Color(0.6f), bias, 1e37f), 1000.0f);
    FixedLightManager manager;
    TestRender r(kit);
    litBy(r, manager);
    ASSERT_EQ(r.begin(), 1);
    for (int i = 0; i < 16; ++i) {
      const Color v = r.trace(Vector(0, -5000, 0), Vector(0, 1, 0), RAYFLAG_COLOR, i).color;
      for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(std::isfinite(v[ch])) << "trace " << i << " channel " << ch;
    }
    r.end();
    EXPECT_GT(manager.direct.load(), 16 * 10);
  }
}

// Scattering rays counted at the box's surface: a dense fog (every
// scattering distance well inside the segment) scattering forward sends
// each sample's ray to the far side of the box, so the surface shades
// 2 + (rays scattered) times for one camera ray.
TEST_F(FogRender, SampleCountsFollowSubdivsLevelsAndEstimateRays) {
  struct Case {
    const char *what;
    int subdivs, levels, kind, flags;
    long shaded;
    float grey = 1e-6f;
  };
  const Case cases[] = {
      {"subdivs 2: 4 samples", 2, 1, -1, RAYFLAG_COLOR, 2 + 4},
      {"subdivs 3: 9 samples", 3, 1, -1, RAYFLAG_COLOR, 2 + 9},
      {"two levels: each scattered ray scatters once more, as an estimate", 2, 2, -1, RAYFLAG_COLOR, 2 + 4 + 4},
      {"no levels: no scattering", 2, 0, -1, RAYFLAG_COLOR, 2},
      {"an estimate ray takes one sample", 3, 1, RAYMODE_ESTIMATE, RAYFLAG_COLOR, 2 + 1},
      {"a shadow ray does not scatter", 3, 1, -1, RAYFLAG_SHADOW, 2},
      {"a fog that lets everything through does not scatter", 3, 1, -1, RAYFLAG_COLOR, 2, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *f = fog("VolumeScatterFog", Color(c.grey), 1.0f);
    kit.setInt(f, "subdivs", c.subdivs);
    kit.setInt(f, "scatter_levels", c.levels);
    kit.setFloat(f, "scatter_direction", 0.0f);
    LumoPluginInterface *counting = kit.create("TestCountingBRDF");
    kit.setPlugin(counting, "brdf", clearBRDF());
    box(f, 1.0f, material(counting));
    auto *counter = static_cast<TestCounterInterface *>(counting->getPlugin()->getInterface(EXT_TEST_COUNTER));
    ASSERT_NE(counter, nullptr);
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setSampling(1);
    ASSERT_EQ(r.begin(), 1);
    counter->resetCounts();
    if (c.kind < 0) {
      r.trace(Vector(0.1f, -5, 0.05f), Vector(0, 1, 0), c.flags);
    } else {
      LumoContext *rc = r.hitContext(Vector(0.1f, -5, 0.05f), Vector(0, 1, 0), c.flags);
      rc->rayKind = c.kind;
      r.renderer.traceRay(*rc);
      rc->releaseContext();
    }
    EXPECT_EQ(counter->taken(), c.shaded);
    r.end();
  }
}

// A whole image of a scattering fog box on several render threads is the
// image of one thread (the sample values do not depend on the threads), and
// the centre shows the scattered light over the attenuated environment.
TEST_F(FogRender, ImageOnSeveralThreadsIsTheImageOfOne) {
  LumoPluginInterface *f = fog("VolumeScatterFog", Color(0.5f, 0.6f, 0.7f), 1.0f);
  kit.setInt(f, "subdivs", 3);
  kit.setBool(f, "environment_fog", true);
  box(f, 1.0f);
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(0.2f, 0.0f, 0.3f));
  kit.setFloat(light, "intensity", 4.0f);
  const int size = 12;
  std::vector<Color> images[2];
  for (int k = 0; k < 2; ++k) {
    TestRender r(kit);
    r.setEnvironment(Color(0.25f));
    r.setSampling(1);
    r.setThreads(k == 0 ? 1 : 4);
    ASSERT_EQ(r.render(size, size), 1);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) images[k].push_back(r.pixel(x, y));
  }
  for (size_t i = 0; i < images[0].size(); ++i)
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_TRUE(std::isfinite(images[0][i][ch]));
      EXPECT_NEAR(images[1][i][ch], images[0][i][ch], 1e-5) << "pixel " << i << ", channel " << ch;
    }
  // The centre: brighter than the environment the fog lets through.
  const Color centre = images[0][size_t(size / 2) * size + size / 2];
  EXPECT_GT(centre.r, 0.25 * fogTransmission(0.5, 1.0, 0.0, 2.0) + 0.02);
}

}  // namespace
