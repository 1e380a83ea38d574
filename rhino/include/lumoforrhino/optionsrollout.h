// The plug-in's render options window: the options editor bound to the host.
// It starts host documents from their own defaults file, answers the size of
// the host's active view and tells its option windows whether a render runs.
#pragma once

#include <string>

#include "lumoforrhino/hostwindows.h"
#include "options/optionseditor.h"

namespace LumoForRhino {

class LumoForRhinoOptionsRollout : public OptionsEditor {
 public:
  // A window not yet created (the toolkit's dynamic creation).
  LumoForRhinoOptionsRollout() = default;
  // Creates the frame over `options` (not owned) below the host window
  // wrapper, at the remembered options editor size, floating on its parent
  // and kept out of the task bar.
  LumoForRhinoOptionsRollout(TavLumoCore::AllOptions* options, const wxString& title, const wxString& name);

  // The built-in defaults, then "default_rhino.orvopt" (the name itself, or
  // found anywhere under the options folder) when there is one.
  void RestoreDefaults() override;
  bool LoadOptionsFile(const wxString& path) override;
  // The pixel size of the host's active view; unchanged without one.
  void GetActiveViewSize(wxSize& size) override;
  // True while the plug-in's progress callback reports a render.
  bool IsRenderRunning() override;

 private:
  wxDECLARE_DYNAMIC_CLASS(LumoForRhinoOptionsRollout);
  wxDECLARE_EVENT_TABLE();
};

// The version text of the About panel.
constexpr const char* kOptionsEditorVersion = "01.05.29";
// The defaults file of host documents.
constexpr const wchar_t* kHostDefaultsFile = L"default_rhino.orvopt";

// The options window of the windowed host over the live options: gives the
// options editor its version text, creates the rollout with the title
// "Lumo for Rhino -- Render Options" (translated) and the name
// "LumoForRhinoOptionsRollout". Null without live options or when the frame
// cannot be made. `parent` is unused: the rollout hangs below the host
// window wrapper.
OptionsWindow* MakeOptionsRollout(void* parent);

// The rollout behind the process-wide options window; null headless.
LumoForRhinoOptionsRollout* GetOptionsRollout();

// Hands the options editor the plug-in's folders ("Data" of the plug-in
// folder; "Options" of the common folder, none without one) and its
// remembered size, and installs MakeOptionsRollout as the options window
// maker. Called by the load handler before the host windows are made.
void SetUpOptionsEditor(const std::wstring& plugInFolder, const std::wstring& commonFolder);

}  // namespace LumoForRhino
