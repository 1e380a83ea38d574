// The global light manager in renders: its light queries, weighting query
// and matte GI at fixture points against analytic values; the noise and the
// independence of brute-force paths under a constant sky; a settings
// plug-in that installs its own manager; every pair of GI engines through
// the default manager's dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "c3fixture.h"
#include "c4fixture.h"
#include "fixtureplugins.h"
#include "lumo/framebuffer.h"
#include "lumo/globallight.h"
#include "lumo/lumoplugin.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;

namespace {

// ---------------------------------------------------------------------------
// Fixture points: a floor, a black sphere above it and a GI environment of
// radiance Le. A sphere of angular radius a whose centre is at angle t from
// the normal (wholly above the horizon) takes sin^2(a) cos(t) of a Lambert
// surface's cosine-weighted hemisphere.

// A surface that leaves the core's opaque black.
class Inert : public Shadeable {
 public:
  void shade(LumoContext &) override {}
};

// The fixture scene: the floor (z = 0) and the sphere, the environment of
// radiance Le for GI rays, brute force for every bounce up to depth, and
// every budget taken in full so that the sample counts are known.
template <class Floor>
void buildSkyScene(C3Fix::Scene &scene, C3Fix::BgMap &bg, float Le, int subdivs, int depth, Floor *floor,
                   const Vector &center, float radius, Shadeable *ball) {
  bg.slots[SequenceDataBgMap::kGI].color = Color(Le);
  scene.engine().setBgMap(&bg);
  ShadeSettings &s = scene.engine().settings();
  s.giOn = 1;
  s.giSubdivs = subdivs;
  s.secondaryEngine = 2;
  s.giDepth = depth;
  scene.engine().dmcSettings().adaptiveAmount = 0.0f;
  scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), floor);
  scene.addSphere(center, radius, ball);
}

struct PointRig {
  static constexpr float Le = 2.0f;
  const Vector center{0, 0, 2};
  const float radius = 1.0f;
  C3Fix::Scene scene{1};
  C3Fix::BgMap bg;
  Inert floor, ball;
  DefaultGlobalLightManager manager;

  explicit PointRig(int subdivs) { buildSkyScene(scene, bg, Le, subdivs, 2, &floor, center, radius, &ball); }
  // The fraction of the cosine-weighted hemisphere at floor point p that
  // the sphere covers.
  float covered(const Vector &p) const {
    const Vector v = center - p;
    const float d2 = v.lengthSqr();
    return radius * radius / d2 * (v.z / std::sqrt(d2));
  }
  // A context at the floor point p (reached from below, so the ray meets
  // nothing else), on DMC path `path`.
  LumoContext *at(const Vector &p, int path) {
    LumoContext *rc = scene.getThreadData(0)->newContext();
    rc->setRay(0, 0, Ray(p - Vector(0, 0, 1), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
    dmcBeginPath(*rc, path, 7, 0);
    EXPECT_EQ(rc->traceCurrentRay(), 1);
    return rc;
  }
};

}  // namespace

// Each DMC path gives an independent estimate; the tolerance is four
// standard errors of their mean, measured from their spread (at least 0.1 %
// of the value: the symmetric point is nearly exact).
TEST(GlobalLightQueries, IndirectLightAndMatteGIAtFixturePointsAgreeWithTheCoveredHemisphere) {
  const int subdivs = 12, paths = 8;
  PointRig rig(subdivs);
  for (const Vector &p : {Vector(0, 0, 0), Vector(1.5f, 0, 0), Vector(0.3f, -0.8f, 0)}) {
    std::vector<double> indirect, lit;
    double open = 0;
    for (int k = 0; k < paths; ++k) {
      LumoContext *rc = rig.at(p, k);
      Color c, u, l;
      rig.manager.getIndirectLight(c, *rc);
      DefaultGlobalLightManager::evalMatte(*rc, u, l);
      indirect.push_back(c.r);
      lit.push_back(l.g);
      open += u.b / paths;
      rc->releaseContext();
    }
    const double expected = PointRig::Le * (1.0 - rig.covered(p));
    for (const std::vector<double> *v : {&indirect, &lit}) {
      double mean = 0, var = 0;
      for (double x : *v) mean += x / paths;
      for (double x : *v) var += (x - mean) * (x - mean) / (paths - 1);
      const double tol = std::max(4.0 * std::sqrt(var / paths), 1e-3 * expected);
      EXPECT_NEAR(mean, expected, tol) << p.x << " " << p.y << (v == &lit ? " matte lit" : " indirect");
    }
    EXPECT_NEAR(open, PointRig::Le, 1e-4) << "every ray sees the environment when nothing stands in the way";
  }
}

TEST(GlobalLightQueries, DirectLightWeightingAndGIFilter) {
  PointRig rig(4);
  C3Fix::PointLight light(Vector(3, 0, 3), Color(10.0f));
  rig.scene.engine().setLights({&light});
  LumoContext *rc = rig.at(Vector(0, 0, 0), 0);
  C3Fix::DiffuseSampler white;
  white.filter = Color(1.0f);
  Color direct;
  rig.manager.getDirectLight(direct, *rc, &white);
  // E / pi for a white Lambert surface: I cos / (pi d^2).
  const float expected = 10.0f * (3.0f / std::sqrt(18.0f)) / (C3Fix::kPi * 18.0f);
  EXPECT_NEAR(direct.r, expected, 1e-4f * expected);
  // Behind the sphere: in its shadow.
  light.position = Vector(0, 0, 5);
  rig.manager.getDirectLight(direct, *rc, &white);
  EXPECT_EQ(direct.g, 0.0f);

  // The weighting query follows the core's GI: on at the first bounce, off
  // with GI off or beyond the secondary depth.
  EXPECT_EQ(rig.manager.giEnabledFor(*rc), 1);
  Color filter;
  rig.scene.engine().settings().primaryMultiplier = 0.5f;
  EXPECT_EQ(rig.manager.getGIFilter(filter, *rc).r, 0.5f);
  // The indirect light and the matte GI carry that factor.
  Color u, l;
  DefaultGlobalLightManager::evalMatte(*rc, u, l);
  EXPECT_NEAR(u.r, 0.5f * PointRig::Le, 1e-4f);
  rc->giDepth = 3;
  EXPECT_EQ(rig.manager.giEnabledFor(*rc), 0);
  EXPECT_EQ(rig.manager.getGIFilter(filter, *rc).r, 0.0f);
  rc->giDepth = 0;
  rig.scene.engine().settings().giOn = 0;
  EXPECT_EQ(rig.manager.giEnabledFor(*rc), 0);
  DefaultGlobalLightManager::evalMatte(*rc, u, l);
  EXPECT_EQ(u, Color(0.0f));
  EXPECT_EQ(l, Color(0.0f));
  rc->releaseContext();
}

// ---------------------------------------------------------------------------
// Brute-force paths under a constant sky: a diffuse floor of albedo rho, a
// black ball above it and a GI environment of radiance Le. A GI ray from the
// floor either leaves the scene (rho Le) or meets the ball (black), so a path
// is rho Le times a Bernoulli draw of the open fraction V of the floor
// point's cosine-weighted hemisphere: mean rho Le V, variance (rho Le)^2
// V (1 - V). More noise than that means rays that are not cosine-weighted
// or weights that do not cancel their density.

namespace {

// A Lambert sampler that records the sample values of its GI rays with the
// GI depth of the surface that spawned them.
struct GISampleRecord {
  int depth;
  float u, v;
};

class RecordingDiffuse : public C3Fix::DiffuseSampler {
 public:
  std::vector<GISampleRecord> *record = nullptr;
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int k) override {
    if (record) record->push_back({rc.giDepth, u, BRDFSampler::getDMCParam(rc, 1)});
    return DiffuseSampler::setupContext(rc, nrc, u, k);
  }
};

class RecordingDiffuseBSDF : public C3Fix::PooledBSDF<RecordingDiffuse> {
 public:
  RecordingDiffuseBSDF(const Color &color, std::vector<GISampleRecord> *record)
      : PooledBSDF(nullptr, 1), color(color), record(record) {}
  void init(LumoContext &rc, RecordingDiffuse &s, int) override {
    s.filter = color;
    s.transparency = Color(0.0f);
    s.weighted = getLightWeighting(rc);
    s.backSideHit = rc.backSide;
    s.record = record;
  }
  Color color;
  std::vector<GISampleRecord> *record;
};

struct SkyRig {
  static constexpr float Le = 2.0f, rho = 0.5f;
  const Vector center{0, 0, 1.2f};
  const float radius = 1.0f;
  std::vector<GISampleRecord> record;
  C3Fix::Scene scene{1};
  C3Fix::BgMap bg;
  RecordingDiffuseBSDF floorBSDF{Color(rho), &record};
  C3Fix::Material floorMaterial{&floorBSDF};
  Inert ball;

  SkyRig() { buildSkyScene(scene, bg, Le, 1, 3, &floorMaterial, center, radius, &ball); }
  // The open fraction of the cosine-weighted hemisphere at floor point p.
  double open(const Vector &p) const {
    const Vector v = center - p;
    const double d2 = v.lengthSqr();
    return 1.0 - radius * radius / d2 * (v.z / std::sqrt(d2));
  }
  // The colour of the path of image sample (path, 0) of pixel (path, row)
  // from just above floor point p straight down onto it.
  float path(const Vector &p, int path, int row) {
    LumoContext *rc = scene.getThreadData(0)->newContext();
    rc->setRay(0, 0, Ray(p + Vector(0, 0, 0.01f), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
    dmcBeginPath(*rc, path, row, 0);
    EXPECT_EQ(rc->traceCurrentRay(), 1);
    const float c = rc->traceResult.color.g;
    rc->releaseContext();
    return c;
  }
};

}  // namespace

TEST(BruteForceSky, PathsUnderAPartlyHiddenSkyAreAsNoisyAsCosineSamplingOfItsOpenPart) {
  SkyRig rig;
  const int n = 40000;
  const double a = SkyRig::rho * SkyRig::Le;
  for (const Vector &p : {Vector(0, 0, 0), Vector(0.8f, 0, 0), Vector(1.5f, 0, 0), Vector(3, 0, 0)}) {
    double sum = 0, sumSq = 0;
    for (int k = 0; k < n; ++k) {
      const double c = rig.path(p, k, 3);
      sum += c;
      sumSq += c * c;
    }
    const double mean = sum / n, var = sumSq / n - mean * mean;
    const double V = rig.open(p), pq = V * (1.0 - V);
    const double expectedVar = a * a * pq;
    // Four standard errors of the mean and of the sample variance of a
    // Bernoulli draw (fourth central moment a^4 pq (1 - 3 pq)).
    const double varError = a * a * std::sqrt(std::max(0.0, pq * (1.0 - 3.0 * pq) - pq * pq) / n);
    EXPECT_NEAR(mean, a * V, 4.0 * std::sqrt(expectedVar / n) + 1e-4) << "floor point x = " << p.x;
    EXPECT_NEAR(var, expectedVar, 4.0 * varError + 1e-5) << "floor point x = " << p.x;
  }
}

// Inside a closed box every GI ray meets a wall, so every path takes its
// four bounces (the first and three secondary ones): the sample values of
// one bounce tell nothing about those of another.
TEST(BruteForceSky, SuccessiveBouncesOfAPathDrawUncorrelatedDirections) {
  std::vector<GISampleRecord> record;
  C3Fix::Scene scene{1};
  RecordingDiffuseBSDF wallBSDF{Color(0.5f), &record};
  C3Fix::Material wall{&wallBSDF};
  ShadeSettings &s = scene.engine().settings();
  s.giOn = 1;
  s.giSubdivs = 1;
  s.secondaryEngine = 2;
  s.giDepth = 3;
  scene.engine().dmcSettings().adaptiveAmount = 0.0f;
  scene.addBoxInside(Vector(-1, -1, -1), Vector(1, 1, 1), &wall);
  constexpr int kBounces = 4, kValues = 2 * kBounces;
  const int n = 100000;
  double sum[kValues] = {}, prod[kValues][kValues] = {};
  for (int k = 0; k < n; ++k) {
    record.clear();
    LumoContext *rc = scene.getThreadData(0)->newContext();
    rc->setRay(0, 0, Ray(Vector(0.1f, 0.2f, 0.3f), normalize(Vector(0.3f, -0.2f, -1))), RAYFLAG_COLOR, 0, 0, 1e18,
               nullptr, Color(1.0f));
    dmcBeginPath(*rc, k, 19, 0);
    rc->traceCurrentRay();
    rc->releaseContext();
    ASSERT_EQ(record.size(), size_t(kBounces)) << "path " << k;
    double x[kValues];
    for (int b = 0; b < kBounces; ++b) {
      ASSERT_EQ(record[size_t(b)].depth, b);
      x[2 * b] = record[size_t(b)].u;
      x[2 * b + 1] = record[size_t(b)].v;
    }
    for (int i = 0; i < kValues; ++i) {
      sum[i] += x[i];
      for (int j = 0; j < kValues; ++j) prod[i][j] += x[i] * x[j];
    }
  }
  // Five standard errors of a correlation coefficient of independent draws.
  const double tolerance = 5.0 / std::sqrt(double(n));
  for (int i = 0; i < kValues; ++i)
    for (int j = i + 1; j < kValues; ++j) {
      const double mi = sum[i] / n, mj = sum[j] / n;
      const double cov = prod[i][j] / n - mi * mj;
      const double r = cov / std::sqrt((prod[i][i] / n - mi * mi) * (prod[j][j] / n - mj * mj));
      EXPECT_LT(std::fabs(r), tolerance) << "bounce " << i / 2 << (i % 2 ? " v" : " u") << " with bounce " << j / 2
                                         << (j % 2 ? " v" : " u");
    }
}

// ---------------------------------------------------------------------------
// Renders through the driver with the fixture libraries.

namespace {

using RenderTest::readChannel;
using RenderTest::TestSequenceData;

struct Plugins : RenderTest::FixturePlugins {
  Plugins() : FixturePlugins({C3_FIXTURE_DIR "/lumo_*.so", C4_FIXTURE_DIR "/lumo_*.so"}) {}
};

using Progress = RenderTest::WarningProgress;

// A square view down on the floor from above, one sample per pixel.
void setupView(TestSequenceData &sd, LumoFrameData &fd, int size) {
  sd.width = size;
  sd.height = size;
  sd.maxThreads = 2;
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = 1;
  fd.camTransform = Transform(Matrix(), Vector(0.6f, 0, 2));
  fd.fov = 1.2f;
}

}  // namespace

TEST(GlobalLightManagerRender, ASettingsPluginInstallsItsOwnManagerForTheWholeSequence) {
  Plugins plugins;
  LumoPluginInterface *settings = plugins.make("C4ManagerSettings");
  LumoPluginInterface *plane = plugins.make("C4QueryPlane");
  ASSERT_NE(settings, nullptr) << "fixture library not loaded";
  ASSERT_NE(plane, nullptr);
  const Color direct(0.25f, 0.5f, 0.125f), indirect(0.5f, 0.25f, 0.0625f);
  plugins.set<DefColorParam>(settings, "direct", direct);
  plugins.set<DefColorParam>(settings, "indirect", indirect);
  auto *probe = static_cast<C4ManagerProbe *>(static_cast<Plugin *>(settings->getPlugin())->getInterface(EXT_C4_PROBE));
  ASSERT_NE(probe, nullptr);

  TestSequenceData sd;
  LumoFrameData fd;
  setupView(sd, fd, 8);
  sd.params.gi.on = 1;
  DefaultGlobalLightManager hostManager;  // what the host hands over; the plug-in replaces it
  sd.globalLightManager = &hostManager;
  LumoPluginRenderer renderer;
  ASSERT_EQ(renderer.init(&plugins.manager), 1);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  // The host's render thread runs the sequence; this thread stands for the
  // host's UI thread.
  int ok = 0;
  LumoGlobalLightManager *during = nullptr;
  std::thread::id renderThread;
  std::thread host([&] {
    renderThread = std::this_thread::get_id();
    ok = renderer.beginSequence(&sd);
    during = renderer.getGlobalLightManager();
    for (int frame = 0; frame < 2; ++frame) {
      fd.currentFrame = frame;
      ok &= renderer.beginFrame(&fd);
      ok &= renderer.renderImage();
      ok &= renderer.endFrame();
    }
    ok &= renderer.endSequence();
  });
  host.join();
  ASSERT_EQ(ok, 1);
  const C4ManagerProbe::Counts n = probe->counts();
  EXPECT_EQ(n.attach, 1);
  EXPECT_EQ(n.renderBegin, 1);
  EXPECT_EQ(n.frameBegin, 2);
  EXPECT_EQ(n.renderFrame, 2);
  EXPECT_EQ(n.frameEnd, 2);
  EXPECT_EQ(n.renderEnd, 1);
  ASSERT_EQ(n.frameThreads.size(), 2u);
  for (const std::thread::id &t : n.frameThreads) {
    EXPECT_EQ(t, renderThread) << "renderFrame runs on the thread that runs the sequence";
    EXPECT_NE(t, std::this_thread::get_id());
  }
  EXPECT_NE(during, &hostManager);
  EXPECT_GT(n.directQueries, 0);
  EXPECT_EQ(renderer.getGlobalLightManager(), nullptr) << "nothing attached after the sequence";
  EXPECT_EQ(sd.globalLightManager, nullptr) << "the plug-in took its manager out again";
  // Every pixel shows the manager's answers.
  const std::vector<float> c = readChannel(fb, 0);
  for (size_t i = 0; i < c.size(); i += 4) {
    ASSERT_FLOAT_EQ(c[i], direct.r + indirect.r);
    ASSERT_FLOAT_EQ(c[i + 1], direct.g + indirect.g);
    ASSERT_FLOAT_EQ(c[i + 2], direct.b + indirect.b);
  }

  // The same surface with the host's default manager in a white furnace:
  // no light, indirect light 1 from every direction.
  Plugins furnace;
  LumoPluginInterface *plane2 = furnace.make("C4QueryPlane");
  ASSERT_NE(plane2, nullptr);
  for (int slot = 0; slot < 4; ++slot) sd.slots[slot].color = Color(1.0f);
  sd.globalLightManager = &hostManager;
  sd.params.dmcgi.subdivs = 4;
  LumoPluginRenderer renderer2;
  ASSERT_EQ(renderer2.init(&furnace.manager), 1);
  renderer2.setImageOutput(fb->getOutput(1));
  ASSERT_EQ(RenderTest::renderFrame(renderer2, sd, fd), 1);
  const std::vector<float> f = readChannel(fb, 0);
  for (size_t i = 0; i < f.size(); i += 4) ASSERT_NEAR(f[i], 1.0f, 1e-5f);
  deleteDefaultLumoLmFB(fb);
}

TEST(GlobalLightManagerRender, EveryEnginePairRendersAndMissingEnginesFallBackToBruteForceOnce) {
  Plugins plugins;
  LumoPluginInterface *floor = plugins.make("C3Plane");
  LumoPluginInterface *wall = plugins.make("C3Plane");
  ASSERT_NE(floor, nullptr) << "fixture library not loaded";
  plugins.set<DefColorParam>(floor, "color", Color(0.5f));
  plugins.set<DefVectorParam>(wall, "point", Vector(1, 0, 0));
  plugins.set<DefVectorParam>(wall, "normal", Vector(-1, 0, 0));
  plugins.set<DefColorParam>(wall, "color", Color(0.8f));

  TestSequenceData sd;
  LumoFrameData fd;
  setupView(sd, fd, 6);
  sd.slots[SequenceDataBgMap::kGI].color = Color(1.0f);
  sd.params.gi.on = 1;
  sd.params.dmcgi.subdivs = 3;
  sd.params.dmcgi.depth = 2;
  DefaultGlobalLightManager hostManager;
  LumoPluginRenderer renderer;
  ASSERT_EQ(renderer.init(&plugins.manager), 1);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  auto render = [&](int primary, int secondary, std::vector<std::string> *warnings) {
    Progress progress;
    renderer.setProgressCallback(&progress);
    sd.params.gi.primary_engine = primary;
    sd.params.gi.secondary_engine = secondary;
    sd.globalLightManager = &hostManager;
    EXPECT_EQ(RenderTest::renderFrame(renderer, sd, fd), 1) << primary << " " << secondary;
    renderer.setProgressCallback(nullptr);
    if (warnings) *warnings = progress.warnings;
    return readChannel(fb, 0);
  };
  // Brute force with and without secondary bounces.
  const std::vector<float> firstOnly = render(2, 0, nullptr);
  const std::vector<float> bounces = render(2, 2, nullptr);
  float spread = 0;
  for (size_t i = 0; i < bounces.size(); i += 4) spread = std::max(spread, bounces[i] - firstOnly[i]);
  ASSERT_GT(spread, 0.05f) << "the secondary bounces show in the image";

  const char *names[] = {"irradiance map", "photon map", "brute force", "light cache"};
  // Engines the core builds have tests of their own; the pairs of the others
  // fall back to brute force.
  auto built = [&](int kind) { return kind != GI_ENGINE_BRUTE_FORCE && hostManager.getEngine(kind) != nullptr; };
  for (int primary = 0; primary < 4; ++primary)
    for (int secondary = 0; secondary < 4; ++secondary) {
      if (built(primary) || (secondary != 0 && built(secondary))) continue;
      std::vector<std::string> warnings;
      const std::vector<float> image = render(primary, secondary, &warnings);
      const std::vector<float> &expected = secondary == 0 ? firstOnly : bounces;
      for (size_t i = 0; i < image.size(); ++i)
        ASSERT_NEAR(image[i], expected[i], 1e-5f) << "engines " << primary << " " << secondary << " value " << i;
      std::set<int> missing;
      if (primary != 2) missing.insert(primary);
      if (secondary != 0 && secondary != 2) missing.insert(secondary);
      ASSERT_EQ(warnings.size(), missing.size()) << "engines " << primary << " " << secondary;
      for (int kind : missing) {
        const std::string text = std::string("[DefaultGlobalLightManager] The ") + names[kind] +
                                 " GI engine is not available; brute force is used instead";
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), text), 1) << text;
      }
    }

  // An engine number no settings table has: brute force, with a warning.
  std::vector<std::string> warnings;
  const std::vector<float> unknown = render(7, 2, &warnings);
  EXPECT_EQ(unknown, bounces);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "[DefaultGlobalLightManager] Unknown GI engine 7; brute force is used instead");
  // GI off: no engine is in use, so nothing is missing.
  sd.params.gi.on = 0;
  render(0, 3, &warnings);
  EXPECT_TRUE(warnings.empty());
  deleteDefaultLumoLmFB(fb);
}
