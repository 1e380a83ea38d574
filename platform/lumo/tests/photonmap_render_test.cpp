// Photon maps in renders: the photon pass's energy in a closed room, the
// global map as primary engine and as brute force's secondary against the
// geometric series of the bounces and against brute force, the caustic of a glass sphere against the power
// through its cross-section, and the maps through the render driver and the
// default global light manager (engines, auto-save, loading the saved map).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtureplugins.h"
#include "lumo/framebuffer.h"
#include "lumo/globallight.h"
#include "lumo/photonmap.h"
#include "lumo/threads.h"
#include "photonfixture.h"
#include "renderer_testhost.h"
#include "sphereoptics.h"
#include "sdk/defparams.h"

using namespace LmUtils;
using C3Fix::kPi;
using PhotonFix::Room;

namespace {

double sumPower(const std::vector<Photon> &photons, bool direct) {
  double s = 0;
  for (const Photon &p : photons)
    if (((p.flags & PHOTON_DIRECT) != 0) == direct) s += p.power.g;
  return s;
}

// Makes the map of an engine for a bare core (no renderer) with the
// photons of the lights: global photons of `bounces` bounces, or caustics.
void makeMap(PhotonMapEngine &engine, C3Fix::Scene &scene, const std::vector<LightInterface *> &lights, int bounces,
             int maxPhotons, float searchDistance = 1e18f) {
  PhotonMapSettings s;
  s.pass.caustics = engine.getKind() == GI_CACHE_CAUSTICS;
  s.pass.bounces = bounces;
  s.estimate.maxPhotons = maxPhotons;
  s.estimate.searchDistance = searchDistance;
  s.estimate.excludeDirect = !s.pass.caustics;
  engine.begin(nullptr, s, nullptr);
  ASSERT_EQ(engine.compute(nullptr, scene, lights, nullptr, 1, nullptr), 1);
}

}  // namespace

// Every photon of a closed room lands on its wall: the photons of the first
// hits carry the light's flux, the bounced ones the flux times rho + rho^2
// + ... for the bounces asked. The photons do not depend on the threads.
TEST(PhotonPass, FirstHitsCarryTheFluxAndBouncesFollowTheAlbedo) {
  const float rho = 0.5f;
  Room room(rho, 4);
  room.light.photons = 20000;
  PhotonPassSettings s;
  s.bounces = 3;
  std::vector<Photon> photons;
  ASSERT_EQ(tracePhotons(room.scene, room.lights, s, nullptr, 1, nullptr, photons), 1);
  const double flux = room.photonFlux();
  size_t direct = 0;
  for (const Photon &p : photons) {
    direct += (p.flags & PHOTON_DIRECT) ? 1 : 0;
    ASSERT_NEAR(p.position.length(), Room::R, 1e-3f);
    ASSERT_GT(dot(p.normal, p.position), -Room::R * 1.0001f);
    ASSERT_LT(dot(p.normal, p.position), -Room::R * 0.9999f) << "the normal of the inside";
  }
  EXPECT_EQ(direct, 20000u) << "every photon hits the wall once";
  EXPECT_NEAR(sumPower(photons, true), flux, 0.01 * flux);
  const double series = rho + rho * rho + rho * rho * rho;
  EXPECT_NEAR(sumPower(photons, false), flux * series, 0.02 * flux * series);

  // The same photons on four threads of a runner.
  ThreadManager runner;
  std::vector<Photon> threaded;
  ASSERT_EQ(tracePhotons(room.scene, room.lights, s, &runner, 4, nullptr, threaded), 1);
  ASSERT_EQ(threaded.size(), photons.size());
  for (size_t i = 0; i < photons.size(); ++i) {
    ASSERT_EQ(threaded[i].position, photons[i].position) << i;
    ASSERT_EQ(threaded[i].power, photons[i].power) << i;
  }

  // Without direct light in the map only bounced photons are kept; no
  // bounces keep nothing.
  s.storeDirect = 0;
  ASSERT_EQ(tracePhotons(room.scene, room.lights, s, &runner, 4, nullptr, photons), 1);
  EXPECT_EQ(sumPower(photons, true), 0.0);
  EXPECT_NEAR(sumPower(photons, false), flux * series, 0.02 * flux * series);
  s.bounces = 0;
  ASSERT_EQ(tracePhotons(room.scene, room.lights, s, nullptr, 1, nullptr, photons), 1);
  EXPECT_TRUE(photons.empty());
}

// As primary engine the map answers the indirect light of a hit: in the
// room, the same everywhere, I / R^2 (rho + ... + rho^bounces) over pi.
// Behind brute force it answers at the hits of the first bounce's rays,
// whose own direct light is the second bounce, so its bounces follow the
// first: I / R^2 (rho + ... + rho^(bounces + 1)) over pi (the image with GI
// less the one without).
TEST(PhotonMapRender, PrimaryEngineInAClosedRoomGivesTheGeometricSeries) {
  const float rho = 0.6f;
  for (const bool behindBruteForce : {false, true})
    for (int bounces : {1, 3}) {
      SCOPED_TRACE(std::string(behindBruteForce ? "behind brute force, " : "primary, ") + std::to_string(bounces));
      Room room(rho);
      room.light.photons = 40000;
      PhotonMapEngine engine(GI_ENGINE_PHOTON_MAP);
      makeMap(engine, room.scene, room.lights, bounces, 100);
      ShadeEngine &shade = room.scene.engine();
      shade.settings().giOn = 1;
      if (behindBruteForce) {
        shade.settings().giSubdivs = 4;
        shade.settings().secondaryEngine = GI_ENGINE_PHOTON_MAP;
        shade.settings().giDepth = 5;  // not the map's business
        shade.setGIEngines(bruteForceGIEngine(), &engine);
      } else {
        shade.settings().doLights = 0;  // the indirect light alone
        shade.setGIEngines(&engine, nullptr);
      }
      double series = 0, term = 1;
      for (int k = 1; k <= bounces + (behindBruteForce ? 1 : 0); ++k) series += (term *= rho);
      const double expected = rho * room.light.intensity.g / (Room::R * Room::R) * series / kPi;
      const std::vector<Vector> dirs = PhotonFix::sphereDirections(150);
      auto meanOverTheRoom = [&] {
        double mean = 0;
        for (const Vector &d : dirs)
          mean += PhotonFix::traceFrom(room.scene, Vector(0, 0, 0), d).g / double(dirs.size());
        return mean;
      };
      double indirect = meanOverTheRoom();
      if (behindBruteForce) {
        shade.settings().giOn = 0;
        indirect -= meanOverTheRoom();
      }
      EXPECT_NEAR(indirect, expected, 0.03 * expected);
      engine.end(nullptr, nullptr);
    }
}

// A room with a ball, lit directly: the photon map as primary engine shows
// the mean brute force shows (bounces = brute-force depth + 1).
TEST(PhotonMapRender, DiffuseSceneMeanAgreesWithBruteForce) {
  Room room(0.5f, 2);
  room.addBall();
  room.light.photons = 40000;
  ShadeSettings &set = room.scene.engine().settings();
  set.giOn = 1;
  set.giSubdivs = 6;
  set.secondaryEngine = 2;
  set.giDepth = 1;
  C3Fix::Camera cam;
  cam.eye = Vector(0.2f, -1.8f, 0.3f);
  cam.target = Vector(-0.3f, 0.0f, 0.1f);
  cam.fovDegrees = 70.0f;
  const double brute = C3Fix::render(room.scene, cam, 16, 12, 1, 2).meanIntensity();

  PhotonMapEngine engine(GI_ENGINE_PHOTON_MAP);
  makeMap(engine, room.scene, room.lights, 2, 80);
  room.scene.engine().setGIEngines(&engine, nullptr);
  const double photons = C3Fix::render(room.scene, cam, 16, 12, 1, 2).meanIntensity();
  engine.end(nullptr, nullptr);
  EXPECT_NEAR(photons, brute, 0.02 * brute);
  set.giOn = 0;
  const double direct = C3Fix::render(room.scene, cam, 16, 12, 1, 2).meanIntensity();
  EXPECT_GT(brute - direct, 0.2 * brute) << "the GI is a good part of the image";
}

namespace {

struct CausticRig {
  PhotonFix::Scene scene;
  C3Fix::DiffuseBSDF floorBSDF{Color(0.7f)};
  C3Fix::Material floorMaterial{&floorBSDF};
  PhotonFix::GlassBSDF glass{Color(0.8f, 0.6f, 0.9f), 1.5f};
  C3Fix::Material glassMaterial{&glass};
  PhotonFix::BeamLight beam{Vector(0, 0, 4), 1.0f, Color(2.0f)};
  std::vector<LightInterface *> lights{&beam};
  const float radius = 0.5f;
  CausticRig() : scene(1) {
    scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &floorMaterial);
    scene.addSphere(Vector(0, 0, 1.5f), radius, &glassMaterial);
    scene.engine().setLights(lights);
    beam.photons = 40000;
  }
};

}  // namespace

// The caustic of a glass sphere under parallel light carries the power
// through the sphere's cross-section times the glass's transmittance
// (two refractions); without caustics there is none.
TEST(PhotonMapRender, GlassSphereCausticCarriesThePowerThroughItsCrossSection) {
  CausticRig rig;
  PhotonPassSettings s;
  s.caustics = 1;
  std::vector<Photon> photons;
  ASSERT_EQ(tracePhotons(rig.scene, rig.lights, s, nullptr, 1, nullptr, photons), 1);
  ASSERT_FALSE(photons.empty());
  Color total(0.0f);
  for (const Photon &p : photons) {
    ASSERT_NEAR(p.position.z, 0.0f, 1e-4f) << "caustic photons rest on the floor";
    ASSERT_TRUE(p.flags & PHOTON_DIRECT);
    total += p.power;
  }
  const double through = rig.radius * rig.radius / (rig.beam.radius * rig.beam.radius) *
                         SphereOptics::shareTurnedLessThanARightAngle(1.5);
  const Color filter = rig.glass.filter;
  for (int ch = 0; ch < 3; ++ch) {
    const double expected = rig.beam.power()[ch] * through * filter[ch] * filter[ch];
    EXPECT_NEAR(total[ch], expected, 0.05 * expected) << "channel " << ch;
  }

  // The map lights the floor under the sphere; with caustics off the floor
  // there shows nothing (no light reaches it directly in this rig).
  PhotonMapEngine engine(GI_CACHE_CAUSTICS);
  makeMap(engine, rig.scene, rig.lights, 0, 50, 0.3f);
  ShadeEngine &shade = rig.scene.engine();
  shade.setCausticsEngine(&engine);
  EXPECT_EQ(shade.getSettings().giSecondSwitch, 1) << "GI paths leave the caustics to the map";
  // Looking at the floor point below the sphere's centre from the side.
  const Vector eye(2.0f, 0.0f, 0.3f);
  const Color lit = PhotonFix::traceFrom(rig.scene, eye, Vector(0, 0, 0) - eye);
  EXPECT_GT(lit.g, 0.05f);
  // Away from the focus only the few steeply turned rays arrive.
  EXPECT_LT(PhotonFix::traceFrom(rig.scene, eye, Vector(1.5f, 1.2f, 0) - eye).g, 0.05f * lit.g);
  shade.setCausticsEngine(nullptr);
  EXPECT_EQ(shade.getSettings().giSecondSwitch, 0);
  EXPECT_EQ(PhotonFix::traceFrom(rig.scene, eye, Vector(0, 0, 0) - eye), Color(0.0f));
  engine.end(nullptr, nullptr);

  // Global photons pass the glass only with the GI refractive-caustics
  // switch: without it the floor below the sphere stays in its shadow.
  PhotonPassSettings global;
  global.bounces = 0;
  for (int refract : {1, 0}) {
    shade.settings().giRefractCaustics = refract;
    ASSERT_EQ(tracePhotons(rig.scene, rig.lights, global, nullptr, 1, nullptr, photons), 1);
    int below = 0;
    for (const Photon &p : photons) below += p.position.x * p.position.x + p.position.y * p.position.y < 0.09f;
    if (refract) {
      EXPECT_GT(below, 1000);
    } else {
      EXPECT_EQ(below, 0);
    }
  }

  // Caustic photons need a specular surface before the diffuse one.
  rig.scene.prims.pop_back();  // no sphere
  std::vector<Photon> empty;
  ASSERT_EQ(tracePhotons(rig.scene, rig.lights, s, nullptr, 1, nullptr, empty), 1);
  EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------------------
// Through the render driver and the default manager.

namespace {

using RenderTest::readChannel;
using RenderTest::TestSequenceData;

struct Plugins : RenderTest::FixturePlugins {
  Plugins() : FixturePlugins({C3_FIXTURE_DIR "/lumo_*.so"}) {}
};

using Progress = RenderTest::WarningProgress;

double meanOf(const std::vector<float> &rgba) {
  double s = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) s += rgba[i] + rgba[i + 1] + rgba[i + 2];
  return s / double(rgba.size() / 4 * 3);
}

// A floor and a wall meeting in a corner under a point light sending
// `photons`, seen from above at (x, 0, 2), rendered through the driver with
// GI on and the default manager.
struct CornerRig {
  Plugins plugins;
  LumoPluginInterface *light = nullptr;
  TestSequenceData sd;
  LumoFrameData fd;
  DefaultGlobalLightManager manager;
  LumoPluginRenderer renderer;
  LumoLmFB *fb = nullptr;

  CornerRig(int size, float x, int photons) {
    LumoPluginInterface *floor = plugins.make("C3Plane");
    LumoPluginInterface *wall = plugins.make("C3Plane");
    light = plugins.make("C3PointLight");
    if (!light) return;
    plugins.set<DefColorParam>(floor, "color", Color(0.6f));
    plugins.set<DefVectorParam>(wall, "point", Vector(1, 0, 0));
    plugins.set<DefVectorParam>(wall, "normal", Vector(-1, 0, 0));
    plugins.set<DefColorParam>(wall, "color", Color(0.8f));
    plugins.set<DefVectorParam>(light, "position", Vector(0.2f, 0.3f, 1.5f));
    plugins.set<DefFloatParam>(light, "intensity", 2.0f);
    plugins.set<DefIntParam>(light, "photons", photons);
    sd.width = sd.height = size;
    sd.maxThreads = 2;
    sd.params.imageSampler.type = 0;
    sd.params.imageSampler.fixed_subdivs = 1;
    fd.camTransform = Transform(Matrix(), Vector(x, 0, 2));
    fd.fov = 1.2f;
    sd.params.gi.on = 1;
    EXPECT_EQ(renderer.init(&plugins.manager), 1);
    fb = newDefaultLumoLmFB(nullptr, 0);
    renderer.setImageOutput(fb->getOutput(1));
  }
  ~CornerRig() {
    renderer.setImageOutput(nullptr);
    if (fb) deleteDefaultLumoLmFB(fb);
  }
  std::vector<float> render(int primary, int secondary, Progress *progress = nullptr) {
    renderer.setProgressCallback(progress);
    sd.params.gi.primary_engine = primary;
    sd.params.gi.secondary_engine = secondary;
    sd.globalLightManager = &manager;
    EXPECT_EQ(RenderTest::renderFrame(renderer, sd, fd), 1);
    renderer.setProgressCallback(nullptr);
    return readChannel(fb, 0);
  }
};

}  // namespace

TEST(PhotonMapRender, DriverRendersWithTheMapsAutoSavesAndLoadsTheSavedMap) {
  CornerRig rig(8, 0.3f, 30000);
  ASSERT_NE(rig.light, nullptr) << "fixture library not loaded";
  rig.plugins.set<DefIntParam>(rig.light, "caustic_photons", 100);

  char tmpl[] = "/tmp/lumo_pmr_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string autoFile = dir + "/auto.lmpmap";
  TestSequenceData &sd = rig.sd;
  sd.params.dmcgi.subdivs = 6;
  sd.params.dmcgi.depth = 1;
  sd.params.photonMap.bounces = 2;
  sd.params.photonMap.max_photons = 60;
  sd.params.photonMap.auto_save = 1;
  sd.params.photonMap.auto_save_file.set(autoFile.c_str());
  sd.params.caustics.on = 1;
  DefaultGlobalLightManager &manager = rig.manager;
  auto render = [&](int primary, int secondary, Progress &progress) { return rig.render(primary, secondary, &progress); };
  Progress p1;
  const std::vector<float> brute = render(2, 2, p1);
  Progress p2;
  const std::vector<float> mapped = render(1, 0, p2);
  EXPECT_TRUE(p2.warnings.empty()) << (p2.warnings.empty() ? "" : p2.warnings[0]);
  EXPECT_NEAR(meanOf(mapped), meanOf(brute), 0.05 * meanOf(brute));
  int32_t n = 0;
  uint32_t bytes = 0;
  manager.getGlobalPhotonMapInfo(n, bytes);
  EXPECT_GT(n, 20000) << "the map stays after the render";
  manager.getCausticsPhotonMapInfo(n, bytes);
  EXPECT_EQ(n, 0) << "caustics were on, but no surface is specular";
  FILE *f = std::fopen(autoFile.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "auto-saved";
  std::fclose(f);

  // The saved map, loaded: the same image without tracing a photon.
  sd.params.photonMap.mode = 1;
  sd.params.photonMap.file.set(autoFile.c_str());
  sd.params.photonMap.auto_save = 0;
  rig.plugins.set<DefIntParam>(rig.light, "photons", 0);
  Progress p3;
  const std::vector<float> loaded = render(1, 0, p3);
  EXPECT_TRUE(p3.warnings.empty());
  ASSERT_EQ(loaded.size(), mapped.size());
  for (size_t i = 0; i < loaded.size(); ++i) ASSERT_NEAR(loaded[i], mapped[i], 1e-5f) << i;

  // A file that is not there: reported, and the map is computed anew (of
  // no photons now: the indirect light is gone).
  sd.params.photonMap.file.set((dir + "/gone.lmpmap").c_str());
  Progress p4;
  const std::vector<float> fresh = render(1, 0, p4);
  ASSERT_EQ(p4.warnings.size(), 1u);
  EXPECT_EQ(p4.warnings[0], "[PhotonMap] Cannot load the photon map \"" + dir +
                                "/gone.lmpmap\": No such file or directory; a new map is computed");
  EXPECT_LT(meanOf(fresh), meanOf(mapped) - 0.01);
  manager.getGlobalPhotonMapInfo(n, bytes);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The photon map as primary engine gives every bounce whatever the
// secondary engine, none included: with the corner retrace on, the hits of
// the brute-force rays at the corner take the map's estimate, as they do
// with the photon map as secondary engine.
TEST(PhotonMapRender, CornerRetraceGivesEveryBounceWithSecondaryNone) {
  CornerRig rig(12, 0.6f, 20000);
  ASSERT_NE(rig.light, nullptr) << "fixture library not loaded";
  LumoParams &p = rig.sd.params;
  p.dmcgi.subdivs = 3;
  p.photonMap.max_photons = 60;
  p.photonMap.retrace_corners = 0.3f;
  p.photonMap.retrace_bounces = 4;
  p.dmcgi.depth = 4;
  const std::vector<float> map = rig.render(GI_ENGINE_PHOTON_MAP, GI_ENGINE_PHOTON_MAP);
  const std::vector<float> none = rig.render(GI_ENGINE_PHOTON_MAP, 0);
  EXPECT_GT(meanOf(map), 0.01);
  EXPECT_EQ(none, map);
}

