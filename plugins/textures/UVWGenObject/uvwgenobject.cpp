// lumo_UVWGenObject: the uvw of a point is its position in the hit object's
// own space, through one transform.
//
// Parameters of "UVWGenObject" (type, default, unit: meaning):
//   uvw_transform  transform  identity  -  transform from object space to the coordinates
#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

// Gives texture coordinates in the hit object's space. Each query fetches the object interface
// anew through objectSpace and falls back to world space when the hit has none, so valid is 1
// either way.
class UVWGenObject : public LumoUVWGen {
 public:
  explicit UVWGenObject(LumoPluginDesc *desc) : LumoUVWGen(desc) {
    if (paramList_) paramList_->setParamCache("uvw_transform", &uvw_transform_);
  }
  static void addParams(LumoParameterListDesc &d) { d.addParamTransform("uvw_transform", Transform(), kParamSingle); }

  Vector getUVW(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    ObjectShadeInstance *o = objectSpace(rc);
    return uvw_transform_ * (o ? o->worldToObjectPoint(rc, rc.P) : rc.P);
  }
  // The derivatives are directions, so only the matrix part of uvw_transform_ applies; its offset
  // would add a constant to both and falsify the footprint.
  Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    ObjectShadeInstance *o = objectSpace(rc);
    const Vector a = o ? o->worldToObjectVector(rc, rc.dPdx) : rc.dPdx;
    const Vector b = o ? o->worldToObjectVector(rc, rc.dPdy) : rc.dPdy;
    return footprint(uvw_transform_.m * a, uvw_transform_.m * b);
  }
  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    ObjectShadeInstance *o = objectSpace(rc);
    if (!o) return Transform(uvw_transform_.m, uvw_transform_ * rc.P);
    // The columns are the images of the world x, y and z axes, so the matrix takes world
    // directions to uvw, and the offset equals what getUVW returns for the same point.
    const Matrix m(uvw_transform_.m * o->worldToObjectVector(rc, Vector(1, 0, 0)),
                   uvw_transform_.m * o->worldToObjectVector(rc, Vector(0, 1, 0)),
                   uvw_transform_.m * o->worldToObjectVector(rc, Vector(0, 0, 1)));
    return Transform(m, uvw_transform_ * o->worldToObjectPoint(rc, rc.P));
  }

 private:
  static ObjectShadeInstance *objectSpace(LumoContext &rc) {
    return getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
  }
  Transform uvw_transform_;
};

// gDescs must stay above gDesc and gLib, which take it while being constructed: statics of one
// file are constructed in order of declaration.
PluginDescList gDescs;
TypeDesc<UVWGenObject> gDesc(gDescs, 2006012002ull, "UVWGenObject", EXT_UVWGEN, UVWGenObject::addParams);
LibDesc gLib("UVWGenObject", "Object space UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
