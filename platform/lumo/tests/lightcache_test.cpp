// The light cache's map: merging by cell, normal and GI surface id, the
// three filters and the prefilter against values known by construction, and
// the .lmlmap file (round trip, byte layout, refused files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lumo/lightcache.h"

using namespace LmUtils;

namespace {

const Vector kUp(0, 0, 1);

// A floor of points on a grid of spacing 0.1 whose values are f(x, y).
template <class F>
void fillFloor(LightCacheMap &map, int id, F f) {
  for (int i = -20; i <= 20; ++i)
    for (int j = -20; j <= 20; ++j) {
      const Vector p(0.1f * i + 0.025f, 0.1f * j + 0.025f, 0.0f);
      map.add(p, kUp, id, 0.02f, f(p));
    }
  map.build();
}

// A map of exactly these points (duplicates too), through the file.
void loadPoints(LightCacheMap &map, const std::vector<LightCachePoint> &points) {
  std::vector<uint8_t> bytes(LightCacheMap::kHeaderBytes + points.size() * LightCacheMap::kPointBytes);
  const uint32_t head[3] = {LightCacheMap::kMagic, LightCacheMap::kVersion, uint32_t(points.size())};
  std::memcpy(bytes.data(), head, sizeof head);
  uint8_t *o = bytes.data() + LightCacheMap::kHeaderBytes;
  for (const LightCachePoint &q : points) {
    const float f[7] = {q.position.x, q.position.y, q.position.z, q.normal.x, q.normal.y, q.normal.z, q.radius};
    const float m[3] = {q.mean.r, q.mean.g, q.mean.b};
    std::memcpy(o, f, 28);
    std::memcpy(o + 28, &q.surfaceId, 4);
    std::memcpy(o + 32, m, 12);
    std::memcpy(o + 44, &q.count, 4);
    std::memcpy(o + 48, &q.meanSquare, 4);
    o += LightCacheMap::kPointBytes;
  }
  std::string error;
  ASSERT_TRUE(map.read(bytes.data(), bytes.size(), error)) << error;
}

// The compatible points within `maxDistance` of p by brute force, nearest
// first (ties in index order), with their squared distances.
struct Found {
  int index;
  float d2;
};
std::vector<Found> bruteNearest(const LightCacheMap &map, const Vector &p, const Vector &n, int id, float maxDistance) {
  std::vector<Found> found;
  for (int i = 0; i < map.size(); ++i) {
    const LightCachePoint &q = map.points()[size_t(i)];
    const float d2 = (q.position - p).lengthSqr();
    if (q.surfaceId == id && dot(q.normal, n) > 0.5f && d2 < maxDistance * maxDistance) found.push_back({i, d2});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.d2 < b.d2; });
  return found;
}

// The nearest filter's blend of the first k of `found`, as the map makes it.
Color blendNearest(const LightCacheMap &map, const std::vector<Found> &found, int k) {
  const int m = std::min(int(found.size()), k);
  if (k == 1) return map.points()[size_t(found[0].index)].mean;
  const float reach = 1.5f * std::sqrt(found[size_t(m - 1)].d2) + 1e-12f;
  Color sum(0.0f);
  float weights = 0.0f;
  for (int j = 0; j < m; ++j) {
    const LightCachePoint &q = map.points()[size_t(found[size_t(j)].index)];
    const float w = float(q.count) * (1.0f - std::sqrt(found[size_t(j)].d2) / reach);
    sum += q.mean * w;
    weights += w;
  }
  return sum * (1.0f / weights);
}

// A unit normal near +z, or the other way (which every lookup here refuses).
Vector randomNormal(std::mt19937 &rng, bool away) {
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  const Vector n = normalize(Vector(u(rng), u(rng), 1.0f));
  return away ? -n : n;
}

}  // namespace

TEST(LightCacheMap, SamplesMergeByCellNormalAndSurfaceId) {
  LightCacheMap map;
  // Radius 0.02: cells of 0.0625. Two samples in one cell, one beside it.
  map.add(Vector(0.01f, 0.01f, 0), kUp, 1, 0.02f, Color(1.0f));
  map.add(Vector(0.03f, 0.02f, 0), kUp, 1, 0.02f, Color(3.0f));
  map.add(Vector(0.07f, 0.01f, 0), kUp, 1, 0.02f, Color(5.0f));
  // Same place, other surface id or a normal facing away: points of their own.
  map.add(Vector(0.01f, 0.01f, 0), kUp, 2, 0.02f, Color(7.0f));
  map.add(Vector(0.01f, 0.01f, 0), -kUp, 1, 0.02f, Color(9.0f));
  map.build();
  ASSERT_EQ(map.size(), 4);
  const LightCachePoint &q = map.points()[0];
  EXPECT_EQ(q.count, 2u);
  EXPECT_FLOAT_EQ(q.mean.r, 2.0f);
  EXPECT_NEAR(q.position.x, 0.02f, 1e-6f);
  EXPECT_FLOAT_EQ(q.meanSquare, 5.0f);
  // Non-finite samples are dropped.
  map.add(Vector(0, 0, 0), kUp, 1, 0.02f, Color(NAN));
  map.add(Vector(0, 0, 0), kUp, 1, 0.0f, Color(1.0f));
  EXPECT_EQ(map.size(), 4);
}

TEST(LightCacheMap, RadiiNearTheFloatRangeShareTheLargestCells) {
  // Twice 3e38 is beyond the float range: such a sample still takes the
  // largest cells, where one of radius 1e30 at the same place meets it.
  LightCacheMap map;
  map.add(Vector(0.5f, 0.5f, 0), kUp, 1, 3e38f, Color(1.0f));
  map.add(Vector(0.5f, 0.5f, 0), kUp, 1, 1e30f, Color(3.0f));
  map.add(Vector(0.5f, 0.5f, 0), kUp, 1, std::numeric_limits<float>::max(), Color(5.0f));
  map.build();
  ASSERT_EQ(map.size(), 1);
  EXPECT_EQ(map.points()[0].count, 3u);
  EXPECT_FLOAT_EQ(map.points()[0].mean.g, 3.0f);
}

// Samples folded into separate maps (the prepass threads' own) and merged
// give the points of one map that took every sample itself.
TEST(LightCacheMap, MergedMapsEqualOneMapOfAllTheSamples) {
  LightCacheMap all, a, b, merged;
  for (int i = 0; i < 400; ++i) {
    const Vector p(0.013f * float(i % 37), 0.021f * float(i % 23), 0.0f);
    const Vector n = normalize(Vector(0.1f * float(i % 5), 0.0f, 1.0f)) * (i % 7 == 0 ? -1.0f : 1.0f);
    const Color c(float(i % 11), 0.5f * float(i % 3), 1.0f);
    all.add(p, n, i % 2, 0.02f, c);
    (i % 3 == 0 ? a : b).add(p, n, i % 2, 0.02f, c);
  }
  merged.merge(a);
  merged.merge(b);
  merged.build();
  all.build();
  ASSERT_EQ(merged.size(), all.size());
  for (const LightCachePoint &q : all.points()) {
    const int i = merged.nearest(q.position, q.normal, q.surfaceId, 1e-3f);
    ASSERT_GE(i, 0);
    const LightCachePoint &m = merged.points()[size_t(i)];
    EXPECT_EQ(m.count, q.count);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(m.mean[ch], q.mean[ch], 1e-4f);
    EXPECT_NEAR(m.meanSquare, q.meanSquare, 1e-3f);
    EXPECT_NEAR((m.position - q.position).length(), 0.0f, 1e-5f);
    EXPECT_GT(dot(m.normal, q.normal), 0.9999f);
  }
}

TEST(LightCacheMap, LookupsNeverBlendOtherSurfaceIdsOrFacingNormals) {
  LightCacheMap map;
  fillFloor(map, 1, [](const Vector &) { return Color(2.0f); });
  // A coincident surface with another id and no light, and the back side.
  for (int i = -20; i <= 20; ++i) {
    map.add(Vector(0.1f * i + 0.025f, 0.025f, 0.0f), kUp, 2, 0.02f, Color(0.0f));
    map.add(Vector(0.1f * i + 0.025f, 0.025f, -0.001f), -kUp, 1, 0.02f, Color(0.0f));
  }
  map.build();
  for (int filter : {LC_FILTER_NONE, LC_FILTER_NEAREST, LC_FILTER_FIXED}) {
    Color c;
    ASSERT_TRUE(map.lookup(Vector(0.3f, 0.02f, 0), kUp, 2, filter, 8, 0.5f, 1.0f, c)) << filter;
    EXPECT_EQ(c, Color(0.0f)) << "id 2 sees only its own points, filter " << filter;
    ASSERT_TRUE(map.lookup(Vector(0.3f, 0.02f, 0), kUp, 1, filter, 8, 0.5f, 1.0f, c));
    EXPECT_EQ(c, Color(2.0f)) << "id 1 facing up, filter " << filter;
    ASSERT_TRUE(map.lookup(Vector(0.3f, 0.02f, 0), -kUp, 1, filter, 8, 0.5f, 1.0f, c));
    EXPECT_EQ(c, Color(0.0f)) << "the back side, filter " << filter;
    EXPECT_FALSE(map.lookup(Vector(0.3f, 0.02f, 0), kUp, 3, filter, 8, 0.5f, 1.0f, c)) << "no point of id 3";
  }
}

TEST(LightCacheMap, FiltersReproduceALinearFieldAndReachOnlyTheirRange) {
  LightCacheMap map;
  fillFloor(map, 0, [](const Vector &p) { return Color(1.0f + p.x, 1.0f, 1.0f); });
  // At a grid point (the point itself and its four neighbours) and midway
  // between four points, every filter over a symmetric set of points answers
  // the field there.
  struct Case {
    int filter, samples;
    float radius, x, y;
  } cases[] = {{LC_FILTER_NONE, 1, 0, 0.425f, 0.125f},
               {LC_FILTER_NEAREST, 5, 0, 0.425f, 0.125f},
               {LC_FILTER_NEAREST, 4, 0, 0.475f, 0.175f},
               {LC_FILTER_FIXED, 1, 0.25f, 0.425f, 0.125f},
               {LC_FILTER_FIXED, 1, 0.25f, 0.475f, 0.175f}};
  for (const Case &c : cases) {
    Color out;
    ASSERT_TRUE(map.lookup(Vector(c.x, c.y, 0.0f), kUp, 0, c.filter, c.samples, c.radius, 1.0f, out));
    EXPECT_NEAR(out.r, 1.0f + c.x, 1e-4f) << c.filter << " " << c.samples << " at " << c.x;
  }
  // The fixed filter reaches no farther than its radius: at the edge of the
  // floor it sees only the points on one side.
  Color edge;
  ASSERT_TRUE(map.lookup(Vector(2.025f, 0.025f, 0), kUp, 0, LC_FILTER_FIXED, 1, 0.15f, 1.0f, edge));
  EXPECT_GT(3.025f - edge.r, 0.01f);
  EXPECT_LT(3.025f - edge.r, 0.1f);
  // Beyond the reach of every filter: no answer.
  Color out;
  const Vector far(10, 10, 0);
  EXPECT_FALSE(map.lookup(far, kUp, 0, LC_FILTER_NEAREST, 4, 0.0f, 1.0f, out));
  EXPECT_FALSE(map.lookup(far, kUp, 0, LC_FILTER_FIXED, 4, 0.25f, 1.0f, out));
  EXPECT_FALSE(map.lookup(far, kUp, 0, LC_FILTER_NONE, 1, 0.0f, 1.0f, out));
  EXPECT_EQ(map.nearest(far, kUp, 0, 1.0f), -1);
  EXPECT_GE(map.nearest(Vector(0.02f, 0.02f, 0), kUp, 0, 1.0f), 0);
}

TEST(LightCacheMap, PrefilterAveragesNeighbours) {
  LightCacheMap map;
  // A checkerboard of 0 and 2: its neighbourhood means are near 1.
  fillFloor(map, 0, [](const Vector &p) {
    const int k = int(std::lround((p.x - 0.025f) * 10)) + int(std::lround((p.y - 0.025f) * 10));
    return Color((k & 1) ? 2.0f : 0.0f);
  });
  map.prefilter(9);
  for (const LightCachePoint &q : map.points())
    if (std::fabs(q.position.x) < 1.5f && std::fabs(q.position.y) < 1.5f) {
      ASSERT_NEAR(q.mean.r, 1.0f, 0.25f);
    }
}

TEST(LightCacheFile, RoundTripAndByteLayout) {
  LightCacheMap map;
  map.add(Vector(1.5f, -2.0f, 0.25f), Vector(0, 1, 0), 7, 0.5f, Color(0.5f, 1.0f, 2.0f));
  std::vector<uint8_t> bytes;
  map.write(bytes);
  // Header: "LMLC", version 1.0, one point; then the point's 13 words.
  const uint8_t golden[] = {
      'L',  'M',  'L',  'C',  0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,  // magic, version, count
      0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E,  // position
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00,  // normal
      0x00, 0x00, 0x00, 0x3F, 0x07, 0x00, 0x00, 0x00,                          // radius, surface id
      0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // mean
      0x01, 0x00, 0x00, 0x00,                                                  // count
  };
  ASSERT_EQ(bytes.size(), LightCacheMap::kHeaderBytes + LightCacheMap::kPointBytes);
  ASSERT_EQ(std::memcmp(bytes.data(), golden, sizeof golden), 0);
  const float i = Color(0.5f, 1.0f, 2.0f).intensity();
  float ms;
  std::memcpy(&ms, &bytes[60], 4);
  EXPECT_FLOAT_EQ(ms, i * i);

  // A larger map survives a round trip point for point.
  LightCacheMap big;
  fillFloor(big, 3, [](const Vector &p) { return Color(p.x, p.y, 1.0f); });
  big.write(bytes);
  LightCacheMap back;
  std::string error;
  ASSERT_TRUE(back.read(bytes.data(), bytes.size(), error)) << error;
  ASSERT_EQ(back.size(), big.size());
  for (int k = 0; k < big.size(); ++k) {
    const LightCachePoint &a = big.points()[size_t(k)], &b = back.points()[size_t(k)];
    ASSERT_EQ(a.position, b.position);
    ASSERT_EQ(a.mean, b.mean);
    ASSERT_EQ(a.count, b.count);
    ASSERT_EQ(a.surfaceId, b.surfaceId);
  }
  // The loaded map is searchable and keeps merging into its cells.
  Color c;
  ASSERT_TRUE(back.lookup(Vector(0.025f, 0.025f, 0), kUp, 3, LC_FILTER_NONE, 1, 0, 1.0f, c));
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  back.add(Vector(0.025f, 0.025f, 0), kUp, 3, 0.02f, Color(0.0f, 0.0f, 3.0f));
  EXPECT_EQ(back.size(), big.size());
}

TEST(LightCacheFile, RefusesTruncatedForeignAndDamagedFiles) {
  LightCacheMap map;
  fillFloor(map, 0, [](const Vector &) { return Color(1.0f); });
  std::vector<uint8_t> good;
  map.write(good);
  std::string error;
  LightCacheMap back;
  // Every shorter length, a byte too many, and a count larger than the file.
  for (size_t n : {size_t(0), size_t(5), size_t(11), size_t(12), good.size() / 2, good.size() - 1}) {
    EXPECT_FALSE(back.read(good.data(), n, error)) << n;
    EXPECT_EQ(back.size(), 0);
  }
  EXPECT_EQ(error, "the file is truncated");
  std::vector<uint8_t> bad = good;
  bad.push_back(0);
  EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
  bad = good;
  bad[8] = 0xFF;
  bad[9] = 0xFF;
  EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
  EXPECT_EQ(error, "the file is truncated");
  // Foreign content and another major version.
  const std::string text = "this is not a light cache at all";
  EXPECT_FALSE(back.read(reinterpret_cast<const uint8_t *>(text.data()), text.size(), error));
  EXPECT_EQ(error, "not a light cache file");
  bad = good;
  bad[6] = 2;
  EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
  EXPECT_EQ(error, "unsupported version 2.0");
  // A point with a non-finite value or a zero normal.
  bad = good;
  const float nan = NAN;
  std::memcpy(&bad[12 + 32], &nan, 4);
  EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
  EXPECT_EQ(error, "the file holds a damaged point");
  bad = good;
  std::memset(&bad[12 + 12], 0, 12);
  EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
  // Finite values beyond the readers' bounds: a position, a radius, a mean
  // and a mean square of 3e38, and a radius of minus one.
  const struct {
    size_t offset;  // within the first point
    float value;
  } beyond[] = {{0, 3e38f}, {8, -3e38f}, {24, 3e38f}, {24, -1.0f}, {32, 3e38f}, {40, -3e38f}, {48, 3e38f}};
  for (const auto &b : beyond) {
    SCOPED_TRACE(b.offset);
    bad = good;
    std::memcpy(&bad[12 + b.offset], &b.value, 4);
    EXPECT_FALSE(back.read(bad.data(), bad.size(), error));
    EXPECT_EQ(error, "the file holds a damaged point");
    EXPECT_EQ(back.size(), 0);
  }
  // A minor version of the same major reads.
  bad = good;
  bad[4] = 3;
  EXPECT_TRUE(back.read(bad.data(), bad.size(), error)) << error;
  EXPECT_EQ(back.size(), map.size());
}

// The tree's lookups against brute force over random points of which the
// surface id and normal filters refuse most: the same neighbours in the
// same order, so the same blend to the bit, for k = 1 to the most a
// lookup blends and bounds from within the spacing to beyond the set.
TEST(LightCacheMap, LookupsFindTheNeighboursBruteForceFinds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<LightCachePoint> points(3000);
  for (LightCachePoint &q : points) {
    q.position = Vector(u(rng), u(rng), 0.25f * u(rng));
    q.surfaceId = int(rng() % 3);
    q.normal = randomNormal(rng, rng() % 3 == 0);
    q.radius = 0.01f;
    q.mean = Color(u(rng) + 1.0f, u(rng) + 1.0f, u(rng) + 1.0f);
    q.count = 1 + rng() % 20;
    q.meanSquare = 1.0f;
  }
  LightCacheMap map;
  loadPoints(map, points);
  int answered = 0;
  for (int t = 0; t < 300; ++t) {
    const Vector p(1.2f * u(rng), 1.2f * u(rng), 0.3f * u(rng));
    const Vector n = randomNormal(rng, false);
    const int id = int(rng() % 3);
    for (float maxDistance : {0.02f, 0.1f, 0.4f, 5.0f}) {
      const std::vector<Found> found = bruteNearest(map, p, n, id, maxDistance);
      SCOPED_TRACE(testing::Message() << "query " << t << ", max distance " << maxDistance);
      EXPECT_EQ(map.nearest(p, n, id, maxDistance), found.empty() ? -1 : found[0].index);
      for (int k : {1, 2, 5, LightCacheMap::kMaxFilterSamples}) {
        Color c;
        const bool ok = map.lookup(p, n, id, LC_FILTER_NEAREST, k, 0.0f, maxDistance, c);
        ASSERT_EQ(ok, !found.empty()) << k;
        if (!ok) continue;
        ++answered;
        EXPECT_EQ(c, blendNearest(map, found, k)) << k;
      }
      // The fixed filter sums in the tree's order: equal within rounding.
      Color c;
      if (map.lookup(p, n, id, LC_FILTER_FIXED, 1, maxDistance, 1.0f, c)) {
        ASSERT_FALSE(found.empty());
        Color sum(0.0f);
        float weights = 0.0f;
        for (const Found &f : found) {
          const LightCachePoint &q = map.points()[size_t(f.index)];
          const float w = float(q.count) * std::max(0.0f, 1.0f - std::sqrt(f.d2) / maxDistance);
          sum += q.mean * w;
          weights += w;
        }
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], sum[ch] / weights, 1e-5f);
      } else {
        EXPECT_TRUE(found.empty());
      }
    }
  }
  EXPECT_GT(answered, 1500);
}

// Points on a grid of exactly representable coordinates, each also present
// as exact duplicates (one of them for another surface id or facing away),
// looked up from grid points and midpoints: distances tie all the time.
// The nearest answer is always at the least distance and compatible; where
// every candidate fits in the blend the blend is the one of all of them.
TEST(LightCacheMap, TiesAndDuplicatesKeepTheNearestAndEveryCandidate) {
  std::vector<LightCachePoint> points;
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 12; ++y)
      for (int copy = 0; copy < 4; ++copy) {
        LightCachePoint q;
        q.position = Vector(0.25f * float(x), 0.25f * float(y), 0.0f);
        q.normal = copy == 3 ? -kUp : kUp;
        q.surfaceId = copy == 2 ? 1 : 0;
        q.radius = 0.01f;
        q.mean = Color(float(x + 12 * y + copy), 1.0f, float(copy));
        q.count = 1 + uint32_t(copy);
        q.meanSquare = 1.0f;
        points.push_back(q);
      }
  LightCacheMap map;
  loadPoints(map, points);
  for (int x = 0; x < 23; ++x)
    for (int y = 0; y < 23; ++y) {
      const Vector p(0.125f * float(x), 0.125f * float(y), 0.0f);
      for (int id : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "at " << x << " " << y << ", id " << id);
        for (float maxDistance : {0.2f, 0.3f, 0.6f}) {
          const std::vector<Found> found = bruteNearest(map, p, kUp, id, maxDistance);
          ASSERT_FALSE(found.empty());
          const int i = map.nearest(p, kUp, id, maxDistance);
          ASSERT_GE(i, 0);
          const LightCachePoint &q = map.points()[size_t(i)];
          EXPECT_EQ((q.position - p).lengthSqr(), found[0].d2);
          EXPECT_EQ(q.surfaceId, id);
          EXPECT_GT(q.normal.z, 0.0f);
          if (int(found.size()) > LightCacheMap::kMaxFilterSamples) continue;
          Color c;
          ASSERT_TRUE(map.lookup(p, kUp, id, LC_FILTER_NEAREST, LightCacheMap::kMaxFilterSamples, 0.0f, maxDistance, c));
          const Color expected = blendNearest(map, found, LightCacheMap::kMaxFilterSamples);
          for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], expected[ch], 1e-4f * std::max(1.0f, expected[ch]));
        }
      }
    }
  // A limit that is exactly a tied distance is not reached.
  EXPECT_EQ(map.nearest(Vector(0.125f, 0.0f, 0.0f), kUp, 0, 0.125f), -1);
  EXPECT_GE(map.nearest(Vector(0.125f, 0.0f, 0.0f), kUp, 0, 0.1251f), 0);
}
