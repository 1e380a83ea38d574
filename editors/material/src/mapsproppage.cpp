#include "lumome/mapsproppage.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include "coregui/windowutils.h"

namespace LumoME {

void MaterialMaps::reset() {
  for (TexturePtr *texture :
       {&bumpTexture, &giTexture, &backgroundTexture, &reflectionTexture, &refractionTexture, &displacementTexture})
    texture->reset();
  for (float *multiplier : {&bumpMultiplier, &giMultiplier, &backgroundMultiplier, &reflectionMultiplier,
                            &refractionMultiplier, &displacementMultiplier})
    *multiplier = 1.0f;
  for (bool *on : {&bumpOn, &giOn, &backgroundOn, &reflectionOn, &refractionOn, &displacementOn}) *on = false;
  keepContinuity = true;
}

// In the order of the page's rows.
const MapsPropPage::Slot MapsPropPage::kSlots[6] = {
    {ID_BUMP, ID_BUMP_TEXTURE, &MaterialMaps::bumpTexture, &MaterialMaps::bumpMultiplier, &MaterialMaps::bumpOn},
    {ID_BACKGROUND, ID_BACKGROUND_TEXTURE, &MaterialMaps::backgroundTexture, &MaterialMaps::backgroundMultiplier,
     &MaterialMaps::backgroundOn},
    {ID_REFLECTION, ID_REFLECTION_TEXTURE, &MaterialMaps::reflectionTexture, &MaterialMaps::reflectionMultiplier,
     &MaterialMaps::reflectionOn},
    {ID_DISPLACEMENT, ID_DISPLACEMENT_TEXTURE, &MaterialMaps::displacementTexture,
     &MaterialMaps::displacementMultiplier, &MaterialMaps::displacementOn},
    {ID_GI, ID_GI_TEXTURE, &MaterialMaps::giTexture, &MaterialMaps::giMultiplier, &MaterialMaps::giOn},
    {ID_REFRACTION, ID_REFRACTION_TEXTURE, &MaterialMaps::refractionTexture, &MaterialMaps::refractionMultiplier,
     &MaterialMaps::refractionOn},
};

const MapsPropPage::Slot *MapsPropPage::slotOf(int id) {
  for (const Slot &slot : kSlots)
    if (slot.box == id || slot.button == id) return &slot;
  return nullptr;
}

wxIMPLEMENT_DYNAMIC_CLASS(MapsPropPage, TextureSlotPage);

// clang-format off
wxBEGIN_EVENT_TABLE(MapsPropPage, TextureSlotPage)
  EVT_CHECKBOX(MapsPropPage::ID_BUMP, MapsPropPage::OnMapCheckBox)
  EVT_CHECKBOX(MapsPropPage::ID_BACKGROUND, MapsPropPage::OnMapCheckBox)
  EVT_CHECKBOX(MapsPropPage::ID_GI, MapsPropPage::OnMapCheckBox)
  EVT_CHECKBOX(MapsPropPage::ID_REFLECTION, MapsPropPage::OnMapCheckBox)
  EVT_CHECKBOX(MapsPropPage::ID_REFRACTION, MapsPropPage::OnMapCheckBox)
  EVT_CHECKBOX(MapsPropPage::ID_DISPLACEMENT, MapsPropPage::OnMapCheckBox)
  EVT_BUTTON(MapsPropPage::ID_BUMP_TEXTURE, MapsPropPage::OnTextureButton)
  EVT_BUTTON(MapsPropPage::ID_BACKGROUND_TEXTURE, MapsPropPage::OnTextureButton)
  EVT_BUTTON(MapsPropPage::ID_GI_TEXTURE, MapsPropPage::OnTextureButton)
  EVT_BUTTON(MapsPropPage::ID_REFLECTION_TEXTURE, MapsPropPage::OnTextureButton)
  EVT_BUTTON(MapsPropPage::ID_REFRACTION_TEXTURE, MapsPropPage::OnTextureButton)
  EVT_BUTTON(MapsPropPage::ID_DISPLACEMENT_TEXTURE, MapsPropPage::OnTextureButton)
wxEND_EVENT_TABLE()
    // clang-format on

    bool MapsPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                              const wxString &name) {
  if (!TextureSlotPage::Create(parent, id, pos, size, style, name)) return false;
  wxScopedFreeze freeze(this);
  record.reset();
  CreateControls();
  FitAndCentre();
  return true;
}

void MapsPropPage::CreateControls() {
  using Row = SlotControl;
  MaterialMaps &m = record;
  // Check box labels are shown as they stand; their tooltips are translated.
  const std::vector<Row> rows = {
      Row::MakeCheck(ID_BUMP, "Bump", &m.bumpOn, "Enable bump mapping for this material", false),
      Row::MakeTextureButton(ID_BUMP_TEXTURE),
      Row::MakeCheck(ID_BACKGROUND, "Background", &m.backgroundOn,
                     "Enable this to override the scene background environment for this material", false),
      Row::MakeTextureButton(ID_BACKGROUND_TEXTURE),
      Row::MakeCheck(ID_REFLECTION, "Reflection", &m.reflectionOn,
                     "Enable this to override the scene reflection environment for this material - by default it "
                     "will be provided by the background override environment texture",
                     false),
      Row::MakeTextureButton(ID_REFLECTION_TEXTURE),
      Row::MakeCheck(ID_DISPLACEMENT, "Displacement", &m.displacementOn, "Apply displacement to this material", false),
      Row::MakeTextureButton(ID_DISPLACEMENT_TEXTURE),
      Row::MakeCheck(ID_GI, "GI", &m.giOn, "Enable this to override the scene gi environment for this material", false),
      Row::MakeTextureButton(ID_GI_TEXTURE),
      Row::MakeCheck(ID_REFRACTION, "Refraction", &m.refractionOn,
                     "Enable this to override the scene refraction environment for this material - by default it "
                     "will be provided by the background override environment texture",
                     false),
      Row::MakeTextureButton(ID_REFRACTION_TEXTURE),
      Row::MakeCheck(ID_KEEP_CONTINUITY, "Keep continuity", &m.keepContinuity,
                     " If true, displacement will attempt to keep the continuity of the displaced surface", false),
  };
  BuildSlotGrid(6, rows);
  TransferDataToWindow();
}

void MapsPropPage::SetMaps(const MaterialMaps &maps) {
  wxScopedFreeze freeze(this);
  record = maps;
  TransferDataToWindow();
}

void MapsPropPage::GetMaps(MaterialMaps &maps) {
  wxScopedFreeze freeze(this);
  if (Validate() && TransferDataFromWindow()) maps = record;
}

bool MapsPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  UpdateSlots();
  return TextureSlotPage::TransferDataToWindow();
}

void MapsPropPage::UpdateSlots() {
  wxScopedFreeze freeze(this);
  wxWindow *keepContinuity = FindWindow(ID_KEEP_CONTINUITY);
  if (!keepContinuity) return;
  for (const Slot &slot : kSlots)
    if (!FindWindow(slot.button)) return;
  for (const Slot &slot : kSlots) {
    wxWindow *button = FindWindow(slot.button);
    const bool on = record.*slot.on;
    button->Enable(on);
    setTextureSlotIcon(button, bool(record.*slot.texture), on);
  }
  keepContinuity->Enable(record.displacementOn);
}

void MapsPropPage::OnMapCheckBox(wxCommandEvent &event) {
  wxScopedFreeze freeze(this);
  const Slot *slot = slotOf(event.GetId());
  auto *box = dynamic_cast<wxCheckBox *>(FindWindow(event.GetId()));
  if (!slot || !box) return;
  record.*slot->on = box->GetValue();
  UpdateSlots();
}

void MapsPropPage::OnTextureButton(wxCommandEvent &event) {
  wxScopedFreeze freeze(this);
  const Slot *slot = slotOf(event.GetId());
  if (!slot) return;
  EditSlotTexture(record.*slot->texture, record.*slot->multiplier, nullptr);
}

}  // namespace LumoME
