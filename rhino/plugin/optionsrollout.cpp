// The render options window bound to the host, and the options window of
// the windowed host over it.
#include "lumoforrhino/optionsrollout.h"

#include <wx/intl.h>

#include "core/filefinder.h"
#include "core/render/progresscb.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/toolkit.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

wxIMPLEMENT_DYNAMIC_CLASS(LumoForRhinoOptionsRollout, OptionsEditor);

wxBEGIN_EVENT_TABLE(LumoForRhinoOptionsRollout, OptionsEditor)
wxEND_EVENT_TABLE()

LumoForRhinoOptionsRollout::LumoForRhinoOptionsRollout(TavLumoCore::AllOptions* options, const wxString& title,
                                                       const wxString& name) {
  Create(options, GetHostWindowWrapper(), wxID_ANY, title, wxDefaultPosition, OptionsEditor::GetRememberedSize(),
         wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR, name);
}

void LumoForRhinoOptionsRollout::RestoreDefaults() {
  TavLumoCore::AllOptions* options = GetOptions();
  if (!options) return;
  const std::wstring path = TavLumoCore::makeAbsolutePath(kHostDefaultsFile, GetOptionsFolder().ToStdWstring(), -1);
  options->reset();
  // A defaults file that does not load leaves the built-in defaults.
  if (path.empty() || !LoadOptionsFile(path)) TransferDataToWindow();
}

bool LumoForRhinoOptionsRollout::LoadOptionsFile(const wxString& path) { return OptionsEditor::LoadOptionsFile(path); }

void LumoForRhinoOptionsRollout::GetActiveViewSize(wxSize& size) {
  CRhinoView* view = RhinoApp().ActiveView();
  if (!view) return;
  int left = 0, right = 0, bottom = 0, top = 0;
  view->Viewport().VP().GetScreenPort(&left, &right, &bottom, &top);
  size.x = right - left;
  size.y = bottom - top;
}

bool LumoForRhinoOptionsRollout::IsRenderRunning() {
  TavLumoCore::ProgressCB* progress = GetProgressCallback();
  return progress && !progress->isDone();
}

namespace {

LumoForRhinoOptionsRollout* g_rollout = nullptr;

// The options window of the windowed host: what the plug-in asks of it goes
// to the rollout.
class RolloutOptionsWindow final : public OptionsWindow {
 public:
  explicit RolloutOptionsWindow(LumoForRhinoOptionsRollout* frame) : m_frame(frame) {}

  bool TransferDataFromWindow() override { return m_frame->TransferDataFromWindow(); }
  bool TransferDataToWindow() override { return m_frame->TransferDataToWindow(); }
  void RestoreDefaults() override { m_frame->RestoreDefaults(); }
  bool SaveOptionsFile(const std::wstring& path) override { return m_frame->SaveOptionsFile(path); }
  bool LoadOptionsFile(const std::wstring& path) override { return m_frame->LoadOptionsFile(path); }
  bool Raise() override {
    m_frame->Show(true);
    if (m_frame->IsIconized()) m_frame->Iconize(false);
    m_frame->Raise();
    m_frame->SetFocus();
    return true;
  }
  // Called on the render thread: the controls are touched on the UI thread
  // only. A frame destroyed before then drops the request with its events.
  void ShowRenderResults() override {
    LumoForRhinoOptionsRollout* frame = m_frame;
    frame->CallAfter([frame] {
      frame->TransferDataFromWindow();
      frame->TransferDataToWindow();
    });
  }
  void Destroy() override {
    // The size the frame had goes to the registry at unload.
    const wxSize size = OptionsEditor::GetRememberedSize();
    OptionsEditorSize().cx = size.x;
    OptionsEditorSize().cy = size.y;
    if (g_rollout == m_frame) g_rollout = nullptr;
    m_frame->Destroy();
    delete this;
  }

 private:
  LumoForRhinoOptionsRollout* m_frame;
};

}  // namespace

OptionsWindow* MakeOptionsRollout(void*) {
  LumoForRhinoOptions* options = GetPlugInOptions();
  if (!options || !IsWindowedHost()) return nullptr;
  OptionsEditor::SetVersionString(wxString::FromUTF8(kOptionsEditorVersion));
  auto* frame = new LumoForRhinoOptionsRollout(&options->GetOptions(),
                                               wxGetTranslation(L"Lumo for Rhino -- Render Options"),
                                               L"LumoForRhinoOptionsRollout");
  if (!frame->GetOptions()) {
    delete frame;
    return nullptr;
  }
  g_rollout = frame;
  return new RolloutOptionsWindow(frame);
}

LumoForRhinoOptionsRollout* GetOptionsRollout() { return g_rollout; }

void SetUpOptionsEditor(const std::wstring& plugInFolder, const std::wstring& commonFolder) {
  OptionsEditor::SetDataFolder(plugInFolder + L"/Data");
  OptionsEditor::SetOptionsFolder(commonFolder.empty() ? std::wstring() : commonFolder + L"/Options");
  const EditorWindowSize& size = OptionsEditorSize();
  OptionsEditor::SetRememberedSize(wxSize(size.cx, size.cy));
  SetOptionsWindowMaker(MakeOptionsRollout);
}

}  // namespace LumoForRhino
