// The texture slots and the first pages of the layered material under the
// virtual display: the options, maps, diffuse and emissive pages. The colour
// picker and the texture editor are answered by the modal-dialog hook (or a
// picker that answers as told); the texture editor is the real one with a
// test host behind the registered factory.
#include "core/brdf.h"
#include "lumome/layerproppages.h"
#include "lumome/mapsproppage.h"
#include "lumome/optionsproppage.h"
#include "materialpages_support.h"
#include "texture/texproppage.h"

namespace {

using namespace materialpages;
using LumoME::DiffusePropPage;
using LumoME::LightPropPage;
using LumoME::MapsPropPage;
using LumoME::MaterialMaps;
using LumoME::MaterialOptions;
using LumoME::OptionsPropPage;

// ---------------------------------------------------------------------------
// Texture slots (shown on the emissive page, whose slots are plain)

TEST_F(MaterialPagesTest, TheFourSlotIconsAreTellApart) {
  // iconOf below depends on it.
  const char *names[] = {"t.png", "t2.png", "t-off.png", "t2-off.png"};
  // Each of the four icons is compared with the other three, 12 comparisons in all; a pair that
  // looked the same would make iconOf name the wrong state.
  for (const char *a : names) {
    ASSERT_TRUE(LumoME::loadDataBitmap(a).IsOk()) << a;
    for (const char *b : names) {
      // Comparing the pointers is enough, since both loops walk the same array.
      if (a == b) continue;
      const wxImage x = LumoME::loadDataBitmap(a).ConvertToImage(), y = LumoME::loadDataBitmap(b).ConvertToImage();
      // The size test comes first so that std::equal does not read past the smaller image. Three
      // bytes a pixel covers red, green and blue; a difference in alpha alone would not count.
      EXPECT_FALSE(x.GetSize() == y.GetSize() &&
                   std::equal(x.GetData(), x.GetData() + x.GetWidth() * x.GetHeight() * 3, y.GetData()))
          << a << " and " << b;
    }
  }
}

TEST_F(MaterialPagesTest, AcceptingNoKindLeavesTheSlotEmptyAndHandsTheColourToTheEditor) {
  auto *page = Make<LightPropPage>();
  TavLumoCore::Light_BRDF layer;
  layer.color = {0.25f, 0.5f, 0.75f};
  ASSERT_TRUE(page->SetBRDF(layer));
  // The answer is prepared before the click because the dialog is modal: the click does not return
  // until the dialog has been dealt with.
  expectTextureEditor(wxID_OK, [](HostTextureEditor &editor) {
    EXPECT_EQ(editor.GetSlotColor(), LmUtils::Color(0.25f, 0.5f, 0.75f));
    // Kind -1 stands for no texture, which is how an empty slot opens. Accepting it leaves the
    // slot empty.
    EXPECT_EQ(editor.GetTextureType(), -1);
  });
  GuiTest::Click(page->FindWindow(LightPropPage::ID_COLOR_TEXTURE));
  EXPECT_EQ(page->GetWorkingCopy().colorTex, nullptr);
  EXPECT_EQ(iconOf(page, LightPropPage::ID_COLOR_TEXTURE), "t2.png");
  EXPECT_EQ(factory->made, 1);
  // The page has to give back the editor it got from the factory, whatever the answer was, so made
  // and destroyed match here and in the cancel test.
  EXPECT_EQ(factory->destroyed, 1);
}

TEST_F(MaterialPagesTest, CancellingTheEditorKeepsTextureAndMultiplierAndGivesTheEditorBack) {
  auto *page = Make<LightPropPage>();
  TavLumoCore::Light_BRDF layer;
  const auto texture = acolor(1, 0, 0);
  layer.transparencyTex = texture;
  layer.transparencyTexMult = 0.7f;
  ASSERT_TRUE(page->SetBRDF(layer));
  EXPECT_EQ(iconOf(page, LightPropPage::ID_TRANSPARENCY_TEXTURE), "t.png");
  // Both the texture and the multiplier are changed inside the dialog, so that a cancel which kept
  // either of them would show below.
  expectTextureEditor(wxID_CANCEL, [](HostTextureEditor &editor) {
    EXPECT_EQ(editor.GetTextureType(), Kind::AColor) << "the slot's texture is loaded";
    chooseKind(editor, -1);
    setEditorMultiplier(editor, 3.0f);
  });
  GuiTest::Click(page->FindWindow(LightPropPage::ID_TRANSPARENCY_TEXTURE));
  // Compares pointers: the slot still holds the very texture it was given, not an equal copy.
  EXPECT_EQ(page->GetWorkingCopy().transparencyTex, texture);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().transparencyTexMult, 0.7f);
  EXPECT_EQ(iconOf(page, LightPropPage::ID_TRANSPARENCY_TEXTURE), "t.png");
  EXPECT_EQ(factory->made, 1);
  EXPECT_EQ(factory->destroyed, 1);
}

TEST_F(MaterialPagesTest, AValueTypedElsewhereSurvivesAnAcceptedTextureEdit) {
  auto *page = Make<LightPropPage>();
  page->ResetBRDF();
  GuiTest::Type(spin(page, LightPropPage::ID_INTENSITY)->GetTextCtrl(), "5");
  ASSERT_FLOAT_EQ(page->GetWorkingCopy().intensity, 1.0f) << "typing alone does not reach the layer";
  expectTextureEditor(wxID_OK, [](HostTextureEditor &editor) { setEditorMultiplier(editor, 2.0f); });
  GuiTest::Click(page->FindWindow(LightPropPage::ID_COLOR_TEXTURE));
  // Accepting shows the whole layer again. The page is read into the layer beforehand, so the
  // typed 5 is taken over; without that step the control would fall back to 1.
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().intensity, 5.0f);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().colorTexMult, 2.0f);
  EXPECT_EQ(spin(page, LightPropPage::ID_INTENSITY)->GetTextCtrl()->GetValue(), "5");
}

TEST_F(MaterialPagesTest, AClickWithoutAWorkingEditorChangesNothing) {
  const struct {
    const char *what;
    bool registered;
    bool broken;
    // Number of editors the factory is expected to make. It is also the number given back, so an
    // editor that has no window is still destroyed.
    int made;
  } cases[] = {{"no factory", false, false, 0}, {"editor without window", true, true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The counters belong to the shared factory and would otherwise add up over the cases.
    factory->made = factory->destroyed = 0;
    factory->broken = c.broken;
    TextureEditor::SetFactory(c.registered ? factory.get() : nullptr, c.registered ? factory : nullptr);
    auto *page = Make<LightPropPage>();
    TavLumoCore::Light_BRDF layer;
    layer.colorTex = acolor(0, 1, 0);
    layer.colorTexMult = 0.5f;
    ASSERT_TRUE(page->SetBRDF(layer));
    GuiTest::Type(spin(page, LightPropPage::ID_INTENSITY)->GetTextCtrl(), "7");
    GuiTest::Click(page->FindWindow(LightPropPage::ID_COLOR_TEXTURE));  // no dialog may show
    EXPECT_EQ(page->GetWorkingCopy().colorTex, layer.colorTex);
    EXPECT_FLOAT_EQ(page->GetWorkingCopy().colorTexMult, 0.5f);
    // The typed 7 stays in the control and the layer keeps 1: without a usable editor the click
    // ends before the page is read.
    EXPECT_FLOAT_EQ(page->GetWorkingCopy().intensity, 1.0f) << "the page was not read";
    EXPECT_EQ(factory->made, c.made);
    EXPECT_EQ(factory->destroyed, c.made);
    page->Destroy();
  }
}

TEST_F(MaterialPagesTest, TheRealEditorHandsBackANewColourTexture) {
  auto *page = Make<LightPropPage>();
  page->ResetBRDF();
  expectTextureEditor(wxID_OK, [](HostTextureEditor &editor) {
    chooseKind(editor, Kind::AColor);
    auto *colourPage = dynamic_cast<AColorPropPage *>(editor.GetCurrentPage());
    // An ASSERT returns from the lambda alone, not from the test, so the checks after the click
    // still run and report the missing texture.
    ASSERT_NE(colourPage, nullptr);
    ASSERT_TRUE(colourPage->SetTexture(acolor(0.2f, 0.4f, 0.6f)));
  });
  GuiTest::Click(page->FindWindow(LightPropPage::ID_COLOR_TEXTURE));
  auto result = std::dynamic_pointer_cast<AColorTexture>(page->GetWorkingCopy().colorTex);
  ASSERT_NE(result, nullptr);
  // The colour was given with three channels, and the fourth, alpha, comes back as 1.
  EXPECT_EQ(result->color, LmUtils::AColor(0.2f, 0.4f, 0.6f, 1.0f));
  EXPECT_EQ(iconOf(page, LightPropPage::ID_COLOR_TEXTURE), "t.png");
}

// ---------------------------------------------------------------------------
// Diffuse page: edits bracketed by the editor frame

class DiffusePageTest : public MaterialPagesTest {
 protected:
  // The page is made as a child of the recording frame, which is how it finds the frame to bracket
  // its edits with. The reset gives all tests of this fixture the same starting layer.
  void SetUp() override {
    MaterialPagesTest::SetUp();
    editor = new RecordingFrame;
    page = Make<DiffusePropPage>(editor);
    page->ResetBRDF();
  }
  RecordingFrame *editor = nullptr;
  DiffusePropPage *page = nullptr;
};

TEST_F(DiffusePageTest, AResetPageShowsGreyAndBlackWithoutTextures) {
  EXPECT_EQ(page->GetEditorFrame(), editor);
  // The default colour is 0.5 in each channel: 0.5 * 255 = 127.5, shown as 128.
  EXPECT_EQ(swatchColour(page, DiffusePropPage::ID_COLOR), wxColour(128, 128, 128));
  EXPECT_EQ(swatchColour(page, DiffusePropPage::ID_TRANSPARENCY), wxColour(0, 0, 0));
  EXPECT_EQ(iconOf(page, DiffusePropPage::ID_COLOR_TEXTURE), "t2.png");
  EXPECT_EQ(iconOf(page, DiffusePropPage::ID_TRANSPARENCY_TEXTURE), "t2.png");
}

TEST_F(DiffusePageTest, TheSameColourCommitsNothing) {
  // Channels the dialog's 8 bits hold exactly.
  TavLumoCore::Diffuse_BRDF layer;
  // These values survive the trip through the dialog: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 *
  // 255 = 153. A channel such as 0.5 would come back slightly different and count as a change.
  layer.color = {0.2f, 0.4f, 0.6f};
  ASSERT_TRUE(page->SetBRDF(layer));
  GuiTest::ExpectDialog(wxID_OK);  // the toolkit's colour dialog confirms the colour it opened with
  GuiTest::Click(page->FindWindow(DiffusePropPage::ID_COLOR));
  // The bracket is opened before the dialog and closed whatever the outcome; whether something
  // changed is told at its end, so confirming the same colour commits nothing.
  EXPECT_EQ(editor->calls, (std::vector<std::string>{"begin", "end unchanged"}));
  EXPECT_EQ(page->GetWorkingCopy().color, LmUtils::Color(0.2f, 0.4f, 0.6f));
}

TEST_F(DiffusePageTest, AnotherColourCommitsAtOnceAndACancelNot) {
  auto picker = InstallPicker();
  GuiTest::Click(page->FindWindow(DiffusePropPage::ID_TRANSPARENCY));
  EXPECT_EQ(editor->calls, (std::vector<std::string>{"begin", "end changed"}));
  // Blue is what the installed picker answers unless a test sets another colour.
  EXPECT_EQ(page->GetWorkingCopy().transparency, LmUtils::Color(0, 0, 1));
  EXPECT_EQ(swatchColour(page, DiffusePropPage::ID_TRANSPARENCY), wxColour(0, 0, 255));

  editor->calls.clear();
  // The picker now reports a cancel. The bracket must still be closed, or the frame's update depth
  // would stay raised.
  picker->answer = false;
  GuiTest::Click(page->FindWindow(DiffusePropPage::ID_COLOR));
  EXPECT_EQ(editor->calls, (std::vector<std::string>{"begin", "end unchanged"}));
  EXPECT_EQ(page->GetWorkingCopy().color, LmUtils::Color(0.5f, 0.5f, 0.5f));
}

TEST_F(DiffusePageTest, TextureEditsReportMultiplierAndTextureSeparately) {
  TavLumoCore::Diffuse_BRDF layer;
  layer.colorTex = acolor(1, 1, 0);
  ASSERT_TRUE(page->SetBRDF(layer));
  // Two brackets are open during a texture edit. The first "end" reports the multiplier and the
  // second the texture, as the first two cases show by changing one of them at a time.
  const struct {
    const char *what;
    std::function<void(HostTextureEditor &)> edit;
    int answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"multiplier only",
       [](HostTextureEditor &e) { setEditorMultiplier(e, 2.5f); },
       wxID_OK,
       {"begin", "begin", "end changed", "end unchanged"}},
      {"texture removed",
       [](HostTextureEditor &e) { chooseKind(e, -1); },
       wxID_OK,
       {"begin", "begin", "end unchanged", "end changed"}},
      {"cancelled",
       [](HostTextureEditor &e) { setEditorMultiplier(e, 4.0f); },
       wxID_CANCEL,
       {"begin", "begin", "end unchanged", "end unchanged"}},
  };
  // The cases share one page and build on each other: the multiplier 2.5 from the first stays
  // through the removal in the second, and the 4 typed in the third is dropped by the cancel.
  // Hence the null texture and 2.5 checked after the loop.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    editor->calls.clear();
    expectTextureEditor(c.answer, c.edit);
    GuiTest::Click(page->FindWindow(DiffusePropPage::ID_COLOR_TEXTURE));
    EXPECT_EQ(editor->calls, c.calls);
  }
  EXPECT_EQ(page->GetWorkingCopy().colorTex, nullptr);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().colorTexMult, 2.5f);
}

TEST_F(MaterialPagesTest, ADiffusePageOutsideAnEditorFrameEditsWithoutBrackets) {
  auto picker = InstallPicker();
  auto *page = Make<DiffusePropPage>();
  page->ResetBRDF();
  // With no editor frame among its parents there is nothing to bracket, yet the picked colour
  // still reaches the layer.
  EXPECT_EQ(page->GetEditorFrame(), nullptr);
  GuiTest::Click(page->FindWindow(DiffusePropPage::ID_COLOR));
  TavLumoCore::Diffuse_BRDF out;
  ASSERT_TRUE(page->GetBRDF(out));
  EXPECT_EQ(out.color, LmUtils::Color(0, 0, 1));
}

// ---------------------------------------------------------------------------
// Emissive page

TEST_F(MaterialPagesTest, EmissivePageClampsIntensityAndKeepsWhatItDoesNotShow) {
  auto *page = Make<LightPropPage>();
  TavLumoCore::Light_BRDF layer;
  layer.doubleSided = 0;
  layer.name = L"Glow";
  ASSERT_TRUE(page->SetBRDF(layer));
  GuiTest::Type(spin(page, LightPropPage::ID_INTENSITY)->GetTextCtrl(), "-1");
  TavLumoCore::Light_BRDF out;
  // Preset to the opposite of the loaded value, so that the 0 checked below must have been written
  // by the page.
  out.doubleSided = 1;
  ASSERT_TRUE(page->GetBRDF(out));
  // The typed -1 is held at the lower bound of 0.
  EXPECT_FLOAT_EQ(out.intensity, 0.0f);
  EXPECT_EQ(out.doubleSided, 0);
  EXPECT_EQ(out.name, L"Glow");

  // A refusing control leaves the caller's layer as it was.
  page->FindWindow(LightPropPage::ID_INTENSITY)->SetValidator(Refusing());
  // The 9 set here differs from what the page holds, so a partial write despite the refusal would
  // show.
  TavLumoCore::Light_BRDF untouched;
  untouched.intensity = 9.0f;
  EXPECT_FALSE(page->GetBRDF(untouched));
  EXPECT_FLOAT_EQ(untouched.intensity, 9.0f);
}

TEST_F(MaterialPagesTest, EmissiveColourPickShowsTheWholeLayerAgain) {
  auto picker = InstallPicker();
  picker->chosen = {1.0f, 0.5f, 0.0f};
  auto *page = Make<LightPropPage>();
  page->ResetBRDF();
  EXPECT_EQ(swatchColour(page, LightPropPage::ID_COLOR), wxColour(255, 255, 255));
  // Typed but not yet read into the layer. The later check for 3 shows that picking a colour reads
  // the page first, before the controls are filled again.
  GuiTest::Type(spin(page, LightPropPage::ID_INTENSITY)->GetTextCtrl(), "3");
  GuiTest::Click(page->FindWindow(LightPropPage::ID_COLOR));
  EXPECT_EQ(page->GetWorkingCopy().color, LmUtils::Color(1.0f, 0.5f, 0.0f));
  // The middle channel is rounded: 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(swatchColour(page, LightPropPage::ID_COLOR), wxColour(255, 128, 0));
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().intensity, 3.0f);
}

// ---------------------------------------------------------------------------
// Options page

TEST_F(MaterialPagesTest, AFreshOptionsPageShowsTheDefaults) {
  auto *page = Make<OptionsPropPage>();
  const struct {
    int id;
    bool checked;
  } boxes[] = {{OptionsPropPage::ID_TRACE_REFLECTIONS, true},   {OptionsPropPage::ID_DOUBLE_SIDED, true},
               {OptionsPropPage::ID_TRACE_REFRACTIONS, true},   {OptionsPropPage::ID_REFLECT_ON_BACKSIDE, true},
               {OptionsPropPage::ID_DISABLE_VOLUME_FOG, false}, {OptionsPropPage::ID_EXCLUDE_ALL, false},
               {OptionsPropPage::ID_OPTIMIZE_EXCLUSION, true}};
  for (const auto &b : boxes) EXPECT_EQ(checked(page, b.id), b.checked) << b.id;
  // The box is ticked but greyed out, because it has a meaning only while "exclude all" is on.
  EXPECT_FALSE(enabled(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION));
  // The two spinners are found by type and told apart by their order among the page's children, so
  // adding or reordering one changes which value is checked.
  std::vector<float> spinners;
  for (wxWindow *child : page->GetChildren())
    if (auto *s = dynamic_cast<wxFloatSpinCtrl *>(child)) spinners.push_back(s->GetValue());
  // Stops the test before the indexes below could run past the end.
  ASSERT_EQ(spinners.size(), 2u);
  EXPECT_FLOAT_EQ(spinners[0], 0.001f) << "cutoff";
  EXPECT_FLOAT_EQ(spinners[1], 1.0f) << "alpha contribution";
}

TEST_F(MaterialPagesTest, ExcludeAllSwitchesTheOptimisationBoxAtOnce) {
  auto *page = Make<OptionsPropPage>();
  tick(page, OptionsPropPage::ID_EXCLUDE_ALL, true);
  EXPECT_TRUE(enabled(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION));
  // The record follows the tick at once, without GetOptions being called.
  EXPECT_EQ(page->GetRecord().excludeAll, 1);
  // Unticked while the box is still enabled. Switching "exclude all" off afterwards disables it
  // but does not restore its tick, and the 0 is also what GetOptions returns.
  tick(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION, false);
  tick(page, OptionsPropPage::ID_EXCLUDE_ALL, false);
  EXPECT_FALSE(enabled(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION));
  EXPECT_FALSE(checked(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION)) << "the mark stays";
  MaterialOptions out;
  page->GetOptions(out);
  EXPECT_EQ(out.excludeAll, 0);
  EXPECT_EQ(out.optimizeObjectExclusion, 0);
}

TEST_F(MaterialPagesTest, OptionsPassThroughAndAnInvalidPageLeavesTheCallersRecord) {
  auto *page = Make<OptionsPropPage>();
  MaterialOptions in;
  in.cutoff = 0.25f;
  in.traceRefractions = 0;
  in.disableVolumeFog = 1;
  in.alphaContribution = 0.5f;
  in.excludedObjects = {L"Sphere", L"Box 2"};
  in.excludeAll = 1;
  page->SetOptions(in);
  // Sending a record with excludeAll set enables the dependent box just as a click does.
  EXPECT_TRUE(enabled(page, OptionsPropPage::ID_OPTIMIZE_EXCLUSION));
  MaterialOptions out;
  page->GetOptions(out);
  EXPECT_FLOAT_EQ(out.cutoff, 0.25f);
  EXPECT_EQ(out.traceRefractions, 0);
  EXPECT_EQ(out.disableVolumeFog, 1);
  EXPECT_FLOAT_EQ(out.alphaContribution, 0.5f);
  EXPECT_EQ(out.excludedObjects, in.excludedObjects);
  EXPECT_EQ(out.excludeAll, 1);

  page->FindWindow(OptionsPropPage::ID_TRACE_REFLECTIONS)->SetValidator(Refusing());
  // A second change on the invalid page: had it been copied out in part, doubleSided would read 0
  // below.
  tick(page, OptionsPropPage::ID_DOUBLE_SIDED, false);
  MaterialOptions kept;
  // 0.5 is neither the page's 0.25 nor the default 0.001, so the check can tell an untouched
  // record from one that was filled or reset.
  kept.cutoff = 0.5f;
  page->GetOptions(kept);
  EXPECT_FLOAT_EQ(kept.cutoff, 0.5f);
  EXPECT_EQ(kept.doubleSided, 1);
  EXPECT_TRUE(kept.excludedObjects.empty());
}

// ---------------------------------------------------------------------------
// Maps page

const int kMapBoxes[] = {MapsPropPage::ID_BUMP,         MapsPropPage::ID_BACKGROUND, MapsPropPage::ID_REFLECTION,
                         MapsPropPage::ID_DISPLACEMENT, MapsPropPage::ID_GI,         MapsPropPage::ID_REFRACTION};

TEST_F(MaterialPagesTest, AFreshMapsPageHasEveryMapOff) {
  auto *page = Make<MapsPropPage>();
  for (int box : kMapBoxes) {
    EXPECT_FALSE(checked(page, box)) << box;
    // A map's texture button has the id of its box plus one, so the ids of the two have to stay
    // next to each other.
    EXPECT_FALSE(enabled(page, box + 1)) << box;
    EXPECT_EQ(iconOf(page, box + 1), "t2-off.png") << box;
  }
  EXPECT_TRUE(checked(page, MapsPropPage::ID_KEEP_CONTINUITY));
  // Ticked yet disabled: it belongs to the displacement map and follows that map's box.
  EXPECT_FALSE(enabled(page, MapsPropPage::ID_KEEP_CONTINUITY));
  EXPECT_EQ(page->FindWindow(MapsPropPage::ID_BUMP)->GetLabel(), "Bump");
}

TEST_F(MaterialPagesTest, MapBoxesSwitchTheirButtonsAtOnceAndKeepTheTexture) {
  auto *page = Make<MapsPropPage>();
  tick(page, MapsPropPage::ID_DISPLACEMENT, true);
  EXPECT_TRUE(enabled(page, MapsPropPage::ID_DISPLACEMENT_TEXTURE));
  // The icon shows two things at once: "t2" an empty slot against "t" a filled one, and "-off" a
  // map that is switched off.
  EXPECT_EQ(iconOf(page, MapsPropPage::ID_DISPLACEMENT_TEXTURE), "t2.png");
  EXPECT_TRUE(enabled(page, MapsPropPage::ID_KEEP_CONTINUITY));
  EXPECT_FALSE(enabled(page, MapsPropPage::ID_BUMP_TEXTURE)) << "the other maps stay off";
  tick(page, MapsPropPage::ID_DISPLACEMENT, false);
  EXPECT_FALSE(enabled(page, MapsPropPage::ID_DISPLACEMENT_TEXTURE));
  EXPECT_FALSE(enabled(page, MapsPropPage::ID_KEEP_CONTINUITY));

  tick(page, MapsPropPage::ID_BUMP, true);
  expectTextureEditor(wxID_OK, [](HostTextureEditor &editor) {
    EXPECT_EQ(editor.GetSlotColor(), LmUtils::Color(0, 0, 0)) << "maps hand no colour";
    chooseKind(editor, Kind::AColor);
    setEditorMultiplier(editor, 0.3f);
  });
  GuiTest::Click(page->FindWindow(MapsPropPage::ID_BUMP_TEXTURE));
  // Checked before the icon, since the editor has to have put a texture into the slot for "t.png"
  // to be right.
  ASSERT_NE(page->GetRecord().bumpTexture, nullptr);
  EXPECT_FLOAT_EQ(page->GetRecord().bumpMultiplier, 0.3f);
  EXPECT_EQ(iconOf(page, MapsPropPage::ID_BUMP_TEXTURE), "t.png");
  tick(page, MapsPropPage::ID_BUMP, false);
  EXPECT_EQ(iconOf(page, MapsPropPage::ID_BUMP_TEXTURE), "t-off.png");
  MaterialMaps out;
  page->GetMaps(out);
  // Switching a map off clears its flag but keeps the texture, so ticking the box again brings
  // back the same map.
  EXPECT_FALSE(out.bumpOn);
  ASSERT_NE(out.bumpTexture, nullptr);
  EXPECT_EQ(out.bumpTexture->getKind(), Kind::AColor);
}

TEST_F(MaterialPagesTest, MapsReadBackAsTheyWereSent) {
  auto *page = Make<MapsPropPage>();
  // The record mixes the states on purpose: bump and displacement are on with a texture,
  // reflection is off with one, refraction is on without one, and the GI map keeps its defaults.
  MaterialMaps in;
  in.bumpTexture = acolor(1, 0, 0);
  in.bumpMultiplier = 0.25f;
  in.bumpOn = true;
  in.reflectionTexture = acolor(0, 1, 0);
  in.reflectionOn = false;
  in.refractionMultiplier = 3.0f;
  in.refractionOn = true;
  in.displacementTexture = acolor(0, 0, 1);
  in.displacementMultiplier = 2.0f;
  in.displacementOn = true;
  in.keepContinuity = false;
  page->SetMaps(in);
  EXPECT_EQ(iconOf(page, MapsPropPage::ID_REFLECTION_TEXTURE), "t-off.png");
  EXPECT_EQ(iconOf(page, MapsPropPage::ID_REFRACTION_TEXTURE), "t2.png");
  MaterialMaps out;
  page->GetMaps(out);
  // The texture comes back as the same object, not as a copy.
  EXPECT_EQ(out.bumpTexture, in.bumpTexture);
  EXPECT_FLOAT_EQ(out.bumpMultiplier, 0.25f);
  EXPECT_TRUE(out.bumpOn);
  EXPECT_EQ(out.giTexture, nullptr);
  EXPECT_FALSE(out.giOn);
  EXPECT_EQ(out.reflectionTexture, in.reflectionTexture);
  EXPECT_FALSE(out.reflectionOn);
  EXPECT_FLOAT_EQ(out.refractionMultiplier, 3.0f);
  EXPECT_TRUE(out.refractionOn);
  EXPECT_EQ(out.displacementTexture, in.displacementTexture);
  EXPECT_FLOAT_EQ(out.displacementMultiplier, 2.0f);
  EXPECT_TRUE(out.displacementOn);
  EXPECT_FALSE(out.keepContinuity);

  page->FindWindow(MapsPropPage::ID_KEEP_CONTINUITY)->SetValidator(Refusing());
  // A fresh record has no bump texture and keepContinuity on, both unlike what the page holds, so
  // either would give away a write after the refusal.
  MaterialMaps kept;
  page->GetMaps(kept);
  EXPECT_EQ(kept.bumpTexture, nullptr) << "an invalid page leaves the caller's record";
  EXPECT_TRUE(kept.keepContinuity);
}

}  // namespace
