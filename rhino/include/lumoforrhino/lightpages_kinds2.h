// The light pages of the kinds whose record a light must already carry: the
// sphere, IES and sun pages. A selected light without the kind's record
// hides the page; none of them attaches a default record.
#pragma once
#include <string>

#include "lumoforrhino/lightpages.h"

class wxWindow;

namespace LumoForRhino {

// The sphere light page (dialog 6054): host point lights carrying sphere
// data. Its "Visible" box shows and sets the record's `invisible` flag.
class LumoForRhinoSphereLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6054;
  explicit LumoForRhinoSphereLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoSphereLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Fills from the last gathering (it does not gather again).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  LightPageModel<LumoForRhinoSphereLight>& Model() { return m_model; }

 private:
  LightPageModel<LumoForRhinoSphereLight> m_model;
  wxWindow* m_panel = nullptr;
};

// Asks for an IES file to open, starting at `start` (a folder or a file);
// true with the chosen file's full path in `chosen`.
using IESFileChooser = bool (*)(const std::wstring& start, std::wstring& chosen);
// The toolkit's open-file dialog, "Choose an IES file", with no parent.
bool ChooseIESFileWithDialog(const std::wstring& start, std::wstring& chosen);
// The user's desktop folder; empty when the system cannot tell.
std::wstring UserDesktopFolder();

// The IES light page (dialog 6052): lights carrying IES data, of any host
// style. Its multiplier field cannot be typed into; its spin button works.
class LumoForRhinoIESLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6052;
  explicit LumoForRhinoIESLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoIESLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Gathers the selection again, then fills (when the gathering answers yes).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  // "Browse": a chosen file goes into the file name field and every record,
  // and is where the next browse starts (for as long as the plug-in is
  // loaded; the desktop folder at first).
  void Browse();
  void SetFileChooser(IESFileChooser chooser) { m_chooser = chooser; }

  LightPageModel<LumoForRhinoIESLight>& Model() { return m_model; }

 private:
  LightPageModel<LumoForRhinoIESLight> m_model;
  IESFileChooser m_chooser = &ChooseIESFileWithDialog;
  wxWindow* m_panel = nullptr;
};

// The host render kit's sun-position dialog: fills `light` (a new host
// light) with the chosen sun direction; true when the user accepted one.
using SunPositionDialog = bool (*)(ON_Light& light, HWND parent);
// The dialog the sun page's "Modify" calls; null (the render kit is not
// there) leaves "Modify" doing nothing.
void SetSunPositionDialog(SunPositionDialog dialog);
SunPositionDialog GetSunPositionDialog();

}  // namespace LumoForRhino

// The sun light page (dialog 6046): directional lights carrying sun data.
class LumoForRhinoSunLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6046;
  explicit LumoForRhinoSunLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoSunLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Gathers the selection again, then fills (when the gathering answers yes).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

  // "Modify": the sun-position dialog's direction for the first selected
  // light (written back through the light table); nothing without the
  // dialog or when it is cancelled.
  void Modify();

  LumoForRhino::LightPageModel<LumoForRhino::LumoForRhinoSunLight>& Model() { return m_model; }

 private:
  LumoForRhino::LightPageModel<LumoForRhino::LumoForRhinoSunLight> m_model;
  wxWindow* m_panel = nullptr;
};

namespace LumoForRhino {

// The dialogs of these pages (lightpanel.h).
struct LightPageLayout;
const LightPageLayout& SphereLightPageLayout();
const LightPageLayout& IESLightPageLayout();
const LightPageLayout& SunLightPageLayout();

}  // namespace LumoForRhino
