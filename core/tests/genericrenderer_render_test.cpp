// The preview renderer over the shipped plug-in libraries: a preview scene
// rendered on the preview's own thread into a picture, the environment
// lookup without a Background channel, and stopping a running preview.
#include "core/preview/genericrenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/textutils.h"
#include "lumo/camera.h"
#include "lumo/channels.h"
#include "lumo/environment.h"
#include "renderscene_support.h"
#include "threadedpreview_support.h"

using namespace TavLumoCore;
using namespace LmUtils;
using namespace std::chrono_literals;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 64;

using renderscene::ThreadedPreview;

// Collects the repaint requests of the render threads.
class Repaints : public PreviewRepaintTarget {
 public:
  void repaintAll() override {}
  void repaintRect(int, int, int width, int height) override {
    std::lock_guard<std::mutex> guard(lock);
    area += width * height;
  }
  int repaintedArea() {
    std::lock_guard<std::mutex> guard(lock);
    return area;
  }

 private:
  std::mutex lock;
  int area = 0;
};

class PreviewRender : public ::testing::Test {
 protected:
  void SetUp() override {
    renderscene::plainOptions(options);
    preview = std::make_unique<ThreadedPreview>(&options);
    ASSERT_TRUE(preview->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
    image->setImage(&picture, &repaints);
  }
  void TearDown() override { preview.reset(); }

  // The truncated byte the picture holds for a colour component.
  static int byteOf(float v) { return int(std::min(v * 255.0f, 255.0f)); }

  AllOptions options;
  std::unique_ptr<ThreadedPreview> preview;
  PreviewRGBPicture picture{kSize, kSize};
  Repaints repaints;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(PreviewRender, LitDiffuseSquareAndTheEnvironmentAroundIt) {
  // A square of albedo rho, 5 units in front of the camera and smaller than
  // the view, under an omni light with inverse-square decay: the square
  // shows I cos / (pi d^2) x rho with I = pi x the intensity value; what
  // lies around it is the background slot's colour.
  const float rho = 0.6f, intensity = 10.0f, wallZ = -5.0f, half = 1.5f;
  const Vector lightPos(1.0f, 0.5f, -2.0f);
  renderscene::addDiffuseMaterial(*preview, L"clay", Color(rho));
  renderscene::addQuad(*preview, L"sample", wallZ, half, L"clay");
  renderscene::addOmniLight(*preview, lightPos, intensity);
  renderscene::exportView(*preview, kSize, kSize);

  EXPECT_EQ(progress->isDone(), 1);
  preview->setOutput(image, nullptr, progress);
  EXPECT_EQ(progress->isDone(), 0);
  ASSERT_TRUE(preview->startRender());
  preview->join();
  EXPECT_EQ(preview->result.load(), 1);
  EXPECT_EQ(progress->isDone(), 1);
  EXPECT_EQ(repaints.repaintedArea(), kSize * kSize) << "every bucket is repainted once";

  DefaultCamera camera;
  camera.setup(preview->frameData, kSize, kSize);
  const Color bg = preview->background;
  const double pixel = 2.0 * 5.0 * std::tan(0.5 * preview->frameData.fov) / kSize;
  int environment = 0, lit = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Ray r;
      double tNear = 0, tFar = 1e18;
      ASSERT_TRUE(camera.getScreenRay(x + 0.5, y + 0.5, 0, 0.5f, 0.5f, r, tNear, tFar, nullptr, nullptr));
      const Vector dir = normalize(r.dir);
      const Vector p = r.p + dir * ((wallZ - r.p.z) / dir.z);
      const double edge = std::max(std::fabs(p.x), std::fabs(p.y)) - half;
      const unsigned char *got = picture.pixel(x, y);
      if (edge > 2.0 * pixel) {
        EXPECT_EQ(got[0], byteOf(bg.r)) << x << ", " << y;
        EXPECT_EQ(got[1], byteOf(bg.g)) << x << ", " << y;
        EXPECT_EQ(got[2], byteOf(bg.b)) << x << ", " << y;
        ++environment;
      } else if (edge < -2.0 * pixel) {
        const Vector toLight = lightPos - p;
        const double dist = toLight.length();
        const double expected = kPi * intensity * (toLight.z / dist) * rho / (kPi * dist * dist) * 255.0;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected, 0.02 * expected + 1.0) << x << ", " << y;
        ++lit;
      }
    }
  }
  EXPECT_GT(environment, 500);
  EXPECT_GT(lit, 1500);
}

TEST_F(PreviewRender, EnvironmentTakesTheOverrideAndWritesNoBackgroundChannel) {
  renderscene::exportView(*preview, 4, 4);
  preview->threads = 1;
  preview->setOutput(image, nullptr, progress);
  preview->init(preview->getPluginManager());
  ASSERT_EQ(preview->beginSequence(&preview->sequenceData), 1);
  ASSERT_EQ(preview->beginFrame(&preview->frameData), 1);
  // The preview's render notification reached the sequence data's stacks.
  EXPECT_EQ(preview->sequenceData.overrideStackCount(), 1);

  renderscene::ColorOverride red(Color(1, 0, 0));
  RenderChannelSet set;
  set.setLayout({RENDER_ELEMENT_BACKGROUND}, {12});
  for (bool overridden : {false, true}) {
    SCOPED_TRACE(overridden);
    set.clearValues();
    LumoContext *rc = preview->getThreadData(0)->newContext();
    rc->setRay(0.5, 0.5, Ray(Vector(0, 0, 0), Vector(0, 0, -1)), RAYFLAG_COLOR, 0.0, 0.0, LUMO_RAY_FAR, nullptr,
               Color(1.0f));
    rc->result.channels = &set;
    if (overridden) preview->sequenceData.push(*rc, &red);
    EXPECT_EQ(preview->traceRay(*rc), 0);
    EXPECT_EQ(rc->traceResult.color, overridden ? Color(1, 0, 0) : preview->background);
    EXPECT_EQ(rc->traceResult.transparency, Color(1.0f));
    Color stored(-1.0f);
    EXPECT_EQ(set.getValue(0, &stored), 0) << "no Background channel";
    if (overridden) preview->sequenceData.pop(*rc);
    rc->releaseContext();
  }
  EXPECT_EQ(preview->endFrame(), 1);
  EXPECT_EQ(preview->endSequence(), 1);
  EXPECT_EQ(preview->sequenceData.overrideStackCount(), 0);
}

// Holds every finished region until the preview is asked to stop, so that
// the stop meets the render in its first buckets.
class HoldingRegionDone : public GenericRegionDoneCallback {
 public:
  explicit HoldingRegionDone(GenericRenderProgressCallback *p) : progress(p) {}
  void regionDone(OutputRegion *region, int threadIndex) override {
    GenericRegionDoneCallback::regionDone(region, threadIndex);
    {
      std::lock_guard<std::mutex> guard(lock);
      ++regions;
    }
    firstRegion.notify_all();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!progress->isAborted() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  // Waits for the first finished region; false after 10 s.
  bool waitFirst() {
    std::unique_lock<std::mutex> guard(lock);
    return firstRegion.wait_for(guard, 10s, [this] { return regions > 0; });
  }
  int count() {
    std::lock_guard<std::mutex> guard(lock);
    return regions;
  }

 private:
  GenericRenderProgressCallback *progress;
  std::mutex lock;
  std::condition_variable firstRegion;
  int regions = 0;
};

TEST_F(PreviewRender, StopEndsARunningPreviewWithinTheBucketsInFlight) {
  renderscene::addDiffuseMaterial(*preview, L"clay", Color(0.6f));
  renderscene::addQuad(*preview, L"sample", -5.0f, 1.5f, L"clay");
  renderscene::addOmniLight(*preview, Vector(1.0f, 0.5f, -2.0f), 10.0f);
  renderscene::exportView(*preview, kSize, kSize);
  auto holding = std::make_shared<HoldingRegionDone>(progress.get());
  preview->setOutput(image, holding, progress);
  ASSERT_TRUE(preview->startRender());
  ASSERT_TRUE(holding->waitFirst());

  EXPECT_EQ(stopAndWait(progress.get(), 10s), PreviewStop::Stopped);
  EXPECT_EQ(progress->isDone(), 1);
  preview->join();
  EXPECT_EQ(preview->result.load(), 0) << "an aborted preview is not a finished one";
  // 16 buckets of 16 x 16: each render thread finishes at most the bucket
  // it was in.
  EXPECT_GE(holding->count(), 1);
  EXPECT_LE(holding->count(), preview->threads);
  EXPECT_EQ(repaints.repaintedArea(), holding->count() * 16 * 16);
}

}  // namespace
