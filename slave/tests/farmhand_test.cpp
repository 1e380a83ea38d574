// The program: the port argument, the console events, and Farmhand itself in
// child processes (no plug-ins, a core that does not start, a stop by
// signal).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "slavetest_support.h"
#include "slave/farmhand.h"

using namespace Farmhand;
using namespace farmhandtest;

namespace {

// Covers the port parser, console handler and plug-in folder lookup by calling them in this
// process, and the whole program by running fixture builds as children through FarmhandProcess.
// The in-process tests share process-wide state: the variable that controlPort() reads back, and
// the quitRequested flag. Most child tests take a port from freePort, start a fixture, wait for
// the ready line or the exit, then compare exit code and output. A child that became ready is
// ended by a signal and has to exit with 0; a refused start is told by its code: 2 for arguments,
// 252 to 254 for later failures.
std::string controlPort() {
  const char *value = std::getenv("LUMO_DR_CONTROLPORT");
  return value ? value : "(unset)";
}

TEST(FarmhandPort, TheArgumentOrTheDefaultGoesIntoTheVariable) {
  const struct {
    std::vector<const wchar_t *> args;
    bool accepted;
    const char *port;  // the variable afterwards ("1": untouched)
    const char *message;
  } cases[] = {
      {{}, true, "20211", ""},
      {{L"20210"}, true, "20210", ""},
      {{L"65535"}, true, "65535", ""},
      {{L"20204"}, true, "20211", "Port number 20204 is reserved for Quillon Group use - setting port to 20211\n"},
      {{L"20205"}, true, "20211", "Port number 20205 is reserved for Quillon Group use - setting port to 20211\n"},
      // Anything but the digits of a port is refused: a node never serves
      // on a port other than the one meant.
      {{L"abc"}, false, "1", "Farmhand: \"abc\" is not a port number (1 to 65535)\n"},
      {{L"2021x"}, false, "1", "Farmhand: \"2021x\" is not a port number (1 to 65535)\n"},
      {{L" +20300"}, false, "1", "Farmhand: \" +20300\" is not a port number (1 to 65535)\n"},
      {{L""}, false, "1", "Farmhand: \"\" is not a port number (1 to 65535)\n"},
      {{L"-5"}, false, "1", "Farmhand: \"-5\" is not a port number (1 to 65535)\n"},
      {{L"0"}, false, "1", "Farmhand: \"0\" is not a port number (1 to 65535)\n"},
      {{L"70000"}, false, "1", "Farmhand: \"70000\" is not a port number (1 to 65535)\n"},
      {{L"99999999999999999999999"}, false, "1",
       "Farmhand: \"99999999999999999999999\" is not a port number (1 to 65535)\n"},
      {{L"20210", L"20212"}, false, "1", "Farmhand: takes at most one argument, the port\n"},
  };
  // The variable is set to "1" before every case. No accepted case yields that value, so finding
  // it afterwards shows that a refused argument wrote nothing.
  for (const auto &c : cases) {
    ::setenv("LUMO_DR_CONTROLPORT", "1", 1);
    std::vector<wchar_t *> argv{const_cast<wchar_t *>(L"Farmhand")};
    for (const wchar_t *a : c.args) argv.push_back(const_cast<wchar_t *>(a));
    // Closes the array with a null as main's argv does. It is not an argument, hence the size
    // minus one below: for {L"20210"} the vector holds three entries and the count passed is 2.
    argv.push_back(nullptr);
    std::ostringstream out;
    const bool accepted = setControlPortFromArguments(int(argv.size()) - 1, argv.data(), out);
    const std::string label = c.message;
    EXPECT_EQ(accepted, c.accepted) << label;
    EXPECT_EQ(controlPort(), c.port) << label;
    EXPECT_EQ(out.str(), c.message) << label;
  }
  ::unsetenv("LUMO_DR_CONTROLPORT");
}

TEST(FarmhandConsole, CtrlCBreakAndCloseAskToQuit) {
  EXPECT_FALSE(consoleCtrlHandler(5)) << "log-off";
  EXPECT_FALSE(consoleCtrlHandler(6)) << "shut-down";
  // Has to be read before the loop below, which sets the flag: the two refused events must have
  // left it alone.
  EXPECT_FALSE(quitRequested.load());
  for (unsigned long event : {kCtrlC, kCtrlBreak, kClose}) EXPECT_TRUE(consoleCtrlHandler(event)) << event;
  EXPECT_TRUE(quitRequested.load());
}

TEST(FarmhandConsole, ThePlugInFolderIsBesideTheRunningProgram) {
  const std::wstring folder = pluginFolder();
  char self[4096];
  // readlink writes no terminating null, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string expected(self, size_t(n));
  // Cuts at the last slash: /build/tests/run becomes /build/tests/LumoPlugins.
  expected = expected.substr(0, expected.rfind('/')) + "/LumoPlugins";
  EXPECT_EQ(folder, std::wstring(expected.begin(), expected.end()));
}

// Start-up of a real program may take long under the sanitizers.
constexpr double kStartSeconds = 60;
// Includes the line end, so a wait for this text succeeds only once the whole line has been
// written.
const std::string kReadyLine = "Successfully loaded the Orvane distributed rendering slave...Hit Ctrl-C to exit\n";

// lstat does not follow links, so a dangling link still counts as existing; a failed call reads as
// absent.
bool exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FarmhandProgram, NoPlugInLibraryEndsWith253) {
  FarmhandProcess farmhand;
  const int port = freePort({"127.0.0.1"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(farmhand.start(fixtureProgram("empty"), {std::to_string(port)}, {{"LUMO_DR_LISTEN", "127.0.0.1"}}));
  EXPECT_EQ(farmhand.waitForExit(kStartSeconds), 253);
  // Standard output and error share one file, so equality means that neither carried anything
  // else.
  EXPECT_EQ(farmhand.output(), "failed to initialize slave renderer\n");
}

TEST(FarmhandProgram, ACoreThatDoesNotStartEndsWith254) {
  FarmhandProcess farmhand;
  ASSERT_TRUE(farmhand.start(fixtureProgram("nocore"), {}));
  EXPECT_EQ(farmhand.waitForExit(kStartSeconds), 254);
  EXPECT_EQ(farmhand.output(), "failed to initialize Lumo module\n");
}

TEST(FarmhandProgram, HelpAndRefusedArguments) {
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string first;  // the first line; the usage follows
  } cases[] = {
      {{"--help"}, 0, "usage: Farmhand [port]"},
      {{"-h"}, 0, "usage: Farmhand [port]"},
      {{"abc"}, 2, "Farmhand: \"abc\" is not a port number (1 to 65535)"},
      {{"2021x"}, 2, "Farmhand: \"2021x\" is not a port number (1 to 65535)"},
      {{"2021", "2022"}, 2, "Farmhand: takes at most one argument, the port"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    FarmhandProcess farmhand;
    // The fixture used here is one that can serve, so a missing ready line below is due to the
    // arguments and not to the program.
    ASSERT_TRUE(farmhand.start(fixtureProgram("render"), c.args));
    EXPECT_EQ(farmhand.waitForExit(kStartSeconds), c.exit);
    const std::string text = farmhand.output();
    // Without a line end find gives npos, and substr then yields the whole text.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first) << text;
    EXPECT_NE(text.find(kUsage), std::string::npos) << text;
    EXPECT_EQ(text.find("Successfully loaded"), std::string::npos) << "no node started";
  }
}

// A node that cannot serve says why in one line and ends with 252; it never
// claims to be ready.
TEST(FarmhandProgram, ANodeThatCannotServeEndsWithOneLine) {
  // A port another program listens on.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  // Stays open until after the loop, so that its port remains occupied while the children run.
  ASSERT_GE(taken, 0);
  // The port is left at 0, which lets bind choose a free one; getsockname then tells which it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len), 0);
  const std::string takenPort = std::to_string(ntohs(a.sin_port));
  char folder[] = "/tmp/farmhand_keyXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string shortKey = std::string(folder) + "/short";
  // The temporary stream is destroyed at the end of this statement, so the nine bytes are on file
  // before a child opens it.
  std::ofstream(shortKey) << "too short";
  // One port does for the four cases that use it: the children run one after another and none is
  // meant to get as far as serving.
  const int port = freePort({"127.0.0.1"});
  ASSERT_GT(port, 0);
  const struct {
    const char *name;
    std::string port;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string cause;
  } cases[] = {
      {"port taken", takenPort, {{"LUMO_DR_LISTEN", "127.0.0.1"}}, "cannot listen on 127.0.0.1:" + takenPort},
      {"bad listen address", std::to_string(port), {{"LUMO_DR_LISTEN", "localhost"}}, "LUMO_DR_LISTEN"},
      {"missing key file", std::to_string(port), {{"LUMO_DR_KEYFILE", std::string(folder) + "/missing"}},
       "/missing"},
      {"short key file", std::to_string(port), {{"LUMO_DR_KEYFILE", shortKey}}, shortKey},
      {"bad timeout", std::to_string(port), {{"LUMO_DR_TIMEOUT", "soon"}}, "LUMO_DR_TIMEOUT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FarmhandProcess farmhand;
    ASSERT_TRUE(farmhand.start(fixtureProgram("render"), {c.port}, c.settings));
    EXPECT_EQ(farmhand.waitForExit(kStartSeconds), 252);
    const std::string text = farmhand.output();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_EQ(text.find("Successfully loaded"), std::string::npos) << text;
  }
  ::close(taken);
  // rmdir removes only an empty folder, so the key file has to go first.
  std::remove(shortKey.c_str());
  ::rmdir(folder);
}

// A key file in a folder named with letters outside ASCII, a blank and an
// emoji is read under the plain C locale as under a UTF-8 one: the node
// starts and serves.
TEST(FarmhandProgram, AKeyFileInAFolderNamedOutsideAsciiIsRead) {
  char temp[] = "/tmp/farmhand_keyXXXXXX";
  ASSERT_NE(::mkdtemp(temp), nullptr);
  // The escapes are UTF-8 sequences of two, three and four bytes, so the path does not depend on
  // the encoding the source is read in.
  const std::string folder = std::string(temp) + "/\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string key = folder + "/key \xf0\x9f\x98\x80";
  std::ofstream(key) << "a key of well over sixteen bytes for this node";
  for (const char *locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const int port = freePort({"127.0.0.1"});
    ASSERT_GT(port, 0);
    FarmhandProcess farmhand;
    // LC_ALL outranks LANG and the single LC_ variables, so whatever locale the test itself runs
    // under has no effect on the child.
    ASSERT_TRUE(farmhand.start(fixtureProgram("render"), {std::to_string(port)},
                               {{"LUMO_DR_KEYFILE", key}, {"LANG", locale}, {"LC_ALL", locale}}));
    // Being ready implies that the key was read: an unreadable key file ends the node with 252
    // instead, as the test above expects.
    ASSERT_TRUE(farmhand.waitForOutput(kReadyLine, kStartSeconds)) << farmhand.output();
    farmhand.signal(SIGINT);
    EXPECT_EQ(farmhand.waitForExit(10), 0) << farmhand.output();
  }
  std::remove(key.c_str());
  ::rmdir(folder.c_str());
  ::rmdir(temp);
}

// By default a node listens on loopback only: its listening socket in
// /proc/net/tcp is bound to 127.0.0.1.
TEST(FarmhandProgram, ByDefaultANodeListensOnLoopback) {
  FarmhandProcess farmhand;
  const int port = freePort({"0.0.0.0"});
  ASSERT_GT(port, 0);
  // No settings are passed, and start() drops inherited LUMO_DR_ variables, so the node really
  // runs on its defaults.
  ASSERT_TRUE(farmhand.start(fixtureProgram("render"), {std::to_string(port)}));
  ASSERT_TRUE(farmhand.waitForOutput(kReadyLine, kStartSeconds)) << farmhand.output();
  char local[32];
  // The table shows a port as four upper-case hexadecimal digits: 20211 becomes ":4EF3".
  std::snprintf(local, sizeof local, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line, listening;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    // State 0A is a listening socket. The last five characters of the address are the colon and
    // the port; the size check keeps the subtraction from wrapping on shorter fields, and the
    // heading line fails on its state.
    if (state == "0A" && address.size() > 5 && address.substr(address.size() - 5) == local) listening = address;
  }
  EXPECT_EQ(listening, std::string("0100007F") + local) << "the node's listening socket";
  farmhand.signal(SIGINT);
  EXPECT_EQ(farmhand.waitForExit(10), 0);
}

// A node removes the folders that killed nodes of its user left in the
// temporary folder, and nothing of a process that still runs.
TEST(FarmhandProgram, StaleFoldersOfKilledNodesAreRemovedAtStart) {
  char temp[] = "/tmp/farmhand_tempXXXXXX";
  ASSERT_NE(::mkdtemp(temp), nullptr);
  // A child that exits at once supplies the number of a process that is gone. It must also be
  // reaped, since an unreaped child still occupies its process number.
  const pid_t gone = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the test process.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const std::string base = std::string(temp) + "/";
  const std::vector<std::string> stale = {base + "LumoDRSlave_" + dead + "_a1b2c3",
                                          base + "orvane_farmhand_assets_" + dead + "_d4e5f6"};
  // Kept are folders with the number of a running process (this test), one with no number in its
  // name, and one with a dead number but a foreign prefix.
  const std::vector<std::string> kept = {base + "LumoDRSlave_" + alive + "_a1b2c3",
                                         base + "orvane_farmhand_assets_" + alive + "_d4e5f6",
                                         base + "LumoDRSlave_XXXXXX", base + "other_" + dead + "_x"};
  for (const std::string &f : stale) {
    ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
    // A file inside means the folder cannot be removed by a plain rmdir; its contents have to go
    // as well.
    std::ofstream(f + "/LumoDRSlave_Scene.tmp") << "a scene";
  }
  for (const std::string &f : kept) ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
  FarmhandProcess farmhand;
  const int port = freePort({"127.0.0.1"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(farmhand.start(fixtureProgram("render"), {std::to_string(port)}, {{"TMPDIR", temp}}));
  ASSERT_TRUE(farmhand.waitForOutput(kReadyLine, kStartSeconds)) << farmhand.output();
  // Checked without a further wait, so the removal must be finished before the node reports that
  // it is ready.
  for (const std::string &f : stale) EXPECT_FALSE(exists(f)) << f;
  for (const std::string &f : kept) EXPECT_TRUE(exists(f)) << f;
  farmhand.signal(SIGINT);
  EXPECT_EQ(farmhand.waitForExit(10), 0);
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed clean-up does not fail the test.
  std::filesystem::remove_all(temp, ignored);
}

TEST(FarmhandProgram, InterruptAndTerminateEndItInOrder) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    FarmhandProcess farmhand;
    const int port = freePort({"127.0.0.1"});
    ASSERT_GT(port, 0);
    ASSERT_TRUE(farmhand.start(fixtureProgram("render"), {std::to_string(port)}, {{"LUMO_DR_LISTEN", "127.0.0.1"}}));
    const std::string ready = "Successfully loaded the Orvane distributed rendering slave...Hit Ctrl-C to exit\n";
    ASSERT_TRUE(farmhand.waitForOutput(ready, kStartSeconds)) << farmhand.output();
    const auto sent = Clock::now();
    farmhand.signal(number);
    // waitForExit gives -1 for a program that a signal killed, so 0 shows that the node handled
    // the signal and returned by itself.
    EXPECT_EQ(farmhand.waitForExit(10), 0) << farmhand.output();
    // Tighter than the ten seconds allowed above, which only bound a hanging child.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.5);
    EXPECT_EQ(farmhand.output(), ready) << "nothing after the start-up line";
  }
}

}  // namespace
