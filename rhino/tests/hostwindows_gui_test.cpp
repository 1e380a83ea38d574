// The plug-in in the windowed host: its progress window and frame buffer
// window hang below the host's main window, a render shows in both, Cancel
// stops a render, and destroying the windows leaves the host's own alone.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "guitest.h"  // core/gui/testkit
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

class PlugInWindows : public GuiTest::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("hostwindows_gui_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    GuiTest::Test::TearDown();
  }
  // The windowed host with the fixture plug-in over the sample document,
  // then the command lines in order; bounded, so a hang fails the test.
  hostrun::Outcome Host(const std::vector<std::string>& commands, bool windowed = true,
                        const std::string& env = std::string()) {
    std::vector<std::string> args;
    if (windowed) args.push_back("--gui");
    for (const char* a : {"-p", LUMOFORRHINO_FIXTURE, EXAMPLES_DIR "/scene.json"}) args.push_back(a);
    for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir, "timeout -k 5 120 env " + env);
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  fs::path dir;
};

// The largest channel difference of `part` placed at (x, y) in `whole`.
int Difference(const wxImage& whole, const wxImage& part, int x0, int y0) {
  int worst = 0;
  for (int y = 0; y < part.GetHeight(); ++y)
    for (int x = 0; x < part.GetWidth(); ++x) {
      worst = std::max({worst, std::abs(whole.GetRed(x0 + x, y0 + y) - part.GetRed(x, y)),
                        std::abs(whole.GetGreen(x0 + x, y0 + y) - part.GetGreen(x, y)),
                        std::abs(whole.GetBlue(x0 + x, y0 + y) - part.GetBlue(x, y))});
      if (worst > 1) return worst;
    }
  return worst;
}

// True when the image shows `part` somewhere at 1:1 within one level.
bool Shows(const wxImage& whole, const wxImage& part) {
  for (int y = 0; y + part.GetHeight() <= whole.GetHeight(); ++y)
    for (int x = 0; x + part.GetWidth() <= whole.GetWidth(); ++x)
      if (Difference(whole, part, x, y) <= 1) return true;
  return false;
}

TEST_F(PlugInWindows, RenderThenShowTheFrameBufferWindow) {
  // The window paints its image some time after it is shown: it is taken
  // three times, each step running the event loop, and one must show it.
  const std::string saved = File("render.png");
  const std::vector<std::string> shots = {File("framebuffer1.png"), File("framebuffer2.png"), File("framebuffer.png")};
  const hostrun::Outcome r = Host({"TestLumo progress", "Render", "orvLmFB", "SaveRenderWindowAs " + saved,
                                   "SaveWindowImage \"Lumo Frame Buffer\" " + shots[0], "ListWindows",
                                   "SaveWindowImage \"Lumo Frame Buffer\" " + shots[1],
                                   "SaveWindowImage \"Lumo Frame Buffer\" " + shots[2], "TestLumo progress"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "LumoLmFB succeeded\n")) << r.out;
  // Both windows hang below the host's main window.
  EXPECT_TRUE(Has(r.out, "window \"Lumo Frame Buffer\" shown parent \"rhinohost\"\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "window \"Lumo -- Render Progress\" shown parent \"rhinohost\"\n")) << r.out;
  // The progress window was made at load (its range: the full scale, then
  // the render's own) and lists the render's messages in order.
  const std::vector<std::string> ranges = hostrun::LinesWith(r.out, "progress range ");
  ASSERT_EQ(ranges.size(), 2u) << r.out;
  EXPECT_EQ(ranges[0], "progress range 100");
  EXPECT_EQ(hostrun::LinesWith(r.out, "progress line: "),
            (std::vector<std::string>{"progress line: ***********************************",
                                      "progress line: Beginning render sequence",
                                      "progress line: Render completed"}))
      << r.out;

  wxImage render;
  ASSERT_TRUE(render.LoadFile(saved, wxBITMAP_TYPE_PNG)) << r.err;
  bool shown = false;
  for (const std::string& shot : shots) {
    wxImage window;
    ASSERT_TRUE(window.LoadFile(shot, wxBITMAP_TYPE_PNG)) << r.err;
    ASSERT_GE(window.GetWidth(), render.GetWidth());
    ASSERT_GE(window.GetHeight(), render.GetHeight());
    shown = shown || Shows(window, render);
  }
  EXPECT_TRUE(shown) << "the frame buffer window does not show the saved render";
}

TEST_F(PlugInWindows, CancelInTheProgressWindowStopsTheRender) {
  const hostrun::Outcome r = Host({"TestLumo cancelRender", "TestLumo progress"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "cancelled, finished 1\n")) << r.out;
  const std::vector<std::string> lines = hostrun::LinesWith(r.out, "progress line: ");
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(lines.back(), "progress line: Render cancelled") << r.out;
}

TEST_F(PlugInWindows, DestroyingTheWindowsKeepsTheWrapperAndTheHostsWindow) {
  const hostrun::Outcome r = Host({"TestLumo destroyWindows", "ListWindows", "orvLmFB"});
  // orvLmFB fails: the frame buffer is gone.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "destroyed 1: "),
            (std::vector<std::string>{"destroyed 1: progress 0, frame buffer 0, output 0, options 0, wrapper 1",
                                      "destroyed 1: progress 0, frame buffer 0, output 0, options 0, wrapper 1"}))
      << r.out;
  EXPECT_TRUE(Has(r.out, "window \"rhinohost\" shown no parent\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "window \"Lumo -- Render Progress\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "LmFB has not been created (have you rendered?)\n")) << r.out;
}

TEST_F(PlugInWindows, HeadlessTheDisplayIsNeverOpened) {
  // A display that does not exist: opening it would fail the run.
  const hostrun::Outcome r = Host({"orvLmFB"}, false, "DISPLAY=:4093 WAYLAND_DISPLAY=");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "LmFB has not been created (have you rendered?)\n")) << r.out;
  const hostrun::Outcome p = Host({"TestLumo progress"}, false, "DISPLAY=:4093 WAYLAND_DISPLAY=");
  EXPECT_TRUE(Has(p.out, "no progress window\n")) << p.out;
}

}  // namespace
