// The frame buffer's window and the GUI handler: a fixture render through the
// core's driver on a thread of its own while the toolkit's loop runs here.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "coregui/capture.h"
#include "guitest.h"
#include "lumo/guihandler.h"
#include "lumowx/lmfbwindow.h"
#include "renderer_testhost.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

// The owner of the frame buffer: its stop aborts the render's progress.
class FixtureNotify : public LumoLmFBNotifyCallback {
 public:
  std::atomic<int> stops{0};
  std::vector<LumoLmFB *> saved;
  int32_t flags = LMFB_FLAG_KEEP_CHANNELS | LMFB_FLAG_STAMP;
  ProgressCallback *progress = nullptr;
  std::string stamp = "frame %frame of %width";
  int stampOn = 1;

  std::function<void()> onStop;
  void stop() override {
    ++stops;
    if (onStop) onStop();
    if (progress) progress->setAborted(1);
  }
  void save(LumoLmFB *fb) override { saved.push_back(fb); }
  void getFlags(int32_t &f) override { f = flags; }
  void getStamp(LumoLmFBStampInfo &info) override {
    info.text = stamp.c_str();
    info.enabled = stampOn;
  }
  void setStamp(const LumoLmFBStampInfo &info) override {
    stamp = info.text ? info.text : "";
    stampOn = info.enabled;
  }
};

// Forwards the image output to the frame buffer's and counts the buckets
// that start after `stopped` is set.
class CountingOutput : public RegionDoneCallback {
 public:
  explicit CountingOutput(RegionDoneCallback *to) : to_(to) {}
  std::atomic<bool> stopped{false};
  std::atomic<int> startedAfterStop{0}, started{0};

  void sequenceBegin(LumoSequenceData *sd) override { to_->sequenceBegin(sd); }
  void sequenceEnd(LumoSequenceData *sd) override { to_->sequenceEnd(sd); }
  void imageBegin(const ImageOutputInfo *info) override { to_->imageBegin(info); }
  void imageEnd(int aborted) override { to_->imageEnd(aborted); }
  void regionStarted(const RegionInfo *info) override {
    ++started;
    if (stopped) ++startedAfterStop;
    to_->regionStarted(info);
  }
  void passDone(int pass) override { to_->passDone(pass); }
  OutputRegion *newOutputRegion() override { return to_->newOutputRegion(); }
  void deleteOutputRegion(OutputRegion *r) override { to_->deleteOutputRegion(r); }
  void progress(int a, int b) override { to_->progress(a, b); }
  void regionDone(OutputRegion *r, int t) override { to_->regionDone(r, t); }
  void fillRect(const Color &c, int f, int x0, int y0, int x1, int y1) override { to_->fillRect(c, f, x0, y0, x1, y1); }
  void refreshRect(int a, int b, int c, int d) override { to_->refreshRect(a, b, c, d); }
  void notify2(int a, int b) override { to_->notify2(a, b); }
  void notify1(int a) override { to_->notify1(a); }
  int query() override { return to_->query(); }

 private:
  RegionDoneCallback *to_;
};

// A gradient with some alpha-free background; renders on its own thread.
struct Scene {
  TestHost host;
  TestSequenceData sd;
  LumoFrameData fd;
  TestProgress progress;
  FixtureNotify notify;
  LumoLmFB *fb = nullptr;
  std::unique_ptr<CountingOutput> output;
  std::atomic<int> rays{0};
  int delayUs = 0;

  Scene(int w, int h) {
    fb = newDefaultLumoLmFB(&notify, 0);
    output = std::make_unique<CountingOutput>(fb->getOutput(1));
    notify.progress = &progress;
    sd.width = w;
    sd.height = h;
    sd.maxThreads = 2;
    sd.progress = &progress;
    host.env = [this](const Vector &d) {
      ++rays;
      if (delayUs) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.2f);
    };
    host.setImageOutput(output.get());
  }
  ~Scene() { deleteDefaultLumoLmFB(fb); }

  // Starts the render; pump until `finished`.
  void start() {
    finished = false;
    thread = std::thread([this] {
      renderFrame(host, sd, fd);
      finished = true;
    });
  }
  void finish() {
    EXPECT_TRUE(GuiTest::PumpUntil([this] { return finished.load(); }, 60000));
    if (thread.joinable()) thread.join();
    for (int i = 0; i < 5; ++i) GuiTest::Pump();
  }
  void render() {
    start();
    finish();
  }
  wxFrame *frame() { return LumoWx::frameBufferFrame(fb); }
  template <class T>
  T *control(const char *name) {
    wxFrame *f = frame();
    return f ? dynamic_cast<T *>(wxWindow::FindWindowByName(name, f)) : nullptr;
  }

  std::thread thread;
  std::atomic<bool> finished{false};
};

int toByte(float v) { return v <= 0 ? 0 : (v >= 1 ? 255 : int(std::lround(v * 255.0f))); }

// Largest difference between the window's image (at 1:1, read from the
// screen) and the channel mapped to 8 bits; 1000 when it cannot be read.
int screenDifference(Scene &s, int channel) {
  wxWindow *canvas = s.control<wxWindow>(LumoWx::kImageName);
  if (!canvas) return 1000;
  const wxImage shot = wxCaptureWindowWhenPainted(canvas, 5000);
  const int w = s.sd.width, h = s.sd.height;
  if (!shot.IsOk() || shot.GetWidth() < w || shot.GetHeight() < h) {
    return 1000;
  }
  const std::vector<float> ref = readChannel(s.fb, channel);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float *p = &ref[(size_t(y) * size_t(w) + size_t(x)) * 4];
      worst = std::max({worst, std::abs(shot.GetRed(x, y) - toByte(p[0])),
                        std::abs(shot.GetGreen(x, y) - toByte(p[1])), std::abs(shot.GetBlue(x, y) - toByte(p[2]))});
    }
  return worst;
}

class FrameBufferWindow : public GuiTest::Test {
 protected:
  void SetUp() override { LumoWx::lumoInstallWxGUI(); }
  void TearDown() override {
    LumoWx::lumoUninstallWxGUI();
    GuiTest::Test::TearDown();
  }
};

TEST_F(FrameBufferWindow, ShowsTheImageAtOneToOneAndTheChosenChannel) {
  Scene s(40, 24);
  s.notify.flags |= LMFB_FLAG_SHOW_WINDOW;
  ASSERT_NE(s.fb->getWindowHandle(), nullptr);
  s.render();
  wxFrame *frame = s.frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return screenDifference(s, 0) <= 1; }, 5000))
      << "RGB differs by " << screenDifference(s, 0);
  // The chooser lists the channels; the alpha shows the alpha.
  auto *choice = s.control<wxChoice>(LumoWx::kChannelName);
  ASSERT_NE(choice, nullptr);
  ASSERT_EQ(choice->GetCount(), 2u);
  EXPECT_EQ(choice->GetString(1), "Alpha");
  GuiTest::PostCommand(choice, wxEVT_CHOICE, 1);
  EXPECT_EQ(s.fb->getCurrentChannel(), 1);
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return screenDifference(s, 1) <= 1; }, 5000))
      << "alpha differs by " << screenDifference(s, 1);
  // The caption strip shows the expanded stamp; the time is shown.
  auto *caption = s.control<wxWindow>(LumoWx::kCaptionName);
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->IsShown());
  EXPECT_EQ(caption->GetLabel(), "frame 0 of 40");
  EXPECT_TRUE(s.control<wxWindow>(LumoWx::kTimeName)->GetLabel().StartsWith("Render time"));
  GuiTest::Screenshot(frame, "lmfb_window");
}

TEST_F(FrameBufferWindow, StampControlsEditTheStampAndFlagsDecideVisibility) {
  Scene s(8, 8);
  // Without flag 1 the window stays hidden; without flag 4 no caption.
  s.notify.flags = LMFB_FLAG_KEEP_CHANNELS | LMFB_FLAG_TOPMOST;
  s.render();
  wxFrame *frame = s.frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsShown());
  EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
  EXPECT_FALSE(s.control<wxWindow>(LumoWx::kCaptionName)->IsShown());
  // The stamp text and switch go through setStamp to the owner.
  auto *text = s.control<wxTextCtrl>(LumoWx::kStampTextName);
  auto *on = s.control<wxCheckBox>(LumoWx::kStampSwitchName);
  ASSERT_TRUE(text && on);
  EXPECT_EQ(text->GetValue(), "frame %frame of %width");
  EXPECT_TRUE(on->GetValue());
  GuiTest::Type(text, "size %width x %height");
  on->SetValue(false);
  GuiTest::PostCommand(on, wxEVT_CHECKBOX, 0);
  EXPECT_EQ(s.notify.stamp, "size %width x %height");
  EXPECT_EQ(s.notify.stampOn, 0);
  char expanded[64];
  s.fb->expandStamp(expanded, sizeof expanded);
  EXPECT_STREQ(expanded, "size 8 x 8");
  // showWindow shows it; Save hands the frame buffer to the owner.
  s.fb->showWindow(1);
  EXPECT_TRUE(frame->IsShown());
  GuiTest::Click(s.control<wxButton>(LumoWx::kSaveName));
  ASSERT_EQ(s.notify.saved.size(), 1u);
  EXPECT_EQ(s.notify.saved[0], s.fb);
}

TEST_F(FrameBufferWindow, StopEndsASlowRenderWithinOneBucket) {
  Scene s(96, 96);
  s.delayUs = 300;
  s.sd.params.regions.xc = s.sd.params.regions.yc = 16;
  s.sd.params.regions.xymeans = 0;
  s.notify.onStop = [&] { s.output->stopped = true; };
  s.start();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return s.output->started.load() >= 2; }, 20000));
  GuiTest::Click(s.control<wxButton>(LumoWx::kStopName));
  EXPECT_EQ(s.notify.stops.load(), 1);
  s.finish();
  // Each render thread finishes the bucket it has; none starts another (one
  // may have taken its next bucket just as the stop came).
  EXPECT_LE(s.output->startedAfterStop.load(), 1);
  EXPECT_LT(s.output->started.load(), 36 / 2);
}

TEST_F(FrameBufferWindow, DeletingTheFrameBufferClosesItsWindow) {
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  fb->showWindow(1);
  ASSERT_NE(LumoWx::frameBufferFrame(fb), nullptr);
  EXPECT_TRUE(LumoWx::frameBufferFrame(fb)->IsShown());
  deleteDefaultLumoLmFB(fb);
  EXPECT_TRUE(GuiTest::PumpUntil([] { return wxTopLevelWindows.empty(); }, 5000));
  // close() drops the native window; a later show makes a new one.
  fb = newDefaultLumoLmFB(nullptr, 0);
  fb->close();
  EXPECT_EQ(fb->getWindowHandle(), nullptr);
  fb->showWindow(1);
  EXPECT_NE(fb->getWindowHandle(), nullptr);
  deleteDefaultLumoLmFB(fb);
}

TEST_F(FrameBufferWindow, ExecuteRunsOnTheToolkitThreadAndReturnsAfter) {
  GUIHandler *handler = lumoGetGUIHandler();
  ASSERT_NE(handler, nullptr);
  struct Body : ExecuteCallback {
    std::thread::id ranOn;
    int runs = 0;
    void execute() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ranOn = std::this_thread::get_id();
      ++runs;
    }
  };
  Body fromThread, here;
  std::atomic<bool> returned{false};
  int runsSeen = -1;
  std::thread other([&] {
    handler->execute(&fromThread, 1);
    runsSeen = fromThread.runs;
    returned = true;
  });
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return returned.load(); }, 10000));
  other.join();
  EXPECT_EQ(runsSeen, 1);
  EXPECT_EQ(fromThread.ranOn, std::this_thread::get_id());
  // On the toolkit's thread it runs at once.
  handler->execute(&here, 1);
  EXPECT_EQ(here.runs, 1);
  LumoWx::lumoUninstallWxGUI();
  EXPECT_EQ(lumoGetGUIHandler(), nullptr);
}

}  // namespace
