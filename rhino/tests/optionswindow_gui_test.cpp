// The render options window in the windowed host: the option commands, the
// host's defaults file for new documents, the active view's size, edits that
// reach the document, and how the window follows a render.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "guitest.h"  // core/gui/testkit
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

// One triangle under an 800 x 600 pixel perspective view.
const char* const kDocument = R"({"format": "rhinohost-document", "version": 1,
 "units": {"system": "meters", "absolute_tolerance": 0.001},
 "render": {"custom_size": true, "width": 32, "height": 24, "use_hidden_lights": false, "shadows": true,
            "ambient": [0, 0, 0], "background": [0, 0, 0]},
 "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1}],
 "current_layer": 0, "materials": [],
 "objects": [{"type": "mesh", "name": "triangle", "layer": 0, "material_source": "layer",
              "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}],
 "views": [{"name": "Perspective", "projection": "perspective", "camera_location": [3, -4, 3],
            "target": [0.5, 0.5, 0.5], "camera_up": [0, 0, 1], "lens": 50, "screen": [800, 600]}],
 "active_view": "Perspective"})";

constexpr const char* kTitle = "Lumo for Rhino -- Render Options";

class OptionsWindow : public GuiTest::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("optionswindow_gui_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    document = File("doc.json");
    std::ofstream(document) << kDocument;
  }
  void TearDown() override {
    fs::remove_all(dir);
    GuiTest::Test::TearDown();
  }
  // The host with the fixture plug-in over the document, then the command
  // lines in order; the common folder is `dir`/orvane. Bounded, so a hang
  // fails the test.
  hostrun::Outcome Host(const std::vector<std::string>& commands, bool windowed = true,
                        const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args;
    if (windowed) args.push_back("--gui");
    for (const std::string& a : {std::string("-p"), std::string(LUMOFORRHINO_FIXTURE), document}) args.push_back(a);
    for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string env = "timeout -k 5 120 env XDG_DATA_HOME=" + hostrun::Quote(dir.string()) +
                            " ORVANE_REGISTRY=" + hostrun::Quote(File("registry.ini"));
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir, env);
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  // An option file with the given output size.
  void WriteOptions(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    TavLumoCore::AllOptions options;
    options.outputWidth = width;
    options.outputHeight = height;
    options.overrideViewportSize = 1;  // the size counts (and is what GetRenderOutputSize answers)
    ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(options, path.wstring())) << path;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  fs::path dir;
  std::string document;
};

// The output sizes the script object read, in order.
std::vector<std::string> OutputSizes(const std::string& out) {
  std::vector<std::string> sizes;
  for (const std::string& line : hostrun::LinesWith(out, "GetRenderOutputSize[")) sizes.push_back(line);
  return sizes;
}

TEST_F(OptionsWindow, ShowsItselfLoadsOptionFilesAndKeepsEditsInTheDocument) {
  WriteOptions(File("good.orvopt"), 111, 222);
  std::ofstream(File("broken.orvopt")) << "not an option file";
  const std::string shot = File("options.png");
  const hostrun::Outcome r =
      Host({"orvOptions", "ListWindows", "SaveWindowImage \"" + std::string(kTitle) + "\" " + shot,
            "TestLumo viewSize", "-orvLoadOrvopt " + File("good.orvopt"), "ScriptCall GetRenderOutputSize",
            "TestLumo typeWidth 321"},
           true, {"-o", File("saved.json")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "window \"" + std::string(kTitle) + "\" shown parent \"rhinohost\"\n")) << r.out;
  // The host refuses an image of one colour.
  EXPECT_TRUE(fs::exists(shot)) << r.err;
  // The active view is 800 x 600 pixels.
  EXPECT_TRUE(Has(r.out, "view size 800 600\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "image aspect shown 1.3333\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Loading \"" + File("good.orvopt") + "\" succeeded\n")) << r.out;
  EXPECT_EQ(OutputSizes(r.out), (std::vector<std::string>{"GetRenderOutputSize[1] = 111", "GetRenderOutputSize[2] = 222"}))
      << r.out;
  // A broken file fails the command with its reason, and the run stops.
  const hostrun::Outcome broken = Host({"-orvLoadOrvopt " + File("broken.orvopt"), "ScriptCall GetRenderOutputSize"}, true);
  EXPECT_EQ(broken.status, 1) << broken.out << broken.err;
  EXPECT_TRUE(Has(broken.out, "Loading \"" + File("broken.orvopt") + "\" failed: The option file")) << broken.out;
  EXPECT_TRUE(OutputSizes(broken.out).empty()) << broken.out;

  // The width typed into the window went into the saved document.
  document = File("saved.json");
  const hostrun::Outcome reopened = Host({"ScriptCall GetRenderOutputSize"}, false);
  ASSERT_EQ(reopened.status, 0) << reopened.out << reopened.err;
  EXPECT_EQ(OutputSizes(reopened.out),
            (std::vector<std::string>{"GetRenderOutputSize[1] = 321", "GetRenderOutputSize[2] = 222"}))
      << reopened.out;
}

TEST_F(OptionsWindow, NewDocumentsStartFromTheHostsDefaultsFileAndOnlyTheCurrentRendererShowsIt) {
  // The editor's own defaults file is not the host's: with it alone a new
  // document gets the built-in defaults. The host's is then saved in a
  // sub-folder of the options folder, where it is found at any depth.
  const fs::path options = dir / "orvane" / "Options";
  WriteOptions(options / "default.orvopt", 456, 78);
  fs::create_directories(options / "presets" / "host");
  const std::string hostDefaults = (options / "presets" / "host" / "default_rhino.orvopt").string();
  const hostrun::Outcome r =
      Host({"ScriptCall SetRenderOutputSize 640 480", "New", "ScriptCall GetRenderOutputSize",
            "ScriptCall SetRenderOutputSize 123 45", "ScriptCall SaveOrvopt " + hostDefaults,
            "ScriptCall SetRenderOutputSize 640 480", "New", "ScriptCall GetRenderOutputSize",
            "SetCurrentRenderPlugIn None", "-orvOptions"});
  EXPECT_EQ(OutputSizes(r.out), (std::vector<std::string>{"GetRenderOutputSize[1] = 800", "GetRenderOutputSize[2] = 600",
                                                         "GetRenderOutputSize[1] = 123",
                                                         "GetRenderOutputSize[2] = 45"}))
      << r.out << r.err;
  // While another renderer is current the command fails.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Lumo for Rhino is not the current renderer\n")) << r.out;
}

TEST_F(OptionsWindow, FollowsTheRender) {
  const hostrun::Outcome r = Host({"TestLumo renderShows", "TestLumo giMap"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // What the render left in the options shows once the UI thread handled
  // the render's end; what was typed meanwhile was taken first.
  const std::vector<std::string> shown = hostrun::LinesWith(r.out, "override focal distance shown: ");
  ASSERT_EQ(shown.size(), 1u) << r.out;
  const bool before = Has(shown[0], "before 1");
  EXPECT_EQ(shown[0], std::string("override focal distance shown: before ") + (before ? "1, at the end 1, after 0" :
                                                                                       "0, at the end 0, after 1") +
                          "; width option 77")
      << r.out;
  // Save and Reset of the light cache are refused while the render runs:
  // each shows the error box (cancelled by the host); Reset works after it.
  EXPECT_TRUE(Has(r.out, "render running 1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "pressed during the render 1 1; render running 0\n")) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.err, "dialog \"Lumo for Rhino -- Render Options Error\""),
            (std::vector<std::string>{"rhinohost: dialog \"Lumo for Rhino -- Render Options Error\": no answer, cancelled",
                                      "rhinohost: dialog \"Lumo for Rhino -- Render Options Error\": no answer, cancelled"}))
      << r.err;
  EXPECT_TRUE(Has(r.out, "reset after the render\n")) << r.out;
}

}  // namespace
