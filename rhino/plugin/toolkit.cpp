// The plug-in inside a windowed host: the host window wrapper, the core's
// window library, the progress window and the host's colour dialog.
#include "lumoforrhino/toolkit.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <cmath>
#include <memory>

#include "coregui/progresswindow.h"
#include "coregui/windowutils.h"
#include "lumowx/lmfbwindow.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

// The host's main window as a toolkit window: no native window of its own,
// and the host's window is never destroyed through it.
class wxThinRhinoWindowWrapper : public wxWindowThinWrapper {
 public:
  wxThinRhinoWindowWrapper() : wxWindowThinWrapper(RhinoApp().MainWnd()) {}
};

namespace {
wxThinRhinoWindowWrapper* g_hostWindow = nullptr;
bool g_guiInstalled = false;
std::unique_ptr<wxIcon> g_icon;

// A colour fraction as a byte: times 255, rounded half up, kept to 8 bits.
int FractionToByte(float value) {
  const double scaled = std::floor(static_cast<double>(value) * 255.0 + 0.5);
  return scaled < 0 ? 0 : scaled > 255 ? 255 : static_cast<int>(scaled);
}
}  // namespace

bool Rhino3_ColorDialog::PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) {
  wxWindow* owner = parent;
  for (wxWindow* window = parent; window; window = window->GetParent())
    if (window->IsTopLevel()) {
      owner = window;
      break;
    }
  ON_Color color;
  color.SetRGB(FractionToByte(in.r), FractionToByte(in.g), FractionToByte(in.b));
  const bool confirmed = RhinoColorDialog(owner ? owner->GetHandle() : nullptr, color, false, nullptr);
  if (confirmed) {
    out.r = static_cast<float>(color.FractionRed());
    out.g = static_cast<float>(color.FractionGreen());
    out.b = static_cast<float>(color.FractionBlue());
  }
  if (owner) owner->SetFocus();
  return confirmed;
}

bool IsWindowedHost() { return wxTheApp != nullptr && RhinoApp().MainWnd() != nullptr; }

bool StartToolkit() {
  if (!IsWindowedHost() || g_hostWindow) return true;
  g_hostWindow = new wxThinRhinoWindowWrapper();
  LumoWx::lumoInstallWxGUI();
  g_guiInstalled = true;
  return true;
}

void StopToolkit() {
  g_icon.reset();
  if (g_guiInstalled) {
    LumoWx::lumoUninstallWxGUI();
    g_guiInstalled = false;
  }
  delete g_hostWindow;
  g_hostWindow = nullptr;
}

wxWindow* GetHostWindowWrapper() { return g_hostWindow; }

TavLumoCore::ProgressView* NewProgressView() {
  if (IsWindowedHost()) return new ProgressWindow();
  return new TavLumoCore::HeadlessProgressView(
      [](const std::wstring& text) { RhinoApp().PrintText(text.c_str()); });
}

const void* LoadPlugInIcon(const std::wstring& folder) {
  if (!IsWindowedHost()) return nullptr;
  if (!g_icon) {
    g_icon = std::make_unique<wxIcon>();
    const wxString path = wxString(folder) + "/Data/logo32_32.png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    wxImage image;
    if (wxFileName::FileExists(path) && image.LoadFile(path, "image/png")) g_icon->CopyFromBitmap(wxBitmap(image));
  }
  return g_icon.get();
}

void InstallHostColorDialog() {
  if (IsWindowedHost()) TavLumoCore::setColorDialog(std::make_shared<Rhino3_ColorDialog>());
}

void RunToolkitIdlePass() {
  if (IsWindowedHost()) wxTheApp->ProcessIdle();
}

}  // namespace LumoForRhino
