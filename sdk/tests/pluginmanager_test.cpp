/*
 * Runs DefaultPluginManager against shared libraries built under the fixture folder and against
 * descriptors that live in the test program itself. A load test passes a file mask and compares
 * three views of the result: the log lines with their levels, the types registered with the host,
 * and what the manager's lookups and enumerations answer. The instance tests count live objects
 * through a FixtureContext, so a leaked instance shows in its live field. Order matters: instances
 * have to go before their context does, and a built-in descriptor has to outlast the manager or be
 * removed from it first.
 */
#include "sdk/pluginmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fixture_plugin.h"
#include "lumo/lumoplugin.h"
#include "lumo/progress.h"
#include "sdk/pstream.h"

using LmUtils::LumoPluginHost;

namespace {

// The folder strings end in a slash because the expected log lines are built by appending the file
// name directly.
const std::string kFixtures = std::string(LUMO_BUILD_DIR) + "/fixtures/plugins/";
const std::string kBasic = kFixtures + "basic/";
const std::string kFaulty = kFixtures + "faulty/";

// Keeps every log line; logEnd is recorded as "<end>".
class LogLines : public LmUtils::BasicProgressCallback {
 public:
  // Both callbacks push to the two vectors together, so levels[i] is the level of lines[i]; -1
  // marks the entry made by logEnd.
  std::vector<std::string> lines;
  std::vector<int> levels;
  void logEnd() override {
    lines.push_back("<end>");
    levels.push_back(-1);
  }

 protected:
  void onText(int level, const char *text) override {
    lines.push_back(text);
    levels.push_back(level);
  }
};

// A host that remembers what is registered (each descriptor at most once).
class RecordingHost : public LumoPluginHost {
 public:
  // The set makes comparisons independent of registration order. It also merges equal names, so
  // tests that care about double registration check getNumPluginDescs as well.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (int i = 0; i < getNumPluginDescs(); ++i) out.insert(getPluginDesc(i)->getName());
    return out;
  }
};

class CollectLibs : public EnumPluginLibDescCallback {
 public:
  // Returning 1 asks for the next library. The pointers are borrowed from the manager and go stale
  // once the library is unloaded.
  int enumLibDesc(PluginLibDesc *lib) override {
    libs.push_back(lib);
    return 1;
  }
  std::vector<PluginLibDesc *> libs;
};

// Ends an enumeration at the n-th descriptor by returning 0. With n = 2 the first call gives 1 < 2
// and goes on, the second gives 2 < 2 and stops, leaving calls at 2.
class StopAfter : public EnumPluginDescCallback {
 public:
  explicit StopAfter(int n) : n_(n) {}
  int enumDesc(PluginDesc *) override { return ++calls < n_; }
  int calls = 0;

 private:
  int n_;
};

class CollectPlugins : public EnumPluginCallback {
 public:
  int enumPlugin(Plugin *p) override {
    ids.push_back(p->getInstanceID());
    return 1;
  }
  std::vector<uint64_t> ids;
};

// Collects the libraries first and compares afterwards, answering the first exact match or null.
// The manager's own "SystemLib" is among the candidates.
PluginLibDesc *libNamed(PluginManager &m, const char *name) {
  CollectLibs c;
  m.enumLibraries(&c);
  for (PluginLibDesc *lib : c.libs)
    if (lib && std::strcmp(lib->getLibName(), name) == 0) return lib;
  return nullptr;
}

// A byte stream in memory.
class MemStream : public LmUtils::PStream {
 public:
  std::vector<unsigned char> bytes;
  size_t pos = 0;
  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 1; }
  int write(const void *buffer, uint32_t count, uint32_t *written) override {
    auto *p = static_cast<const unsigned char *>(buffer);
    bytes.insert(bytes.begin() + long(pos), p, p + count);
    pos += count;
    if (written) *written = count;
    return 0;
  }
  int writeString(const char *text) override { return write(text, uint32_t(std::strlen(text)), nullptr); }
  int read(void *buffer, uint32_t count, uint32_t *readCount) override {
    // A short read still succeeds: with 3 bytes left and 8 asked for, it returns 0 and reports 3.
    // The result is -1 when nothing could be read, so a reader has to compare the count to notice
    // truncated data.
    size_t n = std::min<size_t>(count, bytes.size() - pos);
    if (n) std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (readCount) *readCount = uint32_t(n);
    return n ? 0 : -1;
  }
  int seekSet(int64_t o) override {
    pos = size_t(o);
    return 0;
  }
  int seekCur(int64_t o) override {
    pos = size_t(int64_t(pos) + o);
    return 0;
  }
  int seekEnd(int64_t o) override {
    pos = size_t(int64_t(bytes.size()) + o);
    return 0;
  }
  int64_t getSize() override { return int64_t(bytes.size()); }
  int64_t tell() override { return int64_t(pos); }
  int isEOF() override { return pos >= bytes.size(); }
  int isOpen() override { return 1; }
};

// An in-process type for the instance tests, added as a system descriptor.
class LocalDesc : public LmUtils::LumoPluginDesc {
 public:
  // Keeps the name pointer without copying the text, so the string has to outlive the descriptor;
  // the tests pass literals.
  LocalDesc(PluginID id, const char *name) : id_(id), name_(name) {}
  PluginID getPluginID() override { return id_; }
  // The context may be null. Setting refuse in it makes creation fail although the type is known,
  // which is how the tests tell a refusing type from an unknown one.
  Plugin *newPlugin(void *context) override {
    auto *ctx = static_cast<FixtureContext *>(context);
    if (ctx && ctx->refuse) return nullptr;
    return new FixturePlugin(this, ctx);
  }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  int supportsInterface(InterfaceID) override { return 0; }
  const char *getName() override { return name_; }

 private:
  PluginID id_;
  const char *name_;
};

}  // namespace

TEST(PluginManagerLoad, AFolderWithoutLibrariesIsReportedWithItsPath) {
  // An empty folder, a missing one and a pattern nothing matches are
  // warnings naming the folder; masks without a file component have no
  // folder to name.
  struct Case {
    std::string mask;
    std::string warning;
  };
  const Case cases[] = {
      {kFixtures + "empty/lumo_*.so",
       "The plugin folder \"" + kFixtures + "empty/\" holds no library matching \"lumo_*.so\"\n"},
      {kFixtures + "missing/lumo_*.so", "The plugin folder \"" + kFixtures + "missing/\" does not exist\n"},
      {kFaulty + "*.dll", "The plugin folder \"" + kFaulty + "\" holds no library matching \"*.dll\"\n"},
      {kFaulty, ""},
      {std::string(), ""},
  };
  // A fresh manager for each mask keeps the cases independent. The expected log has no "<end>", so
  // a load that finds no library stops before logEnd.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    DefaultPluginManager manager;
    LogLines log;
    EXPECT_EQ(manager.loadLibraries(c.mask.c_str(), nullptr, &log), nullptr);
    std::vector<std::string> expected{"loadLibrary(" + c.mask + ")\n"};
    if (!c.warning.empty()) expected.push_back(c.warning);
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(log.levels[0], LmUtils::kLevelDebug);
    if (log.levels.size() > 1) {
      EXPECT_EQ(log.levels[1], LmUtils::kLevelWarning);
    }
    // A null callback just counts. The one library left is the manager's built-in one, which the
    // counts in the later tests include too.
    EXPECT_EQ(manager.enumLibraries(nullptr), 1);
  }
}

TEST(PluginManagerLoad, LogsEachTypeDuplicateAndLibraryAndKeepsTheFirstOfAnId) {
  DefaultPluginManager manager;
  RecordingHost host;
  LogLines log;
  std::string mask = kBasic + "lumo_*.so";
  PluginLibDesc *last = manager.loadLibraries(mask.c_str(), &host, &log);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->getLibName(), "Gamma");
  // The exact sequence also fixes the load order, alpha, beta, gamma, on which the outcome for
  // shared ids depends: AlphaOne holds 0x7001 first, so BetaDup is turned away. A duplicate line
  // names the kept type first. GammaTwin shows that the check also covers two types of the same
  // library.
  std::vector<std::string> expected = {
      "loadLibrary(" + mask + ")\n",
      "Found plugin \"AlphaOne\"\n",
      "Found plugin \"AlphaTwo\"\n",
      "Plugin library \"" + kBasic + "lumo_alpha.so\" loaded.\n",
      "Found plugin \"BetaOne\"\n",
      "Duplicate plugin IDs: AlphaOne and BetaDup\n",
      "Plugin library \"" + kBasic + "lumo_beta.so\" loaded.\n",
      "Found plugin \"GammaOne\"\n",
      "Found plugin \"GammaTwo\"\n",
      "Duplicate plugin IDs: GammaTwo and GammaTwin\n",
      "Plugin library \"" + kBasic + "lumo_gamma.so\" loaded.\n",
      "3 plugin(s) loaded successfully\n",
      "<end>",
  };
  EXPECT_EQ(log.lines, expected);
  // Entries 5 and 9, at 19999, belong to the two duplicate lines; entry 11, at 20000, is the
  // summary and -1 is logEnd.
  std::vector<int> levels = {39999, 39999, 39999, 39999, 39999, 19999, 39999, 39999, 39999, 19999, 39999, 20000, -1};
  EXPECT_EQ(log.levels, levels);

  // Only accepted descriptors are registered and found.
  EXPECT_EQ(host.names(), (std::set<std::string>{"AlphaOne", "AlphaTwo", "BetaOne", "GammaOne", "GammaTwo"}));
  EXPECT_STREQ(manager.findPluginDesc(0x7001)->getName(), "AlphaOne");
  EXPECT_STREQ(manager.findPluginDesc(0x7202)->getName(), "GammaTwo");
  EXPECT_EQ(manager.findPluginDescByName("BetaDup"), nullptr);
  EXPECT_EQ(manager.findPluginDescByName("GammaTwin"), nullptr);
  EXPECT_STREQ(manager.findPluginDescByName("BetaOne")->getName(), "BetaOne");
  EXPECT_EQ(manager.findPluginDescByName("betaone"), nullptr);
  // This id shares its low 32 bits with AlphaOne's, so a lookup that cut ids to 32 bits would
  // wrongly find that type.
  EXPECT_EQ(manager.findPluginDesc(0x7001ull | (1ull << 32)), nullptr);
  // The libraries offer 2 + 2 + 3 = 7 types; without BetaDup and GammaTwin, 5 remain.
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 5);
  EXPECT_EQ(manager.enumLibraries(nullptr), 4);
  StopAfter stop(2);
  // The descriptor at which the callback stops is included in the count, hence 2 of 5.
  EXPECT_EQ(manager.enumPluginDescs(&stop), 2);
  manager.unloadAll(&host);
  EXPECT_EQ(host.getNumPluginDescs(), 0);
}

TEST(PluginManagerLoad, FaultyLibrariesAreSkippedAndAFailedOneIsUndone) {
  DefaultPluginManager manager;
  RecordingHost host;
  LogLines log;
  // The mask is resolved to a full path; backslashes and ".." are accepted,
  // and the first line shows the mask as given.
  std::string mask = kFixtures + "basic\\..\\faulty/./lumo_*.so";
  // The answer is the last library that loaded, not the last one tried: alpha comes first in the
  // folder and the five after it fail.
  PluginLibDesc *last = manager.loadLibraries(mask.c_str(), &host, &log);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->getLibName(), "Alpha");
  std::vector<std::string> expected = {
      "loadLibrary(" + mask + ")\n",
      "Found plugin \"AlphaOne\"\n",
      "Found plugin \"AlphaTwo\"\n",
      "Plugin library \"" + kFaulty + "lumo_alpha.so\" loaded.\n",
      "Found plugin \"BadRegOne\"\n",
      "Found plugin \"BadRegTwo\"\n",
      "Error loading plugin library \"" + kFaulty + "lumo_badreg.so\"\n",
      "Plugin library \"" + kFaulty + "lumo_fake.so\" was not loaded: it is too short to be a library (21 bytes)\n",
      "Plugin library \"" + kFaulty + "lumo_nolibdesc.so\" was not loaded: it does not export getLibDesc\n",
      "Plugin library \"" + kFaulty + "lumo_nulldesc.so\" was not loaded: its getLibDesc answered no library\n",
      "Error loading plugin library \"" + kFaulty + "lumo_throws.so\"\n",
      "1 plugin(s) loaded successfully\n",
      "<end>",
  };
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(log.levels[6], LmUtils::kLevelError);
  // Files that yield no library descriptor are warnings, while badreg, which fails after its types
  // were found, is an error.
  for (size_t i : {7u, 8u, 9u}) EXPECT_EQ(log.levels[i], LmUtils::kLevelWarning) << log.lines[i];
  // What the failed library registered was taken back.
  EXPECT_EQ(host.names(), (std::set<std::string>{"AlphaOne", "AlphaTwo"}));
  // Both types were already logged as found, so undoing the load has to clear the manager's
  // lookups as well as the host's list.
  EXPECT_EQ(manager.findPluginDescByName("BadRegOne"), nullptr);
  EXPECT_EQ(manager.findPluginDesc(0x7401), nullptr);
  // Alpha and the built-in library.
  EXPECT_EQ(manager.enumLibraries(nullptr), 2);
  EXPECT_STREQ(manager.getLibraryPath(last), (kFaulty + "lumo_alpha.so").c_str());
}

TEST(PluginManagerLoad, WorksWithoutLogOrHost) {
  DefaultPluginManager manager;
  ASSERT_NE(manager.loadLibraries((kBasic + "lumo_*.so").c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(manager.enumLibraries(nullptr), 4);
  FixtureContext ctx;
  Plugin *p = manager.createPluginByName("GammaOne", &ctx, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getTypeName(), "GammaOne");
  // ctx is declared after the manager and therefore destroyed before it. The instance has to be
  // deleted here, while the live counter it updates still exists.
  manager.deletePlugin(p);
  EXPECT_EQ(ctx.live, 0);
}

TEST(PluginManagerUnload, AMiddleLibraryGoesAndTheOthersStayUsable) {
  DefaultPluginManager manager;
  RecordingHost host;
  manager.loadLibraries((kBasic + "lumo_*.so").c_str(), &host, nullptr);
  PluginLibDesc *beta = libNamed(manager, "Beta");
  ASSERT_NE(beta, nullptr);
  FixtureContext betaCtx, alphaCtx;
  // An id of 0 asks for an automatic one, so these three instances get 1, 2 and 3, the ids looked
  // up below.
  Plugin *b1 = manager.createPluginByName("BetaOne", &betaCtx, 0);
  Plugin *b2 = manager.createPluginByName("BetaOne", &betaCtx, 0);
  Plugin *a1 = manager.createPluginByName("AlphaTwo", &alphaCtx, 0);
  ASSERT_TRUE(b1 && b2 && a1);
  EXPECT_EQ(betaCtx.live, 2);

  EXPECT_EQ(manager.unloadLibrary(beta, &host), 1);
  // The library's instances were freed by its own code before it went.
  EXPECT_EQ(betaCtx.live, 0);
  EXPECT_EQ(manager.findPlugin(1), nullptr);
  EXPECT_EQ(manager.findPlugin(2), nullptr);
  EXPECT_EQ(manager.findPlugin(3), a1);
  EXPECT_EQ(alphaCtx.live, 1);
  EXPECT_EQ(manager.enumPlugins(nullptr), 1);

  EXPECT_EQ(manager.enumLibraries(nullptr), 3);
  EXPECT_EQ(host.names(), (std::set<std::string>{"AlphaOne", "AlphaTwo", "GammaOne", "GammaTwo"}));
  EXPECT_EQ(manager.findPluginDescByName("BetaOne"), nullptr);
  // Gamma's record took beta's place and is still found and used.
  Plugin *g = manager.createPluginByName("GammaOne", &alphaCtx, 0);
  ASSERT_NE(g, nullptr);
  // Ids 1 and 2 are free again after the unload, but the counter goes on from 3, so a stale id
  // does not come to name a new object.
  EXPECT_EQ(g->getInstanceID(), 4u);
  EXPECT_STREQ(manager.findPluginDesc(0x7001)->getName(), "AlphaOne");
  // beta now points to a library that is gone, so the manager can at most compare the pointer with
  // its records, not read through it. The built-in library and null are refused with 0 as well.
  EXPECT_EQ(manager.unloadLibrary(beta, &host), 0);
  EXPECT_EQ(manager.unloadLibrary(libNamed(manager, "SystemLib"), &host), 0);
  EXPECT_EQ(manager.unloadLibrary(nullptr, &host), 0);

  EXPECT_EQ(manager.unloadAll(&host), 1);
  EXPECT_EQ(alphaCtx.live, 0);
  EXPECT_EQ(manager.enumLibraries(nullptr), 1);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  EXPECT_EQ(host.getNumPluginDescs(), 0);
  // With nothing left to unload, the call still answers 1.
  EXPECT_EQ(manager.unloadAll(&host), 1);
}

TEST(PluginManagerUnload, DestroyingTheManagerFreesTheInstancesOfItsLibraries) {
  // Declared ahead of the manager's creation and read after its destruction: the live count can
  // only reach 0 if the destructor deletes the instances itself.
  FixtureContext ctx;
  PluginManager *manager = createDefaultPluginManager();
  ASSERT_NE(manager, nullptr);
  manager->loadLibraries((kBasic + "lumo_a*.so").c_str(), nullptr, nullptr);
  ASSERT_NE(manager->createPluginByName("AlphaOne", &ctx, 0), nullptr);
  ASSERT_NE(manager->createPluginByName("AlphaTwo", &ctx, 0), nullptr);
  EXPECT_EQ(ctx.live, 2);
  destroyDefaultPluginManager(manager);
  EXPECT_EQ(ctx.live, 0);
  destroyDefaultPluginManager(nullptr);
}

TEST(PluginManagerUnload, ALibraryLoadedTwiceIsRegisteredOnceAndStaysUntilBothGo) {
  DefaultPluginManager manager;
  RecordingHost host;
  LogLines log;
  std::string mask = kBasic + "lumo_alpha.so";
  PluginLibDesc *first = manager.loadLibraries(mask.c_str(), &host, &log);
  PluginLibDesc *second = manager.loadLibraries(mask.c_str(), &host, &log);
  ASSERT_NE(first, nullptr);
  // Loading the same file again yields the same descriptor address, but a second record is kept:
  // two records and the built-in library make 3. The repeated types are not reported as duplicates
  // of themselves.
  EXPECT_EQ(first, second);
  EXPECT_EQ(manager.enumLibraries(nullptr), 3);
  for (const std::string &line : log.lines) EXPECT_EQ(line.find("Duplicate"), std::string::npos);
  EXPECT_EQ(host.getNumPluginDescs(), 2);
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 4);  // two records list the same two types

  FixtureContext ctx;
  ASSERT_NE(manager.createPluginByName("AlphaOne", &ctx, 0), nullptr);
  // This drops one of the two records. The types stay registered and the instance stays alive
  // until the second call removes the last record, for which the same pointer still serves.
  EXPECT_EQ(manager.unloadLibrary(first, &host), 1);
  EXPECT_EQ(ctx.live, 1);  // the library is still loaded through the other record
  EXPECT_EQ(host.getNumPluginDescs(), 2);
  EXPECT_NE(manager.findPluginDescByName("AlphaOne"), nullptr);
  EXPECT_EQ(manager.unloadLibrary(first, &host), 1);
  EXPECT_EQ(ctx.live, 0);
  EXPECT_EQ(host.getNumPluginDescs(), 0);
  EXPECT_EQ(manager.findPluginDescByName("AlphaOne"), nullptr);
}

// Gives each test a manager with two built-in types. The manager keeps pointers to desc and other,
// so both are declared before it: members are destroyed in reverse order, and the descriptors
// outlast it.
class PluginManagerInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.addSystemPluginDesc(&desc, &host);
    manager.addSystemPluginDesc(&other, &host);
  }
  // The manager does not delete the instances of built-in descriptors itself.
  void TearDown() override {
    // Deleting goes through the descriptors, so it has to happen while they exist. The count then
    // catches an instance that a test lost track of.
    manager.deleteAllPlugins();
    EXPECT_EQ(ctx.live, 0);
  }
  RecordingHost host;
  LocalDesc desc{0x9001, "LocalType"};
  LocalDesc other{0x9002, "OtherType"};
  FixtureContext ctx;
  DefaultPluginManager manager;  // destroyed first
};

TEST_F(PluginManagerInstances, AutomaticIdsCountFromOneAndRestartAfterDeleteAll) {
  for (uint64_t expected = 1; expected <= 3; ++expected) {
    Plugin *p = manager.createPlugin(0x9001, &ctx, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getInstanceID(), expected);
    EXPECT_EQ(manager.findPlugin(expected), p);
  }
  EXPECT_EQ(manager.enumPlugins(nullptr), 3);
  manager.deleteAllPlugins();
  EXPECT_EQ(ctx.live, 0);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  // The counter was at 3; without the restart this would be 4.
  EXPECT_EQ(manager.createPluginByName("OtherType", &ctx, 0)->getInstanceID(), 1u);
}

TEST_F(PluginManagerInstances, ExplicitIdsAreRefusedWhenTakenAndAutomaticIdsSkipThem) {
  Plugin *ten = manager.createPlugin(0x9001, &ctx, 10);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->getInstanceID(), 10u);
  // Ids are shared by all types, so 10 is refused for the other type too, and the live count shows
  // that no object was left behind.
  EXPECT_EQ(manager.createPlugin(0x9002, &ctx, 10), nullptr);
  EXPECT_EQ(ctx.live, 1);
  EXPECT_EQ(manager.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 1u);  // the counter did not move
  ASSERT_NE(manager.createPlugin(0x9001, &ctx, 3), nullptr);
  EXPECT_EQ(manager.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 2u);
  EXPECT_EQ(manager.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 4u);  // 3 is taken
  CollectPlugins all;
  EXPECT_EQ(manager.enumPlugins(&all), 5);
  // Enumeration goes by ascending id, not by creation: 10 was made first and comes last.
  EXPECT_EQ(all.ids, (std::vector<uint64_t>{1, 2, 3, 4, 10}));

  // Renumbering to a taken id is refused; to a free one it moves the entry.
  manager.setPluginID(ten, 3);
  EXPECT_EQ(ten->getInstanceID(), 10u);
  EXPECT_EQ(manager.findPlugin(3)->getInstanceID(), 3u);
  manager.setPluginID(ten, 20);
  EXPECT_EQ(manager.findPlugin(10), nullptr);
  EXPECT_EQ(manager.findPlugin(20), ten);
  manager.deletePlugin(ten);
  EXPECT_EQ(manager.findPlugin(20), nullptr);
  // Five were created and one deleted.
  EXPECT_EQ(ctx.live, 4);
}

TEST_F(PluginManagerInstances, FailedCreationsUseUpAnIdAndCreateNothing) {
  ctx.refuse = 1;
  EXPECT_EQ(manager.createPlugin(0x9001, &ctx, 0), nullptr);
  EXPECT_EQ(manager.createPlugin(0x7777, &ctx, 0), nullptr);  // unknown type
  EXPECT_EQ(manager.createPluginByName("NoSuchType", &ctx, 0), nullptr);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  ctx.refuse = 0;
  // Three calls failed, yet the next id is 3, so two of them took a number. Gaps in the automatic
  // ids are therefore normal.
  EXPECT_EQ(manager.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 3u);
}

TEST_F(PluginManagerInstances, PluginsWithoutDescriptorAreOnlyDroppedFromTheMap) {
  Plugin hostObject;  // a host-side object without a descriptor
  // setPluginID also enters objects the manager did not create. This one lives on the stack, so
  // deleting it would be an error; the manager may only forget it.
  manager.setPluginID(&hostObject, 7);
  EXPECT_EQ(manager.findPlugin(7), &hostObject);
  manager.deletePlugin(&hostObject);
  EXPECT_EQ(manager.findPlugin(7), nullptr);
  manager.setPluginID(&hostObject, 8);
  manager.deleteAllPlugins();
  EXPECT_EQ(manager.findPlugin(8), nullptr);
  manager.deletePlugin(nullptr);
}

TEST_F(PluginManagerInstances, StateIsTwelveLittleEndianBytesAndOnlyVersion256Loads) {
  MemStream fresh;
  DefaultPluginManager empty;
  EXPECT_EQ(empty.saveState(fresh), 1);
  // Four bytes of version, where 0, 1, 0, 0 reads as 256, then eight bytes for the counter, still
  // 0 in an unused manager.
  EXPECT_EQ(fresh.bytes, (std::vector<unsigned char>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  manager.createPlugin(0x9001, &ctx, 0x0102030405060708ull);  // explicit: the counter stays
  for (int i = 0; i < 3; ++i) manager.createPlugin(0x9001, &ctx, 0);
  MemStream saved;
  manager.saveState(saved);
  // The counter is 3 after three automatic ids; the far larger explicit id left it alone.
  EXPECT_EQ(saved.bytes, (std::vector<unsigned char>{0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));

  // A restored counter goes on from the saved id.
  saved.pos = 0;
  EXPECT_EQ(empty.loadState(saved), 1);
  empty.addSystemPluginDesc(&desc, nullptr);
  EXPECT_EQ(empty.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 4u);

  struct Case {
    std::vector<unsigned char> bytes;
    const char *what;
  } refused[] = {
      {{0, 2, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, "version 512"},
      {{0, 1, 0, 0, 9, 0, 0}, "truncated counter"},
      {{0, 1}, "truncated version"},
      {{}, "empty"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    MemStream s;
    s.bytes = c.bytes;
    EXPECT_EQ(empty.loadState(s), 0);
  }
  // Two refused states carry a 9. Had either been applied before the refusal, the next id would be
  // 10 instead of 5.
  EXPECT_EQ(empty.createPlugin(0x9001, &ctx, 0)->getInstanceID(), 5u);  // counter unchanged
  // TearDown clears just the fixture's manager. Instances made through this second one have to be
  // deleted here, or the final live count would not be 0.
  empty.deleteAllPlugins();
  empty.removeAllSystemPluginDescs(nullptr);
}

TEST_F(PluginManagerInstances, SystemDescriptorsAreRegisteredOnceAndFoundLast) {
  EXPECT_EQ(host.names(), (std::set<std::string>{"LocalType", "OtherType"}));
  EXPECT_EQ(manager.addSystemPluginDesc(&desc, &host), 1);  // re-added: unregistered, then registered
  EXPECT_EQ(host.getNumPluginDescs(), 2);
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 2);
  EXPECT_EQ(manager.findPluginDescByName("LocalType"), &desc);
  EXPECT_EQ(manager.removeSystemPluginDesc(&desc, &host), 1);
  EXPECT_EQ(manager.removeSystemPluginDesc(&desc, &host), 1);  // not there: still 1
  EXPECT_EQ(manager.findPluginDesc(0x9001), nullptr);
  EXPECT_EQ(host.names(), (std::set<std::string>{"OtherType"}));

  // A built-in descriptor added later is not checked for duplicates, and a
  // loaded library is searched before the built-in descriptors.
  LocalDesc shadow(0x7001, "ShadowAlpha");
  manager.loadLibraries((kBasic + "lumo_alpha.so").c_str(), &host, nullptr);
  manager.addSystemPluginDesc(&shadow, &host);
  EXPECT_STREQ(manager.findPluginDesc(0x7001)->getName(), "AlphaOne");
  EXPECT_EQ(manager.findPluginDescByName("ShadowAlpha"), &shadow);
  // This also removes OtherType, so just the library's two types stay with the host.
  EXPECT_EQ(manager.removeAllSystemPluginDescs(&host), 1);
  EXPECT_EQ(host.names(), (std::set<std::string>{"AlphaOne", "AlphaTwo"}));
  manager.unloadAll(&host);

  // A known built-in type id makes a library's type a duplicate.
  manager.addSystemPluginDesc(&shadow, &host);
  LogLines log;
  manager.loadLibraries((kBasic + "lumo_alpha.so").c_str(), &host, &log);
  EXPECT_EQ(log.lines[1], "Duplicate plugin IDs: ShadowAlpha and AlphaOne\n");
  EXPECT_EQ(manager.findPluginDesc(0x7001), &shadow);
  manager.unloadAll(&host);
  manager.removeAllSystemPluginDescs(&host);
}
