// Binned-SAH BVH build. Large ranges are split on the runner's threads
// through a shared work queue; small ones are finished recursively by the
// thread that reached them.
#include "bvh.h"

#include "widebvh.h"
#include "sdk/primitivetriangle.h"

#include <emmintrin.h>
#include <sys/mman.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

#include "lumo/threads.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// Large blocks.

namespace {
size_t largeBlockSize(size_t bytes) { return (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock; }

// Freed large blocks, kept for the arrays of the next build (which, for the
// same geometry, asks for blocks of the same sizes): a block taken from here
// is already mapped and backed, so filling it takes no page fault and no
// zeroing by the kernel, which otherwise serialises the threads that touch
// the same new 2 MB page. Newest last; the oldest are unmapped first.
struct BlockCache {
  std::mutex mutex;
  std::vector<std::pair<void *, size_t>> blocks;  // start and mapped size
  size_t bytes = 0;
};
BlockCache &blockCache() {
  static BlockCache *cache = new BlockCache;  // never destroyed: blocks may be freed during exit
  return *cache;
}
}  // namespace

void *allocateLargeBlock(size_t bytes, size_t align) {
  if (bytes < kLargeBlock) return ::operator new(bytes, std::align_val_t(align));
  if (bytes > size_t(-1) - 2 * kLargeBlock) throw std::bad_alloc();
  const size_t size = largeBlockSize(bytes);
  {
    BlockCache &cache = blockCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (size_t i = cache.blocks.size(); i-- > 0;) {
      if (cache.blocks[i].second != size) continue;
      void *p = cache.blocks[i].first;
      cache.blocks.erase(cache.blocks.begin() + std::ptrdiff_t(i));
      cache.bytes -= size;
      return p;
    }
  }
  // One page more than needed, then the ends cut off at 2 MB boundaries.
  void *m = mmap(nullptr, size + kLargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char *raw = static_cast<char *>(m);
  char *p = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + kLargeBlock - 1) & ~(kLargeBlock - 1));
  if (p != raw) munmap(raw, size_t(p - raw));
  if (raw + size + kLargeBlock != p + size) munmap(p + size, size_t(raw + size + kLargeBlock - (p + size)));
  // Only a hint: without large pages the block is ordinary memory.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void freeLargeBlock(void *p, size_t bytes, size_t align) {
  if (!p) return;
  if (bytes < kLargeBlock) {
    ::operator delete(p, std::align_val_t(align));
    return;
  }
  const size_t size = largeBlockSize(bytes);
  if (size <= kLargeBlockCache) {
    BlockCache &cache = blockCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    while (cache.bytes + size > kLargeBlockCache) {
      munmap(cache.blocks.front().first, cache.blocks.front().second);
      cache.bytes -= cache.blocks.front().second;
      cache.blocks.erase(cache.blocks.begin());
    }
    cache.blocks.emplace_back(p, size);
    cache.bytes += size;
    return;
  }
  munmap(p, size);
}

size_t cachedLargeBlockBytes() {
  BlockCache &cache = blockCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.bytes;
}

// ---------------------------------------------------------------------------
// The team.

// One loop. It lives as long as anyone holds it: a helper may join it after
// its last item was taken, and leaves without touching the caller's frame.
// Items are only called while the caller waits for them, so the function
// and its context (on the caller's stack) outlive every call.
struct WorkTeam::Loop {
  void (*fn)(void *, int) = nullptr;
  void *ctx = nullptr;
  int n = 0;
  uint32_t id = 0;
  std::atomic<int> next{0};  // the next item to take
  std::atomic<int> done{0};  // items ended
  std::exception_ptr error;  // under the state's mutex
};

struct WorkTeam::State {
  std::mutex mutex;
  std::condition_variable wake;  // helpers wait here for a loop
  std::condition_variable ended;  // the caller waits here for the last item
  // Written under the mutex, read without it: a helper that sees `seq`
  // change takes the loop through the atomic functions of shared_ptr, so
  // the helpers of a team never queue for the mutex when a loop starts
  // (each one that found it taken would sleep in the kernel and be woken in
  // turn, joining the loop late).
  std::shared_ptr<Loop> loop;  // the latest loop; null once it ended or the team closes
  std::atomic<uint32_t> seq{0};  // the id of the latest loop, set after `loop`; bumped on closing too
  std::atomic<bool> closing{false};
  // Under the mutex:
  int sleeping = 0;        // helpers waiting for a loop
  bool callerWaits = false;
};

namespace {

// Rounds of spinning before a thread goes to sleep: the loops of a build
// follow one another within microseconds.
constexpr int kSpin = 1 << 11;

// Takes items of the loop until none is left. An item's exception is kept
// for the caller; the other items still run, so every one ends.
void workItems(WorkTeam::Loop &loop, WorkTeam::State &state) {
  for (;;) {
    const int i = loop.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= loop.n) return;
    try {
      loop.fn(loop.ctx, i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (!loop.error) loop.error = std::current_exception();
    }
    if (loop.done.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.n) {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.callerWaits) state.ended.notify_all();
    }
  }
}

// A helper of the runner: joins every loop of the team until it closes.
class TeamHelper : public ThreadProcedure {
 public:
  explicit TeamHelper(std::shared_ptr<WorkTeam::State> state) : state_(std::move(state)) {}
  void threadProc() override {
    work();
    delete this;  // the runner does not touch a procedure once it has returned
  }

 private:
  void work() {
    WorkTeam::State &s = *state_;
    uint32_t last = 0;  // the id of the last loop looked at
    for (;;) {
      uint32_t seen = s.seq.load(std::memory_order_acquire);
      for (int i = 0; i < kSpin && seen == last; ++i) {
        _mm_pause();
        seen = s.seq.load(std::memory_order_acquire);
      }
      if (seen == last) {
        std::unique_lock<std::mutex> lock(s.mutex);
        ++s.sleeping;
        s.wake.wait(lock, [&] { return s.seq.load(std::memory_order_relaxed) != last; });
        --s.sleeping;
        seen = s.seq.load(std::memory_order_relaxed);
      }
      if (s.closing.load(std::memory_order_acquire)) return;
      // The loop of `seen`, or a later one, or none when it has ended.
      std::shared_ptr<WorkTeam::Loop> loop = std::atomic_load(&s.loop);
      last = seen;
      if (loop && loop->id >= seen) {
        last = loop->id;
        workItems(*loop, s);
      }
    }
  }

  std::shared_ptr<WorkTeam::State> state_;
};

}  // namespace

WorkTeam::WorkTeam(ThreadManager *tm, int threads) {
  if (!tm || threads <= 1) return;
  state_ = std::make_shared<State>();
  try {
    for (int i = 1; i < threads; ++i) {
      std::unique_ptr<TeamHelper> helper(new TeamHelper(state_));
      if (!tm->run(helper.get())) break;
      helper.release();  // deletes itself
      ++size_;
    }
  } catch (...) {
    close();  // the helpers already asked for must not wait for ever
    throw;
  }
}

WorkTeam::~WorkTeam() { close(); }

void WorkTeam::close() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closing.store(true, std::memory_order_relaxed);
    std::atomic_store(&state_->loop, std::shared_ptr<Loop>());
    state_->seq.fetch_add(1, std::memory_order_release);
  }
  state_->wake.notify_all();
}

void WorkTeam::run(void (*fn)(void *, int), void *ctx, int n) {
  State &s = *state_;
  std::shared_ptr<Loop> loop = std::make_shared<Loop>();
  loop->fn = fn;
  loop->ctx = ctx;
  loop->n = n;
  bool sleepers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    loop->id = s.seq.load(std::memory_order_relaxed) + 1;
    std::atomic_store(&s.loop, loop);
    s.seq.store(loop->id, std::memory_order_release);
    sleepers = s.sleeping > 0;
  }
  if (sleepers) s.wake.notify_all();
  workItems(*loop, s);
  // Items other threads still run: spin a while, then sleep.
  for (int i = 0; i < kSpin && loop->done.load(std::memory_order_acquire) < n; ++i) _mm_pause();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (std::atomic_load(&s.loop) == loop) std::atomic_store(&s.loop, std::shared_ptr<Loop>());
  s.callerWaits = true;
  s.ended.wait(lock, [&] { return loop->done.load(std::memory_order_acquire) >= n; });
  s.callerWaits = false;
  if (loop->error) std::rethrow_exception(loop->error);
}

namespace {

constexpr int kMaxBins = 64;

// How far ahead in the order the loops over a range's items prefetch, and
// how far the collapse fetches the triangles of the packets to come.
constexpr uint32_t kAhead = 8;
constexpr uint32_t kCollapseAhead = 24;
// Ranges smaller than this are binned without prefetching: the parent's
// pass has just brought their items' boxes and centroids in.
constexpr uint32_t kFetchRange = 256;

// A box of the build: four floats per corner (the fourth unused), so the
// inner loops grow boxes with one min and one max instruction per corner.
// The plain form is what the per-item arrays hold: growing them writes
// nothing, the parallel loops fill them.
struct alignas(16) BoxData {
  float mn[4];
  float mx[4];
};

struct Aabb : BoxData {
  Aabb() : BoxData{{3e38f, 3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f, -3e38f}} {}
  void add(const BoxData &b) {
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
  // The same for a box known not to be empty, without branches.
  float areaOfFilled() const {
    float dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
    return 2.0f * (dx * dy + dy * dz + dz * dx);
  }
};

// Aabb::areaOfFilled of the box (mn, mx) held in registers, rounded alike:
// 2 ((dx dy + dy dz) + dz dx).
inline float areaOf(__m128 mn, __m128 mx) {
  const __m128 d = _mm_sub_ps(mx, mn);
  const __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));  // dx dy, dy dz, dz dx
  const __m128 s = _mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, 1)), _mm_movehl_ps(p, p));
  return 2.0f * _mm_cvtss_f32(s);
}

// The box of the items' centroids grown in registers, as Aabb::addPoint
// grows it (the same minima and maxima), and stored once at the end: a loop
// that grows it through memory waits for each store before the next
// item's minimum.
struct GrowPoints {
  __m128 mn = _mm_set1_ps(3e38f), mx = _mm_set1_ps(-3e38f);
  // c: four floats, 16-byte aligned.
  void add(const float *c) {
    const __m128 v = _mm_load_ps(c);
    mn = _mm_min_ps(mn, v);
    mx = _mm_max_ps(mx, v);
  }
  void store(Aabb &bounds) const {
    _mm_store_ps(bounds.mn, mn);
    _mm_store_ps(bounds.mx, mx);
  }
};

// The bins of a centroid (four floats, 16-byte aligned) on the three axes:
// (c - lo) * scale clamped to [0, nb - 1] and truncated, what
// int((c - lo) * scale) clamped to the bins gives, for the three axes at once.
struct BinMap {
  __m128 lo, scale, top;
  BinMap(const float *lo3, const float *scale3, int nb)
      : lo(_mm_setr_ps(lo3[0], lo3[1], lo3[2], 0)),
        scale(_mm_setr_ps(scale3[0], scale3[1], scale3[2], 0)),
        top(_mm_set1_ps(float(nb - 1))) {}
  __m128i binVector(const float *c) const {
    __m128 x = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(c), lo), scale);
    x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), top);
    return _mm_cvttps_epi32(x);
  }
  void bins(const float *c, int *out) const { _mm_store_si128(reinterpret_cast<__m128i *>(out), binVector(c)); }

  // The loops over a range's items reach the boxes through the order, at
  // random: they ask for those a few items ahead.
  static void prefetchAhead(const uint32_t *ids, uint32_t i, uint32_t end, const float *centroids,
                            const BoxData *boxes) {
    if (i + kAhead < end) {
      const uint32_t q = ids[i + kAhead];
      _mm_prefetch(reinterpret_cast<const char *>(&boxes[q]), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(&centroids[size_t(q) * 4]), _MM_HINT_T0);
    }
  }

  // The bins of the three axes in the three low bytes of a word (there are
  // at most 64 bins).
  static uint32_t packBins(__m128i bi) {
    const __m128i w = _mm_packs_epi32(bi, bi);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
  }

  // Adds the boxes of the items ids[begin..end) to the bins of their
  // centroids on the axes that are active. With kKeep, binsAt[i] is set to
  // the bins (packBins) of the item at position i.
  template <bool kKeep>
  void addItems(const bool active[3], const uint32_t *ids, uint32_t begin, uint32_t end, const float *centroids,
                const BoxData *boxes, Aabb (*binBox)[kMaxBins], uint32_t (*binCount)[kMaxBins],
                uint32_t *binsAt) const {
    if (active[0] && active[1] && active[2]) {
      if (end - begin >= kFetchRange)
        addItemsAllAxes<kKeep, true>(ids, begin, end, centroids, boxes, binBox, binCount, binsAt);
      else
        addItemsAllAxes<kKeep, false>(ids, begin, end, centroids, boxes, binBox, binCount, binsAt);
      return;
    }
    for (uint32_t i = begin; i < end; ++i) {
      prefetchAhead(ids, i, end, centroids, boxes);
      const uint32_t p = ids[i];
      const __m128i v = binVector(&centroids[size_t(p) * 4]);
      if (kKeep) binsAt[i] = packBins(v);
      alignas(16) int bi[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(bi), v);
      const BoxData box = boxes[p];
      for (int k = 0; k < 3; ++k) {
        if (!active[k]) continue;
        binBox[k][bi[k]].add(box);
        ++binCount[k][bi[k]];
      }
    }
  }

  // The same with every axis active (nearly every range): the three bins
  // taken from the vector of bin numbers without a round trip through
  // memory, the box loaded once for the three.
  template <bool kKeep, bool kFetch>
  void addItemsAllAxes(const uint32_t *ids, uint32_t begin, uint32_t end, const float *centroids,
                       const BoxData *boxes, Aabb (*binBox)[kMaxBins], uint32_t (*binCount)[kMaxBins],
                       uint32_t *binsAt) const {
    for (uint32_t i = begin; i < end; ++i) {
      if (kFetch) prefetchAhead(ids, i, end, centroids, boxes);
      const uint32_t p = ids[i];
      const __m128i bi = binVector(&centroids[size_t(p) * 4]);
      if (kKeep) binsAt[i] = packBins(bi);
      const int b0 = _mm_cvtsi128_si32(bi), b1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bi, 0x55)),
                b2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bi, 0xAA));
      const __m128 mn = _mm_load_ps(boxes[p].mn), mx = _mm_load_ps(boxes[p].mx);
      Aabb &a = binBox[0][b0], &b = binBox[1][b1], &c = binBox[2][b2];
      _mm_store_ps(a.mn, _mm_min_ps(_mm_load_ps(a.mn), mn));
      _mm_store_ps(a.mx, _mm_max_ps(_mm_load_ps(a.mx), mx));
      _mm_store_ps(b.mn, _mm_min_ps(_mm_load_ps(b.mn), mn));
      _mm_store_ps(b.mx, _mm_max_ps(_mm_load_ps(b.mx), mx));
      _mm_store_ps(c.mn, _mm_min_ps(_mm_load_ps(c.mn), mn));
      _mm_store_ps(c.mx, _mm_max_ps(_mm_load_ps(c.mx), mx));
      ++binCount[0][b0];
      ++binCount[1][b1];
      ++binCount[2][b2];
    }
  }
};

// Subtrees deeper than this are split at the median, which bounds the depth
// of the tree (and the traversal stack) whatever the input.
constexpr uint32_t kMedianDepth = 200;

struct Task {
  uint32_t node;
  uint32_t begin, end;
  uint32_t depth;
  bool inScratch = false;  // the range's order is in the scratch array, not yet in the item order
  Aabb bounds;   // of the boxes of the range
  Aabb cbounds;  // of their centroids
};

// Pairs of nodes for one thread's subtree, taken from the shared count a
// run at a time: no cache line ping-pongs between threads at every split,
// and a subtree's nodes stay together.
struct NodeRun {
  uint32_t next = 0, end = 0;
  uint32_t left = 0;  // pairs the subtree may still need at most
};

class Builder {
 public:
  Builder(const StaticBox *boxes, int n, const BvhBuildOptions &opt, Bvh &out, WorkTeam &team)
      : opt_(opt), out_(out), n_(n), team_(team) {
    opt_.numBins = std::max(2, std::min(opt_.numBins, kMaxBins));
    opt_.maxLeafSize = std::max(1, opt_.maxLeafSize);
    opt_.leafBlock = std::max(1, opt_.leafBlock);
    blockShift_ = -1;
    for (int b = 0; b < 31; ++b)
      if (opt_.leafBlock == 1 << b) blockShift_ = b;
    boxes_.resize(size_t(n));
    centroids_.resize(size_t(n) * 4);
    binsAt_.resize(size_t(n));
    out_.order.resize(size_t(n));
    // Default-initialised, like the arrays above: every element is written
    // before it is read (the nodes by the build, the rest below). The tree
    // needs at most 2n nodes, the runs of the subtrees (NodeRun) included.
    out_.nodes.resize(size_t(2 * std::max(1, n)));
    nodeCount_ = 2;
    // The root's bounds are grown in the same pass, per chunk.
    rootParts_.resize(size_t(chunksFor(uint32_t(n))));
    parallelRange(0, uint32_t(n), int(rootParts_.size()), [&](int c, uint32_t b, uint32_t e) {
      Aabb bounds, cbounds;
      for (uint32_t i = b; i < e; ++i) {
        BoxData &box = boxes_[i];
        for (int k = 0; k < 3; ++k) {
          box.mn[k] = boxes[i].pmin[k];
          box.mx[k] = boxes[i].pmax[k];
          centroids_[size_t(i) * 4 + size_t(k)] = 0.5f * (box.mn[k] + box.mx[k]);
        }
        box.mn[3] = box.mx[3] = 0;
        centroids_[size_t(i) * 4 + 3] = 0;
        out_.order[i] = i;
        bounds.add(box);
        cbounds.addPoint(&centroids_[size_t(i) * 4]);
      }
      rootParts_[size_t(c)].bounds = bounds;
      rootParts_[size_t(c)].cbounds = cbounds;
    });
  }

  // The root task with the bounds of everything.
  Task rootTask() {
    Task t{0, 0, uint32_t(n_), 0, false, Aabb(), Aabb()};
    for (const Task &p : rootParts_) {
      t.bounds.add(p.bounds);
      t.cbounds.add(p.cbounds);
    }
    return t;
  }

  // The top of the tree, one level at a time: the large ranges of a level
  // are binned and partitioned together by the whole team, until every
  // range is small; those are queued. How far this goes and how the ranges
  // are cut into chunks depend on the sizes alone, never on the team's, so
  // every team builds the same tree.
  void buildTop(const Task &root) {
    std::vector<Task> level{root};
    const uint32_t big = uint32_t(std::max(opt_.parallelThreshold, kParallelSplit));
    while (!level.empty()) {
      std::vector<Task> split;
      for (const Task &t : level) {
        if (t.end - t.begin < big)
          push(t);
        else
          split.push_back(t);
      }
      level.clear();
      if (!split.empty()) splitLevel(split, level);
    }
  }


  void finish() { out_.nodes.resize(nodeCount_.load()); }

  // Builds the subtree of `t`; ranges at least `opt_.queueThreshold` large
  // are queued (for other threads) when `queue` is set.
  void buildTask(Task t, bool queue) {
    toOrder(t);
    std::vector<Task> local;
    local.push_back(t);
    NodeRun run;
    run.left = t.end - t.begin - 1;
    while (!local.empty()) {
      Task cur = local.back();
      local.pop_back();
      Task left, right;
      if (!splitNode(cur, left, right, &run)) continue;
      if (queue && right.end - right.begin >= uint32_t(opt_.queueThreshold)) {
        // Its splits take pairs of their own.
        run.left -= std::min(run.left, right.end - right.begin - 1);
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

  // Opens the queue; tasks pushed before the workers start count as outstanding.
  void seed() {
    std::lock_guard<std::mutex> lock(mutex_);
    outstanding_ = 0;
  }

 private:
  // Sets the node's box; makes it a leaf or splits it into two children.
  // Answers true with the children's tasks when it split.
  // With `run`, the children are taken from it.
  bool splitNode(const Task &t, Task &left, Task &right, NodeRun *run = nullptr) {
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
    if (count <= uint32_t(std::max(2, opt_.leafBlock)) && count <= uint32_t(opt_.maxLeafSize)) {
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
    alignas(16) uint32_t binCount[3][kMaxBins];
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < nb; ++b) {
        new (&binBox[k][b]) Aabb();
        binCount[k][b] = 0;
      }
    if (active[0] || active[1] || active[2])
      BinMap(lo, scale, nb).addItems<true>(active, ord, t.begin, t.end, centroids_.data(), boxes_.data(), binBox,
                                           binCount, binsAt_.data());
    float bestCost;
    int bestAxis, bestBin;
    bestSplit(binBox, binCount, active, bestAxis, bestBin, bestCost);

    float parentArea = bounds.area();
    float leafCost = opt_.intersectCost * blocks(count);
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
      left = {0, t.begin, mid, t.depth + 1, false, Aabb(), Aabb()};
      right = {0, mid, t.end, t.depth + 1, false, Aabb(), Aabb()};
      for (Task *h : {&left, &right})
        for (uint32_t i = h->begin; i < h->end; ++i) {
          uint32_t p = ord[i];
          h->bounds.add(boxes_[p]);
          h->cbounds.addPoint(&centroids_[size_t(p) * 4]);
        }
    } else {
      Aabb lb, lcb, rb, rcb;
      mid = partitionByBin(ord, t.begin, t.end, bestAxis, bestBin, lcb, rcb);
      sideBounds(binBox[bestAxis], bestBin, lb, rb);
      left = {0, t.begin, mid, t.depth + 1, false, lb, lcb};
      right = {0, mid, t.end, t.depth + 1, false, rb, rcb};
      if (mid == t.begin || mid == t.end) {  // cannot happen with a valid choice; never leave a side empty
        mid = t.begin + count / 2;
        left = {0, t.begin, mid, t.depth + 1, false, Aabb(), Aabb()};
        right = {0, mid, t.end, t.depth + 1, false, Aabb(), Aabb()};
        for (Task *h : {&left, &right})
          for (uint32_t k = h->begin; k < h->end; ++k) {
            h->bounds.add(boxes_[ord[k]]);
            h->cbounds.addPoint(&centroids_[size_t(ord[k]) * 4]);
          }
      }
    }
    const uint32_t child = run ? takePair(*run) : nodeCount_.fetch_add(2, std::memory_order_relaxed);
    node.first = child;
    node.count = 0;
    left.node = child;
    right.node = child + 1;
    return true;
  }

  // A pair of nodes from the run, which takes the next run when it is used
  // up: 32 pairs, or fewer when the subtree can need no more. A range of m
  // items splits at most m - 1 times, and `left` counts down from that less
  // the splits of the subtrees queued for others, so all runs together take
  // no more pairs than the tree can have.
  uint32_t takePair(NodeRun &run) {
    if (run.next == run.end) {
      const uint32_t pairs = std::max<uint32_t>(1, std::min<uint32_t>(32, run.left));
      run.next = nodeCount_.fetch_add(2 * pairs, std::memory_order_relaxed);
      run.end = run.next + 2 * pairs;
      run.left -= std::min(run.left, pairs);
    }
    const uint32_t child = run.next;
    run.next += 2;
    return child;
  }

  // Ranges at least this large are binned and partitioned by every thread.
  static constexpr int kParallelSplit = 1 << 14;

  float blocks(uint32_t n) const {
    const uint32_t rounded = n + uint32_t(opt_.leafBlock) - 1;
    return float(blockShift_ >= 0 ? rounded >> blockShift_ : rounded / uint32_t(opt_.leafBlock));
  }

  // Chunks of at least 2048 items, at most 64 of them.
  static int chunksFor(uint32_t count) {
    if (count < uint32_t(kParallelSplit)) return 1;
    return std::min(64, int(count / 2048));
  }
  static void chunkRange(uint32_t begin, uint32_t end, int c, int chunks, uint32_t &b, uint32_t &e) {
    uint64_t n = end - begin;
    b = begin + uint32_t(n * uint64_t(c) / uint64_t(chunks));
    e = begin + uint32_t(n * uint64_t(c + 1) / uint64_t(chunks));
  }


  static uint64_t reverseBits(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
  }

  // The cheapest split between bins of the active axes by the heuristic
  // (axis -1 when no split leaves both sides non-empty). Only the bins that
  // hold items are visited: a split after an empty bin has the sides of the
  // split after the last non-empty bin below it, so the same cost, and as
  // the first of equal costs wins it never wins; nor does it move an item.
  // Small ranges, most of a tree's nodes, fill few of the bins.
  void bestSplit(const Aabb (*box)[kMaxBins], const uint32_t (*count)[kMaxBins], const bool *active, int &bestAxis,
                 int &bestBin, float &bestCost) const {
    static_assert(kMaxBins <= 64, "a bin mask in 64 bits");
    const int nb = opt_.numBins;
    // In registers until the end; the choice is made without a branch,
    // which would be mispredicted at every new best.
    float cheapest = 3e38f;
    int axis = -1, bin = -1;
    for (int k = 0; k < 3; ++k) {
      if (!active[k]) continue;
      // The bins that hold items, four at a time (the counts are 16-byte
      // aligned).
      uint64_t empty = 0;
      int b0 = 0;
      for (; b0 + 4 <= nb; b0 += 4) {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(&count[k][b0]));
        empty |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, _mm_setzero_si128())))) << b0;
      }
      for (; b0 < nb; ++b0) empty |= uint64_t(count[k][b0] == 0) << b0;
      const uint64_t used = ~empty & (nb == 64 ? ~uint64_t(0) : (uint64_t(1) << nb) - 1);
      // The right side's cost from each non-empty bin on (above bin 0),
      // from the top down: bit 63 - b of the reversed mask stands for bin b,
      // so each step clears its lowest bit, which the next step does not
      // wait for (clearing the highest bit waits for finding it).
      float rightCost[kMaxBins];
      __m128 mn = _mm_set1_ps(3e38f), mx = _mm_set1_ps(-3e38f);
      uint32_t cnt = 0;
      for (uint64_t m = reverseBits(used & ~uint64_t(1)); m; m &= m - 1) {
        const int b = 63 - __builtin_ctzll(m);
        mn = _mm_min_ps(mn, _mm_load_ps(box[k][b].mn));
        mx = _mm_max_ps(mx, _mm_load_ps(box[k][b].mx));
        cnt += count[k][b];
        rightCost[b] = areaOf(mn, mx) * blocks(cnt);
      }
      // A split after each non-empty bin that has a non-empty bin above it:
      // its right side is the one from that bin on.
      mn = _mm_set1_ps(3e38f);
      mx = _mm_set1_ps(-3e38f);
      uint32_t lcnt = 0;
      for (uint64_t m = used; m; m &= m - 1) {
        const int b = __builtin_ctzll(m);
        const uint64_t above = m & (m - 1);
        if (!above) break;
        mn = _mm_min_ps(mn, _mm_load_ps(box[k][b].mn));
        mx = _mm_max_ps(mx, _mm_load_ps(box[k][b].mx));
        lcnt += count[k][b];
        const float cost = areaOf(mn, mx) * blocks(lcnt) + rightCost[__builtin_ctzll(above)];
        const bool better = cost < cheapest;
        cheapest = better ? cost : cheapest;
        axis = better ? k : axis;
        bin = better ? b : bin;
      }
    }
    bestCost = cheapest;
    bestAxis = axis;
    bestBin = bin;
  }

  // Runs f(c, b, e) for the chunks [b, e) of [begin, end) on the runner's threads.
  template <class F>
  void parallelRange(uint32_t begin, uint32_t end, int chunks, F f) {
    team_.parallelFor(chunks, [&](int c) {
      uint32_t b, e;
      chunkRange(begin, end, c, chunks, b, e);
      f(c, b, e);
    });
  }

  struct Bins {
    Aabb box[3][kMaxBins];
    alignas(16) uint32_t count[3][kMaxBins] = {};
  };

  // One chunk of a range that every thread splits: after the partition its
  // items going left are at its front.
  struct Piece {
    uint32_t task, begin, end;
    uint32_t left = 0;
    uint32_t leftAt = 0, rightAt = 0;  // where its two sides go in the other array
    Aabb lcb, rcb;  // the bounds of its two sides' centroids
  };

  // How a range of the level is split: axis < 0 where it is split on the
  // calling thread instead.
  struct Plan {
    float lo[3], scale[3];
    int axis = -1, bin = -1;
    uint32_t nLeft = 0;
    size_t firstPiece = 0, numPieces = 0;
    Aabb lb, rb;  // the two sides' boxes, from the bins
  };

  // Partitions ord[begin, end) in place by the bins on `axis` the binning
  // kept (binsAt_): those in bins up to `bin` go first. From the front, an
  // item going left stays; one going right is swapped with the last item
  // not yet placed, which is looked at next. The bounds of the sides'
  // centroids are grown afterwards (their boxes are their bins', from
  // sideBounds). Answers where the right side starts.
  //
  // The loop has no branch on the side, which was mispredicted about every
  // other item: the side of an item at a position k < j that the loop has
  // not moved yet is the binning's of position k, and the item at i is either
  // the one the binning saw there or the one just swapped in, whose side is
  // known from its old position.
  uint32_t partitionByBin(uint32_t *ord, uint32_t begin, uint32_t end, int axis, int bin, Aabb &lcb,
                          Aabb &rcb) const {
    const uint8_t *side = reinterpret_cast<const uint8_t *>(binsAt_.data()) + axis;  // the bin at 4 k
    const uint32_t top = uint32_t(bin);
    uint32_t i = begin, j = end;
    uint32_t left = side[size_t(i) * 4] <= top;  // the side of the item at i
    while (i < j) {
      const uint32_t p = ord[i], q = ord[j - 1];
      const uint32_t qLeft = side[size_t(j - 1) * 4] <= top;
      // Within the range: when i + 1 == j the loop ends and it is not used.
      const uint32_t nextLeft = side[size_t(std::min(i + 1, j - 1)) * 4] <= top;
      ord[i] = left ? p : q;
      ord[j - 1] = left ? q : p;
      i += left;
      j -= 1 - left;
      left = left ? nextLeft : qLeft;
    }
    growCentroids(ord, begin, i, lcb);
    growCentroids(ord, i, end, rcb);
    return i;
  }

  // The boxes of the two sides of a split after bin `bin` of an axis: the
  // unions of their bins' boxes, the same minima and maxima as the items'
  // own (only a zero's sign may come from another item of the same value).
  void sideBounds(const Aabb *bins, int bin, Aabb &lb, Aabb &rb) const {
    __m128 lmn = _mm_set1_ps(3e38f), lmx = _mm_set1_ps(-3e38f), rmn = lmn, rmx = lmx;
    for (int b = 0; b <= bin; ++b) {
      lmn = _mm_min_ps(lmn, _mm_load_ps(bins[b].mn));
      lmx = _mm_max_ps(lmx, _mm_load_ps(bins[b].mx));
    }
    for (int b = bin + 1; b < opt_.numBins; ++b) {
      rmn = _mm_min_ps(rmn, _mm_load_ps(bins[b].mn));
      rmx = _mm_max_ps(rmx, _mm_load_ps(bins[b].mx));
    }
    _mm_store_ps(lb.mn, lmn);
    _mm_store_ps(lb.mx, lmx);
    _mm_store_ps(rb.mn, rmn);
    _mm_store_ps(rb.mx, rmx);
  }

  // The bounds of the centroids of the items ord[begin, end).
  void growCentroids(const uint32_t *ord, uint32_t begin, uint32_t end, Aabb &cbounds) const {
    const float *c = centroids_.data();
    GrowPoints g;
    for (uint32_t k = begin; k < end; ++k) {
      if (k + kAhead < end) _mm_prefetch(reinterpret_cast<const char *>(&c[size_t(ord[k + kAhead]) * 4]), _MM_HINT_T0);
      g.add(&c[size_t(ord[k]) * 4]);
    }
    g.store(cbounds);
  }


  // Moves a range whose order is in the scratch array back to the item order.
  void toOrder(Task &t) {
    if (!t.inScratch) return;
    std::memcpy(out_.order.data() + t.begin, scratch_.data() + t.begin, (t.end - t.begin) * sizeof(uint32_t));
    t.inScratch = false;
  }

  // Splits every range of `split` with the whole team at once, in two passes
  // over their chunks: binning, then each chunk's items straight to their
  // sides' places in the other array (the item order and the scratch array
  // take turns, so nothing is copied back between levels), growing both
  // sides' bounds; the chunks' bins tell how many of their items go left.
  // Ranges the heuristic finds no split for are split on the calling thread.
  // The children go to `next`.
  void splitLevel(const std::vector<Task> &split, std::vector<Task> &next) {
    const int nb = opt_.numBins;
    if (scratch_.size() < out_.order.size()) scratch_.resize(out_.order.size());
    std::vector<Plan> plans(split.size());
    pieces_.clear();
    for (size_t ti = 0; ti < split.size(); ++ti) {
      const Task &t = split[ti];
      Plan &pl = plans[ti];
      bool any = false;
      for (int k = 0; k < 3; ++k) {
        pl.lo[k] = t.cbounds.mn[k];
        float ext = t.cbounds.mx[k] - t.cbounds.mn[k];
        pl.scale[k] = ext > 0 ? float(nb) / ext : 0.0f;
        any = any || ext > 0;
      }
      pl.firstPiece = pieces_.size();
      if (!any) continue;
      const int chunks = chunksFor(t.end - t.begin);
      pl.numPieces = size_t(chunks);
      for (int c = 0; c < chunks; ++c) {
        Piece pc;
        pc.task = uint32_t(ti);
        chunkRange(t.begin, t.end, c, chunks, pc.begin, pc.end);
        pieces_.push_back(pc);
      }
    }
    if (bins_.size() < pieces_.size()) bins_.resize(pieces_.size());
    auto source = [&](const Task &t) { return t.inScratch ? scratch_.data() : out_.order.data(); };
    const float *ctrs = centroids_.data();

    team_.parallelFor(int(pieces_.size()), [&](int i) {
      const Piece &pc = pieces_[size_t(i)];
      const Plan &pl = plans[pc.task];
      Bins &bn = bins_[size_t(i)];
      for (int k = 0; k < 3; ++k)
        for (int b = 0; b < nb; ++b) {
          bn.box[k][b] = Aabb();
          bn.count[k][b] = 0;
        }
      const uint32_t *src = source(split[pc.task]);
      const bool active[3] = {pl.scale[0] != 0, pl.scale[1] != 0, pl.scale[2] != 0};
      BinMap(pl.lo, pl.scale, nb)
          .addItems<true>(active, src, pc.begin, pc.end, ctrs, boxes_.data(), bn.box, bn.count, binsAt_.data());
    });

    // The split of each range from the sum of its chunks' bins; each
    // chunk's bins also tell how many of its items go left, so every chunk
    // knows where its two sides go before it is partitioned.
    Bins sum;
    for (size_t ti = 0; ti < split.size(); ++ti) {
      Task t = split[ti];
      Plan &pl = plans[ti];
      uint32_t nLeft = 0;
      if (pl.numPieces != 0) {
        sum = bins_[pl.firstPiece];
        for (size_t c = pl.firstPiece + 1; c < pl.firstPiece + pl.numPieces; ++c)
          for (int k = 0; k < 3; ++k)
            for (int b = 0; b < nb; ++b) {
              sum.box[k][b].add(bins_[c].box[k][b]);
              sum.count[k][b] += bins_[c].count[k][b];
            }
        bool active[3] = {pl.scale[0] != 0, pl.scale[1] != 0, pl.scale[2] != 0};
        float cost;
        bestSplit(sum.box, sum.count, active, pl.axis, pl.bin, cost);
        if (pl.axis >= 0)
          for (size_t c = pl.firstPiece; c < pl.firstPiece + pl.numPieces; ++c) {
            Piece &pc = pieces_[c];
            pc.left = 0;
            for (int b = 0; b <= pl.bin; ++b) pc.left += bins_[c].count[pl.axis][b];
            nLeft += pc.left;
          }
        if (pl.axis >= 0) sideBounds(sum.box[pl.axis], pl.bin, pl.lb, pl.rb);
      }
      if (pl.axis < 0 || nLeft == 0 || nLeft == t.end - t.begin) {
        pl.axis = -1;
        toOrder(t);
        Task left, right;
        if (splitNode(t, left, right)) {
          next.push_back(left);
          next.push_back(right);
        }
        continue;
      }
      uint32_t la = t.begin, ra = t.begin + nLeft;
      for (size_t c = pl.firstPiece; c < pl.firstPiece + pl.numPieces; ++c) {
        Piece &pc = pieces_[c];
        pc.leftAt = la;
        pc.rightAt = ra;
        la += pc.left;
        ra += (pc.end - pc.begin) - pc.left;
      }
      pl.nLeft = nLeft;
    }

    // Each chunk's items straight to their sides' places in the other array,
    // by the bins the binning kept for their positions, growing both sides'
    // centroid bounds; their boxes are the unions of their bins' (above).
    team_.parallelFor(int(pieces_.size()), [&](int i) {
      Piece &pc = pieces_[size_t(i)];
      const Task &t = split[pc.task];
      const Plan &pl = plans[pc.task];
      if (pl.axis < 0) return;
      const uint32_t *src = source(t);
      uint32_t *dst = t.inScratch ? out_.order.data() : scratch_.data();
      const uint8_t *side = reinterpret_cast<const uint8_t *>(binsAt_.data()) + pl.axis;  // the bin at 4 k
      const uint32_t top = uint32_t(pl.bin);
      GrowPoints left, right;
      uint32_t l = pc.leftAt, r = pc.rightAt;
      for (uint32_t k = pc.begin; k < pc.end; ++k) {
        if (k + kAhead < pc.end)
          _mm_prefetch(reinterpret_cast<const char *>(&ctrs[size_t(src[k + kAhead]) * 4]), _MM_HINT_T0);
        const uint32_t p = src[k];
        if (side[size_t(k) * 4] <= top) {
          left.add(&ctrs[size_t(p) * 4]);
          dst[l++] = p;
        } else {
          right.add(&ctrs[size_t(p) * 4]);
          dst[r++] = p;
        }
      }
      left.store(pc.lcb);
      right.store(pc.rcb);
    });

    for (size_t ti = 0; ti < split.size(); ++ti) {
      const Task &t = split[ti];
      const Plan &pl = plans[ti];
      if (pl.axis < 0) continue;
      Task left{0, t.begin, t.begin + pl.nLeft, t.depth + 1, !t.inScratch, pl.lb, Aabb()};
      Task right{0, t.begin + pl.nLeft, t.end, t.depth + 1, !t.inScratch, pl.rb, Aabb()};
      for (size_t c = pl.firstPiece; c < pl.firstPiece + pl.numPieces; ++c) {
        const Piece &pc = pieces_[c];
        left.cbounds.add(pc.lcb);
        right.cbounds.add(pc.rcb);
      }
      BvhNode &node = out_.nodes[t.node];
      for (int k = 0; k < 3; ++k) {
        node.bmin[k] = t.bounds.mn[k];
        node.bmax[k] = t.bounds.mx[k];
      }
      const uint32_t child = nodeCount_.fetch_add(2, std::memory_order_relaxed);
      node.first = child;
      node.count = 0;
      left.node = child;
      right.node = child + 1;
      next.push_back(left);
      next.push_back(right);
    }
  }

  BvhBuildOptions opt_;
  Bvh &out_;
  int n_;
  int blockShift_;  // log2 of the leaf block when it is a power of two, else -1
  WorkTeam &team_;
  std::atomic<uint32_t> nodeCount_{0};
  std::vector<uint32_t, LargeAllocator<uint32_t>> scratch_;  // not zeroed: written before read
  std::vector<Task> rootParts_;  // the root's bounds by chunk
  std::vector<Piece> pieces_;
  std::vector<Bins> bins_;
  // On cache lines: a box or a centroid never straddles two.
  std::vector<BoxData, LargeAllocator<BoxData>> boxes_;
  std::vector<float, LargeAllocator<float>> centroids_;  // four floats per box
  // The bins of the item at each position, kept by a range's binning for its
  // partition (BinMap::packBins).
  std::vector<uint32_t, LargeAllocator<uint32_t>> binsAt_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  int outstanding_ = 0;
  std::exception_ptr error_;
};

}  // namespace

void Bvh::build(const StaticBox *boxes, int n, ThreadManager *threadManager, int numThreads,
                const BvhBuildOptions &options) {
  const bool parallel = threadManager && numThreads > 1 && n >= options.parallelThreshold;
  WorkTeam team(parallel ? threadManager : nullptr, numThreads);
  build(boxes, n, team, options);
}

void Bvh::build(const StaticBox *boxes, int n, WorkTeam &team, const BvhBuildOptions &options) {
  clear();
  if (n <= 0) return;
  // The same steps whatever the team: alone, the calling thread takes every
  // chunk and every queued subtree itself.
  WorkTeam solo(nullptr, 1);
  WorkTeam &use = n >= options.parallelThreshold ? team : solo;
  Builder builder(boxes, n, options, *this, use);
  Task root = builder.rootTask();
  builder.seed();
  builder.buildTop(root);
  use.parallelFor(use.size(), [&](int) { builder.workLoop(); });
  if (std::exception_ptr e = builder.takeError()) std::rethrow_exception(e);
  builder.finish();
}

// ---------------------------------------------------------------------------
// The eight-wide form.
//
// Triangle filter bounds (packetCandidates in widetraverse.inc): with u the
// unit round-off of single precision, w = p0 - o rounded once, W = max |w_i|,
// D = max |d_i| and |v|_1 the sum of absolute components, the single-precision
// numerators differ from the exact ones by at most
//   den = n.d:   8u |n|_1 D          t = n.w:  16u |n|_1 W
//   q = w x d:   7u W D per component (|q_i| <= 2 W D)
//   e2.q, e1.q:  48u |e|_1 W D (the edges and n rounded once from double)
// plus 4u |den| for the rounding of the divisions and products the exact test
// makes; the third barycentric takes twice the sum. A lane passes when every
// condition holds within these bounds, or when |den| is within its bound (the
// sign of the denominator is uncertain).
//
// The same bounds where the filter fuses its products (the AVX2 and FMA
// traversal). A fused a * b + c is rounded once: (ab + c)(1 + e), |e| <= u,
// where the separate form is (ab(1 + e1) + c)(1 + e2). Each bound again, to
// first order in u (the terms of order u^2 are far inside the room left):
//   den = fma(nz, dz, fma(ny, dy, nx dx)): the three terms carry 3, 2 and 1
//     roundings, at most 3u sum |n_i d_i| <= 3u |n|_1 D; n itself is rounded
//     once from double, u |n|_1 D more: 4u |n|_1 D, within 8u.
//   t = fma(nz, wz, fma(ny, wy, nx wx)): 3u |n|_1 W for the sum, u |n|_1 W
//     for n and u |n|_1 W for w (each w_i within u |w_i| of p0 - o):
//     5u |n|_1 W, within 16u.
//   q_x = fma(wy, dz, -(wz dy)) (and the others alike): the product rounded,
//     u |wz dy| <= u W D, then the fused result, u |q_x| <= 2u W D, and the
//     two w's, 2u W D: 5u W D, within 7u; |q_i| <= 2 W D as before.
//   e.q = fma(ez, qz, fma(ey, qy, ex qx)): the sum 3u sum |e_i q_i|
//     <= 6u |e|_1 W D, the edges rounded once 2u |e|_1 W D, the q's
//     5u W D each, 5u |e|_1 W D: 13u |e|_1 W D, within 48u.
//   The window's ends: lo |den| - (|lo| k + errT) and hi |den| + (|hi| k +
//     errT) are one fused operation each, rounded once where they were
//     rounded twice, so the 4u |den| of k covers them as before.
//   The third barycentric's numerator |den| - b - g has no products and is
//     rounded as before; twice the sum bounds it.
//   The bounds themselves (errD, errT, k = fma(|den|, 4u, errD), errE =
//     fma(|e|_1, W cWD, k), the window margins) are formed with at most as
//     many roundings as in the separate form, a few u below their exact
//     sizes at worst, which the room above covers (each bound is at least
//     1.4 times its derived size, the others twice or more).
// So every fused numerator is within its old bound, and the filter passes
// every lane the exact test could hit. Only the filter is fused: the boxes
// and the exact test round alike in every traversal, so rays enter the same
// nodes in the same order and the exact test sees the same candidates that
// can hit; the hits are the same.

void clearPacket(TriPacket &p) {
  const float nan = std::nanf("");
  float *f = p.p0x;
  for (int i = 0; i < 48; ++i) f[i] = nan;
  for (int i = 0; i < 4; ++i) {
    p.id[i] = 0;
    p.tri[i] = ~0u;
  }
  for (int i = 0; i < 4; ++i) p.nn[i] = p.en[i] = nan;
}

void setPacketLane(TriPacket &p, int lane, const Vector &p0, const Vector &p1, const Vector &p2, int id,
                   uint32_t tri) {
  // The normal with the same arithmetic as the exact test.
  double e1x = double(p1.x) - p0.x, e1y = double(p1.y) - p0.y, e1z = double(p1.z) - p0.z;
  double e2x = double(p2.x) - p0.x, e2y = double(p2.y) - p0.y, e2z = double(p2.z) - p0.z;
  p.p0x[lane] = p0.x;
  p.p0y[lane] = p0.y;
  p.p0z[lane] = p0.z;
  p.p1x[lane] = p1.x;
  p.p1y[lane] = p1.y;
  p.p1z[lane] = p1.z;
  p.p2x[lane] = p2.x;
  p.p2y[lane] = p2.y;
  p.p2z[lane] = p2.z;
  p.nx[lane] = float(e1y * e2z - e1z * e2y);
  p.ny[lane] = float(e1z * e2x - e1x * e2z);
  p.nz[lane] = float(e1x * e2y - e1y * e2x);
  p.id[lane] = id;
  p.tri[lane] = tri;
  // The sums in single precision, as the filter would form them.
  auto sum = [](float a, float b, float c) { return (std::fabs(a) + std::fabs(b)) + std::fabs(c); };
  p.nn[lane] = sum(p.nx[lane], p.ny[lane], p.nz[lane]);
  float e1 = sum(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), e2 = sum(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
  p.en[lane] = std::max(e1, e2);
}

bool packableTriangle(const StaticTriangle &t) {
  const Vector *c[3] = {&t.p0, &t.p1, &t.p2};
  for (const Vector *v : c)
    for (int k = 0; k < 3; ++k)
      if (!(std::fabs((*v)[k]) <= 1e15f)) return false;
  return true;
}

namespace {

// Next free positions in the node, packet and item arrays.
struct Cursor {
  size_t node = 0, packet = 0, item = 0;
};

// The collapse, in two passes over the same walk: one counts what each part
// of the tree makes, the other writes it at positions known in advance. The
// top of the tree is walked on the calling thread; the subtrees below
// `defer` are counted and written as tasks shared out to a team of the
// runner's threads, each into its own block of the arrays.
class Collapser {
 public:
  // Trees of fewer items are collapsed on the calling thread.
  static constexpr size_t kParallelCollapse = 4096;

  Collapser(const Bvh &bin, const StaticBox *boxes, const uint32_t *refs, const StaticTriangle *tris,
            const uint8_t *packable, WideBvh &out)
      : bin_(bin), boxes_(boxes), refs_(refs), tris_(tris), packable_(packable), out_(out) {}

  void run(WorkTeam &team) {
    out_.clear();
    if (bin_.nodes.empty()) return;
    const BvhNode &root = bin_.nodes[0];
    if (root.count) {
      Cursor c;
      leafRoot<false>(root, c);
      resize(c);
      Cursor e;
      leafRoot<true>(root, e);
      return;
    }
    // Wide depth 3 gives up to 512 subtrees, small enough for the team to
    // share out evenly. Alone the calling thread takes the same steps, so
    // the arrays are laid out alike whatever the team.
    const int defer = 3;
    Cursor top;
    inner<false>(0, 0, defer, top);
    WorkTeam solo(nullptr, 1);
    WorkTeam &use = bin_.order.size() >= kParallelCollapse ? team : solo;
    // Counts of every subtree, then their blocks after the top's.
    use.parallelFor(int(deferred_.size()), [&](int i) {
      Deferred &d = deferred_[size_t(i)];
      inner<false>(d.bin, 0, -1, d.size);
    });
    Cursor at = top;
    for (Deferred &d : deferred_) {
      d.base = at;
      at.node += d.size.node;
      at.packet += d.size.packet;
      at.item += d.size.item;
    }
    resize(at);
    Cursor e;
    nextDeferred_ = 0;
    inner<true>(0, 0, defer, e);
    use.parallelFor(int(deferred_.size()), [&](int i) {
      Deferred &d = deferred_[size_t(i)];
      Cursor c = d.base;
      inner<true>(d.bin, 0, -1, c);
    });
  }

 private:
  struct Deferred {
    uint32_t bin;
    Cursor size, base;
  };

  void resize(const Cursor &c) {
    out_.nodes.resize(c.node);
    out_.packets.resize(c.packet);
    out_.items.resize(c.item);
  }

  template <bool kEmit>
  uint32_t newNode(Cursor &c) {
    uint32_t index = uint32_t(c.node++);
    if (kEmit) {
      WideNode &n = out_.nodes[index];
      for (int i = 0; i < kWideWidth; ++i) {
        n.lox[i] = n.loy[i] = n.loz[i] = std::numeric_limits<float>::infinity();
        n.hix[i] = n.hiy[i] = n.hiz[i] = -std::numeric_limits<float>::infinity();
        n.ref[i] = 0;
        n.count[i] = kLeafItems;  // an empty item leaf
      }
    }
    return index;
  }

  void setSlot(uint32_t node, int i, const float *mn, const float *mx, uint32_t ref, uint32_t count) {
    WideNode &n = out_.nodes[node];
    n.lox[i] = mn[0];
    n.loy[i] = mn[1];
    n.loz[i] = mn[2];
    n.hix[i] = mx[0];
    n.hiy[i] = mx[1];
    n.hiz[i] = mx[2];
    n.ref[i] = ref;
    n.count[i] = count;
  }

  template <bool kEmit>
  void leafRoot(const BvhNode &root, Cursor &c) {
    uint32_t node = newNode<kEmit>(c);
    uint32_t ref, count;
    leaf<kEmit>(root, c, ref, count);
    if (kEmit) setSlot(node, 0, root.bmin, root.bmax, ref, count);
  }

  static float area(const BvhNode &n) {
    float dx = n.bmax[0] - n.bmin[0], dy = n.bmax[1] - n.bmin[1], dz = n.bmax[2] - n.bmin[2];
    return dx * dy + dy * dz + dz * dx;
  }

  // A wide node over a binary inner node: its children, the largest inner
  // ones opened until there are eight. At depth `defer` the subtree is left
  // to a task: counting records it, writing answers its block's first node.
  template <bool kEmit>
  uint32_t inner(uint32_t b, int depth, int defer, Cursor &c) {
    if (depth == defer) {
      if (!kEmit) {
        deferred_.push_back({b, Cursor(), Cursor()});
        return 0;
      }
      return uint32_t(deferred_[nextDeferred_++].base.node);
    }
    uint32_t slots[kWideWidth] = {bin_.nodes[b].first, bin_.nodes[b].first + 1};
    int n = 2;
    while (n < kWideWidth) {
      int best = -1;
      float bestArea = -1;
      for (int i = 0; i < n; ++i) {
        const BvhNode &ch = bin_.nodes[slots[i]];
        if (ch.count == 0 && area(ch) > bestArea) {
          bestArea = area(ch);
          best = i;
        }
      }
      if (best < 0) break;
      uint32_t first = bin_.nodes[slots[best]].first;
      slots[best] = first;
      slots[n++] = first + 1;
    }
    uint32_t node = newNode<kEmit>(c);
    for (int i = 0; i < n; ++i) {
      const BvhNode &ch = bin_.nodes[slots[i]];
      uint32_t ref = 0, count = 0;
      if (ch.count == 0)
        ref = inner<kEmit>(slots[i], depth + 1, defer, c);
      else
        leaf<kEmit>(ch, c, ref, count);
      if (kEmit) setSlot(node, i, ch.bmin, ch.bmax, ref, count);
    }
    return node;
  }

  // The child reference of a binary leaf: packets when it holds only
  // packable triangles, items when none, else a node with one leaf of each.
  template <bool kEmit>
  void leaf(const BvhNode &l, Cursor &c, uint32_t &ref, uint32_t &count) {
    if (!kEmit) {
      // Counting needs only how many of the items go into packets.
      uint32_t nt = 0;
      for (uint32_t i = l.first; i < l.first + l.count; ++i) {
        const uint32_t r = refs_[bin_.order[i]];
        nt += r < kLeafPackets && packable_[r];
      }
      const uint32_t no = l.count - nt;
      if (nt != 0 && no != 0) ++c.node;
      c.packet += (nt + 3) / 4;
      c.item += no;
      ref = count = 0;
      return;
    }
    constexpr int kMax = 64;
    uint32_t tri[kMax], other[kMax];
    std::vector<uint32_t> triBig, otherBig;
    uint32_t nt = 0, no = 0;
    const bool big = l.count > uint32_t(kMax);
    for (uint32_t i = l.first; i < l.first + l.count; ++i) {
      uint32_t item = bin_.order[i];
      uint32_t r = refs_[item];
      const bool isTri = r < kLeafPackets && packable_[r];
      if (big) {
        (isTri ? triBig : otherBig).push_back(item);
      } else if (isTri) {
        tri[nt] = item;
      } else {
        other[no] = item;
      }
      (isTri ? nt : no) += 1;
    }
    if (kEmit) fetchAhead(l);
    const uint32_t *tl = big ? triBig.data() : tri, *ol = big ? otherBig.data() : other;
    if (no == 0) {
      packets<kEmit>(tl, nt, c, ref, count);
    } else if (nt == 0) {
      items<kEmit>(ol, no, c, ref, count);
    } else {
      uint32_t node = newNode<kEmit>(c);
      float mn[3], mx[3];
      bounds(tl, nt, mn, mx);
      packets<kEmit>(tl, nt, c, ref, count);
      if (kEmit) setSlot(node, 0, mn, mx, ref, count);
      bounds(ol, no, mn, mx);
      items<kEmit>(ol, no, c, ref, count);
      if (kEmit) setSlot(node, 1, mn, mx, ref, count);
      ref = node;
      count = 0;
    }
  }

  // The packets read the triangles in the tree's order, which jumps about
  // their own, and waited for memory at nearly every one: the triangles of
  // the positions kCollapseAhead on from this leaf's (mostly the leaves
  // visited next) are fetched now, each position once as the leaves go by.
  void fetchAhead(const BvhNode &l) const {
    const uint32_t size = uint32_t(bin_.order.size());
    const uint32_t end = std::min(size, l.first + l.count + kCollapseAhead);
    for (uint32_t i = l.first + kCollapseAhead; i < end; ++i) {
      const uint32_t r = refs_[bin_.order[i]];
      if (r >= kLeafPackets) continue;
      // A loop of nothing but _mm_prefetch is removed by the compiler (it
      // counts as having no effect), so the instruction is written out.
      const char *t = reinterpret_cast<const char *>(&tris_[r]);
      asm volatile("prefetcht0 %0" : : "m"(t[0]));
      asm volatile("prefetcht0 %0" : : "m"(t[sizeof(StaticTriangle) - 1]));
    }
  }

  void bounds(const uint32_t *list, uint32_t n, float *mn, float *mx) const {
    StaticBox b;
    for (uint32_t i = 0; i < n; ++i) b.add(boxes_[list[i]]);
    for (int k = 0; k < 3; ++k) {
      mn[k] = b.pmin[k];
      mx[k] = b.pmax[k];
    }
  }

  template <bool kEmit>
  void packets(const uint32_t *list, uint32_t n, Cursor &c, uint32_t &ref, uint32_t &count) {
    ref = uint32_t(c.packet);
    count = kLeafPackets | ((n + 3) / 4);
    if (!kEmit) {
      c.packet += (n + 3) / 4;
      return;
    }
    for (uint32_t i = 0; i < n; i += 4) {
      TriPacket &p = out_.packets[c.packet++];
      // Every field of a lane is set below: only a packet with lanes left
      // over needs them marked unused first.
      if (n - i < 4) clearPacket(p);
      for (uint32_t k = i; k < n && k < i + 4; ++k) {
        uint32_t t = refs_[list[k]];
        setPacketLane(p, int(k - i), tris_[t].p0, tris_[t].p1, tris_[t].p2, tris_[t].id, t);
      }
    }
  }

  template <bool kEmit>
  void items(const uint32_t *list, uint32_t n, Cursor &c, uint32_t &ref, uint32_t &count) {
    ref = uint32_t(c.item);
    count = kLeafItems | n;
    if (!kEmit) {
      c.item += n;
      return;
    }
    for (uint32_t i = 0; i < n; ++i) out_.items[c.item++] = refs_[list[i]];
  }

  const Bvh &bin_;
  const StaticBox *boxes_;
  const uint32_t *refs_;
  const StaticTriangle *tris_;
  const uint8_t *packable_;
  WideBvh &out_;
  std::vector<Deferred> deferred_;
  size_t nextDeferred_ = 0;
};

}  // namespace

void collapseToWide(const Bvh &bin, const StaticBox *boxes, const uint32_t *refs, const StaticTriangle *tris,
                    const uint8_t *packable, WideBvh &out, ThreadManager *threadManager, int numThreads) {
  WorkTeam team(bin.order.size() >= Collapser::kParallelCollapse ? threadManager : nullptr, numThreads);
  collapseToWide(bin, boxes, refs, tris, packable, out, team);
}

void collapseToWide(const Bvh &bin, const StaticBox *boxes, const uint32_t *refs, const StaticTriangle *tris,
                    const uint8_t *packable, WideBvh &out, WorkTeam &team) {
  Collapser(bin, boxes, refs, tris, packable, out).run(team);
}

}  // namespace LmUtils
