// The command-line road through the real programs: the plug-in's folder of
// renderer libraries missing, empty or holding files that are no library of
// ours; truncated libraries refused before they are mapped; an image too
// large to allocate; the progress lines of a headless render; an interrupt
// during a render; the render threads of a process held to two
// processors; and the runs that cannot do what they were asked (a refused
// option file or material file, a script call without its value or out of
// its range, a scene that lost what no loaded library provides, an object
// without a key it requires), which fail and write nothing; the values a
// script reads back and the reasons of failed image saves and of the tools.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "elfcraft.h"
#include "hostrun.h"
#include "slavetest_support.h"

namespace fs = std::filesystem;
using farmhandtest::FarmhandProcess;

namespace {

const std::string kExamples = EXAMPLES_DIR;

// The sample document with the render size replaced.
std::string SampleDocumentSized(int width, int height) {
  std::string text = hostrun::ReadFile(kExamples + "/scene.json");
  const std::string size = "\"custom_size\": true, \"width\": 320, \"height\": 240";
  const size_t at = text.find(size);
  if (at == std::string::npos) return std::string();
  text.replace(at, size.size(),
               "\"custom_size\": true, \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height));
  return text;
}

// How often `part` occurs in `text`.
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The smallest renderer plug-in library of the build: a real library whose
// copies are cut in the tests.
fs::path SmallestPluginLibrary() {
  fs::path best;
  uintmax_t bestSize = 0;
  for (const auto &entry : fs::directory_iterator(LUMO_PLUGIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lumo_", 0) != 0 || entry.path().extension() != ".so") continue;
    const uintmax_t size = fs::file_size(entry.path());
    if (best.empty() || size < bestSize) best = entry.path(), bestSize = size;
  }
  return best;
}

void WriteBytes(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under the build tree, so the plug-in can be linked into it.
    scratch = fs::path(LUMO_BUILD_DIR) / "testscratch" /
              ("commandline_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    registry = (scratch / "registry.ini").string();
    // The programs this test starts use a registry of their own; the
    // process's setting comes back afterwards, since later tests pass theirs
    // on through the environment.
    const char *old = std::getenv("ORVANE_REGISTRY");
    hadRegistry = old != nullptr;
    if (old) oldRegistry = old;
    ::setenv("ORVANE_REGISTRY", registry.c_str(), 1);
  }
  void TearDown() override {
    if (hadRegistry)
      ::setenv("ORVANE_REGISTRY", oldRegistry.c_str(), 1);
    else
      ::unsetenv("ORVANE_REGISTRY");
    fs::remove_all(scratch);
  }

  // The plug-in in a folder of its own (`name`), without LumoPlugins/ yet:
  // a hard link to the build's library where the file system allows it.
  fs::path PlugInIn(const std::string &name) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    const fs::path plugin = folder / "LumoForRhino.so";
    std::error_code ec;
    fs::create_hard_link(LUMOFORRHINO_PLUGIN, plugin, ec);
    if (ec) fs::copy_file(LUMOFORRHINO_PLUGIN, plugin, fs::copy_options::overwrite_existing);
    return plugin;
  }

  fs::path Document(int width, int height) {
    const fs::path document = scratch / ("scene_" + std::to_string(width) + "x" + std::to_string(height) + ".json");
    const std::string text = SampleDocumentSized(width, height);
    EXPECT_FALSE(text.empty()) << "the sample document's image size";
    std::ofstream(document) << text;
    return document;
  }

  hostrun::Outcome Host(const std::vector<std::string> &args, const std::string &launcher = std::string()) {
    return hostrun::Run(RHINOHOST_PROGRAM, args, scratch, launcher);
  }

  fs::path scratch;
  std::string registry, oldRegistry;
  bool hadRegistry = false;
};

TEST_F(CommandLine, AFolderWithoutRendererLibrariesIsToldAndARenderFails) {
  const fs::path real = SmallestPluginLibrary();
  ASSERT_FALSE(real.empty());
  std::string foreign = hostrun::ReadFile(real);
  ASSERT_GT(foreign.size(), 64u);
  foreign[18] = char(foreign[18] ^ 0x7f);  // e_machine: another processor's library
  struct Case {
    std::string name;
    // Files of LumoPlugins/ (none: the folder is missing).
    std::vector<std::pair<std::string, std::string>> files;
    bool folder;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"missing", {}, false, {"/missing/LumoPlugins/\" does not exist"}},
      {"empty", {}, true, {"/empty/LumoPlugins/\" holds no library matching \"lumo_*.so\""}},
      {"foreign",
       {{"lumo_text.so", "not a library at all\n"}, {"lumo_other.so", foreign}},
       true,
       {"lumo_text.so\" was not loaded: it is too short to be a library",
        "lumo_other.so\" was not loaded: it is built for another kind of machine"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plugin = PlugInIn(c.name);
    if (c.folder) fs::create_directories(plugin.parent_path() / "LumoPlugins");
    for (const auto &[name, bytes] : c.files) WriteBytes(plugin.parent_path() / "LumoPlugins" / name, bytes);
    const fs::path image = scratch / (c.name + ".png");
    const hostrun::Outcome r = Host({"-p", plugin.string(), (fs::path(kExamples) / "scene.json").string(), "-c",
                                     "Render", "-c", "SaveRenderWindowAs " + image.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string &line : c.told) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    const fs::path folder = fs::weakly_canonical(plugin.parent_path()) / "LumoPlugins";
    EXPECT_NE(r.out.find("loaded no renderer plug-in library from " + folder.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Render failed: no renderer plug-in libraries are loaded"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Render completed"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(image));
  }
}

TEST_F(CommandLine, TruncatedLibrariesAreRefusedBeforeTheyAreMapped) {
  const fs::path real = SmallestPluginLibrary();
  ASSERT_FALSE(real.empty());
  const std::string bytes = hostrun::ReadFile(real);
  ASSERT_GT(bytes.size(), 4096u);
  // Inside the ELF header, inside the program headers, in the middle of the
  // segments, and one byte short of the whole (the section headers cut).
  const std::vector<size_t> lengths = {20, 100, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1};
  // Every cut in one folder, each library under a name of its own: the
  // tool and the host each read the folder once and refuse every one.
  const fs::path plugin = PlugInIn("cut");
  const fs::path folder = plugin.parent_path() / "LumoPlugins";
  fs::create_directories(folder);
  for (size_t length : lengths) WriteBytes(folder / ("lumo_cut" + std::to_string(length) + ".so"), bytes.substr(0, length));
  const hostrun::Outcome tool = hostrun::Run(std::string(LUMO_BUILD_DIR) + "/bin/lumo-plugins", {folder.string()},
                                             scratch);
  EXPECT_EQ(tool.status, 1) << tool.err;  // no library loaded, and no signal
  EXPECT_EQ(tool.out, "0 libraries, 0 types\n");
  const hostrun::Outcome host = Host({"-p", plugin.string()});
  EXPECT_EQ(host.status, 0) << host.out << host.err;
  EXPECT_NE(host.out.find("Loading Lumo for Rhino"), std::string::npos) << host.out;
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string told = "lumo_cut" + std::to_string(length) + ".so\" was not loaded: it is ";
    EXPECT_NE(tool.err.find(told), std::string::npos) << tool.err;
    EXPECT_NE(host.out.find(told), std::string::npos) << host.out;
  }
  // The host refuses a cut plug-in of its own the same way.
  WriteBytes(scratch / "cut" / "Cut.so", hostrun::ReadFile(LUMOFORRHINO_PLUGIN).substr(0, 4096));
  const hostrun::Outcome own = Host({"-p", (scratch / "cut" / "Cut.so").string()});
  EXPECT_EQ(own.status, 1);
  EXPECT_NE(own.err.find("Cut.so: it is truncated"), std::string::npos) << own.err;
}

TEST_F(CommandLine, ALibraryWhoseSegmentLiesPastItsEndIsRefusedBeforeItIsMapped) {
  // A writable segment without file bytes whose offset lies past the end of
  // the file passes a check of the segments' file bytes alone; mapped, it
  // ends the process with a bus error.
  const std::string crafted = elfcraft::WithWritableSegmentPastTheEnd(hostrun::ReadFile(SmallestPluginLibrary()));
  ASSERT_FALSE(crafted.empty());
  const fs::path plugin = PlugInIn("bss");
  const fs::path folder = plugin.parent_path() / "LumoPlugins";
  fs::create_directories(folder);
  WriteBytes(folder / "lumo_bss.so", crafted);
  const std::string told = "lumo_bss.so\" was not loaded: it is damaged: a segment starts at byte";

  const hostrun::Outcome tool =
      hostrun::Run(std::string(LUMO_BUILD_DIR) + "/bin/lumo-plugins", {folder.string()}, scratch);
  EXPECT_EQ(tool.status, 1) << tool.err;
  EXPECT_NE(tool.err.find(told), std::string::npos) << tool.err;

  const hostrun::Outcome host = Host({"-p", plugin.string(), "-c", "New"});
  EXPECT_EQ(host.status, 0) << host.out << host.err;
  EXPECT_NE(host.out.find(told), std::string::npos) << host.out;
}

// A small document whose plane wears a bitmap texture and whose second
// object comes from an OBJ file, both given by the paths here.
std::string DocumentWithFiles(const fs::path &texture, const fs::path &mesh) {
  return R"({"format": "rhinohost-document", "version": 1,
  "units": {"system": "meters", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": 24, "height": 18, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [200, 210, 230]},
  "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1}],
  "current_layer": 0,
  "materials": [{"name": "Checks", "diffuse": [200, 200, 200], "specular": [0, 0, 0], "shine": 0, "transparency": 0,
    "textures": [{"file": ")" + texture.string() + R"(", "type": "bitmap", "mode": "modulate"}]}],
  "objects": [
    {"type": "plane_surface", "name": "Ground", "layer": 0, "material_source": "object", "material": 0,
      "origin": [-5, -5, 0], "x_axis": [1, 0, 0], "y_axis": [0, 1, 0], "x_extents": [0, 10], "y_extents": [0, 10]},
    {"type": "mesh", "name": "Crystal", "layer": 0, "material_source": "object", "material": 0,
      "obj": ")" + mesh.string() + R"("},
    {"type": "light", "name": "Key", "layer": 0, "style": "directional", "on": true,
      "location": [4, -6, 7], "direction": [-4, 6, -7], "intensity": 1, "diffuse": [255, 255, 255]}],
  "views": [{"name": "Perspective", "projection": "perspective", "camera_location": [6, -9, 5],
    "target": [0, 0, 0.8], "camera_up": [0, 0, 1], "lens": 50, "screen": [24, 18]}],
  "active_view": "Perspective"}
)";
}

// A path as a command line's argument: in double quotes (it may hold blanks).
std::string Quoted(const fs::path &path) { return "\"" + path.string() + "\""; }

TEST_F(CommandLine, PathsWithNamesOutsideAsciiWorkUnderEveryLocale) {
  // Every path a user gives, in folders named with letters outside ASCII,
  // a space and an emoji: the document (opened, imported and saved), its
  // texture and OBJ mesh, an options file, an irradiance map saved and read
  // back, the image saved and the plug-in's own folder. The names are UTF-8
  // bytes under any locale. (The host's own commands take a file name
  // without blanks: the blank is in the paths given otherwise.)
  const std::vector<std::string> names = {"\xc3\xbc\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"};
  const std::vector<std::string> locales = {"C", "C.UTF-8"};
  ASSERT_EQ(std::system("locale -a 2>/dev/null | grep -qi '^c.utf-\\?8$'"), 0) << "no C.UTF-8 locale";
  // A 4 x 4 texture of the SDK's image writer's format: written by hand as
  // an uncompressed Targa.
  std::string targa(18, '\0');
  targa[2] = 2;
  targa[12] = 4;
  targa[14] = 4;
  targa[16] = 24;
  for (int i = 0; i < 16; ++i) targa += (i + i / 4) % 2 ? std::string("\xff\xff\xff") : std::string(3, '\x20');
  // The material file's name as the script object reads it from a plain path.
  const hostrun::Outcome gold = Host({"-p", LUMOFORRHINO_PLUGIN, "-c",
                                      "ScriptCall GetMaterialNameFromOrvmat " + Quoted(fs::path(kExamples) / "gold.orvmat") + " false"});
  ASSERT_EQ(hostrun::LinesWith(gold.out, "GetMaterialNameFromOrvmat = ").size(), 1u) << gold.out << gold.err;
  ASSERT_EQ(hostrun::LinesWith(gold.out, "GetMaterialNameFromOrvmat = Null").size(), 0u) << gold.out;
  for (const std::string &locale : locales) {
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string &name = names[k];
      SCOPED_TRACE(locale + " " + name);
      // The texture, the mesh and the map in the next name's folder.
      const fs::path folder = scratch / (locale + "-" + name), other = scratch / (locale + " " + names[(k + 1) % names.size()]);
      fs::create_directories(folder);
      fs::create_directories(other);
      const fs::path plugin = PlugInIn(locale + "-" + name + "/plug " + name);
      fs::create_directory_symlink(LUMO_PLUGIN_DIR, plugin.parent_path() / "LumoPlugins");
      WriteBytes(other / ("t" + name + ".tga"), targa);
      fs::copy_file(fs::path(kExamples) / "meshes" / "crystal.obj", other / ("m" + name + ".obj"));
      fs::copy_file(fs::path(kExamples) / "sky.orvopt", other / ("o" + name + ".orvopt"));
      fs::copy_file(fs::path(kExamples) / "gold.orvmat", other / ("g" + name + ".orvmat"));
      const fs::path document = folder / ("d" + name + ".json");
      std::ofstream(document) << DocumentWithFiles(other / ("t" + name + ".tga"), other / ("m" + name + ".obj"));
      // The imported document names its files relative to its folder.
      WriteBytes(folder / ("t" + name + ".tga"), targa);
      fs::copy_file(fs::path(kExamples) / "meshes" / "crystal.obj", folder / ("m" + name + ".obj"));
      std::ofstream(folder / ("i" + name + ".json"))
          << DocumentWithFiles(fs::path("t" + name + ".tga"), fs::path("m" + name + ".obj"));
      const fs::path map = other / ("map" + name + ".lmmap"), image = folder / ("r" + name + ".png");
      const std::string launcher = "env LANG=" + locale + " LC_ALL=" + locale;
      // One run: the document saved, then read back with the map from its
      // file, then the material file asked of the script object.
      const fs::path material = other / ("g" + name + ".orvmat");
      const hostrun::Outcome run =
          Host({"-p", plugin.string(), document.string(), "-c", "Import " + (folder / ("i" + name + ".json")).string(),
                "-c", "orvLoadOrvopt " + Quoted(other / ("o" + name + ".orvopt")), "-c",
                "ScriptCall SetRenderOutputSize 24 18", "-c", "ScriptCall SetIrradianceMapAutoSave 1", "-c",
                "ScriptCall SetIrradianceMapSaveFile " + Quoted(map), "-c", "Render", "-c",
                "SaveRenderWindowAs " + image.string(), "-c", "SaveAs " + (folder / ("s" + name + ".json")).string(),
                // The saved document, with the map read back from its file.
                "-c", "Open " + (folder / ("s" + name + ".json")).string(), "-c",
                "orvLoadOrvopt " + Quoted(other / ("o" + name + ".orvopt")), "-c",
                "ScriptCall SetRenderOutputSize 24 18", "-c", "ScriptCall SetIrradianceMapMode 3", "-c",
                "ScriptCall SetIrradianceMapFromFile " + Quoted(map), "-c", "Render", "-c",
                "SaveRenderWindowAs " + (folder / ("again" + name + ".png")).string(),
                // A material file's name and maps, asked of the script object.
                "-c", "ScriptCall GetMaterialNameFromOrvmat " + Quoted(material) + " false", "-c",
                "ScriptCall GetDependentMapsForOrvmat " + Quoted(material)},
               launcher);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(hostrun::LinesWith(run.out, "Render completed").size(), 2u) << run.out;
      EXPECT_EQ(run.out.find("Cannot load bitmap"), std::string::npos) << run.out;
      EXPECT_TRUE(hostrun::LinesWith(run.out + run.err, "cannot").empty()) << run.out << run.err;
      EXPECT_EQ(hostrun::ReadFile(image).substr(0, 4), "\x89PNG");
      EXPECT_TRUE(fs::exists(map));
      const std::string stored = hostrun::ReadFile(folder / ("s" + name + ".json"));
      EXPECT_NE(stored.find("m" + name + ".obj"), std::string::npos);
      EXPECT_EQ(hostrun::LinesWith(stored, "\"Crystal\"").size(), 2u) << "the imported document's objects too";
      EXPECT_EQ(hostrun::ReadFile(folder / ("again" + name + ".png")).substr(0, 4), "\x89PNG");
      EXPECT_EQ(hostrun::LinesWith(run.out, "GetMaterialNameFromOrvmat = "),
                hostrun::LinesWith(gold.out, "GetMaterialNameFromOrvmat = "))
          << run.out << run.err;
      EXPECT_EQ(hostrun::LinesWith(run.out, "GetDependentMapsForOrvmat = True").size(), 1u)
          << run.out << run.err;
    }
  }
}

TEST_F(CommandLine, AnImageTooLargeToAllocateFailsTheRender) {
  const fs::path document = Document(100000, 100000);
  const fs::path image = scratch / "huge.png";
  // The sanitizers' allocators answer an impossible allocation with null
  // (as the system's does) instead of ending the process.
  const hostrun::Outcome r =
      Host({"-p", LUMOFORRHINO_PLUGIN, document.string(), "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()},
           "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1\" "
           "TSAN_OPTIONS=\"${TSAN_OPTIONS:+$TSAN_OPTIONS:}allocator_may_return_null=1\"");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> failed = hostrun::LinesWith(r.out, "Render failed: ");
  ASSERT_EQ(failed.size(), 1u) << r.out;
  EXPECT_NE(failed[0].find("100000 x 100000"), std::string::npos) << failed[0];
  EXPECT_EQ(r.out.find("Render completed"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(image));
}

TEST_F(CommandLine, AHeadlessRenderReportsItsProgressInAFewLinesAndEndsOnce) {
  const fs::path image = scratch / "scene.png";
  // A quarter of the document's size at one sample a pixel still reports
  // ten lines or so (a line a few buckets).
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_PLUGIN, (fs::path(kExamples) / "scene.json").string(), "-c",
                                   "ScriptCall SetRenderOutputSize 160 120", "-c", "ScriptCall SetFixedRateSubdivs 1",
                                   "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lines = hostrun::LinesWith(r.out, "Rendering image: ");
  EXPECT_GE(lines.size(), 5u) << r.out;
  EXPECT_LE(lines.size(), 40u) << r.out;
  // Whole lines of rising percentages, up to 100.
  int last = -1;
  const std::regex progress("Rendering image: ([0-9]+)%");
  for (const std::string &line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, progress)) << line;
    const int percent = std::stoi(m[1]);
    EXPECT_GT(percent, last) << r.out;
    EXPECT_LE(percent, 100);
    last = percent;
  }
  EXPECT_EQ(Count(r.out, "Render completed"), 1u) << r.out;
  EXPECT_LT(r.out.find("Beginning render sequence"), r.out.find("Rendering image: "));
  EXPECT_LT(r.out.rfind("Rendering image: "), r.out.find("Render completed"));
  EXPECT_TRUE(fs::exists(image));
}

TEST_F(CommandLine, AnInterruptCancelsTheRenderAndUnloadsThePlugIn) {
  // Large enough to be still running when the interrupt comes: brute-force
  // GI at 1600 x 1200 takes tens of seconds even on eight processors.
  FarmhandProcess host;
  const fs::path image = scratch / "interrupted.png";
  ASSERT_TRUE(host.start(RHINOHOST_PROGRAM,
                         {"-p", LUMOFORRHINO_PLUGIN, (fs::path(kExamples) / "scene.json").string(), "-c",
                          "ScriptCall SetRenderOutputSize 1600 1200", "-c", "ScriptCall SetGIOn true", "-c",
                          "ScriptCall SetPrimaryEngine 1 2", "-c", "ScriptCall SetSecondaryEngine 1 2", "-c", "Render",
                          "-c", "SaveRenderWindowAs " + image.string()},
                         {{"ORVANE_REGISTRY", registry}}));
  ASSERT_TRUE(host.waitForOutput("Beginning render sequence", 120)) << host.output();
  host.signal(SIGINT);
  EXPECT_EQ(host.waitForExit(120), 130) << host.output();
  const std::string out = host.output();
  // The closing line once on the command line (the host's own report of the
  // command is on standard error, in the same file here).
  EXPECT_EQ(Count(out, "\nRender cancelled\n"), 1u) << out;
  EXPECT_EQ(out.find("Render completed"), std::string::npos) << out;
  EXPECT_EQ(out.find("Render failed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(image));
  // The plug-in's unload stores the editors' sizes in the registry.
  EXPECT_NE(hostrun::ReadFile(registry).find("OptEd_cx"), std::string::npos) << out;
}

TEST_F(CommandLine, AProcessHeldToTwoProcessorsRendersWithTwoThreads) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  if (cpus.size() < 2) GTEST_SKIP() << "fewer than two processors are available";
  const char *taskset = "/usr/bin/taskset";
  if (!fs::exists(taskset)) GTEST_SKIP() << "taskset is not installed";
  const fs::path document = Document(32, 24);
  const hostrun::Outcome r =
      Host({"-p", LUMOFORRHINO_PLUGIN, document.string(), "-c", "Render"},
           std::string("env ORVANE_DEBUG=1 ") + taskset + " -c " + std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("[LumoPluginRenderer::beginSequence] - 2 render threads"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A step that did not do what it was asked ends the run with a failure and
// one line that says why: nothing after it runs, and neither the image nor
// the document is written.
TEST_F(CommandLine, ARunThatCannotDoWhatItWasAskedFailsWithTheReasonAndWritesNothing) {
  const std::string scene = (fs::path(kExamples) / "scene.json").string();
  const std::string sample = hostrun::ReadFile(scene);
  ASSERT_FALSE(sample.empty());
  WriteBytes(scratch / "garbage.orvopt", "this is not an option file\n");
  // The sample document with one text replaced.
  const auto edited = [&](const std::string &name, const std::string &from, const std::string &to) {
    std::string text = sample;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const fs::path path = scratch / name;
    WriteBytes(path, text);
    return path.string();
  };
  // Only a light library: nothing of the scene but lights could be made.
  const fs::path lightsOnly = PlugInIn("lightsonly");
  fs::create_directories(lightsOnly.parent_path() / "LumoPlugins");
  fs::create_symlink(fs::path(LUMO_PLUGIN_DIR) / "lumo_LightSpot.so",
                     lightsOnly.parent_path() / "LumoPlugins" / "lumo_LightSpot.so");

  struct Case {
    std::string name;
    std::string plugin;  // empty: the build's
    std::string document;
    std::vector<std::string> commands;  // before Render
    std::string told;                   // in the output (standard output and error)
  };
  const std::string optPath = (scratch / "missing.orvopt").string();
  const std::vector<Case> cases = {
      {"missing option file", "", scene, {"-orvLoadOrvopt " + optPath},
       "Loading \"" + optPath + "\" failed: The option file \"" + optPath + "\" cannot be opened: No such file"},
      {"garbage option file", "", scene, {"-orvLoadOrvopt " + (scratch / "garbage.orvopt").string()},
       "garbage.orvopt\" failed: The option file"},
      {"option file without a name", "", scene, {"-orvLoadOrvopt"}, "Failed to obtain the orvopt path"},
      {"option file dialog without an answer", "", scene, {"orvLoadOrvopt"},
       "command orvLoadOrvopt cancelled: the command line gave no answer to its prompt"},
      {"script call without its value", "", scene, {"ScriptCall SetFixedRateSubdivs"},
       "SetFixedRateSubdivs: argument 1 (a long) is missing; nothing was set"},
      {"subdivisions of zero", "", scene, {"ScriptCall SetFixedRateSubdivs 0"},
       "SetFixedRateSubdivs: argument 1 (0) is outside 1 to 10000, the range the options window allows"},
      {"negative subdivisions", "", scene, {"ScriptCall SetAdaptiveDMCMinMaxSubdivs -3 4"},
       "SetAdaptiveDMCMinMaxSubdivs: argument 1 (-3) is outside 1 to 10000"},
      {"minimum above maximum", "", scene, {"ScriptCall SetAdaptiveDMCMinMaxSubdivs 4 1"},
       "SetAdaptiveDMCMinMaxSubdivs: argument 1 (4) is above argument 2 (1)"},
      {"material file without the editor", "", scene, {"-orvLoadOrvmat " + kExamples + "/gold.orvmat"},
       "gold.orvmat\" failed: the material editor is not open"},
      {"IES light without a profile", "", scene, {"orvIESLight 5,5,5 5,5,0 20"},
       "Render failed: an IES light has no profile file"},
      {"only a light library", lightsOnly.string(), scene, {},
       "Render failed: no loaded renderer plug-in library provides "},
      {"sphere without a radius", "", edited("noradius.json", ", \"radius\": 1", ""), {},
       "the key objects[2].radius is missing (a sphere requires it)"},
      {"light without a location", "", edited("nolocation.json", "\"location\": [4, -6, 7], ", ""), {},
       "the key objects[4].location is missing (a light requires it)"},
      {"light without a style", "", edited("nostyle.json", "\"style\": \"spot\", ", ""), {},
       "the key objects[4].style is missing (a light requires it)"},
      {"plane without extents", "", edited("noextents.json", "\"x_extents\": [0, 10], ", ""), {},
       "the key objects[0].x_extents is missing (a plane surface requires it)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = scratch / "image.png";
    const fs::path saved = scratch / "saved.json";
    WriteBytes(saved, "kept as it was\n");
    std::vector<std::string> args = {"-p", c.plugin.empty() ? std::string(LUMOFORRHINO_PLUGIN) : c.plugin, c.document};
    for (const std::string &command : c.commands) args.insert(args.end(), {"-c", command});
    args.insert(args.end(), {"-c", "Render", "-c", "SaveRenderWindowAs " + image.string(), "-o", saved.string()});
    const hostrun::Outcome r = Host(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.told), std::string::npos) << c.told << "\n" << r.out << r.err;
    if (c.name == "IES light without a profile") {
      EXPECT_NE(r.out.find("The IES light has no profile file yet: choose one in its properties page\n"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(r.out.find("Render completed"), std::string::npos) << r.out;
    // The missing types are named: the meshes' and the materials'.
    if (!c.plugin.empty()) {
      for (const char *type : {"GeomStaticMesh", "MtlLayeredBRDF", "BRDFDiffuse"})
        EXPECT_NE(r.out.find(type), std::string::npos) << type << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(hostrun::ReadFile(saved), "kept as it was\n");
  }
}

}  // namespace

namespace {

// What a user reads back and the reasons of the failures that are not the
// run's fault alone: switches taken as longs read the bool words, the size
// a render makes is the document's until the options override it, an
// image that cannot be saved says why and which extensions work, and the
// tools answer --help with their usage and a missing file with the system's
// reason.
TEST_F(CommandLine, ScriptValuesImageSavesAndToolsTellTheirReasons) {
  const std::string scene = (fs::path(kExamples) / "scene.json").string();
  const hostrun::Outcome values =
      Host({"-p", LUMOFORRHINO_PLUGIN, scene, "-c", "ScriptCall GetRenderOutputSize", "-c",
            "ScriptCall SetPhysicalCameraExposureOn false", "-c", "ScriptCall GetPhysicalCameraExposureOn", "-c",
            "ScriptCall SetPhysicalCameraExposureOn true", "-c", "ScriptCall GetPhysicalCameraExposureOn", "-c",
            "ScriptCall SetRenderOutputSize 16 12", "-c", "ScriptCall GetRenderOutputSize"});
  ASSERT_EQ(values.status, 0) << values.out << values.err;
  EXPECT_EQ(hostrun::LinesWith(values.out, "GetRenderOutputSize["),
            (std::vector<std::string>{"GetRenderOutputSize[1] = 320", "GetRenderOutputSize[2] = 240",
                                      "GetRenderOutputSize[1] = 16", "GetRenderOutputSize[2] = 12"}))
      << values.out;
  EXPECT_EQ(hostrun::LinesWith(values.out, "GetPhysicalCameraExposureOn ="),
            (std::vector<std::string>{"GetPhysicalCameraExposureOn = False", "GetPhysicalCameraExposureOn = True"}))
      << values.out;

  struct Save {
    std::string file;
    std::string told;
  } saves[] = {
      {(scratch / "no" / "such" / "folder" / "image.png").string(), "cannot open file: No such file or directory"},
      {(scratch / "image.xyz").string(), "format is not supported"},
  };
  for (const Save &save : saves) {
    SCOPED_TRACE(save.file);
    const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_PLUGIN, scene, "-c", "ScriptCall SetRenderOutputSize 16 12",
                                     "-c", "Render", "-c", "SaveRenderWindowAs " + save.file});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> box = hostrun::LinesWith(r.err, "message box [Lumo Frame Buffer]: ");
    ASSERT_EQ(box.size(), 1u) << r.err;
    EXPECT_NE(box[0].find(save.told), std::string::npos) << box[0];
    EXPECT_NE(box[0].find("the file name's extension picks the format: png bmp tga hdr"), std::string::npos) << box[0];
    EXPECT_FALSE(fs::exists(save.file));
  }

  const std::string bin = std::string(LUMO_BUILD_DIR) + "/bin/";
  const hostrun::Outcome plugins = hostrun::Run(bin + "lumo-plugins", {"--help"}, scratch);
  EXPECT_EQ(plugins.status, 0);
  EXPECT_EQ(plugins.out.rfind("usage: lumo-plugins", 0), 0u) << plugins.out;
  const hostrun::Outcome listHelp = hostrun::Run(bin + "orvmat-list", {"--help"}, scratch);
  EXPECT_EQ(listHelp.status, 0);
  EXPECT_EQ(listHelp.out.rfind("usage: orvmat-list", 0), 0u) << listHelp.out;
  const hostrun::Outcome missing = hostrun::Run(bin + "orvmat-list", {(scratch / "none.orvmat").string()}, scratch);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.orvmat: cannot be opened: No such file or directory"), std::string::npos)
      << missing.err;
}

}  // namespace
