// lumo_UVWGenChannel: the uvw of one map channel of the hit surface (or the
// transform of another generator named by "uvwgen"), through the common
// mapping parameters of UVWGenBase.
//
// Parameters of "UVWGenChannel" (type, default, unit: meaning):
//   uvw_transform  transform              identity   -  Initial transformation on the uvw coordinates, before mirror,
//                                                       crop etc
//   tex_transform  transform              identity   -  Final transformation on the resulting uvw coordinates, after
//                                                       mirror, crop etc
//   wrap_u         int                    0          -  0 - no wrapping, 1 - wrap, 2 - mirror tile
//   wrap_v         int                    0          -  0 - no wrapping, 1 - wrap, 2 - mirror tile
//   wrap_w         int                    0          -  0 - no wrapping, 1 - wrap, 2 - mirror tile
//   crop_u         int                    0          -  1 to crop in the u-direction
//   crop_v         int                    0          -  1 to crop in the v-direction
//   crop_w         int                    0          -  1 to crop in the w-direction
//   coverage       vector                 (1, 1, 1)  -  Coverage
//   uvw_coords     output vector texture  -          -  The uvw coordinates for the specified channel at the current
//                                                       shading point
//   wrap_mode      int                    0          -  Wrap mode (0 - wrap on 0.5 boundary; 1 - wrap on integer
//                                                       boundary
//   uvw_channel    int                    1          -  mapping channel of the mesh the coordinates come from
//   uvwgen         plug-in                none       -  the uvw generator of the coordinates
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
    uvwGen_ = resolveChainedUVWGen(this, uvwgen_, renderer, "UVWGenChannel", getName());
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
  int uvw_channel_ = 1;
  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<UVWGenChannel> gDesc(gDescs, 2004120801ull, "UVWGenChannel", EXT_UVWGEN, UVWGenChannel::addParams);
LibDesc gLib("UVWGenChannel", "Channel-based UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
