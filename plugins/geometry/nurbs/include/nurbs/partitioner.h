// The parameter-space partition of a NURBS surface. So far: its trim loops,
// built from the trimming regions, and the parameter domain they are cut to.
#pragma once
#include "nurbs/trimcurves.h"

#include <vector>

namespace LmUtils {

struct NurbsPartitioner {
  // Parameter domain: u (first direction) on y, v (second) on x.
  double uMin = 0, uMax = 1, vMin = 0, vMax = 1;
  // One loop per region (clockwise, possibly empty), the kept holes of all
  // regions (clockwise) and, per region, the positions of its holes.
  std::vector<PointLoop> outerLoops;
  std::vector<PointLoop> holes;
  std::vector<std::vector<int>> holeIndices;
  bool hasTrims = false;

  // Fills the loop lists from the regions (emptied first, so a second run
  // does not add the loops again). Outer loops are kept whatever their area;
  // a hole is kept when its twice-area exceeds the single-precision 1e-12.
  void buildTrimLoops(const std::vector<TrimRegion> &regions, FlatnessEvaluator &trimEvaluator, double tolerance);
};

} // namespace LmUtils
