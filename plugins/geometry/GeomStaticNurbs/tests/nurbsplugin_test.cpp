// The NURBS plug-ins' rows and parameter reads: the curve's exchanged
// components and its degree at time 0, the region's holes and skipped
// elements, and the surface's compile step (grid checks with "Mistake in
// NURBS.\n", knots, trims, scalars and bound rows).
#include <gtest/gtest.h>

#include "nurbstest.h"

using namespace LmUtils;
using namespace NurbsTest;

namespace {

// The row number becomes y and the column number x, so grid(3, 4) has three rows of four points
// and its [1][2] is (2, 1, 0).
std::vector<std::vector<Vector>> grid(int rows, int cols) {
  std::vector<std::vector<Vector>> g(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) g[size_t(r)].push_back(Vector(float(c), float(r), 0.0f));
  return g;
}

// Each size makes its own row of unit weights, so the rows may differ in length: ones({4, 3, 4})
// has a short middle row.
std::vector<std::vector<float>> ones(std::vector<int> sizes) {
  std::vector<std::vector<float>> w;
  for (int n : sizes) w.emplace_back(size_t(n), 1.0f);
  return w;
}

TEST(NurbsPlugins, CurveExchangesItsFirstTwoComponentsAndReadsTheDegreeAtTimeZero) {
  Types types;
  Scene scene(types);
  NURBSCurvePlugin *c = scene.make(types.curve);
  ValueParam *degree = scene.value(c, "degree", 2);
  ListParam *cvs = scene.list(c, "cvs", false);
  cvs->vectors = {{Vector(1, 2, 3), Vector(4, 5, 6)}};
  ListParam *k = scene.list(c, "knotVector", false);
  k->floats = {{0, 0, 1, 1}};
  // The time is deliberately not zero: the parameter records the times it is read at, and the
  // single 0.0 checked below shows that the degree ignores the update time.
  c->update(0.75);
  ASSERT_EQ(c->cvs.size(), 2u);
  // x and y change places while z stays: (1, 2, 3) is held as (2, 1, 3), and (4, 5, 6) starts with
  // 5.
  EXPECT_EQ(c->cvs[0].x, 2.0f);
  EXPECT_EQ(c->cvs[0].y, 1.0f);
  EXPECT_EQ(c->cvs[0].z, 3.0f);
  EXPECT_EQ(c->cvs[1].x, 5.0f);
  EXPECT_EQ(c->degree, 2);
  ASSERT_EQ(degree->times.size(), 1u);
  EXPECT_EQ(degree->times[0], 0.0);
  EXPECT_EQ(c->knots, (std::vector<double>{0, 0, 1, 1}));
  // The curve's own id and the plug-in id give the same part; the region's
  // id does not.
  EXPECT_EQ(c->getInterface(EXT_NURBS_CURVE), c->getInterface(EXT_LUMO_PLUGIN));
  EXPECT_EQ(c->getInterface(EXT_NURBS_TRIMMING_REGION), nullptr);
  EXPECT_EQ(c->getInterface(EXT_NURBS_CURVE)->getInterfaceID(), EXT_NURBS_CURVE);
  // The part reports the curve's id but the general plug-in name, so the name can't be used to
  // tell a curve from another plug-in.
  EXPECT_STREQ(c->getInterface(EXT_NURBS_CURVE)->getInterfaceName(), "EXT_LUMO_PLUGIN");
}

TEST(NurbsPlugins, RegionKeepsEmptyHolesAndSkipsWhatIsNotACurve) {
  Types types;
  Scene scene(types);
  NURBSCurvePlugin *a = scene.make(types.curve);
  NURBSCurvePlugin *b = scene.make(types.curve);
  NURBSTrimmingRegionPlugin *other = scene.make(types.region);
  NURBSTrimmingRegionPlugin *r = scene.make(types.region);
  ListParam *inner = scene.list(r, "innerCurves", true);
  // The first hole mixes a curve, a region and a null, of which only the curve may remain. The
  // second has no elements, yet must still count as a hole.
  inner->plugins = {{static_cast<Plugin *>(a), static_cast<Plugin *>(other), nullptr}, {}};
  ListParam *outer = scene.list(r, "outerCurve", false);
  // b comes before a, against the order of creation, so the check below also proves that the list
  // order is kept.
  outer->plugins = {{static_cast<Plugin *>(b), static_cast<Plugin *>(a)}};
  r->update(0.0);
  ASSERT_EQ(r->innerLoops.size(), 2u);
  EXPECT_EQ(r->innerLoops[0], (std::vector<NURBSCurvePlugin *>{a}));
  EXPECT_TRUE(r->innerLoops[1].empty());
  EXPECT_EQ(r->outerCurves, (std::vector<NURBSCurvePlugin *>{b, a}));
  EXPECT_EQ(r->getInterface(EXT_NURBS_CURVE), nullptr);
  EXPECT_EQ(r->getInterface(EXT_NURBS_TRIMMING_REGION), r->getInterface(EXT_LUMO_PLUGIN));
}

// The grid check: rows of control points against rows of weights.
TEST(NurbsPlugins, CompileStepChecksTheGrid) {
  struct Case {
    const char *what;
    std::vector<std::vector<Vector>> cvs;
    std::vector<std::vector<float>> weights;
    bool accepted;
  };
  // Only the middle row loses a point, giving lengths 4, 3, 4. The weights of that case have the
  // same lengths, so it is the uneven grid itself that must be refused.
  std::vector<std::vector<Vector>> ragged = grid(3, 4);
  ragged[1].pop_back();
  const Case cases[] = {
      {"three rows of four", grid(3, 4), ones({4, 4, 4}), true},
      {"no rows at all", {}, {}, true},
      {"three rows against two", grid(3, 4), ones({4, 4}), false},
      {"a short second row", ragged, ones({4, 3, 4}), false},
      {"no weights", grid(3, 4), {}, false},
  };
  for (const Case &c : cases) {
    // A new scene for each case keeps rows and compiled grids from carrying over into the next
    // one.
    Types types;
    Scene scene(types);
    GeomStaticNURBS *s = scene.make(types.surface);
    scene.list(s, "cvs", true)->vectors = c.cvs;
    // With no weights the parameter is left out altogether, so that case covers an absent row, not
    // an empty list.
    if (!c.weights.empty()) scene.list(s, "weights", true)->floats = c.weights;
    testing::internal::CaptureStdout();
    s->compile(0.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.accepted ? "" : "Mistake in NURBS.\n") << c.what;
    // A refused grid leaves both lists empty, even when the control points alone were well formed.
    // The accepted case without rows also ends at zero, but prints nothing.
    EXPECT_EQ(s->cvs.size(), c.accepted ? c.cvs.size() : 0u) << c.what;
    EXPECT_EQ(s->weights.size(), c.accepted ? c.cvs.size() : 0u) << c.what;
  }
}

TEST(NurbsPlugins, CompileStepReadsKnotsTrimsAndScalars) {
  Types types;
  Scene scene(types);
  GeomStaticNURBS *s = scene.make(types.surface);
  scene.list(s, "uKnots", false)->floats = {{0, 0.5f, 1}};
  NURBSCurvePlugin *c = scene.make(types.curve);
  // The curve's fields are filled directly, with no parameters behind them. The 1.0 expected for x
  // below shows that the compile step copies the points as held and doesn't exchange the
  // components a second time.
  c->cvs = {Vector(1, 2, 3)};
  c->knots = {0, 1};
  c->degree = 1;
  NURBSTrimmingRegionPlugin *r = scene.make(types.region);
  r->outerCurves = {c};
  // One hole uses the same curve twice; both entries must survive, since the loop is expected to
  // have two curves.
  r->innerLoops = {{c, c}};
  // A curve in the trims list is no region: its record stays empty.
  scene.list(s, "trims", false)->plugins = {{static_cast<Plugin *>(c), static_cast<Plugin *>(r)}};
  scene.value(s, "uDegree", 0);
  scene.value(s, "flipNormals", 1);
  scene.value(s, "regularSubdiv", 1);
  scene.value(s, "maxSubdivDepth", 9);
  testing::internal::CaptureStdout();
  s->compile(0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The knots are given in single precision and held as doubles; 0, 0.5 and 1 are exact in both,
  // so plain equality works.
  EXPECT_EQ(s->uKnots, (std::vector<double>{0, 0.5, 1}));
  EXPECT_TRUE(s->vKnots.empty());
  // The skipped curve still takes up a place, which keeps the region at index 1 as in the
  // parameter's list.
  ASSERT_EQ(s->trims.size(), 2u);
  EXPECT_TRUE(s->trims[0].outerCurves.empty());
  EXPECT_TRUE(s->trims[0].innerLoops.empty());
  ASSERT_EQ(s->trims[1].outerCurves.size(), 1u);
  EXPECT_EQ(s->trims[1].outerCurves[0].cvs[0].x, 1.0f);
  EXPECT_EQ(s->trims[1].outerCurves[0].degree, 1);
  ASSERT_EQ(s->trims[1].innerLoops.size(), 1u);
  EXPECT_EQ(s->trims[1].innerLoops[0].size(), 2u);
  EXPECT_EQ(s->uDegree, 0);  // present, so not the default 3
  EXPECT_EQ(s->vDegree, 3);
  EXPECT_EQ(s->flipNormals, 1);
  EXPECT_TRUE(s->regularSubdiv);
  EXPECT_EQ(s->maxSubdivDepth, 9);
  // The f suffix matters: 0.01 has no exact binary form, so the single-precision default differs
  // from the double 0.01.
  EXPECT_EQ(s->flatnessCoef, 0.01f);
  // The bound rows are the core's: the compile step leaves them alone.
  s->regularUSteps = 3;
  s->compile(0.0);
  EXPECT_EQ(s->regularUSteps, 3);
  EXPECT_EQ(s->renderThreadCount, 0);  // before any render begin
}

}  // namespace
