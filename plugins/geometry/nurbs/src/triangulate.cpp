/*
 * Splits a polygon into triangles by ear clipping. The corners not yet cut stay in a list and are
 * linked to their neighbours, so removing one closes the gap at once. Each cut yields one
 * triangle.
 */
#include "nurbs/triangulate.h"

#include <cstddef>
#include <vector>

namespace LmUtils {

namespace {

int crossSign(const ParamPoint &o, const ParamPoint &a, const ParamPoint &b) {
  return toleranceSign((a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x));
}

} // namespace

bool pointInTriangle(const ParamPoint &a, const ParamPoint &b, const ParamPoint &c, const ParamPoint &p) {
  const int s0 = crossSign(a, b, c);
  // Points on an edge count as inside, so a corner that only touches a candidate ear still blocks
  // it.
  for (int s : {crossSign(a, b, p), crossSign(b, c, p), crossSign(c, a, p)})
    if (s != 0 && s != s0)
      return false;
  return true;
}

void triangulatePolygon(const PointLoop &polygon, TriCallback *callback) {
  const int n = int(polygon.size());
  if (n < 3 || !callback)
    return;
  const size_t count = static_cast<size_t>(n);
  std::vector<int> remaining(count), prev(count), next(count);
  for (int i = 0; i < n; ++i) {
    remaining[size_t(i)] = i;
    prev[size_t(i)] = i == 0 ? n - 1 : i - 1;
    next[size_t(i)] = i == n - 1 ? 0 : i + 1;
  }
  const ParamPoint *P = polygon.data();
  for (int cut = 0; cut < n - 2; ++cut) {
    // If no ear is found, the first remaining corner is cut anyway. The loop thus ends with n - 2
    // triangles even for self-crossing outlines.
    size_t chosen = 0;
    for (size_t j = 0; j < remaining.size(); ++j) {
      const int w = remaining[j], a = prev[size_t(w)], c = next[size_t(w)];
      // Only clockwise turns can be ears, so the polygon must be clockwise.
      if (orientation2D(P[a], P[w], P[c]) != -1)
        continue;
      bool ear = true;
      for (int k : remaining)
        if (k != a && k != w && k != c && pointInTriangle(P[a], P[w], P[c], P[k])) {
          ear = false;
          break;
        }
      if (ear) {
        chosen = j;
        break;
      }
    }
    const int w = remaining[chosen], a = prev[size_t(w)], c = next[size_t(w)];
    callback->addTriangle(&P[w], &P[a], &P[c]);
    next[size_t(a)] = c;
    prev[size_t(c)] = a;
    remaining.erase(remaining.begin() + long(chosen));
  }
}

} // namespace LmUtils
