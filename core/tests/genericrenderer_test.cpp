// The preview renderer without a render: its progress callback, the output
// set-up that readies the sequence data, and stopping a preview that runs on
// a thread of its own.
#include "core/preview/genericrenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lumo/distributed.h"

using namespace TavLumoCore;
using namespace std::chrono_literals;

namespace {

TEST(GenericRenderProgressCallback, CarriesOnlyTheAbortAndDoneFlags) {
  GenericRenderProgressCallback progress;
  EXPECT_EQ(progress.isDone(), 1);
  EXPECT_EQ(progress.isAborted(), 0);
  EXPECT_EQ(progress.canShowProgress(), 1);
  EXPECT_EQ(progress.canShowMessages(), 1);
  progress.setTotal(10);
  progress.setCurrent(4);
  EXPECT_EQ(progress.getTotal(), 0);
  EXPECT_EQ(progress.getCurrent(), 0);
  // Messages of every form are dropped.
  progress.printf(0, LmUtils::kLevelError, "%s", "dropped");
  progress.logWarning("dropped %d", 1);
  progress.setException(1, "dropped");

  progress.setAborted(1);
  EXPECT_EQ(progress.isAborted(), 1);
  EXPECT_EQ(progress.isAborted2(), 1);
  progress.setDone(0);
  EXPECT_EQ(progress.isDone(), 0);
  EXPECT_FALSE(progress.waitDone(1ms));
  progress.setDone(1);
  EXPECT_TRUE(progress.waitDone(0ms));
}

// A preview whose render thread is the test's: it records the set-up calls
// and, when started, runs `body` on a thread of its own.
class RecordingPreview : public GenericRenderer {
 public:
  explicit RecordingPreview(AllOptions *options) : GenericRenderer(options) {}
  ~RecordingPreview() override { join(); }

  void fillParams(LmUtils::LumoParams &params) override {
    calls.push_back("params");
    paramsSeen = &params;
  }
  void fillFrameData(OrvaneFrameData &data) override {
    calls.push_back("frame");
    frameSeen = &data;
  }
  bool startRender() override {
    worker = std::thread([this] {
      if (body) body(*this);
    });
    return true;
  }
  void join() {
    if (worker.joinable()) worker.join();
  }

  std::vector<std::string> calls;
  LmUtils::LumoParams *paramsSeen = nullptr;
  OrvaneFrameData *frameSeen = nullptr;
  std::function<void(RecordingPreview &)> body;
  std::thread worker;
};

class PreviewSetup : public ::testing::Test {
 protected:
  AllOptions options;
  RecordingPreview preview{&options};
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(PreviewSetup, OutputSetUpReadiesTheSequenceData) {
  LmUtils::HostTable hosts;
  preview.sequenceData.hostTable = &hosts;
  progress->setAborted(1);
  EXPECT_EQ(progress->isDone(), 1);

  preview.setOutput(image, nullptr, progress);
  EXPECT_EQ(progress->isDone(), 0);
  EXPECT_EQ(progress->isAborted(), 0);
  EXPECT_EQ(preview.calls, std::vector<std::string>({"params", "frame"}));
  EXPECT_EQ(preview.paramsSeen, &preview.sequenceData.params);
  EXPECT_EQ(preview.frameSeen, &preview.frameData);

  // A region-done callback is made over the image and becomes the image
  // output; the preview's progress callback reports the render.
  ASSERT_NE(preview.getRegionDone(), nullptr);
  EXPECT_EQ(preview.getRegionDone()->getImage(), image);
  EXPECT_EQ(preview.getImage(), image);
  EXPECT_EQ(preview.getProgress(), progress);
  EXPECT_EQ(preview.sequenceData.imageOutput, preview.getRegionDone().get());
  EXPECT_EQ(preview.sequenceData.progress, progress.get());
  EXPECT_EQ(preview.sequenceData.hostTable, nullptr);

  // A second set-up with a callback of the caller's keeps that one.
  auto own = std::make_shared<GenericRegionDoneCallback>();
  progress->setDone(1);
  preview.setOutput(image, own, progress);
  EXPECT_EQ(preview.getRegionDone(), own);
  EXPECT_EQ(own->getImage(), image);
  EXPECT_EQ(preview.sequenceData.imageOutput, own.get());
  EXPECT_EQ(progress->isDone(), 0);
}

TEST_F(PreviewSetup, OutputSetUpWithoutAnImageDoesNothing) {
  preview.setOutput(nullptr, nullptr, progress);
  EXPECT_TRUE(preview.calls.empty());
  EXPECT_EQ(progress->isDone(), 1);
  EXPECT_EQ(preview.getRegionDone(), nullptr);
  EXPECT_EQ(preview.getProgress(), nullptr);
  EXPECT_EQ(preview.sequenceData.imageOutput, nullptr);
}

TEST_F(PreviewSetup, StopReturnsAtOnceWhenNothingRuns) {
  EXPECT_EQ(stopAndWait(nullptr, 1ms), PreviewStop::NotRunning);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stopAndWait(progress.get(), 10s), PreviewStop::NotRunning);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPreviewStopSettle);
  EXPECT_EQ(progress->isAborted(), 0) << "a finished preview is not marked aborted";
}

TEST_F(PreviewSetup, StopAbortsARunningPreviewAndWaitsForItsEnd) {
  // The render thread polls the abort flag as the core does, and ends done.
  std::atomic<int> sawAbort{0};
  preview.body = [&](RecordingPreview &p) {
    while (!p.getProgress()->isAborted2()) std::this_thread::sleep_for(1ms);
    sawAbort = 1;
    p.getProgress()->setDone(1);
  };
  preview.setOutput(image, nullptr, progress);
  ASSERT_TRUE(preview.startRender());
  EXPECT_EQ(stopAndWait(progress.get(), 10s), PreviewStop::Stopped);
  EXPECT_EQ(sawAbort.load(), 1);
  EXPECT_EQ(progress->isDone(), 1);
  preview.join();
}

TEST_F(PreviewSetup, StopReportsAPreviewThatDoesNotEnd) {
  // This render thread ignores the abort flag until the test lets it go.
  std::atomic<int> release{0};
  preview.body = [&](RecordingPreview &p) {
    while (!release) std::this_thread::sleep_for(1ms);
    p.getProgress()->setDone(1);
  };
  preview.setOutput(image, nullptr, progress);
  ASSERT_TRUE(preview.startRender());
  EXPECT_EQ(stopAndWait(progress.get(), 20ms), PreviewStop::TimedOut);
  EXPECT_EQ(progress->isAborted(), 1) << "the preview stays asked to stop";
  EXPECT_EQ(progress->isDone(), 0);
  release = 1;
  preview.join();
  EXPECT_EQ(stopAndWait(progress.get(), 20ms), PreviewStop::NotRunning);
}

}  // namespace
