// Per-render-thread free lists of pooled sampler objects.
//
// A plug-in hands out samplers millions of times per frame from every render
// thread. Each thread has its own free list, chosen by the shading context's
// render-thread index, so taking and giving back a sampler takes no lock and,
// once a thread's list holds enough objects, allocates nothing. Every take
// and give-back writes the head of the thread's list, so each head is on a
// cache line of its own. Pooled
// objects keep the values of their last use: whoever takes one fills every
// field that its operations read.
#pragma once
#include <new>

#include "lumo/context.h"

namespace LmUtils {

// The render thread of a context, as LumoContext::getThreadIndex answers it,
// inline: the pools ask it for every take and give-back of a sampler, a
// call into the core each time otherwise.
inline int contextThreadIndex(const LumoContext &rc) {
  return rc.threadData ? rc.threadData->getThreadIndex() : 0;
}

// A pooled object: the sampler plus the link of its free list (used only
// while the object lies in a list).
template <class T>
class CachedBRDF : public T {
 public:
  CachedBRDF *poolNext = nullptr;
};

// One free list per render thread. The lists exist from setThreadCount (the
// plug-in's render or frame begin) to freeAll (its render or frame end);
// outside that window acquire answers null. clearObjects empties them and
// keeps them open. setThreadCount, freeAll and the
// destructor run while no render thread shades.
template <class T>
class SamplerPool {
 public:
  using Object = CachedBRDF<T>;

  SamplerPool() = default;
  SamplerPool(const SamplerPool &) = delete;
  SamplerPool &operator=(const SamplerPool &) = delete;
  ~SamplerPool() { freeAll(); }

  // Empties the pool, then makes n empty lists (n >= 2^30 fails as an
  // impossible allocation).
  void setThreadCount(int n) {
    freeAll();
    if (n < 0) n = 0;
    if (n >= (1 << 30)) throw std::bad_alloc();
    heads_ = new Head[size_t(n)];
    count_ = n;
  }

  // Deletes every pooled object and keeps the lists (empty): a frame's end
  // gives the frame's samplers back while the render goes on.
  void clearObjects() { setThreadCount(count_); }

  // Deletes every pooled object and the lists.
  void freeAll() {
    if (heads_) {
      for (int i = 0; i < count_; ++i) {
        Object *o = heads_[i].first;
        while (o) {
          Object *next = o->poolNext;
          delete o;
          o = next;
        }
      }
      delete[] heads_;
    }
    heads_ = nullptr;
    count_ = 0;
  }

  // An object from the list of the context's thread, or a new one when the
  // list is empty; null without lists (and for a thread index outside them).
  Object *acquire(const LumoContext &rc) {
    const int t = contextThreadIndex(rc);
    if (!heads_ || t < 0 || t >= count_) return nullptr;
    Object *o = heads_[t].first;
    if (o) {
      heads_[t].first = o->poolNext;
      o->poolNext = nullptr;
      return o;
    }
    return new Object();
  }

  // Links the object in front of the list of the releasing context's thread
  // (an object taken on another thread moves to this one's list). Without
  // lists the object is deleted.
  void release(const LumoContext &rc, Object *o) {
    if (!o) return;
    const int t = contextThreadIndex(rc);
    if (!heads_ || t < 0 || t >= count_) {
      delete o;
      return;
    }
    o->poolNext = heads_[t].first;
    heads_[t].first = o;
  }

  int getThreadCount() const { return count_; }
  bool isOpen() const { return heads_ != nullptr; }
  // Objects lying in the list of thread t (for tests and statistics).
  int countFree(int t) const {
    int n = 0;
    if (heads_ && t >= 0 && t < count_)
      for (Object *o = heads_[t].first; o; o = o->poolNext) ++n;
    return n;
  }

 private:
  struct alignas(64) Head {
    Object *first = nullptr;
  };
  Head *heads_ = nullptr;
  int count_ = 0;
};

}  // namespace LmUtils
