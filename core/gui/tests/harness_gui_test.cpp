// The window-test kit itself: posted events reach their handlers, dialogs are
// answered from the queue, an unexpected one fails the test without waiting,
// screenshots are checked, and a hanging test is ended by the watchdog.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "coregui/capture.h"
#include "guitest.h"
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

// Exercises the kit as a test would: real windows and dialogs are built, driven through GuiTest
// calls and read back. Expected dialog failures are provoked in free functions wrapped by
// EXPECT_NONFATAL_FAILURE, which keeps the enclosing test passing. The watchdog check runs this
// same executable again, filtered to a test that loops forever, and judges the child by its exit
// status and error output. The fixture adds only its suite name, on which that filter and the
// watchdog message depend.
class Harness : public GuiTest::Test {};

TEST_F(Harness, PostedEventsReachTheirHandlers) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Harness", wxDefaultPosition, wxSize(260, 120));
  auto* panel = new wxPanel(frame);
  auto* button = new wxButton(panel, wxID_ANY, "Press");
  // Without wxTE_PROCESS_ENTER the control sends no wxEVT_TEXT_ENTER.
  auto* text = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(button, 0, wxALL, 5);
  sizer->Add(text, 0, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  int clicks = 0;
  wxString typed, entered;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
  text->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) { typed = e.GetString(); });
  text->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent& e) { entered = e.GetString(); });
  frame->Show();
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); }));

  GuiTest::Click(button);
  GuiTest::Click(button);
  EXPECT_EQ(clicks, 2);
  GuiTest::Type(text, "12.5");
  EXPECT_EQ(typed, "12.5");
  EXPECT_EQ(text->GetValue(), "12.5");
  GuiTest::PressEnter(text);
  EXPECT_EQ(entered, "12.5");

  const fs::path shot = fs::path(GuiTest::ScreenshotDir()) / "harness.png";
  // A picture left by an earlier run would otherwise satisfy the load below.
  fs::remove(shot);
  EXPECT_TRUE(GuiTest::Screenshot(frame, "harness"));
  wxImage image;
  ASSERT_TRUE(image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(image.GetSize(), frame->GetSize());
  EXPECT_FALSE(wxIsImageBlank(image));
}

TEST_F(Harness, DialogsAreAnsweredFromTheQueueInOrder) {
  GuiTest::ExpectDialog(wxID_NO, nullptr, "First");
  // The cast holds only because of the queue order: this entry meets the second dialog, a
  // wxTextEntryDialog.
  GuiTest::ExpectDialog(wxID_OK, [](wxDialog& d) { static_cast<wxTextEntryDialog&>(d).SetValue("typed"); });
  wxMessageDialog first(nullptr, "Question", "First", wxYES_NO);
  EXPECT_EQ(first.ShowModal(), wxID_NO);
  wxTextEntryDialog second(nullptr, "Name", "Second");
  EXPECT_EQ(second.ShowModal(), wxID_OK);
  EXPECT_EQ(second.GetValue(), "typed");
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure, so a result other than wxID_CANCEL would add
// a second one and fail the caller.
void ShowAnUnexpectedDialog() {
  wxMessageDialog box(nullptr, "Nobody expects this", "Surprise", wxYES_NO);
  EXPECT_EQ(box.ShowModal(), wxID_CANCEL);
}

TEST_F(Harness, AnUnexpectedDialogFailsTheTestAndIsCancelled) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(ShowAnUnexpectedDialog(), "unexpected modal dialog \"Surprise\"");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The title mismatch must be the only failure: the queued wxID_OK is still expected as the answer.
void WrongTitle() {
  GuiTest::ExpectDialog(wxID_OK, nullptr, "Expected title");
  wxMessageDialog box(nullptr, "Text", "Other title", wxOK);
  EXPECT_EQ(box.ShowModal(), wxID_OK);
}

TEST_F(Harness, ADialogWithAnotherTitleFails) {
  EXPECT_NONFATAL_FAILURE(WrongTitle(), "where one titled \"Expected title\" was expected");
}

// Runs only inside the watchdog check below: it never ends by itself.
TEST_F(Harness, HangsForTheWatchdog) {
  if (!std::getenv("LUMO_GUI_HANG")) GTEST_SKIP() << "run by Harness.TheWatchdogEndsAHangingTest";
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(Harness, TheWatchdogEndsAHangingTest) {
  const fs::path scratch = fs::temp_directory_path() / ("guitest_watchdog_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const auto start = std::chrono::steady_clock::now();
  // The child must not inherit sharding: as shard 2 of 4 it would skip its single selected test,
  // which falls to shard 0. The outer timeout, 60 s and then a kill 5 s later, is a backstop.
  hostrun::Outcome r = hostrun::Run(self.string(), {"--gtest_filter=Harness.HangsForTheWatchdog"}, scratch,
                                    "timeout -k 5 60 env LUMO_GUI_HANG=1 LUMO_GUI_WATCHDOG=1 GTEST_TOTAL_SHARDS=1 "
                                    "GTEST_SHARD_INDEX=0");
  fs::remove_all(scratch);
  // Status 3 tells the watchdog's exit from that of timeout, which reports 124 when its limit
  // expires.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("watchdog: Harness.HangsForTheWatchdog ran longer than 1 s"), std::string::npos) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
