// The room of examples/closedroom.json (five diffuse walls, a ball, the
// open front looking onto black) lit in turn by each light kind the host
// makes: its own point, spot, rectangular and directional lights (the
// kinds' default records) and a host light carrying a sphere or an IES
// record, each rendered by `rhinohost` from the example's document with its
// light replaced, GI set through the options' script calls as a user sets
// them, and compared with a path tracer of the test's own: analytic ray
// casts against the room's quads and the ball, the lights' direct light as
// the host's records give it (worked out here, as the single-light tests
// of the host check it), cosine-weighted bounces up to the render's bounce
// count. No GI engine, DMC sampler or ray server of the core computes the
// reference. The direct light is compared on the back wall, the side walls
// and the front floor in the example's view; the GI engine pairs on the
// back wall, which nothing lights directly but the point, sphere and IES
// lights: under the directional light all of it is indirect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diffusepath_support.h"
#include "floorrender_support.h"
#include "lightrecord_support.h"
#include "lumoforrhino/lights.h"

namespace fs = std::filesystem;
using namespace floorrender;

namespace {

// ---------------------------------------------------------------------------
// The room, as the example's document has it (metres; green albedos: the
// walls' 153 and the floor's 102 of 255, the ball's 51)

enum Surface { kNone = -1, kFloor, kCeiling, kBack, kLeft, kRight, kBall, kPanelFace };
struct Quad {
  V3 corner, u, v;  // the normal u x v faces the room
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
// The camera: from (0, -0.2, 1.5) towards the back wall.
const V3 kEye{0, -0.2, 1.5};
constexpr int kWidth = 32, kHeight = 24;
constexpr int kSecondaryBounces = 12;

// Where the test looks: pixel rectangles (inclusive) on one surface each,
// off the ball, the room's edges and the image border, through the lens of
// the view they are in.
struct Region {
  const char *name;
  Surface surface;
  int x0, y0, x1, y1;
};
struct Framing {
  double lens;  // mm, 35 mm film
  std::vector<Region> regions;
};
// The example's own view (a 28 mm lens: the whole room) and one through a
// 50 mm lens that the back wall fills but for the ball at its foot.
const Framing kRoomView{28,
                     {{"back wall", kBack, 9, 6, 21, 12},
                      {"left wall", kLeft, 1, 8, 5, 16},
                      {"right wall", kRight, 27, 6, 30, 12},
                      {"front floor", kFloor, 5, 21, 14, 22}}};
const Framing kBackView{50, {{"back wall, left", kBack, 1, 1, 15, 14}, {"back wall, right", kBack, 16, 1, 30, 14}}};

// ---------------------------------------------------------------------------
// The lights: each kind's host light (its document keys) and the direct
// light of its record at a point

const V3 kLamp{-0.5, 2.5, 2.7};                       // the point and IES lights
const V3 kSpotAt{-0.5, 3.8, 2.9};                     // the example's spot: 30 degrees, down
const Quad kPanel{{-0.75, 3.55, 2.9}, {0.5, 0, 0}, {0, 0.5, 0}, 0};  // facing down
const V3 kSunDirection{0.3, 0.6, -0.75};              // through the open front
const V3 kSphereCentre{-0.9, 2.0, 2.3};
constexpr double kSphereRadius = 0.2, kSphereRadiance = 25;
// The IES light's web: the same candela every way; the scene's photometric
// scale makes 0.001 of a lux the unit of irradiance.
constexpr double kCandela = 3000, kPhotometricScale = 0.001;

enum Kind { kPoint, kSpot, kRectangle, kDirectional, kSphere, kIES };
struct LightKind {
  const char *name;
  Kind kind;
  bool photons;  // the light emits photons
};
const LightKind kKinds[] = {{"point", kPoint, true},          {"spot", kSpot, true},
                            {"rectangle", kRectangle, true},  {"directional", kDirectional, false},
                            {"sphere", kSphere, true},        {"ies", kIES, true}};

// An IES file whose web gives kCandela at every angle.
std::string UniformWeb() {
  std::string text = "IESNA:LM-63-2002\n[TEST] uniform\nTILT=NONE\n1 -1 1 19 1 1 2 0 0 0\n1 1 10\n";
  for (int v = 0; v <= 180; v += 10) text += std::to_string(v) + " ";
  text += "\n0\n";
  for (int v = 0; v <= 180; v += 10) text += std::to_string(int(kCandela)) + " ";
  return text + "\n";
}

// The light object of the kind (the example's own spot for the spot). The
// records leave the direct light uncut (a cut-off of 0, as a user sets it
// in the light's page), the sphere hidden from the camera; the IES light
// emits the photons of the other kinds' default (500 x 500; its own
// default is 8 x 8, a user raises it in its page for the photon map).
std::string LightObject(Kind kind, const fs::path &web) {
  const std::string head = R"({"type": "light", "name": "Lamp", "layer": 2, "on": true, "diffuse": [255, 255, 255], )";
  switch (kind) {
    case kPoint:
      return head + R"("style": "point", "location": )" + Vec(kLamp) + "}";
    case kSpot:
      return head + R"("style": "spot", "location": )" + Vec(kSpotAt) +
             R"(, "direction": [0, 0, -1], "spot_angle": 30, "hotspot": 1})";
    case kRectangle:
      return head + R"("style": "rectangular", "location": )" + Vec(kPanel.corner) +
             R"(, "direction": [0, 0, -1], "length": )" + Vec(kPanel.u) + R"(, "width": )" + Vec(kPanel.v) + "}";
    case kDirectional:
      return head + R"("style": "directional", "location": [0, 0, 5], "direction": )" + Vec(kSunDirection) + "}";
    case kSphere: {
      LumoForRhino::LumoForRhinoSphereLight record;
      record.radius = float(kSphereRadius);
      record.intensity = float(kSphereRadiance);
      record.invisible = true;
      record.cutoffThreshold = 0.0f;
      return head + R"("style": "point", "location": )" + Vec(kSphereCentre) + ", " +
             lightrecord::UserData(record, "LumoForRhinoSphereLight") + "}";
    }
    case kIES: {
      LumoForRhino::LumoForRhinoIESLight record;
      record.ies_file = web.wstring();
      record.cutoffThreshold = 0.0f;
      record.photonSubdivs = 500;
      return head + R"("style": "spot", "location": )" + Vec(kLamp) + R"(, "direction": [0, 0, -1], )" +
             lightrecord::UserData(record, "LumoForRhinoIESLight") + "}";
    }
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// The reference

struct Hit {
  Surface surface = kNone;
  double t = 1e30, albedo = 0;
  V3 p{0, 0, 0}, n{0, 0, 0};
};

// The ray's parameter on the quad, or 0 for a miss.
double quadHit(const Quad &q, const V3 &o, const V3 &d) {
  const V3 n = cross(q.u, q.v);
  const double dn = dot(d, n);
  if (std::fabs(dn) < 1e-12) return 0;
  const double t = dot(q.corner - o, n) / dn;
  if (!(t > 1e-9)) return 0;
  const V3 p = o + t * d - q.corner;
  const double a = dot(p, q.u) / dot(q.u, q.u), b = dot(p, q.v) / dot(q.v, q.v);
  return a >= 0 && a <= 1 && b >= 0 && b <= 1 ? t : 0;
}

class Tracer {
 public:
  explicit Tracer(Kind kind) : kind_(kind) {}

  Hit cast(const V3 &o, const V3 &d) const {
    Hit h;
    for (int i = 0; i < 5; ++i)
      if (const double t = quadHit(kQuads[i], o, d); t > 0 && t < h.t) {
        h.surface = Surface(i);
        h.t = t;
        h.n = unit(cross(kQuads[i].u, kQuads[i].v));
        h.albedo = kQuads[i].albedo;
      }
    const V3 oc = o - kBallCentre;
    const double b = dot(oc, d), c = dot(oc, oc) - kBallRadius * kBallRadius, disc = b * b - c;
    if (disc > 0) {
      double t = -b - std::sqrt(disc);
      if (!(t > 1e-9)) t = -b + std::sqrt(disc);
      if (t > 1e-9 && t < h.t) {
        h.surface = kBall;
        h.t = t;
        h.n = unit(o + t * d - kBallCentre);
        h.albedo = kBallAlbedo;
      }
    }
    // The rectangle's own surface is opaque and black to the bounces (its
    // light comes by the direct estimate); the sphere light is hidden.
    if (kind_ == kRectangle)
      if (const double t = quadHit(kPanel, o, d); t > 0 && t < h.t) {
        h.surface = kPanelFace;
        h.t = t;
        h.albedo = 0;
      }
    if (h.surface != kNone) h.p = o + h.t * d;
    return h;
  }
  bool visible(const V3 &p, const V3 &q) const {
    const double len = length(q - p);
    const Hit h = cast(p, (1.0 / len) * (q - p));
    return h.surface == kNone || h.t >= len - 1e-6;
  }

  // The light's irradiance at p (normal n, p lifted off its surface).
  double irradiance(const V3 &p, const V3 &n, std::mt19937_64 &rng) const {
    std::uniform_real_distribution<double> U(0, 1);
    // The point and spot records in the default units without decay: an
    // intensity of 1 is a radiant intensity of pi at every distance.
    auto point = [&](const V3 &at, double intensity) {
      const V3 w = unit(at - p);
      const double c = dot(n, w);
      return c > 0 && visible(p, at) ? intensity * c : 0.0;
    };
    switch (kind_) {
      case kPoint:
        return point(kLamp, kPi);
      case kSpot:
        return unit(kSpotAt - p).z >= std::cos(15 * kPi / 180) ? point(kSpotAt, kPi) : 0.0;
      case kIES: {
        const double d2 = dot(kLamp - p, kLamp - p);
        return point(kLamp, kCandela * kPhotometricScale / d2);
      }
      case kDirectional: {
        const V3 w = -1.0 * unit(kSunDirection);
        const double c = dot(n, w);
        return c > 0 && cast(p, w).surface == kNone ? kPi * c : 0.0;
      }
      case kRectangle: {
        // Without decay the panel's radiance is spread over its solid
        // angle: pi times the mean cosine over it, visibility included
        // (area samples of cos cos' / d^2 over those of cos' / d^2).
        if (p.z >= kPanel.corner.z) return 0;
        double num = 0, den = 0;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) {
            const V3 x = kPanel.corner + ((i + U(rng)) / 2) * kPanel.u + ((j + U(rng)) / 2) * kPanel.v;
            const double d2 = dot(x - p, x - p);
            const V3 w = unit(x - p);  // w.z: the cosine at the panel, which faces -z
            if (w.z <= 0) continue;
            den += w.z / d2;
            const double c = dot(n, w);
            if (c > 0 && visible(p, x)) num += c * w.z / d2;
          }
        return den > 0 ? kPi * num / den : 0;
      }
      case kSphere: {
        // The radiance times the cosine over the cone the sphere fills,
        // two directions drawn uniformly in the cone.
        const V3 toCentre = kSphereCentre - p;
        const double dc = length(toCentre), cosMax = std::sqrt(1 - kSphereRadius * kSphereRadius / (dc * dc));
        const V3 axis = (1.0 / dc) * toCentre;
        const V3 a = std::fabs(axis.x) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 tu = unit(cross(a, axis)), tv = cross(axis, tu);
        double sum = 0;
        for (int i = 0; i < 2; ++i) {
          const double ct = 1 - U(rng) * (1 - cosMax), st = std::sqrt(std::max(0.0, 1 - ct * ct));
          const double phi = 2 * kPi * U(rng);
          const V3 w = std::cos(phi) * st * tu + std::sin(phi) * st * tv + ct * axis;
          const double c = dot(n, w);
          if (c <= 0) continue;
          // The nearer crossing of the sphere along w.
          const double b = dot(w, toCentre);
          const double t = b - std::sqrt(std::max(0.0, b * b - dc * dc + kSphereRadius * kSphereRadius));
          if (visible(p, p + t * w)) sum += c;
        }
        return kSphereRadiance * 2 * kPi * (1 - cosMax) * sum / 2;
      }
    }
    return 0;
  }

  // The radiance (green) of the camera ray (diffusepath::Radiance);
  // `first` answers the surface it hit.
  double radiance(const V3 &o, const V3 &d, int bounces, std::mt19937_64 &rng, Surface &first) const {
    return diffusepath::Radiance(*this, o, d, bounces, rng, kNone, first);
  }

 private:
  Kind kind_;
};

// The camera ray through image point (x, y) (pixels, y down): the host's
// lens follows the 35 mm rule, the shorter half side 12 mm.
V3 cameraDirection(double lens, double x, double y) {
  const double k = 12.0 / lens / (kHeight / 2.0);
  return unit(V3{(x - kWidth / 2.0) * k, 1, (kHeight / 2.0 - y) * k});
}

struct Estimate {
  double mean = 0, error = 0;
};

// The reference mean of a region and its standard error: camera rays in
// batches until the error is within `relative` of the mean (at least two
// batches, at most `most` rays).
Estimate Reference(const Tracer &tracer, double lens, const Region &region, int bounces, double relative, int most,
                   uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> U(0, 1);
  const int w = region.x1 - region.x0 + 1, h = region.y1 - region.y0 + 1;
  constexpr int kBatch = 500;
  double s = 0, s2 = 0;
  int n = 0, wrong = 0;
  Estimate e;
  while (n < most) {
    for (int i = 0; i < kBatch; ++i, ++n) {
      Surface first = kNone;
      const double v = tracer.radiance(kEye, cameraDirection(lens, region.x0 + w * U(rng), region.y0 + h * U(rng)), bounces,
                                       rng, first);
      if (first != region.surface) ++wrong;
      s += v;
      s2 += v * v;
    }
    e.mean = s / n;
    e.error = std::sqrt(std::max(0.0, s2 / n - e.mean * e.mean) / (n - 1));
    if (n >= 2 * kBatch && e.error <= relative * e.mean) break;
  }
  EXPECT_EQ(wrong, 0) << region.name << ": the region sees another surface";
  return e;
}

// ---------------------------------------------------------------------------
// The host

// The engines' numbers in the options window.
enum { kIrradianceMap = 0, kPhotonMap = 1, kBruteForce = 2, kLightCache = 3 };
const char *EngineName(int engine) {
  static const char *const names[] = {"irradiance map", "photon map", "brute force", "light cache"};
  return names[engine];
}

// The script calls of a render: the test's image size, one path a pixel,
// and for GI the engine pair with 12 secondary bounces (what light the
// bounces past them carry out of this half-open room is below 0.1 %), the
// irradiance map's and the light cache's sampling made small enough for a
// test (the photon map, its 10 bounces among them, and the DMC sampler at
// the options' defaults).
std::vector<std::string> Calls(bool gi, int primary = 0, int secondary = 0) {
  std::vector<std::string> calls = {"ScriptCall SetRenderOutputSize " + std::to_string(kWidth) + " " +
                                        std::to_string(kHeight),
                                    "ScriptCall SetFixedRateSubdivs 1"};
  if (!gi) return calls;
  for (const std::string &c :
       {std::string("SetGIOn true"), "SetPrimaryEngine 1 " + std::to_string(primary),
        "SetSecondaryEngine 1 " + std::to_string(secondary),
        "SetDMCGISecondaryBounces " + std::to_string(kSecondaryBounces), std::string("SetIrradianceMapHSubdivisions 20"),
        std::string("SetIrradianceMapMinMaxRate -2 0"), std::string("SetLightMapSubdivisions 150")})
    calls.push_back("ScriptCall " + c);
  return calls;
}

class ClosedRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("closedroom_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    std::ofstream(dir / "uniform.ies") << UniformWeb();
    example = hostrun::ReadFile(fs::path(EXAMPLES_DIR) / "closedroom.json");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The example's document with its light replaced by the kind's, seen
  // through the view's lens.
  std::string Document(Kind kind, const Framing &view) const {
    std::string doc = example;
    const size_t begin = doc.find(R"({"type": "light")"), end = doc.find('}', begin);
    const size_t lens = doc.find(R"("lens": 28)");
    EXPECT_NE(begin, std::string::npos) << "the example has no light";
    EXPECT_NE(lens, std::string::npos) << "the example's view has another lens";
    if (begin == std::string::npos || end == std::string::npos || lens == std::string::npos) return std::string();
    doc.replace(lens, 10, "\"lens\": " + std::to_string(int(view.lens)));
    const size_t light = doc.find(R"({"type": "light")");
    doc.replace(light, doc.find('}', light) + 1 - light, LightObject(kind, dir / "uniform.ies"));
    return doc;
  }

  // Renders the jobs in one run of the host and answers each image's means
  // (green) over the view's regions with the standard error of each mean
  // from the neighbouring pixels' differences (the light on a wall changes
  // slowly).
  std::vector<std::vector<Estimate>> Render(const std::vector<Job> &jobs, const Framing &view, std::string &log) {
    std::vector<std::vector<float>> rgbs;
    std::vector<std::vector<Estimate>> out;
    if (!RenderAll(dir, jobs, kWidth, kHeight, rgbs, log)) return out;
    for (const std::vector<float> &rgb : rgbs) {
      auto green = [&rgb](int x, int y) { return double(rgb[(size_t(y) * kWidth + size_t(x)) * 3 + 1]); };
      std::vector<Estimate> regions;
      for (const Region &r : view.regions) {
        double s = 0, d2 = 0;
        int n = 0, pairs = 0;
        for (int y = r.y0; y <= r.y1; ++y)
          for (int x = r.x0; x <= r.x1; ++x, ++n) {
            s += green(x, y);
            if (x == r.x1) continue;
            const double d = green(x + 1, y) - green(x, y);
            d2 += d * d;
            ++pairs;
          }
        regions.push_back({s / n, std::sqrt(d2 / (2.0 * pairs) / n)});
      }
      out.push_back(regions);
    }
    return out;
  }

  fs::path dir;
  std::string example;
};

struct Pair {
  int primary, secondary;
};
// Each kind's pairs: what a light kind changes in an engine is its direct
// light at each shading point (every pair; the light cache stores its own)
// and its photons (the photon map as primary and as secondary engine).
// The directional light emits no photons: the irradiance map takes the
// light cache there.
const Pair kPhotonPairs[] = {
    {kIrradianceMap, kPhotonMap}, {kPhotonMap, kBruteForce}, {kBruteForce, kBruteForce}, {kLightCache, kLightCache}};
const Pair kPlainPairs[] = {{kIrradianceMap, kLightCache}, {kBruteForce, kBruteForce}, {kLightCache, kLightCache}};

}  // namespace

TEST_F(ClosedRoom, TheDirectLightIsTheReferencesOwn) {
  // GI off against the reference's first vertex in the example's view: each
  // kind's room is what the reference takes it to be (the light's placement
  // and model, the albedos, the camera, the regions).
  std::vector<Job> jobs;
  for (const LightKind &k : kKinds) jobs.push_back({Document(k.kind, kRoomView), Calls(false)});
  std::string log;
  const std::vector<std::vector<Estimate>> got = Render(jobs, kRoomView, log);
  ASSERT_EQ(got.size(), std::size(kKinds)) << log;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    SCOPED_TRACE(kKinds[i].name);
    const Tracer tracer(kKinds[i].kind);
    for (size_t r = 0; r < kRoomView.regions.size(); ++r) {
      const Region &region = kRoomView.regions[r];
      SCOPED_TRACE(region.name);
      const Estimate want = Reference(tracer, kRoomView.lens, region, 0, 0.002, 4000, 7 + r);
      EXPECT_NEAR(got[i][r].mean, want.mean,
                  0.01 * want.mean + 3 * std::hypot(got[i][r].error, want.error) + 1e-6);
    }
  }
}

TEST_F(ClosedRoom, EnginePairsAgreeWithThePathTracer) {
  // The back wall under each kind with its pairs, in one run of the host,
  // against the reference at the render's bounce count to 0.4 % of each
  // region's mean. The spot and the rectangle light are not rendered here:
  // every engine renders their rooms as primary and as secondary engine
  // against an independent renderer in the reference suite
  // (tests/reference/cases.json) and in giroom_render_test.
  const Framing &view = kBackView;
  std::vector<Job> jobs;
  std::vector<std::pair<size_t, Pair>> cases;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i].kind == kSpot || kKinds[i].kind == kRectangle) continue;
    const std::vector<Pair> pairs = kKinds[i].photons ? std::vector<Pair>(std::begin(kPhotonPairs), std::end(kPhotonPairs))
                                                      : std::vector<Pair>(std::begin(kPlainPairs), std::end(kPlainPairs));
    for (const Pair &pair : pairs) {
      jobs.push_back({Document(kKinds[i].kind, view), Calls(true, pair.primary, pair.secondary)});
      cases.emplace_back(i, pair);
    }
  }
  std::string log;
  const std::vector<std::vector<Estimate>> got = Render(jobs, view, log);
  ASSERT_EQ(got.size(), jobs.size()) << log;
  std::vector<std::vector<Estimate>> want(std::size(kKinds));
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i].kind == kSpot || kKinds[i].kind == kRectangle) continue;
    const Tracer tracer(kKinds[i].kind);
    for (size_t r = 0; r < view.regions.size(); ++r) {
      want[i].push_back(Reference(tracer, view.lens, view.regions[r], kSecondaryBounces + 1, 0.004, 40000, 100 + r));
      EXPECT_GT(want[i][r].mean, 0.0);
    }
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    const size_t i = cases[c].first;
    const Pair &pair = cases[c].second;
    SCOPED_TRACE(std::string(kKinds[i].name) + ": " + EngineName(pair.primary) + " + " + EngineName(pair.secondary));
    for (size_t r = 0; r < view.regions.size(); ++r) {
      SCOPED_TRACE(view.regions[r].name);
      // 3 %, plus three standard errors of the reference and of the render
      // (an adaptive run is noisy where its pilot misses the lit patch);
      // the irradiance map interpolates between samples a few pixels apart
      // over a wall whose light changes slowly: its tolerance is the same.
      const double noise = std::hypot(got[c][r].error, want[i][r].error);
      EXPECT_NEAR(got[c][r].mean, want[i][r].mean, 0.03 * want[i][r].mean + 3 * noise)
          << "ratio " << got[c][r].mean / want[i][r].mean;
    }
  }
}
