// The texture pages of the Fresnel kind (kind 1: two colours and two
// indices of refraction, each of which a sub-texture with its multiplier
// can replace) and of the UVW kind (kind 2: only a UVW generator, edited on
// the mapping page).
#pragma once

#include "core/textureprocedural.h"
#include "texture/texproppage.h"

// The colours are shown and picked as their complements (each channel
// 1 - c, no lower than 0): "Fresnel Color" is the complement of the black
// colour, "Refract Color" that of the white colour.
class FresnelPropPage : public BaseTexPropPage {
 public:
  enum {
    ID_BLACK_COLOR = 10450,
    ID_BLACK_COLOR_TEX = 10451,
    ID_FRESNEL_IOR = 10452,
    ID_FRESNEL_IOR_TEX = 10453,
    ID_WHITE_COLOR = 10454,
    ID_WHITE_COLOR_TEX = 10455,
    ID_REFRACT_IOR = 10456,
    ID_REFRACT_IOR_TEX = 10457,
  };

  FresnelPropPage() = default;
  FresnelPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                  const wxString& name = "FresnelPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "FresnelPropPage");

  // False when a colour or slot button is missing.
  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  // The kind's defaults, shown (not validated).
  void ResetDefaults() override;
  bool UsesUVW() override { return false; }

  const TavLumoCore::FresnelTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnPickBlackColor(wxCommandEvent& event);
  void OnPickWhiteColor(wxCommandEvent& event);
  void OnEditBlackColorTex(wxCommandEvent& event);
  void OnEditWhiteColorTex(wxCommandEvent& event);
  void OnEditFresnelIorTex(wxCommandEvent& event);
  void OnEditRefractIorTex(wxCommandEvent& event);
  void PickComplement(int id, LmUtils::Color& stored);

  TavLumoCore::FresnelTexture texture;

  wxDECLARE_DYNAMIC_CLASS(FresnelPropPage);
  wxDECLARE_EVENT_TABLE();
};

// No controls: what the user sets for this kind is set on the mapping page,
// which fills the generator of the texture handed back.
class TexUVWPropPage : public BaseTexPropPage {
 public:
  TexUVWPropPage() = default;
  TexUVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                 const wxString& name = "TexUVWPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "TexUVWPropPage");

  // A new UVW texture copied from the working copy, always.
  TexturePtr GetTexture() override;
  // False, and no change, for an empty pointer or another kind.
  bool SetTexture(TexturePtr texture) override;
  // Empties the generator.
  void ResetDefaults() override;

  const TavLumoCore::UVWTexture& GetWorkingCopy() const { return texture; }

 private:
  TavLumoCore::UVWTexture texture;

  wxDECLARE_DYNAMIC_CLASS(TexUVWPropPage);
};
