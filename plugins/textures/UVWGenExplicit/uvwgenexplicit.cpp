// lumo_UVWGenExplicit: u, v and w from three float textures.
//
// Parameters of "UVWGenExplicit" (type, default, unit: meaning):
//   u  float texture  none  -  the U input
//   v  float texture  none  -  the V input
//   w  float texture  none  -  the W input
#include "materials/plugindesc.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class UVWGenExplicit : public LumoUVWGen {
 public:
  explicit UVWGenExplicit(LumoPluginDesc *desc) : LumoUVWGen(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("u", &in_[0]);
    paramList_->setParamCache("v", &in_[1]);
    paramList_->setParamCache("w", &in_[2]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureFloat("u", kParamSingle, "the U input");
    d.addParamTextureFloat("v", kParamSingle, "the V input");
    d.addParamTextureFloat("w", kParamSingle, "the W input");
  }

  Vector getUVW(LumoContext &rc, uint8_t &valid) override {
    Vector r(0, 0, 0);
    for (int k = 0; k < 3; ++k)
      if (in_[k]) r[k] = in_[k]->getTexFloat(rc);
    valid = 1;
    return r;
  }
  // Textures on this generator are sampled without a footprint.
  Vector getUVWFilterSize(LumoContext &, uint8_t &valid) override {
    valid = 1;
    return Vector(0, 0, 0);
  }
  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    return Transform(Matrix(rc.dPdx, rc.dPdy, rc.hit.normal), rc.P);
  }

 private:
  TextureFloatInterface *in_[3] = {nullptr, nullptr, nullptr};
};

PluginDescList gDescs;
TypeDesc<UVWGenExplicit> gDesc(gDescs, 2005122900ull, "UVWGenExplicit", EXT_UVWGEN, UVWGenExplicit::addParams);
LibDesc gLib("UVWGenExplicit", "Explicit-UVW UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
