/*
 * Provides the editing page for the noise texture: two colours with sub-textures, the noise type,
 * and the fractal parameters. The page works on its own texture copy. Numbers, type and the
 * inflection switch are bound to fields of that copy through validators, while colours and
 * sub-textures are changed directly by their button handlers. TransferDataToWindow therefore
 * paints the colour buttons and marks the slots itself before the base class transfers the bound
 * fields.
 */
#include "texture/noiseproppage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cfloat>

#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/intvalidators.h"
#include "coregui/windowutils.h"
#include "pagekit.h"
#include "texture/subtextureslot.h"

using TavLumoCore::NoiseTexture;

wxIMPLEMENT_DYNAMIC_CLASS(NoisePropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(NoisePropPage, BaseTexPropPage)
  EVT_BUTTON(NoisePropPage::ID_COLOR1, NoisePropPage::OnPickColor1)
  EVT_BUTTON(NoisePropPage::ID_COLOR2, NoisePropPage::OnPickColor2)
  EVT_BUTTON(NoisePropPage::ID_COLOR1_TEX, NoisePropPage::OnEditTexture1)
  EVT_BUTTON(NoisePropPage::ID_COLOR2_TEX, NoisePropPage::OnEditTexture2)
wxEND_EVENT_TABLE()

const wxArrayString& NoisePropPage::NoiseTypeNames() {
  // Built on the first call and then shared by all pages, so the names keep the translation in
  // force at that moment. Their order matters: noiseType is used as an index into this list.
  static const wxArrayString names = [] {
    wxArrayString list;
    for (const char* name : {"Noise", "Perlin Noise", "Inflected Perlin Noise", "Marble w/ Perlin"})
      list.Add(wxGetTranslation(name));
    return list;
  }();
  return names;
}

NoisePropPage::NoisePropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool NoisePropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); }, true);
}

void NoisePropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Noise"));
  top->Add(group, 0, wxEXPAND);
  wxWindow* box = group->GetStaticBox();

  // The two colours and their sub-textures.
  auto* colours = new wxFlexGridSizer(2, 3, 5, 5);
  // One entry for each grid row, tying a colour button to the slot button beside it.
  const struct {
    const char* label;
    int colour;
    int slot;
  } rows[] = {{"Color One", ID_COLOR1, ID_COLOR1_TEX}, {"Color Two", ID_COLOR2, ID_COLOR2_TEX}};
  for (const auto& row : rows) {
    colours->Add(texturepages::Label(box, row.label), 0, wxALIGN_CENTER_VERTICAL);
    colours->Add(new wxButton(box, row.colour, wxEmptyString, wxDefaultPosition, wxSize(40, -1), 0, wxDefaultValidator,
                              "button"),
                 0, wxALIGN_CENTER_VERTICAL);
    colours->Add(new SubTextureButton(box, row.slot), 0, wxALIGN_CENTER_VERTICAL);
  }
  group->Add(colours, 0, wxALIGN_CENTER_HORIZONTAL);

  // The noise kind and the inflection switch.
  auto* kindRow = new wxBoxSizer(wxHORIZONTAL);
  kindRow->Add(texturepages::Label(box, "Type"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  const wxArrayString& names = NoiseTypeNames();
  // Guards the lookup, since a stored type may lie outside the list. With four names, type 2 gives
  // Inflected Perlin Noise, while -1 and 4 fail the test and are never used as an index. The sign
  // is tested first because a negative number cast to size_t would become a huge one.
  const wxString current =
      texture.noiseType >= 0 && size_t(texture.noiseType) < names.size() ? names[size_t(texture.noiseType)] : "";
  auto* kind = new wxComboBox(box, ID_NOISE_TYPE, current, wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY,
                              wxChoiceIndexValidator(&texture.noiseType), "comboBox");
  kindRow->Add(kind, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  kindRow->Add(new wxCheckBox(box, ID_INFLECTION, wxGetTranslation("Inflection"), wxDefaultPosition, wxDefaultSize, 0,
                              wxBoolValidator(&texture.inflection), "check"),
               0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  group->Add(kindRow, 0, wxALIGN_CENTER_HORIZONTAL);

  // The fractal parameters, two label and control pairs a row.
  auto* params = new wxFlexGridSizer(4, 5, 10);
  // Adds one label and control to the grid above, whose three constructor numbers are the columns
  // and the two gaps, not a row count. Rows are added as needed: the nine pairs below fill four
  // rows and half of a fifth. A null tooltip is passed where there is no hint to show.
  auto add = [&](const char* text, const char* tooltip, wxWindow* control) {
    texturepages::AddRow(params, box, text, control, tooltip);
  };
  // The lower limit is -FLT_MAX because negative values are allowed; FLT_MIN would be the smallest
  // positive normal float, not the lowest value.
  add("Amplitude", "The starting amplitude",
      texturepages::FloatSpin(box, ID_AMPLITUDE, -FLT_MAX, FLT_MAX, 0.05f, &texture.amplitude1));
  add("Amp. Ratio", "amplitude(i+1) = amplitude(i) * amplitude_ratio",
      texturepages::FloatSpin(box, ID_AMPLITUDE_RATIO, -FLT_MAX, FLT_MAX, 0.05f, &texture.amplitudeRatio));
  add("Frequency", "The starting frequency",
      texturepages::FloatSpin(box, ID_FREQUENCY, -FLT_MAX, FLT_MAX, 0.05f, &texture.frequency1));
  add("Freq. Ratio", "frequency(i+1) = frequency(i) * frequency_ratio",
      texturepages::FloatSpin(box, ID_FREQUENCY_RATIO, -FLT_MAX, FLT_MAX, 0.05f, &texture.frequencyRatio));
  add("Persistance", "amplitude(i+1) = amplitude(i) / persistence",
      texturepages::FloatSpin(box, ID_PERSISTENCE, -FLT_MAX, FLT_MAX, 0.05f, &texture.persistence));
  // Accepts 1 to 100 octaves. The 3 is only what the control starts with; the value to edit comes
  // from the texture through the validator attached next.
  auto* octaves = new wxSpinCtrlEx(box, ID_OCTAVES, wxEmptyString, wxDefaultPosition, wxSize(60, -1), wxSP_ARROW_KEYS,
                                   1, 100, 3, 1, "wxSpinCtrlEx");
  octaves->SetValidator(wxSpinCtrlExValidator(&texture.octaves));
  add("Octaves", nullptr, octaves);
  // Unlike the unbounded parameters around it, the size cannot go below zero.
  add("Size", nullptr, texturepages::FloatSpin(box, ID_SIZE, 0.0f, FLT_MAX, 0.5f, &texture.size));
  add("Bias", "Similar to contrast", texturepages::FloatSpin(box, ID_BIAS, -FLT_MAX, FLT_MAX, 0.05f, &texture.bias));
  // The ratio is a share between the two colours, so it is held between 0 and 1.
  add("Mix ratio", "0.0 = color1 only, 1.0 = color2 only, 0.5 = 50%-50% split",
      texturepages::FloatSpin(box, ID_MIX_RATIO, 0.0f, 1.0f, 0.05f, &texture.mixRatio));
  group->Add(params, 0, wxALIGN_CENTER_HORIZONTAL);

  SetSizer(top);
  top->Fit(this);
}

bool NoisePropPage::TransferDataToWindow() {
  wxWindow* colour1 = FindWindow(ID_COLOR1);
  wxWindow* colour2 = FindWindow(ID_COLOR2);
  // Checks both colour buttons and both slots before any change, so a false at this point leaves
  // the page as it was.
  if (!colour1 || !colour2 || !FindWindow(ID_COLOR1_TEX) || !FindWindow(ID_COLOR2_TEX)) return false;
  wxScopedFreeze freeze(this);
  // If the first slot fails, the second is not tried. Either failure returns before the colours
  // are painted and the bound fields are transferred.
  if (!ShowSubTextureSlot(this, ID_COLOR1_TEX, bool(texture.color1Tex)) ||
      !ShowSubTextureSlot(this, ID_COLOR2_TEX, bool(texture.color2Tex)))
    return false;
  wxColour shown;
  // Colours are painted exactly as stored, with no conversion. One local colour serves both
  // buttons, because it is filled again before each use.
  TavLumoCore::setWxColour(texture.color1, shown);
  colour1->SetBackgroundColour(shown);
  TavLumoCore::setWxColour(texture.color2, shown);
  colour2->SetBackgroundColour(shown);
  return BaseTexPropPage::TransferDataToWindow();
}

NoisePropPage::TexturePtr NoisePropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool NoisePropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }
void NoisePropPage::ResetDefaults() { texturepages::ResetCopy(this, texture); }

// The colour in the page's copy is both the starting value and the place for the result, so it is
// already stored when the button is looked up. Only that button is repainted. As no full transfer
// takes place, numbers typed but not yet read back stay in their controls.
void NoisePropPage::PickColor(int id, LmUtils::Color& colour) {
  if (!TavLumoCore::getColorDialog()->PickColor(this, colour, colour)) return;
  wxScopedFreeze freeze(this);
  if (wxWindow* button = FindWindow(id)) {
    wxColour shown;
    TavLumoCore::setWxColour(colour, shown);
    button->SetBackgroundColour(shown);
  }
}

void NoisePropPage::OnPickColor1(wxCommandEvent&) { PickColor(ID_COLOR1, texture.color1); }
void NoisePropPage::OnPickColor2(wxCommandEvent&) { PickColor(ID_COLOR2, texture.color2); }
// Passes the sub-texture and its multiplier from the page's copy, so the edit works on the texture
// that GetTexture later hands out. The two arguments must belong to the same colour.
void NoisePropPage::OnEditTexture1(wxCommandEvent&) { EditSubTexture(this, texture.color1Tex, texture.color1TexMult); }
void NoisePropPage::OnEditTexture2(wxCommandEvent&) { EditSubTexture(this, texture.color2Tex, texture.color2TexMult); }
