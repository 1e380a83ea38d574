// The windows of the directional, rectangle and spot light pages (windowed
// host only): their dialogs' controls for the shared panel of lightpanel.h.
#include "lumoforrhino/lightkindpages.h"
#include "lumoforrhino/lightpanel.h"

#include <wx/window.h>

namespace LumoForRhino {

namespace {

using C = LightPageControl;

LightPageLayout MakeDirectLayout() {
  LightPageLayout l{122, 233, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Intensity", 0, 0, 122, 62});
  c.push_back({C::kBox3, 6379, L"On", 7, 12, 24, 8});
  c.push_back({C::kLabel, 6292, L"Color", 7, 28, -1, -1});
  c.push_back({C::kSwatch, 6305, nullptr, 71, 25, 30, 12});
  c.push_back({C::kLabel, 6297, L"Multiplier", 7, 43, -1, -1});
  AddNumber(c, C::kEdit, 6293, 6298, 71, 41);
  c.push_back({C::kGroup, -1, L"Sampling", 0, 70, 120, 49});
  c.push_back({C::kLabel, 6303, L"Photon Subdivs", 5, 84, -1, -1});
  AddNumber(c, C::kDigits, 6295, 6301, 69, 81);
  c.push_back({C::kLabel, 6304, L"Caustic Subdivs", 5, 103, -1, -1});
  AddNumber(c, C::kDigits, 6296, 6302, 69, 100);
  c.push_back({C::kGroup, -1, L"Shadows", 1, 126, 120, 100});
  c.push_back({C::kBox, 6413, L"Enabled", 6, 140, 39, 8});
  c.push_back({C::kLabel, 6299, L"Bias", 6, 156, -1, -1});
  AddNumber(c, C::kEdit, 6294, 6300, 70, 153);
  c.push_back({C::kLabel, -1, L"Radius", 6, 174, -1, -1});
  AddNumber(c, C::kEdit, 6306, 6307, 70, 171);
  c.push_back({C::kLabel, -1, L"Subdivs", 6, 193, -1, -1});
  AddNumber(c, C::kEdit, 6308, 6309, 70, 190);
  c.push_back({C::kLabel, 6311, L"Color", 6, 210, -1, -1});
  c.push_back({C::kSwatch, 6310, nullptr, 70, 208, 30, 12});
  return l;
}

LightPageLayout MakeRectangleLayout() {
  LightPageLayout l{120, 379, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Intensity", 0, 0, 117, 84});
  c.push_back({C::kBox3, 6375, L"On", 5, 15, 25, 10});
  c.push_back({C::kLabel, 6325, L"Color", 5, 31, -1, -1});
  c.push_back({C::kSwatch, 6326, nullptr, 66, 29, 30, 12});
  c.push_back({C::kLabel, 6352, L"Multiplier", 5, 48, -1, -1});
  AddNumber(c, C::kEdit, 6353, 6354, 66, 45);
  c.push_back({C::kLabel, 6357, L"Units", 5, 66, -1, -1});
  c.push_back({C::kList, 6481, nullptr, 34, 64, 73, -1});
  c.push_back({C::kGroup, -1, L"Options", 0, 88, 117, 132});
  c.push_back({C::kBox3, 6344, L"Light Portal", 4, 101, 51, 10});
  c.push_back({C::kBox3, 6341, L"Invisible", 4, 114, 41, 10});
  c.push_back({C::kBox3, 6345, L"Double Sided", 4, 127, 59, 10});
  c.push_back({C::kBox3, 6342, L"No Decay", 4, 140, 48, 10});
  c.push_back({C::kBox3, 6340, L"Store with Irradiance Map", 4, 153, 97, 10});
  c.push_back({C::kBox3, 6343, L"Ignore Light Normals", 4, 166, 81, 10});
  c.push_back({C::kBox3, 6346, L"Affect Diffuse", 4, 179, 59, 10});
  c.push_back({C::kBox3, 6355, L"Affect Specular", 4, 192, 65, 10});
  c.push_back({C::kBox3, 6356, L"Affect Reflections", 4, 205, 72, 10});
  c.push_back({C::kGroup, -1, L"Sampling", 0, 222, 117, 87});
  c.push_back({C::kLabel, 6347, L"Subdivs", 5, 236, -1, -1});
  AddNumber(c, C::kDigits, 6332, 6333, 66, 233);
  c.push_back({C::kLabel, 6349, L"Photon Subdivs", 5, 254, -1, -1});
  AddNumber(c, C::kDigits, 6336, 6337, 66, 251);
  c.push_back({C::kLabel, 6350, L"Caustic Subdivs", 5, 272, -1, -1});
  AddNumber(c, C::kDigits, 6338, 6339, 66, 269);
  c.push_back({C::kLabel, 6483, L"Cutoff", 5, 291, -1, -1});
  AddNumber(c, C::kEdit, 6484, 6351, 66, 288);
  c.push_back({C::kGroup, -1, L"Shadows", 0, 312, 117, 62});
  c.push_back({C::kBox, 6410, L"Enabled", 5, 324, 39, 8});
  c.push_back({C::kLabel, 6348, L"Bias", 5, 340, -1, -1});
  AddNumber(c, C::kEdit, 6334, 6335, 66, 337);
  c.push_back({C::kLabel, 6328, L"Color", 5, 357, -1, -1});
  c.push_back({C::kSwatch, 6327, nullptr, 66, 355, 30, 12});
  return l;
}

LightPageLayout MakeSpotLayout() {
  LightPageLayout l{118, 430, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Intensity", 0, 0, 118, 80});
  c.push_back({C::kLabel, 6373, L"On", 19, 12, -1, -1});
  c.push_back({C::kBox3, 6374, nullptr, 9, 12, 10, 8});
  c.push_back({C::kLabel, 6360, L"Color", 9, 28, -1, -1});
  c.push_back({C::kSwatch, 6361, nullptr, 71, 26, 30, 12});
  c.push_back({C::kLabel, 6362, L"Multiplier", 9, 44, -1, -1});
  AddNumber(c, C::kEdit, 6353, 6352, 71, 41);
  c.push_back({C::kLabel, 6386, L"Units", 9, 61, -1, -1});
  c.push_back({C::kList, 6485, nullptr, 39, 59, 73, -1});
  c.push_back({C::kGroup, -1, L"Options", 0, 83, 118, 69});
  c.push_back({C::kLabel, 6385, L"Decay", 9, 97, -1, -1});
  c.push_back({C::kList, 6424, nullptr, 39, 95, 73, -1});
  c.push_back({C::kLabel, 6372, L"Hardness", 9, 114, -1, -1});
  AddNumber(c, C::kEdit, 6371, 6370, 71, 111);
  c.push_back({C::kBox3, 6571, L"Affect Diffuse", 9, 126, 59, 10});
  c.push_back({C::kBox3, 6572, L"Affect Specular", 9, 139, 65, 10});
  c.push_back({C::kGroup, -1, L"Sampling", 0, 156, 118, 74});
  c.push_back({C::kLabel, 6368, L"Photon Subdivs", 9, 174, -1, -1});
  AddNumber(c, C::kDigits, 6364, 6363, 71, 171);
  c.push_back({C::kLabel, 6367, L"Caustic Subdivs", 9, 193, -1, -1});
  AddNumber(c, C::kDigits, 6359, 6358, 71, 190);
  c.push_back({C::kLabel, 6486, L"Cutoff", 9, 212, -1, -1});
  AddNumber(c, C::kEdit, 6487, 6488, 71, 209);
  c.push_back({C::kGroup, -1, L"Shadows", 0, 233, 118, 94});
  c.push_back({C::kBox, 6420, L"Enabled", 8, 242, 42, 10});
  c.push_back({C::kLabel, 6365, L"Bias", 8, 258, -1, -1});
  AddNumber(c, C::kEdit, 6355, 6354, 70, 255);
  c.push_back({C::kLabel, 6421, L"Radius", 8, 276, -1, -1});
  AddNumber(c, C::kEdit, 6366, 6369, 70, 273);
  c.push_back({C::kLabel, 6422, L"Subdivs", 8, 294, -1, -1});
  AddNumber(c, C::kEdit, 6356, 6357, 70, 291);
  c.push_back({C::kLabel, 6379, L"Color", 8, 311, -1, -1});
  c.push_back({C::kSwatch, 6378, nullptr, 70, 309, 30, 12});
  c.push_back({C::kGroup, -1, L"Barn Door Effect", 0, 330, 118, 94});
  c.push_back({C::kBox, 6423, L"Enabled", 8, 342, 42, 10});
  c.push_back({C::kLabel, 6492, L"Left", 8, 355, -1, -1});
  AddNumber(c, C::kEdit, 6494, 6375, 70, 352);
  c.push_back({C::kLabel, 6351, L"Right", 8, 373, -1, -1});
  AddNumber(c, C::kEdit, 6340, 6376, 70, 370);
  c.push_back({C::kLabel, 6493, L"Top", 8, 391, -1, -1});
  AddNumber(c, C::kEdit, 6342, 6377, 70, 388);
  c.push_back({C::kLabel, 6505, L"Bottom", 8, 409, -1, -1});
  AddNumber(c, C::kEdit, 6344, 6504, 70, 406);
  return l;
}

}  // namespace

void* LumoForRhinoMayaDirectLightPropPage::CreatePageWindow(void* parent) {
  static const LightPageLayout layout = MakeDirectLayout();
  return FilledPagePanel(m_panel, parent, kDialog, layout, m_model);
}

void LumoForRhinoMayaDirectLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoMayaDirectLightPropPage::~LumoForRhinoMayaDirectLightPropPage() { DestroyPageWindow(); }

void* LumoForRhinoRectangleLightPropPage::CreatePageWindow(void* parent) {
  static const LightPageLayout layout = MakeRectangleLayout();
  return FilledPagePanel(m_panel, parent, kDialog, layout, m_model);
}

void LumoForRhinoRectangleLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoRectangleLightPropPage::~LumoForRhinoRectangleLightPropPage() { DestroyPageWindow(); }

void* LumoForRhinoSpotLightPropPage::CreatePageWindow(void* parent) {
  static const LightPageLayout layout = MakeSpotLayout();
  return FilledPagePanel(m_panel, parent, kDialog, layout, m_model);
}

void LumoForRhinoSpotLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoSpotLightPropPage::~LumoForRhinoSpotLightPropPage() { DestroyPageWindow(); }

}  // namespace LumoForRhino
