// The library of the host-style texture set: its types in enumeration
// order, the interfaces each answers, destruction through every interface
// part, and the type name it shares with the falloff library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/typenames.h"
#include "lumo/uvwgen.h"
#include "texmaxtest.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

struct TypeRow {
  const char *name;
  PluginID id;
  std::vector<InterfaceID> supported;  // besides EXT_LUMO_PLUGIN
  std::vector<InterfaceID> parts;      // the instance's interface parts
};

const std::vector<TypeRow> kTypes = {
    {"TexBezierCurve", kBezierId, {EXT_TEXTURE_FLOAT}, {EXT_TEXTURE_FLOAT}},
    {"TexOutput", kOutputId, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"UVWGenObjectBBox", kObjBBoxUVWId, {}, {EXT_UVWGEN}},
    {"MtlObjBBox", kObjBBoxMtlId, {}, {EXT_MATERIAL, EXT_BSDF}},
    {"TexGradient", 2007110202ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexFalloff", kFalloffId, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexNoiseMax", 2007110104ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexMarbleMax", 2008190601ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexSpeckle", 2007110103ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexSmoke", 2007110102ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexStucco", 2007110101ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexSplat", 2007103001ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
    {"TexGradRamp", 200806241ull, {EXT_TEXTURE}, {EXT_TEXTURE}},
};

TEST(TexMaxLibrary, EnumeratesItsTypesNewestFirstWithTheirInterfaces) {
  Kit kit;
  ASSERT_TRUE(kit.load("TexMax"));
  PluginLibDesc *lib = kit.library("TexMax");
  EXPECT_STREQ(lib->getLibName(), "MaxTex");
  EXPECT_STREQ(lib->getLibDescription(), "3dsMax-specific shaders");
  EXPECT_EQ(lib->enumPluginDescs(nullptr), int(kTypes.size()));
  struct StopAtOnce : EnumPluginDescCallback {
    int enumDesc(PluginDesc *) override { return 0; }
  } stop;
  EXPECT_EQ(lib->enumPluginDescs(&stop), 1);

  const std::vector<PluginDesc *> descs = TextureTest::libraryTypes(lib);
  ASSERT_EQ(descs.size(), kTypes.size());
  const InterfaceID probes[] = {EXT_TEXTURE, EXT_TEXTURE_FLOAT, EXT_MATERIAL, EXT_BSDF, EXT_TEXTURE_VECTOR,
                                EXT_LUMO_PLUGIN, EXT_LUMO_PLUGIN | (1ull << 32)};
  for (size_t i = 0; i < descs.size(); ++i) {
    const TypeRow &row = kTypes[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(descs[i]->getName(), row.name);
    EXPECT_EQ(descs[i]->getPluginID(), row.id);
    for (InterfaceID id : probes) {
      bool want = id == EXT_LUMO_PLUGIN;
      for (InterfaceID s : row.supported) want = want || s == id;
      EXPECT_EQ(descs[i]->supportsInterface(id) != 0, want) << std::hex << id;
    }
  }
}

// Each instance answers its parts by id (both halves compared); deleting
// it through any part frees the whole instance once (the sanitizer build
// sees a double or partial free).
TEST(TexMaxLibrary, InstancesAnswerTheirPartsAndDieThroughEachOfThem) {
  Kit kit;
  ASSERT_TRUE(kit.load("TexMax"));
  for (const TypeRow &row : kTypes) {
    SCOPED_TRACE(row.name);
    PluginDesc *desc = kit.manager.findPluginDesc(row.id);
    ASSERT_NE(desc, nullptr);
    for (InterfaceID id : row.parts) {
      Plugin *p = desc->newPlugin(nullptr);
      ASSERT_NE(p, nullptr);
      PluginInterface *part = p->getInterface(id);
      ASSERT_NE(part, nullptr) << std::hex << id;
      EXPECT_EQ(part->getPlugin(), static_cast<PluginBase *>(p));
      EXPECT_EQ(p->getInterface(id | (1ull << 32)), nullptr);
      EXPECT_NE(p->getInterface(EXT_LUMO_PLUGIN), nullptr);
      delete part;
    }
  }
  // The generator's part is a generator, not a texture.
  Plugin *g = kit.manager.findPluginDesc(kObjBBoxUVWId)->newPlugin(nullptr);
  EXPECT_STREQ(g->getInterface(EXT_UVWGEN)->getInterfaceName(), "EXT_UVWGEN");
  kit.manager.findPluginDesc(kObjBBoxUVWId)->deletePlugin(g);
}

// "TexFalloff" is also the falloff library's type. By name it means that
// type in whichever order the libraries load; this library's falloff stays
// reachable by its id; the load does not warn about it.
TEST(TexMaxLibrary, TheSharedFalloffNameMeansTheFalloffLibrarysType) {
  const PluginID theirs = 200701111006ull;
  for (bool texMaxFirst : {false, true}) {
    SCOPED_TRACE(texMaxFirst ? "TexMax loaded first" : "TexFalloff loaded first");
    Kit kit;
    TestProgress log;
    for (const char *lib : texMaxFirst ? std::vector<const char *>{"TexMax", "TexFalloff"}
                                       : std::vector<const char *>{"TexFalloff", "TexMax"}) {
      const std::string path = pluginDir() + "/lumo_" + lib + ".so";
      ASSERT_NE(kit.manager.loadLibraries(path.c_str(), &kit.host, &log), nullptr) << path;
    }
    // The name has a fixed owner, so the load order cannot change what it
    // means: nothing to warn about on every load.
    EXPECT_EQ(log.countWarnings("\"TexFalloff\""), 0);
    PluginDesc *byName = kit.manager.findPluginDescByName("TexFalloff");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getPluginID(), theirs);
    LumoPluginDesc *hostByName = kit.host.findPluginDescByName("TexFalloff");
    ASSERT_NE(hostByName, nullptr);
    EXPECT_EQ(hostByName->getPluginID(), theirs);
    PluginDesc *mine = kit.manager.findPluginDesc(kFalloffId);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine->getName(), "TexFalloff");
    EXPECT_EQ(kit.host.findPluginDesc(kFalloffId), mine);
  }
  // Only this library loaded: the name reaches its type.
  Kit alone;
  ASSERT_TRUE(alone.load("TexMax"));
  EXPECT_EQ(alone.manager.findPluginDescByName("TexFalloff")->getPluginID(), kFalloffId);
  EXPECT_EQ(typeNameOwner("TexFalloff"), theirs);
  EXPECT_EQ(typeNameOwner("TexOutput"), 0u);
}

}  // namespace
