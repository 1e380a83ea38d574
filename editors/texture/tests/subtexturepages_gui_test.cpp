// The texture pages whose parts are whole sub-textures (blend, grid,
// checker, noise, Fresnel) and the UVW texture page, inside a texture
// editor under the virtual display. Nested editors come from a registered
// factory and are answered by the modal-dialog hook; what "the user" does in
// one is done by the hook's prepare step.
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/combobox.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/nametables.h"
#include "core/textureprocedural.h"
#include "coregui/dialogs.h"
#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "texturehost_support.h"
#include "texture/fresneluvwproppages.h"
#include "texture/noiseproppage.h"
#include "texture/subtextureproppages.h"
#include "texture/subtextureslot.h"
#include "texture/textureeditor.h"

namespace subtexture_pages_test {

using TavLumoCore::AColorTexture;
using TavLumoCore::BaseTexture;
using TavLumoCore::BlendTexture;
using TavLumoCore::CheckerTexture;
using TavLumoCore::FresnelTexture;
using TavLumoCore::GridTexture;
using TavLumoCore::NoiseTexture;
using TavLumoCore::UVWTexture;
using TexturePtr = std::shared_ptr<BaseTexture>;
namespace Kind = TavLumoCore::TextureKind;

// The outer editor the tests drive. The constructor argument lists the kinds it offers, so one
// class serves both as the full editor and, built by HostFactory with a single kind, as the nested
// one.
class HostEditor : public TextureHostSupport::OfferingEditor {
 public:
  // The kind numbers are neither consecutive nor in order (12 sits between 1 and 2), so a kind
  // must not be used as a chooser index; Choose looks the index up with GetTypeIndex.
  explicit HostEditor(std::vector<int> offered = {0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 10})
      : OfferingEditor(std::move(offered)) {}
};

// Builds and disposes of the nested editors that slot buttons open, counting both so a test can
// prove how many dialogs were opened and that each was given back.
class HostFactory : public GenericFactory<TextureEditor> {
 public:
  // The outer editor comes from Make, not from here, and so is not counted.
  int made = 0;
  int destroyed = 0;
  // Nested editors in these tests only ever choose a colour or none.
  TextureEditor* create() override {
    ++made;
    return new HostEditor({Kind::AColor});
  }
  // Takes the address of the caller's pointer and hands it on to DisposeEditor.
  void destroy(TextureEditor** editor) override {
    ++destroyed;
    TextureHostSupport::DisposeEditor(editor);
  }
};

// Each call makes a new object, so two results with the same channels are equal by isEqual but
// differ as pointers. The tests use that difference to tell a copied texture from a shared one.
std::shared_ptr<AColorTexture> acolor(float r, float g, float b) {
  return std::make_shared<AColorTexture>(LmUtils::AColor(r, g, b, 1.0f));
}

// A picker that answers a fixed colour and records what it started from.
class FixedPicker final : public TavLumoCore::BaseColorDialog {
 public:
  // False plays a cancelled picker: the call returns false and the output colour is left
  // unwritten.
  bool answer = true;
  LmUtils::Color colour;
  // Starts outside the range of real colours, so a test that reads it without the picker having
  // run does not match by accident.
  LmUtils::Color startedFrom{-1, -1, -1};
  bool PickColor(wxWindow*, LmUtils::Color& out, const LmUtils::Color& in) override {
    startedFrom = in;
    if (answer) out = colour;
    return answer;
  }
};

// A colour within one step of each 8-bit channel (0.7 x 255 is 178.5).
::testing::AssertionResult Near(const wxColour& shown, int r, int g, int b) {
  // The channels are unsigned bytes promoted to int, so the differences can go negative and abs
  // sees the true distance. With 178.5 expected as 179, both 178 and 179 pass, whichever way the
  // page rounds.
  if (std::abs(shown.Red() - r) <= 1 && std::abs(shown.Green() - g) <= 1 && std::abs(shown.Blue() - b) <= 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << shown.GetAsString(wxC2S_CSS_SYNTAX).utf8_string();
}

// Gives null both when the id is not found under the window and when it belongs to another control
// class. The window itself must not be null.
wxFloatSpinCtrl* Spin(wxWindow* w, int id) { return dynamic_cast<wxFloatSpinCtrl*>(w->FindWindow(id)); }

// The slot image a button shows, checked against the Data folder's image.
std::string SlotImage(wxWindow* page, int id) {
  // The result is text rather than an assertion, so a caller can compare it with the expected file
  // name in one line and a failure prints the reason.
  auto* button = dynamic_cast<SubTextureButton*>(page->FindWindow(id));
  if (!button) return "no button";
  const wxImage shown = button->GetBitmapLabel().ConvertToImage();
  const wxImage file = TextureEditor::LoadDataBitmap(button->GetImage()).ConvertToImage();
  // The order matters: validity is checked before the sizes, and the sizes before memcmp, which
  // reads the same number of bytes from both buffers. wxImage keeps three bytes a pixel here and
  // alpha apart, so transparency is not compared.
  if (!shown.IsOk() || !file.IsOk() || shown.GetSize() != file.GetSize() ||
      memcmp(shown.GetData(), file.GetData(), size_t(shown.GetWidth() * shown.GetHeight() * 3)) != 0)
    return "bitmap is not " + button->GetImage().utf8_string();
  return button->GetImage().utf8_string();
}

class SubTexturePagesTest : public GuiTest::Test {
 protected:
  // The data folder, the editor factory and the colour picker are global to the process. The old
  // folder and picker are saved before they are replaced, so TearDown can put them back.
  void SetUp() override {
    keptFolder = TextureEditor::GetDataFolder();
    TextureEditor::SetDataFolder(wxString(TEXTURE_DATA_DIR).ToStdWstring());
    TextureEditor::SetFactory(factory.get(), factory);
    keptPicker = TavLumoCore::getColorDialog();
    TavLumoCore::setColorDialog(picker);
  }
  void TearDown() override {
    // The globals are reset before the base class tears down. The factory goes back to none rather
    // than to a saved value, while the fixture's own shared_ptr keeps the object and its counters
    // alive until the fixture is gone.
    TavLumoCore::setColorDialog(keptPicker);
    TextureEditor::SetFactory(nullptr, nullptr);
    TextureEditor::SetDataFolder(keptFolder);
    GuiTest::Test::TearDown();
  }

  // The fixture keeps no pointer to the editor it returns.
  HostEditor* Make() {
    auto* editor = new HostEditor;
    // EXPECT is used because ASSERT needs a function returning void. The title is the one Nested
    // waits for.
    EXPECT_TRUE(editor->Create(nullptr, "Lumo -- Texture Editor", wxID_ANY, wxDefaultPosition, wxSize(640, 460)));
    return editor;
  }

  // The next nested editor: `act` plays the user in it, then the hook
  // answers `result`.
  static void Nested(int result, std::function<void(TextureEditor&)> act) {
    // This registers an answer and opens nothing, so it has to run before the click that opens the
    // dialog. The action is copied into the hook, but whatever it captured by reference must still
    // be alive when the click happens.
    GuiTest::ExpectDialog(
        result,
        [act](wxDialog& dialog) {
          auto* editor = dynamic_cast<TextureEditor*>(&dialog);
          // A fatal failure here leaves just the hook's lambda: the action is skipped and the
          // calling test goes on to its own checks.
          ASSERT_NE(editor, nullptr);
          act(*editor);
        },
        "Lumo -- Texture Editor");
  }

  // Plays the user picking a kind in the chooser. The kind must be one that this editor offers, or
  // there is no index to select.
  static void Choose(TextureEditor* e, int kind) {
    auto* chooser = dynamic_cast<wxComboBox*>(e->FindWindow(TextureEditor::ID_TYPE));
    const int index = e->GetTypeIndex(kind);
    chooser->SetSelection(index);
    // wxWidgets sends no event for SetSelection, so without this command the chooser would show
    // the new kind and the editor would never hear of it.
    GuiTest::PostCommand(chooser, wxEVT_COMBOBOX, index, chooser->GetString(index));
  }

  std::shared_ptr<HostFactory> factory = std::make_shared<HostFactory>();
  std::shared_ptr<FixedPicker> picker = std::make_shared<FixedPicker>();
  // The picker that was installed before the test, held here so it survives until TearDown
  // restores it.
  std::shared_ptr<TavLumoCore::BaseColorDialog> keptPicker;
  std::wstring keptFolder;
};

// ---- The sub-texture slots of every page

struct Slot {
  // Both pointers lead into a live texture object and own nothing, so a Slot is valid only as long
  // as that texture is kept, and writing through it changes the texture directly.
  TexturePtr* texture;
  float* multiplier;
};

// One sub-texture slot of a page: its button, the slot beside it on the same
// page, a spin typed into before the nested edit (0: none) and the slot's
// fields in a texture of the page's kind.
struct SlotCase {
  // Printed through SCOPED_TRACE, so a failure in the shared loop names its row.
  const char* name;
  int kind;
  int button;
  // Zero also means that typedField is empty. Calling an empty std::function throws, so the test
  // checks this id before each use.
  int typedSpin;
  std::function<Slot(BaseTexture&)> slot;
  std::function<Slot(BaseTexture&)> other;
  std::function<float(const BaseTexture&)> typedField;
};

// Turns two member pointers into a function that finds the slot in whichever object it is given,
// so one table row works for the caller's texture, the working copy and later results alike.
template <class T>
std::function<Slot(BaseTexture&)> slotOf(TexturePtr T::*texture, float T::*multiplier) {
  return [=](BaseTexture& t) {
    // A reference cast throws std::bad_cast on a texture of the wrong kind, so a wrong row fails
    // loudly instead of reading a foreign field.
    auto& typed = dynamic_cast<T&>(t);
    return Slot{&(typed.*texture), &(typed.*multiplier)};
  };
}

// The read-only counterpart of slotOf, for a single float field.
template <class T>
std::function<float(const BaseTexture&)> fieldOf(float T::*field) {
  return [=](const BaseTexture& t) { return dynamic_cast<const T&>(t).*field; };
}

const std::vector<SlotCase>& slotCases() {
  // Built once, on the first call. Rows of one kind stand together because the nested-edit test
  // sees a new page whenever the kind differs from the previous row; a split group would run the
  // once-a-page paths again. Slots are paired with their neighbour in both directions, so each is
  // tested once as the edited one and once as the untouched one.
  static const std::vector<SlotCase> cases = {
      {"blend A", Kind::Blend, BlendPropPage::ID_TEXTURE_A, BlendPropPage::ID_BLEND_AMOUNT,
       slotOf(&BlendTexture::textureA, &BlendTexture::textureAValue),
       slotOf(&BlendTexture::textureB, &BlendTexture::textureBValue), fieldOf(&BlendTexture::blendAmount)},
      {"blend B", Kind::Blend, BlendPropPage::ID_TEXTURE_B, BlendPropPage::ID_BLEND_AMOUNT,
       slotOf(&BlendTexture::textureB, &BlendTexture::textureBValue),
       slotOf(&BlendTexture::textureA, &BlendTexture::textureAValue), fieldOf(&BlendTexture::blendAmount)},
      {"grid line", Kind::Grid, GridPropPage::ID_LINE_COLOR, GridPropPage::ID_U_WIDTH,
       slotOf(&GridTexture::lineColorTex, &GridTexture::valueA),
       slotOf(&GridTexture::fillColorTex, &GridTexture::valueB), fieldOf(&GridTexture::uWidth)},
      {"grid fill", Kind::Grid, GridPropPage::ID_FILL_COLOR, GridPropPage::ID_V_WIDTH,
       slotOf(&GridTexture::fillColorTex, &GridTexture::valueB),
       slotOf(&GridTexture::lineColorTex, &GridTexture::valueA), fieldOf(&GridTexture::vWidth)},
      {"checker white", Kind::Checker, CheckerPropPage::ID_WHITE_COLOR, 0,
       slotOf(&CheckerTexture::whiteColorTex, &CheckerTexture::valueA),
       slotOf(&CheckerTexture::blackColorTex, &CheckerTexture::valueB), nullptr},
      {"checker black", Kind::Checker, CheckerPropPage::ID_BLACK_COLOR, 0,
       slotOf(&CheckerTexture::blackColorTex, &CheckerTexture::valueB),
       slotOf(&CheckerTexture::whiteColorTex, &CheckerTexture::valueA), nullptr},
      {"noise 1", Kind::Noise, NoisePropPage::ID_COLOR1_TEX, NoisePropPage::ID_AMPLITUDE,
       slotOf(&NoiseTexture::color1Tex, &NoiseTexture::color1TexMult),
       slotOf(&NoiseTexture::color2Tex, &NoiseTexture::color2TexMult), fieldOf(&NoiseTexture::amplitude1)},
      {"noise 2", Kind::Noise, NoisePropPage::ID_COLOR2_TEX, NoisePropPage::ID_BIAS,
       slotOf(&NoiseTexture::color2Tex, &NoiseTexture::color2TexMult),
       slotOf(&NoiseTexture::color1Tex, &NoiseTexture::color1TexMult), fieldOf(&NoiseTexture::bias)},
      {"fresnel colour", Kind::Fresnel, FresnelPropPage::ID_BLACK_COLOR_TEX, FresnelPropPage::ID_FRESNEL_IOR,
       slotOf(&FresnelTexture::blackColorTex, &FresnelTexture::blackColorTexMult),
       slotOf(&FresnelTexture::whiteColorTex, &FresnelTexture::whiteColorTexMult),
       fieldOf(&FresnelTexture::fresnelIor)},
      {"refract colour", Kind::Fresnel, FresnelPropPage::ID_WHITE_COLOR_TEX, FresnelPropPage::ID_REFRACT_IOR,
       slotOf(&FresnelTexture::whiteColorTex, &FresnelTexture::whiteColorTexMult),
       slotOf(&FresnelTexture::blackColorTex, &FresnelTexture::blackColorTexMult),
       fieldOf(&FresnelTexture::refractIor)},
      {"fresnel ior", Kind::Fresnel, FresnelPropPage::ID_FRESNEL_IOR_TEX, FresnelPropPage::ID_REFRACT_IOR,
       slotOf(&FresnelTexture::fresnelIorTex, &FresnelTexture::fresnelIorTexMult),
       slotOf(&FresnelTexture::refractIorTex, &FresnelTexture::refractIorTexMult),
       fieldOf(&FresnelTexture::refractIor)},
      {"refract ior", Kind::Fresnel, FresnelPropPage::ID_REFRACT_IOR_TEX, FresnelPropPage::ID_FRESNEL_IOR,
       slotOf(&FresnelTexture::refractIorTex, &FresnelTexture::refractIorTexMult),
       slotOf(&FresnelTexture::fresnelIorTex, &FresnelTexture::fresnelIorTexMult),
       fieldOf(&FresnelTexture::fresnelIor)},
  };
  return cases;
}

// The caller's texture: the tested slot empty with multiplier 3, the other
// slot a red colour with multiplier 4.
TexturePtr callerTexture(const SlotCase& c) {
  // The multipliers 3 and 4 differ from each other and from the 2.5 and 0.75 set later, so a value
  // written to the wrong slot or left over from before shows up.
  TexturePtr texture = TavLumoCore::createTexture(c.kind);
  Slot slot = c.slot(*texture);
  *slot.texture = nullptr;
  *slot.multiplier = 3.0f;
  Slot other = c.other(*texture);
  *other.texture = acolor(1, 0, 0);
  *other.multiplier = 4.0f;
  return texture;
}

TEST_F(SubTexturePagesTest, NestedEditsReplaceOnlyTheirSlotAndKeepTypedValues) {
  // One editor serves all rows; each SetTexture replaces what the previous row left on the page.
  HostEditor* e = Make();
  int pages = 0;
  // No row has this kind, so the first row counts as a new page.
  int lastKind = Kind::None;
  for (const SlotCase& c : slotCases()) {
    SCOPED_TRACE(c.name);
    const TexturePtr caller = callerTexture(c);
    // Kept as a pointer, not a clone, because the checks below ask whether the working copy still
    // refers to this same object.
    const TexturePtr callerOther = *c.other(*caller).texture;
    // A snapshot taken before the editor sees the texture, for the comparison at the end of the
    // row.
    const TexturePtr before = caller->clone();
    ASSERT_TRUE(e->SetTexture(caller, 1.0f));
    BaseTexPropPage* page = e->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SlotImage(page, c.button), "t2.png");
    // Fetches the page's texture anew at each call; an earlier result need not show later edits.
    auto working = [&] { return page->GetTexture(); };

    // A value typed, not committed, just before a confirmed nested edit.
    if (c.typedSpin) GuiTest::Type(Spin(page, c.typedSpin)->GetTextCtrl(), "0.3");

    // OK with a texture: the slot takes a new copy and the multiplier.
    const auto chosen = acolor(0, 0.5f, 1);
    Nested(wxID_OK, [&](TextureEditor& nested) {
      EXPECT_EQ(nested.GetTextureType(), Kind::None) << "opened on the empty slot";
      EXPECT_TRUE(nested.SetTexture(chosen, 2.5f));
    });
    // The nested dialog is opened and answered within this call, so the slot can be inspected
    // straight afterwards.
    GuiTest::Click(page->FindWindow(c.button));
    TexturePtr result = working();
    ASSERT_NE(result, nullptr);
    Slot slot = c.slot(*result);
    ASSERT_NE(*slot.texture, nullptr);
    // Same value, different object: later changes to the texture handed to the nested editor
    // cannot reach the slot.
    EXPECT_NE(*slot.texture, chosen);
    EXPECT_TRUE((*slot.texture)->isEqual(chosen));
    EXPECT_FLOAT_EQ(*slot.multiplier, 2.5f);
    EXPECT_EQ(*c.other(*result).texture, callerOther) << "the other slot is shared, not copied";
    EXPECT_FLOAT_EQ(*c.other(*result).multiplier, 4.0f);
    EXPECT_EQ(SlotImage(page, c.button), "t.png");
    // Checked in both places, since the value could reach the texture and still be lost from the
    // control on a refresh, or the other way round.
    if (c.typedSpin) {
      EXPECT_FLOAT_EQ(c.typedField(*result), 0.3f);
      EXPECT_FLOAT_EQ(Spin(page, c.typedSpin)->GetValue(), 0.3f);
    }

    // Each nested editor costs a whole dialog: the paths every slot shares
    // (cancel, OK with none) run once a page.
    if (c.kind != lastKind) {
      lastKind = c.kind;
      ++pages;
      // The pointer itself is kept, so after a cancel the check is stricter than equality: the
      // slot must not even have been replaced by an equal copy.
      const TexturePtr kept = *slot.texture;
      if (pages == 1) {
        // The nested editor is really changed before it is cancelled, to no texture and 9, so
        // values leaking through in spite of the cancel would be seen.
        Nested(wxID_CANCEL, [](TextureEditor& nested) { nested.SetTexture(nullptr, 9.0f); });
        GuiTest::Click(page->FindWindow(c.button));
        result = working();
        EXPECT_EQ(*c.slot(*result).texture, kept) << "cancelled: nothing changes";
        EXPECT_FLOAT_EQ(*c.slot(*result).multiplier, 2.5f);
        EXPECT_EQ(SlotImage(page, c.button), "t.png");
      }

      // OK with no texture: the slot empties, the multiplier is still taken.
      Nested(wxID_OK, [&](TextureEditor& nested) {
        EXPECT_TRUE(nested.GetTexture()->isEqual(chosen)) << "opened on the slot's texture";
        EXPECT_FLOAT_EQ(nested.GetMultiplier(), 2.5f);
        // "None" chosen and the multiplier typed.
        Choose(&nested, Kind::None);
        auto* multiplier = Spin(&nested, TextureEditor::ID_MULTIPLIER);
        ASSERT_NE(multiplier, nullptr);
        multiplier->SetValue(0.75f);
      });
      GuiTest::Click(page->FindWindow(c.button));
      result = working();
      EXPECT_EQ(*c.slot(*result).texture, nullptr);
      EXPECT_FLOAT_EQ(*c.slot(*result).multiplier, 0.75f);
      EXPECT_EQ(SlotImage(page, c.button), "t2.png");
    }

    // The outer editor cancelled: the caller's objects are as they were.
    EXPECT_TRUE(caller->isEqual(before));
    EXPECT_EQ(*c.other(*caller).texture, callerOther);
    EXPECT_TRUE(callerOther->isEqual(acolor(1, 0, 0)));
    EXPECT_EQ(*c.slot(*caller).texture, nullptr);
  }
  // Each row opens one editor for its OK, each page one more for OK with none, and the first page
  // one for the cancel: 12 rows and 5 pages give 12 + 5 + 1 = 18.
  EXPECT_EQ(factory->made, int(slotCases().size()) + pages + 1);
  EXPECT_EQ(factory->destroyed, factory->made);
}

// A broken installation: no editor factory, no slot images.
TEST_F(SubTexturePagesTest, SlotsWithoutEditorsOrImagesChangeNothing) {
  // Both are cleared before the editor is made, so its page is built without them. TearDown
  // restores the folder.
  TextureEditor::SetDataFolder(L"/nonexistent");
  TextureEditor::SetFactory(nullptr, nullptr);
  HostEditor* e = Make();
  auto blend = std::make_shared<BlendTexture>();
  blend->textureB = acolor(1, 0, 0);
  ASSERT_TRUE(e->SetTexture(blend, 1.0f));
  auto* page = dynamic_cast<BlendPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  auto* button = dynamic_cast<SubTextureButton*>(page->FindWindow(BlendPropPage::ID_TEXTURE_A));
  ASSERT_NE(button, nullptr);
  // The button still names the empty-slot image although no file can be loaded, so the name does
  // not depend on the bitmap.
  EXPECT_EQ(button->GetImage(), "t2.png");
  // No answer is registered with Nested beforehand, because no dialog is expected to open.
  GuiTest::Click(button);
  EXPECT_EQ(page->GetWorkingCopy().textureA, nullptr);
  EXPECT_EQ(page->GetWorkingCopy().textureB, blend->textureB);
}

// ---- Defaults, ranges and refused kinds

TEST_F(SubTexturePagesTest, ChosenKindsStartFromTheirDefaults) {
  HostEditor* e = Make();
  const auto white = acolor(1, 1, 1);
  const auto black = acolor(0, 0, 0);
  const struct {
    int kind;
    int first;
    int second;
    std::function<Slot(BaseTexture&)> slotA, slotB;
    // The textures expected after the reset; null stands for an empty slot, as blend starts with
    // both slots empty.
    TexturePtr a, b;
  } cases[] = {
      {Kind::Grid, GridPropPage::ID_LINE_COLOR, GridPropPage::ID_FILL_COLOR,
       slotOf(&GridTexture::lineColorTex, &GridTexture::valueA),
       slotOf(&GridTexture::fillColorTex, &GridTexture::valueB), white, black},
      {Kind::Checker, CheckerPropPage::ID_WHITE_COLOR, CheckerPropPage::ID_BLACK_COLOR,
       slotOf(&CheckerTexture::whiteColorTex, &CheckerTexture::valueA),
       slotOf(&CheckerTexture::blackColorTex, &CheckerTexture::valueB), white, black},
      {Kind::Blend, BlendPropPage::ID_TEXTURE_A, BlendPropPage::ID_TEXTURE_B,
       slotOf(&BlendTexture::textureA, &BlendTexture::textureAValue),
       slotOf(&BlendTexture::textureB, &BlendTexture::textureBValue), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Loaded with other values first, so the reset has something to undo.
    TexturePtr loaded = TavLumoCore::createTexture(c.kind);
    *c.slotA(*loaded).texture = acolor(0.5f, 0.5f, 0.5f);
    *c.slotA(*loaded).multiplier = 7.0f;
    *c.slotB(*loaded).texture = nullptr;
    *c.slotB(*loaded).multiplier = 8.0f;
    // Any value other than the default 0.5 would do; it shows that the reset covers the amount as
    // well as the slots.
    if (auto* blend = dynamic_cast<BlendTexture*>(loaded.get())) blend->blendAmount = 0.9f;
    ASSERT_TRUE(e->SetTexture(loaded, 1.0f));
    // Going to another kind and back makes the second choice a real change of kind, which is what
    // brings the defaults.
    Choose(e, Kind::AColor);
    Choose(e, c.kind);
    BaseTexPropPage* page = e->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    TexturePtr result = page->GetTexture();
    ASSERT_NE(result, nullptr);
    // The tuples hold pointers into result, which stays in scope for the whole loop.
    for (const auto& [slot, expected, id] :
         {std::make_tuple(c.slotA(*result), c.a, c.first), std::make_tuple(c.slotB(*result), c.b, c.second)}) {
      if (expected) {
        ASSERT_NE(*slot.texture, nullptr);
        EXPECT_TRUE((*slot.texture)->isEqual(expected));
      } else {
        EXPECT_EQ(*slot.texture, nullptr);
      }
      EXPECT_FLOAT_EQ(*slot.multiplier, 1.0f);
      EXPECT_EQ(SlotImage(page, id), expected ? "t.png" : "t2.png");
    }
    if (auto* blend = dynamic_cast<BlendTexture*>(result.get())) {
      EXPECT_FLOAT_EQ(blend->blendAmount, 0.5f);
      EXPECT_FLOAT_EQ(Spin(page, BlendPropPage::ID_BLEND_AMOUNT)->GetValue(), 0.5f);
    }
  }

  // Resets make new colour textures: two grids never share one.
  Choose(e, Kind::Grid);
  // Holding the first grid keeps its colour texture alive, so the second cannot land at the same
  // address and the pointer comparison below is meaningful.
  TexturePtr one = e->GetCurrentPage()->GetTexture();
  Choose(e, Kind::Checker);
  Choose(e, Kind::Grid);
  TexturePtr two = e->GetCurrentPage()->GetTexture();
  EXPECT_NE(dynamic_cast<GridTexture&>(*one).lineColorTex, dynamic_cast<GridTexture&>(*two).lineColorTex);
  // The editor gives the mapped kinds the mapping page's generator.
  auto handed = std::dynamic_pointer_cast<GridTexture>(e->GetTexture());
  ASSERT_NE(handed, nullptr);
  EXPECT_NE(handed->uvwGen, nullptr);
}

TEST_F(SubTexturePagesTest, SpinsKeepTheirRanges) {
  HostEditor* e = Make();
  const struct {
    int kind;
    int id;
    float set;
    // What the control holds after the typed text is taken in. Where it equals the typed value,
    // the row shows that no limit applies: amplitude may be negative, and a grid width of 1e30 is
    // accepted.
    float kept;
  } cases[] = {
      {Kind::Blend, BlendPropPage::ID_BLEND_AMOUNT, 1.5f, 1.0f},
      {Kind::Blend, BlendPropPage::ID_BLEND_AMOUNT, -0.5f, 0.0f},
      {Kind::Grid, GridPropPage::ID_U_WIDTH, -2.0f, 0.0f},
      {Kind::Grid, GridPropPage::ID_V_WIDTH, 1e30f, 1e30f},
      {Kind::Noise, NoisePropPage::ID_MIX_RATIO, 1.2f, 1.0f},
      {Kind::Noise, NoisePropPage::ID_MIX_RATIO, -1.0f, 0.0f},
      {Kind::Noise, NoisePropPage::ID_SIZE, -3.0f, 0.0f},
      {Kind::Noise, NoisePropPage::ID_AMPLITUDE, -3.0f, -3.0f},
      {Kind::Fresnel, FresnelPropPage::ID_REFRACT_IOR, -1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Choose(e, c.kind);
    wxFloatSpinCtrl* spin = Spin(e->GetCurrentPage(), c.id);
    ASSERT_NE(spin, nullptr);
    // %g writes 1e30 as "1e+30", so that row also needs the control to accept an exponent.
    GuiTest::Type(spin->GetTextCtrl(), wxString::Format("%g", c.set));
    EXPECT_FLOAT_EQ(spin->GetValue(), c.kept);
    ASSERT_NE(e->GetCurrentPage()->GetTexture(), nullptr);
  }

  Choose(e, Kind::Noise);
  auto* octaves = dynamic_cast<wxSpinCtrlEx*>(e->FindWindow(NoisePropPage::ID_OCTAVES));
  ASSERT_NE(octaves, nullptr);
  // The limits are 1 and 100: 0 is raised to 1, 101 is lowered to 100 and 7 passes unchanged. The
  // result is read from the texture, not from the control.
  for (const auto& [set, kept] : {std::pair{0, 1}, std::pair{101, 100}, std::pair{7, 7}}) {
    GuiTest::Type(octaves->GetTextCtrl(), wxString::Format("%d", set));
    auto result = std::dynamic_pointer_cast<NoiseTexture>(e->GetCurrentPage()->GetTexture());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->octaves, kept) << set;
  }
}

TEST_F(SubTexturePagesTest, PagesRefuseOtherKindsAndKeepTheirValues) {
  HostEditor* e = Make();
  for (int kind : {Kind::Blend, Kind::Grid, Kind::Checker, Kind::Noise, Kind::Fresnel, Kind::UVW}) {
    SCOPED_TRACE(kind);
    Choose(e, kind);
    BaseTexPropPage* page = e->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    const TexturePtr shown = page->GetTexture();
    ASSERT_NE(shown, nullptr);
    // No texture, another page's kind and a plain colour. The second is Fresnel except on the
    // Fresnel page itself, which gets noise instead. Every element is made a TexturePtr because a
    // braced list in a loop needs a single type.
    for (const TexturePtr& other :
         {TexturePtr(), TavLumoCore::createTexture(kind == Kind::Fresnel ? Kind::Noise : Kind::Fresnel),
          TexturePtr(acolor(1, 0, 0))})
      EXPECT_FALSE(page->SetTexture(other));
    // A refused texture must leave the page's values alone, not half loaded or reset.
    EXPECT_TRUE(page->GetTexture()->isEqual(shown));
  }
}

// ---- Colours

TEST_F(SubTexturePagesTest, NoiseColoursArePickedIntoTheWorkingCopy) {
  HostEditor* e = Make();
  auto loaded = std::make_shared<NoiseTexture>();
  loaded->color1 = LmUtils::Color(0.2f, 0.4f, 0.6f);
  ASSERT_TRUE(e->SetTexture(loaded, 1.0f));
  auto* page = dynamic_cast<NoisePropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  // 0.2, 0.4 and 0.6 times 255 give exactly 51, 102 and 153, so no tolerance is needed.
  EXPECT_EQ(page->FindWindow(NoisePropPage::ID_COLOR1)->GetBackgroundColour(), wxColour(51, 102, 153));

  // The picker holds red while it refuses, so red appearing in color1 would mean the return value
  // was ignored.
  picker->answer = false;
  picker->colour = LmUtils::Color(1, 0, 0);
  GuiTest::Click(page->FindWindow(NoisePropPage::ID_COLOR1));
  EXPECT_EQ(picker->startedFrom, LmUtils::Color(0.2f, 0.4f, 0.6f));
  EXPECT_EQ(page->GetWorkingCopy().color1, LmUtils::Color(0.2f, 0.4f, 0.6f)) << "cancelled";

  picker->answer = true;
  GuiTest::Click(page->FindWindow(NoisePropPage::ID_COLOR2));
  // The working copy is read directly, because GetTexture could hide a colour that is stored only
  // when the controls are transferred.
  EXPECT_EQ(page->GetWorkingCopy().color2, LmUtils::Color(1, 0, 0)) << "stored before any transfer";
  EXPECT_EQ(page->FindWindow(NoisePropPage::ID_COLOR2)->GetBackgroundColour(), wxColour(255, 0, 0));
  // The transfer must not overwrite the picked colour, which has no text control of its own to be
  // read from.
  ASSERT_TRUE(page->TransferDataFromWindow());
  auto result = std::dynamic_pointer_cast<NoiseTexture>(page->GetTexture());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->color2, LmUtils::Color(1, 0, 0));
  EXPECT_EQ(result->color1, LmUtils::Color(0.2f, 0.4f, 0.6f));
  // color2 was never set on this object, so it still has its default, black.
  EXPECT_EQ(loaded->color2, LmUtils::Color(0, 0, 0)) << "the caller's texture is untouched";

  // The noise kind and the switch travel through their controls.
  auto* kind = dynamic_cast<wxComboBox*>(page->FindWindow(NoisePropPage::ID_NOISE_TYPE));
  ASSERT_NE(kind, nullptr);
  ASSERT_EQ(kind->GetCount(), 4u);
  EXPECT_EQ(kind->GetString(3), "Marble w/ Perlin");
  // The caller's object is changed after its first load and given to the page again; the second
  // SetTexture must refresh controls that already show something.
  loaded->noiseType = 2;
  loaded->inflection = 1;
  ASSERT_TRUE(page->SetTexture(loaded));
  EXPECT_EQ(kind->GetValue(), "Inflected Perlin Noise");
  // No event is sent for this selection, so the new kind reaches the result only if GetTexture
  // reads the chooser itself. The inflection switch, left alone, has to keep its loaded value.
  kind->SetSelection(1);
  result = std::dynamic_pointer_cast<NoiseTexture>(page->GetTexture());
  EXPECT_EQ(result->noiseType, 1);
  EXPECT_EQ(result->inflection, 1);
}

TEST_F(SubTexturePagesTest, FresnelColoursAreShownAndPickedAsComplements) {
  HostEditor* e = Make();
  auto loaded = std::make_shared<FresnelTexture>();
  loaded->blackColor = LmUtils::Color(0.2f, 0.3f, 0.4f);
  loaded->whiteColor = LmUtils::Color(1.5f, 0.0f, 1.0f);
  ASSERT_TRUE(e->SetTexture(loaded, 1.0f));
  auto* page = dynamic_cast<FresnelPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  wxWindow* fresnel = page->FindWindow(FresnelPropPage::ID_BLACK_COLOR);
  wxWindow* refract = page->FindWindow(FresnelPropPage::ID_WHITE_COLOR);
  // Each channel is shown as one minus the stored value: 1 - 0.2 = 0.8 gives 204, 1 - 0.3 = 0.7
  // gives 178.5 and 1 - 0.4 = 0.6 gives 153.
  EXPECT_TRUE(Near(fresnel->GetBackgroundColour(), 204, 179, 153));
  // 1 - 1.5 is -0.5, which is held at 0; the other channels give 1 - 0 = 1 and 1 - 1 = 0, hence
  // pure green.
  EXPECT_EQ(refract->GetBackgroundColour(), wxColour(0, 255, 0)) << "a channel above 1 shows 0";

  picker->colour = LmUtils::Color(1, 1, 1);
  GuiTest::Click(refract);
  // The picker starts from the shown complement, already limited to the valid range, not from the
  // stored colour.
  EXPECT_EQ(picker->startedFrom, LmUtils::Color(0, 1, 0));
  // The answer is turned back on the way in: white picked means 1 - 1 = 0 stored in each channel,
  // while the button shows the white that was picked.
  EXPECT_EQ(page->GetWorkingCopy().whiteColor, LmUtils::Color(0, 0, 0));
  EXPECT_EQ(refract->GetBackgroundColour(), wxColour(255, 255, 255));

  picker->answer = false;
  GuiTest::Click(fresnel);
  EXPECT_EQ(page->GetWorkingCopy().blackColor, LmUtils::Color(0.2f, 0.3f, 0.4f)) << "cancelled";

  // No mapping for this kind: the mapping page is hidden.
  EXPECT_FALSE(e->GetFoldBar()->GetFoldPanel(0)->IsExpanded());
  auto result = std::dynamic_pointer_cast<FresnelTexture>(e->GetTexture());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->whiteColor, LmUtils::Color(0, 0, 0));
  // The out-of-range 1.5 is still there, so neither the display limit nor the pick was written
  // back to the caller's texture.
  EXPECT_EQ(loaded->whiteColor, LmUtils::Color(1.5f, 0.0f, 1.0f));
}

// ---- The UVW texture page

TEST_F(SubTexturePagesTest, UVWTextureTakesItsGeneratorFromTheMappingPage) {
  HostEditor* e = Make();
  Choose(e, Kind::UVW);
  BaseTexPropPage* page = e->GetCurrentPage();
  ASSERT_NE(page, nullptr);
  // The page has no controls of its own; everything there is to edit lies on the mapping page.
  EXPECT_TRUE(page->GetChildren().IsEmpty());
  auto bare = std::dynamic_pointer_cast<UVWTexture>(page->GetTexture());
  ASSERT_NE(bare, nullptr) << "a texture even with nothing set";
  // Asked directly, the page leaves the generator null. It is the editor's GetTexture, used
  // further down, that supplies one.
  EXPECT_EQ(bare->uvwGen, nullptr);
  EXPECT_TRUE(e->GetFoldBar()->GetFoldPanel(0)->IsExpanded()) << "the mapping page is shown";

  auto loaded = std::make_shared<UVWTexture>();
  auto planar = std::make_shared<TavLumoCore::GenPlanarWorldUVW>();
  loaded->uvwGen = planar;
  ASSERT_TRUE(e->SetTexture(loaded, 1.0f));
  auto result = std::dynamic_pointer_cast<UVWTexture>(e->GetTexture());
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->uvwGen, nullptr);
  // The generator comes back as an equal but separate object, so edits on the mapping page cannot
  // alter the one the caller holds.
  EXPECT_NE(result->uvwGen, planar);
  EXPECT_TRUE(result->uvwGen->isEqual(planar));
}

TEST_F(SubTexturePagesTest, ScreenshotOfTheNoisePage) {
  HostEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(std::make_shared<NoiseTexture>(), 1.0f));
  e->Show();
  // The window may not be on screen as soon as Show returns, so the test waits for it; the extra
  // Pump then lets pending events run before the picture is taken.
  GuiTest::PumpUntil([e] { return e->IsShownOnScreen(); }, 2000);
  GuiTest::Pump();
  // Checks that a picture could be taken, not what is in it.
  EXPECT_TRUE(GuiTest::Screenshot(e, "noisepage"));
}

}  // namespace subtexture_pages_test
