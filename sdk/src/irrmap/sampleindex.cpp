#include "sdk/irrmap/sampleindex.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include <emmintrin.h>

#include "searchparts.h"

namespace LmUtils {

namespace {

constexpr float kHuge = std::numeric_limits<float>::infinity();

inline void widen(float &lo, float &hi, float v) {
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

}  // namespace

void SampleTreeIndex::reset() {
  std::vector<Node>().swap(nodes_);
  std::vector<Sample>().swap(samples_);
  root_ = nullptr;
  generation_ = 0;
}

bool SampleTreeIndex::covers(const SampleStore &store) const {
  return root_ && store.root() == root_ && store.generation() == generation_;
}

void SampleTreeIndex::build(SampleStore &store) {
  reset();
  const TreeNode *root = store.root();
  if (!root) return;
  try {
    std::vector<Node> nodes;
    std::vector<Sample> samples;
    nodes.reserve(size_t(store.sampleCount()));
    samples.reserve(size_t(store.sampleCount()));
    // Depth first, left before right: a node's children come after it.
    struct Task {
      const TreeNode *node;
      int32_t parent;
      int side;
    };
    std::vector<Task> tasks{Task{root, -1, 0}};
    while (!tasks.empty()) {
      const Task t = tasks.back();
      tasks.pop_back();
      const int32_t self = int32_t(nodes.size());
      if (t.parent >= 0) nodes[size_t(t.parent)].child[t.side] = self;
      Node n{};
      for (int a = 0; a < 3; ++a) {
        n.boxMin[a] = t.node->boxMin[a];
        n.boxMax[a] = t.node->boxMax[a];
      }
      n.split = t.node->split;
      n.axis = t.node->flags & TreeNode::kAxisMask;
      const TreeNode::Child kids[2] = {t.node->left, t.node->right};
      const bool kidIsSample[2] = {(t.node->flags & TreeNode::kLeftIsSample) != 0,
                                   (t.node->flags & TreeNode::kRightIsSample) != 0};
      for (int side = 0; side < 2; ++side) {
        n.isSample[side] = kidIsSample[side];
        if (!kidIsSample[side]) continue;
        const IrradianceSample &s = *kids[side].sample;
        Sample c;
        for (int a = 0; a < 3; ++a) {
          c.position[a] = s.position[a];
          c.normal[a] = s.normal[a];
        }
        c.level = s.level;
        c.sample = kids[side].sample;
        n.child[side] = int32_t(samples.size());
        samples.push_back(c);
      }
      nodes.push_back(n);
      for (int side = 1; side >= 0; --side)
        if (!kidIsSample[side]) tasks.push_back(Task{kids[side].node, self, side});
    }
    // The bounds, children before parents.
    for (size_t i = nodes.size(); i-- > 0;) {
      Node &n = nodes[i];
      for (int a = 0; a < 3; ++a) {
        n.normalMin[a] = kHuge;
        n.normalMax[a] = -kHuge;
      }
      n.levelMin = INT32_MAX;
      n.levelMax = INT32_MIN;
      for (int side = 0; side < 2; ++side) {
        if (n.isSample[side]) {
          const Sample &s = samples[size_t(n.child[side])];
          for (int a = 0; a < 3; ++a) widen(n.normalMin[a], n.normalMax[a], s.normal[a]);
          n.levelMin = std::min(n.levelMin, s.level);
          n.levelMax = std::max(n.levelMax, s.level);
        } else {
          const Node &c = nodes[size_t(n.child[side])];
          for (int a = 0; a < 3; ++a) {
            widen(n.normalMin[a], n.normalMax[a], c.normalMin[a]);
            widen(n.normalMin[a], n.normalMax[a], c.normalMax[a]);
          }
          n.levelMin = std::min(n.levelMin, c.levelMin);
          n.levelMax = std::max(n.levelMax, c.levelMax);
        }
      }
    }
    nodes_.swap(nodes);
    samples_.swap(samples);
  } catch (const std::bad_alloc &) {
    reset();
    return;
  }
  root_ = root;
  generation_ = store.generation();
}

namespace {

struct PendingEntry {
  int32_t index;
  float distance;
  bool sample;
};

}  // namespace

void SampleTreeIndex::findNearest(SampleStore &store, NeighbourQuery &q, const NormalLevelTest &test) const {
  if (!covers(store)) {
    SampleTree::findNearest(store, q, test);
    return;
  }
  q.resultCount = 0;
  const int k = q.count;
  if (k < 1) return;
  ReadRegistration reader(store);
  const float p[3] = {q.position[0], q.position[1], q.position[2]};
  const float *n = test.normal;
  const Node *nodes = nodes_.data();
  const Sample *samples = samples_.data();
  // The four-lane loads below read the field after each bound.
  static_assert(offsetof(Node, boxMax) == offsetof(Node, boxMin) + 3 * sizeof(float) &&
                    offsetof(Node, normalMin) == offsetof(Node, boxMax) + 3 * sizeof(float) &&
                    offsetof(Node, normalMax) == offsetof(Node, normalMin) + 3 * sizeof(float) &&
                    offsetof(Node, normalMax) + 4 * sizeof(float) <= sizeof(Node),
                "a node's bounds lie side by side with a field after them");
  NeighbourResult *heap = q.results;
  int held = 0;
  float limit = q.limit;

  // The box distance and the normal bound of a node in SSE lanes, one axis a
  // lane (the fourth lane, which loads the next field, is never read); the
  // lanes compute what the scalar forms compute, and the sums keep their
  // order ((x + y) + z, a square added to 0 being itself).
  const __m128 pv = _mm_setr_ps(p[0], p[1], p[2], 0.0f);
  const __m128 nv = _mm_setr_ps(n[0], n[1], n[2], 0.0f);
  const __m128 zero = _mm_setzero_ps();
  auto sum3 = [](__m128 v) __attribute__((always_inline)) {
    const float x = _mm_cvtss_f32(v);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(v, v));
    return (x + y) + z;
  };
  // Per axis: lo - v when above 0, else v - hi when above 0, else 0.
  auto boxGap2 = [&](const Node &b) __attribute__((always_inline)) {
    const __m128 below = _mm_sub_ps(_mm_loadu_ps(b.boxMin), pv);
    const __m128 above = _mm_sub_ps(pv, _mm_loadu_ps(b.boxMax));
    const __m128 orAbove = _mm_max_ps(above, zero);  // above > 0 ? above : 0
    const __m128 useBelow = _mm_cmpgt_ps(below, zero);
    const __m128 g = _mm_or_ps(_mm_and_ps(useBelow, below), _mm_andnot_ps(useBelow, orAbove));
    return sum3(_mm_mul_ps(g, g));
  };
  auto distance2 = [&](const Sample &s) __attribute__((always_inline)) {
    const float d0 = s.position[0] - p[0], d1 = s.position[1] - p[1], d2 = s.position[2] - p[2];
    return (d0 * d0 + d1 * d1) + d2 * d2;
  };
  // False when no sample below the node can pass the test: each product of
  // the dot product is at most the larger of the products with the bounds
  // (x < y ? y : x, which is _mm_max_ps(y, x)), and the float sums keep that
  // order.
  auto mayAccept = [&](const Node &b) __attribute__((always_inline)) {
    if (!test.anyLevel && (test.level < b.levelMin || test.level > b.levelMax)) return false;
    const __m128 lo = _mm_mul_ps(nv, _mm_loadu_ps(b.normalMin));
    const __m128 hi = _mm_mul_ps(nv, _mm_loadu_ps(b.normalMax));
    return !(sum3(_mm_max_ps(hi, lo)) < test.minNormalDot);
  };
  auto accepts = [&](const Sample &s) __attribute__((always_inline)) {
    if (!test.anyLevel && s.level != test.level) return false;
    return n[0] * s.normal[0] + n[1] * s.normal[1] + n[2] * s.normal[2] >= test.minNormalDot;
  };
  // Offers a sample within the limit; false once the limit is 0.
  auto offer = [&](int32_t i, float d2) __attribute__((always_inline)) {
    const Sample &s = samples[i];
    if (!accepts(s)) return true;
    held = heapInsertResult(heap, held, k, s.sample, d2);
    if (held == k) {
      limit = heap[0].distance;
      q.limit = limit;
    }
    return limit > 0;
  };

  // The walk of SampleTree::findNearest, which also drops the parts that
  // hold no acceptable sample: they would offer nothing.
  if (!(limit > 0) || boxGap2(nodes[0]) > limit || !mayAccept(nodes[0])) {
    q.resultCount = 0;
    return;
  }
  SearchStack<PendingEntry> stack;
  int32_t node = 0;
  for (;;) {
    const Node &b = nodes[node];
    const int nearSide = p[b.axis] >= b.split ? 1 : 0;
    const int farSide = 1 - nearSide;
    if (b.isSample[farSide]) {
      const float d2 = distance2(samples[b.child[farSide]]);
      if (d2 < limit) stack.push(PendingEntry{b.child[farSide], d2, true});
    } else {
      const Node &c = nodes[b.child[farSide]];
      const float d2 = boxGap2(c);
      if (!(d2 > limit) && mayAccept(c)) stack.push(PendingEntry{b.child[farSide], d2, false});
    }
    int32_t next = -1;
    if (b.isSample[nearSide]) {
      const float d2 = distance2(samples[b.child[nearSide]]);
      if (d2 < limit && !offer(b.child[nearSide], d2)) break;
    } else {
      const Node &c = nodes[b.child[nearSide]];
      if (!(boxGap2(c) > limit) && mayAccept(c)) next = b.child[nearSide];
    }
    bool done = false;
    while (next < 0 && !stack.empty()) {
      const PendingEntry e = stack.pop();
      if (e.sample) {
        if (e.distance < limit && !offer(e.index, e.distance)) {
          done = true;
          break;
        }
      } else if (!(e.distance > limit)) {
        next = e.index;
      }
    }
    if (done || next < 0) break;
    node = next;
  }
  q.resultCount = held;
  if (held > 0) q.limit = heap[0].distance;
}

}  // namespace LmUtils
