// lumo_UVWGenPlanarWorld: the uvw of a point is its world position (or its
// rest position on a surface with a reference copy), through the common
// mapping parameters of UVWGenBase.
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
