// TexScalarMathBasic: one of six arithmetic operations on two float inputs
// with an optional upper clip. TexInterpLinear: a float input remapped
// linearly from an old range to a new one.
//
// Parameters of "TexInterpLinear" (type, default, unit: meaning):
//   input         float texture  none  -  scalar value to be remapped
//   oldrange_min  float texture  none  -  start of the current range of values
//   oldrange_max  float texture  none  -  end of the current range of values
//   newrange_min  float texture  none  -  start of the new range of values
//   newrange_max  float texture  none  -  end of the new range of values
//
// Parameters of "TexScalarMathBasic" (type, default, unit: meaning):
//   op                int            0     -  Operation: Add(), Subtract(), Multiply(), Divide(), Minimum(),
//                                             Maximum()
//   input1            float texture  none  -  The first scalar input
//   input2            float texture  none  -  The second scalar input
//   max_displacement  float          -1    -  Specifies the maximum displacement value.  If the displacement value is
//                                             higher than the Max Displacement value, displacement will be clipped
#include <cmath>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/commontexture.h"

namespace TexXSI {

namespace {

using ScalarOp = float (*)(float, float);

float opAdd(float a, float b) { return a + b; }
float opSubtract(float a, float b) { return a - b; }
float opMultiply(float a, float b) { return a * b; }
float opDivide(float a, float b) { return std::fabs(b) >= 1e-6f ? a / b : 0.0f; }
float opMinimum(float a, float b) { return a < b ? a : b; }
float opMaximum(float a, float b) { return a > b ? a : b; }

const ScalarOp kScalarOps[6] = {opAdd, opSubtract, opMultiply, opDivide, opMinimum, opMaximum};

// The bounds of a float input, or a fixed value as both when it is not
// connected.
inline void floatBoundsOr(TextureFloatInterface *t, float unset, float &lo, float &hi) {
  lo = hi = unset;
  if (t) t->getTexFloatBounds(&lo, &hi);
}

class TexScalarMathBasic : public FloatTexture {
 public:
  explicit TexScalarMathBasic(LumoPluginDesc *desc) : FloatTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("input1", &input1_);
    paramList_->setParamCache("input2", &input2_);
    paramList_->setParamCache("op", &op_);
    paramList_->setParamCache("max_displacement", &maxDisplacement_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("op", 0, kParamSingle, "Operation: Add(), Subtract(), Multiply(), Divide(), Minimum(), Maximum()");
    d.addParamTextureFloat("input1", kParamSingle, "The first scalar input");
    d.addParamTextureFloat("input2", kParamSingle, "The second scalar input");
    d.addParamFloat("max_displacement", -1.0f, kParamSingle,
                    "Specifies the maximum displacement value.  If the displacement value is higher than the Max "
                    "Displacement value, displacement will be clipped");
  }

  // An op outside the table keeps the operation of the frame before.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    if (op_ >= 0 && op_ < 6) operation_ = kScalarOps[op_];
  }

  float getTexFloat(LumoContext &rc) override {
    const float a = texFloatOr(input1_, rc, 0.0f), b = texFloatOr(input2_, rc, 0.0f);
    const float r = operation_ ? operation_(a, b) : 0.0f;
    return maxDisplacement_ != -1.0f && r > maxDisplacement_ ? maxDisplacement_ : r;
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float lo1, hi1, lo2, hi2;
    floatBoundsOr(input1_, 0.0f, lo1, hi1);
    floatBoundsOr(input2_, 0.0f, lo2, hi2);
    if (!operation_) return;
    const float v[4] = {operation_(lo1, lo2), operation_(hi1, hi2), operation_(lo1, hi2), operation_(hi1, lo2)};
    float lo = v[0], hi = v[0];
    for (float x : v) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    if (maxDisplacement_ != -1.0f) {
      if (lo > maxDisplacement_) lo = maxDisplacement_;
      if (hi > maxDisplacement_) hi = maxDisplacement_;
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  int op_ = 0;
  float maxDisplacement_ = -1.0f;
  TextureFloatInterface *input1_ = nullptr, *input2_ = nullptr;
  ScalarOp operation_ = nullptr;
};

class TexInterpLinear : public FloatTexture {
 public:
  explicit TexInterpLinear(LumoPluginDesc *desc) : FloatTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("input", &input_);
    paramList_->setParamCache("oldrange_min", &oldMin_);
    paramList_->setParamCache("oldrange_max", &oldMax_);
    paramList_->setParamCache("newrange_min", &newMin_);
    paramList_->setParamCache("newrange_max", &newMax_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureFloat("input", kParamSingle, "scalar value to be remapped");
    d.addParamTextureFloat("oldrange_min", kParamSingle, "start of the current range of values");
    d.addParamTextureFloat("oldrange_max", kParamSingle, "end of the current range of values");
    d.addParamTextureFloat("newrange_min", kParamSingle, "start of the new range of values");
    d.addParamTextureFloat("newrange_max", kParamSingle, "end of the new range of values");
  }

  float getTexFloat(LumoContext &rc) override {
    const float x = texFloatOr(input_, rc, 0.5f), omin = texFloatOr(oldMin_, rc, 0.0f),
                omax = texFloatOr(oldMax_, rc, 1.0f), nmin = texFloatOr(newMin_, rc, 0.2f),
                nmax = texFloatOr(newMax_, rc, 0.8f);
    if (!(std::fabs(omax - omin) >= 0.00001f)) return 0.0f;
    return nmin + (nmax - nmin) * (x - omin) / (omax - omin);
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float lo = 0.0f, hi = 1.0f;
    if (input_) input_->getTexFloatBounds(&lo, &hi);
    for (TextureFloatInterface *t : {oldMin_, oldMax_, newMin_, newMax_}) {
      if (!t) continue;
      float l, h;
      t->getTexFloatBounds(&l, &h);
      if (l < lo) lo = l;
      if (h > hi) hi = h;
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  TextureFloatInterface *input_ = nullptr, *oldMin_ = nullptr, *oldMax_ = nullptr, *newMin_ = nullptr,
                        *newMax_ = nullptr;
};

}  // namespace

void addScalarMathType(PluginDescList &list) {
  static TypeDesc<TexScalarMathBasic> desc(list, 2008030757ull, "TexScalarMathBasic", EXT_TEXTURE_FLOAT,
                                           TexScalarMathBasic::addParams);
}

void addInterpLinearType(PluginDescList &list) {
  static TypeDesc<TexInterpLinear> desc(list, 2008033150ull, "TexInterpLinear", EXT_TEXTURE_FLOAT,
                                        TexInterpLinear::addParams);
}

}  // namespace TexXSI
