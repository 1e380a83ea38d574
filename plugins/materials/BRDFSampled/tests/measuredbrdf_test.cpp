// The measured BRDF's parts on their own: the table's layout and addressing
// (an OpenEXR table read at its nodes, reciprocity), the tile geometry and
// its refusals, the half-vector warp (inverse, density), the exponent fit,
// the non-negative factorisation, and the factored sampler (its directions
// against its reported density, albedo against quadrature, the same data on
// any thread count), and the tabulated sampler of the plug-in's rays (its
// directions against its density, the weight of its rays, refusals).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lumo/progress.h"
#include "measuredbrdf.h"
#include "measuredtable.h"

using namespace LmUtils;
using namespace MeasuredTest;

namespace {

// A bitmap image loaded from a file, as the core's bitmap plug-in reads it.
class ImageBitmap : public BitmapBufferInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  bool load(const std::string &path) {
    std::string err;
    if (!img.load(path.c_str(), err)) return false;
    img.prepare(0);
    return true;
  }
  void getSize(int &w, int &h) override {
    w = img.width();
    h = img.height();
  }
  AColor &getColor(AColor &r, const float *uv, int tile) override { return r = img.lookup(uv[0], uv[1], tile); }
  AColor &getFilteredColor(AColor &r, const float *uv, const float *, int tile) override {
    return getColor(r, uv, tile);
  }
  void getColorBounds(AColor &lo, AColor &hi) override {
    lo = img.lower();
    hi = img.upper();
  }
  BitmapImage img;
};

class Warnings : public BasicProgressCallback {
 public:
  std::vector<std::string> lines;

 protected:
  void onText(int, const char *text) override { lines.emplace_back(text); }
};

// The pair of unit directions with the given half/difference angles.
void pairOf(double thetaH, double phiH, double thetaD, double phiD, Vector &v, Vector &l) {
  const Vector H(float(std::sin(thetaH) * std::cos(phiH)), float(std::sin(thetaH) * std::sin(phiH)),
                 float(std::cos(thetaH)));
  const Vector B1 = normalize(Vector(H.y, -H.x, 0.0f));
  const Vector B2 = normalize(cross(H, B1));
  v = normalize(B1 * float(std::sin(thetaD) * std::cos(phiD)) + B2 * float(std::sin(thetaD) * std::sin(phiD)) +
                H * float(std::cos(thetaD)));
  l = normalize(H * (2.0f * dot(v, H)) - v);
}

// A table configured over a bitmap with a layout.
struct Table {
  Table(BitmapBufferInterface *b, const Layout &t) { EXPECT_TRUE(table.configure(b, t.thetaD, t.phiD, nullptr)); }
  MeasuredBrdfTable table;
};

}  // namespace

TEST(MeasuredTable, ExrTableReadsItsNodesAndIsReciprocal) {
  // Every node a different value; symmetric in phi_d about 90 degrees as a
  // reciprocal isotropic BRDF is (swapping light and view turns phi_d by pi).
  const Layout t{12, 10, 5, 3};
  auto node = [&](double th, int iD, double pd, int iH) {
    return Color(float(0.1 + th + 2.0 * iD + 0.25 * (pd - 0.5) * (pd - 0.5)), float(1.0 + 10.0 * iH),
                 float(0.5 * th * th));
  };
  TempDir dir;
  const std::string path = dir.file("table.exr");
  ASSERT_TRUE(writeTable(path, t, node));
  ImageBitmap bmp;
  ASSERT_TRUE(bmp.load(path));
  Table tab(&bmp, t);
  const MeasuredBrdfTable &table = tab.table;
  ASSERT_EQ(table.thetaHCount, 12);
  ASSERT_EQ(table.phiHCount, 3);
  int checked = 0;
  for (int iH = 0; iH < t.phiH; ++iH)
    for (int iD = 0; iD < t.thetaD; ++iD)
      for (int x = 0; x < t.thetaH; x += 3)
        for (int y = 0; y < t.phiD; ++y) {
          const double th = (x + 0.5) / t.thetaH, pd = (y + 0.5) / t.phiD;
          const double td = (iD + 0.5) / t.thetaD, ph = (iH + 0.5) / t.phiH;
          Vector v, l;
          pairOf(th * kPi / 2, ph * 2 * kPi, td * kPi / 2, pd * kPi, v, l);
          const Color want = node(th, iD, pd, iH);
          const Color got = table.brdf(v, l);
          SCOPED_TRACE(testing::Message() << "tile " << iD << "," << iH << " pixel " << x << "," << y);
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-3f * (1.0f + want[k]));
          // -phi_d reads the same cell; light and view swapped give the same value.
          Vector v2, l2;
          pairOf(th * kPi / 2, ph * 2 * kPi, td * kPi / 2, -pd * kPi, v2, l2);
          const Color mirrored = table.brdf(v2, l2), swapped = table.brdf(l, v);
          for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(mirrored[k], got[k], 2e-3f * (1.0f + want[k]));
            EXPECT_NEAR(swapped[k], got[k], 2e-3f * (1.0f + want[k]));
          }
          ++checked;
        }
  EXPECT_EQ(checked, 3 * 5 * 4 * 10);
}

TEST(MeasuredTable, GraceAtTheEdgesOfTheAngles) {
  // td = 1 lies in the last theta_d tile, th above 1 at the tile's right
  // edge; without a bitmap every value is black.
  const Layout t{4, 2, 3, 1};
  AnalyticBitmap bmp(t, [](double th, int iD, double, int) { return Color(float(iD), float(th), 0.0f); });
  Table tab(&bmp, t);
  PairAngles a;
  a.td = 1.0f;
  a.th = 1.5f;
  const Color c = tab.table.read(a);
  EXPECT_FLOAT_EQ(c.r, 2.0f);
  EXPECT_NEAR(c.g, 1.0f, 1e-6f);
  a.th = std::nanf("");  // falls to the lower edge
  EXPECT_NEAR(tab.table.read(a).g, 0.0f, 1e-6f);
  MeasuredBrdfTable none;
  EXPECT_EQ(none.read(a), Color(0.0f));
  EXPECT_EQ(none.value(Vector(0, 0, 1), Vector(0, 0, 1)), Color(0.0f));
}

TEST(MeasuredTable, GeometryAndItsRefusals) {
  struct Case {
    int w, h, nThetaD, nPhiD;
    bool ok;
    int thetaH, phiH, thetaD, phiD;
    const char *warning;
  } cases[] = {
      {8100, 90, 0, 1, true, 90, 1, 90, 90, nullptr},
      {100, 90, 0, 1, true, 100, 1, 1, 90, nullptr},
      {1000, 90, 90, 90, false, 0, 0, 0, 0,
       "Sampling bitmap resolution (1000 x 90) does not match the given number of angular samples (90 x 90)\n"},
      {60, 90, 0, 1, false, 0, 0, 0, 0, "(0 x 90) do not fit the bitmap resolution (60 x 90)"},
      {90, 90, 0, 3, false, 0, 0, 0, 0, "(0 x 3)"},
      {90, 90, 3, 0, false, 0, 0, 0, 0, "(3 x 0)"},
      {90, 90, -3, 9, false, 0, 0, 0, 0, "(-3 x 9)"},
      {0, 90, 0, 1, false, 0, 0, 0, 0, "[BRDFSampled] No bitmap dimensions specified\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " with " << c.nThetaD << ", " << c.nPhiD);
    AnalyticBitmap bmp({c.w, c.h, 1, 1}, [](double, int, double, int) { return Color(1.0f); });
    Warnings w;
    MeasuredBrdfTable table;
    EXPECT_EQ(table.configure(&bmp, c.nThetaD, c.nPhiD, &w), c.ok);
    if (c.ok) {
      EXPECT_TRUE(w.lines.empty());
      EXPECT_EQ(table.bitmap, &bmp);
      EXPECT_EQ(table.thetaHCount, c.thetaH);
      EXPECT_EQ(table.phiHCount, c.phiH);
      EXPECT_EQ(table.thetaDCount, c.thetaD);
      EXPECT_EQ(table.phiDCount, c.phiD);
    } else {
      ASSERT_EQ(w.lines.size(), 1u);
      EXPECT_NE(w.lines[0].find(c.warning), std::string::npos) << w.lines[0];
      EXPECT_EQ(table.bitmap, nullptr);
      EXPECT_EQ(table.read(PairAngles()), Color(0.0f));
    }
  }
  Warnings w;
  MeasuredBrdfTable table;
  EXPECT_FALSE(table.configure(nullptr, 0, 1, &w));
  ASSERT_EQ(w.lines.size(), 1u);
  EXPECT_EQ(w.lines[0], "[BRDFSampled] No bitmap specified\n");
}

TEST(HalfVectorWarp, InverseUndoesTheWarpAndTheDensityIntegratesToOne) {
  for (float n : {0.0f, 3.0f, 12.0f}) {
    SCOPED_TRACE(n);
    HalfVectorWarp warp;
    warp.setExponent(n);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int compared = 0;
    while (compared < 10000) {
      const float c = float(u(gen)), f = float(u(gen));
      const HalfVectorWarp::Frame fr = HalfVectorWarp::viewFrame(c, f);
      const double u1 = 0.02 + 0.96 * u(gen), u2 = 0.01 + 0.98 * u(gen);
      float p = 0.0f, q = 0.0f, b1 = 0.0f, b2 = 0.0f;
      const Vector l = warp.forward(fr, u1, u2, p);
      // Light directions nearly opposite the view fix their half vector only
      // to the precision of the float direction.
      if (!(p > 0.0f) || (fr.v + l).length() < 0.5f) continue;
      warp.inverse(fr, l, b1, b2, q);
      ASSERT_NEAR(b1, u1, 1e-5);
      ASSERT_NEAR(b2, u2, 1e-5);
      ASSERT_NEAR(q, p, 1e-4f * p);
      ++compared;
    }
  }
  // The density is relative to uniform sampling of the hemisphere: over the
  // sphere it integrates to 2 pi times the share of the unit square it maps
  // (all of it for the view along the normal). Midpoint rule in polar
  // angles about -v, where the density has its 1 / |v + l| pole.
  for (float n : {0.0f, 3.0f, 40.0f}) {
    HalfVectorWarp warp;
    warp.setExponent(n);
    for (float c : {1.0f, 0.7f, 0.2f}) {
      const HalfVectorWarp::Frame fr = HalfVectorWarp::viewFrame(c, 0.3f);
      const Vector a = -fr.v;
      Vector b, e;
      if (std::fabs(a.z) > 0.9f) {
        b = normalize(cross(a, Vector(1, 0, 0)));
      } else {
        b = normalize(cross(a, Vector(0, 0, 1)));
      }
      e = cross(a, b);
      const int steps = 500;
      double sum = 0.0;
      for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) * kPi / steps, st = std::sin(t), ct = std::cos(t);
        for (int j = 0; j < steps; ++j) {
          const double phi = (j + 0.5) * 2 * kPi / steps;
          const Vector l = a * float(ct) + b * float(st * std::cos(phi)) + e * float(st * std::sin(phi));
          sum += warp.density(fr, l) * st;
        }
      }
      // The half vectors facing away from the view reach no direction: the
      // share of the unit square that the warp maps.
      int reached = 0;
      for (int i = 0; i < 500; ++i)
        for (int j = 0; j < 500; ++j) {
          float p;
          warp.forward(fr, (i + 0.5) / 500, (j + 0.5) / 500, p);
          if (p > 0.0f) ++reached;
        }
      if (c == 1.0f) {
        EXPECT_EQ(reached, 250000);
      }
      EXPECT_NEAR(sum * (kPi / steps) * (2 * kPi / steps) / (2 * kPi), reached / 250000.0, 0.003)
          << "n " << n << " view " << c;
    }
  }
}

TEST(HalfVectorWarp, ExponentFitRecoversTheHighlight) {
  for (double n : {2.0, 12.0, 60.0}) {
    const Layout t{512, 1, 1, 1};
    AnalyticBitmap bmp(t, [n](double th, int, double, int) {
      return Color(float(3.0 * std::pow(std::cos(th * kPi / 2), n - 1.0)));
    });
    Table tab(&bmp, t);
    HalfVectorWarp warp(&tab.table);
    warp.fitExponent();
    EXPECT_NEAR(warp.exponent(), n, 0.01 * n) << n;
  }
  // A black table keeps the default.
  MeasuredBrdfTable none;
  HalfVectorWarp warp(&none);
  warp.setExponent(3.0f);
  warp.fitExponent();
  EXPECT_EQ(warp.exponent(), HalfVectorWarp::kDefaultExponent);
}

TEST(Factorization, LowersTheDivergenceEveryRoundAndStaysNonNegative) {
  // A rank-2 non-negative 30 x 20 matrix.
  FloatMatrix A(30, 20);
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 20; ++j)
      A.at(i, j) = float((1.0 + std::sin(0.3 * i)) * (0.5 + j % 3) + (i % 4) * std::exp(-0.2 * j));
  struct Watch : NmfObserver {
    const FloatMatrix *A = nullptr;
    std::vector<double> divergence;
    bool negative = false;
    void round(const FloatMatrix &W, const FloatMatrix &H) override {
      divergence.push_back(nmfDivergence(*A, W, H));
      for (const FloatMatrix *m : {&W, &H})
        for (int r = 0; r < m->rows(); ++r)
          for (int c = 0; c < m->cols(); ++c)
            if (!(m->at(r, c) >= 0.0f)) negative = true;
    }
  } watch;
  watch.A = &A;
  FloatMatrix W, H;
  factorizeNonNegative(A, 2, 1e-7f, 150, W, H, 11u, 1, &watch);
  ASSERT_GE(watch.divergence.size(), 20u);
  for (size_t i = 1; i < watch.divergence.size(); ++i)
    EXPECT_LE(watch.divergence[i], watch.divergence[i - 1] * (1.0 + 1e-6)) << "round " << i;
  EXPECT_FALSE(watch.negative);
  double total = 0.0;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 20; ++j) total += A.at(i, j);
  EXPECT_LT(watch.divergence.back(), 1e-3 * total);
  // A different product size answers the empty matrix.
  EXPECT_EQ(FloatMatrix::multiply(A, A).rows(), 0);
}

namespace {

// A glossy reference table of the layout (anisotropic sampling data when
// viewPhi > 1).
struct GlossyScene {
  explicit GlossyScene(ReferenceBrdf ref, Layout t = {90, 4, 6, 1})
      : brdf(ref), bitmap(t, ref.node()), tab(&bitmap, t), warp(&tab.table) {}
  ReferenceBrdf brdf;
  AnalyticBitmap bitmap;
  Table tab;
  HalfVectorWarp warp;
};

Vector viewAt(double thetaV, double phiV) {
  return Vector(float(std::sin(thetaV) * std::cos(phiV)), float(std::sin(thetaV) * std::sin(phiV)),
                float(std::cos(thetaV)));
}

}  // namespace

TEST(FactoredSampler, SameDataOnOneAndEightThreads) {
  // Sizes at which the resampling and the view factorisation split their
  // work over the threads.
  GlossyScene a(ReferenceBrdf{0.3, 0.6, 30.0}), b(ReferenceBrdf{0.3, 0.6, 30.0});
  FactoredSampler one, eight;
  ASSERT_TRUE(one.build(&a.warp, 16, 4, 16, 16, 3, 2, 1));
  ASSERT_TRUE(eight.build(&b.warp, 16, 4, 16, 16, 3, 2, 8));
  EXPECT_EQ(one.viewWeights(), eight.viewWeights());
  EXPECT_TRUE(one.thetaFactors() == eight.thetaFactors());
  EXPECT_TRUE(one.phiFactors() == eight.phiFactors());
  EXPECT_EQ(one.thetaTables(), eight.thetaTables());
  EXPECT_EQ(one.phiTables(), eight.phiTables());
  EXPECT_EQ(one.termTables(), eight.termTables());
  EXPECT_EQ(one.normalization(), eight.normalization());
  EXPECT_EQ(a.warp.exponent(), b.warp.exponent());
  EXPECT_EQ(one.thetaTables().size(), size_t(6 * 17));
}

TEST(FactoredSampler, RefusesSizesBelowOneAndHugeTermCounts) {
  GlossyScene s(ReferenceBrdf{});
  FactoredSampler f;
  for (auto sizes : std::vector<std::vector<int>>{{0, 1, 8, 8, 2, 2},
                                                  {8, 1, 8, -1, 2, 2},
                                                  {8, 1, 8, 8, 0, 2},
                                                  {8, 1, 8, 8, 2, -4},
                                                  {8, 1, 8, 8, 100, 100},
                                                  {1 << 16, 1 << 16, 8, 8, 2, 2}}) {
    EXPECT_FALSE(f.build(&s.warp, sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5]));
    EXPECT_FALSE(f.built());
  }
  // Never built: no direction, density 0.
  float p = 1.0f;
  f.sample(Vector(0, 0, 1), 0.5f, 0.5f, 0.5f, p);
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(f.normalization(), 1.0f);
  // An all-black table: a usable sampler (uniform choices) and the
  // normalisation 1.
  AnalyticBitmap black({8, 2, 2, 1}, [](double, int, double, int) { return Color(0.0f); });
  Table tab(&black, {8, 2, 2, 1});
  HalfVectorWarp warp(&tab.table);
  ASSERT_TRUE(f.build(&warp, 4, 1, 6, 6, 2, 2));
  EXPECT_EQ(f.normalization(), 1.0f);
  EXPECT_EQ(warp.exponent(), HalfVectorWarp::kDefaultExponent);
  for (float u : {0.0f, 0.5f, 1.0f}) {
    const Vector l = f.sample(Vector(0, 0, 1), u, u, u, p);
    EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(p)) << u;
  }
  // Nearly black tables: a finite normalisation (the inverse of a denormal
  // is past the largest float and counts as black).
  for (float dark : {1e-45f, 1e-42f, 1e-39f, 1e-30f}) {
    AnalyticBitmap dim({8, 2, 2, 1}, [dark](double, int, double, int) { return Color(dark); });
    Table dimTable(&dim, {8, 2, 2, 1});
    HalfVectorWarp dimWarp(&dimTable.table);
    ASSERT_TRUE(f.build(&dimWarp, 4, 1, 6, 6, 2, 2));
    EXPECT_TRUE(std::isfinite(f.normalization())) << dark;
    EXPECT_GT(f.normalization(), 0.0f) << dark;
  }
}

TEST(FactoredSampler, DirectionsFollowTheReportedDensity) {
  // Chi-square over 12 x 16 cells in (cos theta_l, phi_l) of the upper
  // hemisphere: counts of drawn directions against the integral of the
  // reported density (midpoint rule, 6 x 6 points per cell).
  GlossyScene s(ReferenceBrdf{0.2, 0.8, 25.0});
  FactoredSampler f;
  ASSERT_TRUE(f.build(&s.warp, 8, 1, 16, 16, 2, 2));
  const int nc = 12, np = 16, sub = 6, samples = 60000;
  for (double thetaV : {0.3, 1.1}) {
    SCOPED_TRACE(thetaV);
    const Vector v = viewAt(thetaV, 0.4);
    std::vector<double> counts(size_t(nc * np), 0.0);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int below = 0, otherCell = 0;
    for (int i = 0; i < samples; ++i) {
      float p;
      const Vector l = normalize(f.sample(v, u(gen), u(gen), u(gen), p));
      if (l.z <= 0.0f) {
        ++below;
        continue;
      }
      // The reported density is the density of the direction (a sample on a
      // cell border may come back in the neighbour cell).
      if (std::fabs(p - f.probability(v, l)) > 2e-3f * p + 1e-4f) ++otherCell;
      double phi = std::atan2(l.y, l.x);
      if (phi < 0) phi += 2 * kPi;
      const int ci = std::min(nc - 1, int(l.z * nc)), pi = std::min(np - 1, int(phi / (2 * kPi) * np));
      counts[size_t(ci * np + pi)] += 1.0;
    }
    double expectedBelow = samples, chi2 = 0.0;
    int dof = 0;
    for (int ci = 0; ci < nc; ++ci)
      for (int pi = 0; pi < np; ++pi) {
        double integral = 0.0;
        for (int a = 0; a < sub; ++a)
          for (int b = 0; b < sub; ++b) {
            const double z = (ci + (a + 0.5) / sub) / nc, phi = (pi + (b + 0.5) / sub) / np * 2 * kPi;
            const double r = std::sqrt(1.0 - z * z);
            integral += f.probability(v, Vector(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)));
          }
        // density / 2 pi over solid angle; the cell is (1 / nc) x (2 pi / np).
        const double expected = samples * integral / (sub * sub) / (2 * kPi) * (1.0 / nc) * (2 * kPi / np);
        expectedBelow -= expected;
        if (expected < 5.0) continue;
        const double d = counts[size_t(ci * np + pi)] - expected;
        chi2 += d * d / expected;
        ++dof;
      }
    // Mean dof, standard deviation sqrt(2 dof): five deviations.
    EXPECT_LT(chi2, dof + 5.0 * std::sqrt(2.0 * dof)) << "cells " << dof;
    EXPECT_NEAR(below, expectedBelow, 5.0 * std::sqrt(std::max(expectedBelow, 25.0)) + 0.01 * samples);
    EXPECT_LT(otherCell, samples / 1000);
  }
}

TEST(FactoredSampler, AlbedoByImportanceAndUniformSamplingMatchesQuadrature) {
  const ReferenceBrdf ref{0.5, 0.3, 10.0};
  GlossyScene s(ref);
  FactoredSampler f;
  ASSERT_TRUE(f.build(&s.warp, 8, 1, 16, 16, 4, 2));
  const MeasuredBrdfTable &table = s.tab.table;
  for (double thetaV : {0.2, 0.7, 1.2}) {
    SCOPED_TRACE(thetaV);
    const Vector v = viewAt(thetaV, 1.0);
    const double want = referenceAlbedo(ref, thetaV);
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int n = 40000;
    double is = 0.0, is2 = 0.0, uni = 0.0, uni2 = 0.0;
    for (int i = 0; i < n; ++i) {
      float p;
      const Vector l = normalize(f.sample(v, u(gen), u(gen), u(gen), p));
      const double x = p >= 1e-6f ? table.value(v, l).r / p : 0.0;
      is += x;
      is2 += x * x;
      const float c = u(gen), a = float(2 * kPi) * u(gen), r = std::sqrt(1.0f - c * c);
      const double y = table.value(v, Vector(r * std::cos(a), r * std::sin(a), c)).r;
      uni += y;
      uni2 += y * y;
    }
    const double mIs = is / n, mUni = uni / n;
    const double sIs = std::sqrt((is2 / n - mIs * mIs) / n), sUni = std::sqrt((uni2 / n - mUni * mUni) / n);
    EXPECT_NEAR(mIs, mUni, 4.0 * std::sqrt(sIs * sIs + sUni * sUni));
    EXPECT_NEAR(mIs, want, 0.01 * want + 3.0 * sIs);
    EXPECT_LT(sIs, 0.01 * want);  // the importance sampling carries the 1 % on its own
  }
  // The normalisation makes the largest albedo over the view cells and the
  // normal 1 (up to the resampling).
  double maxAlbedo = referenceAlbedo(ref, 0.0, 200);
  for (int i = 0; i < 8; ++i) maxAlbedo = std::max(maxAlbedo, referenceAlbedo(ref, std::acos((i + 0.5) / 8), 200));
  EXPECT_NEAR(f.normalization() * maxAlbedo, 1.0, 0.01);
}

// The tabulated sampler of the plug-in's rays.

TEST(TabulatedSampler, DirectionsFollowTheReportedDensity) {
  // The density steps at the sampler's grid (in s = sin^2 theta_l and the
  // azimuth from the view's), so the chi-square counts the drawn directions
  // in that grid, against the reported density's integral over each cell
  // (constant there: density / (2 cos theta_l) at the centre); the density
  // integrates to 1 and each drawn direction's is the one reported for it.
  // Views on a node, between nodes and along the normal; one phi node
  // (isotropic) and four (the blend over the view's azimuth).
  GlossyScene s(ReferenceBrdf{0.2, 0.8, 25.0});
  const int rS = 16, rP = 8, samples = 30000;
  for (int viewPhi : {1, 4}) {
    TabulatedSampler f;
    ASSERT_TRUE(f.build(&s.tab.table, 8, viewPhi, rS, rP, 2));
    for (double thetaV : {0.0, kPi / 16, 1.1}) {
      SCOPED_TRACE(std::to_string(viewPhi) + " phi nodes, theta_v " + std::to_string(thetaV));
      const Vector v = viewAt(thetaV, 0.4);
      const HalfVectorWarp::Frame fr = HalfVectorWarp::viewFrame(v);
      auto cellOf = [&](const Vector &l, int &i, int &j) {
        double phi = std::atan2(double(dot(l, fr.Y)), double(dot(l, fr.X))) / (2 * kPi);
        if (phi < 0) phi += 1.0;
        i = std::min(rS - 1, int((1.0 - double(l.z) * l.z) * rS));
        j = std::min(rP - 1, int(phi * rP));
      };
      std::vector<double> counts(size_t(rS * rP), 0.0);
      std::mt19937 gen(5);
      std::uniform_real_distribution<float> u(0.0f, 1.0f);
      int otherDensity = 0;
      for (int n = 0; n < samples; ++n) {
        float p;
        const float u0 = u(gen), u1 = u(gen), u2 = u(gen);
        const Vector l = f.sample(v, u0, u1, u2, p);
        ASSERT_GT(l.z, 0.0f);
        if (std::fabs(p - f.probability(v, l)) > 1e-4f * p) ++otherDensity;
        int i, j;
        cellOf(l, i, j);
        counts[size_t(i * rP + j)] += 1.0;
      }
      EXPECT_LT(otherDensity, samples / 1000);
      double total = 0.0, chi2 = 0.0;
      int dof = 0;
      for (int i = 0; i < rS; ++i)
        for (int j = 0; j < rP; ++j) {
          const double sc = (i + 0.5) / rS, a = (j + 0.5) / rP * 2 * kPi, z = std::sqrt(1.0 - sc);
          const Vector l = normalize(fr.X * float(std::sqrt(sc) * std::cos(a)) +
                                     fr.Y * float(std::sqrt(sc) * std::sin(a)) + fr.Z * float(z));
          int ci, cj;
          cellOf(l, ci, cj);
          ASSERT_TRUE(ci == i && cj == j);
          const double share = f.probability(v, l) / (2 * z) / (rS * rP);
          total += share;
          const double expected = samples * share;
          if (expected < 5.0) continue;
          const double d = counts[size_t(i * rP + j)] - expected;
          chi2 += d * d / expected;
          ++dof;
        }
      EXPECT_NEAR(total, 1.0, 1e-4);
      EXPECT_LT(chi2, dof + 5.0 * std::sqrt(2.0 * dof)) << "cells " << dof;
    }
  }
}

TEST(TabulatedSampler, ARaysWeightIsTheViewsNormalisedAlbedo) {
  // value / density x the normalisation: exactly 1 for a Lambert table at
  // every view; for a glossy table its mean is the normalised albedo of the
  // reference quadrature and the part above 1 (what the plug-in's clamp of
  // a ray's weight would cut at colour 1) stays below 0.5 % of it. The
  // plug-in's grid at its default resolution 32.
  struct Case {
    const char *what;
    ReferenceBrdf ref;
  } cases[] = {{"Lambert", {0.35, 0.0}}, {"glossy", {0.2, 0.6, 20.0}}};
  for (const Case &c : cases) {
    GlossyScene s(c.ref, {90, 1, 6, 1});
    TabulatedSampler f;
    ASSERT_TRUE(f.build(&s.tab.table, 32, 1, 128, 32, 4));
    double maxAlbedo = referenceAlbedo(c.ref, 0.0, 200);
    for (int i = 0; i < 8; ++i) maxAlbedo = std::max(maxAlbedo, referenceAlbedo(c.ref, (i + 0.5) / 8 * kPi / 2, 100));
    EXPECT_NEAR(f.normalization() * maxAlbedo, 1.0, 0.003) << c.what;
    for (double thetaV : {0.0, 0.02, 0.3, 0.9, 1.4}) {
      SCOPED_TRACE(std::string(c.what) + ", theta_v " + std::to_string(thetaV));
      const Vector v = viewAt(thetaV, 0.7);
      std::mt19937 gen(3);
      std::uniform_real_distribution<float> u(0.0f, 1.0f);
      const int n = 10000;
      double sum = 0.0, above = 0.0, largest = 0.0;
      for (int i = 0; i < n; ++i) {
        float p;
        const float u0 = u(gen), u1 = u(gen), u2 = u(gen);
        const Vector l = f.sample(v, u0, u1, u2, p);
        ASSERT_GT(p, 0.0f);
        const double w = f.normalization() * s.tab.table.value(v, l).r / p;
        sum += w;
        above += std::max(0.0, w - 1.0);
        largest = std::max(largest, w);
      }
      const double want = referenceAlbedo(c.ref, thetaV, 150) / maxAlbedo;
      if (c.ref.k == 0.0) {
        EXPECT_NEAR(largest, 1.0, 1e-3);
        EXPECT_NEAR(sum / n, 1.0, 1e-3);
      } else {
        EXPECT_NEAR(sum / n, want, 0.01 * want);
        EXPECT_LT(above / n, 0.005 * want);
      }
    }
  }
}

TEST(TabulatedSampler, RefusalsBlackTablesAndThreads) {
  GlossyScene s(ReferenceBrdf{0.3, 0.6, 30.0});
  TabulatedSampler f;
  for (auto sizes : std::vector<std::vector<int>>{{0, 1, 8, 8}, {8, -1, 8, 8}, {8, 1, 0, 8}, {8, 1, 8, 0},
                                                  {1 << 16, 1 << 14, 8, 8}, {64, 64, 1 << 12, 1 << 12}}) {
    EXPECT_FALSE(f.build(&s.tab.table, sizes[0], sizes[1], sizes[2], sizes[3]));
    EXPECT_FALSE(f.built());
  }
  EXPECT_FALSE(f.build(nullptr, 8, 1, 8, 8));
  // Never built: no direction, density 0, normalisation 1.
  float p = 1.0f;
  f.sample(Vector(0, 0, 1), 0.5f, 0.5f, 0.5f, p);
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(f.probability(Vector(0, 0, 1), Vector(0, 0, 1)), 0.0f);
  EXPECT_EQ(f.normalization(), 1.0f);
  // Black and nearly black tables: cosine-weighted rays (density 2 cos),
  // a finite normalisation (1 for black).
  for (float dark : {0.0f, 1e-45f, 1e-39f}) {
    AnalyticBitmap dim({8, 2, 2, 1}, [dark](double, int, double, int) { return Color(dark); });
    Table dimTable(&dim, {8, 2, 2, 1});
    ASSERT_TRUE(f.build(&dimTable.table, 4, 1, 6, 6));
    EXPECT_TRUE(std::isfinite(f.normalization()) && f.normalization() > 0.0f) << dark;
    if (dark == 0.0f) {
      EXPECT_EQ(f.normalization(), 1.0f);
    }
    for (float x : {0.0f, 0.5f, 1.0f}) {
      const Vector l = f.sample(viewAt(0.4, 0.0), x, x, x, p);
      EXPECT_TRUE(std::isfinite(l.x) && l.z >= 0.0f) << dark;
      if (dark == 0.0f) {
        EXPECT_NEAR(p, 2.0f * l.z, 1e-4f);
      }
    }
  }
  // The same densities on one and eight threads.
  TabulatedSampler one, eight;
  ASSERT_TRUE(one.build(&s.tab.table, 16, 4, 32, 16, 1));
  ASSERT_TRUE(eight.build(&s.tab.table, 16, 4, 32, 16, 8));
  EXPECT_EQ(one.normalization(), eight.normalization());
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    const Vector v = viewAt(u(gen) * 1.5, u(gen) * 6.0), l = viewAt(u(gen) * 1.5, u(gen) * 6.0);
    EXPECT_EQ(one.probability(v, l), eight.probability(v, l));
  }
}
