// The window-test kit. A window test program links lumo_guitest, whose main
// starts the toolkit once for the whole program (under the virtual display
// that scripts/test.sh provides), answers modal dialogs from a queue and runs
// a watchdog that ends a test that hangs.
//
//   class MyWindow : public GuiTest::Test { ... };   // checks the dialog queue
//   GuiTest::ExpectDialog(wxID_YES);                  // the next modal dialog
//   GuiTest::Click(button);                           // posts the click
//   GuiTest::Screenshot(frame, "myframe");            // <ScreenshotDir()>/myframe.png
//   GuiTest::CheckLayout(frame, "myframe");           // every control inside its parent, and a screenshot
//
// A modal dialog that no test expected fails the running test and is
// cancelled: it never waits for input. A GTK critical or warning message
// fails the running test too.
#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GuiTest {

// Runs the toolkit's pending events and idle handlers once.
void Pump();
// Pumps until `done` answers true; false when `ms` milliseconds passed first.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000);

// Events posted to a control's handler, then pumped.
void PostEvent(wxWindow* target, wxEvent& event);
void PostCommand(wxWindow* target, wxEventType type, int intValue = 0, const wxString& text = wxString());
void Click(wxWindow* button);
// Replaces the text (as typing does, one text event) and posts it.
void Type(wxWindow* textControl, const wxString& text);
void PressEnter(wxWindow* textControl);

// Real input through the display server (the toolkit's input simulator),
// as a user gives it: the window's top-level window is raised, the pointer
// moved onto the window and the window given the focus; then each key is
// pressed and released (a key code: a character, WXK_SPACE, WXK_TAB, ...,
// with wxMOD_SHIFT and the like). Pumped a little after each key.
void PressKeys(wxWindow* window, const std::vector<int>& keys, int modifiers = 0);
// A drag with the mouse button (wxMOUSE_BTN_LEFT, _MIDDLE, _RIGHT) from one
// client point of the window to another, in a few steps.
void Drag(wxWindow* window, const wxPoint& from, const wxPoint& to, int button);
// Pumps for the time given.
void PumpFor(int ms);

// The next modal dialog answers `result` (wxID_OK, wxID_YES, ...) without
// being shown. `prepare`, when given, runs on the dialog first (to fill in
// a file name, say); `titlePart`, when not empty, must be part of its title.
void ExpectDialog(int result, std::function<void(wxDialog&)> prepare = nullptr, const std::string& titlePart = "");
// Expected dialogs not shown yet.
int PendingDialogs();
// Titles of the modal dialogs the hook answered, expected or not, in order.
const std::vector<std::string>& AnsweredDialogs();

// Writes <ScreenshotDir()>/<name>.png once the window has drawn (two reads
// in a row alike) and checks that it is not blank. False (with a test
// failure) when the window could not be read or is blank.
bool Screenshot(wxWindow* window, const std::string& name);
// $LUMO_SCREENSHOT_DIR, else a folder of the program's own in the temporary
// folder that is removed when the program ends.
std::string ScreenshotDir();

// The generic layout check (coregui/layoutcheck.h) on a shown window: a
// failure for each control outside its parent's client area or the screen's
// work area and each cut label, and the screenshot <name>.png. With
// `firstSize` (a window at the size it opened with) nothing may need
// scrolling. True when there was no fault.
bool CheckLayout(wxWindow* window, const std::string& name, bool firstSize = false);

// The toolkit's log: every GLib/GTK critical or warning message (and error)
// of the program fails the running test (outside a test, the program), but
// for those of a dialog the hook answers while a test's `prepare` fills it in
// (GTK's own dialogs complain about calls made on them unshown). The
// messages still go to standard error. Lines of another program's standard
// error that are such messages:
std::vector<std::string> ToolkitWarnings(const std::string& stderrText);
// The toolkit messages the program itself logged so far.
int ToolkitWarningCount();

// The window manager running on the test display: the program named by
// LUMO_TEST_WM (e.g. openbox), started on the program's own display where it
// is installed; empty without one. Some faults show only where a window
// manager places, frames and resizes the windows.
std::string WindowManager();

// A window manager (the program of the name, e.g. openbox) on the program's
// own display while the object lives, for a test whose fault shows only
// under one: nothing when one runs already (LUMO_TEST_WM), when the program
// is not installed or when the program runs on a display not its own
// (LUMO_GUI_TEST_DISPLAY=current). WindowManager() tells whether one runs.
class WithWindowManager {
 public:
  explicit WithWindowManager(const std::string& name);
  ~WithWindowManager();
  WithWindowManager(const WithWindowManager&) = delete;
  WithWindowManager& operator=(const WithWindowManager&) = delete;

 private:
  struct Process;
  std::unique_ptr<Process> m_process;
};

// Fixture base: fails a test that left expected dialogs unshown and
// destroys the top-level windows it left open.
class Test : public ::testing::Test {
 protected:
  void TearDown() override;
};

}  // namespace GuiTest
