// The partition tree: node split, flatness and cut direction, trim
// classification, and the coarse partition with its leaf walk.
#include "nurbs/partitioner.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

namespace LmUtils {

namespace {

const double kPartitionEps = 1e-12;
const int kMaxCoarseSplits = 18;

struct ParamRect {
  double xLo, yLo, xHi, yHi;
};

ParamRect paramRect(const NurbsPartitioner &p, const GridRect &r) {
  const ParamPoint lo = p.toParam({r.vLo, r.uLo});
  const ParamPoint hi = p.toParam({r.vHi, r.uHi});
  return {lo.x, lo.y, hi.x, hi.y};
}

// A loop that bounds something: at least three points and an area.
bool boundsArea(const PointLoop &loop) {
  return loop.size() >= 3 && std::fabs(polygonArea2(loop)) > kPartitionEps;
}

bool loopWithin(const PointLoop &loop, const ParamRect &r) {
  for (const ParamPoint &p : loop)
    if (!(p.x > r.xLo - kPartitionEps && p.x - kPartitionEps < r.xHi && p.y > r.yLo - kPartitionEps &&
          p.y - kPartitionEps < r.yHi))
      return false;
  return true;
}

// The twist of a net: the point halfway between the two diagonals of its
// corners where they pass closest. It lies on both diagonals when the
// corners are coplanar (whatever their outline) and halfway across the gap
// when they are not; its distance from either diagonal is then about the
// deviation of the twisted patch from the two triangles its corners make.
// Diagonals of no length or parallel ones leave the corners in a plane:
// false.
bool twistPoint(const std::vector<std::vector<HomogeneousPoint>> &rows, Vector corners[4], Vector &middle) {
  if (rows.empty() || rows.front().empty() || rows.back().empty())
    return false;
  corners[0] = homogeneousToPoint(rows.front().front());
  corners[1] = homogeneousToPoint(rows.back().back());
  corners[2] = homogeneousToPoint(rows.front().back());
  corners[3] = homogeneousToPoint(rows.back().front());
  double p[4][3];
  for (int k = 0; k < 4; ++k) {
    p[k][0] = corners[k].x;
    p[k][1] = corners[k].y;
    p[k][2] = corners[k].z;
  }
  double d1[3], d2[3], w[3];
  for (int c = 0; c < 3; ++c) {
    d1[c] = p[1][c] - p[0][c];
    d2[c] = p[3][c] - p[2][c];
    w[c] = p[0][c] - p[2][c];
  }
  const auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double a = dot(d1, d1), b = dot(d1, d2), c = dot(d2, d2), d = dot(d1, w), e = dot(d2, w);
  const double det = a * c - b * b;
  if (!(det > 1e-12 * a * c))
    return false;
  // The closest points p0 + s d1 and p2 + t d2 of the two lines.
  const double s = (b * e - c * d) / det, t = (a * e - b * d) / det;
  middle = Vector(float((p[0][0] + s * d1[0] + p[2][0] + t * d2[0]) * 0.5),
                  float((p[0][1] + s * d1[1] + p[2][1] + t * d2[1]) * 0.5),
                  float((p[0][2] + s * d1[2] + p[2][2] + t * d2[2]) * 0.5));
  return true;
}

} // namespace

PartitionNode::~PartitionNode() {
  delete firstChild;
  firstChild = nullptr;
  delete secondChild;
  secondChild = nullptr;
  surface.freeData();
}

void PartitionNode::split(PartitionNode *&first, PartitionNode *&second) {
  if (state != kCutAcrossU && state != kCutAcrossV)
    return;
  for (PartitionNode **slot : {&first, &second}) {
    if (*slot)
      continue;
    PartitionNode *child = new PartitionNode(owner);
    child->depth = depth + 1;
    child->parent = this;
    *slot = child;
  }
  // The middle of the knot domain of the cut direction.
  const auto middle = [](const std::vector<double> &knots, int degree, int knotLast) {
    return knots.empty() ? 0.0 : (knots[size_t(degree)] + knots[size_t(knotLast - degree)]) * 0.5;
  };
  GridRect lower = rect, upper = rect;
  if (state == kCutAcrossU) {
    if (!surface.empty())
      surface.splitU(first->surface, second->surface, middle(surface.uKnots, surface.uDegree, surface.uKnotLast));
    lower.uHi = upper.uLo = (rect.uLo + rect.uHi) / 2;
  } else {
    if (!surface.empty())
      surface.splitV(first->surface, second->surface, middle(surface.vKnots, surface.vDegree, surface.vKnotLast));
    lower.vHi = upper.vLo = (rect.vLo + rect.vHi) / 2;
  }
  first->rect = lower;
  second->rect = upper;
  if (trimClass == kTrimInside || trimClass == kTrimOutside) {
    first->trimClass = trimClass;
    second->trimClass = trimClass;
  } else {
    first->classify();
    second->classify();
  }
  first->computeFlatness();
  second->computeFlatness();
}

void PartitionNode::refine(bool temporaryChildren) {
  if ((firstChild && secondChild) || state == kNodeFinal)
    return;
  split(firstChild, secondChild);
  if (firstChild && secondChild) {
    firstChild->temporary = temporaryChildren;
    secondChild->temporary = temporaryChildren;
  }
}

void PartitionNode::classify() { trimClass = owner->classifyNode(this); }

void PartitionNode::computeFlatness() {
  const NurbsPartitioner &p = *owner;
  const bool containsLoop = p.nodeContainsLoop(this);
  if (depth == p.maxDepth && !containsLoop) {
    state = kNodeFinal;
    return;
  }
  double mV = 0.0, mU = 0.0;
  // A surface that was not built (a failed cut) has no net: nothing to measure.
  const bool hasNet = p.evaluator && !surface.empty() && surface.rows.size() == size_t(surface.uLast) + 1;
  if (hasNet) {
    const size_t rowCount = surface.rows.size();
    for (size_t i = 0; i < rowCount; ++i) {
      const std::vector<HomogeneousPoint> &row = surface.rows[i];
      if (row.size() < 3)
        continue;
      const Vector a = homogeneousToPoint(row.front()), b = homogeneousToPoint(row.back());
      for (size_t j = 1; j + 1 < row.size(); ++j) {
        const Vector m = homogeneousToPoint(row[j]);
        const double e = p.evaluator->evaluate(&a, &b, &m);
        if (e > mV)
          mV = e;
      }
    }
    if (rowCount >= 3) {
      const size_t columns = std::min(surface.rows.front().size(), surface.rows.back().size());
      for (size_t k = 0; k < columns; ++k) {
        const Vector a = homogeneousToPoint(surface.rows.front()[k]);
        const Vector b = homogeneousToPoint(surface.rows.back()[k]);
        for (size_t i = 1; i + 1 < rowCount; ++i) {
          if (k >= surface.rows[i].size())
            continue;
          const Vector m = homogeneousToPoint(surface.rows[i][k]);
          const double e = p.evaluator->evaluate(&a, &b, &m);
          if (e > mU)
            mU = e;
        }
      }
    }
    // Straight rows and columns may still make a twisted patch, which two
    // triangles do not follow: the twist counts in both directions.
    Vector corners[4], middle;
    if (twistPoint(surface.rows, corners, middle)) {
      const double e = std::max(p.evaluator->evaluate(&corners[0], &corners[1], &middle),
                                p.evaluator->evaluate(&corners[2], &corners[3], &middle));
      mV = std::max(mV, e);
      mU = std::max(mU, e);
    }
  }
  error = mV > mU ? mV : mU;
  const double t = p.tolerance;
  if (mV < t && mU < t && !containsLoop) {
    state = kNodeFinal;
    return;
  }
  if (depth % 2 != 0)
    state = mV >= t ? kCutAcrossV : (mU >= t ? kCutAcrossU : kCutAcrossV);
  else
    state = mU >= t ? kCutAcrossU : (mV >= t ? kCutAcrossV : kCutAcrossU);
  // A rectangle one grid step wide cannot be halved any further.
  const int width = state == kCutAcrossU ? rect.uHi - rect.uLo : rect.vHi - rect.vLo;
  if (width < 2)
    state = kNodeFinal;
}

GridRect intersectRects(const GridRect &a, const GridRect &b) {
  return {std::max(a.vLo, b.vLo), std::max(a.uLo, b.uLo), std::min(a.vHi, b.vHi), std::min(a.uHi, b.uHi)};
}

NurbsPartitioner::NurbsPartitioner() : root(new PartitionNode(this)) {}

NurbsPartitioner::~NurbsPartitioner() {
  delete root;
  root = nullptr;
}

void NurbsPartitioner::clearTree() {
  delete root;
  root = nullptr;
  root = new PartitionNode(this);
}

ParamPoint NurbsPartitioner::toParam(const GridPoint &g) const {
  ParamPoint p;
  p.x = vMin + (double(g.x) * kGridStep) * (vMax - vMin);
  p.y = uMin + (double(g.y) * kGridStep) * (uMax - uMin);
  return p;
}

bool NurbsPartitioner::nodeContainsLoop(const PartitionNode *node) const {
  const ParamRect r = paramRect(*this, node->rect);
  for (const std::vector<PointLoop> *list : {&outerLoops, &holes})
    for (const PointLoop &loop : *list)
      if (boundsArea(loop) && loopWithin(loop, r))
        return true;
  return false;
}

bool NurbsPartitioner::loopCrossesNode(const PartitionNode *node, const PointLoop &loop) const {
  if (loop.empty())
    return false;
  const ParamRect r = paramRect(*this, node->rect);
  for (const ParamPoint &p : loop)
    if (p.x > r.xLo + kPartitionEps && r.xHi > p.x + kPartitionEps && p.y > r.yLo + kPartitionEps &&
        r.yHi > p.y + kPartitionEps)
      return true;
  const ParamPoint corners[4] = {{r.xLo, r.yLo}, {r.xLo, r.yHi}, {r.xHi, r.yHi}, {r.xHi, r.yLo}};
  const size_t n = loop.size();
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k)
      if (segmentsCross(loop[i], loop[(i + 1) % n], corners[k], corners[(k + 1) % 4]))
        return true;
  return false;
}

ParamPoint NurbsPartitioner::nodeSamplePoint(const PartitionNode *node) const {
  const ParamRect r = paramRect(*this, node->rect);
  ParamPoint s;
  s.x = r.xLo + (r.xHi - r.xLo) * 0.53441;
  s.y = r.yLo + (r.yHi - r.yLo) * 0.49134;
  return s;
}

int NurbsPartitioner::classifyNode(const PartitionNode *node) const {
  const ParamPoint s = nodeSamplePoint(node);
  // The first loop of a list that crosses the node or holds the sample
  // point ends that list's pass.
  bool crosses = false;
  const auto holdsSample = [&](const std::vector<PointLoop> &loops) {
    for (const PointLoop &loop : loops) {
      if (loopCrossesNode(node, loop)) {
        crosses = true;
        return false;
      }
      if (pointInLoop(loop, s))
        return true;
    }
    return false;
  };
  const bool insideOuter = holdsSample(outerLoops);
  const bool inHole = holdsSample(holes);
  if (crosses)
    return kTrimCrossing;
  if (inHole)
    return kTrimOutside;
  return insideOuter ? kTrimInside : kTrimOutside;
}

void NurbsPartitioner::partition(int maxSubdivDepth, double flatnessTolerance, const std::vector<TrimRegion> &regions,
                                 FlatnessEvaluator *nodeEvaluator, FlatnessEvaluator &trimEvaluator) {
  triCallback = nullptr;
  tolerance = flatnessTolerance;
  maxDepth = std::max(0, maxSubdivDepth);
  evaluator = nodeEvaluator;
  PartitionNode *r = root;
  const NurbsSurface &s = r->surface;
  if (s.empty() || !s.isConsistent()) {
    // Nothing to partition: a final root that gives no triangles.
    outerLoops.clear();
    holes.clear();
    holeIndices.clear();
    hasTrims = false;
    r->trimClass = kTrimOutside;
    r->state = kNodeFinal;
    return;
  }
  s.getDomain(uMin, uMax, vMin, vMax);
  buildTrimLoops(regions, trimEvaluator, tolerance);
  r->classify();
  r->computeFlatness();

  using Entry = std::pair<double, PartitionNode *>;
  auto less = [](const Entry &a, const Entry &b) {
    if (a.first != b.first)
      return a.first < b.first;
    return std::less<PartitionNode *>()(a.second, b.second);
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(less)> queue(less);
  queue.push({r->error, r});
  int splits = 0;
  while (!queue.empty()) {
    PartitionNode *n = queue.top().second;
    queue.pop();
    if (n->state == kNodeFinal || splits >= kMaxCoarseSplits)
      continue;
    n->refine(false);
    if (!n->firstChild || !n->secondChild)
      continue;
    queue.push({n->firstChild->error, n->firstChild});
    queue.push({n->secondChild->error, n->secondChild});
    ++splits;
  }
}

void NurbsPartitioner::visitLeaves(PartitionCallback &callback) {
  walkFromRoot([&](PartitionNode *n, std::vector<PartitionNode *> &stack) {
    if (n->isLeaf()) {
      callback.visitLeaf(n);
      removeTemporaryNodes();
      return;
    }
    if (n->firstChild)
      stack.push_back(n->firstChild);
    if (n->secondChild)
      stack.push_back(n->secondChild);
  });
}

void NurbsPartitioner::removeTemporaryNodes() {
  walkFromRoot([](PartitionNode *g, std::vector<PartitionNode *> &stack) {
    for (PartitionNode **slot : {&g->firstChild, &g->secondChild}) {
      if (!*slot)
        continue;
      stack.push_back(*slot);
      if ((*slot)->temporary)
        *slot = nullptr;
    }
    // Its children are detached by now: the deletion takes no other node.
    if (g->temporary)
      delete g;
  });
}

} // namespace LmUtils
