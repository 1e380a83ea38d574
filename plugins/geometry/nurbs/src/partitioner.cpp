/*
 * Turns trim regions into closed point loops with a uniform winding, outer loops and holes alike,
 * for the partition tree to classify its nodes against. Entry i of holeIndices lists the positions
 * in holes that belong to outer loop i.
 */
#include "nurbs/partitioner.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

void NurbsPartitioner::buildTrimLoops(const std::vector<TrimRegion> &regions, FlatnessEvaluator &trimEvaluator,
                                      double tolerance) {
  outerLoops.clear();
  holes.clear();
  holeIndices.clear();
  // Trim x follows v and trim y follows u, so the bounds are swapped here.
  const double xMin = vMin, yMin = uMin, xMax = vMax, yMax = uMax;
  // The single-precision 1e-12, widened.
  const double holeThreshold = double(1e-12f);
  for (const TrimRegion &region : regions) {
    PointLoop outer = region.tessellateOuterCurve(xMin, yMin, xMax, yMax, trimEvaluator, tolerance);
    const double outerArea = polygonArea2(outer);
    if (outerArea > 0 || std::isnan(outerArea))
      std::reverse(outer.begin(), outer.end());
    outerLoops.push_back(std::move(outer));
    holeIndices.emplace_back();
    for (size_t j = 0; j < region.innerCurves.size(); ++j) {
      PointLoop hole = region.tessellateInnerCurve(j, xMin, yMin, xMax, yMax, trimEvaluator, tolerance);
      const double a = polygonArea2(hole);
      // The negated test also drops a hole whose area is NaN, whereas such an outer loop is kept.
      if (!(std::fabs(a) > holeThreshold))
        continue;
      if (a > 0)
        std::reverse(hole.begin(), hole.end());
      holeIndices.back().push_back(int(holes.size()));
      holes.push_back(std::move(hole));
    }
  }
  hasTrims = !regions.empty();
}

} // namespace LmUtils
