// The engine window: its hooks driven directly (keys, drags, the pointer
// wrap at the screen edge, the coarse preview's block sizes, the statistics
// line, the close), and a render of a small scene through the plug-in in
// its window, whose client area shows the engine's image.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <thread>

#include "enginescenes.h"
#include "lumo/framebuffer.h"
#include "lumo/guihandler.h"
#include "lumo/progress.h"
#include "lumowx/genwnd_wx.h"
#include "coregui/capture.h"
#include "rtengine/rtengineinterface.h"
#include "rtengine/rtrenderer.h"
#include "rtwindow.h"
#include "guitest.h"
#include "testkit/testkit.h"

using namespace LmUtils;

namespace {

class RTWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    lumoInstallGUI(&LumoWx::wxGUIHandler(), nullptr);
    viewEye.store(Vector(0, -10, 0));
    viewTarget.store(Vector(0, 0, 0));
    viewUp.store(Vector(0, 0, 1));
    navigationSpeed = 1.0f;
    refreshInterval.store(100);
    coarsePreview.store(1);
    displayExposure.store(1.0f);
  }
  void TearDown() override {
    lumoInstallGUI(nullptr, nullptr);
    refreshInterval.store(100);
    coarsePreview.store(1);
    displayExposure.store(1.0f);
    GuiTest::Test::TearDown();
  }
  RTRenderer driver;
  BasicProgressCallback progress;
};

double angleDegrees(const Vector &a, const Vector &b) {
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot(a, b) / (a.length() * b.length())))) * 180.0 / M_PI;
}

TEST_F(RTWindowTest, KeysStepTheViewTheSpeedTheBouncesAndTheRefresh) {
  RTWindow w(&rtWindowLink(), &progress, &driver);
  auto stepOfA = [&] {
    const Vector before = viewEye.load();
    w.OnKeyDown('A');
    return (viewEye.load() - before).length();
  };
  EXPECT_NEAR(stepOfA(), 0.6f, 1e-5);
  w.OnKeyDown('F');
  w.OnKeyDown('f');
  EXPECT_NEAR(stepOfA(), 2.4f, 1e-5);
  w.OnKeyDown('R');
  EXPECT_NEAR(stepOfA(), 1.2f, 1e-5);
  w.OnKeyDown('r');
  EXPECT_NEAR(stepOfA(), 0.6f, 1e-5);
  // A moves left: against eye-to-target × up.
  const Vector before = viewEye.load();
  w.OnKeyDown('D');
  EXPECT_NEAR((viewEye.load() - before).x, 0.6f, 1e-5);
  w.OnKeyDown(' ');
  EXPECT_NEAR((viewEye.load() - before).z, 0.6f, 1e-5);
  EXPECT_NEAR((viewTarget.load() - viewEye.load()).y, 10.0f, 1e-4);

  driver.maxBounces.store(0);
  w.OnKeyDown(',');
  EXPECT_EQ(driver.maxBounces.load(), 0);
  driver.maxBounces.store(5);
  w.OnKeyDown('.');
  EXPECT_EQ(driver.maxBounces.load(), 6);
  w.OnKeyDown('<');
  w.OnKeyDown(',');
  EXPECT_EQ(driver.maxBounces.load(), 4);
  w.OnKeyDown('>');
  EXPECT_EQ(driver.maxBounces.load(), 5);

  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    w.OnKeyDown(i % 2 ? '(' : '9');
    seen.push_back(refreshInterval.load());
  }
  EXPECT_EQ(seen, (std::vector<int>{66, 44, 29, 19, 12, 10, 10}));
  refreshInterval.store(100);
  w.OnKeyDown('0');
  EXPECT_EQ(refreshInterval.load(), 150);
  refreshInterval.store(1);
  w.OnKeyDown(')');
  EXPECT_EQ(refreshInterval.load(), 1);

  w.OnKeyDown(']');
  EXPECT_FLOAT_EQ(displayExposure.load(), 1.25f);
  w.OnKeyDown('{');
  EXPECT_FLOAT_EQ(displayExposure.load(), 1.0f);
  w.OnKeyDown('O');
  EXPECT_EQ(coarsePreview.load(), 0);
  w.OnKeyDown('o');
  EXPECT_EQ(coarsePreview.load(), 1);
  // Other keys change nothing.
  const Vector eye = viewEye.load();
  w.OnKeyDown('Q');
  w.OnKeyDown('C');
  EXPECT_EQ((viewEye.load() - eye).length(), 0.0f);
}

TEST_F(RTWindowTest, DragsOrbitAndZoomAndAMoveWithoutAButtonChangesNothing) {
  RTWindow w(&rtWindowLink(), &progress, &driver);
  w.OnMouseMove(50, 50, 0, 0);
  EXPECT_EQ(viewEye.load().y, -10.0f);
  EXPECT_EQ(lastMouse.x, 0);

  // Without a native window the wrap is left out (the layer answers 0).
  const Vector d0 = viewEye.load() - viewTarget.load();
  w.OnLButtonDown(100, 100, 0, 0);
  w.OnMouseMove(110, 100, 0, 0);
  const Vector d1 = viewEye.load() - viewTarget.load();
  EXPECT_NEAR(angleDegrees(d0, d1), 2.0, 1e-3);
  EXPECT_NEAR(d1.length(), 10.0f, 1e-4);
  EXPECT_LT(cross(d0, d1).z, 0.0f);  // the negative direction about up
  w.OnLButtonUp(110, 100, 0, 0);

  const Vector d2 = viewEye.load() - viewTarget.load();
  w.OnLButtonDown(100, 100, 0, 0);
  w.OnMouseMove(100, 110, 0, 0);
  const Vector d3 = viewEye.load() - viewTarget.load();
  EXPECT_NEAR(angleDegrees(d2, d3), 2.0, 1e-3);
  EXPECT_GT(d3.z, 0.0f);  // +2 degrees about D × up lifts the eye
  w.OnLButtonUp(0, 10, 0, 0);

  w.OnRButtonDown(100, 100, 0, 0);
  const float before = (viewEye.load() - viewTarget.load()).length();
  w.OnMouseMove(104, 106, 0, 0);
  const float zoomedOut = (viewEye.load() - viewTarget.load()).length();
  EXPECT_NEAR(zoomedOut / before, 1.1057, 1e-4);
  w.OnMouseMove(94, 106, 0, 0);  // dx + dy = -10 from (104, 106)
  EXPECT_NEAR((viewEye.load() - viewTarget.load()).length() / zoomedOut, 0.9044, 1e-4);
  w.OnRButtonUp(0, 0, 0, 0);
}

// Runs `body` on a worker thread while the GUI thread pumps.
void onWorker(const std::function<void()> &body) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    body();
    done = true;
  });
  GuiTest::PumpUntil([&] { return done.load(); }, 20000);
  t.join();
}

TEST_F(RTWindowTest, ADragPastTheScreenEdgeWrapsThePointer) {
  driver.renderNode = 1;  // the image's size without a refresh thread
  ASSERT_TRUE(driver.data->image.setupFrame(40, 30, nullptr, nullptr, &driver, nullptr));
  auto *w = new RTWindow(&rtWindowLink(), &progress, &driver);
  w->image = &driver.data->image;
  bool opened = false;
  onWorker([&] { opened = w->open(lumoGetGUIHandler()); });
  ASSERT_TRUE(opened);
  ASSERT_NE(w->window, nullptr);
  const int sw = QG_GUI::GetSystemMetric(0);
  QG_GUI::Point origin = {0, 0};
  w->ClientToScreen(origin);
  // A client x that lies 3 pixels from the right screen edge.
  const int x = sw - 3 - origin.x, y = 10;
  w->OnMButtonDown(x - 1, y, 0, 0);
  w->OnMouseMove(x, y, 0, 0);
  QG_GUI::Point expected = {5, origin.y + y};
  w->ScreenToClient(expected);
  EXPECT_EQ(lastMouse.x, expected.x);
  EXPECT_EQ(lastMouse.y, expected.y);
  const wxPoint pointer = wxGetMousePosition();
  EXPECT_EQ(pointer.x, 5);
  w->OnMButtonUp(0, 0, 0, 0);
  w->close();
  GuiTest::PumpUntil([] { return !wxFindWindowByLabel("RTWindow"); }, 5000);
}

TEST_F(RTWindowTest, PreviewBlocksByTheSampleCountAndTheStatisticsLine) {
  driver.renderNode = 1;
  ASSERT_TRUE(driver.data->image.setupFrame(10, 5, nullptr, nullptr, &driver, nullptr));
  RTWindow w(&rtWindowLink(), &progress, &driver);
  w.image = &driver.data->image;
  const int px = 50;
  EXPECT_EQ(w.previewBlockSize(0), 4);
  EXPECT_EQ(w.previewBlockSize(2 * px), 4);
  EXPECT_EQ(w.previewBlockSize(3 * px), 2);
  EXPECT_EQ(w.previewBlockSize(4 * px), 2);
  EXPECT_EQ(w.previewBlockSize(4 * px + 1), 0);
  coarsePreview.store(0);
  EXPECT_EQ(w.previewBlockSize(0), 0);

  char text[160];
  driver.maxBounces.store(7);
  w.statisticsLine(text, sizeof text);
  EXPECT_EQ(driver.statsStarted, 1);
  EXPECT_STREQ(text, "FPS:  0.00; bounces: 7; Kpaths/sec:    0.00; Krays/sec:    0.00");
  // More than a second later the rate is measured.
  driver.statsLastTime = -2e6;
  w.statisticsLine(text, sizeof text);
  EXPECT_GT(driver.statsLastTime, -1.0);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(FPS: +[0-9.]+; bounces: 7; Kpaths/sec: +[0-9.]+; Krays/sec: +[0-9.]+)")))
      << text;
}

// The statistics line in a window as narrow as a 320 pixel image makes it:
// broken into rows that end inside the window.
TEST_F(RTWindowTest, TheStatisticsLineFitsANarrowWindow) {
  const auto byChars = [](const std::string &text) { return int(text.size()) * 7; };
  const std::string line = "FPS:  0.00; bounces: 5; Kpaths/sec:    0.00; Krays/sec:    0.00";
  EXPECT_EQ(RTWindow::statisticsRows(line, 1000, byChars), std::vector<std::string>{line});
  EXPECT_EQ(RTWindow::statisticsRows(line, 7 * 36, byChars),
            (std::vector<std::string>{"FPS:  0.00; bounces: 5", "Kpaths/sec:    0.00", "Krays/sec:    0.00"}));
  EXPECT_EQ(RTWindow::statisticsRows("a; b", 7, byChars), (std::vector<std::string>{"a", "b"}));

  driver.renderNode = 1;
  ASSERT_TRUE(driver.data->image.setupFrame(320, 40, nullptr, nullptr, &driver, nullptr));
  coarsePreview.store(0);
  auto *w = new RTWindow(&rtWindowLink(), &progress, &driver);
  w->image = &driver.data->image;
  bool opened = false;
  onWorker([&] { opened = w->open(lumoGetGUIHandler()); });
  ASSERT_TRUE(opened);
  wxWindow *frame = w->window;
  ASSERT_NE(frame, nullptr);
  const wxImage shot = wxCaptureWindowWhenPainted(frame, 5000);
  ASSERT_TRUE(shot.IsOk());
  GuiTest::Screenshot(frame, "rtengine_narrow");
  // Rows of text at the top left; the last columns of the client area hold
  // nothing but the grey margin and the image.
  const int oy = (shot.GetHeight() - 40) / 2;  // the image's top
  int textRows = 0, atTheEdge = 0;
  for (int y = 0; y < oy; ++y) {
    bool text = false;
    for (int x = 0; x < shot.GetWidth() / 2; ++x) text |= shot.GetRed(x, y) != 0x80;
    textRows += text;
    for (int x = shot.GetWidth() - 4; x < shot.GetWidth(); ++x) atTheEdge += shot.GetRed(x, y) != 0x80;
  }
  EXPECT_GT(textRows, 20) << "the line in more than one row";
  EXPECT_EQ(atTheEdge, 0);
  w->close();
  GuiTest::PumpUntil([] { return !wxFindWindowByLabel("RTWindow"); }, 5000);
}

TEST_F(RTWindowTest, ClosingSetsTheAbortFlagAndKeepsTheWindow) {
  RTWindow w(&rtWindowLink(), &progress, &driver);
  EXPECT_EQ(w.OnCloseQuery(), 0);
  EXPECT_EQ(progress.isAborted(), 1);
  RTWindow alone(&rtWindowLink(), nullptr, &driver);
  EXPECT_EQ(alone.OnCloseQuery(), 0);
}

TEST_F(RTWindowTest, RenderFrameRefusesTheGUIThread) {
  EXPECT_EQ(driver.renderFrame(nullptr), 0);
}

// The engine through the plug-in, in its window: keys and a drag through
// the display move the view of a frame without a target distance, a small
// room renders for two seconds, then local rendering goes off so that the
// image stands still; the window's client area shows the image's display
// bytes.
// The toolkit's window factory, noting the engine's window object (the
// engine library's own: its view values are the library's).
struct NotingHandler : LumoWx::WxGUIHandler {
  wxWindow *createTopWindow(QG_GUI::GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size, long style,
                            const wxString &title, bool buffered) override {
    if (title == "RTWindow") engineWindow = static_cast<RTWindow *>(gen);
    return WxGUIHandler::createTopWindow(gen, parent, pos, size, style, title, buffered);
  }
  std::atomic<RTWindow *> engineWindow{nullptr};
};

TEST_F(RTWindowTest, TheEngineRendersASceneInItsWindow) {
  NotingHandler handler;
  lumoInstallGUI(&handler, nullptr);
  TestKit::Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  EngineScenes::buildRoom(kit);
  LumoPluginInterface *engine = kit.create("RTEngine");
  ASSERT_NE(engine, nullptr);
  kit.setBool(engine, "separate_window", true);
  auto *control = static_cast<RTEngineInterface *>(TestKit::Kit::pluginOf(engine)->getInterface(EXT_RTENGINE));
  ASSERT_NE(control, nullptr);
  control->setPacketsPerBlock(4);
  TestKit::TestRender r(kit);
  BasicProgressCallback renderProgress;
  r.renderer.setProgressCallback(&renderProgress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  r.setThreads(2);
  r.setEnvironment(Color(0.0f));
  const float fovDegrees = float(EngineScenes::kRoomFov * 180.0 / M_PI);
  r.lookAt(EngineScenes::roomEye, EngineScenes::roomTarget, Vector(0, 0, 1), fovDegrees);
  coarsePreview.store(0);
  // A frame without a target distance: the view orbits a point ahead.
  r.fd.targetDistance = 0.0f;
  const int W = 160, H = 64;

  std::atomic<int> result{-1};
  std::thread render([&] { result = r.render(W, H); });
  wxWindow *frame = nullptr;
  GuiTest::PumpUntil([&] { return (frame = wxFindWindowByLabel("RTWindow")) != nullptr; }, 10000);
  ASSERT_NE(frame, nullptr);
  auto *driverOf = static_cast<RTRenderer *>(r.sd.globalLightManager);
  ASSERT_NE(driverOf, nullptr);
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); }, 5000);
  RTWindow *engineWindow = handler.engineWindow.load();
  ASSERT_NE(engineWindow, nullptr);
  const RTWindowLink &view = *engineWindow->link;
  SharedVector &viewEye = *view.viewEye, &viewTarget = *view.viewTarget, &viewUp = *view.viewUp;

  // Keys as the user presses them, through the display to the window.
  const int bounces = driverOf->maxBounces.load();
  GuiTest::PressKeys(frame, {'.'});
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return driverOf->maxBounces.load() == bounces + 1; }, 2000))
      << "bounces " << driverOf->maxBounces.load();
  const Vector eye0 = viewEye.load(), target0 = viewTarget.load();
  EXPECT_NEAR((target0 - eye0).length(), 1.0f, 1e-4);
  const Vector forward = normalize(target0 - eye0);
  // Space moves up by 0.6, W forward by 0.6.
  const Vector moved = eye0 + viewUp.load() * 0.6f + forward * 0.6f;
  GuiTest::PressKeys(frame, {WXK_SPACE, 'w'});
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return (viewEye.load() - moved).length() < 1e-3f; }, 2000))
      << (viewEye.load() - moved).length();
  // F doubles the step of A; R brings it back.
  const Vector eye1 = viewEye.load();
  GuiTest::PressKeys(frame, {'f', 'a', 'r'});
  GuiTest::PumpUntil([&] { return (viewEye.load() - eye1).length() > 0.1f; }, 2000);
  EXPECT_NEAR((viewEye.load() - eye1).length(), 1.2f, 1e-3);
  EXPECT_LT(dot(viewEye.load() - eye1, cross(forward, viewUp.load())), -1.0f);  // to the left

  // A left drag of 10 pixels orbits the target by 2 degrees; the view
  // stays defined, so the image goes on.
  const Vector target2 = viewTarget.load(), d0 = viewEye.load() - target2;
  GuiTest::Drag(frame, wxPoint(20, 20), wxPoint(30, 20), wxMOUSE_BTN_LEFT);
  const Vector d1 = viewEye.load() - viewTarget.load();
  EXPECT_TRUE(std::isfinite(d1.x) && std::isfinite(d1.y) && std::isfinite(d1.z));
  EXPECT_NEAR(angleDegrees(d0, d1), 2.0, 0.05);
  EXPECT_NEAR(d1.length(), 1.0f, 1e-4);
  const auto start = std::chrono::steady_clock::now();
  GuiTest::PumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(2); }, 5000);
  control->setLocalRenderingOff(1);
  const auto still = std::chrono::steady_clock::now();
  GuiTest::PumpUntil([&] { return std::chrono::steady_clock::now() - still > std::chrono::milliseconds(800); }, 5000);
  frame->Refresh();
  frame->Update();
  GuiTest::Pump();

  // The engine's display bytes, and the client area.
  RTImageBuffer &image = driverOf->data->image;
  std::vector<uint8_t> shown;
  {
    CriticalSectionLock guard(image.lock);
    ASSERT_NE(image.displayImage(), nullptr);
    shown.assign(image.displayImage(), image.displayImage() + W * H * 3);
  }
  const wxSize client = frame->GetClientSize();
  wxClientDC dc(frame);
  wxBitmap bitmap(client.x, client.y, 24);
  {
    wxMemoryDC mem(bitmap);
    mem.Blit(0, 0, client.x, client.y, &dc, 0, 0);
  }
  const wxImage captured = bitmap.ConvertToImage();
  GuiTest::Screenshot(frame, "rtengine_window");
  const int ox = (client.x - W) / 2, oy = (client.y - H) / 2;
  ASSERT_GE(ox, 0);
  ASSERT_GE(oy, 0);
  // The statistics rows start in the margin left of the image; the image
  // is compared below them.
  int textBottom = 0;
  for (int y = 0; y < client.y; ++y)
    for (int x = 0; x < ox; ++x)
      if (captured.GetRed(x, y) != 0x80) textBottom = y + 1;
  int differing = 0, lit = 0, compared = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t a = captured.GetData()[((size_t)(oy + y) * client.x + ox + x) * 3 + c];
        const uint8_t b = shown[((size_t)y * W + x) * 3 + c];
        if (oy + y > textBottom + 3) {
          differing += a != b;
          ++compared;
        }
        lit += b > 0;
      }
  EXPECT_GE(compared, 10 * W * 3);  // ten rows at least
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, W * H / 4);  // the room is lit, not a blank image
  // The grey margin.
  EXPECT_EQ(captured.GetRed(1, client.y - 2), 0x80);

  renderProgress.setAborted(1);
  GuiTest::PumpUntil([&] { return result.load() != -1; }, 20000);
  render.join();
  EXPECT_EQ(result.load(), 0);
  GuiTest::PumpUntil([] { return !wxFindWindowByLabel("RTWindow"); }, 5000);
  EXPECT_EQ(wxFindWindowByLabel("RTWindow"), nullptr);
  deleteDefaultLumoLmFB(fb);
  lumoInstallGUI(&LumoWx::wxGUIHandler(), nullptr);
}

}  // namespace
