// The bitmap, cloth, bulge and sky pages of the texture editor under the
// virtual display, driven through an editor as the host uses them; the file,
// colour and sun dialogs are answered by the modal-dialog hook.
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/light.h"
#include "core/nametables.h"
#include "core/sky.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "coregui/dialogs.h"
#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "texture/bitmapproppage.h"
#include "texture/clothbulgeproppages.h"
#include "texture/skyproppage.h"
#include "texture/textureeditor.h"

namespace bitmapclothsky_test {

using TavLumoCore::BitmapBuffer;
using TavLumoCore::BitmapTexture;
using TavLumoCore::BulgeTexture;
using TavLumoCore::ClothTexture;
using TavLumoCore::SkyTexture;
using TavLumoCore::SunLight;
namespace Kind = TavLumoCore::TextureKind;

// An editor without host: the host's kinds and names, no previews, and the
// sun lights it was given as the scene's.
class PagesEditor : public TextureEditor {
 public:
  std::vector<SunLightPtr> suns;
  // The position in this list is not the kind: kind 12 sits at index 2 and kind 2 at index 3.
  // Tests that use the type chooser therefore ask the editor for the index.
  std::vector<int> GetAllowedTypes() override { return {0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 10}; }
  // Walks the same list as GetAllowedTypes, so names and kinds line up by index.
  wxArrayString GetTypeNames() override {
    wxArrayString names;
    for (int kind : GetAllowedTypes()) names.Add(TavLumoCore::textureTypeName(kind));
    return names;
  }
  void RenderPreview(GenericRenderWindow*) override {}
  // Appends to the caller's list and returns how many lights were added, not the list's new
  // length.
  int GetSceneSunLights(std::vector<SunLightPtr>& lights) override {
    lights.insert(lights.end(), suns.begin(), suns.end());
    return int(suns.size());
  }
};

// A bitmap of a kind the page does not read.
class OtherBitmap : public BitmapBuffer {
 public:
  int getKind() const override { return 1; }
};

// A light that is not a sun light.
class NotASun : public SunLight {
 public:
  // The object still is a SunLight to the compiler and to dynamic_cast; only its reported kind
  // differs, so a page has to look at getKind to tell.
  int getKind() const override { return TavLumoCore::LightKind::Sun + 1; }
};

// A picker that confirms a fixed colour (or cancels).
class FixedPicker final : public TavLumoCore::BaseColorDialog {
 public:
  bool answer = true;
  LmUtils::Color colour{0.0f, 0.5f, 1.0f};
  bool PickColor(wxWindow*, LmUtils::Color& out, const LmUtils::Color&) override {
    // The output is written only on confirmation, so a cancelled pick leaves the caller's colour
    // as it was.
    if (answer) out = colour;
    return answer;
  }
};

// Gives each test a folder of its own and the editor's data images. The data folder and the search
// paths are static state of TextureEditor shared by all tests, so TearDown puts them back.
class TexturePages : public GuiTest::Test {
 protected:
  void SetUp() override {
    keptDataFolder = TextureEditor::GetDataFolder();
    TextureEditor::SetDataFolder(wxString(TEXTURE_DATA_DIR).ToStdWstring());
    // The process id in the name keeps test programs running at the same time out of each other's
    // files.
    folder = wxFileName(wxFileName::GetTempDir(), "").GetPath() + wxString::Format("/lumo_pages_%lu", wxGetProcessId());
    // Makes the folder, sub and sub/deeper in one call; File can only create files in folders that
    // exist.
    wxFileName::Mkdir(folder + "/sub/deeper", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  }
  void TearDown() override {
    // Runs for every test, including those that never added the path.
    TextureEditor::RemoveSearchPath(folder.ToStdWstring());
    TextureEditor::SetDataFolder(keptDataFolder);
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    GuiTest::Test::TearDown();
  }

  // The sun lights are copied into the editor here, so a test has to fill suns before calling Make
  // or Load.
  PagesEditor* Make(const wxSize& size = wxSize(600, 460)) {
    auto* editor = new PagesEditor;
    editor->suns = suns;
    EXPECT_TRUE(editor->Create(nullptr, "Lumo -- Texture Editor", wxID_ANY, wxDefaultPosition, size,
                               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "TextureEditor"));
    return editor;
  }

  // An editor loaded with the texture; its page of the wanted class.
  template <class Page>
  Page* Load(std::shared_ptr<TavLumoCore::BaseTexture> texture, PagesEditor** editorOut = nullptr) {
    PagesEditor* editor = Make();
    EXPECT_TRUE(editor->SetTexture(texture, 1.0f));
    if (editorOut) *editorOut = editor;
    // Null when the editor chose a page of another class, which is why callers check the result
    // before using it.
    return dynamic_cast<Page*>(editor->GetCurrentPage());
  }

  // An empty file in the test folder; its full path.
  wxString File(const wxString& relative) {
    const wxString path = folder + "/" + relative;
    // An empty file is enough for these tests, which need the path to exist and do not look at the
    // pixels.
    std::FILE* f = std::fopen(path.utf8_string().c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) std::fclose(f);
    return path;
  }

  // Tiling is turned off because the page's default is on; a test can then tell a loaded value
  // from a default one.
  static std::shared_ptr<BitmapTexture> Bitmap(const wxString& file, int filter, float blur, float gamma) {
    auto buffer = std::make_shared<BitmapBuffer>();
    buffer->filePath = file.ToStdWstring();
    buffer->filterType = filter;
    buffer->blur = blur;
    buffer->gamma = gamma;
    auto texture = std::make_shared<BitmapTexture>();
    texture->bitmap = buffer;
    texture->tile = false;
    return texture;
  }

  // Null when the page has no such control or it is of another class.
  static wxFloatSpinCtrl* Spin(wxWindow* page, int id) { return dynamic_cast<wxFloatSpinCtrl*>(page->FindWindow(id)); }
  static wxCheckBox* Check(wxWindow* page, int id) { return dynamic_cast<wxCheckBox*>(page->FindWindow(id)); }

  // Whether the button shows the data image of that name.
  static bool ShowsImage(wxWindow* button, const wxString& name) {
    auto* bitmapButton = dynamic_cast<wxBitmapButton*>(button);
    if (!bitmapButton || !bitmapButton->GetBitmapLabel().IsOk()) return false;
    const wxImage shown = bitmapButton->GetBitmapLabel().ConvertToImage();
    const wxImage wanted = TextureEditor::LoadDataBitmap(name).ConvertToImage();
    // The sizes are compared first, so the byte comparison never runs past the smaller image.
    // wxImage stores three bytes per pixel.
    return shown.GetSize() == wanted.GetSize() &&
           std::equal(shown.GetData(), shown.GetData() + shown.GetWidth() * shown.GetHeight() * 3, wanted.GetData());
  }

  // The next file dialog opens in `start` and answers OK with `chosen`.
  static void ExpectBrowse(const wxString& start, const wxString& chosen) {
    // Only registers the answer; the dialog opens later, when a test clicks the button. Both
    // strings are captured by value because the callback outlives this call.
    GuiTest::ExpectDialog(wxID_OK, [start, chosen](wxDialog& dialog) {
      auto* files = dynamic_cast<wxFileDialog*>(&dialog);
      ASSERT_NE(files, nullptr);
      EXPECT_EQ(files->GetDirectory(), start);
      files->SetPath(chosen);
      // The chosen path may not show up in the dialog at once, so events are pumped until GetPath
      // reports it.
      EXPECT_TRUE(GuiTest::PumpUntil([&] { return files->GetPath() == chosen; }, 5000));
    });
  }

  static int Confirm(TextureEditor* editor) {
    // Registered before ShowModal, which does not return until the dialog has been answered.
    GuiTest::ExpectDialog(wxID_OK, nullptr, "Texture Editor");
    return editor->ShowModal();
  }

  std::wstring keptDataFolder;
  wxString folder;
  // Stays empty unless a test fills it; Make hands a copy to the editor.
  std::vector<TextureEditor::SunLightPtr> suns;
};

// ---- Bitmap

TEST_F(TexturePages, BitmapLoadsWithOverrideGammaAndHandsBackNewObjects) {
  // Follows one texture from loading to OK. The page has to show the source's values, take an
  // edited gamma, and return a texture and a buffer that are both new, leaving the source as it
  // was.
  const wxString file = File("brick.png");
  auto source = Bitmap(file, BitmapBuffer::SummedArea, 0.5f, 2.2f);
  PagesEditor* editor = nullptr;
  auto* page = Load<BitmapPropPage>(source, &editor);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(editor->GetFoldBar()->GetFoldPanel(0)->IsExpanded()) << "the mapping page is shown";

  auto* own = dynamic_cast<wxRadioButton*>(page->FindWindow(BitmapPropPage::ID_GAMMA_FROM_IMAGE));
  auto* override_ = dynamic_cast<wxRadioButton*>(page->FindWindow(BitmapPropPage::ID_GAMMA_OVERRIDE));
  ASSERT_TRUE(own && override_);
  EXPECT_TRUE(override_->GetValue());
  EXPECT_FALSE(own->IsEnabled());
  // The command is sent although the button is disabled, so the page itself has to refuse the
  // change and keep gamma mode 1.
  GuiTest::PostCommand(own, wxEVT_RADIOBUTTON, 1);
  EXPECT_EQ(page->GetGammaMode(), 1) << "a click on the image's gamma changes nothing";
  EXPECT_TRUE(override_->GetValue());
  EXPECT_FLOAT_EQ(Spin(page, BitmapPropPage::ID_GAMMA)->GetValue(), 2.2f);
  EXPECT_FALSE(Check(page, BitmapPropPage::ID_TILE)->GetValue());
  EXPECT_TRUE(ShowsImage(page->FindWindow(BitmapPropPage::ID_FILE), "t.png"));

  // Only the control is changed here. Finding 1.8 in the result proves that confirming transfers
  // the controls.
  Spin(page, BitmapPropPage::ID_GAMMA)->SetValue(1.8f);
  ASSERT_EQ(Confirm(editor), wxID_OK);
  auto result = std::dynamic_pointer_cast<BitmapTexture>(editor->GetTexture());
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->bitmap, nullptr);
  // Both levels are checked: a new texture that still shared the old buffer would let the edited
  // gamma reach the caller's object.
  EXPECT_NE(result, source);
  EXPECT_NE(result->bitmap, source->bitmap);
  EXPECT_NE(result->uvwGen, nullptr) << "the mapping page's generator";
  EXPECT_EQ(result->bitmap->filePath, file.ToStdWstring());
  EXPECT_EQ(result->bitmap->filterType, BitmapBuffer::SummedArea);
  EXPECT_FLOAT_EQ(result->bitmap->blur, 0.5f);
  EXPECT_FLOAT_EQ(result->bitmap->gamma, 1.8f);
  EXPECT_FALSE(result->tile);
  EXPECT_FLOAT_EQ(source->bitmap->gamma, 2.2f) << "the caller's buffer is untouched";
}

// Starts from values that differ from the defaults, no filter, blur 3 and gamma 2, so that each
// reset value is visible as a change.
TEST_F(TexturePages, BitmapResetKeepsTheFileAndFilterControlsBlur) {
  const wxString file = File("brick.png");
  auto* page = Load<BitmapPropPage>(Bitmap(file, BitmapBuffer::NoFilter, 3.0f, 2.0f));
  ASSERT_NE(page, nullptr);
  wxWindow* blur = page->FindWindow(BitmapPropPage::ID_BLUR);
  auto* filter = dynamic_cast<wxComboBox*>(page->FindWindow(BitmapPropPage::ID_FILTER));
  ASSERT_TRUE(blur && filter);
  EXPECT_EQ(filter->GetSelection(), 0);
  EXPECT_FALSE(blur->IsEnabled()) << "loaded without filter";

  page->ResetDefaults();
  EXPECT_EQ(page->GetFileName(), file);
  EXPECT_EQ(filter->GetValue(), "Mip-map");
  EXPECT_TRUE(blur->IsEnabled());
  EXPECT_FLOAT_EQ(Spin(page, BitmapPropPage::ID_BLUR)->GetValue(), 0.15f);
  EXPECT_FLOAT_EQ(Spin(page, BitmapPropPage::ID_GAMMA)->GetValue(), 1.0f);
  EXPECT_TRUE(Check(page, BitmapPropPage::ID_TILE)->GetValue());
  // The file name is kept by the page itself, not by the working copy's buffer. GetTexture below
  // still returns a bitmap, built from the page's values.
  EXPECT_EQ(page->GetWorkingCopy().bitmap, nullptr);

  // Choosing "No filter" disables the blur at once; the choice reaches the
  // texture through the next transfer.
  filter->SetSelection(0);
  // SetSelection sends no event, so the command is posted to reach the page's handler as a user's
  // choice would.
  GuiTest::PostCommand(filter, wxEVT_COMBOBOX, 0);
  EXPECT_FALSE(blur->IsEnabled());
  filter->SetSelection(2);
  GuiTest::PostCommand(filter, wxEVT_COMBOBOX, 2);
  EXPECT_TRUE(blur->IsEnabled());
  auto result = std::dynamic_pointer_cast<BitmapTexture>(page->GetTexture());
  ASSERT_TRUE(result && result->bitmap);
  // Index 2 of the filter chooser stands for SummedArea, and it is GetTexture that carries the
  // choice over.
  EXPECT_EQ(result->bitmap->filterType, BitmapBuffer::SummedArea);
  EXPECT_TRUE(result->tile);
}

TEST_F(TexturePages, BitmapWithoutReadableBufferKeepsThePageValues) {
  const wxString file = File("brick.png");
  auto* page = Load<BitmapPropPage>(Bitmap(file, BitmapBuffer::SummedArea, 0.5f, 2.2f));
  ASSERT_NE(page, nullptr);

  auto other = Bitmap("elsewhere.png", BitmapBuffer::NoFilter, 9.0f, 4.0f);
  // Replaces the buffer by one of another kind, so the page has no file, filter, blur or gamma to
  // take from this texture.
  other->bitmap = std::make_shared<OtherBitmap>();
  other->tile = true;
  auto none = std::make_shared<BitmapTexture>();
  none->tile = false;
  // Covers a buffer of an unread kind and no buffer at all. In both cases the page's file and
  // filter values stay those of brick.png, while the working copy takes over the texture's bitmap
  // pointer and tile flag. The flag is true in one case and false in the other, so a stale value
  // would show.
  for (const auto& texture : {other, none}) {
    ASSERT_TRUE(page->SetTexture(texture));
    EXPECT_EQ(page->GetFileName(), file);
    EXPECT_EQ(page->GetFilterType(), BitmapBuffer::SummedArea);
    EXPECT_FLOAT_EQ(page->GetFilterBlur(), 0.5f);
    EXPECT_FLOAT_EQ(page->GetGamma(), 2.2f);
    EXPECT_EQ(page->GetWorkingCopy().bitmap, texture->bitmap);
    EXPECT_EQ(page->GetWorkingCopy().tile, texture->tile);
  }
  // A texture of another class and a null one are refused with false instead of being loaded as an
  // empty bitmap.
  EXPECT_FALSE(page->SetTexture(std::make_shared<ClothTexture>()));
  EXPECT_FALSE(page->SetTexture(nullptr));
}

TEST_F(TexturePages, BitmapWithoutFileHandsBackNothing) {
  PagesEditor* editor = nullptr;
  auto* page = Load<BitmapPropPage>(Bitmap(File("brick.png"), 1, 0.2f, 1.0f), &editor);
  ASSERT_NE(page, nullptr);
  // Clearing removes the file name and swaps the button's image. Without a file the page returns
  // null, and the editor passes that on to its own caller.
  GuiTest::Click(page->FindWindow(BitmapPropPage::ID_CLEAR));
  EXPECT_TRUE(page->GetFileName().empty());
  EXPECT_TRUE(ShowsImage(page->FindWindow(BitmapPropPage::ID_FILE), "t2.png"));
  EXPECT_EQ(page->GetTexture(), nullptr);
  EXPECT_EQ(page->GetWorkingCopy().bitmap, nullptr);
  EXPECT_EQ(editor->GetTexture(), nullptr);

  // A stored file that exists nowhere keeps its stored name.
  ASSERT_TRUE(page->SetTexture(Bitmap("maps/missing.png", 1, 0.2f, 1.0f)));
  EXPECT_EQ(page->GetFileName(), "maps/missing.png");
}

TEST_F(TexturePages, BrowsedFolderIsWhereEveryBitmapPageBrowsesNext) {
  const wxString first = File("sub/one.png");
  const wxString second = File("sub/deeper/two.png");
  // The folder is returned by reference and shared by all bitmap pages, so it may hold a value
  // from an earlier test. Setting it here gives the first browse a known start.
  BitmapPropPage::LastBitmapFolder() = folder;
  auto* page = Load<BitmapPropPage>(std::make_shared<BitmapTexture>());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetFileName().empty());
  Spin(page, BitmapPropPage::ID_BLUR)->SetValue(2.5f);  // typed, not transferred yet

  // The expected answer has to be in place before the click, because the click opens a modal
  // dialog.
  ExpectBrowse(folder, first);
  GuiTest::Click(page->FindWindow(BitmapPropPage::ID_FILE));
  EXPECT_EQ(page->GetFileName(), first);
  // The folder of the chosen file is remembered, not the one the dialog started in.
  EXPECT_EQ(BitmapPropPage::LastBitmapFolder(), folder + "/sub");
  EXPECT_FLOAT_EQ(page->GetFilterBlur(), 2.5f) << "the typed blur stays";
  EXPECT_TRUE(ShowsImage(page->FindWindow(BitmapPropPage::ID_FILE), "t.png"));

  // A cancelled browse changes nothing.
  GuiTest::ExpectDialog(wxID_CANCEL);
  GuiTest::Click(page->FindWindow(BitmapPropPage::ID_FILE));
  EXPECT_EQ(page->GetFileName(), first);
  EXPECT_EQ(BitmapPropPage::LastBitmapFolder(), folder + "/sub");

  // The page of another editor starts where the last choice was made.
  auto* other = Load<BitmapPropPage>(std::make_shared<BitmapTexture>());
  ASSERT_NE(other, nullptr);
  // This second page never browsed before; starting in sub shows that the folder is shared between
  // pages and not kept per editor.
  ExpectBrowse(folder + "/sub", second);
  GuiTest::Click(other->FindWindow(BitmapPropPage::ID_FILE));
  EXPECT_EQ(BitmapPropPage::LastBitmapFolder(), folder + "/sub/deeper");
  auto result = std::dynamic_pointer_cast<BitmapTexture>(other->GetTexture());
  ASSERT_TRUE(result && result->bitmap);
  EXPECT_EQ(result->bitmap->filePath, second.ToStdWstring());
}

// The stored name says textures/stone.png, but the file lies in sub/deeper. The lookup therefore
// has to match the bare file name and descend two levels below the search folder.
TEST_F(TexturePages, StoredRelativeNameResolvedBySearchFolderBecomesFullPath) {
  const wxString full = File("sub/deeper/stone.png");
  // Added before loading, because the name is resolved when the page takes the texture.
  TextureEditor::AddSearchPath(folder.ToStdWstring());
  auto* page = Load<BitmapPropPage>(Bitmap("textures/stone.png", 1, 0.2f, 1.0f));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetFileName(), full);
  auto result = std::dynamic_pointer_cast<BitmapTexture>(page->GetTexture());
  ASSERT_TRUE(result && result->bitmap);
  EXPECT_EQ(result->bitmap->filePath, full.ToStdWstring());
}

// ---- Cloth and bulge

TEST_F(TexturePages, ClothAndBulgeResetToTheirDefaults) {
  PagesEditor* editor = Make();
  editor->SetTexture(std::make_shared<ClothTexture>(), 1.0f);
  auto* cloth = dynamic_cast<ClothPropPage*>(editor->GetCurrentPage());
  ASSERT_NE(cloth, nullptr);
  EXPECT_TRUE(editor->GetFoldBar()->GetFoldPanel(0)->IsExpanded()) << "the mapping page is shown";
  // Gives the page values that are not the defaults, so the reset has something to undo. The same
  // object serves later as the texture of another kind that the bulge page must refuse.
  auto odd = std::make_shared<ClothTexture>();
  odd->uColor = LmUtils::AColor(0.3f, 0.3f, 0.3f, 1);
  odd->uWidth = 3;
  ASSERT_TRUE(cloth->SetTexture(odd));
  cloth->ResetDefaults();
  const struct {
    int id;
    wxColour shown;
  } buttons[] = {{ClothPropPage::ID_U_COLOR, wxColour(0, 0, 0)},
                 {ClothPropPage::ID_V_COLOR, wxColour(255, 255, 255)},
                 {ClothPropPage::ID_GAP_COLOR, wxColour(255, 255, 255)}};
  for (const auto& b : buttons) EXPECT_EQ(cloth->FindWindow(b.id)->GetBackgroundColour(), b.shown) << b.id;
  EXPECT_FLOAT_EQ(Spin(cloth, ClothPropPage::ID_U_WIDTH)->GetValue(), 0.1f);
  EXPECT_FLOAT_EQ(Spin(cloth, ClothPropPage::ID_V_WIDTH)->GetValue(), 0.1f);

  // The editor that showed the cloth page is given a bulge texture, so it has to change to a page
  // of another class.
  ASSERT_TRUE(editor->SetTexture(std::make_shared<BulgeTexture>(), 1.0f));
  auto* bulge = dynamic_cast<BulgePropPage*>(editor->GetCurrentPage());
  ASSERT_NE(bulge, nullptr);
  EXPECT_TRUE(editor->GetFoldBar()->GetFoldPanel(0)->IsExpanded());
  auto wide = std::make_shared<BulgeTexture>();
  wide->uWidth = 4;
  wide->vWidth = 5;
  ASSERT_TRUE(bulge->SetTexture(wide));
  EXPECT_FLOAT_EQ(Spin(bulge, BulgePropPage::ID_V_WIDTH)->GetValue(), 5.0f);
  EXPECT_FALSE(bulge->SetTexture(odd)) << "another kind";
  bulge->ResetDefaults();
  EXPECT_FLOAT_EQ(Spin(bulge, BulgePropPage::ID_U_WIDTH)->GetValue(), 0.1f);
  EXPECT_FLOAT_EQ(Spin(bulge, BulgePropPage::ID_V_WIDTH)->GetValue(), 0.1f);
}

// The buttons show colours as bytes while the texture keeps floats, and the test checks that the
// shown bytes never replace the floats.
TEST_F(TexturePages, ClothShowsChannelsAsBytesAndHandsBackAllItsValues) {
  auto source = std::make_shared<ClothTexture>();
  source->uColor = LmUtils::AColor(0.5f, 1.0f, 0.0f, 0.25f);
  source->vColor = LmUtils::AColor(0.2f, 0.5f, 0.7f, 0.5f);
  source->gapColor = LmUtils::AColor(1.0f, 0.0f, 0.5f, 0.75f);
  source->uWidth = 0.3f;
  source->vWidth = 0.6f;
  source->flag = false;
  PagesEditor* editor = nullptr;
  auto* page = Load<ClothPropPage>(source, &editor);
  ASSERT_NE(page, nullptr);
  // A channel of 0.5 gives 0.5 * 255 = 127.5, which is shown as 128. 1.0 gives 255 and 0.0 gives
  // 0.
  EXPECT_EQ(page->FindWindow(ClothPropPage::ID_U_COLOR)->GetBackgroundColour(), wxColour(128, 255, 0));
  EXPECT_EQ(page->FindWindow(ClothPropPage::ID_GAP_COLOR)->GetBackgroundColour(), wxColour(255, 0, 128));
  ASSERT_EQ(Confirm(editor), wxID_OK);
  auto result = std::dynamic_pointer_cast<ClothTexture>(editor->GetTexture());
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, source);
  // An exact comparison works only if the floats were kept: a channel read back from byte 128
  // would be about 0.502 and not 0.5. Alpha, which the buttons do not show, is compared as well.
  EXPECT_EQ(result->uColor, source->uColor);
  EXPECT_EQ(result->vColor, source->vColor);
  EXPECT_EQ(result->gapColor, source->gapColor);
  EXPECT_FLOAT_EQ(result->uWidth, 0.3f);
  EXPECT_FLOAT_EQ(result->vWidth, 0.6f);
  EXPECT_FALSE(result->flag);
  EXPECT_NE(result->uvwGen, nullptr);
  EXPECT_FALSE(page->SetTexture(std::make_shared<BulgeTexture>()));
  // The refused bulge texture must not have disturbed the working copy.
  EXPECT_EQ(page->GetWorkingCopy().uColor, source->uColor);
}

// Picks colours while typed widths are still only in the controls. Each pick has to transfer them
// first, or refreshing the page would put the old widths back.
TEST_F(TexturePages, ClothColourPickKeepsTypedWidthsAndAlphas) {
  auto source = std::make_shared<ClothTexture>();
  source->uColor = LmUtils::AColor(0.1f, 0.2f, 0.3f, 0.25f);
  source->vColor = LmUtils::AColor(0.4f, 0.5f, 0.6f, 0.5f);
  auto* page = Load<ClothPropPage>(source);
  ASSERT_NE(page, nullptr);

  // The editors' own colour dialog, answered by the hook, confirms the
  // colour it opened with.
  Spin(page, ClothPropPage::ID_U_WIDTH)->SetValue(0.75f);
  GuiTest::ExpectDialog(wxID_OK);
  GuiTest::Click(page->FindWindow(ClothPropPage::ID_V_COLOR));
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().uWidth, 0.75f) << "typed before the pick";
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().vColor.alpha, 0.5f);

  // The colour dialog is global state, so the present one is kept here and restored after the
  // picks.
  auto kept = TavLumoCore::getColorDialog();
  auto picker = std::make_shared<FixedPicker>();
  TavLumoCore::setColorDialog(picker);
  Spin(page, ClothPropPage::ID_V_WIDTH)->SetValue(1.25f);
  GuiTest::Click(page->FindWindow(ClothPropPage::ID_U_COLOR));
  // The picker supplies red, green and blue; the 0.25 is the alpha the source texture came with.
  EXPECT_EQ(page->GetWorkingCopy().uColor, LmUtils::AColor(0.0f, 0.5f, 1.0f, 0.25f)) << "alpha kept";
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().vWidth, 1.25f);
  EXPECT_EQ(page->FindWindow(ClothPropPage::ID_U_COLOR)->GetBackgroundColour(), wxColour(0, 128, 255));
  picker->answer = false;
  GuiTest::Click(page->FindWindow(ClothPropPage::ID_GAP_COLOR));
  // The source never set a gap colour, so opaque white is the default that a cancelled pick has to
  // leave in place.
  EXPECT_EQ(page->GetWorkingCopy().gapColor, LmUtils::AColor(1, 1, 1, 1)) << "cancelled";
  TavLumoCore::setColorDialog(kept);

  // Widths are never negative; any finite size is kept.
  const struct {
    float set;
    float kept;
  } cases[] = {{-2.0f, 0.0f}, {1.0e30f, 1.0e30f}};
  // -2 comes back as 0, while 1e30 comes back unchanged, which shows that the width has a lower
  // limit and no practical upper one.
  for (const auto& c : cases) {
    Spin(page, ClothPropPage::ID_U_WIDTH)->SetValue(c.set);
    auto result = std::dynamic_pointer_cast<ClothTexture>(page->GetTexture());
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(result->uWidth, c.kept) << c.set;
  }
}

// ---- Sky

class SkyPage : public TexturePages {
 protected:
  static std::shared_ptr<SunLight> Sun(const wchar_t* name) {
    auto sun = std::make_shared<SunLight>();
    sun->name = name;
    return sun;
  }
  // Sets values the tests can recognise later and leaves overrideSun at its default, which is off.
  // Tests that need the value controls enabled switch it on before loading.
  static std::shared_ptr<SkyTexture> Sky(std::shared_ptr<SunLight> sun) {
    auto sky = std::make_shared<SkyTexture>();
    sky->sun = std::move(sun);
    sky->turbidity = 9.0f;
    sky->ozone = 0.6f;
    sky->photonSubdivs = 42;
    sky->shadows = false;
    sky->waterVapour = 3.5f;
    return sky;
  }
  // Not the opposite of GroupsDisabled: if only some of the five controls are enabled, both return
  // false. Each expectation therefore speaks for all five.
  static bool GroupsEnabled(SkyPropPage* page) {
    bool all = true;
    for (int id : {SkyPropPage::ID_TURBIDITY, SkyPropPage::ID_OZONE, SkyPropPage::ID_PHOTON_SUBDIVS,
                   SkyPropPage::ID_SHADOW_BIAS, SkyPropPage::ID_SHADOWS})
      all = all && page->FindWindow(id)->IsEnabled();
    return all;
  }
  static bool GroupsDisabled(SkyPropPage* page) {
    bool none = true;
    for (int id : {SkyPropPage::ID_TURBIDITY, SkyPropPage::ID_OZONE, SkyPropPage::ID_PHOTON_SUBDIVS,
                   SkyPropPage::ID_SHADOW_BIAS, SkyPropPage::ID_SHADOWS})
      none = none && !page->FindWindow(id)->IsEnabled();
    return none;
  }
  static void Toggle(wxCheckBox* box, bool on) {
    // Setting the box sends no event, so the command is posted separately to run the page's
    // handler.
    box->SetValue(on);
    GuiTest::PostCommand(box, wxEVT_CHECKBOX, on ? 1 : 0);
  }
};

TEST_F(SkyPage, OverrideSwitchEnablesTheValueGroups) {
  auto sky = Sky(Sun(L"Noon"));
  PagesEditor* editor = nullptr;
  auto* page = Load<SkyPropPage>(sky, &editor);
  ASSERT_NE(page, nullptr);
  // A sky has no UVW mapping, so the fold panel that opens for bitmap, cloth and bulge textures
  // stays closed.
  EXPECT_FALSE(editor->GetFoldBar()->GetFoldPanel(0)->IsExpanded()) << "no mapping page";
  EXPECT_EQ(page->FindWindow(SkyPropPage::ID_SUN)->GetLabel(), "Noon");
  EXPECT_TRUE(GroupsDisabled(page));
  // The sun can be chosen whether or not its values are overridden, so this button does not follow
  // the switch.
  EXPECT_TRUE(page->FindWindow(SkyPropPage::ID_SUN)->IsEnabled());
  EXPECT_FLOAT_EQ(Spin(page, SkyPropPage::ID_TURBIDITY)->GetValue(), 9.0f) << "the copy's values, disabled";
  EXPECT_FALSE(Check(page, SkyPropPage::ID_SHADOWS)->GetValue());

  Toggle(Check(page, SkyPropPage::ID_OVERRIDE), true);
  EXPECT_TRUE(GroupsEnabled(page));
  // The switch reaches the working copy at once, without waiting for GetTexture or OK.
  EXPECT_TRUE(page->GetWorkingCopy().overrideSun);
  Toggle(Check(page, SkyPropPage::ID_OVERRIDE), false);
  EXPECT_TRUE(GroupsDisabled(page));
}

// Checks the reset in two settings. Inside an editor the page gets the default sun with override
// on; in a plain frame it gets the same sun with override off.
TEST_F(SkyPage, ResetTakesTheEditorsDefaultSunWithOverride) {
  PagesEditor* editor = Make();
  auto* typeChooser = dynamic_cast<wxComboBox*>(editor->FindWindow(TextureEditor::ID_TYPE));
  const int index = editor->GetTypeIndex(Kind::Sky);
  // Choosing the type as a user would makes the editor create the page with default values, since
  // no texture was given.
  typeChooser->SetSelection(index);
  GuiTest::PostCommand(typeChooser, wxEVT_COMBOBOX, index);
  auto* page = dynamic_cast<SkyPropPage*>(editor->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  // Compares pointers: the page holds the shared default light itself, not a copy of it.
  EXPECT_EQ(page->GetWorkingCopy().sun, TavLumoCore::getDefaultSun());
  EXPECT_EQ(page->FindWindow(SkyPropPage::ID_SUN)->GetLabel(), "Default");
  EXPECT_TRUE(Check(page, SkyPropPage::ID_OVERRIDE)->GetValue());
  EXPECT_TRUE(GroupsEnabled(page));

  // Outside an editor nobody answers: the default sun, override off.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "sky");
  auto* alone = new SkyPropPage(frame, wxID_ANY);
  alone->ResetDefaults();
  EXPECT_EQ(alone->GetWorkingCopy().sun, TavLumoCore::getDefaultSun());
  EXPECT_FALSE(alone->GetWorkingCopy().overrideSun);
  EXPECT_TRUE(GroupsDisabled(alone));
}

TEST_F(SkyPage, ChoosingAnotherSunKeepsTypedValues) {
  // Assigned before Load, which copies the list into the editor that offers the lights.
  suns = {Sun(L"Morning"), Sun(L"Evening")};
  auto sky = Sky(suns[0]);
  // With override on, the value controls are enabled and can be typed into.
  sky->overrideSun = true;
  auto* page = Load<SkyPropPage>(sky);
  ASSERT_NE(page, nullptr);
  // Left untransferred on purpose: the values have to survive both the cancelled and the confirmed
  // choice of a sun.
  Spin(page, SkyPropPage::ID_TURBIDITY)->SetValue(7.0f);
  Spin(page, SkyPropPage::ID_SHADOW_BIAS)->SetValue(0.25f);

  const struct {
    int answer;
    wxString pick;
    const wchar_t* shown;
  } cases[] = {{wxID_CANCEL, "", L"Morning"}, {wxID_OK, "Evening", L"Evening"}};
  // The cancelled case comes first, so the second dialog must still open on Morning. That proves
  // that cancelling changed nothing.
  for (const auto& c : cases) {
    // Capturing by reference works here because the click below runs the dialog before this
    // iteration ends.
    GuiTest::ExpectDialog(c.answer, [&](wxDialog& dialog) {
      auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(TavLumoCore::ChooseNameDialog::ID_LIST));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetStringSelection(), "Morning") << "the sky's current sun";
      if (c.pick.empty()) return;
      list->SetStringSelection(c.pick);
      // Sends the event an OK click would send, after the selection was changed, so the dialog's
      // own handling of OK sees the new name.
      wxCommandEvent apply(wxEVT_BUTTON, wxID_OK);
      apply.SetEventObject(dialog.FindWindow(wxID_OK));
      dialog.FindWindow(wxID_OK)->ProcessWindowEvent(apply);
    });
    GuiTest::Click(page->FindWindow(SkyPropPage::ID_SUN));
    EXPECT_EQ(page->FindWindow(SkyPropPage::ID_SUN)->GetLabel(), c.shown);
  }
  // The sky points to the very light object from the scene's list.
  EXPECT_EQ(page->GetWorkingCopy().sun, suns[1]);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().turbidity, 7.0f);
  EXPECT_FLOAT_EQ(page->GetWorkingCopy().shadowBias, 0.25f);
  EXPECT_EQ(suns[0]->name, L"Morning") << "the light itself is never changed";
}

TEST_F(SkyPage, TypedValuesOutsideTheRangesAreClamped) {
  auto sky = Sky(Sun(L"Noon"));
  sky->overrideSun = true;
  auto* page = Load<SkyPropPage>(sky);
  ASSERT_NE(page, nullptr);
  const struct {
    int id;
    const char* typed;
    float turbidity;
    float ozone;
  } cases[] = {{SkyPropPage::ID_TURBIDITY, "25", 20.0f, 0.6f},
               {SkyPropPage::ID_TURBIDITY, "1", 2.0f, 0.6f},
               {SkyPropPage::ID_OZONE, "1.5", 2.0f, 1.0f},
               {SkyPropPage::ID_OZONE, "-0.2", 2.0f, 0.0f}};
  // The cases run on one page, so results carry over: 25 is cut to 20, then 1 is raised to 2, and
  // the turbidity stays 2 while ozone goes from 1.5 to 1 and from -0.2 to 0.
  for (const auto& c : cases) {
    wxTextCtrl* text = Spin(page, c.id)->GetTextCtrl();
    GuiTest::Type(text, c.typed);
    // Enter commits the typed text to the spin control, where the range is applied.
    GuiTest::PressEnter(text);
    auto result = std::dynamic_pointer_cast<SkyTexture>(page->GetTexture());
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(result->turbidity, c.turbidity) << c.typed;
    EXPECT_FLOAT_EQ(result->ozone, c.ozone) << c.typed;
  }
}

// The returned sky is a new object, but its sun is the caller's light, shared by pointer, and its
// id is carried over.
TEST_F(SkyPage, HandedOutSkyIsNewAndSharesTheSun) {
  auto sky = Sky(Sun(L"Noon"));
  sky->overrideSun = true;
  auto* page = Load<SkyPropPage>(sky);
  ASSERT_NE(page, nullptr);
  auto result = std::dynamic_pointer_cast<SkyTexture>(page->GetTexture());
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, sky);
  EXPECT_EQ(result->sun, sky->sun);
  EXPECT_EQ(result->id, sky->id);
  EXPECT_FLOAT_EQ(result->waterVapour, 3.5f) << "carried without a control";
  // Changes the page after a sky was handed out and asks for another. The first result has to stay
  // at 9 while the page moves on to 12.
  Spin(page, SkyPropPage::ID_TURBIDITY)->SetValue(12.0f);
  ASSERT_NE(page->GetTexture(), nullptr);
  EXPECT_FLOAT_EQ(result->turbidity, 9.0f) << "the handed-out sky is its own";
  EXPECT_FLOAT_EQ(sky->turbidity, 9.0f) << "so is the caller's";
  EXPECT_FALSE(page->SetTexture(std::make_shared<BulgeTexture>()));
  EXPECT_FALSE(page->SetTexture(nullptr));
}

// A sky without a sun light, or with a light of another kind, is loaded with
// the default sun: OK hands back the caller's values, not a default sky.
TEST_F(SkyPage, SkyWithoutSunLightLoadsWithTheDefaultSun) {
  // The first round has no light at all; the second has one whose C++ type fits but whose kind
  // does not. Both have to end with the default sun.
  for (auto sun : {std::shared_ptr<SunLight>(), std::shared_ptr<SunLight>(std::make_shared<NotASun>())}) {
    auto sky = Sky(sun);
    PagesEditor* editor = Make();
    ASSERT_TRUE(editor->SetTexture(sky, 2.0f));
    auto* page = dynamic_cast<SkyPropPage*>(editor->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FindWindow(SkyPropPage::ID_SUN)->GetLabel(), "Default");
    ASSERT_EQ(Confirm(editor), wxID_OK);
    auto result = std::dynamic_pointer_cast<SkyTexture>(editor->GetTexture());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->sun, TavLumoCore::getDefaultSun());
    // These values differ from a freshly made sky's, or are set by the caller, so they show that
    // only the sun was replaced.
    EXPECT_FLOAT_EQ(result->turbidity, 9.0f);
    EXPECT_FLOAT_EQ(result->ozone, 0.6f);
    EXPECT_EQ(result->photonSubdivs, 42);
    EXPECT_FALSE(result->shadows);
    EXPECT_EQ(result->id, sky->id);
    EXPECT_FLOAT_EQ(editor->GetMultiplier(), 2.0f);
    EXPECT_EQ(sky->sun, sun) << "the caller's sky keeps its light";
    // Closes this round's editor before the next one is made.
    editor->Destroy();
  }
}

TEST_F(TexturePages, ScreenshotOfTheBitmapPage) {
  PagesEditor* editor = Make(wxSize(640, 460));
  ASSERT_TRUE(editor->SetTexture(Bitmap(File("brick.png"), 1, 0.3f, 2.2f), 1.0f));
  editor->Show();
  // Showing a window takes effect only as events are handled, so the test waits for it to be on
  // screen and then pumps once more before taking the picture.
  GuiTest::PumpUntil([editor] { return editor->IsShownOnScreen(); }, 2000);
  GuiTest::Pump();
  EXPECT_TRUE(GuiTest::Screenshot(editor, "texture_bitmap_page"));
}

}  // namespace bitmapclothsky_test
