// The cell search (point counts, the three nearest points, the jittered
// pair) against brute force over the surrounding cells, and the cellular
// texture library at given points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pointtextures.h"
#include "textures/cellnoise.h"
#include "textures/cellsearch.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TextureTest;

namespace {

// The cumulative Poisson table worked out with the gamma function.
std::vector<double> poissonTable(double density) {
  const double lambda = std::max(density, 0.05);
  std::vector<double> t(11);
  double sum = 0;
  for (int i = 0; i <= 10; ++i) {
    sum += std::exp(i * std::log(lambda) - lambda - std::lgamma(i + 1.0));
    t[size_t(i)] = sum;
  }
  t[10] = 1.0;
  return t;
}

TEST(CellSearch, PointCountsFollowThePoissonTable) {
  for (double density : {0.25, 1.0, 4.0, 0.01, -3.0}) {
    CellPointCounts counts;
    counts.build(density);
    const std::vector<double> ref = poissonTable(density);
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(counts.table()[i], ref[size_t(i)], 1e-12) << density << " " << i;
    EXPECT_EQ(counts.table()[10], 1.0);
    // Counts 0 and 1 both give one point; above table[9] nine.
    const double *t = counts.table();
    const struct {
      double u;
      int n;
    } cases[] = {{0.0, 1}, {t[2], 1}, {std::nextafter(t[2], 2.0), 2}, {t[5], 4}, {0.9999999999, 9}};
    for (const auto &c : cases)
      if (t[9] < 0.9999999999 || c.n != 9) {
        EXPECT_EQ(counts.count(c.u), c.n) << density << " u " << c.u;
      }
  }
  // The first density holds for the life of the table.
  CellPointCounts counts;
  counts.build(0.25);
  counts.build(5.0);
  EXPECT_NEAR(counts.table()[0], std::exp(-0.25), 1e-15);
}

TEST(CellSearch, FirstBuildsFromEightThreadsBuildOnce) {
  CellPointCounts counts;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::vector<double> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < 8) std::this_thread::yield();
      counts.build(0.5 + i);
      seen[size_t(i)] = counts.table()[0];
    });
  for (std::thread &t : threads) t.join();
  // Every thread sees the one table, built from one of the densities.
  int matches = 0;
  for (int i = 0; i < 8; ++i)
    if (std::fabs(counts.table()[0] - std::exp(-(0.5 + i))) < 1e-15) ++matches;
  EXPECT_EQ(matches, 1);
  for (double s : seen) EXPECT_EQ(s, counts.table()[0]);
}

// Every feature point of the 7 x 7 x 7 cells around q, the four nearest
// first: (squared distance, parity).
std::vector<std::pair<double, int>> allPoints(const std::vector<double> &table, const double q[3]) {
  std::vector<std::pair<double, int>> pts;
  const int cx = int(std::floor(q[0])), cy = int(std::floor(q[1])), cz = int(std::floor(q[2]));
  for (int X = cx - 3; X <= cx + 3; ++X)
    for (int Y = cy - 3; Y <= cy + 3; ++Y)
      for (int Z = cz - 3; Z <= cz + 3; ++Z) {
        uint32_t h = cellHashStep(cellHash(X, Y, Z));
        const double u = cellUnit(h);
        int n = 9;
        for (int k = 2; k <= 9; ++k)
          if (u <= table[size_t(k)]) {
            n = k == 2 ? 1 : k - 1;
            break;
          }
        for (int j = 0; j < n; ++j) {
          double c[3];
          for (double &v : c) v = cellUnit(h = cellHashStep(h));
          const double dx = X + c[0] - q[0], dy = Y + c[1] - q[1], dz = Z + c[2] - q[2];
          const int parity = int((cellHashStep(cellHash(X, Y + j, Z)) % 199u) & 1u);
          pts.push_back({dx * dx + dy * dy + dz * dz, parity});
        }
      }
  // The four nearest suffice (the fourth tells ties apart).
  std::partial_sort(pts.begin(), pts.begin() + 4, pts.end(),
                    [](const auto &a, const auto &b) { return a.first < b.first; });
  return pts;
}

TEST(CellSearch, ThreeNearestEqualBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-40.0, 40.0);
  for (double density : {0.25, 3.0}) {
    CellPointCounts counts;
    counts.build(density);
    const std::vector<double> table = poissonTable(density);
    for (int i = 0; i < 5000; ++i) {
      const double q[3] = {coord(rng), coord(rng), coord(rng)};
      CellDistances d;
      searchCellPoints(counts, q, true, d);
      // Every cell holds a point, so F1, F2 and F3 are finite.
      ASSERT_LT(d.f[2], 1e97);
      const auto pts = allPoints(table, q);
      for (int k = 0; k < 3; ++k) {
        ASSERT_DOUBLE_EQ(d.f[k], pts[size_t(k)].first) << density << " point " << i << " F" << k + 1;
        // Ties aside, the parity is the nearest point's.
        if (pts[size_t(k)].first != pts[size_t(k) + 1].first) {
          ASSERT_EQ(d.parity[k], pts[size_t(k)].second);
        }
      }
    }
  }
}

TEST(CellSearch, JitteredPairEqualsBruteForceAndCentresWithoutRandomness) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-30.0f, 30.0f);
  for (float R : {1.0f, 0.5f, 0.0f}) {
    for (int i = 0; i < 2000; ++i) {
      const float q[3] = {coord(rng), coord(rng), coord(rng)};
      CellPair got;
      searchJitteredPair(q, R, got);
      float best[2] = {1e10f, 1e10f};
      const int cx = int(std::floor(q[0])), cy = int(std::floor(q[1])), cz = int(std::floor(q[2]));
      for (int X = cx - 3; X <= cx + 3; ++X)
        for (int Y = cy - 3; Y <= cy + 3; ++Y)
          for (int Z = cz - 3; Z <= cz + 3; ++Z) {
            const uint32_t h1 = cellHashStep(cellHash(X, Y, Z)), h2 = cellHashStep(h1), h3 = cellHashStep(h2);
            const float dx = float(X) + 0.5f + (float(cellUnit(h1)) - 0.5f) * R - q[0];
            const float dy = float(Y) + 0.5f + (float(cellUnit(h2)) - 0.5f) * R - q[1];
            const float dz = float(Z) + 0.5f + (float(cellUnit(h3)) - 0.5f) * R - q[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < best[0]) {
              best[1] = best[0];
              best[0] = d2;
            } else if (d2 < best[1]) {
              best[1] = d2;
            }
          }
      ASSERT_FLOAT_EQ(got.f1, best[0]) << R << " " << i;
      ASSERT_FLOAT_EQ(got.f2, best[1]) << R << " " << i;
    }
  }
  // Without randomness a cell centre is a feature point and its six
  // neighbours' centres are one cell away.
  const float centre[3] = {3.5f, -7.5f, 0.5f};
  CellPair got;
  searchJitteredPair(centre, 0.0f, got);
  EXPECT_EQ(got.f1, 0.0f);
  EXPECT_EQ(got.f2, 1.0f);
}

// ---------------------------------------------------------------------------
// The library

AColor lerp(const AColor &a, const AColor &b, float t) {
  return AColor(a.color * (1 - t) + b.color * t, a.alpha * (1 - t) + b.alpha * t);
}

class Cellular : public PointTextures {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexCellular")); }
  // The scaled distances of the search at p, as the texture makes them.
  CellDistances reference(const Vector &p, double size, double spread, double density = 0.25) {
    CellPointCounts counts;
    counts.build(density);
    const double q[3] = {p.x / size, p.y / size, p.z / size};
    CellDistances d;
    searchCellPoints(counts, q, true, d);
    for (double &f : d.f) f *= spread > 0 ? 1 / spread : 10.0;
    return d;
  }
  // A texture whose dots pattern shows v as its red channel: centre white,
  // edge (0.5, 0.5, 0.5) at middle M, so r = 1 - v / (2 M) below M.
  LumoPluginInterface *dots(float M) {
    LumoPluginInterface *t = make("TexCellular");
    kit.setFloat(t, "middle", M);
    kit.setFloat(t, "high", 2 * M);
    return t;
  }
  static double valueOf(const AColor &c, float M) { return (1.0 - c.color.r) * 2 * M; }
};

TEST_F(Cellular, PatternsAtPoints) {
  const Vector points[] = {Vector(0.13f, 0.71f, -0.4f), Vector(-2.2f, 0.05f, 1.9f), Vector(5.1f, -3.3f, 0.25f)};
  const AColor white(1, 1, 1, 1), grey(0.5f, 0.5f, 0.5f, 1), black(0, 0, 0, 1);
  for (const Vector &p : points) {
    const CellDistances d = reference(p, 0.2, 0.5);
    // Dots (defaults): F1 through the thresholds 0, 0.5, 1.
    LumoPluginInterface *t = make("TexCellular");
    const double f1 = d.f[0];
    const AColor dotsRef = f1 < 0.5 ? lerp(white, grey, float(f1 / 0.5))
                                    : f1 < 1 ? lerp(grey, black, float((f1 - 0.5) / 0.5)) : black;
    const AColor got = at(t, p);
    expectColor(got, dotsRef.color.r, dotsRef.color.g, dotsRef.color.b, 1, 1e-5f, "dots");
    // Chips: w = 1 - 2 (F2 - F1) through the same thresholds.
    kit.setInt(t, "type", 1);
    const double w = 1 - 2 * (d.f[1] - d.f[0]);
    const float chips = w < 0 ? 1.0f : w < 0.5 ? float(1 - 0.5 * w / 0.5) : w < 1 ? float(0.5 - 0.5 * (w - 0.5) / 0.5) : 0;
    EXPECT_NEAR(at(t, p).color.r, chips, 1e-5f) << "chips";
    // Cells: mix(centre, edge, F2 - F1) below 1, else the background.
    kit.setInt(t, "type", 2);
    const double c = d.f[1] - d.f[0];
    EXPECT_NEAR(at(t, p).color.r, c < 1 ? float(1 - 0.5 * c) : 0.0f, 1e-5f) << "cells";
    // Chess cells: the edge colour of odd nearest points, else the background.
    kit.setInt(t, "type", 3);
    const float e = d.parity[0] == 1 ? 0.5f : 0.0f;
    EXPECT_NEAR(at(t, p).color.r, c < 1 ? float(1 + (e - 1) * c) : e, 1e-5f) << "chess";
    // Plasma: mix(background, centre, F1 F2) below 1, else the centre.
    kit.setInt(t, "type", 4);
    const double pl = d.f[0] * d.f[1];
    EXPECT_NEAR(at(t, p).color.r, pl < 1 ? float(pl) : 1.0f, 1e-5f) << "plasma";
  }
  // Plasma beyond 1 and unknown types give the centre colour.
  LumoPluginInterface *t = make("TexCellular");
  kit.setInt(t, "type", 4);
  kit.setFloat(t, "spread", 0.001f);
  expectColor(at(t, Vector(0.3f, 0.3f, 0.3f)), 1, 1, 1, 1, "plasma beyond 1");
  for (int type : {5, -1}) {
    kit.setInt(t, "type", type);
    expectColor(at(t, Vector(0.3f, 0.3f, 0.3f)), 1, 1, 1, 1, "type " + std::to_string(type));
  }
  AColor lo, hi;
  bounds(t, lo, hi);
  expectColor(lo, 0, 0, 0, 1, "lower");
  expectColor(hi, 1, 1, 1, 1, "upper");
}

TEST_F(Cellular, SizeAndSpreadLimits) {
  const Vector p(0.004f, -0.002f, 0.0031f);
  const struct {
    float size, spread;
    double refSize, refSpread;
  } cases[] = {{0.0f, 0.5f, 1e-9, 0.5}, {0.1f, 0.0f, 0.1, 0.1}, {0.1f, -2.0f, 0.1, 0.1}, {0.7f, 3.0f, 0.7, 3.0}};
  for (const auto &c : cases) {
    LumoPluginInterface *t = dots(50.0f);
    kit.setFloat(t, "size", c.size);
    kit.setFloat(t, "spread", c.spread);
    const double f1 = reference(p, c.refSize, c.refSpread).f[0];
    EXPECT_NEAR(valueOf(at(t, p), 50.0f), f1, 1e-4) << c.size << " " << c.spread;
  }
}

TEST_F(Cellular, FractalSums) {
  const Vector p(0.37f, -0.61f, 0.12f);
  auto f1At = [&](float s) { return reference(p * s, 0.2, 0.5).f[0]; };
  const float M = 100;
  // 1 iteration: no extra term; 2.5 with roughness 0 (factor 2): one full
  // octave and a half-weighted one while v stays below high.
  const struct {
    float iterations;
    double expected;
  } cases[] = {{1.0f, f1At(1)}, {2.5f, f1At(1) + f1At(2) / 2 + 0.5 * f1At(4) / 4}, {1.5f, f1At(1) + 0.5 * f1At(2) / 2}};
  for (const auto &c : cases) {
    LumoPluginInterface *t = dots(M);
    kit.setBool(t, "fractal", true);
    kit.setFloat(t, "fractal_iterations", c.iterations);
    EXPECT_NEAR(valueOf(at(t, p), M), c.expected, 2e-4) << c.iterations;
  }
  // Roughness 1 gives the factor 1: the octaves repeat the first search.
  LumoPluginInterface *t = dots(M);
  kit.setBool(t, "fractal", true);
  kit.setFloat(t, "fractal_roughness", 1.0f);
  EXPECT_NEAR(valueOf(at(t, p), M), 3 * f1At(1), 2e-4);
  // Once v reaches high the sum stops.
  LumoPluginInterface *stop = make("TexCellular");
  kit.setBool(stop, "fractal", true);
  kit.setFloat(stop, "high", 1e-6f);
  kit.setFloat(stop, "middle", 0.5e-6f);
  expectColor(at(stop, p), 0, 0, 0, 1, "background beyond high");
}

TEST_F(Cellular, ComponentsEqualTheColourSearch) {
  LumoPluginInterface *t = dots(1e4f);
  kit.setFloat(t, "density", 2.0f);
  auto *components = static_cast<TextureVectorInterface *>(t->getParamList()->getOutputParam("components"));
  ASSERT_NE(components, nullptr);
  // The interfaces name no plug-in, and the vector is not offered by id.
  EXPECT_EQ(components->getPlugin(), nullptr);
  EXPECT_EQ(texture(t)->getPlugin(), nullptr);
  EXPECT_EQ(pluginOf(t)->getInterface(EXT_TEXTURE_VECTOR), nullptr);
  t->frameBegin(nullptr);
  for (const Vector &p : {Vector(0.1f, 0.2f, 0.3f), Vector(-1.7f, 4.2f, 0.9f)}) {
    const AColor c = colorAt(t, p);
    const Vector v = components->getTexVector(rc);
    const CellDistances d = reference(p, 0.2, 0.5, 2.0);
    expectVector(v, float(d.f[0]), float(d.f[1]), float(d.f[2]), 1e-6f, "components");
    EXPECT_NEAR(valueOf(c, 1e4f), v.x, 2e-3);
  }
  Vector lo, hi;
  components->getTexVectorBounds(&lo, &hi);
  expectVector(lo, 0, 0, 0, 0);
  expectVector(hi, 1e18f, 1e18f, 1e18f, 0);
}

// The first density of an instance holds; another instance keeps its own.
TEST_F(Cellular, DensityOfTheFirstSearchHolds) {
  const Vector p(0.31f, 0.77f, -0.52f);
  LumoPluginInterface *a = dots(1e4f), *b = dots(1e4f);
  kit.setFloat(b, "density", 6.0f);
  const double fa = valueOf(at(a, p), 1e4f), fb = valueOf(at(b, p), 1e4f);
  EXPECT_NEAR(fa, reference(p, 0.2, 0.5, 0.25).f[0], 2e-3);
  EXPECT_NEAR(fb, reference(p, 0.2, 0.5, 6.0).f[0], 2e-3);
  kit.setFloat(a, "density", 6.0f);
  EXPECT_NEAR(valueOf(at(a, p), 1e4f), fa, 1e-9);
}

}  // namespace
