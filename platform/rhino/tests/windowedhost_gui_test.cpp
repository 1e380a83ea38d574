// The windowed host under a display: a plug-in's frame over the main frame,
// a message box of a step answered from the step, the window image, deferred
// deletion at unload; the same script headless, and the exit codes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coregui/capture.h"
#include "guitest.h"
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

class WindowedHost : public GuiTest::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once apart, and the test name does the same
    // for the tests within one program, so no run sees another's files.
    dir = fs::temp_directory_path() / ("rhinohost_gui_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    script = dir / "steps.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any host is started to read it.
    std::ofstream(script) << "# a frame, then two questions: one answered, one not\n"
                             "TestOpenFrame\n"
                             "TestAsk yes\n"
                             "TestAsk\n";
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal assertion, so the folder goes whether or not
    // the test passed.
    fs::remove_all(dir);
    GuiTest::Test::TearDown();
  }
  // Every run is bounded: a host waiting for input fails the test instead.
  hostrun::Outcome Run(const std::vector<std::string>& args, const std::string& env = std::string()) {
    // `timeout` sends TERM after 60 seconds and KILL 5 seconds later to a host that is still
    // there. The text in `env` becomes options of the `env` command: "-u DISPLAY" takes that
    // variable away from the host, and an empty text leaves the environment alone.
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir, "timeout -k 5 60 env " + env);
  }
  static size_t Find(const std::string& text, const std::string& part) { return text.find(part); }

  fs::path dir, script;
  const std::string plugin = RHINO_GUI_TEST_PLUGIN;
};

TEST_F(WindowedHost, RunsTheStepsInItsLoopAndDeletesThePlugInsFrameAtUnload) {
  const fs::path png = fs::path(GuiTest::ScreenshotDir()) / "rhinohost_testframe.png";
  // An image left at this path by an earlier run would let the load below succeed without this run
  // having saved anything.
  fs::remove(png);
  hostrun::Outcome r = Run({"--gui", "-p", plugin, "-s", script.string(), "-c", "TestWaitForLoop", "-c", "ListWindows", "-c",
                            "SaveWindowImage \"Test Frame\" \"" + png.string() + "\""});
  // Fatal, because after a failed run the checks below would only add follow-on failures; both
  // output streams are printed to show the cause.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Find(r.out, "frame shown\n"), std::string::npos);
  EXPECT_NE(Find(r.out, "the loop ran during the wait\n"), std::string::npos);
  // The step's answer, then no answer: the box's first choice.
  EXPECT_NE(Find(r.err, "message box [Window Test]: Keep the frame?"), std::string::npos) << r.err;
  // Comparing the whole list also catches a missing, repeated or swapped answer, which a search
  // for each line would let through.
  EXPECT_EQ(hostrun::LinesWith(r.out, "answer "), (std::vector<std::string>{"answer yes", "answer no"}));
  EXPECT_NE(Find(r.err, "message box: no answer, no"), std::string::npos) << r.err;
  // The plug-in's frame hangs below the main frame.
  EXPECT_NE(Find(r.out, "window \"Test Frame\" shown parent \"rhinohost\"\n"), std::string::npos) << r.out;
  EXPECT_NE(Find(r.out, "window \"rhinohost\" shown no parent\n"), std::string::npos) << r.out;
  // Its image is a real one.
  wxImage image;
  // Fatal, since the size and content checks below mean nothing for an image that did not load.
  ASSERT_TRUE(image.LoadFile(png.string(), wxBITMAP_TYPE_PNG)) << r.err;
  EXPECT_EQ(image.GetWidth(), 320);
  EXPECT_EQ(image.GetHeight(), 160);
  EXPECT_FALSE(wxIsImageBlank(image));
  // Destroyed at unload, deleted by the loop before the library closed.
  const size_t requested = Find(r.out, "frame destroy requested\n"), deleted = Find(r.out, "frame deleted\n");
  // Both positions must be found before they are compared: npos is the largest size_t, so a
  // missing "frame deleted" would otherwise count as coming after the request and pass.
  ASSERT_NE(requested, std::string::npos) << r.out;
  ASSERT_NE(deleted, std::string::npos) << r.out;
  EXPECT_LT(requested, deleted);
}

TEST_F(WindowedHost, AStepAnswersTheDialogsItRaises) {
  // The colour and the plug-in's own dialog are each raised once with an answer and once without.
  // The file dialog gets a name and then Enter, which accepts the name it already offers, hence
  // default.txt below.
  const std::vector<std::string> steps = {"TestPickColour 10,20,30", "TestPickColour", "TestPickFile out.txt",
                                          "TestPickFile Enter", "TestOwnDialog ok", "TestOwnDialog"};
  std::vector<std::string> args = {"--gui", "-p", plugin};
  // Each step adds two arguments, so the six steps extend the three fixed ones to fifteen.
  for (const auto& s : steps) args.insert(args.end(), {"-c", s});
  hostrun::Outcome r = Run(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> expect = {"colour 10 20 30", "colour cancelled", "file out.txt", "file default.txt",
                                           "dialog ok", "dialog cancel"};
  // Lines are gathered by kind, in the order colour, file, dialog, to match `expect`. The
  // comparison therefore fixes the order within a kind but not between kinds, and other output is
  // ignored.
  std::vector<std::string> got = hostrun::LinesWith(r.out, "colour ");
  for (const char* what : {"file ", "dialog "})
    for (const auto& l : hostrun::LinesWith(r.out, what)) got.push_back(l);
  EXPECT_EQ(got, expect) << r.err;
  EXPECT_NE(Find(r.err, "dialog \"Plug-in dialog\": no answer, cancelled"), std::string::npos) << r.err;
}

TEST_F(WindowedHost, TheSameScriptRunsHeadlessWithoutADisplay) {
  // Both variables are removed because the test itself runs under a display that the host would
  // otherwise inherit.
  hostrun::Outcome r = Run({"-p", plugin, "-s", script.string()}, "-u DISPLAY -u WAYLAND_DISPLAY");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Find(r.out, "no main window: nothing shown\n"), std::string::npos);
  EXPECT_EQ(hostrun::LinesWith(r.out, "answer "), (std::vector<std::string>{"answer yes", "answer no"}));
  // The script still begins with TestOpenFrame, so this shows that the step opened nothing: any
  // "frame" line, such as "frame shown", would fail it.
  EXPECT_EQ(Find(r.out, "frame"), std::string::npos);
}

TEST_F(WindowedHost, ExitCodes) {
  // An empty `message` means that only the exit status is checked.
  struct Case {
    std::vector<std::string> args;
    std::string env;
    int status;
    std::string message;
  };
  // The statuses are 2 when the display is missing, 1 when a command fails and 0 on success. `dir`
  // and `plugin` belong to the fixture, so the table is built anew inside the test.
  const std::vector<Case> cases = {
      {{"--gui", "--no-plugin"}, "-u DISPLAY -u WAYLAND_DISPLAY", 2, "needs a display"},
      {{"--gui", "-p", plugin, "-c", "NoSuchCommand"}, "", 1, "command NoSuchCommand failed"},
      {{"--gui", "-p", plugin, "-c", "SaveWindowImage \"No such window\" x.png"}, "", 1, "no shown window"},
      {{"--gui", "-p", plugin, "-c", "TestOpenFrame", "-o", (dir / "saved.json").string()}, "", 0, ""},
  };
  for (const Case& c : cases) {
    hostrun::Outcome r = Run(c.args, c.env);
    // Not fatal, so the remaining cases still run; the last argument is printed to tell which case
    // failed.
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(Find(r.err, c.message), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "saved.json"));
}

// This calls hostrun::Run directly because the fixture's own limit is 60 seconds, and here running
// into the limit is the expected result. A host that quits or crashes within the two seconds
// returns its own status and fails the check.
TEST_F(WindowedHost, WithoutStepsItRunsUntilTheFrameCloses) {
  // Still running when the time is up (timeout's own exit code).
  hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM, {"--gui", "--no-plugin"}, dir, "timeout 2");
  EXPECT_EQ(r.status, 124) << r.err;
}

}  // namespace
