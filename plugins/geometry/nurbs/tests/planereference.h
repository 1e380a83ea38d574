// Independent references of the parameter-plane tests: the shoelace area
// and Sutherland–Hodgman clipping of a convex polygon by a rectangle.
#pragma once
#include "nurbs/predicates.h"

namespace planereference {

// Twice the signed area, positive counter-clockwise.
inline double shoelace2(const LmUtils::PointLoop &l) {
  double s = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    const LmUtils::ParamPoint &p = l[i], &q = l[(i + 1) % l.size()];
    s += p.x * q.y - q.x * p.y;
  }
  return s;
}

// The convex polygon clipped by the axis-aligned rectangle.
inline LmUtils::PointLoop clipConvexByRect(LmUtils::PointLoop poly, double x0, double y0, double x1, double y1) {
  using LmUtils::ParamPoint;
  auto clipEdge = [&](auto inside, auto cut) {
    LmUtils::PointLoop out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const ParamPoint &a = poly[i], &b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia)
        out.push_back(a);
      if (ia != ib)
        out.push_back(cut(a, b));
    }
    poly = out;
  };
  auto atX = [](double x) {
    return [x](const ParamPoint &a, const ParamPoint &b) {
      return ParamPoint{x, a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y)};
    };
  };
  auto atY = [](double y) {
    return [y](const ParamPoint &a, const ParamPoint &b) {
      return ParamPoint{a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x), y};
    };
  };
  clipEdge([&](const ParamPoint &p) { return p.x >= x0; }, atX(x0));
  clipEdge([&](const ParamPoint &p) { return p.x <= x1; }, atX(x1));
  clipEdge([&](const ParamPoint &p) { return p.y >= y0; }, atY(y0));
  clipEdge([&](const ParamPoint &p) { return p.y <= y1; }, atY(y1));
  return poly;
}

} // namespace planereference
