// The light property pages: the shared text rules, the omni page, the
// several-kinds page and the plug-in's page list. The pages' windows are in
// lightpanel.cpp.
#include "lumoforrhino/lightpages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <iterator>
#include <sstream>

#include "core/nametables.h"
#include "coregui/dialogs.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightkindpages.h"
#include "lumoforrhino/lightpages_kinds2.h"
#include "lumoforrhino/plugin.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

std::wstring LightPageFloatText(float value) {
  std::wostringstream out;
  out << value;
  return out.str();
}

std::wstring LightPageIntText(int32_t value) { return std::to_wstring(value); }

bool LightPageReadFloat(const std::wstring& text, float& value) {
  std::wistringstream in(text);
  float read = 0.0f;
  if (!(in >> read)) return false;
  value = read;
  return true;
}

int32_t LightPageReadInt(const std::wstring& text) {
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), nullptr, 10);
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

bool LightPageIsVaries(const std::wstring& text) {
  static const std::wstring kVaries = L"varies";
  if (text.size() != kVaries.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(kVaries[i])) return false;
  return true;
}

void MarkLightsChanged() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (CLumoForRhinoEventWatcher* watcher = GetPlugInEventWatcher()) {
    watcher->m_bLightsModified = 1;
    watcher->m_bLightsAdded = 1;
    watcher->m_bLightsDeleted = 1;
  }
}

const std::vector<std::wstring>& LightUnitItems() {
  static const std::vector<std::wstring> items(std::begin(TavLumoCore::kLightUnitNames),
                                               std::end(TavLumoCore::kLightUnitNames));
  return items;
}

const std::vector<std::wstring>& LightDecayItems() {
  static const std::vector<std::wstring> items(std::begin(TavLumoCore::kLightDecayNames),
                                               std::end(TavLumoCore::kLightDecayNames));
  return items;
}

SwatchLook SolidSwatch(const LmUtils::Color& color) {
  // Components outside 0..1 are painted at the nearest end.
  auto byte = [](float v) {
    const float clamped = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<unsigned char>(clamped * 255.0f);
  };
  SwatchLook look;
  look.hatch = false;
  look.red = byte(color.r);
  look.green = byte(color.g);
  look.blue = byte(color.b);
  return look;
}

bool PickLightPageColor(wxWindow* parent, LmUtils::Color& color, const LmUtils::Color& start) {
  const std::shared_ptr<TavLumoCore::BaseColorDialog> dialog = TavLumoCore::getColorDialog();
  return dialog && dialog->PickColor(parent, color, start);
}

// ---------------------------------------------------------------------------
// The omni page

namespace {

using OmniModel = LightPageModel<LumoForRhinoOmniLight>;

OmniModel::Fields OmniFields() {
  OmniModel::Fields f;
  f.enableBox = 6377;
  f.enabled = &LumoForRhinoOmniLight::enabled;
  f.lists = {
      {6428,
       LightUnitItems(),
       [](const LumoForRhinoOmniLight& r) { return static_cast<double>(r.units); },
       [](LumoForRhinoOmniLight& r, int i) { r.units = i; }},
      {6429,
       LightDecayItems(),
       [](const LumoForRhinoOmniLight& r) { return static_cast<double>(r.decay); },
       [](LumoForRhinoOmniLight& r, int i) { r.decay = static_cast<float>(i); }},
  };
  f.floats = {
      {6310, 6311, &LumoForRhinoOmniLight::intensity, 0.0f, 1e18f, 1.0f, 0.0f},
      {6312, 6313, &LumoForRhinoOmniLight::shadowBias, 0.0f, 1e6f, 0.1f, 0.0f},
      {6479, 6326, &LumoForRhinoOmniLight::cutoffThreshold, 0.0f, 1e6f, 0.1f, 0.0f},
      {6314, 6315, &LumoForRhinoOmniLight::shadowRadius, 0.0f, 1e4f, 0.1f, 0.0f},
  };
  f.ints = {
      {6318, 6319, &LumoForRhinoOmniLight::causticSubdivs, 0, 1000000, 50},
      {6316, 6317, &LumoForRhinoOmniLight::photonSubdivs, 0, 1000000, 50},
      {6321, 6324, &LumoForRhinoOmniLight::shadowSubdivs, 0, kLightPageMostSubdivs, 1},
  };
  f.boxes = {
      {6416, &LumoForRhinoOmniLight::shadows},
      {6567, &LumoForRhinoOmniLight::affectDiffuse},
      {6568, &LumoForRhinoOmniLight::affectSpecular},
  };
  f.swatches = {
      {6308, &LumoForRhinoOmniLight::color},
      {6325, &LumoForRhinoOmniLight::shadowColor},
  };
  return f;
}

LightPageRules OmniRules() {
  LightPageRules rules;
  rules.lightTest = &ON_Light::IsPointLight;
  rules.hidingData = LumoForRhinoSphereLight::m_userdata_id;
  return rules;
}

}  // namespace

LumoForRhinoOmniLightPropPage::LumoForRhinoOmniLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent), m_model(OmniRules(), OmniFields()) {}

bool LumoForRhinoOmniLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return m_model.Gather(*this);
}

void LumoForRhinoOmniLightPropPage::InitControls(const CRhinoObject*) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  m_model.Fill();
}

// ---------------------------------------------------------------------------
// The several-kinds page

LumoForRhinoCommonLightPropPage::LumoForRhinoCommonLightPropPage(HWND parent)
    : CRhinoObjectPropertiesDialogPage(kDialog, parent) {}

bool LumoForRhinoCommonLightPropPage::ShowPageForSelection() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  enum Kind { kDirectional = 1, kSun = 2, kSpot = 4, kIES = 8, kRectangle = 16, kPoint = 32, kSphere = 64 };
  int kinds = 0;
  const int count = SelectedObjectCount();
  for (int i = 0; i < count; ++i) {
    const CRhinoLight* light = CRhinoLight::Cast(GetSelectedObject(i));
    if (!light) continue;
    const ON_Light& l = light->Light();
    if (l.IsDirectionalLight())
      kinds |= l.GetUserData(LumoForRhinoSunLight::m_userdata_id) ? kSun : kDirectional;
    else if (l.IsSpotLight())
      kinds |= l.GetUserData(LumoForRhinoIESLight::m_userdata_id) ? kIES : kSpot;
    else if (l.IsRectangularLight() || l.IsLinearLight())
      kinds |= kRectangle;
    else if (l.IsPointLight())
      kinds |= l.GetUserData(LumoForRhinoSphereLight::m_userdata_id) ? kSphere : kPoint;
  }
  // More than one bit: more than one kind.
  return (kinds & (kinds - 1)) != 0;
}

// ---------------------------------------------------------------------------

void CreateLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages) {
  HWND main = RhinoApp().MainWnd();
  pages.Append(new LumoForRhinoOmniLightPropPage(main));
  pages.Append(new LumoForRhinoRectangleLightPropPage(main));
  pages.Append(new LumoForRhinoSpotLightPropPage(main));
  pages.Append(new LumoForRhinoMayaDirectLightPropPage(main));
  pages.Append(new LumoForRhinoIESLightPropPage(main));
  pages.Append(new LumoForRhinoSphereLightPropPage(main));
  pages.Append(new LumoForRhinoCommonLightPropPage(main));
  pages.Append(new ::LumoForRhinoSunLightPropPage(main));
}

}  // namespace LumoForRhino
