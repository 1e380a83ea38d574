// The render node's console progress callback: what reaches the stream and
// the debug output, the counters and flags, and whole lines from threads
// that write at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debugoutput.h"
#include "slave/streamprogresscb.h"

using namespace Farmhand;
using testsupport::debugOutputOf;

namespace {

// Drives StreamProgressCB against a string stream and compares the complete text it leaves there.
// Every test gets a new fixture, so text, counters and flags start afresh; within a test,
// out.str("") empties the stream between steps while the callback keeps its flags. Where the debug
// output matters, the call is wrapped in debugOutputOf and the returned text is compared
// separately, because the two outputs differ in length limit and content.
class StreamProgress : public ::testing::Test {
 protected:
  std::ostringstream out;
  // Declared after the stream it is built on: members are initialised in order of declaration and
  // destroyed in reverse.
  StreamProgressCB progress{out};
};

TEST_F(StreamProgress, EveryTextEndsWithOneLineEnd) {
  // A text that already has a line end gets no second one, even with blanks behind it; an empty
  // text still gives a line.
  const struct {
    const char *in, *out;
  } cases[] = {
      {"plain", "plain\n"},
      {"ended\n", "ended\n"},
      {"windows\r\n", "windows\r\n"},
      {"trailing blanks\n  ", "trailing blanks\n  "},
      {"stop.", "stop.\n"},
      {"", "\n"},
  };
  for (const auto &c : cases) {
    out.str("");
    progress.warning(c.in);
    EXPECT_EQ(out.str(), c.out) << "warning " << c.in;
    out.str("");
    progress.message(c.in);
    EXPECT_EQ(out.str(), c.out) << "message " << c.in;
    out.str("");
    progress.printf(7, 123, "%s", c.in);
    EXPECT_EQ(out.str(), c.out) << "printf " << c.in;
  }
  out.str("");
  // A null text counts as an empty one.
  progress.warning(nullptr);
  EXPECT_EQ(out.str(), "\n");

  // The text and one line end go to the debug output too; information never
  // goes anywhere.
  out.str("");
  EXPECT_EQ(debugOutputOf([&] { progress.warning("to both"); }), "to both\n");
  EXPECT_EQ(debugOutputOf([&] { progress.info("information"); }), "");
  // Also shows that info() above added nothing to the stream.
  EXPECT_EQ(out.str(), "to both\n");
}

TEST_F(StreamProgress, PrintfFormatsAndKeeps1023Characters) {
  progress.printf(0, 0, "%d buckets of %s", 12, "the frame");
  EXPECT_EQ(out.str(), "12 buckets of the frame\n");

  out.str("");
  const std::string longText(1500, 'x');
  std::string debug = debugOutputOf([&] { progress.printf(0, 0, "%s", longText.c_str()); });
  // The cut comes before the line end is added: 1500 characters leave 1023 and a line end, 1024 in
  // all.
  EXPECT_EQ(out.str(), std::string(1023, 'x') + "\n");
  EXPECT_EQ(debug, std::string(511, 'x')) << "the debug output keeps 511 characters";

  // The levelled operations reach the stream through printf.
  out.str("");
  // This text brings its own line end and the next two do not, yet each fills exactly one line.
  progress.logWarning("[%s] missing %d\n", "TexBitmap", 2);
  progress.logInfo("loaded");
  progress.logDebug("detail");
  EXPECT_EQ(out.str(), "[TexBitmap] missing 2\nloaded\ndetail\n");
}

TEST_F(StreamProgress, RenderDoneWritesTheOutcome) {
  progress.renderDone(0);
  EXPECT_EQ(progress.isDone(), 0);
  EXPECT_EQ(out.str(), "");
  progress.renderDone(1);
  EXPECT_EQ(progress.isDone(), 1);
  EXPECT_EQ(out.str(), "Render completed\n");
  out.str("");
  progress.setAborted(1);
  EXPECT_EQ(progress.isAborted(), 1);
  EXPECT_EQ(progress.isAborted2(), 1);
  progress.renderDone(1);
  EXPECT_EQ(out.str(), "Render cancelled\n");
  out.str("");
  // The aborted flag is still set here, but an argument of 0 clears the done flag and writes
  // nothing.
  progress.renderDone(0);
  EXPECT_EQ(progress.isDone(), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(StreamProgress, ExceptionsShowTheModuleOnlyInTheDebugOutput) {
  const std::string debug = debugOutputOf([&] { progress.setException(3, "bad geometry"); });
  EXPECT_EQ(out.str(), "an exception occurred - bad geometry\n");
  EXPECT_EQ(debug, "SetException module= 3, desc = bad geometry\n");
  out.str("");
  progress.setException(4, nullptr);
  EXPECT_EQ(out.str(), "an exception occurred - \n");
}

TEST_F(StreamProgress, CountersKeepEveryValue) {
  EXPECT_EQ(progress.canShowProgress(), 1);
  EXPECT_EQ(progress.canShowMessages(), 1);
  EXPECT_EQ(progress.getTotal(), 0);
  EXPECT_EQ(progress.isDone(), 0);
  progress.setTotal(100);
  // A smaller value replaces a larger one: 100 then 40 reads back as 40, neither the maximum nor
  // the sum.
  progress.setTotal(40);
  progress.setCurrent(30);
  progress.setCurrent(2);
  EXPECT_EQ(progress.getTotal(), 40);
  EXPECT_EQ(progress.getCurrent(), 2);
  progress.reset();
  EXPECT_EQ(progress.getTotal(), 0);
  EXPECT_EQ(progress.getCurrent(), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(StreamProgress, LinesOfThreadsWritingAtOnceStayWhole) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      // Each thread repeats a letter of its own 40 times, so a mixed line shows by its length or
      // by a second letter.
      const std::string text(40, char('a' + t));
      for (int i = 0; i < kLines; ++i) {
        if (i % 2)
          progress.printf(0, 0, "%s", text.c_str());
        else
          progress.warning(text.c_str());
        // Changes the counter and flag while other threads write; their final values depend on
        // timing and are not checked.
        progress.setCurrent(i);
        progress.setAborted(i & 1);
      }
    });
  // All writers have to be finished before the stream is read.
  for (std::thread &t : threads) t.join();
  std::istringstream in(out.str());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 40u) << line;
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    ++count;
  }
  // 4 threads with 200 lines each give 800; a lost line would pass the checks in the loop and
  // shows only here.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
