// The render options frame under the virtual display: its fold panels, the
// "&File" menu with option files and defaults, hiding and showing, the width
// snap, the editor images and the About panel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "coregui/foldpanel.h"
#include "coregui/hyperlink.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "guitest.h"
#include "options/aboutwindow.h"
#include "options/environmentsettingswindow.h"
#include "options/optionseditor.h"
#include "options/optionwindows.h"
#include "options/outputwindow.h"
#include "options/systemwindow.h"

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;

// Title that expectMessage requires of a box. The validator's complaint in the failed save test is
// expected without it, so only the frame's own messages are held to this title.
const char* const kErrorCaption = "Lumo for Rhino -- Render Options Error";

// A file that cannot be opened yields an empty string and no error, because iterators on a failed
// stream are at the end at once. Callers that must tell a missing file from an empty one check for
// existence first, as the save test does.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content if the file exists. The parent folder must already be there, since a
// stream creates none, and a failed write goes unreported. The stream closes on return, so the
// bytes are on file for the next reader.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The stored form of the options, as an option file holds it.
std::string storedBytes(const AllOptions& options, const fs::path& scratch) {
  // Comparing these bytes checks every option the file format stores without naming them one by
  // one. The scratch file is overwritten on each call. EXPECT is used because a fatal gtest
  // assertion needs a function returning void.
  TavLumoCore::OrvOptFile file;
  EXPECT_TRUE(file.SaveToFile(options, scratch.wstring()));
  return readBytes(scratch);
}

// Answers the next file dialog with `path` (OK), or cancels it when `path`
// is empty; the folder the dialog opened in goes to `folderSeen`.
void answerFileDialog(const fs::path& path, wxString* folderSeen = nullptr) {
  // Must be called before the command that opens the dialog. The path is captured by value because
  // the handler runs later; `folderSeen` is a bare pointer, so its target has to live until the
  // dialog has been answered.
  GuiTest::ExpectDialog(path.empty() ? wxID_CANCEL : wxID_OK, [path, folderSeen](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << "not a file dialog";
    // Read before the path is set below, since setting a path can change the dialog's directory as
    // well. It is also read for a cancelled dialog, which is how tests learn the start folder
    // without choosing a file.
    if (folderSeen) *folderSeen = files->GetDirectory();
    if (path.empty()) return;
    files->SetPath(path.wstring());
    // The native dialog takes the path in while events are handled.
    GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
  });
}

// The next message box must show `text`.
void expectMessage(const wxString& text) {
  // Like answerFileDialog, this sets up the answer ahead of the action. The text is captured by
  // value because the check runs when the box opens, after this function has returned.
  GuiTest::ExpectDialog(
      wxID_OK,
      [text](wxDialog& dialog) {
        auto* box = dynamic_cast<wxMessageDialog*>(&dialog);
        ASSERT_NE(box, nullptr) << "not a message box";
        EXPECT_EQ(box->GetMessage(), text);
      },
      kErrorCaption);
}

// Fixture that gives each test its own temporary folder and options object. A test usually calls
// MakeFrame, sets up dialog answers, sends a command with Menu, then compares controls, option
// fields and stored bytes. The frame works on `options` through a pointer, so a field set here is
// what the frame sees at its next transfer.
class OptionsEditorTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal: mkdtemp replaces the X characters in place
    // with the name it made.
    char pattern[] = "/tmp/optionseditor_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "options");
    // Both folders are static settings shared by all frames of the process. Setting them before
    // each test undoes what an earlier one changed, such as the data folder in the About and image
    // tests.
    OptionsEditor::SetDataFolder(LUMO_DATA_DIR);
    OptionsEditor::SetOptionsFolder((dir / "options").wstring());
  }
  void TearDown() override {
    GuiTest::Test::TearDown();
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // May be called again in one test: `frame`, `width` and `path` then refer to the new frame, and
  // the old one is no longer reachable through the fixture.
  OptionsEditor* MakeFrame() {
    frame = new OptionsEditor(&options, nullptr, wxID_ANY, "Render Options", wxDefaultPosition, wxSize(300, 500));
    // Two controls bound to options: the text of the Output window's width
    // spin, and a text of the test in the first option window.
    auto* widthSpin = dynamic_cast<wxSpinCtrlEx*>(frame->GetFoldPanelWindow(3)->FindWindow(OutputWindow::ID_WIDTH));
    width = widthSpin ? widthSpin->GetTextCtrl() : nullptr;
    EXPECT_NE(width, nullptr);
    wxWindow* window = frame->GetFoldPanelWindow(0);
    // The validator ties this text to `options.outputFile`, so it is filled and written back along
    // with the frame's own controls. The parent window owns it, so the fixture does not delete it.
    path = new wxTextCtrl(window, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                          wxStringTypeTextValidator(wxFILTER_NONE, &options.outputFile));
    return frame;
  }
  // The command goes through the event queue instead of a direct call to a handler, so its effects
  // depend on the event loop having reached it.
  void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    GuiTest::PostEvent(frame, event);
  }
  // The scratch file lies beside the "options" folder, not in it, so taking a snapshot does not
  // disturb the check that a cancelled save left that folder empty.
  std::string Stored() { return storedBytes(options, dir / "scratch.orvopt"); }

  fs::path dir;
  // As a fixture member it outlives TearDown, so a frame still holding the pointer there does not
  // refer to a dead object.
  AllOptions options;
  OptionsEditor* frame = nullptr;
  wxTextCtrl* width = nullptr;
  wxTextCtrl* path = nullptr;
};

TEST_F(OptionsEditorTest, BuildsTheSeventeenPanelsInOrderWithTheirWindows) {
  MakeFrame();
  wxSizedFoldPanelBar* bar = frame->GetFoldPanelBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetName(), "wxSizedFoldPanelBar");
  const std::vector<wxString> captions = {
      "Global Switches", "System",        "Camera",  "Output",        "Environment",
      "Image Sampler",   "DMC Sampler",   "Color Mapping", "LmFB Channels", "Displacement",
      "Indirect Illumination", "Deterministic Monte Carlo GI", "Irradiance Map", "Light Cache",
      "Photon Map",      "Caustics",      "About"};
  const std::vector<wxString> names = {
      "GlobalSettingsWindow", "SystemWindow", "CameraWindow", "OutputWindow", "EnvironmentSettingsWindow",
      "AASettingsWindow", "DMCSamplerWindow", "ColorMappingWindow", "GBufferWindow", "DisplacementWindow",
      "GISettingsWindow", "QMCGIWindow", "IrradianceMapWindow", "LightCacheWindow", "PhotonMapWindow",
      "CausticsWindow", "AboutWindow"};
  // Fatal on a mismatch, so the loop below never asks for a panel the bar lacks. Captions and
  // names are parallel lists of 17, both indexed by panel position.
  ASSERT_EQ(bar->GetFoldPanelCount(), kOptionPanelCount);
  for (int i = 0; i < kOptionPanelCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar->GetFoldPanel(i)->GetCaption(), captions[i]);
    wxWindow* window = frame->GetFoldPanelWindow(i);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetName(), names[i]);
    EXPECT_TRUE(frame->IsFoldPanelShown(i));
    EXPECT_FALSE(frame->IsFoldPanelContentShown(i));
  }
  // Window ids do not follow panel order: index 3 has 10015 while index 8 has 10014. Look panels
  // up by index, not by arithmetic on ids.
  EXPECT_EQ(frame->GetFoldPanelWindow(3)->GetId(), 10015);
  EXPECT_EQ(frame->GetFoldPanelWindow(8)->GetId(), 10014);
  EXPECT_NE(dynamic_cast<SystemWindow*>(frame->GetFoldPanelWindow(1)), nullptr);
  auto* environment = dynamic_cast<EnvironmentSettingsWindow*>(frame->GetFoldPanelWindow(4));
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->GetOptionsFrame(), frame) << "the environment window tells its frame of changes";
  EXPECT_NE(dynamic_cast<AboutWindow*>(frame->GetFoldPanelWindow(kAboutPanel)), nullptr);

  wxMenuBar* menus = frame->GetMenuBar();
  ASSERT_NE(menus, nullptr);
  ASSERT_EQ(menus->GetMenuCount(), 1u);
  EXPECT_EQ(menus->GetMenuLabel(0), "&File");
  const std::vector<std::pair<int, wxString>> items = {{10016, "&Save"}, {10017, "&Load"},
                                                       {10018, "Restore &Defaults"}, {10019, "E&xit"}};
  for (const auto& [id, text] : items) EXPECT_EQ(menus->GetLabel(id), text) << id;
  // One more than the four commands above, because this count takes in every menu entry,
  // separators included.
  EXPECT_EQ(menus->GetMenu(0)->GetMenuItemCount(), 5u);

  // Panel operations by index; an index past the end is no panel.
  frame->ShowFoldPanelContent(2, true);
  EXPECT_TRUE(frame->IsFoldPanelContentShown(2));
  frame->ShowFoldPanel(5, false);
  EXPECT_FALSE(bar->GetFoldPanel(5)->IsExpanded());
  frame->ShowFoldPanel(5, true);
  EXPECT_TRUE(bar->GetFoldPanel(5)->IsExpanded());
  // The two values just outside the valid range 0 to kOptionPanelCount - 1. Showing must be
  // harmless and the queries must answer false or null.
  for (int bad : {-1, kOptionPanelCount}) {
    frame->ShowFoldPanelContent(bad, true);
    EXPECT_FALSE(frame->IsFoldPanelShown(bad));
    EXPECT_FALSE(frame->IsFoldPanelContentShown(bad));
    EXPECT_EQ(frame->GetFoldPanelWindow(bad), nullptr);
  }
  // Index 15 is "Caustics". Removal comes last because it changes the count that the checks above
  // depend on.
  frame->RemoveFoldPanel(15);
  EXPECT_EQ(bar->GetFoldPanelCount(), kOptionPanelCount - 1);

  // Without an options object, creation is refused and no panel bar is built. The option window
  // below refuses null options even though its parent is valid.
  OptionsEditor empty;
  EXPECT_FALSE(empty.Create(nullptr, nullptr));
  EXPECT_EQ(empty.GetFoldPanelBar(), nullptr);
  EmptyOptionWindow window;
  EXPECT_FALSE(window.Create(nullptr, frame, wxID_ANY));
}

TEST_F(OptionsEditorTest, SaveThenLoadThroughTheMenuGivesTheSameOptions) {
  MakeFrame();
  // Set before Show, which fills the controls from the options. Saving writes the controls back
  // first, so a width assigned after Show would be replaced by the one the spin still displays.
  options.outputWidth = 1234;
  options.outputHeight = 321;
  frame->Show();
  GuiTest::Type(path, "renders/out.png");
  const fs::path saved = dir / "saves" / "mine.orvopt";
  fs::create_directories(saved.parent_path());
  wxString folder;
  answerFileDialog(saved, &folder);
  Menu(OptionsEditor::ID_SAVE);
  EXPECT_EQ(folder, (dir / "options").wstring());
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(options.outputFile, L"renders/out.png");  // the controls were written back
  const std::string before = Stored();
  EXPECT_EQ(readBytes(saved), before);

  // Options and path text are both moved away from the saved state, so finding "renders/out.png"
  // in them again can only come from the file.
  options.reset();
  GuiTest::Type(path, "elsewhere.png");
  answerFileDialog(saved, &folder);
  Menu(OptionsEditor::ID_LOAD);
  EXPECT_EQ(folder, saved.parent_path().wstring());  // the folder of the last save
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(width->GetValue(), "1234");
  EXPECT_EQ(path->GetValue(), "renders/out.png");
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST_F(OptionsEditorTest, FailedSaveAndLoadReportAndChangeNothing) {
  MakeFrame();
  options.outputWidth = 1234;
  frame->Show();
  const fs::path target = dir / "target.orvopt";
  writeBytes(target, "keep me");

  // A control whose validator rejects its text stops the save before the
  // file: the validator's own message, then the frame's.
  auto* digits = new wxTextCtrl(frame->GetFoldPanelWindow(1), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                wxStringTypeTextValidator(wxFILTER_DIGITS, &options.outputFile));
  GuiTest::Type(digits, "not digits");
  // Answers are set up in the order the dialogs open: file choice, validator's box, frame's
  // message. The zero from PendingDialogs afterwards shows that all three appeared.
  answerFileDialog(target);
  GuiTest::ExpectDialog(wxID_OK);  // the validator's complaint
  expectMessage("Failed to save options to file");
  Menu(OptionsEditor::ID_SAVE);
  EXPECT_EQ(readBytes(target), "keep me");
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
  // While it exists, this control would make further validation fail and would share `outputFile`
  // with the path text.
  digits->Destroy();

  // A damaged file leaves the options and the windows as they were.
  const fs::path good = dir / "good.orvopt";
  options.outputWidth = 640;
  const std::string stored = Stored();
  // The first 40 bytes make a file that starts properly and then breaks off. It was stored with
  // width 640, unlike the current 1234, so a partly applied load would show up in the stored
  // bytes.
  writeBytes(good, stored.substr(0, 40));
  options.outputWidth = 1234;
  const std::string before = Stored();
  // 77 matches neither 1234 nor 640. If it survives, the failed load did not refill the controls;
  // since the options also keep 1234, it did not write the controls back either.
  GuiTest::Type(width, "77");
  answerFileDialog(good);
  expectMessage("Failed to load options from file");
  Menu(OptionsEditor::ID_LOAD);
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(width->GetValue(), "77");
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST_F(OptionsEditorTest, CancelledDialogsChangeNothingAndLoadsMoveTheStartFolder) {
  MakeFrame();
  options.outputWidth = 1234;
  frame->Show();
  const std::string before = Stored();
  const wxString start = (dir / "options").wstring();
  wxString folder;
  // The final save shows that the cancelled load, like the cancelled save before it, left the
  // start folder alone.
  for (int id : {OptionsEditor::ID_SAVE, OptionsEditor::ID_LOAD, OptionsEditor::ID_SAVE}) {
    answerFileDialog({}, &folder);
    Menu(id);
    EXPECT_EQ(folder, start) << id;
  }
  EXPECT_EQ(Stored(), before);
  // A directory iterator equal to the end iterator means an empty folder, so no cancelled save
  // created a file there.
  EXPECT_EQ(fs::directory_iterator(dir / "options"), fs::directory_iterator());

  const fs::path elsewhere = dir / "elsewhere" / "x.orvopt";
  fs::create_directories(elsewhere.parent_path());
  writeBytes(elsewhere, before);
  answerFileDialog(elsewhere);
  Menu(OptionsEditor::ID_LOAD);
  // This save is cancelled on purpose; it serves to read the folder in which the dialog opens
  // after the load.
  answerFileDialog({}, &folder);
  Menu(OptionsEditor::ID_SAVE);
  EXPECT_EQ(folder, elsewhere.parent_path().wstring());
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST_F(OptionsEditorTest, RestoreDefaultsLoadsTheDefaultFileOrShowsTheBuiltInDefaults) {
  MakeFrame();
  options.outputWidth = 1234;
  options.outputHeight = 77;
  frame->Show();
  // The options folder holds no default file yet, so this takes the built-in 800 by 600.
  Menu(OptionsEditor::ID_RESTORE_DEFAULTS);
  EXPECT_EQ(options.outputWidth, 800);
  EXPECT_EQ(options.outputHeight, 600);
  EXPECT_EQ(width->GetValue(), "800");

  // A damaged default file: the built-in defaults, and the windows show them.
  const fs::path nested = dir / "options" / "presets" / "deep";
  fs::create_directories(nested);
  AllOptions custom;
  custom.outputWidth = 640;
  const std::string stored = storedBytes(custom, dir / "custom.orvopt");
  writeBytes(nested / "default.orvopt", stored.substr(0, 40));
  // The first restore left 800 in both the option and the control. Without moving both to 1234,
  // the checks below would pass even if the command did nothing.
  options.outputWidth = 1234;
  frame->TransferDataToWindow();
  Menu(OptionsEditor::ID_RESTORE_DEFAULTS);
  EXPECT_EQ(options.outputWidth, 800);
  EXPECT_EQ(width->GetValue(), "800");

  // A default file in a subfolder is loaded.
  writeBytes(nested / "default.orvopt", stored);
  Menu(OptionsEditor::ID_RESTORE_DEFAULTS);
  EXPECT_EQ(options.outputWidth, 640);
  EXPECT_EQ(width->GetValue(), "640");
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST_F(OptionsEditorTest, ClosingHidesAndWritesBackAndShowingRefills) {
  MakeFrame();
  options.outputWidth = 1234;
  frame->Show();
  EXPECT_EQ(width->GetValue(), "1234");

  GuiTest::Type(width, "777");
  // Close reports success although the frame only hides.
  EXPECT_TRUE(frame->Close());
  GuiTest::Pump();
  EXPECT_FALSE(frame->IsShown());
  EXPECT_EQ(options.outputWidth, 777);
  // The preceding pump lets any pending deletion happen, so a destroyed frame would be gone from
  // wxWidgets' list of top-level windows by now.
  ASSERT_NE(wxTopLevelWindows.Find(frame), nullptr);  // hidden, not destroyed

  options.outputWidth = 555;
  frame->Show();
  EXPECT_EQ(width->GetValue(), "555");
  GuiTest::Type(width, "888");
  Menu(OptionsEditor::ID_EXIT);
  // A posted event waits its turn behind the text events still queued: a
  // single round of the loop does not always reach it on a busy machine.
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return !frame->IsShown(); }, 5000));
  EXPECT_EQ(options.outputWidth, 888);
  frame->Show();
  EXPECT_EQ(width->GetValue(), "888");
}

TEST_F(OptionsEditorTest, WiderFramesSnapBackToTheMinimumWidth) {
  MakeFrame();
  frame->Show();
  GuiTest::Pump();
  const int minWidth = frame->GetMinWidth();
  ASSERT_GT(minWidth, 0);
  EXPECT_EQ(frame->GetSize().x, minWidth);

  // Too wide by 150 and with a new height: the width must return to the minimum while the 620 is
  // kept. The result is polled because the correction may arrive with later events.
  frame->SetSize(wxSize(minWidth + 150, 620));
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return frame->GetSize() == wxSize(minWidth, 620); }, 3000))
      << frame->GetSize().x << "x" << frame->GetSize().y;
  EXPECT_EQ(OptionsEditor::GetRememberedSize(), wxSize(minWidth, 620));

  // Only the height changes here, so there is no snap to wait for and the remembered size is
  // polled directly.
  frame->SetSize(wxSize(minWidth, 480));
  EXPECT_TRUE(GuiTest::PumpUntil([&] { return OptionsEditor::GetRememberedSize() == wxSize(minWidth, 480); }, 3000));
  GuiTest::Pump();
  GuiTest::Screenshot(frame, "options_editor");
}

// A frame whose host reports the view size.
class ViewSizeFrame : public OptionsEditor {
 public:
  using OptionsEditor::OptionsEditor;
  void GetActiveViewSize(wxSize& size) override {
    // Lets the test tell a request that never arrived from one that was answered.
    ++calls;
    size = wxSize(1920, 1080);
  }
  int calls = 0;
};

TEST_F(OptionsEditorTest, ViewSizeRequestsReachTheFrameWithAPair) {
  auto* viewFrame = new ViewSizeFrame(&options, nullptr);
  wxWindow* output = viewFrame->GetFoldPanelWindow(3);
  ASSERT_NE(output, nullptr);
  // Sent to the output window, the command event travels up through the parents to the frame.
  // Without client data there is nowhere to put the answer, so GetActiveViewSize must not be
  // called.
  wxCommandEvent request(wxEVT_REQUEST_VIEW_SIZE, output->GetId());
  request.SetEventObject(output);
  output->GetEventHandler()->ProcessEvent(request);
  EXPECT_EQ(viewFrame->calls, 0);

  wxSize size(3, 4);
  // The request carries a bare pointer to a local. That works because ProcessEvent handles the
  // event before it returns; a posted event could outlive the variable.
  request.SetClientData(&size);
  output->GetEventHandler()->ProcessEvent(request);
  EXPECT_EQ(viewFrame->calls, 1);
  EXPECT_EQ(size, wxSize(1920, 1080));

  // The base frame leaves the pair as it is.
  MakeFrame();
  // The request still points at `size`, which holds 1920 by 1080 from the first frame. Resetting
  // it makes a write by the base frame visible.
  size = wxSize(3, 4);
  frame->GetFoldPanelWindow(3)->GetEventHandler()->ProcessEvent(request);
  EXPECT_EQ(size, wxSize(3, 4));
}

// Looks at direct children only and returns the label of the first with the id wxID_STATIC. The
// fallback text makes a missing line readable in the failure output.
wxString versionLine(wxWindow* about) {
  for (wxWindow* child : about->GetChildren()) {
    if (child->GetId() == wxID_STATIC) return child->GetLabel();
  }
  return "(none)";
}

TEST_F(OptionsEditorTest, AboutPanelShowsPictureLinkAndVersion) {
  OptionsEditor::SetVersionString("2.4.1 (build 77)");
  // An empty version is ignored and the earlier one stays. That is why the empty line is tested at
  // the end on an AboutWindow built directly.
  OptionsEditor::SetVersionString("");
  EXPECT_EQ(OptionsEditor::GetVersionString(), "2.4.1 (build 77)");
  MakeFrame();
  EXPECT_TRUE(frame->GetIcon().IsOk());
  wxWindow* about = frame->GetFoldPanelWindow(kAboutPanel);
  ASSERT_NE(about, nullptr);
  auto* picture = dynamic_cast<wxStaticBitmap*>(about->FindWindow(AboutWindow::ID_BITMAP));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetName(), "staticBitmap");
  EXPECT_TRUE(picture->GetBitmap().IsOk());
  auto* link = dynamic_cast<wxHyperLink*>(about->FindWindow(AboutWindow::ID_LINK));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetName(), "wxHyperLink");
  EXPECT_EQ(link->GetURL(), AboutWindow::GetMakerAddress());
  EXPECT_EQ(versionLine(about), "Version : 2.4.1 (build 77)");
  frame->ShowFoldPanelContent(kAboutPanel, true);
  frame->SetSize(wxSize(frame->GetMinWidth(), 720));
  frame->Show();
  GuiTest::Pump();
  GuiTest::Screenshot(frame, "options_editor_about");
  frame->Destroy();

  // Without "about.png" the picture is empty; the link and the line stay.
  OptionsEditor::SetDataFolder((dir / "nodata").wstring());
  MakeFrame();
  about = frame->GetFoldPanelWindow(kAboutPanel);
  picture = dynamic_cast<wxStaticBitmap*>(about->FindWindow(AboutWindow::ID_BITMAP));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->GetBitmap().IsOk());
  EXPECT_NE(about->FindWindow(AboutWindow::ID_LINK), nullptr);
  EXPECT_EQ(versionLine(about), "Version : 2.4.1 (build 77)");

  AboutWindow bare(frame, wxBitmap(), "");
  EXPECT_EQ(versionLine(&bare), "Version : ");
}

TEST_F(OptionsEditorTest, DataImagesLoadOncePerPathAndFailQuietly) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  // A private copy, so the test can overwrite it later without touching the shared data folder.
  fs::copy_file(fs::path(LUMO_DATA_DIR) / "logo32_32.png", data / "logo.png");
  writeBytes(data / "broken.png", "not an image");
  OptionsEditor::SetDataFolder(data.wstring());

  const wxBitmap logo = OptionsEditor::GetDataBitmap("logo.png");
  ASSERT_TRUE(logo.IsOk());
  EXPECT_EQ(logo.GetSize(), wxSize(32, 32));
  EXPECT_TRUE(OptionsEditor::GetDataIcon("logo.png").IsOk());
  // Kept after the first load: a changed file is not read again.
  writeBytes(data / "logo.png", "changed");
  // The file now holds plain text that is no image, so a valid bitmap can only be the one kept
  // from the first load.
  EXPECT_TRUE(OptionsEditor::GetDataBitmap("logo.png").IsOk());

  for (const char* name : {"broken.png", "missing.png"}) {
    EXPECT_FALSE(OptionsEditor::GetDataBitmap(name).IsOk()) << name;
    EXPECT_FALSE(OptionsEditor::GetDataIcon(name).IsOk()) << name;
  }
  // An empty folder stands for the current one.
  OptionsEditor::SetDataFolder("");
  // Images are kept by full path, not by bare name; otherwise the "logo.png" loaded earlier would
  // be returned here.
  EXPECT_FALSE(OptionsEditor::GetDataBitmap("logo.png").IsOk());
}

}  // namespace
