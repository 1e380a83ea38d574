// The "Image Sampler" option window.
#include "options/aasettingswindow.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "coregui/windowutils.h"

using TavLumoCore::AllOptions;
using namespace BoundControls;

wxIMPLEMENT_DYNAMIC_CLASS(AASettingsWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(AASettingsWindow, wxSizedFoldPanelWindow)
  EVT_RADIOBUTTON(ID_FIXED_RATE, AASettingsWindow::OnFixedRate)
  EVT_RADIOBUTTON(ID_ADAPTIVE_DMC, AASettingsWindow::OnAdaptiveDMC)
  EVT_RADIOBUTTON(ID_ADAPTIVE_SUBDIVISION, AASettingsWindow::OnAdaptiveSubdivision)
  EVT_CHECKBOX(ID_NORMALS, AASettingsWindow::OnNormals)
  EVT_CHECKBOX(ID_FILTER_ON, AASettingsWindow::OnFilterOn)
  EVT_COMBOBOX(ID_FILTER_TYPE, AASettingsWindow::OnFilterType)
wxEND_EVENT_TABLE()
    // clang-format on

    const wxArrayString &AASettingsWindow::FilterNames() {
  // Built once, on the first call, so the translated entries keep the language set at that moment.
  // The position in the list is the value stored in aaFilterType: Sinc is 0, Catmull Rom 1,
  // Triangle 3 and Area 5. Reordering or inserting entries would change the meaning of stored
  // options and upset the comparisons with kCatmullRom.
  static const wxArrayString names = [] {
    wxArrayString list;
    list.Add(L"Sinc");
    list.Add(L"Catmull Rom");
    list.Add(L"Lanczos");
    list.Add(wxGetTranslation(L"Triangle"));
    list.Add(wxGetTranslation(L"Box"));
    list.Add(wxGetTranslation(L"Area"));
    return list;
  }();
  return names;
}

AASettingsWindow::AASettingsWindow(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                   const wxSize &size, long style, const wxString &name) {
  Create(options, parent, id, pos, size, style, name);
}

bool AASettingsWindow::Create(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                              const wxSize &size, long style, const wxString &name) {
  // createPanel stores the options in m_options before it runs the lambda, so CreateControls can
  // dereference them. With null options it returns false and no control is made.
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, true, [this] { CreateControls(); });
}

void AASettingsWindow::CreateControls() {
  // The controls below receive the addresses of fields in this object and in m_options, so the
  // options must outlive the window.
  auto &sampler = m_options->params.imageSampler;
  auto *top = new wxBoxSizer(wxVERTICAL);

  auto *samplerGroup =
      new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Image Sampler")), wxVERTICAL);
  top->Add(samplerGroup, 0, wxEXPAND | wxALL, 5);
  auto *radios = new wxBoxSizer(wxHORIZONTAL);
  samplerGroup->Add(radios, 0, wxALL, 3);
  // wxRB_GROUP starts a new group, and the two buttons created after it join because they lack the
  // style. A radio button added for another purpose needs its own wxRB_GROUP, or it would exclude
  // these three.
  radios->Add(new wxRadioButton(this, ID_FIXED_RATE, wxGetTranslation(L"Fixed Rate"), wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP),
              0, wxRIGHT, 5);
  radios->Add(new wxRadioButton(this, ID_ADAPTIVE_DMC, wxGetTranslation(L"Adaptive DMC")), 0, wxRIGHT, 5);
  auto *subdivision = new wxRadioButton(this, ID_ADAPTIVE_SUBDIVISION, wxGetTranslation(L"Adaptive Subdivision"));
  // Stands until the fill at the end of this method selects the stored type. A stored type outside
  // 0 to 2 leaves this button on, and the next write-back then stores 2.
  subdivision->SetValue(true);
  radios->Add(subdivision);

  const int centred = wxALIGN_CENTER_VERTICAL;
  // The settings of the three samplers are stacked in one group and kept as members, because
  // TransferDataToWindow shows the set of the selected sampler and hides the other two.
  m_fixedSizer = new wxBoxSizer(wxHORIZONTAL);
  samplerGroup->Add(m_fixedSizer, 0, wxALL, 3);
  m_fixedSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Subdivs")), 0, centred | wxRIGHT, 5);
  m_fixedSizer->Add(intSpin(this, ID_FIXED_SUBDIVS, &sampler.fixed_subdivs, 1, 10000, 1));

  // Four columns hold two label and control pairs per row, so the noise threshold falls into the
  // second row.
  m_dmcSizer = new wxFlexGridSizer(4, 5, 5);
  samplerGroup->Add(m_dmcSizer, 0, wxALL, 3);
  m_dmcSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Min Subdivs")), 0, centred);
  m_dmcSizer->Add(intSpin(this, ID_DMC_MIN_SUBDIVS, &sampler.dmc_minSubdivs, 1, 10000, 1));
  m_dmcSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Max Subdivs")), 0, centred);
  m_dmcSizer->Add(intSpin(this, ID_DMC_MAX_SUBDIVS, &sampler.dmc_maxSubdivs, 1, 10000, 1));
  m_dmcSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Noise Threshold")), 0, centred);
  m_dmcSizer->Add(floatSpin(this, ID_DMC_THRESHOLD, &sampler.dmc_threshold, 0.0f, 1.0f, 0.01f, 0.0f));

  m_subdivisionSizer = new wxFlexGridSizer(4, 5, 5);
  samplerGroup->Add(m_subdivisionSizer, 0, wxALL, 3);
  m_subdivisionSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Min rate")), 0, centred);
  m_subdivisionSizer->Add(intSpin(this, ID_MIN_RATE, &sampler.subdivision_minRate, -3, 8, 1));
  m_subdivisionSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Max rate")), 0, centred);
  m_subdivisionSizer->Add(intSpin(this, ID_MAX_RATE, &sampler.subdivision_maxRate, -3, 8, 1));
  m_subdivisionSizer->Add(label(this, wxID_STATIC, wxGetTranslation(L"Threshold")), 0, centred);
  m_subdivisionSizer->Add(floatSpin(this, ID_THRESHOLD, &sampler.subdivision_threshold, 0.0f, 1000.0f, 0.01f, 0.0f));
  // The check box takes the place of a label; it decides whether the threshold spin added next is
  // enabled.
  m_subdivisionSizer->Add(check(this, ID_NORMALS, wxGetTranslation(L"Normals"), &sampler.subdivision_normals), 0,
                          centred);
  m_subdivisionSizer->Add(
      floatSpin(this, ID_NORMALS_THRESHOLD, &sampler.subdivision_normals_threshold, 0.0f, 1.0f, 0.05f, 0.0f));
  m_subdivisionSizer->Add(check(this, ID_SHOW_SAMPLES, wxGetTranslation(L"Show Samples"), &sampler.showSamples), 0,
                          centred);

  auto *filterGroup =
      new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Antialiasing filter")), wxHORIZONTAL);
  top->Add(filterGroup, 0, wxEXPAND | wxALL, 5);
  filterGroup->Add(check(this, ID_FILTER_ON, wxGetTranslation(L"On"), &m_options->params.filterOn), 0, centred);
  filterGroup->Add(5, 5);
  filterGroup->Add(choice(this, ID_FILTER_TYPE, FilterNames(), &m_options->aaFilterType), 0, centred);
  filterGroup->Add(5, 5);
  filterGroup->Add(5, 5);
  filterGroup->Add(label(this, wxID_STATIC, wxGetTranslation(L"Size")), 0, centred | wxRIGHT, 5);
  filterGroup->Add(floatSpin(this, ID_FILTER_SIZE, &m_options->aaFilterSize, 0.0f, 100.0f, 0.5f, 0.0f), 0, centred);

  // The sizer must be set before the fill, which calls GetSizer()->Show.
  SetSizer(top);
  TransferDataToWindow();
}

bool AASettingsWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  auto *fixed = dynamic_cast<wxRadioButton *>(FindWindow(ID_FIXED_RATE));
  auto *dmc = dynamic_cast<wxRadioButton *>(FindWindow(ID_ADAPTIVE_DMC));
  auto *subdivision = dynamic_cast<wxRadioButton *>(FindWindow(ID_ADAPTIVE_SUBDIVISION));
  wxWindow *size = FindWindow(ID_FILTER_SIZE);
  wxWindow *type = FindWindow(ID_FILTER_TYPE);
  wxWindow *normalsThreshold = FindWindow(ID_NORMALS_THRESHOLD);
  // Everything is looked up before the first change, so a failed call leaves the window as it was.
  if (!m_options || !fixed || !dmc || !subdivision || !size || !type || !normalsThreshold) return false;

  const bool filterOn = m_options->params.filterOn != 0;
  type->Enable(filterOn);
  // The size needs the filter on and a type other than Catmull Rom: with the filter on, Lanczos
  // enables the spin and Catmull Rom disables it.
  size->Enable(filterOn && m_options->aaFilterType != kCatmullRom);
  normalsThreshold->Enable(m_options->params.imageSampler.subdivision_normals != 0);

  const int samplerType = m_options->params.imageSampler.type;
  // The type indexes the arrays below, so a value outside 0 to 2 is skipped and the selection and
  // visible set stay as they are.
  if (samplerType >= 0 && samplerType <= 2) {
    wxRadioButton *radios[] = {fixed, dmc, subdivision};
    wxSizer *sets[] = {m_fixedSizer, m_dmcSizer, m_subdivisionSizer};
    // Setting the value from code sends no radio button event, so this does not lead back into
    // SelectSampler.
    radios[samplerType]->SetValue(true);
    // The sets lie inside the sampler group, not directly in the top sizer, so Show finds them
    // only with the recursive flag. With type 1 the DMC set is shown and the sets at 0 and 2 are
    // hidden.
    for (int i = 0; i < 3; ++i) GetSizer()->Show(sets[i], i == samplerType, true);
  }
  // Show does not rearrange anything by itself; the layout closes the gaps left by the hidden
  // sets.
  Layout();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool AASettingsWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  auto *fixed = dynamic_cast<wxRadioButton *>(FindWindow(ID_FIXED_RATE));
  auto *dmc = dynamic_cast<wxRadioButton *>(FindWindow(ID_ADAPTIVE_DMC));
  if (!m_options || !fixed || !dmc || !FindWindow(ID_ADAPTIVE_SUBDIVISION)) return false;
  // Two buttons are enough to tell the type: neither Fixed Rate nor Adaptive DMC selected gives 2.
  m_options->params.imageSampler.type = fixed->GetValue() ? 0 : dmc->GetValue() ? 1 : 2;
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

void AASettingsWindow::SelectSampler(int type) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  // Stored before the fill, because the fill reads the type from the options to pick the button
  // and the visible set.
  m_options->params.imageSampler.type = type;
  TransferDataToWindow();
}

// The numbers are the stored types and must match the order of the two arrays in
// TransferDataToWindow.
void AASettingsWindow::OnFixedRate(wxCommandEvent &) { SelectSampler(0); }
void AASettingsWindow::OnAdaptiveDMC(wxCommandEvent &) { SelectSampler(1); }
void AASettingsWindow::OnAdaptiveSubdivision(wxCommandEvent &) { SelectSampler(2); }

void AASettingsWindow::OnNormals(wxCommandEvent &event) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  // The flag goes into the options first; the fill derives the enabling of the threshold spin from
  // it.
  m_options->params.imageSampler.subdivision_normals = event.IsChecked() ? 1 : 0;
  TransferDataToWindow();
}

void AASettingsWindow::OnFilterOn(wxCommandEvent &event) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  m_options->params.filterOn = event.IsChecked() ? 1 : 0;
  TransferDataToWindow();
}

void AASettingsWindow::OnFilterType(wxCommandEvent &event) {
  wxWindow *size = FindWindow(ID_FILTER_SIZE);
  if (!m_options || !size) return;
  wxScopedFreeze freeze(this);
  const int index = event.GetInt();
  // Uses the index from the event, since aaFilterType still holds the previous type here. No
  // refill is needed, as the size spin is the one control whose enabling depends on the filter
  // type.
  size->Enable(index != kCatmullRom && m_options->params.filterOn != 0);
  m_options->aaFilterType = index;
}
