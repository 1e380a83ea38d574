// The material editor's preview panel: the shared sphere the frame builds and
// releases, the right click that brings up the preview options popup menu,
// the two options it edits, and a request whose material cannot be exported.
#include <guitest.h>
#include <wx/menu.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/material.h"
#include "lumome/materialeditor.h"
#include "lumome/materialpreviewwindow.h"
#include "materialpreview_support.h"

namespace {

using LumoME::GetMaterialPreviewOptions;
using LumoME::MaterialEditor;
using LumoME::MaterialPreviewOptions;
using LumoME::MaterialRenderer;
using LumoME::MaterialRenderPreviewWindow;

std::string str(const wxString &s) { return s.utf8_string(); }

// One menu item as the popup showed it.
struct ShownItem {
  int id;
  std::string label, help;
  bool checkable, checked, enabled;
};

// The host side of the editor: the preview request of the host (without the
// plug-in libraries, so no material can be exported), and the popup menu
// caught instead of shown.
class PreviewEditor : public MaterialEditor {
 public:
  bool RenderPreview(GenericRenderWindow *window) override {
    ++requests;
    auto renderer = std::make_shared<materialpreview::PreviewHost>(&renderOptions);
    MaterialPtr material;
    if (!GetEditedMaterial(material)) material = edited;
    if (!renderer->setMaterial(material, &GetMaterialPreviewOptions())) return false;
    window->setRenderer(renderer);
    return true;
  }

  int requests = 0;
  MaterialPtr edited;
  TavLumoCore::AllOptions renderOptions;
  int popups = 0;
  wxPoint popupAt;
  std::vector<ShownItem> shown;

 protected:
  bool DoPopupMenu(wxMenu *menu, int x, int y) override {
    ++popups;
    popupAt = wxPoint(x, y);
    shown.clear();
    EXPECT_TRUE(menu->GetTitle().empty());
    for (wxMenuItem *item : menu->GetMenuItems())
      shown.push_back({item->GetId(), str(item->GetItemLabel()), str(item->GetHelp()), item->IsCheckable(),
                       item->IsChecked(), item->IsEnabled()});
    return true;
  }
};

class MaterialPreviewTest : public GuiTest::Test {
 protected:
  void SetUp() override { GetMaterialPreviewOptions() = MaterialPreviewOptions(); }
  void TearDown() override {
    if (editor) editor->Destroy();
    GuiTest::Pump();
    GetMaterialPreviewOptions() = MaterialPreviewOptions();
    GuiTest::Test::TearDown();
  }
  void Open() {
    editor = new PreviewEditor;
    ASSERT_TRUE(editor->Create(nullptr, wxID_ANY, "Material Editor", wxDefaultPosition, wxSize(560, 400)));
    editor->Show();
    // Opening the editor asks for the preview once, without the button.
    ASSERT_TRUE(GuiTest::PumpUntil([&] { return editor->requests == 1; }));
    editor->requests = 0;
    preview = wxDynamicCast(editor->GetPreviewWindow(), MaterialRenderPreviewWindow);
    ASSERT_NE(preview, nullptr);
  }
  // A right-button release over the preview panel.
  void RightClick(const wxPoint &at) {
    wxMouseEvent release(wxEVT_RIGHT_UP);
    release.SetPosition(at);
    release.SetEventObject(preview);
    preview->GetEventHandler()->ProcessEvent(release);
  }
  // Chooses a popup item with its new check state, as the menu does.
  void Choose(int id, bool checked) {
    wxCommandEvent choice(wxEVT_MENU, id);
    choice.SetInt(checked ? 1 : 0);
    choice.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(choice);
  }

  PreviewEditor *editor = nullptr;
  MaterialRenderPreviewWindow *preview = nullptr;
};

TEST_F(MaterialPreviewTest, FrameBuildsTheSharedSphereAndReleasesItWhenItGoes) {
  MaterialRenderer::ReleasePreviewSphere();
  Open();
  std::weak_ptr<TavLumoCore::LumoMeshData> sphere = MaterialRenderer::GetPreviewSphere();
  ASSERT_FALSE(sphere.expired());
  EXPECT_EQ(str(preview->GetName()), "MaterialRenderPreviewWindow");
  EXPECT_EQ(preview->GetId(), MaterialEditor::ID_PREVIEW_WINDOW);
  EXPECT_EQ(preview->getPicture()->getWidth(), 128);
  EXPECT_EQ(preview->getPicture()->getHeight(), 128);
  editor->Destroy();
  editor = nullptr;
  GuiTest::Pump();
  EXPECT_TRUE(sphere.expired());
}

TEST_F(MaterialPreviewTest, RightClickOffersTheOptionsAndTheItemsSetThem) {
  Open();
  const wxPoint click(20, 30);
  RightClick(click);
  ASSERT_EQ(editor->popups, 1);
  EXPECT_EQ(editor->popupAt, editor->ScreenToClient(preview->ClientToScreen(click))) << "under the click";
  ASSERT_EQ(editor->shown.size(), 2u);
  const ShownItem &indirect = editor->shown[0], &prepass = editor->shown[1];
  EXPECT_EQ(indirect.id, 12250);
  EXPECT_EQ(indirect.label, "&Indirect Illumination");
  EXPECT_EQ(indirect.help, "Enable/Disable indirect illumination for preview renders");
  EXPECT_EQ(prepass.id, 12251);
  EXPECT_EQ(prepass.label, "Show &Prepass");
  EXPECT_EQ(prepass.help, "Enable/Disable indirect illumination prepass calculations");
  for (const ShownItem &item : editor->shown) {
    EXPECT_TRUE(item.checkable) << item.label;
    EXPECT_TRUE(item.checked) << item.label;
    EXPECT_TRUE(item.enabled) << item.label;
  }

  // Indirect illumination off: the prepass item shows its kept value,
  // disabled.
  Choose(12250, false);
  EXPECT_FALSE(GetMaterialPreviewOptions().indirectIllumination);
  EXPECT_TRUE(GetMaterialPreviewOptions().showPrepass);
  RightClick(click);
  ASSERT_EQ(editor->shown.size(), 2u);
  EXPECT_FALSE(editor->shown[0].checked);
  EXPECT_TRUE(editor->shown[1].checked);
  EXPECT_FALSE(editor->shown[1].enabled);

  Choose(12251, false);
  Choose(12250, true);
  EXPECT_EQ(GetMaterialPreviewOptions().indirectIllumination, true);
  EXPECT_EQ(GetMaterialPreviewOptions().showPrepass, false);
  RightClick(click);
  EXPECT_TRUE(editor->shown[0].checked);
  EXPECT_FALSE(editor->shown[1].checked);
  EXPECT_TRUE(editor->shown[1].enabled);
  EXPECT_EQ(editor->requests, 0) << "choosing an option renders nothing";
}

TEST_F(MaterialPreviewTest, AMaterialThatCannotBeExportedLeavesThePreviewAsItWas) {
  Open();
  // The picture of an earlier preview.
  wxImage &picture = preview->getPicture()->GetImage();
  for (int y = 0; y < picture.GetHeight(); ++y)
    for (int x = 0; x < picture.GetWidth(); ++x) picture.SetRGB(x, y, (unsigned char)x, (unsigned char)y, 77);
  const wxImage before = picture.Copy();
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = L"Clay";
  material->layers.push_back(TavLumoCore::createBRDF(2));
  editor->edited = material;

  GuiTest::Click(editor->FindWindow(MaterialEditor::ID_UPDATE_PREVIEW));
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return editor->requests == 1; }));
  EXPECT_EQ(preview->getRenderer(), nullptr) << "no renderer was bound";
  EXPECT_EQ(material->name, L"Clay");
  ASSERT_EQ(picture.GetWidth(), before.GetWidth());
  EXPECT_EQ(memcmp(picture.GetData(), before.GetData(), size_t(before.GetWidth()) * before.GetHeight() * 3), 0);
}

}  // namespace
