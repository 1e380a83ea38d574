// The sky texture page (kind 12): the sun light the sky takes its sun from,
// and the sky's own sun values, used in place of the light's while "Override
// Sun's parameters" is on. The page asks the editor for a light with the
// wxEVT_CHOOSE_SUN_LIGHT and wxEVT_DEFAULT_SUN_LIGHT requests; it shares the
// light object and never changes it.
#pragma once

#include "core/sky.h"
#include "texture/texproppage.h"

class wxStaticBoxSizer;

class SkyPropPage : public BaseTexPropPage {
 public:
  enum {
    ID_INTENSITY = 8935,
    ID_OZONE = 8936,
    ID_EMIT_DISTANCE = 8937,
    ID_PHOTON_RADIUS = 8938,
    ID_SIZE = 8939,
    ID_TURBIDITY = 8940,
    ID_PHOTON_SUBDIVS = 8942,
    ID_CAUSTIC_SUBDIVS = 8943,
    ID_SHADOW_BIAS = 8944,
    ID_SHADOW_SUBDIVS = 8945,
    ID_SHADOWS = 8946,
    ID_SUN = 8947,
    ID_OVERRIDE = 8948,
  };
  using SunLightPtr = std::shared_ptr<TavLumoCore::SunLight>;

  SkyPropPage() = default;
  SkyPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "SkyPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "SkyPropPage");

  bool TransferDataToWindow() override;
  // A new sky sharing the page's sun light; empty when the controls do not
  // validate.
  TexturePtr GetTexture() override;
  // A sky whose sun is missing or not a sun light is loaded with the
  // built-in default sun.
  bool SetTexture(TexturePtr texture) override;
  // The sky's defaults; the editor's default sun, when it answers, with the
  // override on.
  void ResetDefaults() override;
  bool UsesUVW() override { return false; }

  const TavLumoCore::SkyTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  // Sends a sun-light request up to the editor; true when it was answered,
  // with the light in `light`.
  bool RequestSun(const wxEventType& type, SunLightPtr& light);
  void OnChooseSun(wxCommandEvent& event);
  void OnOverrideToggled(wxCommandEvent& event);

  TavLumoCore::SkyTexture texture;
  wxStaticBoxSizer* sunGroup = nullptr;
  wxStaticBoxSizer* generalGroup = nullptr;
  wxStaticBoxSizer* samplingGroup = nullptr;
  wxStaticBoxSizer* shadowsGroup = nullptr;

  wxDECLARE_DYNAMIC_CLASS(SkyPropPage);
  wxDECLARE_EVENT_TABLE();
};
