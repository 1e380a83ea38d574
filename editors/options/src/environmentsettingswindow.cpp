// The "Environment" panel of the options editor.
#include "options/environmentsettingswindow.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/windowutils.h"
#include "options/optionseditor.h"
#include "texture/textureeditor.h"

namespace {

// The upper limit of the multiplier fields; the literal rounds to the largest finite float, so in
// practice only the lower limit of 0 restricts the user.
constexpr float kLargestFloat = 3.4028235e38f;
constexpr long kTextureEditorStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

// The images of an active row's texture button, shared by every window and
// reloaded whenever one is made.
wxBitmap& emptySlotImage() {
  // A function-local static is built at the first call, so no bitmap object is constructed during
  // program start, before the GUI toolkit is up. The reference returned lets Create replace the
  // image in place.
  static wxBitmap image;
  return image;
}
wxBitmap& filledSlotImage() {
  static wxBitmap image;
  return image;
}

// The texts are kept untranslated, because a compile-time table cannot follow the language chosen
// at run time; CreateControls translates them. A null tooltip means that the row has none.
struct RowTexts {
  const wchar_t* text;
  const wchar_t* tooltip;
};
// Indexed by row number, so the order must match the Row values and the multipliers array in
// CreateControls.
constexpr RowTexts kRowTexts[EnvironmentSettingsWindow::kRowCount] = {
    {L"GI (Skylight)", nullptr},
    {L"Background",
     L"Set the background environment for the scene - by default this will also be used for the "
     L"reflection/refraction environment"},
    {L"Reflection",
     L"Enable this to specify a reflection environment - by default the background environment would be used for "
     L"reflection/refraction"},
    {L"Refraction", nullptr},
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(EnvironmentSettingsWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(EnvironmentSettingsWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(ID_GI_ON, EnvironmentSettingsWindow::OnSwitch)
  EVT_CHECKBOX(ID_BACKGROUND_ON, EnvironmentSettingsWindow::OnSwitch)
  EVT_CHECKBOX(ID_REFLECTION_ON, EnvironmentSettingsWindow::OnSwitch)
  EVT_CHECKBOX(ID_REFRACTION_ON, EnvironmentSettingsWindow::OnSwitch)
  EVT_BUTTON(ID_GI_COLOR, EnvironmentSettingsWindow::OnColorButton)
  EVT_BUTTON(ID_BACKGROUND_COLOR, EnvironmentSettingsWindow::OnColorButton)
  EVT_BUTTON(ID_REFLECTION_COLOR, EnvironmentSettingsWindow::OnColorButton)
  EVT_BUTTON(ID_REFRACTION_COLOR, EnvironmentSettingsWindow::OnColorButton)
  EVT_BUTTON(ID_GI_TEXTURE, EnvironmentSettingsWindow::OnTextureButton)
  EVT_BUTTON(ID_BACKGROUND_TEXTURE, EnvironmentSettingsWindow::OnTextureButton)
  EVT_BUTTON(ID_REFLECTION_TEXTURE, EnvironmentSettingsWindow::OnTextureButton)
  EVT_BUTTON(ID_REFRACTION_TEXTURE, EnvironmentSettingsWindow::OnTextureButton)
wxEND_EVENT_TABLE()
// clang-format on

EnvironmentSettingsWindow::EnvironmentSettingsWindow(TavLumoCore::AllOptions* options, wxWindow* parent,
                                                     wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                                     const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

// The three steps before CreateControls matter in their order only in that the images must be
// loaded first: the texture buttons are constructed with one of them.
bool EnvironmentSettingsWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                                       const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, false, [this] {
    // Null when no OptionsEditor encloses this window; NotifyFrame then does nothing.
    m_frame = dynamic_cast<OptionsEditor*>(wxFindParentOfClass(GetParent(), wxCLASSINFO(OptionsEditor)));
    emptySlotImage() = OptionsEditor::GetDataBitmap("t2.png");
    filledSlotImage() = OptionsEditor::GetDataBitmap("t.png");
    CreateControls();
  });
}

// Maps a row to pointers into the options, so writing through them changes the options themselves
// even though the method is const. The multiplier given here belongs to the texture; the one shown
// in the row's spin control is a separate field, bound in CreateControls. The refraction row is
// served by the default branch.
EnvironmentSettingsWindow::RowFields EnvironmentSettingsWindow::Fields(Row row) const {
  TavLumoCore::AllOptions& o = *m_options;
  switch (row) {
    case GIRow:
      return {&o.giEnvOverride, &o.giColor, &o.giTexture, &o.giTexMultiplier};
    case BackgroundRow:
      return {&o.bgEnvOverride, &o.bgColor, &o.bgTexture, &o.bgTexMultiplier};
    case ReflectionRow:
      return {&o.reflectEnvOverride, &o.reflectColor, &o.reflectTexture, &o.reflectTexMultiplier};
    default:
      return {&o.refractEnvOverride, &o.refractColor, &o.refractTexture, &o.refractTexMultiplier};
  }
}

void EnvironmentSettingsWindow::CreateControls() {
  TavLumoCore::AllOptions& o = *m_options;
  // The environment multipliers in row order. They are not part of RowFields because the spin
  // controls are bound to them directly and UpdateRow needs only to enable or disable those
  // controls.
  float* const multipliers[kRowCount] = {&o.giEnvMultiplier, &o.bgEnvMultiplier, &o.reflectEnvMultiplier,
                                         &o.refractEnvMultiplier};

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxFlexGridSizer(2);
  top->Add(columns);
  wxFlexGridSizer* grid = nullptr;
  for (int r = 0; r < kRowCount; ++r) {
    const Row row = Row(r);
    // Every second row opens a new box, and `grid` then points to that box's grid: rows 0 and 1
    // share the first box, rows 2 and 3 the second. Row 0 sets the pointer before its first use.
    if (r % 2 == 0) {
      auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, wxEmptyString), wxVERTICAL);
      columns->Add(box);
      grid = new wxFlexGridSizer(2, 4, 5, 5);
      // Clear of the box's frame: the texture buttons would cover its edge.
      box->Add(grid, 0, wxALL, 3);
    }
    const RowTexts& texts = kRowTexts[r];
    // The second argument of ControlId is the column: 0 the switch, 1 the colour, 2 the
    // multiplier, 3 the texture. UpdateRow finds the controls again by these numbers.
    grid->Add(BoundControls::check(this, ControlId(row, 0), wxGetTranslation(texts.text), Fields(row).on,
                                   texts.tooltip ? wxGetTranslation(texts.tooltip) : wxString()),
              0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxButton(this, ControlId(row, 1), wxEmptyString, wxDefaultPosition, wxSize(40, 20)), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(BoundControls::floatSpin(this, ControlId(row, 2), multipliers[r], 0.0f, kLargestFloat, 1.0f, 1.0f,
                                       wxSize(60, -1)),
              0, wxALIGN_CENTER_VERTICAL);
    // The empty image is just a start value; UpdateRow picks the right one at the next transfer.
    grid->Add(new wxBitmapButton(this, ControlId(row, 3), emptySlotImage(), wxDefaultPosition, wxDefaultSize,
                                 wxBU_EXACTFIT),
              0, wxALIGN_CENTER_VERTICAL);
  }
  SetSizer(top);
}

// ---------------------------------------------------------------------------
// Transfer and rows

bool EnvironmentSettingsWindow::TransferDataToWindow() {
  // Button colours, images and the enabled states come straight from the options through
  // UpdateRow. The base class call then fills the controls that carry validators. The freeze holds
  // back repainting until both are done.
  wxScopedFreeze freeze(this);
  UpdateGIRow();
  UpdateBackgroundRow();
  UpdateReflectionRow();
  UpdateRefractionRow();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

void EnvironmentSettingsWindow::UpdateGIRow() { UpdateRow(GIRow); }
void EnvironmentSettingsWindow::UpdateBackgroundRow() { UpdateRow(BackgroundRow); }
void EnvironmentSettingsWindow::UpdateReflectionRow() { UpdateRow(ReflectionRow); }
void EnvironmentSettingsWindow::UpdateRefractionRow() { UpdateRow(RefractionRow); }

// The GI row needs two switches: its own and the global illumination one. With giEnvOverride at 1
// and gi.on at 0 it counts as inactive.
bool EnvironmentSettingsWindow::IsRowActive(Row row) const {
  if (*Fields(row).on == 0) return false;
  return row != GIRow || m_options->params.gi.on != 0;
}

// Brings one row in line with the options without changing them. It does nothing unless all four
// controls exist, so it never leaves a row half updated.
void EnvironmentSettingsWindow::UpdateRow(Row row) {
  wxScopedFreeze freeze(this);
  wxWindow* check = FindWindow(ControlId(row, 0));
  wxWindow* color = FindWindow(ControlId(row, 1));
  wxWindow* multiplier = FindWindow(ControlId(row, 2));
  auto* texture = dynamic_cast<wxBitmapButton*>(FindWindow(ControlId(row, 3)));
  if (!check || !color || !multiplier || !texture) return;

  const RowFields fields = Fields(row);
  const bool active = IsRowActive(row);
  // The switch must stay usable while its row is off, or the row could not be turned on again.
  // Only the GI switch is greyed out, when global illumination itself is off.
  check->Enable(row != GIRow || m_options->params.gi.on != 0);

  // An inactive row shows the system's window colour in place of its own; the stored colour is
  // left alone and returns when the row becomes active.
  wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  if (active) TavLumoCore::setWxColour(*fields.color, background);
  color->SetBackgroundColour(background);
  color->Refresh();

  // Whether a texture is set stays visible in an inactive row too, which makes four images: filled
  // or empty, each in a normal and an "off" form. Only the normal ones are shared.
  const bool filled = *fields.texture != nullptr;
  if (active) texture->SetBitmapLabel(filled ? filledSlotImage() : emptySlotImage());
  else texture->SetBitmapLabel(OptionsEditor::GetDataBitmap(filled ? "t-off.png" : "t2-off.png"));
  texture->Refresh();

  color->Enable(active);
  multiplier->Enable(active);
  texture->Enable(active);
}

void EnvironmentSettingsWindow::NotifyFrame() {
  if (m_frame) m_frame->OptionsChanged();
}

// ---------------------------------------------------------------------------
// Handlers

void EnvironmentSettingsWindow::OnSwitch(wxCommandEvent& event) {
  // Reverses ControlId: ids run in steps of four per row from ID_GI_ON. Offsets 8 to 11, for
  // example, all give 8 / 4 = 2, the reflection row. New ids must not break this spacing.
  const Row row = Row((event.GetId() - ID_GI_ON) / 4);
  {
    // The flag has to be in the options before the transfer, which reads it to decide what is
    // enabled. The block ends the freeze before the frame is told of the change.
    wxScopedFreeze freeze(this);
    *Fields(row).on = event.IsChecked() ? 1 : 0;
    TransferDataToWindow();
  }
  NotifyFrame();
}

void EnvironmentSettingsWindow::OnColorButton(wxCommandEvent& event) { OnPickColor(Row((event.GetId() - ID_GI_ON) / 4)); }

void EnvironmentSettingsWindow::OnTextureButton(wxCommandEvent& event) {
  OnEditTexture(Row((event.GetId() - ID_GI_ON) / 4));
}

void EnvironmentSettingsWindow::OnPickColor(Row row) {
  // A reference into the options, so the colour picked needs no separate store. When the dialog is
  // cancelled, neither the button nor the frame is touched.
  LmUtils::Color& colour = *Fields(row).color;
  if (!TavLumoCore::getColorDialog()->PickColor(this, colour, colour)) return;
  // The button can be clicked only while its row is active, so the picked colour is shown without
  // asking IsRowActive.
  wxWindow* button = FindWindow(ControlId(row, 1));
  if (!button) return;
  wxColour background;
  TavLumoCore::setWxColour(colour, background);
  button->SetBackgroundColour(background);
  button->Refresh();
  NotifyFrame();
}

// Runs the texture editor as a modal dialog on the row's texture and its multiplier. Each early
// return leaves both option fields unassigned; they are written only after the user confirms with
// OK.
void EnvironmentSettingsWindow::OnEditTexture(Row row) {
  auto* button = dynamic_cast<wxBitmapButton*>(FindWindow(ControlId(row, 3)));
  if (!button) return;
  TextureEditorSmartPtr editor(TextureEditor::CreateInstance());
  if (!editor) return;  // no factory installed: there is no editor to show
  if (!editor->Create(this, "Lumo -- Texture Editor", wxID_ANY, wxDefaultPosition, TextureEditor::LastSize(),
                      kTextureEditorStyle, "TextureEditor"))
    return;
  const RowFields fields = Fields(row);
  editor->SetTexture(*fields.texture, *fields.textureMultiplier);
  if (editor->ShowModal() != wxID_OK) return;
  *fields.texture = editor->GetTexture();
  *fields.textureMultiplier = editor->GetMultiplier();
  // The texture may have been removed in the editor, leaving a null pointer and so the empty
  // image. The "off" images are not needed, as only an active row's button can be clicked.
  button->SetBitmapLabel(*fields.texture ? filledSlotImage() : emptySlotImage());
  button->Refresh();
  NotifyFrame();
}
