// The render thread in this process, over headless host windows: an
// exception that escapes the render sequence is reported through the
// progress callback and the render is still marked done, and the next
// render starts; starts are refused while one runs or without host windows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/renderer.h"
#include "lumoforrhino/renderframe.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace {

// A renderer whose image step throws on request, or waits until released.
class TestRenderer : public LumoForRhinoRenderer {
 public:
  using LumoForRhinoRenderer::LumoForRhinoRenderer;
  int renderImage() override {
    if (throwNext) throw std::runtime_error("image step failed");
    std::unique_lock<std::mutex> lock(gate);
    opened.wait(lock, [this] { return open; });
    return 1;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(gate);
      open = true;
    }
    opened.notify_all();
  }

  bool throwNext = false;
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
};

class RenderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    RhinoHost::SetPrintSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(printed);
      out += text;
    });
    ASSERT_TRUE(RhinoHost::NewDocument());
    SetPlugInOptions(&options);
    SetFrameBufferCallback(&callback);
    renderer = std::make_unique<TestRenderer>(&options.GetOptions());
    SetRenderer(renderer.get());
  }
  void TearDown() override {
    renderer->release();
    EXPECT_TRUE(DestroyHostWindows());
    SetRenderer(nullptr);
    renderer.reset();
    SetFrameBufferCallback(nullptr);
    SetPlugInOptions(nullptr);
    RhinoHost::SetPrintSink(nullptr);
  }
  std::string Printed() {
    std::lock_guard<std::mutex> lock(printed);
    return out;
  }
  // Waits for the progress callback's done flag (bounded).
  bool WaitDone() {
    for (int i = 0; i < 20000; ++i) {
      if (GetProgressCallback()->isDone()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  LumoForRhinoOptions options;
  LumoForRhinoLmFBCallback callback;
  std::unique_ptr<TestRenderer> renderer;
  std::mutex printed;
  std::string out;
};

TEST_F(RenderThread, NoHostWindowsNoStart) {
  EXPECT_EQ(renderer->startRender(0), 0);
  EXPECT_FALSE(renderer->isRendering());
}

TEST_F(RenderThread, AnExceptionIsReportedAndTheRenderMarkedDone) {
  MakeHostWindows(callback);
  renderer->throwNext = true;
  ASSERT_EQ(renderer->startRender(0), 1);
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(renderer->waitForRender(std::chrono::seconds(10)));
  EXPECT_NE(Printed().find("Exception: image step failed"), std::string::npos) << Printed();
  // A render that threw failed: it never reads as completed.
  EXPECT_NE(Printed().find("Render failed: image step failed"), std::string::npos) << Printed();
  EXPECT_EQ(Printed().find("Render completed"), std::string::npos) << Printed();
  EXPECT_TRUE(GetProgressCallback()->hasFailed());

  // The next render is accepted.
  renderer->throwNext = false;
  renderer->release();
  ASSERT_EQ(renderer->startRender(0), 1);
  ASSERT_TRUE(renderer->waitForRender(std::chrono::seconds(10)));
  EXPECT_EQ(GetProgressCallback()->isDone(), 1);
}

TEST_F(RenderThread, OneRenderAtATimeAndTearDownStopsIt) {
  MakeHostWindows(callback);
  ASSERT_EQ(renderer->startRender(0), 1);
  EXPECT_TRUE(renderer->isRendering());
  EXPECT_EQ(renderer->startRender(0), 0) << "a render runs";
  EXPECT_FALSE(renderer->waitForRender(std::chrono::milliseconds(20))) << "the image step waits";
  renderer->release();
  // Tear-down asks the render to stop and waits for it.
  EXPECT_TRUE(DestroyHostWindows());
  EXPECT_FALSE(renderer->isRendering());
  EXPECT_EQ(GetProgressCallback(), nullptr);
  EXPECT_EQ(GetFrameBuffer(), nullptr);
  EXPECT_EQ(GetFrameBufferOutput(), nullptr);
  EXPECT_EQ(GetOptionsWindow(), nullptr);
  EXPECT_TRUE(DestroyHostWindows()) << "a second call changes nothing";
}

}  // namespace
