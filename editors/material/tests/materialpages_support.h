// What the window tests of the material pages share: the texture editor
// behind a counting factory (the real dialog with a small test host), a
// colour picker that answers as told, an editor frame that records its
// update brackets, and helpers that read and drive a page's controls.
#pragma once
#include <guitest.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/nametables.h"
#include "core/texture.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "lumome/materialeditor.h"
#include "texture/textureeditor.h"
#include "texturehost_support.h"  // editors/texture/tests

namespace materialpages {

using TavLumoCore::AColorTexture;
namespace Kind = TavLumoCore::TextureKind;

// The texture editor of a build without host: a few kinds, no preview.
class HostTextureEditor : public TextureHostSupport::OfferingEditor {
 public:
  HostTextureEditor() : OfferingEditor({Kind::AColor, Kind::Bitmap}) {}
};

class CountingFactory : public GenericFactory<TextureEditor> {
 public:
  int made = 0;
  int destroyed = 0;
  bool broken = false;  // editors that cannot make their window
  TextureEditor *create() override {
    ++made;
    auto *editor = new HostTextureEditor;
    if (broken) editor->kinds.clear();
    return editor;
  }
  void destroy(TextureEditor **editor) override {
    ++destroyed;
    TextureHostSupport::DisposeEditor(editor);
  }
};

// A colour picker that answers as told and, when confirming, gives `chosen`.
class Picker final : public TavLumoCore::BaseColorDialog {
 public:
  bool PickColor(wxWindow *, LmUtils::Color &out, const LmUtils::Color &) override {
    ++calls;
    if (answer) out = chosen;
    return answer;
  }
  bool answer = true;
  LmUtils::Color chosen{0.0f, 0.0f, 1.0f};
  int calls = 0;
};

// An editor frame that records its update brackets: +1 for BeginUpdate,
// 0 / 1 for EndUpdate(false / true).
class RecordingFrame : public LumoME::MaterialEditor {
 public:
  RecordingFrame() { wxFrame::Create(nullptr, wxID_ANY, "Material Editor"); }
  bool RenderPreview(GenericRenderWindow *) override { return false; }
  void BeginUpdate() override { calls.push_back("begin"); }
  int EndUpdate(bool commit) override {
    calls.push_back(commit ? "end changed" : "end unchanged");
    return 0;
  }
  std::vector<std::string> calls;
};

// A validator that refuses every value.
class Refusing : public wxValidator {
 public:
  wxObject *Clone() const override { return new Refusing; }
  bool Validate(wxWindow *) override { return false; }
  bool TransferToWindow() override { return true; }
  bool TransferFromWindow() override { return true; }
};

inline std::shared_ptr<AColorTexture> acolor(float r, float g, float b) {
  return std::make_shared<AColorTexture>(LmUtils::AColor(r, g, b, 1.0f));
}

inline wxColour swatchColour(wxWindow *page, int id) { return page->FindWindow(id)->GetBackgroundColour(); }

// The icon a texture button shows, by comparing its pixels with the files.
inline std::string iconOf(wxWindow *page, int id) {
  auto *button = dynamic_cast<wxBitmapButton *>(page->FindWindow(id));
  if (!button) return "no bitmap button";
  const wxImage shown = button->GetBitmapLabel().ConvertToImage();
  for (const char *name : {"t.png", "t2.png", "t-off.png", "t2-off.png"}) {
    const wxImage icon = LumoME::loadDataBitmap(name).ConvertToImage();
    if (icon.IsOk() && shown.IsOk() && icon.GetSize() == shown.GetSize() &&
        std::equal(icon.GetData(), icon.GetData() + icon.GetWidth() * icon.GetHeight() * 3, shown.GetData()))
      return name;
  }
  return "unknown icon";
}

inline bool checked(wxWindow *page, int id) { return dynamic_cast<wxCheckBox *>(page->FindWindow(id))->GetValue(); }
inline bool enabled(wxWindow *page, int id) { return page->FindWindow(id)->IsEnabled(); }

// Ticks or unticks a box as a click does.
inline void tick(wxWindow *page, int id, bool value) {
  auto *box = dynamic_cast<wxCheckBox *>(page->FindWindow(id));
  box->SetValue(value);
  GuiTest::PostCommand(box, wxEVT_CHECKBOX, value ? 1 : 0);
}

inline wxFloatSpinCtrl *spin(wxWindow *page, int id) { return dynamic_cast<wxFloatSpinCtrl *>(page->FindWindow(id)); }

// The next texture editor answers `result` after `prepare` ran on it.
inline void expectTextureEditor(int result, std::function<void(HostTextureEditor &)> prepare = nullptr) {
  GuiTest::ExpectDialog(
      result,
      [prepare](wxDialog &dialog) {
        auto *editor = dynamic_cast<HostTextureEditor *>(&dialog);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Lumo -- Texture Editor");
        if (prepare) prepare(*editor);
      },
      "Texture Editor");
}

// Chooses a kind in the editor's chooser as the user does.
inline void chooseKind(TextureEditor &editor, int kind) {
  auto *chooser = dynamic_cast<wxComboBox *>(editor.FindWindow(TextureEditor::ID_TYPE));
  const int index = editor.GetTypeIndex(kind);
  chooser->SetSelection(index);
  GuiTest::PostCommand(chooser, wxEVT_COMBOBOX, index, chooser->GetString(index));
}

inline void setEditorMultiplier(TextureEditor &editor, float value) {
  spin(&editor, TextureEditor::ID_MULTIPLIER)->SetValue(value);
}

class MaterialPagesTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    LumoME::MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    factory = std::make_shared<CountingFactory>();
    TextureEditor::SetFactory(factory.get(), factory);
    keptPicker = TavLumoCore::getColorDialog();
    frame = new wxFrame(nullptr, wxID_ANY, "Pages", wxDefaultPosition, wxSize(500, 300));
  }
  void TearDown() override {
    TextureEditor::SetFactory(nullptr, nullptr);
    TavLumoCore::setColorDialog(keptPicker);
    GuiTest::Test::TearDown();
  }
  std::shared_ptr<Picker> InstallPicker() {
    auto picker = std::make_shared<Picker>();
    TavLumoCore::setColorDialog(picker);
    return picker;
  }
  template <class Page>
  Page *Make(wxWindow *parent = nullptr) {
    auto *page = new Page;
    EXPECT_TRUE(page->Create(parent ? parent : frame));
    return page;
  }

  std::shared_ptr<CountingFactory> factory;
  std::shared_ptr<TavLumoCore::BaseColorDialog> keptPicker;
  wxFrame *frame = nullptr;
};

}  // namespace materialpages
