// Clipping of a parameter-plane polygon against one trim loop: the parts
// inside the loop (clipPolygonByLoop) or outside it
// (subtractLoopFromPolygon). Both outlines are closed point lists running
// clockwise; every appended polygon runs clockwise too. Results are only
// appended to `out`.
#pragma once
#include "nurbs/predicates.h"

#include <vector>

namespace LmUtils {

// What subtractLoopFromPolygon found.
enum ClipResult {
  kClipTraced = 0,         // the outlines cross: the traced pieces were appended
  kClipPolygonInside = 1,  // nothing crosses and the polygon lies in the loop: nothing appended
  kClipLoopInside = 2,     // nothing crosses and the loop lies in the polygon: nothing appended
  kClipDisjoint = 3,       // nothing crosses and neither contains the other: the polygon appended
};

// Appends the parts of the polygon inside the loop. Answers 0.
// A loop or polygon of fewer than three points bounds nothing: nothing is
// appended.
int clipPolygonByLoop(const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out);
// Appends the parts of the polygon outside the loop and answers a
// ClipResult. A loop of fewer than three points cuts nothing (the polygon
// is appended, kClipDisjoint); a polygon of fewer than three points gives
// nothing (kClipDisjoint).
int subtractLoopFromPolygon(const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out);

} // namespace LmUtils
