// A plug-in with a window, for the windowed host's tests: one command opens a
// frame over the host's main window, another asks a question in a message
// box. Headless (no main window) the first one shows nothing.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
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

// The plug-in's commands: a name, an identifier and what it does.
class TestCommand : public CRhinoCommand {
 public:
  TestCommand(const wchar_t* name, const char* uuid, std::function<result()> run)
      : m_name(name), m_uuid(ON_UuidFromString(uuid)), m_run(std::move(run)) {}
  ON_UUID CommandUUID() override { return m_uuid; }
  const wchar_t* EnglishCommandName() override { return m_name; }
  result RunCommand(const CRhinoCommandContext&) override { return m_run(); }

 private:
  const wchar_t* m_name;
  ON_UUID m_uuid;
  std::function<result()> m_run;
};

using Result = CRhinoCommand::result;

Result OpenFrame() {
  HWND main = RhinoApp().MainWnd();
  if (!main) {
    RhinoApp().Print(L"no main window: nothing shown\n");
    return CRhinoCommand::success;
  }
  if (!g_host_window) g_host_window = std::make_unique<wxWindowThinWrapper>(main);
  if (!g_frame) g_frame = new TestFrame(g_host_window.get());
  g_frame->Show();
  RhinoApp().Print(L"frame shown\n");
  return CRhinoCommand::success;
}

Result Ask() {
  const int answer = RhinoMessageBox(L"Keep the frame?", L"Window Test", MB_YESNO | MB_ICONQUESTION);
  RhinoApp().Print(L"answer %s\n", answer == IDYES ? L"yes" : answer == IDNO ? L"no" : L"other");
  return CRhinoCommand::success;
}

// The host's colour and file dialogs, and a toolkit dialog of the plug-in.
Result PickColour() {
  ON_Color colour(1, 2, 3);
  if (!RhinoColorDialog(RhinoApp().MainWnd(), colour, false, L"Test colour")) {
    RhinoApp().Print(L"colour cancelled\n");
    return CRhinoCommand::cancel;
  }
  RhinoApp().Print(L"colour %d %d %d\n", colour.Red(), colour.Green(), colour.Blue());
  return CRhinoCommand::success;
}

Result PickFile() {
  CRhinoGetFileDialog dialog;
  if (!dialog.DisplayFileDialog(CRhinoGetFileDialog::save_file_dialog, L"default.txt", RhinoApp().MainWnd())) {
    RhinoApp().Print(L"file cancelled\n");
    return CRhinoCommand::cancel;
  }
  RhinoApp().Print(L"file %s\n", dialog.FileName().Array());
  return CRhinoCommand::success;
}

Result OwnDialog() {
  if (!RhinoApp().MainWnd()) return CRhinoCommand::nothing;
  wxWindowThinWrapper parent(RhinoApp().MainWnd());
  wxDialog dialog(&parent, wxID_ANY, "Plug-in dialog");
  const int r = dialog.ShowModal();
  RhinoApp().Print(L"dialog %s\n", r == wxID_OK ? L"ok" : r == wxID_CANCEL ? L"cancel" : L"other");
  return CRhinoCommand::success;
}

// Waits the way the host's waits do: an event posted before the wait must be
// handled while it lasts.
Result WaitForLoop() {
  if (!wxTheApp || !RhinoApp().MainWnd()) return CRhinoCommand::nothing;
  static bool handled;
  handled = false;
  wxTheApp->CallAfter([] { handled = true; });
  for (int i = 0; i < 2000 && !handled; ++i) RhinoHost::PumpEvents();
  RhinoApp().Print(handled ? L"the loop ran during the wait\n" : L"the loop did not run\n");
  return handled ? CRhinoCommand::success : CRhinoCommand::failure;
}

TestCommand theCommands[] = {
    {L"TestOpenFrame", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A94", OpenFrame},
    {L"TestAsk", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A95", Ask},
    {L"TestWaitForLoop", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A96", WaitForLoop},
    {L"TestPickColour", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A97", PickColour},
    {L"TestPickFile", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A98", PickFile},
    {L"TestOwnDialog", "3C1F7A20-6B4D-4E8A-9D21-5F0B7C6E8A99", OwnDialog},
};

}  // namespace
