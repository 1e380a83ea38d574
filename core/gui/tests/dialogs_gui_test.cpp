// The shared dialogs: the name chooser, the colour picker and bitmap browser
// with their holders, and the boxed grid sizer. Modal dialogs are answered
// by the test kit's hook; `prepare` plays the user.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coregui/dialogs.h"
#include "coregui/staticboxgridsizer.h"
#include "guitest.h"

using TavLumoCore::ChooseNameDialog;

namespace {

// Drives the shared dialogs as a user would, without input. A test first queues an answer with
// ExpectDialog, then calls the function that opens the dialog; the hook runs the queued lambda on
// the unshown dialog and ends it with the queued result, so checks on its controls sit in the
// lambda and checks on the outputs follow the call. The chooser's remembered size and the current
// colour picker belong to the whole program and outlast a test. The layout tests show real windows
// and leave them for the fixture to destroy.
class SharedDialogs : public GuiTest::Test {};

// Gives null when the dialog has no child with that id or the child is not a list box.
wxListBox* List(wxDialog& dialog) { return dynamic_cast<wxListBox*>(dialog.FindWindow(ChooseNameDialog::ID_LIST)); }

std::vector<wxString> Items(wxListBox* list) {
  std::vector<wxString> items;
  for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i));
  return items;
}

// Selects the entry (none for an empty text) and presses Apply.
void Apply(wxDialog& dialog, const wxString& entry) {
  wxListBox* list = List(dialog);
  // A failed ASSERT returns from this helper only; the lambda that called it runs on.
  ASSERT_NE(list, nullptr);
  // An empty entry clears the selection, including the one the chooser made when it opened.
  if (entry.empty()) list->SetSelection(wxNOT_FOUND);
  else list->SetStringSelection(entry);
  wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
  click.SetEventObject(dialog.FindWindow(wxID_OK));
  // The event is processed at once rather than queued, so the chooser has handled Apply before
  // this helper returns.
  dialog.FindWindow(wxID_OK)->ProcessWindowEvent(click);
}

// The defaults are marks that a chooser call on these lists would not write: "untouched" is no
// entry and 99 is past the three names. They tell outputs left alone from the written "" and -1.
struct Choice {
  bool confirmed = false;
  std::wstring name = L"untouched";
  int index = 99;
};

// The parent is a native window handle, not a wxWindow. "None" is the label of the extra first
// entry, which stands for no name.
Choice Choose(const std::wstring& current, const std::vector<std::wstring>& names, void* parent = nullptr) {
  Choice c;
  c.confirmed = TavLumoCore::chooseName(current, names, c.name, parent, &c.index, L"None");
  return c;
}

// Passed in another order than shown: the list shows None, a, B2, b10, as case is ignored and 2
// sorts before 10. A row number returned by mistake would therefore differ from the index: b10 is
// in row 3 but has index 0.
const std::vector<std::wstring> kNames = {L"b10", L"B2", L"a"};

TEST_F(SharedDialogs, ChooserShowsTheFirstEntryThenTheNamesInNaturalOrder) {
  GuiTest::ExpectDialog(
      wxID_OK,
      [](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ChooseNameDialog*>(&dialog), nullptr);
        EXPECT_EQ(dialog.GetName(), "ChooseNameDialog");
        wxListBox* list = List(dialog);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Items(list), (std::vector<wxString>{"None", "a", "B2", "b10"}));
        EXPECT_EQ(list->GetSelection(), 0);  // empty current name: the first entry
        EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "Apply");
        Apply(dialog, "None");
      },
      "Choose...");
  const Choice c = Choose(L"", kNames);
  EXPECT_TRUE(c.confirmed);
  EXPECT_EQ(c.name, L"");
  // The extra entry is not in the passed list, so it has no position there; its label is not
  // returned as a name either.
  EXPECT_EQ(c.index, -1);
}

TEST_F(SharedDialogs, ChosenIndexIsThePositionInThePassedList) {
  struct Case {
    std::wstring current;
    wxString preselected;  // found without case
    wxString picked;       // empty: Apply with nothing selected
    std::wstring name;
    int index;
  };
  // Apply with nothing selected is still confirmed and gives the same "" and -1 as the first
  // entry, so a caller cannot tell the two apart.
  const Case cases[] = {
      {L"b2", "B2", "b10", L"b10", 0},
      {L"B2", "B2", "B2", L"B2", 1},
      {L"a", "a", "a", L"a", 2},
      {L"gone", "", "", L"", -1},  // no entry selected
      {L"a", "a", "", L"", -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(wxString(k.current).utf8_string()) + " -> " + k.picked.utf8_string());
    // The lambda may hold the case by reference because Choose runs it within the same turn of the
    // loop.
    GuiTest::ExpectDialog(wxID_OK, [&](wxDialog& dialog) {
      wxListBox* list = List(dialog);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetStringSelection(), k.preselected);
      Apply(dialog, k.picked);
    });
    const Choice c = Choose(k.current, kNames);
    EXPECT_TRUE(c.confirmed);
    EXPECT_EQ(c.name, k.name);
    EXPECT_EQ(c.index, k.index);
  }
}

TEST_F(SharedDialogs, DoubleClickChoosesOnlyWithASelectionAndCancelTouchesNothing) {
  // Selecting an entry without Apply and then cancelling must leave both outputs as they were.
  GuiTest::ExpectDialog(wxID_CANCEL, [](wxDialog& dialog) { List(dialog)->SetStringSelection("B2"); });
  Choice c = Choose(L"", kNames);
  EXPECT_FALSE(c.confirmed);
  EXPECT_EQ(c.name, L"untouched");
  EXPECT_EQ(c.index, 99);

  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) {
    List(dialog)->SetStringSelection("b10");
    // The event carries no entry of its own, so the handler has to ask the list. Taking the
    // event's default number 0 as the row would give the first entry instead of b10.
    wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, ChooseNameDialog::ID_LIST);
    List(dialog)->ProcessWindowEvent(twice);
  });
  c = Choose(L"", kNames);
  EXPECT_TRUE(c.confirmed);
  EXPECT_EQ(c.name, L"b10");
  EXPECT_EQ(c.index, 0);

  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) {
    auto* chooser = dynamic_cast<ChooseNameDialog*>(&dialog);
    // The current name B2 was preselected, so the selection has to be cleared to reach the case of
    // a double click on no entry.
    List(dialog)->SetSelection(wxNOT_FOUND);
    wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, ChooseNameDialog::ID_LIST);
    List(dialog)->ProcessWindowEvent(twice);
    EXPECT_EQ(chooser->GetSelectedIndex(), -1);  // nothing stored
  });
  c = Choose(L"B2", kNames);
  // The confirmation comes from the queued wxID_OK, not from the double click, which did nothing;
  // the outputs then report no selection.
  EXPECT_TRUE(c.confirmed);
  EXPECT_EQ(c.name, L"");
  EXPECT_EQ(c.index, -1);
}

TEST_F(SharedDialogs, ChooserReopensAtItsLastSizeOverItsParent) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Host", wxDefaultPosition, wxSize(300, 200));
  frame->Show();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  const wxSize resized(433, 321);
  GuiTest::ExpectDialog(wxID_CANCEL, [&](wxDialog& dialog) {
    ASSERT_NE(dialog.GetParent(), nullptr);
    // Only a handle was passed in, so the dialog's parent may be another wxWindow object than the
    // frame; the native handles are what must agree.
    EXPECT_EQ(dialog.GetParent()->GetHandle(), frame->GetHandle());
    dialog.SetSize(resized);
    // Sent by hand so that the size handler runs now, while the dialog is unshown, and not
    // whenever the toolkit would report the change.
    wxSizeEvent size(resized, dialog.GetId());
    dialog.ProcessWindowEvent(size);
  });
  Choose(L"", kNames, frame->GetHandle());
  // The size is kept by the class, not by the dialog, and is remembered even though this dialog
  // was cancelled. The next chooser takes it although it has no parent.
  EXPECT_EQ(ChooseNameDialog::GetRememberedSize(), resized);
  GuiTest::ExpectDialog(wxID_CANCEL, [&](wxDialog& dialog) { EXPECT_EQ(dialog.GetSize(), resized); });
  Choose(L"", kNames);
  EXPECT_TRUE(frame->IsShownOnScreen());  // the wrapper left the host window alone
}

TEST_F(SharedDialogs, ChooserListFillsTheDialogAboveTheApplyButton) {
  // Shown without a modal loop, so the hook takes no part and the real layout can be measured. The
  // fixture destroys the window after the test.
  auto* chooser = new ChooseNameDialog(nullptr, wxID_ANY, "Choose...", wxDefaultPosition, wxSize(260, 300),
                                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "ChooseNameDialog");
  chooser->CreateControls(wxArrayString(3, std::vector<wxString>{"None", "a", "b"}.data()), "a");
  chooser->Show();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return chooser->IsShownOnScreen(); }));
  GuiTest::Pump();
  // Screen coordinates make the two controls comparable whatever their parents are.
  const wxRect list = List(*chooser)->GetScreenRect();
  const wxRect apply = chooser->FindWindow(wxID_OK)->GetScreenRect();
  // GetBottom is the last pixel row inside the list, so strictly less means that the two do not
  // overlap.
  EXPECT_LT(list.GetBottom(), apply.GetTop());
  EXPECT_GT(list.GetHeight(), chooser->GetClientSize().y / 2);
  GuiTest::Screenshot(chooser, "choosename");
}

// A picker that records its calls and answers a fixed colour.
class RecordingPicker final : public TavLumoCore::BaseColorDialog {
 public:
  bool PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) override {
    ++calls;
    // The start colour is ignored, so a caller that sees these values knows they came from this
    // picker.
    out = LmUtils::Color(0.25f, 0.5f, 0.75f);
    return true;
  }
  int calls = 0;
};

TEST_F(SharedDialogs, DefaultColourDialogWritesTheColourOnOkOnly) {
  auto picker = TavLumoCore::getColorDialog();
  ASSERT_NE(dynamic_cast<TavLumoCore::wxDefaultColorDialog*>(picker.get()), nullptr);

  // Answered without being shown, the dialog confirms the colour it opened
  // with: the start colour with each channel x 255, rounded half up.
  GuiTest::ExpectDialog(
      wxID_OK,
      [](wxDialog& dialog) {
        auto* colours = dynamic_cast<wxColourDialog*>(&dialog);
        ASSERT_NE(colours, nullptr);
        EXPECT_TRUE(colours->GetColourData().GetChooseFull());
        EXPECT_EQ(colours->GetColourData().GetColour(), wxColour(128, 0, 255));
      },
      "Choose color...");
  // Starts with a colour other than the start colour, so a missing write would show.
  LmUtils::Color out(0.1f, 0.2f, 0.3f);
  EXPECT_TRUE(picker->PickColor(nullptr, out, LmUtils::Color(0.5f, 0.0f, 1.0f)));
  // The colour passes through 8-bit channels, so 0.5 does not come back exactly: 0.5 x 255 = 127.5
  // becomes 128, and 128 / 255 is about 0.502.
  EXPECT_FLOAT_EQ(out.r, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(out.g, 0.0f);
  EXPECT_FLOAT_EQ(out.b, 1.0f);

  GuiTest::ExpectDialog(wxID_CANCEL);
  // Set again because the first call overwrote it; Cancel must leave these three values alone.
  out = LmUtils::Color(0.1f, 0.2f, 0.3f);
  EXPECT_FALSE(picker->PickColor(nullptr, out, LmUtils::Color(0.9f)));
  EXPECT_FLOAT_EQ(out.r, 0.1f);
  EXPECT_FLOAT_EQ(out.g, 0.2f);
  EXPECT_FLOAT_EQ(out.b, 0.3f);
}

TEST_F(SharedDialogs, AReplacedColourPickerServesLaterCalls) {
  auto recording = std::make_shared<RecordingPicker>();
  // The picker is set for the whole program, so the test has to put the toolkit's back at its end
  // or later tests would get this one. The test keeps its own reference to read the call count.
  TavLumoCore::setColorDialog(recording);
  LmUtils::Color colour;
  EXPECT_TRUE(TavLumoCore::getColorDialog()->PickColor(nullptr, colour, colour));
  EXPECT_TRUE(TavLumoCore::getColorDialog()->PickColor(nullptr, colour, colour));
  EXPECT_EQ(recording->calls, 2);
  EXPECT_EQ(TavLumoCore::getColorDialog().get(), recording.get());
  EXPECT_FLOAT_EQ(colour.b, 0.75f);
  // A null picker puts the toolkit's back.
  TavLumoCore::setColorDialog(nullptr);
  EXPECT_NE(dynamic_cast<TavLumoCore::wxDefaultColorDialog*>(TavLumoCore::getColorDialog().get()), nullptr);
}

TEST_F(SharedDialogs, DefaultBitmapBrowserReplacesThePathOnOkOnly) {
  const wxString folder = wxFileName::GetTempDir();
  const wxString chosen = wxFileName(folder, "lumo_browse_test.png").GetFullPath();
  // The dialog is opened with wxFD_FILE_MUST_EXIST, so the file has to be on disk. It may be
  // empty, as only its path is compared.
  std::FILE* f = std::fopen(chosen.utf8_string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  auto browser = TavLumoCore::getBitmapBrowseDialog();
  // Repeated calls give the same browser object.
  EXPECT_EQ(browser.get(), TavLumoCore::getBitmapBrowseDialog().get());
  ASSERT_NE(dynamic_cast<TavLumoCore::wxDefaultBitmapBrowseDialog*>(browser.get()), nullptr);

  GuiTest::ExpectDialog(wxID_OK, [&](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetMessage(), "Choose an image...");
    EXPECT_TRUE(files->HasFlag(wxFD_OPEN) && files->HasFlag(wxFD_FILE_MUST_EXIST));
    EXPECT_TRUE(files->GetWildcard().StartsWith("All supported image types (*.png *.bmp *.jpg *.jpeg *.tga *.hdr)|"));
    EXPECT_TRUE(files->GetWildcard().EndsWith("|High Dynamic Range (*.hdr)|*.hdr"));
    // The file chooser takes the file once it has read the folder.
    files->SetPath(chosen);
    EXPECT_TRUE(GuiTest::PumpUntil([&] { return files->GetPath() == chosen; }, 5000));
  });
  wxString path = "old.png";
  EXPECT_TRUE(browser->BrowseBitmap(nullptr, path, folder));
  EXPECT_EQ(path, chosen);

  // Cancel, and OK before any file was chosen, keep the path.
  for (int answer : {wxID_CANCEL, wxID_OK}) {
    GuiTest::ExpectDialog(answer);
    path = "old.png";
    // True means that a path was chosen, not just that OK was pressed, so a caller need not test
    // for an empty path.
    EXPECT_FALSE(browser->BrowseBitmap(nullptr, path, folder));
    EXPECT_EQ(path, "old.png");
  }
  wxRemoveFile(chosen);
}

TEST_F(SharedDialogs, StaticBoxGridSizerFramesOneColumnInItsBox) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Boxed grid", wxDefaultPosition, wxSize(300, 300));
  auto* panel = new wxPanel(frame);
  auto* sizer = new wxStaticBoxGridSizer(panel, "Group");
  wxStaticBox* box = sizer->GetStaticBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetName(), "groupBox");
  EXPECT_EQ(box->GetLabel(), "Group");
  auto* first = new wxButton(panel, wxID_ANY, "First");
  auto* second = new wxButton(panel, wxID_ANY, "Second");
  // The widest and the tallest button are different ones, so the minimum size must take 120 from
  // the first and 40 from the second.
  first->SetMinSize(wxSize(120, 30));
  second->SetMinSize(wxSize(80, 40));
  sizer->Add(first, 0, wxEXPAND);
  sizer->Add(second, 0, wxEXPAND);
  panel->SetSizer(sizer);
  frame->Show();

  int top = 0, side = 0;
  // The top border leaves room for the label; the side border serves left, right and bottom.
  box->GetBordersForSizer(&top, &side);
  // One column: the widest item and two rows of the tallest.
  EXPECT_EQ(sizer->CalcMin(), wxSize(120 + 2 * side, 2 * 40 + top + side));

  // The events are not pumped between this call and the checks, since a layout of the panel could
  // give the sizer the panel's size again.
  sizer->SetDimension(wxPoint(10, 20), wxSize(200, 150));
  EXPECT_EQ(box->GetRect(), wxRect(10, 20, 200, 150));
  // The rows share the inner height equally, whatever the buttons' minimum heights. With borders
  // of 20 and 5, say, the width is 200 - 10 = 190 and each row (150 - 25) / 2 = 62, the odd pixel
  // being dropped.
  const int innerWidth = 200 - 2 * side, rowHeight = (150 - top - side) / 2;
  EXPECT_EQ(first->GetRect(), wxRect(10 + side, 20 + top, innerWidth, rowHeight));
  EXPECT_EQ(second->GetRect().GetTop(), 20 + top + rowHeight);
  // The sizer reports the outer rectangle it was given, borders included, not the area of the grid
  // inside.
  EXPECT_EQ(sizer->GetPosition(), wxPoint(10, 20));
  EXPECT_EQ(sizer->GetSize(), wxSize(200, 150));

  sizer->ShowItems(false);
  // The box is not among the items added to the sizer, so ShowItems has to hide and show it as
  // well.
  EXPECT_FALSE(box->IsShown());
  EXPECT_FALSE(first->IsShown());
  sizer->ShowItems(true);
  EXPECT_TRUE(box->IsShown());
  EXPECT_TRUE(second->IsShown());

  // The cast picks the constructor that takes a box. Without a box there are no borders to
  // measure, and the minimum size is wxDefaultSize (-1, -1).
  wxStaticBoxGridSizer bare(static_cast<wxStaticBox*>(nullptr));
  EXPECT_EQ(bare.CalcMin(), wxDefaultSize);
}

}  // namespace
