// The maps page of the layered material: six whole-material maps (bump,
// global illumination, background, reflection, refraction, displacement),
// each a texture slot with an on switch, and the keep-continuity option of
// displacement. The page edits a MaterialMaps record that the layered
// material's connector fills and reads back.
#pragma once
#include "lumome/textureslot.h"

namespace LumoME {

struct MaterialMaps {
  MaterialMaps() { reset(); }
  // Multipliers 1.0, every map off and without texture, keep continuity on.
  void reset();

  TexturePtr bumpTexture;
  float bumpMultiplier;
  bool bumpOn;
  TexturePtr giTexture;
  float giMultiplier;
  bool giOn;
  TexturePtr backgroundTexture;
  float backgroundMultiplier;
  bool backgroundOn;
  TexturePtr reflectionTexture;
  float reflectionMultiplier;
  bool reflectionOn;
  TexturePtr refractionTexture;
  float refractionMultiplier;
  bool refractionOn;
  TexturePtr displacementTexture;
  float displacementMultiplier;
  bool displacementOn;
  bool keepContinuity;
};

class MapsPropPage : public TextureSlotPage {
 public:
  enum {
    ID_BUMP = 10002,
    ID_BUMP_TEXTURE = 10003,
    ID_BACKGROUND = 10004,
    ID_BACKGROUND_TEXTURE = 10005,
    ID_GI = 10006,
    ID_GI_TEXTURE = 10007,
    ID_REFLECTION = 10008,
    ID_REFLECTION_TEXTURE = 10009,
    ID_REFRACTION = 10010,
    ID_REFRACTION_TEXTURE = 10011,
    ID_DISPLACEMENT = 10012,
    ID_DISPLACEMENT_TEXTURE = 10013,
    ID_KEEP_CONTINUITY = 10014,
  };

  MapsPropPage() = default;
  ~MapsPropPage() override = default;

  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
              const wxString &name = "MapsPropPage");

  void SetMaps(const MaterialMaps &maps);
  // `maps` becomes the page's record only when the page validates and reads.
  void GetMaps(MaterialMaps &maps);

  bool TransferDataToWindow() override;

  const MaterialMaps &GetRecord() const { return record; }

 protected:
  void CreateControls();
  // Enables and labels the texture buttons by their maps, and "Keep
  // continuity" by displacement; nothing when a control is missing.
  void UpdateSlots();
  void OnMapCheckBox(wxCommandEvent &event);
  void OnTextureButton(wxCommandEvent &event);

 private:
  struct Slot {
    int box, button;
    TexturePtr MaterialMaps::*texture;
    float MaterialMaps::*multiplier;
    bool MaterialMaps::*on;
  };
  static const Slot kSlots[6];
  static const Slot *slotOf(int id);

  MaterialMaps record;

  wxDECLARE_DYNAMIC_CLASS(MapsPropPage);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
