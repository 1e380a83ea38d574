// The pooled layered sampler that remembers the maker of each layer.
#include "materials/layered.h"

#include <new>

namespace LmUtils {

void MakerLayeredBSDF::beginLayers(LumoContext &rc, int n, const Color &transparency) {
  if (n < 0) n = 0;
  setNumBSDFs(rc, n, 0);
  setTransparency(transparency);
  if (n > capacity_) {
    if (n >= (1 << 30)) throw std::bad_alloc();
    BSDFInterface **grown = new BSDFInterface *[size_t(n)];
    delete[] makers_;
    makers_ = grown;
    capacity_ = n;
  }
  for (int i = 0; i < n; ++i) makers_[i] = nullptr;
  numMakers_ = n;
}

void MakerLayeredBSDF::setLayer(int i, BSDFInterface *maker, BSDFSampler *bsdf, const Color &layerTransparency) {
  if (i < 0 || i >= numMakers_) return;
  setBSDF(i, bsdf, layerTransparency, 0);
  makers_[i] = bsdf ? maker : nullptr;
}

void MakerLayeredBSDF::releaseLayers(LumoContext &rc) {
  for (int i = 0; i < numMakers_; ++i) {
    BSDFSampler *sub = getBSDF(i);
    if (sub && makers_[i]) makers_[i]->deleteBSDF(rc, sub);
    makers_[i] = nullptr;
  }
}

}  // namespace LmUtils
