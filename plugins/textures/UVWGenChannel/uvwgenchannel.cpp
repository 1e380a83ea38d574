// lumo_UVWGenChannel: the uvw of one map channel of the hit surface (or the
// transform of another generator named by "uvwgen"), through the common
// mapping parameters of UVWGenBase.
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class UVWGenChannel : public UVWGenBase {
 public:
  explicit UVWGenChannel(LumoPluginDesc *desc) : UVWGenBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("uvw_channel", &uvw_channel_);
    paramList_->setParamCache("uvwgen", &uvwgen_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addBaseParams(d);
    d.addParamInt("uvw_channel", 1, kParamSingle);
    d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle,
                     "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface "
                     "point");
  }

  void frameBegin(LumoRenderer *renderer) override {
    UVWGenBase::frameBegin(renderer);
    uvwGen_ = resolveUVWGen(uvwgen_);
    if (uvwGen_ && loopsBack(renderer ? renderer->getFrameTime() : 0.0)) {
      textureWarning(renderer, "[UVWGenChannel] The uvwgen chain of \"%s\" leads back to it; the chain is ignored.\n",
                     getName() ? getName() : "");
      uvwGen_ = nullptr;
    }
  }

  void generateTransform(Transform &result, LumoContext &rc, uint8_t &valid) override {
    if (uvwGen_) {
      result = uvwGen_->getUVWTransform(rc, valid);
      return;
    }
    MappedSurface *surface = getShadeDataInterface<MappedSurface>(rc, EXT_MAPPED_SURFACE);
    result = surface ? surface->getMapChannelTransform(rc, uvw_channel_) : Transform();
  }

  int queryChannel(const Vector &uvw, InvertMappingInterface *provider, IntersectionData *record,
                   float radius) override {
    return provider ? provider->invertMapping(uvw, uvw_channel_, record, radius) : 0;
  }

 private:
  // Whether following the "uvwgen" parameters from this generator's
  // generator comes back to this one (which would recurse without end).
  bool loopsBack(double time) {
    UVWGenInterface *self = static_cast<UVWGenInterface *>(this);
    PluginBase *p = uvwgen_;
    // A loop that does not pass through this generator is cut by its own
    // members; the walk is bounded for it.
    for (int step = 0; p && step < 1024; ++step) {
      if (p->getInterface(EXT_UVWGEN) == self) return true;
      LumoPluginInterface *lp = static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
      LumoPluginParameter *next = lp ? lp->getParameter("uvwgen") : nullptr;
      p = next ? next->getPluginValue(0, time, nullptr) : nullptr;
    }
    return false;
  }

  int uvw_channel_ = 1;
  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<UVWGenChannel> gDesc(gDescs, 2004120801ull, "UVWGenChannel", EXT_UVWGEN, UVWGenChannel::addParams);
LibDesc gLib("UVWGenChannel", "Channel-based UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
