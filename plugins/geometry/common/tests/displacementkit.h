// What the displaced and smoothed mesh render tests share: a texture of
// fixture heights (a function of the shading point in world space), the
// geometry with its own quality settings, and the check of a mesh source
// without mesh information.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "geomtest.h"
#include "testkit/testkit.h"
#include "lumo/context.h"

namespace GeomTest {

using namespace LmUtils;

constexpr double kPi = 3.14159265358979;

// Heights of the world point: kind 0 the constant `value`, 1 the linear
// x / 2 + 0.5 (0 to 1 over [-1, 1]), 2 sine bumps sin(pi x) sin(pi y).
// Its colour form repeats the height in red, green and blue.
class HeightTexture : public LumoPlugin, public TextureInterface, public TextureFloatInterface {
 public:
  explicit HeightTexture(LumoPluginDesc *d) : LumoPlugin(d) {
    if (paramList_) {
      paramList_->setParamCache("kind", &kind);
      paramList_->setParamCache("value", &value);
    }
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamInt("kind", 0);
    d.addParamFloat("value", 0.0f);
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

  static float height(int kind, float value, float x, float y) {
    switch (kind) {
      case 1: return 0.5f * x + 0.5f;
      case 2: return std::sin(float(kPi) * x) * std::sin(float(kPi) * y);
      default: return value;
    }
  }
  float getTexFloat(LumoContext &rc) override { return height(kind, value, rc.P.x, rc.P.y); }
  void getTexFloatBounds(float *lo, float *hi) override {
    *lo = kind == 0 ? value : (kind == 1 ? 0.0f : -1.0f);
    *hi = kind == 0 ? value : 1.0f;
  }
  AColor getTexColor(LumoContext &rc) override {
    const float h = getTexFloat(rc);
    return AColor(h, h, h, 1.0f);
  }
  void getTexColorBounds(AColor *lo, AColor *hi) override {
    float a, b;
    getTexFloatBounds(&a, &b);
    *lo = AColor(a, a, a, 1.0f);
    *hi = AColor(b, b, b, 1.0f);
  }

  int kind = 0;
  float value = 0.0f;
};

// A height texture made by the kit (`type`: the name its descriptor was
// registered under).
inline LumoPluginInterface *heightTexture(TestKit::Kit &kit, const char *type, int kind, float value) {
  LumoPluginInterface *t = kit.create(type);
  kit.setInt(t, "kind", kind);
  kit.setFloat(t, "value", value);
  return t;
}

// A displaced or smoothed mesh (`type`) of `mesh` with its own quality
// settings: edges of `edge` units, no view dependence.
inline LumoPluginInterface *displacementGeometry(TestKit::Kit &kit, const char *type, const char *name,
                                                 LumoPluginInterface *mesh, float amount, float edge) {
  LumoPluginInterface *d = kit.create(type, name);
  if (mesh) kit.setPlugin(d, "mesh", mesh);
  kit.setFloat(d, "displacement_amount", amount);
  kit.setBool(d, "use_globals", false);
  kit.setInt(d, "view_dep", 0);
  kit.setFloat(d, "edge_length", edge);
  return d;
}

// Checks that library `file` describes one static geometry source type
// (name, description, id, the two interfaces it offers) and answers its
// descriptor (null on a failure).
inline PluginDesc *expectOneGeometryType(TestKit::Kit &kit, const char *file, const char *libName,
                                         const char *description, PluginID id, const char *typeName) {
  struct Captured : EnumPluginDescCallback {
    std::vector<PluginDesc *> descs;
    int enumDesc(PluginDesc *d) override {
      descs.push_back(d);
      return 1;
    }
  };
  PluginLibDesc *lib = kit.library(file);
  EXPECT_NE(lib, nullptr);
  if (!lib) return nullptr;
  EXPECT_STREQ(lib->getLibName(), libName);
  EXPECT_STREQ(lib->getLibDescription(), description);
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 1);
  Captured cb;
  EXPECT_EQ(lib->enumPluginDescs(&cb), 1);
  EXPECT_EQ(cb.descs.size(), 1u);
  if (cb.descs.size() != 1) return nullptr;
  PluginDesc *d = cb.descs[0];
  EXPECT_EQ(d->getPluginID(), id);
  EXPECT_STREQ(d->getName(), typeName);
  EXPECT_EQ(d->supportsInterface(0x77770003ull), 1);
  EXPECT_EQ(d->supportsInterface(0x7776FFFFull), 1);
  return d;
}

// Geometry made by make(mesh plug-in) placed once with a plug-in that gives
// no mesh information and once with none: each compile warns once and
// nothing is hit.
template <class Make>
void expectNothingWithoutMeshInfo(TestKit::Kit &kit, Make make) {
  for (bool set : {true, false}) {
    SCOPED_TRACE(set ? "not a mesh" : "no mesh");
    kit.manager.deleteAllPlugins();
    placeNode(kit, make(set ? kit.create("TestTexture") : nullptr), diffuseMaterial(kit, 0.5f), Transform::identity(),
              "node");
    TestKit::TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    IntersectionData is;
    EXPECT_FALSE(hitAt(r, Vector(0, 0, 5), Vector(0, 0, -1), 0.0, is));
    r.end();
    EXPECT_EQ(r.progress.countWarnings("gives no mesh information"), 1);
  }
}

}  // namespace GeomTest
