#include "lumome/layerproppages.h"

#include <wx/sizer.h>

#include <cfloat>

#include "coregui/windowutils.h"
#include "layerpage.h"
#include "lumome/materialeditor.h"

namespace LumoME {

using layerpage::loadLayer;
using layerpage::readLayer;
using layerpage::resetLayer;

// ---------------------------------------------------------------------------
// Diffuse layer

wxIMPLEMENT_DYNAMIC_CLASS(DiffusePropPage, TextureSlotPage);

// clang-format off
wxBEGIN_EVENT_TABLE(DiffusePropPage, TextureSlotPage)
  EVT_BUTTON(DiffusePropPage::ID_COLOR, DiffusePropPage::OnColour)
  EVT_BUTTON(DiffusePropPage::ID_COLOR_TEXTURE, DiffusePropPage::OnColourTexture)
  EVT_BUTTON(DiffusePropPage::ID_TRANSPARENCY, DiffusePropPage::OnColour)
  EVT_BUTTON(DiffusePropPage::ID_TRANSPARENCY_TEXTURE, DiffusePropPage::OnColourTexture)
wxEND_EVENT_TABLE()
    // clang-format on

    bool DiffusePropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                 const wxString &name) {
  if (!TextureSlotPage::Create(parent, id, pos, size, style, name)) return false;
  {
    wxScopedFreeze freeze(this);
    CreateControls();
  }
  FitAndCentre();
  editor = dynamic_cast<MaterialEditor *>(wxFindParentOfClass(parent, wxCLASSINFO(MaterialEditor)));
  return true;
}

void DiffusePropPage::CreateControls() {
  using Row = SlotControl;
  const std::vector<Row> rows = {
      Row::MakeLabel("Color"),
      Row::MakeSwatch(ID_COLOR),
      Row::MakeTextureButton(ID_COLOR_TEXTURE),
      Row::MakeLabel("Transparency"),
      Row::MakeSwatch(ID_TRANSPARENCY, "Choose the transparency of this diffuse layer"),
      Row::MakeTextureButton(ID_TRANSPARENCY_TEXTURE, "t.png", "Set a transparency texture map for this diffuse layer"),
  };
  BuildSlotGrid(6, rows);
}

bool DiffusePropPage::SetBRDF(const TavLumoCore::Diffuse_BRDF &source) { return loadLayer(this, brdf, source); }

bool DiffusePropPage::GetBRDF(TavLumoCore::Diffuse_BRDF &out) { return readLayer(this, brdf, out); }

void DiffusePropPage::ResetBRDF() { resetLayer(this, brdf); }

bool DiffusePropPage::TransferDataToWindow() {
  return ShowColourSlots(ID_COLOR, brdf.color, ID_COLOR_TEXTURE, brdf.colorTex, ID_TRANSPARENCY, brdf.transparency,
                         ID_TRANSPARENCY_TEXTURE, brdf.transparencyTex);
}

void DiffusePropPage::OnColour(wxCommandEvent &event) {
  const int id = event.GetId();
  LmUtils::Color &colour = id == ID_COLOR ? brdf.color : brdf.transparency;
  const LmUtils::Color before = colour;
  UpdateBracket bracket(editor, [&] { return !(colour == before); });
  PickAndPaintColour(id, colour);
}

void DiffusePropPage::OnColourTexture(wxCommandEvent &event) {
  const bool isColour = event.GetId() == ID_COLOR_TEXTURE;
  TexturePtr &texture = isColour ? brdf.colorTex : brdf.transparencyTex;
  float &multiplier = isColour ? brdf.colorTexMult : brdf.transparencyTexMult;
  const LmUtils::Color &colour = isColour ? brdf.color : brdf.transparency;

  const TexturePtr before = texture ? texture->clone() : nullptr;
  UpdateBracket textureBracket(editor, [&] { return !sameTexture(texture, before); });
  const float multiplierBefore = multiplier;
  UpdateBracket multiplierBracket(editor, [&] { return multiplier != multiplierBefore; });
  EditSlotTexture(texture, multiplier, &colour);
}

// ---------------------------------------------------------------------------
// Emissive layer

wxIMPLEMENT_DYNAMIC_CLASS(LightPropPage, TextureSlotPage);

// clang-format off
wxBEGIN_EVENT_TABLE(LightPropPage, TextureSlotPage)
  EVT_BUTTON(LightPropPage::ID_COLOR, LightPropPage::OnColour)
  EVT_BUTTON(LightPropPage::ID_COLOR_TEXTURE, LightPropPage::OnColourTexture)
  EVT_BUTTON(LightPropPage::ID_TRANSPARENCY, LightPropPage::OnColour)
  EVT_BUTTON(LightPropPage::ID_TRANSPARENCY_TEXTURE, LightPropPage::OnColourTexture)
wxEND_EVENT_TABLE()
    // clang-format on

    bool LightPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                               const wxString &name) {
  if (!TextureSlotPage::Create(parent, id, pos, size, style, name)) return false;
  {
    wxScopedFreeze freeze(this);
    CreateControls();
  }
  FitAndCentre();
  return true;
}

void LightPropPage::CreateControls() {
  using Row = SlotControl;
  const std::vector<Row> rows = {
      Row::MakeLabel("Color", "", ID_LABEL),
      Row::MakeSwatch(ID_COLOR),
      Row::MakeTextureButton(ID_COLOR_TEXTURE),
      Row::MakeLabel("Intensity", "", ID_LABEL),
      Row::MakeFloatSpin(ID_INTENSITY, &brdf.intensity, 0.0f, FLT_MAX, 1.0f, 1.0f),
      Row::MakeLabel("Transparency", "", ID_LABEL),
      Row::MakeSwatch(ID_TRANSPARENCY),
      Row::MakeTextureButton(ID_TRANSPARENCY_TEXTURE),
  };
  BuildSlotGrid(5, rows);
}

bool LightPropPage::SetBRDF(const TavLumoCore::Light_BRDF &source) { return loadLayer(this, brdf, source); }

bool LightPropPage::GetBRDF(TavLumoCore::Light_BRDF &out) { return readLayer(this, brdf, out); }

void LightPropPage::ResetBRDF() { resetLayer(this, brdf); }

bool LightPropPage::TransferDataToWindow() {
  return ShowColourSlots(ID_COLOR, brdf.color, ID_COLOR_TEXTURE, brdf.colorTex, ID_TRANSPARENCY, brdf.transparency,
                         ID_TRANSPARENCY_TEXTURE, brdf.transparencyTex);
}

void LightPropPage::OnColour(wxCommandEvent &event) {
  LmUtils::Color &colour = event.GetId() == ID_COLOR ? brdf.color : brdf.transparency;
  if (!PickSlotColour(colour)) return;
  wxScopedFreeze freeze(this);
  TransferDataFromWindow();
  TransferDataToWindow();
}

void LightPropPage::OnColourTexture(wxCommandEvent &event) {
  const bool isColour = event.GetId() == ID_COLOR_TEXTURE;
  EditSlotTexture(isColour ? brdf.colorTex : brdf.transparencyTex,
                  isColour ? brdf.colorTexMult : brdf.transparencyTexMult, isColour ? &brdf.color : &brdf.transparency);
}

}  // namespace LumoME
