// The render progress callback: counter thresholds, text lines, the closing
// line of a render, and the headless view that hosts without a window use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/render/progresscb.h"
#include "lumo/progressstage.h"

using namespace TavLumoCore;

namespace {

// A callback with a headless view whose sink is recorded.
struct Fixture {
  std::wstring sink;
  HeadlessProgressView *view = new HeadlessProgressView([this](const std::wstring &t) { sink += t; });
  ProgressCB progress{view};
  Fixture() { progress.createWindow(nullptr); }
};

std::string captureDebug(const std::function<void()> &f) {
  setenv("ORVANE_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  f();
  std::string out = testing::internal::GetCapturedStderr();
  unsetenv("ORVANE_DEBUG");
  return out;
}

}  // namespace

TEST(ProgressCB, CountersIgnoreStepsOfOnePercentOrLess) {
  Fixture f;
  struct Step {
    bool total;  // setTotal, else setCurrent
    int value;
    int expectTotal, expectCurrent;
  };
  const Step steps[] = {
      {true, 1000, 1000, 0},  // from 0 any positive total
      {true, 1005, 1000, 0},  // 5 is not more than 10
      {true, 1011, 1011, 0},
      {true, 500, 1011, 0},   // a shrinking total
      {false, 10, 1011, 0},   // 10 is not more than 10.11
      {false, 11, 1011, 11},
      {false, 5, 1011, 11},   // going back waits for reset
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.value);
    if (s.total)
      f.progress.setTotal(s.value);
    else
      f.progress.setCurrent(s.value);
    EXPECT_EQ(f.progress.getTotal(), s.expectTotal);
    EXPECT_EQ(f.progress.getCurrent(), s.expectCurrent);
    EXPECT_EQ(f.view->getGaugeRange(), s.expectTotal);
    EXPECT_EQ(f.view->getGaugeValue(), s.expectCurrent);
  }

  // With a total of exactly 1000 the threshold is 10 in single precision.
  ProgressCB plain;
  plain.setTotal(1000);
  plain.setCurrent(10);
  EXPECT_EQ(plain.getCurrent(), 0);
  plain.setCurrent(11);
  EXPECT_EQ(plain.getCurrent(), 11);

  f.progress.reset();
  EXPECT_EQ(f.progress.getTotal(), 0);
  EXPECT_EQ(f.progress.getCurrent(), 0);
  EXPECT_EQ(f.view->getGaugeValue(), 0);
  f.progress.setCurrent(5);
  EXPECT_EQ(f.progress.getCurrent(), 5);
}

TEST(ProgressCB, CountersTakeTheLargestOfConcurrentSteps) {
  ProgressCB progress;
  progress.setTotal(100000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&progress, t] {
      for (int i = 1; i <= 500; ++i) progress.setCurrent(i * 200 + t);
    });
  for (auto &th : threads) th.join();
  // Every accepted value grew by more than 1000, and the last steps are
  // within 1000 of the largest value offered.
  EXPECT_GT(progress.getCurrent(), 100003 - 1000 - 200);
  EXPECT_LE(progress.getCurrent(), 100003);
}

TEST(ProgressCB, PrintfEndsLinesOfTwoOrMoreCharacters) {
  struct Case {
    const char *text, *expect;
  };
  const Case cases[] = {{"a", "a"}, {"ab", "ab\n"}, {"ab\n", "ab\n"}, {"", ""}, {"\n", "\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f;
    f.progress.printf(3, 20000, "%s", c.text);
    EXPECT_EQ(f.view->getMessages(), std::wstring(c.expect, c.expect + std::strlen(c.expect)));
  }
  // At most 1023 characters, then the line end.
  Fixture f;
  const std::string longText(3000, 'x');
  f.progress.printf(0, 0, "%s", longText.c_str());
  EXPECT_EQ(f.view->getMessages(), std::wstring(1023, L'x') + L"\n");
  // The levelled operations go the same way.
  Fixture g;
  g.progress.logWarning("%d warnings", 2);
  g.progress.logInfo("%s", "done");
  EXPECT_EQ(g.view->getMessages(), L"2 warnings\ndone\n");
}

TEST(ProgressCB, TextsReachDebugOutputAndViewUnchanged) {
  Fixture f;
  const std::string debug = captureDebug([&] {
    f.progress.info("100% done %d %s\n");
    f.progress.message("caf\xc3\xa9 ");
  });
  EXPECT_EQ(debug, "100% done %d %s\ncaf\xc3\xa9 ");
  EXPECT_EQ(f.view->getMessages(), L"100% done %d %s\ncaf\u00e9 ");

  // A warning replaces the status line and leaves the message box alone.
  f.progress.warning("first");
  f.progress.warning("second");
  EXPECT_EQ(f.view->getStatusText(), L"second");
  EXPECT_EQ(f.view->getMessages(), L"100% done %d %s\ncaf\u00e9 ");

  const std::string exception = captureDebug([&] { f.progress.setException(7, "bad %s"); });
  EXPECT_EQ(exception, "SetException module= 7, desc = bad %s");
  EXPECT_EQ(f.view->getMessages(), L"100% done %d %s\ncaf\u00e9 Exception: bad %s\n");
}

TEST(ProgressCB, RenderDoneWritesTheClosingLine) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    Fixture f;
    f.progress.renderDone(0);
    f.progress.setAborted(0);
    EXPECT_EQ(f.progress.isDone(), 0);
    f.progress.logSequenceStart();
    f.progress.setTotal(200);
    f.progress.setCurrent(50);
    if (cancelled) f.progress.setAborted(1);
    EXPECT_EQ(f.progress.isAborted(), cancelled ? 1 : 0);
    EXPECT_EQ(f.progress.isAborted2(), cancelled ? 1 : 0);
    f.progress.renderDone(1);
    EXPECT_EQ(f.progress.isDone(), 1);
    const std::wstring closing = cancelled ? L"Render cancelled" : L"Render completed";
    const std::wstring banner = L"\n" + std::wstring(35, L'*') + L"\nBeginning render sequence\n";
    EXPECT_EQ(f.view->getMessages(), banner + closing);
    EXPECT_EQ(f.view->getStatusText(), closing);
    EXPECT_EQ(f.view->getGaugeValue(), cancelled ? 50 : 200);
    // The command line shows the closing line once, on a line of its own.
    EXPECT_EQ(f.sink, banner + closing + L"\n");
  }
  // A call with 0 writes nothing.
  Fixture f;
  f.progress.renderDone(0);
  EXPECT_EQ(f.view->getMessages(), L"");
  EXPECT_EQ(f.sink, L"");
}

TEST(ProgressCB, AFailedRenderClosesWithItsFirstExceptionAndTheNextStartsClean) {
  Fixture f;
  struct Case {
    std::vector<std::string> exceptions;
    std::string reason;  // given to setFailed
    std::wstring closing;
  };
  const Case cases[] = {
      {{"image output: the frame buffer cannot be allocated", "later: another"},
       "fallback",
       L"Render failed: image output: the frame buffer cannot be allocated"},
      {{}, "the renderer stopped", L"Render failed: the renderer stopped"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    f.sink.clear();
    f.progress.renderDone(0);
    f.progress.setAborted(0);
    EXPECT_FALSE(f.progress.hasFailed());
    for (const std::string &e : c.exceptions) f.progress.setException(0, e.c_str());
    f.progress.setFailed(c.reason);
    EXPECT_TRUE(f.progress.hasFailed());
    f.progress.renderDone(1);
    EXPECT_EQ(f.view->getStatusText(), c.closing);
    EXPECT_EQ(f.sink.find(L"Render completed"), std::wstring::npos) << f.sink;
    EXPECT_NE(f.sink.find(c.closing + L"\n"), std::wstring::npos) << f.sink;
  }
  // The next render starts without the failure; an abort wins over one.
  f.progress.renderDone(0);
  EXPECT_FALSE(f.progress.hasFailed());
  f.progress.renderDone(1);
  EXPECT_EQ(f.view->getStatusText(), L"Render completed");
  f.progress.renderDone(0);
  f.progress.setFailed("stopped");
  f.progress.setAborted(1);
  f.progress.renderDone(1);
  EXPECT_EQ(f.view->getStatusText(), L"Render cancelled");
}

TEST(ProgressCB, TheHeadlessViewWritesAStagesProgressInTenthsAtMost) {
  Fixture f;
  // Lines of the stage, in order, with their percentages.
  auto lines = [&](const std::wstring &stage) {
    std::vector<int> percents;
    const std::wstring head = stage + L": ";
    for (size_t at = f.sink.find(head); at != std::wstring::npos; at = f.sink.find(head, at + 1)) {
      const size_t end = f.sink.find(L"%\n", at);
      EXPECT_NE(end, std::wstring::npos);
      EXPECT_TRUE(at == 0 || f.sink[at - 1] == L'\n');  // a line of its own
      percents.push_back(std::stoi(f.sink.substr(at + head.size(), end - at - head.size())));
    }
    return percents;
  };
  // Without a stage the gauge writes nothing.
  f.progress.setTotal(20);
  for (int i = 1; i <= 20; ++i) f.progress.setCurrent(i);
  EXPECT_EQ(f.sink, L"");

  struct Stage {
    int stage;
    std::wstring name;
    int total;
  };
  for (const Stage &s : {Stage{LmUtils::kStageImage, L"Rendering image", 35},
                         Stage{LmUtils::kStageLightCache, L"Light cache", 1000},
                         Stage{LmUtils::kStageImage, L"Rendering image", 3}}) {
    SCOPED_TRACE(s.total);
    f.sink.clear();
    f.progress.setStage(s.stage);
    f.progress.reset();
    f.progress.setTotal(s.total);
    for (int i = 1; i <= s.total; ++i) f.progress.setCurrent(i);
    const std::vector<int> percents = lines(s.name);
    // At most one line a tenth, rising, the last in the last tenth (the
    // counters drop steps of 1 % or less, so the last unit may not show);
    // every tenth the gauge passed has its line when each step is more
    // than a tenth.
    ASSERT_FALSE(percents.empty()) << f.sink;
    EXPECT_LE(percents.size(), 10u);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i] / 10, percents[i - 1] / 10);
    EXPECT_GE(percents.back(), 90);
    if (s.total <= 10) {
      EXPECT_EQ(int(percents.size()), s.total);
    }
  }
  // The closing line ends the stage: filling the gauge writes no more.
  f.sink.clear();
  f.progress.setStage(LmUtils::kStageImage);
  f.progress.reset();
  f.progress.setTotal(100);
  f.progress.setCurrent(50);
  f.progress.renderDone(1);
  EXPECT_EQ(f.sink, L"Rendering image: 50%\nRender completed\n");
}

TEST(ProgressCB, ViewStaysSilentUntilCreated) {
  auto *view = new HeadlessProgressView([](const std::wstring &) { FAIL() << "nothing is written"; });
  ProgressCB progress(view);
  EXPECT_FALSE(progress.isWindowCreated());
  progress.info("early");
  progress.warning("early");
  progress.showWindow(true);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(view->getGaugeRange(), -1);
  EXPECT_EQ(view->getMessages(), L"");

  Fixture f;
  EXPECT_TRUE(f.progress.isWindowCreated());
  EXPECT_EQ(f.view->getGaugeRange(), 100);
  f.progress.showWindow(true);
  EXPECT_TRUE(f.view->isVisible());
  f.progress.showWindow(false);
  EXPECT_FALSE(f.view->isVisible());

  // Without a view only the debug output gets the texts.
  ProgressCB bare;
  bare.createWindow(nullptr);
  EXPECT_EQ(captureDebug([&] { bare.info("x"); }), "x");
}

TEST(ProgressCB, ViewTranslatesTheFixedTexts) {
  class German : public HeadlessProgressView {
   public:
    German() : HeadlessProgressView(nullptr) {}
    std::wstring translate(const wchar_t *english) override {
      return std::wstring(english) == L"Render completed" ? L"Fertig" : english;
    }
  };
  auto *view = new German;
  ProgressCB progress(view);
  progress.createWindow(nullptr);
  progress.renderDone(1);
  EXPECT_EQ(view->getStatusText(), L"Fertig");
}
