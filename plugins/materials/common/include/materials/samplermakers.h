// What a forwarding material (one that hands out the sampler of the
// sub-material it picks) remembers about the samplers it handed out: which
// sub-BSDF made each one, per render thread. deleteBSDF gives a sampler back
// to that maker, whatever the context looks like by then (a wrapper above
// may have changed the ray flags, an id texture may answer differently the
// second time).
//
// Samplers of one thread come back in about the reverse order they were
// taken, so the search runs from the newest entry; a thread's list keeps its
// capacity from frame to frame, so the shading path allocates nothing once
// the deepest nesting of the render has been seen.
#pragma once
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/context.h"

namespace LmUtils {

class SamplerMakers {
 public:
  // One list per render thread (render begin); everything recorded before is dropped.
  void setThreadCount(int n) {
    threads_.assign(n > 0 ? size_t(n) : 0, std::vector<Entry>());
    for (auto &t : threads_) t.reserve(16);
  }
  // Forgets samplers never given back (frame or render end).
  void clear() {
    for (auto &t : threads_) t.clear();
  }
  // Records that `maker` made `sampler` on the context's thread. A thread
  // outside the lists records nothing (the give-back then finds no maker).
  void add(LumoContext &rc, BSDFSampler *sampler, BSDFInterface *maker) {
    const int i = rc.getThreadIndex();
    if (sampler && i >= 0 && size_t(i) < threads_.size()) threads_[size_t(i)].push_back({sampler, maker});
  }
  // The maker recorded for `sampler`, forgetting it; null when it was not
  // recorded on this thread.
  BSDFInterface *take(LumoContext &rc, BSDFSampler *sampler) {
    const int i = rc.getThreadIndex();
    if (i < 0 || size_t(i) >= threads_.size()) return nullptr;
    std::vector<Entry> &t = threads_[size_t(i)];
    for (size_t k = t.size(); k-- > 0;) {
      if (t[k].sampler != sampler) continue;
      BSDFInterface *maker = t[k].maker;
      t.erase(t.begin() + long(k));
      return maker;
    }
    return nullptr;
  }

 private:
  struct Entry {
    BSDFSampler *sampler;
    BSDFInterface *maker;
  };
  std::vector<std::vector<Entry>> threads_;
};

}  // namespace LmUtils
