// Tessellation of partition leaves: the boundary chains with their
// neighbours' points, the zipped triangles of a plain leaf and the leaf
// polygon of a trimmed one, cut region by region by the trim loops.
#include "nurbs/partitioner.h"

#include "nurbs/clipping.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace LmUtils {

// The walks of a leaf's tessellation. The nodes a walk needs below the
// leaf and along its neighbours' sides are made as it goes: attached, in the
// tree as temporary nodes (the caller removes them); detached, in a store of
// the walk's own, freed with it, so that the tree is only read.
class LeafWalk {
public:
  LeafWalk(NurbsPartitioner &p, TriCallback *callback, bool detached)
      : p_(p), callback_(callback), detached_(detached) {}
  ~LeafWalk() {
    for (auto &made : made_) {
      delete made.second.first;
      delete made.second.second;
    }
  }
  LeafWalk(const LeafWalk &) = delete;
  LeafWalk &operator=(const LeafWalk &) = delete;

  void tessellate(PartitionNode *node);
  void emitLeaf(PartitionNode *node);
  void processTrimmedLeaf(PartitionNode *node);
  void collectLeafBoundary(PartitionNode *node, std::vector<GridPoint> chains[2]);
  void collectSidePoints(const GridRect &side, std::vector<GridPoint> &points);
  void buildLeafPolygon(PartitionNode *node, PointLoop &polygon);

private:
  // The children a walk descends into: a childless node that is not final
  // is split first (by the rule of PartitionNode::refine).
  std::pair<PartitionNode *, PartitionNode *> children(PartitionNode *n);

  NurbsPartitioner &p_;
  TriCallback *callback_;
  bool detached_;
  // Detached: the children made for nodes of the tree, and every node the
  // walk made (whose own slots it may fill).
  std::unordered_map<const PartitionNode *, std::pair<PartitionNode *, PartitionNode *>> made_;
  std::unordered_set<const PartitionNode *> own_;
};

std::pair<PartitionNode *, PartitionNode *> LeafWalk::children(PartitionNode *n) {
  if (!detached_ || own_.count(n)) {
    if (!n->firstChild || !n->secondChild) {
      n->refine(true);
      if (detached_) {
        own_.insert(n->firstChild);
        own_.insert(n->secondChild);
      }
    }
    return {n->firstChild, n->secondChild};
  }
  if (!n->isLeaf() || n->state == kNodeFinal)
    return {n->firstChild, n->secondChild};
  auto found = made_.find(n);
  if (found != made_.end())
    return found->second;
  // Split into slots of the walk's own: the node itself is only read.
  std::pair<PartitionNode *, PartitionNode *> &kids = made_[n];
  n->split(kids.first, kids.second);
  own_.insert(kids.first);
  own_.insert(kids.second);
  return kids;
}

void NurbsPartitioner::tessellate(PartitionNode *node) {
  if (node && root && !root->surface.empty())
    LeafWalk(*this, triCallback, false).tessellate(node);
  removeTemporaryNodes();
}

void NurbsPartitioner::tessellateDetached(PartitionNode *node, TriCallback *callback) {
  if (node && root && !root->surface.empty())
    LeafWalk(*this, callback, true).tessellate(node);
}

void NurbsPartitioner::emitLeaf(PartitionNode *node) { LeafWalk(*this, triCallback, false).emitLeaf(node); }

void NurbsPartitioner::processTrimmedLeaf(PartitionNode *node) {
  LeafWalk(*this, triCallback, false).processTrimmedLeaf(node);
}

void NurbsPartitioner::collectLeafBoundary(PartitionNode *node, std::vector<GridPoint> chains[2]) {
  LeafWalk(*this, triCallback, false).collectLeafBoundary(node, chains);
}

void NurbsPartitioner::collectSidePoints(const GridRect &side, std::vector<GridPoint> &points) {
  LeafWalk(*this, triCallback, false).collectSidePoints(side, points);
}

void NurbsPartitioner::buildLeafPolygon(PartitionNode *node, PointLoop &polygon) {
  LeafWalk(*this, triCallback, false).buildLeafPolygon(node, polygon);
}

void LeafWalk::tessellate(PartitionNode *node) {
  const bool hasTrims = p_.hasTrims;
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
    const auto kids = children(n);
    if (kids.first)
      stack.push_back(kids.first);
    if (kids.second)
      stack.push_back(kids.second);
  }
}

void LeafWalk::emitLeaf(PartitionNode *node) {
  std::vector<GridPoint> chains[2];
  collectLeafBoundary(node, chains);
  const std::vector<GridPoint> &A = chains[0], &B = chains[1];
  const int nA = int(A.size()), nB = int(B.size());
  auto emit = [this](const GridPoint &p, const GridPoint &q, const GridPoint &r) {
    if (!callback_)
      return;
    const ParamPoint a = p_.toParam(p), b = p_.toParam(q), c = p_.toParam(r);
    callback_->addTriangle(&a, &b, &c);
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

void LeafWalk::processTrimmedLeaf(PartitionNode *node) {
  if (!callback_)
    return;
  const std::vector<PointLoop> &holes = p_.holes, &outerLoops = p_.outerLoops;
  const std::vector<std::vector<int>> &holeIndices = p_.holeIndices;
  PointLoop leaf;
  buildLeafPolygon(node, leaf);
  // Holes that cross the leaf or hold its sample point; the others cannot
  // cut a piece of it.
  const ParamPoint sample = p_.nodeSamplePoint(node);
  std::vector<bool> relevant(holes.size());
  for (size_t h = 0; h < holes.size(); ++h)
    relevant[h] = p_.loopCrossesNode(node, holes[h]) || pointInLoop(holes[h], sample);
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
      triangulatePolygon(piece, callback_);
  }
}

void LeafWalk::collectLeafBoundary(PartitionNode *node, std::vector<GridPoint> chains[2]) {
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

void LeafWalk::collectSidePoints(const GridRect &side, std::vector<GridPoint> &points) {
  p_.walkFromRoot([&](PartitionNode *n, std::vector<PartitionNode *> &stack) {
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
    const auto kids = children(n);
    if (kids.second)
      stack.push_back(kids.second);
    if (kids.first)
      stack.push_back(kids.first);
  });
}

void LeafWalk::buildLeafPolygon(PartitionNode *node, PointLoop &polygon) {
  std::vector<GridPoint> chains[2];
  collectLeafBoundary(node, chains);
  for (const GridPoint &g : chains[0])
    polygon.push_back(p_.toParam(g));
  for (int i = int(chains[1].size()) - 2; i >= 1; --i)
    polygon.push_back(p_.toParam(chains[1][size_t(i)]));
}

} // namespace LmUtils
