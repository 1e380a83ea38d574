/*
 * Edits one refraction or one reflection layer of a material, each on its own page. Both pages
 * keep a working copy in `brdf`: numeric controls are bound to its fields, while swatches and
 * texture buttons change it through event handlers and are repainted by TransferDataToWindow.
 * SetBRDF loads a layer and GetBRDF writes one out. The reflection page holds Blinn, Phong and
 * mirror layers alike in one Blinn record, with the transparency complemented so that it reads as
 * reflection. `created` stays false while controls are built and holds back updates that need them
 * all.
 */
#include "lumome/reflectionproppages.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <initializer_list>

#include "coregui/spinctrl.h"
#include "coregui/windowutils.h"
#include "layerpage.h"

namespace LumoME {

using TavLumoCore::Base_BRDF;
using TavLumoCore::Blinn_BRDF;
using TavLumoCore::Glass_BRDF;
using TavLumoCore::GlossyBRDF;
using TavLumoCore::Mirror_BRDF;
using TavLumoCore::Phong_BRDF;
namespace BRDFKind = TavLumoCore::BRDFKind;

namespace {

// Whether every window of `ids` is there.
bool hasAll(wxWindow *page, std::initializer_list<int> ids) {
  for (int id : ids)
    if (!page->FindWindow(id)) return false;
  return true;
}

// The end of a page's Create: when its window was `made`, builds the
// controls under a frozen page and fits the page to them (it keeps its
// place). Answers `made`.
template <class Build>
bool finishCreate(wxWindow *page, bool made, Build build) {
  // With no window made, `build` never runs, so no controls are created on a page that does not
  // exist.
  if (!made) return false;
  {
    wxScopedFreeze freeze(page);
    build();
  }
  page->Layout();
  // Dereferences the page's sizer, so the base Create or `build` has to have set one by now.
  page->GetSizer()->Fit(page);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Refraction layer

// The colour each swatch edits, and what each texture button edits and the
// colour it hands the texture editor (none: null).
const RefractionPropPage::Swatch RefractionPropPage::kSwatches[4] = {
    {ID_COLOR, &Glass_BRDF::color},
    {ID_TRANSPARENCY, &Glass_BRDF::transparency},
    {ID_FOG_COLOR, &Glass_BRDF::fogColor},
    {ID_TRANSLUCENCY_COLOR, &Glass_BRDF::translucencyColor},
};
const RefractionPropPage::TextureButton RefractionPropPage::kTextures[5] = {
    {ID_COLOR_TEXTURE, &Glass_BRDF::colorTex, &Glass_BRDF::colorTexMult, &Glass_BRDF::color},
    {ID_TRANSPARENCY_TEXTURE, &Glass_BRDF::transparencyTex, &Glass_BRDF::transparencyTexMult, nullptr},
    {ID_GLOSSINESS_TEXTURE, &Glass_BRDF::glossinessTex, &Glass_BRDF::glossinessTexMult, nullptr},
    {ID_IOR_TEXTURE, &Glass_BRDF::iorTex, &Glass_BRDF::iorTexMult, nullptr},
    {ID_TRANSLUCENCY_TEXTURE, &Glass_BRDF::translucencyTex, &Glass_BRDF::translucencyTexMult,
     &Glass_BRDF::translucencyColor},
};

wxIMPLEMENT_DYNAMIC_CLASS(RefractionPropPage, TextureSlotPage);

// clang-format off
wxBEGIN_EVENT_TABLE(RefractionPropPage, TextureSlotPage)
  EVT_BUTTON(RefractionPropPage::ID_COLOR, RefractionPropPage::OnColour)
  EVT_BUTTON(RefractionPropPage::ID_TRANSPARENCY, RefractionPropPage::OnColour)
  EVT_BUTTON(RefractionPropPage::ID_FOG_COLOR, RefractionPropPage::OnColour)
  EVT_BUTTON(RefractionPropPage::ID_TRANSLUCENCY_COLOR, RefractionPropPage::OnColour)
  EVT_BUTTON(RefractionPropPage::ID_COLOR_TEXTURE, RefractionPropPage::OnTexture)
  EVT_BUTTON(RefractionPropPage::ID_TRANSPARENCY_TEXTURE, RefractionPropPage::OnTexture)
  EVT_BUTTON(RefractionPropPage::ID_GLOSSINESS_TEXTURE, RefractionPropPage::OnTexture)
  EVT_BUTTON(RefractionPropPage::ID_IOR_TEXTURE, RefractionPropPage::OnTexture)
  EVT_BUTTON(RefractionPropPage::ID_TRANSLUCENCY_TEXTURE, RefractionPropPage::OnTexture)
  EVT_CHECKBOX(RefractionPropPage::ID_TRANSLUCENT, RefractionPropPage::OnTranslucentCheckBox)
  EVT_FLOATSPIN_UPDATED(RefractionPropPage::ID_GLOSSINESS, RefractionPropPage::OnGlossinessChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    bool RefractionPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                    const wxString &name) {
  // Assigned only once finishCreate returns, that is after CreateControls. An update triggered by
  // a control that is still being built therefore finds `created` false and leaves.
  created =
      finishCreate(this, TextureSlotPage::Create(parent, id, pos, size, style, name), [this] { CreateControls(); });
  return created;
}

// Describes the controls as rows of data and lets the helpers build them. Spin controls and the
// two fog checks get a field to edit; swatches, texture buttons and the Translucent box get none
// and work through the event table.
void RefractionPropPage::CreateControls() {
  using Row = SlotControl;
  // The rows below take addresses of fields of the page's own record. Loading a layer must assign
  // into `brdf`, since the controls keep pointing there.
  Glass_BRDF &b = brdf;

  Row colourTexture = Row::MakeTextureButton(ID_COLOR_TEXTURE, "t.png", "Set the refraction color map");
  colourTexture.translateTip = false;
  // Laid out six to a row, as two groups of label, control and texture button. The 18 entries fill
  // three rows; Subdivs uses two cells of the last one and the four spacers fill the rest.
  const std::vector<Row> layer = {
      Row::MakeLabel("Refraction", "", ID_LABEL),
      Row::MakeSwatch(ID_COLOR, "Choose the refraction intensity"),
      colourTexture,
      Row::MakeLabel("Transparency", "", ID_LABEL),
      Row::MakeSwatch(ID_TRANSPARENCY, "Choose the transparency for this refraction layer"),
      Row::MakeTextureButton(ID_TRANSPARENCY_TEXTURE, "t.png", "Choose the transparency map for this refraction layer"),
      Row::MakeLabel("Glossiness", "Glossiness adds blurriness to otherwise clear refractions", ID_LABEL),
      Row::MakeFloatSpin(ID_GLOSSINESS, &b.glossiness, 0.0f, 1.0f, 1.0f, 0.05f),
      Row::MakeTextureButton(ID_GLOSSINESS_TEXTURE, "t.png", "Apply a glossy texture map"),
      Row::MakeLabel("IOR", "Adjust the index of refraction", ID_LABEL),
      Row::MakeFloatSpin(ID_IOR, &b.ior, 0.0f, 1000000.0f, 1.55f, 0.05f),
      Row::MakeTextureButton(ID_IOR_TEXTURE, "t2.png"),
      Row::MakeLabel("Subdivs", "These adjust the quality of the glossiness calculations", ID_SUBDIVS_LABEL),
      Row::MakeIntSpin(ID_SUBDIVS, &b.subdivs, 0, 1000000, 8),
      Row::MakeSpacer(),
      Row::MakeSpacer(),
      Row::MakeSpacer(),
      Row::MakeSpacer(),
  };
  // The Translucent box is the translucency texture's on switch; its handler
  // writes the flag.
  const std::vector<Row> translucency = {
      Row::MakeCheck(ID_TRANSLUCENT, "Translucent", static_cast<int *>(nullptr)),
      Row::MakeSwatch(ID_TRANSLUCENCY_COLOR),
      Row::MakeTextureButton(ID_TRANSLUCENCY_TEXTURE),
      Row::MakeLabel("Thickness", "", ID_THICKNESS_LABEL),
      Row::MakeFloatSpin(ID_THICKNESS, &b.thickness, 0.0f, 1000000.0f, 1000.0f, 1.0f),
      Row::MakeSpacer(),
      Row::MakeLabel("Scatter coeff", "", ID_SCATTER_LABEL),
      Row::MakeFloatSpin(ID_SCATTER, &b.scatterCoeff, 0.0f, 1.0f, 0.0f, 0.05f),
      Row::MakeSpacer(),
      Row::MakeLabel("Fwd/bck coeff", "", ID_FWD_BCK_LABEL),
      Row::MakeFloatSpin(ID_FWD_BCK, &b.fwdBckCoeff, 0.0f, 1.0f, 1.0f, 0.05f),
      Row::MakeSpacer(),
  };
  const std::vector<Row> fog = {
      Row::MakeLabel("Fog Color", "", ID_LABEL),
      Row::MakeSwatch(ID_FOG_COLOR, "Change the color of the glass"),
      Row::MakeLabel("Fog Multiplier", "Adjust intensity of the fog color", ID_LABEL),
      Row::MakeFloatSpin(ID_FOG_MULTIPLIER, &b.fogMultiplier, 0.0f, 1000000.0f, 1.0f, 0.05f),
  };
  const std::vector<Row> fogOptions = {
      Row::MakeCheck(ID_AFFECT_SHADOWS, "Affect Shadows", &b.affectShadows,
                     "Determine whether the fog color should affect the color of shadows"),
      Row::MakeCheck(ID_AFFECT_ALPHA, "Affect Alpha", &b.affectAlpha,
                     "Determine whether the fog color should affect the alpha channel"),
  };

  // The grid of the layer comes first; the translucency group and the fog column then go into a
  // horizontal sizer added after it, side by side.
  BuildSlotGrid(6, layer);
  auto *options = new wxBoxSizer(wxHORIZONTAL);
  GetSizer()->Add(options, 0, wxALL, 0);

  auto *group = new wxStaticBoxSizer(new wxStaticBox(this, ID_LABEL, wxGetTranslation("Translucency")), wxVERTICAL);
  // Three columns for 12 entries make four rows. Thickness and the two coefficients have no
  // texture button, so a spacer takes that cell and keeps the next label in the first column.
  auto *translucencyGrid = new wxFlexGridSizer(0, 3, 5, 5);
  addSlotControls(this, translucencyGrid, translucency);
  group->Add(translucencyGrid, 0, wxALL, 0);
  options->Add(group, 0, wxALL, 5);

  auto *fogColumn = new wxBoxSizer(wxVERTICAL);
  auto *fogGrid = new wxFlexGridSizer(0, 2, 5, 5);
  addSlotControls(this, fogGrid, fog);
  fogColumn->Add(fogGrid, 0, wxALL, 0);
  // The two checks go below the fog grid directly in the column, so their wide labels do not
  // stretch the grid's label column.
  for (const Row &row : fogOptions) fogColumn->Add(createSlotControl(this, row), 0, wxALL, 5);
  options->Add(fogColumn, 0, wxALL, 5);
}

// Loading, reading and resetting go through helpers that get the page and its working record;
// nothing here converts a value, unlike on the reflection page.
bool RefractionPropPage::SetBRDF(const Glass_BRDF &source) { return layerpage::loadLayer(this, brdf, source); }

bool RefractionPropPage::GetBRDF(Glass_BRDF &out) { return layerpage::readLayer(this, brdf, out); }

void RefractionPropPage::ResetBRDF() { layerpage::resetLayer(this, brdf); }

// Refreshes in three steps: swatches, icons and the Translucent box by hand, then the bound
// controls through the base class, then the enabled states. The last step reads the controls, so
// it has to follow the other two. If one of the listed controls is missing, it returns false
// before anything is painted.
bool RefractionPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  if (!hasAll(this,
              {ID_TRANSLUCENT, ID_COLOR, ID_TRANSPARENCY, ID_FOG_COLOR, ID_TRANSLUCENCY_COLOR, ID_GLOSSINESS_TEXTURE,
               ID_COLOR_TEXTURE, ID_TRANSLUCENCY_TEXTURE, ID_TRANSPARENCY_TEXTURE, ID_IOR_TEXTURE}))
    return false;
  paintColourSwatch(FindWindow(ID_COLOR), brdf.color);
  paintColourSwatch(FindWindow(ID_TRANSPARENCY), brdf.transparency);
  paintColourSwatch(FindWindow(ID_FOG_COLOR), brdf.fogColor);
  paintColourSwatch(FindWindow(ID_TRANSLUCENCY_COLOR), brdf.translucencyColor);
  setTextureSlotIcon(FindWindow(ID_TRANSPARENCY_TEXTURE), bool(brdf.transparencyTex));
  setTextureSlotIcon(FindWindow(ID_COLOR_TEXTURE), bool(brdf.colorTex));
  setTextureSlotIcon(FindWindow(ID_GLOSSINESS_TEXTURE), bool(brdf.glossinessTex));
  setTextureSlotIcon(FindWindow(ID_IOR_TEXTURE), bool(brdf.iorTex));
  // wxCheckBox::SetValue sends no event, so this does not run OnTranslucentCheckBox, which itself
  // calls this method.
  if (auto *translucent = dynamic_cast<wxCheckBox *>(FindWindow(ID_TRANSLUCENT)))
    translucent->SetValue(brdf.translucent != 0);
  // Puts brdf.glossiness into its spin control, which UpdateGlossyControls reads next.
  const bool shown = TextureSlotPage::TransferDataToWindow();
  UpdateGlossyControls();
  UpdateTranslucencyControls();
  return shown;
}

// Subdivs only matter for a blurred refraction. A glossiness of 1.0 without a texture greys them;
// 0.95, or 1.0 with a texture, enables them.
void RefractionPropPage::UpdateGlossyControls() {
  if (!created || !hasAll(this, {ID_GLOSSINESS, ID_SUBDIVS_LABEL, ID_SUBDIVS})) return;
  auto *glossiness = dynamic_cast<wxFloatSpinCtrl *>(FindWindow(ID_GLOSSINESS));
  if (!glossiness) return;
  // Takes the value from the control, not from brdf.glossiness: OnGlossinessChanged calls this
  // without a transfer, so the record may still hold the previous number. The texture is taken
  // from the record because its button has no value of its own.
  const bool glossy = glossiness->GetValue() != 1.0f || brdf.glossinessTex;
  FindWindow(ID_SUBDIVS_LABEL)->Enable(glossy);
  FindWindow(ID_SUBDIVS)->Enable(glossy);
}

// Enables the whole translucency group or none of it, following the box. If one control is missing
// it changes nothing.
void RefractionPropPage::UpdateTranslucencyControls() {
  wxScopedFreeze freeze(this);
  const std::initializer_list<int> controls = {ID_TRANSLUCENCY_COLOR, ID_TRANSLUCENCY_TEXTURE,
                                               ID_THICKNESS_LABEL,    ID_THICKNESS,
                                               ID_SCATTER_LABEL,      ID_SCATTER,
                                               ID_FWD_BCK_LABEL,      ID_FWD_BCK};
  auto *translucent = dynamic_cast<wxCheckBox *>(FindWindow(ID_TRANSLUCENT));
  if (!translucent || !hasAll(this, controls)) return;
  const bool on = translucent->GetValue();
  for (int id : controls) FindWindow(id)->Enable(on);
  // TransferDataToWindow leaves this icon out of its own list because the picture also depends on
  // whether the group is enabled, which is known only here.
  setTextureSlotIcon(FindWindow(ID_TRANSLUCENCY_TEXTURE), bool(brdf.translucencyTex), on);
}

// Finds the field through the table, so another swatch needs an entry there and one in the event
// table. An id that is not listed does nothing.
void RefractionPropPage::OnColour(wxCommandEvent &event) {
  for (const auto &slot : kSwatches)
    if (slot.swatch == event.GetId()) PickAndPaintColour(slot.swatch, brdf.*slot.colour);
}

// Hands over the texture and multiplier fields themselves, so an edit lands in `brdf` directly. A
// null colour member must be tested first, as applying it to the record would be undefined.
void RefractionPropPage::OnTexture(wxCommandEvent &event) {
  for (const auto &slot : kTextures)
    if (slot.button == event.GetId())
      EditSlotTexture(brdf.*slot.texture, brdf.*slot.multiplier, slot.colour ? &(brdf.*slot.colour) : nullptr);
}

void RefractionPropPage::OnTranslucentCheckBox(wxCommandEvent &) {
  wxScopedFreeze freeze(this);
  auto *translucent = dynamic_cast<wxCheckBox *>(FindWindow(ID_TRANSLUCENT));
  if (!translucent) return;
  TransferDataFromWindow();  // values typed elsewhere are kept
  // Has to be set between the two transfers: the first does not carry this box, and the second
  // sets it from brdf.translucent, which would otherwise undo the user's click.
  brdf.translucent = translucent->GetValue() ? 1 : 0;
  TransferDataToWindow();
}

// Adjusts only the enabled state of the subdivs; the new number reaches `brdf` with the next
// transfer from the window.
void RefractionPropPage::OnGlossinessChanged(wxCommandEvent &) {
  wxScopedFreeze freeze(this);
  UpdateGlossyControls();
}

// ---------------------------------------------------------------------------
// Reflection layer

namespace {

// The fields a Phong layer shares with the page: everything but anisotropy
// and its rotation. Transparency is copied as it stands.
void copyPhongFields(const GlossyBRDF &from, GlossyBRDF &to) {
  // Fields not listed keep what `to` held. SetBRDF and GetBRDF therefore both reset the target
  // first, which gives anisotropy and rotation their defaults.
  to.color = from.color;
  // A plain copy, though page and layer store complementary values. Both callers correct the
  // target's transparency after this call.
  to.transparency = from.transparency;
  to.hilightGlossiness = from.hilightGlossiness;
  to.reflectionGlossiness = from.reflectionGlossiness;
  to.cutoff = from.cutoff;
  to.backSide = from.backSide;
  to.subdivs = from.subdivs;
  to.spareInt = from.spareInt;
  to.colorTex = from.colorTex;
  to.hilightGlossinessTex = from.hilightGlossinessTex;
  to.reflectionGlossinessTex = from.reflectionGlossinessTex;
  to.transparencyTex = from.transparencyTex;
  to.colorTexMult = from.colorTexMult;
  to.hilightGlossinessTexMult = from.hilightGlossinessTexMult;
  to.reflectionGlossinessTexMult = from.reflectionGlossinessTexMult;
  to.transparencyTexMult = from.transparencyTexMult;
}

// The fields a mirror layer shares with the page.
template <class From, class To>
void copyMirrorFields(const From &from, To &to) {
  // A template, as it copies both ways: from a mirror layer into the page's Blinn record and back.
  // Glossiness is not among the fields, so SetBRDF supplies it.
  to.color = from.color;
  to.transparency = from.transparency;
  to.cutoff = from.cutoff;
  to.backSide = from.backSide;
  to.colorTex = from.colorTex;
  to.colorTexMult = from.colorTexMult;
  to.transparencyTex = from.transparencyTex;
  to.transparencyTexMult = from.transparencyTexMult;
}

// A glossiness counts as blurred once it is more than this below 1.
constexpr double kSharpTolerance = 0.000001;

// A texture always counts as blurred. Without one, 0.95 is blurred because 0.05 exceeds the
// tolerance, while a float just under 1, about 0.99999988, is only 0.00000012 off and counts as
// sharp, as do values above 1.
bool blurred(float glossiness, const TexturePtr &texture) {
  return 1.0 - double(glossiness) > kSharpTolerance || texture;
}

}  // namespace

// The "Reflection" swatch and texture edit the transparency fields, which
// hold the reflection.
const ReflectionPropPage::Swatch ReflectionPropPage::kSwatches[2] = {
    {ID_REFLECTION, &Blinn_BRDF::transparency},
    {ID_FILTER, &Blinn_BRDF::color},
};
// The reflection entry hands the texture editor the transparency field, which on this page holds
// the reflection colour; the two glossiness entries have no colour to give.
const ReflectionPropPage::TextureButton ReflectionPropPage::kTextures[4] = {
    {ID_REFLECTION_TEXTURE, &Blinn_BRDF::transparencyTex, &Blinn_BRDF::transparencyTexMult, &Blinn_BRDF::transparency},
    {ID_FILTER_TEXTURE, &Blinn_BRDF::colorTex, &Blinn_BRDF::colorTexMult, &Blinn_BRDF::color},
    {ID_HILIGHT_GLOSSINESS_TEXTURE, &Blinn_BRDF::hilightGlossinessTex, &Blinn_BRDF::hilightGlossinessTexMult, nullptr},
    {ID_REFLECTION_GLOSSINESS_TEXTURE, &Blinn_BRDF::reflectionGlossinessTex, &Blinn_BRDF::reflectionGlossinessTexMult,
     nullptr},
};

// Registered without a factory, so unlike the refraction page this class cannot be created by name
// through wxWidgets' class information.
wxIMPLEMENT_CLASS(ReflectionPropPage, TextureSlotPage);

// clang-format off
wxBEGIN_EVENT_TABLE(ReflectionPropPage, TextureSlotPage)
  EVT_BUTTON(ReflectionPropPage::ID_REFLECTION, ReflectionPropPage::OnColour)
  EVT_BUTTON(ReflectionPropPage::ID_FILTER, ReflectionPropPage::OnColour)
  EVT_BUTTON(ReflectionPropPage::ID_REFLECTION_TEXTURE, ReflectionPropPage::OnTexture)
  EVT_BUTTON(ReflectionPropPage::ID_FILTER_TEXTURE, ReflectionPropPage::OnTexture)
  EVT_BUTTON(ReflectionPropPage::ID_HILIGHT_GLOSSINESS_TEXTURE, ReflectionPropPage::OnTexture)
  EVT_BUTTON(ReflectionPropPage::ID_REFLECTION_GLOSSINESS_TEXTURE, ReflectionPropPage::OnTexture)
  EVT_COMBOBOX(ReflectionPropPage::ID_SHADER_TYPE, ReflectionPropPage::OnShaderTypeSelected)
  EVT_FLOATSPIN_UPDATED(ReflectionPropPage::ID_HILIGHT_GLOSSINESS, ReflectionPropPage::OnGlossinessChanged)
  EVT_FLOATSPIN_UPDATED(ReflectionPropPage::ID_REFLECTION_GLOSSINESS, ReflectionPropPage::OnGlossinessChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    ReflectionPropPage::ReflectionPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                           long style, const wxString &name) {
  // The result of Create is dropped here, but it remains in `created`, and the update methods do
  // nothing while that is false.
  Create(parent, id, pos, size, style, name);
}

bool ReflectionPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                const wxString &name) {
  created =
      finishCreate(this, TextureSlotPage::Create(parent, id, pos, size, style, name), [this] { CreateControls(); });
  return created;
}

// The rows are split in two because the shader type combo box is made by hand and has to land
// between them. At six to a row, the 17 entries before it and the combo fill three rows, and
// Rotation starts the fourth.
void ReflectionPropPage::CreateControls() {
  using Row = SlotControl;
  // As on the refraction page, the spin controls keep pointers into `brdf`, so loading a layer
  // assigns into it.
  Blinn_BRDF &b = brdf;
  const std::vector<Row> beforeShaderType = {
      Row::MakeLabel("Reflection", "", ID_LABEL),
      Row::MakeSwatch(ID_REFLECTION, "Choose the reflection intensity"),
      Row::MakeTextureButton(ID_REFLECTION_TEXTURE, "t.png", "Set reflection map"),
      Row::MakeLabel("Filter", "", ID_LABEL),
      Row::MakeSwatch(ID_FILTER, "Set reflection filter color"),
      Row::MakeTextureButton(ID_FILTER_TEXTURE, "t.png", "Set reflection filter color map"),
      Row::MakeLabel("Highlight Glossiness", "", ID_LABEL),
      Row::MakeFloatSpin(ID_HILIGHT_GLOSSINESS, &b.hilightGlossiness, 0.0f, 1.0f, 1.0f, 0.05f),
      Row::MakeTextureButton(ID_HILIGHT_GLOSSINESS_TEXTURE, "t.png", "Assign highlight gloss texture map"),
      Row::MakeLabel("Reflection Glossiness", "", ID_LABEL),
      Row::MakeFloatSpin(ID_REFLECTION_GLOSSINESS, &b.reflectionGlossiness, 0.0f, 1.0f, 1.0f, 0.05f),
      Row::MakeTextureButton(ID_REFLECTION_GLOSSINESS_TEXTURE, "t.png", "Assign reflection gloss texture map"),
      Row::MakeLabel("Subdivs", "", ID_SUBDIVS_LABEL),
      Row::MakeIntSpin(ID_SUBDIVS, &b.subdivs, 0, 1000000, 8),
      Row::MakeLabel("Anisotropy", "", ID_ANISOTROPY_LABEL),
      Row::MakeFloatSpin(ID_ANISOTROPY, &b.anisotropy, -1.0f, 1.0f, 0.0f, 0.05f),
      Row::MakeLabel("Shader Type", "", ID_SHADER_TYPE_LABEL),
  };
  const std::vector<Row> afterShaderType = {
      Row::MakeLabel("Rotation", "", ID_ROTATION_LABEL),
      Row::MakeFloatSpin(ID_ROTATION, &b.anisotropyRotation, -10000.0f, 10000.0f, 0.0f, 1.0f),
  };

  wxSizer *grid = BuildSlotGrid(6, beforeShaderType);
  // The order is fixed: index 0 is Blinn and 1 is Phong in UpdateShaderControls, ChooseBRDFKind
  // and OnShaderTypeSelected. A change here needs the same change there.
  const wxString shaders[] = {wxGetTranslation("Blinn"), wxGetTranslation("Phong")};
  auto *shaderType = new wxComboBox(this, ID_SHADER_TYPE, shaders[0], wxDefaultPosition, wxDefaultSize, 2, shaders,
                                    wxCB_READONLY, wxDefaultValidator, "comboBox");
  grid->Add(shaderType, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  addSlotControls(this, grid, afterShaderType);
}

// Returns the page to a default Blinn layer and shows it.
void ReflectionPropPage::ResetBRDF() {
  wxScopedFreeze freeze(this);
  brdf.resetDefaults();
  // The defaults are in the layer's form, so the transparency is converted to the page's. From
  // here on `brdf` holds the complement, until GetBRDF converts it back.
  brdf.transparency = LmUtils::Color::whiteComplement(brdf.transparency);
  kind = BRDFKind::Blinn;
  if (TransferDataToWindow()) Validate();
}

// Loads any of the three kinds into the Blinn record. The reset comes first, so an unknown kind,
// or a layer whose class does not match its kind, returns false and leaves a default Blinn layer
// on the page. A false from the last line differs: the layer is loaded by then, but showing or
// validating it failed.
bool ReflectionPropPage::SetBRDF(const Base_BRDF &layer) {
  wxScopedFreeze freeze(this);
  ResetBRDF();
  const int layerKind = layer.getKind();
  if (layerKind == BRDFKind::Blinn) {
    const auto *blinn = dynamic_cast<const Blinn_BRDF *>(&layer);
    if (!blinn) return false;
    brdf = *blinn;
  } else if (layerKind == BRDFKind::Phong) {
    const auto *phong = dynamic_cast<const Phong_BRDF *>(&layer);
    if (!phong) return false;
    // Starts again from plain defaults, since ResetBRDF left a complemented transparency and a
    // Phong layer has no anisotropy values to copy.
    brdf.resetDefaults();
    copyPhongFields(*phong, brdf);
  } else if (layerKind == BRDFKind::Mirror) {
    const auto *mirror = dynamic_cast<const Mirror_BRDF *>(&layer);
    if (!mirror) return false;
    brdf.resetDefaults();
    copyMirrorFields(*mirror, brdf);
    // A mirror is perfectly sharp. With both values at 1 and no glossiness texture, ChooseBRDFKind
    // finds neither blurred and answers Mirror again, so a loaded mirror stays one if it is not
    // edited.
    brdf.hilightGlossiness = 1.0f;
    brdf.reflectionGlossiness = 1.0f;
  } else {
    return false;  // the page stays reset, a Blinn layer
  }
  // Set before the transfer below, which ends in UpdateShaderControls and picks the combo entry
  // from `kind`.
  kind = layerKind;
  // Done once for all three kinds, after the copying: each branch has just put the layer's own
  // transparency into `brdf`.
  brdf.transparency = LmUtils::Color::whiteComplement(brdf.transparency);
  return TransferDataToWindow() && Validate();
}

// Works out which kind the page describes now, or -1 if a value is invalid or cannot be read. The
// glossiness decides before the combo box: 1.0 for both without textures is a mirror whatever the
// box says, while 0.95 for either leaves the choice to the box. `kind` is neither read nor
// changed.
int ReflectionPropPage::ChooseBRDFKind() {
  wxScopedFreeze freeze(this);
  auto *shaderType = dynamic_cast<wxComboBox *>(FindWindow(ID_SHADER_TYPE));
  // The transfer brings the typed glossiness into `brdf`, which the test below reads, so it cannot
  // be moved after it.
  if (!shaderType || !Validate() || !TransferDataFromWindow()) return -1;
  if (!blurred(brdf.hilightGlossiness, brdf.hilightGlossinessTex) &&
      !blurred(brdf.reflectionGlossiness, brdf.reflectionGlossinessTex))
    return BRDFKind::Mirror;
  switch (shaderType->GetSelection()) {
    case 0:
      return BRDFKind::Blinn;
    case 1:
      return BRDFKind::Phong;
    default:
      // No selection is -1 in wxWidgets and ends here.
      return -1;
  }
}

// The caller has to supply a layer of the kind the page currently describes, which ChooseBRDFKind
// tells. A layer of another kind is refused and left untouched, so the same object may stop
// fitting once the user changes the glossiness or the shader type.
bool ReflectionPropPage::GetBRDF(Base_BRDF &layer) {
  const int chosen = ChooseBRDFKind();
  if (chosen != layer.getKind()) return false;
  // The converted colour goes into a local and from there into the layer. `brdf` itself stays in
  // the page's form, so reading a layer does not disturb further editing.
  const LmUtils::Color transparency = LmUtils::Color::whiteComplement(brdf.transparency);
  if (chosen == BRDFKind::Blinn) {
    auto *blinn = dynamic_cast<Blinn_BRDF *>(&layer);
    if (!blinn) return false;
    *blinn = brdf;
    // Must follow the full copy, which brought the page's complemented value along.
    blinn->transparency = transparency;
  } else if (chosen == BRDFKind::Phong) {
    auto *phong = dynamic_cast<Phong_BRDF *>(&layer);
    if (!phong) return false;
    // Clears what the layer held before, so fields that copyPhongFields skips get defaults and not
    // leftovers.
    phong->resetDefaults();
    copyPhongFields(brdf, *phong);
    phong->transparency = transparency;
  } else if (chosen == BRDFKind::Mirror) {
    auto *mirror = dynamic_cast<Mirror_BRDF *>(&layer);
    if (!mirror) return false;
    mirror->resetDefaults();
    copyMirrorFields(brdf, *mirror);
    mirror->transparency = transparency;
  } else {
    return false;
  }
  return true;
}

// Paints swatches and icons by hand, fills the bound controls through the base class, and sets the
// enabled states last because they depend on the spin controls' new values.
bool ReflectionPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  if (!hasAll(this,
              {ID_REFLECTION, ID_REFLECTION_GLOSSINESS_TEXTURE, ID_HILIGHT_GLOSSINESS_TEXTURE, ID_FILTER_TEXTURE}))
    return false;
  paintColourSwatch(FindWindow(ID_REFLECTION), brdf.transparency);
  paintColourSwatch(FindWindow(ID_FILTER), brdf.color);
  setTextureSlotIcon(FindWindow(ID_REFLECTION_GLOSSINESS_TEXTURE), bool(brdf.reflectionGlossinessTex));
  setTextureSlotIcon(FindWindow(ID_HILIGHT_GLOSSINESS_TEXTURE), bool(brdf.hilightGlossinessTex));
  setTextureSlotIcon(FindWindow(ID_FILTER_TEXTURE), bool(brdf.colorTex));
  setTextureSlotIcon(FindWindow(ID_REFLECTION_TEXTURE), bool(brdf.transparencyTex));
  const bool shown = TextureSlotPage::TransferDataToWindow();
  UpdateShaderControls();
  return shown;
}

// Enables the subdivs and the shader type when either glossiness is blurred, and greys them when
// both are exactly 1 without a texture, since the layer is then a mirror and uses neither. Values
// come from the controls, as an edit may not have reached `brdf` yet.
void ReflectionPropPage::UpdateGlossyControls() {
  const std::initializer_list<int> controls = {ID_SUBDIVS_LABEL, ID_SUBDIVS, ID_SHADER_TYPE_LABEL, ID_SHADER_TYPE};
  if (!created || !hasAll(this, controls)) return;
  auto *hilight = dynamic_cast<wxFloatSpinCtrl *>(FindWindow(ID_HILIGHT_GLOSSINESS));
  auto *reflection = dynamic_cast<wxFloatSpinCtrl *>(FindWindow(ID_REFLECTION_GLOSSINESS));
  if (!hilight || !reflection) return;
  // An exact test, unlike ChooseBRDFKind's tolerance: a glossiness shown as
  // anything but 1 offers the glossy settings.
  const bool sharp = hilight->GetValue() == 1.0f && reflection->GetValue() == 1.0f && !brdf.hilightGlossinessTex &&
                     !brdf.reflectionGlossinessTex;
  for (int id : controls) FindWindow(id)->Enable(!sharp);
}

// Brings the combo box and the enabled states in line with `kind` and the glossiness. After a
// mirror is loaded the box still shows Blinn, because SetBRDF's reset passed through here with
// that kind; lowering a glossiness then makes ChooseBRDFKind answer Blinn.
void ReflectionPropPage::UpdateShaderControls() {
  if (!created) return;
  wxScopedFreeze freeze(this);
  // Has to run first: the anisotropy test below reads the enabled state it gives the shader type
  // label.
  UpdateGlossyControls();
  // A mirror keeps the shader type and the anisotropy controls as they are.
  if (kind != BRDFKind::Blinn && kind != BRDFKind::Phong) return;
  auto *shaderType = dynamic_cast<wxComboBox *>(FindWindow(ID_SHADER_TYPE));
  wxWindow *shaderLabel = FindWindow(ID_SHADER_TYPE_LABEL);
  if (!shaderType || !shaderLabel) return;
  const bool blinn = kind == BRDFKind::Blinn;
  // Setting the selection from code sends no event in wxWidgets, so OnShaderTypeSelected is not
  // called back.
  shaderType->SetSelection(blinn ? 0 : 1);
  // Anisotropy needs a Blinn layer that is also blurred: Blinn at 0.95 enables it, Blinn at 1.0
  // without textures or any Phong greys it. IsThisEnabled asks for the label's own state, so a
  // disabled parent does not count as a sharp layer.
  const bool anisotropic = blinn && shaderLabel->IsThisEnabled();
  for (int id : {ID_ANISOTROPY_LABEL, ID_ANISOTROPY, ID_ROTATION_LABEL, ID_ROTATION})
    if (wxWindow *w = FindWindow(id)) w->Enable(anisotropic);
}

// For the reflection swatch this edits the complemented transparency, the form the page shows;
// GetBRDF converts it when the layer is read.
void ReflectionPropPage::OnColour(wxCommandEvent &event) {
  for (const auto &slot : kSwatches)
    if (slot.swatch == event.GetId()) PickAndPaintColour(slot.swatch, brdf.*slot.colour);
}

void ReflectionPropPage::OnTexture(wxCommandEvent &event) {
  for (const auto &slot : kTextures)
    if (slot.button == event.GetId())
      EditSlotTexture(brdf.*slot.texture, brdf.*slot.multiplier, slot.colour ? &(brdf.*slot.colour) : nullptr);
}

// A selection other than 0 or 1 keeps the current kind, and picking the same kind again changes
// nothing. `brdf` is not touched, so the anisotropy survives a change to Phong and back.
void ReflectionPropPage::OnShaderTypeSelected(wxCommandEvent &event) {
  const int selection = event.GetSelection();
  const int chosen = selection == 0 ? BRDFKind::Blinn : selection == 1 ? BRDFKind::Phong : kind;
  if (chosen == kind) return;
  kind = chosen;
  wxScopedFreeze freeze(this);
  UpdateShaderControls();
}

// Updates the shader controls as well as the glossy ones, because crossing 1.0 also decides
// whether anisotropy is available.
void ReflectionPropPage::OnGlossinessChanged(wxCommandEvent &event) {
  if (created) {
    wxScopedFreeze freeze(this);
    UpdateShaderControls();
  }
  // Lets other handlers see the event too, also when it arrives while the page is still being
  // built.
  event.Skip();
}

}  // namespace LumoME
