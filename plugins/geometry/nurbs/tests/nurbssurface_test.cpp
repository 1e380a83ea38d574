// NURBS surfaces: build, knot tables, evaluation against closed forms, cuts
// by knot insertion and refusal of bad input.
#include "nurbs/nurbscurve2d.h"
#include "nurbs/nurbssurface.h"
#include "nurbs/surfaceevaluator.h"
#include "nurbsfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace LmUtils;

namespace {

// Tests NURBS surfaces and curves against answers known without them: closed-form shapes,
// hand-written knot tables and areas found by quadrature. Surfaces come either from the shared
// fixture file or from small nets built in place; each is built first, then gives an evaluator,
// and points and normals are read through that. Splitting and clamping are checked by evaluating
// the results beside the surface they came from. Refused input must leave an empty surface, whose
// evaluator stays unbuilt.
const double kPi = 3.14159265358979323846;

// The file is read once, on first use, and shared by the tests. A load error is kept in the
// result, so a test can print it.
const nurbsfixture::Fixture &fixture() {
  static const nurbsfixture::Fixture f = nurbsfixture::loadFixture(std::string(LUMO_TEST_DATA_DIR) + "/surfaces.txt");
  return f;
}

// A missing or refused surface is recorded as a failure but still returned, empty, so the calling
// test runs on.
NurbsSurface fixtureSurface(const std::string &name) {
  NurbsSurface s;
  auto it = fixture().surfaces.find(name);
  if (it != fixture().surfaces.end())
    EXPECT_TRUE(buildNurbsSurface(it->second.input, s)) << name;
  else
    ADD_FAILURE() << "no fixture surface " << name << " (" << fixture().error << ")";
  return s;
}

// Throws if the surface or the parameter is not in the fixture.
double fixtureParam(const std::string &surface, const std::string &name) {
  return fixture().surfaces.at(surface).params.at(name);
}

// Holds doubles, since many comparisons below allow only 1e-12, which is finer than float can
// resolve near 1.
struct P3 {
  double x, y, z;
};

// Divides the homogeneous point by its weight; a raw x of 24 with w = 2 is the position 12.
P3 position(SurfaceEvaluator &e, double u, double v) {
  HomogeneousPoint h = NurbsSurface::evalPoint(e, u, v);
  return {h.x / h.w, h.y / h.w, h.z / h.w};
}

double dist(const P3 &a, const P3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// Gauss–Legendre nodes and weights of order 8 on [-1, 1].
const double kGaussX[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                           0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
// The weights add up to 2, the length of [-1, 1], which is why each piece is scaled by its half
// widths.
const double kGaussW[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                           0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// The integral of f over [u0, u1] x [v0, v1], cut at the given breaks (the
// knots) so that each piece is smooth.
double integrate2D(const std::vector<double> &ub, const std::vector<double> &vb,
                   const std::function<double(double, double)> &f) {
  double sum = 0;
  for (size_t a = 0; a + 1 < ub.size(); ++a)
    for (size_t b = 0; b + 1 < vb.size(); ++b) {
      // Half width and centre map the nodes onto the piece: for [0, 0.5] both are 0.25, so the
      // nodes fall inside 0 to 0.5 and never on a break.
      const double hu = (ub[a + 1] - ub[a]) / 2, cu = (ub[a + 1] + ub[a]) / 2;
      const double hv = (vb[b + 1] - vb[b]) / 2, cv = (vb[b + 1] + vb[b]) / 2;
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
          sum += kGaussW[i] * kGaussW[j] * hu * hv * f(cu + hu * kGaussX[i], cv + hv * kGaussX[j]);
    }
  return sum;
}

// Starts at index p and stops p short of the end, which is the domain without the outer knots. For
// degree 3, 0,0,0,0,1,2,2,3,3,3,3 gives 0, 1, 2, 3; dropping repeats avoids pieces of zero width.
std::vector<double> distinctKnots(const std::vector<double> &k, int p) {
  std::vector<double> out;
  for (size_t i = size_t(p); i + size_t(p) < k.size(); ++i)
    if (out.empty() || k[i] > out.back())
      out.push_back(k[i]);
  return out;
}

// The area is the integral of the length of Su x Sv. The tangents must therefore keep their true
// lengths; the unit normal would lose the area factor.
double evaluatorArea(const NurbsSurface &s) {
  SurfaceEvaluator e;
  s.buildEvaluator(e);
  return integrate2D(distinctKnots(s.uKnots, s.uDegree), distinctKnots(s.vKnots, s.vDegree), [&](double u, double v) {
    Vector n, du, dv;
    NurbsSurface::evalPointNormal(e, u, v, n, du, dv);
    return double(cross(du, dv).length());
  });
}

// Parameters of a grid over the domain, knots and ends included.
std::vector<std::pair<double, double>> domainGrid(const NurbsSurface &s, int steps) {
  // Yields (steps + 1) squared points. Multiplying before dividing lets the last step land on the
  // end: over 0 to 1 with 8 steps it is 1 * 8 / 8 = 1.
  double u0, u1, v0, v1;
  s.getDomain(u0, u1, v0, v1);
  std::vector<std::pair<double, double>> g;
  for (int i = 0; i <= steps; ++i)
    for (int j = 0; j <= steps; ++j)
      g.push_back({u0 + (u1 - u0) * i / steps, v0 + (v1 - v0) * j / steps});
  return g;
}

} // namespace

TEST(NurbsSurfaceFixture, PointsAndNormalsMatchTheClosedForms) {
  ASSERT_TRUE(fixture().error.empty()) << fixture().error;
  // Bilinear patch: P(u, v) = (v, u, u v), normal along (-u, -v, 1) x sign.
  {
    NurbsSurface s = fixtureSurface("bilinear");
    SurfaceEvaluator e;
    s.buildEvaluator(e);
    for (auto [u, v] : domainGrid(s, 8)) {
      P3 p = position(e, u, v);
      EXPECT_LT(dist(p, {v, u, u * v}), 1e-12) << u << " " << v;
      Vector n, du, dv;
      NurbsSurface::evalPointNormal(e, u, v, n, du, dv);
      // Su = (0, 1, v), Sv = (1, 0, u): Su x Sv = (u, v, -1).
      const double len = std::sqrt(u * u + v * v + 1);
      // Fixes the direction as well as the line: the normal is Su x Sv, so at u = v = 1 each
      // component is 0.577 in size and z is negative.
      EXPECT_NEAR(n.x, u / len, 1e-6);
      EXPECT_NEAR(n.y, v / len, 1e-6);
      EXPECT_NEAR(n.z, -1 / len, 1e-6);
    }
  }
  // Cylinder and sphere: every point on the radius, every normal radial
  // (outward or inward alike along the whole surface), the sphere's poles
  // included.
  for (const char *name : {"cylinder", "sphere"}) {
    SCOPED_TRACE(name);
    const bool sphere = std::string(name) == "sphere";
    const double r = fixtureParam(name, "radius");
    NurbsSurface s = fixtureSurface(name);
    SurfaceEvaluator e;
    s.buildEvaluator(e);
    // The first grid point decides whether normals run outward or inward, and the others must
    // agree, so a flip anywhere on the surface fails.
    double sign = 0;
    for (auto [u, v] : domainGrid(s, 16)) {
      P3 p = position(e, u, v);
      // The cylinder's axis is z, so its height is left out of the radial direction.
      P3 radial = sphere ? p : P3{p.x, p.y, 0};
      const double len = std::sqrt(radial.x * radial.x + radial.y * radial.y + radial.z * radial.z);
      EXPECT_NEAR(len, r, 1e-6) << u << " " << v;
      if (!sphere) {
        EXPECT_GE(p.z, -1e-9);
        EXPECT_LE(p.z, fixtureParam(name, "height") + 1e-9);
      }
      Vector n, du, dv;
      NurbsSurface::evalPointNormal(e, u, v, n, du, dv);
      // The cosine between the normal and the radial direction, thus 1 or -1 when the normal is
      // radial.
      const double d = (n.x * radial.x + n.y * radial.y + n.z * radial.z) / len;
      if (sign == 0)
        sign = d > 0 ? 1 : -1;
      EXPECT_NEAR(d, sign, 1e-5) << u << " " << v;
    }
  }
}

TEST(NurbsSurfaceFixture, TangentsMatchCentralDifferences) {
  for (const char *name : {"bilinear", "cylinder", "sphere"}) {
    SCOPED_TRACE(name);
    NurbsSurface s = fixtureSurface(name);
    SurfaceEvaluator e;
    s.buildEvaluator(e);
    // Small enough that the error of the difference, which grows with h squared, is negligible,
    // yet large enough that rounding in the positions, divided by 2h, stays far below the
    // tolerance.
    const double h = 1e-6;
    // Points away from the knots (the rational pieces meet with C1 only in
    // speed, not in parametrisation).
    for (double u : {0.03, 0.11, 0.37, 0.61, 0.93})
      for (double v : {0.07, 0.21, 0.44, 0.58, 0.89}) {
        Vector n, du, dv;
        NurbsSurface::evalPointNormal(e, u, v, n, du, dv);
        P3 a = position(e, u + h, v), b = position(e, u - h, v);
        P3 c = position(e, u, v + h), d = position(e, u, v - h);
        // The bound grows with the tangents, since long tangents carry a larger absolute rounding
        // error.
        const double tol = 1e-4 * (1 + du.length() + dv.length());
        EXPECT_NEAR(du.x, (a.x - b.x) / (2 * h), tol);
        EXPECT_NEAR(du.y, (a.y - b.y) / (2 * h), tol);
        EXPECT_NEAR(du.z, (a.z - b.z) / (2 * h), tol);
        EXPECT_NEAR(dv.x, (c.x - d.x) / (2 * h), tol);
        EXPECT_NEAR(dv.y, (c.y - d.y) / (2 * h), tol);
        EXPECT_NEAR(dv.z, (c.z - d.z) / (2 * h), tol);
      }
  }
}

TEST(NurbsSurfaceFixture, AreasMatchIndependentReferences) {
  const double rc = fixtureParam("cylinder", "radius"), hc = fixtureParam("cylinder", "height");
  const double rs = fixtureParam("sphere", "radius");
  // The hyperbolic paraboloid z = x y over the unit square, integrated over
  // its closed-form parametrisation.
  const double bilinear = integrate2D({0, 0.5, 1}, {0, 0.5, 1}, [](double u, double v) { return std::sqrt(1 + u * u + v * v); });
  // The cylinder's reference counts only the side, 2 pi r h, without caps.
  struct Case {
    const char *name;
    double reference;
  } cases[] = {{"bilinear", bilinear}, {"cylinder", 2 * kPi * rc * hc}, {"sphere", 4 * kPi * rs * rs}};
  for (const Case &c : cases)
    EXPECT_NEAR(evaluatorArea(fixtureSurface(c.name)), c.reference, 1e-5 * c.reference) << c.name;
}

TEST(NurbsSurfaceSplit, HalvesEvaluateToTheOriginal) {
  struct Case {
    const char *surface;
    bool alongU;
    double t;
    const char *what;
  } cases[] = {
      {"sphere", true, 0.3, "interior parameter"},     {"sphere", false, 0.3, "interior parameter"},
      {"cylinder", false, 0.5, "degree one, interior"}, {"sphere", true, 0.5, "double knot (multiplicity = degree)"},
      {"sphere", false, 0.5, "double knot"},           {"bilinear", true, 0.25, "bilinear"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.surface) + (c.alongU ? " u " : " v ") + c.what);
    NurbsSurface s = fixtureSurface(c.surface), lower, upper;
    ASSERT_TRUE(c.alongU ? s.splitU(lower, upper, c.t) : s.splitV(lower, upper, c.t));
    ASSERT_TRUE(lower.isConsistent());
    ASSERT_TRUE(upper.isConsistent());
    double u0, u1, v0, v1;
    lower.getDomain(u0, u1, v0, v1);
    // Compared exactly: the cut value itself must become the end knot of one piece and the start
    // knot of the other, so that they share a boundary without a gap.
    EXPECT_EQ(c.alongU ? u1 : v1, c.t);
    upper.getDomain(u0, u1, v0, v1);
    EXPECT_EQ(c.alongU ? u0 : v0, c.t);
    SurfaceEvaluator es, el, eu;
    s.buildEvaluator(es);
    lower.buildEvaluator(el);
    upper.buildEvaluator(eu);
    // On a domain of 0 to 1 the 20 steps hit every cut in the table: 0.25 is step 5, 0.3 step 6
    // and 0.5 step 10.
    for (auto [u, v] : domainGrid(s, 20)) {
      const double along = c.alongU ? u : v;
      P3 ref = position(es, u, v);
      const double scale = 1 + std::sqrt(ref.x * ref.x + ref.y * ref.y + ref.z * ref.z);
      // Both this test and the next include the cut, so a grid point lying on it is checked in
      // both halves.
      if (along <= c.t) {
        EXPECT_LT(dist(position(el, u, v), ref), 1e-12 * scale) << u << " " << v;
      }
      if (along >= c.t) {
        EXPECT_LT(dist(position(eu, u, v), ref), 1e-12 * scale) << u << " " << v;
      }
    }
  }
}

TEST(NurbsSurfaceSplit, SimpleAndMultipleKnotTables) {
  // One curve of degree 3: knots 0,0,0,0,1,2,2,3,3,3,3 (n = 6).
  NurbsCurve3D c, lo, up;
  // Seven points of degree 3 need 7 + 3 + 1 = 11 knots, which is the length of the table below.
  c.size(7, 3);
  c.knots = {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3};
  for (int i = 0; i < 7; ++i)
    c.controlPoints[size_t(i)] = {double(i), double(i * i), 1.0 / (i + 1), 1.0 + 0.1 * i};
  // Inside a span: p insertions, k + 1 and n - k + p + 1 points (k = 3).
  ASSERT_TRUE(splitCurveAt(c, 0.5, lo, up));
  EXPECT_EQ(lo.knots, (std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(up.knots, (std::vector<double>{0.5, 0.5, 0.5, 0.5, 1, 2, 2, 3, 3, 3, 3}));
  // Points and knots must agree on each side: 4 + 3 + 1 = 8 knots below the cut and 7 + 3 + 1 = 11
  // above.
  EXPECT_EQ(lo.lastControlPoint + 1, 4);
  EXPECT_EQ(up.lastControlPoint + 1, 7);
  // A simple knot: exactly p + 1 copies at the cut on both sides.
  ASSERT_TRUE(splitCurveAt(c, 1, lo, up));
  // The knot 1 is already there once, so three more copies make up the four; the upper table has
  // 10 knots and thus 6 points.
  EXPECT_EQ(lo.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(up.knots, (std::vector<double>{1, 1, 1, 1, 2, 2, 3, 3, 3, 3}));
  // A double knot: the lower piece carries p + q equal knots and its last
  // q - 1 points repeat the one before; the upper one is exact.
  ASSERT_TRUE(splitCurveAt(c, 2, lo, up));
  // Here p = 3 and q = 2, so the value 2 stands five times. With 6 points the domain still ends at
  // index 6, which holds 2, so the extra knot does not move the end.
  EXPECT_EQ(lo.knots, (std::vector<double>{0, 0, 0, 0, 1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(up.knots, (std::vector<double>{2, 2, 2, 2, 3, 3, 3, 3}));
  ASSERT_EQ(lo.lastControlPoint, 5);
  EXPECT_EQ(lo.controlPoints[5].x, lo.controlPoints[4].x);
  EXPECT_EQ(lo.controlPoints[5].w, lo.controlPoints[4].w);
  // Compares the homogeneous y, before any division by the weight.
  for (double t : {0.2, 0.9, 1.5, 1.99})
    EXPECT_NEAR(evalCurvePoint(lo, t).y, evalCurvePoint(c, t).y, 1e-12);
  for (double t : {2.01, 2.5, 2.99})
    EXPECT_NEAR(evalCurvePoint(up, t).y, evalCurvePoint(c, t).y, 1e-12);
  // No span to cut: outside the domain, or at a repeated end knot.
  EXPECT_FALSE(splitCurveAt(c, -0.5, lo, up));
  EXPECT_FALSE(splitCurveAt(c, 3, lo, up));
}

TEST(NurbsSurfaceBuild, DefaultKnotsAndClamping) {
  // Makes a net of the given number of rows and two columns, with uneven z values so that a
  // shifted row would change the shape.
  auto net = [](int rows, int degree, int type) {
    NurbsSurfaceInput in;
    in.uDegree = degree;
    in.vDegree = 1;
    in.uDirectionType = type;
    for (int i = 0; i < rows; ++i) {
      in.cvs.push_back({Vector(0, float(i), float(i % 2)), Vector(1, float(i), float(i * i % 3))});
      in.weights.push_back({1.0, 1.0});
    }
    return in;
  };
  // Type 0 repeats the end knots and counts spans between them: 6 rows of degree 3 leave 3 spans,
  // so the values run from 0 to 3. Type 2 counts up without repeats. Type 1 starts from those same
  // knots and cuts them at the domain ends, 3 and 6, with four copies at each.
  struct Case {
    int rows, degree, type;
    std::vector<double> knots;
  } cases[] = {
      {4, 3, 0, {0, 0, 0, 0, 1, 1, 1, 1}},
      {6, 3, 0, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
      {6, 3, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {6, 3, 1, {3, 3, 3, 3, 4, 5, 6, 6, 6, 6}},
  };
  for (const Case &c : cases) {
    NurbsSurface s;
    ASSERT_TRUE(buildNurbsSurface(net(c.rows, c.degree, c.type), s));
    EXPECT_EQ(s.uKnots, c.knots) << c.rows << " rows, type " << c.type;
    EXPECT_EQ(s.uLast + 1, c.rows);
  }
  // The cut surface is the uniform one over its domain 3..6.
  NurbsSurface uniform, clamped;
  ASSERT_TRUE(buildNurbsSurface(net(6, 3, 2), uniform));
  ASSERT_TRUE(buildNurbsSurface(net(6, 3, 1), clamped));
  double u0, u1, v0, v1;
  uniform.getDomain(u0, u1, v0, v1);
  // The domain runs from the knot at index degree to the knot at index rows, here indices 3 and 6.
  EXPECT_EQ(u0, 3);
  EXPECT_EQ(u1, 6);
  SurfaceEvaluator eu, ec;
  uniform.buildEvaluator(eu);
  clamped.buildEvaluator(ec);
  for (double u : {3.0, 3.3, 4.0, 4.5, 5.99, 6.0})
    for (double v : {0.0, 0.4, 1.0})
      EXPECT_LT(dist(position(eu, u, v), position(ec, u, v)), 1e-12) << u << " " << v;
  // Clamping again leaves an already clamped surface unchanged.
  NurbsSurface again;
  ASSERT_TRUE(NurbsSurface::clampU(clamped, again));
  EXPECT_EQ(again.uKnots, clamped.uKnots);
  // Must be fatal, because the loops below index both surfaces by the size of one.
  ASSERT_EQ(again.rows.size(), clamped.rows.size());
  for (size_t i = 0; i < again.rows.size(); ++i)
    for (size_t j = 0; j < again.rows[i].size(); ++j)
      EXPECT_EQ(again.rows[i][j].y, clamped.rows[i][j].y);
}

TEST(NurbsSurfaceBuild, GivenKnotsWeightsAndTransform) {
  NurbsSurfaceInput in;
  in.uDegree = in.vDegree = 1;
  in.cvs = {{Vector(0, 0, 0), Vector(1, 0, 0)}, {Vector(0, 1, 0), Vector(1, 1, 0)}};
  in.weights = {{1, 2}, {4, 1}};
  // The first axis is doubled and then the offset added, so the point (1, 0, 0) becomes (12, 20,
  // 30); with weight 2 its stored x is 24.
  in.c0 = Vector(2, 0, 0);
  in.offset = Vector(10, 20, 30);
  // Exactly uKnotLast + 1 values: every default replaced, nothing printed.
  in.uKnots = {0, 0, 2, 2};
  NurbsSurface s;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(buildNurbsSurface(in, s));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.uKnots, (std::vector<double>{0, 0, 2, 2}));
  // Stored homogeneous: the transformed point times its weight.
  EXPECT_EQ(s.rows[0][1].x, 12 * 2);
  EXPECT_EQ(s.rows[0][1].w, 2);
  EXPECT_EQ(s.rows[1][0].y, 21 * 4);
  SurfaceEvaluator e;
  s.buildEvaluator(e);
  // The given knots stretch u to 0..2 while v keeps its default 0..1, so (2, 1) is the far corner.
  P3 corner = position(e, 2, 1);
  EXPECT_LT(dist(corner, {12, 21, 30}), 1e-12);
  // One value more: reported once and ignored.
  in.uKnots = {0, 0, 2, 2, 7};
  testing::internal::CaptureStdout();
  // A surplus knot is not an error for the build: it still succeeds and keeps the first four
  // values.
  ASSERT_TRUE(buildNurbsSurface(in, s));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL: \n");
  EXPECT_EQ(s.uKnots, (std::vector<double>{0, 0, 2, 2}));
  EXPECT_EQ(checkOrFail(true, "x"), 1);
}

TEST(NurbsSurfaceBuild, BadInputIsRefused) {
  // A valid 3 x 3 net of degree 2 in both directions, which needs 6 knots each way. Each case
  // spoils one aspect of a fresh copy.
  auto good = [] {
    NurbsSurfaceInput in;
    in.uDegree = in.vDegree = 2;
    for (int i = 0; i < 3; ++i) {
      in.cvs.push_back({Vector(0, float(i), 0), Vector(1, float(i), 0), Vector(2, float(i), 1)});
      in.weights.push_back({1, 1, 1});
    }
    return in;
  };
  NurbsSurface probe;
  // Proves the unspoiled net is accepted, so a refusal below comes from the change alone.
  ASSERT_TRUE(buildNurbsSurface(good(), probe));
  struct Case {
    const char *what;
    std::function<void(NurbsSurfaceInput &)> spoil;
  } cases[] = {
      {"no rows", [](NurbsSurfaceInput &in) { in.cvs.clear(); in.weights.clear(); }},
      {"empty first row", [](NurbsSurfaceInput &in) { in.cvs[0].clear(); }},
      {"short row", [](NurbsSurfaceInput &in) { in.cvs[2].pop_back(); in.weights[2].pop_back(); }},
      {"long row", [](NurbsSurfaceInput &in) { in.cvs[1].push_back(Vector()); }},
      {"missing weight row", [](NurbsSurfaceInput &in) { in.weights.pop_back(); }},
      {"short weight row", [](NurbsSurfaceInput &in) { in.weights[1].pop_back(); }},
      {"zero weight", [](NurbsSurfaceInput &in) { in.weights[1][1] = 0; }},
      {"negative weight", [](NurbsSurfaceInput &in) { in.weights[0][2] = -1; }},
      {"NaN point", [](NurbsSurfaceInput &in) { in.cvs[0][0].x = std::nanf(""); }},
      {"degree 0", [](NurbsSurfaceInput &in) { in.uDegree = 0; }},
      {"negative degree", [](NurbsSurfaceInput &in) { in.vDegree = -3; }},
      {"degree too high", [](NurbsSurfaceInput &in) { in.uDegree = 1000; }},
      {"too few points", [](NurbsSurfaceInput &in) { in.uDegree = 3; }},
      {"decreasing knots", [](NurbsSurfaceInput &in) { in.uKnots = {0, 0, 0, 1, 0.5, 1}; }},
      {"empty domain", [](NurbsSurfaceInput &in) { in.vKnots = {0, 0, 0, 0, 0, 0}; }},
      {"infinite knot", [](NurbsSurfaceInput &in) { in.uKnots = {0, 0, 0, INFINITY}; }},
      {"clamp of a degenerate domain", [](NurbsSurfaceInput &in) { in.uDirectionType = 1; in.uKnots = {0, 0, 0, 0, 0, 0}; }},
  };
  for (const Case &c : cases) {
    NurbsSurfaceInput in = good();
    c.spoil(in);
    // Starts from a filled surface, so finding it empty afterwards shows that a refused build
    // clears what its output held before.
    NurbsSurface s = probe;
    EXPECT_FALSE(buildNurbsSurface(in, s)) << c.what;
    EXPECT_TRUE(s.empty()) << c.what;
    SurfaceEvaluator e;
    s.buildEvaluator(e);
    EXPECT_FALSE(e.built()) << c.what;
  }
  // A cut outside the domain is refused, the outputs untouched.
  NurbsSurface lower, upper;
  // The default domain is 0 to 1, so 1.5 and -0.1 lie outside it. NaN is tried too because it
  // compares false with everything and could slip past a plain range check.
  EXPECT_FALSE(probe.splitU(lower, upper, 1.5));
  EXPECT_FALSE(probe.splitV(lower, upper, -0.1));
  EXPECT_FALSE(probe.splitV(lower, upper, std::nan("")));
  EXPECT_TRUE(lower.empty());
}

TEST(NurbsSurfaceEval, ZeroKnotSpansAndEndRules) {
  // A quadratic direction with an interior knot of multiplicity 3 (two
  // pieces meeting at a crease): its derivative point over the zero span is
  // 0, and every normal is finite.
  NurbsSurfaceInput in;
  in.uDegree = 2;
  in.vDegree = 1;
  // Nine knots for 6 rows of degree 2. The value 0.5 stands three times, one more than the degree,
  // so the knots that divide the middle derivative point are equal.
  in.uKnots = {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    in.cvs.push_back({Vector(0, float(i), float(i == 2 || i == 3)), Vector(1, float(i), 0)});
    in.weights.push_back({1, 1});
  }
  NurbsSurface s;
  ASSERT_TRUE(buildNurbsSurface(in, s));
  SurfaceEvaluator e;
  s.buildEvaluator(e);
  // Steps up to the crease from both sides, down to 1e-13, and onto it, where a wrong choice of
  // span would divide by zero.
  for (double u : {0.0, 0.25, 0.5 - 1e-9, 0.5 - 1e-13, 0.5, 0.5 + 1e-13, 0.5 + 1e-9, 0.75, 1.0})
    for (double v : {0.0, 0.5, 1.0}) {
      Vector n, du, dv;
      NurbsSurface::evalPointNormal(e, u, v, n, du, dv);
      EXPECT_NEAR(n.length(), 1.0, 1e-5) << u << " " << v;
    }
  // The derivative curves hold no infinities: the point over the zero span
  // is 0.
  for (const NurbsCurve3D &c : e.columnDerivativeCurves) {
    for (const HomogeneousPoint &p : c.controlPoints)
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w));
    // Rows 2 and 3 differ by 1 in y, so dividing by the zero span would give infinity; the rule
    // sets the point to 0 instead.
    EXPECT_EQ(c.controlPoints[2].y, 0.0);
  }
  // Beyond the knot range: the first and last rows.
  P3 below = position(e, -1, 0.3), above = position(e, 2, 0.3);
  // Parameters outside the range are held at the ends, not extrapolated: u = -1 gives row 0 with y
  // = 0, and u = 2 gives row 5 with y = 5.
  EXPECT_LT(dist(below, {0.3, 0, 0}), 1e-12);
  EXPECT_LT(dist(above, {0.3, 5, 0}), 1e-12);
  // Copies of an evaluator evaluate on their own.
  SurfaceEvaluator copy = e;
  EXPECT_LT(dist(position(copy, 0.25, 0.5), position(e, 0.25, 0.5)), 0.0 + 1e-15);
}

TEST(NurbsCurve2D, SetupKnotTables) {
  // A table has count + degree + 1 knots. Without the uniform flag the end values repeat degree +
  // 1 times and the last equals count - degree: 5 points of degree 3 end at 2.
  struct Case {
    int count, degree;
    bool uniform;
    std::vector<double> knots;
  } cases[] = {
      {4, 3, false, {0, 0, 0, 0, 1, 1, 1, 1}},
      {5, 3, false, {0, 0, 0, 0, 1, 2, 2, 2, 2}},
      {6, 2, false, {0, 0, 0, 1, 2, 3, 4, 4, 4}},
      {4, 2, false, {0, 0, 0, 1, 2, 2, 2}},
      {4, 3, true, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  // One curve object serves all cases, so setup must also shrink its arrays when a smaller curve
  // follows a larger one.
  NurbsCurve2D c;
  for (const Case &k : cases) {
    ASSERT_TRUE(c.setup(k.degree, k.count, k.uniform));
    EXPECT_EQ(c.knots, k.knots);
    EXPECT_EQ(int(c.controlPoints.size()), k.count);
    EXPECT_EQ(c.lastKnot, k.count + k.degree);
    EXPECT_EQ(c.lastControlPoint, k.count - 1);
  }
  // No curve from too few points or a degree below 1.
  EXPECT_FALSE(c.setup(3, 3, false));
  // Degree 3 needs at least 4 points. The refusal also empties the curve left by the last
  // successful setup, so no old data can be taken for a result.
  EXPECT_TRUE(c.controlPoints.empty() && c.knots.empty());
  EXPECT_FALSE(c.setup(0, 4, false));
  EXPECT_FALSE(c.setup(-2, 4, true));
}
