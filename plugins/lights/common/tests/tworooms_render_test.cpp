// Two rooms side by side with a shared wall, rendered by the core with the
// irradiance map and with brute force: no light of the lit room leaks
// through the wall into the dark one. The scene is built here, in the
// core: its wall is 0.02 thick, a pair of quads, the test's own geometry
// plug-in (the engine matrix of the example's closed room under each light
// kind renders through the host, rhino/tests/closedroom_render_test.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "lumo/globallight.h"
#include "lumo/light.h"
#include "lighttransforms.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;

// A wall: centre, half extents u and v, normal u x v into the room.
struct Quad {
  Vector center, u, v;
  Color albedo;
};
const Color kWallAlbedo(0.6f);

using lighttest::translate;

}  // namespace

namespace {

// Two rooms side by side under the open sky (black), sharing a wall 0.02
// thick: an omni light in the left one; nothing of its light can reach the
// right one (every path over the wall would have to rise above it).
class TwoRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"LightOmni", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    const Quad quads[] = {
        {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 1.5f, 0), kWallAlbedo},         // floor of both
        {Vector(-2, 0, 1), Vector(0, 1.5f, 0), Vector(0, 0, 1), kWallAlbedo},        // left
        {Vector(2, 0, 1), Vector(0, 0, 1), Vector(0, 1.5f, 0), kWallAlbedo},         // right
        {Vector(0, 1.5f, 1), Vector(2, 0, 0), Vector(0, 0, 1), kWallAlbedo},         // back of both
        {Vector(0, -1.5f, 1), Vector(0, 0, 1), Vector(2, 0, 0), kWallAlbedo},        // front of both
        {Vector(-0.01f, 0, 1), Vector(0, 0, 1), Vector(0, 1.5f, 0), kWallAlbedo},    // the shared wall, lit side
        {Vector(0.01f, 0, 1), Vector(0, 1.5f, 0), Vector(0, 0, 1), kWallAlbedo},     // its dark side
    };
    for (const Quad &q : quads) {
      LumoPluginInterface *w = kit.create("TestQuad");
      kit.setVector(w, "center", q.center);
      kit.setVector(w, "u", q.u);
      kit.setVector(w, "v", q.v);
      LumoPluginInterface *b = kit.create("BRDFDiffuse");
      kit.setColor(b, "color", q.albedo);
      LumoPluginInterface *m = kit.create("MtlSingleBRDF");
      kit.setPlugin(m, "brdf", b);
      kit.setPlugin(w, "material", m);
    }
    LumoPluginInterface *l = kit.create("LightOmni");
    kit.setTransform(l, "transform", translate(Vector(-1, 0, 1.2f)));
    kit.setFloat(l, "decay", 2.0f);
    kit.setFloat(l, "intensity", 2.0f);
    render.setEnvironment(Color(0.0f));
    render.lookAt(Vector(0, 0, 6), Vector(0, 0, 0), Vector(0, 1, 0), float(2.0 * std::atan(2.2 / 6.0) * 180.0 / kPi));
    manager = newDefaultGlobalLightManager();
    render.sd.globalLightManager = manager;
  }
  void TearDown() override {
    render.sd.globalLightManager = nullptr;
    deleteDefaultGlobalLightManager(manager);
  }
  // The mean green of the floor between x0 and x1 (world), |y| < 1.
  double floorMean(double x0, double x1) const {
    const double pixel = 4.4 / kW;
    const int px0 = int(std::ceil(x0 / pixel + kW / 2.0)), px1 = int(std::floor(x1 / pixel + kW / 2.0)) - 1;
    const int py0 = int(std::ceil(kH / 2.0 - 1.0 / pixel)), py1 = int(std::floor(kH / 2.0 + 1.0 / pixel)) - 1;
    return render.meanPixel(px0, py0, px1, py1).g;
  }
  static constexpr int kW = 64, kH = 32;

  Kit kit;
  TestRender render{kit};
  DefaultGlobalLightManager *manager = nullptr;
};

}  // namespace

TEST_F(TwoRooms, TheDarkRoomStaysDarkWithTheIrradianceMap) {
  // With the visibility check at its default (off), the irradiance map
  // shows the dark room's floor beside the shared wall as brute force
  // does: black; none of the lit floor's samples just behind the wall
  // lends it light.
  EXPECT_EQ(render.sd.params.irradianceMap.check_sample_visibility, 0);
  render.setSampling(1);
  render.sd.params.gi.on = 1;
  render.sd.params.gi.secondary_engine = GI_ENGINE_BRUTE_FORCE;
  render.sd.params.dmcgi.subdivs = 8;
  render.sd.params.dmcgi.depth = 3;
  render.sd.params.irradianceMap.show_calc_phase = 0;
  struct Result {
    double lit, dark, darkNearWall;
  };
  auto run = [&](int primary) {
    render.sd.params.gi.primary_engine = primary;
    EXPECT_EQ(render.render(kW, kH), 1);
    return Result{floorMean(-1.0, -0.1), floorMean(0.1, 1.9), floorMean(0.03, 0.3)};
  };
  const Result brute = run(GI_ENGINE_BRUTE_FORCE);
  const Result map = run(GI_ENGINE_IRRADIANCE_MAP);
  ASSERT_GT(brute.lit, 0.05);
  EXPECT_LT(brute.dark, 1e-6) << "no light reaches the dark room";
  EXPECT_NEAR(map.lit, brute.lit, 0.03 * brute.lit);
  EXPECT_LT(map.dark, 1e-3 * brute.lit) << "light leaks through the wall";
  EXPECT_LT(map.darkNearWall, 1e-3 * brute.lit) << "light leaks through the wall";
}
