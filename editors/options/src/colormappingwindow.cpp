// The "Color Mapping" option window.
#include "options/colormappingwindow.h"

#include <wx/intl.h>
#include <wx/statbox.h>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "coregui/windowutils.h"

using TavLumoCore::AllOptions;
using namespace BoundControls;

wxIMPLEMENT_DYNAMIC_CLASS(ColorMappingWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(ColorMappingWindow, wxSizedFoldPanelWindow)
  EVT_COMBOBOX(ID_TYPE, ColorMappingWindow::OnType)
wxEND_EVENT_TABLE()
    // clang-format on

    const wxArrayString &ColorMappingWindow::TypeNames() {
  // Built on the first call and kept for the life of the program, so the names stay in the
  // language active at that moment. Their order matters: UpdateLabels tests positions in this
  // list.
  static const wxArrayString names = [] {
    wxArrayString list;
    for (const wchar_t *name : {L"Linear Multiply", L"Exponential", L"HSV Exponential", L"Intensity Exponential",
                                L"Gamma Correction", L"Intensity Gamma", L"Reinhard"})
      list.Add(wxGetTranslation(name));
    return list;
  }();
  return names;
}

ColorMappingWindow::ColorMappingWindow(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                       const wxSize &size, long style, const wxString &name) {
  Create(options, parent, id, pos, size, style, name);
}

bool ColorMappingWindow::Create(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                const wxSize &size, long style, const wxString &name) {
  // CreateControls runs as a callback because it takes addresses inside *m_options, which has to
  // be set by then.
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, true, [this] { CreateControls(); });
}

void ColorMappingWindow::CreateControls() {
  // With three arguments the first is the column count, so the two boxes stand side by side.
  auto *top = new wxFlexGridSizer(2, 0, 0);

  auto *mapping = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, L"Color Mapping"), wxVERTICAL);
  top->Add(mapping, 0, wxEXPAND | wxALL, 5);
  auto *typeRow = new wxBoxSizer(wxHORIZONTAL);
  mapping->Add(typeRow);
  typeRow->Add(label(this, wxID_STATIC, wxGetTranslation(L"Type")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // The type is stored in the color mapping parameters, whereas the two multipliers below are
  // stored in frameData.
  typeRow->Add(choice(this, ID_TYPE, TypeNames(), &m_options->params.colorMapping.type), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto *values = new wxFlexGridSizer(2, 2, 5, 5);
  mapping->Add(values, 0, wxALL, 5);
  values->Add(label(this, ID_FIRST_LABEL, wxGetTranslation(L"Dark Multiplier")), 0, wxALIGN_CENTER_VERTICAL);
  // One field serves several meanings: for types 4 to 6 the same darkMult value is shown under the
  // caption "Multiplier".
  values->Add(floatSpin(this, ID_FIRST_VALUE, &m_options->frameData.darkMult, -100000.0f, 100000.0f, 0.1f, 0.1f,
                        wxSize(60, -1)));
  const wxString bright = wxGetTranslation(L"Bright Multiplier");
  wxStaticText *secondLabel = label(this, ID_SECOND_LABEL, bright);
  // Wide enough for the longest label, so that renaming moves nothing.
  const wxSize fixed((secondLabel->GetCharWidth() - 1) * static_cast<int>(bright.length()), -1);
  secondLabel->SetSize(fixed);
  // The sizer works from the minimum size, so SetSize alone would not hold the width through a
  // later Layout.
  secondLabel->SetMinSize(fixed);
  values->Add(secondLabel, 0, wxALIGN_CENTER_VERTICAL);
  values->Add(floatSpin(this, ID_SECOND_VALUE, &m_options->frameData.brightMult, -100000.0f, 100000.0f, 0.1f, 0.1f,
                        wxSize(60, -1)));

  auto *switches = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxEmptyString), wxVERTICAL);
  top->Add(switches, 0, wxEXPAND | wxALL, 5);
  auto &mappingParams = m_options->params.colorMapping;
  switches->Add(
      check(this, ID_AFFECT_BACKGROUND, wxGetTranslation(L"Affect Background"), &mappingParams.affect_background,
            wxGetTranslation(L"Enable if color mapping should affect the background")),
      0, wxALL, 5);
  switches->Add(check(this, ID_CLAMP_OUTPUT, wxGetTranslation(L"Clamp Output"), &mappingParams.clamp_output,
                      wxGetTranslation(L"Enable if colors should be clamped after applying color mapping")),
                0, wxALL, 5);
  switches->Add(check(this, ID_SUBPIXEL, wxGetTranslation(L"Sub-pixel"), &mappingParams.subpixel_mapping,
                      wxGetTranslation(L"True if the color mapping should be applied on a sub-pixel level")),
                0, wxALL, 5);
  SetSizer(top);
}

bool ColorMappingWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  // The base transfer has to come first, since UpdateLabels reads the selection from the combo box
  // and not from the options.
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  UpdateLabels();
  return result;
}

void ColorMappingWindow::UpdateLabels() {
  // The cast also yields null when the control is missing, in which case the captions stay as they
  // are.
  auto *type = dynamic_cast<wxComboBox *>(FindWindow(ID_TYPE));
  wxWindow *first = FindWindow(ID_FIRST_LABEL);
  wxWindow *second = FindWindow(ID_SECOND_LABEL);
  if (!type || !first || !second) return;
  wxScopedFreeze freeze(this);
  const int selection = type->GetSelection();
  const wchar_t *firstText = L"Dark Multiplier";
  const wchar_t *secondText = L"Bright Multiplier";
  // Positions in TypeNames: 4 is "Gamma Correction", 5 is "Intensity Gamma" and 6, below, is
  // "Reinhard". Types 0 to 3, and -1 for no selection, keep the default captions. Inserting a name
  // earlier in the list would shift these numbers.
  if (selection == 4 || selection == 5) {
    firstText = L"Multiplier";
    secondText = L"Inverse Gamma";
  } else if (selection == 6) {
    firstText = L"Multiplier";
    secondText = L"Burn Value";
  }
  first->SetLabel(wxGetTranslation(firstText));
  second->SetLabel(wxGetTranslation(secondText));
  // The new captions can differ in length, so the sizers are run again.
  Layout();
}

void ColorMappingWindow::OnType(wxCommandEvent &event) {
  // Only the captions change here; the stored values of the two multipliers are left untouched
  // when the type changes.
  UpdateLabels();
  // Skip lets the event continue to other handlers, which would not see it otherwise.
  event.Skip();
}
