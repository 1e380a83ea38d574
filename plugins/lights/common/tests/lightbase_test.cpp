// The light bases' own pieces: the packed words of an irradiance sample, the
// growth of an active-light stack and the spherical triangles the rectangle
// light samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lights/lightbase.h"
#include "lights/sphericaltriangle.h"

using namespace LmUtils;

namespace {

TEST(LightSubdivs, TheirSquareStaysWithinTheBoundForEveryValue) {
  // Squared in int, 1,000,000 subdivisions (which the light pages took)
  // overflowed; the samples of a shading point are held to 256 squared.
  const struct {
    int subdivs, samples;
  } cases[] = {{INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {8, 64}, {256, 65536}, {257, 65536}, {46341, 65536},
               {1000000, 65536}, {INT_MAX, 65536}};
  for (const auto &c : cases) EXPECT_EQ(squaredSubdivs(c.subdivs), c.samples) << c.subdivs;
  EXPECT_NE(std::string(kLightSubdivsBound).find("0 to 256"), std::string::npos);
}

TEST(IrradianceWord, ExactBitPatterns) {
  struct Case {
    float a, b, c;
    uint32_t word;
  } cases[] = {
      // m = 1 = 0.5 x 2^1: k = 64, exponent byte 129.
      {1.0f, 0.5f, 0.25f, 0x81102040u},
      // m = 0.5 = 0.5 x 2^0: k = 128; -64 keeps its low byte 0xC0.
      {-0.5f, 0.25f, 0.0f, 0x800020C0u},
      // m = 3 = 0.75 x 2^2: k = 32, the largest component becomes 96.
      {3.0f, 0.0f, 0.0f, 0x82000060u},
      // m = 0.3 = 0.6 x 2^-1: k = 256; 76.8, 25.6 and -12.8 truncate toward 0.
      {0.3f, 0.1f, -0.05f, 0x7FF4194Cu},
      {0.0f, 0.0f, 0.0f, 0u},
      {1e-33f, 0.0f, 0.0f, 0u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(packIrradianceWord(c.a, c.b, c.c), c.word) << c.a << " " << c.b << " " << c.c;
}

TEST(ActiveLightStack, GrowsInStepsOfThirty) {
  ActiveLightStack s;
  s.write(0, 7, 1);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.capacity, 30);
  EXPECT_TRUE(s.isActive(0, 7));
  EXPECT_FALSE(s.isActive(1, 0));
  s.write(29, 9, 1);
  EXPECT_EQ(s.count, 31);
  EXPECT_EQ(s.capacity, 60);
  EXPECT_TRUE(s.isActive(0, 7)) << "entries survive the growth";
  EXPECT_FALSE(s.isActive(15, 0)) << "grown entries start inactive";
  s.write(0, 7, 0);
  EXPECT_FALSE(s.isActive(0, 7));
  EXPECT_FALSE(s.isActive(40, 9));
}

// Writes below the count go in place, writes at or beyond it grow the
// stack, negative depths are ignored: every entry reads back as a plain
// table of the last write at each depth says, over a random order of
// writes that marks and unmarks as the lights do.
TEST(ActiveLightStack, EntriesAreTheLastWriteAtEachDepth) {
  ActiveLightStack s;
  std::vector<std::pair<int, int>> plain;  // (ray id, active) by depth
  uint32_t state = 12345u;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (int i = 0; i < 5000; ++i) {
    const int depth = int(next(100)) - 5;
    const int rayId = 1 + int(next(1000));
    const int active = int(next(2));
    s.write(depth, rayId, active);
    if (depth >= 0) {
      if (depth >= int(plain.size())) plain.resize(size_t(depth) + 2, {0, 0});
      plain[size_t(depth)] = {rayId, active};
    }
    ASSERT_EQ(s.count, int(plain.size())) << "write " << i;
    ASSERT_GE(s.capacity, s.count);
    ASSERT_EQ(s.capacity % 30, 0);
    for (int d = -1; d <= 100; ++d) {
      const bool expected = d >= 0 && d < int(plain.size()) && plain[size_t(d)].second == 1;
      const int id = expected ? plain[size_t(d)].first : rayId;
      ASSERT_EQ(s.isActive(d, id), expected) << "write " << i << " depth " << d;
    }
  }
}

// The solid angle of a w x h rectangle seen from distance d on its axis.
double rectSolidAngle(double w, double h, double d) {
  return 4.0 * std::asin(w * h / std::sqrt((w * w + 4 * d * d) * (h * h + 4 * d * d)));
}

// The two triangles of a rectangle make its solid angle: near and large
// ones to 1e-5, small and far ones within a thousandth of their size (the
// sum of the angles less pi loses it to rounding near pi), halves equal.
TEST(SphericalTriangle, TwoTrianglesMakeTheRectanglesSolidAngle) {
  struct Case {
    double w, h, d, relative;
  } cases[] = {{2, 2, 1, 1e-5},         {1, 3, 0.5, 1e-5},       {0.2, 0.2, 10, 1e-5}, {4, 1, 0.05, 1e-5},
               {0.01, 0.01, 10, 1e-3}, {0.02, 0.005, 3, 1e-3}, {0.001, 0.001, 1, 1e-3}, {1, 1, 400, 1e-3}};
  for (const Case &c : cases) {
    const Vector corners[4] = {Vector(-c.w / 2, -c.h / 2, c.d), Vector(c.w / 2, -c.h / 2, c.d),
                               Vector(c.w / 2, c.h / 2, c.d), Vector(-c.w / 2, c.h / 2, c.d)};
    DVector D[4];
    for (int i = 0; i < 4; ++i) D[i] = unitFromTo(Vector(), corners[i]);
    SphericalTriangle t1, t2;
    ASSERT_TRUE(t1.setup(D[0], D[1], D[2]));
    ASSERT_TRUE(t2.setup(D[0], D[2], D[3]));
    const double omega = rectSolidAngle(c.w, c.h, c.d);
    const double tolerance = c.relative < 1e-4 ? 1e-5 + 1e-5 * omega : c.relative * omega;
    EXPECT_NEAR(t1.area + t2.area, omega, tolerance) << c.w << " x " << c.h << " at " << c.d;
    if (c.relative >= 1e-4) {
      EXPECT_NEAR(t1.area, t2.area, tolerance) << c.w << " x " << c.h << " at " << c.d;
    }
  }
}

// A rectangle seen nearly edge-on makes two long thin triangles: their
// samples must land on the rectangle (the light refuses those that miss it)
// and weigh the cosine of a surface facing the rectangle as Lambert's
// formula does. Seen at 88 degrees from its normal, the rectangle lights
// the back wall of a room (0.5 m at 5 m); in single precision some 2 % of
// the samples missed it there.
TEST(SphericalTriangle, EdgeOnRectangleSamplesLandOnItAndMatchLambertsFormula) {
  const double half = 0.25, dist = 5.0;
  for (const double degrees : {60.0, 85.0, 88.0, 89.5}) {
    const double a = degrees * 3.14159265358979 / 180.0;
    // The rectangle in the plane z = 0 about the origin, its normal +z; the
    // point in the yz plane at `degrees` from the normal, facing the
    // rectangle's centre.
    const Vector P(0.1f, float(-dist * std::sin(a)), float(dist * std::cos(a)));
    const Vector c[4] = {Vector(-half, -half, 0), Vector(half, -half, 0), Vector(half, half, 0),
                         Vector(-half, half, 0)};
    const Vector N = normalize(-P);
    DVector D[4];
    for (int i = 0; i < 4; ++i) D[i] = unitFromTo(P, c[i]);
    SphericalTriangle t1, t2;
    ASSERT_TRUE(t1.setup(D[0], D[1], D[2]) && t2.setup(D[0], D[2], D[3])) << degrees;
    const double omega = t1.area + t2.area, h = t1.area / omega;
    // Lambert: the integral of the cosine over the rectangle's solid angle.
    double lambert = 0;
    for (int i = 0; i < 4; ++i) {
      const DVector u = D[i], v = D[(i + 1) % 4], x = cross(u, v);
      lambert += std::acos(std::max(-1.0, std::min(1.0, dot(u, v)))) * dot(x, DVector(N)) / x.length();
    }
    lambert = std::fabs(lambert) / 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    const int n = 400000;
    int missed = 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      const float u1 = U(rng), u2 = U(rng);
      const Vector d = (u1 < h ? t1.sample(u1 / h, u2) : t2.sample((u1 - h) / (1.0 - h), u2)).toVector();
      const float t = -P.z / d.z;
      const Vector H = P + d * t;
      if (!(t > 0) || std::fabs(H.x) > half || std::fabs(H.y) > half) {
        ++missed;
        continue;
      }
      sum += std::max(0.0f, dot(d, N)) * omega;
    }
    EXPECT_LT(missed, n / 2000) << degrees << " degrees";
    EXPECT_NEAR(sum / n, lambert, 0.002 * lambert) << degrees << " degrees";
  }
}

// Triangles the rectangle light makes up close: an obtuse one (the angle at
// A over 90 degrees) and one wider than a hemisphere's quarter, whose solid
// angle passes pi. The solid angle against the share of uniform directions
// on the sphere that fall inside, and the samples' mean direction against
// the mean of those directions (rejection sampling, independent of the
// sampler).
TEST(SphericalTriangle, WideTrianglesMatchRejectionSampling) {
  struct Case {
    const char *name;
    Vector a, b, c;
    float minArea;  // the case's solid angle is above this
  } cases[] = {
      {"obtuse at A", Vector(0, 0, 1), Vector(1, -0.3f, 0.6f), Vector(-1, -0.3f, 0.6f), 0.5f},
      {"past pi", Vector(0, 0, 1), Vector(1, -0.3f, -0.3f), Vector(-1, -0.3f, -0.3f), 3.5f},
  };
  for (const Case &k : cases) {
    const Vector A = normalize(k.a), B = normalize(k.b), C = normalize(k.c);
    SphericalTriangle t;
    ASSERT_TRUE(t.setup(DVector(A), DVector(B), DVector(C))) << k.name;
    ASSERT_GT(t.area, k.minArea) << k.name;
    const Vector nAB = cross(A, B), nBC = cross(B, C), nCA = cross(C, A);
    const float side = dot(nAB, C) > 0 ? 1.0f : -1.0f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    std::normal_distribution<double> G(0.0, 1.0);
    double ref[3] = {0, 0, 0}, mean[3] = {0, 0, 0};
    int inside = 0, tried = 0;
    while (inside < 100000) {
      const Vector d = normalize(Vector(float(G(rng)), float(G(rng)), float(G(rng))));
      ++tried;
      if (side * dot(nAB, d) < 0 || side * dot(nBC, d) < 0 || side * dot(nCA, d) < 0) continue;
      ++inside;
      for (int i = 0; i < 3; ++i) ref[i] += d[i];
    }
    EXPECT_NEAR(t.area, 4.0 * 3.14159265 * inside / tried, 0.02 * t.area) << k.name;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const Vector d = t.sample(U(rng), U(rng)).toVector();
      ASSERT_NEAR(d.length(), 1.0f, 1e-4f) << k.name;
      for (int j = 0; j < 3; ++j) mean[j] += d[j] / n;
    }
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(mean[j], ref[j] / inside, 0.006) << k.name << " " << j;
  }
}

TEST(SphericalTriangle, SamplesStayInsideAndSpreadBySolidAngle) {
  // The octant triangle: uniform sampling of its solid angle has the mean
  // direction (1, 1, 1) / 2 (each axis sees a quarter disc, pi / 4, over
  // the octant's pi / 2).
  SphericalTriangle t;
  ASSERT_TRUE(t.setup(DVector(1, 0, 0), DVector(0, 1, 0), DVector(0, 0, 1)));
  EXPECT_NEAR(t.area, 3.14159265 / 2, 1e-5);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> U(0.0f, 1.0f);
  double mean[3] = {0, 0, 0};
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const Vector d = t.sample(U(rng), U(rng)).toVector();
    ASSERT_GE(d.x, -1e-5f);
    ASSERT_GE(d.y, -1e-5f);
    ASSERT_GE(d.z, -1e-5f);
    ASSERT_NEAR(d.length(), 1.0f, 1e-4f);
    for (int k = 0; k < 3; ++k) mean[k] += d[k] / n;
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], 0.5, 0.005) << k;
}

// The set-up as first written (every value from the members, the sampler's
// part of C across A after the arc tangent), kept to check the one in use
// against it.
struct PlainSphericalTriangle {
  DVector A, B, C;
  double cosAlpha = 0, cosC = 0, sinAlpha = 0, sinAlphaCosC = 0;
  DVector Chat;
  double area = 0;

  bool setup(const DVector &a, const DVector &b, const DVector &c) {
    A = a;
    B = b;
    C = c;
    cosC = std::max(-1.0, std::min(1.0, dot(A, B)));
    const DVector xAB = cross(A, B), xBC = cross(B, C), xCA = cross(C, A);
    const double lAB = xAB.length(), lBC = xBC.length(), lCA = xCA.length();
    if (!(lAB > 1e-6) || !(lBC > 1e-6) || !(lCA > 1e-6)) return false;
    const double triple = std::fabs(dot(A, xBC));
    const double k = 1.0 / (lAB * lCA);
    cosAlpha = std::max(-1.0, std::min(1.0, -dot(xAB, xCA) * k));
    sinAlpha = std::min(1.0, triple * k);
    const double den = 1.0 + dot(A, B) + dot(B, C) + dot(C, A);
    area = 2.0 * (den > 0.0 ? std::atan(triple / den) : std::atan2(triple, den));
    const DVector cp = C - A * dot(C, A);
    const double lc = cp.length();
    if (!(lc >= 1e-6)) return false;
    Chat = cp / lc;
    sinAlphaCosC = sinAlpha * cosC;
    return true;
  }
};

uint64_t bitsOf(double f) {
  uint64_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The set-up gives the plain formulation's answer, every field and the
// fields a refusal leaves as they were, to the bit, so the samples are the same too:
// random corners of rectangles seen from near and far, thin and degenerate
// triangles (equal, opposite and nearly equal corners), triangles past a
// hemisphere, zeros of either sign, and corners that are not unit vectors,
// NaN and infinity among them. The set-ups follow one another on the same
// two records, as the rectangle light's do.
TEST(SphericalTriangle, SetupEqualsThePlainFormulationToTheBit) {
  std::mt19937 rng(20261219);
  std::uniform_real_distribution<float> U(-1.0f, 1.0f), U01(0.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 7);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  auto unit = [&] { return normalize(Vector(U(rng), U(rng), U(rng))); };
  auto corner = [&](const Vector &near) {
    switch (kind(rng)) {
      case 0: return near;                                                          // equal
      case 1: return -near;                                                         // opposite
      case 2: return normalize(near + Vector(U(rng), U(rng), U(rng)) * 1e-6f);      // nearly equal
      case 3: return Vector(0.0f, -0.0f, U(rng) < 0 ? -1.0f : 1.0f);                // signed zeros
      case 4: return Vector(U(rng) * 3.0f, U(rng), U(rng));                         // not unit
      case 5: return kind(rng) == 0 ? Vector(nan, 0, 1) : Vector(inf, 1, 0);        // not finite
      default: return unit();
    }
  };
  SphericalTriangle t;
  PlainSphericalTriangle p;
  int accepted = 0;
  for (int i = 0; i < 400000; ++i) {
    Vector a, b, c;
    if (i % 2 == 0) {
      // Two triangles of a rectangle from a random point, as the light makes them.
      const float w = std::exp(U(rng) * 6.0f), h = std::exp(U(rng) * 6.0f), d = std::exp(U(rng) * 7.0f);
      const Vector P(U(rng) * w, U(rng) * h, -d);
      const Vector q[4] = {Vector(-w, -h, 0), Vector(w, -h, 0), Vector(w, h, 0), Vector(-w, h, 0)};
      Vector D[4];
      for (int j = 0; j < 4; ++j) D[j] = normalize(q[j] - P);
      const int first = int(U01(rng) * 2.0f) % 2;
      a = D[0];
      b = D[1 + first];
      c = D[2 + first];
    } else {
      a = unit();
      b = corner(a);
      c = corner(U01(rng) < 0.5f ? a : b);
    }
    const DVector da(a), db(b), dc(c);
    const bool ok = t.setup(da, db, dc), plainOk = p.setup(da, db, dc);
    ASSERT_EQ(ok, plainOk) << "set-up " << i;
    const double got[] = {t.A.x, t.A.y, t.A.z, t.B.x, t.B.y, t.B.z, t.C.x, t.C.y, t.C.z, t.cosAlpha, t.cosC,
                         t.sinAlpha, t.sinAlphaCosC, t.Chat.x, t.Chat.y, t.Chat.z, t.area};
    const double want[] = {p.A.x, p.A.y, p.A.z, p.B.x, p.B.y, p.B.z, p.C.x, p.C.y, p.C.z, p.cosAlpha, p.cosC,
                          p.sinAlpha, p.sinAlphaCosC, p.Chat.x, p.Chat.y, p.Chat.z, p.area};
    for (size_t k = 0; k < sizeof got / sizeof got[0]; ++k)
      ASSERT_EQ(bitsOf(got[k]), bitsOf(want[k])) << "set-up " << i << " field " << k;
    if (ok) ++accepted;
  }
  // Both roads taken many times (the samples read nothing but these fields).
  EXPECT_GT(accepted, 200000);
  EXPECT_GT(400000 - accepted, 20000);
}

TEST(SphericalTriangle, DegenerateTrianglesAreRefused) {
  SphericalTriangle t;
  EXPECT_FALSE(t.setup(DVector(1, 0, 0), DVector(1, 0, 0), DVector(0, 0, 1)));
  EXPECT_FALSE(t.setup(DVector(1, 0, 0), DVector(0, 1, 0), DVector(1, 0, 0)));
}

}  // namespace
