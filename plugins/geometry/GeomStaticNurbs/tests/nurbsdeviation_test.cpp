// How far the adaptive tessellation of the bump patch (bumppatch.h) lies
// from the exact surface, in pixels of a 256 pixel wide image seen from the
// render test's camera: the figures of the parameter table of
// geomstaticnurbs.cpp. The partition measures the control net in pixels
// (flatnessCoef); the facets are checked here at their corners' middles and
// centres against the test's own evaluation of the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bumppatch.h"
#include "nurbs/partitioner.h"

using namespace LmUtils;

namespace {

struct Collect : TriCallback {
  std::vector<ParamPoint> corners;
  void addTriangle(const ParamPoint *a, const ParamPoint *b, const ParamPoint *c) override {
    corners.insert(corners.end(), {*a, *b, *c});
  }
};

struct Leaves : PartitionCallback {
  std::vector<PartitionNode *> leaves;
  void visitLeaf(PartitionNode *n) override { leaves.push_back(n); }
};

struct Deviation {
  double worstPixels = 0;
  int triangles = 0;
};

// The partition of the patch at a depth and flatness, every leaf
// tessellated; the worst distance of a facet from the surface (at its
// edges' middles and its centre), as an angle from the camera in pixels.
Deviation deviation(int depth, float flatness) {
  NurbsPartitioner p;
  EXPECT_TRUE(buildNurbsSurface(BumpPatch::input(), p.rootSurface()));
  PixelView view;
  view.cameraPosition = Vector(0.0f, -2.7f, 2.3f);
  view.fieldOfView = 44.0f * 3.14159265f / 180.0f;
  view.imageWidth = 256;
  ProjectedPixelLengthEvaluator pixels(&view);
  SurfaceEvaluator surface;
  p.rootSurface().buildEvaluator(surface);
  TrimsFlatnessEvaluator trims(surface, pixels);
  p.partition(depth, flatness, {}, &pixels, trims);
  Leaves leaves;
  p.visitLeaves(leaves);
  Collect tris;
  for (PartitionNode *leaf : leaves.leaves) p.tessellateDetached(leaf, &tris);
  Deviation d;
  d.triangles = int(tris.corners.size() / 3);
  const double weights[4][3] = {{0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {1 / 3.0, 1 / 3.0, 1 / 3.0}};
  for (size_t t = 0; t < tris.corners.size(); t += 3) {
    Vector corner[3], normal;
    for (int k = 0; k < 3; ++k) BumpPatch::evaluate(tris.corners[t + k].y, tris.corners[t + k].x, corner[k], normal);
    for (const auto &w : weights) {
      double u = 0, v = 0;
      Vector facet(0, 0, 0);
      for (int k = 0; k < 3; ++k) {
        u += w[k] * tris.corners[t + k].y;
        v += w[k] * tris.corners[t + k].x;
        facet += corner[k] * float(w[k]);
      }
      Vector exact;
      BumpPatch::evaluate(u, v, exact, normal);
      const double angle = std::atan((exact - facet).length() / (exact - view.cameraPosition).length());
      d.worstPixels = std::max(d.worstPixels, view.imageWidth * angle / view.fieldOfView);
    }
  }
  return d;
}

// The registered defaults stop at 32 pieces, many pixels off; at depth 16
// the flatness decides, and the facets come within the table's figures.
TEST(NurbsDeviation, FlatnessBoundsTheFacetsOnceTheDepthDoesNot) {
  const Deviation defaults = deviation(5, 0.01f);
  EXPECT_LE(defaults.triangles, 2 * 32);
  EXPECT_GT(defaults.worstPixels, 10.0);
  EXPECT_LT(defaults.worstPixels, 14.0);
  struct Row {
    float flatness;
    double worstPixels;  // the table's figure
  };
  const Row rows[] = {{1.0f, 4.0}, {0.25f, 1.0}, {0.1f, 0.6}, {0.01f, 0.12}};
  Deviation previous = defaults;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.flatness);
    const Deviation d = deviation(16, row.flatness);
    EXPECT_LT(d.worstPixels, row.worstPixels);
    EXPECT_LT(d.worstPixels, previous.worstPixels);
    EXPECT_GT(d.triangles, previous.triangles);
    previous = d;
  }
}

}  // namespace
