// Bump vectors: tilting a normal onto a target, and the bump of a height
// texture against its analytic gradient.
#include "lumo/bump.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lumo/params.h"
#include "lumo/shade.h"

using namespace LmUtils;

TEST(BumpVector, TiltingByMinusTheBumpVectorTurnsTheNormalOntoTheTarget) {
  const Vector normals[] = {Vector(0, 0, 1), Vector(0.3f, -0.2f, 0.9f), Vector(0, 0, 2)};
  const Vector targets[] = {Vector(0.2f, 0.1f, 1.0f), Vector(-0.5f, 0.4f, 0.7f), Vector(0.9f, 0, 0.45f)};
  for (const Vector &n : normals)
    for (const Vector &t : targets) {
      if (dot(n, t) <= 0) continue;
      Vector b = getBumpVector(n, t);
      Vector tilted = perturbNormal(n, -b);
      EXPECT_NEAR(tilted.length(), n.length(), 1e-5f);
      Vector a = normalize(tilted), e = normalize(t);
      EXPECT_NEAR(dot(a, e), 1.0f, 1e-5f);
      // The sign of the normal flips the vector.
      Vector bn = getBumpVector(-n, t);
      EXPECT_NEAR((b + bn).length(), 0.0f, 1e-6f);
    }
  EXPECT_EQ(getBumpVector(Vector(0, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  EXPECT_EQ(getBumpVector(Vector(0, 0, 1), Vector(0, 0, 1)), Vector(0, 0, 0));
  // Perpendicular target: bounded.
  EXPECT_LT(getBumpVector(Vector(0, 0, 1), Vector(1, 0, 0)).length(), 1001.0f);
  // A degenerate tilt leaves the normal.
  EXPECT_EQ(perturbNormal(Vector(0, 0, 1), Vector(0, 0, 5)), Vector(0, 0, 1));
}

namespace {

// Height h = 0.3 x + 0.1 y (of the shading point), as a float texture and
// as a grey colour texture.
class Ramp : public TextureFloatInterface, public TextureInterface {
 public:
  int calls = 0;
  PluginBase *getPlugin() override { return nullptr; }
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_FLOAT; }
  float getTexFloat(LumoContext &rc) override {
    ++calls;
    EXPECT_TRUE(rc.rayFlags & RAYFLAG_NO_EXCLUSION);  // no per-ray caching
    return 0.3f * rc.P.x + 0.1f * rc.P.y;
  }
  void getTexFloatBounds(float *l, float *u) override { *l = *u = 0; }
  AColor getTexColor(LumoContext &rc) override {
    float h = getTexFloat(rc);
    return AColor(h, h, h, 1.0f);
  }
  void getTexColorBounds(AColor *l, AColor *u) override { *l = *u = AColor(); }
};

}  // namespace

TEST(AutoBump, GradientOfAHeightTextureAndTheContextRestored) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoContext *rc = core.getThreadData(0)->newContext();
  rc->N = Vector(0, 0, 1);
  rc->P = Vector(0.5f, 0.25f, 0);
  rc->hit.point = rc->P;
  Ramp ramp;
  for (int footprint : {1, 0}) {
    rc->dPdx = footprint ? Vector(0.01f, 0.002f, 0) : Vector(0, 0, 0);
    rc->dPdy = footprint ? Vector(-0.001f, 0.02f, 0) : Vector(0, 0, 0);
    for (int colour : {0, 1}) {
      Vector b = colour ? getAutoBump(*rc, static_cast<TextureInterface *>(&ramp))
                        : getAutoBump(*rc, static_cast<TextureFloatInterface *>(&ramp));
      // N x grad h with grad h = (0.3, 0.1, 0).
      EXPECT_NEAR(b.x, -0.1f, 1e-3f);
      EXPECT_NEAR(b.y, 0.3f, 1e-3f);
      EXPECT_NEAR(b.z, 0.0f, 1e-4f);
      // Tilting N by m b gives the normal of the surface displaced by m h.
      Vector n = perturbNormal(rc->N, b * 0.5f);
      EXPECT_NEAR(n.x / n.z, -0.15f, 2e-3f);
      EXPECT_NEAR(n.y / n.z, -0.05f, 2e-3f);
    }
  }
  EXPECT_EQ(rc->P, Vector(0.5f, 0.25f, 0));
  EXPECT_EQ(rc->hit.point, Vector(0.5f, 0.25f, 0));
  EXPECT_EQ(rc->rayFlags & RAYFLAG_NO_EXCLUSION, 0);
  EXPECT_EQ(getAutoBump(*rc, static_cast<TextureInterface *>(nullptr)), Vector(0, 0, 0));
  rc->releaseContext();
}
