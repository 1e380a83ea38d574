// The "Environment" and "System" panels under the virtual display: the rows
// of the environment overrides with their colour and texture dialogs, and the
// raycaster, region and distributed rendering controls with the folder and
// render-node dialogs. Modal dialogs are answered by the window-test kit.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/colorutils.h"
#include "core/dr/drclient.h"
#include "core/optionfile.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "coregui/dialogs.h"
#include "coregui/drsettings.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "options/environmentsettingswindow.h"
#include "options/optionseditor.h"
#include "options/systemwindow.h"
#include "texture/textureeditor.h"
#include "texturehost_support.h"  // editors/texture/tests

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;
using TavLumoCore::BaseTexture;
using Env = EnvironmentSettingsWindow;
using TexturePtr = std::shared_ptr<BaseTexture>;

// ---------------------------------------------------------------------------
// Doubles

// An options frame without its panels that counts the change notifications.
class CountingFrame : public OptionsEditor {
 public:
  // Running total since the frame was made. Cases compare it with exact numbers, so an action that
  // notified twice fails just like one that did not notify at all.
  int changes = 0;
  void OptionsChanged() override { ++changes; }
};

// What the scripted texture editor was given and what it hands back on OK.
struct EditorScript {
  // Filled by ScriptedEditor::SetTexture, so it holds the texture of the latest editor that was
  // opened.
  TexturePtr given;
  // Starts at -1, which none of the cases uses as a multiplier, so an editor that was never given
  // one can be told apart.
  float givenMultiplier = -1.0f;
  int shown = 0;
  // Null unless a case sets it. Confirming with a null answer stands for an editor that ends
  // without a texture.
  TexturePtr answer;
  float answerMultiplier = 1.0f;
};

// A texture editor that offers the colour kinds only (no ramp) and answers
// from the script.
class ScriptedEditor : public TextureEditor {
 public:
  // The script is borrowed and has to outlive the editor; results stay readable in it after the
  // editor is gone.
  explicit ScriptedEditor(EditorScript* script) : m_script(script) {}
  // Has two entries, matching the two names of GetTypeNames. The ramp is left out, which the case
  // about a kind that is not offered depends on.
  std::vector<int> GetAllowedTypes() override { return {0, 5}; }
  wxArrayString GetTypeNames() override {
    wxArrayString names;
    names.Add("Bitmap");
    names.Add("Color");
    return names;
  }
  void RenderPreview(GenericRenderWindow*) override {}
  // The script takes its copy first because the call to the base moves the texture out of the
  // parameter. Recording it afterwards could store a null pointer.
  bool SetTexture(TexturePtr texture, const float& multiplier) override {
    m_script->given = texture;
    m_script->givenMultiplier = multiplier;
    return TextureEditor::SetTexture(std::move(texture), multiplier);
  }
  // Counts the showing and then runs the real modal loop, which ends with the result queued
  // through GuiTest::ExpectDialog.
  int ShowModal() override {
    ++m_script->shown;
    return TextureEditor::ShowModal();
  }
  // Answers from the script and not from what SetTexture received, so a case can pick the outcome
  // without operating the editor's own controls.
  TexturePtr GetTexture() override { return m_script->answer; }
  float GetMultiplier() override { return m_script->answerMultiplier; }

 private:
  EditorScript* m_script;
};

// Gives each request a fresh editor on the same script. Over several openings "shown" adds up,
// while "given" and "givenMultiplier" hold the latest values.
class ScriptedFactory : public GenericFactory<TextureEditor> {
 public:
  explicit ScriptedFactory(EditorScript* script) : m_script(script) {}
  TextureEditor* create() override { return new ScriptedEditor(m_script); }
  void destroy(TextureEditor** editor) override { TextureHostSupport::DisposeEditor(editor); }

 private:
  EditorScript* m_script;
};

// A colour picker that confirms a fixed colour, or cancels.
class FixedColorDialog final : public TavLumoCore::BaseColorDialog {
 public:
  FixedColorDialog(bool confirm, LmUtils::Color colour) : m_confirm(confirm), m_colour(colour) {}
  // Writes the output colour only on confirmation; on cancel the caller's colour is left as it was
  // and false is returned.
  bool PickColor(wxWindow*, LmUtils::Color& out, const LmUtils::Color&) override {
    if (m_confirm) out = m_colour;
    return m_confirm;
  }

 private:
  bool m_confirm;
  LmUtils::Color m_colour;
};

// Compares size and RGB pixels; alpha is not looked at. An invalid bitmap equals nothing, not even
// another invalid one, so an image that failed to load cannot pass as a match.
bool sameImage(const wxBitmap& a, const wxBitmap& b) {
  if (!a.IsOk() || !b.IsOk()) return false;
  const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
  // Has to come before the pixel comparison, which reads the same number of bytes from both
  // buffers and would run past the end of a smaller one.
  if (x.GetSize() != y.GetSize()) return false;
  // wxImage keeps three bytes per pixel, so a 16 by 16 image compares 768 bytes. The casts make
  // the multiplication run in size_t instead of int.
  const size_t bytes = size_t(x.GetWidth()) * size_t(x.GetHeight()) * 3;
  return std::equal(x.GetData(), x.GetData() + bytes, y.GetData());
}

// Makes a new opaque grey texture on each call, so two results are different objects even for the
// same grey, and cases can follow a texture by its pointer.
std::shared_ptr<TavLumoCore::AColorTexture> colourTexture(float grey) {
  return std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(grey, grey, grey, 1.0f));
}

// The ramp holds a nested colour texture, a UVW generator and a position, so saving and loading it
// has to restore more than its kind.
std::shared_ptr<TavLumoCore::RampTexture> rampTexture() {
  auto ramp = std::make_shared<TavLumoCore::RampTexture>();
  ramp->uvwGen = std::make_shared<TavLumoCore::GenPlanarWorldUVW>();
  ramp->colorsTex = colourTexture(0.3f);
  ramp->position = 0.25f;
  return ramp;
}

// The folder the native folder dialog opens in.
wxString startFolder(wxDirDialog& dialog) {
  using CurrentFolder = char* (*)(void*);
  // Looks the GTK function up among the libraries already loaded into the process, so no GTK
  // header is needed here. Being static, both lookups run once.
  static const auto current = reinterpret_cast<CurrentFolder>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
  static const auto release = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_free"));
  if (!current || !release) {
    ADD_FAILURE() << "the native dialog's folder cannot be read";
    return wxString();
  }
  // GTK hands back a newly allocated string, or null while no folder is set. Null becomes an empty
  // result, which AnswerFolderDialog reads as "not yet".
  char* folder = current(dialog.GetHandle());
  const wxString result = folder ? wxString::FromUTF8(folder) : wxString();
  // The wxString already holds its own copy, so the buffer can go back to g_free, the release GTK
  // asks for.
  if (folder) release(folder);
  return result;
}

// Expected colours go through setWxColour, so they carry the same rounding from float to byte
// channels as that function gives.
wxColour wxColourOf(const LmUtils::Color& colour) {
  wxColour result;
  TavLumoCore::setWxColour(colour, result);
  return result;
}

// ---------------------------------------------------------------------------
// Environment

class EnvironmentWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    OptionsEditor::SetDataFolder(LUMO_DATA_DIR);
    // The factory registration is process-wide while the factory is a member of this fixture.
    // TearDown therefore has to unregister it before the fixture is destroyed.
    TextureEditor::SetFactory(&factory, nullptr);
    frame = new CountingFrame;
    // The qualified call runs the plain wxFrame creation even if OptionsEditor overrides Create,
    // which is how the frame comes up without its panels.
    ASSERT_TRUE(frame->wxFrame::Create(nullptr, wxID_ANY, "Environment"));
    // The window works directly on the fixture's options, so cases read results from there. As a
    // child of the frame it is destroyed together with it.
    window = new Env(&options, frame);
    frame->SetClientSize(window->GetBestSize());
    frame->Show();
  }
  // Clears both process-wide hooks before the base class tears down, so later tests start without
  // this fixture's factory or a fixed colour dialog.
  void TearDown() override {
    TextureEditor::SetFactory(nullptr, nullptr);
    TavLumoCore::setColorDialog(nullptr);
    GuiTest::Test::TearDown();
  }

  // Finds a control by its row and its place in the row: 0 switch, 1 colour, 2 multiplier, 3
  // texture. A missing control or one of another class records a failure and returns null, because
  // EXPECT does not end the test.
  template <class T>
  T* Control(Env::Row row, int control) {
    auto* found = dynamic_cast<T*>(window->FindWindow(Env::ControlId(row, control)));
    EXPECT_NE(found, nullptr) << "row " << row << " control " << control;
    return found;
  }
  wxCheckBox* Switch(Env::Row row) { return Control<wxCheckBox>(row, 0); }
  wxButton* ColourButton(Env::Row row) { return Control<wxButton>(row, 1); }
  wxFloatSpinCtrl* Multiplier(Env::Row row) { return Control<wxFloatSpinCtrl>(row, 2); }
  wxBitmapButton* TextureButton(Env::Row row) { return Control<wxBitmapButton>(row, 3); }
  // The button's image carries two facts: "t" means the slot has a texture and "t2" means it is
  // empty, while the "-off" variants mean the button is disabled.
  bool Shows(Env::Row row, const char* image) {
    return sameImage(TextureButton(row)->GetBitmapLabel(), OptionsEditor::GetDataBitmap(image));
  }
  // A failing ASSERT here leaves only this helper; the calling test carries on with the failure
  // recorded.
  void Fill() { ASSERT_TRUE(window->TransferDataToWindow()); }
  void Toggle(Env::Row row, bool on) {
    // wxCheckBox::SetValue changes the box without sending an event, so the command event a real
    // click would produce is posted separately. Without it the window's handler would not run.
    Switch(row)->SetValue(on);
    GuiTest::PostCommand(Switch(row), wxEVT_CHECKBOX, on ? 1 : 0);
  }
  // Clicks the row's texture button; the editor ends with `result`.
  void EditTexture(Env::Row row, int result) {
    // Must be queued before the click, because the click opens a modal dialog and does not return
    // until that dialog has ended.
    GuiTest::ExpectDialog(result, nullptr, "Texture Editor");
    GuiTest::Click(TextureButton(row));
  }

  AllOptions options;
  EditorScript script;
  // Declared after the script it points to, so it is destroyed first.
  ScriptedFactory factory{&script};
  CountingFrame* frame = nullptr;
  Env* window = nullptr;
};

TEST_F(EnvironmentWindowTest, KeepsTheFrameAndFillsEveryRowFromItsFields) {
  EXPECT_EQ(window->GetOptionsFrame(), frame);
  // With global illumination off, the GI row would be disabled whatever its own switch says, and
  // the checks shared by all rows would fail for it.
  options.params.gi.on = 1;
  // Ties each row to the five option fields it should show, so one loop can fill them and a second
  // can check them.
  const struct {
    Env::Row row;
    int32_t* on;
    LmUtils::Color* colour;
    float* multiplier;
    TexturePtr* texture;
  } rows[] = {
      {Env::GIRow, &options.giEnvOverride, &options.giColor, &options.giEnvMultiplier, &options.giTexture},
      {Env::BackgroundRow, &options.bgEnvOverride, &options.bgColor, &options.bgEnvMultiplier, &options.bgTexture},
      {Env::ReflectionRow, &options.reflectEnvOverride, &options.reflectColor, &options.reflectEnvMultiplier,
       &options.reflectTexture},
      {Env::RefractionRow, &options.refractEnvOverride, &options.refractColor, &options.refractEnvMultiplier,
       &options.refractTexture},
  };
  // The values depend on the row number, so rows reading each other's fields are noticed. A row
  // numbered 1 gets red 0.2, multiplier 3.0 and a texture.
  for (const auto& r : rows) {
    *r.on = 1;
    *r.colour = LmUtils::Color(0.1f * float(r.row + 1), 0.5f, 0.25f);
    *r.multiplier = 2.0f + float(r.row);
    // Even rows keep an empty slot, so both the filled and the empty image are checked in one
    // pass.
    if (r.row % 2) *r.texture = colourTexture(0.5f);
  }
  Fill();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_TRUE(Switch(r.row)->GetValue());
    EXPECT_EQ(ColourButton(r.row)->GetBackgroundColour(), wxColourOf(*r.colour));
    EXPECT_FLOAT_EQ(Multiplier(r.row)->GetValue(), *r.multiplier);
    EXPECT_TRUE(Shows(r.row, r.row % 2 ? "t.png" : "t2.png"));
    EXPECT_TRUE(ColourButton(r.row)->IsEnabled() && Multiplier(r.row)->IsEnabled() &&
                TextureButton(r.row)->IsEnabled());
  }
  EXPECT_EQ(frame->changes, 0) << "filling the window is no change";
}

TEST_F(EnvironmentWindowTest, WithoutGIEveryControlOfTheGIRowIsOffWhateverItsSwitchHolds) {
  const wxColour system = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  options.params.gi.on = 0;
  options.giColor = LmUtils::Color(1.0f, 0.0f, 0.0f);
  // Runs through all four combinations of stored switch and texture; the row has to look disabled
  // in each of them.
  for (int32_t giSwitch : {0, 1}) {
    for (bool textured : {false, true}) {
      SCOPED_TRACE(testing::Message() << "switch " << giSwitch << " textured " << textured);
      options.giEnvOverride = giSwitch;
      options.giTexture = textured ? colourTexture(0.5f) : nullptr;
      Fill();
      // Here the switch itself is disabled too, unlike a row that is merely switched off, whose
      // switch has to stay usable to turn it on again.
      EXPECT_FALSE(Switch(Env::GIRow)->IsEnabled());
      EXPECT_FALSE(ColourButton(Env::GIRow)->IsEnabled());
      EXPECT_FALSE(Multiplier(Env::GIRow)->IsEnabled());
      EXPECT_FALSE(TextureButton(Env::GIRow)->IsEnabled());
      EXPECT_EQ(ColourButton(Env::GIRow)->GetBackgroundColour(), system);
      // The disabled image still tells whether the slot holds a texture.
      EXPECT_TRUE(Shows(Env::GIRow, textured ? "t-off.png" : "t2-off.png"));
      EXPECT_TRUE(Switch(Env::BackgroundRow)->IsEnabled()) << "the other rows' switches stay usable";
    }
  }
  // The last pass of the loops left the switch at 1 and a texture in the slot, so turning GI on
  // alone is enough to expect the enabled "t.png" and the stored red.
  options.params.gi.on = 1;
  Fill();
  EXPECT_TRUE(Switch(Env::GIRow)->IsEnabled());
  EXPECT_TRUE(TextureButton(Env::GIRow)->IsEnabled());
  EXPECT_EQ(ColourButton(Env::GIRow)->GetBackgroundColour(), wxColourOf(options.giColor));
  EXPECT_TRUE(Shows(Env::GIRow, "t.png"));
}

TEST_F(EnvironmentWindowTest, SwitchingARowOffKeepsItsValuesAndOnShowsThemAgain) {
  options.reflectEnvOverride = 1;
  options.reflectColor = LmUtils::Color(0.2f, 0.4f, 0.6f);
  options.reflectEnvMultiplier = 3.5f;
  options.reflectTexMultiplier = 0.75f;
  const TexturePtr texture = colourTexture(0.5f);
  // The local pointer keeps the original object at hand, so the checks below prove that the slot
  // holds the same texture and not an equal copy.
  options.reflectTexture = texture;
  Fill();

  // The field changes with the click itself; no TransferDataFromWindow is needed.
  Toggle(Env::ReflectionRow, false);
  EXPECT_EQ(options.reflectEnvOverride, 0);
  EXPECT_EQ(frame->changes, 1);
  EXPECT_FALSE(ColourButton(Env::ReflectionRow)->IsEnabled());
  EXPECT_FALSE(Multiplier(Env::ReflectionRow)->IsEnabled());
  EXPECT_TRUE(Shows(Env::ReflectionRow, "t-off.png"));
  // A disabled colour button shows the system window colour in place of the stored one, so the
  // stored colour has to be checked in the options.
  EXPECT_EQ(ColourButton(Env::ReflectionRow)->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  EXPECT_EQ(options.reflectColor, LmUtils::Color(0.2f, 0.4f, 0.6f));
  EXPECT_FLOAT_EQ(options.reflectEnvMultiplier, 3.5f);
  EXPECT_FLOAT_EQ(options.reflectTexMultiplier, 0.75f);
  EXPECT_EQ(options.reflectTexture, texture);

  Toggle(Env::ReflectionRow, true);
  EXPECT_EQ(options.reflectEnvOverride, 1);
  EXPECT_EQ(frame->changes, 2);
  EXPECT_TRUE(ColourButton(Env::ReflectionRow)->IsEnabled());
  EXPECT_EQ(ColourButton(Env::ReflectionRow)->GetBackgroundColour(), wxColourOf(options.reflectColor));
  EXPECT_FLOAT_EQ(Multiplier(Env::ReflectionRow)->GetValue(), 3.5f);
  EXPECT_TRUE(Shows(Env::ReflectionRow, "t.png"));
  EXPECT_EQ(options.reflectTexture, texture);
}

TEST_F(EnvironmentWindowTest, TheTextureEditorReplacesTheSlotOnlyWhenConfirmed) {
  options.bgEnvOverride = 1;
  const TexturePtr old = colourTexture(0.2f);
  options.bgTexture = old;
  options.bgTexMultiplier = 0.5f;
  Fill();

  // Cancelled: nothing changes and nobody is told.
  script.answer = colourTexture(0.9f);
  // The scripted answer differs from the slot in both parts, another texture and multiplier 1.0
  // against 0.5, so taking over either one on cancel would show.
  EditTexture(Env::BackgroundRow, wxID_CANCEL);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(script.given, old) << "the editor gets the slot's texture";
  EXPECT_FLOAT_EQ(script.givenMultiplier, 0.5f);
  EXPECT_EQ(options.bgTexture, old);
  EXPECT_FLOAT_EQ(options.bgTexMultiplier, 0.5f);
  EXPECT_EQ(frame->changes, 0);

  // Confirmed: the slot takes the editor's texture and multiplier.
  const TexturePtr replacement = script.answer;
  script.answerMultiplier = 2.25f;
  EditTexture(Env::BackgroundRow, wxID_OK);
  EXPECT_EQ(options.bgTexture, replacement);
  EXPECT_FLOAT_EQ(options.bgTexMultiplier, 2.25f);
  EXPECT_TRUE(Shows(Env::BackgroundRow, "t.png"));
  // One in total: the cancelled round before added nothing.
  EXPECT_EQ(frame->changes, 1);

  // Confirmed without a texture: the slot is emptied.
  script.answer = nullptr;
  // An emptied slot and an OK still count as a change, which brings the total to 2 below.
  script.answerMultiplier = 1.0f;
  EditTexture(Env::BackgroundRow, wxID_OK);
  EXPECT_EQ(options.bgTexture, nullptr);
  EXPECT_TRUE(Shows(Env::BackgroundRow, "t2.png"));
  EXPECT_EQ(frame->changes, 2);
}

TEST_F(EnvironmentWindowTest, ATextureKindTheEditorDoesNotOfferStaysInItsSlot) {
  options.bgEnvOverride = 1;
  options.reflectEnvOverride = 0;
  // The same ramp goes into a row that is on and one that is off, so keeping it is checked for
  // enabled and disabled controls alike.
  const TexturePtr ramp = rampTexture();
  options.reflectTexture = ramp;
  options.bgTexture = ramp;
  Fill();
  // Writing the controls back and filling them again must not replace a texture that the editor
  // has no entry for.
  ASSERT_TRUE(window->TransferDataFromWindow());
  Fill();
  EXPECT_EQ(options.reflectTexture, ramp);
  EXPECT_EQ(options.bgTexture, ramp);
  EXPECT_TRUE(Shows(Env::BackgroundRow, "t.png"));
  EXPECT_TRUE(Shows(Env::ReflectionRow, "t-off.png"));

  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/envwindow_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::wstring file = (fs::path(pattern) / "ramp.orvopt").wstring();
  TavLumoCore::OrvOptFile files;
  ASSERT_TRUE(files.SaveToFile(options, file));
  AllOptions loaded;
  ASSERT_TRUE(files.LoadFromFile(loaded, file));
  // Removed before the loaded slots are checked, so a failure there leaves no folder behind.
  fs::remove_all(pattern);
  for (const TexturePtr& slot : {loaded.reflectTexture, loaded.bgTexture}) {
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->getKind(), TavLumoCore::TextureKind::Ramp);
    // Loading builds new objects, so the textures are compared by content; comparing pointers as
    // above would fail.
    EXPECT_TRUE(slot->isEqual(ramp));
  }
}

TEST_F(EnvironmentWindowTest, ColourDialogChangesTheColourOnlyWhenConfirmed) {
  options.refractEnvOverride = 1;
  options.refractColor = LmUtils::Color(0.1f, 0.1f, 0.1f);
  Fill();

  // The cancelling dialog still holds red, a colour unlike the stored grey, so a window that
  // ignored the false result would have something wrong to store.
  TavLumoCore::setColorDialog(std::make_shared<FixedColorDialog>(false, LmUtils::Color(1.0f, 0.0f, 0.0f)));
  GuiTest::Click(ColourButton(Env::RefractionRow));
  EXPECT_EQ(options.refractColor, LmUtils::Color(0.1f, 0.1f, 0.1f));
  EXPECT_EQ(frame->changes, 0);

  const LmUtils::Color picked(0.0f, 1.0f, 0.5f);
  TavLumoCore::setColorDialog(std::make_shared<FixedColorDialog>(true, picked));
  // PickColor answers at once without opening a window, so no dialog is queued with
  // GuiTest::ExpectDialog here.
  GuiTest::Click(ColourButton(Env::RefractionRow));
  EXPECT_EQ(options.refractColor, picked);
  EXPECT_EQ(ColourButton(Env::RefractionRow)->GetBackgroundColour(), wxColourOf(picked));
  EXPECT_EQ(frame->changes, 1);
}

TEST_F(EnvironmentWindowTest, MultipliersTakeAnyNonNegativeValue) {
  options.bgEnvOverride = 1;
  Fill();
  wxFloatSpinCtrl* spin = Multiplier(Env::BackgroundRow);
  // The lower end is clamped, so -3 is stored as 0. There is no practical upper limit: 1e30
  // arrives unchanged.
  for (const auto& [typed, stored] : std::vector<std::pair<const char*, float>>{{"-3", 0.0f}, {"1e30", 1e30f}}) {
    SCOPED_TRACE(typed);
    GuiTest::Type(spin->GetTextCtrl(), typed);
    // The value is expected in the options right after Enter, without a transfer from the window.
    GuiTest::PressEnter(spin->GetTextCtrl());
    EXPECT_FLOAT_EQ(options.bgEnvMultiplier, stored);
  }
}

// Outside an options frame and without a texture editor factory the window
// still works: its texture buttons do nothing and nobody is told of changes.
TEST(EnvironmentWindowAlone, WorksWithoutFrameOrTextureEditor) {
  OptionsEditor::SetDataFolder(LUMO_DATA_DIR);
  TextureEditor::SetFactory(nullptr, nullptr);
  AllOptions options;
  options.bgEnvOverride = 1;
  const TexturePtr texture = colourTexture(0.5f);
  options.bgTexture = texture;
  // A plain wxFrame is no OptionsEditor, which is why GetOptionsFrame returns null further down.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Alone");
  // Default construction builds no native window; that is left to Create, which refuses the null
  // options.
  Env window;
  EXPECT_FALSE(window.Create(nullptr, frame)) << "no options, no window";
  auto* env = new Env(&options, frame);
  EXPECT_EQ(env->GetOptionsFrame(), nullptr);
  ASSERT_TRUE(env->TransferDataToWindow());
  EXPECT_EQ(options.bgTexture, texture);

  GuiTest::Click(env->FindWindow(Env::ID_BACKGROUND_TEXTURE));  // no editor dialog comes up
  EXPECT_EQ(options.bgTexture, texture);
  auto* box = dynamic_cast<wxCheckBox*>(env->FindWindow(Env::ID_BACKGROUND_ON));
  box->SetValue(false);
  GuiTest::PostCommand(box, wxEVT_CHECKBOX, 0);
  EXPECT_EQ(options.bgEnvOverride, 0);
  EXPECT_FALSE(env->FindWindow(Env::ID_BACKGROUND_TEXTURE)->IsEnabled());
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
  // A top-level window is deleted later, while events are handled. Pumping lets that happen before
  // the local options, which the window points to, go out of scope.
  frame->Destroy();
  GuiTest::Pump();
}

// ---------------------------------------------------------------------------
// System

using Sys = SystemWindow;
// Usable reports ids in this order and the results are compared as whole vectors, so expected
// lists have to keep the same order.
const std::vector<int> kDRControls = {Sys::ID_DR_ON,           Sys::ID_DR_SETTINGS,           Sys::ID_ASSET_COLLECTION,
                                      Sys::ID_SEND_TO_EACH_NODE, Sys::ID_SEND_TO_SHARED_FOLDER, Sys::ID_SHARED_FOLDER,
                                      Sys::ID_CHOOSE_FOLDER};

class SystemWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "System");
    window = new Sys(&options, frame);
    frame->SetClientSize(window->GetBestSize());
    frame->Show();
    // The render-node list belongs to the process and not to the options, so it is emptied before
    // and after each case to keep cases independent.
    TavLumoCore::setDRHostList({});
  }
  void TearDown() override {
    TavLumoCore::setDRHostList({});
    GuiTest::Test::TearDown();
  }

  // Like Control above, but by plain id; it returns null after recording the failure.
  template <class T>
  T* Get(int id) {
    auto* control = dynamic_cast<T*>(window->FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  void Fill() { ASSERT_TRUE(window->TransferDataToWindow()); }
  // The ids among the distributed rendering controls that can be used.
  std::vector<int> Usable() {
    std::vector<int> ids;
    // wxWindow::IsEnabled is also false when a parent is disabled, so controls inside a disabled
    // Mode box do not count as usable.
    for (int id : kDRControls)
      if (window->FindWindow(id)->IsEnabled()) ids.push_back(id);
    return ids;
  }
  void Check(int id, bool on) {
    Get<wxCheckBox>(id)->SetValue(on);
    GuiTest::PostCommand(Get<wxCheckBox>(id), wxEVT_CHECKBOX, on ? 1 : 0);
  }
  void Select(int id) {
    // Setting one radio button clears the others of its group but sends no event, so the event
    // follows separately.
    Get<wxRadioButton>(id)->SetValue(true);
    GuiTest::PostCommand(Get<wxRadioButton>(id), wxEVT_RADIOBUTTON, 1);
  }
  // The next folder dialog: its start folder goes to `start`; it confirms
  // `chosen`, or cancels when that is empty.
  void AnswerFolderDialog(wxString* start, const wxString& chosen) {
    // The chosen path is copied into the callback, which runs later when the dialog is up. The
    // start string is written through its pointer and has to live until then.
    GuiTest::ExpectDialog(chosen.empty() ? wxID_CANCEL : wxID_OK, [start, chosen](wxDialog& dialog) {
      auto* folders = dynamic_cast<wxDirDialog*>(&dialog);
      ASSERT_NE(folders, nullptr) << "not a folder dialog";
      EXPECT_EQ(folders->GetMessage(), "Choose shared folder...");
      // The native dialog takes its folder once events are handled.
      GuiTest::PumpUntil([&] { return !startFolder(*folders).empty(); }, 2000);
      *start = startFolder(*folders);
      // The native dialog takes its answer only from the user; set it as
      // the user's choice would.
      if (!chosen.empty()) folders->wxDirDialogBase::SetPath(chosen);
    });
  }

  AllOptions options;
  wxFrame* frame = nullptr;
  Sys* window = nullptr;
};

TEST_F(SystemWindowTest, DistributedRenderingControlsFollowTheirSwitchesAndMode) {
  using V = std::vector<int>;
  // The three conditions nest. With on 1, assets 0 and mode 1, the folder controls stay disabled
  // although the mode asks for a folder, because asset collection is off.
  const struct {
    int32_t on, assets, mode;
    V usable;
  } cases[] = {
      {0, 1, 1, {Sys::ID_DR_ON}},
      {0, 0, 0, {Sys::ID_DR_ON}},
      {1, 0, 1, {Sys::ID_DR_ON, Sys::ID_DR_SETTINGS, Sys::ID_ASSET_COLLECTION}},
      {1, 1, 0,
       {Sys::ID_DR_ON, Sys::ID_DR_SETTINGS, Sys::ID_ASSET_COLLECTION, Sys::ID_SEND_TO_EACH_NODE,
        Sys::ID_SEND_TO_SHARED_FOLDER}},
      {1, 1, 1, kDRControls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.on << " assets " << c.assets << " mode " << c.mode);
    options.drEnabled = c.on;
    options.drAssetCollection = c.assets;
    options.drAssetMode = c.mode;
    Fill();
    EXPECT_EQ(Usable(), c.usable);
    // The radio button's parent is the Mode box. It follows the main switch alone, so it stays
    // enabled with asset collection off while the buttons inside are disabled.
    wxWindow* modeBox = Get<wxRadioButton>(Sys::ID_SEND_TO_EACH_NODE)->GetParent();
    EXPECT_EQ(modeBox->IsEnabled(), c.on != 0) << "the Mode box goes with distributed rendering";
  }
  // The group's caption stays usable throughout.
  for (wxWindow* child : window->GetChildren()) {
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box && box->GetLabel() == "Distributed Rendering") {
      EXPECT_TRUE(box->IsEnabled());
    }
  }

  // Clicking the boxes moves their fields and the enabling at once.
  options.drAssetMode = 1;
  Check(Sys::ID_DR_ON, true);
  EXPECT_EQ(options.drEnabled, 1);
  // The table's last case left asset collection at 1 and the mode is 1, so all seven controls are
  // usable.
  EXPECT_EQ(Usable(), kDRControls);
  Check(Sys::ID_ASSET_COLLECTION, false);
  EXPECT_EQ(options.drAssetCollection, 0);
  // The mode is still 1 here, yet the two mode buttons and both folder controls drop out with
  // asset collection.
  EXPECT_EQ(Usable(), (V{Sys::ID_DR_ON, Sys::ID_DR_SETTINGS, Sys::ID_ASSET_COLLECTION}));
  Check(Sys::ID_DR_ON, false);
  EXPECT_EQ(options.drEnabled, 0);
  EXPECT_EQ(Usable(), V{Sys::ID_DR_ON});
}

TEST_F(SystemWindowTest, TheModeRadioButtonsStoreTheModeAtOnce) {
  options.drEnabled = 1;
  options.drAssetCollection = 1;
  options.drAssetMode = 0;
  Fill();
  EXPECT_TRUE(Get<wxRadioButton>(Sys::ID_SEND_TO_EACH_NODE)->GetValue());
  EXPECT_FALSE(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->IsEnabled());

  // Mode 1 is the shared folder and mode 0 is sending to each node; the folder field and its
  // button are usable in mode 1 only.
  Select(Sys::ID_SEND_TO_SHARED_FOLDER);
  EXPECT_EQ(options.drAssetMode, 1);
  EXPECT_TRUE(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->IsEnabled());
  EXPECT_TRUE(Get<wxButton>(Sys::ID_CHOOSE_FOLDER)->IsEnabled());

  Select(Sys::ID_SEND_TO_EACH_NODE);
  EXPECT_EQ(options.drAssetMode, 0);
  EXPECT_FALSE(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->IsEnabled());
  EXPECT_FALSE(Get<wxButton>(Sys::ID_CHOOSE_FOLDER)->IsEnabled());
}

TEST_F(SystemWindowTest, UnknownStoredChoicesSelectNothingAndAreKept) {
  // No control stands for these values: the mode has buttons for 0 and 1, the region combo has two
  // entries, and -1 is wxNOT_FOUND, meaning no selection.
  options.drAssetMode = 2;
  options.params.regions.xymeans = 4;
  options.params.regions.seqtype = -1;
  Fill();
  EXPECT_FALSE(Get<wxRadioButton>(Sys::ID_SEND_TO_EACH_NODE)->GetValue());
  EXPECT_FALSE(Get<wxRadioButton>(Sys::ID_SEND_TO_SHARED_FOLDER)->GetValue());
  // Writing back must skip a choice with nothing selected. Storing the empty selection as an index
  // would turn the 4 into -1.
  ASSERT_TRUE(window->TransferDataFromWindow());
  EXPECT_EQ(options.drAssetMode, 2);
  EXPECT_EQ(options.params.regions.xymeans, 4);
  EXPECT_EQ(options.params.regions.seqtype, -1);
}

TEST_F(SystemWindowTest, ControlsShowAndStoreTheirOwnFields) {
  // Each numeric field gets its own value, so a control tied to a neighbour's field shows the
  // wrong number.
  LmUtils::LumoParams& p = options.params;
  p.raycaster.maxLevels = 61;
  p.raycaster.minLeafSize = 0.5f;
  p.raycaster.faceLevelCoef = 2.5f;
  p.raycaster.dynMemLimit = 1200;
  p.regions.xc = 48;
  p.regions.yc = 24;
  p.regions.reverse = 1;
  options.drSharedFolder = L"/srv/assets";
  Fill();
  EXPECT_EQ(Get<wxSpinCtrlEx>(Sys::ID_MAX_DEPTH)->GetValue(), 61);
  EXPECT_FLOAT_EQ(Get<wxFloatSpinCtrl>(Sys::ID_MIN_LEAF)->GetValue(), 0.5f);
  EXPECT_FLOAT_EQ(Get<wxFloatSpinCtrl>(Sys::ID_FACE_LEVEL)->GetValue(), 2.5f);
  EXPECT_EQ(Get<wxSpinCtrlEx>(Sys::ID_MEM_LIMIT)->GetValue(), 1200);
  EXPECT_EQ(Get<wxSpinCtrlEx>(Sys::ID_REGION_WIDTH)->GetValue(), 48);
  EXPECT_EQ(Get<wxSpinCtrlEx>(Sys::ID_REGION_HEIGHT)->GetValue(), 24);
  EXPECT_TRUE(Get<wxCheckBox>(Sys::ID_REVERSE_ORDER)->GetValue());
  EXPECT_EQ(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->GetValue(), "/srv/assets");

  // The combos store the index of the chosen text.
  const struct {
    int id;
    int32_t* field;
    int count;
  } combos[] = {{Sys::ID_REGION_MEANS, &p.regions.xymeans, 2}, {Sys::ID_REGION_ORDER, &p.regions.seqtype, 6}};
  for (const auto& c : combos) {
    auto* combo = Get<wxComboBox>(c.id);
    ASSERT_EQ(int(combo->GetCount()), c.count);
    // Picks the last entry and then the first, so the field has to move at least once whatever it
    // held: 1 then 0 for the means, 5 then 0 for the order.
    for (int index : {c.count - 1, 0}) {
      combo->SetSelection(index);
      // SetSelection sends no event, so the choice reaches the field through this transfer.
      ASSERT_TRUE(window->TransferDataFromWindow());
      EXPECT_EQ(*c.field, index) << c.id;
    }
  }
  // Since the index is what gets stored, the order of the entries matters. Moving this text would
  // change what a stored 5 selects.
  EXPECT_EQ(Get<wxComboBox>(Sys::ID_REGION_ORDER)->GetString(5), "Hilbert Curve");
}

TEST_F(SystemWindowTest, FolderDialogStartsInTheStoredOrLastChosenFolderAndStoresAtOnce) {
  char pattern[] = "/tmp/systemwindow_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const wxString stored = (root / "stored").string(), chosen = (root / "chosen").string();
  // Both folders are created for real, so the native dialog has existing places to open in and to
  // choose.
  fs::create_directory(stored.utf8_string());
  fs::create_directory(chosen.utf8_string());
  // All three fields have to be 1, otherwise the button that opens the folder dialog is disabled.
  options.drEnabled = 1;
  options.drAssetCollection = 1;
  options.drAssetMode = 1;
  options.drSharedFolder = stored.ToStdWstring();
  Fill();

  wxString start;
  // An empty choice makes the helper cancel the dialog, while the folder it opened in is still
  // reported.
  AnswerFolderDialog(&start, "");
  GuiTest::Click(Get<wxButton>(Sys::ID_CHOOSE_FOLDER));
  EXPECT_EQ(start, stored);
  EXPECT_EQ(options.drSharedFolder, stored.ToStdWstring()) << "cancelled";

  AnswerFolderDialog(&start, chosen);
  GuiTest::Click(Get<wxButton>(Sys::ID_CHOOSE_FOLDER));
  EXPECT_EQ(options.drSharedFolder, chosen.ToStdWstring()) << "stored without waiting for the frame";
  EXPECT_EQ(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->GetValue(), chosen);
  EXPECT_TRUE(Get<wxTextCtrl>(Sys::ID_SHARED_FOLDER)->IsEnabled());

  // Another window over options without a folder starts where the last
  // choice was made.
  AllOptions fresh;
  fresh.drEnabled = 1;
  fresh.drAssetCollection = 1;
  fresh.drAssetMode = 1;
  auto* other = new Sys(&fresh, frame);
  ASSERT_TRUE(other->TransferDataToWindow());
  AnswerFolderDialog(&start, "");
  GuiTest::Click(other->FindWindow(Sys::ID_CHOOSE_FOLDER));
  // These options never held a folder, so the start can only come from the choice confirmed in the
  // first window. That choice is remembered outside any single window, and this step depends on it
  // having run.
  EXPECT_EQ(start, chosen);
  // Cancelling must not store the remembered folder just because the dialog opened there.
  EXPECT_TRUE(fresh.drSharedFolder.empty());
  fs::remove_all(root);
}

TEST_F(SystemWindowTest, SettingsEditsTheProcessWideRenderNodeList) {
  using TavLumoCore::DRHostList;
  // One node is enabled and one is not, so both states have to reach the grid.
  const DRHostList stored = {{L"node-a", true}, {L"10.0.0.7", false}};
  TavLumoCore::setDRHostList(stored);
  options.drEnabled = 1;
  Fill();

  const auto answer = [](int result, const DRHostList& rows, DRHostList* shown) {
    // The rows are copied because the callback runs only when the dialog opens. It reads the grid
    // before overwriting it, so "shown" holds what the dialog was filled with.
    GuiTest::ExpectDialog(result, [rows, shown](wxDialog& dialog) {
      auto* settings = dynamic_cast<wxDRSettingsDialog*>(&dialog);
      ASSERT_NE(settings, nullptr) << "not the render-node dialog";
      *shown = settings->readGrid();
      ASSERT_TRUE(settings->fillGrid(rows));
    });
  };
  // Compares hosts and enabled flags position by position, so a changed order counts as a
  // difference.
  const auto same = [](const DRHostList& a, const DRHostList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].host != b[i].host || a[i].enabled != b[i].enabled) return false;
    return true;
  };

  DRHostList shown;
  // The grid is edited on cancel as well, so a dialog that stored its rows regardless of the
  // result would leave "ignored" in the list.
  answer(wxID_CANCEL, {{L"ignored", true}}, &shown);
  GuiTest::Click(Get<wxButton>(Sys::ID_DR_SETTINGS));
  EXPECT_TRUE(same(shown, stored));
  EXPECT_TRUE(same(TavLumoCore::getDRHostList(), stored)) << "cancelled";

  // Three rows replace two, with no host in common, so the list has to be replaced as a whole and
  // not merged.
  const DRHostList edited = {{L"node-b", false}, {L"node-c", true}, {L"node-d", true}};
  answer(wxID_OK, edited, &shown);
  GuiTest::Click(Get<wxButton>(Sys::ID_DR_SETTINGS));
  EXPECT_TRUE(same(TavLumoCore::getDRHostList(), edited));
}

TEST(SystemWindowCreate, RefusesMissingOptions) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "System");
  SystemWindow window;
  EXPECT_FALSE(window.Create(nullptr, frame));
  // The refusal has to come before any child is attached to the frame, or a half-built window
  // would stay behind in it.
  EXPECT_TRUE(frame->GetChildren().empty()) << "nothing is built";
  frame->Destroy();
  GuiTest::Pump();
}

}  // namespace
