// The reflection and refraction layer pages under the virtual display: their
// controls and bindings, the kind the reflection page chooses from its
// values, the enabling rules and the translucency switch. Colours come from
// a picker that answers as told, textures from the real texture editor.
#include "core/brdf.h"
#include "lumome/reflectionproppages.h"
#include "materialpages_support.h"

namespace {

using namespace materialpages;
using LmUtils::Color;
using LumoME::ReflectionPropPage;
using LumoME::RefractionPropPage;
using LumoME::TexturePtr;
using TavLumoCore::Blinn_BRDF;
using TavLumoCore::Glass_BRDF;
using TavLumoCore::GlossyBRDF;
using TavLumoCore::Mirror_BRDF;
using TavLumoCore::Phong_BRDF;
namespace BRDFKind = TavLumoCore::BRDFKind;

using R = ReflectionPropPage;
using G = RefractionPropPage;

// The cast yields null both for a missing control and for one of another class, so a test can
// assert on the result before using it.
wxSpinCtrlEx *intSpin(wxWindow *page, int id) { return dynamic_cast<wxSpinCtrlEx *>(page->FindWindow(id)); }
wxComboBox *combo(wxWindow *page, int id) { return dynamic_cast<wxComboBox *>(page->FindWindow(id)); }

// Types into a float spinner and, when `commit`, presses Enter as the user
// does to confirm the value.
void typeValue(wxWindow *page, int id, const char *text, bool commit) {
  wxTextCtrl *field = spin(page, id)->GetTextCtrl();
  GuiTest::Type(field, text);
  // Without Enter the text stays in the field and the page's rules do not run yet. Tests use that
  // to see what happens to a value the user has typed but not confirmed.
  if (commit) GuiTest::PressEnter(field);
}

void pickShaderType(wxWindow *page, int selection) {
  wxComboBox *box = combo(page, R::ID_SHADER_TYPE);
  // Setting the selection from code sends no event in wxWidgets, so the command event a user's
  // choice would cause is posted separately. Entry 0 is Blinn and entry 1 is Phong.
  box->SetSelection(selection);
  GuiTest::PostCommand(box, wxEVT_COMBOBOX, selection, box->GetString(selection));
}

::testing::AssertionResult allEnabled(wxWindow *page, const std::vector<int> &ids, bool expected) {
  // Stops at the first control in the wrong state and names its id, so a failure points at the
  // control and not just at the group.
  for (int id : ids)
    if (enabled(page, id) != expected) return ::testing::AssertionFailure() << "control " << id;
  return ::testing::AssertionSuccess();
}

// These are enabled together once either glossiness is below 1 or has a texture. The labels are
// part of the group because they are greyed along with their controls.
const std::vector<int> kGlossyControls = {R::ID_SUBDIVS_LABEL, R::ID_SUBDIVS, R::ID_SHADER_TYPE_LABEL,
                                          R::ID_SHADER_TYPE};
// Enabled only while the page stands for a Blinn layer and the shader type box is itself enabled.
// A mirror, a Phong layer and a Blinn layer with sharp glossiness all leave them disabled.
const std::vector<int> kAnisotropyControls = {R::ID_ANISOTROPY_LABEL, R::ID_ANISOTROPY, R::ID_ROTATION_LABEL,
                                              R::ID_ROTATION};
// The Translucent check box is missing on purpose: it switches this group and has to stay usable
// while the group is off.
const std::vector<int> kTranslucencyControls = {G::ID_TRANSLUCENCY_COLOR, G::ID_TRANSLUCENCY_TEXTURE,
                                                G::ID_THICKNESS_LABEL,    G::ID_THICKNESS,
                                                G::ID_SCATTER_LABEL,      G::ID_SCATTER,
                                                G::ID_FWD_BCK_LABEL,      G::ID_FWD_BCK};

// A float spinner of a page: its range and step, the field it is bound to,
// a value loaded from the layer, and a value typed and then read back.
template <class BRDF>
struct SpinRow {
  int id;
  float minimum, maximum, step;
  // A pointer to the member lets one row both set the field before loading and read it back
  // afterwards.
  float BRDF::*field;
  float loaded;
  // The typed value has to differ from the loaded one. If they were equal, a spinner that is not
  // bound to its field would still pass.
  const char *typed;
  float read;
};

// Loads the rows' values into `layer` and the layer into the page, checks
// each spinner's range and shown value and types the new value into it.
template <class BRDF, class Layer, class Page>
void loadAndType(Page *page, Layer &layer, const std::vector<SpinRow<BRDF>> &rows) {
  // The rows are written to the layer first and the page is loaded once, so each spinner is
  // checked while the others hold values too. A field bound to the wrong spinner then shows up as
  // a wrong number.
  for (const auto &row : rows) layer.*row.field = row.loaded;
  ASSERT_TRUE(page->SetBRDF(layer));
  for (const auto &row : rows) {
    SCOPED_TRACE(row.id);
    wxFloatSpinCtrl *control = spin(page, row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_FLOAT_EQ(control->GetMin(), row.minimum);
    EXPECT_FLOAT_EQ(control->GetMax(), row.maximum);
    EXPECT_FLOAT_EQ(control->GetIncrement(), row.step);
    EXPECT_FLOAT_EQ(control->GetValue(), row.loaded);
    // No Enter follows. The caller's GetBRDF has to pick the text up from the controls, and
    // expectRead then compares the result with the `read` column.
    GuiTest::Type(control->GetTextCtrl(), row.typed);
  }
}

template <class BRDF, class Layer>
void expectRead(const Layer &layer, const std::vector<SpinRow<BRDF>> &rows) {
  // Uses EXPECT so that one wrong field does not hide the rows after it. The id in the message
  // tells which control it was.
  for (const auto &row : rows) EXPECT_FLOAT_EQ(layer.*row.field, row.read) << row.id;
}

// A texture button: the texture and multiplier it edits and the colour it
// hands the texture editor (black: none).
template <class BRDF>
struct TextureRow {
  // The row ties a button to the two fields its editor writes, so a button connected to a
  // neighbour's texture or multiplier is caught.
  int id;
  TexturePtr BRDF::*texture;
  float BRDF::*multiplier;
  Color handed;
};

// Gives every button a colour texture of its own multiplier through the
// editor and checks that its own fields took them. `before` runs ahead
// of each click.
template <class BRDF, class Page>
void editEveryTexture(Page *page, const std::vector<TextureRow<BRDF>> &rows, std::function<void(int)> before) {
  // Raised by 0.1 before each button, giving 0.6, 0.7, 0.8 and so on. Different multipliers make
  // it visible when an edit ends up in another button's field.
  float multiplier = 0.5f;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.id);
    const Color handed = row.handed;
    multiplier += 0.1f;
    const float chosen = multiplier;
    // Runs before the click, so it sees the page as the previous button left it, not with this
    // row's texture in place.
    before(row.id);
    // The answer has to be registered before the click, because the click is what opens the
    // editor. The colour and multiplier are captured by value, so the callback does not depend on
    // the loop's variables.
    expectTextureEditor(wxID_OK, [handed, chosen](HostTextureEditor &editor) {
      EXPECT_EQ(editor.GetSlotColor(), handed);
      chooseKind(editor, Kind::AColor);
      setEditorMultiplier(editor, chosen);
    });
    GuiTest::Click(page->FindWindow(row.id));
    // Reads the working copy directly: confirming the editor must reach it at once, without the
    // page being read through GetBRDF first.
    ASSERT_NE(page->GetWorkingCopy().*row.texture, nullptr);
    EXPECT_EQ((page->GetWorkingCopy().*row.texture)->getKind(), Kind::AColor);
    EXPECT_FLOAT_EQ(page->GetWorkingCopy().*row.multiplier, chosen);
    // The icon tells the user whether a slot is filled: "t.png" with a texture, "t2.png" without
    // one. A disabled button shows the "-off" variant of either.
    EXPECT_EQ(iconOf(page, row.id), "t.png");
  }
}

template <class Page>
class LayerPageTest : public MaterialPagesTest {
 protected:
  // The base set-up runs first, then the page is created, so each test starts with a page of its
  // own that no other test has changed.
  void SetUp() override {
    MaterialPagesTest::SetUp();
    page = Make<Page>();
  }
  Page *page = nullptr;
};
using ReflectionPageTest = LayerPageTest<ReflectionPropPage>;
using RefractionPageTest = LayerPageTest<RefractionPropPage>;

// ---------------------------------------------------------------------------
// Controls and their bindings

TEST_F(ReflectionPageTest, ControlsAreBoundAsListed) {
  page->ResetBRDF();
  EXPECT_EQ(page->GetKind(), BRDFKind::Blinn);
  EXPECT_EQ(swatchColour(page, R::ID_REFLECTION), wxColour(0, 0, 0)) << "a fresh layer reflects nothing";
  EXPECT_EQ(swatchColour(page, R::ID_FILTER), wxColour(255, 255, 255));
  EXPECT_EQ(iconOf(page, R::ID_REFLECTION_TEXTURE), "t.png") << "a fresh layer's Fresnel texture";
  for (int id : {R::ID_FILTER_TEXTURE, R::ID_HILIGHT_GLOSSINESS_TEXTURE, R::ID_REFLECTION_GLOSSINESS_TEXTURE})
    EXPECT_EQ(iconOf(page, id), "t2.png") << id;
  const struct {
    int id;
    const char *label;
  } labels[] = {{R::ID_SUBDIVS_LABEL, "Subdivs"},
                {R::ID_ANISOTROPY_LABEL, "Anisotropy"},
                {R::ID_SHADER_TYPE_LABEL, "Shader Type"},
                {R::ID_ROTATION_LABEL, "Rotation"}};
  for (const auto &l : labels) EXPECT_EQ(page->FindWindow(l.id)->GetLabel(), l.label);
  wxComboBox *shaderType = combo(page, R::ID_SHADER_TYPE);
  ASSERT_NE(shaderType, nullptr);
  EXPECT_TRUE(shaderType->HasFlag(wxCB_READONLY));
  // Count and order are both fixed here because code refers to the entries by index, as
  // pickShaderType does.
  ASSERT_EQ(shaderType->GetCount(), 2u);
  EXPECT_EQ(shaderType->GetString(0), "Blinn");
  EXPECT_EQ(shaderType->GetString(1), "Phong");

  using F = GlossyBRDF;
  // The fields belong to GlossyBRDF. Pointers to base members also apply to the Blinn layer that
  // is loaded and read below.
  const std::vector<SpinRow<F>> rows = {
      {R::ID_HILIGHT_GLOSSINESS, 0, 1, 0.05f, &F::hilightGlossiness, 0.3f, "0.35", 0.35f},
      {R::ID_REFLECTION_GLOSSINESS, 0, 1, 0.05f, &F::reflectionGlossiness, 0.6f, "0.65", 0.65f},
      {R::ID_ANISOTROPY, -1, 1, 0.05f, &F::anisotropy, -0.4f, "0.5", 0.5f},
      {R::ID_ROTATION, -10000, 10000, 1, &F::anisotropyRotation, 45.0f, "-90", -90.0f},
  };
  Blinn_BRDF layer;
  layer.subdivs = 12;
  layer.color = {1.0f, 0.0f, 0.5f};
  loadAndType(page, layer, rows);
  // A channel of 0.5 is 127.5 on the 0 to 255 scale and is rounded up to 128.
  EXPECT_EQ(swatchColour(page, R::ID_FILTER), wxColour(255, 0, 128));
  wxSpinCtrlEx *subdivs = intSpin(page, R::ID_SUBDIVS);
  ASSERT_NE(subdivs, nullptr);
  EXPECT_EQ(subdivs->GetMin(), 0);
  EXPECT_EQ(subdivs->GetMax(), 1000000);
  EXPECT_EQ(subdivs->GetIncrement(), 1);
  EXPECT_EQ(subdivs->GetValue(), 12);
  GuiTest::Type(subdivs->GetTextCtrl(), "20");

  // Starts from a fresh layer, so the values compared below can only have come from the page.
  Blinn_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  expectRead(out, rows);
  EXPECT_EQ(out.subdivs, 20);
}

TEST_F(RefractionPageTest, ControlsAreBoundAsListed) {
  page->ResetBRDF();
  const struct {
    int id;
    wxColour shown;
  } swatches[] = {{G::ID_COLOR, {255, 255, 255}},
                  {G::ID_TRANSPARENCY, {0, 0, 0}},
                  {G::ID_FOG_COLOR, {255, 255, 255}},
                  {G::ID_TRANSLUCENCY_COLOR, {255, 255, 255}}};
  for (const auto &s : swatches) EXPECT_EQ(swatchColour(page, s.id), s.shown) << s.id;
  for (int id : {G::ID_COLOR_TEXTURE, G::ID_TRANSPARENCY_TEXTURE, G::ID_GLOSSINESS_TEXTURE, G::ID_IOR_TEXTURE})
    EXPECT_EQ(iconOf(page, id), "t2.png") << id;
  // Translucency is off in a fresh layer, so its texture button is disabled and shows the greyed
  // form of the empty icon.
  EXPECT_EQ(iconOf(page, G::ID_TRANSLUCENCY_TEXTURE), "t2-off.png");
  EXPECT_FALSE(checked(page, G::ID_TRANSLUCENT));
  EXPECT_TRUE(allEnabled(page, {G::ID_SUBDIVS_LABEL, G::ID_SUBDIVS}, false)) << "a sharp refraction";
  EXPECT_EQ(page->FindWindow(G::ID_TRANSLUCENT)->GetLabel(), "Translucent");
  EXPECT_EQ(page->FindWindow(G::ID_AFFECT_SHADOWS)->GetLabel(), "Affect Shadows");

  using F = Glass_BRDF;
  const std::vector<SpinRow<F>> rows = {
      {G::ID_GLOSSINESS, 0, 1, 0.05f, &F::glossiness, 0.4f, "0.45", 0.45f},
      {G::ID_IOR, 0, 1000000, 0.05f, &F::ior, 2.4f, "1.33", 1.33f},
      {G::ID_THICKNESS, 0, 1000000, 1, &F::thickness, 50.0f, "75", 75.0f},
      {G::ID_SCATTER, 0, 1, 0.05f, &F::scatterCoeff, 0.3f, "0.35", 0.35f},
      {G::ID_FWD_BCK, 0, 1, 0.05f, &F::fwdBckCoeff, 0.7f, "0.2", 0.2f},
      {G::ID_FOG_MULTIPLIER, 0, 1000000, 0.05f, &F::fogMultiplier, 2.5f, "4", 4.0f},
  };
  Glass_BRDF layer;
  layer.subdivs = 16;
  layer.affectShadows = 1;
  // Translucency is switched on so that the thickness, scatter and forward/backward spinners are
  // enabled when they are typed into.
  layer.translucent = 1;
  layer.cutoff = 0.2f;  // not shown: travels through unchanged
  layer.spareFloat = 3.0f;
  layer.name = L"Glass";
  const struct {
    int id;
    Color Glass_BRDF::*field;
    Color loaded;
    wxColour shown;
  } colours[] = {{G::ID_COLOR, &F::color, {1, 0, 0}, {255, 0, 0}},
                 {G::ID_TRANSPARENCY, &F::transparency, {0, 1, 0}, {0, 255, 0}},
                 {G::ID_FOG_COLOR, &F::fogColor, {0, 0, 1}, {0, 0, 255}},
                 {G::ID_TRANSLUCENCY_COLOR, &F::translucencyColor, {1, 1, 0}, {255, 255, 0}}};
  for (const auto &c : colours) layer.*c.field = c.loaded;
  loadAndType(page, layer, rows);
  for (const auto &c : colours) EXPECT_EQ(swatchColour(page, c.id), c.shown) << c.id;
  // The loaded glossiness of 0.4 makes the refraction glossy, which enables the subdivs that were
  // greyed after the reset.
  EXPECT_TRUE(allEnabled(page, {G::ID_SUBDIVS_LABEL, G::ID_SUBDIVS}, true));
  EXPECT_TRUE(checked(page, G::ID_AFFECT_SHADOWS));
  EXPECT_FALSE(checked(page, G::ID_AFFECT_ALPHA));
  wxSpinCtrlEx *subdivs = intSpin(page, G::ID_SUBDIVS);
  ASSERT_NE(subdivs, nullptr);
  EXPECT_EQ(subdivs->GetMax(), 1000000);
  EXPECT_EQ(subdivs->GetValue(), 16);
  GuiTest::Type(subdivs->GetTextCtrl(), "4");
  // The two boxes start in opposite states, shadows ticked and alpha not, so the round trip covers
  // both unticking and ticking.
  tick(page, G::ID_AFFECT_SHADOWS, false);
  tick(page, G::ID_AFFECT_ALPHA, true);

  Glass_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  expectRead(out, rows);
  EXPECT_EQ(out.subdivs, 4);
  EXPECT_EQ(out.affectShadows, 0);
  EXPECT_EQ(out.affectAlpha, 1);
  EXPECT_EQ(out.translucent, 1);
  EXPECT_FLOAT_EQ(out.cutoff, 0.2f);
  EXPECT_FLOAT_EQ(out.spareFloat, 3.0f);
  EXPECT_EQ(out.name, L"Glass");
}

// Each swatch and texture button edits its own field and hands the texture
// editor the colour of its slot (black: none).
TEST_F(ReflectionPageTest, SwatchesAndTextureButtonsEditTheirOwnFields) {
  auto picker = InstallPicker();
  Blinn_BRDF layer;
  layer.color = {0.2f, 0.4f, 0.6f};
  // Three different channel values, so that a mixed-up channel shows. The page edits the
  // complement, which is why the reflection button below must hand the editor (0.25, 0.5, 0.75).
  layer.transparency = {0.75f, 0.5f, 0.25f};
  ASSERT_TRUE(page->SetBRDF(layer));
  // Starting with the group disabled matters: both glossiness values are 1 here, so whatever
  // enables it later has to be a texture.
  ASSERT_TRUE(allEnabled(page, kGlossyControls, false));

  using F = GlossyBRDF;
  editEveryTexture<F>(
      page,
      {
          {R::ID_FILTER_TEXTURE, &F::colorTex, &F::colorTexMult, {0.2f, 0.4f, 0.6f}},
          {R::ID_REFLECTION_TEXTURE, &F::transparencyTex, &F::transparencyTexMult, {0.25f, 0.5f, 0.75f}},
          {R::ID_HILIGHT_GLOSSINESS_TEXTURE, &F::hilightGlossinessTex, &F::hilightGlossinessTexMult, {}},
          {R::ID_REFLECTION_GLOSSINESS_TEXTURE, &F::reflectionGlossinessTex, &F::reflectionGlossinessTexMult, {}},
      },
      [this](int id) {
        // A glossiness texture makes the layer glossy.
        if (id == R::ID_REFLECTION_GLOSSINESS_TEXTURE) {
          // By now the highlight glossiness texture has been set by the row before, while this
          // button's own texture has not, so the highlight texture alone must have enabled the
          // group.
          EXPECT_TRUE(allEnabled(page, kGlossyControls, true));
        }
      });

  picker->chosen = {0.5f, 0.25f, 1.0f};
  GuiTest::Click(page->FindWindow(R::ID_REFLECTION));
  // The picker answers with whatever `chosen` holds when a swatch is clicked, so it has to be set
  // again ahead of each click.
  picker->chosen = {1.0f, 0.0f, 0.5f};
  GuiTest::Click(page->FindWindow(R::ID_FILTER));
  EXPECT_EQ(swatchColour(page, R::ID_REFLECTION), wxColour(128, 64, 255));
  EXPECT_EQ(swatchColour(page, R::ID_FILTER), wxColour(255, 0, 128));

  Blinn_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  EXPECT_EQ(out.transparency, Color(0.5f, 0.75f, 0.0f)) << "the complement of the reflection picked";
  EXPECT_EQ(out.color, Color(1.0f, 0.0f, 0.5f));
}

TEST_F(RefractionPageTest, SwatchesAndTextureButtonsEditTheirOwnFields) {
  auto picker = InstallPicker();
  Glass_BRDF layer;
  layer.color = {0.2f, 0.4f, 0.6f};
  // Differs from the layer's colour, so the editor reveals which of the two the translucency
  // button hands over.
  layer.translucencyColor = {0.6f, 0.2f, 0.4f};
  ASSERT_TRUE(page->SetBRDF(layer));

  using F = Glass_BRDF;
  editEveryTexture<F>(
      page,
      {
          {G::ID_COLOR_TEXTURE, &F::colorTex, &F::colorTexMult, {0.2f, 0.4f, 0.6f}},
          {G::ID_TRANSPARENCY_TEXTURE, &F::transparencyTex, &F::transparencyTexMult, {}},
          {G::ID_GLOSSINESS_TEXTURE, &F::glossinessTex, &F::glossinessTexMult, {}},
          {G::ID_IOR_TEXTURE, &F::iorTex, &F::iorTexMult, {}},
          {G::ID_TRANSLUCENCY_TEXTURE, &F::translucencyTex, &F::translucencyTexMult, {0.6f, 0.2f, 0.4f}},
      },
      [this](int id) {
        // Only the glossiness texture made the refraction glossy.
        EXPECT_EQ(enabled(page, G::ID_SUBDIVS), id == G::ID_IOR_TEXTURE || id == G::ID_TRANSLUCENCY_TEXTURE);
        // The translucency texture button is disabled until the box is ticked, so without this the
        // click below would open no editor. It also enables the translucency swatch clicked later.
        if (id == G::ID_TRANSLUCENCY_TEXTURE) tick(page, G::ID_TRANSLUCENT, true);
      });

  const struct {
    int id;
    Color Glass_BRDF::*field;
    Color chosen;
    wxColour shown;
  } swatches[] = {
      {G::ID_COLOR, &Glass_BRDF::color, {1.0f, 0.0f, 0.0f}, {255, 0, 0}},
      {G::ID_TRANSPARENCY, &Glass_BRDF::transparency, {0.0f, 1.0f, 0.0f}, {0, 255, 0}},
      {G::ID_FOG_COLOR, &Glass_BRDF::fogColor, {0.0f, 0.0f, 1.0f}, {0, 0, 255}},
      {G::ID_TRANSLUCENCY_COLOR, &Glass_BRDF::translucencyColor, {1.0f, 1.0f, 0.0f}, {255, 255, 0}},
  };
  for (const auto &s : swatches) {
    // Each swatch gets a colour of its own, so two swatches bound to each other's fields would
    // both fail.
    picker->chosen = s.chosen;
    GuiTest::Click(page->FindWindow(s.id));
  }
  Glass_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  for (const auto &s : swatches) {
    EXPECT_EQ(out.*s.field, s.chosen) << s.id;
    EXPECT_EQ(swatchColour(page, s.id), s.shown) << s.id;
  }
}

// ---------------------------------------------------------------------------
// The reflection page's kinds

TEST_F(ReflectionPageTest, AMirrorStaysAMirrorUntilAGlossinessIsLowered) {
  Mirror_BRDF mirror;
  mirror.color = {0.2f, 0.4f, 0.6f};
  mirror.transparency = {0.25f, 0.25f, 0.5f};
  // The page has no control for the cutoff or the back side flag. They are set to check that a
  // layer keeps them on its way through the page.
  mirror.cutoff = 0.05f;
  mirror.backSide = 0;
  mirror.colorTex = acolor(1, 0, 0);
  mirror.colorTexMult = 0.5f;
  mirror.transparencyTexMult = 0.8f;
  ASSERT_TRUE(page->SetBRDF(mirror));
  EXPECT_EQ(page->GetKind(), BRDFKind::Mirror);
  // A mirror is shown with both glossiness values at 1, and lowering either one is how the user
  // turns it into a glossy layer.
  EXPECT_FLOAT_EQ(spin(page, R::ID_HILIGHT_GLOSSINESS)->GetValue(), 1.0f);
  EXPECT_FLOAT_EQ(spin(page, R::ID_REFLECTION_GLOSSINESS)->GetValue(), 1.0f);
  // The swatch shows the complement: 1 - 0.25 is 0.75, or 191 of 255, and 1 - 0.5 is 0.5, or 128.
  EXPECT_EQ(swatchColour(page, R::ID_REFLECTION), wxColour(191, 191, 128));
  EXPECT_TRUE(allEnabled(page, kGlossyControls, false));
  EXPECT_EQ(page->ChooseBRDFKind(), BRDFKind::Mirror);
  // GetBRDF fills only a layer of the kind the page's values call for. A caller should therefore
  // ask ChooseBRDFKind first and create the layer to match.
  Blinn_BRDF otherKind;
  EXPECT_FALSE(page->GetBRDF(otherKind));

  Mirror_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  EXPECT_EQ(out.color, mirror.color);
  EXPECT_EQ(out.transparency, mirror.transparency);
  EXPECT_FLOAT_EQ(out.cutoff, 0.05f);
  EXPECT_EQ(out.backSide, 0);
  EXPECT_EQ(out.colorTex, mirror.colorTex);
  EXPECT_FLOAT_EQ(out.colorTexMult, 0.5f);
  EXPECT_EQ(out.transparencyTex, mirror.transparencyTex);
  EXPECT_FLOAT_EQ(out.transparencyTexMult, 0.8f);

  typeValue(page, R::ID_HILIGHT_GLOSSINESS, "0.95", true);
  EXPECT_TRUE(allEnabled(page, kGlossyControls, true));
  EXPECT_EQ(combo(page, R::ID_SHADER_TYPE)->GetStringSelection(), "Blinn");
  // The kind chosen from the values has changed to Blinn, but the page's own kind has not. That is
  // why a mirror is now refused while the anisotropy controls are still disabled.
  EXPECT_EQ(page->ChooseBRDFKind(), BRDFKind::Blinn);
  Mirror_BRDF untouched;
  // A marker value: a refused read must leave the caller's layer as it was.
  untouched.cutoff = 0.5f;
  EXPECT_FALSE(page->GetBRDF(untouched));
  EXPECT_FLOAT_EQ(untouched.cutoff, 0.5f);
  EXPECT_TRUE(allEnabled(page, kAnisotropyControls, false)) << "the page still stands for a mirror";

  // Blinn is already the selected entry, yet choosing it still matters, because the event is what
  // moves the page's own kind from mirror to Blinn.
  pickShaderType(page, 0);
  EXPECT_EQ(page->GetKind(), BRDFKind::Blinn);
  EXPECT_TRUE(allEnabled(page, kAnisotropyControls, true));
  Blinn_BRDF blinn;
  ASSERT_TRUE(page->GetBRDF(blinn));
  EXPECT_FLOAT_EQ(blinn.hilightGlossiness, 0.95f);
  // The values the mirror brought in survive the change of kind, so switching does not lose the
  // user's colours and textures.
  EXPECT_EQ(blinn.transparency, mirror.transparency);
  EXPECT_EQ(blinn.colorTex, mirror.colorTex);

  // Back at 1 the layer is sharp again. The shader type box is disabled, and the anisotropy
  // controls go with it although the page's kind is Blinn.
  typeValue(page, R::ID_HILIGHT_GLOSSINESS, "1", true);
  EXPECT_TRUE(allEnabled(page, kGlossyControls, false));
  EXPECT_TRUE(allEnabled(page, kAnisotropyControls, false)) << "anisotropy follows the shader type's state";
}

TEST_F(ReflectionPageTest, PhongLayersHaveNoAnisotropy) {
  Blinn_BRDF blinn;
  blinn.hilightGlossiness = 0.8f;
  blinn.anisotropy = 0.5f;
  blinn.anisotropyRotation = 30.0f;
  ASSERT_TRUE(page->SetBRDF(blinn));
  EXPECT_TRUE(allEnabled(page, kAnisotropyControls, true));
  pickShaderType(page, 1);
  EXPECT_EQ(page->GetKind(), BRDFKind::Phong);
  EXPECT_TRUE(allEnabled(page, kAnisotropyControls, false));
  EXPECT_EQ(page->ChooseBRDFKind(), BRDFKind::Phong);
  Phong_BRDF written;
  // Filled with values the page must replace: the anisotropy has to come back as 0 and the old
  // name has to disappear.
  written.anisotropy = 0.7f;
  written.name = L"Old name";
  ASSERT_TRUE(page->GetBRDF(written));
  EXPECT_FLOAT_EQ(written.anisotropy, 0.0f);
  EXPECT_FLOAT_EQ(written.anisotropyRotation, 0.0f);
  // Only the anisotropy is dropped by the switch to Phong; the glossiness set on the Blinn layer
  // is kept.
  EXPECT_FLOAT_EQ(written.hilightGlossiness, 0.8f);
  EXPECT_TRUE(written.name.empty()) << "the layer is reset before it is written";

  // A Phong layer's own anisotropy is not shown; what the page does not
  // show of it otherwise travels through.
  Phong_BRDF phong;
  phong.reflectionGlossiness = 0.7f;
  phong.anisotropy = 0.5f;
  phong.anisotropyRotation = 20.0f;
  // The spare value, the cutoff and the back side flag have no controls on the page, so they show
  // whether the rest of the loaded layer is carried along.
  phong.spareInt = 9;
  phong.cutoff = 0.1f;
  phong.backSide = 1;
  phong.transparency = {0.5f, 0.5f, 0.5f};
  ASSERT_TRUE(page->SetBRDF(phong));
  EXPECT_EQ(page->GetKind(), BRDFKind::Phong);
  EXPECT_EQ(combo(page, R::ID_SHADER_TYPE)->GetStringSelection(), "Phong");
  EXPECT_FLOAT_EQ(spin(page, R::ID_ANISOTROPY)->GetValue(), 0.0f);
  EXPECT_FLOAT_EQ(spin(page, R::ID_ROTATION)->GetValue(), 0.0f);
  Phong_BRDF back;
  ASSERT_TRUE(page->GetBRDF(back));
  EXPECT_FLOAT_EQ(back.reflectionGlossiness, 0.7f);
  EXPECT_EQ(back.spareInt, 9);
  EXPECT_FLOAT_EQ(back.cutoff, 0.1f);
  EXPECT_EQ(back.backSide, 1);
  EXPECT_EQ(back.transparency, phong.transparency);
  EXPECT_EQ(back.transparencyTex, phong.transparencyTex);
}

TEST_F(ReflectionPageTest, ReflectionIsTheClampedComplementOfTransparency) {
  Blinn_BRDF layer;
  // Below 1, so the page's values call for a Blinn layer and the GetBRDF further down accepts one.
  layer.hilightGlossiness = 0.5f;
  layer.transparency = {0.2f, 0.5f, 1.2f};
  layer.name = L"Shine";
  ASSERT_TRUE(page->SetBRDF(layer));
  // Inside the page the transparency field holds the reflection. The channels 0.2, 0.5 and 1.2
  // become 0.8, 0.5 and, as 1 - 1.2 is negative, 0.
  EXPECT_EQ(page->GetWorkingCopy().transparency, Color(0.8f, 0.5f, 0.0f));
  EXPECT_EQ(swatchColour(page, R::ID_REFLECTION), wxColour(204, 128, 0));
  Blinn_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  EXPECT_NEAR(out.transparency.r, 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(out.transparency.g, 0.5f);
  // The clamp cannot be undone: the channel loaded as 1.2 became a reflection of 0 and is written
  // back as 1 - 0. Loading and saving alone therefore limits such a layer.
  EXPECT_FLOAT_EQ(out.transparency.b, 1.0f);
  EXPECT_EQ(out.name, L"Shine");
}

// Enabling compares the shown glossiness with 1 exactly; the kind allows a
// millionth.
TEST_F(ReflectionPageTest, AlmostSharpGlossinessOffersGlossyControlsYetMakesAMirror) {
  Blinn_BRDF layer;
  layer.reflectionGlossiness = 0.5f;
  ASSERT_TRUE(page->SetBRDF(layer));
  ASSERT_TRUE(allEnabled(page, kGlossyControls, true));
  // As a float this is about 1e-7 below 1: not equal to 1, so the controls stay enabled, yet
  // within the millionth that still counts as sharp when the kind is chosen.
  typeValue(page, R::ID_HILIGHT_GLOSSINESS, "0.9999999", false);
  typeValue(page, R::ID_REFLECTION_GLOSSINESS, "1", true);  // runs the enabling rule
  EXPECT_TRUE(allEnabled(page, kGlossyControls, true));
  EXPECT_EQ(page->ChooseBRDFKind(), BRDFKind::Mirror);

  // Two millionths below 1 is outside the tolerance, so the layer counts as glossy. No Enter is
  // needed, because ChooseBRDFKind reads the fields itself.
  typeValue(page, R::ID_HILIGHT_GLOSSINESS, "0.999998", false);
  EXPECT_EQ(page->ChooseBRDFKind(), BRDFKind::Blinn);
}

TEST_F(ReflectionPageTest, OtherKindsAndUnreadablePagesAreRefused) {
  const std::shared_ptr<TavLumoCore::Base_BRDF> others[] = {std::make_shared<TavLumoCore::Diffuse_BRDF>(),
                                                            std::make_shared<Glass_BRDF>(),
                                                            std::make_shared<TavLumoCore::Light_BRDF>()};
  for (const auto &other : others) {
    SCOPED_TRACE(other->getKind());
    // Loading a blue mirror first makes the reset visible. If the refused layer left the page
    // alone, it would still report a mirror and show a blue filter.
    Mirror_BRDF mirror;
    mirror.color = {0, 0, 1};
    ASSERT_TRUE(page->SetBRDF(mirror));
    EXPECT_FALSE(page->SetBRDF(*other));
    EXPECT_EQ(page->GetKind(), BRDFKind::Blinn) << "the page is left reset";
    EXPECT_EQ(swatchColour(page, R::ID_FILTER), wxColour(255, 255, 255));
    EXPECT_FALSE(page->GetBRDF(*other));
  }

  page->FindWindow(R::ID_SUBDIVS)->SetValidator(Refusing());
  // With a control that cannot be read there is no kind to choose, and -1 says so. GetBRDF then
  // fails before it touches the caller's layer.
  EXPECT_EQ(page->ChooseBRDFKind(), -1);
  Mirror_BRDF untouched;
  untouched.cutoff = 0.5f;
  EXPECT_FALSE(page->GetBRDF(untouched));
  EXPECT_FLOAT_EQ(untouched.cutoff, 0.5f);

  // Comes last because the page is missing a control from here on. Filling the controls must
  // report the gap as a failure.
  page->FindWindow(R::ID_FILTER_TEXTURE)->Destroy();
  EXPECT_FALSE(page->TransferDataToWindow());
}

// ---------------------------------------------------------------------------
// Refraction: glossiness and translucency

TEST_F(RefractionPageTest, SubdivsFollowTheGlossinessAsItIsTyped) {
  page->ResetBRDF();
  EXPECT_TRUE(allEnabled(page, {G::ID_SUBDIVS_LABEL, G::ID_SUBDIVS}, false));
  // Enter is what makes the page apply the rule here. The glossiness goes down and back up to show
  // that the subdivs are disabled again as well as enabled.
  typeValue(page, G::ID_GLOSSINESS, "0.5", true);
  EXPECT_TRUE(allEnabled(page, {G::ID_SUBDIVS_LABEL, G::ID_SUBDIVS}, true));
  typeValue(page, G::ID_GLOSSINESS, "1", true);
  EXPECT_TRUE(allEnabled(page, {G::ID_SUBDIVS_LABEL, G::ID_SUBDIVS}, false));
}

TEST_F(RefractionPageTest, UncheckingTranslucentDisablesItsControlsAndKeepsTheirValues) {
  // Run with and without a texture, because the button has a separate greyed icon for each state
  // and must return to the right one.
  const struct {
    bool texture;
    const char *on, *off;
  } cases[] = {{true, "t.png", "t-off.png"}, {false, "t2.png", "t2-off.png"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.texture);
    Glass_BRDF layer;
    layer.translucent = 1;
    layer.translucencyColor = {0.5f, 0.25f, 0.0f};
    layer.thickness = 12.0f;
    layer.scatterCoeff = 0.4f;
    layer.fwdBckCoeff = 0.6f;
    if (c.texture) layer.translucencyTex = acolor(0, 1, 0);
    ASSERT_TRUE(page->SetBRDF(layer));
    EXPECT_TRUE(checked(page, G::ID_TRANSLUCENT));
    EXPECT_TRUE(allEnabled(page, kTranslucencyControls, true));
    EXPECT_EQ(iconOf(page, G::ID_TRANSLUCENCY_TEXTURE), c.on);

    // Only the flag may change. The controls are greyed, but their values stay in the layer, so
    // ticking the box again brings back what the user had set.
    tick(page, G::ID_TRANSLUCENT, false);
    EXPECT_TRUE(allEnabled(page, kTranslucencyControls, false));
    EXPECT_EQ(iconOf(page, G::ID_TRANSLUCENCY_TEXTURE), c.off);
    Glass_BRDF out;
    ASSERT_TRUE(page->GetBRDF(out));
    EXPECT_EQ(out.translucent, 0);
    EXPECT_EQ(out.translucencyColor, layer.translucencyColor);
    EXPECT_EQ(out.translucencyTex, layer.translucencyTex);
    EXPECT_FLOAT_EQ(out.thickness, 12.0f);
    EXPECT_FLOAT_EQ(out.scatterCoeff, 0.4f);
    EXPECT_FLOAT_EQ(out.fwdBckCoeff, 0.6f);

    tick(page, G::ID_TRANSLUCENT, true);
    EXPECT_TRUE(allEnabled(page, kTranslucencyControls, true));
    EXPECT_EQ(iconOf(page, G::ID_TRANSLUCENCY_TEXTURE), c.on);
  }
}

TEST_F(RefractionPageTest, AnIorTypedBeforeClickingTranslucentIsKept) {
  page->ResetBRDF();
  typeValue(page, G::ID_IOR, "2.4", false);
  // The layer still has its default of 1.55 while the field already shows 2.4.
  ASSERT_FLOAT_EQ(page->GetWorkingCopy().ior, 1.55f) << "typing alone does not reach the layer";
  // The click has to read the controls into the layer before it refreshes them. If it only
  // refreshed them from the layer, the field would jump back to 1.55 and the typed value would be
  // lost.
  tick(page, G::ID_TRANSLUCENT, true);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().ior, 2.4f);
  EXPECT_EQ(spin(page, G::ID_IOR)->GetTextCtrl()->GetValue(), "2.4");
  Glass_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  EXPECT_FLOAT_EQ(out.ior, 2.4f);
  EXPECT_EQ(out.translucent, 1);
}

TEST_F(RefractionPageTest, AnUnreadablePageLeavesTheCallersLayer) {
  page->FindWindow(G::ID_IOR)->SetValidator(Refusing());
  Glass_BRDF untouched;
  // Not the default, so both an overwritten and a reset layer would be noticed after the failed
  // read.
  untouched.ior = 3.0f;
  EXPECT_FALSE(page->GetBRDF(untouched));
  EXPECT_FLOAT_EQ(untouched.ior, 3.0f);
  // A page without one of its controls cannot show a layer, and SetBRDF has to return false. This
  // follows the other checks because the page stays incomplete.
  page->FindWindow(G::ID_FOG_COLOR)->Destroy();
  EXPECT_FALSE(page->SetBRDF(Glass_BRDF()));
}

}  // namespace
