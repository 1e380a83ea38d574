// A plug-in with a window, for the windowed host's tests: one command opens a
// frame over the host's main window, another asks a question in a message
// box. Headless (no main window) the first one shows nothing.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

#include <wx/app.h>

#include "coregui/windowutils.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT int RhinoPlugInSdkVersion() { return RHINO_SDK_VERSION; }

namespace {

class TestFrame : public wxFrame {
 public:
  explicit TestFrame(wxWindow* parent) : wxFrame(parent, wxID_ANY, "Test Frame", wxDefaultPosition, wxSize(320, 160)) {
    auto* panel = new wxPanel(this);
    panel->SetBackgroundColour(wxColour(40, 90, 160));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(panel, wxID_ANY, "A window of the plug-in");
    label->SetForegroundColour(*wxWHITE);
    sizer->Add(label, 0, wxALL, 10);
    sizer->Add(new wxButton(panel, wxID_OK, "OK"), 0, wxALL, 10);
    panel->SetSizer(sizer);
  }
  ~TestFrame() override { RhinoApp().Print(L"frame deleted\n"); }
};

// The parent of the plug-in's windows: the host's main window. It outlives
// the frame's deferred deletion (it goes with the library).
std::unique_ptr<wxWindowThinWrapper> g_host_window;
TestFrame* g_frame = nullptr;

class GuiTestPlugIn : public CRhinoPlugIn {
 public:
  GUID PlugInGuid() const override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A93"); }
  const wchar_t* PlugInTitle() const override { return L"Window Test"; }
  const wchar_t* PlugInVersionText() const override { return L"1.0"; }
  int OnLoadPlugIn() override { return 1; }
  void OnUnloadPlugIn() override {
    if (g_frame) {
      RhinoApp().Print(L"frame destroy requested\n");
      g_frame->Destroy();
      g_frame = nullptr;
    }
  }
};
GuiTestPlugIn thePlugIn;

class CommandOpenFrame : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A94"); }
  const wchar_t* EnglishCommandName() override { return L"TestOpenFrame"; }
  result RunCommand(const CRhinoCommandContext&) override {
    HWND main = RhinoApp().MainWnd();
    if (!main) {
      RhinoApp().Print(L"no main window: nothing shown\n");
      return success;
    }
    if (!g_host_window) g_host_window = std::make_unique<wxWindowThinWrapper>(main);
    if (!g_frame) g_frame = new TestFrame(g_host_window.get());
    g_frame->Show();
    RhinoApp().Print(L"frame shown\n");
    return success;
  }
};
CommandOpenFrame theOpenFrameCommand;

class CommandAsk : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A95"); }
  const wchar_t* EnglishCommandName() override { return L"TestAsk"; }
  result RunCommand(const CRhinoCommandContext&) override {
    const int answer = RhinoMessageBox(L"Keep the frame?", L"Window Test", MB_YESNO | MB_ICONQUESTION);
    RhinoApp().Print(L"answer %s\n", answer == IDYES ? L"yes" : answer == IDNO ? L"no" : L"other");
    return success;
  }
};
CommandAsk theAskCommand;

// The host's colour and file dialogs, and a toolkit dialog of the plug-in.
class CommandPickColour : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A97"); }
  const wchar_t* EnglishCommandName() override { return L"TestPickColour"; }
  result RunCommand(const CRhinoCommandContext&) override {
    ON_Color colour(1, 2, 3);
    if (!RhinoColorDialog(RhinoApp().MainWnd(), colour, false, L"Test colour")) {
      RhinoApp().Print(L"colour cancelled\n");
      return cancel;
    }
    RhinoApp().Print(L"colour %d %d %d\n", colour.Red(), colour.Green(), colour.Blue());
    return success;
  }
};
CommandPickColour thePickColourCommand;

class CommandPickFile : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A98"); }
  const wchar_t* EnglishCommandName() override { return L"TestPickFile"; }
  result RunCommand(const CRhinoCommandContext&) override {
    CRhinoGetFileDialog dialog;
    if (!dialog.DisplayFileDialog(CRhinoGetFileDialog::save_file_dialog, L"default.txt", RhinoApp().MainWnd())) {
      RhinoApp().Print(L"file cancelled\n");
      return cancel;
    }
    RhinoApp().Print(L"file %s\n", dialog.FileName().Array());
    return success;
  }
};
CommandPickFile thePickFileCommand;

class CommandOwnDialog : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A99"); }
  const wchar_t* EnglishCommandName() override { return L"TestOwnDialog"; }
  result RunCommand(const CRhinoCommandContext&) override {
    if (!RhinoApp().MainWnd()) return nothing;
    wxWindowThinWrapper parent(RhinoApp().MainWnd());
    wxDialog dialog(&parent, wxID_ANY, "Plug-in dialog");
    const int r = dialog.ShowModal();
    RhinoApp().Print(L"dialog %s\n", r == wxID_OK ? L"ok" : r == wxID_CANCEL ? L"cancel" : L"other");
    return success;
  }
};
CommandOwnDialog theOwnDialogCommand;

// Waits the way the host's waits do: an event posted before the wait must be
// handled while it lasts.
class CommandWaitForLoop : public CRhinoCommand {
 public:
  ON_UUID CommandUUID() override { return ON_UuidFromString("3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A96"); }
  const wchar_t* EnglishCommandName() override { return L"TestWaitForLoop"; }
  result RunCommand(const CRhinoCommandContext&) override {
    if (!wxTheApp || !RhinoApp().MainWnd()) return nothing;
    static bool handled;
    handled = false;
    wxTheApp->CallAfter([] { handled = true; });
    for (int i = 0; i < 2000 && !handled; ++i) RhinoHost::PumpEvents();
    RhinoApp().Print(handled ? L"the loop ran during the wait\n" : L"the loop did not run\n");
    return handled ? success : failure;
  }
};
CommandWaitForLoop theWaitCommand;

}  // namespace
