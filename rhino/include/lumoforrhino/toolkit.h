// The plug-in's use of the GUI toolkit. In a windowed host the plug-in joins
// the host's running toolkit application (it never starts one of its own):
// at library start it wraps the host's main window as the parent of its
// windows and installs the renderer core's window library; at library exit
// it undoes both. Headless hosts get no toolkit and no window.
#pragma once

#include <string>

#include "core/render/progresscb.h"
#include "coregui/dialogs.h"

class wxWindow;

namespace LumoForRhino {

// True when the host runs a toolkit application (the windowed host).
bool IsWindowedHost();

// Library start and exit (the application object). StartToolkit answers
// true also headless, where it does nothing.
bool StartToolkit();
void StopToolkit();

// The host main window as a toolkit window (the parent of the plug-in's
// windows), or null headless.
wxWindow* GetHostWindowWrapper();

// The progress view of the host: the progress window when windowed, else a
// view that writes to the host's command line. Owned by the caller.
TavLumoCore::ProgressView* NewProgressView();

// The icon of the plug-in's windows ("Data/logo32_32.png" in the plug-in's
// folder; empty when missing), as the progress view takes it; null headless.
const void* LoadPlugInIcon(const std::wstring& folder);

// The host's colour dialog as the colour picker of the plug-in's windows:
// the colour goes through the host dialog as bytes (times 255, rounded half
// up) and comes back as their fractions; the dialog's owner is the first
// top-level window at or above `parent`.
class Rhino3_ColorDialog final : public TavLumoCore::BaseColorDialog {
 public:
  bool PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) override;
};

// The host's colour dialog as the process-wide colour picker (windowed only).
void InstallHostColorDialog();

// One idle pass of the toolkit, which deletes the windows asked to be
// destroyed; nothing headless.
void RunToolkitIdlePass();

}  // namespace LumoForRhino
