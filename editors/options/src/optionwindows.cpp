// The fold panels of the options editor and the stand-in for option windows
// that are not there yet.
#include "options/optionwindows.h"

#include <wx/intl.h>

#include <array>

#include "coregui/windowutils.h"
#include "options/aasettingswindow.h"
#include "options/camerawindow.h"
#include "options/causticswindow.h"
#include "options/colormappingwindow.h"
#include "options/displacementwindow.h"
#include "options/environmentsettingswindow.h"
#include "options/gbufferwindow.h"
#include "options/gisettingswindow.h"
#include "options/globalsettingswindow.h"
#include "options/irradiancemapwindow.h"
#include "options/lightcachewindow.h"
#include "options/outputwindow.h"
#include "options/photonmapwindow.h"
#include "options/qmcgiwindow.h"
#include "options/qmcsamplerwindow.h"
#include "options/systemwindow.h"

// Until a group's own window is built its panel holds an empty option window;
// a group's window takes its place here as makeOptionWindow<ItsClass>.
const OptionPanelEntry kOptionPanels[kOptionPanelCount] = {
    {L"Global Switches", L"GlobalSettingsWindow", wxID_ANY, makeOptionWindow<GlobalSettingsWindow>},
    {L"System", L"SystemWindow", wxID_ANY, makeOptionWindow<SystemWindow>},
    {L"Camera", L"CameraWindow", wxID_ANY, makeOptionWindow<CameraWindow>},
    {L"Output", L"OutputWindow", 10015, makeOptionWindow<OutputWindow>},
    {L"Environment", L"EnvironmentSettingsWindow", wxID_ANY, makeOptionWindow<EnvironmentSettingsWindow>},
    {L"Image Sampler", L"AASettingsWindow", wxID_ANY, makeOptionWindow<AASettingsWindow>},
    {L"DMC Sampler", L"DMCSamplerWindow", wxID_ANY, makeOptionWindow<QMCSamplerWindow>},
    {L"Color Mapping", L"ColorMappingWindow", wxID_ANY, makeOptionWindow<ColorMappingWindow>},
    {L"LmFB Channels", L"GBufferWindow", 10014, makeOptionWindow<GBufferWindow>},
    {L"Displacement", L"DisplacementWindow", wxID_ANY, makeOptionWindow<DisplacementWindow>},
    {L"Indirect Illumination", L"GISettingsWindow", wxID_ANY, GISettingsWindow::Make},
    {L"Deterministic Monte Carlo GI", L"QMCGIWindow", wxID_ANY, makeOptionWindow<QMCGIWindow>},
    {L"Irradiance Map", L"IrradianceMapWindow", wxID_ANY, makeOptionWindow<IrradianceMapWindow>},
    {L"Light Cache", L"LightCacheWindow", wxID_ANY, makeOptionWindow<LightCacheWindow>},
    {L"Photon Map", L"PhotonMapWindow", wxID_ANY, makeOptionWindow<PhotonMapWindow>},
    {L"Caustics", L"CausticsWindow", wxID_ANY, makeOptionWindow<CausticsWindow>},
    {L"About", L"AboutWindow", wxID_ANY, nullptr},
};

// The result is a reference into a function static, so it stays valid after the call and callers
// need not copy it. An index outside 0 to kOptionPanelCount - 1, such as -1, gives the empty
// string instead of reading beyond the array.
const wxString& optionPanelCaption(int index) {
  // The lambda runs once, on the first call, whatever index that call asks for. The locale must be
  // set up before then, because a later change of language does not reach captions already stored.
  static const std::array<wxString, kOptionPanelCount> captions = [] {
    std::array<wxString, kOptionPanelCount> texts;
    for (int i = 0; i < kOptionPanelCount; ++i) texts[i] = wxGetTranslation(kOptionPanels[i].caption);
    return texts;
  }();
  static const wxString none;
  return index >= 0 && index < kOptionPanelCount ? captions[index] : none;
}

wxIMPLEMENT_DYNAMIC_CLASS(EmptyOptionWindow, wxSizedFoldPanelWindow);

// Second half of two-step creation: the default constructed object gets its window here. A false
// result means that the panel must not be used.
bool EmptyOptionWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name) {
  // Tested before the base class creates anything, so null options leave neither a window nor a
  // changed m_options behind.
  if (!options) return false;
  m_options = options;
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  // Holds back repainting until the function returns, so the sizer, layout and centring show as
  // one change.
  wxScopedFreeze freeze(this);
  // The window takes ownership of the sizer, so nothing here deletes it.
  SetSizer(new wxBoxSizer(wxVERTICAL));
  Layout();
  Centre(wxBOTH);
  return true;
}
