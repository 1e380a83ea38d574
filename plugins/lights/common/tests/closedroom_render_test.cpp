// The room of examples/closedroom.json (five diffuse walls, a ball, one
// light, the open front looking onto black) lit by each light kind the host
// offers and rendered with every primary/secondary GI engine pair, against
// a plain path tracer of the test's own: cosine-weighted bounces, Lambert
// shading of the walls' known albedos, next-event estimation with the
// lights' emission computed here (the same formulas the single-light tests
// check), visibility through the core's ray server; no DMC sampler, no GI
// engine. The back wall gets no direct light from any of the lights: all of
// it is indirect, most of it from a small directly lit patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/globallight.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "lighttransforms.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;

// The room: walls as quads (centre, half extents u and v, normal u x v into
// the room) and the ball.
struct Quad {
  Vector center, u, v;
  Color albedo;
};
const Color kWallAlbedo(0.6f), kFloorAlbedo(0.4f), kBallAlbedo(0.8f, 0.2f, 0.2f);
const Quad kWalls[] = {
    {Vector(0, 3, 0), Vector(2, 0, 0), Vector(0, 3, 0), kFloorAlbedo},        // floor
    {Vector(0, 3, 3), Vector(0, 3, 0), Vector(2, 0, 0), kWallAlbedo},         // ceiling
    {Vector(0, 6, 1.5f), Vector(2, 0, 0), Vector(0, 0, 1.5f), kWallAlbedo},   // back wall
    {Vector(-2, 3, 1.5f), Vector(0, 3, 0), Vector(0, 0, 1.5f), kWallAlbedo},  // left wall
    {Vector(2, 3, 1.5f), Vector(0, 0, 1.5f), Vector(0, 3, 0), kWallAlbedo},   // right wall
};
const Vector kBallCentre(0.8f, 3.5f, 0.6f);
constexpr float kBallRadius = 0.6f;
const Vector kEye(0, -0.2f, 1.5f), kTarget(0, 6, 1.5f);
constexpr int kWidth = 32, kHeight = 32, kBlock = 32;

// The albedo and the normal (towards the room) of the surface at a point
// the ray server found.
bool surfaceAt(const Vector &p, Color &albedo, Vector &n) {
  if ((p - kBallCentre).length() < kBallRadius + 1e-3f) {
    albedo = kBallAlbedo;
    n = normalize(p - kBallCentre);
    return true;
  }
  for (const Quad &q : kWalls) {
    const Vector normal = normalize(cross(q.u, q.v));
    if (std::fabs(dot(p - q.center, normal)) < 1e-3f) {
      albedo = q.albedo;
      n = normal;
      return true;
    }
  }
  return false;
}

using lighttest::aimedAt;
using lighttest::translate;

// A light of the test: how the scene gets it, and its irradiance at a point
// (with visibility) for the reference.
struct LightCase {
  const char *name;
  bool photons;  // the light emits photons
};
const LightCase kLights[] = {{"omni", true},   {"spot", true},         {"rectangle", true},
                             {"sphere", true}, {"directional", false}, {"ies", true}};

// The lights' placement, all under the ceiling towards the front left, so
// that none lights the back wall directly.
const Vector kLamp(-0.5f, 2.5f, 2.7f);
constexpr float kPointIntensity = 20.0f;        // omni, spot, IES: radiant intensity
constexpr float kSpotCone = 0.5235988f;         // 30 degrees, the whole cone
const Vector kRectCentre(-0.5f, 2.5f, 2.98f);   // 0.6 x 0.6 on the ceiling, facing down
constexpr float kRectHalf = 0.3f, kRectRadiance = 12.0f;
const Vector kSphereCentre(-0.9f, 2.0f, 2.3f);  // radius 0.2
constexpr float kSphereRadius = 0.2f, kSphereRadiance = 40.0f;
const Vector kSunDir = normalize(Vector(0.3f, 0.6f, -0.75f));  // through the open front
constexpr float kSunIrradiance = 1.5f;

class ClosedRoom : public ::testing::TestWithParam<LightCase> {
 protected:
  void SetUp() override {
    for (const char *lib : {"LightRectangle", "LightSphere", "LightOmni", "LightSpot", "MayaLightDirect", "LightIES",
                            "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    for (const Quad &q : kWalls) {
      LumoPluginInterface *w = kit.create("TestQuad");
      kit.setVector(w, "center", q.center);
      kit.setVector(w, "u", q.u);
      kit.setVector(w, "v", q.v);
      kit.setPlugin(w, "material", material(q.albedo));
    }
    LumoPluginInterface *ball = kit.create("TestSphere");
    kit.setVector(ball, "center", kBallCentre);
    kit.setFloat(ball, "radius", kBallRadius);
    kit.setPlugin(ball, "material", material(kBallAlbedo));
    addLight(GetParam().name);
    render.setEnvironment(Color(0.0f));
    render.lookAt(kEye, kTarget, Vector(0, 0, 1), float(2.0 * std::atan(1.4 / 6.2) * 180.0 / kPi));
    manager = newDefaultGlobalLightManager();
    render.sd.globalLightManager = manager;
    // The IES light's intensity is the file's (100 cd) times photometric
    // scale / metres^2.
    render.sd.photometric_scale = kPointIntensity / 100.0;
    render.sd.meters_scale = 1.0;
  }
  void TearDown() override {
    render.sd.globalLightManager = nullptr;
    deleteDefaultGlobalLightManager(manager);
  }
  LumoPluginInterface *material(const Color &albedo) {
    LumoPluginInterface *b = kit.create("BRDFDiffuse");
    kit.setColor(b, "color", albedo);
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", b);
    return m;
  }
  void addLight(const std::string &kind) {
    LumoPluginInterface *l = nullptr;
    if (kind == "omni") {
      l = kit.create("LightOmni");
      kit.setTransform(l, "transform", translate(kLamp));
      kit.setFloat(l, "decay", 2.0f);
      kit.setFloat(l, "intensity", kPointIntensity);
    } else if (kind == "spot") {
      l = kit.create("LightSpot");
      kit.setTransform(l, "transform", aimedAt(kLamp, Vector(0, 0, -1)));
      kit.setFloat(l, "decay", 2.0f);
      kit.setFloat(l, "intensity", kPointIntensity * 4.0f);
      kit.setFloat(l, "coneAngle", kSpotCone);
      kit.setFloat(l, "penumbraAngle", 0.0f);
    } else if (kind == "rectangle") {
      l = kit.create("LightRectangle");
      kit.setTransform(l, "transform", translate(kRectCentre));  // emits along -z
      kit.setFloat(l, "u_size", kRectHalf);
      kit.setFloat(l, "v_size", kRectHalf);
      kit.setFloat(l, "intensity", kRectRadiance);
      kit.setBool(l, "invisible", true);
      kit.setInt(l, "subdivs", 4);
    } else if (kind == "sphere") {
      l = kit.create("LightSphere");
      kit.setTransform(l, "transform", translate(kSphereCentre));
      kit.setFloat(l, "radius", kSphereRadius);
      kit.setFloat(l, "intensity", kSphereRadiance);
      kit.setBool(l, "invisible", true);
      kit.setInt(l, "subdivs", 4);
    } else if (kind == "directional") {
      l = kit.create("MayaLightDirect");
      kit.setTransform(l, "transform", aimedAt(Vector(0, 0, 0), kSunDir));
      kit.setColor(l, "color", Color(kSunIrradiance));
    } else {
      l = kit.create("LightIES");
      kit.setTransform(l, "transform", translate(kLamp));
      kit.setString(l, "ies_file", (std::string(LUMO_TEST_DATA_DIR) + "/ies/iso100.ies").c_str());
    }
    kit.setFloat(l, "cutoffThreshold", 0.0f);
    kit.setInt(l, "photonSubdivs", 200);
  }

  // ---------------------------------------------------------------------
  // The reference

  // The nearest hit of the ray through the core's ray server: false for a
  // miss (the open front, black). The context comes with its ray set up in
  // one step (the state of newContext followed by setRay, without resetting
  // it twice): the reference traces millions of rays.
  bool intersect(const Vector &o, const Vector &d, Vector &p, double &t) {
    LumoContext *rc = render.renderer.getThreadData(0)->newRayContext(0.5, 0.5, Ray(o, d), RAYFLAG_COLOR, 0.0, 0.0,
                                                                      LUMO_RAY_FAR, nullptr, Color(1.0f));
    IntersectionData is;
    const bool hit = render.renderer.findIntersection(*rc, &is) != 0;
    rc->releaseContext();
    if (!hit) return false;
    p = is.point;
    t = is.distance * d.length();
    return true;
  }
  // Nothing between p (lifted off its surface) and q.
  bool visible(const Vector &p, const Vector &q) {
    const Vector d = q - p;
    const double len = d.length();
    Vector h;
    double t = 0;
    if (!intersect(p, d / float(len), h, t)) return true;
    return t >= len - 1e-3;
  }
  bool visibleAlong(const Vector &p, const Vector &dir) {
    Vector h;
    double t = 0;
    return !intersect(p, dir, h, t);
  }
  // The light's irradiance at p (normal n, p already lifted), by the test's
  // own next-event estimate.
  double irradiance(const Vector &p, const Vector &n, std::mt19937 &rng) {
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    const std::string_view kind = GetParam().name;
    // The point lights' intensity value in the default units is their
    // radiant intensity over pi; the directional light's colour its
    // irradiance over pi; the IES light's intensity the file's candela
    // times photometric scale / metres^2.
    auto pointLight = [&](double intensity, bool cone) {
      const Vector d = kLamp - p;
      const double d2 = d.lengthSqr(), cosine = dot(n, normalize(d));
      if (cosine <= 0) return 0.0;
      if (cone && dot(normalize(p - kLamp), Vector(0, 0, -1)) < std::cos(kSpotCone / 2)) return 0.0;
      return visible(p, kLamp) ? intensity * cosine / d2 : 0.0;
    };
    if (kind == "ies") return pointLight(kPointIntensity, false);
    if (kind == "omni") return pointLight(kPi * kPointIntensity, false);
    if (kind == "spot") return pointLight(kPi * kPointIntensity * 4.0, true);
    if (kind == "directional") {
      const double cosine = -dot(n, kSunDir);
      return cosine > 0 && visibleAlong(p, -kSunDir) ? kPi * kSunIrradiance * cosine : 0.0;
    }
    // Area lights: two points of the surface per vertex.
    double sum = 0;
    const int m = 2;
    for (int i = 0; i < m; ++i) {
      Vector x, nl;
      double area;
      if (kind == "rectangle") {
        x = kRectCentre + Vector(kRectHalf * (2 * U(rng) - 1), kRectHalf * (2 * U(rng) - 1), 0);
        nl = Vector(0, 0, -1);
        area = 4.0 * kRectHalf * kRectHalf;
      } else {
        const float z = 1 - 2 * U(rng), phi = float(2 * kPi) * U(rng), r = std::sqrt(std::max(0.0f, 1 - z * z));
        nl = Vector(r * std::cos(phi), r * std::sin(phi), z);
        x = kSphereCentre + nl * kSphereRadius;
        area = 4.0 * kPi * kSphereRadius * kSphereRadius;
      }
      const Vector d = x - p;
      const double d2 = d.lengthSqr();
      const Vector w = normalize(d);
      const double c = dot(n, w), cl = -dot(nl, w);
      if (c <= 0 || cl <= 0 || !visible(p, x)) continue;
      sum += (kind == "rectangle" ? kRectRadiance : kSphereRadiance) * c * cl / d2 * area;
    }
    return sum / m;
  }
  // One path's radiance along a camera ray (per channel); (u1, u2) place
  // its first bounce (the rest are drawn from rng).
  Color path(Vector o, Vector d, float u1, float u2, std::mt19937 &rng) {
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    Color L(0.0f), T(1.0f);
    for (int bounce = 0; bounce < 64; ++bounce) {
      Vector p, n;
      double t = 0;
      Color rho;
      if (!intersect(o, d, p, t) || !surfaceAt(p, rho, n)) break;
      if (dot(n, d) > 0) n = -n;
      const Vector lifted = p + n * 1e-3f;
      L += T * rho * float(irradiance(lifted, n, rng) / kPi);
      T = T * rho;
      // Russian roulette after a few bounces keeps the sum unbiased.
      if (bounce >= 3) {
        const float q = std::min(0.9f, std::max(T.r, std::max(T.g, T.b)) * 4.0f);
        if (U(rng) >= q) break;
        T = T / q;
      }
      const float r1 = bounce ? U(rng) : u1, r2 = bounce ? U(rng) : u2;
      const float r = std::sqrt(r1), phi = float(2 * kPi) * r2;
      const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
      const Vector tu = normalize(cross(a, n)), tv = cross(n, tu);
      d = normalize(tu * (r * std::cos(phi)) + tv * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - r1)));
      o = lifted;
    }
    return L;
  }
  // The reference mean of each block's pixels (green channel: the walls are
  // grey, the ball's red is not what is measured) and its standard error.
  // The first bounce, which carries the light of the small lit patch, is
  // stratified: each replica takes one direction in each cell of a 64 x 64
  // grid over the cosine-weighted hemisphere, and the error comes from the
  // spread of the replicas' means. Replicas are added until that error is
  // within 0.4 % of the mean (at least 16, at most maxReplicas): the light
  // kinds differ fivefold in the noise of a replica, and the reference runs
  // in the test's own code on one thread, a third of the test's time.
  struct Estimate {
    double mean = 0, error = 0;
  };
  std::vector<Estimate> reference(int maxReplicas) {
    constexpr int kGrid = 64;
    std::vector<Estimate> out;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    render.sd.params.gi.on = 0;
    EXPECT_EQ(render.begin(kWidth, kHeight), 1);
    for (int bx = 0; bx < kWidth; bx += kBlock) {
      double s = 0, s2 = 0;
      Estimate e;
      for (int r = 1; r <= maxReplicas; ++r) {
        double sum = 0;
        for (int cell = 0; cell < kGrid * kGrid; ++cell) {
          const Ray ray = render.cameraRay(bx + kBlock * double(U(rng)), kHeight * double(U(rng)));
          const float u1 = (float(cell % kGrid) + U(rng)) / kGrid, u2 = (float(cell / kGrid) + U(rng)) / kGrid;
          sum += path(ray.p, normalize(ray.dir), std::min(u1, 0.99999f), std::min(u2, 0.99999f), rng).g;
        }
        const double m = sum / (kGrid * kGrid);
        s += m;
        s2 += m * m;
        if (r < 2) continue;
        e.mean = s / r;
        e.error = std::sqrt(std::max(0.0, s2 / r - e.mean * e.mean) / (r - 1));
        if (r >= 16 && e.error <= 0.004 * e.mean) break;
      }
      out.push_back(e);
    }
    render.end();
    return out;
  }

  // ---------------------------------------------------------------------
  // The engines

  // Each block's mean and the standard error of that mean from the
  // render's own noise (neighbouring pixels differ by noise; the light on
  // the wall changes slowly).
  std::vector<Estimate> renderBlocks(int primary, int secondary) {
    render.setSampling(1);
    // The DMC sampler's defaults: the adaptive runs are part of what is tested.
    render.sd.params.dmcSampler.adaptive_amount = 0.85f;
    render.sd.params.dmcSampler.adaptive_threshold = 0.01f;
    render.sd.params.dmcSampler.adaptive_min_samples = 8;
    render.sd.params.gi.on = 1;
    render.sd.params.gi.primary_engine = primary;
    render.sd.params.gi.secondary_engine = secondary;
    render.sd.params.dmcgi.subdivs = 8;
    render.sd.params.dmcgi.depth = 12;
    LumoParams::IrradianceMap &im = render.sd.params.irradianceMap;
    im.min_rate = -2;
    im.max_rate = 0;
    im.subdivs = 20;
    im.show_calc_phase = 0;
    im.dont_delete = 0;
    LumoParams::LightCache &lc = render.sd.params.lightCache;
    lc.subdivs = 150;
    lc.sample_size = 0.02f;
    lc.world_scale = 0;
    lc.depth = 12;
    lc.show_calc_phase = 0;
    lc.dont_delete = 0;
    LumoParams::PhotonMap &pm = render.sd.params.photonMap;
    pm.bounces = 12;
    pm.max_photons = 60;
    pm.auto_search_distance = 1;
    pm.dont_delete = 0;
    std::vector<Estimate> blocks;
    if (render.render(kWidth, kHeight) != 1) return blocks;
    for (int bx = 0; bx < kWidth; bx += kBlock) {
      Estimate e;
      e.mean = render.meanPixel(bx, 0, bx + kBlock - 1, kHeight - 1).g;
      double d2 = 0;
      int pairs = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = bx; x + 1 < bx + kBlock; ++x, ++pairs) {
          const double d = render.pixel(x + 1, y).g - render.pixel(x, y).g;
          d2 += d * d;
        }
      e.error = std::sqrt(d2 / (2.0 * pairs) / (kBlock * kHeight));
      blocks.push_back(e);
    }
    return blocks;
  }

  Kit kit;
  TestRender render{kit};
  DefaultGlobalLightManager *manager = nullptr;
};

const char *engineName(int e) {
  switch (e) {
    case GI_ENGINE_IRRADIANCE_MAP:
      return "irradiance map";
    case GI_ENGINE_PHOTON_MAP:
      return "photon map";
    case GI_ENGINE_BRUTE_FORCE:
      return "brute force";
    default:
      return "light cache";
  }
}

}  // namespace

TEST_P(ClosedRoom, EnginePairsAgreeWithThePathTracerOnTheBackWall) {
  // The reference: enough paths (up to 200 x 4096) that its own standard
  // error is a fraction of the tolerance; 64 bounces at most, Russian roulette after
  // the third (with albedos of 0.6 more bounces change nothing: 0.6^64).
  // Each kind with the pairs that take every engine once as primary and
  // once as secondary: what a light kind changes in an engine is its direct
  // light at each shading point (every pair) and its photons (the photon
  // map either way), while the pairs themselves do not depend on the kind;
  // every pair of the options window renders the host's rooms against an
  // independent renderer in the reference suite.
  const std::vector<Estimate> ref = reference(200);
  ASSERT_EQ(ref.size(), size_t(kWidth / kBlock));
  for (const Estimate &e : ref) {
    ASSERT_GT(e.mean, 0.0);
    ASSERT_LT(e.error, 0.01 * e.mean) << "the reference is too noisy for the test";
  }
  const int primaries[] = {GI_ENGINE_IRRADIANCE_MAP, GI_ENGINE_PHOTON_MAP, GI_ENGINE_BRUTE_FORCE,
                           GI_ENGINE_LIGHT_CACHE};
  const int secondaries[] = {GI_ENGINE_PHOTON_MAP, GI_ENGINE_BRUTE_FORCE, GI_ENGINE_LIGHT_CACHE};
  for (int primary : primaries)
    for (int secondary : secondaries) {
      if (!GetParam().photons && (primary == GI_ENGINE_PHOTON_MAP || secondary == GI_ENGINE_PHOTON_MAP)) continue;
      const bool covering = (primary == GI_ENGINE_IRRADIANCE_MAP && secondary != GI_ENGINE_BRUTE_FORCE) ||
                            (primary == GI_ENGINE_PHOTON_MAP && secondary == GI_ENGINE_BRUTE_FORCE) ||
                            (primary == secondary && primary != GI_ENGINE_PHOTON_MAP);
      if (!covering) continue;
      const std::string pair = std::string(engineName(primary)) + " + " + engineName(secondary);
      SCOPED_TRACE(pair);
      const std::vector<Estimate> blocks = renderBlocks(primary, secondary);
      ASSERT_EQ(blocks.size(), ref.size());
      // 3 %, plus three standard errors of the reference and of the render
      // (an unbiased adaptive run is noisy where its pilot misses the lit
      // patch); the irradiance map interpolates between samples a few
      // pixels apart over a wall whose light changes slowly: its
      // tolerance is the same.
      double got = 0, want = 0, var = 0;
      for (size_t b = 0; b < blocks.size(); ++b) {
        const double noise = std::hypot(ref[b].error, blocks[b].error);
        EXPECT_NEAR(blocks[b].mean, ref[b].mean, 0.03 * ref[b].mean + 3.0 * noise) << "block " << b;
        got += blocks[b].mean;
        want += ref[b].mean;
        var += noise * noise;
      }
      EXPECT_NEAR(got, want, 0.03 * want + 3.0 * std::sqrt(var)) << "back wall mean";
    }
}

INSTANTIATE_TEST_SUITE_P(Lights, ClosedRoom, ::testing::ValuesIn(kLights),
                         [](const ::testing::TestParamInfo<LightCase> &info) { return std::string(info.param.name); });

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
