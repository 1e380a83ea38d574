// The "Output" option window in the options frame under the virtual display:
// the size arithmetic of presets, spins and locks, the enabling rules, the
// frame rates, the view aspect asked of the frame and the browse dialogs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "options/optionseditor.h"
#include "options/optionwindows.h"
#include "options/outputwindow.h"

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;

// A frame whose active view has the size it is given; (-1, -1) answers
// nothing.
class ViewFrame : public OptionsEditor {
 public:
  // The base constructor runs before m_view is set, so a view size asked for during construction
  // would not reach the override below.
  ViewFrame(AllOptions* options, wxSize view) : OptionsEditor(options, nullptr), m_view(view) {}
  // With (-1, -1) the caller's size stays exactly as passed in, which stands for a frame that has
  // no active view to ask.
  void GetActiveViewSize(wxSize& size) override {
    if (m_view != wxSize(-1, -1)) size = m_view;
  }

 private:
  wxSize m_view;
};

// The window and the test share one options object: a test writes fields and fills to see them
// shown, or works a control and looks at the fields. Make builds the frame and must run before
// Control, Set, Tick, Enter or Enabled, which search the window it stored.
class OutputWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/outputwindow_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    GuiTest::Test::TearDown();
    // The handler set by the browse test holds a reference to a vector local to that test, so it
    // must not carry over into the next one.
    TavLumoCore::setOptionsMessageHandler({});
    // The overload with an error code does not throw when the removal fails, so a leftover folder
    // cannot fail a test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Options set before this call are what the controls show after it. A second call overwrites
  // both pointers without destroying the earlier frame, so a test that loops has to destroy the
  // frame itself.
  OutputWindow* Make(wxSize view = wxSize(-1, -1)) {
    frame = new ViewFrame(&options, view);
    window = dynamic_cast<OutputWindow*>(frame->GetFoldPanelWindow(3));
    // An ASSERT would not compile here because the method returns a value, so a wrong panel is
    // recorded and the test goes on.
    EXPECT_NE(window, nullptr);
    frame->ShowFoldPanelContent(3, true);
    frame->Show();
    return window;
  }
  template <class T = wxWindow>
  T* Control(int id) {
    // The search goes down through nested children, so an id is found inside group boxes too. A
    // missing id or a control of another type is reported with the id and gives null.
    auto* control = dynamic_cast<T*>(window->FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  // Sets a check box, radio or toggle button and sends its event, as a click does.
  template <class T>
  void Set(int id, bool value, wxEventType type) {
    // SetValue changes the state without sending an event, so the window's handlers run only
    // because of the command posted next.
    Control<T>(id)->SetValue(value);
    GuiTest::PostCommand(Control<T>(id), type, value ? 1 : 0);
  }
  void Tick(int id, bool value) { Set<wxCheckBox>(id, value, wxEVT_CHECKBOX); }
  // Types into a spin and commits with Enter.
  void Enter(int id, const wxString& text) {
    // The shared base class lets this serve the whole-number width and height spins as well as the
    // float aspect and rate spins.
    auto* spin = Control<wxSpinTextBase>(id);
    GuiTest::Type(spin->GetTextCtrl(), text);
    GuiTest::PressEnter(spin->GetTextCtrl());
  }
  // wxWidgets also answers false when a parent is disabled, so this tells whether the user can
  // work the control, not just its own flag.
  bool Enabled(int id) { return Control(id)->IsEnabled(); }

  fs::path dir;
  // The frame keeps using this address. Assigning a whole new set of options into the object is
  // therefore fine, while replacing the object would not be seen.
  AllOptions options;
  ViewFrame* frame = nullptr;
  OutputWindow* window = nullptr;
};

// Each row sets six fields, fills the window, performs one action and compares the stored result.
// The rules: a new width gives height = width / aspect, a new height gives the width when locked
// and the aspect when free, and a zero divisor leaves the dependent value as it was.
TEST_F(OutputWindowTest, SizeArithmeticOfPresetsSpinsAndLocks) {
  enum Action { Preset, Width, Height, Aspect, PixelAspect };
  struct Case {
    const char* what;
    // These go into the two lock options: the first holds the image aspect while sizes change, the
    // second holds the pixel aspect against a preset.
    bool imageLock, pixelLock;
    int width, height;
    float aspect, pixelAspect;
    Action action;
    int value;  // the preset's index, or the value typed
    // The whole result is listed, including values the action must leave alone, so an unwanted
    // side effect fails the row.
    int wantWidth, wantHeight;
    float wantAspect, wantPixelAspect;
  };
  // Some rows traced: locked 1024 / 1.333 is 768.19, cut to 768. Free height 200 at width 800
  // gives aspect 800 / 200 = 4. Free pixel aspect 2 on 800 x 400 gives 800 * 2 / 400 = 4, and
  // locked pixel aspect 3 gives height 800 * 3 / 2 = 1200. Width 100000 / 0.0001 would be
  // 1000000000 and is held at 100000000.
  const Case cases[] = {
      {"locked preset truncates 1024 / 1.333", true, false, 10, 10, 1.333f, 1.5f, Preset, 2, 1024, 768, 1.333f, 1.0f},
      {"free preset takes its aspect", false, false, 10, 10, 2.0f, 1.5f, Preset, 1, 800, 600, 1.3333334f, 1.0f},
      {"pixel lock keeps the pixel aspect", false, true, 10, 10, 2.0f, 1.5f, Preset, 5, 2048, 1536, 1.3333334f, 1.5f},
      {"locked preset with aspect 0", true, false, 10, 10, 0.0f, 1.0f, Preset, 0, 640, 480, 0.0f, 1.0f},
      {"locked width", true, false, 800, 600, 2.0f, 1.0f, Width, 1000, 1000, 500, 2.0f, 1.0f},
      {"locked height", true, false, 800, 600, 2.0f, 1.0f, Height, 300, 600, 300, 2.0f, 1.0f},
      {"free width", false, false, 800, 600, 2.0f, 1.0f, Width, 1200, 1200, 600, 2.0f, 1.0f},
      {"free height", false, false, 800, 600, 2.0f, 1.0f, Height, 200, 800, 200, 4.0f, 1.0f},
      {"locked width, aspect 0", true, false, 800, 450, 0.0f, 1.0f, Width, 1000, 1000, 450, 0.0f, 1.0f},
      {"free width, height 0", false, false, 800, 0, 1.5f, 1.0f, Width, 1000, 1000, 0, 1.5f, 1.0f},
      {"image aspect", false, false, 1000, 600, 1.0f, 1.0f, Aspect, 4, 1000, 250, 4.0f, 1.0f},
      {"image aspect 0", false, false, 1000, 600, 1.0f, 1.0f, Aspect, 0, 1000, 600, 0.0f, 1.0f},
      {"free pixel aspect", false, false, 800, 400, 1.0f, 1.0f, PixelAspect, 2, 800, 400, 4.0f, 2.0f},
      {"locked pixel aspect", true, false, 800, 400, 2.0f, 1.0f, PixelAspect, 3, 800, 1200, 2.0f, 3.0f},
      {"huge result is kept in range", true, false, 800, 400, 0.0001f, 1.0f, Width, 100000, 100000, 100000000,
       0.0001f, 1.0f},
  };
  // Without the override the size group is disabled, and the presets and spins could not be used.
  options.overrideViewportSize = 1;
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All six inputs are rewritten for each row because the previous row's action has changed some
    // of them in the same object.
    options.lockImageAspect = c.imageLock;
    options.lockPixelAspect = c.pixelLock;
    options.outputWidth = c.width;
    options.outputHeight = c.height;
    options.imageAspect = c.aspect;
    options.pixelAspect = c.pixelAspect;
    window->TransferDataToWindow();
    // The typed values in the table are whole numbers, so this format also serves the float aspect
    // spins.
    const wxString typed = wxString::Format("%d", c.value);
    switch (c.action) {
      // The preset ids follow one another in the table's index order: 0 is 640 x 480, 2 is 1024 x
      // 768 and 5 is 2048 x 1536.
      case Preset: GuiTest::Click(Control(OutputWindow::ID_PRESET_640 + c.value)); break;
      case Width: Enter(OutputWindow::ID_WIDTH, typed); break;
      case Height: Enter(OutputWindow::ID_HEIGHT, typed); break;
      case Aspect: Enter(OutputWindow::ID_IMAGE_ASPECT, typed); break;
      case PixelAspect: Enter(OutputWindow::ID_PIXEL_ASPECT, typed); break;
    }
    EXPECT_EQ(options.outputWidth, c.wantWidth);
    EXPECT_EQ(options.outputHeight, c.wantHeight);
    // The aspect spin keeps six significant digits of what it shows.
    EXPECT_NEAR(options.imageAspect, c.wantAspect, 1e-5);
    EXPECT_FLOAT_EQ(options.pixelAspect, c.wantPixelAspect);
    // The derived height must also reach its spin; a correct option with an outdated display would
    // otherwise pass.
    EXPECT_EQ(Control<wxSpinCtrlEx>(OutputWindow::ID_HEIGHT)->GetValue(), c.wantHeight);
  }
}

// The size group needs the override switch, and the two aspect fields additionally need their own
// lock to be off.
TEST_F(OutputWindowTest, OverrideAndLocksEnableTheSizeGroup) {
  options.lockImageAspect = 1;
  Make();
  // A sample of spins, labels, presets, buttons and locks, so that the rule is checked on the
  // different kinds of control in the group.
  const std::vector<int> sizeIds = {OutputWindow::ID_WIDTH,           OutputWindow::ID_HEIGHT,
                                    OutputWindow::ID_WIDTH_LABEL,     OutputWindow::ID_PRESET_640,
                                    OutputWindow::ID_PRESET_2048,     OutputWindow::ID_GET_VIEW_ASPECT,
                                    OutputWindow::ID_IMAGE_ASPECT,    OutputWindow::ID_IMAGE_ASPECT_LOCK,
                                    OutputWindow::ID_PIXEL_ASPECT,    OutputWindow::ID_PIXEL_ASPECT_LOCK,
                                    OutputWindow::ID_PIXEL_ASPECT_LABEL};
  for (int id : sizeIds) EXPECT_FALSE(Enabled(id)) << id;
  // The switch itself stays usable while the group is off, or there would be no way to turn the
  // group on.
  EXPECT_TRUE(Enabled(OutputWindow::ID_OVERRIDE_VIEWPORT));

  Tick(OutputWindow::ID_OVERRIDE_VIEWPORT, true);
  EXPECT_EQ(options.overrideViewportSize, 1);
  EXPECT_FALSE(Enabled(OutputWindow::ID_IMAGE_ASPECT));  // its lock is down
  EXPECT_TRUE(Enabled(OutputWindow::ID_PIXEL_ASPECT));
  EXPECT_TRUE(Enabled(OutputWindow::ID_WIDTH));

  // The two locks are changed in opposite directions, so a handler that mixed them up would leave
  // the wrong aspect field enabled.
  Set<wxToggleButton>(OutputWindow::ID_IMAGE_ASPECT_LOCK, false, wxEVT_TOGGLEBUTTON);
  Set<wxToggleButton>(OutputWindow::ID_PIXEL_ASPECT_LOCK, true, wxEVT_TOGGLEBUTTON);
  EXPECT_EQ(options.lockImageAspect, 0);
  EXPECT_EQ(options.lockPixelAspect, 1);
  EXPECT_TRUE(Enabled(OutputWindow::ID_IMAGE_ASPECT));
  EXPECT_FALSE(Enabled(OutputWindow::ID_PIXEL_ASPECT));

  // A fill follows the locks it fills in, not the ones shown before.
  AllOptions other = options;
  // The copy reverses both locks. The fill must then swap which aspect field is enabled although
  // no toggle event is sent.
  other.lockImageAspect = 1;
  other.lockPixelAspect = 0;
  options = other;
  frame->TransferDataToWindow();
  EXPECT_FALSE(Enabled(OutputWindow::ID_IMAGE_ASPECT));
  EXPECT_TRUE(Enabled(OutputWindow::ID_PIXEL_ASPECT));
}

// Either box, once ticked, disables the other box and enables its own path field and browse
// button. With neither ticked, both boxes are available and both path rows are off.
TEST_F(OutputWindowTest, SaveFileAndRawImageExcludeEachOther) {
  Make();
  const int output[] = {OutputWindow::ID_OUTPUT_FILE, OutputWindow::ID_BROWSE_OUTPUT_FILE};
  const int raw[] = {OutputWindow::ID_LMIMAGE_FILE, OutputWindow::ID_BROWSE_LMIMAGE_FILE};
  EXPECT_TRUE(Enabled(OutputWindow::ID_SAVE_FILE));
  EXPECT_TRUE(Enabled(OutputWindow::ID_RENDER_LMIMAGE));
  for (int id : output) EXPECT_FALSE(Enabled(id));
  for (int id : raw) EXPECT_FALSE(Enabled(id));

  Tick(OutputWindow::ID_SAVE_FILE, true);
  EXPECT_EQ(options.saveOutputFile, 1);
  EXPECT_FALSE(Enabled(OutputWindow::ID_RENDER_LMIMAGE));
  for (int id : output) EXPECT_TRUE(Enabled(id));
  for (int id : raw) EXPECT_FALSE(Enabled(id));

  // Saving is switched off first because the raw image box is disabled while it is on, so a user
  // has to go the same way.
  Tick(OutputWindow::ID_SAVE_FILE, false);
  Tick(OutputWindow::ID_RENDER_LMIMAGE, true);
  EXPECT_EQ(options.saveOutputFile, 0);
  EXPECT_EQ(options.renderToRawImage, 1);
  EXPECT_FALSE(Enabled(OutputWindow::ID_SAVE_FILE));
  for (int id : output) EXPECT_FALSE(Enabled(id));
  for (int id : raw) EXPECT_TRUE(Enabled(id));
}

// Kinds 0 to 2 impose a rate of 30, 25 or 24 on the options, while kind 3 leaves the rate to the
// spin. The kinds can be chosen only while animation is on, yet the imposed rate is stored even
// when it is off.
TEST_F(OutputWindowTest, FrameRateKinds) {
  // This matches none of the fixed rates, so finding 30 afterwards proves that the fill replaced
  // it.
  options.framesPerSecond = 12.5f;
  Make();
  EXPECT_FALSE(Enabled(OutputWindow::ID_PAL));
  EXPECT_TRUE(Enabled(OutputWindow::ID_ANIMATION));
  EXPECT_FLOAT_EQ(options.framesPerSecond, 30.0f);  // NTSC, the default kind

  Tick(OutputWindow::ID_ANIMATION, true);
  EXPECT_EQ(options.animationOn, 1);
  EXPECT_TRUE(Enabled(OutputWindow::ID_PAL));
  Set<wxRadioButton>(OutputWindow::ID_PAL, true, wxEVT_RADIOBUTTON);
  EXPECT_EQ(options.frameRateKind, 1);
  EXPECT_FLOAT_EQ(options.framesPerSecond, 25.0f);
  EXPECT_EQ(Control<wxFloatSpinCtrl>(OutputWindow::ID_FPS)->GetValue(), 25.0f);
  // A fixed kind shows its rate in the spin but does not let it be edited.
  EXPECT_FALSE(Enabled(OutputWindow::ID_FPS));

  // Switching to the custom kind keeps the rate of the kind before it, here 25, as the starting
  // value.
  Set<wxRadioButton>(OutputWindow::ID_CUSTOM, true, wxEVT_RADIOBUTTON);
  EXPECT_EQ(options.frameRateKind, 3);
  EXPECT_TRUE(Enabled(OutputWindow::ID_FPS));
  EXPECT_TRUE(Enabled(OutputWindow::ID_FPS_LABEL));
  EXPECT_FLOAT_EQ(options.framesPerSecond, 25.0f);
  Enter(OutputWindow::ID_FPS, "12.5");
  EXPECT_FLOAT_EQ(options.framesPerSecond, 12.5f);

  // A fill shows the stored kind; Film sets 24.
  options.frameRateKind = 2;
  // The fill both moves the radio and replaces the typed 12.5 by the rate of the stored kind.
  frame->TransferDataToWindow();
  EXPECT_TRUE(Control<wxRadioButton>(OutputWindow::ID_FILM)->GetValue());
  EXPECT_FALSE(Control<wxRadioButton>(OutputWindow::ID_CUSTOM)->GetValue());
  EXPECT_FLOAT_EQ(options.framesPerSecond, 24.0f);
  Tick(OutputWindow::ID_ANIMATION, false);
  EXPECT_FALSE(Enabled(OutputWindow::ID_FILM));
  EXPECT_TRUE(Enabled(OutputWindow::ID_ANIMATION));
}

// A usable view of 800 x 600 gives aspect 1.3333, and the locked width of 1000 then gives height
// 1000 / 1.3333 = 750. A frame that answers nothing, or a view of height 0, leaves the aspect and
// both sizes unchanged.
TEST_F(OutputWindowTest, GetViewAspectAsksTheFrame) {
  for (wxSize view : {wxSize(800, 600), wxSize(-1, -1), wxSize(800, 0)}) {
    SCOPED_TRACE(view.x * 10000 + view.y);
    // The options object outlives the frames made in this loop, so the result of the previous view
    // has to be cleared.
    options.reset();
    options.overrideViewportSize = 1;
    options.lockImageAspect = 1;
    options.imageAspect = 2.0f;
    options.outputWidth = 1000;
    // This deliberately disagrees with 1000 / 2.0 = 500, so a recalculation with the old aspect
    // would show.
    options.outputHeight = 123;
    Make(view);
    GuiTest::Click(Control(OutputWindow::ID_GET_VIEW_ASPECT));
    if (view == wxSize(800, 600)) {
      EXPECT_NEAR(options.imageAspect, 1.3333334f, 1e-5);
      EXPECT_EQ(options.outputHeight, 750);
    } else {
      EXPECT_FLOAT_EQ(options.imageAspect, 2.0f);
      EXPECT_EQ(options.outputHeight, 123);
    }
    EXPECT_EQ(options.outputWidth, 1000);
    // Destroying a top-level window is deferred, so events are pumped to let it go before the next
    // frame is made.
    frame->Destroy();
    GuiTest::Pump();
  }
}

// Both browse buttons are tried with an accepted path, a cancel and a path that is too long. The
// options, the text fields and the remembered folder must agree after each, and a refusal must
// produce exactly one message.
TEST_F(OutputWindowTest, BrowseButtonsStorePathsTheOptionsCanHold) {
  std::vector<std::wstring> messages;
  TavLumoCore::setOptionsMessageHandler([&messages](const std::wstring& text) { messages.push_back(text); });
  // The browse button is enabled only while saving is on, so this must be set before the window is
  // filled.
  options.saveOutputFile = 1;
  options.outputFile = L"old.png";
  Make();
  auto* outputText = Control<wxTextCtrl>(OutputWindow::ID_OUTPUT_FILE);
  EXPECT_EQ(outputText->GetValue(), "old.png");

  const fs::path chosen = dir / "renders" / "frame.exr";
  // The folder has to exist for the dialog to select a path in it; the file itself is not created.
  fs::create_directories(chosen.parent_path());
  wxString wildcard;
  // The answer is registered before the click because the modal dialog opens and must be closed
  // while the click is being handled.
  GuiTest::ExpectDialog(wxID_OK, [&](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    wildcard = files->GetWildcard();
    EXPECT_EQ(files->GetMessage(), "Choose output file");
    files->SetPath(chosen.wstring());
    // The dialog may report the path only after events have run, so confirming at once could
    // return an empty one.
    GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
  });
  GuiTest::Click(Control(OutputWindow::ID_BROWSE_OUTPUT_FILE));
  EXPECT_EQ(options.outputFile, chosen.wstring());
  EXPECT_EQ(outputText->GetValue(), chosen.wstring());
  // The folder is read through a static method, so it belongs to no single window, and both browse
  // buttons share it.
  EXPECT_EQ(OutputWindow::GetLastFolder(), chosen.parent_path().wstring());
  EXPECT_TRUE(wildcard.StartsWith("All accepted files (*.png *.bmp *.tga *.jpg *.jpeg *.hdr *.exr *.sgi *.rgb "
                                  "*.rgba)|*.png;*.bmp;*.tga;*.jpg;*.jpeg;*.hdr;*.exr;*.sgi;*.rgb;*.rgba|"));
  EXPECT_TRUE(wildcard.EndsWith("|Silicon Graphics image files (*.sgi *.rgb *.rgba)|*.sgi;*.rgb;*.rgba"));

  // Typing changes nothing; the next fill shows the stored path again.
  GuiTest::Type(outputText, "typed.png");
  frame->TransferDataFromWindow();
  frame->TransferDataToWindow();
  EXPECT_EQ(options.outputFile, chosen.wstring());
  EXPECT_EQ(outputText->GetValue(), chosen.wstring());

  // The raw image dialog opens in the last folder; a cancel changes nothing.
  Tick(OutputWindow::ID_SAVE_FILE, false);
  Tick(OutputWindow::ID_RENDER_LMIMAGE, true);
  wxString folder;
  // The values are captured while the dialog is open and compared later, once the click has
  // returned.
  GuiTest::ExpectDialog(wxID_CANCEL, [&](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    folder = files->GetDirectory();
    EXPECT_EQ(files->GetWildcard(), "Lumo Raw Image Files (*.lmimg)|*.lmimg");
    EXPECT_EQ(files->GetMessage(), "Choose LmImage for rendering");
  });
  GuiTest::Click(Control(OutputWindow::ID_BROWSE_LMIMAGE_FILE));
  EXPECT_EQ(folder, chosen.parent_path().wstring());
  EXPECT_EQ(options.rawImageFile, L"");

  // A path longer than the options hold is refused with their message; the
  // field and its text keep the old path.
  const std::wstring longPath = (dir / std::wstring(2100, L'a')).wstring() + L".lmimg";
  // Only the length of this path matters, since nothing is written to disk under it.
  GuiTest::ExpectDialog(wxID_OK, [&](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    files->SetPath(longPath);
    GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
  });
  // A known old value makes a refused path distinguishable from a field that was emptied.
  options.rawImageFile = L"kept.lmimg";
  frame->TransferDataToWindow();
  GuiTest::Click(Control(OutputWindow::ID_BROWSE_LMIMAGE_FILE));
  EXPECT_EQ(options.rawImageFile, L"kept.lmimg");
  EXPECT_EQ(Control<wxTextCtrl>(OutputWindow::ID_LMIMAGE_FILE)->GetValue(), "kept.lmimg");
  // One message in total also proves that the accepted path and the cancelled dialog before it
  // reported nothing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(L"raw image file"), std::wstring::npos);

  // Both switches are turned on so that the picture shows the size and frame rate groups enabled.
  Tick(OutputWindow::ID_OVERRIDE_VIEWPORT, true);
  Tick(OutputWindow::ID_ANIMATION, true);
  // The other panels are hidden so that the frame's height can be fitted to this window alone.
  for (int i = 0; i < kOptionPanelCount; ++i) frame->ShowFoldPanel(i, i == 3);
  frame->SetSize(frame->GetSize().x, window->GetBestSize().y + 120);
  GuiTest::PumpUntil([] { return false; }, 500);  // let the resized frame paint
  GuiTest::Screenshot(frame, "options_output_window");
}

}  // namespace
