// The bake view: a lit white quad baked into its texture space against the
// irradiance the test computes at the surface point of each texel, the rays
// and surface derivatives of single texels, dilation around a mesh's uv
// layout, and empty bakes without node or generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geomtest.h"
#include "lumo/camera.h"
#include "lumo/context.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;

namespace {

constexpr double kPi = 3.14159265358979;

class BakeRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"BakeView", "UVWGenChannel", "BRDFDiffuse", "MtlSingleBRDF", "GeomStaticMesh", "Node"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", Color(rho));
    white = kit.create("MtlSingleBRDF");
    kit.setPlugin(white, "brdf", d);
    LumoPluginInterface *light = kit.create("TestPointLight");
    kit.setVector(light, "position", L);
    kit.setFloat(light, "intensity", I);
    uvwgen = kit.create("UVWGenChannel");
    kit.setInt(uvwgen, "uvw_channel", 1);
    bake = kit.create("BakeView");
  }
  // The kit's quad over [-1, 1]^2 in z = 0 (normal +z): uv (0, 0) at
  // (-1, -1), (1, 1) at (1, 1).
  LumoPluginInterface *quad() {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", Vector(0, 0, 0));
    kit.setVector(q, "u", Vector(1, 0, 0));
    kit.setVector(q, "v", Vector(0, 1, 0));
    kit.setPlugin(q, "material", white);
    return q;
  }
  // rho E / pi at a point of the plane z = 0 (normal +z).
  double radiance(const Vector &p) const {
    const Vector v = L - p;
    const double d2 = v.lengthSqr();
    return rho * I * (v.z / std::sqrt(d2)) / d2 / kPi;
  }

  const Vector L{0.3f, -0.2f, 2.0f};
  const float I = 10.0f, rho = 0.8f;
  Kit kit;
  LumoPluginInterface *white = nullptr, *uvwgen = nullptr, *bake = nullptr;
};

TEST_F(BakeRender, LitQuadBakesToItsRadianceAtEveryTexel) {
  kit.setPlugin(bake, "bake_node", quad());
  kit.setPlugin(bake, "bake_uvwgen", uvwgen);
  TestRender r(kit);
  r.setCentreSampling();
  r.setEnvironment(Color(0.0f));
  const int W = 16, H = 12;
  ASSERT_EQ(r.render(W, H), 1);
  EXPECT_FLOAT_EQ(r.fd.fov, 0.7853982f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double u = (x + 0.5) / W, v = (y + 0.5) / H;
      const Vector p(float(2 * u - 1), float(2 * v - 1), 0.0f);
      const double want = radiance(p);
      const Color c = r.pixel(x, y);
      EXPECT_NEAR(c.r, want, 0.01 * want) << x << ", " << y;
      EXPECT_NEAR(c.b, want, 0.01 * want) << x << ", " << y;
      EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-6f);
    }
}

TEST_F(BakeRender, TexelRaysLandOnTheirSurfacePointWithTexelDerivatives) {
  kit.setPlugin(bake, "bake_node", quad());
  kit.setPlugin(bake, "bake_uvwgen", uvwgen);
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip_derivs" : "plain");
    kit.setBool(bake, "flip_derivs", flip);
    TestRender r(kit);
    const int W = 20, H = 10;
    ASSERT_EQ(r.begin(W, H), 1);
    ASSERT_NE(r.sd.cameraSampler, nullptr);
    struct P {
      double x, y;
    };
    for (const P s : {P{3.25, 7.5}, P{10.0, 5.0}, P{19.5, 0.5}}) {
      LumoContext *rc = r.renderer.getThreadData(0)->newContext();
      r.sd.cameraSampler->traceCamera(s.x, s.y, 0.0, 0.0, *rc);
      const Vector p(float(2 * s.x / W - 1), float(2 * s.y / H - 1), 0.0f);
      EXPECT_NE(rc->hitKind, HITKIND_NONE);
      EXPECT_NEAR((rc->hit.point - p).length(), 0.0f, 1e-5f) << s.x << ", " << s.y;
      EXPECT_NEAR((normalize(rc->rayDir) - Vector(0, 0, -1)).length(), 0.0f, 1e-6f);
      // d P / d u = (2, 0, 0) over W pixels, negated unless flipped;
      // d P / d v = (0, 2, 0) over H pixels.
      const Vector dx(flip ? 2.0f / W : -2.0f / W, 0, 0), dy(0, 2.0f / H, 0);
      EXPECT_NEAR((rc->dPdx - dx).length(), 0.0f, 1e-6f);
      EXPECT_NEAR((rc->dPdy - dy).length(), 0.0f, 1e-6f);
      EXPECT_EQ(rc->rayDiffs.dOdx, rc->dPdx);
      EXPECT_EQ(rc->rayDiffs.dOdy, rc->dPdy);
      EXPECT_NEAR(rc->result.color.g, radiance(p), 0.01 * radiance(p));
      rc->releaseContext();
    }
    r.end();
  }
}

TEST_F(BakeRender, DilationFillsTexelsNearTheLayoutOnly) {
  // A mesh quad over [-1, 1]^2 whose uv layout is [0.25, 0.75]^2.
  MeshLists q;
  q.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  q.faces = {0, 1, 2, 0, 2, 3};
  MapChannelsParam::Channel ch;
  ch.index = 1;
  ch.uvw = {{0.25f, 0.25f, 0}, {0.75f, 0.25f, 0}, {0.75f, 0.75f, 0}, {0.25f, 0.75f, 0}};
  ch.faces = q.faces;
  q.channels.push_back(ch);
  LumoPluginInterface *node = placeNode(kit, meshPlugin(kit, q), white, Transform::identity(), "node1");
  kit.setPlugin(bake, "bake_node", node);
  kit.setPlugin(bake, "bake_uvwgen", uvwgen);
  kit.setFloat(bake, "dilation", 2.0f);

  TestRender r(kit);
  r.setCentreSampling();
  r.setEnvironment(Color(0.0f));
  const int W = 16, H = 16;
  ASSERT_EQ(r.render(W, H), 1);
  // The search radius is dilation / W in uv: 0.125. A mesh's inverse
  // mapping runs opposite to v, like image rows: texel (x, y) is uv
  // (x / W, 1 - y / H).
  int inside = 0, dilated = 0, empty = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double u = (x + 0.5) / W, v = 1.0 - (y + 0.5) / H;
      const double cu = std::min(0.75, std::max(0.25, u)), cv = std::min(0.75, std::max(0.25, v));
      const double off = std::hypot(u - cu, v - cv);
      const Color c = r.pixel(x, y);
      if (off > 0.125 + 1e-3) {
        ++empty;
        EXPECT_EQ(c, Color(0.0f)) << x << ", " << y;
        EXPECT_EQ(r.alpha(x, y), 0.0f) << x << ", " << y;
      } else if (off < 0.125 - 1e-3) {
        (off > 0 ? dilated : inside)++;
        // The nearest point of the layout: its surface point's radiance.
        const Vector p(float(4 * (cu - 0.25) - 1), float(4 * (cv - 0.25) - 1), 0.0f);
        const double want = radiance(p);
        EXPECT_NEAR(c.g, want, 0.01 * want) << x << ", " << y;
        EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-6f);
      }
    }
  EXPECT_EQ(inside, 64);
  EXPECT_GT(dilated, 20);
  EXPECT_GT(empty, 60);
}

TEST_F(BakeRender, WithoutNodeOrGeneratorEveryTexelIsTransparentBlack) {
  LumoPluginInterface *q = quad();
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    kit.manager.deletePlugin(Kit::pluginOf(bake));
    bake = kit.create("BakeView");
    if (which == 1) kit.setPlugin(bake, "bake_node", q);
    if (which == 2) kit.setPlugin(bake, "bake_uvwgen", uvwgen);
    TestRender r(kit);
    r.setEnvironment(Color(0.5f));
    ASSERT_EQ(r.render(8, 8), 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(r.pixel(x, y), Color(0.0f));
        EXPECT_EQ(r.alpha(x, y), 0.0f);
      }
  }
  // A node that answers no inverse mapping bakes nothing either.
  kit.setPlugin(bake, "bake_node", white);
  TestRender r(kit);
  ASSERT_EQ(r.render(8, 8), 1);
  EXPECT_EQ(r.alpha(4, 4), 0.0f);
}

}  // namespace
