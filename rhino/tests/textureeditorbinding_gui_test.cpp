// The host's texture editor as a window: the offered kinds, the factory, a
// second Create, the document's sun lights and what a preview renders.
#include "lumoforrhino/textureeditorbinding.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/light.h"
#include "core/texture.h"
#include "core/uvwgen.h"
#include "coregui/renderwindow.h"
#include "guitest.h"  // core/gui/testkit
#include "hostrun.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace {

// Drives the host's texture editor from plain object to finished pixels. It first checks the kinds
// offered, then the suns gathered from the active document, then the editor as a live dialog, and
// last a preview made by a separate host process. The sun tests work on a document their fixture
// makes anew, and the window tests share the static editor factory, which is cleared after them.
// The final test sees only the child's printed lines and the picture it saved.
TEST(HostTextureEditor, OffersElevenKindsWithSkyThird) {
  LumoForRhinoTextureEditor editor;
  // Codes and names are parallel lists: position 2 pairs code 12 with "Sky", and position 10 pairs
  // code 10 with "Blend". Inserting a kind in one list means inserting it at the same place in the
  // other.
  EXPECT_EQ(editor.GetAllowedTypes(), (std::vector<int>{0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 10}));
  const wxArrayString names = editor.GetTypeNames();
  const std::vector<std::string> expected = {"Bitmap", "Fresnel", "Sky",  "UVW",   "Noise", "Checker",
                                             "AColor", "Grid",    "Cloth", "Bulge", "Blend"};
  // Fatal on a mismatch, because the loop below indexes names by the length of expected.
  ASSERT_EQ(names.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names[i].ToStdString(), expected[i]) << i;
  // Invert is allowed through its box; ramp never.
  EXPECT_TRUE(editor.IsTextureTypeAllowed(9));
  EXPECT_FALSE(editor.IsTextureTypeAllowed(11));
}

// The exact counts and table indexes in these tests depend on starting with no lights, hence a new
// document per test.
class DocumentSuns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RhinoHost::NewDocument()); }
  CRhinoLightTable &Lights() { return RhinoApp().ActiveDoc()->m_light_table; }
  // Adds a directional light and returns its table index, which is what DeleteLight takes. Without
  // a sunName the light carries no user data and so counts as a plain one.
  int AddLight(const wchar_t *name, const wchar_t *sunName = nullptr) {
    ON_Light light;
    light.SetStyle(ON::world_directional_light);
    light.SetDirection(ON_3dVector(0, 0, -1));
    light.SetLightName(name);
    if (sunName) {
      auto *sun = new LumoForRhinoSunLight();
      sun->name = sunName;
      sun->turbidity = 4.5f;
      // Once attached, the sun belongs to the light, so nothing here deletes it.
      EXPECT_TRUE(light.AttachUserData(sun));
    }
    return Lights().AddLight(light);
  }
};

TEST_F(DocumentSuns, PlainLightsAreCountedAndNotListed) {
  LumoForRhinoTextureEditor editor;
  for (const wchar_t *name : {L"A", L"B", L"C"}) AddLight(name);
  std::vector<TextureEditor::SunLightPtr> suns;
  // The return value counts lights, not suns: three plain lights give 3 while the list stays
  // empty.
  EXPECT_EQ(editor.GetSceneSunLights(suns), 3);
  EXPECT_TRUE(suns.empty());
}

TEST_F(DocumentSuns, SunsOfLightsThatAreNotDeletedAreCopiedInTableOrder) {
  LumoForRhinoTextureEditor editor;
  AddLight(L"Plain");
  AddLight(L"Morning", L"Morning sun");
  const int gone = AddLight(L"Deleted", L"Deleted sun");
  AddLight(L"Evening", L"Evening sun");
  ASSERT_TRUE(Lights().DeleteLight(gone));

  // Whatever the list held stays in front.
  std::vector<TextureEditor::SunLightPtr> suns = {std::make_shared<TavLumoCore::SunLight>()};
  // Four lights were added, so 4 comes back, yet only Morning and Evening join the list. With the
  // entry already there it holds 1 + 2 = 3.
  EXPECT_EQ(editor.GetSceneSunLights(suns), 4) << "the deleted light is counted";
  ASSERT_EQ(suns.size(), 3u);
  EXPECT_EQ(suns[1]->name, L"Morning sun");
  EXPECT_EQ(suns[2]->name, L"Evening sun");
  EXPECT_EQ(suns[1]->turbidity, 4.5f);
  // Copies: changing one leaves the document's data alone.
  suns[1]->name = L"changed";
  // Index 1 is Morning, since Plain took 0. The lookup by the sun class's own id is what makes the
  // static_cast below valid.
  ON_UserData *data = Lights()[1].Light().GetUserData(LumoForRhinoSunLight::m_userdata_id);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<LumoForRhinoSunLight *>(data)->name, L"Morning sun");
}

class HostTextureEditorWindow : public GuiTest::Test {
 protected:
  void TearDown() override {
    // The factory is static and outlives the test that registered it, so it must be reset here.
    TextureEditor::SetFactory(nullptr, nullptr);
    GuiTest::Test::TearDown();
  }
};

TEST_F(HostTextureEditorWindow, FactoryMakesHostEditorsAndGivesThemBack) {
  RegisterTextureEditorFactory();
  TextureEditor* editor = TextureEditor::CreateInstance();
  ASSERT_NE(dynamic_cast<LumoForRhinoTextureEditor*>(editor), nullptr);
  EXPECT_FALSE(editor->IsCreated()) << "not a window yet";
  // The handle goes in by address so that it can be nulled; the repeated call below relies on
  // that.
  TextureEditor::DestroyInstance(&editor);
  EXPECT_EQ(editor, nullptr);
  TextureEditor::DestroyInstance(&editor);  // an empty handle: nothing

  editor = TextureEditor::CreateInstance();
  ASSERT_TRUE(editor->Create(nullptr, "Lumo -- Texture Editor"));
  // DestroyInstance nulls the plain pointer at once, so it can't show when the dialog really dies.
  // The weak reference empties itself on deletion, which the toolkit may put off until events are
  // pumped.
  wxWeakRef<wxWindow> window(editor);
  TextureEditor::DestroyInstance(&editor);
  EXPECT_EQ(editor, nullptr);
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return !window; }, 5000)) << "the toolkit deletes the dialog";
}

TEST_F(HostTextureEditorWindow, ASecondCreateOnlyTakesTheIdAndTitle) {
  auto* editor = new LumoForRhinoTextureEditor;
  // White differs from the black of a new dialog, so the reset by the first Create is visible.
  editor->SetSlotColor(LmUtils::Color(1.0f, 1.0f, 1.0f));
  ASSERT_TRUE(editor->Create(nullptr, "First", 16000));
  EXPECT_EQ(editor->GetSlotColor(), LmUtils::Color(0.0f, 0.0f, 0.0f)) << "a new dialog starts black";
  wxWindow* preview = editor->FindWindow(TextureEditor::ID_PREVIEW);
  ASSERT_NE(preview, nullptr);

  const LmUtils::Color slot(0.25f, 0.5f, 0.75f);
  editor->SetSlotColor(slot);
  ASSERT_TRUE(editor->SetTexture(std::make_shared<TavLumoCore::AColorTexture>(), 2.0f));
  // Colour, kind and multiplier were set after the first Create. Running the full set-up again
  // would turn the slot black, as it did with white above.
  EXPECT_TRUE(editor->Create(nullptr, "Second", 16001, wxPoint(5, 5), wxSize(300, 200)));
  EXPECT_EQ(editor->GetId(), 16001);
  EXPECT_EQ(editor->GetTitle(), "Second");
  EXPECT_EQ(editor->FindWindow(TextureEditor::ID_PREVIEW), preview) << "no new controls";
  EXPECT_EQ(editor->GetSlotColor(), slot);
  EXPECT_EQ(editor->GetTextureType(), TavLumoCore::TextureKind::AColor);
  EXPECT_FLOAT_EQ(editor->GetMultiplier(), 2.0f);
}

// An editor whose edited texture is one the caller keeps (as a page that
// hands out the caller's sub-textures would).
class SharingEditor : public LumoForRhinoTextureEditor {
 public:
  // RenderPreview gets its texture from here, so the test can pass in an object graph to which it
  // still holds pointers.
  TexturePtr GetTexture() override { return shared; }
  TexturePtr shared;
};

TEST_F(HostTextureEditorWindow, PreviewRendersAPrivateCopyOnChannelOne) {
  auto* editor = new SharingEditor;
  ASSERT_TRUE(editor->Create(nullptr, "Lumo -- Texture Editor"));
  auto* window = dynamic_cast<GenericRenderWindow*>(editor->FindWindow(TextureEditor::ID_PREVIEW));
  ASSERT_NE(window, nullptr);

  // No kind chosen: no preview.
  editor->RenderPreview(window);
  // At this point shared is also still null; the window must not be given a renderer at all.
  EXPECT_EQ(window->getRenderer(), nullptr);

  auto bitmap = std::make_shared<TavLumoCore::BitmapTexture>();
  auto generator = std::make_shared<TavLumoCore::GenChannelUVW>();
  // Any channel but 1 would do: the preview's change to 1 has to be distinguishable from the
  // original value.
  generator->mapChannel = 3;
  bitmap->uvwGen = generator;
  bitmap->bitmap = std::make_shared<TavLumoCore::BitmapBuffer>();
  auto blend = std::make_shared<TavLumoCore::BlendTexture>();
  // The nesting is the point. A copy of the blend alone would still share the bitmap and its
  // generator, and moving the preview to channel 1 would then change the caller's 3.
  blend->textureA = bitmap;
  editor->shared = blend;
  const LmUtils::Color slot(0.5f, 0.25f, 0.125f);
  // This call supplies the kind and the multiplier 1.5, but the texture previewed is the blend
  // from the override, not this AColor.
  ASSERT_TRUE(editor->SetTexture(std::make_shared<TavLumoCore::AColorTexture>(), 1.5f));
  editor->SetSlotColor(slot);
  editor->RenderPreview(window);

  auto renderer = std::dynamic_pointer_cast<LumoForRhinoTextureRenderer>(window->getRenderer());
  ASSERT_NE(renderer, nullptr);
  // Stop first, then read the renderer's state. Only a timeout counts as failure, as the preview
  // may have ended by itself.
  EXPECT_TRUE(window->stopRender() != TavLumoCore::PreviewStop::TimedOut);
  EXPECT_EQ(renderer->getProgress()->isDone(), 1) << "without renderer libraries the preview ends at once";
  EXPECT_EQ(renderer->getSlotColor(), slot);
  EXPECT_FLOAT_EQ(renderer->getMultiplier(), 1.5f);
  auto previewed = std::dynamic_pointer_cast<TavLumoCore::BlendTexture>(renderer->getTexture());
  ASSERT_NE(previewed, nullptr);
  EXPECT_NE(previewed, blend);
  auto previewedBitmap = std::dynamic_pointer_cast<TavLumoCore::BitmapTexture>(previewed->textureA);
  ASSERT_NE(previewedBitmap, nullptr);
  EXPECT_NE(previewedBitmap, bitmap);
  EXPECT_EQ(std::static_pointer_cast<TavLumoCore::GenChannelUVW>(previewedBitmap->uvwGen)->mapChannel, 1);
  // The caller's objects are as they were.
  EXPECT_EQ(blend->textureA, bitmap);
  EXPECT_EQ(bitmap->uvwGen, generator);
  EXPECT_EQ(generator->mapChannel, 3);
}

// In the windowed host with the plug-in's renderer libraries: "Update"
// pressed twice in a row stops the first preview before the second starts,
// and the second fills the preview window with the texture's colour (the
// head light gives a Lambert square its own albedo).
TEST_F(HostTextureEditorWindow, UpdateInTheHostFillsThePreview) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("textureeditorbinding_gui_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string picture = (dir / "preview.png").string();
  // The timeout prefix ends a hung host after 120 seconds and kills it 5 seconds later if it is
  // still there.
  const hostrun::Outcome r =
      hostrun::Run(RHINOHOST_PROGRAM,
                   {"--gui", "-p", LUMOFORRHINO_FIXTURE, EXAMPLES_DIR "/scene.json", "-c",
                    "TestLumo texturePreview " + picture},
                   dir, "timeout -k 5 120 env");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "first preview: done 1").size(), 1u) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, "second preview ended: 1").size(), 1u) << r.out;

  wxImage image;
  {
    // Silences the toolkit's own log for this scope; a failed load is reported by the assertion,
    // with the path.
    wxLogNull quiet;
    ASSERT_TRUE(image.LoadFile(picture, wxBITMAP_TYPE_PNG)) << picture;
  }
  ASSERT_EQ(image.GetWidth(), 128);
  ASSERT_EQ(image.GetHeight(), 128);
  // In bytes these are 76.5, 140.25 and 204. With a tolerance of 2% plus 1, red may be 74 to 79,
  // green 137 to 144 and blue 199 to 209.
  const double expected[3] = {0.3 * 255, 0.55 * 255, 0.8 * 255};
  // The centre and two points far out towards opposite corners, so a partly filled picture fails.
  for (const auto& [x, y] : {std::pair<int, int>{64, 64}, {8, 8}, {120, 100}}) {
    EXPECT_NEAR(image.GetRed(x, y), expected[0], 0.02 * expected[0] + 1) << x << "," << y;
    EXPECT_NEAR(image.GetGreen(x, y), expected[1], 0.02 * expected[1] + 1) << x << "," << y;
    EXPECT_NEAR(image.GetBlue(x, y), expected[2], 0.02 * expected[2] + 1) << x << "," << y;
  }
  fs::remove_all(dir);
}

}  // namespace
