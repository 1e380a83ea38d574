// The procedural texture libraries (checker, grid, cloth, bulge, blend,
// ramp) at given uvw points and footprints, fed by the kit's fixed
// generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/uvwgen.h"
#include "materials/plugindesc.h"
#include "pointtextures.h"
#include "sdk/defparams.h"
#include "sdk/rand15.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {




// Shared fixture: make() creates a texture wired to gen, then at() and over() choose the ray flags
// and hand a point and footprint to look(), which stores them in gen and evaluates the texture
// with rc. One gen and one rc serve every texture of a test, so each lookup overwrites the point
// of the one before.
class Procedural : public ::testing::Test {
 protected:
  // A library that fails to load is a fatal failure here, and gtest then skips the test body, so
  // the tests can create these types without checking again.
  void SetUp() override {
    for (const char *lib : {"TexChecker", "TexGrid", "TexCloth", "TexBulge", "TexBlend", "TexRamp"})
      ASSERT_TRUE(kit.load(lib)) << lib;
  }
  // Pairs the renderBegin of make(). Textures created directly through the kit are not in the list
  // and get no renderEnd.
  void TearDown() override {
    for (LumoPluginInterface *t : made) t->renderEnd(nullptr);
  }
  // The generator is connected before renderBegin. It is passed by address, so a later change to
  // gen moves the sample point without setting the parameter again.
  LumoPluginInterface *make(const char *type) {
    LumoPluginInterface *t = kit.create(type);
    kit.setParam(t, new DefPluginParam("uvwgen", &gen));
    t->renderBegin(nullptr);
    made.push_back(t);
    return t;
  }
  // The texture's colour at a point: plain, or over the footprint.
  AColor at(LumoPluginInterface *t, float u, float v, float w = 0) {
    // The shadow flag asks for a plain point sample, in contrast to over(), where the colour flag
    // lets the footprint count.
    rc.rayFlags = RAYFLAG_SHADOW;
    return look(t, Vector(u, v, w), Vector(0, 0, 0));
  }
  // du and dv are the full widths of the box in uv, centred on (u, v): a du of 0.5 at u = 0 covers
  // -0.25 to 0.25.
  AColor over(LumoPluginInterface *t, float u, float v, float du, float dv) {
    rc.rayFlags = RAYFLAG_COLOR;
    return look(t, Vector(u, v, 0), Vector(du, dv, 0));
  }
  // frameBegin runs on every lookup, so a test can change parameters between two calls and see the
  // new result at once. The ray id is raised as well, so that each lookup counts as a new ray.
  AColor look(LumoPluginInterface *t, const Vector &p, const Vector &f) {
    t->frameBegin(nullptr);
    gen.uvw = p;
    gen.filter = f;
    ++rc.rayId;
    return static_cast<TextureInterface *>(Kit::pluginOf(t)->getInterface(EXT_TEXTURE))->getTexColor(rc);
  }
  void bounds(LumoPluginInterface *t, AColor &lo, AColor &hi) {
    t->frameBegin(nullptr);
    static_cast<TextureInterface *>(Kit::pluginOf(t)->getInterface(EXT_TEXTURE))->getTexColorBounds(&lo, &hi);
  }
  Kit kit;
  FixedUVWGen gen;
  std::vector<LumoPluginInterface *> made;
  LumoContext rc;
};

// TexRamp is loaded by the fixture but has no row in this table.
TEST_F(Procedural, DescriptorsOfTheLibraries) {
  const struct {
    const char *type, *description;
    PluginID id;
  } libs[] = {{"TexChecker", "Checker-board Texture plugin for Lumo", 2004110502ull},
              {"TexGrid", "Grid Texture plugin for Lumo", 2005051303ull},
              {"TexCloth", "Cloth Texture plugin for Lumo", 200505130ull},
              {"TexBulge", "Bulge Texture plugin for Lumo", 200505137ull},
              {"TexBlend", "Blend texture plugin for Lumo", 2026121701ull}};
  for (const auto &l : libs) expectLibrary(kit, l.type, l.description, l.id);
}

// ---------------------------------------------------------------------------
// Checker

// The exact white area of checker space inside [x0, x1] x [y0, y1]: the
// overlap with every square, summed.
double exactWhite(double x0, double x1, double y0, double y1) {
  // Square (i, j) is white when i + j is even. For x 0.5 to 1.5 and y 0 to 1, square (0, 0) adds
  // 0.5 * 1 and square (1, 0) is skipped as odd, so the area is 0.5.
  double area = 0;
  for (double i = std::floor(x0); i < x1; ++i)
    for (double j = std::floor(y0); j < y1; ++j) {
      if (std::fmod(std::fabs(i + j), 2.0) != 0.0) continue;
      // The first and last squares may stick out of the box, so each is clipped to it before its
      // area counts.
      const double w = std::min(x1, i + 1) - std::max(x0, i), h = std::min(y1, j + 1) - std::max(y0, j);
      if (w > 0 && h > 0) area += w * h;
    }
  return area;
}

TEST_F(Procedural, CheckerPointsContrastAndUnsetColours) {
  LumoPluginInterface *c = make("TexChecker");
  // Checker space is 2u, 2v, and the parity of the two floors picks the colour. u = -0.25 gives
  // floor(-0.5) = -1, which is odd next to v's 0, so black. An edge belongs to the upper square: u
  // = 0.5 gives exactly 1. The row with w = 7.3 shows that w plays no part.
  const struct {
    float u, v, w;
    bool white;
  } points[] = {{0.25f, 0.25f, 0, true},  {0.75f, 0.25f, 0, false}, {0.75f, 0.75f, 0, true}, {-0.25f, 0.25f, 0, false},
                {0.5f, 0.25f, 0, false},  {0.25f, 0.5f, 0, false},  {0.25f, 0.25f, 7.3f, true}, {-0.25f, -0.25f, 0, true}};
  for (const auto &p : points) {
    const AColor r = at(c, p.u, p.v, p.w);
    // The unset black is transparent.
    if (p.white)
      expectColor(r, 1, 1, 1, 1, 0, "white");
    else
      expectColor(r, 0, 0, 0, 0, 0, "black");
  }
  AColor lo, hi;
  bounds(c, lo, hi);
  expectColor(lo, 0, 0, 0, 0, 0, "lower bound: the same unset black");
  expectColor(hi, 1, 1, 1, 1, 0, "upper bound");

  kit.setAColor(c, "white_color", AColor(0.8f, 0.6f, 0.4f, 1));
  kit.setAColor(c, "black_color", AColor(0.2f, 0.1f, 0.0f, 1));
  kit.setFloat(c, "contrast", 0.0f);
  // Contrast scales the distance from the mean of the two colours. At 0 both squares show the
  // mean, in red (0.8 + 0.2) / 2 = 0.5. At 2 white's red becomes 0.5 + 2 * 0.3 = 1.1, so the
  // result is not clamped to 1.
  expectColor(at(c, 0.25f, 0.25f), 0.5f, 0.35f, 0.2f, 1, 1e-6f, "contrast 0");
  expectColor(at(c, 0.75f, 0.25f), 0.5f, 0.35f, 0.2f, 1, 1e-6f, "contrast 0");
  kit.setFloat(c, "contrast", 2.0f);
  expectColor(at(c, 0.25f, 0.25f), 1.1f, 0.85f, 0.6f, 1, 1e-6f, "contrast 2");
  bounds(c, lo, hi);
  expectColor(lo, 0.2f, 0.1f, 0.0f, 1, 0, "lower");
  expectColor(hi, 0.8f, 0.6f, 0.4f, 1, 0, "upper");
}

TEST_F(Procedural, CheckerBoxFilterIsTheExactWhiteFraction) {
  LumoPluginInterface *c = make("TexChecker");
  // Footprint (1, 1): one whole 2 x 2 block anywhere.
  for (float u : {0.1f, 0.37f, -2.6f})
    EXPECT_NEAR(over(c, u, 0.3f, 1, 1).color.r, 0.5f, 1e-6f) << u;
  // A box inside one square gives that square exactly.
  expectColor(over(c, 0.25f, 0.25f, 0.1f, 0.1f), 1, 1, 1, 1, 0, "inside white");
  expectColor(over(c, 0.75f, 0.25f, 0.1f, 0.1f), 0, 0, 0, 0, 0, "inside black");
  // A degenerate box is the point sample.
  expectColor(over(c, 0.75f, 0.25f, 0.5f, 0), 0, 0, 0, 0, 0, "degenerate");
  // Boxes at random against the exact area (checker space is 2 u, 2 v; the
  // sizes are half widths there).
  Rand15 rng(9);
  // Maps a draw of 0 to lo and one of 32767 to hi. The fixed seed gives the same boxes on every
  // run.
  auto r = [&](double lo, double hi) { return lo + (hi - lo) * rng.next() / 32767.0; };
  for (int i = 0; i < 200; ++i) {
    // The values are rounded to float before the expected area is computed, so both sides work on
    // the same box. Sizes start at 0.01, which keeps the degenerate case out and the division by
    // the box area 4 du dv well away from zero.
    const float u = float(r(-3, 3)), v = float(r(-3, 3)), du = float(r(0.01, 2)), dv = float(r(0.01, 2));
    const double s = 2.0 * u, t = 2.0 * v;
    const double expected = exactWhite(s - du, s + du, t - dv, t + dv) / (4.0 * du * dv);
    EXPECT_NEAR(over(c, u, v, du, dv).color.r, expected, 1e-5) << u << " " << v << " " << du << " " << dv;
    // Negative sizes as their absolute values.
    EXPECT_NEAR(over(c, u, v, -du, dv).color.r, expected, 1e-5);
    EXPECT_NEAR(over(c, u, v, -du, -dv).color.r, expected, 1e-5);
  }
}

// ---------------------------------------------------------------------------
// Grid, cloth, bulge, blend

TEST_F(Procedural, GridLinesAndTheirBoxFilter) {
  // The default lines are 0.1 wide and centred on the whole numbers, so they reach 0.05 to either
  // side: 0.02, 0.97 and -0.02 all lie on a line. White lines on black fill make the red channel
  // the fraction covered by lines.
  LumoPluginInterface *g = make("TexGrid");
  expectColor(at(g, 0.5f, 0.5f), 0, 0, 0, 1, 0, "fill");
  for (const Vector &p : {Vector(0.02f, 0.5f, 0), Vector(0.5f, 0.97f, 0), Vector(-0.02f, 0.5f, 0), Vector(0.5f, 0.02f, 0)})
    expectColor(at(g, p.x, p.y), 1, 1, 1, 1, 0, "line");
  // A whole period in both directions: (1 - 0.1)(1 - 0.1) of fill.
  for (float u : {0.0f, 0.3f, 5.7f})
    EXPECT_NEAR(over(g, u, 0.45f, 1, 1).color.r, 1 - 0.81f, 1e-5f) << u;
  expectColor(over(g, 0.5f, 0.5f, 1e-7f, 1e-7f), 0, 0, 0, 1, 0, "tiny footprint");
  // Half a cell centred on a line: the line takes 0.1 of the 0.5 along u.
  EXPECT_NEAR(over(g, 0.0f, 0.5f, 0.5f, 0.2f).color.r, 0.1f / 0.5f, 1e-5f);
  kit.setAColor(g, "line_color", AColor(0.2f, 0.4f, 0.6f, 0.5f));
  kit.setAColor(g, "fill_color", AColor(0.9f, 0.9f, 0.9f, 1));
  AColor lo, hi;
  bounds(g, lo, hi);
  expectColor(lo, 0.2f, 0.4f, 0.6f, 0.5f, 0, "lower");
  expectColor(hi, 0.9f, 0.9f, 0.9f, 1, 0, "upper");
  // At zero width even u = v = 0, the very centre of both lines, shows the fill.
  kit.setFloat(g, "u_width", 0);
  kit.setFloat(g, "v_width", 0);
  for (float u : {0.0f, 0.5f, 0.999f}) expectColor(at(g, u, u), 0.9f, 0.9f, 0.9f, 1, 0, "no lines");
  // A width above the period covers the whole cell. v_width is still 0, so the u lines alone do
  // this.
  kit.setFloat(g, "u_width", 1.2f);
  for (float u : {0.0f, 0.5f, 0.999f}) expectColor(at(g, u, 0.5f), 0.2f, 0.4f, 0.6f, 0.5f, 0, "all line");
}

TEST_F(Procedural, ClothWeave) {
  LumoPluginInterface *c = make("TexCloth");
  expectColor(at(c, 0.1f, 0.5f), 0.51986f, 0.51986f, 0.51986f, 1, 1e-5f, "default u thread");
  expectColor(at(c, 0.4f, 0.5f), 0, 0, 0, 1, 0, "gap");
  expectColor(at(c, -0.9f, 1.5f), 0.51986f, 0.51986f, 0.51986f, 1, 1e-5f, "period 1, negative wraps");
  kit.setFloat(c, "u_width", 0.6f);
  kit.setFloat(c, "v_width", 0.4f);
  kit.setAColor(c, "gap_color", AColor(0.1f, 0.1f, 0.1f, 1));
  kit.setAColor(c, "u_color", AColor(0.9f, 0.2f, 0.2f, 1));
  kit.setAColor(c, "v_color", AColor(0.2f, 0.2f, 0.9f, 1));
  // Each expected colour is the gap colour moved towards one thread colour by a single factor.
  // Here the v thread shows with factor 0.8443: blue is 0.1 + 0.8 * 0.8443 = 0.77545 and red 0.1 +
  // 0.1 * 0.8443 = 0.18443. The next two points show the u thread, with factors 0.3608 and 0.9428.
  expectColor(at(c, 0.1f, 0.05f), 0.18443f, 0.18443f, 0.77545f, 1, 1e-5f, "(0.1, 0.05)");
  expectColor(at(c, 0.1f, 0.3f), 0.38864f, 0.13608f, 0.13608f, 1, 1e-5f, "(0.1, 0.3)");
  expectColor(at(c, 0.6f, 0.1f), 0.85425f, 0.19428f, 0.19428f, 1, 1e-5f, "(0.6, 0.1)");
  expectColor(at(c, 0.4f, 0.5f), 0.1f, 0.1f, 0.1f, 1, 0, "gap");
  // No u threads: only v threads and the gap.
  kit.setFloat(c, "u_width", 0.0f);
  expectColor(at(c, 0.1f, 0.3f), 0.1f, 0.1f, 0.1f, 1, 0, "u threads gone");
  AColor lo, hi;
  // The bounds are taken per channel over the gap and both thread colours, whatever the widths:
  // red 0.9 in the upper bound comes from u_color although u_width is 0 at this point.
  bounds(c, lo, hi);
  expectColor(lo, 0.1f, 0.1f, 0.1f, 1, 0, "lower");
  expectColor(hi, 0.9f, 0.2f, 0.9f, 1, 0, "upper");
  // Brightness spread 1 where the noise is 1 would give the gap colour; the
  // result always lies between each thread colour and the gap.
  kit.setFloat(c, "u_width", 0.6f);
  kit.setFloat(c, "bright_spread", 1.0f);
  // Only a range is checked, as the noise value at this point is not pinned down. The upper limit
  // is the red found here without spread, so the spread may only darken the thread towards the
  // gap.
  const AColor spread = at(c, 0.1f, 0.3f);
  EXPECT_GE(spread.color.r, 0.1f - 1e-6f);
  EXPECT_LE(spread.color.r, 0.38864f + 1e-5f);
}

TEST_F(Procedural, BulgeProfile) {
  LumoPluginInterface *b = make("TexBulge");
  expectColor(at(b, 0.5f, 0.5f), 1, 1, 1, 1, 1e-6f, "centre");
  // The borders take 0.05 at each side and the profile spans the remaining 0.9. u = 0.25 becomes x
  // = 0.2 / 0.9 = 2/9, and 4x(1 - x) = 56/81 = 0.691358; v = 0.5 contributes a factor of 1.
  expectColor(at(b, 0.25f, 0.5f), 0.691358f, 0.691358f, 0.691358f, 1, 1e-5f, "quarter");
  expectColor(at(b, -0.5f, 0.5f), 1, 1, 1, 1, 1e-6f, "negative wraps");
  for (const Vector &p : {Vector(0.04f, 0.5f, 0), Vector(0.5f, 0.97f, 0)})
    expectColor(at(b, p.x, p.y), 0, 0, 0, 1, 0, "border");
  kit.setFloat(b, "u_width", 0);
  kit.setFloat(b, "v_width", 0);
  const float fu = 0.2f, fv = 0.7f;
  // Product of the two parabolas 4f(1 - f), each 1 at the centre of the cell; without borders no
  // remapping is needed. For 0.2 and 0.7 it gives 0.5376.
  const float m = 16 * fu * fv * (1 - fu) * (1 - fv);
  expectColor(at(b, fu, fv), m, m, m, 1, 1e-5f, "no borders");
  kit.setFloat(b, "u_width", 1.0f);
  expectColor(at(b, 0.5f, 0.5f), 0, 0, 0, 1, 0, "all border");
}

// ---------------------------------------------------------------------------
// Ramp

class Ramp : public Procedural {
 protected:
  // The lists are set after make() has already run renderBegin. They still take effect because
  // at() and bounds() begin a frame before they query the texture. An entry without a partner in
  // the other list makes no stop.
  LumoPluginInterface *ramp(const std::vector<float> &positions, const std::vector<AColor> &colors) {
    LumoPluginInterface *r = make("TexRamp");
    auto *p = new TestList("positions");
    p->floats = positions;
    auto *c = new TestList("colors");
    c->colors = colors;
    kit.setParam(r, p);
    kit.setParam(r, c);
    return r;
  }
};

TEST_F(Ramp, StopsAreSortedAndInterpolated) {
  const AColor red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 0.5f);
  // Three colours, two positions: two stops.
  LumoPluginInterface *two = ramp({0.2f, 0.8f}, {red, green, blue});
  expectColor(at(two, 0, 0.5f), 0.5f, 0.5f, 0, 1, 1e-6f, "midway, linear in v");
  expectColor(at(two, 0, 0.95f), 0, 1, 0, 1, 0, "above the last stop");
  // Positions 0.8, 0.2, 0.5 are used in the order 0.2, 0.5, 0.8.
  LumoPluginInterface *r = ramp({0.8f, 0.2f, 0.5f}, {red, green, blue});
  // Sorted, the stops are green at 0.2, blue at 0.5 and red at 0.8, and v = 0.35 lies halfway from
  // green to blue. Mode 0 holds the lower stop and mode 1 is linear. Mode 2 gives blue a weight of
  // 0.25 and mode 3 one of 0.75, so alpha is 1 - 0.5 * 0.25 = 0.875 and 0.625. Modes 4 and 5 meet
  // the linear result at this midpoint, and values outside the range give an empty colour.
  const struct {
    int interpolation;
    float v;
    AColor expected;
  } cases[] = {{1, 0.1f, green},
               {1, 0.35f, AColor(0, 0.5f, 0.5f, 0.75f)},
               {1, 0.65f, AColor(0.5f, 0, 0.5f, 0.75f)},
               {1, 0.9f, red},
               {0, 0.45f, green},
               {0, 0.2f, green},
               {2, 0.35f, AColor(0, 0.75f, 0.25f, 0.875f)},
               {3, 0.35f, AColor(0, 0.25f, 0.75f, 0.625f)},
               {4, 0.35f, AColor(0, 0.5f, 0.5f, 0.75f)},
               {5, 0.35f, AColor(0, 0.5f, 0.5f, 0.75f)},
               {7, 0.35f, AColor(0, 0, 0, 0)},
               {-2, 0.35f, AColor(0, 0, 0, 0)}};
  for (const auto &c : cases) {
    kit.setInt(r, "interpolation", c.interpolation);
    expectColor(at(r, 0.3f, c.v), c.expected.color.r, c.expected.color.g, c.expected.color.b, c.expected.alpha, 1e-5f,
                "interpolation " + std::to_string(c.interpolation) + " at " + std::to_string(c.v));
  }
  // Four corners takes the stops as given.
  kit.setInt(r, "interpolation", 1);
  // The table's last row left interpolation at -2, hence the reset to linear just before. Red at
  // corner 0 tells the given order from the sorted one, which would put green there.
  kit.setInt(r, "type", 7);
  expectColor(at(r, 0, 0), 1, 0, 0, 1, 1e-6f, "corner 0 is the first stop given");
  expectColor(at(r, 1, 0), 0, 1, 0, 1, 1e-6f, "corner 1");
  expectColor(at(r, 0, 1), 0, 0, 1, 0.5f, 1e-6f, "corner 2");
  // Types outside the table are empty.
  for (int type : {9, -1}) {
    kit.setInt(r, "type", type);
    expectColor(at(r, 0.3f, 0.3f), 0, 0, 0, 0, 0, "type " + std::to_string(type));
  }
}

TEST_F(Ramp, CoordinatesWrapAndShapesFollowTheirFormulas) {
  // A ramp from black at 0 to white at 1 turns the red channel into the ramp coordinate itself, so
  // the checks below read the shape formulas directly.
  LumoPluginInterface *r = ramp({0.0f, 1.0f}, {AColor(0, 0, 0, 1), AColor(1, 1, 1, 1)});
  kit.setInt(r, "type", 1);  // U: the colour is u
  // Exactly 1.0 stays 1.0 instead of wrapping to 0, so the last stop can be reached. Negative
  // values wrap upwards: -0.25 becomes 0.75.
  const struct {
    float u, expected;
  } wraps[] = {{1.3f, 0.3f}, {1.0f, 1.0f}, {-0.25f, 0.75f}, {0.4f, 0.4f}};
  for (const auto &w : wraps) EXPECT_NEAR(at(r, w.u, 0.5f).color.r, w.expected, 1e-5f) << w.u;
  // Type 2 averages u and v: (0.2 + 0.7) / 2 = 0.45. Type 3 is the angle around the centre as a
  // part of a turn. Type 4 is the distance from the centre times sqrt(2), which makes the corners
  // 1. With a = 2|u - 0.5| and b = 2|v - 0.5|, type 5 is the larger of the two, max(0.6, 0.2) =
  // 0.6, type 6 their product and type 8 their mean.
  const struct {
    int type;
    float u, v, expected;
  } shapes[] = {{0, 0.2f, 0.7f, 0.7f},
                {2, 0.2f, 0.7f, 0.45f},
                {3, 0.5f, 0.9f, 0.5f},
                {3, 0.9f, 0.5f, 0.75f},
                {4, 0.5f, 0.8f, std::sqrt(0.09f * 2)},
                {5, 0.2f, 0.6f, 0.6f},
                {6, 0.25f, 0.9f, 0.5f * 0.8f},
                {8, 0.25f, 0.9f, (0.5f + 0.8f) / 2}};
  for (const auto &s : shapes) {
    kit.setInt(r, "type", s.type);
    EXPECT_NEAR(at(r, s.u, s.v).color.r, s.expected, 1e-5f) << "type " << s.type;
  }
  // The loop ends on type 8, so the type goes back to U before the wave is tested.
  kit.setInt(r, "type", 1);
  kit.setFloat(r, "u_wave", 0.1f);
  EXPECT_NEAR(at(r, 0.4f, 0.25f).color.r, 0.3f, 1e-5f);  // u - 0.1 sin(2 pi 0.25)
}

TEST_F(Ramp, BoundsTakeEveryStop) {
  // Neither stop is the smaller in all channels, so each bound has to mix them: the lower one
  // takes red 0.2 from the first stop and green 0.3 from the second.
  LumoPluginInterface *r = ramp({0.2f, 0.6f}, {AColor(0.2f, 0.5f, 0.1f, 1), AColor(0.9f, 0.3f, 0.4f, 0.5f)});
  AColor lo, hi;
  bounds(r, lo, hi);
  expectColor(lo, 0.2f, 0.3f, 0.1f, 0.5f, 0, "lower");
  expectColor(hi, 0.9f, 0.5f, 0.4f, 1, 0, "upper");
  // With neither list set the ramp has no stops, and both the bounds and the colour come out as
  // zero, alpha included.
  LumoPluginInterface *empty = make("TexRamp");
  bounds(empty, lo, hi);
  expectColor(lo, 0, 0, 0, 0, 0, "no stops");
  expectColor(at(empty, 0.5f, 0.5f), 0, 0, 0, 0, 0, "no stops");
  // HSV noise keeps the channels in [0, 1] and the bounds say so.
  kit.setFloat(r, "hue_noise_amount", 0.5f);
  kit.setFloat(r, "value_noise_amount", 0.5f);
  bounds(r, lo, hi);
  // Samples u from 0 to 0.98 under the parameters the bounds were taken with. Only the three
  // colour channels are compared, not alpha.
  for (int i = 0; i < 50; ++i) {
    const AColor c = at(r, 0.02f * i, 0.5f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(c.color[k], lo.color[k]);
      EXPECT_LE(c.color[k], hi.color[k]);
    }
  }
}

TEST_F(Procedural, BlendMixesLinearly) {
  // Created through the kit, not make(): the blend is tested without a uvw generator and without
  // renderBegin, and needs only frameBegin after a parameter change.
  LumoPluginInterface *b = kit.create("TexBlend");
  kit.setAColor(b, "color_a", AColor(0.2f, 0.4f, 0.6f, 1.0f));
  kit.setAColor(b, "color_b", AColor(1.0f, 0.0f, 0.5f, 0.5f));
  auto tex = static_cast<TextureInterface *>(Kit::pluginOf(b)->getInterface(EXT_TEXTURE));
  // The result is (1 - t) a + t b, alpha included. At t = 0.3 red is 0.7 * 0.2 + 0.3 * 1 = 0.44
  // and alpha 0.7 + 0.15 = 0.85.
  const struct {
    float t;
    AColor expected;
  } cases[] = {{0.0f, AColor(0.2f, 0.4f, 0.6f, 1.0f)},
               {0.3f, AColor(0.44f, 0.28f, 0.57f, 0.85f)},
               {1.0f, AColor(1.0f, 0.0f, 0.5f, 0.5f)}};
  for (const auto &c : cases) {
    kit.setFloat(b, "blend_amount", c.t);
    b->frameBegin(nullptr);
    expectColor(tex->getTexColor(rc), c.expected.color.r, c.expected.color.g, c.expected.color.b, c.expected.alpha,
                1e-6f, "blend");
  }
  AColor lo, hi;
  // The loop leaves blend_amount at 1, so the lower bound is color_b itself: the bounds follow the
  // current amount and do not span both inputs.
  tex->getTexColorBounds(&lo, &hi);
  expectColor(lo, 1.0f, 0.0f, 0.5f, 0.5f, 0, "lower at t = 1");
  // Amounts above 1 are not clamped. At t = 2 the result is 2b - a, so red is 2 - 0.2 = 1.8 and
  // green 0 - 0.4 = -0.4.
  kit.setFloat(b, "blend_amount", 2.0f);
  b->frameBegin(nullptr);
  tex->getTexColorBounds(&lo, &hi);
  expectColor(hi, 1.8f, -0.4f, 0.4f, 0.0f, 1e-6f, "extrapolated");
}

}  // namespace
