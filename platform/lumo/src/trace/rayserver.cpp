// The ray server: primitive ids, the frame's geometry, the BVH over it, the
// lazy expansion of plug-in primitives into nested BVHs, and their collapse.
//
// Structure: a PrimSet holds the core's own triangles, plug-in primitives
// and a BVH over all of them; the frame's geometry is the root set. An
// expandable primitive has a LazyEntry; its first expansion (under the
// expansion lock) collects the children it inserts into a new PrimSet, builds
// that set's BVH and publishes it with one release store, so a ray sees
// either no children or all of them. Rays reach a child set through its
// entry without locks. Collapse happens only at quiescent points (no ray in
// flight): children before parents.
#include "lumo/rayserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "bvh.h"
#include "widebvh.h"
#include "lumo/externalrayserver.h"
#include "lumo/threads.h"
#include "sdk/primitivetriangle.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

constexpr uint32_t kKindShift = 30;
constexpr uint32_t kIndexMask = (1u << kKindShift) - 1;
constexpr uint32_t KIND_TRI = 0, KIND_MTRI = 1, KIND_PRIM = 2;
// Expandable primitives nested deeper than this are treated as plain
// primitives (a guard against a primitive that keeps expanding into itself).
constexpr int kMaxNesting = 16;
// Entries of the traversal stack: up to seven per level of the eight-wide
// tree, whose levels each span at least three of the binary tree's, whose
// depth the build bounds (median splits below depth 200).
constexpr int kStackSize = 1024;

// How the traversal runs (WideTraversal): the best form the processor has,
// unless a lower one is chosen (setWideTraversal).
WideTraversal bestWideTraversal() {
  __builtin_cpu_init();
  // (Every processor with AVX2 and FMA has the bit instructions too, which
  // the masks of children and lanes use.)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi"))
    return WideTraversal::kAvx2Fma;
  if (__builtin_cpu_supports("avx")) return WideTraversal::kAvx;
  return WideTraversal::kHalves;
}
const WideTraversal gBestWide = bestWideTraversal();
std::atomic<int> gWideForm{int(gBestWide)};

struct LazyEntry;

struct PrimEntry {
  GenericPrimitive *prim = nullptr;
  LazyEntry *lazy = nullptr;
  int kindFlags = 0;
  int boxType = 0;  // 0 static box, 1 moving box
  StaticBox box;
};

struct PrimSet {
  std::vector<StaticTriangle> tris;
  std::vector<MovingTriangle> mtris;
  std::vector<PrimEntry> prims;
  std::vector<std::unique_ptr<LazyEntry>> lazies;
  WideBvh bvh;
  StaticBox bounds;  // of everything the tree holds (empty before a build)
};

struct LazyEntry {
  GenericPrimitive *prim = nullptr;
  int boxType = 0;
  int level = 0;
  LazyEntry *parent = nullptr;
  std::atomic<PrimSet *> children{nullptr};
  std::atomic<uint32_t> lastUse{0};
  // Held while the entry expands: rays reaching it meanwhile wait for its
  // children, expansions of other entries go on.
  std::mutex expanding;
  // Below: under the list lock (expandMutex).
  int bytes = 0;
  int listIndex = -1;  // position in the list of expanded entries
  ~LazyEntry() { delete children.load(std::memory_order_relaxed); }
};

struct Pending {
  GenericPrimitive *prim;
  int boxType;
};

struct ExpansionFrame {
  RayServer::Impl *impl;
  LazyEntry *entry;
  std::vector<Pending> pending;
  // The expansion holds the id lock from its reserveIds(0) to its next
  // reservation (or its end), so that the two answer the same id.
  bool holdsIds = false;
};

thread_local ExpansionFrame *tlsFrame = nullptr;

bool validBox(const StaticBox &b) {
  for (int k = 0; k < 3; ++k)
    if (!(b.pmin[k] <= b.pmax[k]) || !std::isfinite(b.pmin[k]) || !std::isfinite(b.pmax[k])) return false;
  return true;
}

StaticBox sweepBox(const MovingBox &mb) {
  float t0 = mb.tStart < 0 ? 0.0f : mb.tStart;
  float t1 = mb.tEnd > 1 ? 1.0f : mb.tEnd;
  if (!(t0 <= t1)) return StaticBox();
  return mb.boundsOver(t0, t1);
}

std::string exceptionText(const char *what) {
  try {
    throw;
  } catch (const std::exception &e) {
    return std::string(what) + ": " + e.what();
  } catch (const char *s) {
    return std::string(what) + ": " + (s ? s : "");
  } catch (...) {
    return std::string(what) + ": unknown exception";
  }
}

// The renderers bound to ray servers (compile time only).
std::mutex gBindMutex;
std::vector<std::pair<LumoRenderer *, RayServer *>> gBindings;

// The traversal, once for every processor, once with the AVX target on each
// of its functions for those with 256-bit vectors, and once with the AVX2,
// FMA (and bit instruction) targets for those that also fuse products. Code
// inlined into those functions takes their target; everything else stays
// plain. This file is compiled without contracting products and sums on its
// own (the build sets it), so only the fused operations written in the
// triangle filter are fused, and the boxes and the exact triangle test round
// alike in all three.
#define LUMO_WIDE_NS wide128
#define LUMO_WIDE_256 0
#define LUMO_WIDE_FMA 0
#define LUMO_WIDE_TARGET
#include "widetraverse.inc"
#undef LUMO_WIDE_NS
#undef LUMO_WIDE_256
#undef LUMO_WIDE_FMA
#undef LUMO_WIDE_TARGET
#define LUMO_WIDE_NS wide256
#define LUMO_WIDE_256 1
#define LUMO_WIDE_FMA 0
#define LUMO_WIDE_TARGET __attribute__((target("avx")))
#include "widetraverse.inc"
#undef LUMO_WIDE_NS
#undef LUMO_WIDE_256
#undef LUMO_WIDE_FMA
#undef LUMO_WIDE_TARGET
#define LUMO_WIDE_NS wide256fma
#define LUMO_WIDE_256 1
#define LUMO_WIDE_FMA 1
#define LUMO_WIDE_TARGET __attribute__((target("avx2,fma,bmi")))
#include "widetraverse.inc"
#undef LUMO_WIDE_NS
#undef LUMO_WIDE_256
#undef LUMO_WIDE_FMA
#undef LUMO_WIDE_TARGET

}  // namespace

RayServerInterface *getRayServer(LumoRenderer *renderer) {
  std::lock_guard<std::mutex> lock(gBindMutex);
  for (auto &b : gBindings)
    if (b.first == renderer) return b.second;
  return nullptr;
}

namespace {

// What the core keeps of a frame whose static triangles went to an
// installed ray server, as one primitive of that server: a ray it is
// offered is traced through the core's own structure.
class HandedOffRest final : public GenericPrimitive {
 public:
  explicit HandedOffRest(RayServer *server) : server_(server) {}
  int testRay(RayRecord &rr) override { return server_->traceRay(rr); }

 private:
  RayServer *server_;
};

}  // namespace

struct RayServer::Impl {
  explicit Impl(RayServer *server) : self(server), rest(server) {}
  RayServer *self = nullptr;
  HandedOffRest rest;
  ThreadManager *threadManager = nullptr;
  int64_t memoryLimit = 0;
  LumoRenderer *boundRenderer = nullptr;

  std::atomic<int> nextId{1};
  PrimSet root;
  std::vector<GenericPrimitive *> infinite;
  bool built = false;
  PluginBase *compilingObject = nullptr;

  // Whether a built tree has anything in it, and whether a ray can hit
  // anything at all.
  bool hasTree() const { return built && !root.bvh.nodes.empty(); }
  bool hasAnything() const { return hasTree() || !infinite.empty(); }

  // The list of expanded entries and the collapses; each entry expands
  // under its own lock (LazyEntry::expanding) and takes this one only to
  // enter the list.
  std::recursive_mutex expandMutex;
  std::vector<LazyEntry *> expanded;  // under expandMutex
  // New ids while rays are traced (expansions run in parallel).
  std::mutex idMutex;
  LazyEntry *collapsing = nullptr;
  int removed = 0;

  std::atomic<int64_t> numExpansions{0}, numCollapses{0}, expandedBytes{0};
  std::atomic<uint32_t> epoch{1};
  std::atomic<int64_t> fixedBytes{0};
  int64_t bvhNodes = 0;
  double buildSeconds = 0;

  std::mutex errorMutex;
  std::vector<std::string> errors;
  std::atomic<int> numErrors{0};

  void error(const std::string &text) {
    std::lock_guard<std::mutex> lock(errorMutex);
    errors.push_back(text);
    numErrors.fetch_add(1);
  }

  void *raycasterFor(int boxType) {
    if (boxType == 0) return static_cast<void *>(static_cast<DynamicRaycaster<StaticBox> *>(self));
    return static_cast<void *>(static_cast<DynamicRaycaster<MovingBox> *>(self));
  }

  // Adds a plug-in primitive to a set; an expandable one gets its entry.
  void addEntry(PrimSet &set, GenericPrimitive *prim, int boxType, int level, LazyEntry *parent) {
    PrimEntry e;
    e.prim = prim;
    e.boxType = boxType;
    e.kindFlags = prim->getKindFlags();
    if (boxType == 0) {
      static_cast<StaticPrimitive *>(prim)->getBounds(e.box);
    } else {
      MovingBox mb;
      static_cast<MovingPrimitive *>(prim)->getBounds(mb);
      e.box = sweepBox(mb);
    }
    fixedBytes += prim->getFixedMemUsage();
    if (prim->isExpandable() && level < kMaxNesting) {
      auto lazy = std::make_unique<LazyEntry>();
      lazy->prim = prim;
      lazy->boxType = boxType;
      lazy->level = level;
      lazy->parent = parent;
      e.lazy = lazy.get();
      set.lazies.push_back(std::move(lazy));
    }
    set.prims.push_back(e);
  }

  // Builds a set's BVH and puts its triangles in leaf order.
  void buildSet(PrimSet &set, ThreadManager *tm, int numThreads) {
    std::vector<StaticBox, LateInitAllocator<StaticBox>> boxes;  // the triangles' are constructed in parallel
    std::vector<uint32_t, LargeAllocator<uint32_t>> refs;  // growing it writes nothing
    size_t total = set.tris.size() + set.mtris.size() + set.prims.size();
    boxes.reserve(total);
    refs.reserve(total);
    // The triangles' boxes in parallel chunks; the rare invalid ones are
    // dropped afterwards.
    const size_t nt = set.tris.size();
    boxes.resize(nt);
    refs.resize(nt);
    std::vector<uint8_t, LargeAllocator<uint8_t>> packable(nt);  // by triangle index
    // One team of the runner's threads for the whole build, when it is
    // large enough to share out.
    WorkTeam team(tm && total >= 4096 ? tm : nullptr, numThreads);
    const int chunks = team.size() > 1 && nt >= 16384 ? 4 * team.size() : 1;
    std::atomic<bool> invalid{false};
    // The set's bounds by chunk, of the valid boxes.
    std::vector<StaticBox> chunkBounds(static_cast<size_t>(chunks));
    team.parallelFor(chunks, [&](int c) {
      bool bad = false;
      StaticBox bounds;
      bounds.init();
      for (size_t i = nt * size_t(c) / size_t(chunks), e = nt * size_t(c + 1) / size_t(chunks); i < e; ++i) {
        ::new (static_cast<void *>(&boxes[i])) StaticBox;
        set.tris[i].StaticTriangle::getBounds(boxes[i]);
        refs[i] = (KIND_TRI << kKindShift) | uint32_t(i);
        packable[i] = packableTriangle(set.tris[i]);
        if (validBox(boxes[i]))
          bounds.add(boxes[i]);
        else
          bad = true;
      }
      chunkBounds[size_t(c)] = bounds;
      if (bad) invalid.store(true, std::memory_order_relaxed);
    });
    set.bounds.init();
    for (const StaticBox &b : chunkBounds) set.bounds.add(b);
    if (invalid.load()) {
      size_t kept = 0;
      for (size_t i = 0; i < nt; ++i) {
        if (!validBox(boxes[i])) continue;
        boxes[kept] = boxes[i];
        refs[kept++] = refs[i];
      }
      boxes.resize(kept);
      refs.resize(kept);
    }
    for (size_t i = 0; i < set.mtris.size(); ++i) {
      MovingBox mb;
      set.mtris[i].MovingTriangle::getBounds(mb);
      StaticBox b = sweepBox(mb);
      if (!validBox(b)) continue;
      boxes.push_back(b);
      set.bounds.add(b);
      refs.push_back((KIND_MTRI << kKindShift) | uint32_t(i));
    }
    for (size_t i = 0; i < set.prims.size(); ++i) {
      if (!validBox(set.prims[i].box)) continue;
      boxes.push_back(set.prims[i].box);
      set.bounds.add(set.prims[i].box);
      refs.push_back((KIND_PRIM << kKindShift) | uint32_t(i));
    }
    Bvh bin;
    BvhBuildOptions options;
    options.leafBlock = 4;  // triangles are tested four at once
    bin.build(boxes.data(), int(boxes.size()), team, options);
    collapseToWide(bin, boxes.data(), refs.data(), set.tris.data(), packable.data(), set.bvh, team);
  }

  // kForward: lo is not negative (the usual window), which saves work in
  // every box test.
  template <bool kAnyHit, bool kForward>
  int traceSet(PrimSet &set, RayRecord &rr, float lo, float hiWindow);
  // The items first .. first + n - 1 of a leaf of the set's tree.
  template <bool kAnyHit, bool kForward>
  int traceItems(PrimSet &set, RayRecord &rr, uint32_t first, uint32_t n, float lo, float hiWindow);
  template <bool kAnyHit>
  int trace(RayRecord &rr);

  // An entry's children, expanded by the first ray that reaches it; other
  // rays reaching it meanwhile wait for them, rays reaching other entries
  // expand those at the same time. (An entry's children are expanded only
  // once it is published, and an expansion traces no rays, so the entries'
  // locks are never taken in a cycle.)
  PrimSet *ensureExpanded(LazyEntry &e, int threadIndex) {
    PrimSet *c = e.children.load(std::memory_order_acquire);
    if (c) return c;
    std::lock_guard<std::mutex> lock(e.expanding);
    c = e.children.load(std::memory_order_acquire);
    if (c) return c;
    return expandLocked(e, threadIndex);
  }

  PrimSet *expandLocked(LazyEntry &e, int threadIndex) {
    ExpansionFrame frame{this, &e, {}};
    ExpansionFrame *prev = tlsFrame;
    tlsFrame = &frame;
    int bytes = 0;
    try {
      bytes = e.prim->expandResource(nullptr, threadIndex, raycasterFor(e.boxType));
    } catch (...) {
      error(exceptionText("primitive expansion failed"));
    }
    if (frame.holdsIds) idMutex.unlock();
    tlsFrame = prev;
    auto set = std::make_unique<PrimSet>();
    try {
      for (const Pending &p : frame.pending) addEntry(*set, p.prim, p.boxType, e.level + 1, &e);
      buildSet(*set, nullptr, 1);
    } catch (...) {
      error(exceptionText("expanded primitive set failed"));
      set->prims.clear();
      set->lazies.clear();
      set->bvh.clear();
    }
    {
      std::lock_guard<std::recursive_mutex> lock(expandMutex);
      e.bytes = bytes;
      e.listIndex = int(expanded.size());
      expanded.push_back(&e);
    }
    expandedBytes.fetch_add(bytes);
    numExpansions.fetch_add(1);
    PrimSet *raw = set.release();
    e.children.store(raw, std::memory_order_release);
    return raw;
  }

  // Collapses an expanded entry, its expanded children first. Quiescent,
  // under the expansion lock.
  void collapseEntry(LazyEntry &e, int threadIndex) {
    PrimSet *c = e.children.load(std::memory_order_relaxed);
    if (!c) return;
    for (auto &child : c->lazies) collapseEntry(*child, threadIndex);
    collapsing = &e;
    removed = 0;
    try {
      e.prim->collapseResource(nullptr, threadIndex, raycasterFor(e.boxType));
    } catch (...) {
      error(exceptionText("primitive collapse failed"));
    }
    collapsing = nullptr;
    expandedBytes.fetch_sub(e.bytes);
    e.bytes = 0;
    numCollapses.fetch_add(1);
    if (e.listIndex >= 0) {
      LazyEntry *last = expanded.back();
      expanded[size_t(e.listIndex)] = last;
      last->listIndex = e.listIndex;
      expanded.pop_back();
      e.listIndex = -1;
    }
    e.children.store(nullptr, std::memory_order_relaxed);
    delete c;
  }

  void collapseAll(int threadIndex) {
    std::lock_guard<std::recursive_mutex> lock(expandMutex);
    for (auto &lazy : root.lazies) collapseEntry(*lazy, threadIndex);
  }

  bool hasExpandedChild(const LazyEntry &e) const {
    PrimSet *c = e.children.load(std::memory_order_relaxed);
    if (!c) return false;
    for (auto &child : c->lazies)
      if (child->children.load(std::memory_order_relaxed)) return true;
    return false;
  }

  void insert(GenericPrimitive *prim, int boxType, GeometryGenerator *owner, int id) {
    if (owner) prim->owner = owner;
    prim->id = id;
    ExpansionFrame *frame = tlsFrame;
    if (frame && frame->impl == this) {
      prim->object = frame->entry->prim->object;
      frame->pending.push_back({prim, boxType});
    } else if (!built) {
      prim->object = compilingObject;
      addEntry(root, prim, boxType, 0, nullptr);
    } else {
      error("insertPrimitive outside an expansion after the build: ignored");
    }
  }
};

template <bool kAnyHit, bool kForward>
int RayServer::Impl::traceItems(PrimSet &set, RayRecord &rr, uint32_t first, uint32_t n, float lo,
                                float hiWindow) {
  const uint32_t *items = set.bvh.items.data();
  int hit = 0;
  // The box form of the ray, made at the first item with a box of its own.
  BoxRay br;
  bool haveBoxRay = false;
  for (uint32_t i = first, end = first + n; i < end; ++i) {
    uint32_t item = items[i];
    uint32_t kind = item >> kKindShift, idx = item & kIndexMask;
    int h = 0;
    if (kind == KIND_TRI) {
      h = set.tris[idx].StaticTriangle::testRay(rr);
    } else if (kind == KIND_MTRI) {
      h = set.mtris[idx].MovingTriangle::testRay(rr);
    } else {
      PrimEntry &e = set.prims[idx];
      float hh = std::min(hiWindow, floatAtLeast(rr.t));
      if (!haveBoxRay) {
        br.init(rr.origin, rr.direction);
        haveBoxRay = true;
      }
      if (br.hitBox(&e.box.pmin.x, &e.box.pmax.x, lo, hh) > hh) continue;
      if (e.lazy) {
        LazyEntry &le = *e.lazy;
        uint32_t ep = epoch.load(std::memory_order_relaxed);
        if (le.lastUse.load(std::memory_order_relaxed) != ep) le.lastUse.store(ep, std::memory_order_relaxed);
        PrimSet *c = ensureExpanded(le, rr.threadIndex);
        if (c) h = traceSet<kAnyHit, kForward>(*c, rr, lo, hiWindow);
      } else if (e.kindFlags == PRIMKIND_STATIC_TRIANGLE) {
        h = static_cast<StaticTriangle *>(e.prim)->StaticTriangle::testRay(rr);
      } else if (e.kindFlags == PRIMKIND_MOVING_TRIANGLE) {
        h = static_cast<MovingTriangle *>(e.prim)->MovingTriangle::testRay(rr);
      } else {
        h = e.prim->testRay(rr);
      }
    }
    if (h) {
      hit = 1;
      if (kAnyHit) return 1;
    }
  }
  return hit;
}

template <bool kAnyHit, bool kForward>
int RayServer::Impl::traceSet(PrimSet &set, RayRecord &rr, float lo, float hiWindow) {
  if (set.bvh.nodes.empty()) return 0;
  switch (WideTraversal(gWideForm.load(std::memory_order_relaxed))) {
    case WideTraversal::kAvx2Fma:
      return wide256fma::traceNested<kAnyHit, kForward>(*this, set, rr, lo, hiWindow);
    case WideTraversal::kAvx:
      return wide256::traceNested<kAnyHit, kForward>(*this, set, rr, lo, hiWindow);
    default:
      return wide128::traceNested<kAnyHit, kForward>(*this, set, rr, lo, hiWindow);
  }
}

template <bool kAnyHit>
int RayServer::Impl::trace(RayRecord &rr) {
  switch (WideTraversal(gWideForm.load(std::memory_order_relaxed))) {
    case WideTraversal::kAvx2Fma:
      return wide256fma::trace<kAnyHit>(*this, rr);
    case WideTraversal::kAvx:
      return wide256::trace<kAnyHit>(*this, rr);
    default:
      return wide128::trace<kAnyHit>(*this, rr);
  }
}

// ---------------------------------------------------------------------------

RayServer::RayServer() : impl_(new Impl(this)) {}

RayServer::~RayServer() {
  bindRenderer(nullptr);
  // Nothing is collapsed here: the plug-ins' primitives may be gone already.
}

void RayServer::setThreadManager(ThreadManager *threadManager) { impl_->threadManager = threadManager; }

void RayServer::setMemoryLimit(int64_t bytes) { impl_->memoryLimit = bytes; }

void RayServer::bindRenderer(LumoRenderer *renderer) {
  std::lock_guard<std::mutex> lock(gBindMutex);
  for (size_t i = 0; i < gBindings.size(); ++i) {
    if (gBindings[i].second == this) {
      gBindings.erase(gBindings.begin() + long(i));
      break;
    }
  }
  impl_->boundRenderer = renderer;
  if (renderer) gBindings.emplace_back(renderer, this);
}

void RayServer::beginFrame() {
  clear();
  impl_->nextId.store(1);
  impl_->numExpansions.store(0);
  impl_->numCollapses.store(0);
  impl_->fixedBytes = 0;
}

void RayServer::build(int numThreads) {
  auto start = std::chrono::steady_clock::now();
  if (numThreads <= 0) numThreads = getNumProcessors();
  impl_->buildSet(impl_->root, impl_->threadManager, numThreads);
  impl_->bvhNodes = int64_t(impl_->root.bvh.nodes.size());
  impl_->built = true;
  impl_->buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RayServer::quiescentPoint(int threadIndex) {
  Impl &m = *impl_;
  std::lock_guard<std::recursive_mutex> lock(m.expandMutex);
  while (m.memoryLimit > 0 && m.expandedBytes.load() > m.memoryLimit) {
    // Expanded entries without expanded children, least recently used first,
    // deeper ones before shallower ones at equal use.
    std::vector<LazyEntry *> leaves;
    for (LazyEntry *e : m.expanded)
      if (!m.hasExpandedChild(*e)) leaves.push_back(e);
    if (leaves.empty()) break;
    std::sort(leaves.begin(), leaves.end(), [](LazyEntry *a, LazyEntry *b) {
      uint32_t ua = a->lastUse.load(std::memory_order_relaxed), ub = b->lastUse.load(std::memory_order_relaxed);
      if (ua != ub) return ua < ub;
      return a->level > b->level;
    });
    for (LazyEntry *e : leaves) {
      if (m.expandedBytes.load() <= m.memoryLimit) break;
      m.collapseEntry(*e, threadIndex);
    }
  }
  m.epoch.fetch_add(1);
}

void RayServer::collapseAll(int threadIndex) { impl_->collapseAll(threadIndex); }

void RayServer::clear() {
  Impl &m = *impl_;
  std::lock_guard<std::recursive_mutex> lock(m.expandMutex);
  if (!m.expanded.empty()) {
    m.error("geometry cleared with expanded primitives left: their children are dropped");
    for (LazyEntry *e : m.expanded) {
      e->listIndex = -1;
      e->bytes = 0;
    }
    m.expanded.clear();
    m.expandedBytes.store(0);
  }
  m.root.tris.clear();
  m.root.tris.shrink_to_fit();
  m.root.mtris.clear();
  m.root.mtris.shrink_to_fit();
  m.root.prims.clear();
  m.root.lazies.clear();
  m.root.bvh.clear();
  m.root.bounds.init();
  m.infinite.clear();
  m.built = false;
  m.bvhNodes = 0;
}

WideTraversal wideTraversal() { return WideTraversal(gWideForm.load(std::memory_order_relaxed)); }

WideTraversal setWideTraversal(WideTraversal form) {
  const int f = std::min(std::max(int(form), int(WideTraversal::kHalves)), int(gBestWide));
  gWideForm.store(f, std::memory_order_relaxed);
  return WideTraversal(f);
}

bool wideVectorTraversal() { return wideTraversal() != WideTraversal::kHalves; }

void setWideVectorTraversal(bool on) { setWideTraversal(on ? gBestWide : WideTraversal::kHalves); }

int RayServer::traceRay(RayRecord &rr) { return impl_->trace<false>(rr); }

int RayServer::traceAnyHit(RayRecord &rr) { return impl_->trace<true>(rr); }

void RayServer::fillIntersection(const RayRecord &rr, IntersectionData *is) {
  try {
    fillPrimitiveHit(rr, is);
  } catch (...) {
    impl_->error(exceptionText("hit fill failed"));
  }
}

void fillPrimitiveHit(const RayRecord &rr, IntersectionData *is) {
  *is = IntersectionData();
  GenericPrimitive *p = rr.hitPrimitive;
  is->primitive = p;
  is->faceId = rr.hitId;
  is->distance = rr.t;
  is->point = Vector(float(rr.origin.x + double(rr.direction.x) * rr.t),
                     float(rr.origin.y + double(rr.direction.y) * rr.t),
                     float(rr.origin.z + double(rr.direction.z) * rr.t));
  is->bary = Vector(rr.weights[0], rr.weights[1], rr.weights[2]);
  is->faceIndex = rr.faceIndex;
  if (!p) return;
  is->object = p->object;
  {
    int kind = p->getKindFlags();
    if (kind == PRIMKIND_STATIC_TRIANGLE) {
      StaticTriangle *st = static_cast<StaticTriangle *>(p);
      is->corners[0] = st->p0;
      is->corners[1] = st->p1 - st->p0;
      is->corners[2] = st->p2 - st->p0;
      is->faceNormal = st->normal();
    } else if (kind == PRIMKIND_MOVING_TRIANGLE) {
      MovingTriangle *mt = static_cast<MovingTriangle *>(p);
      Vector q0 = mt->cornerAt(0, rr.time);
      is->corners[0] = q0;
      is->corners[1] = mt->cornerAt(1, rr.time) - q0;
      is->corners[2] = mt->cornerAt(2, rr.time) - q0;
      is->faceNormal = mt->normalAt(rr.time);
    } else {
      is->faceNormal = p->getFaceNormal(rr);
    }
    is->normal = is->faceNormal;
    p->fillHit(rr, is);
  }
}

void RayServer::setCompilingObject(PluginBase *object) { impl_->compilingObject = object; }

int RayServer::findIntersection(const LumoContext &rc, IntersectionData *is) {
  // Nothing to hit (an empty scene): no ray record to set up.
  if (!impl_->hasAnything()) return 0;
  RayRecord rr;
  rr.origin = rc.rayOrigin;
  rr.direction = rc.rayDir;
  rr.tMin = rc.tMin;
  rr.tMax = rc.tMax;
  rr.t = std::max(rc.tMin, rc.tMax);
  rr.time = float(rc.rayTime);
  rr.skipId = rc.skipFaceId;
  rr.threadIndex = rc.getThreadIndex();
  rr.context = const_cast<LumoContext *>(&rc);
  if (!traceRay(rr)) return 0;
  if (is) fillIntersection(rr, is);
  return 1;
}

int RayServer::getSceneBounds(StaticBox &box) const {
  const Impl &m = *impl_;
  box = m.built ? m.root.bounds : StaticBox();
  return box.isEmpty() ? 0 : 1;
}

int64_t RayServer::handOffStaticTriangles(ExternalRayServer &target) const {
  const std::vector<StaticTriangle> &tris = impl_->root.tris;
  for (const StaticTriangle &t : tris) target.addTriangle(t.owner, t.id, t.p0, t.p1, t.p2);
  return int64_t(tris.size());
}

int64_t RayServer::handOffTo(ExternalRayServer &target, int numThreads) {
  Impl &m = *impl_;
  const int64_t n = handOffStaticTriangles(target);
  m.root.tris.clear();
  m.root.tris.shrink_to_fit();
  build(numThreads);
  if (m.hasAnything()) target.addPrimitive(&m.rest, nullptr, newId());
  return n;
}

RayServerStats RayServer::getStats() const {
  Impl &m = *impl_;
  RayServerStats s;
  s.numStaticTriangles = int64_t(m.root.tris.size());
  s.numMovingTriangles = int64_t(m.root.mtris.size());
  s.numPrimitives = int64_t(m.root.prims.size());
  s.numInfinite = int64_t(m.infinite.size());
  s.numExpansions = m.numExpansions.load();
  s.numCollapses = m.numCollapses.load();
  s.expandedBytes = m.expandedBytes.load();
  s.fixedBytes = m.fixedBytes;
  {
    std::lock_guard<std::recursive_mutex> lock(m.expandMutex);
    s.numExpanded = int64_t(m.expanded.size());
  }
  s.numBvhNodes = m.bvhNodes;
  s.buildSeconds = m.buildSeconds;
  s.numErrors = m.numErrors.load();
  return s;
}

std::vector<std::string> RayServer::takeErrors() {
  std::lock_guard<std::mutex> lock(impl_->errorMutex);
  std::vector<std::string> out;
  out.swap(impl_->errors);
  return out;
}

// Reservations made while rays are traced take the id lock, so they never
// fall between another expansion's reserveIds(0) and its reserveIds(n): an
// expansion's reserveIds(0) keeps the lock until its next reservation or
// its end.
int RayServer::newId() { return reserveIds(1); }

int RayServer::reserveIds(int n) {
  Impl &m = *impl_;
  if (!m.built) return n <= 0 ? m.nextId.load() : m.nextId.fetch_add(n);
  ExpansionFrame *frame = tlsFrame;
  if (frame && frame->impl == &m) {
    if (!frame->holdsIds) {
      m.idMutex.lock();
      frame->holdsIds = true;
    }
    if (n <= 0) return m.nextId.load();
    const int first = m.nextId.fetch_add(n);
    frame->holdsIds = false;
    m.idMutex.unlock();
    return first;
  }
  std::lock_guard<std::mutex> lock(m.idMutex);
  return n <= 0 ? m.nextId.load() : m.nextId.fetch_add(n);
}

void RayServer::addStaticTriangle(GeometryGenerator *owner, int id, const Vector &p0, const Vector &p1,
                                  const Vector &p2) {
  if (impl_->built) {
    impl_->error("addStaticTriangle after the build: ignored");
    return;
  }
  impl_->root.tris.emplace_back(owner, id, p0, p1, p2);
  impl_->root.tris.back().object = impl_->compilingObject;
}

void RayServer::addMovingTriangle(GeometryGenerator *owner, int id, const Vector start[3], const Vector end[3],
                                  float t0, float t1) {
  if (impl_->built) {
    impl_->error("addMovingTriangle after the build: ignored");
    return;
  }
  impl_->root.mtris.emplace_back();
  MovingTriangle &mt = impl_->root.mtris.back();
  mt.owner = owner;
  mt.id = id;
  mt.object = impl_->compilingObject;
  mt.init(start, end, t0, t1);
}

void RayServer::addStaticPrimitive(StaticPrimitive *prim, GeometryGenerator *owner, int id) {
  if (!prim) return;
  if (impl_->built) {
    impl_->error("addStaticPrimitive after the build: ignored");
    return;
  }
  if (owner) prim->owner = owner;
  prim->id = id;
  prim->object = impl_->compilingObject;
  impl_->addEntry(impl_->root, prim, 0, 0, nullptr);
}

void RayServer::addMovingPrimitive(MovingPrimitive *prim, GeometryGenerator *owner, int id) {
  if (!prim) return;
  if (impl_->built) {
    impl_->error("addMovingPrimitive after the build: ignored");
    return;
  }
  if (owner) prim->owner = owner;
  prim->id = id;
  prim->object = impl_->compilingObject;
  impl_->addEntry(impl_->root, prim, 1, 0, nullptr);
}

void RayServer::addInfinitePrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) {
  if (!prim) return;
  if (impl_->built) {
    impl_->error("addInfinitePrimitive after the build: ignored");
    return;
  }
  if (owner) prim->owner = owner;
  prim->id = id;
  prim->object = impl_->compilingObject;
  impl_->infinite.push_back(prim);
}

void RayServer::primitiveCollapsing(int, DynamicPrimitive<StaticBox> *prim) {
  if (!impl_->collapsing || impl_->collapsing->prim != static_cast<GenericPrimitive *>(prim))
    impl_->error("primitiveCollapsing for a primitive that is not being collapsed");
}

void RayServer::primitiveCollapsing(int, DynamicPrimitive<MovingBox> *prim) {
  if (!impl_->collapsing || impl_->collapsing->prim != static_cast<GenericPrimitive *>(prim))
    impl_->error("primitiveCollapsing for a primitive that is not being collapsed");
}

void RayServer::insertPrimitive(int, DynamicPrimitive<StaticBox> *prim, GeometryGenerator *owner, int id) {
  if (prim) impl_->insert(prim, 0, owner, id);
}

void RayServer::insertPrimitive(int, DynamicPrimitive<MovingBox> *prim, GeometryGenerator *owner, int id) {
  if (prim) impl_->insert(prim, 1, owner, id);
}

void RayServer::removePrimitive(int, DynamicPrimitive<StaticBox> *) {
  if (!impl_->collapsing) impl_->error("removePrimitive outside a collapse: ignored");
  ++impl_->removed;
}

void RayServer::removePrimitive(int, DynamicPrimitive<MovingBox> *) {
  if (!impl_->collapsing) impl_->error("removePrimitive outside a collapse: ignored");
  ++impl_->removed;
}

}  // namespace LmUtils
