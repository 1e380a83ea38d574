// The output texture, the Bezier curve float texture and the falloff
// texture of the host-style set at given inputs, against values computed
// here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "texmaxtest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

// Checks three textures by creating them through the test kit, setting parameters, running
// frameBegin and then sampling at hand-built contexts. Expected values are worked out
// independently: constants for the output texture, a bisected Bezier curve for the float texture,
// and cosine or Fresnel formulas for the falloff. The curve and falloff fixtures build on one that
// loads the library, and keep state between calls: the shared input object for curves, the latest
// plug-in for falloffs. Parameters have to be set before frameBegin, and sampling follows it.
constexpr double kPi = 3.14159265358979;

class TexMaxTypes : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so the bodies use the result of
  // createById without a null check.
  void SetUp() override { ASSERT_TRUE(kit.load("TexMax")); }
  Kit kit;
};

// ---------------------------------------------------------------------------
// TexOutput

TEST_F(TexMaxTypes, OutputPassesItsTextureThroughTheCommonAdjustments) {
  LumoContext rc;
  LumoPluginInterface *plain = createById(kit, kOutputId);
  plain->frameBegin(nullptr);
  auto *t = part<TextureInterface>(plain, EXT_TEXTURE);
  // The tolerance of 0 demands exact white, alpha included; the bounds below must likewise
  // collapse to that one colour.
  expectColor(t->getTexColor(rc), AColor(1, 1, 1, 1), 0, "no texmap: white");
  AColor lo, hi;
  t->getTexColorBounds(&lo, &hi);
  expectColor(lo, AColor(1, 1, 1, 1), 0, "lower bound");
  expectColor(hi, AColor(1, 1, 1, 1), 0, "upper bound");

  LumoPluginInterface *scaled = createById(kit, kOutputId);
  // The multiplier is applied before the offset: red is 1 * 0.5 + 0.1 = 0.6. Blue is expected at
  // 2.0, so results above 1 must not be clamped.
  kit.setAColor(scaled, "color_mult", AColor(0.5f, 0.25f, 2.0f, 1.0f));
  kit.setAColor(scaled, "color_offset", AColor(0.1f, 0.0f, 0.0f, 0.0f));
  scaled->frameBegin(nullptr);
  expectColor(part<TextureInterface>(scaled, EXT_TEXTURE)->getTexColor(rc), AColor(0.6f, 0.25f, 2.0f, 1.0f), 1e-6f,
              "multiplier and offset on white");

  LumoPluginInterface *inverted = createById(kit, kOutputId);
  kit.setAColor(inverted, "texmap", AColor(0.2f, 0.4f, 0.6f, 0.7f));
  // Inversion covers alpha as well as colour: 1 - 0.7 = 0.3.
  kit.setBool(inverted, "invert", true);
  inverted->frameBegin(nullptr);
  expectColor(part<TextureInterface>(inverted, EXT_TEXTURE)->getTexColor(rc), AColor(0.8f, 0.6f, 0.4f, 0.3f), 1e-6f,
              "inverted texmap");
}

// ---------------------------------------------------------------------------
// TexBezierCurve

struct CurvePoint {
  // The tangents (lx, ly) and (rx, ry) are offsets from the point, not absolute positions.
  double x, y, lx, ly, rx, ry;
  // Zero marks a free point, whose tangents the reference curve ignores; any other value makes it
  // use them.
  int type;
};

// The curve as drawn: the segment around x in de Casteljau form, its
// parameter found by bisection on x in double precision.
double referenceCurve(const std::vector<CurvePoint> &pts, double x) {
  // Picks the first segment whose right end is not left of x, stopping at the last one. With
  // points at 0.1, 0.5 and 0.9, x = 0.6 gives j = 2, the segment from 0.5 to 0.9. At least two
  // points are needed, since pts[1] is read without a check.
  size_t j = 1;
  while (j < pts.size() - 1 && pts[j].x < x) ++j;
  const CurvePoint &a = pts[j - 1], &b = pts[j];
  // A free end puts its inner control point on the end itself. Two free ends give px = {x0, x0,
  // x1, x1} and the same pattern in y, so x and y advance in step and the segment is a straight
  // line.
  const double px[4] = {a.x, a.type ? a.x + a.rx : a.x, b.type ? b.x + b.lx : b.x, b.x};
  const double py[4] = {a.y, a.type ? a.y + a.ry : a.y, b.type ? b.y + b.ly : b.y, b.y};
  auto casteljau = [](const double *p, double t) {
    double q[4] = {p[0], p[1], p[2], p[3]};
    // Blends neighbours in place, three, then two, then one. Going up in i is what makes this
    // work: q[i + 1] still holds the previous level's value when q[i] is overwritten.
    for (int level = 3; level > 0; --level)
      for (int i = 0; i < level; ++i) q[i] = q[i] * (1 - t) + q[i + 1] * t;
    return q[0];
  };
  double lo = 0, hi = 1;
  // Bisection relies on x never decreasing along the segment, which holds for the control points
  // used here, such as 0.1, 0.3, 0.4, 0.5. Sixty halvings shrink the parameter interval to about
  // 1e-18, below what a double can resolve near 1.
  for (int i = 0; i < 60; ++i) {
    const double t = (lo + hi) / 2;
    (casteljau(px, t) < x ? lo : hi) = t;
  }
  return casteljau(py, (lo + hi) / 2);
}

class BezierCurve : public TexMaxTypes {
 protected:
  // A curve texture over the input of range [lower, upper].
  TextureFloatInterface *curve(const std::vector<CurvePoint> &pts, float lower = 0.0f, float upper = 1.0f,
                               int samples = 256, bool endTangents = false, bool connectInput = true) {
    LumoPluginInterface *p = createById(kit, kBezierId);
    std::vector<float> floats;
    std::vector<int> types;
    for (const CurvePoint &c : pts) {
      // Six floats per point in this order, matched by one entry in the types list; the two lists
      // must stay in step.
      for (double v : {c.x, c.y, c.lx, c.ly, c.rx, c.ry}) floats.push_back(float(v));
      types.push_back(c.type);
    }
    // An empty point list leaves both parameters unset, which is how the case without points is
    // made.
    if (!pts.empty()) {
      kit.setParam(p, new FloatListParam("points", floats));
      kit.setParam(p, intList("types", types));
    }
    // The bounds are in place before frameBegin, where the table of samples is prepared. All
    // curves of a test share this input, so another call to curve() also changes the range seen by
    // earlier ones.
    input.lower = lower;
    input.upper = upper;
    if (connectInput) kit.setParam(p, new DefPluginParam("input_float", &input));
    kit.setInt(p, "num_bezier_points", samples);
    kit.setBool(p, "use_end_tangents", endTangents);
    p->frameBegin(nullptr);
    return part<TextureFloatInterface>(p, EXT_TEXTURE_FLOAT);
  }
  float at(TextureFloatInterface *t, float x) {
    // Changes the input without a new frameBegin, so the texture must read its input's value at
    // each evaluation.
    input.value = x;
    LumoContext rc;
    return t->getTexFloat(rc);
  }
  FloatInput input;
};

TEST_F(BezierCurve, FewPointsLinesAndEndTangents) {
  TextureFloatInterface *none = curve({});
  // The values -5 and 2 lie outside the input's declared range [0, 1], so the input must come
  // through unclamped.
  for (float x : {-5.0f, 0.37f, 2.0f}) EXPECT_FLOAT_EQ(at(none, x), x) << "no points: the input";
  TextureFloatInterface *one = curve({{0.3, 0.7, 0, 0, 0, 0, 0}});
  for (float x : {-1.0f, 0.5f, 3.0f}) EXPECT_FLOAT_EQ(at(one, x), 0.7f) << "one point: its y";
  TextureFloatInterface *line = curve({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}});
  for (float x : {0.1f, 0.25f, 0.5f, 0.9f}) EXPECT_NEAR(at(line, x), x, 2e-6f) << "free points: y = x";
  // Without end tangents the curve holds the y of its end points, and exactly so, hence no
  // tolerance.
  EXPECT_EQ(at(line, -0.5f), 0.0f);
  EXPECT_EQ(at(line, 1.5f), 1.0f);
  float lo = 0, hi = 0;
  line->getTexFloatBounds(&lo, &hi);
  EXPECT_NEAR(lo, 0.0f, 1e-6f);
  EXPECT_NEAR(hi, 1.0f, 1e-6f);

  const struct {
    const char *what;
    int firstType;
    double leftDx;
    double wantAtMinus1;
  } ends[] = {{"slope of the left tangent", 1, -0.5, -0.5},
              {"left tangent without dx: y0", 1, 0.0, 0.0},
              {"free first point: y0", 0, -0.5, 0.0}};
  // On the left the slope is -0.25 / -0.5 = 0.5, so x = -1 gives 0 + 0.5 * -1 = -0.5. On the right
  // it is 1 / 0.5 = 2, so x = 2 gives 1 + 2 * 1 = 3. The input range [-2, 3] takes in both places.
  for (const auto &e : ends) {
    TextureFloatInterface *t = curve({{0, 0, e.leftDx, -0.25, 0.3, 0.3, e.firstType}, {1, 1, -0.3, -0.3, 0.5, 1, 1}},
                                     -2.0f, 3.0f, 256, true);
    EXPECT_NEAR(at(t, -1.0f), e.wantAtMinus1, 1e-6) << e.what;
    EXPECT_NEAR(at(t, 2.0f), 3.0, 1e-6) << "slope of the right tangent";
  }
  // The same tangents with use_end_tangents off: the end values hold, so tangents alone do not
  // extrapolate.
  TextureFloatInterface *noExtrapolation =
      curve({{0, 0, -0.5, -0.25, 0.3, 0.3, 1}, {1, 1, -0.3, -0.3, 0.5, 1, 1}}, -2.0f, 3.0f);
  EXPECT_EQ(at(noExtrapolation, -1.0f), 0.0f);
  EXPECT_EQ(at(noExtrapolation, 2.0f), 1.0f);
}

// The sampled curve agrees with the curve drawn here: inside the input range
// through the samples, outside it and for a huge range solved directly.
TEST_F(BezierCurve, SamplesAgreeWithTheDrawnCurve) {
  const std::vector<CurvePoint> pts = {{0.1, 0.2, 0, 0, 0.2, 0.5, 1},
                                       {0.5, 0.9, -0.1, 0.2, 0.1, -0.2, 2},
                                       {0.9, 0.3, -0.1, 0.3, 0, 0, 1}};
  // Beyond the end points the expected value is the end's y, because referenceCurve itself does
  // not handle x outside the points.
  auto want = [&](double x) { return x <= 0.1 ? 0.2 : x >= 0.9 ? 0.3 : referenceCurve(pts, x); };
  // The fixed seed makes the sequence repeatable. Draws from -0.2 to 1.2 reach past both the end
  // points and the input range [0, 1].
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-0.2f, 1.2f);
  const struct {
    const char *what;
    float lower, upper;
  } ranges[] = {{"sampled over [0, 1]", 0.0f, 1.0f}, {"range beyond 1e6: solved", -1e7f, 1e7f}};
  // Over [-1e7, 1e7], 256 samples would stand roughly 78,000 apart, far too coarse for a curve
  // between 0.1 and 0.9, so this range can pass only without the table.
  for (const auto &r : ranges) {
    TextureFloatInterface *t = curve(pts, r.lower, r.upper);
    double worst = 0;
    for (int i = 0; i < 1000; ++i) {
      const float x = u(gen);
      worst = std::fmax(worst, std::fabs(at(t, x) - want(x)));
    }
    EXPECT_LT(worst, 1e-4) << r.what;
  }
}

// Fewer than two samples count as two; without an input the curve reads 0.
TEST_F(BezierCurve, DegenerateSampleCountsAndNoInput) {
  // Huge counts are held to 65,536 samples: the table is made every frame
  // (1.7e9 samples asked 6.7 GB), and the curve reads the same.
  for (int samples : {-3, 0, 1, 1700000000, INT32_MAX}) {
    // The curve is the line y = x, which two samples reproduce exactly; the sample count therefore
    // must not affect the result.
    TextureFloatInterface *t = curve({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}}, 0.0f, 1.0f, samples);
    EXPECT_NEAR(at(t, 0.3f), 0.3f, 1e-6f) << samples;
    // Starts with the bounds the wrong way round, so a call that leaves them unwritten fails.
    float lo = 1, hi = 0;
    t->getTexFloatBounds(&lo, &hi);
    EXPECT_NEAR(lo, 0.0f, 1e-6f);
    EXPECT_NEAR(hi, 1.0f, 1e-6f);
  }
  TextureFloatInterface *unconnected =
      curve({{-1, 2, 0, 0, 0, 0, 0}, {1, 4, 0, 0, 0, 0, 0}}, 0.0f, 1.0f, 256, false, false);
  // The line from (-1, 2) to (1, 4) gives 3 at x = 0. Reading the unconnected input's 0.8 would
  // give 3.8 instead.
  EXPECT_NEAR(at(unconnected, 0.8f), 3.0f, 1e-5f);
}

// ---------------------------------------------------------------------------
// TexFalloff of the set

class MaxFalloff : public TexMaxTypes {
 protected:
  TextureInterface *falloff(int type, int directionType = 0) {
    LumoPluginInterface *p = createById(kit, kFalloffId);
    kit.setInt(p, "type", type);
    kit.setInt(p, "direction_type", directionType);
    // Remembered so that a test can set further parameters and then call refresh(); a new call to
    // falloff() replaces it.
    last = p;
    return part<TextureInterface>(p, EXT_TEXTURE);
  }
  void refresh() { last->frameBegin(nullptr); }
  // The shading normal +z, the view direction (towards the eye) at the
  // angle theta from it.
  static LumoContext viewedAt(double theta) {
    LumoContext c;
    c.N = c.hit.normal = c.hit.faceNormal = Vector(0, 0, 1);
    // The ray runs from the eye to the surface, the negative of the view direction. At theta 0 it
    // is (0, 0, -1), head-on to the normal; at pi it runs along the normal.
    c.unitDir = c.rayDir = Vector(float(-std::sin(theta)), 0, float(-std::cos(theta)));
    return c;
  }
  // Both colours unset: the colour is the grey of the amount.
  static float amountOf(TextureInterface *t, LumoContext &rc) {
    const AColor c = t->getTexColor(rc);
    EXPECT_FLOAT_EQ(c.color.r, c.color.b);
    return c.color.r;
  }
  LumoPluginInterface *last = nullptr;
};

TEST_F(MaxFalloff, AngleTypes) {
  const struct {
    const char *what;
    int type;
    double theta;
    float want;
  } cases[] = {{"towards/away head-on", 0, 0, 0.0f},      {"towards/away edge-on", 0, kPi / 2, 0.5f},
               {"towards/away away", 0, kPi, 1.0f},        {"towards/away at 60", 0, kPi / 3, 0.25f},
               {"perpendicular head-on", 1, 0, 0.0f},      {"perpendicular edge-on", 1, kPi / 2, 1.0f},
               {"perpendicular at 60", 1, kPi / 3, 0.5f},  {"shadow/light", 3, 0.4, 0.0f},
               {"unknown type", 7, 0.4, 0.0f}};
  // Towards/away is (1 - cos) / 2, so 60 degrees gives (1 - 0.5) / 2 = 0.25; perpendicular is 1 -
  // |cos|, giving 0.5. Types 3 and 7 are expected to give 0 in this bare context.
  for (const auto &k : cases) {
    TextureInterface *t = falloff(k.type);
    refresh();
    LumoContext rc = viewedAt(k.theta);
    EXPECT_NEAR(amountOf(t, rc), k.want, 1e-6f) << k.what;
  }
}

TEST_F(MaxFalloff, FresnelIsTheUnpolarisedReflectance) {
  // No index is set on the texture before the loop, so this also pins its default to 1.6.
  const double n = 1.6;
  TextureInterface *t = falloff(2);
  refresh();
  for (int i = 0; i < 10; ++i) {
    const double theta = i * 8.5 * kPi / 180;
    // Snell's law gives the sine inside the medium, and from it the cosine. The loop ends at 76.5
    // degrees, short of grazing.
    const double ci = std::cos(theta), st = std::sin(theta) / n, ct = std::sqrt(1 - st * st);
    const double rs = (ci - n * ct) / (ci + n * ct), rp = (ct - n * ci) / (ct + n * ci);
    LumoContext rc = viewedAt(theta);
    EXPECT_NEAR(amountOf(t, rc), (rs * rs + rp * rp) / 2, 1e-5) << "angle " << theta;
  }
  LumoContext headOn = viewedAt(0);
  // At normal incidence both polarisations give ((1.6 - 1) / (1.6 + 1))^2, about 0.0533.
  EXPECT_NEAR(amountOf(t, headOn), 0.0533, 1e-4);
  kit.setFloat(last, "fresnel_ior", 1.0f);
  refresh();
  LumoContext oblique = viewedAt(0.7);
  EXPECT_EQ(amountOf(t, oblique), 0.0f) << "index 1 reflects nothing";
}

// Distance from the camera (here at the origin: no renderer): 1 at near, 0
// at far, clamped unless extrapolated; equal distances make a step.
TEST_F(MaxFalloff, DistanceBlend) {
  const struct {
    const char *what;
    float nearD, farD;
    bool extrapolate;
    float d, want;
  } cases[] = {{"at near", 0, 100, false, 0, 1.0f},         {"at far", 0, 100, false, 100, 0.0f},
               {"half way", 0, 100, false, 50, 0.5f},       {"beyond far, clamped", 0, 100, false, 150, 0.0f},
               {"beyond far, extrapolated", 0, 100, true, 150, -0.5f},
               {"equal: before the step", 10, 10, false, 5, 1.0f},
               {"equal: at the step", 10, 10, true, 10, 1.0f},
               {"equal: past the step", 10, 10, true, 15, 0.0f}};
  for (const auto &k : cases) {
    TextureInterface *t = falloff(4);
    kit.setFloat(last, "dist_near", k.nearD);
    kit.setFloat(last, "dist_far", k.farD);
    kit.setBool(last, "dist_extrapolate", k.extrapolate);
    refresh();
    LumoContext rc = viewedAt(0.3);
    // The vector (0, 0.6, 0.8) has length 1, so the point lies at distance d from the origin. For
    // far 100 and d = 150 the blend is 1 - 1.5 = -0.5 when extrapolated.
    rc.hit.point = rc.P = Vector(0, 0.6f * k.d, 0.8f * k.d);
    const AColor c = t->getTexColor(rc);
    EXPECT_NEAR(c.color.g, k.want, 1e-6f) << k.what;
    EXPECT_NEAR(c.alpha, 1.0f, 1e-6f) << k.what;
  }
}

// Directions that are not there (a zero explicit direction, a local axis
// without an object) give the amount 0; world axes are fixed.
TEST_F(MaxFalloff, MissingDirectionsGiveZeroAndWorldAxesAreFixed) {
  const struct {
    const char *what;
    int type, directionType;
    Vector explicitDir;
    float want;
  } cases[] = {{"zero explicit, towards/away", 0, 3, Vector(0, 0, 0), 0.0f},
               {"zero explicit, Fresnel", 2, 3, Vector(0, 0, 0), 0.0f},
               {"local x without object, perpendicular", 1, 4, Vector(0, 0, 1), 0.0f},
               {"unknown direction type", 1, 12, Vector(0, 0, 1), 0.0f},
               {"explicit z, towards/away", 0, 3, Vector(0, 0, 5), 0.0f},
               {"explicit x, perpendicular", 1, 3, Vector(2, 0, 0), 1.0f},
               {"world x, towards/away", 0, 7, Vector(0, 0, 1), 0.5f},
               {"world z, towards/away", 0, 9, Vector(0, 0, 1), 0.0f}};
  // A zero vector put straight into the formulas would give 0.5 for towards/away and 1 for
  // perpendicular, so a missing direction needs its own case. The explicit (0, 0, 5) must be
  // normalised: its raw dot product with the normal is 5, not 1.
  for (const auto &k : cases) {
    TextureInterface *t = falloff(k.type, k.directionType);
    kit.setVector(last, "explicit_dir", k.explicitDir);
    refresh();
    // The oblique view angle shows up any wrong use of the view direction: towards/away would then
    // give about 0.19, which matches none of the expected values.
    LumoContext rc = viewedAt(0.9);
    EXPECT_NEAR(amountOf(t, rc), k.want, 1e-6f) << k.what;
  }
}

}  // namespace
