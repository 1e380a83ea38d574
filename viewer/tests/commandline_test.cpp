// The window-free forms of the viewer: the argument grammar with its exit
// codes and messages, merging every file version and converting files, and
// the file operations the menu commands share.
#include "viewer/viewerstate.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/irrmap/irrmapfile.h"

using namespace Sampleglass;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Writes v lowest byte first whatever the host's byte order, so 0xA0000 becomes 00 00 0A 00. The
// buffer grows with zeros when the four bytes don't fit; otherwise they overwrite what is there,
// which lets mapFile fill in a record it has already sized.
void putU32(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Copies the bit pattern instead of converting the value: 1.0f is stored as 0x3F800000, in the
// bytes 00 00 80 3F.
void putF32(Bytes &b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, at, v);
}
// The inverse of putU32. It does no bounds check, so a caller has to know that at + 4 bytes exist;
// the merge test asserts the file size before it reads.
uint32_t u32(const Bytes &b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return v;
}
float f32(const Bytes &b, size_t at) {
  const uint32_t v = u32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Record sizes of the ten versions, from the file layout.
struct VersionSize {
  uint32_t version;
  int size;
};
// The merge test writes one file per row and expects exactly ten records back, so a new row also
// needs its literal 10s changed. Sizes do not grow steadily with the version: 0x80000 has shorter
// records than 0x70000.
constexpr VersionSize kVersions[] = {{0x10000, 56}, {0x20000, 92},  {0x30000, 96},  {0x40000, 100},
                                     {0x50000, 112}, {0x60000, 148}, {0x70000, 148}, {0x80000, 76},
                                     {0x90000, 80},  {0xA0000, 84}};

// A file of `version` with one record per position; every version keeps the
// position, the normal and the radius in its first 28 bytes.
Bytes mapFile(uint32_t version, int recordSize, const std::vector<std::array<float, 4>> &samples) {
  Bytes b;
  putU32(b, 0, version);
  putU32(b, 4, uint32_t(samples.size()));
  for (const auto &s : samples) {
    // The record's start is taken before the resize. Resizing to the full record size zeroes the
    // fields not set below and keeps the next record at the right offset.
    const size_t at = b.size();
    b.resize(at + size_t(recordSize), 0);
    putF32(b, at + 0, s[0]);
    putF32(b, at + 4, s[1]);
    putF32(b, at + 8, s[2]);
    putF32(b, at + 20, 1.0f);  // normal (0, 0, 1)
    putF32(b, at + 24, s[3]);
  }
  return b;
}

// Keeps each message as "title: text" in the order of arrival, so a test can compare the whole
// list and also notice a message too many.
class Messages : public MessageSink {
 public:
  void message(const char *text, const char *title) override { seen.push_back(std::string(title) + ": " + text); }
  std::vector<std::string> seen;
};

// Gives each test its own folder, a new map and a temporary stream for the output. Tests write
// input files, call run() and then look at the result, at state_, at printed() or at the files
// saved.
class ViewerCommandLine : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes running at the same time out
    // of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("sampleglass_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    state_.map = LmUtils::newDefaultIrradianceMap();
    out_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out_);
    fs::remove_all(dir_);
  }
  std::string path(const char *name) const { return (dir_ / name).string(); }
  void write(const char *name, const Bytes &bytes) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes read(const char *name) const {
    std::ifstream f(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Runs the arguments (names starting with '@' are files in the folder).
  CommandLineResult run(std::vector<std::string> args) {
    std::vector<std::string> full{"sampleglass"};
    // An '@' name becomes a full path in the test's folder; other arguments pass unchanged. An
    // empty argument is fine here, since a[0] is then the terminating zero.
    for (std::string &a : args) full.push_back(a[0] == '@' ? path(a.c_str() + 1) : a);
    // The pointers are taken only once full is complete: a later push_back could move the strings
    // and leave argv dangling.
    std::vector<const char *> argv;
    for (const std::string &a : full) argv.push_back(a.c_str());
    return runCommandLine(int(argv.size()), argv.data(), state_, out_);
  }
  // Returns all that was written since out_ was opened, not just the output of the last run. The
  // flush and rewind are needed to switch the stream from writing to reading.
  std::string printed() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    return text;
  }
  int count() { return state_.map->enumerate(0, nullptr); }

  fs::path dir_;
  ViewerState state_;
  std::FILE *out_ = nullptr;
};

// Compared byte for byte with the output, both from runCommandLine and from the real program, so
// the blank line at the end counts too.
const std::string kUsage =
    "Usage:\n\nsampleglass\n  opens a dialog for choosing an irradiance map\n\nsampleglass <filename>\n"
    "  displays the specified irradiance map\n\n"
    "sampleglass -load <filename> {-load <filename>} [-save <filename>] [-nodisplay]\n"
    "  merges the specified irradiance maps and writes them to the specified file\n\n"
    "sampleglass -help\n  prints this help message\n\n";

// Codes by outcome: 1 for -help and for arguments that don't parse, 0 for --help and -h, 2 for a
// failed load, 3 for a failed save. Options are case sensitive, as -LOAD shows, and a -load or
// -save without a name gives the usage text.
TEST_F(ViewerCommandLine, ExitCodesAndWhatIsPrinted) {
  write("a.lmmap", mapFile(0xA0000, 84, {{1, 2, 3, 0.5f}}));
  struct Case {
    std::vector<std::string> args;
    StartAction action;
    int exitCode;
    std::string printed;  // "usage" for the usage text
  };
  // Full paths, because the error messages quote the name after run() has expanded it.
  const std::string missing = path("missing.lmmap");
  const std::string unwritable = path("no/such/folder/c.lmmap");
  const std::vector<Case> cases = {
      {{}, StartAction::ChooseAndShow, 0, ""},
      {{"-help"}, StartAction::Exit, 1, "usage"},
      {{"-help", "x"}, StartAction::Exit, 1, "usage"},
      {{"--help"}, StartAction::Exit, 0, "usage"},
      {{"-h"}, StartAction::Exit, 0, "usage"},
      {{"--help", "@a.lmmap"}, StartAction::Exit, 0, "usage"},
      {{"-nodisplay"}, StartAction::Show, 0, ""},
      {{"-LOAD", "@a.lmmap"}, StartAction::Exit, 1, "usage"},
      {{"@a.lmmap", "@a.lmmap"}, StartAction::Exit, 1, "usage"},
      {{"-load", "@a.lmmap", "-load"}, StartAction::Exit, 1, "usage"},
      {{"-load", "@a.lmmap", "-save"}, StartAction::Exit, 1, "usage"},
      {{"-load", "@a.lmmap", "-nodisplay"}, StartAction::Exit, 0, ""},
      {{"-load", "@a.lmmap"}, StartAction::Show, 0, ""},
      {{"-load", "@a.lmmap", "-load", "@missing.lmmap", "-save", "@c.lmmap"}, StartAction::Exit, 2,
       "Error loading file '" + missing + "': Error opening file: No such file or directory\n"},
      {{"-save", "@no/such/folder/c.lmmap"}, StartAction::Exit, 3, "Error saving file '" + unwritable + "'\n"},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const auto &a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // The cases share one state, so samples loaded by the case before are dropped.
    state_.map->clear();
    // A new stream per case makes printed() return this case's text alone. TearDown closes the
    // last one.
    std::fclose(out_);
    out_ = std::tmpfile();
    std::strcpy(state_.fileName, "previous");
    const CommandLineResult r = run(c.args);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(printed(), c.printed == "usage" ? kUsage : c.printed);
  }
  // One check after the loop is enough: no other case names this file as its target.
  EXPECT_FALSE(fs::exists(path("c.lmmap")));  // the failed load stopped before -save
}

TEST_F(ViewerCommandLine, TheDisplayFormsSetTheFileNameAndTheLoadFlag) {
  write("a.lmmap", mapFile(0xA0000, 84, {{1, 2, 3, 0.5f}}));
  // One argument, even one that looks like an option, is the file to show.
  CommandLineResult r = run({"-nodisplay"});
  EXPECT_EQ(r.action, StartAction::Show);
  EXPECT_STREQ(state_.fileName, "-nodisplay");
  EXPECT_TRUE(state_.loadOnStart);
  EXPECT_EQ(count(), 0);
  // The merge form shows the merged map under an empty name without loading.
  r = run({"-load", "@a.lmmap"});
  EXPECT_EQ(r.action, StartAction::Show);
  // The run above left "-nodisplay" and true here, so these checks show that the merge form resets
  // both.
  EXPECT_STREQ(state_.fileName, "");
  EXPECT_FALSE(state_.loadOnStart);
  EXPECT_EQ(count(), 1);
}

TEST_F(ViewerCommandLine, AFileNameLongerThanTheBufferIsRefused) {
  // One character less than the buffer leaves room for the terminating zero; a name of the full
  // size does not fit.
  const std::string fits(kFileNameSize - 1, 'f'), tooLong(kFileNameSize, 'f');
  EXPECT_EQ(run({fits}).action, StartAction::Show);
  EXPECT_EQ(std::string(state_.fileName), fits);
  const CommandLineResult r = run({tooLong});
  EXPECT_EQ(r.action, StartAction::Exit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(printed(), kUsage);
  // The refused name must not reach the buffer even in part: the name from the first run is still
  // there.
  EXPECT_EQ(std::string(state_.fileName), fits);
}

TEST_F(ViewerCommandLine, SaveBeforeAnyLoadWritesAnEmptyMap) {
  const CommandLineResult r = run({"-save", "@c.lmmap", "-nodisplay"});
  EXPECT_EQ(r.exitCode, 0);
  // Just the header: version 0xA0000, lowest byte first, and a count of zero.
  EXPECT_EQ(read("c.lmmap"), (Bytes{0x00, 0x00, 0x0A, 0x00, 0, 0, 0, 0}));
}

// File k holds one sample at (k, 2k, -1) with radius 0.125 * (k + 1), so k = 3 gives (3, 6, -1)
// and 0.5. Floats hold these values exactly, which allows comparing with EXPECT_EQ.
TEST_F(ViewerCommandLine, MergesEveryVersionIntoTheCurrentOneWithRadiiUnchanged) {
  std::vector<std::string> args;
  int k = 0;
  for (const VersionSize &v : kVersions) {
    const std::string name = "v" + std::to_string(k) + ".lmmap";
    // Radii a finishing pass would re-estimate: the merge keeps them.
    write(name.c_str(), mapFile(v.version, v.size, {{float(k), 2.0f * float(k), -1.0f, 0.125f * float(k + 1)}}));
    args.push_back("-load");
    args.push_back("@" + name);
    ++k;
  }
  args.insert(args.end(), {"-save", "@all.lmmap", "-nodisplay"});
  const CommandLineResult r = run(args);
  ASSERT_EQ(r.exitCode, 0) << printed();
  const Bytes out = read("all.lmmap");
  // Must be an assertion: the reads below would run past the end of a shorter file.
  ASSERT_EQ(out.size(), size_t(8 + 84 * 10));
  EXPECT_EQ(u32(out, 0), 0xA0000u);
  EXPECT_EQ(u32(out, 4), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Record i is expected to come from the i-th -load, so the merge has to keep the order of the
    // arguments. Record 2 starts at 8 + 168 = 176.
    const size_t at = 8 + 84 * size_t(i);
    EXPECT_EQ(f32(out, at + 0), float(i));
    EXPECT_EQ(f32(out, at + 4), 2.0f * float(i));
    EXPECT_EQ(f32(out, at + 8), -1.0f);
    EXPECT_EQ(f32(out, at + 20), 1.0f);
    EXPECT_EQ(f32(out, at + 24), 0.125f * float(i + 1));
  }
}

TEST_F(ViewerCommandLine, ConvertingACurrentFileKeepsItByteForByte) {
  Bytes file = mapFile(0xA0000, 84, {{1, 2, 3, 0.5f}, {-4, 5, 6, 2.0f}, {7, -8, 9, 0.0f}});
  // Skips the header and the first 28 bytes of each record, so position, normal and radius stay as
  // given. The pattern is cut to a byte: offset 36 gets 252, offset 37 gets 259 - 256 = 3.
  for (size_t i = 8; i < file.size(); ++i)
    if (file[i] == 0 && (i - 8) % 84 >= 28) file[i] = uint8_t(i * 7);  // every other field filled too
  write("a.lmmap", file);
  ASSERT_EQ(run({"-load", "@a.lmmap", "-save", "@b.lmmap", "-nodisplay"}).exitCode, 0);
  EXPECT_EQ(read("b.lmmap"), file);
}

TEST_F(ViewerCommandLine, FileOperationsReportTheirFailures) {
  write("a.lmmap", mapFile(0xA0000, 84, {{1, 2, 3, 0.5f}, {4, 5, 6, 0.5f}}));
  write("bad.lmmap", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  Messages messages;
  ASSERT_TRUE(state_.setFileName(path("a.lmmap").c_str()));
  EXPECT_EQ(loadCurrentFile(state_, messages), 0);
  EXPECT_EQ(count(), 2);
  // Merging the file that is already loaded doubles the count, so equal samples are kept, not
  // joined.
  EXPECT_EQ(mergeFile(state_, messages), 0);
  EXPECT_EQ(count(), 4);
  char text[128];
  formatProperties(state_, text, sizeof text);
  EXPECT_STREQ(text, "Number of samples: 4\nSample size (bytes): 84");
  // Successful operations send no message.
  EXPECT_TRUE(messages.seen.empty());

  ASSERT_TRUE(state_.setFileName(path("bad.lmmap").c_str()));
  // The first four bytes read as version 0x04030201, which is none of the known ones.
  EXPECT_NE(mergeFile(state_, messages), 0);
  EXPECT_EQ(count(), 4);  // a failed merge leaves the map as it was
  EXPECT_NE(loadCurrentFile(state_, messages), 0);
  ASSERT_TRUE(state_.setFileName(path("no/such/folder/x.lmmap").c_str()));
  EXPECT_NE(saveCurrentFile(state_, messages), 0);
  // One message per failure, in the order merge, load, save.
  EXPECT_EQ(messages.seen, (std::vector<std::string>{"Irradiance map viewer: Unrecognized irradiance map format.",
                                                     "Irradiance map viewer: Unrecognized irradiance map format.",
                                                     "Irradiance map viewer: Error saving file."}));
}

// The program itself: its windowless forms run without a display.
int runProgram(const std::string &args) {
  // Without both variables the program finds no display even when the tests run on a desktop. The
  // shell parses args, so callers put paths in single quotes.
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + SAMPLEGLASS_PROGRAM + " " + args +
                              " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The exit code is only meaningful after a normal exit. The -1 for anything else can't be
  // mistaken for a real code, which lies between 0 and 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's exit code and what it wrote to stdout and stderr together.
struct ProgramRun {
  int status;
  std::string output;
};
ProgramRun runProgramCapturing(const std::string &args) {
  // A writable array, since mkstemp replaces the X characters in place.
  char name[] = "/tmp/sampleglass_out_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {-1, ""};
  // Only the name is needed from here on: the shell opens the file itself for the redirection.
  close(fd);
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + SAMPLEGLASS_PROGRAM + " " + args +
                              " > " + name + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(name);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST_F(ViewerCommandLine, HelpOptionsAndAMissingDisplayEndAtOnce) {
  write("a.lmmap", mapFile(0xA0000, 84, {{1, 2, 3, 0.5f}}));
  for (const char *help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const ProgramRun r = runProgramCapturing(help);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kUsage);
  }
  // The forms that show a window need a display: one line says so.
  for (const std::string &args : {std::string(), "'" + path("a.lmmap") + "'", "-load '" + path("a.lmmap") + "'"}) {
    SCOPED_TRACE(args);
    const ProgramRun r = runProgramCapturing(args);
    EXPECT_EQ(r.status, 1);
    // Exactly one newline, so a toolkit's own complaint next to the program's line would fail the
    // test too.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
  }
}

// The input has the shorter 76-byte records of version 0x80000; the result is 8 + 84 = 92 bytes,
// so the real program converts as well as copies. The codes 1, 0 and 2 match those of
// runCommandLine.
TEST_F(ViewerCommandLine, TheProgramConvertsWithoutADisplay) {
  write("a.lmmap", mapFile(0x80000, 76, {{1, 2, 3, 0.5f}}));
  EXPECT_EQ(runProgram("-help"), 1);
  EXPECT_EQ(runProgram("-load '" + path("a.lmmap") + "' -save '" + path("b.lmmap") + "' -nodisplay"), 0);
  EXPECT_EQ(read("b.lmmap").size(), size_t(8 + 84));
  EXPECT_EQ(runProgram("-load '" + path("missing.lmmap") + "' -nodisplay"), 2);
}

}  // namespace
