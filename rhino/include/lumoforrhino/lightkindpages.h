// The directional, rectangle and spot light pages (lightpages.h has the
// shared model, the omni page and the several-kinds page).
#pragma once
#include "lumoforrhino/lightpages.h"

namespace LumoForRhino {

// The directional light page (dialog 6034): host directional lights
// without sun data; a plain one gets a default directional record.
class LumoForRhinoMayaDirectLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6034;
  explicit LumoForRhinoMayaDirectLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoMayaDirectLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Fills from the last gathering (it does not gather again).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  LightPageModel<LumoForRhinoMayaDirectLight>& Model() { return m_model; }

 private:
  LightPageModel<LumoForRhinoMayaDirectLight> m_model;
  wxWindow* m_panel = nullptr;
};

// The rectangle light page (dialog 6039): host rectangular lights (linear
// ones hide it); a plain one gets a default rectangle record. The size
// follows the host light and is not on the page.
class LumoForRhinoRectangleLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6039;
  explicit LumoForRhinoRectangleLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoRectangleLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Fills from the last gathering (it does not gather again).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  LightPageModel<LumoForRhinoRectangleLight>& Model() { return m_model; }

 private:
  LightPageModel<LumoForRhinoRectangleLight> m_model;
  wxWindow* m_panel = nullptr;
};

// The spot page's model: the shared fields plus "Hardness", which shows the
// records' copies of the host lights' hot spots and edits the host lights,
// and a shadow "Subdivs" field read by a stream.
class SpotLightPageModel : public LightPageModel<LumoForRhinoSpotLight> {
 public:
  SpotLightPageModel();
  // Copies every host light's hot spot into its record, then fills.
  void Fill();
  void OnKillFocus(int edit) override;
  void OnSpin(int spin, bool up) override;

 private:
  void RefreshHotSpots();
  // Sets the hot spot of every host light, writes them back through the
  // light table and redraws.
  void WriteHotSpots(float value);
};

// The spot light page (dialog 6041): host spot lights without IES data; a
// plain one gets a default spot record. It gathers again before filling.
class LumoForRhinoSpotLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6041;
  explicit LumoForRhinoSpotLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoSpotLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Gathers the selection again, then fills.
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  SpotLightPageModel& Model() { return m_model; }

 private:
  SpotLightPageModel m_model;
  wxWindow* m_panel = nullptr;
};

}  // namespace LumoForRhino
