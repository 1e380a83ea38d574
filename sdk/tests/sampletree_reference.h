// The two neighbour searches in their plainest form: one stack of children,
// both children of a node pushed (the one on p's side of the split last), a
// node's box and a sample's distance tested when they come off the stack. The
// searches of SampleTree must offer the same samples to their heaps in the
// same order, so that they find the same neighbours in the same heap order.
#pragma once
#include <cmath>
#include <cstring>
#include <vector>

#include "sdk/irrmap/sampletree.h"

namespace TreeTest {

// Walks the sample tree from an explicit stack whose entries record whether their child is a
// sample or a node, which only the parent's flags tell. refStart seeds the stack; each search then
// pops an entry and either offers the sample to refHeapInsert or opens the node through
// refPushChildren. Full heaps shrink the reach that later entries are tested against, so the
// visiting order decides what is pruned and which of several tied samples stays.
struct RefEntry {
  LmUtils::TreeNode::Child child;
  bool sample;
};

// Max-heap with the farthest result at index 0; returns the new count. When full it overwrites the
// root unasked, so d must already be below heap[0].distance: inserting 2 into a full 9, 4, 1 drops
// the 9, lifts the 4 and gives 4, 2, 1.
inline int refHeapInsert(LmUtils::NeighbourResult *heap, int n, int capacity, LmUtils::IrradianceSample *s, float d) {
  int i;
  if (n < capacity) {
    i = n++;
    while (i > 0) {
      const int parent = (i - 1) / 2;
      if (!(heap[parent].distance < d)) break;
      heap[i] = heap[parent];
      i = parent;
    }
  } else {
    i = 0;
    for (;;) {
      const int left = 2 * i + 1;
      if (left >= n) break;
      int child = left;
      if (left + 1 < n && heap[left + 1].distance > heap[left].distance) child = left + 1;
      if (!(heap[child].distance > d)) break;
      heap[i] = heap[child];
      i = child;
    }
  }
  heap[i] = LmUtils::NeighbourResult{s, d};
  return n;
}

inline void refPushChildren(std::vector<RefEntry> &stack, const LmUtils::TreeNode &node, const float p[3]) {
  using LmUtils::TreeNode;
  const RefEntry left{node.left, (node.flags & TreeNode::kLeftIsSample) != 0};
  const RefEntry right{node.right, (node.flags & TreeNode::kRightIsSample) != 0};
  // A point exactly on the split pushes right last and so visits it first.
  if (p[node.flags & TreeNode::kAxisMask] >= node.split) {
    stack.push_back(left);
    stack.push_back(right);
  } else {
    stack.push_back(right);
    stack.push_back(left);
  }
}

inline void refStart(std::vector<RefEntry> &stack, LmUtils::TreeNode *root) {
  if (!root) return;
  LmUtils::TreeNode::Child c;
  c.node = root;
  stack.push_back(RefEntry{c, false});
}

template <class Accept>
void refFindNearest(LmUtils::SampleStore &store, LmUtils::NeighbourQuery &q, const Accept &accept) {
  using namespace LmUtils;
  q.resultCount = 0;
  const int k = q.count;
  if (k < 1) return;
  int held = 0;
  std::vector<RefEntry> stack;
  refStart(stack, store.root());
  // A zero, negative or not-a-number limit ends the search, as do k samples held at distance 0.
  while (!stack.empty() && q.limit > 0) {
    const RefEntry e = stack.back();
    stack.pop_back();
    if (e.sample) {
      IrradianceSample *s = e.child.sample;
      float d2 = 0;
      for (int a = 0; a < 3; ++a) {
        const float d = s->position[a] - q.position[a];
        d2 += d * d;
      }
      // The negated test also drops not-a-number distances; a sample exactly at the limit loses to
      // those already held.
      if (!(d2 < q.limit)) continue;
      if (!accept(*s)) continue;
      held = refHeapInsert(q.results, held, k, s, d2);
      if (held == k) q.limit = q.results[0].distance;
      continue;
    }
    const TreeNode &node = *e.child.node;
    if (SampleTree::boxDistance(node, q.position) > q.limit) continue;
    refPushChildren(stack, node, q.position);
  }
  q.resultCount = held;
  // A heap that never filled still narrows the limit to its farthest entry; with nothing found the
  // caller's limit stays.
  if (held > 0) q.limit = q.results[0].distance;
}

inline float refDot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void refFindNearestByQuadrant(LmUtils::SampleStore &store, LmUtils::NeighbourQuery &q,
                                     const LmUtils::CandidateFilter *filter) {
  using namespace LmUtils;
  q.resultCount = 0;
  if (q.count < 1) return;
  // A count of 6 becomes 8 and is written back, so the results buffer needs room for the rounded
  // count.
  if (q.count % 4 != 0) q.count = (q.count / 4 + 1) * 4;
  const int c = q.count / 4;
  float u[3], v[3];
  SampleTree::tangentFrame(q.normal, u, v);
  // A set bit picks the box's maximum on that axis, so this corner lies farthest along u and its
  // complement (^ 7) least far.
  const int cornerU = (u[0] > 0 ? 1 : 0) | (u[1] > 0 ? 2 : 0) | (u[2] > 0 ? 4 : 0);
  const int cornerV = (v[0] > 0 ? 1 : 0) | (v[1] > 0 ? 2 : 0) | (v[2] > 0 ? 4 : 0);
  int held[4] = {0, 0, 0, 0};
  float limit[4] = {q.limit, q.limit, q.limit, q.limit};
  std::vector<RefEntry> stack;
  refStart(stack, store.root());
  while (!stack.empty() && (limit[0] > 0 || limit[1] > 0 || limit[2] > 0 || limit[3] > 0)) {
    const RefEntry e = stack.back();
    stack.pop_back();
    if (e.sample) {
      IrradianceSample *s = e.child.sample;
      if (filter && !filter->accept(*s)) continue;
      float d[3];
      for (int a = 0; a < 3; ++a) d[a] = s->position[a] - q.position[a];
      // Stretches the offset along the normal: with weight 1 and a unit normal, a height of 2
      // counts as 4.
      const float t = refDot(d, q.normal) * q.normalWeight;
      for (int a = 0; a < 3; ++a) d[a] += t * q.normal[a];
      const float dist = refDot(d, d);
      const int quadrant = (refDot(d, u) < 0 ? 1 : 0) + (refDot(d, v) < 0 ? 2 : 0);
      if (!(dist < limit[quadrant])) continue;
      NeighbourResult *heap = q.results + quadrant * c;
      held[quadrant] = refHeapInsert(heap, held[quadrant], c, s, dist);
      if (held[quadrant] < c) continue;
      if (heap[0].distance < limit[quadrant]) limit[quadrant] = heap[0].distance;
      // Distances are squared: a full quadrant with limit 4 caps the others at 20, even those
      // still short of neighbours. Entries they already hold beyond the cap stay.
      const float reach = 5.0f * limit[quadrant];
      for (int other = 0; other < 4; ++other)
        if (other != quadrant && limit[other] > reach) limit[other] = reach;
      continue;
    }
    const TreeNode &node = *e.child.node;
    float corner[3], rel[3], ext[4];
    const int idx[4] = {cornerU ^ 7, cornerU, cornerV ^ 7, cornerV};
    for (int i = 0; i < 4; ++i) {
      SampleTree::boxCorner(node, idx[i], corner);
      for (int a = 0; a < 3; ++a) rel[a] = corner[a] - q.position[a];
      ext[i] = refDot(rel, i < 2 ? u : v);
    }
    const float umin = ext[0], umax = ext[1], vmin = ext[2], vmax = ext[3];
    // Takes the largest reach among the quadrants the box overlaps.
    float reach = 0;
    if (umax > 0 && vmax > 0 && limit[0] > reach) reach = limit[0];
    if (umin < 0 && vmax > 0 && limit[1] > reach) reach = limit[1];
    if (umax > 0 && vmin < 0 && limit[2] > reach) reach = limit[2];
    if (umin < 0 && vmin < 0 && limit[3] > reach) reach = limit[3];
    if (SampleTree::boxDistance(node, q.position) > reach) continue;
    refPushChildren(stack, node, q.position);
  }
  q.limit = std::fmax(std::fmax(limit[0], limit[1]), std::fmax(limit[2], limit[3]));
  int total = held[0];
  for (int quadrant = 1; quadrant < 4; ++quadrant) {
    // Closes the gaps between the quadrants' slices in ascending order, so no unmoved slice is
    // overwritten: c = 2 with 1, 2, 0, 1 held moves entry 2 to 1 and entry 6 to 3.
    std::memmove(q.results + total, q.results + quadrant * c, size_t(held[quadrant]) * sizeof(NeighbourResult));
    total += held[quadrant];
  }
  q.resultCount = total;
}

}  // namespace TreeTest
