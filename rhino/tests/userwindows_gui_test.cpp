// The plug-in's windows as a user meets them in the windowed host: the
// "Lumo" menu in the host's menu bar opens them, a render opens the render
// window and its buttons follow the render, and every window opens at a size
// where each control lies inside its parent and the screen, with no GTK
// critical or warning message on the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "guitest.h"  // core/gui/testkit
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOptions = "Lumo for Rhino -- Render Options";
constexpr const char* kMaterials = "Lumo for Rhino -- Material Editor";
constexpr const char* kFrameBuffer = "Lumo Frame Buffer";
constexpr const char* kProgress = "Lumo -- Render Progress";

class UserWindows : public GuiTest::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("userwindows_gui_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    GuiTest::Test::TearDown();
  }
  // The windowed host with the fixture plug-in over the document, then the
  // command lines in order; bounded, so a hang fails the test. Any GTK
  // critical or warning message of the host fails the test, or is put into
  // `messages` when the caller asks for them.
  hostrun::Outcome Host(const std::vector<std::string>& commands,
                        const std::string& document = EXAMPLES_DIR "/scene.json",
                        std::vector<std::string>* messages = nullptr) {
    std::vector<std::string> args = {"--gui", "-p", LUMOFORRHINO_FIXTURE, document};
    for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
    const std::string env = "timeout -k 5 120 env XDG_DATA_HOME=" + hostrun::Quote(dir.string()) +
                            " ORVANE_REGISTRY=" + hostrun::Quote((dir / "registry.ini").string()) +
                            " GDK_DPI_SCALE=" + fontScale;
    hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM, args, dir, env);
    for (const std::string& line : GuiTest::ToolkitWarnings(r.err)) {
      if (messages)
        messages->push_back(line);
      else
        ADD_FAILURE() << "the host logged: " << line;
    }
    return r;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
  // The layout check of the window and its image among the screenshots;
  // `first` for a window at the size it opened with, where nothing may need
  // scrolling.
  static std::vector<std::string> Check(const std::string& title, const std::string& shot, bool first = false) {
    return {std::string(first ? "TestLumo firstLayout " : "TestLumo layout ") + Quoted(title),
            "SaveWindowImage " + Quoted(title) + " " + Quoted(GuiTest::ScreenshotDir() + "/" + shot + ".png")};
  }
  // Every "layout" line of the output must say that the window has no fault.
  static void ExpectNoLayoutFaults(const hostrun::Outcome& r, size_t windows) {
    const std::vector<std::string> checked = hostrun::LinesWith(r.out, "layout \"");
    EXPECT_EQ(checked.size(), windows) << r.out << r.err;
    for (const std::string& line : checked) EXPECT_TRUE(Has(line, ": 0 faults")) << line;
    for (const std::string& fault : hostrun::LinesWith(r.out, "layout fault: ")) ADD_FAILURE() << fault;
  }

  fs::path dir;
  // The desktop's font scale the host runs with.
  std::string fontScale = "1";
};

// The windows at the normal font and at a large one (the desktop's font
// scale 1.5): the layouts follow the font.
class UserWindowsAtFontScale : public UserWindows, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    UserWindows::SetUp();
    fontScale = GetParam();
  }
  // The screenshot's name with the scale, "x1_5" for 1.5.
  std::string Shot(const std::string& name) const {
    std::string scale = fontScale;
    for (char& c : scale)
      if (c == '.') c = '_';
    return name + "_x" + scale;
  }
};

TEST_F(UserWindows, TheMenuBarHoldsTheLumoMenuWhoseItemsOpenTheWindows) {
  const hostrun::Outcome r = Host({"ListMenuBar", "ListWindows", "ChooseMenuItem Lumo Options", "ListWindows",
                                   "ChooseMenuItem Lumo \"Material Editor\"", "ListWindows",
                                   "ChooseMenuItem Lumo \"Show LmFB\"", "ListWindows"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "menu bar "),
            (std::vector<std::string>{R"(menu bar "Lumo": "Options" "Material Editor" "Show LmFB" - "Help")"}))
      << r.out;
  // Each choice opens its window, the ones before stay open.
  const std::vector<std::pair<std::string, int>> opened = {{kOptions, 1}, {kMaterials, 2}, {kFrameBuffer, 3}};
  const std::vector<std::string> lists = [&] {
    std::vector<std::string> blocks;
    size_t at = 0;
    for (;;) {
      const size_t start = r.out.find("window \"rhinohost\"", at);
      if (start == std::string::npos) break;
      const size_t end = r.out.find("window \"rhinohost\"", start + 1);
      blocks.push_back(r.out.substr(start, end == std::string::npos ? std::string::npos : end - start));
      at = start + 1;
    }
    return blocks;
  }();
  ASSERT_EQ(lists.size(), 4u) << r.out;
  for (const auto& [title, from] : opened) {
    const std::string shown = "window " + Quoted(title) + " shown parent \"rhinohost\"";
    EXPECT_FALSE(Has(lists[static_cast<size_t>(from) - 1], shown)) << title << " before its menu item";
    for (size_t i = static_cast<size_t>(from); i < lists.size(); ++i) EXPECT_TRUE(Has(lists[i], shown)) << title << "\n" << lists[i];
  }
  EXPECT_EQ(hostrun::LinesWith(r.out, "menu item ").size(), 3u) << r.out;
}

TEST_F(UserWindows, RenderOpensTheRenderWindowAndTheButtonsFollowTheRender) {
  const hostrun::Outcome r = Host({"ListWindows", "Render", "ListWindows", "TestLumo buttons"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string shown = "window \"Lumo Frame Buffer\" shown parent \"rhinohost\"\n";
  const size_t render = r.out.find("window \"rhinohost\"", r.out.find("window \"rhinohost\"") + 1);
  ASSERT_NE(render, std::string::npos) << r.out;
  EXPECT_FALSE(Has(r.out.substr(0, render), shown)) << "shown before the render\n" << r.out;
  EXPECT_TRUE(Has(r.out.substr(render), shown)) << "not shown by the render\n" << r.out;
  EXPECT_TRUE(Has(r.out, "window \"Lumo -- Render Progress\" shown parent \"rhinohost\"\n")) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, "stop "), (std::vector<std::string>{"stop disabled"})) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, "progress button "), (std::vector<std::string>{"progress button Close"}))
      << r.out;
}

// The render options at their first size and with every section open, then
// each section alone: the option windows of the GI engines too, which the
// options show only while their engine is in use.
TEST_P(UserWindowsAtFontScale, EveryOptionsSectionFitsTheOptionsWindow) {
  constexpr int kSections = 17;
  std::vector<std::string> steps = {"orvOptions"};
  auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
  add(Check(kOptions, Shot("user_options"), true));
  add({"TestLumo unfold " + Quoted(kOptions)});
  add(Check(kOptions, Shot("user_options_unfolded")));
  for (int i = 0; i < kSections; ++i) {
    add({"TestLumo section " + Quoted(kOptions) + " " + std::to_string(i)});
    add(Check(kOptions, Shot("user_options_section" + std::to_string(i))));
  }
  const hostrun::Outcome r = Host(steps);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "unfolded ")) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, "section ").size(), static_cast<size_t>(kSections)) << r.out;
  ExpectNoLayoutFaults(r, 2 + kSections);
}

// The editors and the render's windows in one host run: the material editor
// on its first material and on a layered material whose reflection layer is
// open, the texture editor, the frame buffer and the progress window.
TEST_P(UserWindowsAtFontScale, EveryEditorAndRenderWindowOpensWithEachControlInsideItsParentAndTheScreen) {
  std::vector<std::string> steps = {"orvMatEd"};
  auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
  add(Check(kMaterials, Shot("user_material_editor"), true));
  add({"-orvLoadOrvmat " EXAMPLES_DIR "/gold.orvmat", "TestLumo selectMaterial Gold",
       "TestLumo unfold " + Quoted(kMaterials)});
  // Every page of the material open: the window grew to show them whole.
  add(Check(kMaterials, Shot("user_material_reflection_layer"), true));
  add({"TestLumo textureEditor " + GuiTest::ScreenshotDir() + "/" + Shot("user_texture_editor") + ".png", "Render"});
  add(Check(kFrameBuffer, Shot("user_frame_buffer"), true));
  add(Check(kProgress, Shot("user_progress"), true));
  const hostrun::Outcome r = Host(steps);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "material editor shows Gold\n")) << r.out;
  const std::vector<std::string> unfolded = hostrun::LinesWith(r.out, "unfolded ");
  ASSERT_EQ(unfolded.size(), 1u) << r.out;
  EXPECT_TRUE(Has(unfolded[0], "\"Reflection\"")) << unfolded[0];
  ExpectNoLayoutFaults(r, 5);
}

// Every light page kind in the properties window of one host run: the named
// lights of the document (the directional "Sun" made a sun first), all of
// them at once, then an IES light and a sphere light, each alone.
TEST_P(UserWindowsAtFontScale, EveryLightPageKindFitsThePropertiesWindow) {
  const std::string document = (dir / "lights.json").string();
  std::ofstream(document) << R"({"format": "rhinohost-document", "version": 1, "objects": [
    {"type": "light", "name": "Omni", "style": "point", "on": true, "location": [0, 0, 5],
     "intensity": 1, "diffuse": [255, 255, 255]},
    {"type": "light", "name": "Spot", "style": "spot", "on": true, "location": [4, -6, 7],
     "direction": [-4, 6, -7], "spot_angle": 35, "hotspot": 0.8, "intensity": 1, "diffuse": [255, 255, 255]},
    {"type": "light", "name": "Directional", "style": "directional", "on": true, "location": [0, 0, 9],
     "direction": [1, 1, -1], "intensity": 1, "diffuse": [255, 255, 255]},
    {"type": "light", "name": "Sun", "style": "directional", "on": true, "location": [0, 0, 9],
     "direction": [-1, 1, -1], "intensity": 1, "diffuse": [255, 255, 255]},
    {"type": "light", "name": "Rectangle", "style": "rectangular", "on": true, "location": [0, 0, 4],
     "direction": [0, 0, -1], "length": [2, 0, 0], "width": [0, 1, 0], "intensity": 1, "diffuse": [255, 255, 255]}]})";
  std::vector<std::string> steps = {"-orvMakeSunLight Sun"};
  auto check = [&](const std::vector<std::string>& select, const std::string& shot) {
    steps.insert(steps.end(), select.begin(), select.end());
    steps.push_back("Properties");
    const std::vector<std::string> more = Check("Properties", Shot("user_light_" + shot), true);
    steps.insert(steps.end(), more.begin(), more.end());
  };
  for (const char* light : {"Omni", "Spot", "Directional", "Sun", "Rectangle"})
    check({"SelNone", std::string("SelName ") + light}, light);
  check({"SelAll"}, "several");
  check({"Delete", "orvIESLight 5,5,5 5,5,0 20", "SelAll"}, "IES");
  check({"Delete", "orvSphereLight 1,2,3 0.5", "SelAll"}, "Sphere");
  const hostrun::Outcome r = Host(steps, document);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ExpectNoLayoutFaults(r, 8);
  // Each selection showed the page of its kind alone (the pages' dialog ids).
  std::vector<std::string> shown;
  for (const std::string& line : hostrun::LinesWith(r.err, "properties page "))
    shown.push_back(line.substr(line.find("(dialog ")));
  EXPECT_EQ(shown, (std::vector<std::string>{"(dialog 6037) shown", "(dialog 6041) shown", "(dialog 6034) shown",
                                             "(dialog 6046) shown", "(dialog 6039) shown", "(dialog 6056) shown",
                                             "(dialog 6052) shown", "(dialog 6054) shown"}))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Scales, UserWindowsAtFontScale, ::testing::Values("1", "1.5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "1" ? std::string("Normal") : std::string("Large");
                         });

// Under a window manager (openbox, started on the test display for this test
// alone) the windows are framed, placed and resized by it a while after they
// are shown. An editor grown while it still answered the size of its frame
// alone was squeezed to a strip (GTK criticals, the "Update" button outside
// its preview box): that happens to the first window of its kind, before the
// toolkit knows the window manager's frames, so the first run opens the
// texture editor first. At the large font, three runs; the material editor
// with its pages open and the texture editor show no layout fault in any.
// Toolkit messages fail the test when two runs or more log one: the fault
// above logged them in 14 of 24 runs, while one still comes about once in
// 30 to 40 window launches on a loaded machine, which a single run's
// message would turn into a failure of about one test in six (it is
// printed). Without a window manager the test has nothing to show and is
// skipped.
TEST_F(UserWindows, UnderAWindowManagerTheEditorsOpenWithoutToolkitMessages) {
  GuiTest::WithWindowManager windowManager("openbox");
  if (GuiTest::WindowManager().empty()) GTEST_SKIP() << "no window manager on the test display (openbox)";
  fontScale = "1.5";
  const std::string texture = (dir / "texture.png").string();
  std::vector<std::vector<std::string>> messages;
  for (int run = 0; run < 3 && !HasFailure(); ++run) {
    std::vector<std::string> steps = {"orvOptions", "TestLumo unfold " + Quoted(kOptions), "orvMatEd",
                                      "-orvLoadOrvmat " EXAMPLES_DIR "/gold.orvmat", "TestLumo selectMaterial Gold",
                                      "TestLumo unfold " + Quoted(kMaterials),
                                      "TestLumo firstLayout " + Quoted(kMaterials), "SelAll", "Properties"};
    // The first run opens the texture editor first, the others among the rest.
    steps.insert(run == 0 ? steps.begin() : steps.end(), "TestLumo textureEditor " + texture);
    steps.push_back("Render");
    std::vector<std::string> logged;
    const hostrun::Outcome r = Host(steps, EXAMPLES_DIR "/scene.json", &logged);
    ASSERT_EQ(r.status, 0) << "run " << run << "\n" << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "layout \"Lumo -- Texture Editor\"")) << "run " << run << "\n" << r.out;
    ExpectNoLayoutFaults(r, 2);
    if (!logged.empty()) messages.push_back(logged);
  }
  for (const std::vector<std::string>& run : messages)
    for (const std::string& line : run) std::cerr << "the host logged: " << line << "\n";
  EXPECT_LE(messages.size(), 1u) << "toolkit messages in " << messages.size() << " of 3 runs (above)";
}

}  // namespace
