// Ear clipping of a clockwise parameter-plane polygon.
#pragma once
#include "nurbs/predicates.h"

namespace LmUtils {

// Receiver of the triangles of the tessellation, three parameter points
// valid during the call.
class TriCallback {
public:
  virtual ~TriCallback() = default;
  virtual void addTriangle(const ParamPoint *a, const ParamPoint *b, const ParamPoint *c) {
    (void)a;
    (void)b;
    (void)c;
  }
};

// p inside the triangle a, b, c or on its boundary (tolerance 1e-12 on the
// cross products).
bool pointInTriangle(const ParamPoint &a, const ParamPoint &b, const ParamPoint &c, const ParamPoint &p);

// Cuts a polygon of n >= 3 points into exactly n - 2 triangles, each handed
// to the callback as tip, predecessor, successor (counter-clockwise for a
// clockwise polygon) as it is cut; fewer than three points or a null
// callback give nothing. Input that is not a simple clockwise polygon still
// gives n - 2 triangles, possibly of zero area or reversed.
void triangulatePolygon(const PointLoop &polygon, TriCallback *callback);

} // namespace LmUtils
