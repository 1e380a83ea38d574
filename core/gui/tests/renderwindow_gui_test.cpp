// The preview panel: its black picture before any render, a preview rendered
// through the shipped plug-in libraries into it, binding, restarting and
// stopping previews, and saving the picture.
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/textutils.h"
#include "coregui/capture.h"
#include "coregui/renderwindow.h"
#include "guitest.h"
#include "renderscene_support.h"
#include "threadedpreview_support.h"

using namespace TavLumoCore;
using namespace std::chrono_literals;

namespace {

using renderscene::ThreadedPreview;

// A preview without the core: its thread runs until the preview is aborted
// (unless it ignores that) or released, then reports done.
class ControlledPreview : public GenericRenderer {
 public:
  explicit ControlledPreview(AllOptions* options) : GenericRenderer(options) {}
  ~ControlledPreview() override {
    release();
    if (worker.joinable()) worker.join();
  }
  bool startRender() override {
    ++starts;
    if (failStart) return false;
    if (worker.joinable()) worker.join();
    {
      std::lock_guard<std::mutex> guard(lock);
      released = false;
    }
    worker = std::thread([this, p = getProgress(), image = getImage()] {
      if (drawRegion) {
        // A finished region, announced, and one pixel written beyond it.
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) image->setPixel(x, y, LmUtils::Color(1.0f, 0.0f, 0.0f));
        image->refreshRect(0, 0, 15, 15);
        image->setPixel(30, 20, LmUtils::Color(0.0f, 1.0f, 0.0f));
      }
      std::unique_lock<std::mutex> guard(lock);
      while (!released && !(p->isAborted() && !ignoreAbort)) changed.wait_for(guard, 1ms);
      guard.unlock();
      p->setDone(1);
    });
    return true;
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }

  int starts = 0;
  bool failStart = false;
  bool drawRegion = false;
  std::atomic<bool> ignoreAbort{false};

 private:
  std::thread worker;
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
};

constexpr int kWidth = 48, kHeight = 32;

class RenderWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    renderscene::plainOptions(options);
    frame = new wxFrame(nullptr, wxID_ANY, "Preview", wxDefaultPosition, wxSize(200, 160));
    panel = new GenericRenderWindow(frame, wxSize(kWidth, kHeight));
    frame->Show();
  }
  void TearDown() override {
    // The panel stops a preview that runs before it goes.
    frame->Destroy();
    GuiTest::Pump();
    GuiTest::Test::TearDown();
  }
  std::shared_ptr<ThreadedPreview> MakePreview() {
    auto preview = std::make_shared<ThreadedPreview>(&options);
    EXPECT_TRUE(preview->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
    return preview;
  }
  bool RenderDone() {
    return GuiTest::PumpUntil([this] { return panel->getProgress() && panel->getProgress()->isDone(); });
  }
  static int ByteOf(float v) { return int(std::min(v * 255.0f, 255.0f)); }

  AllOptions options;
  wxFrame* frame = nullptr;
  GenericRenderWindow* panel = nullptr;
};

TEST_F(RenderWindowTest, PaintsBlackOfItsSizeBeforeAnyRender) {
  ASSERT_NE(panel->getPicture(), nullptr);
  EXPECT_EQ(panel->getPicture()->getWidth(), kWidth);
  EXPECT_EQ(panel->getPicture()->getHeight(), kHeight);
  panel->SetSize(wxSize(kWidth + 10, kHeight + 6));
  // The grown area is painted once the toolkit gets to it; until then a
  // capture can show the plain background, which is one colour too.
  wxImage shown;
  EXPECT_TRUE(GuiTest::PumpUntil([&] {
    shown = wxCaptureWindow(panel);
    return shown.IsOk() && wxIsImageBlank(shown) && shown.GetRed(0, 0) == 0;
  }, 5000));
  ASSERT_TRUE(shown.IsOk());
  EXPECT_EQ(shown.GetSize(), panel->GetClientSize());
  EXPECT_EQ(shown.GetRed(0, 0), 0);
  EXPECT_EQ(shown.GetGreen(kWidth / 2, kHeight / 2), 0);
  EXPECT_EQ(shown.GetBlue(kWidth - 1, kHeight - 1), 0);

  // A panel made by the toolkit from its class name has no picture yet.
  std::unique_ptr<wxObject> made(wxCreateDynamicObject("GenericRenderWindow"));
  auto* bare = dynamic_cast<GenericRenderWindow*>(made.get());
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->getPicture(), nullptr);
  EXPECT_FALSE(bare->saveImage(L"/tmp/never.png", wxBITMAP_TYPE_PNG));
  bare->setRenderer(nullptr);
  EXPECT_EQ(bare->getRenderer(), nullptr);
  EXPECT_EQ(bare->stopRender(), PreviewStop::NotRunning);
}

TEST_F(RenderWindowTest, PreviewOfAnEmptySceneFillsThePictureWithTheEnvironment) {
  auto preview = MakePreview();
  renderscene::exportView(*preview, kWidth, kHeight);
  panel->setRenderer(preview);
  ASSERT_TRUE(RenderDone());
  preview->join();
  EXPECT_EQ(preview->result.load(), 1);

  const wxImage& picture = panel->getPicture()->GetImage();
  const int r = ByteOf(preview->background.r), g = ByteOf(preview->background.g), b = ByteOf(preview->background.b);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += picture.GetRed(x, y) != r || picture.GetGreen(x, y) != g || picture.GetBlue(x, y) != b;
  EXPECT_EQ(wrong, 0) << "pixels not of the environment colour";

  // The finished regions reach the screen through the UI thread, once the
  // queued repaints have run and the toolkit has painted; regions are
  // painted one by one, so wait for every point that is checked.
  wxImage shown;
  GuiTest::PumpUntil([&] {
    shown = wxCaptureWindow(panel);
    return shown.IsOk() && std::abs(shown.GetRed(kWidth / 2, kHeight / 2) - r) <= 2 &&
           std::abs(shown.GetGreen(kWidth - 1, 0) - g) <= 2 && std::abs(shown.GetBlue(0, kHeight - 1) - b) <= 2;
  }, 5000);
  ASSERT_TRUE(shown.IsOk());
  EXPECT_NEAR(shown.GetRed(kWidth / 2, kHeight / 2), r, 2);
  EXPECT_NEAR(shown.GetGreen(kWidth - 1, 0), g, 2);
  EXPECT_NEAR(shown.GetBlue(0, kHeight - 1), b, 2);
}

TEST_F(RenderWindowTest, RebindingRestartsAndStoppingWaitsWithinTheBound) {
  auto preview = std::make_shared<ControlledPreview>(&options);
  auto progress = std::make_shared<GenericRenderProgressCallback>();
  EXPECT_EQ(progress->isDone(), 1);
  auto image = std::make_shared<GenericOutputImage>();

  panel->setRenderer(preview, image, progress);
  EXPECT_EQ(preview->starts, 1);
  EXPECT_EQ(panel->getProgress(), progress);
  EXPECT_EQ(preview->getImage(), image);
  EXPECT_EQ(image->getWidth(), kWidth) << "the image writes into the panel's picture";
  EXPECT_EQ(progress->isDone(), 0);

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(panel->stopRender(), PreviewStop::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(progress->isAborted(), 1);
  EXPECT_EQ(progress->isDone(), 1);
  // Nothing runs: it answers at once.
  EXPECT_EQ(panel->stopRender(), PreviewStop::NotRunning);

  // A second binding resets the flags and starts another render; it does not
  // stop one that runs.
  panel->setRenderer(preview, image, progress);
  EXPECT_EQ(preview->starts, 2);
  EXPECT_EQ(progress->isAborted(), 0);
  EXPECT_EQ(progress->isDone(), 0);
  preview->release();
  ASSERT_TRUE(RenderDone());
  EXPECT_EQ(progress->isAborted(), 0);
  EXPECT_EQ(panel->stopRender(), PreviewStop::NotRunning);

  // Without a callback of its own the panel makes one.
  panel->setRenderer(preview);
  ASSERT_NE(panel->getProgress(), nullptr);
  EXPECT_NE(panel->getProgress(), progress);
  EXPECT_NE(preview->getImage(), image);
  EXPECT_EQ(panel->stopRender(), PreviewStop::Stopped);

  // A preview that does not stop is reported once the bound has passed; it
  // stays aborted.
  preview->ignoreAbort = true;
  panel->setRenderer(preview, image, progress);
  EXPECT_EQ(panel->stopRender(50ms), PreviewStop::TimedOut);
  EXPECT_EQ(progress->isDone(), 0);
  EXPECT_EQ(progress->isAborted(), 1);
  preview->release();
  ASSERT_TRUE(RenderDone());

  // A preview that did not start is done at once.
  preview->failStart = true;
  panel->setRenderer(preview, image, progress);
  EXPECT_EQ(preview->starts, 5);
  EXPECT_EQ(progress->isDone(), 1);
  EXPECT_EQ(panel->stopRender(), PreviewStop::NotRunning);
}

TEST_F(RenderWindowTest, WhileAPreviewRunsThePanelShowsTheRegionsReportedFinished) {
  auto preview = std::make_shared<ControlledPreview>(&options);
  preview->drawRegion = true;
  panel->setRenderer(preview);
  wxImage shown;
  ASSERT_TRUE(GuiTest::PumpUntil([&] {
    shown = wxCaptureWindow(panel);
    // Red alone would also match the toolkit's pale background of a panel
    // not painted yet.
    return shown.IsOk() && shown.GetRed(8, 8) > 200 && shown.GetGreen(8, 8) < 50;
  }, 5000));
  EXPECT_LT(shown.GetGreen(8, 8), 50);
  EXPECT_LT(shown.GetGreen(30, 20), 50) << "a pixel of no finished region is not shown yet";
  EXPECT_LT(shown.GetRed(20, 8), 50);

  // Once the preview is over the picture is shown as it is.
  preview->release();
  ASSERT_TRUE(RenderDone());
  panel->Refresh();
  ASSERT_TRUE(GuiTest::PumpUntil([&] {
    shown = wxCaptureWindow(panel);
    return shown.IsOk() && shown.GetGreen(30, 20) > 200;
  }, 5000));
  EXPECT_GT(shown.GetRed(8, 8), 200);
}

TEST_F(RenderWindowTest, SavesThePictureUnderACleanedName) {
  wxImage& picture = panel->getPicture()->GetImage();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) picture.SetRGB(x, y, x * 5, y * 7, (x + y) & 0xff);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("renderwindow_save_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(panel->saveImage((dir / "mat:one?.png").wstring(), wxBITMAP_TYPE_PNG));
  const std::filesystem::path saved = dir / "mat_one_.png";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_FALSE(std::filesystem::exists(dir / "mat:one?.png"));
  wxImage read(wxString(saved.string()), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(read.IsOk());
  ASSERT_EQ(read.GetSize(), picture.GetSize());
  EXPECT_EQ(std::memcmp(read.GetData(), picture.GetData(), size_t(kWidth) * kHeight * 3), 0);

  // A folder that is not there, or an image type without a handler, is the
  // toolkit's false; nothing is left behind.
  EXPECT_FALSE(panel->saveImage((dir / "missing" / "x.png").wstring(), wxBITMAP_TYPE_PNG));
  EXPECT_FALSE(panel->saveImage((dir / "x.pcx").wstring(), wxBITMAP_TYPE_PCX));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(dir);
}

TEST_F(RenderWindowTest, Screenshot) {
  panel->Destroy();
  constexpr int kSize = 96;
  panel = new GenericRenderWindow(frame, wxSize(kSize, kSize));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 0, wxALL, 8);
  sizer->Add(new wxStaticText(frame, wxID_ANY, "Lit square over the environment"), 0, wxLEFT | wxBOTTOM, 8);
  frame->SetSizerAndFit(sizer);

  auto preview = MakePreview();
  renderscene::addDiffuseMaterial(*preview, L"clay", LmUtils::Color(0.7f, 0.5f, 0.3f));
  renderscene::addQuad(*preview, L"sample", -5.0f, 1.5f, L"clay");
  renderscene::addOmniLight(*preview, LmUtils::Vector(1.0f, 0.5f, -2.0f), 10.0f);
  renderscene::exportView(*preview, kSize, kSize);
  panel->setRenderer(preview);
  ASSERT_TRUE(RenderDone());
  EXPECT_EQ(preview->result.load(), 1);
  EXPECT_TRUE(GuiTest::Screenshot(frame, "preview_window"));
}

}  // namespace
