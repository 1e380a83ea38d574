// What the texture tests share: colour and vector comparisons and the type
// descriptors of a library.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/types.h"
#include "materials/plugindesc.h"
#include "sdk/plugin.h"
#include "testkit/testkit.h"

namespace TextureTest {

inline void expectColor(const LmUtils::AColor &c, float r, float g, float b, float a, float tol,
                        const std::string &what) {
  EXPECT_NEAR(c.color.r, r, tol) << what;
  EXPECT_NEAR(c.color.g, g, tol) << what;
  EXPECT_NEAR(c.color.b, b, tol) << what;
  EXPECT_NEAR(c.alpha, a, tol) << what;
}
inline void expectColor(const LmUtils::AColor &c, float r, float g, float b, float a, const std::string &what = "") {
  expectColor(c, r, g, b, a, 1e-5f, what);
}
inline void expectVector(const LmUtils::Vector &v, float x, float y, float z, float tol, const std::string &what = "") {
  EXPECT_NEAR(v.x, x, tol) << what;
  EXPECT_NEAR(v.y, y, tol) << what;
  EXPECT_NEAR(v.z, z, tol) << what;
}

// A colour texture of a fixed colour and fixed bounds that counts its
// evaluations (a fixture type: make it with a TypeDesc of the test).
class CountingColorTexture : public LmUtils::LumoPlugin, public LmUtils::TextureInterface {
 public:
  explicit CountingColorTexture(LmUtils::LumoPluginDesc *desc) : LumoPlugin(desc) {}
  static void addParams(LmUtils::LumoParameterListDesc &) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }
  LmUtils::AColor getTexColor(LmUtils::LumoContext &) override {
    ++evaluations;
    return color;
  }
  void getTexColorBounds(LmUtils::AColor *lo, LmUtils::AColor *hi) override {
    *lo = lower;
    *hi = upper;
  }
  LmUtils::AColor color{0.2f, 0.5f, 1.5f, 0.8f};
  LmUtils::AColor lower{0.1f, 0.2f, 0.3f, 0.0f}, upper{0.9f, 0.8f, 0.7f, 1.0f};
  int evaluations = 0;
};

// A list parameter of floats, ints, colours and plug-ins (element i of
// each); its count is the longest of the four, or -1 (a single value) when
// `single` is set. Element i refers to plugins[i] when that is set, else to
// the list itself (a plain value), as the core's lists answer.
class TestList : public LmUtils::LumoPluginParameter {
 public:
  explicit TestList(const char *name) : name_(name) {}
  const char *getName() override { return name_; }
  int getCount(double) override {
    if (single) return -1;
    return int(std::max(std::max(floats.size(), ints.size()), std::max(colors.size(), plugins.size())));
  }
  float getFloat(int i, double) override { return i >= 0 && i < int(floats.size()) ? floats[size_t(i)] : 0.0f; }
  int getInt(int i, double) override { return i >= 0 && i < int(ints.size()) ? ints[size_t(i)] : 0; }
  LmUtils::AColor getAColor(int i, double) override {
    return i >= 0 && i < int(colors.size()) ? colors[size_t(i)] : LmUtils::AColor();
  }
  PluginBase *getPluginValue(int i, double, int *) override {
    PluginBase *p = i >= 0 && i < int(plugins.size()) ? plugins[size_t(i)] : nullptr;
    return p ? p : this;
  }
  std::vector<float> floats;
  std::vector<int> ints;
  std::vector<LmUtils::AColor> colors;
  std::vector<PluginBase *> plugins;
  bool single = false;

 private:
  const char *name_;
};

// Fixture plug-ins a test makes with its own descriptors (not through the
// kit's manager); each is deleted by its descriptor with the holder.
class OwnedPlugins {
 public:
  OwnedPlugins() = default;
  OwnedPlugins(const OwnedPlugins &) = delete;
  OwnedPlugins &operator=(const OwnedPlugins &) = delete;
  ~OwnedPlugins() {
    for (auto &p : made_) p.first->deletePlugin(p.second);
  }
  template <class T>
  T *make(LmUtils::TypeDesc<T> &desc) {
    Plugin *p = desc.newPlugin(nullptr);
    made_.push_back({&desc, p});
    return static_cast<T *>(p);
  }

 private:
  std::vector<std::pair<PluginDesc *, Plugin *>> made_;
};

// A material that shows a texture's colour as it is: a light material
// (laying the texture over white by the texture's alpha).
inline LmUtils::LumoPluginInterface *materialShowing(TestKit::Kit &kit, LmUtils::LumoPluginInterface *texture) {
  LmUtils::LumoPluginInterface *light = kit.create("BRDFLight");
  kit.setPlugin(light, "color_tex", texture);
  LmUtils::LumoPluginInterface *m = kit.create("MtlSingleBRDF");
  kit.setPlugin(m, "brdf", light);
  return m;
}

// A fixture for the types of one library: the kit with the library loaded,
// a context, and counting colour textures owned by the test (hand them over
// with a DefPluginParam).
class LibraryTest : public ::testing::Test {
 protected:
  explicit LibraryTest(const char *library) : library_(library) {}
  void SetUp() override { ASSERT_TRUE(kit.load(library_)) << library_; }
  LmUtils::LumoPluginInterface *make(const char *type) {
    LmUtils::LumoPluginInterface *p = kit.create(type);
    EXPECT_NE(p, nullptr) << type;
    return p;
  }
  static LmUtils::TextureInterface *tex(LmUtils::LumoPluginInterface *p) {
    return static_cast<LmUtils::TextureInterface *>(TestKit::Kit::pluginOf(p)->getInterface(EXT_TEXTURE));
  }
  CountingColorTexture *counting() {
    own_.push_back(std::make_unique<CountingColorTexture>(nullptr));
    return own_.back().get();
  }
  TestKit::Kit kit;
  LmUtils::LumoContext rc;

 private:
  const char *library_;
  std::vector<std::unique_ptr<CountingColorTexture>> own_;
};

// Every type descriptor a library enumerates, in order.
inline std::vector<PluginDesc *> libraryTypes(PluginLibDesc *lib) {
  struct Collect : EnumPluginDescCallback {
    std::vector<PluginDesc *> descs;
    int enumDesc(PluginDesc *d) override {
      descs.push_back(d);
      return 1;
    }
  } collect;
  if (lib) lib->enumPluginDescs(&collect);
  return collect.descs;
}

}  // namespace TextureTest
