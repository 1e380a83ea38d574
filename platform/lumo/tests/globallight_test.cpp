// The default global light manager: its caches' save (temporary file and
// rename), reset and information, resets while a render is attached, the
// engine table, and the GI bounce the dispatch hands an engine.
#include "lumo/globallight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "c3fixture.h"
#include "lumo/bsdf.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "sdk/pstream.h"

using namespace LmUtils;

namespace {

// An engine with a cache of `samples` samples written as text; writing may
// be made to fail half-way.
class FakeCache : public GIEngine {
 public:
  // Zero samples means no cache: hasCache() then answers 0. The tests set this directly, and it
  // also fixes the text written and the size reported.
  int samples = 0;
  int failWrite = 0;
  // Counts resetCache() calls, which lets a test tell a reset still pending from one that has run,
  // and one run from two.
  int resets = 0;
  const char *getName() const override { return "fake"; }
  Color evalDiffuse(LumoContext &, BRDFSampler *, const GIBounce &) override { return Color(0.5f); }
  int hasCache() override { return samples > 0; }
  // With 12 samples the stream receives "cache 12". With failWrite set it receives only "cac" and
  // the call returns EIO, so the saver is left holding a partly written file that it has to
  // discard.
  int writeCache(PStream &stream) override {
    std::string text = "cache " + std::to_string(samples);
    uint32_t n = 0;
    if (failWrite) {
      stream.write(text.data(), 3, &n);
      return EIO;
    }
    return stream.write(text.data(), uint32_t(text.size()), &n);
  }
  void resetCache() override {
    samples = 0;
    ++resets;
  }
  // The size is proportional to the count, so 3 samples report 252 bytes and an empty cache
  // reports 0.
  void getCacheInfo(int32_t &s, uint32_t &b) override {
    s = samples;
    b = uint32_t(samples) * 84u;
  }
};

// A fresh directory for each instance, removed with its contents at the end of the scope. Since
// nothing else writes there, entries() reveals a temporary file that a save left behind.
class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lumo_gl_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Folder() {
    std::string cmd = "rm -rf '" + path + "'";
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a destructor.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string file(const char *name) const { return path + "/" + name; }
  // Hidden files count too; only the two directory links are skipped. A directory that cannot be
  // opened also gives 0.
  int entries() const {
    int n = 0;
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
      closedir(d);
    }
    return n;
  }
  std::string path;
};

// A missing file reads as an empty string, so comparing with the expected text also checks that
// the file exists.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns. Existing content is replaced.
void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Keeps the texts reported at exactly level 19999 and drops the others, so the size of the list
// can be checked as well as the wording.
class Warnings : public BasicProgressCallback {
 public:
  std::vector<std::string> texts;

 protected:
  void onText(int level, const char *text) override {
    // A std::string must not be built from a null pointer, so a null text is stored as an empty
    // one.
    if (level == 19999) texts.push_back(text ? text : "");
  }
};

}  // namespace

TEST(GlobalLightManager, EmptyCachesAnswerNothingAndWriteNothing) {
  DefaultGlobalLightManager *m = newDefaultGlobalLightManager();
  ASSERT_NE(m, nullptr);
  using Info = void (DefaultGlobalLightManager::*)(int32_t &, uint32_t &);
  for (Info info : {&DefaultGlobalLightManager::getGlobalPhotonMapInfo,
                    &DefaultGlobalLightManager::getCausticsPhotonMapInfo,
                    &DefaultGlobalLightManager::getIrradianceMapInfo}) {
    // Both start at values other than the expected zero, so a getter that leaves its outputs
    // untouched fails.
    int32_t samples = -1;
    uint32_t bytes = 7;
    (m->*info)(samples, bytes);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(bytes, 0u);
  }
  Folder dir;
  // A file with known content shows whether an empty save truncates or replaces what is already
  // there.
  const std::string old = dir.file("old.lmlmap");
  writeFile(old, "previous");
  using Save = int (DefaultGlobalLightManager::*)(const char *);
  for (Save save : {&DefaultGlobalLightManager::saveGlobalPhotonMap, &DefaultGlobalLightManager::saveCausticsPhotonMap,
                    &DefaultGlobalLightManager::saveLightCache}) {
    EXPECT_EQ((m->*save)(dir.file("new.map").c_str()), 0) << "no map: nothing to do";
    EXPECT_EQ((m->*save)(old.c_str()), 0);
  }
  EXPECT_EQ(dir.entries(), 1) << "nothing was written";
  EXPECT_EQ(readFile(old), "previous");
  Warnings progress;
  // Never opened: with no map, the save has to return 0 and give its warning without needing a
  // usable stream.
  PFileStream stream;
  EXPECT_EQ(m->saveIrradianceMap(stream, &progress), 0);
  // Fatal on a mismatch, because the next check indexes the first element.
  ASSERT_EQ(progress.texts.size(), 1u);
  EXPECT_EQ(progress.texts[0], "[DefaultGlobalLightManager] No irradiance map to save");
  EXPECT_EQ(m->resetPhotonMaps(), 1);
  EXPECT_EQ(m->resetLightCache(), 1);
  EXPECT_EQ(m->resetIrradianceMap(), 1);
  deleteDefaultGlobalLightManager(m);
  deleteDefaultGlobalLightManager(nullptr);
}

TEST(GlobalLightManager, SaveReplacesTheFileWholeOrKeepsTheOldOne) {
  DefaultGlobalLightManager m;
  // The manager owns the engine once it is installed. The raw pointer stays valid only while the
  // engine remains in its slot, and the test uses it to change the cache between saves.
  auto *cache = new FakeCache;
  cache->samples = 12;
  ASSERT_EQ(m.installEngine(GI_ENGINE_LIGHT_CACHE, cache), 1);
  Folder dir;
  const std::string target = dir.file("scene.lmlmap");
  EXPECT_EQ(m.saveLightCache(target.c_str()), 0);
  EXPECT_EQ(readFile(target), "cache 12");

  // A failed write answers its error and leaves the old file and no
  // temporary file behind.
  cache->samples = 30;
  // The count is now 30, so each outcome reads differently: "cache 30" for a replaced file, "cac"
  // for a partial one, "cache 12" for the old one kept.
  cache->failWrite = 1;
  EXPECT_EQ(m.saveLightCache(target.c_str()), EIO);
  EXPECT_EQ(readFile(target), "cache 12");
  EXPECT_EQ(dir.entries(), 1);

  // A folder that does not exist, a path that names a folder, no path.
  cache->failWrite = 0;
  EXPECT_NE(m.saveLightCache(dir.file("missing/x.lmlmap").c_str()), 0);
  EXPECT_NE(m.saveLightCache(dir.path.c_str()), 0);
  EXPECT_EQ(m.saveLightCache(""), EINVAL);
  EXPECT_EQ(m.saveLightCache(nullptr), EINVAL);
  EXPECT_EQ(dir.entries(), 1);

  // Each save goes to its own cache: the photon maps have none here.
  EXPECT_EQ(m.saveGlobalPhotonMap(dir.file("p.lmpmap").c_str()), 0);
  EXPECT_EQ(dir.entries(), 1);

  // The irradiance map goes into the caller's open stream.
  auto *irr = new FakeCache;
  irr->samples = 3;
  ASSERT_EQ(m.installEngine(GI_ENGINE_IRRADIANCE_MAP, irr), 1);
  PFileStream stream;
  ASSERT_EQ(stream.openForWrite(dir.file("m.lmmap").c_str(), 0), 0);
  EXPECT_EQ(m.saveIrradianceMap(stream, nullptr), 0);
  // Closed before reading back, so that the whole text has reached the file.
  stream.close();
  EXPECT_EQ(readFile(dir.file("m.lmmap")), "cache 3");
  int32_t samples = 0;
  uint32_t bytes = 0;
  m.getIrradianceMapInfo(samples, bytes);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bytes, 3u * 84u);
}

TEST(GlobalLightManager, ResetsWaitForTheAttachedRenderAndPhotonMapsGoTogether) {
  DefaultGlobalLightManager m;
  // Borrowed pointers, indexed by the same constants as the manager's table; the manager owns the
  // engines.
  FakeCache *kinds[GI_NUM_CACHES];
  for (int k = 0; k < GI_NUM_CACHES; ++k) {
    kinds[k] = new FakeCache;
    kinds[k]->samples = 5;
    ASSERT_EQ(m.installEngine(k, kinds[k]), 1);
  }
  EXPECT_EQ(m.resetPhotonMaps(), 1);
  EXPECT_EQ(kinds[GI_ENGINE_PHOTON_MAP]->resets, 1);
  EXPECT_EQ(kinds[GI_CACHE_CAUSTICS]->resets, 1);
  EXPECT_EQ(kinds[GI_ENGINE_LIGHT_CACHE]->resets, 0);
  EXPECT_EQ(kinds[GI_ENGINE_IRRADIANCE_MAP]->resets, 0);

  // While renders are attached (a document render and a preview) the
  // caches are in use: a reset waits for the last one to end, a save writes
  // nothing and engines cannot be replaced.
  LumoPluginRenderer renderer, preview;
  ASSERT_EQ(m.attachRenderer(&renderer), 1);
  ASSERT_EQ(m.attachRenderer(&preview), 1);
  // The answer is 1 although nothing has been cleared yet: it means the request was accepted, and
  // the counter below shows that it is still pending.
  EXPECT_EQ(m.resetLightCache(), 1);
  EXPECT_EQ(m.resetIrradianceMap(), 1);
  EXPECT_EQ(kinds[GI_ENGINE_LIGHT_CACHE]->resets, 0);
  Folder dir;
  // The cache still holds its 5 samples, so this differs from the empty case, where a save returns
  // 0.
  EXPECT_EQ(m.saveLightCache(dir.file("busy.lmlmap").c_str()), EBUSY);
  EXPECT_EQ(dir.entries(), 0);
  // The test keeps no pointer to the refused engine, which leaves its disposal to the manager.
  EXPECT_EQ(m.installEngine(GI_ENGINE_LIGHT_CACHE, new FakeCache), 0);
  m.renderEnd(&preview);
  EXPECT_EQ(kinds[GI_ENGINE_LIGHT_CACHE]->resets, 0) << "the document render still uses it";
  m.renderEnd(&renderer);
  // Exactly 1: the pending request ran once, when the second of the two renders ended.
  EXPECT_EQ(kinds[GI_ENGINE_LIGHT_CACHE]->resets, 1);
  EXPECT_EQ(kinds[GI_ENGINE_IRRADIANCE_MAP]->resets, 1);
  EXPECT_EQ(kinds[GI_ENGINE_PHOTON_MAP]->resets, 1) << "only what was asked for";

  // Valid slots run from 0 to GI_NUM_CACHES - 1; these two calls try the values just outside each
  // end.
  EXPECT_EQ(m.installEngine(-1, new FakeCache), 0);
  EXPECT_EQ(m.installEngine(GI_NUM_CACHES, new FakeCache), 0);
}

TEST(GlobalLightManager, EngineTableAndReloadLeaveNothingBehind) {
  // Made and deleted again, as a plug-in reload does, with engines and a
  // render in between (LeakSanitizer checks the rest).
  for (int round = 0; round < 3; ++round) {
    DefaultGlobalLightManager *m = newDefaultGlobalLightManager();
    ASSERT_NE(m, nullptr);
    // The brute force engine is the one bruteForceGIEngine() returns, the same object in each
    // round, so deleting a manager must not delete it.
    EXPECT_EQ(m->getEngine(GI_ENGINE_BRUTE_FORCE), bruteForceGIEngine());
    ASSERT_NE(m->getEngine(GI_ENGINE_IRRADIANCE_MAP), nullptr);
    EXPECT_STREQ(m->getEngine(GI_ENGINE_IRRADIANCE_MAP)->getName(), "irradiance map");
    EXPECT_NE(m->getEngine(GI_ENGINE_PHOTON_MAP), nullptr);
    EXPECT_NE(m->getEngine(GI_ENGINE_LIGHT_CACHE), nullptr) << "the light cache is built";
    EXPECT_NE(m->getEngine(GI_CACHE_CAUSTICS), nullptr);
    EXPECT_EQ(m->getEngine(7), nullptr);
    auto *own = new FakeCache;
    m->installEngine(GI_ENGINE_IRRADIANCE_MAP, own);
    EXPECT_EQ(m->getEngine(GI_ENGINE_IRRADIANCE_MAP), own);
    m->installEngine(GI_ENGINE_IRRADIANCE_MAP, new FakeCache);  // the first is deleted
    LumoPluginRenderer renderer;
    m->attachRenderer(&renderer);
    m->renderEnd(&renderer);
    deleteDefaultGlobalLightManager(m);
  }
}

// The bounce of a context: which engine answers, with what budget and
// multiplier, and when none does.
TEST(GIDispatch, BounceOfAContextByDepthEngineAndSurface) {
  struct Case {
    const char *what;
    int giOn, secondary, depth, shadow, estimate;
    float receiveGI;
    // Expected results. When answers is 0 the other columns are not compared.
    int answers, primary, budget;
    float multiplier;
  };
  const Case cases[] = {
      {"GI off", 0, 2, 0, 0, 0, 1.0f, 0, 0, 0, 0.0f},
      {"first bounce: primary", 1, 2, 0, 0, 0, 1.0f, 1, 1, 36, 0.8f},
      {"second bounce: secondary", 1, 2, 1, 0, 0, 1.0f, 1, 0, 1, 0.5f},
      {"last bounce of the depth", 1, 3, 4, 0, 0, 1.0f, 1, 0, 1, 0.5f},
      {"beyond the depth", 1, 2, 5, 0, 0, 1.0f, 0, 0, 0, 0.0f},
      {"no secondary engine", 1, 0, 1, 0, 0, 1.0f, 0, 0, 0, 0.0f},
      {"no secondary engine, first bounce", 1, 0, 0, 0, 0, 1.0f, 1, 1, 36, 0.8f},
      {"shadow ray", 1, 2, 0, 1, 0, 1.0f, 0, 0, 0, 0.0f},
      {"estimate ray: one sample", 1, 2, 0, 0, 1, 1.0f, 1, 1, 1, 0.8f},
      {"receive_gi scales", 1, 2, 0, 0, 0, 0.25f, 1, 1, 36, 0.2f},
      {"receive_gi 0: nothing", 1, 2, 0, 0, 0, 0.0f, 0, 0, 0, 0.0f},
  };
  ShadingCore core;
  core.setNumThreads(1);
  // A reference into the engine, so the changes made for each case are seen by the next
  // getGIBounce call.
  ShadeSettings &s = core.engine().settings();
  // The primary budget is the square of this, 6 * 6 = 36; the secondary engine and estimate rays
  // get 1.
  s.giSubdivs = 6;
  // The limit is inclusive: depth 4 still gets an answer, depth 5 does not.
  s.giDepth = 4;
  // Scaled by the surface's receive_gi: 0.8 * 0.25 gives the 0.2 expected in that case.
  s.primaryMultiplier = 0.8f;
  s.secondaryMultiplier = 0.5f;
  // Declared outside the loop because each context holds a pointer to it, so it has to outlive
  // them.
  C3Fix::SurfaceProps props;
  for (const Case &c : cases) {
    s.giOn = c.giOn;
    s.secondaryEngine = c.secondary;
    LumoContext *rc = core.getThreadData(0)->newContext();
    rc->giDepth = c.depth;
    rc->rayFlags = c.shadow ? RAYFLAG_SHADOW : RAYFLAG_COLOR;
    rc->rayKind = c.estimate ? RAYMODE_ESTIMATE : 0;
    props.receive_gi = c.receiveGI;
    rc->surfaceProperties = &props;
    GIBounce b;
    EXPECT_EQ(getGIBounce(*rc, b), c.answers) << c.what;
    if (c.answers) {
      EXPECT_EQ(b.primary, c.primary) << c.what;
      EXPECT_EQ(b.budget, c.budget) << c.what;
      EXPECT_FLOAT_EQ(b.multiplier, c.multiplier) << c.what;
      EXPECT_EQ(b.depth, c.depth) << c.what;
    }
    // Released in every round, whether or not an engine answered, so no context stays in use when
    // the next case asks for one.
    rc->releaseContext();
  }
}
