// A fixture that evaluates texture libraries at given points: each texture
// gets the kit's fixed uvw generator at the point, and the context's
// shading point is the same point (for 3D mapping).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "lumo/context.h"
#include "lumo/lumoplugin.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "texturetest.h"

namespace TextureTest {

// A library's descriptors: its name is its one type's, with the given
// description and type id, and the type offers the colour texture.
inline void expectLibrary(TestKit::Kit &kit, const char *type, const char *description, PluginID id) {
  PluginLibDesc *lib = kit.library(type);
  ASSERT_NE(lib, nullptr) << type;
  EXPECT_STREQ(lib->getLibName(), type);
  EXPECT_STREQ(lib->getLibDescription(), description);
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 1);
  PluginDesc *d = kit.manager.findPluginDesc(id);
  ASSERT_NE(d, nullptr) << type;
  EXPECT_STREQ(d->getName(), type);
  EXPECT_TRUE(d->supportsInterface(EXT_TEXTURE));
}

class PointTextures : public ::testing::Test {
 protected:
  void TearDown() override {
    for (LmUtils::LumoPluginInterface *t : made_) t->renderEnd(nullptr);
  }
  // A new texture of `type` (its library loaded), with the fixed generator;
  // renderBegin has run.
  LmUtils::LumoPluginInterface *make(const char *type) {
    Plugin *p = kit.manager.createPluginByName(type, nullptr, 0);
    EXPECT_NE(p, nullptr) << type;
    if (!p) return nullptr;
    plugins_.push_back(p);
    auto *t = static_cast<LmUtils::LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
    kit.setParam(t, new LmUtils::DefPluginParam("uvwgen", &gen));
    t->renderBegin(nullptr);
    made_.push_back(t);
    return t;
  }
  // The plug-in of a texture made here (some types' interfaces do not name
  // their plug-in).
  Plugin *pluginOf(LmUtils::LumoPluginInterface *t) const {
    for (size_t i = 0; i < made_.size(); ++i)
      if (made_[i] == t) return plugins_[i];
    return nullptr;
  }
  LmUtils::TextureInterface *texture(LmUtils::LumoPluginInterface *t) const {
    return static_cast<LmUtils::TextureInterface *>(pluginOf(t)->getInterface(EXT_TEXTURE));
  }
  // Connects texture `value` (made here) to parameter `name` of `t`.
  void connect(LmUtils::LumoPluginInterface *t, const char *name, LmUtils::LumoPluginInterface *value) {
    kit.setParam(t, new LmUtils::DefPluginParam(name, pluginOf(value)));
  }
  // Points the context at p (shading point and uvw) for a new ray.
  void aim(const LmUtils::Vector &p) {
    gen.uvw = p;
    rc.hitKind = LmUtils::HITKIND_SURFACE;
    rc.P = p;
    rc.rayFlags = LmUtils::RAYFLAG_SHADOW;  // no filtering
    ++rc.rayId;
  }
  // The texture's colour at p after a frame begin.
  LmUtils::AColor at(LmUtils::LumoPluginInterface *t, const LmUtils::Vector &p) {
    t->frameBegin(nullptr);
    return colorAt(t, p);
  }
  // The same within the current frame.
  LmUtils::AColor colorAt(LmUtils::LumoPluginInterface *t, const LmUtils::Vector &p) {
    aim(p);
    return texture(t)->getTexColor(rc);
  }
  void bounds(LmUtils::LumoPluginInterface *t, LmUtils::AColor &lo, LmUtils::AColor &hi) {
    t->frameBegin(nullptr);
    texture(t)->getTexColorBounds(&lo, &hi);
  }
  void expectBounds(LmUtils::LumoPluginInterface *t, const LmUtils::AColor &lower, const LmUtils::AColor &upper) {
    LmUtils::AColor lo, hi;
    bounds(t, lo, hi);
    expectColor(lo, lower.color.r, lower.color.g, lower.color.b, lower.alpha, "lower");
    expectColor(hi, upper.color.r, upper.color.g, upper.color.b, upper.alpha, "upper");
  }

  TestKit::Kit kit;
  TestKit::FixedUVWGen gen;
  LmUtils::LumoContext rc;

 private:
  std::vector<LmUtils::LumoPluginInterface *> made_;
  std::vector<Plugin *> plugins_;
};

}  // namespace TextureTest
