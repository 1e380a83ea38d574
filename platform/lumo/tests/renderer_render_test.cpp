// A render with geometry: a square of the triangle-soup fixture in front of
// the built-in camera. Pixels that see it are opaque (alpha 1) with the
// distance to the plane in the Z-depth channel, computed here from the
// camera geometry; the others show the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "c2soup.h"
#include "renderer_testhost.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

// A tent of radius 1.5 pixels.
class TentFilter : public ImageFilter {
 public:
  TentFilter() : ImageFilter(1.5f) {}
  double getWeight(double x, double y) override {
    return std::max(0.0, 1.5 - std::fabs(x)) * std::max(0.0, 1.5 - std::fabs(y));
  }
};

// The soup fixture's library loaded and one soup made.
void loadSoup(DefaultPluginManager &manager, LumoPluginHost &host, c2fixture::C2SoupInterface *&soup) {
  const std::string mask = std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c2/lumo_*.so";
  ASSERT_NE(manager.loadLibraries(mask.c_str(), &host, nullptr), nullptr) << mask;
  Plugin *p = manager.createPluginByName("C2Soup", nullptr, 0);
  ASSERT_NE(p, nullptr);
  soup = static_cast<c2fixture::C2SoupInterface *>(p->getInterface(c2fixture::EXT_C2_SOUP));
  ASSERT_NE(soup, nullptr);
}


// n random triangles of about unit size with centres in x, y in [-2, 2],
// z in [-6, -4], from a linear congruential sequence started at `state`.
std::vector<float> randomSoup(int n, uint32_t state) {
  std::vector<float> verts;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / 16777216.0f;
  };
  for (int i = 0; i < n; ++i) {
    float cx = 4 * next() - 2, cy = 4 * next() - 2, cz = -4 - 2 * next();
    for (int k = 0; k < 3; ++k) verts.insert(verts.end(), {cx + next() - 0.5f, cy + next() - 0.5f, cz + next() - 0.5f});
  }
  return verts;
}

// A w x h frame of the loaded soup, 3 x 3 samples a pixel, over a
// background, on `threads` render threads, the sequence's filter `filter`
// (used when `filterOn`), the given extra channels; answers the image and
// each channel as the frame buffer holds them.
struct SoupFrame {
  std::vector<float> image;
  std::vector<std::vector<float>> channels;
};
SoupFrame renderSoupFrame(DefaultPluginManager &manager, int w, int h, int threads, ImageFilter *filter,
                          bool filterOn, const std::vector<RegionChannelCallback *> &extra) {
  TestHost host;
  host.background = Color(0.1f, 0.2f, 0.3f);
  TestSequenceData sd;
  sd.width = w;
  sd.height = h;
  sd.maxThreads = threads;
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = 3;
  for (RegionChannelCallback *c : extra) sd.append(c);
  sd.params.filterOn = filterOn ? 1 : 0;
  sd.imageFilter = filter;
  LumoFrameData fd;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  host.setImageOutput(fb->getOutput(1));
  host.init(&manager);
  SoupFrame out;
  EXPECT_EQ(renderFrame(host, sd, fd), 1);
  out.image = readChannel(fb, 0, 1);
  for (size_t i = 0; i < extra.size(); ++i) out.channels.push_back(readChannel(fb, int(i) + 2));
  deleteDefaultLumoLmFB(fb);
  return out;
}

}  // namespace

TEST(RendererRender, SquareInFrontOfTheCameraIsOpaqueAtItsDistance) {
  LumoPluginHost pluginHost;
  DefaultPluginManager manager;
  const std::string mask = std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c2/lumo_*.so";
  ASSERT_NE(manager.loadLibraries(mask.c_str(), &pluginHost, nullptr), nullptr) << mask;
  Plugin *p = manager.createPluginByName("C2Soup", nullptr, 0);
  ASSERT_NE(p, nullptr);
  auto *soup = static_cast<c2fixture::C2SoupInterface *>(p->getInterface(c2fixture::EXT_C2_SOUP));
  // The square x, y in [-1, 1] at z = -5, facing the camera.
  const float verts[18] = {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, -1, -5, 1, 1, -5, -1, 1, -5};
  soup->setSoup(verts, 2, c2fixture::SOUP_STATIC, 1);
  Transform identity;
  soup->setTransforms(&identity, 1);

  const int w = 32, h = 32;
  TestHost host;
  host.background = Color(0.1f, 0.2f, 0.3f);
  TestSequenceData sd;
  sd.width = w;
  sd.height = h;
  sd.maxThreads = 4;
  DepthChannel depth;
  sd.append(&depth);
  LumoFrameData fd;  // camera at the origin looking down -z, fov pi/4
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  host.setImageOutput(fb->getOutput(1));
  host.init(&manager);
  ASSERT_EQ(renderFrame(host, sd, fd), 1);

  const std::vector<float> rgba = readChannel(fb, 0, 1), z = readChannel(fb, 2);
  const double sx = 2.0 * std::tan(fd.fov * 0.5) / w;
  int inside = 0, outside = 0;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      // Where the pixel's corners meet the plane z = -5.
      const double x0 = (px - w / 2.0) * sx * 5, x1 = (px + 1 - w / 2.0) * sx * 5;
      const double y0 = (h / 2.0 - py - 1) * sx * 5, y1 = (h / 2.0 - py) * sx * 5;
      const float *c = &rgba[(size_t(py) * w + size_t(px)) * 4];
      const float depthValue = z[(size_t(py) * w + size_t(px)) * 4];
      if (x0 > -1 && x1 < 1 && y0 > -1 && y1 < 1) {
        ++inside;
        EXPECT_EQ(c[3], 1.0f) << px << "," << py;
        EXPECT_EQ(c[0], 0.0f) << "a surface without material shades opaque black";
        const double cx = (px + 0.5 - w / 2.0) * sx, cy = (h / 2.0 - py - 0.5) * sx;
        const double expected = 5.0 * std::sqrt(1.0 + cx * cx + cy * cy);
        EXPECT_NEAR(depthValue, expected, 0.02) << px << "," << py;
      } else if (x1 < -1 || x0 > 1 || y1 < -1 || y0 > 1) {
        ++outside;
        EXPECT_EQ(c[3], 0.0f) << px << "," << py;
        EXPECT_NEAR(c[0], 0.1f, 1e-6f);
        EXPECT_NEAR(c[2], 0.3f, 1e-6f);
      }
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
  deleteDefaultLumoLmFB(fb);
  manager.deleteAllPlugins();
  manager.unloadAll(&pluginHost);
}

namespace {

// A progress sink that keeps every count it is given, in order, and is slow
// on the first one: the render thread in that call is held up while the
// others finish their buckets.
class SlowFirstCountProgress : public TestProgress {
 public:
  void setCurrent(int current) override {
    if (current > 0 && !slowed_.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      counts.push_back(current);
    }
    TestProgress::setCurrent(current);
  }
  std::vector<int> counts;

 private:
  std::atomic<bool> slowed_{false};
  std::mutex mutex_;
};

}  // namespace

// Four threads render sixteen buckets while one of them is held up in the
// progress sink: the sink still sees the count rise one by one to the
// total, and the render ends with the whole count.
TEST(RendererRender, TheProgressCountRisesToTheTotalInOrder) {
  DefaultPluginManager manager;
  TestHost host;
  TestSequenceData sd;
  sd.width = 32;
  sd.height = 32;
  sd.maxThreads = 4;
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = 1;
  sd.params.regions.xc = 8;
  sd.params.regions.yc = 8;
  sd.params.regions.xymeans = 0;
  SlowFirstCountProgress progress;
  sd.progress = &progress;
  LumoFrameData fd;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  host.setImageOutput(fb->getOutput(1));
  host.init(&manager);
  ASSERT_EQ(renderFrame(host, sd, fd), 1);
  deleteDefaultLumoLmFB(fb);
  ASSERT_EQ(progress.getTotal(), 16);
  EXPECT_EQ(progress.getCurrent(), 16);
  std::vector<int> counted, expected;
  for (int c : progress.counts)
    if (c > 0) counted.push_back(c);
  for (int i = 1; i <= 16; ++i) expected.push_back(i);
  EXPECT_EQ(counted, expected);
}

// The same frame on one render thread and on eight: a soup of overlapping
// triangles (static, and lazily expanded in nested groups) seen through a
// reconstruction filter wider than a pixel, so neighbouring buckets share
// samples. Every pixel and every depth value must be the same.
TEST(RendererRender, OneAndEightThreadsGiveTheSameImage) {
  LumoPluginHost pluginHost;
  DefaultPluginManager manager;
  c2fixture::C2SoupInterface *soup = nullptr;
  ASSERT_NO_FATAL_FAILURE(loadSoup(manager, pluginHost, soup));
  const std::vector<float> verts = randomSoup(1500, 12345);
  for (int mode : {c2fixture::SOUP_STATIC, c2fixture::SOUP_LAZY_NESTED}) {
    soup->setSoup(verts.data(), 1500, mode, 16);
    Transform identity;
    soup->setTransforms(&identity, 1);
    std::vector<float> images[2], depths[2];
    for (int run = 0; run < 2; ++run) {
      DepthChannel depth;
      TentFilter tent;
      SoupFrame f = renderSoupFrame(manager, 48, 40, run == 0 ? 1 : 8, &tent, true, {&depth});
      images[run] = std::move(f.image);
      depths[run] = std::move(f.channels[0]);
    }
    ASSERT_EQ(images[0].size(), images[1].size());
    int covered = 0;
    for (size_t i = 0; i < images[0].size(); ++i) {
      ASSERT_EQ(images[0][i], images[1][i]) << "mode " << mode << ", value " << i;
      ASSERT_EQ(depths[0][i], depths[1][i]) << "mode " << mode << ", value " << i;
      if (i % 4 == 3 && images[0][i] == 1.0f) ++covered;
    }
    EXPECT_GT(covered, 200) << "the soup covers much of the image";
  }
  manager.deleteAllPlugins();
  manager.unloadAll(&pluginHost);
}

namespace {

// The core's pixel box kernel, installed as a plug-in's filter: the driver
// weights its samples through the kernel like any other filter's.
class PluginPixelBox : public ImageFilter {
 public:
  PluginPixelBox() : ImageFilter(0.5f) {}
  double getWeight(double x, double y) override { return (x >= -0.5 && x < 0.5 && y >= -0.5 && y < 0.5) ? 1.0 : 0.0; }
};

// The depth of the nearest sample to the pixel's centre, not a weighted sum.
class NearestDepthChannel : public DepthChannel {
 public:
  int getChannelFlag() override { return 1; }
  const char *getChannelName() override { return "NearestDepth"; }
};

}  // namespace

// The filter off (the core's pixel box) against the same kernel as a
// plug-in's filter, on one and on eight threads: the colours, a weighted
// channel and a nearest-sample channel must be the same, bit for bit.
TEST(RendererRender, ThePixelBoxGivesWhatItsKernelGivesAsAPluginFilter) {
  LumoPluginHost pluginHost;
  DefaultPluginManager manager;
  c2fixture::C2SoupInterface *soup = nullptr;
  ASSERT_NO_FATAL_FAILURE(loadSoup(manager, pluginHost, soup));
  const std::vector<float> verts = randomSoup(400, 777);
  soup->setSoup(verts.data(), 400, c2fixture::SOUP_STATIC, 1);
  Transform identity;
  soup->setTransforms(&identity, 1);
  struct Run {
    bool pluginFilter;
    int threads;
  };
  const Run runs[] = {{true, 1}, {false, 1}, {false, 8}};
  std::vector<float> images[3], depths[3], nearest[3];
  for (int run = 0; run < 3; ++run) {
    DepthChannel depth;
    NearestDepthChannel nearestDepth;
    PluginPixelBox box;
    SoupFrame f =
        renderSoupFrame(manager, 40, 36, runs[run].threads, &box, runs[run].pluginFilter, {&depth, &nearestDepth});
    images[run] = std::move(f.image);
    depths[run] = std::move(f.channels[0]);
    nearest[run] = std::move(f.channels[1]);
  }
  int covered = 0, partial = 0;
  for (int run = 1; run < 3; ++run) {
    ASSERT_EQ(images[run].size(), images[0].size());
    for (size_t i = 0; i < images[0].size(); ++i) {
      ASSERT_EQ(images[run][i], images[0][i]) << "run " << run << ", value " << i;
      ASSERT_EQ(depths[run][i], depths[0][i]) << "run " << run << ", value " << i;
      ASSERT_EQ(nearest[run][i], nearest[0][i]) << "run " << run << ", value " << i;
    }
  }
  for (size_t i = 3; i < images[0].size(); i += 4) {
    if (images[0][i] == 1.0f) ++covered;
    if (images[0][i] > 0.0f && images[0][i] < 1.0f) ++partial;
  }
  EXPECT_GT(covered, 100) << "the soup covers much of the image";
  EXPECT_GT(partial, 20) << "and pixels on its edges mix surface and background samples";
  manager.deleteAllPlugins();
  manager.unloadAll(&pluginHost);
}
