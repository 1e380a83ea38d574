// The render-node dialog: the grid over the list, add, remove, resolve, and
// OK against Cancel. Host names are never looked up here: a test resolver
// answers for them; dotted addresses need no look-up.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/textdlg.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "coregui/drsettings.h"
#include "guitest.h"

using TavLumoCore::DRHostEntry;
using TavLumoCore::DRHostList;

namespace {

// A list in a form that compares and prints.
std::vector<std::pair<std::wstring, bool>> Entries(const DRHostList& list) {
  std::vector<std::pair<std::wstring, bool>> out;
  // Keeps the list's order, so a comparison also fails when entries only changed places.
  for (const DRHostEntry& e : list) out.emplace_back(e.host, e.enabled);
  return out;
}

// The resolver is set on the dialog class and so would serve every dialog opened later; each test
// ends by dropping it.
class DRSettings : public GuiTest::Test {
 protected:
  void TearDown() override {
    wxDRSettingsDialog::SetResolver(nullptr);
    // The base version has to be called here, as it checks for dialogs left unshown and destroys
    // open windows.
    GuiTest::Test::TearDown();
  }
};

wxGrid* Grid(wxDialog& dialog) { return dynamic_cast<wxGrid*>(dialog.FindWindow(wxDRSettingsDialog::ID_GRID)); }

void Press(wxDialog& dialog, int id) {
  wxWindow* button = dialog.FindWindow(id);
  ASSERT_NE(button, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  // The handler runs before this returns. For "Add server" that includes the whole host text
  // dialog, opened and answered from the queue inside the call.
  button->ProcessWindowEvent(click);
}

// The host text dialog of "Add server" answers `answer` with `text` typed.
void ExpectHostText(int answer, const wxString& text) {
  // The title part is not contained in the main dialog's title, "Lumo Distributed Rendering
  // Settings", so an answer that meets the wrong dialog fails the test.
  GuiTest::ExpectDialog(
      answer,
      [text](wxDialog& dialog) {
        // The text is captured by value because this runs long after ExpectHostText has returned.
        auto* ask = dynamic_cast<wxTextEntryDialog*>(&dialog);
        ASSERT_NE(ask, nullptr);
        ask->SetValue(text);
      },
      "Lumo DR Settings");
}

// One enabled host name and one disabled dotted address, so both kinds of host and both states of
// the box are covered.
const DRHostList kTwo = {{L"rendernode-07", true}, {L"127.0.0.2", false}};

TEST_F(DRSettings, OpensTheListAsRowsAndOkGivesItBackUnchanged) {
  GuiTest::ExpectDialog(
      wxID_OK,
      [](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetName(), "wxDRSettingsDialog");
        EXPECT_EQ(dialog.GetParent(), nullptr);
        EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"wxDRSettingsDialog");
        wxGrid* grid = Grid(dialog);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->GetNumberRows(), 2);
        ASSERT_EQ(grid->GetNumberCols(), 4);
        // The first column is the enabled box, with "1" for set and an empty text for cleared.
        EXPECT_EQ(grid->GetCellValue(0, 0), "1");
        EXPECT_EQ(grid->GetCellValue(1, 0), "");
        EXPECT_EQ(grid->GetCellValue(0, 1), "rendernode-07");
        EXPECT_EQ(grid->GetCellValue(1, 1), "127.0.0.2");
        // Address and status stay blank on opening; addresses are filled in only by Resolve.
        for (int row = 0; row < 2; ++row) {
          EXPECT_EQ(grid->GetCellValue(row, 2), "");
          EXPECT_EQ(grid->GetCellValue(row, 3), "");
        }
        EXPECT_EQ(grid->GetColLabelValue(1), "Server name");
        EXPECT_EQ(grid->GetColLabelValue(2), "IP address");
        EXPECT_EQ(grid->GetColLabelValue(3), "Status");
        EXPECT_EQ(grid->GetRowLabelSize(), 0);
        // The server name cannot be edited in the grid, while the enabled box can.
        EXPECT_TRUE(grid->IsReadOnly(0, 1));
        EXPECT_FALSE(grid->IsReadOnly(0, 0));
        // Room for ten rows although the list has two.
        EXPECT_GT(grid->GetMinSize().y, 10 * grid->GetDefaultRowSize());
        EXPECT_FALSE(dialog.FindWindow(wxDRSettingsDialog::ID_FIND_SERVERS)->IsEnabled());
        EXPECT_TRUE(dialog.FindWindow(wxDRSettingsDialog::ID_ADD_SERVER)->IsEnabled());
      },
      "Lumo Distributed Rendering Settings");
  DRHostList list = kTwo;
  EXPECT_TRUE(TavLumoCore::showDRSettingsDialog(list));
  EXPECT_EQ(Entries(list), Entries(kTwo));
}

TEST_F(DRSettings, RemovingTwoNonAdjacentRowsKeepsTheOthersInOrder) {
  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) {
    wxGrid* grid = Grid(dialog);
    grid->SelectRow(1);
    // The second argument adds the row to the selection instead of replacing it.
    grid->SelectRow(3, true);
    Press(dialog, wxDRSettingsDialog::ID_REMOVE_SERVER);
    EXPECT_EQ(grid->GetNumberRows(), 3);
    // Without a selection nothing goes.
    grid->ClearSelection();
    Press(dialog, wxDRSettingsDialog::ID_REMOVE_SERVER);
    EXPECT_EQ(grid->GetNumberRows(), 3);
  });
  DRHostList list = {{L"127.0.0.1", true}, {L"127.0.0.2", false}, {L"127.0.0.3", true}, {L"127.0.0.4", true},
                     {L"127.0.0.5", false}};
  EXPECT_TRUE(TavLumoCore::showDRSettingsDialog(list));
  EXPECT_EQ(Entries(list), Entries({{L"127.0.0.1", true}, {L"127.0.0.3", true}, {L"127.0.0.5", false}}));
}

TEST_F(DRSettings, AddedNameIsANewEnabledEntryAtTheEnd) {
  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) {
    Press(dialog, wxDRSettingsDialog::ID_ADD_SERVER);  // "127.0.0.9"
    Press(dialog, wxDRSettingsDialog::ID_ADD_SERVER);  // empty: no row
    Press(dialog, wxDRSettingsDialog::ID_ADD_SERVER);  // cancelled: no row
    EXPECT_EQ(Grid(dialog)->GetNumberRows(), 3);
  });
  // Queued after the main dialog and in the order of the three presses: the main dialog takes its
  // answer first, and the text dialogs open while its lambda runs.
  ExpectHostText(wxID_OK, " 127.0.0.9");
  ExpectHostText(wxID_OK, "");
  ExpectHostText(wxID_CANCEL, "127.0.0.10");
  DRHostList list = kTwo;
  EXPECT_TRUE(TavLumoCore::showDRSettingsDialog(list));
  DRHostList expected = kTwo;
  expected.push_back({L" 127.0.0.9", true});  // kept as typed
  EXPECT_EQ(Entries(list), Entries(expected));
}

TEST_F(DRSettings, CancelWritesNothingAndAClearedBoxGivesADisabledEntry) {
  GuiTest::ExpectDialog(wxID_CANCEL, [](wxDialog& dialog) {
    // These changes touch the grid alone. The caller's list is written only on OK, so after Cancel
    // it still equals what was passed.
    Grid(dialog)->SelectRow(0);
    Press(dialog, wxDRSettingsDialog::ID_REMOVE_SERVER);
    Press(dialog, wxDRSettingsDialog::ID_ADD_SERVER);
    Grid(dialog)->SetCellValue(0, 0, "");
  });
  ExpectHostText(wxID_OK, "127.0.0.9");
  DRHostList list = kTwo;
  EXPECT_FALSE(TavLumoCore::showDRSettingsDialog(list));
  EXPECT_EQ(Entries(list), Entries(kTwo));

  // The same list is used again, as the cancelled dialog left it unchanged. Clearing the box keeps
  // the entry and only disables it.
  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) { Grid(dialog)->SetCellValue(0, 0, ""); });
  EXPECT_TRUE(TavLumoCore::showDRSettingsDialog(list));
  EXPECT_EQ(Entries(list), Entries({{L"rendernode-07", false}, {L"127.0.0.2", false}}));

  // An empty list opens as an empty grid and stays empty.
  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& dialog) { EXPECT_EQ(Grid(dialog)->GetNumberRows(), 0); });
  DRHostList none;
  EXPECT_TRUE(TavLumoCore::showDRSettingsDialog(none));
  EXPECT_TRUE(none.empty());
}

// A resolver that answers host names only when the test lets it, and
// records what it was asked on which thread. Its state is shared with the
// look-up threads, which may outlive the test.
class GatedResolver {
 public:
  GatedResolver() {
    // The resolver captures this copy of the pointer and not the object itself, so a look-up
    // thread still has a valid state after the test's GatedResolver is gone.
    std::shared_ptr<State> state = m_state;
    wxDRSettingsDialog::SetResolver([state](const std::wstring& host) {
      std::unique_lock<std::mutex> lock(state->mutex);
      // Recorded before the wait, so a question counts as asked while its answer is still held
      // back.
      state->asked.push_back(host);
      state->threads.push_back(std::this_thread::get_id());
      // The wait releases the mutex, so the test can open the gate or read the records meanwhile.
      // The condition also lets a thread pass that arrives after the gate was opened.
      state->wake.wait(lock, [&] { return state->open; });
      ++state->answered;
      // An empty answer means that the name did not resolve.
      return host == L"rendernode-07" ? std::wstring(L"127.0.0.7") : std::wstring();
    });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->open = true;
    // Wakes every waiting thread, as more than one look-up may be held. The gate is not closed
    // again, so later questions are answered at once.
    m_state->wake.notify_all();
  }
  int Answered() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->answered;
  }
  std::vector<std::wstring> Asked() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Returns a copy made under the lock, because a look-up thread may still be adding to the
    // list.
    return m_state->asked;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->threads;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    int answered = 0;
    std::vector<std::wstring> asked;
    std::vector<std::thread::id> threads;
  };
  // Made before the constructor's body runs, which already needs it for the resolver.
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST_F(DRSettings, ResolveShowsDottedAddressesAtOnceAndLooksNamesUpOffTheUiThread) {
  GatedResolver resolver;
  // One name appears twice and one is unknown to the resolver, next to a dotted address.
  DRHostList list = {{L"rendernode-07", true}, {L"127.0.0.2", false}, {L"nowhere-node", true},
                     {L"rendernode-07", false}};
  auto* dialog = new wxDRSettingsDialog(nullptr, list, wxID_ANY, "Resolve");
  wxGrid* grid = dialog->GetGrid();
  // A mark that shows whether a failed look-up overwrites the cell.
  grid->SetCellValue(2, 2, "kept");
  Press(*dialog, wxDRSettingsDialog::ID_RESOLVE_SERVERS);
  // The UI thread is free while the names wait for the name service.
  EXPECT_EQ(grid->GetCellValue(1, 2), "127.0.0.2");
  EXPECT_EQ(grid->GetCellValue(0, 2), "");
  // One press counts as one pending look-up, although three names are to be asked.
  EXPECT_EQ(dialog->GetPendingLookups(), 1);
  resolver.Open();
  // The count falls only while events are pumped, so a plain sleep here would not do.
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return dialog->GetPendingLookups() == 0; }));
  // The names are asked in row order, the repeated one again each time; the dotted address never
  // reaches the resolver.
  EXPECT_EQ(resolver.Asked(), (std::vector<std::wstring>{L"rendernode-07", L"nowhere-node", L"rendernode-07"}));
  for (const std::thread::id& id : resolver.Threads()) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(grid->GetCellValue(0, 2), "127.0.0.7");
  EXPECT_EQ(grid->GetCellValue(3, 2), "127.0.0.7");
  EXPECT_EQ(grid->GetCellValue(2, 2), "kept");  // did not resolve
  EXPECT_EQ(Entries(dialog->readGrid()), Entries(list));          // addresses are not part of the list
  dialog->Show();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return dialog->IsShownOnScreen(); }));
  GuiTest::Screenshot(dialog, "drsettings");
  dialog->Destroy();
}

TEST_F(DRSettings, AnAnswerAfterTheDialogHasGoneIsDropped) {
  GatedResolver resolver;
  auto* dialog = new wxDRSettingsDialog(nullptr, kTwo, wxID_ANY, "Resolve");
  // Of the two entries only rendernode-07 is a name, so a single question is held at the gate.
  Press(*dialog, wxDRSettingsDialog::ID_RESOLVE_SERVERS);
  dialog->Destroy();
  // Destroy only schedules the deletion of a top-level window. Pumping until none is left makes
  // sure that the dialog is gone before the gate opens.
  ASSERT_TRUE(GuiTest::PumpUntil([] { return wxTopLevelWindows.empty(); }));
  resolver.Open();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return resolver.Answered() == 1; }));
  // Let the answer reach the UI thread, where it finds no dialog.
  for (int i = 0; i < 20; ++i) {
    // The resolver counts an answer just before returning it, so the answer may still be on its
    // way. Twenty turns of at least 5 ms give it about 100 ms to arrive.
    GuiTest::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace
