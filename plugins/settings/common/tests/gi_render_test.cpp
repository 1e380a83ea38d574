// The GI records only choose what the core computes: with the irradiance-map
// engine selected through SettingsGI a white furnace still renders 1.
#include <gtest/gtest.h>

#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// Renders a purely diffuse sphere of albedo 1 inside an environment of constant radiance 1, where
// the reflected light must equal the surroundings. The plug-ins are configured before TestRender
// runs, and the values that reached its sequence parameters are checked after the render.
TEST(GISettings, WhiteFurnaceWithTheIrradianceMapEngine) {
  Kit kit;
  ASSERT_TRUE(kit.load("Settings"));
  ASSERT_TRUE(kit.load("BRDFDiffuse"));
  ASSERT_TRUE(kit.load("MtlSingleBRDF"));
  ASSERT_TRUE(kit.loadTestPlugins());
  LumoPluginInterface *gi = kit.create("SettingsGI");
  kit.setBool(gi, "on", true);
  kit.setInt(gi, "primary_engine", 0);
  kit.setInt(gi, "secondary_engine", 2);
  LumoPluginInterface *dmc = kit.create("SettingsDMCGI");
  kit.setInt(dmc, "subdivs", 8);
  kit.setInt(dmc, "depth", 8);
  LumoPluginInterface *brdf = kit.create("BRDFDiffuse");
  kit.setColor(brdf, "color", Color(1.0f));
  LumoPluginInterface *mtl = kit.create("MtlSingleBRDF");
  kit.setPlugin(mtl, "brdf", brdf);
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setFloat(sphere, "radius", 1.0f);
  kit.setPlugin(sphere, "material", mtl);

  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  r.setSampling(2);
  // From distance 5 the unit sphere spans about 11.5 degrees around the axis, more than the half
  // angle of 6, so the averaged pixels show the sphere and not the background.
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 12.0f);
  ASSERT_EQ(r.render(12, 12), 1);
  // Confirms that the record was copied into the parameters; a background or default engine could
  // also give a mean of 1.
  EXPECT_EQ(r.sd.params.gi.on, 1);
  EXPECT_EQ(r.sd.params.gi.primary_engine, 0);
  const Color mean = r.meanPixel(3, 3, 8, 8);
  EXPECT_NEAR(mean.r, 1.0f, 0.05f);
  EXPECT_NEAR(mean.g, 1.0f, 0.05f);
}

}  // namespace
