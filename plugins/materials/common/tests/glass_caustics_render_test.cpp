// The caustic of a clear glass sphere under the direct light's beam, with
// the real plug-ins (LightDirect's photons, BRDFGlass, BRDFDiffuse) through
// the renderer and the core's caustics map: the map's power on the floor
// is the beam's power through the sphere's cross-section times the glass's
// transmittance, and the floor in the sphere's shadow shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumo/globallight.h"
#include "lumo/photonmap.h"
#include "sphereoptics.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

std::vector<uint8_t> readBytes(const std::string &path) {
  std::vector<uint8_t> v;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
    std::fclose(f);
  }
  return v;
}

}  // namespace

TEST(GlassCaustics, SphereUnderTheDirectLightFocusesThePowerThroughItsCrossSection) {
  Kit kit;
  for (const char *lib : {"BRDFGlass", "BRDFDiffuse", "MtlSingleBRDF", "LightDirect"}) ASSERT_TRUE(kit.load(lib)) << lib;
  ASSERT_TRUE(kit.loadTestPlugins());
  auto material = [&](LumoPluginInterface *brdf) {
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", brdf);
    return m;
  };
  LumoPluginInterface *diffuse = kit.create("BRDFDiffuse");
  kit.setColor(diffuse, "color", Color(0.7f));
  LumoPluginInterface *floor = kit.create("TestPlane");
  kit.setPlugin(floor, "material", material(diffuse));
  const Color filter(0.8f, 0.6f, 0.9f);
  const float radius = 0.5f, beamRadius = 1.0f;
  LumoPluginInterface *glass = kit.create("BRDFGlass");
  kit.setColor(glass, "color", filter);
  kit.setFloat(glass, "ior", 1.5f);
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setVector(sphere, "center", Vector(0, 0, 1.5f));
  kit.setFloat(sphere, "radius", radius);
  kit.setPlugin(sphere, "material", material(glass));
  const Color color(2.0f);
  LumoPluginInterface *light = kit.create("LightDirect");
  kit.setTransform(light, "transform", Transform(Matrix(), Vector(0, 0, 4)));
  kit.setColor(light, "color", color);
  kit.setFloat(light, "beamRadius", beamRadius);
  kit.setInt(light, "photonSubdivs", 0);
  kit.setInt(light, "causticSubdivs", 200);

  DefaultGlobalLightManager manager;
  auto render = [&](int caustics) {
    TestRender r(kit);
    r.setSampling(1);
    r.setThreads(2);
    r.lookAt(Vector(3, 0, 1), Vector(0, 0, 0));
    r.sd.params.caustics.on = caustics;
    r.sd.params.caustics.max_photons = 60;
    r.sd.params.caustics.search_distance = 0.3f;
    r.sd.globalLightManager = &manager;
    EXPECT_EQ(r.render(9, 9), 1);
    EXPECT_TRUE(r.progress.warnings.empty());
    return r.meanPixel(2, 4, 6, 4);  // the floor below the sphere, in its shadow
  };
  const Color off = render(0);
  int32_t n = 0;
  uint32_t bytes = 0;
  manager.getCausticsPhotonMapInfo(n, bytes);
  EXPECT_EQ(n, 0) << "caustics off: no map";
  const Color on = render(1);
  EXPECT_LT(off.g, 0.02f) << "the sphere shadows the floor";
  EXPECT_GT(on.g, off.g + 0.1f) << "the caustic lights it";
  manager.getCausticsPhotonMapInfo(n, bytes);
  ASSERT_GT(n, 1000);
  EXPECT_LT(n, 40000 / 4);

  // The map's photons carry the power through the cross-section (the
  // beam's photons sum to color r^2 / 2) times two refractions' filter.
  char tmpl[] = "/tmp/lumo_caustics_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string file = dir + "/caustics.lmpmap";
  ASSERT_EQ(manager.saveCausticsPhotonMap(file.c_str()), 0);
  const std::vector<uint8_t> data = readBytes(file);
  std::vector<Photon> photons;
  std::string error;
  ASSERT_TRUE(PhotonMap::read(data.data(), data.size(), GI_CACHE_CAUSTICS, photons, error)) << error;
  ASSERT_EQ(photons.size(), size_t(n));
  Color total(0.0f);
  for (const Photon &p : photons) total += p.power;
  const double through = double(radius * radius) / (beamRadius * beamRadius) * SphereOptics::shareTurnedLessThanARightAngle(1.5);
  for (int ch = 0; ch < 3; ++ch) {
    const double expected = color[ch] * beamRadius * beamRadius * 0.5 * through * filter[ch] * filter[ch];
    EXPECT_NEAR(total[ch], expected, 0.05 * expected) << "channel " << ch;
  }
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
