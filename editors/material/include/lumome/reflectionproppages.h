// The two richest layer pages of a layered material: the refraction (glass)
// layer with its fog and translucency options, and the reflection layer,
// which one set of controls shows as a Blinn, Phong or mirror layer. Like
// the other layer pages each keeps a working copy of its layer and hands it
// back on request; the enabling rules follow the values as they are edited.
#pragma once
#include "core/brdf.h"
#include "lumome/textureslot.h"

namespace LumoME {

// What a colour swatch or a texture button of a layer page edits in the
// working copy of type BRDF; a texture button without colour hands none to
// the texture editor.
template <class BRDF>
struct LayerSwatch {
  int swatch;
  LmUtils::Color BRDF::*colour;
};
template <class BRDF>
struct LayerTextureButton {
  int button;
  TexturePtr BRDF::*texture;
  float BRDF::*multiplier;
  LmUtils::Color BRDF::*colour;
};

class RefractionPropPage : public TextureSlotPage {
 public:
  enum {
    ID_LABEL = 5105,
    ID_COLOR = 10000,
    ID_COLOR_TEXTURE = 10001,
    ID_GLOSSINESS = 10002,
    ID_GLOSSINESS_TEXTURE = 10003,
    ID_IOR = 10004,
    ID_IOR_TEXTURE = 10005,
    ID_SUBDIVS_LABEL = 10006,
    ID_SUBDIVS = 10007,
    ID_TRANSLUCENT = 10009,
    ID_TRANSLUCENCY_COLOR = 10010,
    ID_TRANSLUCENCY_TEXTURE = 10011,
    ID_THICKNESS_LABEL = 10012,
    ID_THICKNESS = 10013,
    ID_SCATTER_LABEL = 10016,
    ID_SCATTER = 10017,
    ID_FWD_BCK_LABEL = 10018,
    ID_FWD_BCK = 10019,
    ID_FOG_COLOR = 10020,
    ID_FOG_MULTIPLIER = 10021,
    ID_AFFECT_SHADOWS = 10022,
    ID_AFFECT_ALPHA = 10023,
    ID_TRANSPARENCY = 10024,
    ID_TRANSPARENCY_TEXTURE = 10025,
  };

  RefractionPropPage() = default;
  ~RefractionPropPage() override = default;

  // Builds the controls only when the window was made; answers that.
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
              const wxString &name = "RefractionPropPage");

  bool SetBRDF(const TavLumoCore::Glass_BRDF &brdf);
  // False leaves `brdf` untouched.
  bool GetBRDF(TavLumoCore::Glass_BRDF &brdf);
  void ResetBRDF();

  bool TransferDataToWindow() override;

  const TavLumoCore::Glass_BRDF &GetWorkingCopy() const { return brdf; }

 protected:
  void CreateControls();
  // Subdivs only count for a glossy refraction.
  void UpdateGlossyControls();
  // The translucency controls follow the Translucent box.
  void UpdateTranslucencyControls();
  void OnColour(wxCommandEvent &event);
  void OnTexture(wxCommandEvent &event);
  void OnTranslucentCheckBox(wxCommandEvent &event);
  void OnGlossinessChanged(wxCommandEvent &event);

 private:
  using Swatch = LayerSwatch<TavLumoCore::Glass_BRDF>;
  using TextureButton = LayerTextureButton<TavLumoCore::Glass_BRDF>;
  static const Swatch kSwatches[4];
  static const TextureButton kTextures[5];

  TavLumoCore::Glass_BRDF brdf;
  bool created = false;

  wxDECLARE_DYNAMIC_CLASS(RefractionPropPage);
  wxDECLARE_EVENT_TABLE();
};

// Shows a Blinn, Phong or mirror layer. The working copy is a Blinn layer
// whose transparency field holds what the page calls "Reflection": the
// complement of the layer's transparency (1 - t per channel, never below 0),
// turned back the same way when the layer is written.
class ReflectionPropPage : public TextureSlotPage {
 public:
  enum {
    ID_LABEL = 5105,
    ID_REFLECTION = 10000,
    ID_HILIGHT_GLOSSINESS = 10001,
    ID_HILIGHT_GLOSSINESS_TEXTURE = 10002,
    ID_REFLECTION_GLOSSINESS = 10004,
    ID_REFLECTION_GLOSSINESS_TEXTURE = 10005,
    ID_SUBDIVS = 10008,
    ID_SUBDIVS_LABEL = 10009,
    ID_REFLECTION_TEXTURE = 10011,
    ID_FILTER = 10012,
    ID_FILTER_TEXTURE = 10013,
    ID_ANISOTROPY_LABEL = 10014,
    ID_ANISOTROPY = 10015,
    ID_ROTATION_LABEL = 10016,
    ID_ROTATION = 10017,
    ID_SHADER_TYPE_LABEL = 10018,
    ID_SHADER_TYPE = 10019,
  };

  ReflectionPropPage() = default;
  ReflectionPropPage(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
                     const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
                     const wxString &name = "ReflectionPropPage");
  ~ReflectionPropPage() override = default;

  // Builds the controls only when the window was made; answers that.
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
              const wxString &name = "ReflectionPropPage");

  // Loads a Blinn, Phong or mirror layer; false for any other kind (the page
  // is then reset).
  bool SetBRDF(const TavLumoCore::Base_BRDF &brdf);
  // The kind the page's values call for: mirror (16) when neither
  // glossiness is blurred (within 0.000001 of 1, no texture), else Blinn (4)
  // or Phong (8) by the shader type; -1 when the page cannot be read.
  int ChooseBRDFKind();
  // Writes the page into a layer of the kind ChooseBRDFKind answers; false,
  // with the layer untouched, for a layer of another kind or a page that
  // does not validate.
  bool GetBRDF(TavLumoCore::Base_BRDF &brdf);
  void ResetBRDF();

  bool TransferDataToWindow() override;

  const TavLumoCore::Blinn_BRDF &GetWorkingCopy() const { return brdf; }
  // The kind the page stands for: 4, 8 or 16.
  int GetKind() const { return kind; }

 protected:
  void CreateControls();
  // Subdivs and the shader type only count for a glossy layer.
  void UpdateGlossyControls();
  // The shader type shows the page's kind; anisotropy and rotation are
  // Blinn's.
  void UpdateShaderControls();
  void OnColour(wxCommandEvent &event);
  void OnTexture(wxCommandEvent &event);
  void OnShaderTypeSelected(wxCommandEvent &event);
  void OnGlossinessChanged(wxCommandEvent &event);

 private:
  using Swatch = LayerSwatch<TavLumoCore::Blinn_BRDF>;
  using TextureButton = LayerTextureButton<TavLumoCore::Blinn_BRDF>;
  static const Swatch kSwatches[2];
  static const TextureButton kTextures[4];

  TavLumoCore::Blinn_BRDF brdf;
  int kind = TavLumoCore::BRDFKind::Blinn;
  bool created = false;

  wxDECLARE_CLASS(ReflectionPropPage);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
