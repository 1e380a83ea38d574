// The irradiance map as the primary GI engine in renders through the driver:
// against brute force in a lit corner, the white furnace, a closed emitting
// box against the geometric series, where the samples go, the same map
// whatever the number of threads, the auto-saved file and its reuse, reset
// and recovery from a damaged file, a light that stores its light with the
// map, two renders on one manager, a failed prepass, multipass and the
// calculation phase shown in the frame buffer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "c5render.h"
#include "lumo/framebuffer.h"
#include "lumo/globallight.h"
#include "lumo/irradiancemap.h"
#include "lumo/lumoplugin.h"
#include "sdk/defparams.h"
#include "sdk/irrmap/irrmapfile.h"
#include "sdk/pluginmanager.h"
#include "sdk/pstream.h"

using namespace LmUtils;

namespace {

using C5Render::expectClose;
using C5Render::mean;
using C5Render::Render;

// Samples of the manager's map, through its save.
std::vector<IrradianceSample> savedSamples(DefaultGlobalLightManager &manager, const std::string &path) {
  std::vector<IrradianceSample> out;
  {
    PFileStream f;
    EXPECT_EQ(f.openForWrite(path.c_str(), 0), 0);
    EXPECT_EQ(manager.saveIrradianceMap(f, nullptr), 0);
    f.close();
  }
  IrradianceMap *map = newDefaultIrradianceMap();
  EXPECT_EQ(map->load(path.c_str(), 0), 0);
  struct Collect : SampleCallback {
    std::vector<IrradianceSample> *out;
    int visit(const IrradianceSample &s) override {
      out->push_back(s);
      return 1;
    }
  } collect;
  collect.out = &out;
  map->enumerate(0, &collect);
  deleteDefaultIrradianceMap(map);
  return out;
}

std::string tempDir() {
  char tmpl[] = "/tmp/lumo_irrmap_XXXXXX";
  const char *d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

std::vector<unsigned char> fileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The corner under a point light (false when the fixtures are missing).
bool litCorner(Render &r) {
  r.corner();
  LumoPluginInterface *light = r.plugins.make("C3PointLight");
  if (!light) return false;
  r.plugins.set<DefVectorParam>(light, "position", Vector(0.3f, -0.2f, 1.2f));
  r.plugins.set<DefFloatParam>(light, "intensity", 2.0f);
  return true;
}

// The corner under a light that can store its light with the map (null when
// the fixtures are missing).
LumoPluginInterface *storingLightCorner(Render &r) {
  r.corner();
  LumoPluginInterface *light = r.plugins.make("C5StoringLight");
  if (!light) return nullptr;
  r.plugins.set<DefVectorParam>(light, "position", Vector(0.4f, -0.2f, 1.5f));
  r.plugins.set<DefFloatParam>(light, "intensity", 3.0f);
  return light;
}

}  // namespace

TEST(IrradianceMapRender, MatchesBruteForceInALitCornerUnderTheSky) {
  const int size = 32;
  Render r(size);
  ASSERT_TRUE(litCorner(r));
  r.sd.slots[SequenceDataBgMap::kGI].color = Color(1.0f);

  // Default map settings.
  const std::vector<float> map = r.render();
  EXPECT_EQ(r.prepasses(), 4) << "rates -3 to 0";
  EXPECT_GT(r.mapSamples(), 0);
  EXPECT_TRUE(r.progress.warnings.empty()) << r.progress.warnings[0];

  r.sd.params.gi.primary_engine = GI_ENGINE_BRUTE_FORCE;
  r.sd.params.dmcgi.subdivs = 24;
  const std::vector<float> brute = r.render();
  expectClose(map, brute, size, 0.01, 0.05, "map against brute force");
}

TEST(IrradianceMapRender, FurnaceAndClosedEmittingBox) {
  {
    // A white floor under a sky of radiance 1: radiance 1 everywhere.
    const int size = 16;
    Render r(size);
    r.plane("C3Plane", Vector(0, 0, 0), Vector(0, 0, 1), 1.0f);
    r.sd.slots[SequenceDataBgMap::kGI].color = Color(1.0f);
    r.sd.params.irradianceMap.subdivs = 16;
    const std::vector<float> image = r.render();
    for (size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(image[i], 1.0f, 0.01f) << i;
  }
  {
    // Six walls emitting Le with albedo rho around the camera: the first
    // bounce from the map, depth more from brute force:
    // Le (1 + rho + ... + rho^(depth + 1)).
    const int size = 16;
    const float Le = 0.5f, rho = 0.5f;
    Render r(size);
    const Vector n[6] = {Vector(0, 0, 1), Vector(0, 0, -1), Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0)};
    const Vector p[6] = {Vector(0, 0, 0), Vector(0, 0, 4), Vector(-3, 0, 0), Vector(3, 0, 0), Vector(0, -3, 0), Vector(0, 3, 0)};
    for (int i = 0; i < 6; ++i) {
      LumoPluginInterface *w = r.plane("C5Plane", p[i], n[i], rho);
      ASSERT_NE(w, nullptr);
      r.plugins.set<DefFloatParam>(w, "emission", Le);
    }
    r.sd.params.dmcgi.depth = 3;
    r.sd.params.irradianceMap.subdivs = 20;
    const std::vector<float> image = r.render();
    double expected = 0, term = Le;
    for (int k = 0; k <= r.sd.params.dmcgi.depth + 1; ++k, term *= rho) expected += term;
    EXPECT_NEAR(mean(image, size, 0, 0, size, size), expected, 0.02 * expected);
  }
}

TEST(IrradianceMapRender, SamplesCrowdTheCornerAndGrowWithTheMaxRate) {
  const int size = 32;
  Render r(size);
  r.skyCorner(16);
  const std::string dir = tempDir();
  int32_t counts[2];
  std::vector<IrradianceSample> full;
  for (int maxRate : {-1, 0}) {
    r.sd.params.irradianceMap.max_rate = maxRate;
    r.render();
    counts[maxRate + 1] = r.mapSamples();
    full = savedSamples(r.manager, dir + "/m.lmmap");
    EXPECT_EQ(int32_t(full.size()), counts[maxRate + 1]);
  }
  EXPECT_GT(counts[1], counts[0]) << "a finer last prepass adds samples";
  // Floor samples in a strip along the wall at x = 1 and in a strip of the
  // same size in the open.
  int nearWall = 0, open = 0;
  for (const IrradianceSample &s : full) {
    if (s.normal[2] < 0.9f || s.position[1] > 0.6f || s.position[1] < -0.6f) continue;
    if (s.position[0] > 0.8f && s.position[0] < 1.0f) ++nearWall;
    if (s.position[0] > 0.2f && s.position[0] < 0.4f) ++open;
  }
  EXPECT_GT(nearWall, 2 * open) << nearWall << " " << open;
  std::remove((dir + "/m.lmmap").c_str());
  rmdir(dir.c_str());
}

TEST(IrradianceMapRender, TheMapAndTheImageDoNotDependOnTheNumberOfThreads) {
  // The threads take the prepass rows as they come free and the new samples
  // join the map in row order: one thread and several make the same samples
  // in the same store order, and the same image.
  const int size = 32;
  Render r(size);
  r.skyCorner(8);
  const std::string dir = tempDir();
  std::vector<IrradianceSample> maps[2];
  std::vector<float> images[2];
  const int threads[2] = {1, 5};
  for (int i = 0; i < 2; ++i) {
    r.sd.maxThreads = threads[i];
    images[i] = r.render();
    maps[i] = savedSamples(r.manager, dir + "/m.lmmap");
  }
  ASSERT_GT(maps[0].size(), 0u);
  ASSERT_EQ(maps[0].size(), maps[1].size());
  size_t differ = 0;
  for (size_t k = 0; k < maps[0].size(); ++k) differ += std::memcmp(&maps[0][k], &maps[1][k], sizeof(IrradianceSample)) != 0;
  EXPECT_EQ(differ, 0u) << "of " << maps[0].size() << " samples";
  EXPECT_EQ(images[0], images[1]);
  std::remove((dir + "/m.lmmap").c_str());
  rmdir(dir.c_str());
}

TEST(IrradianceMapRender, RatesAboveWhatTheImageAllowsAreClamped) {
  // The options allow rates up to 100 (the settings clamp them to 30):
  // 2^30 times the image size would not even fit an int. The prepasses stop
  // at rate 2 (16 prepass samples a pixel) and a minimum above it is
  // lowered to it.
  const int size = 16;
  Render r(size);
  r.skyCorner(8);
  struct Case {
    int minRate, maxRate, passes;
  } cases[] = {{-1, 2, 4}, {-1, 30, 4}, {-1, 100, 4}, {25, 30, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.minRate) + " " + std::to_string(c.maxRate));
    r.sd.params.irradianceMap.min_rate = c.minRate;
    r.sd.params.irradianceMap.max_rate = c.maxRate;
    r.progress.infos.clear();
    r.render();
    int passes = 0;
    for (const std::string &line : r.progress.infos) {
      int n = 0, count = 0;
      if (std::sscanf(line.c_str(), "[IrradianceMap] Prepass %d of %d", &n, &count) == 2) {
        ++passes;
        EXPECT_EQ(count, c.passes) << line;
      }
    }
    EXPECT_EQ(passes, c.passes);
    EXPECT_GT(r.mapSamples(), 0);
  }
}

TEST(IrradianceMapRender, AutoSaveLoadResetAndADamagedFile) {
  const int size = 24;
  const std::string dir = tempDir();
  const std::string saved = dir + "/auto.lmmap", copy = dir + "/copy.lmmap";
  std::vector<float> first;
  int32_t count = 0;
  {
    Render r(size);
    r.skyCorner(16);
    r.sd.params.irradianceMap.auto_save = 1;
    r.sd.params.irradianceMap.auto_save_file.set(saved.c_str());
    first = r.render();
    count = r.mapSamples();
    ASSERT_GT(count, 0);
    const std::vector<unsigned char> bytes = fileBytes(saved);
    ASSERT_EQ(bytes.size(), 8u + 84u * uint32_t(count));
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24, 0xA0000u);
    EXPECT_EQ(int32_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24), count);
    // Reset empties the kept map.
    r.manager.resetIrradianceMap();
    EXPECT_EQ(r.mapSamples(), 0);
  }
#ifdef LUMO_SAMPLEGLASS
  {
    const std::string cmd = std::string(LUMO_SAMPLEGLASS) + " -load " + saved + " -save " + copy + " -nodisplay";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(fileBytes(copy), fileBytes(saved)) << "the viewer rewrites the file byte for byte";
  }
#endif
  {
    // From file: no prepass, the same image.
    Render r(size);
    r.corner();
    r.sd.slots[SequenceDataBgMap::kGI].color = Color(1.0f);
    r.sd.params.irradianceMap.mode = 2;
    r.sd.params.irradianceMap.file.set(saved.c_str());
    const std::vector<float> again = r.render();
    EXPECT_EQ(r.prepasses(), 0);
    EXPECT_TRUE(r.progress.warnings.empty());
    EXPECT_EQ(r.mapSamples(), count);
    expectClose(again, first, size, 0.005, 0.01, "map from file");

    // A damaged file: a warning with its name, and the map is computed anew.
    {
      std::vector<unsigned char> bytes = fileBytes(saved);
      bytes.resize(bytes.size() - 40);
      std::ofstream(saved, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
    }
    r.sd.params.irradianceMap.subdivs = 16;
    const std::vector<float> recomputed = r.render();
    ASSERT_EQ(r.progress.warnings.size(), 1u);
    EXPECT_NE(r.progress.warnings[0].find(saved), std::string::npos) << r.progress.warnings[0];
    EXPECT_EQ(r.prepasses(), 4);
    EXPECT_GT(r.mapSamples(), 0);
    expectClose(recomputed, first, size, 0.01, 0.05, "recomputed map");
  }
  std::remove(saved.c_str());
  std::remove(copy.c_str());
  rmdir(dir.c_str());
}

// A render node renders with the map its host computed for the frame (the
// host sends the samples' records in store order): no prepass of its own,
// the host's image bit for bit; records it cannot take are warned about and
// the map is computed anew.
TEST(IrradianceMapRender, ANodeTakesTheHostsMapBitForBit) {
  const int size = 24;
  const std::string dir = tempDir();
  const std::string saved = dir + "/host.lmmap";
  Render r(size);
  r.skyCorner(16);
  r.sd.params.irradianceMap.auto_save = 1;
  r.sd.params.irradianceMap.auto_save_file.set(saved.c_str());
  const std::vector<float> host = r.render();
  EXPECT_EQ(r.prepasses(), 4);
  const std::vector<unsigned char> file = fileBytes(saved);
  ASSERT_GT(file.size(), 8u);
  const std::vector<uint8_t> records(file.begin() + 8, file.end());  // after the version and count
  std::remove(saved.c_str());
  r.renderer.setServingPeer(true);
  const struct {
    std::vector<uint8_t> map;
    bool taken;
  } cases[] = {{records, true}, {std::vector<uint8_t>(records.begin(), records.end() - 40), false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.taken ? "the host's map" : "a map cut short");
    r.renderer.setHostFrameCaches({{GI_ENGINE_IRRADIANCE_MAP, c.map}});
    const std::vector<float> node = r.render();
    EXPECT_EQ(r.prepasses(), c.taken ? 0 : 4);
    EXPECT_EQ(r.progress.warnings.size(), c.taken ? 0u : 1u);
    if (!c.taken && !r.progress.warnings.empty()) {
      EXPECT_NE(r.progress.warnings[0].find("The host's map cannot be used"), std::string::npos);
    }
    ASSERT_EQ(node.size(), host.size());
    EXPECT_EQ(std::memcmp(node.data(), host.data(), host.size() * sizeof(float)), 0);
  }
  r.renderer.setHostFrameCaches({});
  r.renderer.setServingPeer(false);
  EXPECT_FALSE(std::ifstream(saved).good()) << "a node saves nothing";
  rmdir(dir.c_str());
}

TEST(IrradianceMapRender, ALightThatStoresWithTheMapMatchesItsDirectRender) {
  const int size = 32;
  Render r(size);
  LumoPluginInterface *light = storingLightCorner(r);
  ASSERT_NE(light, nullptr);
  r.sd.params.irradianceMap.subdivs = 16;
  const std::vector<float> direct = r.render();
  r.plugins.set<DefIntParam>(light, "store", 1);
  const std::vector<float> stored = r.render();
  expectClose(stored, direct, size, 0.02, 0.05, "stored light");
  // The stored light is in the samples.
  const std::string dir = tempDir();
  const std::vector<IrradianceSample> samples = savedSamples(r.manager, dir + "/s.lmmap");
  int lit = 0;
  for (const IrradianceSample &s : samples) lit += s.color2 != 0;
  EXPECT_GT(lit, 0);
  std::remove((dir + "/s.lmmap").c_str());
  rmdir(dir.c_str());
}

TEST(IrradianceMapRender, TwoRendersOnOneManagerKeepTheirOwnMaps) {
  // Two white furnaces of different sky radiance rendered at once through
  // one manager: each image shows its own sky.
  const int size = 16;
  Render a(size), b(size);
  b.shared = &a.manager;
  const float sky[2] = {1.0f, 0.25f};
  Render *renders[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    renders[i]->plane("C3Plane", Vector(0, 0, 0), Vector(0, 0, 1), 1.0f);
    renders[i]->sd.slots[SequenceDataBgMap::kGI].color = Color(sky[i]);
    renders[i]->sd.params.irradianceMap.subdivs = 12;
    renders[i]->sd.params.irradianceMap.min_rate = -2;
  }
  for (int round = 0; round < 3; ++round) {
    int ok[2] = {0, 0};
    std::thread other([&] { ok[1] = b.renderFrame(); });
    ok[0] = a.renderFrame();
    other.join();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(ok[i], 1) << "render " << i;
      const std::vector<float> image = renders[i]->image();
      EXPECT_NEAR(mean(image, size, 0, 0, size, size), sky[i], 0.01 * sky[i]) << "render " << i << " round " << round;
    }
  }
  EXPECT_GT(a.mapSamples(), 0) << "the map of the last render is kept";
}

TEST(IrradianceMapRender, StoredLightReachesEveryFirstBounceUnscaledByTheGIMultiplier) {
  // A light that stores with the map against the same light lighting
  // directly, with the primary GI multiplier at 0 (no GI reaches the first
  // bounce and the map stays empty) and at 0.5.
  for (float multiplier : {0.0f, 0.5f}) {
    const int size = 24;
    Render r(size);
    LumoPluginInterface *light = storingLightCorner(r);
    ASSERT_NE(light, nullptr);
    r.sd.params.irradianceMap.subdivs = 16;
    r.sd.params.gi.primary_multiplier = multiplier;
    const std::vector<float> direct = r.render();
    ASSERT_GT(mean(direct, size, 0, 0, size, size), 0.05);
    r.plugins.set<DefIntParam>(light, "store", 1);
    const std::vector<float> stored = r.render();
    expectClose(stored, direct, size, 0.02, 0.05, multiplier > 0.0f ? "GI multiplier 0.5" : "GI multiplier 0");
  }
}

TEST(IrradianceMapRender, TheMapInformationShowsTheKeptMapWhileARenderRuns) {
  // While a render computes its map, the information reads the map the last
  // render kept: never a map half computed.
  const int size = 24;
  Render r(size);
  r.skyCorner(8);
  r.sd.maxThreads = 1;  // the same map every time
  r.render();
  const int32_t kept = r.mapSamples();
  ASSERT_GT(kept, 0);
  std::atomic<int> done{0};
  int64_t reads = 0, wrong = 0;
  int32_t lastWrong = 0;
  std::thread reader([&] {
    while (!done.load()) {
      int32_t n = 0;
      uint32_t bytes = 0;
      r.manager.getIrradianceMapInfo(n, bytes);
      ++reads;
      if (n != kept || bytes != uint32_t(n) * 84u) ++wrong, lastWrong = n;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 2; ++i) r.render();
  done.store(1);
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(wrong, 0) << "e.g. " << lastWrong << " samples instead of " << kept;
}

TEST(IrradianceMapRender, AFailedPrepassLeavesNothingForTheNextRender) {
  const int size = 24;
  Render r(size);
  LumoPluginInterface *light = storingLightCorner(r);
  ASSERT_NE(light, nullptr);
  r.sd.maxThreads = 1;  // the same map every time
  r.sd.params.irradianceMap.subdivs = 8;
  const std::vector<float> clean = r.render();
  const int32_t count = r.mapSamples();
  ASSERT_GT(count, 0);
  // The light throws in the second prepass, with samples of it waiting.
  r.plugins.set<DefIntParam>(light, "fail", 15);
  EXPECT_EQ(r.renderFrame(), 0);
  EXPECT_EQ(r.mapSamples(), count) << "the failed render leaves the current map as it was";
  r.plugins.set<DefIntParam>(light, "fail", 0);
  const std::vector<float> again = r.render();
  EXPECT_EQ(r.mapSamples(), count) << "no sample of the failed prepass joins the next map";
  EXPECT_EQ(again, clean);
}

TEST(IrradianceMapRender, WithoutMultipassEachPrepassTestsAgainstThePassBeforeIt) {
  const int size = 32;
  Render r(size);
  r.skyCorner(8);
  int32_t counts[2];
  for (int multipass : {0, 1}) {
    r.sd.params.irradianceMap.multipass = multipass;
    r.render();
    counts[multipass] = r.mapSamples();
  }
  EXPECT_GT(counts[0], counts[1]) << "samples of earlier passes no longer spare new ones";
  EXPECT_GT(counts[1], 0);
}

TEST(IrradianceMapRender, TheCalculationPhaseIsShownWithOrWithoutDirectLight) {
  // The map alone (no image): what the frame buffer holds afterwards is the
  // calculation phase. With direct light it shows the image, each pixel as
  // its prepass found it where the image interpolates the finished map, so
  // the two differ pixel by pixel by the map's noise and agree in the mean;
  // without, the image less its direct light.
  const int size = 32;
  Render r(size);
  ASSERT_TRUE(litCorner(r));
  r.sd.slots[SequenceDataBgMap::kGI].color = Color(0.5f);
  r.sd.params.irradianceMap.subdivs = 16;
  const std::vector<float> fullImage = r.render();
  const double full = mean(fullImage, size, 0, 0, size, size);
  r.sd.params.gi.on = 0;
  const std::vector<float> directImage = r.render();
  const double direct = mean(directImage, size, 0, 0, size, size);
  r.sd.params.gi.on = 1;
  ASSERT_GT(full - direct, 0.1 * full) << "the scene has GI to show";

  r.sd.params.options.gi_dontRenderImage = 1;
  struct Case {
    int show, directLight;
    double expected;
  };
  for (const Case &c : {Case{1, 1, full}, Case{1, 0, full - direct}, Case{0, 0, -1.0}}) {
    r.sd.params.irradianceMap.show_calc_phase = c.show;
    r.sd.params.irradianceMap.show_direct_light = c.directLight;
    // A frame buffer that has seen no image yet.
    deleteDefaultLumoLmFB(r.fb);
    r.fb = newDefaultLumoLmFB(nullptr, 0);
    r.renderer.setImageOutput(r.fb->getOutput(1));
    ASSERT_EQ(r.renderFrame(), 1);
    EXPECT_GT(r.mapSamples(), 0);
    const std::vector<float> shown = r.image();
    if (c.expected < 0) {
      EXPECT_TRUE(shown.empty()) << "nothing is shown";
      continue;
    }
    ASSERT_EQ(shown.size(), size_t(size * size * 3));
    // Pixel by pixel against the image (less its direct light), in the
    // mean: the differences come from the map's samples, each serving the
    // pixels around it, so their mean has a standard error of about their
    // spread over the square root of the samples (of the pixels, were there
    // fewer of them); four of those bound it.
    double sum = 0.0, sumSq = 0.0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const double d = shown[i] - (c.directLight ? fullImage[i] : fullImage[i] - directImage[i]);
      sum += d;
      sumSq += d * d;
    }
    const double n = double(shown.size()), meanDifference = sum / n;
    const double spread = std::sqrt(std::max(0.0, sumSq / n - meanDifference * meanDifference));
    const double independent = std::min(double(r.mapSamples()), double(size * size));
    EXPECT_NEAR(meanDifference, 0.0, 4.0 * spread / std::sqrt(independent)) << "direct light " << c.directLight;
  }
}
