// The texture page of the noise kind (kind 3): two colours, each of which a
// sub-texture with its multiplier can replace, the noise kind, the
// inflection switch and the fractal parameters. The UVW generator is edited
// on the mapping page.
#pragma once

#include <wx/arrstr.h>

#include "core/textureprocedural.h"
#include "texture/texproppage.h"

class NoisePropPage : public BaseTexPropPage {
 public:
  enum {
    ID_COLOR1 = 12130,
    ID_COLOR1_TEX = 12131,
    ID_COLOR2 = 12132,
    ID_COLOR2_TEX = 12133,
    ID_NOISE_TYPE = 12134,
    ID_INFLECTION = 12135,
    ID_AMPLITUDE = 12136,
    ID_AMPLITUDE_RATIO = 12137,
    ID_FREQUENCY = 12138,
    ID_FREQUENCY_RATIO = 12139,
    ID_PERSISTENCE = 12140,
    ID_OCTAVES = 12141,
    ID_SIZE = 12142,
    ID_BIAS = 12143,
    ID_MIX_RATIO = 12144,
  };

  // The noise kinds by their stored number, translated.
  static const wxArrayString& NoiseTypeNames();

  NoisePropPage() = default;
  NoisePropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                const wxString& name = "NoisePropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "NoisePropPage");

  // False when a colour or slot button is missing.
  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  void ResetDefaults() override;

  const TavLumoCore::NoiseTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnPickColor1(wxCommandEvent& event);
  void OnPickColor2(wxCommandEvent& event);
  void OnEditTexture1(wxCommandEvent& event);
  void OnEditTexture2(wxCommandEvent& event);
  void PickColor(int id, LmUtils::Color& colour);

  TavLumoCore::NoiseTexture texture;

  wxDECLARE_DYNAMIC_CLASS(NoisePropPage);
  wxDECLARE_EVENT_TABLE();
};
