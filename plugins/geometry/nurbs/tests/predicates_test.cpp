// Predicates of the parameter plane.
#include "nurbs/predicates.h"

#include <gtest/gtest.h>

using namespace LmUtils;

TEST(PlanePredicates, OrientationSegmentsAndCoincidence) {
  // The base has length 1 along x, so the cross product is simply the third point's y: 5e-13 gives
  // 0, while 1e-12 already gives 1.
  EXPECT_EQ(orientation2D({0, 0}, {1, 0}, {0.5, 5e-13}), 0);
  EXPECT_EQ(orientation2D({0, 0}, {1, 0}, {0, 1}), 1);
  EXPECT_EQ(orientation2D({0, 0}, {1, 0}, {0, -1}), -1);
  EXPECT_EQ(orientation2D({0, 0}, {1, 0}, {0, 1e-12}), 1); // the band is open
  EXPECT_EQ(toleranceSign(-1e-12), -1);
  EXPECT_EQ(toleranceSign(-9e-13), 0);

  EXPECT_TRUE(pointOnSegment({0, 0}, {2, 0}, {1, 0}));
  // Both ends are excluded, as are points past the end or off the line.
  for (ParamPoint r : {ParamPoint{0, 0}, ParamPoint{2, 0}, ParamPoint{3, 0}, ParamPoint{1, 1e-3}})
    EXPECT_FALSE(pointOnSegment({0, 0}, {2, 0}, r)) << r.x << " " << r.y;
  EXPECT_FALSE(pointOnSegment({1, 1}, {1, 1}, {1, 1}));
  EXPECT_FALSE(pointOnSegment({0, 0}, {1e-7, 0}, {0.5e-7, 0})); // shorter than 1e-6

  EXPECT_TRUE(segmentsCross({0, 0}, {2, 0}, {1, -1}, {1, 1}));
  EXPECT_FALSE(segmentsCross({0, 0}, {2, 0}, {1, 0}, {1, 1}));  // touching
  EXPECT_FALSE(segmentsCross({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear
  EXPECT_FALSE(segmentsCross({0, 0}, {2, 0}, {0, 1}, {2, 1}));  // parallel
  EXPECT_FALSE(segmentsCross({0, 0}, {2, 0}, {3, -1}, {3, 1})); // beyond the end

  EXPECT_FALSE(pointsCoincide({0, 0}, {1e-12, 0}));
  EXPECT_TRUE(pointsCoincide({0, 0}, {5e-13, -5e-13}));
}

TEST(PlanePredicates, VertexCrossingAndLineIntersection) {
  // The corner at A opens upward between the arms to B and C, so (0, 1) lies inside and (0, -1)
  // outside; the result is true when exactly one of the two points is inside.
  const ParamPoint A{0, 0}, B{-1, 1}, C{1, 1};
  EXPECT_TRUE(vertexCrossingTest(A, B, C, {0, 1}, {0, -1}));   // one inside the corner
  EXPECT_FALSE(vertexCrossingTest(A, B, C, {0, 1}, {0, 2}));   // both inside
  EXPECT_FALSE(vertexCrossingTest(A, B, C, {-1, 1}, {0, -1})); // on the line towards B counts as outside
  EXPECT_FALSE(vertexCrossingTest(A, B, C, {0, -2}, {0, -1})); // neither

  // The sentinel (7, 7) shows that parallel lines leave the output untouched; it is set again
  // below because the first call overwrites it.
  ParamPoint out{7, 7};
  EXPECT_TRUE(lineIntersection2D({0, 0}, {1, 0}, {2, -1}, {2, 1}, out));
  EXPECT_DOUBLE_EQ(out.x, 2);
  EXPECT_DOUBLE_EQ(out.y, 0);
  out = {7, 7};
  EXPECT_FALSE(lineIntersection2D({0, 0}, {1, 0}, {0, 1}, {1, 1}, out));
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 7);
}

TEST(PlanePredicates, LoopsAndAreas) {
  const PointLoop square{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // Points on an edge or corner count as inside, but 1e-9 below the edge is already outside.
  struct Case {
    ParamPoint p;
    bool inside;
  } cases[] = {{{0.5, 0.5}, true}, {{1.5, 0.5}, false}, {{0, 0.5}, true}, {{1, 1}, true},
               {{0.5, -1e-9}, false}, {{-0.5, 2}, false}, {{0.999, 0.001}, true}};
  for (const Case &c : cases)
    EXPECT_EQ(pointInLoop(square, c.p), c.inside) << c.p.x << " " << c.p.y;
  EXPECT_FALSE(pointInLoop({}, {0, 0}));
  EXPECT_TRUE(pointInLoop({{2, 3}}, {2, 3}));
  EXPECT_FALSE(pointInLoop({{2, 3}}, {2, 3.5}));

  EXPECT_EQ(polygonArea2({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 2.0);
  EXPECT_EQ(polygonArea2({{0, 1}, {1, 1}, {1, 0}, {0, 0}}), -2.0);
  EXPECT_EQ(polygonArea2({}), 0.0);
  EXPECT_EQ(polygonArea2({{1, 2}}), 0.0);
  // The two terms cancel: 1 * 5 - 3 * 2 = -1 and 3 * 2 - 1 * 5 = 1.
  EXPECT_EQ(polygonArea2({{1, 2}, {3, 5}}), 0.0);
}
