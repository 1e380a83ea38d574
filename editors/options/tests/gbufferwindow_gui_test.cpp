// The "LmFB Channels" option window in the options frame under the virtual
// display: the two lists, adding and removing channels, the z-depth row and
// ids that name no render element.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>

#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/renderelements.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "options/gbufferwindow.h"
#include "options/optionseditor.h"
#include "options/optionwindows.h"

namespace {

using TavLumoCore::AllOptions;

std::vector<wxString> itemsOf(wxListBox* list) {
  std::vector<wxString> items;
  for (unsigned int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i));
  return items;
}

wxString nameOf(int id) { return TavLumoCore::renderElementNames()[id - TavLumoCore::kFirstRenderElementId]; }

class GBufferWindowTest : public GuiTest::Test {
 protected:
  void Make(std::vector<int32_t> ids) {
    options.renderElements = std::move(ids);
    frame = new OptionsEditor(&options, nullptr);
    window = dynamic_cast<GBufferWindow*>(frame->GetFoldPanelWindow(8));
    ASSERT_NE(window, nullptr);
    available = dynamic_cast<wxListBox*>(window->FindWindow(GBufferWindow::ID_AVAILABLE));
    chosen = dynamic_cast<wxListBox*>(window->FindWindow(GBufferWindow::ID_CHOSEN));
    ASSERT_NE(available, nullptr);
    ASSERT_NE(chosen, nullptr);
    frame->ShowFoldPanelContent(8, true);
    frame->Show();
  }
  // Selects the named items of a list (only those) and clicks the button.
  void Move(wxListBox* list, const std::vector<int>& ids, int button) {
    list->SetSelection(wxNOT_FOUND);
    for (int id : ids) list->SetSelection(list->FindString(nameOf(id), true), true);
    GuiTest::Click(window->FindWindow(button));
  }
  bool ZDepthShown() { return window->FindWindow(GBufferWindow::ID_ZDEPTH_BLACK)->IsShown(); }
  // Every name is in exactly one list, each list in table order.
  void ExpectPartition() {
    std::vector<wxString> a = itemsOf(available), c = itemsOf(chosen);
    EXPECT_EQ(a.size() + c.size(), size_t(TavLumoCore::kRenderElementCount));
    size_t ia = 0, ic = 0;
    for (const std::wstring& name : TavLumoCore::renderElementNames()) {
      if (ia < a.size() && a[ia] == name) ++ia;
      else if (ic < c.size() && c[ic] == name) ++ic;
      else ADD_FAILURE() << "missing or out of order: " << wxString(name);
    }
  }

  AllOptions options;
  OptionsEditor* frame = nullptr;
  GBufferWindow* window = nullptr;
  wxListBox* available = nullptr;
  wxListBox* chosen = nullptr;
};

// Shown, each list is a whole number of rows high: the last row in view
// ends at the list's bottom edge, not cut in half; the lists stay at least
// the six character heights they are made with.
TEST_F(GBufferWindowTest, ListsShowWholeRows) {
  Make({100, 101});
  for (int i = 0; i < kOptionPanelCount; ++i) frame->ShowFoldPanel(i, i == 8);
  frame->SetSize(frame->GetSize().x, 600);
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return available->GetClientSize().y > 6 * window->GetCharHeight(); }, 2000))
      << available->GetClientSize().y;
  for (wxListBox* list : {available, chosen}) {
    if (list == chosen)
      for (int i = 0; i < 31; ++i) options.renderElements.push_back(102 + i);
    window->TransferDataToWindow();
    GuiTest::Pump();
    // Where each row in view starts, from the list's own hit test.
    const int client = list->GetClientSize().y;
    std::vector<int> starts;
    for (int y = 0; y < client; ++y)
      if (list->HitTest(wxPoint(2, y)) == static_cast<int>(starts.size())) starts.push_back(y);
    ASSERT_GE(starts.size(), 3u) << client;
    const double row = static_cast<double>(starts.back() - starts.front()) / static_cast<double>(starts.size() - 1);
    EXPECT_NEAR(client - starts.back(), row, 1.5) << "last row from " << starts.back() << " in " << client;
    EXPECT_GE(client, 6 * window->GetCharHeight());
  }
}

TEST_F(GBufferWindowTest, EmptyListShowsEveryNameAvailable) {
  Make({});
  EXPECT_EQ(available->GetCount(), 33u);
  EXPECT_EQ(available->GetString(0), "Atmosphere");
  EXPECT_EQ(available->GetString(32), "Sample Rate");
  EXPECT_EQ(chosen->GetCount(), 0u);
  EXPECT_FALSE(ZDepthShown());
  wxArrayInt selected;
  EXPECT_EQ(available->GetSelections(selected), 0);
  EXPECT_EQ(window->GetId(), 10014);
  GBufferWindow unbound;
  EXPECT_FALSE(unbound.Create(nullptr, frame));
}

TEST_F(GBufferWindowTest, AddAndRemoveKeepTheListsAndTheStoredOrder) {
  Make({126, 125});
  EXPECT_EQ(itemsOf(chosen), (std::vector<wxString>{nameOf(125), nameOf(126)}));

  // Adding appends in list order at the end; the chosen list shows table order.
  Move(available, {130, 117, 101}, GBufferWindow::ID_ADD);
  EXPECT_EQ(options.renderElements, (std::vector<int32_t>{126, 125, 101, 117, 130}));
  EXPECT_EQ(itemsOf(chosen), (std::vector<wxString>{nameOf(101), nameOf(117), nameOf(125), nameOf(126), nameOf(130)}));
  EXPECT_TRUE(ZDepthShown());
  ExpectPartition();

  // A name already chosen is no longer available, so it cannot come twice.
  EXPECT_EQ(available->FindString(nameOf(117)), wxNOT_FOUND);
  GuiTest::Click(window->FindWindow(GBufferWindow::ID_ADD));  // nothing selected
  EXPECT_EQ(options.renderElements, (std::vector<int32_t>{126, 125, 101, 117, 130}));

  // Remove with nothing selected leaves the order as it is.
  chosen->SetSelection(wxNOT_FOUND);
  GuiTest::Click(window->FindWindow(GBufferWindow::ID_REMOVE));
  EXPECT_EQ(options.renderElements, (std::vector<int32_t>{126, 125, 101, 117, 130}));

  // Removing rewrites the rest in table order; the z-depth row goes at once.
  Move(chosen, {117, 101}, GBufferWindow::ID_REMOVE);
  EXPECT_EQ(options.renderElements, (std::vector<int32_t>{125, 126, 130}));
  EXPECT_FALSE(ZDepthShown());
  ExpectPartition();
}

TEST_F(GBufferWindowTest, ZDepthRowAndIdsOutsideTheTable) {
  Make({99, 117, 133, 100, -1});
  EXPECT_EQ(itemsOf(chosen), (std::vector<wxString>{nameOf(100), nameOf(117)}));
  EXPECT_TRUE(ZDepthShown());
  ExpectPartition();

  // The z-depth row is bound to its fields.
  auto* black = dynamic_cast<wxFloatSpinCtrl*>(window->FindWindow(GBufferWindow::ID_ZDEPTH_BLACK));
  auto* clamp = dynamic_cast<wxCheckBox*>(window->FindWindow(GBufferWindow::ID_ZDEPTH_CLAMP));
  ASSERT_NE(black, nullptr);
  ASSERT_NE(clamp, nullptr);
  EXPECT_FLOAT_EQ(black->GetValue(), options.zDepthBlack);
  black->SetValue(-12.5f);
  clamp->SetValue(false);

  // The read-back drops what names no element.
  frame->TransferDataFromWindow();
  EXPECT_EQ(options.renderElements, (std::vector<int32_t>{100, 117}));
  EXPECT_FLOAT_EQ(options.zDepthBlack, -12.5f);
  EXPECT_EQ(options.zDepthClamp, 0);

  std::vector<int32_t> ids{1, 2};
  window->GetChosenChannels(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{100, 117}));
  for (int i = 0; i < kOptionPanelCount; ++i) frame->ShowFoldPanel(i, i == 8);
  frame->SetSize(frame->GetSize().x, window->GetBestSize().y + 120);
  GuiTest::PumpUntil([] { return false; }, 500);  // let the resized frame paint
  GuiTest::Screenshot(frame, "options_lmfb_channels_window");
}

}  // namespace
