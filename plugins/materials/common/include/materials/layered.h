// The pooled layered sampler of the stacking plug-ins (the layered BRDF, the
// layered material and the materials that blend through a stack): the core's
// layered BSDF that also remembers which BSDF interface made each layer's
// sampler, so every layer goes back to its maker even when the plug-in's
// layer table changed in between; and the per-frame table of layer
// interfaces resolved from a plug-in list.
#pragma once
#include "lumo/bsdf.h"
#include "lumo/params.h"
#include "materials/samplerpool.h"

namespace LmUtils {

template <class I>
class InterfaceTable;

class MakerLayeredBSDF : public LayeredBSDF {
 public:
  MakerLayeredBSDF() = default;
  ~MakerLayeredBSDF() override { delete[] makers_; }

  // setNumBSDFs(rc, n, 0) and setTransparency(T); no layer has a maker yet.
  void beginLayers(LumoContext &rc, int n, const Color &transparency);
  // Layer i: the sampler that `maker` answered (maker null: an empty layer);
  // side: the core's layer side flag (LAYER_OTHER_SIDE for a sampler made on
  // the context turned to the other side).
  void setLayer(int i, BSDFInterface *maker, BSDFSampler *bsdf, const Color &layerTransparency, int side = 0);
  // Layer i from entry i of `layers` (n entries): its sampler for `flags`,
  // with the layer transparency 1 - the colour of entry i of `weights` (a
  // layer without a weight is opaque); an entry without an interface is an
  // empty, fully transparent layer.
  void fillLayers(LumoContext &rc, const InterfaceTable<BSDFInterface> &layers, int n,
                  const InterfaceTable<TextureInterface> *weights, int flags);
  // Gives every layer's sampler back to the interface that made it.
  void releaseLayers(LumoContext &rc);
  BSDFInterface *getMaker(int i) const { return i >= 0 && i < numMakers_ ? makers_[i] : nullptr; }

 private:
  BSDFInterface **makers_ = nullptr;
  int capacity_ = 0;
  int numMakers_ = 0;
};

using LayeredSamplerPool = SamplerPool<MakerLayeredBSDF>;

// Gives a layered sampler of the pool back: its layers first, then the
// sampler itself (null is ignored).
void releaseLayeredSampler(LumoContext &rc, LayeredSamplerPool &pool, BSDFSampler *bsdf);

// The interfaces of a plug-in list, resolved once per frame: entry i is the
// plug-in's interface `id` (null for an empty entry or a plug-in without it).
template <class I>
class InterfaceTable {
 public:
  InterfaceTable() = default;
  InterfaceTable(const InterfaceTable &) = delete;
  InterfaceTable &operator=(const InterfaceTable &) = delete;
  ~InterfaceTable() { clear(); }

  void build(const LumoPluginList &list, InterfaceID id) {
    clear();
    const int n = list.count();
    if (n >= (1 << 30)) throw std::bad_alloc();
    items_ = new I *[size_t(n)]();
    count_ = n;
    for (int i = 0; i < n; ++i) {
      PluginBase *p = list.getPlugin(i);
      items_[i] = p ? static_cast<I *>(p->getInterface(id)) : nullptr;
    }
  }
  void clear() {
    delete[] items_;
    items_ = nullptr;
    count_ = 0;
  }
  bool isBuilt() const { return items_ != nullptr; }
  int count() const { return count_; }
  I *get(int i) const { return items_ && i >= 0 && i < count_ ? items_[i] : nullptr; }

 private:
  I **items_ = nullptr;
  int count_ = 0;
};

}  // namespace LmUtils
