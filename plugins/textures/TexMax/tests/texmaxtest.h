// What the tests of the host-style texture set share: colour comparison,
// small value objects handed over as parameters (a float texture, a colour
// texture with bounds of its own, a float list) and the kit's look-ups.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/params.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

namespace TexMaxTest {

using namespace LmUtils;

inline void expectColor(const AColor &c, const AColor &want, float tol, const std::string &what) {
  EXPECT_NEAR(c.color.r, want.color.r, tol) << what;
  EXPECT_NEAR(c.color.g, want.color.g, tol) << what;
  EXPECT_NEAR(c.color.b, want.color.b, tol) << what;
  EXPECT_NEAR(c.alpha, want.alpha, tol) << what;
}

inline void expectVector(const Vector &v, float x, float y, float z, const std::string &what, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol) << what;
  EXPECT_NEAR(v.y, y, tol) << what;
  EXPECT_NEAR(v.z, z, tol) << what;
}

// A float texture of a settable value and fixed bounds.
class FloatInput : public Plugin, public TextureFloatInterface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  float getTexFloat(LumoContext &) override { return value; }
  void getTexFloatBounds(float *lo, float *hi) override {
    *lo = lower;
    *hi = upper;
  }
  float value = 0.0f, lower = 0.0f, upper = 1.0f;
};

// A colour texture of a fixed colour and bounds of its own.
class BoundedColor : public Plugin, public TextureInterface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &) override { return color; }
  void getTexColorBounds(AColor *lo, AColor *hi) override {
    *lo = lower;
    *hi = upper;
  }
  AColor color, lower, upper;
};

// A list of floats.
class FloatListParam : public LumoPluginParameter {
 public:
  FloatListParam(const char *name, std::vector<float> values) : name_(name), values_(std::move(values)) {}
  const char *getName() override { return name_.c_str(); }
  int getCount(double) override { return int(values_.size()); }
  float getFloat(int index, double) override {
    return index >= 0 && index < int(values_.size()) ? values_[size_t(index)] : 0.0f;
  }
  int getType(int, double) override { return kParamTypeFloat; }

 private:
  std::string name_;
  std::vector<float> values_;
};

inline DefIntListParam *intList(const char *name, const std::vector<int> &values) {
  auto *p = new DefIntListParam(name);
  for (int v : values) p->addElement(v);
  return p;
}

// An instance of a type id (its plug-in interface part), or null.
inline LumoPluginInterface *createById(TestKit::Kit &kit, PluginID id) {
  Plugin *p = kit.manager.createPlugin(id, nullptr, 0);
  return p ? static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN)) : nullptr;
}

template <class I>
I *part(LumoPluginInterface *p, InterfaceID id) {
  return p ? static_cast<I *>(TestKit::Kit::pluginOf(p)->getInterface(id)) : nullptr;
}

// The type ids of the library.
constexpr PluginID kBezierId = 2008040290ull, kOutputId = 2007110401ull, kObjBBoxUVWId = 2007110302ull,
                   kObjBBoxMtlId = 2007110301ull, kFalloffId = 2007110201ull;

}  // namespace TexMaxTest
