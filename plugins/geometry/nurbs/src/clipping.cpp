// Polygon against trim loop: a linked-ring overlay. Both outlines become
// rings over one vertex list; every crossing is one vertex on both rings,
// and so is a vertex of one outline where the other passes through it. A
// tracing pass follows the polygon ring forward and the loop ring forward
// (inside) or backward (outside), switching rings at every shared vertex;
// the closed rings are then chosen by orientation and area.
//
// Every loop here has a step bound. When a bound is reached, or the traced
// pieces do not add up to the polygon, the overlay is made again with the
// loop moved by a tiny amount in a general direction (which removes the
// contacts), and when that fails too the answer is taken from point
// containment alone.
#include "nurbs/clipping.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

namespace {

struct ClipVertex {
  int polygonPrev = -1;
  int polygonNext = -1;
  int loopPrev = -1;
  int loopNext = -1;
  double x = 0;
  double y = 0;

  void resetLinks() { polygonPrev = polygonNext = loopPrev = loopNext = -1; }
  bool shared() const { return polygonPrev != -1 && polygonNext != -1 && loopPrev != -1 && loopNext != -1; }
  ParamPoint point() const { return {x, y}; }
};

// At a corner A common to both outlines, the loop passing from B to C and
// the polygon from F to H: whether they cross. The corner test looks at the
// polygon's neighbours inside the loop's corner; where the loop runs
// straight through A it has no corner, and the polygon's corner (or, both
// straight, the sides of the polygon's line) decides.
bool cornerCrossing(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &F,
                    const ParamPoint &H) {
  if (vertexCrossingTest(A, B, C, F, H))
    return true;
  if (orientation2D(B, A, C) != 0)
    return false;
  if (orientation2D(F, A, H) != 0)
    return vertexCrossingTest(A, F, H, B, C);
  return orientation2D(F, H, B) * orientation2D(F, H, C) < 0;
}

struct TracedRing {
  PointLoop points;
  double area2 = 0;
};

class Overlay {
public:
  Overlay(const PointLoop &polygon, const PointLoop &loop) : polygon_(polygon), loop_(loop) {}

  // Builds the rings and links crossings and contacts. False when a step
  // bound was reached.
  bool build();
  bool crossed() const { return crossed_; }
  // Traces every ring; `forward` follows the loop ring forward. False when
  // a ring does not close within its bound.
  bool trace(bool forward, std::vector<TracedRing> &rings) const;

private:
  ParamPoint pt(int i) const { return vertices_[size_t(i)].point(); }
  ClipVertex &at(int i) { return vertices_[size_t(i)]; }
  bool walkPiece(int D, int E, std::vector<std::pair<int, int>> &stack);
  // At a corner common to both outlines: whether exactly one stretch of
  // edge leaves it along both outlines in the same direction (the end of a
  // shared stretch; two mean the outlines run together through the corner).
  bool oneSharedStretch(const ParamPoint &corner, const ParamPoint &loopA, const ParamPoint &loopB,
                        const ParamPoint &polygonA, const ParamPoint &polygonB) const;

  const PointLoop &polygon_;
  const PointLoop &loop_;
  std::vector<ClipVertex> vertices_;
  int walkStart_ = 0;
  bool crossed_ = false;
  size_t maxVertices_ = 0;
  bool overflow_ = false;
};

bool Overlay::build() {
  const int n = int(polygon_.size()), m = int(loop_.size());
  // At most one crossing per pair of edges: more means the arithmetic went
  // round in circles.
  maxVertices_ = size_t(n) + size_t(m) + 2 * size_t(n) * size_t(m) + 8;
  vertices_.reserve(size_t(n + m) + 8);
  for (int i = 0; i < n; ++i) {
    ClipVertex v;
    v.polygonPrev = i == 0 ? n - 1 : i - 1;
    v.polygonNext = i == n - 1 ? 0 : i + 1;
    v.x = polygon_[size_t(i)].x;
    v.y = polygon_[size_t(i)].y;
    vertices_.push_back(v);
  }
  for (int j = 0; j < m; ++j) {
    ClipVertex v;
    v.loopPrev = j == 0 ? n + m - 1 : n + j - 1;
    v.loopNext = j == m - 1 ? n : n + j + 1;
    v.x = loop_[size_t(j)].x;
    v.y = loop_[size_t(j)].y;
    vertices_.push_back(v);
  }
  walkStart_ = 0;
  crossed_ = false;
  std::vector<std::pair<int, int>> stack;
  // Each piece popped either ends a walk for good or is split in two at a
  // new or linked vertex: the pops are bounded by the vertex bound.
  size_t popsLeft = size_t(m) + 4 * maxVertices_ + 16;
  int current = n, next = at(n).loopNext;
  for (int edge = 0; edge < m; ++edge) {
    stack.assign(1, {current, next});
    while (!stack.empty()) {
      if (popsLeft-- == 0 || overflow_)
        return false;
      const std::pair<int, int> piece = stack.back();
      stack.pop_back();
      if (!walkPiece(piece.first, piece.second, stack))
        return false;
    }
    current = next;
    next = at(next).loopNext;
  }
  return !overflow_;
}

// Walks the polygon ring for the loop piece D-E. Answers false when the
// walk exceeds its bound.
bool Overlay::walkPiece(int D, int E, std::vector<std::pair<int, int>> &stack) {
  int F = walkStart_, G = at(F).polygonNext;
  size_t steps = vertices_.size() + 2;
  for (;;) {
    if (steps-- == 0 || G < 0)
      return false;
    const ParamPoint d = pt(D), e = pt(E), f = pt(F), g = pt(G);
    if (segmentsCross(d, e, f, g)) {
      if (vertices_.size() >= maxVertices_) {
        overflow_ = true;
        return true;
      }
      const int q = int(vertices_.size());
      ClipVertex c;
      c.polygonPrev = F;
      c.polygonNext = G;
      c.loopPrev = D;
      c.loopNext = E;
      // Segments that cross are not parallel; should the denominator still
      // fall within the tolerance, the middle of the four ends serves.
      ParamPoint x{(d.x + e.x + f.x + g.x) / 4, (d.y + e.y + f.y + g.y) / 4};
      lineIntersection2D(d, e, f, g, x);
      c.x = x.x;
      c.y = x.y;
      at(F).polygonNext = q;
      at(G).polygonPrev = q;
      at(D).loopNext = q;
      at(E).loopPrev = q;
      vertices_.push_back(c);
      crossed_ = true;
      stack.push_back({D, q});
      stack.push_back({q, E});
      return true;
    }
    if (pointOnSegment(f, g, e)) {
      // The loop passes through the polygon edge at E: E joins the
      // polygon ring (once: a vertex already on it stays where it is).
      // Arriving or leaving along the edge's line counts as passing: the
      // ends of a shared stretch are linked.
      if (at(E).polygonNext == -1 && orientation2D(f, g, d) != orientation2D(f, g, pt(at(E).loopNext))) {
        at(E).polygonPrev = F;
        at(E).polygonNext = G;
        at(F).polygonNext = E;
        at(G).polygonPrev = E;
        crossed_ = true;
        // The walk goes on with the edge's second half, E-G, so that G is
        // still tested against the piece.
        G = E;
      }
    } else if (pointOnSegment(d, e, g)) {
      // The polygon passes through the loop piece at G: G joins the loop
      // ring and the piece is split there, as at a crossing, so that a
      // second vertex on the piece links into the right half.
      if (at(G).loopNext == -1 && orientation2D(d, e, f) != orientation2D(d, e, pt(at(G).polygonNext))) {
        at(G).loopPrev = D;
        at(G).loopNext = E;
        at(D).loopNext = G;
        at(E).loopPrev = G;
        crossed_ = true;
        stack.push_back({D, G});
        stack.push_back({G, E});
        return true;
      }
    } else if (pointsCoincide(e, g) && !at(E).shared() && !at(G).shared() && at(E).polygonNext == -1 &&
               at(G).loopNext == -1 &&
               (cornerCrossing(e, d, pt(at(E).loopNext), f, pt(at(G).polygonNext)) ||
                oneSharedStretch(e, d, pt(at(E).loopNext), f, pt(at(G).polygonNext)))) {
      // The outlines cross at a common corner, or a stretch they share
      // ends there: E takes G's place on the polygon ring.
      if (G == walkStart_)
        walkStart_ = F;
      const int after = at(G).polygonNext;
      at(F).polygonNext = E;
      at(after).polygonPrev = E;
      at(E).polygonPrev = F;
      at(E).polygonNext = after;
      at(G).polygonNext = at(G).polygonPrev = -1;
      crossed_ = true;
      G = E;
    }
    F = G;
    G = at(G).polygonNext;
    if (F == walkStart_)
      return true;
  }
}

bool Overlay::oneSharedStretch(const ParamPoint &c, const ParamPoint &la, const ParamPoint &lb,
                               const ParamPoint &pa, const ParamPoint &pb) const {
  auto sameRay = [&](const ParamPoint &a, const ParamPoint &b) {
    return orientation2D(c, a, b) == 0 && (a.x - c.x) * (b.x - c.x) + (a.y - c.y) * (b.y - c.y) > 0;
  };
  int stretches = 0;
  for (const ParamPoint *l : {&la, &lb})
    for (const ParamPoint *p : {&pa, &pb})
      stretches += sameRay(*l, *p) ? 1 : 0;
  return stretches == 1;
}

bool Overlay::trace(bool forward, std::vector<TracedRing> &rings) const {
  const int count = int(vertices_.size());
  std::vector<char> marks(vertices_.size(), 0);
  for (int s = 0; s < count; ++s) {
    if (vertices_[size_t(s)].polygonNext == -1 || marks[size_t(s)])
      continue;
    TracedRing ring;
    bool onPolygon = true;
    int b = s;
    size_t steps = 2 * vertices_.size() + 2;
    do {
      if (steps-- == 0)
        return false;
      const ClipVertex &vb = vertices_[size_t(b)];
      ring.points.push_back(vb.point());
      int nb;
      if (onPolygon) {
        marks[size_t(b)] = 1;
        nb = vb.polygonNext;
      } else {
        nb = forward ? vb.loopNext : vb.loopPrev;
      }
      if (nb < 0)
        return false;
      const ClipVertex &vn = vertices_[size_t(nb)];
      ring.area2 += (vn.x + vb.x) * (vn.y - vb.y);
      b = nb;
      if (vn.shared())
        onPolygon = !onPolygon;
    } while (b != s);
    rings.push_back(std::move(ring));
  }
  return true;
}

enum class Operation { Intersect, Subtract };

bool keepRing(Operation op, double area2, double polygonArea) {
  if (op == Operation::Subtract)
    return area2 + kPlaneTolerance < 0;
  return area2 + kPlaneTolerance < 0 && -polygonArea > kPlaneTolerance - area2;
}

// Containment when nothing crosses: 1 polygon inside, 2 loop inside, 3
// neither.
int containment(const PointLoop &polygon, const PointLoop &loop) {
  if (std::all_of(polygon.begin(), polygon.end(), [&](const ParamPoint &p) { return pointInLoop(loop, p); }))
    return kClipPolygonInside;
  if (std::all_of(loop.begin(), loop.end(), [&](const ParamPoint &p) { return pointInLoop(polygon, p); }))
    return kClipLoopInside;
  return kClipDisjoint;
}

int containmentResult(Operation op, const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out) {
  const int c = containment(polygon, loop);
  if (op == Operation::Intersect) {
    if (c == kClipPolygonInside)
      out.push_back(polygon);
    else if (c == kClipLoopInside)
      out.push_back(loop);
    return 0;
  }
  if (c == kClipDisjoint)
    out.push_back(polygon);
  return c;
}

double sumKept(Operation op, const std::vector<TracedRing> &rings, double polygonArea) {
  double sum = 0;
  for (const TracedRing &r : rings)
    if (keepRing(op, r.area2, polygonArea))
      sum += r.area2;
  return sum;
}

double perimeter(const PointLoop &l) {
  double sum = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    const ParamPoint &a = l[i], &b = l[(i + 1) % l.size()];
    sum += std::hypot(b.x - a.x, b.y - a.y);
  }
  return sum;
}

// One overlay of polygon and loop. Answers false when it cannot be trusted:
// a bound was reached, or (for clockwise input) the inside and outside
// pieces do not add up to the polygon within `slack` (twice-area). `traced`
// tells whether rings were traced (the outlines cross) and `rings` holds
// them.
bool overlay(Operation op, const PointLoop &polygon, const PointLoop &loop, double polygonArea, bool clockwise,
             double slack, bool &traced, std::vector<TracedRing> &rings) {
  Overlay o(polygon, loop);
  if (!o.build())
    return false;
  traced = o.crossed();
  if (!traced)
    return true;
  std::vector<TracedRing> inside, outside;
  if (!o.trace(true, inside) || !o.trace(false, outside))
    return false;
  if (clockwise) {
    const double in = sumKept(Operation::Intersect, inside, polygonArea);
    const double outArea = sumKept(Operation::Subtract, outside, polygonArea);
    if (std::fabs(in + outArea - polygonArea) > slack || in < polygonArea - slack || in < polygonArea2(loop) - slack)
      return false;
  }
  rings = std::move(op == Operation::Intersect ? inside : outside);
  return true;
}

int clipOrSubtract(Operation op, const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out) {
  if (polygon.size() < 3)
    return op == Operation::Intersect ? 0 : int(kClipDisjoint);
  if (loop.size() < 3) {
    if (op == Operation::Intersect)
      return 0;
    out.push_back(polygon);
    return kClipDisjoint;
  }
  const double polygonArea = polygonArea2(polygon);
  const bool clockwise = polygonArea < 0 && polygonArea2(loop) < 0;
  double extent = 0;
  for (const PointLoop *l : {&polygon, &loop})
    for (const ParamPoint &p : *l)
      extent = std::max({extent, std::fabs(p.x - polygon[0].x), std::fabs(p.y - polygon[0].y)});
  const double perimeters = perimeter(polygon) + perimeter(loop);
  // The first overlay takes the outlines as they are. Contacts it cannot
  // resolve (outlines running along each other) are removed by moving the
  // loop a tiny way in a general direction (unit vectors whose slopes are
  // far from small fractions): 1e-10, 1e-9, then 1e-8 of the extent, and
  // at least far enough to leave the predicates' tolerance band.
  struct Move {
    double dx, dy, size;
  } const moves[] = {{0, 0, 0},
                     {0.8506508083520399, 0.5257311121191336, std::max(1e-10 * extent, 1e-10)},
                     {-0.5257311121191336, 0.8506508083520399, std::max(1e-9 * extent, 1e-9)},
                     {0.9732489894677302, -0.2297529205473612, std::max(1e-8 * extent, 1e-8)}};
  for (const Move &move : moves) {
    PointLoop moved;
    const PointLoop *use = &loop;
    if (move.size > 0) {
      moved = loop;
      for (ParamPoint &p : moved) {
        p.x += move.size * move.dx;
        p.y += move.size * move.dy;
      }
      use = &moved;
    }
    // The error a move brings, as twice an area, and rings below it are
    // slivers of the move.
    const double moveError = 4 * move.size * perimeters;
    const double slack = 1e-9 * (1 + extent * extent) + moveError;
    bool traced = false;
    std::vector<TracedRing> rings;
    if (!overlay(op, polygon, *use, polygonArea, clockwise, slack, traced, rings))
      continue;
    if (!traced)
      return containmentResult(op, polygon, loop, out);
    for (TracedRing &r : rings)
      if (keepRing(op, r.area2, polygonArea) && -r.area2 > moveError)
        out.push_back(std::move(r.points));
    return kClipTraced;
  }
  // No overlay could be trusted: containment alone decides.
  return containmentResult(op, polygon, loop, out);
}

} // namespace

int clipPolygonByLoop(const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out) {
  return clipOrSubtract(Operation::Intersect, polygon, loop, out);
}

int subtractLoopFromPolygon(const PointLoop &polygon, const PointLoop &loop, std::vector<PointLoop> &out) {
  return clipOrSubtract(Operation::Subtract, polygon, loop, out);
}

} // namespace LmUtils
