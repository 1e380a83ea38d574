// The render progress window as the progress callback drives it: controls,
// messages, status line and gauge, Cancel, and updates from render threads.
#include <gtest/gtest.h>
#include <wx/button.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coregui/progresswindow.h"
#include "guitest.h"

using TavLumoCore::ProgressCB;

namespace {

// Drives the window through ProgressCB, and in places through its own methods, then reads the
// controls back. SetUp makes only the C++ objects; the native window and its controls come with
// Create, so a test can also look at the state before it. The thread test sends updates from
// workers and pumps events on the main thread until they have arrived.
class ProgressWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    window = new ProgressWindow;
    progress = std::make_unique<ProgressCB>(window);
  }
  // The callback hands its window to the toolkit's deferred destroy; the
  // harness then finds no window of this test left.
  void TearDown() override {
    progress.reset();
    GuiTest::Pump();
    GuiTest::Test::TearDown();
  }
  void Create() {
    progress->createWindow(nullptr);
    ASSERT_TRUE(progress->isWindowCreated());
  }
  // Needs Create first: until then GetMessageBox returns null.
  wxString Log() const { return window->GetMessageBox()->GetValue(); }

  // Not deleted by the fixture: resetting progress is what disposes of it.
  ProgressWindow* window = nullptr;
  std::unique_ptr<ProgressCB> progress;
};

TEST_F(ProgressWindowTest, NothingBeforeCreateThenTheControlsOfTheDialog) {
  // Before the native window every update finds no control.
  EXPECT_EQ(window->getGaugeRange(), -1);
  // These calls must neither crash nor be kept for later: after Create the log is empty, the gauge
  // range is 100 and not 500, and the window is still hidden.
  progress->info("lost");
  progress->warning("lost");
  progress->setTotal(500);
  window->show(true);
  EXPECT_EQ(window->GetMessageBox(), nullptr);

  Create();
  EXPECT_EQ(window->getGaugeRange(), 100);
  EXPECT_EQ(window->GetTitle(), "Lumo -- Render Progress");
  EXPECT_EQ(window->GetName(), "ProgressWindow");
  EXPECT_FALSE(window->IsShown());
  struct Expected {
    int id;
    const char* name;
  };
  // The names are the toolkit's defaults for each control class, so they also show which kind of
  // control answers to the id.
  for (const Expected& e : {Expected{ID_PROGRESS_MESSAGES, "text"}, Expected{ID_PROGRESS_STATUS, "staticText"},
                            Expected{ID_PROGRESS_GAUGE, "gauge"}, Expected{ID_PROGRESS_CANCEL, "button"}}) {
    wxWindow* control = window->FindWindow(e.id);
    ASSERT_NE(control, nullptr) << e.id;
    EXPECT_EQ(control->GetName(), e.name) << e.id;
  }
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(window->GetStatusLine()->GetLabel().empty());
  EXPECT_EQ(window->GetGauge()->GetValue(), 0);
  EXPECT_EQ(window->FindWindow(ID_PROGRESS_CANCEL)->GetLabel(), "Cancel");
  // The bar takes the log's width less the button's.
  EXPECT_EQ(window->FindWindow(ID_PROGRESS_CANCEL)->GetSize().x + window->GetGauge()->GetSize().x, 256);
  EXPECT_EQ(window->GetMessageBox()->GetSize(), wxSize(256, 256));

  // The toolkit can make the class by its name (without a native window).
  std::unique_ptr<wxObject> made(wxCreateDynamicObject("ProgressWindow"));
  // Only borrowed: made keeps the ownership. The cast gives null if the name produced another
  // class.
  auto* byName = dynamic_cast<ProgressWindow*>(made.get());
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->getGaugeRange(), -1);
}

TEST_F(ProgressWindowTest, MessagesStatusGaugeAndCancel) {
  Create();
  progress->showWindow(true);
  EXPECT_TRUE(window->IsShown());

  window->appendMessage(L"first\n");
  window->appendMessage(L"second\n");
  EXPECT_EQ(Log(), "first\nsecond\n");
  // A long log stays scrolled to its last line.
  for (int i = 0; i < 60; ++i) progress->printf(0, 0, "line %d", i);
  GuiTest::Pump();
  wxTextCtrl* box = window->GetMessageBox();
  EXPECT_TRUE(Log().EndsWith("line 59\n"));
  EXPECT_EQ(box->GetInsertionPoint(), box->GetLastPosition());
  wxTextCoord column = 0, line = 0;
  ASSERT_TRUE(box->PositionToXY(box->GetLastPosition(), &column, &line));
  EXPECT_EQ(line, 62);

  progress->warning("Building light cache");
  EXPECT_EQ(window->GetStatusLine()->GetLabel(), "Building light cache");

  progress->setTotal(400);
  // The value is in units of the range, so 100 of 400 is a quarter of the bar.
  progress->setCurrent(100);
  EXPECT_EQ(window->getGaugeRange(), 400);
  EXPECT_EQ(window->GetGauge()->GetRange(), 400);
  EXPECT_EQ(window->GetGauge()->GetValue(), 100);
  // A value past the range is shown as a full bar.
  window->setGaugeValue(900);
  EXPECT_EQ(window->GetGauge()->GetValue(), 400);

  progress->renderDone(0);
  // The closing call chooses its text by the abort flag: "Render completed" here, "Render
  // cancelled" after the click on Cancel below.
  progress->renderDone(1);
  EXPECT_TRUE(Log().EndsWith("Render completed"));
  EXPECT_EQ(window->GetStatusLine()->GetLabel(), "Render completed");
  EXPECT_EQ(window->GetGauge()->GetValue(), 400);

  progress->renderDone(0);
  EXPECT_EQ(progress->isAborted(), 0);
  GuiTest::Click(window->FindWindow(ID_PROGRESS_CANCEL));
  EXPECT_EQ(progress->isAborted(), 1);
  EXPECT_TRUE(window->IsShown()) << "Cancel stops the render, not the window";
  progress->renderDone(1);
  EXPECT_EQ(window->GetStatusLine()->GetLabel(), "Render cancelled");

  progress->showWindow(false);
  EXPECT_FALSE(window->IsShown());
}

// Counts the toolkit's assertions while it lives (from any thread).
class AssertCounter {
 public:
  // wxSetAssertHandler returns the handler it replaces, which is kept for the destructor to put
  // back.
  AssertCounter() { previous = wxSetAssertHandler(&AssertCounter::Count); }
  ~AssertCounter() { wxSetAssertHandler(previous); }
  // A running total that is never reset, so a caller compares it with a value taken earlier.
  static int count() { return failures.load(); }

 private:
  // Static because the toolkit takes a plain function pointer. It only counts, so the code that
  // asserted carries on.
  static void Count(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++failures; }
  static inline std::atomic<int> failures{0};
  wxAssertHandler_t previous;
};

TEST_F(ProgressWindowTest, UpdatesFromFourThreadsAllArriveInEachThreadsOrder) {
  Create();
  progress->showWindow(true);
  GuiTest::Pump();
  AssertCounter asserts;
  const int before = AssertCounter::count();

  constexpr int kThreads = 4, kMessages = 150;
  // A starting gate: each worker spins until all four are running, so that their updates really
  // overlap.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; ready may be held by reference because the
    // threads are joined before it goes away.
    threads.emplace_back([this, t, &ready] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kMessages; ++i) {
        progress->printf(0, 0, "t%d m%d", t, i);
        if (i % 10 == 0) progress->warning(("thread " + std::to_string(t)).c_str());
        // Ranges and values crossing each other between threads.
        window->setGaugeRange(50 + (i + t) % 100);
        // Values run from 0 to 159 and ranges from 50 to 149, so some values exceed their range:
        // thread 0 at i = 20 sets range 70 and value 140.
        window->setGaugeValue((i * 7 + t) % 160);
        if (t == 0 && i == kMessages / 2) progress->showWindow(true);
      }
    });
  }
  // The main thread handles no events while it joins, so an update that waited for the window
  // would hang here.
  for (std::thread& thread : threads) thread.join();
  const int expectedLines = kThreads * kMessages;
  // 600 messages, each ending in a newline, make 601 lines with the empty last one, hence more
  // than 600.
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return window->GetMessageBox()->GetNumberOfLines() > expectedLines; }))
      << "lines: " << window->GetMessageBox()->GetNumberOfLines();
  // The line count vouches for the log alone; status and gauge updates may still be queued.
  GuiTest::Pump();

  // The message number due next from each thread. Threads may interleave freely, but each one's
  // own numbers must rise by one from 0.
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(Log().ToStdString());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    // Also shows that no line was torn or mixed with another, and that the warnings went to the
    // status line and not into the log.
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d m%d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
    ++count;
  }
  EXPECT_EQ(count, expectedLines);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kMessages) << t;
  // Which thread's warning came last is not determined, so only the common prefix is checked.
  EXPECT_TRUE(window->GetStatusLine()->GetLabel().StartsWith("thread "));
  EXPECT_LE(window->GetGauge()->GetValue(), window->GetGauge()->GetRange());
  EXPECT_EQ(AssertCounter::count(), before) << "the toolkit asserted";
}

TEST_F(ProgressWindowTest, Screenshot) {
  Create();
  progress->logSequenceStart();
  progress->info("Preparing scene\n");
  progress->info("Building light cache\n");
  progress->info("Rendering image\n");
  progress->warning("Rendering image: 40%");
  progress->setTotal(100);
  // 40 of 100 makes the bar agree with the 40% in the status text.
  progress->setCurrent(40);
  progress->showWindow(true);
  EXPECT_TRUE(GuiTest::Screenshot(window, "progress_window"));
}

}  // namespace
