// The sphere, IES and sun light pages: their field tables and what each does
// beyond the shared page model. Their windows are in lightpanel_kinds2.cpp.
#include "lumoforrhino/lightpages_kinds2.h"

#include <cfloat>
#include <optional>

#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

constexpr float kFloatMax = FLT_MAX;

// Rules of the pages whose record is required: a light without it hides the
// page.
LightPageRules RequiredRecord(bool (ON_Light::*lightTest)() const) {
  LightPageRules rules;
  rules.lightTest = lightTest;
  rules.dataRequired = true;
  return rules;
}

// ---------------------------------------------------------------------------
// The sphere page

using SphereRec = LumoForRhinoSphereLight;

LightPageModel<SphereRec>::Fields SphereFields() {
  LightPageModel<SphereRec>::Fields f;
  f.enableBox = 6534;
  f.enabled = &SphereRec::enabled;
  f.lists = {
      {6541,
       LightUnitItems(),
       [](const SphereRec& r) { return static_cast<double>(r.units); },
       [](SphereRec& r, int i) { r.units = i; }},
  };
  // Intensity goes down by 1 and up by 0.1.
  f.floats = {
      {6368, 6538, &SphereRec::intensity, 0.0f, 1e18f, 1.0f, 0.0f, 0.1f},
      {6554, 6555, &SphereRec::cutoffThreshold, 0.0f, 1e18f, 1.0f, 0.0f},
      {6560, 6561, &SphereRec::shadowBias, 0.0f, 1e18f, 0.1f, 0.0f},
  };
  f.ints = {
      {6369, 6545, &SphereRec::subdivs, 0, kLightPageMostSubdivs, 50},
      {6548, 6549, &SphereRec::photonSubdivs, 0, 1000000, 50},
      {6551, 6552, &SphereRec::causticSubdivs, 0, 1000000, 50},
  };
  // "Visible" shows the invisible flag itself: checked is invisible.
  f.boxes = {
      {6556, &SphereRec::storeWithIrradianceMap}, {6536, &SphereRec::invisible},      {6537, &SphereRec::noDecay},
      {6573, &SphereRec::affectDiffuse},          {6574, &SphereRec::affectSpecular}, {6575, &SphereRec::affectReflections},
      {6558, &SphereRec::shadows},
  };
  f.swatches = {{6543, &SphereRec::color}, {6562, &SphereRec::shadowColor}};
  return f;
}

// ---------------------------------------------------------------------------
// The IES page

using IESRec = LumoForRhinoIESLight;

LightPageModel<IESRec>::Fields IESFields(LumoForRhinoIESLightPropPage* page) {
  LightPageModel<IESRec>::Fields f;
  f.enableBox = 6509;
  f.enabled = &IESRec::enabled;
  f.texts = {{6512, &IESRec::ies_file}};
  // The cutoff goes down by 0.1 and up by 1, the bias down by 1 and up by
  // 0.1; the multiplier keeps to its range on every path.
  f.floats = {
      {6577, 6578, &IESRec::power, 0.0f, kFloatMax, 1.0f, 0.0f, 0.0f, kFloatMax, true},
      {6523, 6522, &IESRec::cutoffThreshold, 0.0f, 1000000.0f, 0.1f, 0.0f, 1.0f},
      {6526, 6527, &IESRec::shadowBias, 0.0f, 1000000.0f, 1.0f, 0.0f, 0.1f},
  };
  f.ints = {
      {6366, 6518, &IESRec::photonSubdivs, 0, 1000000, 50},
      {6520, 6521, &IESRec::causticSubdivs, 0, 1000000, 50},
      {6529, 6530, &IESRec::shadowSubdivs, 0, kLightPageMostSubdivs, 1},
  };
  f.boxes = {
      {6569, &IESRec::affectDiffuse},
      {6570, &IESRec::affectSpecular},
      {6525, &IESRec::shadows},
      {6421, &IESRec::soft_shadows},
  };
  f.swatches = {{6516, &IESRec::color}, {6364, &IESRec::spareColor}, {6531, &IESRec::shadowColor}};
  f.buttons = {{6514, [page] { page->Browse(); }}};
  return f;
}

// Where the next browse starts, kept while the plug-in is loaded.
std::optional<std::wstring>& IESBrowseStart() {
  static std::optional<std::wstring> start;
  return start;
}

// ---------------------------------------------------------------------------
// The sun page

using SunRec = LumoForRhinoSunLight;

LightPageModel<SunRec>::Fields SunFields(LumoForRhinoSunLightPropPage* page) {
  using Field = LightPageModel<SunRec>::FloatField;
  // Every path keeps a sun value to its range: typing, leaving, the spins.
  auto ranged = [](int edit, int spin, float SunRec::*value, float minimum, float maximum, float step) {
    return Field{edit, spin, value, minimum, maximum, step, minimum, 0.0f, maximum, true};
  };
  LightPageModel<SunRec>::Fields f;
  f.enableBox = 6469;
  f.enabled = &SunRec::enabled;
  f.floats = {
      // Stored as 2 .. 20; the sky takes values above 10 as 10, the sun's
      // light takes them as they are (README, "Light pages").
      ranged(6432, 6470, &SunRec::turbidity, 2.0f, 20.0f, 0.5f),
      ranged(6434, 6353, &SunRec::ozone, 0.0f, 1.0f, 0.05f),
      ranged(6436, 6357, &SunRec::photon_radius, 0.001f, kFloatMax, 1.0f),
      ranged(6440, 6358, &SunRec::photon_emit_distance, 0.001f, kFloatMax, 25.0f),
      ranged(6442, 6359, &SunRec::intensity_multiplier, 0.0f, kFloatMax, 0.05f),
      ranged(6444, 6360, &SunRec::size_multiplier, 0.0f, kFloatMax, 0.05f),
      ranged(6450, 6363, &SunRec::shadowBias, -kFloatMax, kFloatMax, 0.05f),
  };
  f.ints = {
      {6446, 6361, &SunRec::photonSubdivs, 0, INT32_MAX, 50, true},
      {6448, 6362, &SunRec::causticSubdivs, 0, INT32_MAX, 50, true},
      {6452, 6364, &SunRec::shadow_subdivs, 0, kLightPageMostSubdivs, 1, true},
  };
  f.boxes = {{6465, &SunRec::shadows}};
  f.buttons = {{6471, [page] { page->Modify(); }}};
  return f;
}

SunPositionDialog& SunDialogSlot() {
  static SunPositionDialog dialog = nullptr;
  return dialog;
}

}  // namespace

// ---------------------------------------------------------------------------

LumoForRhinoSphereLightPropPage::LumoForRhinoSphereLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent),
      m_model(RequiredRecord(&ON_Light::IsPointLight), SphereFields()) {}

bool LumoForRhinoSphereLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoSphereLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  m_model.Fill();
}

// ---------------------------------------------------------------------------

LumoForRhinoIESLightPropPage::LumoForRhinoIESLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent), m_model(RequiredRecord(nullptr), IESFields(this)) {}

bool LumoForRhinoIESLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoIESLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Lists of a gathering that failed are partial or old: nothing to show.
  if (m_model.Gather(*this)) m_model.Fill();
}

void LumoForRhinoIESLightPropPage::Browse() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  std::optional<std::wstring>& start = IESBrowseStart();
  if (!start) start = UserDesktopFolder();
  std::wstring chosen;
  if (!m_chooser || !m_chooser(*start, chosen) || chosen.empty()) return;
  if (LightPageView* view = m_model.View()) view->SetText(6512, chosen);
  for (LumoForRhinoIESLight* record : m_model.Records()) record->ies_file = chosen;
  *start = chosen;
  MarkLightsChanged();
}

// ---------------------------------------------------------------------------

void SetSunPositionDialog(SunPositionDialog dialog) { SunDialogSlot() = dialog; }

SunPositionDialog GetSunPositionDialog() { return SunDialogSlot(); }

}  // namespace LumoForRhino

using namespace LumoForRhino;

LumoForRhinoSunLightPropPage::LumoForRhinoSunLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent),
      m_model(RequiredRecord(&ON_Light::IsDirectionalLight), SunFields(this)) {}

bool LumoForRhinoSunLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoSunLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Lists of a gathering that failed are partial or old: nothing to show.
  if (m_model.Gather(*this)) m_model.Fill();
}

void LumoForRhinoSunLightPropPage::Modify() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  const SunPositionDialog dialog = GetSunPositionDialog();
  if (!dialog || m_model.Lights().empty()) return;
  ON_Light chosen;
  if (!dialog(chosen, nullptr)) return;
  const CRhinoLight* first = m_model.Lights().front();
  CRhinoDoc* doc = first->Document();
  if (!doc) return;
  ON_Light copy(first->Light());
  copy.SetDirection(chosen.Direction());
  doc->m_light_table.ModifyLight(copy, first->LightIndex(), true, true);
  m_model.Refresh(0);
  doc->Redraw();
}
