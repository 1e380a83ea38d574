/*
 * Edits the rotation, repeat, offset and mirror parts of a transform on three property pages that
 * differ in which parts they show. Each page keeps one set of components, and validators tie its
 * controls directly to the fields of that set. SetComponents() fills the set and pushes it to the
 * controls; GetComponents() and GetTransform() validate, pull the controls back and then hand out
 * the result. Angles pass through a spin control of their own, which wraps loaded values into one
 * turn but limits typed ones. The controls exist once Create() has succeeded, so load values after
 * that.
 */
#include "texture/transformproppage.h"

#include <wx/intl.h>

#include <cmath>

using TavLumoCore::TransformComponents;

namespace {

constexpr float kMaxFloat = 3.4028235e38f;
constexpr int kNumberWidth = 60;

}  // namespace

// ---- Rotation control

wxIMPLEMENT_DYNAMIC_CLASS(RotationSpinCtrl, wxFloatSpinCtrl);

RotationSpinCtrl::RotationSpinCtrl(wxWindow* parent, wxWindowID id, const wxSize& size) {
  // The range reaches just below 360 so that a loaded angle such as 359.5
  // is shown as it is; typing clamps to kTypedMax.
  Create(parent, id, 0.0f, std::nextafter(360.0f, 0.0f), 0.0f, 1.0f, wxDefaultPosition, size, wxSP_ARROW_KEYS,
         "wxFloatSpinCtrl");
}

// Maps an angle into the range from 0 up to, but not including, 360: 725 becomes 5, and -90 stays
// -90 after fmod and then becomes 270. Infinity and NaN become 0.
float RotationSpinCtrl::Wrap(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  float wrapped = std::fmod(degrees, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  // A tiny negative angle rounds up to 360 when moved into range.
  return wrapped >= 360.0f ? 0.0f : wrapped;
}

void RotationSpinCtrl::SetAngle(float degrees) {
  // While this flag is set, a GetAngle() call made from within SetValue() skips the clamp, which
  // would otherwise compare the new text with the old m_loadedText.
  m_loading = true;
  SetValue(Wrap(degrees));
  m_loading = false;
  // Recorded after SetValue() so that it holds the text as the control formats it. ClampTyped()
  // treats text equal to this as untouched.
  m_loadedText = GetTextCtrl() ? GetTextCtrl()->GetValue() : wxString();
}

// Applies the typed limit first, so text that was never confirmed by Enter or a focus change is
// limited as well.
float RotationSpinCtrl::GetAngle() {
  if (!m_loading) ClampTyped();
  return GetValue();
}

void RotationSpinCtrl::ClampTyped() {
  if (!GetTextCtrl()) return;
  const wxString text = GetTextCtrl()->GetValue();
  float typed = 0.0f;
  // Text that still equals the loaded one is left alone, so a loaded angle above kTypedMax
  // survives an unedited round trip. Text that does not parse is also left as it is. The order of
  // the tests matters: typed is meaningful once ParseFloat() has succeeded. Just the upper end is
  // checked here; the lower end is the control's range.
  if (text != m_loadedText && wxSpinText::ParseFloat(text, typed) && typed > kTypedMax) SetValue(kTypedMax);
}

void RotationSpinCtrl::OnUp() {
  // The base class makes the step, so the clamp has to follow it. A step changes the text and thus
  // counts as an edit, even on a loaded angle.
  wxFloatSpinCtrl::OnUp();
  ClampTyped();
}

void RotationSpinCtrl::OnDown() {
  wxFloatSpinCtrl::OnDown();
  ClampTyped();
}

void RotationSpinCtrl::OnEnter(wxCommandEvent& event) {
  // Here the clamp comes first, so that the base handler already works with the limited value;
  // OnFocusLost() does the same.
  ClampTyped();
  wxFloatSpinCtrl::OnEnter(event);
}

void RotationSpinCtrl::OnFocusLost(wxFocusEvent& event) {
  ClampTyped();
  wxFloatSpinCtrl::OnFocusLost(event);
}

// Loads through SetAngle() rather than a plain SetValue(), so the angle is wrapped and its text
// remembered. With another kind of window or no field, the base validator does the work.
bool RotationValidator::TransferToWindow() {
  auto* spin = dynamic_cast<RotationSpinCtrl*>(GetWindow());
  if (!spin || !m_angle) return wxFloatSpinValidator::TransferToWindow();
  spin->SetAngle(*m_angle);
  return true;
}

// Writes the wrapped angle back: a field of -90 is shown as 270 and stored as 270, even if the
// user changes nothing.
bool RotationValidator::TransferFromWindow() {
  auto* spin = dynamic_cast<RotationSpinCtrl*>(GetWindow());
  if (!spin || !m_angle) return wxFloatSpinValidator::TransferFromWindow();
  *m_angle = spin->GetAngle();
  return true;
}

// ---- Shared page part

wxIMPLEMENT_ABSTRACT_CLASS(TransformComponentsPage, BaseTransformPropPage);

// Validation runs before the transfer, so input that fails it reaches no field. On failure out
// keeps its old value.
bool TransformComponentsPage::GetComponents(TransformComponents& out) {
  if (!Validate() || !TransferDataFromWindow()) return false;
  out = components;
  return true;
}

// Reads the controls as GetComponents() does, then builds the transform from the refreshed
// components.
bool TransformComponentsPage::GetTransform(LmUtils::Transform& out) {
  if (!Validate() || !TransferDataFromWindow()) return false;
  out = components.getTransform();
  return true;
}

bool TransformComponentsPage::SetComponents(const TransformComponents& in) {
  // The validators read from this member, so it must be assigned before the transfer. It keeps the
  // new values even when the result is false.
  components = in;
  return TransferDataToWindow() && Validate();
}

// The range covers every finite float, negative ones included. The initial value is what the
// control is created with; the field's value replaces it on the transfer to the window.
wxFloatSpinCtrl* TransformComponentsPage::AddNumber(wxSizer* sizer, wxWindowID id, float initial, float step,
                                                    float* field) {
  auto* spin = new wxFloatSpinCtrl(this, id, -kMaxFloat, kMaxFloat, initial, step, wxDefaultPosition,
                                   wxSize(kNumberWidth, -1), wxSP_ARROW_KEYS, "wxFloatSpinCtrl");
  // SetValidator() keeps a clone, so a temporary is enough. The field it points to must outlive
  // the control, which holds here because callers pass members of the page.
  spin->SetValidator(wxFloatSpinValidator(field));
  sizer->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  return spin;
}

RotationSpinCtrl* TransformComponentsPage::AddRotation(wxSizer* sizer, wxWindowID id, float* field) {
  auto* spin = new RotationSpinCtrl(this, id, wxSize(kNumberWidth, -1));
  spin->SetValidator(RotationValidator(field));
  sizer->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  return spin;
}

// The field is a 32-bit integer, not a bool, hence the Int32 mode of the validator.
wxCheckBox* TransformComponentsPage::AddMirror(wxSizer* sizer, wxWindowID id, int32_t* field) {
  auto* box = new wxCheckBox(this, id, wxGetTranslation("Mirror"), wxDefaultPosition, wxDefaultSize, 0,
                             wxBoolValidator(field, wxBoolValidator::Int32), "check");
  sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL);
  return box;
}

wxStaticText* TransformComponentsPage::AddLabel(wxSizer* sizer, const wxString& text, const wxString& tooltip) {
  auto* label = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
  if (!tooltip.empty()) label->SetToolTip(tooltip);
  sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  return label;
}

// ---- Map-channel transform: u, v and one rotation

wxIMPLEMENT_DYNAMIC_CLASS(TextureTransformPropPage, TransformComponentsPage);

TextureTransformPropPage::TextureTransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                   const wxSize& size, long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

// Works as the second step after default construction, or is called by the full constructor. The
// base window must exist before CreateControls(), which uses it as parent; if it fails, no
// controls are made.
bool TextureTransformPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                      long style, const wxString& name) {
  if (!BaseTransformPropPage::Create(parent, id, pos, size, style, name)) return false;
  CreateControls();
  Layout();
  return true;
}

// Binds repeat, offset and mirror of axes 0 and 1, and the rotation about axis 2, which turns
// within the u-v plane. The remaining components have no control here and come back from
// GetComponents() as they were loaded.
void TextureTransformPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 4, 5, 5);
  grid->AddSpacer(0);
  AddLabel(grid, wxGetTranslation("Repeat"));
  AddLabel(grid, wxGetTranslation("Offset"));
  grid->AddSpacer(0);
  const char* rows[] = {"u", "v"};
  for (int axis = 0; axis < 2; ++axis) {
    // Each row takes three consecutive ids: u uses ID_REPEAT_U + 0 to 2, v uses + 3 to 5. The id
    // list must keep the order repeat, offset, mirror.
    const int first = ID_REPEAT_U + 3 * axis;
    AddLabel(grid, rows[axis]);
    AddNumber(grid, first, 0.0f, 1.0f, &components.scale[axis]);
    AddNumber(grid, first + 1, 0.0f, 1.0f, &components.offset[axis]);
    AddMirror(grid, first + 2, &components.mirror[axis]);
  }
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  auto* rotation = new wxBoxSizer(wxHORIZONTAL);
  AddLabel(rotation, wxGetTranslation("Rotation"));
  rotation->AddSpacer(5);
  AddRotation(rotation, ID_ROTATION, &components.rotation[2]);
  top->Add(rotation, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(top);
  top->Fit(this);
}

// ---- Planar world and object transform: x, y, z

wxIMPLEMENT_DYNAMIC_CLASS(TransformPropPage, TransformComponentsPage);

TransformPropPage::TransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool TransformPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name) {
  if (!BaseTransformPropPage::Create(parent, id, pos, size, style, name)) return false;
  CreateControls();
  Layout();
  return true;
}

void TransformPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // With three arguments the sizer takes columns, vertical gap and horizontal gap: five columns,
  // with rows added as needed. The header below must fill exactly five cells, spacers included, or
  // the later rows shift.
  auto* grid = new wxFlexGridSizer(5, 5, 10);
  grid->AddSpacer(0);
  AddLabel(grid, wxGetTranslation("Rotate"), wxGetTranslation("Choose angle to rotate in degrees"));
  AddLabel(grid, wxGetTranslation("Repeat"), wxGetTranslation("Choose how to tile"));
  AddLabel(grid, wxGetTranslation("Offset"), "Choose the offset");
  grid->AddSpacer(0);
  const char* rows[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // Four ids are used per row, first to first + 3, so ID_ROW_STEP must be at least 4 to keep the
    // rows' ids apart.
    const int first = ID_ROTATE_X + ID_ROW_STEP * axis;
    AddLabel(grid, rows[axis]);
    AddRotation(grid, first, &components.rotation[axis]);
    // The z repeat starts at 0 and steps by tenths.
    AddNumber(grid, first + 1, axis < 2 ? 1.0f : 0.0f, axis < 2 ? 1.0f : 0.1f, &components.scale[axis]);
    AddNumber(grid, first + 2, 0.0f, 1.0f, &components.offset[axis]);
    AddMirror(grid, first + 3, &components.mirror[axis]);
  }
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
  SetSizer(top);
  top->Fit(this);
}

// ---- Environment transform: horizontal and vertical

wxIMPLEMENT_DYNAMIC_CLASS(EnvTransformPropPage, TransformComponentsPage);

EnvTransformPropPage::EnvTransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool EnvTransformPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                  long style, const wxString& name) {
  if (!BaseTransformPropPage::Create(parent, id, pos, size, style, name)) return false;
  CreateControls();
  Layout();
  return true;
}

// Offsets, the rotation and mirror of axis 1 and the repeat of axis 2 have no control here and
// keep their loaded values.
void EnvTransformPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 4, 5, 5);
  grid->AddSpacer(0);
  AddLabel(grid, wxGetTranslation("Rotation"));
  AddLabel(grid, wxGetTranslation("Repeat"));
  grid->AddSpacer(0);
  // Horizontal turns about z and repeats along u; vertical turns about x
  // and repeats along v.
  AddLabel(grid, wxGetTranslation("Horizontal"));
  AddRotation(grid, ID_H_ROTATION, &components.rotation[2]);
  AddNumber(grid, ID_H_REPEAT, 1.0f, 1.0f, &components.scale[0]);
  // The mirror shares its index with the rotation of its row, not with the repeat: 2 here beside
  // scale[0], and 0 in the vertical row beside scale[1].
  AddMirror(grid, ID_H_MIRROR, &components.mirror[2]);
  AddLabel(grid, wxGetTranslation("Vertical"));
  AddRotation(grid, ID_V_ROTATION, &components.rotation[0]);
  AddNumber(grid, ID_V_REPEAT, 1.0f, 1.0f, &components.scale[1]);
  AddMirror(grid, ID_V_MIRROR, &components.mirror[0]);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(top);
  top->Fit(this);
}
