/*
 * Shows and edits a material's tracing options on a fold panel page. The page keeps a working
 * MaterialOptions record, and most controls are bound to the address of one of its fields, so the
 * window's data transfer moves values between the two. SetOptions copies a record in and shows it;
 * GetOptions validates, reads the controls back and copies the record out. The "exclude all" box
 * is bound to no field: the two transfer overrides carry it by hand, and it also decides whether
 * the optimization box can be used.
 */
#include "lumome/optionsproppage.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include "coregui/windowutils.h"
#include "lumome/textureslot.h"

namespace LumoME {

// Gives every field touched here its default, including the excluded objects list, which has no
// control on this page. Create calls it before the controls exist, so the first display shows
// these values.
void MaterialOptions::reset() {
  cutoff = 0.001f;
  traceReflections = 1;
  traceRefractions = 1;
  doubleSided = 1;
  reflectOnBackside = 1;
  disableVolumeFog = 0;
  alphaContribution = 1.0f;
  excludedObjects.clear();
  excludeAll = 0;
  optimizeObjectExclusion = 1;
}

wxIMPLEMENT_DYNAMIC_CLASS(OptionsPropPage, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(OptionsPropPage, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(OptionsPropPage::ID_EXCLUDE_ALL, OptionsPropPage::OnExcludeAll)
wxEND_EVENT_TABLE()
    // clang-format on

    bool OptionsPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                 const wxString &name) {
  // Has to come before CreateControls, which ends by showing the record.
  options.reset();
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  {
    wxScopedFreeze freeze(this);
    CreateControls();
  }
  GetSizer()->Fit(this);
  Centre();
  return true;
}

// The rows receive pointers into `options`, so the record must stay at the same address as long as
// the controls live. SetOptions respects this by assigning into the record instead of replacing
// it.
void OptionsPropPage::CreateControls() {
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  // Two columns; the rows follow from the items.
  auto *grid = new wxFlexGridSizer(0, 2, 5, 5);

  const char *const kTraceReflectionsTip =
      "if this is off, reflections will not be traced. Note that when this is off, the diffuse color will not be "
      "dimmed by the reflection color, as would happen normally.";
  const char *const kDoubleSidedTip =
      "if this is true, Lumo will flip the normal for back-facing surfaces with this material. Otherwise, the "
      "lighting on the \"outer\" side of the material will be computed always. You can use this to achieve a fake "
      "translucent effect for thin objects like paper.";
  const char *const kTraceRefractionsTip = "if this is off, refractions will not traced.";
  const char *const kBacksideTip =
      "if this is true, reflections will be computed for back-facing surfaces too. Note that this affects total "
      "internal reflections too (when refractions are computed).";
  const char *const kVolumeFogTip =
      "Check this if you would like to disable volume fog for this material. You would generally want to do this "
      "if you want multiple refraction layers each with individual IORs.";
  const char *const kCutoffTip =
      "this is a threshold below which reflections/refractions will not be traced. Lumo tries to estimate the "
      "contribution of reflections/refractions to the image, and if it is below this threshold, these effects are "
      "not computed. Do not set this to 0.0 as it may cause excessively long render times in some cases.";

  using Row = SlotControl;
  wxWindow *traceReflections = createSlotControl(
      this, Row::MakeCheck(ID_TRACE_REFLECTIONS, "Trace Reflections", &options.traceReflections, kTraceReflectionsTip));
  wxWindow *doubleSided =
      createSlotControl(this, Row::MakeCheck(ID_DOUBLE_SIDED, "Double-Sided", &options.doubleSided, kDoubleSidedTip));
  wxWindow *traceRefractions = createSlotControl(
      this, Row::MakeCheck(ID_TRACE_REFRACTIONS, "Trace Refractions", &options.traceRefractions, kTraceRefractionsTip));
  wxWindow *backside = createSlotControl(
      this, Row::MakeCheck(ID_REFLECT_ON_BACKSIDE, "Reflect on Backside", &options.reflectOnBackside, kBacksideTip));
  wxWindow *volumeFog = createSlotControl(this, Row::MakeCheck(ID_DISABLE_VOLUME_FOG, "Disable Volume Fog",
                                                               &options.disableVolumeFog, kVolumeFogTip, false));

  // Label and spin control share a grid of their own so that together they fill one cell of the
  // two-column grid.
  auto *cutoffGrid = new wxFlexGridSizer(1, 2, 5, 5);
  cutoffGrid->Add(createSlotControl(this, Row::MakeLabel("Cutoff", kCutoffTip, ID_LABEL)), 0, wxALIGN_CENTER_VERTICAL);
  // Both spin controls on this page use ID_SPIN, so looking one up by id cannot tell them apart.
  // Their values travel through the bound fields instead.
  cutoffGrid->Add(createSlotControl(this, Row::MakeFloatSpin(ID_SPIN, &options.cutoff, 0.0f, 1.0f, 0.0f, 0.05f)), 0,
                  wxALIGN_CENTER_VERTICAL);
  wxWindow *alphaLabel = createSlotControl(this, Row::MakeLabel("Alpha Contribution", "", ID_LABEL));
  wxWindow *alpha =
      createSlotControl(this, Row::MakeFloatSpin(ID_SPIN, &options.alphaContribution, 0.0f, 1.0f, 1.0f, 0.05f));

  const int flags = wxALIGN_CENTER_VERTICAL | wxALL;
  // The order of these calls is the layout, left to right and then down: reflections beside
  // double-sided, refractions beside backside, cutoff beside volume fog, and the alpha label
  // beside its value.
  grid->Add(traceReflections, 0, flags, 5);
  grid->Add(doubleSided, 0, flags, 5);
  grid->Add(traceRefractions, 0, flags, 5);
  grid->Add(backside, 0, flags, 5);
  grid->Add(cutoffGrid, 0, flags, 5);
  grid->Add(volumeFog, 0, flags, 5);
  grid->Add(alphaLabel, 0, flags, 5);
  grid->Add(alpha, 0, flags, 5);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // The null field pointer leaves this box out of the automatic transfer. TransferDataToWindow and
  // TransferDataFromWindow look it up by id and copy options.excludeAll themselves.
  wxWindow *excludeAll = createSlotControl(
      this,
      Row::MakeCheck(ID_EXCLUDE_ALL, "Exclude all objects from reflection/refraction", static_cast<int *>(nullptr),
                     "Enable this if you want objects with this material to ignore everything except\nthe "
                     "environment when tracing reflection and refraction rays. Note that this will cause "
                     "additional ray tracing and can increase render times significantly in some cases",
                     false, false));
  wxWindow *optimize = createSlotControl(
      this, Row::MakeCheck(ID_OPTIMIZE_EXCLUSION, "Optimize object exclusion", &options.optimizeObjectExclusion,
                           "The current optimization shortcut utilized for object exclusion can cause artifacts\n - "
                           "but can also greatly decrease render times when utilizing per-object "
                           "reflection/refraction exclusions",
                           false, false));
  top->Add(excludeAll, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  top->Add(optimize, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // The controls now exist, so this shows the defaults and sets the first enabled state of the
  // optimization box.
  TransferDataToWindow();
}

// Copies the whole record, including the excluded objects that the page does not show, so a later
// GetOptions hands them back unchanged. The result of Validate is not passed on.
void OptionsPropPage::SetOptions(const MaterialOptions &record) {
  wxScopedFreeze freeze(this);
  options = record;
  TransferDataToWindow();
  Validate();
}

// Writes to `out` only when validation and the transfer both succeed; otherwise the caller's
// record keeps its content. There is no return value, so a caller cannot tell the two cases apart
// from the call itself.
void OptionsPropPage::GetOptions(MaterialOptions &out) {
  wxScopedFreeze freeze(this);
  if (Validate() && TransferDataFromWindow()) out = options;
}

// The base class fills the bound controls; the rest is done by hand. Either box may be missing, in
// which case its step is skipped and the result is still the base class's.
bool OptionsPropPage::TransferDataToWindow() {
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  auto *excludeAll = dynamic_cast<wxCheckBox *>(FindWindow(ID_EXCLUDE_ALL));
  wxWindow *optimize = FindWindow(ID_OPTIMIZE_EXCLUSION);
  if (excludeAll) excludeAll->SetValue(options.excludeAll != 0);
  // Optimization only applies to exclusion, so its box follows "exclude all": ticked enables it,
  // unticked greys it while its own value is kept.
  if (excludeAll && optimize) optimize->Enable(excludeAll->GetValue());
  return result;
}

// The box is read even if the base transfer failed, so excludeAll follows the window whatever the
// result says.
bool OptionsPropPage::TransferDataFromWindow() {
  const bool result = wxSizedFoldPanelWindow::TransferDataFromWindow();
  if (auto *excludeAll = dynamic_cast<wxCheckBox *>(FindWindow(ID_EXCLUDE_ALL)))
    options.excludeAll = excludeAll->GetValue() ? 1 : 0;
  return result;
}

// Reads before it writes: the first call saves values typed in other controls and the new tick,
// the second refreshes the optimization box. In the opposite order the old record would overwrite
// both.
void OptionsPropPage::OnExcludeAll(wxCommandEvent &) {
  TransferDataFromWindow();
  TransferDataToWindow();
}

}  // namespace LumoME
