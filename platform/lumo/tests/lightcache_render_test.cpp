// The light cache in renders through the driver with the fixture planes:
// against brute-force references as secondary and as primary engine, the
// series of a closed emitting box and the bounces each engine pair covers
// there, progressive path tracing, save and load,
// GI surface ids and the fly-through cache over several frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fixtureplugins.h"
#include "lumo/framebuffer.h"
#include "lumo/globallight.h"
#include "lumo/lightcache.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"

using namespace LmUtils;

namespace {

using RenderTest::readChannel;
using RenderTest::TestSequenceData;

using Progress = RenderTest::WarningProgress;

// Pixel intensities of an image.
using Image = std::vector<double>;

struct Rig {
  RenderTest::FixturePlugins plugins{C3_FIXTURE_DIR "/lumo_*.so", C7_FIXTURE_DIR "/lumo_*.so"};
  TestSequenceData sd;
  LumoFrameData fd;
  DefaultGlobalLightManager manager;
  LumoPluginRenderer renderer;
  Progress progress;
  LumoLmFB *fb = nullptr;
  int size;

  explicit Rig(int size) : size(size) {
    sd.width = size;
    sd.height = size;
    sd.maxThreads = 3;
    sd.params.imageSampler.type = 0;
    sd.params.imageSampler.fixed_subdivs = 1;
    sd.params.dmcSampler.adaptive_amount = 0.0f;  // every budget in full
    sd.params.gi.on = 1;
    LumoParams::LightCache &lc = sd.params.lightCache;
    lc.num_passes = 4;
    lc.auto_save = 0;
    fd.fov = 1.2f;
    EXPECT_EQ(renderer.init(&plugins.manager), 1);
    fb = newDefaultLumoLmFB(nullptr, 0);
    renderer.setImageOutput(fb->getOutput(1));
    renderer.setProgressCallback(&progress);
  }
  ~Rig() {
    renderer.setImageOutput(nullptr);
    deleteDefaultLumoLmFB(fb);
  }
  bool ready() {
    return plugins.manager.findPluginDescByName("C7Plane") && plugins.manager.findPluginDescByName("C3PointLight");
  }
  // `half`: the plane keeps only the points p with p . half <= 0.
  LumoPluginInterface *plane(const Vector &point, const Vector &normal, const Color &albedo,
                             const Color &emission = Color(0.0f), int id = 0, const Vector &half = Vector(0, 0, 0)) {
    LumoPluginInterface *p = plugins.make("C7Plane");
    if (!p) {
      ADD_FAILURE() << "fixture library not loaded";
      return nullptr;
    }
    plugins.set<DefVectorParam>(p, "point", point);
    plugins.set<DefVectorParam>(p, "normal", normal);
    plugins.set<DefColorParam>(p, "color", albedo);
    plugins.set<DefColorParam>(p, "emission", emission);
    plugins.set<DefIntParam>(p, "gi_surface_id", id);
    plugins.set<DefVectorParam>(p, "half", half);
    return p;
  }
  void light(const Vector &position, float intensity) {
    LumoPluginInterface *l = plugins.make("C3PointLight");
    ASSERT_NE(l, nullptr);
    plugins.set<DefVectorParam>(l, "position", position);
    plugins.set<DefFloatParam>(l, "intensity", intensity);
  }
  // A closed box of six walls of albedo rho emitting Le, around the camera.
  void emittingBox(float rho, float Le) {
    const Vector axes[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    for (const Vector &a : axes) {
      plane(a, -a, Color(rho), Color(Le));
      plane(-a, a, Color(rho), Color(Le));
    }
  }
  void engines(int primary, int secondary) {
    sd.params.gi.primary_engine = primary;
    sd.params.gi.secondary_engine = secondary;
  }
  // A coarse irradiance map (a uniform enclosure needs no more).
  void coarseIrradianceMap() {
    LumoParams::IrradianceMap &im = sd.params.irradianceMap;
    im.min_rate = -3;
    im.max_rate = -1;
    im.subdivs = 8;
    im.show_calc_phase = 0;
  }
  Image image() {
    const std::vector<float> c = readChannel(fb, 0);
    Image out(c.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = (c[4 * i] + c[4 * i + 1] + c[4 * i + 2]) / 3.0;
    return out;
  }
  // The manager of the renders when not their own (several renders on one).
  DefaultGlobalLightManager *shared = nullptr;
  Image render() {
    progress.warnings.clear();
    sd.globalLightManager = shared ? shared : &manager;
    EXPECT_EQ(RenderTest::renderFrame(renderer, sd, fd), 1);
    return image();
  }
  LightCacheEngine *engine() { return dynamic_cast<LightCacheEngine *>(manager.getEngine(GI_ENGINE_LIGHT_CACHE)); }
  // Points of the kept cache.
  int32_t cachePoints() {
    int32_t points = 0;
    uint32_t bytes = 0;
    engine()->getCacheInfo(points, bytes);
    return points;
  }
};

double mean(const Image &a) {
  double s = 0;
  for (double v : a) s += v;
  return s / double(a.size());
}

// Le (1 + rho + ... + rho^n): n bounces in the closed emitting box.
double boxSeries(float Le, float rho, int n) {
  double s = 0;
  for (int k = 0; k <= n; ++k) s += Le * std::pow(rho, k);
  return s;
}

// The largest relative difference of the 16 x 16 block means.
double worstBlock(const Image &a, const Image &ref, int size) {
  double worst = 0;
  for (int by = 0; by + 16 <= size; by += 16)
    for (int bx = 0; bx + 16 <= size; bx += 16) {
      double sa = 0, sr = 0;
      for (int y = by; y < by + 16; ++y)
        for (int x = bx; x < bx + 16; ++x) {
          sa += a[size_t(y * size + x)];
          sr += ref[size_t(y * size + x)];
        }
      worst = std::max(worst, std::fabs(sa - sr) / sr);
    }
  return worst;
}

double rmsError(const Image &a, const Image &ref) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += (a[i] - ref[i]) * (a[i] - ref[i]);
  return std::sqrt(s / double(a.size()));
}

// A floor and a wall meeting in a corner under a point light and a GI sky,
// seen from above; brute force with many rays as the reference.
struct Corner : Rig {
  explicit Corner(int size = 32) : Rig(size) {
    plane(Vector(0, 0, 0), Vector(0, 0, 1), Color(0.5f));
    plane(Vector(1, 0, 0), Vector(-1, 0, 0), Color(0.8f, 0.7f, 0.6f));
    light(Vector(0.2f, 0.3f, 1.5f), 2.0f);
    sd.slots[SequenceDataBgMap::kGI].color = Color(0.5f);
    fd.camTransform = Transform(Matrix(), Vector(0.6f, 0, 2));
    sd.params.dmcgi.subdivs = 10;
    sd.params.dmcgi.depth = 6;
    sd.params.lightCache.depth = 6;
    sd.params.lightCache.subdivs = 120;
  }
  Image reference() {
    engines(GI_ENGINE_BRUTE_FORCE, GI_ENGINE_BRUTE_FORCE);
    return render();
  }
};

std::string tempPath(const char *name) {
  return std::string(::testing::TempDir()) + "lumo_lc_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace

TEST(LightCacheRender, SecondaryBehindBruteForceAndPrimaryWithAFilterMatchTheReference) {
  Corner rig;
  ASSERT_TRUE(rig.ready());
  const Image ref = rig.reference();
  ASSERT_GT(mean(ref), 0.05);

  rig.engines(GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE);
  const Image secondary = rig.render();
  EXPECT_TRUE(rig.progress.warnings.empty()) << rig.progress.warnings[0];
  ASSERT_NE(rig.engine(), nullptr);
  EXPECT_EQ(rig.engine()->lastPrepassPaths(), 120 * 120);
  EXPECT_GT(rig.cachePoints(), 100);
  EXPECT_NEAR(mean(secondary), mean(ref), 0.01 * mean(ref));
  EXPECT_LT(worstBlock(secondary, ref, rig.size), 0.05);

  for (int filter : {LC_FILTER_NEAREST, LC_FILTER_FIXED}) {
    rig.sd.params.lightCache.filter_type = filter;
    rig.sd.params.lightCache.filter_samples = 10;
    rig.sd.params.lightCache.filter_size = 0.08f;
    rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE);
    const Image primary = rig.render();
    EXPECT_LT(worstBlock(primary, ref, rig.size), 0.03) << "filter " << filter;
    EXPECT_NEAR(mean(primary), mean(ref), 0.02 * mean(ref)) << "filter " << filter;
  }
}

TEST(LightCacheRender, BehindAPrimaryPhotonMapTheCacheIsBuiltOnlyForTheCornerRays) {
  // The photon map as primary engine answers every bounce itself: the
  // cache as secondary engine computes no path and the image is the one
  // with brute force as secondary, bit for bit. With the map's corner
  // retrace on, the brute-force rays at corners look the cache up, so it
  // is built, at the subdivisions of the options.
  Rig rig(16);
  ASSERT_TRUE(rig.ready());
  rig.plane(Vector(0, 0, 0), Vector(0, 0, 1), Color(0.5f));
  rig.plane(Vector(1, 0, 0), Vector(-1, 0, 0), Color(0.8f, 0.7f, 0.6f));
  LumoPluginInterface *light = rig.plugins.make("C3PointLight");
  ASSERT_NE(light, nullptr);
  rig.plugins.set<DefVectorParam>(light, "position", Vector(0.2f, 0.3f, 1.5f));
  rig.plugins.set<DefFloatParam>(light, "intensity", 2.0f);
  rig.plugins.set<DefIntParam>(light, "photons", 20000);
  rig.fd.camTransform = Transform(Matrix(), Vector(0.6f, 0, 2));
  rig.sd.params.dmcgi.subdivs = 2;
  rig.sd.params.lightCache.subdivs = 50;
  rig.engines(GI_ENGINE_PHOTON_MAP, GI_ENGINE_BRUTE_FORCE);
  const Image brute = rig.render();
  ASSERT_GT(mean(brute), 0.01);
  rig.engines(GI_ENGINE_PHOTON_MAP, GI_ENGINE_LIGHT_CACHE);
  const Image cache = rig.render();
  EXPECT_TRUE(rig.progress.warnings.empty()) << rig.progress.warnings.front();
  ASSERT_NE(rig.engine(), nullptr);
  EXPECT_EQ(rig.engine()->lastPrepassPaths(), 0);
  EXPECT_EQ(rig.cachePoints(), 0);
  EXPECT_EQ(cache, brute);

  rig.sd.params.photonMap.retrace_corners = 0.3f;
  rig.render();
  EXPECT_EQ(rig.engine()->lastPrepassPaths(), 50 * 50);
  EXPECT_GT(rig.cachePoints(), 0);
}

TEST(LightCacheRender, AClosedEmittingBoxShowsTheGeometricSeries) {
  // Six walls of albedo rho emitting Le: Le (1 + rho + rho^2 + ...).
  const float Le = 0.25f, rho = 0.5f;
  Rig rig(16);
  ASSERT_TRUE(rig.ready());
  rig.emittingBox(rho, Le);
  rig.sd.params.lightCache.depth = 100;
  rig.sd.params.lightCache.subdivs = 40;
  rig.sd.params.dmcgi.subdivs = 3;
  const double series = boxSeries(Le, rho, 101);
  for (int primary : {GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE}) {
    rig.engines(primary, GI_ENGINE_LIGHT_CACHE);
    const Image box = rig.render();
    EXPECT_NEAR(mean(box), series, 0.02 * series) << "primary engine " << primary;
  }
  // Adaptive sampling: the box's light is the same everywhere, so after the
  // first pass the paths end at their first hit.
  rig.sd.params.lightCache.adaptive_sampling = 1;
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_LIGHT_CACHE);
  const Image adaptive = rig.render();
  EXPECT_LT(rig.engine()->lastPrepassPaths(), 40 * 40 * 3 / 4);
  EXPECT_NEAR(mean(adaptive), series, 0.02 * series);
}

TEST(LightCacheRender, EveryEnginePairShowsEveryBounceOfAUniformEnclosure) {
  // Six walls of albedo 0.5 emitting L: L / (1 - 0.5) = 2 L wherever the
  // camera looks, with every primary and secondary engine of the options
  // (the photon map has no light to send photons here), at the DMC
  // sampler's default adaptivity: the runs stop at their minimum, the
  // estimate stays the sum of all bounces.
  const float Le = 0.25f, rho = 0.5f;
  Rig rig(16);
  ASSERT_TRUE(rig.ready());
  rig.emittingBox(rho, Le);
  rig.sd.params.dmcSampler.adaptive_amount = 0.85f;
  rig.sd.params.dmcSampler.adaptive_threshold = 0.01f;
  rig.sd.params.dmcSampler.adaptive_min_samples = 8;
  rig.sd.params.dmcgi.subdivs = 4;
  rig.sd.params.dmcgi.depth = 100;
  rig.sd.params.lightCache.depth = 100;
  rig.sd.params.lightCache.subdivs = 30;
  rig.coarseIrradianceMap();
  const double expected = Le / (1.0 - rho);
  for (int primary : {GI_ENGINE_IRRADIANCE_MAP, GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE})
    for (int secondary : {GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE}) {
      rig.engines(primary, secondary);
      const Image box = rig.render();
      EXPECT_NEAR(mean(box), expected, 0.02 * expected) << "engines " << primary << " + " << secondary;
      EXPECT_TRUE(rig.progress.warnings.empty()) << rig.progress.warnings.front();
    }
  // The cache's own paths follow every bounce whatever the secondary
  // engine, the photon map (without photons here) included.
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_PHOTON_MAP);
  EXPECT_NEAR(mean(rig.render()), expected, 0.02 * expected) << "light cache + photon map";
}

TEST(LightCacheRender, EachPairCoversTheBouncesOfItsRowOnTheGIPage) {
  // Six walls of albedo rho emitting Le: n bounces show Le (1 + rho + ... +
  // rho^n), exactly (every GI ray meets a wall of the same light). With
  // secondary none every primary engine gives the first bounce; brute force
  // and the irradiance map with brute force behind them the first and
  // dmcgi.depth more; the light cache as secondary its own estimate
  // whatever dmcgi.depth, and with a small depth (the points mixing the
  // samples of every depth of the prepass paths, a deeper sample with fewer
  // bounces left) more than that depth but not every bounce. (Every bounce
  // at the cache's depth 100: EveryEnginePairShowsEveryBounceOfAUniform-
  // Enclosure; the photon map's rows: photonmap_render_test.)
  const float Le = 0.25f, rho = 0.5f;
  Rig rig(8);
  ASSERT_TRUE(rig.ready());
  rig.emittingBox(rho, Le);
  rig.sd.params.dmcgi.subdivs = 4;
  rig.sd.params.lightCache.subdivs = 20;
  rig.sd.params.lightCache.num_passes = 1;
  rig.coarseIrradianceMap();
  auto bounces = [&](int n) { return boxSeries(Le, rho, n); };
  const int none = 0, irradiance = GI_ENGINE_IRRADIANCE_MAP, brute = GI_ENGINE_BRUTE_FORCE,
            cache = GI_ENGINE_LIGHT_CACHE;
  struct Case {
    int primary, secondary, giDepth, cacheDepth, bounces;
  } cases[] = {
      {brute, none, 3, 3, 1}, {irradiance, none, 3, 3, 1}, {cache, none, 3, 3, 1},
      {brute, brute, 2, 3, 3}, {irradiance, brute, 2, 3, 3},
  };
  for (const Case &c : cases) {
    rig.engines(c.primary, c.secondary);
    rig.sd.params.dmcgi.depth = c.giDepth;
    rig.sd.params.lightCache.depth = c.cacheDepth;
    EXPECT_NEAR(mean(rig.render()), bounces(c.bounces), 1e-3 * Le) << "engines " << c.primary << " + " << c.secondary;
  }
  rig.sd.params.lightCache.depth = 2;
  for (int primary : {brute, cache}) {
    rig.engines(primary, cache);
    rig.sd.params.dmcgi.depth = 1;
    const double shallow = mean(rig.render());
    rig.sd.params.dmcgi.depth = 5;
    const double deep = mean(rig.render());
    SCOPED_TRACE(primary);
    EXPECT_NEAR(shallow, deep, 1e-3 * deep);
    EXPECT_GT(shallow, bounces(2) + 0.02 * Le);
    EXPECT_LT(shallow, bounces(3));
  }
}

TEST(LightCacheRender, ProgressivePathTracingConvergesToBruteForce) {
  Corner rig(16);
  ASSERT_TRUE(rig.ready());
  const int referenceRays = 24 * 24;
  rig.sd.params.dmcgi.subdivs = 24;  // 576 rays: the reference's own noise is far below the others
  const Image ref = rig.reference();
  rig.sd.params.lightCache.mode = 3;
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE);
  double last = 0;
  for (int passes : {2, 8, 32}) {
    rig.sd.params.lightCache.num_passes = passes;
    const Image pt = rig.render();
    EXPECT_EQ(rig.cachePoints(), 0) << "no cache in path tracing";
    const double err = rmsError(pt, ref);
    EXPECT_NEAR(mean(pt), mean(ref), 0.02 * mean(ref)) << passes;
    // The error falls at least as 1 / sqrt(passes). Against the reference
    // a pixel's error holds the reference's noise too: at most
    // sqrt(v / passes + v / 576) where the first bounce's v per ray is
    // the same, so four times the passes should take the error to at most
    // rho = sqrt((1 / passes + 1 / 576) / (4 / passes + 1 / 576)) of
    // itself, about a half. An rms over the image's N pixels estimates the
    // pixels' error with a relative spread of about 1 / sqrt(2 N)
    // (independent pixels), a ratio of two of them with 1 / sqrt(N): four
    // of those on top bound the measured ratio.
    if (last > 0) {
      const double rho = std::sqrt((1.0 / passes + 1.0 / referenceRays) / (4.0 / passes + 1.0 / referenceRays));
      EXPECT_LT(err, rho * (1.0 + 4.0 / std::sqrt(double(pt.size()))) * last) << passes;
      EXPECT_GT(err, 0.2 * last) << passes;
    }
    last = err;
  }
}

// A render node renders with the cache its host computed for the frame
// (the host sends the .lmlmap bytes): no path of its own, the host's image
// bit for bit; a cache it cannot read is warned about and computed anew.
TEST(LightCacheRender, ANodeTakesTheHostsCacheBitForBit) {
  Corner rig;
  ASSERT_TRUE(rig.ready());
  rig.sd.params.lightCache.subdivs = 60;
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE);
  const std::string saved = tempPath("host.lmlmap");
  rig.sd.params.lightCache.auto_save = 1;
  rig.sd.params.lightCache.auto_save_file.set(saved.c_str());
  const Image host = rig.render();
  ASSERT_GT(rig.engine()->lastPrepassPaths(), 0);
  std::ifstream in(saved, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), LightCacheMap::kHeaderBytes);
  std::remove(saved.c_str());

  rig.renderer.setServingPeer(true);
  struct Case {
    std::vector<uint8_t> cache;
    bool taken;
  } cases[] = {{bytes, true},
               {std::vector<uint8_t>(bytes.begin(), bytes.end() - 5), false},
               {std::vector<uint8_t>(bytes.size(), 0), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.taken ? "the host's cache" : "a damaged cache");
    ASSERT_EQ(rig.manager.installEngine(GI_ENGINE_LIGHT_CACHE, new LightCacheEngine()), 1);
    rig.renderer.setHostFrameCaches({{GI_ENGINE_LIGHT_CACHE, c.cache}});
    const Image node = rig.render();
    if (c.taken) {
      EXPECT_EQ(rig.engine()->lastPrepassPaths(), 0);
      EXPECT_TRUE(rig.progress.warnings.empty());
    } else {
      EXPECT_GT(rig.engine()->lastPrepassPaths(), 0);
      ASSERT_EQ(rig.progress.warnings.size(), 1u);
      EXPECT_NE(rig.progress.warnings[0].find("The host's light cache cannot be used"), std::string::npos);
    }
    ASSERT_EQ(node.size(), host.size());
    EXPECT_EQ(std::memcmp(node.data(), host.data(), host.size() * sizeof(double)), 0);
  }
  rig.renderer.setHostFrameCaches({});
  rig.renderer.setServingPeer(false);
  EXPECT_FALSE(std::ifstream(saved).good()) << "a node saves nothing";
}

TEST(LightCacheRender, SaveLoadRenderGivesTheSameImageAndBadFilesAreRecomputed) {
  Corner rig;
  ASSERT_TRUE(rig.ready());
  rig.sd.params.lightCache.subdivs = 60;
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE);
  const std::string saved = tempPath("saved.lmlmap"), autoSaved = tempPath("auto.lmlmap");
  rig.sd.params.lightCache.auto_save = 1;
  rig.sd.params.lightCache.auto_save_file.set(autoSaved.c_str());
  const Image first = rig.render();
  ASSERT_EQ(rig.manager.saveLightCache(saved.c_str()), 0);
  int32_t samples = 0;
  uint32_t bytes = 0;
  rig.engine()->getCacheInfo(samples, bytes);
  EXPECT_EQ(samples, rig.cachePoints());
  EXPECT_GT(bytes, 0u);
  std::ifstream in(saved, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), LightCacheMap::kHeaderBytes + size_t(samples) * LightCacheMap::kPointBytes);
  std::ifstream in2(autoSaved, std::ios::binary);
  const std::vector<char> autoFile((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  EXPECT_EQ(autoFile, file) << "auto-save wrote the same cache";

  // A reset empties the cache; loading the file brings its image back.
  rig.manager.resetLightCache();
  EXPECT_EQ(rig.cachePoints(), 0);
  EXPECT_EQ(rig.manager.saveLightCache(tempPath("none.lmlmap").c_str()), 0);
  EXPECT_FALSE(std::ifstream(tempPath("none.lmlmap")).good()) << "nothing to save, nothing written";
  // A fresh engine, as in a new session: nothing of the first render's
  // camera is left in it, the loaded cache takes the screen scale anew.
  ASSERT_EQ(rig.manager.installEngine(GI_ENGINE_LIGHT_CACHE, new LightCacheEngine()), 1);
  rig.sd.params.lightCache.auto_save = 0;
  rig.sd.params.lightCache.mode = 2;
  rig.sd.params.lightCache.file.set(saved.c_str());
  const Image loaded = rig.render();
  EXPECT_TRUE(rig.progress.warnings.empty());
  EXPECT_EQ(rig.cachePoints(), samples);
  ASSERT_EQ(loaded.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(loaded[i], first[i], 1e-6) << i;

  // Truncated, foreign and missing files: refused by name, computed anew.
  const std::string truncated = tempPath("truncated.lmlmap"), foreign = tempPath("foreign.lmlmap");
  std::ofstream(truncated, std::ios::binary).write(file.data(), std::streamsize(file.size() - 7));
  std::ofstream(foreign, std::ios::binary) << "P6 2 2 255 not a light cache";
  for (const std::string &bad : {truncated, foreign, tempPath("missing.lmlmap")}) {
    rig.sd.params.lightCache.file.set(bad.c_str());
    const Image again = rig.render();
    ASSERT_EQ(rig.progress.warnings.size(), 1u) << bad;
    EXPECT_NE(rig.progress.warnings[0].find("\"" + bad + "\""), std::string::npos) << rig.progress.warnings[0];
    EXPECT_NE(rig.progress.warnings[0].find("computed anew"), std::string::npos);
    EXPECT_EQ(rig.engine()->lastPrepassPaths(), 60 * 60);
    EXPECT_LT(worstBlock(again, first, rig.size), 0.05);
  }
  // dont_delete off: nothing is kept after the render.
  rig.sd.params.lightCache.mode = 0;
  rig.sd.params.lightCache.dont_delete = 0;
  rig.render();
  EXPECT_EQ(rig.cachePoints(), 0);
  for (const std::string &f : {saved, autoSaved, truncated, foreign}) std::remove(f.c_str());
}

// The cache a prepass makes, and the image made from it, are the same
// bytes whatever the number of threads that followed its paths and however
// their chunks of paths interleaved.
TEST(LightCacheRender, TheCacheAndTheImageDoNotDependOnTheThreadCount) {
  Corner rig;
  ASSERT_TRUE(rig.ready());
  rig.sd.params.lightCache.subdivs = 60;
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_BRUTE_FORCE);
  auto cacheFile = [&](int threads, Image &image) {
    rig.sd.maxThreads = threads;
    image = rig.render();
    const std::string path = tempPath(("threads" + std::to_string(threads) + ".lmlmap").c_str());
    EXPECT_EQ(rig.manager.saveLightCache(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
  };
  Image one, image;
  const std::vector<char> cache = cacheFile(1, one);
  ASSERT_GT(cache.size(), LightCacheMap::kHeaderBytes);
  for (int threads : {2, 8, 8, 8}) {
    EXPECT_TRUE(cacheFile(threads, image) == cache) << threads << " threads";
    EXPECT_TRUE(image == one) << threads << " threads";
  }
}

TEST(LightCacheRender, WallsBackToBackWithDifferentSurfaceIdsDoNotLeak) {
  // A lit room (x < 0: floor and wall of id 1, a light) and a dark room
  // (x > 0: floor and wall of id 2) with walls back to back between them.
  // Brute force gives the dark room nothing; its floor faces the same way as
  // the lit floor beside it, so only the ids keep the cache apart.
  Rig rig(16);
  ASSERT_TRUE(rig.ready());
  const Vector up(0, 0, 1), east(1, 0, 0);
  rig.plane(Vector(0, 0, 0), -east, Color(0.8f), Color(0.0f), 1);
  rig.plane(Vector(0.002f, 0, 0), east, Color(0.8f), Color(0.0f), 2);
  rig.plane(Vector(0, 0, 0), up, Color(0.8f), Color(0.0f), 1, east);
  rig.plane(Vector(0, 0, 0.0005f), up, Color(0.8f), Color(0.0f), 2, -east);
  rig.light(Vector(-1, 0, 1), 5.0f);
  LumoParams::LightCache &lc = rig.sd.params.lightCache;
  lc.world_scale = 1;
  lc.sample_size = 0.05f;
  lc.filter_type = LC_FILTER_FIXED;
  lc.filter_size = 0.5f;
  lc.subdivs = 40;
  lc.depth = 8;
  lc.mode = 1;  // one cache over both frames
  rig.engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_LIGHT_CACHE);
  // Frame 0 looks down on the lit room, frame 1 on the dark one, with the
  // cache of the lit room kept.
  const Transform views[2] = {Transform(Matrix(), Vector(-0.4f, 0, 1.5f)), Transform(Matrix(), Vector(0.4f, 0, 1.5f))};
  rig.sd.globalLightManager = &rig.manager;
  int ok = rig.renderer.beginSequence(&rig.sd);
  Image frames[2];
  for (int frame = 0; frame < 2; ++frame) {
    rig.fd.currentFrame = frame;
    rig.fd.camTransform = views[frame];
    ok &= rig.renderer.beginFrame(&rig.fd);
    ok &= rig.renderer.renderImage();
    ok &= rig.renderer.endFrame();
    frames[frame] = rig.image();
  }
  ok &= rig.renderer.endSequence();
  ASSERT_EQ(ok, 1);
  EXPECT_GT(mean(frames[0]), 0.05) << "the lit room";
  int lit = 0;
  const std::shared_ptr<const LightCacheMap> cache = rig.engine()->keptCache();
  ASSERT_NE(cache, nullptr);
  for (const LightCachePoint &q : cache->points())
    lit += q.surfaceId == 1 && q.normal.z > 0.9f && q.position.x > -0.5f && q.mean.intensity() > 0.01f;
  EXPECT_GT(lit, 10) << "the cache holds the lit floor beside the walls";
  for (double v : frames[1]) ASSERT_LT(v, 1e-6) << "the dark room";
}

TEST(LightCacheRender, FlyThroughReusesTheCacheOverTheFrames) {
  Corner rig;
  ASSERT_TRUE(rig.ready());
  rig.sd.params.lightCache.subdivs = 60;
  rig.engines(GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE);
  rig.sd.params.dmcgi.subdivs = 4;
  // Three frames of a camera that moves a little, for each mode.
  auto sequence = [&](int mode, int frames, std::vector<int64_t> &paths) {
    rig.sd.params.lightCache.mode = mode;
    rig.sd.globalLightManager = &rig.manager;
    int ok = rig.renderer.beginSequence(&rig.sd);
    for (int frame = 0; frame < frames; ++frame) {
      rig.fd.currentFrame = frame;
      rig.fd.camTransform = Transform(Matrix(), Vector(0.6f + 0.1f * frame, 0, 2));
      ok &= rig.renderer.beginFrame(&rig.fd);
      ok &= rig.renderer.renderImage();
      paths.push_back(rig.engine()->lastPrepassPaths());
      ok &= rig.renderer.endFrame();
    }
    ok &= rig.renderer.endSequence();
    EXPECT_EQ(ok, 1);
    return rig.cachePoints();
  };
  std::vector<int64_t> single, fly, first;
  sequence(0, 3, single);
  const int flyPoints = sequence(1, 3, fly);
  const int firstPoints = sequence(1, 1, first);
  for (int64_t n : single) EXPECT_EQ(n, 60 * 60);
  EXPECT_EQ(fly[0], 60 * 60);
  for (int f = 1; f < 3; ++f) {
    EXPECT_LT(fly[size_t(f)], fly[0] / 2) << "frame " << f << " follows paths only where the cache is new";
    EXPECT_GT(fly[size_t(f)], 0) << "frame " << f << " sees something new";
  }
  // One cache over the three views: the first frame's cache and what the
  // next two frames' paths add to it. (A single view's cache holds about as
  // many points as the first frame's: which is larger follows the paths'
  // noise.)
  EXPECT_GT(flyPoints, firstPoints) << "one cache over the three views";
}

TEST(LightCacheRender, GlossyRaysLookUpTheCacheWhenAskedTo) {
  // A glossy floor reflecting a diffuse wall: the wall's GI seen in the
  // floor belongs to the primary engine unless the cache answers glossy rays.
  Corner rig(16);
  ASSERT_TRUE(rig.ready());
  rig.plugins.set<DefIntParam>(rig.plane(Vector(0, 0, 0.001f), Vector(0, 0, 1), Color(0.8f)), "glossy", 1);
  rig.sd.params.dmcgi.subdivs = 6;
  rig.sd.params.dmcgi.depth = 3;
  rig.sd.params.lightCache.depth = 3;
  rig.sd.params.lightCache.subdivs = 80;
  const Image ref = rig.reference();
  ASSERT_GT(mean(ref), 0.02);
  rig.engines(GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE);
  rig.sd.params.lightCache.use_for_glossy_rays = 1;
  const Image glossy = rig.render();
  EXPECT_NEAR(mean(glossy), mean(ref), 0.03 * mean(ref));
  EXPECT_LT(worstBlock(glossy, ref, rig.size), 0.05);

  // A cache whose every point holds 5: the glossy rays' lookups show it in
  // the floor's reflections.
  const std::string bright = tempPath("bright.lmlmap");
  ASSERT_EQ(rig.manager.saveLightCache(bright.c_str()), 0);
  std::ifstream in(bright, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const float five = 5.0f;
  for (size_t at = LightCacheMap::kHeaderBytes; at + LightCacheMap::kPointBytes <= file.size();
       at += LightCacheMap::kPointBytes)
    for (int k = 0; k < 3; ++k) std::memcpy(&file[at + 32 + 4 * size_t(k)], &five, 4);
  std::ofstream(bright, std::ios::binary).write(file.data(), std::streamsize(file.size()));
  rig.sd.params.lightCache.mode = 2;
  rig.sd.params.lightCache.file.set(bright.c_str());
  const Image used = rig.render();
  EXPECT_TRUE(rig.progress.warnings.empty());
  rig.sd.params.lightCache.use_for_glossy_rays = 0;
  const Image off = rig.render();
  EXPECT_GT(mean(used), 1.5 * mean(off)) << "the glossy reflections show the cache, without the switch they do not";
  std::remove(bright.c_str());
}

TEST(LightCacheRender, TwoRendersOnOneManagerKeepTheirOwnCaches) {
  // Two closed emitting boxes of different emission rendered at once
  // through one manager, the light cache answering every bounce: each image
  // shows its own series.
  const float rho = 0.5f, emission[2] = {0.25f, 0.05f};
  Rig a(16), b(16);
  ASSERT_TRUE(a.ready());
  b.shared = &a.manager;
  Rig *rigs[2] = {&a, &b};
  const Vector axes[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  for (int i = 0; i < 2; ++i) {
    for (const Vector &ax : axes) {
      rigs[i]->plane(ax, -ax, Color(rho), Color(emission[i]));
      rigs[i]->plane(-ax, ax, Color(rho), Color(emission[i]));
    }
    rigs[i]->sd.params.lightCache.depth = 100;
    rigs[i]->sd.params.lightCache.subdivs = 30;
    rigs[i]->sd.params.dmcgi.subdivs = 3;
    rigs[i]->engines(GI_ENGINE_LIGHT_CACHE, GI_ENGINE_LIGHT_CACHE);
  }
  for (int round = 0; round < 3; ++round) {
    Image images[2];
    std::thread other([&] { images[1] = b.render(); });
    images[0] = a.render();
    other.join();
    for (int i = 0; i < 2; ++i) {
      const double series = emission[i] / (1.0 - rho);
      EXPECT_NEAR(mean(images[i]), series, 0.02 * series) << "render " << i << " round " << round;
    }
  }
  EXPECT_GT(a.cachePoints(), 0) << "the cache of the last render is kept";
}
