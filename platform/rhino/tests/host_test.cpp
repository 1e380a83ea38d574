// The host program: loads the test plug-in, opens the examples, runs
// commands and renders through the render framework, saves and reopens.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

using hostrun::Outcome;
using hostrun::ReadFile;

// Runs the host program on example documents and judges it from outside, by its exit status, its
// two output streams and the files it saves. SetUp gives a test a scratch directory, RunHost puts
// the plug-in choice in front of the test's own arguments, and the outcome is then searched for
// lines that the test plug-in printed. LinesStartingWith picks out one kind of line where number
// and order matter. The expected texts must therefore match the plug-in's format strings to the
// letter.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // the tests of one process apart.
    dir = fs::temp_directory_path() / ("rhinohost_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // This also runs after a failed ASSERT, which only leaves the test body, so the saved files are
  // gone once a test has ended.
  void TearDown() override { fs::remove_all(dir); }

  // The arguments are taken by value, so the insertion does not touch the caller's list. With
  // {"-c", "TestFail"} the host gets -p, the library, -c, TestFail.
  Outcome RunHost(std::vector<std::string> args, bool plugin = true) {
    if (plugin)
      args.insert(args.begin(), {std::string("-p"), std::string(RHINO_TEST_PLUGIN)});
    else
      args.insert(args.begin(), std::string("--no-plugin"));
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir);
  }

  // rfind with position 0 can match at the start of the line only, so a line that merely contains
  // the prefix further on is left out.
  static std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(prefix, 0) == 0) lines.push_back(l);
    return lines;
  }

  fs::path dir;
  const std::string examples = RHINO_EXAMPLES_DIR;
};

TEST_F(Host, RendersTheExampleThroughThePlugInsCallbacks) {
  // The text after a command's name answers its prompt: "TestHello World" gives World to the
  // string prompt. Without a leading dash the command counts as interactive.
  Outcome r = RunHost({examples + "/scene.json", "-c", "TestHello World", "-c", "Render"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Loading Test Renderer, version 1.0\n"), std::string::npos);
  EXPECT_NE(r.out.find("Hello, World (interactive)\n"), std::string::npos);
  const std::vector<std::string> meshes = LinesStartingWith(r.out, "mesh ");
  // These are the lines of collectRenderMesh, which splits quads before it counts: the one quad of
  // the ground plane gives 2 triangles, and the six faces of the box give 6 x 4 = 24 vertices and
  // 12 triangles. The numbers after "box" are the minimum corner, then the maximum corner.
  const std::vector<std::string> expect = {
      "mesh \"Ground plane\" 4 vertices 2 triangles normals 4 material \"Ground\" box -5 -5 0 5 5 0",
      "mesh \"Red box\" 24 vertices 12 triangles normals 24 material \"Red plastic\" box -2.5 -1 0 -0.5 1 1.5",
      "mesh \"Glass ball\" 561 vertices 960 triangles normals 561 material \"Glass\" box 0.5 -1 0 2.5 1 2",
      "mesh \"Brass pyramid\" 5 vertices 6 triangles normals 5 material \"Brass\" box -0.5 1.5 0 0.5 2.5 1.2"};
  // Comparing whole lists makes a missing, extra or reordered mesh fail, which a search for single
  // lines would not.
  EXPECT_EQ(meshes, expect);
  const std::vector<std::string> lights = LinesStartingWith(r.out, "light ");
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0], "light \"Key light\" style 9 on 1 at 4 -6 7");
  EXPECT_EQ(lights[1], "light \"Fill light\" style 7 on 1 at -5 -3 4");
  // meshes and lights come before the launch; the host waits for the render
  size_t last_light = r.out.find("light \"Fill light\"");
  size_t launch = r.out.find("launch 320 x 240\n");
  size_t finished = r.out.find("render finished\n");
  size_t done = r.out.find("Render completed\n");
  // A text that is not found gives npos, the largest size_t, and the comparison with last_light
  // below would then hold for no reason.
  ASSERT_NE(launch, std::string::npos);
  EXPECT_LT(last_light, launch);
  EXPECT_LT(launch, finished);
  EXPECT_LT(finished, done);
  // The 0 is the command's result as the plug-in's watcher prints it.
  EXPECT_NE(r.out.find("watcher: end Render 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("Unloading Test Renderer\n"), std::string::npos);
}

TEST_F(Host, HelpListsEveryHostCommandOnALineOfItsOwn) {
  // This goes past RunHost, which would put a plug-in argument in front of --help.
  const Outcome r = hostrun::Run(RHINOHOST_PROGRAM, {"--help"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: rhinohost", 0), 0u) << r.out;
  // Every command the host runs, with its answers; and where the render
  // settings are explained.
  for (const char* line : {"  New ", "  Open file ", "  Render ", "  RenderWindow left,top,right,bottom ",
                           "  SaveRenderWindowAs file ", "  ScriptCall method [args] ", "  SetCurrentRenderPlugIn ",
                           "  Spotlight x,y,z x,y,z [angle] ", "  Properties "}) {
    const std::vector<std::string> found = hostrun::LinesWith(r.out, line);
    // One match in the whole text, which must also start its line, rules out a command that is
    // listed twice or named only inside another one's description.
    ASSERT_EQ(found.size(), 1u) << line << "\n" << r.out;
    EXPECT_EQ(found[0].rfind(line, 0), 0u) << found[0];
    EXPECT_GT(found[0].size(), std::string(line).size() + 5) << "a command line says what it does: " << found[0];
  }
  EXPECT_NE(r.out.find("\"Rendering your own document\""), std::string::npos) << r.out;
}

TEST_F(Host, SaveRenderWindowAsWithoutANameFails) {
  // Render runs first and works, so the status of 1 comes from the missing file name; the message
  // checked below confirms it.
  const Outcome r = RunHost({examples + "/scene.json", "-c", "Render", "-c", "SaveRenderWindowAs"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("SaveRenderWindowAs needs the name of the image file"), std::string::npos) << r.err;
}

TEST_F(Host, TheObjExampleAddsItsMesh) {
  // Just the number of meshes and the line of the added mesh are checked, so its place in the
  // output does not matter.
  Outcome r = RunHost({examples + "/scene_obj.json", "-c", "Render"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto meshes = LinesStartingWith(r.out, "mesh ");
  ASSERT_EQ(meshes.size(), 5u);
  // 4 quads and 5 triangles: 13 triangles after the quads are split
  EXPECT_NE(r.out.find("mesh \"Crystal\" 27 vertices 14 triangles normals 27 material \"Glass\" box -0.4 -0.4 0 0.4 0.4 1.4"),
            std::string::npos)
      << r.out;
}

// Pairs an argument list with the exit status and a piece of the error output. The last two cases
// of the table belong together: a prompt left without an answer gives 1, while an explicit Escape
// is a wanted cancel, gives 0 and lets the next command run.
TEST_F(Host, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{examples + "/scene.json", "-c", "TestFail", "-c", "TestHello never"}, 1, "command TestFail failed"},
      {{"-c", "NoSuchCommand"}, 1, "Unknown command: NoSuchCommand"},
      {{(dir / "missing.json").string()}, 1, "cannot read"},
      // A prompt the line gives no answer cancels the command and fails the
      // run: the command did not do what it was asked.
      {{"-c", "TestHello"}, 1, "command TestHello cancelled: the command line gave no answer to its prompt"},
      {{"-c", "TestHello Escape", "-c", "TestHello world"}, 0, "command TestHello cancelled"},
  };
  for (const Case& c : cases) {
    Outcome r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status) << c.err << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 1) {
      // This matters for the TestFail case: the greeting behind the failed command must not
      // appear, which shows that the run stops there.
      EXPECT_EQ(r.out.find("Hello, never"), std::string::npos);
    }
  }
  // a broken document and a library that is not a plug-in
  std::ofstream(dir / "broken.json") << "{\"format\": \"rhinohost-document\", \"version\": 1, \"objects\": [{\"type\": \"mesh\", "
                                        "\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], \"faces\": [[0,1,7]]}]}";
  // The face names vertex 7 while the mesh has three, so the valid indices are 0 to 2.
  Outcome r = RunHost({(dir / "broken.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a face refers to a vertex that does not exist"), std::string::npos) << r.err;
  // Passing false keeps the test plug-in out, so the JSON file is the one library the host is
  // asked to load.
  Outcome bad = RunHost({"-p", (dir / "broken.json").string()}, false);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cannot load plug-in"), std::string::npos) << bad.err;
}

TEST_F(Host, ScriptFilesAndScriptCommands) {
  fs::path script = dir / "run.txt";
  // The script has a comment line, a comment behind a command and an empty line, none of which may
  // be taken for a command. The leading dash makes the greeting report "scripted".
  std::ofstream(script) << "# greet twice\n-TestHello \"Script file\"   # a comment\n\nTestScript\n";
  Outcome r = RunHost({examples + "/scene.json", "-s", script.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Hello, Script file (scripted)\n"), std::string::npos);
  EXPECT_NE(r.out.find("Hello, Script (scripted)\n"), std::string::npos);  // run by the script command
}

// Saves three times in a chain: a from the example, b from a with the plug-in, c from b without
// it. All three files lie in the same directory, so the relative path to the OBJ file stays the
// same and the texts can be compared byte for byte.
TEST_F(Host, SaveOpenSaveKeepsEveryByte) {
  const std::string a = (dir / "a.json").string(), b = (dir / "b.json").string(), c = (dir / "c.json").string();
  // One -c string carries several commands. SelName has to come before TestTag, which fails when
  // nothing is selected, and Render raises the plug-in's render count to the 1 that the second run
  // reads back.
  Outcome first = RunHost({examples + "/scene_obj.json", "-c", "SelName \"Red box\" TestTag \"red tag\" SelNone Render",
                     "-o", a});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string text_a = ReadFile(a);
  EXPECT_NE(text_a.find("\"class\": \"TestTag\""), std::string::npos);
  EXPECT_NE(text_a.find("\"plugin_data\""), std::string::npos);
  // the mesh stays a reference to its OBJ file, relative to the saved document
  const std::string rel = fs::path(examples + "/meshes/crystal.obj").lexically_relative(dir).generic_string();
  EXPECT_NE(text_a.find("\"obj\": \"" + rel + "\""), std::string::npos) << rel;

  Outcome second = RunHost({a, "-o", b});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("document data: 1 renders, \"test settings\"\n"), std::string::npos) << second.out;
  // The second run renders nothing, so the stored count stays 1 and nothing in the file has a
  // reason to change.
  EXPECT_EQ(ReadFile(b), text_a);

  // without the plug-in its data is kept as it was stored
  Outcome third = RunHost({b, "-o", c}, false);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(ReadFile(c), text_a);
}

}  // namespace
