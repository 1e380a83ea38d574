// The program: the port argument, the console events, and Farmhand itself in
// child processes (no plug-ins, a core that does not start, a stop by
// signal).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "slavetest_support.h"
#include "slave/farmhand.h"

using namespace Farmhand;
using namespace farmhandtest;

namespace {

std::string controlPort() {
  const char *value = std::getenv("LUMO_DR_CONTROLPORT");
  return value ? value : "(unset)";
}

TEST(FarmhandPort, TheArgumentOrTheDefaultGoesIntoTheVariable) {
  const struct {
    std::vector<const wchar_t *> args;
    const char *port;
    const char *message;
  } cases[] = {
      {{}, "20211", ""},
      {{L"20210"}, "20210", ""},
      {{L" +20300abc"}, "20300", ""},
      {{L"20204"}, "20211", "Port number 20204 is reserved for Quillon Group use - setting port to 20211\n"},
      {{L"20205"}, "20211", "Port number 20205 is reserved for Quillon Group use - setting port to 20211\n"},
      {{L"abc"}, "20211", ""},
      {{L""}, "20211", ""},
      {{L"-5"}, "20211", "Port number -5 is not a port (1 to 65535) - setting port to 20211\n"},
      {{L"0"}, "20211", "Port number 0 is not a port (1 to 65535) - setting port to 20211\n"},
      {{L"70000"}, "20211", "Port number 70000 is not a port (1 to 65535) - setting port to 20211\n"},
      {{L"99999999999999999999999"}, "20211",
       "Port number 99999999999999999999999 is not a port (1 to 65535) - setting port to 20211\n"},
      {{L"65535"}, "65535", ""},
      {{L"20210", L"20212"}, "20211", ""},
  };
  for (const auto &c : cases) {
    ::setenv("LUMO_DR_CONTROLPORT", "1", 1);
    std::vector<wchar_t *> argv{const_cast<wchar_t *>(L"Farmhand")};
    for (const wchar_t *a : c.args) argv.push_back(const_cast<wchar_t *>(a));
    argv.push_back(nullptr);
    std::ostringstream out;
    setControlPortFromArguments(int(argv.size()) - 1, argv.data(), out);
    const std::string label = c.args.empty() ? "(none)" : std::to_string(c.args.size()) + " argument(s)";
    EXPECT_EQ(controlPort(), c.port) << label << " " << c.port;
    EXPECT_EQ(out.str(), c.message) << label;
  }
  ::unsetenv("LUMO_DR_CONTROLPORT");
}

TEST(FarmhandConsole, CtrlCBreakAndCloseAskToQuit) {
  EXPECT_FALSE(consoleCtrlHandler(5)) << "log-off";
  EXPECT_FALSE(consoleCtrlHandler(6)) << "shut-down";
  EXPECT_FALSE(quitRequested.load());
  for (unsigned long event : {kCtrlC, kCtrlBreak, kClose}) EXPECT_TRUE(consoleCtrlHandler(event)) << event;
  EXPECT_TRUE(quitRequested.load());
}

TEST(FarmhandConsole, ThePlugInFolderIsBesideTheRunningProgram) {
  const std::wstring folder = pluginFolder();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string expected(self, size_t(n));
  expected = expected.substr(0, expected.rfind('/')) + "/LumoPlugins";
  EXPECT_EQ(folder, std::wstring(expected.begin(), expected.end()));
}

// Start-up of a real program may take long under the sanitizers.
constexpr double kStartSeconds = 60;

TEST(FarmhandProgram, NoPlugInLibraryEndsWith253) {
  FarmhandProcess farmhand;
  const int port = freePort({"127.0.0.1"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(farmhand.start(fixtureProgram("empty"), {std::to_string(port)}, {{"LUMO_DR_LISTEN", "127.0.0.1"}}));
  EXPECT_EQ(farmhand.waitForExit(kStartSeconds), 253);
  EXPECT_EQ(farmhand.output(), "failed to initialize slave renderer\n");
}

TEST(FarmhandProgram, ACoreThatDoesNotStartEndsWith254) {
  FarmhandProcess farmhand;
  ASSERT_TRUE(farmhand.start(fixtureProgram("nocore"), {}));
  EXPECT_EQ(farmhand.waitForExit(kStartSeconds), 254);
  EXPECT_EQ(farmhand.output(), "failed to initialize Lumo module\n");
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
    EXPECT_EQ(farmhand.waitForExit(10), 0) << farmhand.output();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.5);
    EXPECT_EQ(farmhand.output(), ready) << "nothing after the start-up line";
  }
}

}  // namespace
