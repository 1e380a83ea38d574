// The windowed host (rhinohost --gui): a toolkit application whose main frame
// holds the command line's output and a command entry. The program's steps
// run from the toolkit's event loop; every host wait pumps that loop. The
// host's message boxes, file and colour dialogs are toolkit dialogs: one
// raised by a step takes the step's answers through the toolkit's
// modal-dialog hook without being shown (no answer cancels), one raised by a
// command typed into the frame is shown for real. The frame's menu bar holds
// the menus the plug-ins inserted into the host's menu bar.
#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coregui/capture.h"
#include "coregui/layoutcheck.h"
#include "rhino/host.h"

namespace {

using RhinoHost::FromUtf8;
using RhinoHost::ToUtf8;

wxString Wx(const std::wstring& s) { return wxString(s.c_str()); }
std::wstring Wide(const wxString& s) { return s.ToStdWstring(); }

// ---------------------------------------------------------------------------
// Dialogs

// True while a step of the program runs: its dialogs take the step's answers.
bool g_scripted = false;

// The dialog the host is about to show and how a step answers it (the
// function answers the toolkit's result).
struct PendingDialog {
  wxDialog* dialog = nullptr;
  std::function<int()> answer;
};
PendingDialog g_pending;

class ScriptedDialogHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (!g_scripted) return wxID_NONE;
    if (dialog && dialog == g_pending.dialog && g_pending.answer) return g_pending.answer();
    // A dialog of a plug-in: the next answer when it names a button, else cancel.
    const std::string title = dialog ? dialog->GetTitle().utf8_string() : std::string();
    struct Button {
      const wchar_t* name;
      int id;
    };
    static const Button kButtons[] = {{L"ok", wxID_OK}, {L"cancel", wxID_CANCEL}, {L"yes", wxID_YES}, {L"no", wxID_NO}};
    std::wstring a;
    if (RhinoHost::PeekAnswer(a)) {
      const wxString w(a.c_str());
      for (const Button& b : kButtons)
        if (w.CmpNoCase(b.name) == 0) {
          RhinoHost::TakeAnswer(a);
          RhinoHost::Message("dialog \"" + title + "\": " + ToUtf8(b.name));
          return b.id;
        }
    }
    RhinoHost::Message("dialog \"" + title + "\": no answer, cancelled");
    return wxID_CANCEL;
  }
};

// Shows a host dialog modally; a step answers it through the hook.
int ShowHostDialog(wxDialog& dialog, std::function<int()> answer) {
  g_pending = {&dialog, std::move(answer)};
  const int result = dialog.ShowModal();
  g_pending = PendingDialog();
  return result;
}

wxWindow* MainFrame();

class ToolkitDialogs : public RhinoHost::Dialogs {
 public:
  int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override {
    const UINT kind = type & 0x0Fu;
    long style = 0;
    switch (kind) {
      case MB_OKCANCEL:
      case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
      case MB_ABORTRETRYIGNORE:
      case MB_YESNOCANCEL: style = wxYES_NO | wxCANCEL; break;
      case MB_YESNO: style = wxYES_NO; break;
      default: style = wxOK; break;
    }
    switch (type & 0xF0u) {
      case MB_ICONERROR: style |= wxICON_ERROR; break;
      case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
      case MB_ICONWARNING: style |= wxICON_WARNING; break;
      case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
      default: break;
    }
    wxMessageDialog box(MainFrame(), Wx(text), Wx(caption), style);
    if (kind == MB_ABORTRETRYIGNORE) box.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
    if (kind == MB_RETRYCANCEL) box.SetOKCancelLabels("&Retry", wxID_CANCEL);
    int scripted = 0;
    const int result = ShowHostDialog(box, [&] {
      scripted = RhinoHost::AnswerMessageBox(type);
      return wxID_OK;
    });
    if (scripted) return scripted;
    int id = IDCANCEL;
    switch (kind) {
      case MB_ABORTRETRYIGNORE: id = result == wxID_YES ? IDABORT : result == wxID_NO ? IDRETRY : IDIGNORE; break;
      case MB_RETRYCANCEL: id = result == wxID_OK ? IDRETRY : IDCANCEL; break;
      default:
        id = result == wxID_OK ? IDOK : result == wxID_YES ? IDYES : result == wxID_NO ? IDNO : IDCANCEL;
        if (kind == MB_OK) id = IDOK;
        break;
    }
    static const char* const kNames[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    RhinoHost::Message(std::string("message box: ") + kNames[id]);
    return id;
  }

  bool ColorDialog(HWND, ON_Color& color, const std::wstring& title) override {
    wxColourData data;
    data.SetColour(wxColour(static_cast<unsigned char>(color.Red()), static_cast<unsigned char>(color.Green()),
                            static_cast<unsigned char>(color.Blue())));
    wxColourDialog dialog(MainFrame(), &data);
    dialog.SetTitle(Wx(title));
    bool scripted = false, answered = false;
    const int result = ShowHostDialog(dialog, [&] {
      scripted = true;
      answered = RhinoHost::AnswerColorDialog(title, color);
      return answered ? wxID_OK : wxID_CANCEL;
    });
    if (scripted) return answered;
    if (result != wxID_OK) return false;
    const wxColour c = dialog.GetColourData().GetColour();
    color.SetRGB(c.Red(), c.Green(), c.Blue());
    return true;
  }

  bool FileDialog(int dialog_type, const std::wstring& default_file_name, HWND, std::wstring& file) override {
    if (dialog_type == CRhinoGetFileDialog::browse_for_folder_dialog) return FolderDialog(default_file_name, file);
    const bool save = dialog_type == 1 || dialog_type == 3 || dialog_type == 5 || dialog_type == 9 ||
                      dialog_type == 12 || dialog_type == 13;
    // A default name with a folder opens in that folder with the bare name
    // in the name field.
    const wxFileName offered(Wx(default_file_name));
    wxFileDialog dialog(MainFrame(), save ? "Save" : "Open", offered.GetPath(), offered.GetFullName(),
                        wxFileSelectorDefaultWildcardStr,
                        save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST));
    bool scripted = false, answered = false;
    const int result = ShowHostDialog(dialog, [&] {
      scripted = true;
      answered = RhinoHost::AnswerFileDialog(dialog_type, default_file_name, file);
      return answered ? wxID_OK : wxID_CANCEL;
    });
    if (scripted) return answered;
    if (result != wxID_OK) return false;
    file = Wide(dialog.GetPath());
    return !file.empty();
  }

  bool FolderDialog(const std::wstring& default_folder, std::wstring& folder) {
    wxDirDialog dialog(MainFrame(), "Choose a folder", Wx(default_folder));
    bool scripted = false, answered = false;
    const int result = ShowHostDialog(dialog, [&] {
      scripted = true;
      answered = RhinoHost::AnswerFileDialog(CRhinoGetFileDialog::browse_for_folder_dialog, default_folder, folder);
      return answered ? wxID_OK : wxID_CANCEL;
    });
    if (scripted) return answered;
    if (result != wxID_OK) return false;
    folder = Wide(dialog.GetPath());
    return !folder.empty();
  }
};

// ---------------------------------------------------------------------------
// Commands that show the windows (test aids)

wxTopLevelWindow* TopLevelOf(void* handle) {
  if (!handle) return nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetHandle() == handle) return dynamic_cast<wxTopLevelWindow*>(w);
  return nullptr;
}

// The top-level window a window belongs to, also through a window object
// over a host handle (a plug-in's parent of its windows).
wxTopLevelWindow* OwnerOf(wxWindow* window) {
  for (wxWindow* p = window ? window->GetParent() : nullptr; p; p = p->GetParent()) {
    if (auto* t = dynamic_cast<wxTopLevelWindow*>(p)) return t;
    if (auto* t = TopLevelOf(p->GetHandle())) return t;
  }
  return nullptr;
}

class WindowCommand : public CRhinoCommand {
 public:
  WindowCommand(const wchar_t* name, const char* uuid, std::function<result()> run)
      : m_name(name), m_uuid(ON_UuidFromString(uuid)), m_run(std::move(run)) {}
  ON_UUID CommandUUID() override { return m_uuid; }
  const wchar_t* EnglishCommandName() override { return m_name.Array(); }
  result RunCommand(const CRhinoCommandContext&) override { return m_run(); }

 private:
  ON_wString m_name;
  ON_UUID m_uuid;
  std::function<result()> m_run;
};

CRhinoCommand::result ListWindows() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* t = dynamic_cast<wxTopLevelWindow*>(w);
    if (!t || t->IsBeingDeleted()) continue;
    wxTopLevelWindow* owner = OwnerOf(t);
    std::string line = "window \"" + t->GetTitle().utf8_string() + "\" " + (t->IsShown() ? "shown" : "hidden");
    line += owner ? " parent \"" + owner->GetTitle().utf8_string() + "\"" : std::string(" no parent");
    RhinoApp().Print("%s\n", line.c_str());
  }
  return CRhinoCommand::success;
}

// The answers of two prompts in turn; the first answer that is not a
// success ends it.
CRhinoCommand::result GetTwoStrings(const wchar_t* first, ON_wString& a, const wchar_t* second, ON_wString& b) {
  const CRhinoCommand::result rc = RhinoGetString(first, nullptr, a);
  return rc != CRhinoCommand::success ? rc : RhinoGetString(second, nullptr, b);
}

CRhinoCommand::result SaveWindowImage() {
  ON_wString title, file;
  const CRhinoCommand::result rc = GetTwoStrings(L"Title of the window", title, L"PNG file to write", file);
  if (rc != CRhinoCommand::success) return rc;
  const wxString wanted(title.Array());
  wxTopLevelWindow* found = nullptr;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* t = dynamic_cast<wxTopLevelWindow*>(w);
    if (t && !t->IsBeingDeleted() && t->IsShown() && t->GetTitle() == wanted) found = t;
  }
  if (!found) {
    RhinoHost::Message("no shown window is titled \"" + ToUtf8(title.str()) + "\"");
    return CRhinoCommand::failure;
  }
  std::string error;
  if (!wxSaveWindowPng(found, ToUtf8(file.str()), error)) {
    RhinoHost::Message("window \"" + ToUtf8(title.str()) + "\": " + error);
    return CRhinoCommand::failure;
  }
  RhinoApp().Print("window \"%s\" saved to %s\n", wanted.utf8_string().c_str(), ToUtf8(file.str()).c_str());
  return CRhinoCommand::success;
}

// ---------------------------------------------------------------------------
// The properties window: the page windows of the pages "Properties" shows,
// one below the other. Made at the first "Properties"; every later one
// replaces its pages (a page's window goes with the page too).

class PropertiesFrame : public wxFrame {
 public:
  explicit PropertiesFrame(wxWindow* parent)
      : wxFrame(parent, wxID_ANY, "Properties", wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT) {
    // The pages scroll where the screen is lower than they are tall.
    m_content = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL);
    m_content->SetScrollRate(0, 10);
    m_content->SetSizer(new wxBoxSizer(wxVERTICAL));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_content, 1, wxEXPAND);
    SetSizer(sizer);
    // Closing hides the window; it goes with the main frame.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (!e.CanVeto()) return e.Skip();
      e.Veto();
      Hide();
    });
  }
  void ShowPages(const std::vector<CRhinoObjectPropertiesDialogPage*>& pages) {
    m_content->DestroyChildren();
    for (CRhinoObjectPropertiesDialogPage* page : pages)
      if (auto* window = static_cast<wxWindow*>(page->CreatePageWindow(m_content)))
        m_content->GetSizer()->Add(window, 0, wxALL, 4);
    // As large as the pages, inside the screen's work area wherever the
    // window was before; a scroll bar where the work area is too low.
    const wxSize pagesSize = m_content->GetSizer()->GetMinSize();
    m_content->SetMinSize(wxDefaultSize);
    m_content->FitInside();
    SetMinSize(wxDefaultSize);
    SetClientSize(pagesSize);
    const wxRect area = wxWorkAreaOf(this);
    if (GetSize().y > area.height)
      SetClientSize(pagesSize.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), pagesSize.y);
    wxPlaceOnWorkArea(this, GetSize());
    Layout();
    Show(!pages.empty());
    if (!pages.empty()) Raise();
  }

 private:
  wxScrolledWindow* m_content;
};

PropertiesFrame* g_properties = nullptr;

// ---------------------------------------------------------------------------
// The main frame and the application

class HostFrame;
HostFrame* g_frame = nullptr;
wxWindow* MainFrame();

class HostApp : public wxApp {
 public:
  explicit HostApp(const RhinoHost::Program& program) : m_program(program) {}

  bool OnInit() override;
  int OnExit() override;

  int Status() const { return m_status; }
  // The frame asks to close: finish now, or as soon as the running work ends.
  void RequestClose();
  // A command typed into the frame.
  void RunTyped(const wxString& line);
  // An item of a plug-in's menu chosen in the menu bar.
  void RunMenu(HMENU menu, UINT id, const wxString& label);
  bool Pump();

 private:
  void StartOnceShown();
  void Start();
  void NextStep();
  void Finish();

  const RhinoHost::Program& m_program;
  int m_status = 0;
  size_t m_next = 0;
  int m_busy = 0;  // steps and typed commands running
  std::atomic<bool> m_close_requested{false};  // read by waits on any thread
  bool m_finished = false;
  ToolkitDialogs m_dialogs;
  ScriptedDialogHook m_hook;
  std::vector<std::unique_ptr<WindowCommand>> m_commands;
  wxTimer m_startTimer;
  wxLongLong m_startWaitEnds;
};

HostApp& App() { return *static_cast<HostApp*>(wxTheApp); }

class HostFrame : public wxFrame {
 public:
  HostFrame() : wxFrame(nullptr, wxID_ANY, "rhinohost", wxDefaultPosition, wxSize(640, 400)) {
    auto* panel = new wxPanel(this);
    m_output = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, "output");
    m_entry = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                             wxDefaultValidator, "command");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_output, 1, wxEXPAND | wxALL, 4);
    sizer->Add(m_entry, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    panel->SetSizer(sizer);
    m_entry->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      const wxString line = m_entry->GetValue();
      m_entry->Clear();
      App().RunTyped(line);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (m_closing || !e.CanVeto()) {
        e.Skip();
        return;
      }
      e.Veto();
      App().RequestClose();
    });
    Bind(wxEVT_MENU, &HostFrame::OnMenu, this, kFirstMenuId, kFirstMenuId + 9999);
    m_entry->SetFocus();
  }
  ~HostFrame() override {
    if (g_frame == this) g_frame = nullptr;
  }
  void Append(const std::string& text) { m_output->AppendText(wxString::FromUTF8(text.c_str())); }

  // The menu bar anew from the host's bar menus; none without menus.
  void RebuildMenuBar() {
    m_menuItems.clear();
    const std::vector<RhinoHost::BarMenu> menus = RhinoHost::MenuBarMenus();
    wxMenuBar* bar = nullptr;
    if (!menus.empty()) {
      bar = new wxMenuBar();
      for (const RhinoHost::BarMenu& m : menus) {
        auto* menu = new wxMenu();
        for (const RhinoHost::MenuItem& item : m.items) {
          if (!item.id) {
            menu->AppendSeparator();
            continue;
          }
          const int id = kFirstMenuId + static_cast<int>(m_menuItems.size());
          m_menuItems.push_back({m.menu, item.id});
          menu->Append(id, Wx(item.text), Wx(RhinoHost::MenuBarStatusText(m.menu, item.id)));
        }
        bar->Append(menu, Wx(m.title));
      }
    }
    wxMenuBar* old = GetMenuBar();
    SetMenuBar(bar);
    delete old;
  }

  // Test aids: the menu bar's menus and items as shown, and an item chosen
  // as the user does (its command runs from the loop once the step ended).
  std::vector<std::string> MenuBarLines() const {
    std::vector<std::string> lines;
    const wxMenuBar* bar = GetMenuBar();
    for (size_t i = 0; bar && i < bar->GetMenuCount(); ++i) {
      std::string line = "menu bar \"" + bar->GetMenuLabelText(i).utf8_string() + "\":";
      for (const wxMenuItem* item : bar->GetMenu(i)->GetMenuItems())
        line += item->IsSeparator() ? std::string(" -") : " \"" + item->GetItemLabelText().utf8_string() + "\"";
      lines.push_back(line);
    }
    return lines;
  }
  bool ChooseMenuItem(const wxString& menuTitle, const wxString& itemLabel) {
    wxMenuBar* bar = GetMenuBar();
    const int index = bar ? bar->FindMenu(menuTitle) : wxNOT_FOUND;
    if (index == wxNOT_FOUND) return false;
    wxMenu* menu = bar->GetMenu(static_cast<size_t>(index));
    const int id = menu->FindItem(itemLabel);
    if (id == wxNOT_FOUND) return false;
    auto* event = new wxCommandEvent(wxEVT_MENU, id);
    event->SetEventObject(menu);
    wxQueueEvent(this, event);
    return true;
  }
  void CloseForGood() {
    m_closing = true;
    Destroy();
  }
  // Under a window manager the toolkit shows a new frame only once the
  // manager has told it the size of its decorations; until then the frame
  // is shown in name only.
  bool AwaitsItsDecorations() const {
#ifdef __WXGTK__
    return m_deferShow;
#else
    return false;
#endif
  }

 private:
  void OnMenu(wxCommandEvent& event) {
    const size_t index = static_cast<size_t>(event.GetId() - kFirstMenuId);
    if (event.GetId() < kFirstMenuId || index >= m_menuItems.size()) return;
    wxString label;
    if (const wxMenuBar* bar = GetMenuBar())
      if (const wxMenuItem* item = bar->FindItem(event.GetId())) label = item->GetItemLabelText();
    App().RunMenu(m_menuItems[index].menu, m_menuItems[index].id, label);
  }

  static constexpr int kFirstMenuId = wxID_HIGHEST + 1000;
  struct MenuBarItem {
    HMENU menu;
    UINT id;
  };
  std::vector<MenuBarItem> m_menuItems;  // by wx id - kFirstMenuId
  wxTextCtrl* m_output;
  wxTextCtrl* m_entry;
  bool m_closing = false;
};

wxWindow* MainFrame() { return g_frame; }

CRhinoCommand::result ChooseMenuItem() {
  ON_wString menu, item;
  const CRhinoCommand::result rc = GetTwoStrings(L"Menu", menu, L"Item", item);
  if (rc != CRhinoCommand::success) return rc;
  if (!g_frame || !g_frame->ChooseMenuItem(wxString(menu.Array()), wxString(item.Array()))) {
    RhinoHost::Message("the menu bar has no item \"" + ToUtf8(item.str()) + "\" in a menu \"" + ToUtf8(menu.str()) +
                       "\"");
    return CRhinoCommand::failure;
  }
  RhinoApp().Print("menu item \"%s\" chosen\n", ToUtf8(item.str()).c_str());
  return CRhinoCommand::success;
}

bool HostApp::OnInit() {
  g_frame = new HostFrame();
  g_frame->Show();
  RhinoHost::SetMainWindow(g_frame->GetHandle());
  RhinoHost::SetDialogs(&m_dialogs);
  RhinoHost::SetEventPump([] { return wxTheApp ? App().Pump() : true; });
  RhinoHost::SetPrintSink([](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // Text printed by another thread (a render's) reaches the window through the loop.
    if (wxThread::IsMain()) {
      if (g_frame) g_frame->Append(text);
    } else if (wxTheApp) {
      wxTheApp->CallAfter([text] {
        if (g_frame) g_frame->Append(text);
      });
    }
  });
  m_hook.Register();
  RhinoHost::SetPropertiesWindow([](const std::vector<CRhinoObjectPropertiesDialogPage*>& pages) {
    if (!g_properties && pages.empty()) return;
    if (!g_properties) g_properties = new PropertiesFrame(MainFrame());
    g_properties->ShowPages(pages);
  });
  // The plug-ins' menus join the frame's menu bar (rebuilt from the loop: a
  // menu may change while one of its items runs).
  RhinoHost::SetMenuBarListener([] {
    if (g_frame) g_frame->CallAfter([] {
      if (g_frame) g_frame->RebuildMenuBar();
    });
  });
  m_commands.push_back(std::make_unique<WindowCommand>(L"ListMenuBar", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4103", [] {
    if (!g_frame) return CRhinoCommand::failure;
    for (const std::string& line : g_frame->MenuBarLines()) RhinoApp().Print("%s\n", line.c_str());
    return CRhinoCommand::success;
  }));
  m_commands.push_back(std::make_unique<WindowCommand>(L"ChooseMenuItem", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4104",
                                                       [] { return ChooseMenuItem(); }));
  m_commands.push_back(std::make_unique<WindowCommand>(L"ListWindows", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4101",
                                                       [] { return ListWindows(); }));
  m_commands.push_back(std::make_unique<WindowCommand>(L"SaveWindowImage", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4102",
                                                       [] { return SaveWindowImage(); }));
  SetExitOnFrameDelete(false);
  m_startWaitEnds = wxGetLocalTimeMillis() + 3000;
  m_startTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { StartOnceShown(); });
  CallAfter([this] { StartOnceShown(); });
  return true;
}

int HostApp::OnExit() {
  RhinoHost::SetMenuBarListener(nullptr);
  m_commands.clear();
  RhinoHost::SetPropertiesWindow(nullptr);
  m_hook.Unregister();
  RhinoHost::SetEventPump(nullptr);
  RhinoHost::SetDialogs(nullptr);
  RhinoHost::SetMainWindow(nullptr);
  RhinoHost::SetPrintSink(nullptr);
  return wxApp::OnExit();
}

bool HostApp::Pump() {
  // Only the UI thread runs the loop.
  if (!wxThread::IsMain()) return !m_close_requested;
  Yield(true);
  return !m_close_requested;
}

// The program starts once the frame is on the screen (at most three seconds
// on). A frame whose showing waited for the window manager until a plug-in
// had given it a menu bar was laid out, when it came, at the toolkit's
// placeholder size of a pixel or two, narrower than that bar, and the
// toolkit complained.
void HostApp::StartOnceShown() {
  if (g_frame && g_frame->AwaitsItsDecorations() && wxGetLocalTimeMillis() < m_startWaitEnds) {
    m_startTimer.StartOnce(10);
    return;
  }
  Start();
}

void HostApp::Start() {
  ++m_busy;
  g_scripted = true;
  m_status = RhinoHost::StartProgram(m_program);
  g_scripted = false;
  --m_busy;
  if (m_status != 0 || m_close_requested) return Finish();
  if (!m_program.steps.empty()) CallAfter([this] { NextStep(); });
}

void HostApp::NextStep() {
  if (m_finished) return;
  ++m_busy;
  g_scripted = true;
  const bool ok = RhinoHost::RunProgramStep(m_program.steps[m_next++]);
  g_scripted = false;
  --m_busy;
  if (!ok) m_status = 1;
  if (!ok || m_close_requested || m_next >= m_program.steps.size()) return Finish();
  CallAfter([this] { NextStep(); });
}

void HostApp::RunTyped(const wxString& line) {
  if (m_finished || line.IsEmpty()) return;
  if (m_busy) {
    RhinoHost::Message("a command is running; the line was not run");
    return;
  }
  if (g_frame) g_frame->Append("Command: " + line.utf8_string() + "\n");
  ++m_busy;
  RhinoHost::RunCommandLine(Wide(line));
  --m_busy;
  if (m_close_requested) Finish();
}

void HostApp::RunMenu(HMENU menu, UINT id, const wxString& label) {
  if (m_finished) return;
  if (m_busy) {
    RhinoHost::Message("a command is running; the menu item was not run");
    return;
  }
  if (g_frame) g_frame->Append("Menu: " + label.utf8_string() + "\n");
  ++m_busy;
  RhinoHost::RunMenuBarCommand(menu, id);
  --m_busy;
  if (m_close_requested) Finish();
}

void HostApp::RequestClose() {
  m_close_requested = true;
  if (!m_busy) Finish();
}

void HostApp::Finish() {
  if (m_finished) return;
  m_finished = true;
  ++m_busy;
  m_status = RhinoHost::FinishProgram(m_program, m_status);
  --m_busy;
  // Whatever the plug-ins left open goes with the main frame.
  g_properties = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (w != g_frame) w->Destroy();
  if (g_frame) g_frame->CloseForGood();
  ExitMainLoop();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int RhinoHostWindowedMain(const RhinoHost::Program* program) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "rhinohost: --gui needs a display (DISPLAY is not set)\n");
    return 2;
  }
  static char name[] = "rhinohost";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  wxApp::SetInstance(new HostApp(*program));
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "rhinohost: --gui: the toolkit could not open the display\n");
    return 2;
  }
  int status = 1;
  if (wxTheApp->CallOnInit()) {
    wxTheApp->OnRun();
    status = App().Status();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return status;
}
