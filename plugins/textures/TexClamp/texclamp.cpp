// lumo_TexClamp: a texture's colour clamped channel by channel between two
// other textures (TexClamp), and one of two colours chosen by comparing two
// float textures (TexCondition). Both keep their result per render thread
// and ray.
//
// Parameters of "TexCondition" (type, default, unit: meaning):
//   operation     int texture     none  -  The condition check: 0 - equal, 1 - not equal, 2 - greater than, 3 -
//                                          greater or equal, 4 - less than, 5 - less or equal
//   op_a          float texture   none  -  The first number to compare
//   op_b          float texture   none  -  The second number to compare
//   result_true   texture         none  -  The color to return if the condition is true
//   result_false  texture         none  -  The color to return if the condition is false
//   color         output texture  -     -  The resulting color
//
// Parameters of "TexClamp" (type, default, unit: meaning):
//   texture    texture  none  -  the texture whose colour is clamped
//   min_color  texture  none  -  lower bound of each channel
//   max_color  texture  none  -  upper bound of each channel
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

class TexClamp : public CachedTexture {
 public:
  explicit TexClamp(LumoPluginDesc *desc) : CachedTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("texture", &texture_);
    paramList_->setParamCache("min_color", &min_);
    paramList_->setParamCache("max_color", &max_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("texture");
    d.addParamTexture("min_color");
    d.addParamTexture("max_color");
  }

  // The lower limit goes first, so where it exceeds the upper one the upper
  // one wins.
  AColor getTexColor(LumoContext &rc) override {
    if (!texture_) return AColor(0.5f, 0.5f, 0.5f, 1.0f);
    if (const AColor *hit = colorCache_.lookup(rc)) return *hit;
    AColor c = texture_->getTexColor(rc);
    if (min_) {
      const AColor m = min_->getTexColor(rc);
      for (int k = 0; k < 3; ++k)
        if (m.color[k] > c.color[k]) c.color[k] = m.color[k];
      if (m.alpha > c.alpha) c.alpha = m.alpha;
    }
    if (max_) {
      const AColor x = max_->getTexColor(rc);
      for (int k = 0; k < 3; ++k)
        if (!(x.color[k] >= c.color[k])) c.color[k] = x.color[k];
      if (!(x.alpha >= c.alpha)) c.alpha = x.alpha;
    }
    colorCache_.store(rc, c);
    return c;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor lo, hi;
    texBoundsOr(texture_, AColor(0.5f, 0.5f, 0.5f, 1.0f), lo, hi);
    if (min_) {
      AColor mlo, mhi;
      min_->getTexColorBounds(&mlo, &mhi);
      for (int k = 0; k < 3; ++k) lo.color[k] = std::fmax(lo.color[k], mlo.color[k]);
      lo.alpha = std::fmax(lo.alpha, mlo.alpha);
    }
    if (max_) {
      AColor xlo, xhi;
      max_->getTexColorBounds(&xlo, &xhi);
      for (int k = 0; k < 3; ++k) hi.color[k] = std::fmin(hi.color[k], xhi.color[k]);
      hi.alpha = std::fmin(hi.alpha, xhi.alpha);
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  TextureInterface *texture_ = nullptr, *min_ = nullptr, *max_ = nullptr;
};

class TexCondition : public CachedTexture {
 public:
  explicit TexCondition(LumoPluginDesc *desc) : CachedTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("operation", &operation_);
    paramList_->setParamCache("op_a", &opA_);
    paramList_->setParamCache("op_b", &opB_);
    paramList_->setParamCache("result_true", &resultTrue_);
    paramList_->setParamCache("result_false", &resultFalse_);
    paramList_->setOutputParamCache("color", static_cast<TextureInterface *>(this));
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureInt("operation", kParamSingle,
                         "The condition check: 0 - equal, 1 - not equal, 2 - greater than, 3 - greater or equal, "
                         "4 - less than, 5 - less or equal");
    d.addParamTextureFloat("op_a", kParamSingle, "The first number to compare");
    d.addParamTextureFloat("op_b", kParamSingle, "The second number to compare");
    d.addParamTexture("result_true", kParamSingle, "The color to return if the condition is true");
    d.addParamTexture("result_false", kParamSingle, "The color to return if the condition is false");
    d.addOutputParamTexture("color", "The resulting color");
  }

  // Operations 0 to 5: equal (closer than 1e-12), not equal, greater,
  // greater or equal, less, less or equal; any other is false.
  static bool holds(int op, float a, float b) {
    switch (op) {
      case 0: return std::fabs(a - b) < 1e-12f;
      case 1: return std::fabs(a - b) >= 1e-12f;
      case 2: return a > b;
      case 3: return a >= b;
      case 4: return a < b;
      case 5: return a <= b;
      default: return false;
    }
  }

  AColor getTexColor(LumoContext &rc) override {
    if (const AColor *hit = colorCache_.lookup(rc)) return *hit;
    const int op = operation_ ? operation_->getTexInt(rc) : 0;
    const float a = texFloatOr(opA_, rc, 0.0f), b = texFloatOr(opB_, rc, 0.0f);
    const AColor c = texColorOr(holds(op, a, b) ? resultTrue_ : resultFalse_, rc, AColor(0, 0, 0, 0));
    colorCache_.store(rc, c);
    return c;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    eitherBounds(resultTrue_, AColor(0, 0, 0, 0), resultFalse_, AColor(0, 0, 0, 0), lower, upper);
  }

 private:
  TextureIntInterface *operation_ = nullptr;
  TextureFloatInterface *opA_ = nullptr, *opB_ = nullptr;
  TextureInterface *resultTrue_ = nullptr, *resultFalse_ = nullptr;
};

// Built in this order, each put at the head of the list: the library hands
// out the condition type first.
PluginDescList gDescs;
TypeDesc<TexClamp> gClampDesc(gDescs, 20060727000ull, "TexClamp", EXT_TEXTURE, TexClamp::addParams);
TypeDesc<TexCondition> gConditionDesc(gDescs, 2007083100ull, "TexCondition", EXT_TEXTURE, TexCondition::addParams);
LibDesc gLib("TexClamp", "Clamp and comparison texture for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
