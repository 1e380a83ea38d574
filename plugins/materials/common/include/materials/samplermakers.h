// What a material remembers about each sampler it handed out, per render
// thread, until the sampler comes back (deleteBSDF):
//
//   SamplerRecords<V>  one value of type V per sampler out;
//   SamplerMakers      which sub-BSDF made each sampler a forwarding material
//                      (one that hands out the sampler of the sub-material it
//                      picks) handed out, so deleteBSDF gives it back to that
//                      maker whatever the context looks like by then (a
//                      wrapper above may have changed the ray flags, an id
//                      texture may answer differently the second time).
//
// Samplers of one thread come back in about the reverse order they were
// taken, so the search runs from the newest entry; a thread's list keeps its
// capacity from frame to frame, so the shading path allocates nothing once
// the deepest nesting of the render has been seen. Every record and take
// writes the size of its thread's list, so each list is on a cache line of
// its own.
#pragma once
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "materials/samplerpool.h"

namespace LmUtils {

template <class V>
class SamplerRecords {
 public:
  // One list per render thread (render begin); everything recorded before is dropped.
  void setThreadCount(int n) {
    threads_.assign(n > 0 ? size_t(n) : 0, List());
    for (auto &t : threads_) t.entries.reserve(16);
  }
  // Forgets samplers never given back (frame or render end).
  void clear() {
    for (auto &t : threads_) t.entries.clear();
  }
  // Records `value` for `sampler` on the context's thread. A thread outside
  // the lists records nothing (the give-back then finds no record).
  void add(LumoContext &rc, BSDFSampler *sampler, const V &value) {
    const int i = contextThreadIndex(rc);
    if (sampler && i >= 0 && size_t(i) < threads_.size()) threads_[size_t(i)].entries.push_back({sampler, value});
  }
  // Writes the value recorded for `sampler` to `out` and forgets it; false
  // (out unchanged) when it was not recorded on this thread.
  bool take(LumoContext &rc, BSDFSampler *sampler, V &out) {
    const int i = contextThreadIndex(rc);
    if (i < 0 || size_t(i) >= threads_.size()) return false;
    std::vector<Entry> &t = threads_[size_t(i)].entries;
    for (size_t k = t.size(); k-- > 0;) {
      if (t[k].sampler != sampler) continue;
      out = t[k].value;
      t.erase(t.begin() + long(k));
      return true;
    }
    return false;
  }

 private:
  struct Entry {
    BSDFSampler *sampler;
    V value;
  };
  struct alignas(64) List {
    std::vector<Entry> entries;
  };
  std::vector<List> threads_;
};

class SamplerMakers : public SamplerRecords<BSDFInterface *> {
 public:
  // The maker recorded for `sampler`, forgetting it; null when it was not
  // recorded on this thread.
  BSDFInterface *take(LumoContext &rc, BSDFSampler *sampler) {
    BSDFInterface *maker = nullptr;
    return SamplerRecords<BSDFInterface *>::take(rc, sampler, maker) ? maker : nullptr;
  }
  // A sampler of `maker` for the context (null without a maker), recorded
  // with its maker.
  BSDFSampler *newFrom(LumoContext &rc, BSDFInterface *maker, int flags) {
    BSDFSampler *s = maker ? maker->newBSDF(rc, flags) : nullptr;
    if (s) add(rc, s, maker);
    return s;
  }
  // Gives `sampler` back to its recorded maker; one not recorded on this
  // thread goes to the maker `fallback()` names (may be null).
  template <class F>
  void giveBack(LumoContext &rc, BSDFSampler *sampler, F &&fallback) {
    if (!sampler) return;
    BSDFInterface *maker = take(rc, sampler);
    if (!maker) maker = fallback();
    if (maker) maker->deleteBSDF(rc, sampler);
  }
};

}  // namespace LmUtils
