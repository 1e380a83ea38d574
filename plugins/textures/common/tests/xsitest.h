// What the tests of the "XSITex" library share: a kit with the library
// loaded, its mapped textures made on the kit's fixed uvw generator and
// looked up at given points.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "lumo/uvwgen.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

namespace TextureTest {

class XSIFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexXSI")); }
  void TearDown() override {
    for (TestKit::LumoPluginInterface *t : made) t->renderEnd(nullptr);
  }
  // A mapped texture on the fixed generator, its render begun.
  TestKit::LumoPluginInterface *mapped(const char *type) {
    TestKit::LumoPluginInterface *t = kit.create(type);
    EXPECT_NE(t, nullptr) << type;
    if (!t) return nullptr;
    kit.setParam(t, new LmUtils::DefPluginParam("uvwgen", &gen));
    t->renderBegin(nullptr);
    made.push_back(t);
    return t;
  }
  static LmUtils::TextureInterface *colorOf(TestKit::LumoPluginInterface *t) {
    return static_cast<LmUtils::TextureInterface *>(TestKit::Kit::pluginOf(t)->getInterface(EXT_TEXTURE));
  }
  static LmUtils::TextureFloatInterface *floatOf(TestKit::LumoPluginInterface *t) {
    return static_cast<LmUtils::TextureFloatInterface *>(TestKit::Kit::pluginOf(t)->getInterface(EXT_TEXTURE_FLOAT));
  }
  // The colour at a uvw point after a frame begin (plain lookup), or over
  // a footprint (filtered lookup when the flags ask for it).
  LmUtils::AColor at(TestKit::LumoPluginInterface *t, const LmUtils::Vector &p) {
    t->frameBegin(nullptr);
    return look(t, p, LmUtils::Vector(0, 0, 0), LmUtils::RAYFLAG_SHADOW);
  }
  LmUtils::AColor at(TestKit::LumoPluginInterface *t, float u, float v) { return at(t, LmUtils::Vector(u, v, 0)); }
  LmUtils::AColor look(TestKit::LumoPluginInterface *t, const LmUtils::Vector &p, const LmUtils::Vector &f,
                       int flags) {
    rc.rayFlags = flags;
    gen.uvw = p;
    gen.filter = f;
    ++rc.rayId;
    return colorOf(t)->getTexColor(rc);
  }
  void bounds(TestKit::LumoPluginInterface *t, LmUtils::AColor &lo, LmUtils::AColor &hi) {
    t->frameBegin(nullptr);
    colorOf(t)->getTexColorBounds(&lo, &hi);
  }
  TestKit::Kit kit;
  TestKit::FixedUVWGen gen;
  std::vector<TestKit::LumoPluginInterface *> made;
  LmUtils::LumoContext rc;
};

}  // namespace TextureTest
