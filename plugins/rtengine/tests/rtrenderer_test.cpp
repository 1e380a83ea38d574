// The frame driver's render data through a renderer's work exchange, the GI
// switch of a context's block, and the render threads' loop against
// scripted work sources: blocks with and without changes, the retry on "no
// data yet" until an abort, a failing source, a block that throws, and a
// render node's per-block camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumo/drtask.h"
#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "rtengine/rtray.h"
#include "rtengine/rtrenderer.h"

using namespace LmUtils;

namespace {

// What the render threads see of a renderer: sequence data, the work
// exchange, and optionally a scripted getRenderData.
class FakeRenderer : public LumoRenderer {
 public:
  LumoSequenceData *getSequenceData() override { return &sd; }
  LumoFrameData *getFrameData() override { return &fd; }
  int getNumThreads() override { return 1; }
  ProgressCallback *getProgressCallback() override { return nullptr; }
  ThreadManager *getThreadManager() override { return &runner; }
  double getFrameTime() override { return 0; }
  LumoCore *getLumoCore() override { return nullptr; }
  int registerDistributedTask(DRTask *task) override { return exchange.registerTask(task); }
  int getRenderData(uint64_t node, int task, int32_t index, int32_t reserved, int32_t color, void **block,
                    int64_t *size) override {
    requests++;
    if (script) return script(block, size);
    return exchange.getRenderData(node, task, index, reserved, color, block, size);
  }
  int setRenderData(uint64_t node, int task, int64_t count, int32_t batch, const void *data, int64_t size) override {
    return exchange.setRenderData(node, task, count, batch, data, size);
  }

  LumoSequenceData sd;
  LumoFrameData fd;
  ThreadManager runner;
  DRTaskExchange exchange;
  std::atomic<int> requests{0};
  std::function<int(void **, int64_t *)> script;
};

// A block of `size` bytes: a header for the view's eye, then a change
// buffer filling the rest.
void *makeBlock(int64_t size, float eyeX = 0) {
  auto *bytes = static_cast<unsigned char *>(std::calloc(1, size_t(size)));
  PacketImageTaskParams p;
  p.eye[0] = eyeX;
  p.target[1] = 1;
  p.up[2] = 1;
  p.sampleCount = 64;
  encodeTaskParams(p, bytes);
  return bytes;
}

// Counts the blocks it renders and keeps each block's camera eye; throws
// for blocks whose first sample is `throwAt`.
class RecordingPipeline : public RTThreadPipeline {
 public:
  struct Log {
    std::mutex lock;
    std::vector<float> eyes;
    std::vector<float> headerEyes;
    int rendered = 0;
  };
  explicit RecordingPipeline(Log &log) : log_(log) {}
  void renderBlock(PacketImageTaskParams &params, const PacketPinholeCamera &camera) override {
    if (params.firstSample == 7) throw std::runtime_error("packet pool exhausted");
    std::lock_guard<std::mutex> g(log_.lock);
    log_.rendered++;
    log_.eyes.push_back(camera.eye.x);
    log_.headerEyes.push_back(params.eye[0]);
  }

 private:
  Log &log_;
};

struct ThreadRig {
  FakeRenderer renderer;
  RTRenderer driver;
  RecordingPipeline::Log log;
  RTRenderThread thread{&driver.data->image, nullptr, &renderer, &driver};

  ThreadRig() {
    driver.attachRenderer(&renderer);
    driver.pipelineFactory = [this](RTRenderThread &, int) {
      return std::unique_ptr<RTThreadPipeline>(new RecordingPipeline(log));
    };
  }
  // Runs threadProc on `n` threads; answers the abort word.
  int run(int n, std::atomic<int> &abortWord) {
    std::atomic<int> start{1};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { thread.threadProc(&abortWord, &start, i, n); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(start.load(), 0);
    return abortWord.load();
  }
};

TEST(RTRendererData, BlocksAndResultsOnlyWhileActive) {
  FakeRenderer renderer;
  RTRenderer driver;
  ASSERT_EQ(driver.attachRenderer(&renderer), 1);
  EXPECT_EQ(driver.data->renderer, &renderer);
  void *block = nullptr;
  int64_t size = -1;
  EXPECT_EQ(renderer.getRenderData(0, 1, 0, 0, 0, &block, &size), DRTask::kNoDataYet);
  EXPECT_EQ(block, nullptr);
  SampleResult r;
  r.x = 1, r.y = 1, r.r = r.g = r.b = 1.0f;
  EXPECT_EQ(renderer.setRenderData(0, 1, 1, 0, &r, 16), DRTask::kResultsDropped);

  ThreadManager runner;
  std::string error;
  ASSERT_TRUE(driver.data->image.setupFrame(4, 4, nullptr, &runner, &driver, &error)) << error;
  driver.data->activate(&renderer);
  driver.packetsPerBlock.store(2);
  driver.giEnabled.store(0);
  ASSERT_EQ(renderer.getRenderData(0, 1, 0, 0, 0, &block, &size), DRTask::kDone);
  ASSERT_EQ(size, 84);
  PacketImageTaskParams p;
  ASSERT_TRUE(decodeTaskParams(block, size_t(size), p, &error)) << error;
  std::free(block);
  EXPECT_EQ(p.sampleCount, 128);
  EXPECT_EQ(p.giEnabled, 0);
  EXPECT_EQ(p.epoch, driver.data->image.epoch());
  ASSERT_EQ(renderer.getRenderData(0, 1, 0, 0, 0, &block, &size), DRTask::kDone);
  PacketImageTaskParams q;
  ASSERT_TRUE(decodeTaskParams(block, size_t(size), q, &error));
  std::free(block);
  EXPECT_EQ(q.firstSample, p.firstSample + 128);

  EXPECT_EQ(renderer.setRenderData(0, 1, 1, int32_t(p.epoch), &r, 16), DRTask::kDone);
  EXPECT_EQ(driver.data->image.accumulators()[5].sampleCount, 1);
  EXPECT_EQ(driver.data->image.getEpochSampleCount(), 1);
  driver.data->deactivate(&renderer);
  EXPECT_EQ(renderer.getRenderData(0, 1, 0, 0, 0, &block, &size), DRTask::kNoDataYet);
  driver.data->image.stopRefresh();
}

TEST(RTRendererData, RenderNodeRegistersNoTask) {
  FakeRenderer renderer;
  renderer.sd.renderNode = 1;
  RTRenderer driver;
  EXPECT_EQ(driver.attachRenderer(&renderer), 0);
  void *block = nullptr;
  int64_t size = 0;
  EXPECT_EQ(renderer.exchange.getRenderData(0, 1, 0, 0, 0, &block, &size), DRTask::kFailed);
}

TEST(RTRenderer, GIFollowsTheBlockOfTheContext) {
  RTRenderer driver;
  PacketImageTaskParams header;
  header.giEnabled = 0;
  RTSampleRecord record;
  record.header = &header;
  RTRay ray;
  ray.sampleRecord = &record;
  EXPECT_EQ(driver.giEnabledFor(ray), 0);  // the setting is on, the block's is off
  driver.giEnabled.store(0);
  header.giEnabled = 1;
  EXPECT_EQ(driver.giEnabledFor(ray), 1);
  // Lighting the engine leaves to its own shading.
  Color c(0.5f);
  EXPECT_EQ(driver.getIndirectLight(c, ray).r, 0.0f);
  EXPECT_EQ(driver.getGIFilter(c, ray).g, 1.0f);
}

TEST(RTRenderThread, BlocksWithChangesAreNotRenderedAndAThrowingBlockIsReported) {
  ThreadRig rig;
  int call = 0;
  rig.renderer.script = [&](void **block, int64_t *size) {
    ++call;
    if (call == 1) {  // throws in the pipeline
      *block = makeBlock(84);
      PacketImageTaskParams p;
      decodeTaskParams(*block, 84, p, nullptr);
      p.firstSample = 7;
      p.epoch = 0x123456789ll;
      encodeTaskParams(p, static_cast<unsigned char *>(*block));
      *size = 84;
      return 0;
    }
    if (call == 2 || call == 4) {  // an empty change buffer: rendered
      *block = makeBlock(92);
      *size = 92;
      return 0;
    }
    if (call == 3) {  // changes: taken by the barrier
      *block = makeBlock(93);
      *size = 93;
      return 0;
    }
    return 1;  // the source fails: the frame ends
  };
  std::atomic<int> abortWord{0};
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.run(1, abortWord), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(call, 5);
  EXPECT_EQ(rig.log.rendered, 2);
  EXPECT_NE(out.find("Position is:\nfrom=(0, 0, 0)\nto=(0, 3f800000, 0)\nup=(0, 0, 3f800000)\nbatchIndex=23456789\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(rig.thread.changePending.load(), 0);
  EXPECT_EQ(rig.thread.waitingThreads.load(), 0);
}

TEST(RTRenderThread, NoDataYetIsRetriedUntilTheAbort) {
  ThreadRig rig;
  rig.renderer.script = [](void **, int64_t *) { return 2; };
  std::atomic<int> abortWord{0};
  std::thread stopper([&] {
    while (rig.renderer.requests.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    abortWord.store(1);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.run(2, abortWord), 1);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(rig.log.rendered, 0);
}

TEST(RTRenderThread, ChangesWaitForEveryThreadAndDropTheirBlocks) {
  ThreadRig rig;
  std::atomic<int> served{0};
  rig.renderer.script = [&](void **block, int64_t *size) {
    const int n = served.fetch_add(1);
    if (n >= 12) return 1;
    const int64_t s = n == 3 ? 120 : 84;  // one block carries changes
    *block = makeBlock(s);
    *size = s;
    return 0;
  };
  std::atomic<int> abortWord{0};
  EXPECT_EQ(rig.run(3, abortWord), 1);
  // Every block without changes is rendered, unless it arrived while the
  // changes waited for the other threads.
  EXPECT_LE(rig.log.rendered, 11);
  EXPECT_GE(rig.log.rendered, 6);  // the first failed request ends every thread
  EXPECT_EQ(rig.thread.waitingThreads.load(), 0);
  EXPECT_EQ(rig.thread.changePending.load(), 0);
}

TEST(RTRenderThread, LocalRenderingOffTakesNoWork) {
  ThreadRig rig;
  rig.driver.data->localRenderingOff.store(1);
  std::atomic<int> abortWord{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    abortWord.store(1);
  });
  EXPECT_EQ(rig.run(2, abortWord), 1);
  stopper.join();
  EXPECT_EQ(rig.renderer.requests.load(), 0);
}

TEST(RTRenderThread, RenderNodeThreadsMakeTheirCameraFromTheirBlock) {
  ThreadRig rig;
  rig.renderer.sd.renderNode = 1;
  rig.driver.renderNode = 1;
  viewEye.store(Vector(0, 0, 0));
  std::atomic<int> served{0};
  rig.renderer.script = [&](void **block, int64_t *size) {
    const int n = served.fetch_add(1);
    if (n >= 8) {
      // The failed request ends every thread, also one still holding its
      // block: it comes only once the eight blocks are rendered ("no work
      // yet" until then).
      std::lock_guard<std::mutex> g(rig.log.lock);
      return rig.log.rendered < 8 ? 2 : 1;
    }
    // A render node's view moves between blocks (a camera change); each
    // block is rendered with the view it was rendered for.
    viewEye.store(Vector(float(n), 0, 0));
    viewTarget.store(Vector(float(n), 1, 0));
    viewUp.store(Vector(0, 0, 1));
    *block = makeBlock(84, 100.0f);
    *size = 84;
    return 0;
  };
  std::atomic<int> abortWord{0};
  EXPECT_EQ(rig.run(2, abortWord), 1);
  EXPECT_EQ(rig.driver.data->localRenderingOff.load(), 1);
  ASSERT_EQ(rig.log.rendered, 8);
  for (size_t i = 0; i < rig.log.eyes.size(); ++i) EXPECT_EQ(rig.log.eyes[i], rig.log.headerEyes[i]);
  // The image's own camera is left alone.
  PacketPinholeCamera shared;
  rig.driver.data->image.copyCamera(shared);
  EXPECT_EQ(shared.eye.x, 0.0f);
  viewEye.store(Vector(0, 0, 0));
  viewTarget.store(Vector(0, 0, 0));
  viewUp.store(Vector(0, 0, 0));
}

}  // namespace
