// The window-test kit and the main of every window test program.
#include "guitest.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "coregui/capture.h"
#include "coregui/layoutcheck.h"

namespace GuiTest {
namespace {

struct Expected {
  int result;
  std::function<void(wxDialog&)> prepare;
  std::string titlePart;
};
std::deque<Expected> g_expected;
// True while a test fills in a dialog the hook answers (UI thread).
std::atomic<bool> g_preparingDialog{false};
// True from a file or folder dialog the hook answered to the end of the test.
std::atomic<bool> g_unshownChooser{false};
std::vector<std::string> g_answered;
// The screenshot folder the program made for itself, removed at its end.
std::string g_ownScreenshotDir;

// Answers every modal dialog: from the queue, or as an unexpected one.
class DialogHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    const std::string title = dialog ? dialog->GetTitle().utf8_string() : std::string();
    g_answered.push_back(title);
    if (g_expected.empty()) {
      ADD_FAILURE() << "unexpected modal dialog \"" << title << "\" (cancelled)";
      return wxID_CANCEL;
    }
    Expected e = std::move(g_expected.front());
    g_expected.pop_front();
    if (!e.titlePart.empty() && title.find(e.titlePart) == std::string::npos)
      ADD_FAILURE() << "modal dialog \"" << title << "\" where one titled \"" << e.titlePart << "\" was expected";
    // GTK's file chooser, answered unshown, goes on loading its folder
    // views after the answer; their complaints are the hook's doing too.
    if (dynamic_cast<wxFileDialog*>(dialog) || dynamic_cast<wxDirDialog*>(dialog)) g_unshownChooser = true;
    if (e.prepare && dialog) {
      // GTK's own dialogs (the file chooser) complain about calls made on
      // them while they were never shown; that is the hook's doing.
      g_preparingDialog = true;
      e.prepare(*dialog);
      g_preparingDialog = false;
    }
    return e.result;
  }
};

// Ends the program when one test runs longer than its limit: a window test
// that waits for input it never gets must not hold CI until its timeout.
class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(int seconds) : m_limit(seconds) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = std::string(info.test_suite_name()) + "." + info.name();
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_limit);
    m_armed = true;
    m_wake.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      if (!m_armed) {
        m_wake.wait(lock);
        continue;
      }
      if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed && !m_stop &&
          std::chrono::steady_clock::now() >= m_deadline) {
        std::fprintf(stderr, "watchdog: %s ran longer than %d s; the program is stopped\n", m_name.c_str(), m_limit);
        std::fflush(stderr);
        std::fflush(stdout);
        _exit(3);
      }
    }
  }

  const int m_limit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::chrono::steady_clock::time_point m_deadline;
  std::string m_name;
  bool m_armed = false;
  bool m_stop = false;
  std::thread m_thread;
};

// The toolkit's log. GTK and GLib log through GLib's structured log writer;
// the kit's writer counts critical and warning messages as failures and
// hands every message on to GLib's own writer. The few GLib entries are
// found at run time in the GLib the toolkit loaded, so the kit needs no GLib
// headers; their types are GLib's stable interface.
extern "C" {
struct GlibLogField {
  const char* key;
  const void* value;
  long length;  // -1: a NUL-terminated text
};
using GlibLogWriter = int (*)(int level, const GlibLogField* fields, size_t count, void* data);
using GlibSetLogWriter = void (*)(GlibLogWriter writer, void* data, void (*freeData)(void*));
}
constexpr int kGlibLevelError = 1 << 2, kGlibLevelCritical = 1 << 3, kGlibLevelWarning = 1 << 4;

GlibLogWriter g_glibDefaultWriter = nullptr;
std::atomic<int> g_toolkitWarnings{0};
// The window manager running on the test display (see WindowManager()).
std::string g_windowManager;
// True when the program runs on a display server of its own.
bool g_ownDisplay = false;
std::atomic<bool> g_toolkitWarningOutsideTests{false};

int ToolkitLogWriter(int level, const GlibLogField* fields, size_t count, void* data) {
  if ((level & (kGlibLevelError | kGlibLevelCritical | kGlibLevelWarning)) && !g_preparingDialog) {
    std::string domain, message;
    for (size_t i = 0; i < count; ++i) {
      if (!fields[i].key || !fields[i].value) continue;
      const char* value = static_cast<const char*>(fields[i].value);
      const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, size_t(fields[i].length));
      if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text;
      if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text;
    }
    if (g_unshownChooser && domain == "Gtk" && message.find("gtk_tree_") != std::string::npos)
      return g_glibDefaultWriter ? g_glibDefaultWriter(level, fields, count, data) : 0;
    const char* kind = (level & kGlibLevelError) ? "error" : (level & kGlibLevelCritical) ? "critical" : "warning";
    ++g_toolkitWarnings;
    if (::testing::UnitTest::GetInstance()->current_test_info()) {
      ADD_FAILURE() << "toolkit " << kind << " (" << domain << "): " << message;
    } else {
      g_toolkitWarningOutsideTests = true;
    }
  }
  return g_glibDefaultWriter ? g_glibDefaultWriter(level, fields, count, data) : 0;
}

void CaptureToolkitLog() {
  auto set = reinterpret_cast<GlibSetLogWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
  g_glibDefaultWriter = reinterpret_cast<GlibLogWriter>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
  if (!set || !g_glibDefaultWriter) {
    std::fprintf(stderr, "window tests: GLib's log writer was not found; toolkit messages are not checked\n");
    return;
  }
  set(&ToolkitLogWriter, nullptr, nullptr);
}

int WatchdogSeconds() {
  const char* s = std::getenv("LUMO_GUI_WATCHDOG");
  int v = s ? std::atoi(s) : 0;
  return v > 0 ? v : 120;
}

void DestroyTopLevelWindows() {
  for (wxWindow* w : wxTopLevelWindows) w->Destroy();
  PumpUntil([] { return wxTopLevelWindows.empty(); }, 5000);
}

}  // namespace

void Pump() {
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PostEvent(wxWindow* target, wxEvent& event) {
  event.SetEventObject(target);
  wxPostEvent(target->GetEventHandler(), event);
  Pump();
}

void PostCommand(wxWindow* target, wxEventType type, int intValue, const wxString& text) {
  wxCommandEvent event(type, target->GetId());
  event.SetInt(intValue);
  event.SetString(text);
  PostEvent(target, event);
}

void Click(wxWindow* button) { PostCommand(button, wxEVT_BUTTON); }

void Type(wxWindow* textControl, const wxString& text) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(textControl)) t->ChangeValue(text);
  PostCommand(textControl, wxEVT_TEXT, 0, text);
}

void PressEnter(wxWindow* textControl) {
  wxString text;
  if (auto* t = dynamic_cast<wxTextCtrl*>(textControl)) text = t->GetValue();
  PostCommand(textControl, wxEVT_TEXT_ENTER, 0, text);
}

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {

// The window on the screen, in front, under the pointer and focused.
void PrepareInput(wxWindow* window, wxUIActionSimulator& input) {
  wxWindow* top = wxGetTopLevelParent(window);
  if (top && !top->IsShown()) top->Show();
  PumpUntil([window] { return window->IsShownOnScreen(); }, 5000);
  if (top) top->Raise();
  const wxSize client = window->GetClientSize();
  input.MouseMove(window->ClientToScreen(wxPoint(client.x / 2, client.y / 2)));
  PumpFor(30);
  window->SetFocus();
  PumpUntil([window] { return wxWindow::FindFocus() == window; }, 1000);
  PumpFor(20);
}

}  // namespace

void PressKeys(wxWindow* window, const std::vector<int>& keys, int modifiers) {
  if (!window) return;
  wxUIActionSimulator input;
  PrepareInput(window, input);
  for (int key : keys) {
    input.Char(key, modifiers);
    PumpFor(20);
  }
}

void Drag(wxWindow* window, const wxPoint& from, const wxPoint& to, int button) {
  if (!window) return;
  wxUIActionSimulator input;
  PrepareInput(window, input);
  input.MouseMove(window->ClientToScreen(from));
  PumpFor(20);
  input.MouseDown(button);
  PumpFor(20);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    const wxPoint at(from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps);
    input.MouseMove(window->ClientToScreen(at));
    PumpFor(20);
  }
  input.MouseUp(button);
  PumpFor(20);
}

void ExpectDialog(int result, std::function<void(wxDialog&)> prepare, const std::string& titlePart) {
  g_expected.push_back({result, std::move(prepare), titlePart});
}
int PendingDialogs() { return static_cast<int>(g_expected.size()); }
const std::vector<std::string>& AnsweredDialogs() { return g_answered; }

// The screenshots go where LUMO_SCREENSHOT_DIR says, else into a folder of
// the program's own under the temporary folder, removed when the program
// ends: a test run leaves the build as it was.
std::string ScreenshotDir() {
  static const std::string dir = [] {
    const char* given = std::getenv("LUMO_SCREENSHOT_DIR");
    if (given && *given) return std::string(given);
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    const std::string made = ((ec ? std::filesystem::path("/tmp") : base) /
                              ("lumo_screenshots_" + std::to_string(::getpid())))
                                 .string();
    g_ownScreenshotDir = made;
    return made;
  }();
  return dir;
}

bool Screenshot(wxWindow* window, const std::string& name) {
  std::string error;
  // Window tests run several programs at once on one display, under the
  // sanitizers: a window may take a while to paint there.
  const bool ok = wxSaveWindowPng(window, ScreenshotDir() + "/" + name + ".png", error, 15000);
  EXPECT_TRUE(ok) << "screenshot " << name << ": " << error;
  return ok;
}

bool CheckLayout(wxWindow* window, const std::string& name, bool firstSize) {
  if (!window) {
    ADD_FAILURE() << name << ": no window";
    return false;
  }
  Pump();
  const bool shot = Screenshot(window, name);
  const std::vector<std::string> faults = wxFindLayoutFaults(window, firstSize);
  for (const std::string& fault : faults) ADD_FAILURE() << name << ": " << fault;
  return shot && faults.empty();
}

std::vector<std::string> ToolkitWarnings(const std::string& stderrText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < stderrText.size()) {
    size_t end = stderrText.find('\n', start);
    if (end == std::string::npos) end = stderrText.size();
    const std::string line = stderrText.substr(start, end - start);
    for (const char* mark : {"CRITICAL **", "WARNING **", "ERROR **"})
      if (line.find(mark) != std::string::npos) {
        lines.push_back(line);
        break;
      }
    start = end + 1;
  }
  return lines;
}

int ToolkitWarningCount() { return g_toolkitWarnings; }

std::string WindowManager() { return g_windowManager; }

void Test::TearDown() {
  EXPECT_EQ(PendingDialogs(), 0) << "expected modal dialogs were not shown";
  g_expected.clear();
  DestroyTopLevelWindows();
  g_unshownChooser = false;
}

// A window manager on the program's own display: the program of the name,
// where it is installed (looked up on PATH); it ends with the display.
class WindowManagerProcess {
 public:
  ~WindowManagerProcess() { Stop(); }
  // True once it manages the screen.
  bool Start(const std::string& name) {
    if (m_pid > 0 || name.empty() || name.find('/') != std::string::npos) return false;
    std::string found;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size() && found.empty();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) found = candidate;
      start = end + 1;
    }
    if (found.empty()) {
      std::fprintf(stderr, "window tests: no window manager \"%s\" installed, running without one\n", name.c_str());
      return false;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execl(found.c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_pid < 0) {
      m_pid = 0;
      return false;
    }
    if (!Managing()) {
      std::fprintf(stderr, "window tests: the window manager \"%s\" did not start\n", name.c_str());
      Stop();
      return false;
    }
    g_windowManager = name;
    return true;
  }
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = 0;
    g_windowManager.clear();
  }

 private:
  // Waits until a window manager manages the screen: it owns the WM_S0
  // selection then. The X library the toolkit loads anyway, looked up here
  // (the kit links no X).
  static bool Managing() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    using OpenFn = void* (*)(const char*);
    using AtomFn = unsigned long (*)(void*, const char*, int);
    using OwnerFn = unsigned long (*)(void*, unsigned long);
    using CloseFn = int (*)(void*);
    auto xOpen = x11 ? reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay")) : nullptr;
    auto xAtom = x11 ? reinterpret_cast<AtomFn>(dlsym(x11, "XInternAtom")) : nullptr;
    auto xOwner = x11 ? reinterpret_cast<OwnerFn>(dlsym(x11, "XGetSelectionOwner")) : nullptr;
    auto xClose = x11 ? reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay")) : nullptr;
    void* display = xOpen && xAtom && xOwner && xClose ? xOpen(nullptr) : nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool managing = false;
    while (display && !managing && std::chrono::steady_clock::now() < end) {
      managing = xOwner(display, xAtom(display, "WM_S0", 0)) != 0;
      if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (display) xClose(display);
    if (x11) dlclose(x11);
    return managing;
  }
  pid_t m_pid = 0;
};

// Each window test program draws on a virtual display of its own: programs
// running side by side on one display cover each other's windows, and a
// covered window reads back as the root window's pixels. The server is
// started with -displayfd, which picks a free display number itself (no
// race between programs starting together), and ends with this process,
// however it ends. LUMO_GUI_TEST_DISPLAY=current keeps $DISPLAY instead
// (watching the windows on a real screen); without the server the program
// falls back to $DISPLAY too.
class OwnDisplay {
 public:
  OwnDisplay() {
    const char* mode = std::getenv("LUMO_GUI_TEST_DISPLAY");
    if (mode && std::string(mode) == "current") return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      if (fds[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else if (dup2(fds[1], 3) != 3) {
        _exit(127);
      }
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      m_pid = 0;
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 0) break;  // the server did not start
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        break;
      }
      if (c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      std::fprintf(stderr, "window tests: no display server of their own, using $DISPLAY\n");
      Stop();
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    g_ownDisplay = true;
    StartWindowManager();
  }
  ~OwnDisplay() { Stop(); }

 private:
  // The window manager LUMO_TEST_WM names, for the whole program.
  void StartWindowManager() {
    const char* wm = std::getenv("LUMO_TEST_WM");
    if (wm && *wm) m_windowManager.Start(wm);
  }
  void StopWindowManager() { m_windowManager.Stop(); }
  void Stop() {
    StopWindowManager();
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = 0;
  }
  pid_t m_pid = 0;
  WindowManagerProcess m_windowManager;
};

struct WithWindowManager::Process : WindowManagerProcess {};

WithWindowManager::WithWindowManager(const std::string& name) {
  if (!g_windowManager.empty() || !g_ownDisplay) return;
  m_process = std::make_unique<Process>();
  if (!m_process->Start(name)) m_process.reset();
}

WithWindowManager::~WithWindowManager() = default;

}  // namespace GuiTest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does, at any time, without a display) needs no toolkit.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  GuiTest::OwnDisplay display;
  GuiTest::CaptureToolkitLog();
  ::testing::UnitTest::GetInstance()->listeners().Append(new GuiTest::Watchdog(GuiTest::WatchdogSeconds()));
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "%s: the toolkit could not start (no display? run it under xvfb-run -a)\n", argv[0]);
    return 1;
  }
  int rc = 1;
  if (wxTheApp->CallOnInit()) {
    wxImage::AddHandler(new wxPNGHandler);
    GuiTest::DialogHook hook;
    hook.Register();
    rc = RUN_ALL_TESTS();
    GuiTest::DestroyTopLevelWindows();
    hook.Unregister();
  }
  wxEntryCleanup();
  if (!GuiTest::g_ownScreenshotDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(GuiTest::g_ownScreenshotDir, ec);
  }
  if (GuiTest::g_toolkitWarningOutsideTests) {
    std::fprintf(stderr, "%s: the toolkit logged critical or warning messages outside the tests\n", argv[0]);
    if (rc == 0) rc = 1;
  }
  return rc;
}
