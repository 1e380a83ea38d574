// The bounding-volume hierarchy of the ray server: a binary tree of boxes
// built with the binned surface-area heuristic, in parallel on the core's
// thread runner, and the ray-box test its traversal uses.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "lumo/primitive.h"

namespace LmUtils {

class ThreadManager;

// One node, 32 bytes. Inner node: count == 0, children at first and first + 1.
// Leaf: count items from position first of the item order.
struct BvhNode {
  float bmin[3];
  uint32_t first;
  float bmax[3];
  uint32_t count;
};

// Storage aligned to `Align` bytes.
template <class T, size_t Align>
struct AlignedAllocator {
  typedef T value_type;
  template <class U>
  struct rebind {
    typedef AlignedAllocator<U, Align> other;
  };
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U, Align> &) {}
  T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(Align))); }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(Align)); }
  bool operator==(const AlignedAllocator &) const { return true; }
  bool operator!=(const AlignedAllocator &) const { return false; }
};

// The nodes of a tree: the two children of a node are one 64-byte cache line
// (pairs start at even indices; index 1 is unused).
typedef std::vector<BvhNode, AlignedAllocator<BvhNode, 64>> BvhNodeArray;

struct BvhBuildOptions {
  int numBins = 16;
  int maxLeafSize = 8;      // a leaf larger than this is split even against the heuristic
  float traversalCost = 1.0f;
  float intersectCost = 1.0f;
  // Ranges at least this large are handed to other threads of the runner.
  int parallelThreshold = 4096;
};

// The tree over n boxes. Empty boxes must not be passed. order[i] is the
// index of the box in position i of the leaves' item order.
struct Bvh {
  BvhNodeArray nodes;
  std::vector<uint32_t> order;

  // Builds over boxes[0..n). With a runner and numThreads > 1 large subtrees
  // are built on the runner's threads; otherwise on the calling thread.
  void build(const StaticBox *boxes, int n, ThreadManager *threadManager, int numThreads,
             const BvhBuildOptions &options = BvhBuildOptions());
  void clear() {
    nodes.clear();
    order.clear();
  }
};

// A ray prepared for box tests: origin, reciprocal direction.
struct BoxRay {
  float ox, oy, oz;
  float ix, iy, iz;
  void init(const Vector &o, const Vector &d) {
    ox = o.x;
    oy = o.y;
    oz = o.z;
    ix = inv(d.x);
    iy = inv(d.y);
    iz = inv(d.z);
  }
  static float inv(float v) {
    // A zero component becomes a huge reciprocal of the same sign, so the
    // slab products stay finite.
    if (v == 0.0f) return std::signbit(v) ? -1e30f : 1e30f;
    return 1.0f / v;
  }
  // Entry distance of the box within [lo, hi], or a value > hi when missed.
  float hitBox(const float *bmin, const float *bmax, float lo, float hi) const {
    float tx0 = (bmin[0] - ox) * ix, tx1 = (bmax[0] - ox) * ix;
    float ty0 = (bmin[1] - oy) * iy, ty1 = (bmax[1] - oy) * iy;
    float tz0 = (bmin[2] - oz) * iz, tz1 = (bmax[2] - oz) * iz;
    float tn = fmaxf3(tx0 < tx1 ? tx0 : tx1, ty0 < ty1 ? ty0 : ty1, tz0 < tz1 ? tz0 : tz1);
    float tf = fminf3(tx0 > tx1 ? tx0 : tx1, ty0 > ty1 ? ty0 : ty1, tz0 > tz1 ? tz0 : tz1);
    // Conservative margins: boxes are compared in single precision while the
    // primitives are tested in double.
    tf = tf * 1.0000005f + 1e-30f;
    tn = tn - (tn > 0 ? tn : -tn) * 5e-7f;
    if (tn < lo) tn = lo;
    if (tf > hi) tf = hi;
    return tn <= tf ? tn : 3.0e38f;
  }
  static float fmaxf3(float a, float b, float c) {
    float m = a > b ? a : b;
    return m > c ? m : c;
  }
  static float fminf3(float a, float b, float c) {
    float m = a < b ? a : b;
    return m < c ? m : c;
  }
};

}  // namespace LmUtils
