// Flatness evaluators, and trim loops of the fixture's circular hole sampled
// through the surface with them.
#include "nurbs/flatness.h"
#include "nurbs/partitioner.h"
#include "nurbsfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace LmUtils;

namespace {

// Checks how far a curve strays from its chord, measured as pixels on the image. The pixel measure
// divides the deviation by the camera's distance, takes the angle and scales it by image width
// over field of view. The trim measure first carries homogeneous parameter points onto the
// surface, then hands the three positions to the pixel measure. The last test feeds that trim
// measure to the partitioner and watches a sampled circle close in on its exact area as the
// tolerance drops.
const double kPi = 3.14159265358979323846;

double pixels(const PixelView &view, Vector a, Vector b, Vector m) {
  ProjectedPixelLengthEvaluator e(&view);
  return e.evaluate(&a, &b, &m);
}

// A fixture surface seen from above its middle, with the two evaluators.
struct SurfaceView {
  // Declaration order matters: members are initialised from top to bottom, and the two evaluators
  // at the end take the view and the surface evaluator declared before them.
  NurbsSurface surface;
  SurfaceEvaluator evaluator;
  PixelView view;
  ProjectedPixelLengthEvaluator projected{&view};
  TrimsFlatnessEvaluator trims{evaluator, projected};

  SurfaceView(const nurbsfixture::FixtureSurface &s, float height) {
    // A failed build is recorded without stopping the test, because the fatal ASSERT macros cannot
    // be used in a constructor.
    EXPECT_TRUE(buildNurbsSurface(s.input, surface));
    surface.buildEvaluator(evaluator);
    view.cameraPosition = Vector(0.5f, 0.5f, height);
    view.fieldOfView = 0.8f;
    view.imageWidth = 400;
  }
};

} // namespace

TEST(Flatness, ProjectedPixelLength) {
  PixelView view;
  view.cameraPosition = Vector(0, 0, -10);
  view.fieldOfView = 0.5f;
  view.imageWidth = 640;
  // D is the deviation from the chord and R the camera's distance to the foot point. The plain
  // case gives 640 * atan(0.5 / 10) / 0.5, about 63.9 pixels.
  const double R = 10, D = 0.5;
  struct Case {
    const char *what;
    Vector a, b, m, camera;
    double expected;
  } cases[] = {
      {"on the chord", {-1, 0, 0}, {1, 0, 0}, {0.3f, 0, 0}, {0, 0, -10}, 0.0},
      {"off the chord", {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}, {0, 0, -10}, 640 * std::atan(D / R) / 0.5},
      {"coincident ends: from their midpoint", {0, 0, 0}, {0, 2e-7f, 0}, {0, 0.5f, 0}, {0, 0, -10},
       640 * std::atan((0.5 - 1e-7) / R) / 0.5},
      {"foot beyond the end", {0, 0, 0}, {1, 0, 0}, {3, 0.5f, 0}, {3, 0, -10}, 640 * std::atan(D / R) / 0.5},
      {"camera on the foot point", {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, 640 * (kPi / 2) / 0.5},
      {"camera on the foot point, no deviation", {-1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0},
  };
  // The foot point is not clamped to the chord: with ends at x = 0 and 1 and m at x = 3, the
  // deviation stays 0.5, while the distance to the nearer end would be about 2.06.
  for (const Case &c : cases) {
    view.cameraPosition = c.camera;
    EXPECT_NEAR(pixels(view, c.a, c.b, c.m), c.expected, 1e-4 * (1 + c.expected)) << c.what;
  }
  // Linear in the image width, inverse in the field of view.
  view.cameraPosition = Vector(0, 0, -10);
  const double base = pixels(view, {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0});
  view.imageWidth = 1280;
  EXPECT_NEAR(pixels(view, {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}), 2 * base, 1e-9 * base);
  // Width and field of view have both doubled by now, so the result returns to the first value:
  // 1280 / 1.0 = 640 / 0.5.
  view.fieldOfView = 1.0f;
  EXPECT_NEAR(pixels(view, {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}), base, 1e-9 * base);
  // No field of view: finite.
  view.fieldOfView = 0;
  EXPECT_EQ(pixels(view, {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}), 0.0);
}

TEST(Flatness, TrimPointsAreMeasuredOnTheSurface) {
  const nurbsfixture::Fixture f = nurbsfixture::loadFixture(std::string(LUMO_TEST_DATA_DIR) + "/surfaces.txt");
  ASSERT_TRUE(f.error.empty()) << f.error;
  SurfaceView sv(f.surfaces.at("bilinear"), 4);
  ProjectedPixelLengthEvaluator &projected = sv.projected;
  TrimsFlatnessEvaluator &trims = sv.trims;
  // Homogeneous parameter points (x·w, y·w, w); the bilinear patch is
  // P(u, v) = (v, u, u v) with u = y, v = x.
  const Vector a(0.1f * 2, 0.2f * 2, 2), b(0.9f, 0.7f, 1), m(0.5f * 0.5f, 0.3f * 0.5f, 0.5f);
  auto P = [](double x, double y) { return Vector(float(x), float(y), float(x * y)); };
  Vector pa = P(0.1, 0.2), pb = P(0.9, 0.7), pm = P(0.5, 0.3);
  // The weights 2, 1 and 0.5 differ so that a missing division by w would show: a is stored as
  // (0.2, 0.4, 2) and stands for (0.1, 0.2).
  EXPECT_NEAR(trims.evaluate(&a, &b, &m), projected.evaluate(&pa, &pb, &pm), 1e-4);
  const Vector zero(0.5f, 0.5f, 0);
  // A weight of 0 has no parameter point to divide out, so the measure must be exactly 0 and not
  // NaN.
  EXPECT_EQ(trims.evaluate(&a, &b, &zero), 0.0);
  SurfaceEvaluator unbuilt;
  TrimsFlatnessEvaluator none(unbuilt, projected);
  EXPECT_EQ(none.evaluate(&a, &b, &m), 0.0);
}

TEST(Flatness, CircularHoleApproachesItsArea) {
  const nurbsfixture::Fixture f = nurbsfixture::loadFixture(std::string(LUMO_TEST_DATA_DIR) + "/surfaces.txt");
  ASSERT_TRUE(f.error.empty()) << f.error;
  const nurbsfixture::FixtureTrim *found = nurbsfixture::findTrim(f, "bilinear");
  ASSERT_TRUE(found);
  const nurbsfixture::FixtureTrim &trim = *found;
  SurfaceView sv(f.surfaces.at(trim.surface), 3);
  TrimsFlatnessEvaluator &trims = sv.trims;

  const std::vector<TrimRegion> regions{nurbsfixture::trimRegionOf(trim)};
  const double r = 0.25, exact = kPi * r * r;
  NurbsPartitioner partitioner; // domain [0, 1] in both directions
  // Start values that the first pass must beat: the whole hole covers only about 0.196, so its
  // error is below 1.
  double lastError = 1;
  size_t lastCount = 0;
  for (double tolerance : {4.0, 1.0, 0.25, 0.0625}) {
    // The same partitioner is used for each tolerance, so a build has to replace the earlier
    // loops; otherwise the hole count would grow past 1.
    partitioner.buildTrimLoops(regions, trims, tolerance);
    ASSERT_EQ(partitioner.holes.size(), 1u);
    const PointLoop &hole = partitioner.holes[0];
    for (const ParamPoint &p : hole)
      EXPECT_NEAR(std::hypot(p.x - 0.5, p.y - 0.5), r, 1e-6);
    EXPECT_LT(polygonArea2(hole), 0);
    const double error = exact - std::fabs(polygonArea2(hole)) / 2;
    EXPECT_GE(error, -1e-9) << tolerance; // an inscribed polygon
    EXPECT_LT(error, lastError) << tolerance;
    EXPECT_GT(hole.size(), lastCount) << tolerance;
    lastError = error;
    lastCount = hole.size();
  }
  // A sagitta of 1/16 pixel on a circle about 40 pixels across.
  EXPECT_LT(lastError, 2e-3 * exact);
  // The single trim region yields one outer loop, which covers nearly the whole unit domain.
  EXPECT_EQ(partitioner.outerLoops.size(), 1u);
  EXPECT_NEAR(std::fabs(polygonArea2(partitioner.outerLoops[0])) / 2, 1.0, 0.01);
}
