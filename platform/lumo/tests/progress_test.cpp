/*
 * Checks how the progress callback classes turn log calls into leveled text. One test double
 * overrides the virtual interface and records what arrives at printf, so the log helpers of the
 * base class can be judged by their output alone. A second one derives from BasicProgressCallback
 * and collects what reaches onText, which shows the counters, flags and text routing of that
 * class. Each test builds its own callback objects, so no recorded state carries over between
 * tests.
 */
#include "lumo/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/errorcode.h"

using namespace LmUtils;

namespace {

// Records what reaches printf: module, level, format and the formatted text.
class RecordingCallback : public ProgressCallback {
 public:
  struct Call {
    int module;
    int level;
    std::string format;
    std::string text;
  };
  int canShowProgress() override { return 1; }
  int canShowMessages() override { return 1; }
  void setTotal(int) override {}
  int getTotal() override { return 0; }
  void setCurrent(int) override {}
  int getCurrent() override { return 0; }
  void info(const char *) override {}
  void warning(const char *) override {}
  int isAborted() override { return 0; }
  int isAborted2() override { return 0; }
  void setAborted(int) override {}
  void message(const char *) override {}
  // Expands the variadic arguments the way a real sink would. The 4096-byte buffer is well above
  // the 511 characters expected from the log helpers, so a cut seen in a test comes from the
  // helper and not from this recorder.
  void printf(int module, int level, const char *format, ...) override {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Both strings are copied into the Call, since text lives on this stack frame and format
    // belongs to the caller.
    calls.push_back({module, level, format, text});
  }
  void setException(int, const char *) override {}
  void reset() override {}

  std::vector<Call> calls;
};

}  // namespace

TEST(ProgressCallback, LevelledOperationsPassTheTextAtTheirLevel) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // drive all four helpers.
    int (*op)(ProgressCallback &, const char *, int);
    int level;
  } cases[] = {
      {"logDebug", [](ProgressCallback &p, const char *f, int v) { return p.logDebug(f, v); }, 39999},
      {"logWarning", [](ProgressCallback &p, const char *f, int v) { return p.logWarning(f, v); }, 19999},
      {"logError", [](ProgressCallback &p, const char *f, int v) { return p.logError(f, v); }, 9999},
      {"logInfo", [](ProgressCallback &p, const char *f, int v) { return p.logInfo(f, v); }, 20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback cb;
    int n = c.op(cb, "%d plugin(s) loaded successfully\n", 3);
    // ASSERT rather than EXPECT, because the lines below index calls[0] and must not run on an
    // empty vector.
    ASSERT_EQ(cb.calls.size(), 1u);
    EXPECT_EQ(cb.calls[0].module, 0);
    EXPECT_EQ(cb.calls[0].level, c.level);
    // A "%s" format shows the helper had already expanded the text, so 3 is in the string before
    // printf sees it.
    EXPECT_EQ(cb.calls[0].format, "%s");
    EXPECT_EQ(cb.calls[0].text, "3 plugin(s) loaded successfully\n");
    EXPECT_EQ(n, int(cb.calls[0].text.size()));
  }
}

TEST(ProgressCallback, LevelledTextIsCutAt511CharactersAndPercentSignsSurvive) {
  RecordingCallback cb;
  std::string longText(600, 'x');
  cb.logWarning("%s", longText.c_str());
  // If the finished text were passed on as a format, "% d" in "100% done" would be read as a
  // conversion.
  cb.logDebug("%s", "100% done");
  ASSERT_EQ(cb.calls.size(), 2u);
  EXPECT_EQ(cb.calls[0].text, std::string(511, 'x'));
  EXPECT_EQ(cb.calls[1].text, "100% done");
}

TEST(ProgressCallback, ErrorCodeTextGoesOutAtLevelZeroAndLogEndDoesNothing) {
  RecordingCallback cb;
  ErrorCode e = ErrorCode::make("render", "host not found");
  e.append(ErrorCode::make(nullptr, "timeout"));
  cb.logErrorCode(e);
  // A default-constructed ErrorCode still produces a call, with the text "No error".
  cb.logErrorCode(ErrorCode());
  cb.logEnd();
  ASSERT_EQ(cb.calls.size(), 2u);
  EXPECT_EQ(cb.calls[0].level, 0);
  EXPECT_EQ(cb.calls[0].text, "[render] host not found\ntimeout");
  EXPECT_EQ(cb.calls[1].text, "No error");
}

namespace {
class CapturingBasic : public BasicProgressCallback {
 public:
  std::vector<std::pair<int, std::string>> lines;

 protected:
  void onText(int level, const char *text) override { lines.emplace_back(level, text); }
};
}  // namespace

TEST(BasicProgressCallback, KeepsCountersFlagsAndRoutesTexts) {
  CapturingBasic cb;
  EXPECT_EQ(cb.canShowProgress(), 1);
  EXPECT_EQ(cb.canShowMessages(), 1);
  // With nothing set yet, the callback already counts as done.
  EXPECT_EQ(cb.isDone(), 1);
  cb.setTotal(1000);
  cb.setCurrent(10);
  cb.setCurrent(5);  // stored as given, also when smaller
  EXPECT_EQ(cb.getTotal(), 1000);
  EXPECT_EQ(cb.getCurrent(), 5);
  cb.reset();
  EXPECT_EQ(cb.getTotal(), 0);
  EXPECT_EQ(cb.getCurrent(), 0);

  EXPECT_EQ(cb.isAborted(), 0);
  cb.setAborted(1);
  EXPECT_EQ(cb.isAborted(), 1);
  EXPECT_EQ(cb.isAborted2(), 1);

  cb.info("i");
  cb.warning("w");
  cb.message("m");
  cb.logError("e%d", 1);
  cb.setException(3, "boom");
  std::string big(2000, 'y');
  cb.printf(0, kLevelProgress, "%s", big.c_str());
  ASSERT_EQ(cb.lines.size(), 6u);
  EXPECT_EQ(cb.lines[0], std::make_pair(int(kLevelInfo), std::string("i")));
  EXPECT_EQ(cb.lines[1], std::make_pair(int(kLevelWarning), std::string("w")));
  EXPECT_EQ(cb.lines[2], std::make_pair(int(kLevelInfo), std::string("m")));
  EXPECT_EQ(cb.lines[3], std::make_pair(int(kLevelError), std::string("e1")));
  EXPECT_EQ(cb.lines[4], std::make_pair(int(kLevelError), std::string("Exception: boom\n")));
  // 2000 characters go in and 1023 come out, so direct printf calls have a higher limit than the
  // 511 of the log helpers.
  EXPECT_EQ(cb.lines[5].second.size(), 1023u);
  EXPECT_EQ(cb.getExceptionCount(), 1);
}
