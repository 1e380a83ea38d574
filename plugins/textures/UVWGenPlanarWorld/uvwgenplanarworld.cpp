// lumo_UVWGenPlanarWorld: the uvw of a point is its world position (or its
// rest position on a surface with a reference copy), through the common
// mapping parameters of UVWGenBase.
//
// Parameters of "UVWGenPlanarWorld" (type, default, unit: meaning):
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
#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class UVWGenPlanarWorld : public UVWGenBase {
 public:
  explicit UVWGenPlanarWorld(LumoPluginDesc *desc) : UVWGenBase(desc) {}
  static void addParams(LumoParameterListDesc &d) { addBaseParams(d); }

  void generateTransform(Transform &result, LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    ReferencedSurface *ref = getShadeInstanceInterface<ReferencedSurface>(rc, EXT_REFERENCED_SURFACE);
    result = Transform(Matrix(), ref ? ref->getReferencePoint(rc) : rc.P);
  }
};

PluginDescList gDescs;
TypeDesc<UVWGenPlanarWorld> gDesc(gDescs, 2004110501ull, "UVWGenPlanarWorld", EXT_UVWGEN,
                                  UVWGenPlanarWorld::addParams);
LibDesc gLib("UVWGenPlanarWorld", "Planar world UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
