// Closed rooms through the host program: five inward-facing diffuse walls
// and a ball, lit by a narrow spot, a wide spot or a rectangle light, each
// a plain host light (the kinds' defaults: no decay), rendered by
// `rhinohost` with GI engine pairs of the options window and compared on
// the back wall, the side walls and the front floor with a path tracer of
// the test's own over the same room: analytic ray casts against the quads
// and the ball, next-event estimation of the lights' direct light as the
// host's records give it (the spots pi cos inside the cone, the rectangle
// pi times the mean cosine over its solid angle), cosine-weighted bounces
// up to the render's bounce count. Nothing of the core computes the
// reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diffusepath_support.h"
#include "exrread.h"
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kWidth = 48, kHeight = 36;
constexpr int kSecondaryBounces = 30;

struct V3 {
  double x, y, z;
};
V3 operator+(const V3 &a, const V3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3 &a, const V3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const V3 &a, const V3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3 &a, const V3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a) { return a * (1.0 / length(a)); }

// The room (green albedos: the walls' 153 and the floor's 102 of 255, the
// ball's 51).
enum Surface { kNone = -1, kFloor, kCeiling, kBack, kLeft, kRight, kBall, kLamp };
struct Quad {
  V3 origin, u, v;  // corner and edges; the normal u x v faces the room
  double albedo;
};
const Quad kQuads[] = {
    {{-2, 0, 0}, {4, 0, 0}, {0, 6, 0}, 102 / 255.0},  // floor
    {{-2, 0, 3}, {0, 6, 0}, {4, 0, 0}, 153 / 255.0},  // ceiling
    {{-2, 6, 0}, {4, 0, 0}, {0, 0, 3}, 153 / 255.0},  // back wall
    {{-2, 0, 0}, {0, 6, 0}, {0, 0, 3}, 153 / 255.0},  // left wall
    {{2, 0, 0}, {0, 0, 3}, {0, 6, 0}, 153 / 255.0},   // right wall
};
const V3 kBallCentre{0.8, 3.5, 0.6};
constexpr double kBallRadius = 0.6, kBallAlbedo = 51 / 255.0;

// The lights: the spots at the same place pointing down, the rectangle
// 0.5 m square facing down just under the ceiling.
const V3 kSpotAt{-0.5, 3.8, 2.9};
const Quad kRect{{-0.75, 3.55, 2.9}, {0.5, 0, 0}, {0, 0.5, 0}, 0};

struct Room {
  const char *name;
  double spotAngle;  // the whole cone in degrees; 0 for the rectangle
};
const Room kRooms[] = {{"narrow spot", 30}, {"wide spot", 89}, {"rectangle", 0}};

std::string Document(const Room &room) {
  auto plane = [](const char *name, const Quad &q, int material) {
    auto v = [](const V3 &a) {
      return "[" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.z) + "]";
    };
    return std::string(R"({"type": "plane_surface", "name": ")") + name +
           R"(", "layer": 0, "material_source": "object", "material": )" + std::to_string(material) +
           R"(, "origin": )" + v(q.origin) + R"(, "x_axis": )" + v(unit(q.u)) + R"(, "y_axis": )" + v(unit(q.v)) +
           R"(, "x_extents": [0, )" + std::to_string(length(q.u)) + R"(], "y_extents": [0, )" +
           std::to_string(length(q.v)) + "]},\n";
  };
  std::string light;
  if (room.spotAngle > 0)
    light = R"({"type": "light", "name": "Spot", "layer": 0, "style": "spot", "on": true, "location": [-0.5, 3.8, 2.9],
      "direction": [0, 0, -1], "spot_angle": )" +
            std::to_string(room.spotAngle) + R"(, "hotspot": 1, "intensity": 1, "diffuse": [255, 255, 255]})";
  else
    light = R"({"type": "light", "name": "Panel", "layer": 0, "style": "rectangular", "on": true,
      "location": [-0.75, 3.55, 2.9], "direction": [0, 0, -1], "length": [0.5, 0, 0], "width": [0, 0.5, 0],
      "intensity": 1, "diffuse": [255, 255, 255]})";
  return R"({"format": "rhinohost-document", "version": 1,
  "units": {"system": "meters", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": )" +
         std::to_string(kWidth) + R"(, "height": )" + std::to_string(kHeight) +
         R"(, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [0, 0, 0]},
  "layers": [{"name": "Room", "color": [0, 0, 0], "visible": true, "locked": false, "material": 0}],
  "current_layer": 0,
  "materials": [{"name": "Wall", "diffuse": [153, 153, 153], "specular": [0, 0, 0], "shine": 0, "transparency": 0},
    {"name": "Floor", "diffuse": [102, 102, 102], "specular": [0, 0, 0], "shine": 0, "transparency": 0},
    {"name": "Ball", "diffuse": [204, 51, 51], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
  "objects": [
)" + plane("Floor", kQuads[kFloor], 1) +
         plane("Ceiling", kQuads[kCeiling], 0) + plane("Back wall", kQuads[kBack], 0) +
         plane("Left wall", kQuads[kLeft], 0) + plane("Right wall", kQuads[kRight], 0) +
         R"({"type": "sphere", "name": "Ball", "layer": 0, "material_source": "object", "material": 2,
      "center": [0.8, 3.5, 0.6], "radius": 0.6},
    )" + light +
         R"(],
  "views": [{"name": "Perspective", "projection": "perspective", "camera_location": [0, -0.2, 1.5],
    "target": [0, 6, 1.5], "camera_up": [0, 0, 1], "lens": 28, "screen": [)" +
         std::to_string(kWidth) + ", " + std::to_string(kHeight) + R"(]}],
  "active_view": "Perspective"})";
}

// Where the test looks: pixel rectangles (inclusive) on one surface each,
// off the ball, the room's edges and the image border.
struct Region {
  const char *name;
  Surface surface;
  int x0, y0, x1, y1;
};
const Region kRegions[] = {{"back wall", kBack, 12, 9, 25, 19},
                           {"left wall", kLeft, 1, 12, 8, 24},
                           {"right wall", kRight, 41, 10, 46, 19},
                           {"front floor", kFloor, 7, 31, 22, 34}};

// ---------------------------------------------------------------------------
// The reference

struct Hit {
  Surface surface = kNone;
  double t = 1e30;
  V3 p, n;
  double albedo = 0;
};

bool hitQuad(const Quad &q, const V3 &o, const V3 &d, double &t, double &a, double &b) {
  const V3 n = cross(q.u, q.v);
  const double dn = dot(d, n);
  if (std::fabs(dn) < 1e-12) return false;
  t = dot(q.origin - o, n) / dn;
  if (!(t > 1e-9)) return false;
  const V3 p = o + d * t - q.origin;
  a = dot(p, q.u) / dot(q.u, q.u);
  b = dot(p, q.v) / dot(q.v, q.v);
  return a >= 0 && a <= 1 && b >= 0 && b <= 1;
}

class Tracer {
 public:
  explicit Tracer(const Room &room) : room_(room) {}

  Hit cast(const V3 &o, const V3 &d) const {
    Hit h;
    double t, a, b;
    for (int i = 0; i < 5; ++i)
      if (hitQuad(kQuads[i], o, d, t, a, b) && t < h.t) {
        h.surface = Surface(i);
        h.t = t;
        h.n = unit(cross(kQuads[i].u, kQuads[i].v));
        h.albedo = kQuads[i].albedo;
      }
    const V3 oc = o - kBallCentre;
    const double bq = dot(oc, d), c = dot(oc, oc) - kBallRadius * kBallRadius, disc = bq * bq - c;
    if (disc > 0) {
      const double s = std::sqrt(disc);
      double tb = -bq - s;
      if (!(tb > 1e-9)) tb = -bq + s;
      if (tb > 1e-9 && tb < h.t) {
        h.surface = kBall;
        h.t = tb;
        h.n = unit(o + d * tb - kBallCentre);
        h.albedo = kBallAlbedo;
      }
    }
    // The rectangle's own surface: opaque, black to the bounces (its light
    // comes by the next-event estimate).
    if (room_.spotAngle <= 0 && hitQuad(kRect, o, d, t, a, b) && t < h.t) {
      h.surface = kLamp;
      h.t = t;
      h.albedo = 0;
    }
    if (h.surface != kNone) h.p = o + d * h.t;
    return h;
  }
  bool visible(const V3 &p, const V3 &q) const {
    const V3 d = q - p;
    const double len = length(d);
    const Hit h = cast(p, d * (1.0 / len));
    return h.surface == kNone || h.t >= len - 1e-6;
  }
  // The light's irradiance at p (normal n, p lifted off its surface).
  double irradiance(const V3 &p, const V3 &n, std::mt19937_64 &rng) const {
    std::uniform_real_distribution<double> U(0, 1);
    if (room_.spotAngle > 0) {
      const V3 w = unit(kSpotAt - p);
      const double c = dot(n, w);
      if (c <= 0 || w.z < std::cos(room_.spotAngle / 2 * kPi / 180)) return 0;
      return visible(p, kSpotAt) ? kPi * c : 0;
    }
    if (p.z >= kRect.origin.z) return 0;  // behind the one-sided panel
    // pi times the mean cosine over the panel's solid angle, visibility
    // included: area samples of cos * cos' / d^2 over those of cos' / d^2.
    double num = 0, den = 0;
    constexpr int kSamples = 4;
    for (int i = 0; i < kSamples; ++i)
      for (int j = 0; j < kSamples; ++j) {
        const V3 x = kRect.origin + kRect.u * ((i + U(rng)) / kSamples) + kRect.v * ((j + U(rng)) / kSamples);
        const V3 d = x - p;
        const double d2 = dot(d, d);
        const V3 w = d * (1 / std::sqrt(d2));
        const double cl = w.z;  // the panel faces -z
        if (cl <= 0) continue;
        den += cl / d2;
        const double c = dot(n, w);
        if (c > 0 && visible(p, x)) num += c * cl / d2;
      }
    return den > 0 ? kPi * num / den : 0;
  }
  // One path's radiance (green) from the camera through (o, d)
  // (diffusepath::Radiance); `first`, when given, gets the surface it hit.
  double path(const V3 &o, const V3 &d, int bounces, std::mt19937_64 &rng, Surface *first) const {
    Surface hit = kNone;
    const double L = diffusepath::Radiance(*this, o, d, bounces, rng, kNone, hit);
    if (first) *first = hit;
    return L;
  }

 private:
  const Room &room_;
};

// The camera ray through image point (x, y) (pixels, y down): the host's
// lens follows the 35 mm rule, the shorter half side 12 mm.
void cameraRay(double x, double y, V3 &o, V3 &d) {
  o = {0, -0.2, 1.5};
  const double k = 12.0 / 28.0 / (kHeight / 2.0);
  d = unit(V3{(x - kWidth / 2.0) * k, 1, (kHeight / 2.0 - y) * k});
}

struct Estimate {
  double mean = 0, error = 0;
};

// The reference mean of a region and its standard error.
Estimate Reference(const Room &room, const Region &region, int bounces, int paths, uint64_t seed) {
  Tracer tracer(room);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> U(0, 1);
  const int w = region.x1 - region.x0 + 1, h = region.y1 - region.y0 + 1;
  double s = 0, s2 = 0;
  int wrong = 0;
  for (int i = 0; i < paths; ++i) {
    V3 o, d;
    cameraRay(region.x0 + w * U(rng), region.y0 + h * U(rng), o, d);
    Surface first = kNone;
    const double v = tracer.path(o, d, bounces, rng, &first);
    if (first != region.surface) ++wrong;
    s += v;
    s2 += v * v;
  }
  EXPECT_EQ(wrong, 0) << region.name << ": the region sees another surface";
  Estimate e;
  e.mean = s / paths;
  e.error = std::sqrt(std::max(0.0, s2 / paths - e.mean * e.mean) / (paths - 1));
  return e;
}

// ---------------------------------------------------------------------------
// The host

class GIRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("giroom_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Renders the room with the script calls and answers each region's mean
  // green and the standard error of that mean from the neighbouring
  // pixels' differences (the light on a wall changes slowly).
  std::vector<Estimate> Render(const Room &room, const std::vector<std::string> &calls, std::string &log) {
    const fs::path doc = dir / "room.json", image = dir / "out.exr";
    std::ofstream(doc) << Document(room);
    fs::remove(image);
    std::vector<std::string> args = {"-p", LUMOFORRHINO_PLUGIN, doc.string()};
    for (const char *c : {"SetDefaultLightsOn false", "SetCorrectRGBOn false", "SetColorMappingLinear 1 1",
                          "SetGammaCorrectionOutput 1", "SetColorMappingClampOutputOn false"})
      args.insert(args.end(), {"-c", std::string("ScriptCall ") + c});
    for (const std::string &c : calls) args.insert(args.end(), {"-c", "ScriptCall " + c});
    args.insert(args.end(), {"-c", "Render", "-c", "SaveRenderWindowAs " + image.string()});
    const hostrun::Outcome run = hostrun::Run(RHINOHOST_PROGRAM, args, dir);
    log = run.out + run.err;
    std::vector<Estimate> out;
    std::vector<float> rgb;
    if (run.status != 0 || !fs::exists(image) || !exrread::readRgbOfSize(image.string(), kWidth, kHeight, rgb)) return out;
    auto green = [&rgb](int x, int y) { return double(rgb[(size_t(y) * kWidth + size_t(x)) * 3 + 1]); };
    for (const Region &r : kRegions) {
      double s = 0, d2 = 0;
      int n = 0, pairs = 0;
      for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
          s += green(x, y);
          ++n;
          if (x < r.x1) {
            const double d = green(x + 1, y) - green(x, y);
            d2 += d * d;
            ++pairs;
          }
        }
      Estimate e;
      e.mean = s / n;
      e.error = pairs ? std::sqrt(d2 / (2.0 * pairs) / n) : 0.0;
      out.push_back(e);
    }
    return out;
  }

  fs::path dir;
};

// The script calls of a GI render with the engine pair: 2 x 2 paths a
// pixel, 30 secondary bounces, the irradiance map's and the light cache's
// sampling made small enough for a test.
std::vector<std::string> GICalls(int primary, int secondary) {
  return {"SetFixedRateSubdivs 2",
          "SetGIOn true",
          "SetPrimaryEngine 1 " + std::to_string(primary),
          "SetSecondaryEngine 1 " + std::to_string(secondary),
          "SetDMCGISecondaryBounces " + std::to_string(kSecondaryBounces),
          "SetIrradianceMapHSubdivisions 20",
          "SetLightMapSubdivisions 150"};
}

// The engines' numbers in the options window.
enum { kIrradianceMap = 0, kPhotonMap = 1, kBruteForce = 2, kLightCache = 3, kNoSecondary = 0 };

struct Pair {
  const char *name;
  int primary, secondary;
  double tolerance;  // relative, on top of two standard errors of both sides
  unsigned rooms;    // the rooms it renders: bits of kRooms' indices
};

}  // namespace

TEST_F(GIRoom, TheDirectLightIsTheReferencesOwn) {
  // GI off against the reference's vertex 0: the rooms are what the
  // reference takes them to be (light model, albedos, camera, regions).
  for (const Room &room : kRooms) {
    SCOPED_TRACE(room.name);
    std::string log;
    const std::vector<Estimate> got = Render(room, {"SetFixedRateSubdivs 2", "SetGIOn false"}, log);
    ASSERT_EQ(got.size(), std::size(kRegions)) << log;
    for (size_t r = 0; r < got.size(); ++r) {
      const Estimate want = Reference(room, kRegions[r], 0, 4000, 7 + r);
      SCOPED_TRACE(kRegions[r].name);
      // The back wall of every room and the side walls under the spots are
      // in no direct light.
      EXPECT_NEAR(got[r].mean, want.mean, 0.01 * want.mean + 2 * std::hypot(got[r].error, want.error) + 1e-6);
    }
  }
}

TEST_F(GIRoom, EnginePairsAgreeWithThePathTracer) {
  // Against this test's path tracer in the narrow spot's room: the
  // irradiance map with the photon map, which the reference suite holds to
  // the independent renderer there in CI as well (room_spot30_gi_im_pm, at
  // 80 x 60), and with brute force, which it holds only in a long case
  // (room_spot30_gi_im_dmc, 38 s, run with LUMO_REFERENCE_LONG=1), so that
  // CI renders that pair here; and the photon map with the options'
  // defaults (10 bounces, 30 photons within the automatic search distance,
  // the lights' 500 x 500 photons) as primary engine, which covers every
  // bounce itself, with the light cache as secondary engine: nothing asks
  // the cache there (no corner retrace at the defaults), so its prepass
  // must not run. Every other room and pair renders in the reference
  // suite. The rooms' lights have no decay: photons leave them by flux and
  // take the light's falloff at their first hit.
  constexpr unsigned kNarrow = 1;  // bits of kRooms' indices
  const Pair pairs[] = {
      {"photon map + light cache", kPhotonMap, kLightCache, 0.03, kNarrow},
      {"irradiance map + photon map", kIrradianceMap, kPhotonMap, 0.03, kNarrow},
      {"irradiance map + brute force", kIrradianceMap, kBruteForce, 0.02, kNarrow},
  };
  for (size_t index = 0; index < std::size(kRooms); ++index) {
    const Room &room = kRooms[index];
    SCOPED_TRACE(room.name);
    if (std::none_of(std::begin(pairs), std::end(pairs), [index](const Pair &p) { return p.rooms & (1u << index); }))
      continue;
    std::vector<Estimate> want;
    for (size_t r = 0; r < std::size(kRegions); ++r)
      want.push_back(Reference(room, kRegions[r], kSecondaryBounces + 1, 6000, 100 + r));
    for (const Pair &pair : pairs) {
      if (!(pair.rooms & (1u << index))) continue;
      SCOPED_TRACE(pair.name);
      std::string log;
      const std::vector<Estimate> got = Render(room, GICalls(pair.primary, pair.secondary), log);
      ASSERT_EQ(got.size(), want.size()) << log;
      if (pair.primary == kPhotonMap) {
        EXPECT_EQ(log.find("[LightCache]"), std::string::npos) << log;
      }
      for (size_t r = 0; r < got.size(); ++r) {
        SCOPED_TRACE(kRegions[r].name);
        EXPECT_NEAR(got[r].mean, want[r].mean,
                    pair.tolerance * want[r].mean + 2 * std::hypot(got[r].error, want[r].error));
      }
    }
  }
}

TEST_F(GIRoom, SecondaryNoneStopsAfterTheFirstBounceButForThePhotonMap) {
  // The bounces each primary engine covers (the engines' page): with
  // secondary none brute force, the irradiance map and the light cache give
  // the first bounce only, with a secondary engine the light cache gives
  // every bounce in its lookup, and the photon map gives every bounce
  // whatever the secondary. The back wall under the narrow spot is all indirect light,
  // 0.54 of it from the first bounce, so the tolerances (3 %, the light
  // cache's 6 % for the error its cells still carry at 150 subdivisions:
  // +4.2 % and +2.5 % there, -4.2 % and +1.7 % at 300) tell one from the
  // other.
  const Room &room = kRooms[0];
  const Region &back = kRegions[0];
  const Estimate one = Reference(room, back, 1, 6000, 300), all = Reference(room, back, kSecondaryBounces + 1, 6000, 301);
  ASSERT_LT(one.mean, 0.7 * all.mean);
  struct Case {
    const char *name;
    int primary, secondary;
    const Estimate &want;
    double tolerance;
  } cases[] = {
      {"brute force + none", kBruteForce, kNoSecondary, one, 0.03},
      {"irradiance map + none", kIrradianceMap, kNoSecondary, one, 0.03},
      {"light cache + none", kLightCache, kNoSecondary, one, 0.06},
      {"light cache + brute force", kLightCache, kBruteForce, all, 0.06},
      {"photon map + none", kPhotonMap, kNoSecondary, all, 0.03},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    const std::vector<Estimate> got = Render(room, GICalls(c.primary, c.secondary), log);
    ASSERT_EQ(got.size(), std::size(kRegions)) << log;
    EXPECT_NEAR(got[0].mean, c.want.mean, c.tolerance * c.want.mean + 2 * std::hypot(got[0].error, c.want.error));
  }
}
