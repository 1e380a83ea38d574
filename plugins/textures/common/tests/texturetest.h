// What the texture tests share: colour and vector comparisons and the type
// descriptors of a library.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/types.h"
#include "sdk/plugin.h"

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
