// The MFC services: the application object started and stopped by the host's
// plug-in loader, message boxes answered from the host's script, string
// resources and the message pump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostrun.h"
#include "mfc/afxwin.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace fs = std::filesystem;

namespace {

// The test program's own application object (no library loads it).
CWinApp theTestApp(L"MfcTests");

// Runs the host as a separate program with a fixture plug-in, so each test sees a whole life of
// the library, from opening to closing, through the exit status and the two output streams.
class MfcHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs running side by side, and tests within
    // one, out of each other's files.
    dir = fs::temp_directory_path() / ("mfc_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  hostrun::Outcome Host(const std::string& fixture, std::vector<std::string> args) {
    // The plug-in option goes in front of the test's own arguments.
    args.insert(args.begin(), {std::string("-p"), std::string(MFC_FIXTURE_DIR) + "/" + fixture});
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir);
  }

  fs::path dir;
};

// The whole list is compared, so the order counts as well as the presence of each line. The flag
// in the plug-in's lines tells whether the application was running: 1 at load, 0 at unload.
TEST_F(MfcHost, ApplicationStartsBeforeTheLoadHandlerAndStopsAfterTheUnloadHandler) {
  hostrun::Outcome r = Host("MfcTestPlugIn.so", {});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "app: InitInstance 1 (MfcTestPlugIn)", "plugin: load (application started 1)",
      "plugin: unload (application stopped 0)", "app: ExitInstance 1"};
  // The plug-in's lines are picked up too, because "application" contains "app".
  std::vector<std::string> seen = hostrun::LinesWith(r.out, "app");
  EXPECT_EQ(seen, expected) << r.out;
}

TEST_F(MfcHost, RefusingInitInstanceRefusesTheLibrary) {
  // The command is passed only to show that it does not run once the library has been refused.
  hostrun::Outcome r = Host("MfcRefusingPlugIn.so", {"-c", "MfcAsk yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MfcRefusingPlugIn.so: its application object failed to initialise"), std::string::npos)
      << r.err;
  // The application may clean up what it started; the plug-in never loads
  // and its command never runs.
  EXPECT_EQ(hostrun::LinesWith(r.out, "app: InitInstance").size(), 1u) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, "app: ExitInstance").size(), 1u) << r.out;
  EXPECT_TRUE(hostrun::LinesWith(r.out, "plugin:").empty()) << r.out;
  EXPECT_TRUE(hostrun::LinesWith(r.out, "MfcAsk").empty()) << r.out;
}

TEST_F(MfcHost, MessageBoxIsAnsweredFromTheScriptAndShownOnStandardError) {
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // the host reads it.
  std::ofstream(dir / "ask.txt") << "# one question, answered\nMfcAsk yes\n";
  struct Case {
    std::vector<std::string> steps;
    std::string answer;
  } const cases[] = {
      {{"-c", "MfcAsk yes"}, "MfcAsk answered 6"},
      {{"-c", "MfcAsk No"}, "MfcAsk answered 7"},
      {{"-c", "MfcAsk"}, "MfcAsk answered 7"},  // no answer: no
      {{"-s", (dir / "ask.txt").string()}, "MfcAsk answered 6"},
  };
  // The numbers are the button ids: 6 is yes and 7 is no. Each case starts a new host, so no
  // answer carries over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.back());
    hostrun::Outcome r = Host("MfcTestPlugIn.so", c.steps);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hostrun::LinesWith(r.out, "MfcAsk answered"), std::vector<std::string>{c.answer});
    // The caption is the library's file name without its extension, the name used when the
    // constructor was given none.
    EXPECT_NE(r.err.find("message box [MfcTestPlugIn]: Overwrite the stored settings?"), std::string::npos)
        << r.err;
  }
}

// The first run writes a document, the second reads it and writes it out again. No answer is
// supplied, so the box raised during the read falls back to 7 (no), and the equal files show that
// the data came through unchanged.
TEST_F(MfcHost, MessageBoxDuringADocumentReadNeitherBlocksNorFailsTheRead) {
  const std::string first = (dir / "first.json").string(), second = (dir / "second.json").string();
  ASSERT_EQ(Host("MfcTestPlugIn.so", {"-o", first}).status, 0);
  hostrun::Outcome r = Host("MfcTestPlugIn.so", {first, "-o", second});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "document data"), std::vector<std::string>{"document data: 42 (box answered 7)"});
  EXPECT_NE(r.err.find("Reading the fixture's data; keep it?"), std::string::npos) << r.err;
  EXPECT_EQ(hostrun::ReadFile(first), hostrun::ReadFile(second));
}

// ---------------------------------------------------------------------------
// In the test program

class MfcInProcess : public ::testing::Test {
 protected:
  // The sink holds a pointer to this fixture and the answers belong to the whole process, so
  // TearDown has to undo both before the next test.
  void SetUp() override {
    RhinoHost::SetMessageSink([this](const std::string& line) { messages += line + "\n"; });
    RhinoHost::ClearAnswers();
  }
  void TearDown() override {
    RhinoHost::SetMessageSink(nullptr);
    // The pump set by a test refers to that test's local variables and must not stay installed.
    RhinoHost::SetEventPump(nullptr);
    RhinoHost::ClearAnswers();
  }
  std::string messages;
};

// Without a usable answer the box falls back to cancel where it has that button, otherwise to no,
// abort or OK. For example, "yes" given to an OK/Cancel box yields cancel, and the word stays
// queued.
TEST_F(MfcInProcess, MessageBoxAnswersOnlyWithItsOwnButtons) {
  struct Case {
    UINT type;
    std::vector<std::wstring> answers;
    int expected;
    bool taken;  // the answer token was consumed
  } const cases[] = {
      {MB_OK, {}, IDOK, false},
      {MB_OK, {L"cancel"}, IDOK, false},
      {MB_OKCANCEL, {L"ok"}, IDOK, true},
      {MB_OKCANCEL, {L"yes"}, IDCANCEL, false},
      {MB_OKCANCEL, {}, IDCANCEL, false},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {L"NO"}, IDNO, true},
      {MB_YESNOCANCEL, {}, IDCANCEL, false},
      {MB_YESNO, {L"cancel"}, IDNO, false},
      {MB_ABORTRETRYIGNORE, {L"ignore"}, IDIGNORE, true},
      {MB_ABORTRETRYIGNORE, {}, IDABORT, false},
      {MB_RETRYCANCEL, {L"retry"}, IDRETRY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " answers " << c.answers.size());
    // The leftovers of the previous case would otherwise answer this one.
    RhinoHost::ClearAnswers();
    RhinoHost::PushAnswers(c.answers);
    EXPECT_EQ(AfxMessageBox(L"Question", c.type), c.expected);
    // An answer that names none of the box's buttons is left for the next prompt.
    ON_wString left;
    // The prompt succeeds only if an answer is still queued, which is expected exactly when one
    // was supplied and the box did not take it. With an empty list it has to fail as well.
    EXPECT_EQ(RhinoGetString(L"left over", nullptr, left) == CRhinoCommand::success, !c.taken && !c.answers.empty());
  }
  EXPECT_NE(messages.find("message box [MfcTests]: Question"), std::string::npos) << messages;
}

TEST_F(MfcInProcess, MessageBoxOfAStringResource) {
  AfxSetStringResource(61000, L"Failed to read the stored light");
  RhinoHost::PushAnswers({L"retry"});
  EXPECT_EQ(AfxMessageBox(61000, MB_RETRYCANCEL), IDRETRY);
  EXPECT_NE(messages.find("message box [MfcTests]: Failed to read the stored light"), std::string::npos);
  // Starts with a text so that the check below can tell a cleared string from an untouched one.
  std::wstring text = L"x";
  EXPECT_FALSE(AfxLoadString(61001, text));
  EXPECT_TRUE(text.empty());
  // A missing resource does not suppress the box: it appears with an empty text, is answered OK,
  // and the missing id is reported in a message.
  EXPECT_EQ(AfxMessageBox(61001), IDOK);
  EXPECT_NE(messages.find("no string resource 61001"), std::string::npos);
}

TEST_F(MfcInProcess, ApplicationAndModuleState) {
  // The object is a static of this program, so its constructor registered it before any test ran.
  EXPECT_EQ(AfxGetApp(), &theTestApp);
  EXPECT_EQ(AfxGetThread(), &theTestApp);
  EXPECT_EQ(std::wstring(AfxGetAppName()), L"MfcTests");
  EXPECT_EQ(AfxGetStaticModuleState(), AfxGetModuleState());
  {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_EQ(AfxGetModuleState(), AfxGetStaticModuleState());
  }
}

TEST_F(MfcInProcess, PumpMessageRunsOneIterationOfTheHostLoop) {
  // Headless: no loop, nothing runs, the thread goes on.
  EXPECT_TRUE(AfxGetThread()->PumpMessage());

  // Windowed: the host's loop runs the events posted to it.
  std::deque<std::function<void()>> posted;
  bool quit = false;
  // The pump drains the queue in order, and its answer becomes that of PumpMessage.
  RhinoHost::SetEventPump([&] {
    while (!posted.empty()) {
      // The event is copied and taken off the queue before it runs, so it may post further events
      // itself; those run in the same iteration.
      std::function<void()> event = posted.front();
      posted.pop_front();
      event();
    }
    return !quit;
  });
  int ran = 0;
  posted.push_back([&] { ++ran; });
  posted.push_back([&] { ++ran; });
  EXPECT_TRUE(AfxGetThread()->PumpMessage());
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(posted.empty());
  // The flag is set while the queue drains and read afterwards, so the very call that runs this
  // event already answers false.
  posted.push_back([&] { quit = true; });
  EXPECT_FALSE(AfxGetThread()->PumpMessage());
}

}  // namespace
