// The pooled layered sampler that remembers the maker of each layer.
#include "materials/layered.h"

#include <new>

namespace LmUtils {

// Builds the stack of layer samplers for one shading point and keeps beside it the plug-in that
// made each layer, so that a sampler goes back to its own maker. beginLayers has to come first,
// because setLayer ignores an index outside the count it sets. fillLayers then asks the layers for
// samplers and turns weights into transparencies, and releaseLayers gives the samplers back before
// the pool gets the stack itself.
void MakerLayeredBSDF::beginLayers(LumoContext &rc, int n, const Color &transparency) {
  if (n < 0) n = 0;
  setNumBSDFs(rc, n, 0);
  setTransparency(transparency);
  if (n > capacity_) {
    if (n >= (1 << 30)) throw std::bad_alloc();
    BSDFInterface **grown = new BSDFInterface *[size_t(n)];
    // Freed only once the new array exists, so if the allocation throws, makers_ and capacity_
    // still match.
    delete[] makers_;
    makers_ = grown;
    capacity_ = n;
  }
  // One layer (the usual stack) without the library call a cleared loop
  // becomes.
  if (n == 1)
    makers_[0] = nullptr;
  else
    for (int i = 0; i < n; ++i) makers_[i] = nullptr;
  numMakers_ = n;
}

void MakerLayeredBSDF::setLayer(int i, BSDFInterface *maker, BSDFSampler *bsdf, const Color &layerTransparency,
                                int side) {
  if (i < 0 || i >= numMakers_) return;
  setBSDF(i, bsdf, layerTransparency, side);
  makers_[i] = bsdf ? maker : nullptr;
}

void MakerLayeredBSDF::fillLayers(LumoContext &rc, const InterfaceTable<BSDFInterface> &layers, int n,
                                  const InterfaceTable<TextureInterface> *weights, int flags) {
  for (int i = 0; i < n; ++i) {
    BSDFInterface *layer = layers.get(i);
    if (!layer) {
      setLayer(i, nullptr, nullptr, Color(1.0f));
      continue;
    }
    BSDFSampler *sub = layer->newBSDF(rc, flags);
    Color t(0.0f);
    if (TextureInterface *w = weights ? weights->get(i) : nullptr) {
      const AColor c = w->getTexColor(rc);
      // A weight is the opposite of a transparency: 0.25 gives 0.75. Without a weight texture t
      // stays 0, an opaque layer.
      t = Color(1.0f - c.color.r, 1.0f - c.color.g, 1.0f - c.color.b);
    }
    setLayer(i, layer, sub, t);
  }
}

// (The layers' give-back and the pool's in place: once a shading point.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
void releaseLayeredSampler(LumoContext &rc, LayeredSamplerPool &pool, BSDFSampler *bsdf) {
  if (!bsdf) return;
  auto *s = static_cast<CachedBRDF<MakerLayeredBSDF> *>(bsdf);
  s->releaseLayers(rc);
  pool.release(rc, s);
}

void MakerLayeredBSDF::releaseLayers(LumoContext &rc) {
  for (int i = 0; i < numMakers_; ++i) {
    BSDFSampler *sub = getBSDF(i);
    if (sub && makers_[i]) makers_[i]->deleteBSDF(rc, sub);
    makers_[i] = nullptr;
  }
}

}  // namespace LmUtils
