// The sphere, IES and sun pages' panels and the IES file dialog (windowed
// host only).
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/window.h>

#include "lumoforrhino/lightpages_kinds2.h"
#include "lumoforrhino/lightpanel.h"

namespace LumoForRhino {

namespace {

using C = LightPageControl;

// Builds the sphere page as plain data: a page size of 119 by 330, then one row per control with
// its kind, id, text, position and size. SphereLightPageLayout keeps the result, and
// CreatePageWindow hands it to FilledPagePanel together with the page's model. The group frames
// stack without overlapping: Intensity spans 3 to 81, Options 87 to 176, Sampling 179 to 263 and
// Shadows 264 to 320. A taller group means moving the rows below it and the page height.
LightPageLayout MakeSphereLayout() {
  LightPageLayout l{119, 330, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Intensity", 4, 3, 112, 78});
  // The box carries no text of its own; the label beside it has a separate id, so code that
  // reaches for the text must use 6535 and not 6534. The box ends at 9 + 10 = 19, just left of the
  // label at 20.
  c.push_back({C::kBox, 6534, nullptr, 9, 14, 10, 8});
  c.push_back({C::kLabel, 6535, L"Enable", 20, 14, -1, -1});
  c.push_back({C::kLabel, 6542, L"Color", 9, 27, -1, -1});
  c.push_back({C::kSwatch, 6543, nullptr, 67, 25, 30, 12});
  c.push_back({C::kLabel, 6539, L"Intensity", 9, 43, -1, -1});
  AddNumber(c, C::kDigits, 6368, 6538, 67, 40, 14);
  c.push_back({C::kLabel, 6540, L"Units", 9, 61, -1, -1});
  c.push_back({C::kList, 6541, nullptr, 41, 59, 67, -1});
  c.push_back({C::kGroup, -1, L"Options", 5, 87, 112, 89});
  c.push_back({C::kBox, 6556, L"Store with Irradiance Map", 11, 101, 97, 10});
  c.push_back({C::kBox, 6536, L"Visible", 11, 113, 36, 10});
  c.push_back({C::kBox, 6537, L"No Decay", 11, 125, 48, 10});
  c.push_back({C::kBox3, 6573, L"Affect Diffuse", 11, 137, 59, 10});
  c.push_back({C::kBox3, 6574, L"Affect Specular", 11, 149, 65, 10});
  c.push_back({C::kBox3, 6575, L"Affect Reflections", 11, 161, 72, 10});
  c.push_back({C::kGroup, -1, L"Sampling", 4, 179, 112, 84});
  c.push_back({C::kLabel, 6546, L"Subdivs", 10, 192, -1, -1});
  AddNumber(c, C::kDigits, 6369, 6545, 67, 189, 14);
  c.push_back({C::kLabel, 6547, L"Photon Subdivs", 10, 211, -1, -1});
  AddNumber(c, C::kDigits, 6548, 6549, 67, 208, 14);
  c.push_back({C::kLabel, 6550, L"Caustic Subdivs", 10, 229, -1, -1});
  AddNumber(c, C::kDigits, 6551, 6552, 67, 226, 14);
  c.push_back({C::kLabel, 6553, L"Cutoff", 10, 247, -1, -1});
  AddNumber(c, C::kEdit, 6554, 6555, 67, 244, 14);
  c.push_back({C::kGroup, -1, L"Shadows", 5, 264, 112, 56});
  c.push_back({C::kBox, 6558, L"Enabled", 9, 276, 42, 10});
  c.push_back({C::kLabel, 6559, L"Bias", 9, 289, -1, -1});
  AddNumber(c, C::kEdit, 6560, 6561, 67, 286, 14);
  c.push_back({C::kLabel, 6563, L"Color", 9, 306, -1, -1});
  c.push_back({C::kSwatch, 6562, nullptr, 67, 304, 30, 12});
  return l;
}

// Builds the IES page in the same row format as the sphere page. The frames run from 0 to 126, 130
// to 194 and 198 to 276, which leaves 4 units below the last one in a page 280 high. Captions that
// have no id of their own pass -1.
LightPageLayout MakeIESLayout() {
  LightPageLayout l{123, 280, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Options", 0, 0, 121, 126});
  c.push_back({C::kBox, 6509, nullptr, 7, 12, 10, 8});
  c.push_back({C::kLabel, 6510, L"On", 18, 12, -1, -1});
  c.push_back({C::kLabel, -1, L"Filename", 7, 27, -1, -1});
  c.push_back({C::kEdit, 6512, nullptr, 7, 38, 78, 13});
  c.push_back({C::kButton, 6514, L"Browse", 88, 37, 28, 14});
  c.push_back({C::kLabel, -1, L"Color", 7, 57, -1, -1});
  c.push_back({C::kSwatch, 6516, nullptr, 72, 55, 30, 12});
  c.push_back({C::kLabel, -1, L"Filter", 7, 73, -1, -1});
  // Ids are not unique across the pages: 6364 is this swatch here and the spin button of "Shadow
  // subdivs" on the sun page. A lookup by id therefore has to stay within one page's layout.
  c.push_back({C::kSwatch, 6364, nullptr, 72, 71, 30, 12});
  // The multiplier moves by its spin button only.
  c.push_back({C::kLabel, -1, L"Multiplier", 7, 89, -1, -1, true});
  AddNumber(c, C::kEdit, 6577, 6578, 72, 87, 13, true);
  c.push_back({C::kBox3, 6569, L"Affect Diffuse", 7, 104, 59, 10});
  c.push_back({C::kBox3, 6570, L"Affect Specular", 7, 115, 65, 10});
  c.push_back({C::kGroup, -1, L"Sampling", 0, 130, 121, 64});
  c.push_back({C::kLabel, -1, L"Photon Subdivs", 6, 144, -1, -1});
  AddNumber(c, C::kEdit, 6366, 6518, 72, 142, 13);
  c.push_back({C::kLabel, -1, L"Caustic Subdivs", 6, 162, -1, -1});
  AddNumber(c, C::kEdit, 6520, 6521, 72, 160, 13);
  c.push_back({C::kLabel, -1, L"Cutoff", 6, 179, -1, -1});
  // AddNumber takes the edit's id before the spin button's, as the sun page's table shows. Here
  // the edit has the higher number, 6523 against 6522, so the pair must not be sorted.
  AddNumber(c, C::kEdit, 6523, 6522, 72, 177, 13);
  c.push_back({C::kGroup, -1, L"Shadows", 0, 198, 121, 78});
  c.push_back({C::kBox, 6525, L"Enabled", 7, 210, 42, 10});
  // Shares the row with "Enabled", which ends at 7 + 42 = 49, so this box can start at 55;
  // widening the first one by more than 6 units would make them collide.
  c.push_back({C::kBox, 6421, L"Soft Shadows", 55, 210, 60, 10});
  c.push_back({C::kLabel, -1, L"Bias", 7, 225, -1, -1});
  AddNumber(c, C::kEdit, 6526, 6527, 72, 223, 13);
  c.push_back({C::kLabel, -1, L"Subdivs", 7, 243, -1, -1});
  AddNumber(c, C::kEdit, 6529, 6530, 72, 241, 13);
  c.push_back({C::kLabel, -1, L"Color", 7, 260, -1, -1});
  c.push_back({C::kSwatch, 6531, nullptr, 72, 259, 30, 12});
  return l;
}

// Builds the sun page; its six plain number rows come from a table and the remaining controls are
// placed by hand.
LightPageLayout MakeSunLayout() {
  LightPageLayout l{123, 268, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"General", 0, 0, 121, 138});
  c.push_back({C::kBox, 6469, L"On", 7, 12, 26, 8});
  c.push_back({C::kButton, 6471, L"Modify", 72, 10, 41, 14});
  const struct {
    const wchar_t* label;
    int edit, spin;
  } floats[] = {
      {L"Turbidity", 6432, 6470},          {L"Ozone", 6434, 6353},           {L"Photon radius", 6436, 6357},
      {L"Photon emit dist.", 6440, 6358}, {L"Intensity mult.", 6442, 6359}, {L"Size mult.", 6444, 6360},
  };
  // Rows start at 28 and step by 18, giving 28, 46, 64, 82, 100 and 118. The last field ends at
  // 118 + 13 = 131, inside the General frame that ends at 138; a seventh row would start at 136
  // and overrun it.
  int y = 28;
  for (const auto& f : floats) {
    // The label sits 2 units lower than its field so that the text lines up with the field's
    // content.
    c.push_back({C::kLabel, -1, f.label, 7, y + 2, -1, -1});
    AddNumber(c, C::kEdit, f.edit, f.spin, 72, y, 13);
    y += 18;
  }
  c.push_back({C::kGroup, -1, L"Sampling", 0, 142, 121, 50});
  c.push_back({C::kLabel, -1, L"Photon subdivs", 7, 156, -1, -1});
  AddNumber(c, C::kEdit, 6446, 6361, 72, 154, 13);
  c.push_back({C::kLabel, -1, L"Caustic subdivs", 7, 174, -1, -1});
  AddNumber(c, C::kEdit, 6448, 6362, 72, 172, 13);
  c.push_back({C::kGroup, -1, L"Shadows", 0, 196, 121, 66});
  c.push_back({C::kBox, 6465, L"Shadows enabled", 7, 208, 70, 10});
  c.push_back({C::kLabel, -1, L"Shadow bias", 7, 224, -1, -1});
  AddNumber(c, C::kEdit, 6450, 6363, 72, 222, 13);
  c.push_back({C::kLabel, -1, L"Shadow subdivs", 7, 242, -1, -1});
  AddNumber(c, C::kEdit, 6452, 6364, 72, 240, 13);
  return l;
}

}  // namespace

// The layout is built on the first call and shared by later ones. The returned reference stays
// valid until the program's statics are destroyed, so panels may refer to it without copying.
const LightPageLayout& SphereLightPageLayout() {
  static const LightPageLayout layout = MakeSphereLayout();
  return layout;
}

const LightPageLayout& IESLightPageLayout() {
  static const LightPageLayout layout = MakeIESLayout();
  return layout;
}

const LightPageLayout& SunLightPageLayout() {
  static const LightPageLayout layout = MakeSunLayout();
  return layout;
}

// ---------------------------------------------------------------------------
// The IES file dialog

std::wstring UserDesktopFolder() {
  // The toolkit's paths need its application object.
  if (!wxTheApp) return std::wstring();
  return wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Desktop).ToStdWstring();
}

// Returns true only when a file was picked. Without an application object, or when the dialog is
// cancelled, chosen keeps its earlier value.
bool ChooseIESFileWithDialog(const std::wstring& start, std::wstring& chosen) {
  if (!wxTheApp) return false;
  // The dialog opens in a folder: the start itself, or the folder of the
  // file it names.
  wxString folder(start);
  // A start such as /a/b/lamp.ies is not a directory, so it is cut to /a/b; an existing folder
  // passes unchanged. An empty start skips the test and leaves the opening folder to the dialog.
  if (!folder.empty() && !wxFileName::DirExists(folder)) folder = wxFileName(folder).GetPath();
  wxFileDialog dialog(nullptr, L"Choose an IES file", folder, wxEmptyString,
                      L"IES files (*.ies)|*.ies|All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                      wxDefaultPosition, wxDefaultSize, L"filedlg");
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen = dialog.GetPath().ToStdWstring();
  return !chosen.empty();
}

// ---------------------------------------------------------------------------
// The pages' windows

void* LumoForRhinoSphereLightPropPage::CreatePageWindow(void* parent) {
  // m_panel belongs to this page and is what DestroyPageWindow deletes; the layout is the shared
  // constant one.
  return FilledPagePanel(m_panel, parent, kDialog, SphereLightPageLayout(), m_model);
}

void LumoForRhinoSphereLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoSphereLightPropPage::~LumoForRhinoSphereLightPropPage() { DestroyPageWindow(); }

void* LumoForRhinoIESLightPropPage::CreatePageWindow(void* parent) {
  return FilledPagePanel(m_panel, parent, kDialog, IESLightPageLayout(), m_model);
}

void LumoForRhinoIESLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoIESLightPropPage::~LumoForRhinoIESLightPropPage() { DestroyPageWindow(); }

}  // namespace LumoForRhino

// The sun page's class lives outside the namespace, unlike the other two, hence the qualified
// names.
void* LumoForRhinoSunLightPropPage::CreatePageWindow(void* parent) {
  return LumoForRhino::FilledPagePanel(m_panel, parent, kDialog, LumoForRhino::SunLightPageLayout(), m_model);
}

void LumoForRhinoSunLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoSunLightPropPage::~LumoForRhinoSunLightPropPage() { DestroyPageWindow(); }
