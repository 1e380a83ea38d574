// The bounding-volume hierarchy of the ray server: a binary tree of boxes
// built with the binned surface-area heuristic, in parallel on the core's
// thread runner, and the ray-box test its traversal uses.
#pragma once
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "lumo/alignedalloc.h"
#include "lumo/primitive.h"
#include "lumo/threads.h"

namespace LmUtils {

// Threads of the runner that take part, with the calling thread, in a
// sequence of parallel loops. The helpers are asked for once, when the team
// is made, and wait between loops (spinning briefly, then asleep). A loop
// ends as soon as its last item is done: a helper that the runner starts
// late takes whatever is left, or nothing, and is never waited for.
class WorkTeam {
 public:
  // threads: the team's size with the calling thread; without a runner, or
  // with one thread, every loop runs on the calling thread alone.
  WorkTeam(ThreadManager *tm, int threads);
  ~WorkTeam();
  // The threads that may take part in a loop, with the calling thread.
  int size() const { return size_; }
  WorkTeam(const WorkTeam &) = delete;
  WorkTeam &operator=(const WorkTeam &) = delete;

  // Runs f(i) for i in [0, n), handed out one at a time. The first
  // exception of an item is rethrown here once every item begun has ended.
  template <class F>
  void parallelFor(int n, F f) {
    if (n <= 0) return;
    if (!state_ || n == 1) {
      for (int i = 0; i < n; ++i) f(i);
      return;
    }
    run(&callItem<F>, &f, n);
  }

  struct State;
  struct Loop;

 private:
  template <class F>
  static void callItem(void *ctx, int i) {
    (*static_cast<F *>(ctx))(i);
  }
  void run(void (*fn)(void *, int), void *ctx, int n);
  void close();  // lets the helpers go

  std::shared_ptr<State> state_;  // shared with the helpers, which may outlive the team
  int size_ = 1;
};

// Runs f(i) for i in [0, n), handed out one at a time to up to `threads`
// threads: the calling thread and helpers of the runner; on the calling
// thread alone without a runner.
template <class F>
void parallelFor(ThreadManager *tm, int threads, int n, F f) {
  if (n <= 1 || !tm || threads <= 1) {
    for (int i = 0; i < n; ++i) f(i);
    return;
  }
  WorkTeam team(tm, threads < n ? threads : n);
  team.parallelFor(n, f);
}

// One node, 32 bytes. Inner node: count == 0, children at first and first + 1.
// Leaf: count items from position first of the item order.
struct BvhNode {
  float bmin[3];
  uint32_t first;
  float bmax[3];
  uint32_t count;
};

// Blocks of the tree's large arrays. From kLargeBlock bytes on a block is
// mapped on its own, aligned to 2 MB and asked to be backed by 2 MB pages
// (where the host allows them), so filling a new array takes one page fault
// per 2 MB rather than per 4 KB, and the traversal's random reads of nodes
// and packets take few address translations; its size is rounded up to
// whole 2 MB. Smaller blocks come from the heap, aligned to `align` (at
// most 4096). Throws std::bad_alloc when there is no memory. Freed large
// blocks, up to kLargeBlockCache bytes in all (the most recently freed),
// stay mapped for later blocks of the same mapped size, which then start
// with whatever the last user left in them.
constexpr size_t kLargeBlock = size_t(2) << 20;
constexpr size_t kLargeBlockCache = size_t(32) << 20;
void *allocateLargeBlock(size_t bytes, size_t align);
void freeLargeBlock(void *p, size_t bytes, size_t align);
// The bytes of freed large blocks kept for reuse.
size_t cachedLargeBlockBytes();

// Cache-line aligned storage for the tree's arrays, in large blocks where
// they are large. Like AlignedAllocator, growing an array of plain records
// does not zero it.
template <class T>
struct LargeAllocator : AlignedAllocator<T, 64> {
  template <class U>
  struct rebind {
    typedef LargeAllocator<U> other;
  };
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U> &) {}
  T *allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T *>(allocateLargeBlock(n * sizeof(T), kAlign));
  }
  void deallocate(T *p, size_t n) { freeLargeBlock(p, n * sizeof(T), kAlign); }
  bool operator==(const LargeAllocator &) const { return true; }
  bool operator!=(const LargeAllocator &) const { return false; }

 private:
  static constexpr size_t kAlign = alignof(T) > 64 ? alignof(T) : 64;
};

// Storage whose elements the owner constructs itself (in parallel loops):
// growing it without a value constructs nothing.
template <class T>
struct LateInitAllocator : LargeAllocator<T> {
  template <class U>
  struct rebind {
    typedef LateInitAllocator<U> other;
  };
  LateInitAllocator() = default;
  template <class U>
  LateInitAllocator(const LateInitAllocator<U> &) {}
  template <class U>
  void construct(U *) {}
  template <class U, class... A>
  void construct(U *p, A &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
  }
};

// The nodes of a tree: the two children of a node are one 64-byte cache line
// (pairs start at even indices; index 1 is unused).
typedef std::vector<BvhNode, LargeAllocator<BvhNode>> BvhNodeArray;

struct BvhBuildOptions {
  int numBins = 16;
  int maxLeafSize = 8;      // a leaf larger than this is split even against the heuristic
  float traversalCost = 1.0f;
  float intersectCost = 1.0f;
  // Items are tested this many at once: the heuristic counts blocks
  // (a range of n costs ceil(n / leafBlock)), and ranges of at most one block
  // become leaves.
  int leafBlock = 1;
  // Builds of at least this many boxes use the runner's threads.
  int parallelThreshold = 4096;
  // In a parallel build, subtrees at least this large are handed out to
  // whichever thread of the runner is free.
  int queueThreshold = 1024;
};

// The tree over n boxes. Empty boxes must not be passed. order[i] is the
// index of the box in position i of the leaves' item order.
struct Bvh {
  BvhNodeArray nodes;
  std::vector<uint32_t, LargeAllocator<uint32_t>> order;

  // Builds over boxes[0..n). With a runner and numThreads > 1 large subtrees
  // are built on the runner's threads; otherwise on the calling thread.
  void build(const StaticBox *boxes, int n, ThreadManager *threadManager, int numThreads,
             const BvhBuildOptions &options = BvhBuildOptions());
  // The same with a team (builds smaller than options.parallelThreshold run
  // on the calling thread alone). The tree does not depend on the team.
  void build(const StaticBox *boxes, int n, WorkTeam &team, const BvhBuildOptions &options = BvhBuildOptions());
  void clear() {
    nodes.clear();
    order.clear();
  }
};

// A ray prepared for box tests: origin, reciprocal direction (infinite for
// a zero component).
struct BoxRay {
  float ox, oy, oz;
  float ix, iy, iz;
  void init(const Vector &o, const Vector &d) {
    ox = o.x;
    oy = o.y;
    oz = o.z;
    ix = 1.0f / d.x;
    iy = 1.0f / d.y;
    iz = 1.0f / d.z;
  }
  // Entry distance of the box within [lo, hi], or a value > hi when missed.
  float hitBox(const float *bmin, const float *bmax, float lo, float hi) const {
    // Near and far planes by the direction's sign; a ray in the plane of a
    // slab (0 x inf = NaN) is inside it: fmax / fmin drop NaN.
    float tnx = ((ix >= 0 ? bmin[0] : bmax[0]) - ox) * ix, tfx = ((ix >= 0 ? bmax[0] : bmin[0]) - ox) * ix;
    float tny = ((iy >= 0 ? bmin[1] : bmax[1]) - oy) * iy, tfy = ((iy >= 0 ? bmax[1] : bmin[1]) - oy) * iy;
    float tnz = ((iz >= 0 ? bmin[2] : bmax[2]) - oz) * iz, tfz = ((iz >= 0 ? bmax[2] : bmin[2]) - oz) * iz;
    float tn = std::fmax(std::fmax(std::fmax(lo, tnx), tny), tnz);
    float tf = std::fmin(std::fmin(std::fmin(hi, tfx), tfy), tfz);
    // Conservative margins: boxes are compared in single precision while the
    // primitives are tested in double.
    tf = tf + std::fabs(tf) * 5e-7f + 1e-30f;
    tn = tn - std::fabs(tn) * 5e-7f;
    return tn <= tf ? tn : 3.0e38f;
  }
};

}  // namespace LmUtils
