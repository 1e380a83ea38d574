// The per-render-thread result cache of textures and UVW generators: one
// result per ray depth, valid for the ray id that stored it.
//
// One cell per render thread, chosen by the context's thread index; an entry
// per ray depth holding the ray id that stored it (0: empty) and the value.
// A context flagged RAYFLAG_NO_EXCLUSION (the core's bump probes, which move
// the shading point within one ray) neither reads nor writes the cache. Each
// thread touches only its own cell, so the cache takes no lock; a cell grows
// in steps of 30 entries to the deepest ray depth in use and allocates
// nothing after that.
#pragma once
#include <cstdint>
#include <cstring>

#include "lumo/context.h"
#include "lumo/renderer.h"

namespace LmUtils {

// The render-thread count a cache is built for (1 without a renderer).
inline int renderThreadCount(LumoRenderer *renderer) {
  const int n = renderer ? renderer->getNumThreads() : 1;
  return n > 0 ? n : 1;
}

template <class T>
class ShadeCache {
 public:
  static constexpr int kGrowthStep = 30;

  struct Entry {
    uint32_t rayId;  // 0: empty
    T value;
  };
  // Aligned to a cache line: neighbouring threads' cells must not share one.
  struct alignas(64) Cell {
    int count = 0;
    int step = kGrowthStep;
    int capacity = 0;
    Entry *entries = nullptr;
  };

  ShadeCache() = default;
  ShadeCache(const ShadeCache &) = delete;
  ShadeCache &operator=(const ShadeCache &) = delete;
  ~ShadeCache() { release(); }

  bool exists() const { return cells_ != nullptr; }
  int numCells() const { return numCells_; }
  const Cell *cell(int thread) const { return thread >= 0 && thread < numCells_ ? &cells_[thread] : nullptr; }

  // Frees what is there and makes one empty cell per render thread (at
  // least one).
  void build(int numThreads) {
    release();
    numCells_ = numThreads > 0 ? numThreads : 1;
    cells_ = new Cell[size_t(numCells_)];
  }
  // Marks every entry of every cell empty (counts and capacities stay).
  void clear() {
    for (int i = 0; i < numCells_; ++i)
      for (int k = 0; k < cells_[i].count; ++k) cells_[i].entries[k].rayId = 0;
  }
  // The frame start: the cells made when missing, then every entry emptied.
  void prepareFrame(int numThreads) {
    if (!cells_) build(numThreads);
    clear();
  }
  // Frees every cell's entries, then the cells.
  void release() {
    for (int i = 0; i < numCells_; ++i) delete[] cells_[i].entries;
    delete[] cells_;
    cells_ = nullptr;
    numCells_ = 0;
  }

  // Whether a context may use the cache at all (ray id 0 marks empty
  // entries, so a context without an id is never cached).
  bool usable(const LumoContext &rc) const {
    return cells_ && rc.rayId != 0 && !(rc.rayFlags & RAYFLAG_NO_EXCLUSION) &&
           unsigned(rc.getThreadIndex()) < unsigned(numCells_);
  }
  // The value stored for the context's ray at its depth, or null.
  const T *lookup(const LumoContext &rc) const {
    if (!usable(rc)) return nullptr;
    const Cell &c = cells_[rc.getThreadIndex()];
    const int d = rc.rayDepth;
    if (d < 0 || d >= c.count) return nullptr;
    const Entry &e = c.entries[d];
    return e.rayId == rc.rayId ? &e.value : nullptr;
  }
  // Stores a value for the context's ray at its depth (nothing for a context
  // that may not use the cache).
  void store(const LumoContext &rc, const T &value) {
    if (!usable(rc) || rc.rayDepth < 0) return;
    storeAt(rc.getThreadIndex(), rc.rayDepth, rc.rayId, value);
  }
  // The store of one entry: a depth at or past the count makes the count
  // depth + 2 and, when that passes the capacity, the capacity the next
  // multiple of the growth step above it; added entries start empty.
  void storeAt(int thread, int depth, uint32_t rayId, const T &value) {
    Cell &c = cells_[thread];
    if (depth >= c.count) {
      const int n = depth + 2;
      if (n > c.capacity) {
        const int cap = n + c.step - n % c.step;
        Entry *e = new Entry[size_t(cap)];
        if (c.count > 0) std::memcpy(static_cast<void *>(e), c.entries, sizeof(Entry) * size_t(c.count));
        delete[] c.entries;
        c.entries = e;
        c.capacity = cap;
      }
      for (int k = c.count; k < n; ++k) c.entries[k].rayId = 0;
      c.count = n;
    }
    c.entries[depth].rayId = rayId;
    c.entries[depth].value = value;
  }

 private:
  Cell *cells_ = nullptr;
  int numCells_ = 0;
};

}  // namespace LmUtils
