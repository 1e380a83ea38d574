// The directional, rectangle and spot light pages: each is its gathering
// rules and its field table on the shared page model; the spot page adds
// its "Hardness" field, which edits the host lights' hot spots. The pages'
// windows are in lightkindpanels.cpp.
#include "lumoforrhino/lightkindpages.h"

#include <algorithm>
#include <sstream>

#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

// ---------------------------------------------------------------------------
// Directional

using DirectModel = LightPageModel<LumoForRhinoMayaDirectLight>;
using Direct = LumoForRhinoMayaDirectLight;

// In a float row the edit control comes first, then its spin button, the record member, the lowest
// and highest value and the spin step; the spot page's hardness row shows the same order with
// named ids.
DirectModel::Fields DirectFields() {
  DirectModel::Fields f;
  f.enableBox = 6379;
  // A record switched off here still exports with answer 1, but ExportRecord returns before
  // placing it or handing the renderer a copy.
  f.enabled = &Direct::enabled;
  f.floats = {
      {6293, 6298, &Direct::spareFloatA, 0.0f, 1e4f, 0.1f, 0.0f},  // the multiplier
      {6294, 6300, &Direct::shadowBias, 0.0f, 1e4f, 0.1f, 0.0f},
      {6306, 6307, &Direct::shadowRadius, 0.0f, 1e4f, 0.1f, 0.0f},
  };
  f.ints = {
      {6295, 6301, &Direct::photonSubdivs, 0, 1000000, 50},
      {6296, 6302, &Direct::causticSubdivs, 0, 1000000, 50},
      {6308, 6309, &Direct::shadowSubdivs, 0, kLightPageMostSubdivs, 1},
  };
  f.boxes = {{6413, &Direct::shadows}};
  f.swatches = {{6305, &Direct::color}, {6310, &Direct::shadowColor}};
  return f;
}

// The rules pair a host-light test with the user-data id of another kind, here the sun record; the
// spot page names the IES record in the same way, and the rectangle page names none.
LightPageRules DirectRules() {
  LightPageRules rules;
  rules.lightTest = &ON_Light::IsDirectionalLight;
  rules.hidingData = LumoForRhinoSunLight::m_userdata_id;
  return rules;
}

// ---------------------------------------------------------------------------
// Rectangle

using RectangleModel = LightPageModel<LumoForRhinoRectangleLight>;
using RectLight = LumoForRhinoRectangleLight;

// There are no rows for the rectangle's size: ExportRectangleLight overwrites u_size and v_size
// from the host light at each export, so a value typed into the record would not last.
RectangleModel::Fields RectangleFields() {
  RectangleModel::Fields f;
  f.enableBox = 6375;
  f.enabled = &RectLight::enabled;
  f.lists = {{6481, LightUnitItems(), [](const RectLight& r) { return static_cast<double>(r.units); },
              [](RectLight& r, int i) { r.units = i; }}};
  f.floats = {
      {6353, 6354, &RectLight::intensity, 0.0f, 1e18f, 1.0f, 0.0f},
      {6484, 6351, &RectLight::cutoffThreshold, 0.0f, 1e4f, 0.1f, 0.0f},
      {6334, 6335, &RectLight::shadowBias, 0.0f, 1e4f, 0.1f, 0.0f},
  };
  f.ints = {
      {6332, 6333, &RectLight::subdivs, 0, kLightPageMostSubdivs, 1},
      {6336, 6337, &RectLight::photonSubdivs, 0, 1000000, 50},
      {6338, 6339, &RectLight::causticSubdivs, 0, 1000000, 50},
  };
  // The option and affect boxes are three-state in the dialog; a click
  // leaves each checked or unchecked.
  f.boxes = {
      {6344, &RectLight::lightPortal},        {6341, &RectLight::invisible},
      {6345, &RectLight::doubleSided},        {6342, &RectLight::noDecay},
      {6340, &RectLight::storeWithIrradianceMap}, {6343, &RectLight::ignoreLightNormals},
      {6346, &RectLight::affectDiffuse},      {6355, &RectLight::affectSpecular},
      {6356, &RectLight::affectReflections},  {6410, &RectLight::shadows},
  };
  f.swatches = {{6326, &RectLight::color}, {6327, &RectLight::shadowColor}};
  return f;
}

LightPageRules RectangleRules() {
  LightPageRules rules;
  rules.lightTest = &ON_Light::IsRectangularLight;
  return rules;
}

// ---------------------------------------------------------------------------
// Spot

using Spot = LumoForRhinoSpotLight;

// Named because both the field table and the handlers below use them. The handlers find a row by
// comparing its edit id, so table and handlers must keep the same constants. Ids belong to one
// dialog: 6356 is an edit field here but the affectSpecular box on the rectangle page.
enum : int { kHardness = 6371, kHardnessSpin = 6370, kShadowSubdivs = 6356 };

// Cone and penumbra angles have no rows, since ExportSpotLight derives both from the host light's
// hot spot and spot angle.
SpotLightPageModel::Fields SpotFields() {
  SpotLightPageModel::Fields f;
  f.enableBox = 6374;
  f.enabled = &Spot::enabled;
  // Both setters store the number they are given, so the order of the items is part of the
  // record's meaning. At export DecayInMetres leaves units 1 to 4 alone and rescales the intensity
  // for other units when the decay is not 0. Choosing a decay item replaces a fractional decay
  // such as 2.5 with a whole number.
  f.lists = {
      {6485, LightUnitItems(), [](const Spot& r) { return static_cast<double>(r.units); },
       [](Spot& r, int i) { r.units = i; }},
      // The decay is a float: the item shown is its value truncated.
      {6424,
       LightDecayItems(),
       [](const Spot& r) { return static_cast<double>(r.decay); },
       [](Spot& r, int i) { r.decay = static_cast<float>(i); }},
  };
  // Hardness shows the records' hot spots; its edits go to the host lights
  // (SpotLightPageModel), only its typing clamp is the table's.
  f.floats = {
      {6353, 6352, &Spot::intensity, 0.0f, 1e18f, 1.0f, 0.0f},
      {kHardness, kHardnessSpin, &Spot::m_hotSpot, 0.0f, 1.0f, 0.05f, 0.0f},
      {6487, 6488, &Spot::cutoffThreshold, 0.0f, 1e6f, 0.1f, 0.0f},
      {6355, 6354, &Spot::shadowBias, 0.0f, 1e6f, 0.1f, 0.0f},
      {6366, 6369, &Spot::shadowRadius, 0.0f, 1e6f, 0.1f, 0.0f},
      // Barn doors as typed: no unit conversion.
      {6494, 6375, &Spot::barnDoorLeft, 0.0f, 1e6f, 0.1f, 0.0f},
      {6340, 6376, &Spot::barnDoorRight, 0.0f, 1e6f, 0.1f, 0.0f},
      {6342, 6377, &Spot::barnDoorTop, 0.0f, 1e6f, 0.1f, 0.0f},
      {6344, 6504, &Spot::barnDoorBottom, 0.0f, 1e6f, 0.1f, 0.0f},
  };
  f.ints = {
      {6364, 6363, &Spot::photonSubdivs, 0, 1000000, 50},
      {6359, 6358, &Spot::causticSubdivs, 0, 1000000, 50},
      {kShadowSubdivs, 6357, &Spot::shadowSubdivs, 0, kLightPageMostSubdivs, 1},
  };
  f.boxes = {
      {6420, &Spot::shadows},
      {6423, &Spot::barnDoor},
      {6571, &Spot::affectDiffuse},
      {6572, &Spot::affectSpecular},
  };
  f.swatches = {{6361, &Spot::color}, {6378, &Spot::shadowColor}};
  return f;
}

LightPageRules SpotRules() {
  LightPageRules rules;
  rules.lightTest = &ON_Light::IsSpotLight;
  rules.hidingData = LumoForRhinoIESLight::m_userdata_id;
  return rules;
}

}  // namespace

// ---------------------------------------------------------------------------
// The spot page's model

SpotLightPageModel::SpotLightPageModel() : LightPageModel(SpotRules(), SpotFields()) {}

// The host light owns the hot spot and the record holds a copy, which this brings up to date.
// Lights and records are matched by index, so the two lists must stay in the same order; the loop
// stops at the shorter one.
void SpotLightPageModel::RefreshHotSpots() {
  for (size_t i = 0; i < m_lights.size() && i < m_records.size(); ++i)
    m_records[i]->m_hotSpot = static_cast<float>(m_lights[i]->Light().HotSpot());
}

void SpotLightPageModel::Fill() {
  // Must come before the base fill, which shows the hardness row from the records' m_hotSpot.
  RefreshHotSpots();
  LightPageModel::Fill();
}

// Writes to the host lights and not to the records, because ExportSpotLight overwrites m_hotSpot
// from the host and would discard a value kept only there. A value of 1.7 is written as 1.0.
void SpotLightPageModel::WriteHotSpots(float value) {
  // The host takes hot spots from 0 to 1 only.
  const double hotSpot = std::clamp(static_cast<double>(value), 0.0, 1.0);
  WriteHostLights([hotSpot](ON_Light& light) { light.SetHotSpot(hotSpot); });
}

void SpotLightPageModel::OnKillFocus(int edit) {
  LightPageView* view = View();
  // Only hardness and shadow subdivisions are handled here; other fields, and a page without a
  // view, go to the shared model.
  if (!view || (edit != kHardness && edit != kShadowSubdivs)) return LightPageModel::OnKillFocus(edit);
  const std::wstring text = view->GetText(edit);
  if (LightPageIsVaries(text)) return;
  if (edit == kShadowSubdivs) {
    // Read by a stream: a text that does not read stores nothing.
    std::wistringstream in(text);
    int32_t value = 0;
    // Reading stops at the first character that does not fit: "12abc" gives 12, while "abc" or a
    // number too large for 32 bits fails and leaves the records untouched.
    if (!(in >> value)) {
      for (const IntField& f : m_fields.ints)
        if (f.edit == edit) ShowInt(f);
      return;
    }
    for (Spot* r : m_records) r->shadowSubdivs = value;
    // Called once, after the whole selection has the new value.
    MarkLightsChanged();
    return;
  }
  float value = 0.0f;
  if (!LightPageReadFloat(text, value)) {
    // The field is shown again from the records, so they take the host's current hot spots first.
    RefreshHotSpots();
    for (const FloatField& f : m_fields.floats)
      if (f.edit == edit) ShowFloat(f);
    return;
  }
  WriteHotSpots(value);
}

// Hardness is stepped here so that the result reaches the host lights. The step starts from the
// text in the field, not from a record, so a mixed selection ends up with one common value.
void SpotLightPageModel::OnSpin(int spin, bool up) {
  LightPageView* view = View();
  if (!view || spin != kHardnessSpin) return LightPageModel::OnSpin(spin, up);
  // A field without a number ("Varies") starts from 0.
  float value = 0.0f;
  // Set to 0 again so that the start does not depend on what a failed read left in it.
  if (!LightPageReadFloat(view->GetText(kHardness), value)) value = 0.0f;
  // Stepping up from 0.98 gives 1.03, held at 1; stepping down from "Varies" gives -0.05, held at
  // 0.
  value = std::clamp(static_cast<float>(value + (up ? 0.05f : -0.05f)), 0.0f, 1.0f);
  view->SetText(kHardness, LightPageFloatText(value));
  WriteHotSpots(value);
}

// ---------------------------------------------------------------------------
// The pages

LumoForRhinoMayaDirectLightPropPage::LumoForRhinoMayaDirectLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent), m_model(DirectRules(), DirectFields()) {}

bool LumoForRhinoMayaDirectLightPropPage::ShowPageForSelection() {
  // Makes this plug-in's MFC module state current until the method returns, so that resources are
  // looked up in this module and not in the host's.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoMayaDirectLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Fills from what the model last gathered, so ShowPageForSelection has to run first.
  m_model.Fill();
}

LumoForRhinoRectangleLightPropPage::LumoForRhinoRectangleLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent), m_model(RectangleRules(), RectangleFields()) {}

bool LumoForRhinoRectangleLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoRectangleLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  m_model.Fill();
}

// The model is not in the initializer list because its default constructor supplies the spot rules
// and fields itself.
LumoForRhinoSpotLightPropPage::LumoForRhinoSpotLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent) {}

bool LumoForRhinoSpotLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

// Unlike the other two pages, this one gathers again before filling, so it does not rely on the
// selection seen by ShowPageForSelection.
void LumoForRhinoSpotLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // A selection that no longer fits leaves the controls as they were.
  if (m_model.Gather(*this)) m_model.Fill();
}

}  // namespace LumoForRhino
