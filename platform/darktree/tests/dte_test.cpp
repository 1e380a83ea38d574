// The shader engine through its C-style interface: set-up, the shader
// reader, evaluation with tweaks, injected failures and the call log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "darktree/dte.h"

namespace {

// Filled by hook() while it is installed; the set-up test clears it before the call whose lines it
// checks.
std::vector<std::string> gHookLines;
void hook(const char *category, const char *text) { gHookLines.push_back(std::string(category) + ": " + text); }

// mkdtemp writes the made name over the six X, so the template is a writable array. If it fails,
// the files go to /tmp itself.
std::string tempDir() {
  char tmpl[] = "/tmp/dte_testXXXXXX";
  const char *d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

std::string writeFile(const std::string &dir, const std::string &name, const std::string &text) {
  const std::string path = dir + "/" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // Load opens the path.
  std::ofstream(path) << text;
  return path;
}

// The engine set up once for the process (the set-up test may have done it).
void ensureStarted() {
  ASSERT_TRUE(DTE_IsReady());
  // The result is ignored because a second call in the process answers false. That way a test
  // works alone or after others.
  DTE_AddComponents(DTE_TEST_COMPONENTS);
  DTE_CompleteInit();
}

DTE_EvalRecord record(int channel, float u = 0, float v = 0, float w = 0) {
  DTE_EvalRecord r{};
  r.uvw[0] = u, r.uvw[1] = v, r.uvw[2] = w;
  r.normal[2] = 1;
  r.channel = channel;
  return r;
}

struct InstanceDeleter {
  void operator()(DTE_Instance *i) const { DTE_DeleteInstance(i); }
};
using Instance = std::unique_ptr<DTE_Instance, InstanceDeleter>;

// Writes the text over one shared file and loads it into a new one-thread instance. Load keeps no
// tie to the file, so the next call may overwrite it. When creation is refused the result is null
// and ok stays untouched.
Instance loaded(const std::string &text, bool *ok = nullptr) {
  static const std::string dir = tempDir();
  const std::string path = writeFile(dir, "shader.dsts", text);
  Instance inst(DTE_CreateInstance(1, 0));
  if (!inst) return inst;
  const bool r = inst->Load(path.c_str());
  if (ok) *ok = r;
  return inst;
}

// Must run before ensureStarted() in the same process: the set-up state is process-wide and cannot
// be undone, so the null instance and the first successful DTE_AddComponents can be seen just
// once. The failing calls come first since they leave the engine open to set-up.
TEST(DteEngine, SetUpOnceFromTheRegularFilesOfTheFolder) {
  DTE_SetLogHook(hook);
  ASSERT_TRUE(DTE_IsReady());
  const std::string empty = tempDir();
  EXPECT_FALSE(DTE_AddComponents((empty + "/missing").c_str()));
  EXPECT_FALSE(DTE_AddComponents(empty.c_str()));  // no files
  EXPECT_EQ(DTE_CreateInstance(1, 0), nullptr);     // not set up yet
  gHookLines.clear();
  ASSERT_TRUE(DTE_AddComponents(DTE_TEST_COMPONENTS));
  ASSERT_EQ(gHookLines.size(), 1u);
  EXPECT_EQ(gHookLines[0], std::string("DTE Component Library: ADDED - ") + DTE_TEST_COMPONENTS + "/procedural.dtc");
  DTE_CompleteInit();
  EXPECT_FALSE(DTE_AddComponents(DTE_TEST_COMPONENTS));  // already set up
  Instance inst(DTE_CreateInstance(4, 0));
  EXPECT_NE(inst, nullptr);
  EXPECT_EQ(DTE_CreateInstance(0, 0), nullptr);
  DTE_SetLogHook(nullptr);
}

// A refused text must also leave type 0. `channel 3 0,5` fails since the number ends at the comma,
// and `channel 0 1 2` since a channel takes one number or three.
TEST(DteShader, KindsAndMalformedFiles) {
  ensureStarted();
  struct Case {
    const char *text;
    bool loads;
    int type;
  } cases[] = {
      {"kind shader\nchannel 0 1 0.5 0.25\n", true, 4},
      {"# a colour\nkind color\n", true, 1},
      {"kind scalar\n", true, 2},
      {"kind bump\n", true, 3},
      {"channel 3 1\n", false, 0},                 // no kind
      {"kind wood\n", false, 0},                   // unknown kind
      {"kind shader\nchannel 32 1\n", false, 0},   // channel out of range
      {"kind shader\nchannel 3 0,5\n", false, 0},  // a decimal comma
      {"kind shader\nchannel 0 1 2\n", false, 0},  // two components
      {"kind shader\nwave 0 1 1 1 1\nwave 3 1 1 1 1\n", false, 0},  // one term a file
      {"kind shader\ntweak a 8 0\n", false, 0},    // type code beyond 7
      {"kind shader\ntweak a 1 0\ntweak a 2 3\n", false, 0},  // the same name twice
      {"kind shader\ncomponent procedural.dtc\n", true, 4},
      {"kind shader\ncomponent other.dtc\n", false, 0},       // not added
      {"kind shader\ncomponent ../procedural.dtc\n", false, 0},  // names that leave the folder
      {"kind shader\ncomponent /etc/passwd\n", false, 0},
      {"kind shader\ncomponent sub/procedural.dtc\n", false, 0},
      {"kind shader\ncomponent ..\\procedural.dtc\n", false, 0},
      {"kind shader\nfrobnicate\n", false, 0},
  };
  for (const auto &c : cases) {
    bool ok = false;
    Instance inst = loaded(c.text, &ok);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(ok, c.loads) << c.text;
    EXPECT_EQ(inst->Type(), c.type) << c.text;
  }
  Instance inst(DTE_CreateInstance(1, 0));
  EXPECT_FALSE(inst->Load("/nonexistent/shader.dsts"));
  EXPECT_FALSE(inst->Load(""));
  EXPECT_EQ(inst->Type(), 0);
}

TEST(DteShader, NumbersReadTheSameUnderACommaLocale) {
  ensureStarted();
  const char *comma = nullptr;
  // Takes the first of these locales that is installed; with none, the values are still checked
  // under the current one before the test is skipped.
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = name;
      break;
    }
  Instance inst = loaded("kind shader\nchannel 0 0.5 0.25 0.125\n");
  const DTE_Value v = inst->Evaluate(record(0), nullptr, 0);
  // Put back before the checks, so later tests and printed numbers do not run under the comma
  // locale.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_FLOAT_EQ(v.v[0], 0.5f);
  EXPECT_FLOAT_EQ(v.v[1], 0.25f);
  EXPECT_FLOAT_EQ(v.v[2], 0.125f);
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed; read under C only";
}

TEST(DteEvaluate, ConstantsTheWaveAndTweaks) {
  ensureStarted();
  // Tags follow the order of the tweak statements: Level 0, Count 1, On 2, Label 3, Tint 4, Angle
  // 5. The array of tweaks below relies on it.
  Instance inst = loaded(
      "kind shader\n"
      "channel 0 0.8 0.4 0.2\nchannel 3 1\nchannel 9 0.5\n"
      "wave 6 2 0 0 0.25\n"
      "tweak Level 1 3\ntweak Count 2 9\ntweak On 3 13\ntweak Label 4 16\ntweak Tint 5 0\ntweak Angle 7 11\n");
  ASSERT_EQ(inst->Type(), 4);
  DTE_Value c = inst->Evaluate(record(0), nullptr, 0);
  EXPECT_FLOAT_EQ(c.v[0], 0.8f);
  EXPECT_FLOAT_EQ(c.v[2], 0.2f);
  EXPECT_FLOAT_EQ(inst->Evaluate(record(20), nullptr, 0).v[1], 0.0f);  // no statement: 0
  // KV and KW are 0, so v = 5 and w = 7 must not matter and the expected value depends on 2u
  // alone.
  for (float u : {0.0f, 0.3f, 1.1f})
    EXPECT_NEAR(inst->Evaluate(record(6, u, 5, 7), nullptr, 0).v[0], 0.25f * std::sin(2 * u), 1e-6f);

  EXPECT_EQ(inst->Tweak_AccessTag("Level"), 0);
  EXPECT_EQ(inst->Tweak_AccessTag("Angle"), 5);
  EXPECT_EQ(inst->Tweak_AccessTag("level"), -1);
  EXPECT_EQ(inst->Tweak_AccessTag(nullptr), -1);
  EXPECT_EQ(inst->Tweak_Type("Tint"), 5);
  EXPECT_EQ(inst->Tweak_Type("Label"), 4);
  EXPECT_EQ(inst->Tweak_Type("nothing"), 0);

  const float level = 0.3f, tint[3] = {0.1f, 0.2f, 0.3f}, angle = 0.7f;
  const int32_t count = 2, on = 5, text = 7;
  // Tag 99 names no tweak and must be skipped. Value types match the type codes: `on` is 5 and
  // must come out as 1.
  const DTE_Tweak tweaks[] = {{0, &level}, {1, &count}, {2, &on}, {3, &text}, {4, tint}, {5, &angle}, {99, &level}};
  const int n = int(sizeof tweaks / sizeof tweaks[0]);
  struct Case {
    int channel;
    float expected[3];
  } cases[] = {
      {3, {0.3f, 0.3f, 0.3f}},     // float
      {9, {2, 2, 2}},              // integer
      {13, {1, 1, 1}},             // boolean
      {16, {0, 0, 0}},             // a text tweak leaves its channel alone
      {0, {0.1f, 0.2f, 0.3f}},     // colour
      {11, {0.7f, 0.7f, 0.7f}},    // angle
  };
  for (const auto &cs : cases) {
    const DTE_Value v = inst->Evaluate(record(cs.channel), tweaks, n);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.v[i], cs.expected[i]) << "channel " << cs.channel;
  }
  // Without the tweaks, the shader's own values.
  EXPECT_FLOAT_EQ(inst->Evaluate(record(3), tweaks, 0).v[0], 1.0f);
  const DTE_Value bad = inst->Evaluate(record(40), nullptr, 0);
  EXPECT_EQ(bad.v[2], -1.0f);
}

TEST(DteEvaluate, InjectedFailuresAndTheCallLog) {
  ensureStarted();
  const std::string dir = tempDir();
  const std::string log = dir + "/calls.txt";
  const std::string shader = writeFile(dir, "s.dsts", "kind shader\nchannel 3 1\ntweak T 1 3\n");
  struct Case {
    const char *fail;
    bool created, loads;
    int type;
    float ch3;
  } cases[] = {
      {"", true, true, 4, 1.0f},
      {"not_ready", false, false, 0, 0},
      {"load", true, false, 0, 0},
      {"wrong_kind", true, true, 2, 1.0f},
      {"evaluate,wrong_kind", true, true, 2, 0.0f},
  };
  // Each pass makes a new instance, because failures are read at creation and at Load, not during
  // Evaluate. With `evaluate` the first component is 0, taken from (0, 0, -1), though the load
  // succeeded.
  for (const auto &c : cases) {
    setenv("DTE_FAIL", c.fail, 1);
    EXPECT_EQ(DTE_IsReady(), std::string(c.fail) != "not_ready");
    Instance inst(DTE_CreateInstance(1, 0));
    ASSERT_EQ(inst != nullptr, c.created) << c.fail;
    if (!inst) continue;
    EXPECT_EQ(inst->Load(shader.c_str()), c.loads) << c.fail;
    EXPECT_EQ(inst->Type(), c.type) << c.fail;
    if (c.loads) {
      EXPECT_FLOAT_EQ(inst->Evaluate(record(3), nullptr, 0).v[0], c.ch3) << c.fail;
    }
  }
  unsetenv("DTE_FAIL");

  // Takes effect at the next DTE_CreateInstance, which rereads it before logging, so its own line
  // is the first.
  setenv("DTE_CALL_LOG", log.c_str(), 1);
  {
    Instance one(DTE_CreateInstance(1, 0));
    Instance many(DTE_CreateInstance(8, 0));
    one->Load(shader.c_str());
    many->Load(shader.c_str());
    const float v = 0.5f;
    const DTE_Tweak t{0, &v};
    one->Evaluate(record(3, 0.25f, 0.5f, 0.75f), &t, 1);
    many->Evaluate(record(22), nullptr, 0);
  }
  unsetenv("DTE_CALL_LOG");
  // Rereads the environment before logging, so this call leaves no line of its own.
  DTE_IsReady();  // the log is read again: off
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The number after `tweaks` is a tag, not a count: the first evaluation passes tag 0, the second
  // passes none. `one` has one thread and logs locked, `many` has eight and logs unlocked.
  const std::vector<std::string> expected = {
      "CreateInstance 1",
      "CreateInstance 8",
      "Load " + shader,
      "Load " + shader,
      "Evaluate 3 locked uvw 0.25 0.5 0.75 normal 0 0 1 fraction 0 tweaks 0",
      "Evaluate 22 unlocked uvw 0 0 0 normal 0 0 1 fraction 0 tweaks",
      "DeleteInstance",
      "DeleteInstance"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
