#include "sdk/irrmap/sampletree.h"

#include "searchparts.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace LmUtils {

namespace {

constexpr float kEmptyBoxMin = 1e20f;
constexpr float kEmptyBoxMax = -1e20f;
constexpr float kSetApartSplit = -1e18f;

// A part of a search still to visit: a node, or a sample when `sample` is
// set, with the squared distance of its box (of the sample) from the query
// point, worked out when it was pushed.
struct Pending {
  TreeNode::Child child;
  float distance;
  bool sample;
};

// A child of a node in the quadrant search's stack: a node, or a sample when
// `sample` is set.
struct ChildRef {
  TreeNode::Child child;
  bool sample;
};

// Pushes the node's children so that the one on p's side of the split comes
// off the stack first, the other after the whole first subtree.
void pushChildren(SearchStack<ChildRef> &stack, const TreeNode &node, const float p[3]) {
  const ChildRef left{node.left, (node.flags & TreeNode::kLeftIsSample) != 0};
  const ChildRef right{node.right, (node.flags & TreeNode::kRightIsSample) != 0};
  if (p[node.flags & TreeNode::kAxisMask] >= node.split) {
    stack.push(left);
    stack.push(right);
  } else {
    stack.push(right);
    stack.push(left);
  }
}

// The squared distance from p to the box, as SampleTree::boxDistance gives it.
inline float boxGap2(const TreeNode &node, const float p[3]) {
  float d = 0;
  for (int a = 0; a < 3; ++a) {
    const float below = node.boxMin[a] - p[a];
    const float above = p[a] - node.boxMax[a];
    const float gap = below > 0 ? below : (above > 0 ? above : 0.0f);
    d += gap * gap;
  }
  return d;
}

inline float sampleDistance2(const IrradianceSample &s, const float p[3]) {
  float d2 = 0;
  for (int a = 0; a < 3; ++a) {
    const float d = s.position[a] - p[a];
    d2 += d * d;
  }
  return d2;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise3(float v[3]) {
  const float len = std::sqrt(dot3(v, v));
  if (len > 0) {
    for (int a = 0; a < 3; ++a) v[a] /= len;
  }
}

// Widens [lo, hi] to hold v; a NaN changes nothing.
inline void extend(float &lo, float &hi, float v) {
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

// One pending part of the build: the sample pointers [begin, begin + n) and
// the child slot of the parent that their subtree fills.
struct BuildTask {
  int32_t begin;
  int32_t n;
  TreeNode *parent;  // absent for the root
  bool leftSide;
};

void attach(const BuildTask &task, TreeNode::Child child, bool isSample, TreeNode *&root) {
  if (!task.parent) {
    root = child.node;  // the root is always a node: a tree has two or more samples
    return;
  }
  if (task.leftSide) {
    task.parent->left = child;
    if (isSample) task.parent->flags |= TreeNode::kLeftIsSample;
  } else {
    task.parent->right = child;
    if (isSample) task.parent->flags |= TreeNode::kRightIsSample;
  }
}

// Builds the tree over the sample pointers; nodes come from the store's node
// pool. Parts wait on an explicit stack, left parts first.
TreeNode *buildTree(SampleStore &store, std::vector<IrradianceSample *> &samples, TreeBuildMode mode) {
  TreeNode *root = nullptr;
  std::vector<BuildTask> tasks;
  tasks.push_back(BuildTask{0, int32_t(samples.size()), nullptr, true});
  while (!tasks.empty()) {
    const BuildTask task = tasks.back();
    tasks.pop_back();
    IrradianceSample **part = samples.data() + task.begin;
    const int32_t n = task.n;
    if (n == 1) {
      TreeNode::Child child;
      child.sample = part[0];
      attach(task, child, true, root);
      continue;
    }
    TreeNode *node = store.nodes().allocate();
    for (int a = 0; a < 3; ++a) {
      node->boxMin[a] = kEmptyBoxMin;
      node->boxMax[a] = kEmptyBoxMax;
    }
    node->flags = 0;
    node->split = 0;
    node->left.node = nullptr;
    node->right.node = nullptr;
    node->densityFactor = 1e18f;
    TreeNode::Child self;
    self.node = node;
    attach(task, self, false, root);

    float posMin[3] = {kEmptyBoxMin, kEmptyBoxMin, kEmptyBoxMin};
    float posMax[3] = {kEmptyBoxMax, kEmptyBoxMax, kEmptyBoxMax};
    for (int32_t i = 0; i < n; ++i) {
      const IrradianceSample &s = *part[i];
      for (int a = 0; a < 3; ++a) extend(posMin[a], posMax[a], s.position[a]);
      if (mode == TreeBuildMode::Sphere) {
        const float r = std::sqrt(s.radius);
        for (int a = 0; a < 3; ++a) {
          extend(node->boxMin[a], node->boxMax[a], s.position[a] - r);
          extend(node->boxMin[a], node->boxMax[a], s.position[a] + r);
        }
      } else {
        for (int a = 0; a < 3; ++a) extend(node->boxMin[a], node->boxMax[a], s.position[a]);
        // 1 / 0 would be infinite, never below the factor.
        if (mode == TreeBuildMode::Density && s.radius != 0) {
          const float f = 1.0f / s.radius;
          if (f < node->densityFactor) node->densityFactor = f;
        }
      }
    }

    if (mode == TreeBuildMode::Sphere) {
      float extent[3];
      for (int a = 0; a < 3; ++a) extent[a] = node->boxMax[a] - node->boxMin[a];
      int32_t large = -1;
      for (int32_t i = 0; i < n && large < 0; ++i) {
        const float r = std::sqrt(part[i]->radius);
        // A sample of no size is never large: where all radii are 0 and the
        // positions coincide on an axis, every sample would qualify.
        if (!(r > 0)) continue;
        for (int a = 0; a < 3; ++a) {
          if (r >= 0.999f * extent[a]) {
            large = i;
            break;
          }
        }
      }
      if (large >= 0) {
        std::swap(part[0], part[large]);
        node->split = kSetApartSplit;
        node->flags = TreeNode::kLeftIsSample;
        node->left.sample = part[0];
        tasks.push_back(BuildTask{task.begin + 1, n - 1, node, false});
        continue;
      }
    }

    int axis = 0;
    float extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = std::fabs(posMax[a] - posMin[a]);
    if (extent[1] > extent[axis]) axis = 1;
    if (extent[2] > extent[axis]) axis = 2;
    const float split = (posMin[axis] + posMax[axis]) * 0.5f;
    int32_t i = 0, j = n - 1;
    while (i <= j) {
      if (part[i]->position[axis] <= split) {
        ++i;
      } else {
        std::swap(part[i], part[j]);
        --j;
      }
    }
    if (extent[axis] == 0) {
      // Every position of the part is the same: halves keep the tree
      // balanced where a split by position would peel off one sample a level.
      i = n / 2;
    } else {
      if (i == 0) i = 1;
      if (i == n) i = n - 1;
    }
    node->flags = axis;
    node->split = split;
    tasks.push_back(BuildTask{task.begin + i, n - i, node, false});
    tasks.push_back(BuildTask{task.begin, i, node, true});
  }
  return root;
}

}  // namespace

bool NeighbourFilter::accept(const IrradianceSample &sample) const {
  if (sample.level > maxLevel) return false;
  if (dot3(sample.normal, normal) < minNormalDot) return false;
  if (minDirectionDot == 0) return true;
  float dir[3];
  decodeDirection(sample.dirCode, dir);
  return dot3(dir, direction) >= minDirectionDot;
}

void SampleTree::boxCorner(const TreeNode &node, int index, float corner[3]) {
  if (index < 0 || index > 7) index = 0;
  for (int a = 0; a < 3; ++a) corner[a] = (index & (1 << a)) ? node.boxMax[a] : node.boxMin[a];
}

float SampleTree::boxDistance(const TreeNode &node, const float p[3]) {
  float d = 0;
  for (int a = 0; a < 3; ++a) {
    float gap = 0;
    if (p[a] < node.boxMin[a])
      gap = node.boxMin[a] - p[a];
    else if (p[a] > node.boxMax[a])
      gap = p[a] - node.boxMax[a];
    d += gap * gap;
  }
  return d;
}

void SampleTree::rebuild(SampleStore &store, TreeBuildMode mode) {
  store.setRoot(nullptr);
  store.nodes().reset();
  SequencePool<IrradianceSample> &pool = store.samples();
  if (pool.count() < 2) return;
  std::vector<IrradianceSample *> samples;
  samples.reserve(size_t(pool.count()));
  pool.ownCursor() = pool.start();
  while (IrradianceSample *s = pool.next()) samples.push_back(s);
  store.setRoot(buildTree(store, samples, mode));
}

namespace {

// The nearest-k walk of findNearest, for any test of a candidate. It visits
// the tree depth first, the child on p's side of a split before the other, and
// offers the samples to the heap in that order; a child whose box (sample) is
// out of reach when its parent is visited stays out of reach, the limit only
// shrinking, so it is dropped there rather than pushed. Returns the results
// held; q.limit follows the heap as the search goes.
template <class Accept>
int nearestWalk(const TreeNode *root, NeighbourQuery &q, const Accept &accept) {
  const int k = q.count;
  const float p[3] = {q.position[0], q.position[1], q.position[2]};
  NeighbourResult *heap = q.results;
  int held = 0;
  float limit = q.limit;
  // Nothing is closer than 0: a limit of 0 ends the search.
  if (!root || !(limit > 0)) return 0;
  // A box around p is at distance 0 and never pruned: the limit is above 0 here.
  if (boxGap2(*root, p) > limit) return 0;
  // Offers a sample within the limit to the heap; false once the limit is 0.
  auto offer = [&](IrradianceSample *s, float d2) {
    if (!accept(*s)) return true;
    held = heapInsertResult(heap, held, k, s, d2);
    if (held == k) {
      limit = heap[0].distance;
      q.limit = limit;
    }
    return limit > 0;
  };
  SearchStack<Pending> stack;
  const TreeNode *node = root;
  for (;;) {
    // `node` is within reach: its far child waits, its near one comes next.
    const bool rightNear = p[node->flags & TreeNode::kAxisMask] >= node->split;
    const TreeNode::Child nearChild = rightNear ? node->right : node->left;
    const TreeNode::Child farChild = rightNear ? node->left : node->right;
    const bool nearSample = (node->flags & (rightNear ? TreeNode::kRightIsSample : TreeNode::kLeftIsSample)) != 0;
    const bool farSample = (node->flags & (rightNear ? TreeNode::kLeftIsSample : TreeNode::kRightIsSample)) != 0;
    if (farSample) {
      const float d2 = sampleDistance2(*farChild.sample, p);
      if (d2 < limit) stack.push(Pending{farChild, d2, true});
    } else {
      const float d2 = boxGap2(*farChild.node, p);
      if (!(d2 > limit)) stack.push(Pending{farChild, d2, false});
    }
    const TreeNode *next = nullptr;
    if (nearSample) {
      const float d2 = sampleDistance2(*nearChild.sample, p);
      if (d2 < limit && !offer(nearChild.sample, d2)) break;
    } else if (!(boxGap2(*nearChild.node, p) > limit)) {
      next = nearChild.node;
    }
    while (!next && !stack.empty()) {
      const Pending e = stack.pop();
      if (e.sample) {
        if (e.distance < limit && !offer(e.child.sample, e.distance)) break;
      } else if (!(e.distance > limit)) {
        next = e.child.node;
      }
    }
    if (!next) break;
    node = next;
  }
  return held;
}

struct AcceptAll {
  bool operator()(const IrradianceSample &) const { return true; }
};

struct AcceptByFilter {
  const CandidateFilter &filter;
  bool operator()(const IrradianceSample &s) const { return filter.accept(s); }
};

struct AcceptByTest {
  const NormalLevelTest &test;
  bool operator()(const IrradianceSample &s) const { return test.accepts(s); }
};

template <class Accept>
void findNearestWith(SampleStore &store, NeighbourQuery &q, const Accept &accept) {
  q.resultCount = 0;
  if (q.count < 1) return;
  int held = 0;
  {
    ReadRegistration reader(store);
    held = nearestWalk(store.root(), q, accept);
  }
  q.resultCount = held;
  if (held > 0) q.limit = q.results[0].distance;
}

}  // namespace

void SampleTree::findNearest(SampleStore &store, NeighbourQuery &q, const CandidateFilter *filter) {
  if (filter)
    findNearestWith(store, q, AcceptByFilter{*filter});
  else
    findNearestWith(store, q, AcceptAll{});
}

void SampleTree::findNearest(SampleStore &store, NeighbourQuery &q, const NormalLevelTest &test) {
  findNearestWith(store, q, AcceptByTest{test});
}

void SampleTree::tangentFrame(const float n[3], float u[3], float v[3]) {
  static const float kAxisA[3] = {0.643782f, 0.98432f, 0.324632f};
  static const float kAxisB[3] = {0.432902f, 0.43223f, 0.908953f};
  cross3(n, kAxisA, u);
  if (dot3(u, u) < 1e-12f) cross3(n, kAxisB, u);
  normalise3(u);
  cross3(n, u, v);
  normalise3(v);
}

void SampleTree::findNearestByQuadrant(SampleStore &store, NeighbourQuery &q, const CandidateFilter *filter) {
  q.resultCount = 0;
  if (q.count < 1) return;
  if (q.count % 4 != 0) q.count = (q.count / 4 + 1) * 4;
  const int c = q.count / 4;

  float u[3], v[3];
  tangentFrame(q.normal, u, v);
  const int cornerU = (u[0] > 0 ? 1 : 0) | (u[1] > 0 ? 2 : 0) | (u[2] > 0 ? 4 : 0);
  const int cornerV = (v[0] > 0 ? 1 : 0) | (v[1] > 0 ? 2 : 0) | (v[2] > 0 ? 4 : 0);

  int held[4] = {0, 0, 0, 0};
  float limit[4] = {q.limit, q.limit, q.limit, q.limit};
  {
    ReadRegistration reader(store);
    SearchStack<ChildRef> stack;
    if (TreeNode *root = store.root()) {
      TreeNode::Child start;
      start.node = root;
      stack.push(ChildRef{start, false});
    }
    while (!stack.empty() && (limit[0] > 0 || limit[1] > 0 || limit[2] > 0 || limit[3] > 0)) {
      const ChildRef e = stack.pop();
      if (e.sample) {
        IrradianceSample *s = e.child.sample;
        if (filter && !filter->accept(*s)) continue;
        float d[3];
        for (int a = 0; a < 3; ++a) d[a] = s->position[a] - q.position[a];
        const float t = dot3(d, q.normal) * q.normalWeight;
        for (int a = 0; a < 3; ++a) d[a] += t * q.normal[a];
        const float dist = dot3(d, d);
        const int quadrant = (dot3(d, u) < 0 ? 1 : 0) + (dot3(d, v) < 0 ? 2 : 0);
        if (!(dist < limit[quadrant])) continue;
        NeighbourResult *heap = q.results + quadrant * c;
        held[quadrant] = heapInsertResult(heap, held[quadrant], c, s, dist);
        if (held[quadrant] < c) continue;
        if (heap[0].distance < limit[quadrant]) limit[quadrant] = heap[0].distance;
        const float reach = 5.0f * limit[quadrant];
        for (int other = 0; other < 4; ++other)
          if (other != quadrant && limit[other] > reach) limit[other] = reach;
        continue;
      }
      const TreeNode &node = *e.child.node;
      float corner[3], rel[3];
      float ext[4];  // umin, umax, vmin, vmax
      const int idx[4] = {cornerU ^ 7, cornerU, cornerV ^ 7, cornerV};
      for (int i = 0; i < 4; ++i) {
        boxCorner(node, idx[i], corner);
        for (int a = 0; a < 3; ++a) rel[a] = corner[a] - q.position[a];
        ext[i] = dot3(rel, i < 2 ? u : v);
      }
      const float umin = ext[0], umax = ext[1], vmin = ext[2], vmax = ext[3];
      float reach = 0;
      if (umax > 0 && vmax > 0 && limit[0] > reach) reach = limit[0];
      if (umin < 0 && vmax > 0 && limit[1] > reach) reach = limit[1];
      if (umax > 0 && vmin < 0 && limit[2] > reach) reach = limit[2];
      if (umin < 0 && vmin < 0 && limit[3] > reach) reach = limit[3];
      if (boxDistance(node, q.position) > reach) continue;  // reach is 0 or more
      pushChildren(stack, node, q.position);
    }
  }
  q.limit = std::fmax(std::fmax(limit[0], limit[1]), std::fmax(limit[2], limit[3]));
  int total = held[0];
  for (int quadrant = 1; quadrant < 4; ++quadrant) {
    // Moving down never overlaps a later quadrant's entries.
    std::memmove(q.results + total, q.results + quadrant * c, size_t(held[quadrant]) * sizeof(NeighbourResult));
    total += held[quadrant];
  }
  q.resultCount = total;
}

void SampleTree::estimateRadii(SampleStore &store, int lookupMode, int interpSamples, int calcInterpSamples) {
  if (lookupMode != 2 && lookupMode != 3) return;
  int entries = interpSamples > calcInterpSamples ? interpSamples : calcInterpSamples;
  if (entries < 4) entries = 4;
  entries = (entries + 3) / 4 * 4;
  std::vector<NeighbourResult> results(static_cast<size_t>(entries));

  NeighbourFilter filter;
  filter.minDirectionDot = 0;
  filter.minNormalDot = lookupMode == 3 ? -2.0f : 1e-6f;
  SequencePool<IrradianceSample> &pool = store.samples();
  pool.ownCursor() = pool.start();
  while (IrradianceSample *s = pool.next()) {
    NeighbourQuery q;
    for (int a = 0; a < 3; ++a) {
      q.position[a] = s->position[a];
      q.normal[a] = s->normal[a];
      filter.direction[a] = s->normal[a];
      filter.normal[a] = s->normal[a];
    }
    filter.maxLevel = s->level;
    q.count = interpSamples;
    q.normalWeight = 1.0f;
    q.limit = kNoLimit;
    q.results = results.data();
    q.resultCount = 0;
    if (lookupMode == 3) {
      findNearest(store, q, &filter);
      // A sample that finds nothing keeps its radius (the formula would divide by 0).
      if (q.resultCount > 0) s->radius = std::sqrt(q.limit) / float(q.resultCount);
    } else {
      findNearestByQuadrant(store, q, &filter);
      s->radius = q.limit;
    }
  }
}

}  // namespace LmUtils
