// The importance table: its densities against the cell probabilities worked
// out from the source colours, draws against those probabilities (chi
// square), the ends of the ranges, black sources, and the parallel row build
// on the core's thread runner.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "lights/bmptable.h"
#include "lumo/threads.h"

using namespace LmUtils;

namespace {

// A grid of colours: cell (i, j) answers colors[j * width + i].
class GridSource : public BmpSampler {
 public:
  GridSource(int w, int h, const Color &fill) : width(w), height(h), colors(size_t(w * h), fill) {}
  Color &at(int i, int j) { return colors[size_t(j * width + i)]; }
  Color getColor(float u, float v, float, float, int) override {
    const int i = int(u * float(width)), j = int(v * float(height));
    return colors[size_t(j * width + i)];
  }
  int width, height;
  std::vector<Color> colors;
};

// One bright cell on a dim field (channels of different sizes).
GridSource brightCell() {
  GridSource g(8, 6, Color(0.1f, 0.05f, 0.15f));
  g.at(5, 2) = Color(60.0f, 50.0f, 40.0f);
  g.at(1, 4) = Color(0.5f, 0.4f, 0.3f);
  return g;
}

double importance(const Color &c) { return (double(c.r) + c.g + c.b) / 3.0; }

// The probability of cell (i, j) worked out from the source: rows chosen by
// (1 - a) / H + a * row / total, cells by (1 - a) / W + a * cell / row.
double cellProbability(GridSource &g, int i, int j, double a) {
  double total = 0, row = 0;
  for (int jj = 0; jj < g.height; ++jj)
    for (int ii = 0; ii < g.width; ++ii) {
      total += importance(g.at(ii, jj));
      if (jj == j) row += importance(g.at(ii, jj));
    }
  const double pr = (1 - a) / g.height + a * row / total;
  const double pc = (1 - a) / g.width + a * importance(g.at(i, j)) / row;
  return pr * pc;
}

// The chi-square bound that a sound sampler stays under with probability
// 0.999 (Wilson and Hilferty's approximation).
double chiSquareBound(int df) {
  const double k = 2.0 / (9.0 * df);
  return df * std::pow(1.0 - k + 3.09 * std::sqrt(k), 3.0);
}

TEST(BmpTable, DensitiesAndDrawsFollowTheBlendedBrightness) {
  for (float a : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(a);
    GridSource g = brightCell();
    BmpTable t;
    ThreadManager runner;
    t.build(&g, g.width, g.height, a, &runner, 3);
    ASSERT_EQ(t.width(), 8);
    ASSERT_EQ(t.height(), 6);
    std::vector<double> prob(g.colors.size());
    for (int j = 0; j < g.height; ++j)
      for (int i = 0; i < g.width; ++i) prob[size_t(j * g.width + i)] = cellProbability(g, i, j, a);

    // The table's own interval widths give the formula's probabilities, and
    // the lookup's inverse density undoes them: the estimate of the mean
    // colour from every cell is exact.
    Color mean(0.0f);
    for (const Color &c : g.colors) mean += c * (1.0f / float(g.colors.size()));
    double est[3] = {0, 0, 0};
    for (int j = 0; j < g.height; ++j)
      for (int i = 0; i < g.width; ++i) {
        const BmpTableRow &r = t.row(j);
        const double p = (t.row(j + 1).start - r.start) / t.row(g.height).start *
                         (r.cumulative[size_t(i) + 1] - r.cumulative[size_t(i)]) / r.total;
        EXPECT_NEAR(p, prob[size_t(j * g.width + i)], 1e-9) << i << ", " << j;
        Color c;
        const float q = t.lookup((i + 0.5f) / g.width, (j + 0.5f) / g.height, c);
        EXPECT_EQ(c, g.at(i, j));
        for (int k = 0; k < 3; ++k) est[k] += p * c[k] * q;
      }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(est[k], mean[k], 1e-5 * mean[k]) << "channel " << k;

    // Draws: each lands in a cell with that cell's colour and inverse
    // density, in proportion to the cell's probability.
    std::mt19937 rng(20261218u + unsigned(a * 100));
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    const int n = 100000;
    std::vector<int> counts(g.colors.size(), 0);
    for (int s = 0; s < n; ++s) {
      float u, v, q;
      Color c;
      t.sample(U(rng), U(rng), u, v, q, c);
      const int i = std::min(int(u * g.width), g.width - 1), j = std::min(int(v * g.height), g.height - 1);
      ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1);
      ASSERT_EQ(c, g.at(i, j));
      ASSERT_NEAR(q, 1.0 / (prob[size_t(j * g.width + i)] * g.colors.size()), 1e-4 * q);
      ++counts[size_t(j * g.width + i)];
    }
    // Cells expected fewer than 5 times are pooled into one bin.
    double chi2 = 0, pooledExpected = 0, pooledCount = 0;
    int bins = 0;
    for (int j = 0; j < g.height; ++j)
      for (int i = 0; i < g.width; ++i) {
        const double e = n * prob[size_t(j * g.width + i)];
        const int got = counts[size_t(j * g.width + i)];
        if (e < 5) {
          pooledExpected += e;
          pooledCount += got;
          continue;
        }
        chi2 += (got - e) * (got - e) / e;
        ++bins;
      }
    if (pooledExpected >= 5) {
      chi2 += (pooledCount - pooledExpected) * (pooledCount - pooledExpected) / pooledExpected;
      ++bins;
    } else {
      EXPECT_LE(pooledCount, 30) << "cells of (almost) no probability drawn";
    }
    ASSERT_GT(bins, 1);
    EXPECT_LT(chi2, chiSquareBound(bins - 1)) << bins << " bins";
  }
}

TEST(BmpTable, EndsOfTheRangesAndBlackSources) {
  GridSource g = brightCell();
  g.at(7, 5) = Color(0.0f);  // the last cell is black
  BmpTable t;
  t.build(&g, g.width, g.height, 1.0f, nullptr, 1);
  float u, v, q;
  Color c;
  // b = 1 and a = 1: the last row and the last cell of it that can be drawn.
  t.sample(1.0f, 1.0f, u, v, q, c);
  EXPECT_FLOAT_EQ(v, 1.0f);
  EXPECT_EQ(c, g.at(6, 5));
  EXPECT_TRUE(std::isfinite(q) && q > 0);
  t.sample(0.0f, 0.0f, u, v, q, c);
  EXPECT_EQ(c, g.at(0, 0));
  // Lookups outside the range take the nearest cell.
  EXPECT_EQ((t.lookup(1.0f, 1.0f, c), c), g.at(7, 5));
  EXPECT_EQ((t.lookup(-0.5f, -2.0f, c), c), g.at(0, 0));
  EXPECT_EQ((t.lookup(NAN, 0.5f, c), c), g.at(0, 3));
  // A cell that is never drawn has an infinite inverse density (density 0).
  EXPECT_TRUE(std::isinf(t.lookup(0.99f, 0.99f, c)));

  // A black row among lit ones, half adaptive: drawn uniformly along it.
  GridSource r(4, 2, Color(0.0f));
  r.at(1, 0) = Color(1.0f);
  t.build(&r, 4, 2, 0.5f, nullptr, 1);
  t.sample(0.3f, 0.9f, u, v, q, c);
  EXPECT_NEAR(u, 0.3f, 1e-6);
  EXPECT_NEAR(q, 1.0 / 0.5, 1e-5) << "row density 0.5, cells uniform";

  // A black source (and none at all): uniform, finite, black.
  GridSource black(4, 4, Color(0.0f));
  for (BmpSampler *s : {static_cast<BmpSampler *>(&black), static_cast<BmpSampler *>(nullptr)}) {
    t.build(s, 4, 4, 1.0f, nullptr, 1);
    t.sample(0.3f, 0.7f, u, v, q, c);
    EXPECT_FLOAT_EQ(u, 0.3f);
    EXPECT_FLOAT_EQ(v, 0.7f);
    EXPECT_FLOAT_EQ(q, 1.0f);
    EXPECT_EQ(c, Color(0.0f));
    EXPECT_FLOAT_EQ(t.lookup(0.5f, 0.5f, c), 1.0f);
  }
  // An empty table answers uniform black too.
  t.clear();
  EXPECT_TRUE(t.empty());
  t.sample(0.3f, 0.7f, u, v, q, c);
  EXPECT_FLOAT_EQ(q, 1.0f);
  EXPECT_FLOAT_EQ(t.lookup(0.5f, 0.5f, c), 1.0f);
}

// Counts every colour asked for, by cell and by thread.
TEST(BmpTable, DrawsAgreeWithLookupsAndStayFiniteNextToCellsOfNoWeight) {
  // A cell of 1e30 beside cells of 1e-30: draws rounded onto a cell's edge
  // were looked up in the neighbour (densities 1e23 times apart), and a
  // drawn cell of tiny weight answered an infinite inverse density.
  GridSource g(4, 4, Color(1e-30f));
  g.at(1, 1) = Color(1e30f);
  g.at(2, 2) = Color(1e-38f);
  BmpTable t;
  t.build(&g, g.width, g.height, 1.0f, nullptr, 1);
  int drawn = 0;
  for (int ia = 0; ia <= 64; ++ia)
    for (int ib = 0; ib <= 64; ++ib) {
      const float a = float(ia) / 64.0f, b = float(ib) / 64.0f;
      float u, v, q;
      Color c;
      t.sample(a, b, u, v, q, c);
      ASSERT_TRUE(std::isfinite(q) && q >= 0.0f) << a << ", " << b;
      if (q == 0.0f) continue;
      ++drawn;
      Color looked;
      const float back = t.lookup(u, v, looked);
      EXPECT_EQ(looked, c) << a << ", " << b;
      EXPECT_NEAR(back, q, 1e-5 * q) << a << ", " << b;
    }
  EXPECT_GT(drawn, 0);
}

class CountingSource : public BmpSampler {
 public:
  CountingSource(int w, int h) : width(w), height(h), calls(size_t(w * h)), rowThread(size_t(h), -1) {}
  Color getColor(float u, float v, float, float, int t) override {
    const int i = int(u * float(width)), j = int(v * float(height));
    ++calls[size_t(j * width + i)];
    std::lock_guard<std::mutex> lock(m);
    threads.insert(t);
    if (rowThread[size_t(j)] < 0) rowThread[size_t(j)] = t;
    if (rowThread[size_t(j)] != t) splitRows = true;
    return Color(float(j * width + i));
  }
  int width, height;
  std::vector<std::atomic<int>> calls;
  std::vector<int> rowThread;
  std::set<int> threads;
  bool splitRows = false;
  std::mutex m;
};

TEST(BmpTable, ParallelBuildFillsEveryRowOnceAndReplacesTheLastTable) {
  struct Case {
    int width, height, threads;
  } cases[] = {{5, 3, 8}, {1, 1, 4}, {1, 7, 3}, {9, 1, 2}, {16, 64, 6}};
  ThreadManager runner;
  BmpTable t;
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height) + " on " + std::to_string(k.threads));
    CountingSource s(k.width, k.height);
    const double mean = t.build(&s, k.width, k.height, 1.0f, &runner, k.threads);
    for (size_t c = 0; c < s.calls.size(); ++c) ASSERT_EQ(s.calls[c].load(), 1) << "cell " << c;
    EXPECT_FALSE(s.splitRows) << "a row is filled by the thread that claimed it";
    for (int th : s.threads) EXPECT_TRUE(th >= 0 && th < k.threads) << th;
    // The table is the new one: its size, colours and mean.
    const int cells = k.width * k.height;
    EXPECT_DOUBLE_EQ(mean, (cells - 1) / 2.0);
    EXPECT_EQ(t.width(), k.width);
    EXPECT_EQ(t.height(), k.height);
    Color c;
    t.lookup(1.0f, 1.0f, c);
    EXPECT_EQ(c, Color(float(cells - 1)));
  }
}

}  // namespace
