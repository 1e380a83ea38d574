// lumo_TexBlend: the linear mix of two colour textures, (1 - t) a + t b,
// all four channels; t is not clamped.
//
// Parameters of "TexBlend" (type, default, unit: meaning):
//   color_a       texture        none  -  The color at blend amount 0
//   color_b       texture        none  -  The color at blend amount 1
//   blend_amount  float texture  0.5   -  The weight of color_b
#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

const AColor kUnsetA(0, 0, 0, 1);
const AColor kUnsetB(1, 1, 1, 1);

class TexBlend : public LumoTexture {
 public:
  explicit TexBlend(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color_a", &a_);
    paramList_->setParamCache("color_b", &b_);
    paramList_->setParamCache("blend_amount", &amount_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("color_a", kParamSingle, "The color at blend amount 0");
    d.addParamTexture("color_b", kParamSingle, "The color at blend amount 1");
    d.addParamTextureFloat("blend_amount", 0.5f, kParamSingle, "The weight of color_b");
  }
  AColor getTexColor(LumoContext &rc) override {
    return mixColor(texColorOr(a_, rc, kUnsetA), texColorOr(b_, rc, kUnsetB), texFloatOr(amount_, rc, 0.5f));
  }
  // The mix is linear in each of a, b and t: its extremes lie at the ends
  // of their bounds.
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor a[2], b[2];
    texBoundsOr(a_, kUnsetA, a[0], a[1]);
    texBoundsOr(b_, kUnsetB, b[0], b[1]);
    float t[2] = {0.5f, 0.5f};
    if (amount_) amount_->getTexFloatBounds(&t[0], &t[1]);
    AColor lo = mixColor(a[0], b[0], t[0]), hi = lo;
    for (int i = 0; i < 8; ++i) {
      const AColor c = mixColor(a[i & 1], b[(i >> 1) & 1], t[i >> 2]);
      unionBounds(lo, hi, c, c);
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  TextureInterface *a_ = nullptr;
  TextureInterface *b_ = nullptr;
  TextureFloatInterface *amount_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexBlend> gDesc(gDescs, 2026121701ull, "TexBlend", EXT_TEXTURE, TexBlend::addParams);
LibDesc gLib("TexBlend", "Blend texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
