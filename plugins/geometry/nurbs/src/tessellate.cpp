// Tessellation of partition leaves: the boundary chains with their
// neighbours' points, the zipped triangles of a plain leaf and the leaf
// polygon of a trimmed one, cut region by region by the trim loops.
#include "nurbs/partitioner.h"

#include "nurbs/clipping.h"

#include <algorithm>

namespace LmUtils {

void NurbsPartitioner::tessellate(PartitionNode *node) {
  // No surface was partitioned: nothing to emit.
  if (!node || !root || root->surface.empty()) {
    removeTemporaryNodes();
    return;
  }
  std::vector<PartitionNode *> stack{node};
  while (!stack.empty()) {
    PartitionNode *n = stack.back();
    stack.pop_back();
    if (n->state == kNodeFinal) {
      if (!hasTrims || n->trimClass == kTrimInside)
        emitLeaf(n);
      else if (n->trimClass == kTrimCrossing)
        processTrimmedLeaf(n);
      continue;
    }
    if (!n->firstChild || !n->secondChild)
      n->refine(true);
    if (n->firstChild)
      stack.push_back(n->firstChild);
    if (n->secondChild)
      stack.push_back(n->secondChild);
  }
  removeTemporaryNodes();
}

void NurbsPartitioner::emitLeaf(PartitionNode *node) {
  std::vector<GridPoint> chains[2];
  collectLeafBoundary(node, chains);
  const std::vector<GridPoint> &A = chains[0], &B = chains[1];
  const int nA = int(A.size()), nB = int(B.size());
  auto emit = [this](const GridPoint &p, const GridPoint &q, const GridPoint &r) {
    if (!triCallback)
      return;
    const ParamPoint a = toParam(p), b = toParam(q), c = toParam(r);
    triCallback->addTriangle(&a, &b, &c);
  };
  emit(A[1], A[0], B[1]);
  int i = 1;
  while (i + 1 <= std::min(nA, nB) - 2) {
    emit(A[size_t(i + 1)], A[size_t(i)], B[size_t(i + 1)]);
    emit(A[size_t(i)], B[size_t(i)], B[size_t(i + 1)]);
    ++i;
  }
  if (nA - 2 == i) {
    for (; i + 1 < nB; ++i)
      emit(B[size_t(i)], B[size_t(i + 1)], A[size_t(nA - 2)]);
  } else {
    for (; i + 1 < nA; ++i)
      emit(A[size_t(i + 1)], A[size_t(i)], B[size_t(nB - 2)]);
  }
}

void NurbsPartitioner::processTrimmedLeaf(PartitionNode *node) {
  if (!triCallback)
    return;
  PointLoop leaf;
  buildLeafPolygon(node, leaf);
  // Holes that cross the leaf or hold its sample point; the others cannot
  // cut a piece of it.
  const ParamPoint sample = nodeSamplePoint(node);
  std::vector<bool> relevant(holes.size());
  for (size_t h = 0; h < holes.size(); ++h)
    relevant[h] = loopCrossesNode(node, holes[h]) || pointInLoop(holes[h], sample);
  std::vector<PointLoop> pieces, cut;
  for (size_t i = 0; i < outerLoops.size(); ++i) {
    // A region without an outer loop keeps nothing.
    if (outerLoops[i].size() < 3)
      continue;
    pieces.clear();
    clipPolygonByLoop(leaf, outerLoops[i], pieces);
    // The region's holes in the order of the hole list.
    const std::vector<int> *own = i < holeIndices.size() ? &holeIndices[i] : nullptr;
    for (size_t h = 0; h < holes.size() && own; ++h) {
      if (!relevant[h] || pieces.empty() || std::find(own->begin(), own->end(), int(h)) == own->end())
        continue;
      cut.clear();
      for (const PointLoop &q : pieces) {
        // A hole wholly inside a piece (a leaf narrower than two grid
        // steps) cannot be cut out: the piece stays whole rather than
        // being lost.
        if (subtractLoopFromPolygon(q, holes[h], cut) == kClipLoopInside)
          cut.push_back(q);
      }
      pieces.swap(cut);
    }
    // Regions one after the other: where outer loops overlap, each region
    // gives its own triangles.
    for (const PointLoop &piece : pieces)
      triangulatePolygon(piece, triCallback);
  }
}

void NurbsPartitioner::collectLeafBoundary(PartitionNode *node, std::vector<GridPoint> chains[2]) {
  const GridRect &r = node->rect;
  const GridPoint c[4] = {{r.vLo, r.uLo}, {r.vLo, r.uHi}, {r.vHi, r.uHi}, {r.vHi, r.uLo}};
  std::vector<GridPoint> sides[4];
  for (int i = 0; i < 4; ++i) {
    const GridPoint &a = c[i], &b = c[(i + 1) % 4];
    const GridRect side{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    collectSidePoints(side, sides[i]);
  }
  std::vector<GridPoint> &A = chains[0], &B = chains[1];
  A.push_back(c[0]);
  A.insert(A.end(), sides[0].begin(), sides[0].end());
  A.push_back(c[1]);
  A.insert(A.end(), sides[1].begin(), sides[1].end());
  A.push_back(c[2]);
  B.push_back(c[0]);
  B.insert(B.end(), sides[3].begin(), sides[3].end());
  B.push_back(c[3]);
  B.insert(B.end(), sides[2].begin(), sides[2].end());
  B.push_back(c[2]);
}

void NurbsPartitioner::collectSidePoints(const GridRect &side, std::vector<GridPoint> &points) {
  walkFromRoot([&](PartitionNode *n, std::vector<PartitionNode *> &stack) {
    // Only nodes sharing a stretch of positive length with the side count.
    const GridRect o = intersectRects(side, n->rect);
    const int dx = o.vHi - o.vLo, dy = o.uHi - o.uLo;
    if (dx < 0 || dy < 0 || (dx == 0 && dy == 0))
      return;
    if (n->state == kNodeFinal) {
      // The start of a final node beyond the side, strictly inside it.
      if (side.vLo == side.vHi) {
        if (side.uLo < n->rect.uLo && n->rect.uLo < side.uHi)
          points.push_back({side.vLo, n->rect.uLo});
      } else if (side.uLo == side.uHi) {
        if (side.vLo < n->rect.vLo && n->rect.vLo < side.vHi)
          points.push_back({n->rect.vLo, side.uLo});
      }
      return;
    }
    if (n->isLeaf())
      n->refine(true);
    if (n->secondChild)
      stack.push_back(n->secondChild);
    if (n->firstChild)
      stack.push_back(n->firstChild);
  });
}

void NurbsPartitioner::buildLeafPolygon(PartitionNode *node, PointLoop &polygon) {
  std::vector<GridPoint> chains[2];
  collectLeafBoundary(node, chains);
  for (const GridPoint &g : chains[0])
    polygon.push_back(toParam(g));
  for (int i = int(chains[1].size()) - 2; i >= 1; --i)
    polygon.push_back(toParam(chains[1][size_t(i)]));
}

} // namespace LmUtils
