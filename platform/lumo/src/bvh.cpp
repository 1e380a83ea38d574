// Binned-SAH BVH build. Large ranges are split on the runner's threads
// through a shared work queue; small ones are finished recursively by the
// thread that reached them.
#include "bvh.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>

#include "lumo/threads.h"

namespace LmUtils {

namespace {

constexpr int kMaxBins = 64;

// A box of the build: four floats per corner (the fourth unused), so the
// inner loops grow boxes with one min and one max instruction per corner.
struct alignas(16) Aabb {
  float mn[4] = {3e38f, 3e38f, 3e38f, 3e38f};
  float mx[4] = {-3e38f, -3e38f, -3e38f, -3e38f};
  void add(const Aabb &b) {
    _mm_store_ps(mn, _mm_min_ps(_mm_load_ps(mn), _mm_load_ps(b.mn)));
    _mm_store_ps(mx, _mm_max_ps(_mm_load_ps(mx), _mm_load_ps(b.mx)));
  }
  // p: four floats, 16-byte aligned.
  void addPoint(const float *p) {
    __m128 v = _mm_load_ps(p);
    _mm_store_ps(mn, _mm_min_ps(_mm_load_ps(mn), v));
    _mm_store_ps(mx, _mm_max_ps(_mm_load_ps(mx), v));
  }
  float area() const {
    float dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
    if (dx < 0 || dy < 0 || dz < 0) return 0;
    return 2.0f * (dx * dy + dy * dz + dz * dx);
  }
};

// Storage for 16-byte aligned elements.
template <class T>
struct AlignedAlloc {
  typedef T value_type;
  AlignedAlloc() = default;
  template <class U>
  AlignedAlloc(const AlignedAlloc<U> &) {}
  T *allocate(size_t n) {
    void *p = ::operator new(n * sizeof(T), std::align_val_t(16));
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(16)); }
  bool operator==(const AlignedAlloc &) const { return true; }
  bool operator!=(const AlignedAlloc &) const { return false; }
};

// Subtrees deeper than this are split at the median, which bounds the depth
// of the tree (and the traversal stack) whatever the input.
constexpr uint32_t kMedianDepth = 200;

struct Task {
  uint32_t node;
  uint32_t begin, end;
  uint32_t depth;
  Aabb bounds;   // of the boxes of the range
  Aabb cbounds;  // of their centroids
};

class Builder {
 public:
  Builder(const StaticBox *boxes, int n, const BvhBuildOptions &opt, Bvh &out)
      : opt_(opt), out_(out), n_(n) {
    opt_.numBins = std::max(2, std::min(opt_.numBins, kMaxBins));
    opt_.maxLeafSize = std::max(1, opt_.maxLeafSize);
    boxes_.resize(size_t(n));
    centroids_.resize(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
      Aabb &b = boxes_[size_t(i)];
      for (int k = 0; k < 3; ++k) {
        b.mn[k] = boxes[i].pmin[k];
        b.mx[k] = boxes[i].pmax[k];
        centroids_[size_t(i) * 4 + size_t(k)] = 0.5f * (b.mn[k] + b.mx[k]);
      }
      centroids_[size_t(i) * 4 + 3] = 0;
    }
    out_.order.resize(size_t(n));
    for (int i = 0; i < n; ++i) out_.order[size_t(i)] = uint32_t(i);
    out_.nodes.resize(size_t(2 * std::max(1, n)));
    nodeCount_ = 2;
  }

  // The root task with the bounds of everything.
  Task rootTask() {
    Task t{0, 0, uint32_t(n_), 0, Aabb(), Aabb()};
    for (int i = 0; i < n_; ++i) {
      t.bounds.add(boxes_[size_t(i)]);
      t.cbounds.addPoint(&centroids_[size_t(i) * 4]);
    }
    return t;
  }

  void finish() { out_.nodes.resize(nodeCount_.load()); }

  // Builds the subtree of `t`; ranges at least `queueThreshold` large are
  // queued (for other threads) when `queue` is set.
  void buildTask(Task t, bool queue) {
    std::vector<Task> local;
    local.push_back(t);
    while (!local.empty()) {
      Task cur = local.back();
      local.pop_back();
      Task left, right;
      if (!splitNode(cur, left, right)) continue;
      if (queue && right.end - right.begin >= uint32_t(opt_.parallelThreshold)) {
        push(right);
      } else {
        local.push_back(right);
      }
      local.push_back(left);
    }
  }

  // The work loop of one runner thread.
  void workLoop() {
    for (;;) {
      Task t;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty() || outstanding_ == 0; });
        if (queue_.empty()) return;
        t = queue_.front();
        queue_.pop_front();
      }
      try {
        buildTask(t, true);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--outstanding_ == 0) cv_.notify_all();
      }
    }
  }

  void push(const Task &t) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(t);
    ++outstanding_;
    cv_.notify_one();
  }

  std::exception_ptr takeError() { return error_; }

  void seed(const Task &t) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(t);
    outstanding_ = 1;
  }

 private:
  // Sets the node's box; makes it a leaf or splits it into two children.
  // Answers true with the children's tasks when it split.
  bool splitNode(const Task &t, Task &left, Task &right) {
    uint32_t *ord = out_.order.data();
    const Aabb &bounds = t.bounds, &cbounds = t.cbounds;
    BvhNode &node = out_.nodes[t.node];
    for (int k = 0; k < 3; ++k) {
      node.bmin[k] = bounds.mn[k];
      node.bmax[k] = bounds.mx[k];
    }
    uint32_t count = t.end - t.begin;
    auto makeLeaf = [&]() {
      node.first = t.begin;
      node.count = count;
    };
    if (count <= 2 && count <= uint32_t(opt_.maxLeafSize)) {
      makeLeaf();
      return false;
    }

    // Binned SAH, the three axes in one pass over the range.
    const int nb = opt_.numBins;
    float lo[3], scale[3];
    bool active[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = cbounds.mn[k];
      float ext = cbounds.mx[k] - cbounds.mn[k];
      active[k] = ext > 0 && t.depth < kMedianDepth;
      scale[k] = active[k] ? float(nb) / ext : 0.0f;
    }
    // Only the bins in use are initialised (this runs once per node).
    alignas(16) unsigned char binStorage[sizeof(Aabb) * 3 * kMaxBins];
    Aabb(*binBox)[kMaxBins] = reinterpret_cast<Aabb(*)[kMaxBins]>(binStorage);
    uint32_t binCount[3][kMaxBins];
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < nb; ++b) {
        new (&binBox[k][b]) Aabb();
        binCount[k][b] = 0;
      }
    if (active[0] || active[1] || active[2]) {
      for (uint32_t i = t.begin; i < t.end; ++i) {
        uint32_t p = ord[i];
        const float *c = &centroids_[size_t(p) * 4];
        const Aabb &box = boxes_[p];
        for (int k = 0; k < 3; ++k) {
          if (!active[k]) continue;
          int b = int((c[k] - lo[k]) * scale[k]);
          b = b < 0 ? 0 : (b >= nb ? nb - 1 : b);
          binBox[k][b].add(box);
          ++binCount[k][b];
        }
      }
    }
    float bestCost = 3e38f;
    int bestAxis = -1, bestBin = -1;
    for (int k = 0; k < 3; ++k) {
      if (!active[k]) continue;
      float rightArea[kMaxBins];
      uint32_t rightCount[kMaxBins];
      Aabb acc;
      uint32_t cnt = 0;
      for (int b = nb - 1; b > 0; --b) {
        acc.add(binBox[k][b]);
        cnt += binCount[k][b];
        rightArea[b] = acc.area();
        rightCount[b] = cnt;
      }
      Aabb lacc;
      uint32_t lcnt = 0;
      for (int b = 0; b < nb - 1; ++b) {
        lacc.add(binBox[k][b]);
        lcnt += binCount[k][b];
        if (lcnt == 0 || rightCount[b + 1] == 0) continue;
        float cost = lacc.area() * float(lcnt) + rightArea[b + 1] * float(rightCount[b + 1]);
        if (cost < bestCost) {
          bestCost = cost;
          bestAxis = k;
          bestBin = b;
        }
      }
    }

    float parentArea = bounds.area();
    float leafCost = opt_.intersectCost * float(count);
    float splitCost = parentArea > 0 ? opt_.traversalCost + opt_.intersectCost * bestCost / parentArea : 3e38f;
    if (t.depth >= kMedianDepth) leafCost = 0;
    uint32_t mid;
    if (bestAxis < 0 || splitCost >= leafCost) {
      if (count <= uint32_t(opt_.maxLeafSize)) {
        makeLeaf();
        return false;
      }
      // Too many for one leaf: split at the median of the widest centroid axis
      // (or by position when all centroids coincide).
      int axis = 0;
      float ext = -1;
      for (int k = 0; k < 3; ++k) {
        float e = cbounds.mx[k] - cbounds.mn[k];
        if (e > ext) {
          ext = e;
          axis = k;
        }
      }
      mid = t.begin + count / 2;
      if (ext > 0) {
        const float *c = centroids_.data();
        std::nth_element(ord + t.begin, ord + mid, ord + t.end, [c, axis](uint32_t a, uint32_t b) {
          return c[size_t(a) * 4 + size_t(axis)] < c[size_t(b) * 4 + size_t(axis)];
        });
      }
      left = {0, t.begin, mid, t.depth + 1, Aabb(), Aabb()};
      right = {0, mid, t.end, t.depth + 1, Aabb(), Aabb()};
      for (Task *h : {&left, &right})
        for (uint32_t i = h->begin; i < h->end; ++i) {
          uint32_t p = ord[i];
          h->bounds.add(boxes_[p]);
          h->cbounds.addPoint(&centroids_[size_t(p) * 4]);
        }
    } else {
      // Partition by the chosen bin, growing both sides' bounds on the way.
      float l = lo[bestAxis], sc = scale[bestAxis];
      const float *c = centroids_.data();
      Aabb lb, lcb, rb, rcb;
      uint32_t i = t.begin, j = t.end;
      while (i < j) {
        uint32_t p = ord[i];
        int b = int((c[size_t(p) * 4 + size_t(bestAxis)] - l) * sc);
        b = b < 0 ? 0 : (b >= nb ? nb - 1 : b);
        if (b <= bestBin) {
          lb.add(boxes_[p]);
          lcb.addPoint(&c[size_t(p) * 4]);
          ++i;
        } else {
          --j;
          ord[i] = ord[j];
          ord[j] = p;
          rb.add(boxes_[p]);
          rcb.addPoint(&c[size_t(p) * 4]);
        }
      }
      mid = i;
      left = {0, t.begin, mid, t.depth + 1, lb, lcb};
      right = {0, mid, t.end, t.depth + 1, rb, rcb};
      if (mid == t.begin || mid == t.end) {  // cannot happen with a valid choice; never leave a side empty
        mid = t.begin + count / 2;
        left = {0, t.begin, mid, t.depth + 1, Aabb(), Aabb()};
        right = {0, mid, t.end, t.depth + 1, Aabb(), Aabb()};
        for (Task *h : {&left, &right})
          for (uint32_t k = h->begin; k < h->end; ++k) {
            h->bounds.add(boxes_[ord[k]]);
            h->cbounds.addPoint(&centroids_[size_t(ord[k]) * 4]);
          }
      }
    }
    uint32_t child = nodeCount_.fetch_add(2);
    node.first = child;
    node.count = 0;
    left.node = child;
    right.node = child + 1;
    return true;
  }

  BvhBuildOptions opt_;
  Bvh &out_;
  int n_;
  std::vector<Aabb, AlignedAlloc<Aabb>> boxes_;
  std::vector<float, AlignedAlloc<float>> centroids_;  // four floats per box

  std::atomic<uint32_t> nodeCount_{0};

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  int outstanding_ = 0;
  std::exception_ptr error_;
};

class BuildWork : public MultiThreaded {
 public:
  explicit BuildWork(Builder &b) : builder_(b) {}
  int threadProc(std::atomic<int> *, std::atomic<int> *, int, int) override {
    builder_.workLoop();
    return 0;
  }

 private:
  Builder &builder_;
};

}  // namespace

void Bvh::build(const StaticBox *boxes, int n, ThreadManager *threadManager, int numThreads,
                const BvhBuildOptions &options) {
  clear();
  if (n <= 0) return;
  Builder builder(boxes, n, options, *this);
  Task root = builder.rootTask();
  if (threadManager && numThreads > 1 && n >= options.parallelThreshold) {
    builder.seed(root);
    BuildWork work(builder);
    threadManager->run(numThreads, &work, nullptr);
    builder.workLoop();  // whatever the runner could not take
    if (std::exception_ptr e = builder.takeError()) std::rethrow_exception(e);
  } else {
    builder.buildTask(root, false);
  }
  builder.finish();
}

}  // namespace LmUtils
