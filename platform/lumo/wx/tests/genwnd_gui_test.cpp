// The generic window layer: windows made from a worker thread through the GUI
// handler, their hooks on the toolkit's thread, paint dispatch, the control
// operations and the object's end.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "coregui/capture.h"
#include "guitest.h"
#include "lumowx/genwnd.h"
#include "lumowx/genwnd_wx.h"
#include "lumowx/lmfbwindow.h"

using namespace QG_GUI;

namespace {

// Runs `body` on a thread of its own while this (the toolkit's) thread pumps.
bool onWorker(const std::function<void()> &body, int ms = 10000) {
  // Atomic because the worker sets it while the pumping thread polls it. It is set after body
  // returns, so a true value means that everything body wrote is complete.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    body();
    done = true;
  });
  // Calls that body makes through the GUI handler are carried out while this thread pumps.
  // Blocking here instead would leave the worker waiting until the handler's wait bound ran out.
  const bool finished = GuiTest::PumpUntil([&] { return done.load(); }, ms);
  // Joined after a timeout as well: body, done and the caller's captured locals are held by
  // reference, so the thread must end before this frame is left. No pumping happens during the
  // join, so a GUI call still waiting then ends by the handler's wait bound.
  worker.join();
  return finished;
}

// Records its hooks and the thread they ran on.
class Recorder : public GenWnd {
 public:
  // The class name is set before Create, which picks the kind of window from it. The empty default
  // gives a frame or a child window, depending on the style.
  explicit Recorder(const char *cls = "") { SetClassName(cls); }
  // Reports the object's end through pointers to the test's own flags, since the members are gone
  // by then. The flags must outlive the object, and both pointers may stay null.
  ~Recorder() override {
    if (deleted) *deleted = true;
    if (deletedOnMain) *deletedOnMain = wxThread::IsMain();
  }

  // Hook calls in order of arrival, each as text with its arguments. Tests compare the whole list
  // or clear it between steps, so anything noted here must be predictable; sizes and paints are
  // counted in fields of their own instead.
  std::vector<std::string> calls;
  // Latches: once a hook has run off the toolkit's thread it stays true, so a single check at the
  // end of a test covers the earlier hooks too.
  bool offGuiThread = false;
  // What the hooks answer, set by the tests. An answer of 0 refuses: closeAnswer 0 keeps the
  // window open, showAnswer 0 keeps it hidden, scrollAnswer 0 leaves the bar where it was. The
  // defaults let the action go on.
  int closeAnswer = -1, showAnswer = -1, scrollAnswer = 1, pageSize = 1, lineSize = 1;
  std::function<void(PaintStruct *)> paint;
  int paints = 0;
  Rect invalidated{0, 0, 0, 0};
  bool *deleted = nullptr;
  bool *deletedOnMain = nullptr;

  // The thread is checked before the call is stored, so every noted hook also takes part in the
  // offGuiThread check. Hooks that skip note, such as OnSize and OnPaint, repeat the check
  // themselves.
  void note(const std::string &s) {
    if (!wxThread::IsMain()) offGuiThread = true;
    calls.push_back(s);
  }
  bool saw(const std::string &s) const {
    for (const std::string &c : calls)
      if (c == s) return true;
    return false;
  }
  // Builds the text the mouse hooks record, for example OnMouseMove(12,34,1,0): x, y, then c for
  // Control and s for Shift as 0 or 1. The expected strings in the tests must match this format
  // exactly, with no spaces.
  static std::string four(const char *name, int x, int y, int c, int s) {
    return std::string(name) + "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(c) + "," +
           std::to_string(s) + ")";
  }

  int OnCreate() override {
    // Tells whether window was already set when the hook ran. Tests that look for plain "OnCreate"
    // therefore also prove that the window is assigned before the hook is called.
    note(window ? "OnCreate" : "OnCreate without window");
    return -1;
  }
  int OnCloseQuery() override {
    note("OnCloseQuery");
    return closeAnswer;
  }
  // Sizes come whenever the toolkit lays a window out: counted apart.
  int OnSize(int w, int h) override {
    if (!wxThread::IsMain()) offGuiThread = true;
    ++sizes;
    return -1;
  }
  int sizes = 0;
  int OnMouseMove(int x, int y, int c, int s) override {
    note(four("OnMouseMove", x, y, c, s));
    return -1;
  }
  int OnLButtonDown(int x, int y, int c, int s) override {
    note(four("OnLButtonDown", x, y, c, s));
    return -1;
  }
  int OnRButtonUp(int x, int y, int c, int s) override {
    note(four("OnRButtonUp", x, y, c, s));
    return -1;
  }
  int OnLButtonDblClk(int x, int y, int c, int s) override {
    note(four("OnLButtonDblClk", x, y, c, s));
    return -1;
  }
  int OnMouseWheel(int r, int x, int y) override {
    note("OnMouseWheel(" + std::to_string(r) + "," + std::to_string(x) + "," + std::to_string(y) + ")");
    return -1;
  }
  int OnCommand(int code, int id) override {
    note("OnCommand(" + std::to_string(code) + "," + std::to_string(id) + ")");
    return -1;
  }
  int OnKeyDown(int key) override {
    note("OnKeyDown(" + std::to_string(key) + ")");
    return -1;
  }
  int OnChar(int key) override {
    note("OnChar(" + std::to_string(key) + ")");
    return -1;
  }
  int OnScroll(int h, int pos) override {
    note("OnScroll(" + std::to_string(h) + "," + std::to_string(pos) + ")");
    return scrollAnswer;
  }
  int GetPageSize(int) override { return pageSize; }
  int GetLineSize(int) override { return lineSize; }
  int OnPaint(PaintStruct *ps) override {
    if (!wxThread::IsMain()) offGuiThread = true;
    ++paints;
    if (paint) paint(ps);
    return -1;
  }
  int OnShowQuery() override {
    note("OnShowQuery");
    return showAnswer;
  }
  int OnInvalidateRect(Rect *r) override {
    note("OnInvalidateRect");
    // Copied before the width is changed, so invalidated holds what the layer passed in and not
    // the hook's own 7. The pointer is used unchecked and must not be null.
    invalidated = *r;
    r->width = 7;  // the hook may change what is refreshed
    return -1;
  }
};

// Installs the GUI handler before each test and uninstalls it afterwards. Tests reach it through
// handler, from a worker thread for the marshalled path or directly on the toolkit's thread.
class GenWndTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    LumoWx::lumoInstallWxGUI();
    handler = &LumoWx::wxGUIHandler();
    // In milliseconds, and equal to the default limit of onWorker, so a call that is not served
    // gives up in about the time the pumping does.
    handler->setWaitBound(10000);
  }
  void TearDown() override {
    // One test shortens the bound to 100 ms. It is put back before uninstalling so that the short
    // wait does not carry over on the handler.
    handler->setWaitBound(10000);
    LumoWx::lumoUninstallWxGUI();
    GuiTest::Test::TearDown();
  }
  // A shown frame made on a worker thread.
  void makeFrame(Recorder &r, unsigned long style = 0x1a05, int w = 320, int h = 200) {
    // Starts at 1, a value that is neither success (0) nor failure (-1), so a Create that never
    // ran cannot pass for a good one.
    int result = 1;
    ASSERT_TRUE(onWorker([&] { result = r.Create(handler, nullptr, "Frame", style, 0, 0, 40, 40, w, h, -1, -1); }));
    ASSERT_EQ(result, 0);
    ASSERT_NE(r.window, nullptr);
    // Shown through the toolkit's window and not through GenWnd::Show, so showAnswer plays no part
    // in getting the frame on screen.
    r.window->Show();
  }
  LumoWx::WxGUIHandler *handler = nullptr;
};

// One row of the creation table: the class name and style words go in, the kind and toolkit flags
// are expected out. All bits of present must be set and all bits of absent clear; 0 in either
// field checks nothing.
struct StyleCase {
  const char *className;
  unsigned long style, extended;
  int kind;
  long present, absent;
};

// Creates one window per row from a worker and checks kind, flags, parent, identifier and label.
// The rows show that the same style word can mean different things per class: 0x1000020 gives a
// Button no border and tab traversal, but a Static neither.
TEST_F(GenWndTest, CreateFromAWorkerGivesTheKindAndStylesOfTheTable) {
  Recorder top;
  makeFrame(top);
  const StyleCase cases[] = {
      {"", 0x1a05, 0, kKindFrame, wxCAPTION | wxMINIMIZE_BOX | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX,
       wxMAXIMIZE_BOX | wxSTAY_ON_TOP},
      {"", 0x1 | 0x400 | 0x20000, 0x8, kKindFrame, wxMAXIMIZE_BOX | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW, wxCAPTION},
      {"", 0x9, 0, kKindChild, 0, wxHSCROLL | wxVSCROLL},
      {"", 0x8 | 0x20 | 0x40 | 0x80 | 0x100, 0, kKindChild, wxTAB_TRAVERSAL | wxSIMPLE_BORDER | wxHSCROLL | wxVSCROLL,
       0},
      {"", 0x8, 0x1, kKindChild, wxSUNKEN_BORDER, wxSIMPLE_BORDER},
      {"Button", 0x1000020, 0, kKindButton, wxNO_BORDER | wxTAB_TRAVERSAL, 0},
      {"Button", 0, 0, kKindButton, 0, wxNO_BORDER | wxTAB_TRAVERSAL},
      {"EditBox", 0x6000000, 0, kKindEditBox, wxTE_READONLY | wxTE_PROCESS_ENTER, wxNO_BORDER},
      {"ComboBox", 0x3000000, 0, kKindComboBox, wxCB_DROPDOWN | wxCB_READONLY, 0},
      {"CheckBox", 0x20, 0, kKindCheckBox, wxTAB_TRAVERSAL, 0},
      {"ReportView", 0x3000000, 0, kKindReportView, wxLC_REPORT | wxLC_NO_HEADER | wxLC_HRULES | wxLC_VRULES,
       wxLC_SORT_ASCENDING},
      {"Static", 0x1000020, 0, kKindStatic, 0, wxNO_BORDER | wxTAB_TRAVERSAL},
      {"Dialog", 0, 0, kKindDialog, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, wxRESIZE_BORDER},
      {"dialog", 0x1, 0, kKindFrame, 0, 0},  // the class names compare exactly
  };
  // Holds a two-byte character, so a label taken over in the wrong encoding would differ from the
  // FromUTF8 value compared below.
  const char *label = "Kn\xc3\xb6pfe";  // UTF-8
  for (const StyleCase &c : cases) {
    SCOPED_TRACE(std::string(c.className) + " style " + std::to_string(c.style));
    // A fresh object per row. It is declared after top, which serves as parent and must outlive
    // it.
    Recorder r(c.className);
    int result = 1;
    ASSERT_TRUE(
        onWorker([&] { result = r.Create(handler, &top, label, c.style, c.extended, 17, 5, 5, 80, 30, -1, -1); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.kind, c.kind);
    ASSERT_NE(r.window, nullptr);
    EXPECT_EQ(r.parent, &top);
    EXPECT_EQ(r.handler, handler);
    // Compares the whole list: creation calls OnCreate exactly once, with the window already set,
    // and causes no other noted hook. Layout may still call OnSize, which is counted apart for
    // this reason.
    EXPECT_EQ(r.calls, std::vector<std::string>{"OnCreate"});
    EXPECT_FALSE(r.offGuiThread);
    const long flags = r.window->GetWindowStyleFlag();
    // Masked on both sides because the toolkit may set further flags of its own; only the bits
    // named in the row are judged.
    EXPECT_EQ(flags & c.present, c.present);
    EXPECT_EQ(flags & c.absent, 0);
    // Whatever is neither frame, child window nor dialog is a control. The identifier is checked
    // for controls alone, where it must be the 17 passed to Create.
    const bool control = c.kind != kKindFrame && c.kind != kKindChild && c.kind != kKindDialog;
    EXPECT_EQ(r.window->IsTopLevel(), c.kind == kKindFrame || c.kind == kKindDialog);
    if (control) {
      EXPECT_EQ(r.window->GetId(), 17);
    }
    if (c.kind == kKindButton || c.kind == kKindCheckBox || c.kind == kKindStatic) {
      EXPECT_EQ(r.window->GetLabel(), wxString::FromUTF8(label));
    }
    if (c.kind == kKindFrame || c.kind == kKindDialog) {
      EXPECT_EQ(static_cast<wxTopLevelWindow *>(r.window)->GetTitle(), wxString::FromUTF8(label));
    }
    if (c.kind == kKindEditBox) {
      // The label given to Create must not become the text of an edit box, which starts empty.
      EXPECT_EQ(static_cast<wxTextCtrl *>(r.window)->GetValue(), "");
    }
    r.DestroyWnd();
  }
}

// Covers the -1 conventions of Create: a width of -1 drops the given height of 300 too, and
// minimum sizes of -1 leave the toolkit's default in place, while 200 and 150 are applied as
// given.
TEST_F(GenWndTest, DefaultSizeAndMinimumSize) {
  // Width -1 with a height gives the default size for both.
  Recorder r, min;
  ASSERT_TRUE(onWorker([&] {
    r.Create(handler, nullptr, "a", 0x1a05, 0, 0, -1, 10, -1, 300, -1, -1);
    min.Create(handler, nullptr, "b", 0x1a05, 0, 0, 10, 10, 300, 200, 200, 150);
  }));
  ASSERT_NE(r.window, nullptr);
  ASSERT_NE(min.window, nullptr);
  // A plain toolkit frame with the same style flags supplies the expected size, since the default
  // depends on the platform and cannot be written as a constant.
  wxFrame reference(nullptr, wxID_ANY, "ref", wxDefaultPosition, wxDefaultSize, r.window->GetWindowStyleFlag());
  EXPECT_EQ(r.window->GetSize(), reference.GetSize());
  EXPECT_EQ(r.window->GetMinSize(), wxDefaultSize);
  EXPECT_EQ(min.window->GetMinSize(), wxSize(200, 150));
  EXPECT_EQ(min.window->GetMaxSize(), wxDefaultSize);
}

// A handler whose factories make nothing.
class NoWindows : public LumoWx::WxGUIHandler {
 public:
  wxWindow *createTopWindow(GenWnd *, wxWindow *, const wxPoint &, const wxSize &, long, const wxString &,
                            bool) override {
    return nullptr;
  }
  wxWindow *createButton(GenWnd *, wxWindow *, int, const wxString &, const wxPoint &, const wxSize &, long) override {
    return nullptr;
  }
};

// Separates three failures of Create, which all return -1. When the factory makes nothing, the
// kind is recorded but handler and window stay null; without a handler, the kind stays
// kKindNotCreated; without a parent, controls and child windows are refused.
TEST_F(GenWndTest, NoWindowMadeLeavesTheObjectWithoutOneAndOperationsAnswerZero) {
  // Declared before the objects that are created with it, so it is destroyed after them.
  NoWindows none;
  Recorder frame, button("Button");
  int frameResult = 0, buttonResult = 0;
  ASSERT_TRUE(onWorker([&] {
    // A minimum size of 100 by 100 is passed as well, so the failed creation is also tried with a
    // minimum size to apply.
    frameResult = frame.Create(&none, nullptr, "x", 0x1a05, 0, 0, -1, -1, -1, -1, 100, 100);
    buttonResult = button.Create(&none, nullptr, "x", 0, 0, 3, -1, -1, -1, -1, -1, -1);
  }));
  EXPECT_EQ(frameResult, -1);
  EXPECT_EQ(buttonResult, -1);
  EXPECT_EQ(frame.kind, kKindFrame);  // recorded all the same
  EXPECT_EQ(button.kind, kKindButton);
  EXPECT_EQ(frame.window, nullptr);
  EXPECT_EQ(frame.handler, nullptr);
  // OnCreate must not run for a window that does not exist.
  EXPECT_TRUE(frame.calls.empty());
  // No handler: nothing runs on the worker.
  Recorder unhandled;
  int unhandledResult = 0;
  ASSERT_TRUE(onWorker(
      [&] { unhandledResult = unhandled.Create(nullptr, nullptr, "x", 0x1a05, 0, 0, -1, -1, -1, -1, -1, -1); }));
  EXPECT_EQ(unhandledResult, -1);
  EXPECT_EQ(unhandled.kind, kKindNotCreated);
  // Controls and child windows need a parent window.
  Recorder orphan("EditBox"), child;
  // Called directly on the toolkit's thread, so no worker or pumping is needed.
  EXPECT_EQ(orphan.Create(handler, nullptr, "", 0, 0, 1, -1, -1, -1, -1, -1, -1), -1);
  EXPECT_EQ(child.Create(handler, nullptr, "", 0x8, 0, 1, -1, -1, -1, -1, -1, -1), -1);
  // Every operation but Create answers 0; outputs stay.
  int w = 11, h = 12;
  Point p{1, 2};
  Rect rect{0, 0, 5, 5};
  EXPECT_EQ(frame.GetClientSize(w, h), 0);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(frame.Show(1), 0);
  EXPECT_EQ(frame.ClientToScreen(p), 0);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(frame.InvalidateRect(&rect, 1), 0);
  EXPECT_EQ(frame.Redraw(nullptr), 0);
  EXPECT_EQ(frame.SetCursor(kCursorHand), 0);
  EXPECT_EQ(frame.SetBackgroundColor(0), 0);
  EXPECT_EQ(frame.DestroyWnd(), 0);
  EXPECT_EQ(frame.Exec(1, 0, 0), 0);
  // Also shows that none of the failed operations reached a noted hook: Show did not ask
  // OnShowQuery, and InvalidateRect did not call OnInvalidateRect.
  EXPECT_TRUE(frame.calls.empty());
}

// With the toolkit's thread blocked in join, a worker's call must give up after the bound and
// return its failure value, and its queued body must not run afterwards. Otherwise a window could
// appear for a Create that has already reported -1.
TEST_F(GenWndTest, WaitsForTheGuiThreadAreBoundedAndAWithdrawnCallNeverRuns) {
  // Short, because this test waits out the full bound twice.
  handler->setWaitBound(100);
  Recorder r;
  int result = 0;
  // This thread does not pump: the call is not taken in time.
  std::thread worker([&] { result = r.Create(handler, nullptr, "late", 0x1a05, 0, 0, -1, -1, -1, -1, -1, -1); });
  // A plain join instead of onWorker, which would pump and so serve the call.
  worker.join();
  EXPECT_EQ(result, -1);
  // Unlike the case where a factory makes nothing, no kind is recorded, because the creating body
  // did not run at all.
  EXPECT_EQ(r.kind, kKindNotCreated);
  // The withdrawn body stays withdrawn when the loop runs again.
  for (int i = 0; i < 5; ++i) GuiTest::Pump();
  EXPECT_EQ(r.window, nullptr);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(GetSystemMetric(0) > 0, true);  // on the toolkit's thread at once
  // Starts at 1 so that the 0 seen below must come from the timed-out call.
  int metric = 1;
  std::thread late([&] { metric = GetSystemMetric(0); });
  late.join();
  EXPECT_EQ(metric, 0);
}

// Posts toolkit events to a frame and to plain controls inside it, then looks for the matching
// hook texts on the frame's object. Only presence is checked, not order, except for the counts of
// OnCreate and OnCommand at the end.
TEST_F(GenWndTest, HooksRunOnTheGuiThreadWithTheirArguments) {
  Recorder top;
  makeFrame(top);
  wxWindow *w = top.window;
  wxMouseEvent move(wxEVT_MOTION);
  move.m_x = 12;
  move.m_y = 34;
  move.m_controlDown = true;
  GuiTest::PostEvent(w, move);
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.m_x = 3;
  down.m_y = 4;
  down.m_shiftDown = true;
  GuiTest::PostEvent(w, down);
  wxMouseEvent up(wxEVT_RIGHT_UP);
  up.m_x = 5;
  up.m_y = 6;
  GuiTest::PostEvent(w, up);
  wxMouseEvent dbl(wxEVT_LEFT_DCLICK);
  GuiTest::PostEvent(w, dbl);
  // Letters come upper case, punctuation as its character.
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'W';
  key.m_uniChar = 'W';
  GuiTest::PostEvent(w, key);
  wxKeyEvent comma(wxEVT_KEY_DOWN);
  // With no key code the character is what remains, so the hook must receive '<', which is 60. The
  // letter event above gives 'W', which is 87.
  comma.m_keyCode = WXK_NONE;
  comma.m_uniChar = '<';
  GuiTest::PostEvent(w, comma);
  wxKeyEvent ch(wxEVT_CHAR);
  ch.m_keyCode = 'a';
  ch.m_uniChar = 'a';
  GuiTest::PostEvent(w, ch);
  // This one menu identifier arrives as OnCreate instead of OnCommand, which is why two OnCreate
  // calls are counted below: one from making the frame and one from this event.
  wxCommandEvent create(wxEVT_MENU, 200000000);
  GuiTest::PostEvent(w, create);
  // Control notifications reach the parent with the control's identifier.
  auto *button = new wxButton(w, 17, "b");
  auto *check = new wxCheckBox(w, 32000, "c");
  auto *text = new wxTextCtrl(w, 9, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  // wxID_ANY makes the toolkit assign an identifier of its own. A click on this button must not
  // produce an OnCommand.
  auto *outside = new wxButton(w, wxID_ANY, "any");
  GuiTest::Click(button);
  GuiTest::PostCommand(check, wxEVT_CHECKBOX, 1);
  GuiTest::PostCommand(text, wxEVT_TEXT);
  GuiTest::PressEnter(text);
  GuiTest::Click(outside);
  GuiTest::Pump();
  wxSizeEvent size(wxSize(100, 80));
  GuiTest::PostEvent(w, size);
  EXPECT_GT(top.sizes, 0);
  EXPECT_FALSE(top.offGuiThread);
  for (const char *expected : {"OnMouseMove(12,34,1,0)", "OnLButtonDown(3,4,0,1)", "OnRButtonUp(5,6,0,0)",
                               "OnLButtonDblClk(0,0,0,0)", "OnKeyDown(87)", "OnKeyDown(60)", "OnChar(97)",
                               "OnCommand(4,17)", "OnCommand(1,32000)", "OnCommand(3,9)", "OnCommand(5,9)"})
    EXPECT_TRUE(top.saw(expected)) << expected;
  int creates = 0, commands = 0;
  for (const std::string &c : top.calls) {
    creates += c == "OnCreate";
    // rfind with position 0 matches only at the start of the text, so this is a prefix test. The
    // four matches are the button, the check box, the text change and Enter in the text control.
    commands += c.rfind("OnCommand", 0) == 0;
  }
  EXPECT_EQ(creates, 2);
  EXPECT_EQ(commands, 4) << "the button without an identifier in range is not passed on";
}

// Checks the arithmetic behind OnScroll, and that a child window gives menu commands as
// (identifier, -1), whereas control notifications arrive as (code, identifier).
TEST_F(GenWndTest, ChildWindowScrollsMenuCommandsAndWheel) {
  Recorder top, child;
  makeFrame(top);
  ASSERT_TRUE(onWorker([&] { child.Create(handler, &top, "", 0x8 | 0x80 | 0x100, 0, 0, 0, 0, 200, 150, -1, -1); }));
  ASSERT_NE(child.window, nullptr);
  wxWindow *w = child.window;
  // One scroll event: the bar's state and the object's line and page sizes before it, the hook's
  // answer, the position passed to OnScroll and the bar's position afterwards.
  struct Step {
    wxEventType type;
    int orient, pos, range, line, page, answer, expectedCall, expectedBar;
  };
  // New positions are kept between 0 and range minus page. Page down from 90 gives 90 + 20 = 110,
  // cut to 100 - 20 = 80; line up from 2 gives 2 - 5 = -3, raised to 0; line down from 10 gives
  // 15; line down from 90 gives 95, cut to 100 - 10 = 90.
  const Step steps[] = {
      {wxEVT_SCROLLWIN_PAGEDOWN, wxVERTICAL, 90, 100, 1, 20, 1, 80, 80},
      {wxEVT_SCROLLWIN_LINEUP, wxVERTICAL, 2, 100, 5, 1, 1, 0, 0},
      {wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL, 10, 100, 5, 10, 1, 15, 15},
      {wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL, 90, 100, 5, 10, 1, 90, 90},
      {wxEVT_SCROLLWIN_PAGEUP, wxVERTICAL, 30, 100, 1, 20, 0, 10, 30},  // refused: the bar stays
  };
  for (const Step &s : steps) {
    // Set afresh for each step, because the step before may have moved the bar. The thumb size is
    // 1 throughout, so the limit must come from GetPageSize and not from the bar.
    w->SetScrollbar(s.orient, s.pos, 1, s.range, false);
    child.lineSize = s.line;
    child.pageSize = s.page;
    child.scrollAnswer = s.answer;
    // Drops OnCreate and the calls of earlier steps so that the whole list can be compared.
    child.calls.clear();
    wxScrollWinEvent e(s.type, 0, s.orient);
    GuiTest::PostEvent(w, e);
    const int h = s.orient == wxHORIZONTAL ? 1 : 0;
    EXPECT_EQ(child.calls,
              std::vector<std::string>{"OnScroll(" + std::to_string(h) + "," + std::to_string(s.expectedCall) + ")"});
    EXPECT_EQ(w->GetScrollPos(s.orient), s.expectedBar);
  }
  child.calls.clear();
  // A released thumb carries its own position, so 42 is passed on unchanged, without adding line
  // or page sizes.
  wxScrollWinEvent released(wxEVT_SCROLLWIN_THUMBRELEASE, 42, wxVERTICAL);
  GuiTest::PostEvent(w, released);
  wxCommandEvent menu(wxEVT_MENU, 321);
  GuiTest::PostEvent(w, menu);
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = -120;
  wheel.m_x = 7;
  wheel.m_y = 8;
  GuiTest::PostEvent(w, wheel);
  EXPECT_EQ(child.calls, (std::vector<std::string>{"OnScroll(0,42)", "OnCommand(321,-1)", "OnMouseWheel(-120,7,8)"}));
  EXPECT_FALSE(child.offGuiThread);
}

// Follows a close request through the object: a refusal leaves everything as it was, consent marks
// the object destroyed at once, and a forced close skips the question.
TEST_F(GenWndTest, CloseQueryKeepsTheWindowOpenElseTheObjectIsDestroyed) {
  Recorder top;
  makeFrame(top);
  wxWindow *w = top.window;
  top.closeAnswer = 0;
  // Unforced, so the close can be vetoed; Close returns false when it was.
  EXPECT_FALSE(w->Close(false));
  EXPECT_TRUE(top.saw("OnCloseQuery"));
  EXPECT_EQ(top.kind, kKindFrame);
  EXPECT_TRUE(w->IsShown());
  top.closeAnswer = -1;
  w->Close(false);
  // The kind changes straight away, but the toolkit deletes a top-level window later from its
  // event loop. Between the two the object counts as destroyed while HasLiveWindow may still be
  // true, hence the pumping below.
  EXPECT_EQ(top.kind, kKindDestroyed);
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return !top.HasLiveWindow(); }, 5000));
  // Compares addresses only. Neither pointer may be dereferenced once the window has gone.
  EXPECT_EQ(top.window, w);  // kept, though the window has gone
  EXPECT_EQ(top.Show(1), 0);
  // A dialog's forced close is not asked.
  Recorder dialog("Dialog");
  ASSERT_TRUE(onWorker([&] { dialog.Create(handler, nullptr, "d", 0, 0, 0, -1, -1, -1, -1, -1, -1); }));
  // Would refuse the close if the hook were asked, so a destroyed dialog proves that it was not.
  dialog.closeAnswer = 0;
  dialog.window->Close(true);
  EXPECT_FALSE(dialog.saw("OnCloseQuery"));
  EXPECT_EQ(dialog.kind, kKindDestroyed);
}

TEST_F(GenWndTest, ShowCursorPointsAndBackground) {
  Recorder r;
  int result = 1;
  ASSERT_TRUE(onWorker([&] { result = r.Create(handler, nullptr, "show", 0x1a05, 0, 0, 50, 60, 300, 200, -1, -1); }));
  ASSERT_EQ(result, 0);
  // Show returns -1 even when the hook refuses, so its result says that the call was carried out,
  // not that the window is visible.
  r.showAnswer = 0;
  ASSERT_TRUE(onWorker([&] { result = r.Show(1); }));
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(r.window->IsShown());
  r.showAnswer = -1;
  ASSERT_TRUE(onWorker([&] { result = r.Show(0); }));  // the flag is not consulted
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(r.window->IsShown());
  EXPECT_FALSE(r.offGuiThread) << "OnShowQuery runs on the toolkit's thread";
  // A window manager may place the frame some time after it is shown. Waiting first keeps the
  // worker's conversion and the comparison below on the same position. The result is ignored, so a
  // frame that really sits at 0,0 costs two seconds but fails nothing.
  GuiTest::PumpUntil([&] { return r.window->GetScreenPosition() != wxPoint(0, 0); }, 2000);
  int w = 0, h = 0;
  Point p{10, 20}, back{0, 0};
  ASSERT_TRUE(onWorker([&] {
    r.GetClientSize(w, h);
    // Points are converted in place, so the screen position is copied to back before the return
    // trip, which must end at 10,20 again.
    r.ClientToScreen(p);
    back = p;
    r.ScreenToClient(back);
    result = r.SetCursor(kCursorCross);
  }));
  EXPECT_EQ(wxSize(w, h), r.window->GetClientSize());
  EXPECT_EQ(wxPoint(p.x, p.y), r.window->ClientToScreen(wxPoint(10, 20)));
  EXPECT_EQ(back.x, 10);
  EXPECT_EQ(back.y, 20);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(r.window->GetCursor().IsOk());
  ASSERT_TRUE(onWorker([&] { result = r.SetCursorPos(Point{30, 40}); }));
  EXPECT_EQ(result, -1);
  // Polled, since the pointer's move may take effect later than the call. The position given to
  // SetCursorPos is relative to the client area.
  EXPECT_TRUE(
      GuiTest::PumpUntil([&] { return wxGetMousePosition() == r.window->ClientToScreen(wxPoint(30, 40)); }, 2000));
  ASSERT_TRUE(onWorker([&] { result = r.SetBackgroundColor(-1); }));
  EXPECT_EQ(r.window->GetBackgroundStyle(), wxBG_STYLE_PAINT);
  // Colours are packed with red in the high byte: 0x123456 means red 0x12, green 0x34, blue 0x56.
  ASSERT_TRUE(onWorker([&] { r.SetBackgroundColor(0x123456); }));
  EXPECT_EQ(r.window->GetBackgroundColour(), wxColour(0x12, 0x34, 0x56));
}

// Fills its client area and writes a line of text, through the hook.
void paintScene(PaintStruct *ps, int w, int h) {
  ps->SetBrushColor(0x2050a0);
  // Same colour as the brush, so the fill shows no outline at the window's edge.
  ps->SetPen(0x2050a0, 1);
  ps->FillRect(0, 0, w, h);
  ps->SetBrushColor(0xe0c020);
  ps->SetPen(0x000000, 2);
  ps->DrawRoundRect(20, 20, 120, 60, 8);
  ps->SetFont(13, 0, 0, 2, nullptr);
  ps->SetTextColor(0xffffff);
  ps->SetTextBkColor(-1);
  ps->DrawText(w / 2, 100, "Generic window", 3, nullptr);
}

// Runs the same checks with and without the 0x4000 style bit: painting must look and count the
// same whether or not it goes through a buffer.
TEST_F(GenWndTest, InvalidateAndRedrawReachOnPaintBufferedOrNot) {
  for (unsigned long buffered : {0ul, 0x4000ul}) {
    SCOPED_TRACE(buffered ? "buffered" : "direct");
    Recorder r;
    r.paint = [&r](PaintStruct *ps) {
      int w = 0, h = 0;
      r.GetClientSize(w, h);  // from the hook: at once
      paintScene(ps, w, h);
    };
    makeFrame(r, 0x1a05 | buffered, 320, 200);
    // The first paint must have happened before counting starts, or it could be mistaken for the
    // repaint requested below.
    ASSERT_TRUE(GuiTest::PumpUntil([&] { return r.paints > 0; }, 5000));
    // Marking and flushing from a worker paints again.
    const int before = r.paints;
    Rect rect{1, 2, 3, 4};
    int invalidated = 0, redrawn = 0;
    ASSERT_TRUE(onWorker([&] {
      invalidated = r.InvalidateRect(&rect, 1);
      redrawn = r.Redraw(nullptr);
    }));
    EXPECT_EQ(invalidated, -1);
    EXPECT_EQ(redrawn, -1);
    // The hook saw the rectangle as passed in and then set its copy's width to 7; the caller's
    // rect must still hold 3.
    EXPECT_EQ(r.invalidated.width, 3);
    EXPECT_EQ(rect.width, 3) << "the hook changes a copy";
    ASSERT_TRUE(onWorker([&] { r.InvalidateRect(nullptr, 1); }));
    EXPECT_TRUE(GuiTest::PumpUntil([&] { return r.paints > before; }, 5000));
    // On this thread: marking paints nothing at once; Redraw paints now.
    for (int i = 0; i < 5; ++i) GuiTest::Pump();
    const int marked = r.paints;
    EXPECT_EQ(r.InvalidateRect(nullptr, 1), -1);
    EXPECT_EQ(r.paints, marked);
    EXPECT_EQ(r.Redraw(nullptr), -1);
    EXPECT_EQ(r.paints, marked + 1) << "Redraw flushes the pending paint";
    EXPECT_FALSE(r.offGuiThread);
    const wxImage shot = wxCaptureWindowWhenPainted(r.window, 5000);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(wxColour(shot.GetRed(5, 5), shot.GetGreen(5, 5), shot.GetBlue(5, 5)), wxColour(0x20, 0x50, 0xa0));
    EXPECT_EQ(wxColour(shot.GetRed(70, 50), shot.GetGreen(70, 50), shot.GetBlue(70, 50)), wxColour(0xe0, 0xc0, 0x20));
    GuiTest::Screenshot(r.window, buffered ? "genwnd_frame_buffered" : "genwnd_frame");
    // OnPaintQuery 0 skips the hook.
    struct NoPaint : Recorder {
      int OnPaintQuery() override { return 0; }
    } quiet;
    makeFrame(quiet, 0x1a05 | buffered, 100, 80);
    // Leaves time for paint events to arrive; a count of 0 straight after showing would prove
    // nothing.
    for (int i = 0; i < 10; ++i) GuiTest::Pump();
    EXPECT_EQ(quiet.paints, 0);
    quiet.DestroyWnd();
    r.DestroyWnd();
  }
}

// Exercises the numbered control operations, Exec(op, a, b), whose meaning depends on the kind of
// control. Texts are passed as pointers cast to intptr_t.
TEST_F(GenWndTest, ComboBoxCheckBoxAndEditBoxOperations) {
  Recorder top, combo("ComboBox"), check("CheckBox"), edit("EditBox"), button("Button");
  makeFrame(top);
  ASSERT_TRUE(onWorker([&] {
    combo.Create(handler, &top, "", 0, 0, 1, 5, 5, 120, -1, -1, -1);
    check.Create(handler, &top, "check", 0, 0, 2, 5, 40, -1, -1, -1, -1);
    edit.Create(handler, &top, "", 0, 0, 3, 5, 70, 120, -1, -1, -1);
    button.Create(handler, &top, "b", 0, 0, 4, 5, 100, -1, -1, -1, -1);
  }));
  // Results in call order, compared as one list. For the combo box: two adds give the indexes 0
  // and 1, the count is 2, the selection is -1, then 1 after choosing entry 1. The values stored
  // with entries 1 and 0 read back as 42 and -5, and clearing gives count 0 and selection -1.
  std::vector<int> r;
  ASSERT_TRUE(onWorker([&] {
    r.push_back(combo.Exec(2, 7, reinterpret_cast<intptr_t>("one")));  // a is not used
    r.push_back(combo.Exec(2, 0, reinterpret_cast<intptr_t>("two")));
    r.push_back(combo.Exec(7, 0, 0));
    r.push_back(combo.Exec(5, 0, 0));
    combo.Exec(3, 1, 42);
    combo.Exec(3, 0, -5);
    combo.Exec(4, 1, 0);
    r.push_back(combo.Exec(5, 0, 0));
    r.push_back(combo.Exec(6, 1, 0));
    r.push_back(combo.Exec(6, 0, 0));
    // The failure value here is 0, so a caller cannot tell a bad index from an entry whose stored
    // value is 0.
    r.push_back(combo.Exec(6, 9, 0));  // out of range: the failure value
    combo.Exec(1, 0, 0);
    r.push_back(combo.Exec(7, 0, 0));
    r.push_back(combo.Exec(5, 0, 0));
    // Any non-zero value checks the box: 5 goes in and 1 is read back.
    check.Exec(2, 5, 0);
    r.push_back(check.Exec(1, 0, 0));
    check.Exec(2, 0, 0);
    r.push_back(check.Exec(1, 0, 0));
    edit.Exec(1, reinterpret_cast<intptr_t>("h\xc3\xa9llo"), 0);
  }));
  EXPECT_EQ(r, (std::vector<int>{0, 1, 2, -1, 1, 42, -5, 0, 0, -1, 1, 0}));
  EXPECT_EQ(static_cast<wxTextCtrl *>(edit.window)->GetValue(), wxString::FromUTF8("h\xc3\xa9llo"));
  GuiTest::Pump();
  EXPECT_TRUE(top.saw("OnCommand(3,3)")) << "the new text is a change";
  // A null text empties the box.
  ASSERT_TRUE(onWorker([&] { edit.Exec(1, 0, 0); }));
  EXPECT_EQ(static_cast<wxTextCtrl *>(edit.window)->GetValue(), "");
  // Buttons and frames have no numbered operations, so each number must be answered with 0 and
  // without touching the arguments as pointers; the 1s passed here are not valid addresses.
  for (unsigned op = 0; op < 12; ++op) {
    EXPECT_EQ(button.Exec(op, 1, 1), 0);
    EXPECT_EQ(top.Exec(op, 1, 1), 0);
  }
  EXPECT_EQ(check.Exec(99, 0, 0), 0);
  // Destroyed: kind 1000 and every operation answers 0.
  combo.Exec(2, 0, reinterpret_cast<intptr_t>("x"));
  // A count of 1 shows that the combo box still works just before it is destroyed, so the zeros
  // afterwards come from the destruction.
  EXPECT_EQ(combo.Exec(7, 0, 0), 1);
  EXPECT_EQ(combo.DestroyWnd(), -1);
  EXPECT_EQ(combo.kind, kKindDestroyed);
  for (unsigned op = 0; op < 10; ++op) EXPECT_EQ(combo.Exec(op, 0, 0), 0);
  EXPECT_EQ(check.DestroyWnd(), -1);
  EXPECT_EQ(check.Exec(1, 0, 0), 0);
}

// A solid image of one colour.
std::vector<unsigned char> solid(int w, int h, int rgb) {
  std::vector<unsigned char> p(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < p.size(); i += 3) {
    p[i] = (rgb >> 16) & 255;
    p[i + 1] = (rgb >> 8) & 255;
    p[i + 2] = rgb & 255;
  }
  return p;
}

// Follows rows and their pictures through insert, select, delete and clear. Each row refers to a
// picture by its index in one shared image list, so removing a picture must also lower the higher
// indexes held by other rows.
TEST_F(GenWndTest, ReportViewRowsAndImagesShiftOnDelete) {
  Recorder top, report("ReportView");
  makeFrame(top, 0x1a05, 400, 300);
  ASSERT_TRUE(onWorker([&] { report.Create(handler, &top, "", 0x2000000, 0, 5, 0, 0, 380, 260, -1, -1); }));
  ASSERT_EQ(report.kind, kKindReportView);
  auto *list = static_cast<wxListCtrl *>(report.window);
  const int colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  std::vector<std::vector<unsigned char>> pixels;
  for (int c : colours) pixels.push_back(solid(16, 16, c));
  std::vector<RGBImage> images;
  // RGBImage points into these buffers and owns nothing, so pixels has to stay alive and unchanged
  // while images is in use.
  for (auto &p : pixels) images.push_back(RGBImage{16, 16, p.data()});
  const char *names[] = {"red", "green", "blue", "yellow"};
  int rows = 0, firstSelected = 0, afterSelect = 0, afterDelete = 0;
  // Filled in by operation 6. The starting -1 values would show if it had written nothing.
  ReportItem got{-1, -1, nullptr, 0, 0};
  ASSERT_TRUE(onWorker([&] {
    // The third field sets the alignment: 2 on the second column is checked below as
    // right-aligned. The last column has a null title, which must be accepted.
    ReportColumn name{0, "Name", 1, 120}, size{1, "Size", 2, 60}, middle{2, nullptr, 3, 50};
    report.Exec(2, reinterpret_cast<intptr_t>(&name), 0);
    report.Exec(2, reinterpret_cast<intptr_t>(&size), 0);
    report.Exec(2, reinterpret_cast<intptr_t>(&middle), 0);
    // Row i gets data 100 + i, a second cell and picture i, so at first row numbers and picture
    // indexes agree.
    for (int i = 0; i < 4; ++i) {
      ReportItem item{i, 0, names[i], 100 + i, 0};
      report.Exec(3, reinterpret_cast<intptr_t>(&item), 0);
      ReportItem cell{i, 1, "16", 0, 0};
      report.Exec(4, reinterpret_cast<intptr_t>(&cell), 0);
      report.Exec(9, i, reinterpret_cast<intptr_t>(&images[size_t(i)]));
    }
    rows = report.Exec(5, 0, 0);
    // Operation 8 looks for a selected row after the given one; -1 starts before row 0, and -1
    // comes back when there is none.
    firstSelected = report.Exec(8, -1, 0);
    // Rewrites the text of row 2 and selects it in one call; the read-back below must show both,
    // along with the data value 102.
    ReportItem select{2, 0, "blue!", 102, 1};
    report.Exec(4, reinterpret_cast<intptr_t>(&select), 0);
    afterSelect = report.Exec(8, -1, 0);
    report.Exec(6, 2, reinterpret_cast<intptr_t>(&got));
  }));
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(firstSelected, -1);
  EXPECT_EQ(afterSelect, 2);
  EXPECT_EQ(got.index, 2);
  EXPECT_EQ(got.column, 0);
  // The text is read after the worker has finished, so the pointer handed out must remain valid
  // beyond the Exec call that supplied it.
  ASSERT_NE(got.text, nullptr);
  EXPECT_STREQ(got.text, "blue!");
  EXPECT_EQ(got.data, 102);
  EXPECT_EQ(got.selected, 1);
  EXPECT_EQ(list->GetItemText(1, 1), "16");
  EXPECT_EQ(list->GetColumnCount(), 3);
  wxListItem col;
  col.SetMask(wxLIST_MASK_FORMAT);
  list->GetColumn(1, col);
  EXPECT_EQ(col.GetAlign(), wxLIST_FORMAT_RIGHT);
  ASSERT_NE(list->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
  EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount(), 4);
  GuiTest::Screenshot(top.window, "genwnd_report_view");

  // Deleting the row with image 2: the others keep their pictures (3 -> 2).
  auto imageOf = [&](long row) {
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    list->GetItem(item);
    return item.GetImage();
  };
  ASSERT_TRUE(onWorker([&] {
    report.Exec(7, 2, 0);
    afterDelete = report.Exec(8, -1, 0);
  }));
  EXPECT_EQ(afterDelete, -1);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(2), "yellow");
  // Before the delete the rows held 0, 1, 2, 3. Row 2 and picture 2 go, so yellow moves up to row
  // 2 and its index drops from 3 to 2.
  EXPECT_EQ((std::vector<int>{imageOf(0), imageOf(1), imageOf(2)}), (std::vector<int>{0, 1, 2}));
  wxImageList *il = list->GetImageList(wxIMAGE_LIST_SMALL);
  ASSERT_EQ(il->GetImageCount(), 3);
  // The index alone could be right with the wrong picture behind it, so a pixel from the middle of
  // the 16 by 16 image must be yellow.
  const wxImage third = il->GetBitmap(2).ConvertToImage();
  EXPECT_EQ(wxColour(third.GetRed(8, 8), third.GetGreen(8, 8), third.GetBlue(8, 8)), wxColour(255, 255, 0));
  // A second image for a row adds one; another size is refused.
  std::vector<unsigned char> big = solid(20, 20, 0);
  RGBImage other{20, 20, big.data()};
  ASSERT_TRUE(onWorker([&] {
    // The new picture goes to the end of the list: with three present it gets index 3, and row 0
    // changes from 0 to 3. The 20 by 20 image does not match the list's size, and like the null
    // image it leaves row 1 at index 1.
    report.Exec(9, 0, reinterpret_cast<intptr_t>(&images[3]));
    report.Exec(9, 1, reinterpret_cast<intptr_t>(&other));
    report.Exec(9, 1, 0);
  }));
  EXPECT_EQ(il->GetImageCount(), 4);
  EXPECT_EQ(imageOf(0), 3);
  EXPECT_EQ(imageOf(1), 1);
  // Out-of-range rows change nothing; clearing keeps the (empty) list.
  ASSERT_TRUE(onWorker([&] {
    report.Exec(7, 17, 0);
    ReportItem far{50, 0, "far", 0, 0};
    report.Exec(3, reinterpret_cast<intptr_t>(&far), 0);
    report.Exec(6, 9, reinterpret_cast<intptr_t>(&got));
  }));
  EXPECT_EQ(list->GetItemCount(), 3);
  // Still the row read earlier: asking for row 9 of three must leave the caller's item untouched.
  EXPECT_EQ(got.index, 2);
  ASSERT_TRUE(onWorker([&] { report.Exec(1, 0, 0); }));
  EXPECT_EQ(list->GetItemCount(), 0);
  // The same list object, now emptied, stays attached to the control, so the pointer taken earlier
  // remains valid.
  EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_SMALL), il);
  EXPECT_EQ(il->GetImageCount(), 0);
  // A double click reaches the report view's own object.
  wxMouseEvent dbl(wxEVT_LEFT_DCLICK);
  dbl.m_x = 4;
  dbl.m_y = 9;
  GuiTest::PostEvent(list, dbl);
  EXPECT_TRUE(report.saw("OnLButtonDblClk(4,9,0,0)"));
}

// DestroyAndDelete takes over a heap object and frees it along with its window. Three timings are
// checked: a frame goes later from the event loop, a child window within the call, and an object
// without a window immediately.
TEST_F(GenWndTest, DestroyAndDeleteFreesTheObjectOnTheGuiThreadAfterTheWindow) {
  bool deleted = false, onMain = false;
  auto *r = new Recorder;
  r->deleted = &deleted;
  r->deletedOnMain = &onMain;
  makeFrame(*r);
  // Taken now, because r may already be freed once DestroyAndDelete has been called.
  wxWindow *native = r->window;
  int result = 0;
  ASSERT_TRUE(onWorker([&] { result = r->DestroyAndDelete(); }));
  EXPECT_EQ(result, -1);
  // The toolkit destroys a frame later; the object goes with it.
  auto frameGone = [&] {
    for (wxWindow *w : wxTopLevelWindows)
      if (w == native) return false;
    return true;
  };
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return deleted && frameGone(); }, 5000));
  EXPECT_TRUE(onMain);
  // A child window goes at once, and its object with it.
  Recorder top;
  makeFrame(top);
  bool childDeleted = false;
  auto *child = new Recorder;
  child->deleted = &childDeleted;
  ASSERT_TRUE(onWorker([&] { child->Create(handler, &top, "", 0x8, 0, 0, 0, 0, 50, 50, -1, -1); }));
  ASSERT_TRUE(onWorker([&] { child->DestroyAndDelete(); }));
  // Checked without any further pumping: the object is gone by the time the worker's call has been
  // served.
  EXPECT_TRUE(childDeleted);
  EXPECT_TRUE(top.window->GetChildren().empty());
  // Never created: deleted at once.
  bool plainDeleted = false;
  auto *plain = new Recorder;
  plain->deleted = &plainDeleted;
  // Answers 0 instead of -1 because there was no window to destroy, yet the object is freed all
  // the same. It must not be used afterwards.
  EXPECT_EQ(plain->DestroyAndDelete(), 0);
  EXPECT_TRUE(plainDeleted);
}

// The reverse order of destruction: the C++ object ends first while its toolkit window lives on as
// a child of the frame. The window must by then have let go of the object, or the events below
// would call hooks on freed memory.
TEST_F(GenWndTest, AnObjectDeletedBeforeItsWindowGetsNoMoreEvents) {
  Recorder top;
  makeFrame(top);
  wxWindow *native = nullptr;
  {
    // The inner scope ends the object early; native keeps the address of the window, which top's
    // window still owns.
    Recorder child;
    ASSERT_TRUE(onWorker([&] { child.Create(handler, &top, "", 0x8, 0, 0, 0, 0, 50, 50, -1, -1); }));
    native = child.window;
  }
  // The window is still there; its events reach nobody.
  wxMouseEvent move(wxEVT_MOTION);
  GuiTest::PostEvent(native, move);
  // Refresh and Update force a paint at once, so the paint path is tried as well as the mouse
  // path.
  native->Refresh();
  native->Update();
  GuiTest::Pump();
  // There is no value to compare: the test passes by getting here without a crash.
  SUCCEED();
}

TEST_F(GenWndTest, SystemMetricsAndColoursFromAWorker) {
  std::vector<int> metrics, colours;
  ASSERT_TRUE(onWorker([&] {
    // Codes start at -1, so each result sits one place above its code: metrics[1] is code 0 and
    // metrics[5] is code 4. Codes -1 and 7 at the two ends must give 0.
    for (int code = -1; code <= 7; ++code) metrics.push_back(GetSystemMetric(code));
    // Codes 0 to 6 are stored at their own index, and the unknown code 42 at index 7. Unlike an
    // unknown metric, it does not give 0 but the window text colour.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 42}) colours.push_back(GetSystemColour(code));
  }));
  EXPECT_EQ(metrics[0], 0);
  EXPECT_EQ(metrics[1], wxSystemSettings::GetMetric(wxSYS_SCREEN_X));
  EXPECT_EQ(metrics[2], wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
  EXPECT_GT(metrics[1], 0);
  EXPECT_EQ(metrics[5], wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
  EXPECT_EQ(metrics[8], 0);
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  // Packed as red, green, blue from the high byte down, the form GetSystemColour returns; white,
  // for example, is 0xffffff.
  const int textRgb = (text.Red() << 16) | (text.Green() << 8) | text.Blue();
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  EXPECT_EQ(colours[3], (window.Red() << 16) | (window.Green() << 8) | window.Blue());
  EXPECT_EQ(colours[4], textRgb);
  EXPECT_EQ(colours[6], textRgb);
  EXPECT_EQ(colours[7], textRgb);
}

}  // namespace
