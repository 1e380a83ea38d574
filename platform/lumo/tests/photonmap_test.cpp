// Photon maps: density estimates against the irradiance of known photon
// layouts, the .lmpmap file (layout, round trip, damaged files), and the
// engine's cache through the global light manager (save, load, information,
// reset, auto-save and "don't delete").
#include "lumo/photonmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lumo/progress.h"
#include "photonfixture.h"
#include "renderer_testhost.h"

using namespace LmUtils;
using C3Fix::kPi;

namespace {

constexpr float kFlux = 2.0f * kPi * kPi;  // flux of a unit of photon power

// n photons of equal power spread at random over the square [-h, h]^2 of
// the plane z = 0, arriving from above: irradiance n p kFlux / (2h)^2.
std::vector<Photon> floorPhotons(int n, float h, const Color &power, uint32_t flags = 0, unsigned seed = 1) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-h, h);
  std::vector<Photon> v(static_cast<size_t>(n));
  for (Photon &p : v) {
    p.position = Vector(u(g), u(g), 0.0f);
    p.power = power;
    p.direction = Vector(0, 0, -1);
    p.normal = Vector(0, 0, 1);
    p.flags = flags;
  }
  return v;
}

// A new folder under /tmp (removed by the test).
std::string tempFolder() {
  char tmpl[] = "/tmp/lumo_pm_XXXXXX";
  return mkdtemp(tmpl);
}

std::string fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::string &b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint32_t bitsOf(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
float f32(const std::string &b, size_t at) {
  const uint32_t v = u32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

// Photons spread evenly: every kind of estimate gives the irradiance over
// pi; photons of other surfaces, of first hits (when left out) and beyond
// the search distance do not count.
TEST(PhotonMapEstimate, EvenPhotonsGiveTheirIrradianceWhateverTheEstimate) {
  const int n = 40000;
  const float h = 2.0f;
  const Color p(1e-4f, 2e-4f, 3e-4f);
  std::vector<Photon> photons = floorPhotons(n, h, p);
  // A wall standing on the floor along x = 0.3 (normal +x) and direct
  // photons on the floor: neither may count.
  std::vector<Photon> wall = floorPhotons(5000, h, p * 50.0f, 0, 2);
  for (Photon &w : wall) {
    w.position = Vector(0.3f, w.position.x, std::fabs(w.position.y));
    w.normal = Vector(1, 0, 0);
  }
  std::vector<Photon> direct = floorPhotons(5000, h, p * 50.0f, PHOTON_DIRECT, 3);
  photons.insert(photons.end(), wall.begin(), wall.end());
  photons.insert(photons.end(), direct.begin(), direct.end());
  PhotonMap map;
  map.build(std::move(photons), 0.0f);
  ASSERT_EQ(map.size(), size_t(n + 10000));
  const Color expected = p * (float(n) * kFlux / (4.0f * h * h) / kPi);

  struct Case {
    const char *what;
    int maxPhotons, convexHull;
    float multiplier, tolerance;
  } cases[] = {
      {"disc of 200 photons", 200, 0, 1.0f, 0.06f},
      {"disc of 1000 photons, multiplier 2", 1000, 0, 2.0f, 0.03f},
      {"convex hull of 400 photons", 400, 1, 1.0f, 0.08f},
  };
  std::mt19937 g(7);
  std::uniform_real_distribution<float> u(-1.2f, 1.2f);
  for (const Case &c : cases) {
    PhotonEstimateSettings s;
    s.maxPhotons = c.maxPhotons;
    s.convexHull = c.convexHull;
    s.multiplier = c.multiplier;
    s.excludeDirect = 1;
    std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
    Color mean(0.0f);
    const int points = 40;
    for (int i = 0; i < points; ++i) {
      const Vector at(u(g), u(g), 0.0f);
      mean += map.estimate(at, Vector(0, 0, 1), s, 1e18f, scratch.data()) * (1.0f / points);
    }
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(mean[ch], expected[ch] * c.multiplier, c.tolerance * expected[ch] * c.multiplier) << c.what;
  }
  // A search distance that holds fewer photons than asked takes its whole
  // disc; one that holds none answers black.
  PhotonEstimateSettings s;
  s.maxPhotons = 100000;
  s.excludeDirect = 1;
  std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
  EXPECT_NEAR(map.estimate(Vector(-0.5f, 0.2f, 0), Vector(0, 0, 1), s, 0.5f, scratch.data()).g, expected.g,
              0.1f * expected.g);
  EXPECT_EQ(map.estimate(Vector(0, 0, 5), Vector(0, 0, 1), s, 0.5f, scratch.data()), Color(0.0f));
  // Seen from below (the other side of the floor) nothing arrived.
  s.maxPhotons = 50;
  EXPECT_EQ(map.estimate(Vector(0.1f, 0, 0), Vector(0, 0, -1), s, 1e18f, scratch.data()), Color(0.0f));
  // Retrace: near the wall (a corner) the estimate gives the point up.
  s.retraceCorners = 0.2f;
  int corner = 0;
  EXPECT_EQ(map.estimate(Vector(0.2f, 0.1f, 0), Vector(0, 0, 1), s, 1e18f, scratch.data(), &corner), Color(0.0f));
  EXPECT_EQ(corner, 1);
  corner = 0;
  EXPECT_GT(map.estimate(Vector(-0.5f, 0.1f, 0), Vector(0, 0, 1), s, 1e18f, scratch.data(), &corner).g, 0.0f);
  EXPECT_EQ(corner, 0);
  s.retraceCorners = 0.0f;
  // The wall itself sees its own photons only: 5000 over its 2h x h. An
  // estimate of k photons out to the k-th ((k - 1) / (pi r^2)) has a
  // relative spread of 1 / sqrt(k - 2) where the photons lie at random; the
  // mean of `spots` estimates whose discs do not overlap (r is about 0.32
  // for k = 200, the spots 0.7 apart and at least 0.5 from the wall's edges) has
  // 1 / sqrt(spots (k - 2)), and four of that bound it.
  s.maxPhotons = 200;
  std::vector<PhotonNeighbor> wallScratch(PhotonMap::scratchSize(s));
  const double onWallExpected = 50.0 * p.g * 5000 * kFlux / (2 * h * h) / kPi;
  double onWall = 0.0;
  int spots = 0;
  for (float z : {0.5f, 1.2f})
    for (float y : {-1.4f, -0.7f, 0.0f, 0.7f, 1.4f}) {
      onWall += map.estimate(Vector(0.3f, y, z), Vector(1, 0, 0), s, 1e18f, wallScratch.data()).g;
      ++spots;
    }
  onWall /= spots;
  const double wallRel = 4.0 / std::sqrt(spots * (s.maxPhotons - 2.0));
  EXPECT_NEAR(onWall, onWallExpected, wallRel * onWallExpected);
}

namespace {

// The walk the map's searches have always made, on the photons in tree
// order: at every node (the median of its range, split along the range's
// widest axis) the near side, then the node, then the far side while the
// splitting plane is nearer than the current distance; the k nearest kept
// in a max-heap. Renders depend on the photons found and on their order in
// the heap, so the map must answer exactly this.
struct ReferenceGather {
  const std::vector<Photon> &photons;
  std::vector<int> axes;
  explicit ReferenceGather(const std::vector<Photon> &ph) : photons(ph), axes(ph.size(), 0) { axesOf(0, ph.size()); }
  void axesOf(size_t lo, size_t hi) {
    if (hi - lo < 2) return;
    Vector a = photons[lo].position, b = a;
    for (size_t i = lo + 1; i < hi; ++i) {
      a = componentMin(a, photons[i].position);
      b = componentMax(b, photons[i].position);
    }
    const Vector e = b - a;
    const size_t mid = (lo + hi) / 2;
    axes[mid] = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
    axesOf(lo, mid);
    axesOf(mid + 1, hi);
  }
  template <class F>
  void walk(size_t lo, size_t hi, const Vector &p, float &r2, F &f) const {
    if (lo >= hi) return;
    const size_t mid = (lo + hi) / 2;
    const int axis = axes[mid];
    const float d = p[axis] - photons[mid].position[axis];
    if (d < 0.0f) {
      walk(lo, mid, p, r2, f);
    } else {
      walk(mid + 1, hi, p, r2, f);
    }
    const float d2 = (photons[mid].position - p).lengthSqr();
    if (d2 < r2) f(uint32_t(mid), d2);
    if (!(d * d < r2)) return;
    if (d < 0.0f) {
      walk(mid + 1, hi, p, r2, f);
    } else {
      walk(lo, mid, p, r2, f);
    }
  }
  int gather(const Vector &p, const Vector &n, float maxDistSqr, int k, int excludeDirect,
             PhotonNeighbor *heap) const {
    auto less = [](const PhotonNeighbor &a, const PhotonNeighbor &b) { return a.distSqr < b.distSqr; };
    int count = 0;
    float r2 = maxDistSqr;
    auto f = [&](uint32_t i, float d2) {
      if (dot(photons[i].normal, n) <= 0.5f || (excludeDirect && (photons[i].flags & PHOTON_DIRECT))) return;
      if (count < k) {
        heap[count++] = PhotonNeighbor{d2, {i}};
        std::push_heap(heap, heap + count, less);
        if (count == k) r2 = heap[0].distSqr;
      } else if (d2 < heap[0].distSqr) {
        std::pop_heap(heap, heap + count, less);
        heap[count - 1] = PhotonNeighbor{d2, {i}};
        std::push_heap(heap, heap + count, less);
        r2 = heap[0].distSqr;
      }
    };
    if (k >= 1) walk(0, photons.size(), p, r2, f);
    return count;
  }
};

// Photons on the six faces of the cube [-1, 1]^3 facing inwards, every third
// one a first hit; `grid` > 0 snaps them to a grid of that step (many equal
// distances); `copies` repeats every photon that many times.
std::vector<Photon> cubePhotons(int n, float grid, int copies, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<Photon> v;
  for (int i = 0; i < n; ++i) {
    Photon p;
    const int face = int(g() % 6), axis = face / 2;
    const float side = (face & 1) ? 1.0f : -1.0f;
    p.position = Vector(u(g), u(g), u(g));
    if (grid > 0.0f)
      for (int a = 0; a < 3; ++a) p.position[a] = std::round(p.position[a] / grid) * grid;
    p.position[axis] = side;
    p.normal = Vector(0, 0, 0);
    p.normal[axis] = -side;
    p.direction = -p.normal;
    p.power = Color(1e-3f);
    p.flags = i % 3 == 0 ? PHOTON_DIRECT : 0;
    for (int c = 0; c < copies; ++c) v.push_back(p);
  }
  return v;
}

}  // namespace

// Gathers against brute force over every photon (the same photons at the
// same distances: any k nearest within the distance, of the right side and
// kind, as a max-heap) and against the tree walk the renders depend on (the
// very same heap), on maps with ties in distance and duplicates.
TEST(PhotonMapGather, KNearestMatchBruteForceAndTheTreeWalk) {
  struct Set {
    const char *what;
    int n;
    float grid;
    int copies;
  } sets[] = {
      {"scattered", 4000, 0.0f, 1},
      {"on a coarse grid (ties)", 3000, 0.125f, 1},
      {"every photon four times", 800, 0.0f, 4},
      {"a single photon", 1, 0.0f, 1},
      {"duplicates on a grid", 500, 0.25f, 3},
  };
  const int ks[] = {1, 2, 7, 60, 20000};
  const float radii[] = {0.05f, 0.3f, 1.0f, 0.0f, std::numeric_limits<float>::max()};
  for (const Set &set : sets) {
    PhotonMap map;
    map.build(cubePhotons(set.n, set.grid, set.copies, 11), 0.0f);
    ASSERT_EQ(map.size(), size_t(set.n * set.copies)) << set.what;
    const std::vector<Photon> &ph = map.photons();
    const ReferenceGather reference(ph);
    std::mt19937 g(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<PhotonNeighbor> heap(20000), expected(20000);
    for (int q = 0; q < 40; ++q) {
      // Points on a face, slightly inside, or on a photon itself.
      const int face = int(g() % 6), axis = face / 2;
      const float side = (face & 1) ? 1.0f : -1.0f;
      Vector p(u(g), u(g), u(g));
      p[axis] = side * (q % 3 == 0 ? 0.97f : 1.0f);
      if (q % 5 == 0) p = ph[g() % ph.size()].position;
      Vector n(0, 0, 0);
      n[axis] = -side;
      for (int k : ks)
        for (float r : radii)
          for (int excludeDirect : {0, 1}) {
            const float r2 = r == std::numeric_limits<float>::max() ? r : r * r;
            const std::string what = std::string(set.what) + ", k " + std::to_string(k) + ", radius " +
                                     std::to_string(r) + (excludeDirect ? ", direct left out" : "");
            const int found = map.gather(p, n, r2, k, excludeDirect, heap.data());
            // Brute force: the distances of every photon that counts.
            std::vector<float> all;
            for (const Photon &x : ph) {
              const float d2 = (x.position - p).lengthSqr();
              if (d2 < r2 && dot(x.normal, n) > 0.5f && !(excludeDirect && (x.flags & PHOTON_DIRECT)))
                all.push_back(d2);
            }
            std::sort(all.begin(), all.end());
            ASSERT_EQ(found, std::min<int>(k, int(all.size()))) << what;
            std::vector<float> got;
            std::vector<uint32_t> seen;
            for (int i = 0; i < found; ++i) {
              const uint32_t at = heap[size_t(i)].index;
              ASSERT_LT(at, ph.size()) << what;
              EXPECT_EQ(heap[size_t(i)].distSqr, (ph[at].position - p).lengthSqr()) << what;
              EXPECT_GT(dot(ph[at].normal, n), 0.5f) << what;
              if (excludeDirect) {
                EXPECT_EQ(ph[at].flags & PHOTON_DIRECT, 0u) << what;
              }
              got.push_back(heap[size_t(i)].distSqr);
              seen.push_back(at);
            }
            EXPECT_TRUE(std::is_heap(got.begin(), got.end())) << what;
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, std::vector<float>(all.begin(), all.begin() + found)) << what;
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << what << ": a photon found twice";
            // The very same heap as the tree walk.
            const int want = reference.gather(p, n, r2, k, excludeDirect, expected.data());
            ASSERT_EQ(found, want) << what;
            for (int i = 0; i < found; ++i) {
              EXPECT_EQ(heap[size_t(i)].index, expected[size_t(i)].index) << what << ", heap entry " << i;
              EXPECT_EQ(heap[size_t(i)].distSqr, expected[size_t(i)].distSqr) << what << ", heap entry " << i;
            }
          }
    }
  }
  // No photons, k below 1, and a point far outside (or not a number) find nothing.
  PhotonMap empty;
  empty.build({}, 0.0f);
  PhotonNeighbor one[2];
  EXPECT_EQ(empty.gather(Vector(0, 0, 0), Vector(0, 0, 1), 1.0f, 5, 0, one), 0);
  PhotonMap map;
  map.build(cubePhotons(100, 0.0f, 1, 3), 0.0f);
  EXPECT_EQ(map.gather(Vector(0, 0, -1), Vector(0, 0, 1), 1e30f, 0, 0, one), 0);
  EXPECT_EQ(map.gather(Vector(0, 0, 50), Vector(0, 0, 1), 1.0f, 1, 0, one), 0);
  EXPECT_EQ(map.gather(Vector(std::nanf(""), 0, 0), Vector(0, 0, 1), 1e30f, 1, 0, one), 0);
}

TEST(PhotonMapEstimate, MaxDensityMergesPhotonsKeepingTheirPowerAndPrefilterAgrees) {
  const int n = 30000;
  const Color p(2e-4f);
  PhotonMap fine, merged;
  fine.build(floorPhotons(n, 1.0f, p), 0.0f);
  merged.build(floorPhotons(n, 1.0f, p), 0.05f);
  ASSERT_LT(merged.size(), size_t(n) / 4) << "photons closer than the max density are merged";
  ASSERT_GE(merged.size(), size_t(800));  // 40 x 40 cells
  Color total(0.0f);
  for (const Photon &ph : merged.photons()) total += ph.power;
  EXPECT_NEAR(total.g, float(n) * p.g, 1e-3f * float(n) * p.g) << "merging keeps the power";

  PhotonEstimateSettings s;
  s.maxPhotons = 60;
  std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
  const float expected = float(n) * p.g * kFlux / 4.0f / kPi;
  const Vector at(0.1f, -0.2f, 0.0f);
  // Over the merged photons, at 16 spots 0.5 apart whose discs do not
  // overlap (nor leave the square): each estimate spreads by at most 1 / sqrt(k - 2) for where its
  // photons lie (merged photons lie more evenly than random ones) and by
  // 1 / sqrt((k - 1) m) for their powers, each the sum of about m =
  // n / size photons; four standard errors of the mean bound it.
  const double k = s.maxPhotons, m = double(n) / double(merged.size());
  const double spread = std::sqrt(1.0 / (k - 2.0) + 1.0 / ((k - 1.0) * m));
  ASSERT_LT(2.0 * std::sqrt(k / (kPi * double(merged.size()) / 4.0)), 0.5) << "the discs overlap or leave the square";
  double mergedMean = 0.0;
  int spots = 0;
  for (float x : {-0.75f, -0.25f, 0.25f, 0.75f})
    for (float y : {-0.75f, -0.25f, 0.25f, 0.75f}) {
      mergedMean += merged.estimate(Vector(x, y, 0), Vector(0, 0, 1), s, 1e18f, scratch.data()).g;
      ++spots;
    }
  mergedMean /= spots;
  EXPECT_NEAR(mergedMean, expected, 4.0 * spread / std::sqrt(double(spots)) * expected);

  // Prefiltered: the value of the nearest photon, computed from its own
  // neighbours.
  PhotonEstimateSettings pre = s;
  pre.prefilter = 1;
  pre.prefilterSamples = 200;
  fine.prefilter(pre, nullptr, 1);
  ASSERT_TRUE(fine.hasPrefilter());
  std::vector<PhotonNeighbor> big(PhotonMap::scratchSize(pre));
  Color mean(0.0f);
  for (int i = 0; i < 20; ++i)
    mean += fine.estimate(Vector(-0.5f + 0.05f * float(i), 0.1f, 0), Vector(0, 0, 1), pre, 1e18f, big.data()) * 0.05f;
  EXPECT_NEAR(mean.g, expected, 0.06f * expected);

  // The automatic search distance holds about the photons asked for.
  const float r = fine.autoSearchDistance(60);
  const float expectedR = 2.0f * std::sqrt(60.0f / (kPi * float(n) / 4.0f));
  EXPECT_NEAR(r, expectedR, 0.25f * expectedR);
  PhotonMap empty;
  empty.build({}, 0.0f);
  EXPECT_EQ(empty.estimate(at, Vector(0, 0, 1), s, 1e18f, scratch.data()), Color(0.0f));
}

// Photons of huge but finite power: those beyond the file's bound are not
// kept, and merging stops where a sum would pass it, so the map estimates
// finite values and the file it writes reads back.
TEST(PhotonMapEstimate, HugePowersGiveFiniteEstimatesAndAMapThatReadsBack) {
  std::vector<Photon> photons = floorPhotons(8, 0.01f, Color(1.0f));
  for (size_t i = 0; i < 4; ++i) photons[i].power = Color(3e38f);
  for (size_t i = 4; i < 8; ++i) photons[i].power = Color(6e19f);
  for (float maxDensity : {0.0f, 1.0f}) {
    SCOPED_TRACE(maxDensity);
    PhotonMap map;
    map.build(std::vector<Photon>(photons), maxDensity);
    // No two photons of 6e19 merge: their sum, 1.2e20, is past the bound.
    Color total(0.0f);
    for (const Photon &ph : map.photons()) {
      EXPECT_LE(ph.power.g, 1e20f);
      total += ph.power;
    }
    EXPECT_FLOAT_EQ(total.g, 4 * 6e19f) << "the photons beyond the bound are left out, the others keep their power";
    PhotonEstimateSettings s;
    s.maxPhotons = 8;
    std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
    const Color e = map.estimate(Vector(0, 0, 0), Vector(0, 0, 1), s, 1.0f, scratch.data());
    EXPECT_TRUE(std::isfinite(e.g)) << e.g;
    EXPECT_GT(e.g, 0.0f);
    std::vector<uint8_t> bytes;
    map.write(bytes, GI_ENGINE_PHOTON_MAP);
    std::vector<Photon> back;
    std::string error;
    EXPECT_TRUE(PhotonMap::read(bytes.data(), bytes.size(), GI_ENGINE_PHOTON_MAP, back, error)) << error;
    EXPECT_EQ(back.size(), map.size());
  }
}

TEST(PhotonMapEstimate, HugeDirectionsAndANearlyCoincidentPhotonStayFinite) {
  // Finite directions of 3e38 merged by their weights overflowed to NaN in
  // float, and the map written then did not read back.
  std::vector<Photon> photons = floorPhotons(8, 0.01f, Color(1.0f));
  for (Photon &ph : photons) ph.direction = Vector(3e38f, -3e38f, 2e38f);
  PhotonMap map;
  map.build(std::vector<Photon>(photons), 1.0f);
  ASSERT_LT(map.size(), photons.size()) << "the photons merge";
  for (const Photon &ph : map.photons())
    EXPECT_TRUE(std::isfinite(ph.direction.x) && std::isfinite(ph.direction.y) && std::isfinite(ph.direction.z));
  std::vector<uint8_t> bytes;
  map.write(bytes, GI_ENGINE_PHOTON_MAP);
  std::vector<Photon> back;
  std::string error;
  EXPECT_TRUE(PhotonMap::read(bytes.data(), bytes.size(), GI_ENGINE_PHOTON_MAP, back, error)) << error;

  // One photon 1e-20 from the point with one photon to an estimate: a disc
  // of a denormal area, whose inverse is infinite.
  std::vector<Photon> one = floorPhotons(1, 0.01f, Color(1.0f));
  one[0].position = Vector(1e-20f, 0, 0);
  PhotonMap near;
  near.build(std::move(one), 0.0f);
  PhotonEstimateSettings s;
  s.maxPhotons = 1;
  s.convexHull = 0;
  std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
  const Color e = near.estimate(Vector(0, 0, 0), Vector(0, 0, 1), s, 1.0f, scratch.data());
  EXPECT_TRUE(std::isfinite(e.r) && std::isfinite(e.g) && std::isfinite(e.b)) << e.g;
}

// The file: a 20-byte header (magic, version word, kind, count, record
// size) and 52-byte records, all little-endian.
TEST(PhotonMapFile, LayoutRoundTripAndDamagedFiles) {
  std::vector<Photon> in = floorPhotons(3, 1.0f, Color(0.25f, 0.5f, 1.0f), PHOTON_DIRECT);
  in[1].flags = 0;
  PhotonMap map;
  map.build(std::vector<Photon>(in), 0.0f);
  std::vector<uint8_t> bytes;
  map.write(bytes, GI_ENGINE_PHOTON_MAP);
  const std::string b(bytes.begin(), bytes.end());
  ASSERT_EQ(b.size(), 20u + 3u * 52u);
  EXPECT_EQ(b.substr(0, 4), "LMPM");
  EXPECT_EQ(u32(b, 4), 0x00010000u) << "version 1.0";
  EXPECT_EQ(u32(b, 8), 1u) << "the global photon map";
  EXPECT_EQ(u32(b, 12), 3u);
  EXPECT_EQ(u32(b, 16), 52u);
  for (size_t i = 0; i < 3; ++i) {
    const Photon &ph = map.photons()[i];
    const size_t r = 20 + 52 * i;
    EXPECT_EQ(f32(b, r + 0), ph.position.x);
    EXPECT_EQ(f32(b, r + 8), ph.position.z);
    EXPECT_EQ(f32(b, r + 12), 0.25f);
    EXPECT_EQ(f32(b, r + 20), 1.0f);
    EXPECT_EQ(f32(b, r + 32), -1.0f) << "direction z";
    EXPECT_EQ(f32(b, r + 44), 1.0f) << "normal z";
    EXPECT_EQ(u32(b, r + 48), ph.flags);
  }
  std::vector<Photon> out;
  std::string error;
  ASSERT_TRUE(PhotonMap::read(bytes.data(), bytes.size(), GI_ENGINE_PHOTON_MAP, out, error)) << error;
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].position, map.photons()[i].position);
    EXPECT_EQ(out[i].power, map.photons()[i].power);
    EXPECT_EQ(out[i].direction, map.photons()[i].direction);
    EXPECT_EQ(out[i].normal, map.photons()[i].normal);
    EXPECT_EQ(out[i].flags, map.photons()[i].flags);
  }

  struct Damage {
    const char *what;
    std::string bytes;
    uint32_t kind;
    const char *error;
  };
  auto patch = [&](size_t at, uint32_t v) {
    std::string c = b;
    for (int i = 0; i < 4; ++i) c[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    return c;
  };
  const float nan = std::nanf("");
  uint32_t nanBits;
  std::memcpy(&nanBits, &nan, 4);
  const Damage cases[] = {
      {"empty", "", 1, "not a photon map file"},
      {"another magic", "LMXM" + b.substr(4), 1, "not a photon map file"},
      {"version 2", patch(4, 0x00020000u), 1, "unknown version 2.0"},
      {"a caustics map asked for", b, 4, "the file holds a photon map, not a caustics map"},
      {"record size", patch(16, 48), 1, "unknown photon record size 48"},
      {"cut short", b.substr(0, b.size() - 10), 1, "3 photons do not match the 146 bytes left"},
      {"a byte too many", b + "x", 1, "3 photons do not match the 157 bytes left"},
      {"a count beyond the file", patch(12, 0xFFFFFFFFu), 1, "4294967295 photons do not match the 156 bytes left"},
      {"a power that is not a number", patch(20 + 52 + 16, nanBits), 1, "photon 1 is damaged"},
      {"a zero normal", patch(20 + 44, 0), 1, "photon 0 is damaged"},
      {"a power of 3e38", patch(20 + 52 + 12, bitsOf(3e38f)), 1, "photon 1 is damaged"},
      {"a power of -3e38", patch(20 + 20, bitsOf(-3e38f)), 1, "photon 0 is damaged"},
      {"a position of 3e38", patch(20 + 104 + 4, bitsOf(3e38f)), 1, "photon 2 is damaged"},
  };
  for (const Damage &d : cases) {
    out.assign(2, Photon());
    error.clear();
    EXPECT_FALSE(PhotonMap::read(reinterpret_cast<const uint8_t *>(d.bytes.data()), d.bytes.size(), d.kind, out,
                                 error))
        << d.what;
    EXPECT_EQ(error, d.error) << d.what;
    EXPECT_TRUE(out.empty()) << d.what;
  }
}

// The engine's cache through the manager: info, save, load (same
// estimates), reset of both maps, a damaged file refused by name and the
// map computed anew, auto-save and "don't delete".
TEST(PhotonMapEngine, CacheSaveLoadResetAndDamagedFiles) {
  PhotonFix::Room room(0.5f);
  room.light.photons = 4000;
  DefaultGlobalLightManager manager;
  auto *global = new PhotonMapEngine(GI_ENGINE_PHOTON_MAP);
  auto *caustics = new PhotonMapEngine(GI_CACHE_CAUSTICS);
  ASSERT_EQ(manager.installEngine(GI_ENGINE_PHOTON_MAP, global), 1);
  ASSERT_EQ(manager.installEngine(GI_CACHE_CAUSTICS, caustics), 1);
  const std::string dir = tempFolder();
  auto file = [&](const char *name) { return dir + "/" + name; };
  RenderTest::WarningProgress progress;

  PhotonMapSettings s;
  s.pass.bounces = 2;
  s.estimate.maxPhotons = 40;
  s.estimate.excludeDirect = 1;
  s.autoSave = 1;
  s.autoSaveFile = file("auto.lmpmap");
  global->begin(nullptr, s, &progress);
  ASSERT_EQ(global->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  const PhotonMap *made = global->renderMap(nullptr);
  ASSERT_NE(made, nullptr);
  ASSERT_GT(made->size(), 4000u) << "direct photons and two bounces";
  std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s.estimate));
  std::vector<Color> before;
  for (const Vector &d : PhotonFix::sphereDirections(12))
    before.push_back(made->estimate(d * PhotonFix::Room::R, -d, s.estimate, 1e18f, scratch.data()));
  const size_t count = made->size();
  const uint32_t bytes = made->memoryBytes();
  global->end(nullptr, &progress);
  EXPECT_TRUE(progress.warnings.empty());
  EXPECT_EQ(global->renderMap(nullptr), nullptr);

  int32_t n = 0;
  uint32_t b = 0;
  manager.getGlobalPhotonMapInfo(n, b);
  EXPECT_EQ(n, int32_t(count));
  EXPECT_EQ(b, bytes);
  EXPECT_GE(b, uint32_t(count * sizeof(Photon)));
  manager.getCausticsPhotonMapInfo(n, b);
  EXPECT_EQ(n, 0) << "no caustics were computed";
  EXPECT_EQ(fileBytes(s.autoSaveFile).size(), 20u + 52u * count) << "auto-saved at the end";

  const std::string saved = file("saved.lmpmap");
  ASSERT_EQ(manager.saveGlobalPhotonMap(saved.c_str()), 0);
  EXPECT_EQ(fileBytes(saved), fileBytes(s.autoSaveFile));

  // Loaded again: the same estimates; no photon is traced.
  PhotonMapSettings load = s;
  load.mode = 1;
  load.file = saved;
  load.autoSave = 0;
  room.light.photons = 0;
  global->begin(nullptr, load, &progress);
  ASSERT_EQ(global->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  const PhotonMap *loaded = global->renderMap(nullptr);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->size(), count);
  size_t i = 0;
  for (const Vector &d : PhotonFix::sphereDirections(12)) {
    const Color c = loaded->estimate(d * PhotonFix::Room::R, -d, s.estimate, 1e18f, scratch.data());
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], before[i][ch], 1e-5f * before[i][ch]) << i;
    ++i;
  }
  global->end(nullptr, &progress);
  EXPECT_TRUE(progress.warnings.empty());

  // A damaged file: refused with its name, and the map computed anew.
  std::string cut = fileBytes(saved);
  cut.resize(cut.size() - 7);
  const std::string damaged = file("damaged.lmpmap");
  std::ofstream(damaged, std::ios::binary) << cut;
  load.file = damaged;
  room.light.photons = 500;
  global->begin(nullptr, load, &progress);
  ASSERT_EQ(progress.warnings.size(), 1u);
  EXPECT_EQ(progress.warnings[0], "[PhotonMap] Cannot load the photon map \"" + damaged + "\": " +
                                   std::to_string(count) + " photons do not match the " +
                                   std::to_string(52 * count - 7) + " bytes left; a new map is computed");
  ASSERT_EQ(global->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  ASSERT_NE(global->renderMap(nullptr), nullptr);
  EXPECT_GT(global->renderMap(nullptr)->size(), 500u);
  EXPECT_LT(global->renderMap(nullptr)->size(), count) << "the new map of fewer photons";
  // "Don't delete" off: the map goes with the render, and so does the cache.
  global->end(nullptr, &progress);
  manager.getGlobalPhotonMapInfo(n, b);
  EXPECT_GT(n, 0);
  load.file = file("missing.lmpmap");
  load.dontDelete = 0;
  progress.warnings.clear();
  global->begin(nullptr, load, &progress);
  ASSERT_EQ(progress.warnings.size(), 1u);
  EXPECT_NE(progress.warnings[0].find("missing.lmpmap\": No such file or directory; a new map is computed"),
            std::string::npos)
      << progress.warnings[0];
  ASSERT_EQ(global->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  global->end(nullptr, &progress);
  manager.getGlobalPhotonMapInfo(n, b);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(b, 0u);

  // Reset empties both maps.
  load.dontDelete = 1;
  load.mode = 0;
  global->begin(nullptr, load, &progress);
  ASSERT_EQ(global->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  global->end(nullptr, &progress);
  PhotonMapSettings c = PhotonMapSettings();
  c.pass.caustics = 1;
  caustics->begin(nullptr, c, &progress);
  ASSERT_EQ(caustics->compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
  caustics->end(nullptr, &progress);
  EXPECT_EQ(caustics->hasCache(), 1) << "an empty caustics map (no specular surface) is still a map";
  manager.getGlobalPhotonMapInfo(n, b);
  EXPECT_GT(n, 0);
  EXPECT_EQ(manager.resetPhotonMaps(), 1);
  manager.getGlobalPhotonMapInfo(n, b);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(global->hasCache(), 0);
  EXPECT_EQ(caustics->hasCache(), 0);
  const std::string none = file("none.lmpmap");
  EXPECT_EQ(manager.saveCausticsPhotonMap(none.c_str()), 0);
  EXPECT_EQ(access(none.c_str(), F_OK), -1) << "nothing to save";
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A search distance of 0 (unlimited, or automatic when asked): the
// prefiltered values are gathered within the distance the render resolves,
// so they agree with plain estimates instead of coming out black.
TEST(PhotonMapEngine, PrefilterUsesTheResolvedSearchDistance) {
  PhotonFix::Room room(0.5f);
  room.light.photons = 4000;
  RenderTest::WarningProgress progress;
  for (int automatic : {0, 1}) {
    PhotonMapEngine engine(GI_ENGINE_PHOTON_MAP);
    PhotonMapSettings s;
    s.pass.bounces = 2;
    s.estimate.maxPhotons = 40;
    s.estimate.searchDistance = 0.0f;
    s.estimate.autoSearchDistance = automatic;
    s.estimate.prefilter = 1;
    s.estimate.prefilterSamples = 40;
    engine.begin(nullptr, s, &progress);
    ASSERT_EQ(engine.compute(nullptr, room.scene, room.lights, nullptr, 1, &progress), 1);
    const PhotonMap *map = engine.renderMap(nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->hasPrefilter());
    PhotonEstimateSettings plain = s.estimate;
    plain.prefilter = 0;
    std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s.estimate));
    double pre = 0.0, direct = 0.0;
    for (const Vector &d : PhotonFix::sphereDirections(12)) {
      pre += map->estimate(d * PhotonFix::Room::R, -d, s.estimate, 1e18f, scratch.data()).intensity();
      direct += map->estimate(d * PhotonFix::Room::R, -d, plain, 1e18f, scratch.data()).intensity();
    }
    EXPECT_GT(direct, 0.0) << automatic;
    EXPECT_NEAR(pre, direct, 0.2 * direct) << "automatic distance " << automatic;
    engine.end(nullptr, &progress);
  }
  EXPECT_TRUE(progress.warnings.empty());
}

TEST(PhotonMapEngine, SettingsFromTheParameterBlock) {
  LumoParams p;
  p.photonMap.bounces = 4;
  p.photonMap.max_photons = 77;
  p.photonMap.store_direct_light = 0;
  p.photonMap.file.set("/maps/a.lmpmap");
  p.photonMap.multiplier = 2.5f;
  p.caustics.max_photons = 12;
  p.caustics.search_distance = 0.25f;
  p.caustics.auto_save_file.set("/maps/c.lmpmap");
  const PhotonMapSettings g = PhotonMapSettings::fromParams(p, GI_ENGINE_PHOTON_MAP);
  EXPECT_EQ(g.pass.caustics, 0);
  EXPECT_EQ(g.pass.bounces, 4);
  EXPECT_EQ(g.pass.storeDirect, 0);
  EXPECT_EQ(g.estimate.maxPhotons, 77);
  EXPECT_EQ(g.estimate.excludeDirect, 1) << "the core computes direct light itself";
  EXPECT_EQ(g.estimate.autoSearchDistance, 1);
  EXPECT_EQ(g.file, "/maps/a.lmpmap");
  EXPECT_EQ(g.estimate.multiplier, 2.5f);
  const PhotonMapSettings c = PhotonMapSettings::fromParams(p, GI_CACHE_CAUSTICS);
  EXPECT_EQ(c.pass.caustics, 1);
  EXPECT_EQ(c.estimate.maxPhotons, 12);
  EXPECT_EQ(c.estimate.searchDistance, 0.25f);
  EXPECT_EQ(c.estimate.autoSearchDistance, 0);
  EXPECT_EQ(c.estimate.excludeDirect, 0);
  EXPECT_EQ(c.autoSaveFile, "/maps/c.lmpmap");
  EXPECT_EQ(c.file, "");
}
