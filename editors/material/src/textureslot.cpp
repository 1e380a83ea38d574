/*
 * Builds the rows of controls on the material editor's slot pages and runs the dialogs behind
 * them. SlotControl factories describe widgets as plain data, createSlotControl turns one row into
 * a wx window, and addSlotControls places a list of them in a sizer. TextureSlotPage lays such
 * rows out, finds the windows again by id to repaint them, and writes picked colours and textures
 * back through the caller's references. The ids in the rows must therefore match those later
 * passed to the page.
 */
#include "lumome/textureslot.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "lumome/materialeditor.h"
#include "texture/textureeditor.h"

namespace LumoME {

const char *const kTextureEditorTitle = "Lumo -- Texture Editor";

const char *textureSlotIcon(bool hasTexture, bool on) {
  if (hasTexture) return on ? "t.png" : "t-off.png";
  return on ? "t2.png" : "t2-off.png";
}

// A failed FindWindow result can be passed straight in: the cast yields null for a null pointer as
// well as for a window of another class, and both return false.
bool setTextureSlotIcon(wxWindow *button, bool hasTexture, bool on) {
  auto *bitmapButton = dynamic_cast<wxBitmapButton *>(button);
  if (!bitmapButton) return false;
  bitmapButton->SetBitmapLabel(loadDataBitmap(textureSlotIcon(hasTexture, on)));
  return true;
}

bool paintColourSwatch(wxWindow *swatch, const LmUtils::Color &colour) {
  if (!swatch) return false;
  wxColour shown;
  TavLumoCore::setWxColour(colour, shown);
  swatch->SetBackgroundColour(shown);
  swatch->Refresh();
  return true;
}

// Two empty slots are equal and an empty one differs from a filled one, which is settled before
// either pointer is followed. Asking isEqual in both directions keeps the result independent of
// argument order.
bool sameTexture(const TexturePtr &a, const TexturePtr &b) {
  if (!a || !b) return !a && !b;
  return a->isEqual(b) && b->isEqual(a);
}

// ---------------------------------------------------------------------------
// Widget tables

SlotControl SlotControl::MakeLabel(const char *text, const char *tooltip, int id) {
  SlotControl row;
  row.kind = Label;
  row.id = id;
  row.text = text;
  row.tooltip = tooltip;
  return row;
}

SlotControl SlotControl::MakeSwatch(int id, const char *tooltip) {
  SlotControl row;
  row.kind = Swatch;
  row.id = id;
  row.tooltip = tooltip;
  return row;
}

SlotControl SlotControl::MakeTextureButton(int id, const char *icon, const char *tooltip) {
  SlotControl row;
  row.kind = TextureButton;
  row.id = id;
  row.text = icon;
  row.tooltip = tooltip;
  return row;
}

SlotControl SlotControl::MakeFloatSpin(int id, float *field, float minimum, float maximum, float initial,
                                       float increment) {
  SlotControl row;
  row.kind = FloatSpin;
  row.id = id;
  row.validator = std::make_shared<wxFloatSpinValidator>(field);
  row.minimum = minimum;
  row.maximum = maximum;
  row.initial = initial;
  row.increment = increment;
  return row;
}

// The limits share the float fields of the float spin and are cast back to int in
// createSlotControl. Whole numbers survive that exactly up to 16777216; 16777217 would come back
// as 16777216.
SlotControl SlotControl::MakeIntSpin(int id, int *field, int minimum, int maximum, int initial, int increment) {
  SlotControl row;
  row.kind = IntSpin;
  row.id = id;
  row.validator = std::make_shared<wxSpinCtrlExValidator>(field);
  row.minimum = float(minimum);
  row.maximum = float(maximum);
  row.initial = float(initial);
  row.increment = float(increment);
  return row;
}

// With a null field the row gets no validator, so the check box is left out of the page's data
// transfer.
SlotControl SlotControl::MakeCheck(int id, const char *label, int *field, const char *tooltip, bool translate,
                                   bool translateTip) {
  SlotControl row;
  row.kind = Check;
  row.id = id;
  row.text = label;
  row.tooltip = tooltip;
  row.translate = translate;
  row.translateTip = translateTip;
  if (field) row.validator = std::make_shared<wxBoolValidator>(field);
  return row;
}

SlotControl SlotControl::MakeCheck(int id, const char *label, bool *field, const char *tooltip, bool translate,
                                   bool translateTip) {
  // The cast selects the int overload, since a bare nullptr would fit int and bool pointers
  // equally well. That call attaches no validator, leaving the bool one to be set here.
  SlotControl row = MakeCheck(id, label, static_cast<int *>(nullptr), tooltip, translate, translateTip);
  if (field) row.validator = std::make_shared<wxBoolValidator>(field);
  return row;
}

SlotControl SlotControl::MakeSpacer() {
  SlotControl row;
  row.kind = Spacer;
  return row;
}

namespace {

// Gettext catalogues keep their header under the empty message, so empty text is not looked up.
// When translate is set, text must not be null because its first character is read.
wxString slotText(const char *text, bool translate) {
  return translate && *text ? wxGetTranslation(text) : wxString(text);
}

}  // namespace

wxWindow *createSlotControl(wxWindow *parent, const SlotControl &row) {
  wxWindow *control = nullptr;
  switch (row.kind) {
    case SlotControl::Label:
      control = new wxStaticText(parent, row.id, slotText(row.text, row.translate), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
      break;
    case SlotControl::Swatch:
      control = new wxButton(parent, row.id, wxEmptyString, wxDefaultPosition, wxSize(40, 20), 0, wxDefaultValidator,
                             "button");
      break;
    case SlotControl::TextureButton:
      control = new wxBitmapButton(parent, row.id, loadDataBitmap(row.text), wxDefaultPosition, wxDefaultSize,
                                   wxBU_EXACTFIT, wxDefaultValidator, "button");
      break;
    case SlotControl::FloatSpin:
      control = new wxFloatSpinCtrl(parent, row.id, row.minimum, row.maximum, row.initial, row.increment,
                                    wxDefaultPosition, wxSize(60, -1), wxSP_ARROW_KEYS, "wxFloatSpinCtrl");
      break;
    case SlotControl::IntSpin:
      control =
          new wxSpinCtrlEx(parent, row.id, wxEmptyString, wxDefaultPosition, wxSize(60, -1), wxSP_ARROW_KEYS,
                           int(row.minimum), int(row.maximum), int(row.initial), int(row.increment), "wxSpinCtrlEx");
      break;
    case SlotControl::Check:
      control = new wxCheckBox(parent, row.id, slotText(row.text, row.translate), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "check");
      break;
    // Returns before the tooltip and validator steps, which would follow a null control.
    case SlotControl::Spacer:
      return nullptr;
  }
  if (*row.tooltip) control->SetToolTip(slotText(row.tooltip, row.translateTip));
  // SetValidator stores a clone, so the rows may be destroyed once the controls exist. The field a
  // validator points to must still outlive the control.
  if (row.validator) control->SetValidator(*row.validator);
  return control;
}

void addSlotControls(wxWindow *parent, wxSizer *sizer, const std::vector<SlotControl> &rows) {
  for (const SlotControl &row : rows) {
    // A spacer uses up a grid cell. In three columns, label, spacer, button puts the button in the
    // third column; without the spacer it would slide into the second.
    if (row.kind == SlotControl::Spacer)
      sizer->Add(1, 1);
    else
      sizer->Add(createSlotControl(parent, row), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
}

// ---------------------------------------------------------------------------
// Pages of slots

wxIMPLEMENT_ABSTRACT_CLASS(TextureSlotPage, wxSizedFoldPanelWindow);

bool TextureSlotPage::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

bool TextureSlotPage::PickSlotColour(LmUtils::Color &colour) {
  auto picker = TavLumoCore::getColorDialog();
  return picker && picker->PickColor(this, colour, colour);
}

void TextureSlotPage::PickAndPaintColour(int swatch, LmUtils::Color &colour) {
  if (!PickSlotColour(colour)) return;
  wxScopedFreeze freeze(this);
  paintColourSwatch(FindWindow(swatch), colour);
}

// Texture and multiplier are replaced only when the dialog ends with OK. A missing editor and a
// failed Create both report NoEditor.
TextureSlotPage::EditResult TextureSlotPage::EditSlotTexture(TexturePtr &texture, float &multiplier,
                                                             const LmUtils::Color *colour) {
  TextureEditorSmartPtr editor(TextureEditor::CreateInstance());
  if (!editor) return EditResult::NoEditor;
  // An editor without its window cannot be shown: the click ends here.
  if (!editor->Create(this, kTextureEditorTitle, wxID_ANY, wxDefaultPosition, TextureEditor::LastSize(),
                      wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "TextureEditor"))
    return EditResult::NoEditor;
  editor->SetTexture(texture, multiplier);
  if (colour) editor->SetSlotColor(*colour);
  if (editor->ShowModal() != wxID_OK) return EditResult::Cancelled;

  wxScopedFreeze freeze(this);
  // Saves the page's pending edits first, because the reload below overwrites the controls from
  // their fields. It also has to precede the two assignments: if a spin bound to multiplier shows
  // 1 and the editor returns 0.5, saving afterwards would put the 1 back.
  TransferDataFromWindow();
  texture = editor->GetTexture();
  multiplier = editor->GetMultiplier();
  TransferDataToWindow();
  return EditResult::Accepted;
}

wxSizer *TextureSlotPage::BuildSlotGrid(int columns, const std::vector<SlotControl> &rows) {
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  // Zero rows lets the grid grow as needed: ten cells in four columns make three rows. The grid is
  // returned so that callers can add to it, but the page owns it through the top sizer.
  auto *grid = new wxFlexGridSizer(0, columns, 5, 5);
  addSlotControls(this, grid, rows);
  top->Add(grid, 0, wxALL, 0);
  return grid;
}

// Needs a sizer already set on the page, as BuildSlotGrid does.
void TextureSlotPage::FitAndCentre() {
  Layout();
  GetSizer()->Fit(this);
  Centre();
}

bool TextureSlotPage::ShowColourSlots(int colourSwatch, const LmUtils::Color &colour, int colourButton,
                                      const TexturePtr &colourTexture, int transparencySwatch,
                                      const LmUtils::Color &transparency, int transparencyButton,
                                      const TexturePtr &transparencyTexture) {
  wxScopedFreeze freeze(this);
  wxWindow *swatch = FindWindow(colourSwatch);
  wxWindow *button = FindWindow(colourButton);
  wxWindow *transparencySwatchWindow = FindWindow(transparencySwatch);
  wxWindow *transparencyButtonWindow = FindWindow(transparencyButton);
  // All four windows are looked up before anything is painted, so a missing one leaves the page
  // unchanged.
  if (!swatch || !button || !transparencySwatchWindow || !transparencyButtonWindow) return false;
  paintColourSwatch(swatch, colour);
  paintColourSwatch(transparencySwatchWindow, transparency);
  setTextureSlotIcon(button, bool(colourTexture));
  setTextureSlotIcon(transparencyButtonWindow, bool(transparencyTexture));
  // Naming the base class bypasses virtual dispatch, so an override of TransferDataToWindow can
  // call this method without recursing.
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

// ---------------------------------------------------------------------------

UpdateBracket::UpdateBracket(MaterialEditor *frame, std::function<bool()> changed)
    : frame_(frame), changed_(std::move(changed)) {
  if (frame_) frame_->BeginUpdate();
}

UpdateBracket::~UpdateBracket() {
  // The callback runs when the scope ends and so sees the final state; whatever it captures by
  // reference must outlive the bracket. An empty callback counts as unchanged, yet EndUpdate still
  // balances BeginUpdate.
  if (frame_) frame_->EndUpdate(changed_ && changed_());
}

}  // namespace LumoME
