// lumo_TexSampler ("SamplerInfo"): textures that compute with textures
// (colour, float and vector arithmetic, a colour from three floats) and the
// values of the shading context, each result an output texture that other
// plug-ins bind by name.
//
// An output object holds copies of the input references it reads, taken at
// every frame begin; it keeps no other state. Bounds follow corner
// evaluation: the formula at every combination of the operands' range ends.
//
// Parameters of "Float3ToAColor" (type, default, unit: meaning):
//   float1  float texture   none  -  First color
//   float2  float texture   none  -  Second color
//   float3  float texture   none  -  Third color
//   alpha   float texture   none  -  Alpha
//   color   output texture  -     -  The resulting color
//   invert  bool            0     -  1: the resulting colour is inverted
//
// Parameters of "TexAColorOp" (type, default, unit: meaning):
//   color_a       texture               none  -  The first color
//   color_b       texture               none  -  The second color
//   mult_a        float texture         none  -  Multiplier for the first color
//   mult_b        float texture         none  -  Multiplier for the second color
//   result_alpha  float texture         none  -  The alpha for the result; if not specified, the resulting alpha
//                                                taken from the first color)
//   mode          int                   0     -  Which output should be considered as the output of the main texture
//                                                (0 - result_a, 1 - result_b, 2 - product, 3 - sum, 4 - difference, 5
//                                                - power, 6 - division, 7 - Minimum, 8 - Maximum, 9 - absolute
//                                                difference)
//   product       output texture        -     -  (color_a*mult_a)*(color_b*mult_b)
//   division      output texture        -     -  (color_a*mult_a)/(color_b*mult_b)
//   minimum       output texture        -     -  Min(color_a*mult_a , color_b*mult_b)
//   maximum       output texture        -     -  Max(color_a*mult_a , color_b*mult_b)
//   sum           output texture        -     -  (color_a*mult_a)+(color_b*mult_b)
//   difference    output texture        -     -  (color_a*mult_a)-(color_b*mult_b)
//   result_a      output texture        -     -  color_a*mult_a
//   result_b      output texture        -     -  color_b*mult_b
//   red           output float texture  -     -  (color_a*mult_a).r
//   green         output float texture  -     -  (color_a*mult_a).g
//   blue          output float texture  -     -  (color_a*mult_a).b
//   alpha         output float texture  -     -  (color_a*mult_a).a
//   intensity     output float texture  -     -  mult_a*(color_a.r+color_a.g+color_a.b)/3.0
//   power         output texture        -     -  (color_a*mult_a)^mult_b
//
// Parameters of "TexFloatOp" (type, default, unit: meaning):
//   float_a     float texture         none  -  The first number
//   float_b     float texture         none  -  The second number
//   product     output float texture  -     -  float_a*float_b
//   ratio       output float texture  -     -  float_a/float_b
//   sum         output float texture  -     -  float_a+float_b
//   difference  output float texture  -     -  float_a-float_b
//   power       output float texture  -     -  The first number raised to the power of the second number
//   sin         output float texture  -     -  sin(float_a*float_b)
//   cos         output float texture  -     -  cos(float_a*float_b)
//   min         output float texture  -     -  min(float_a, float_b)
//   max         output float texture  -     -  max(float_a, float_b)
//
// Parameters of "TexVectorOp" (type, default, unit: meaning):
//   vector_a       vector texture         none  -  The first vector
//   vector_b       vector texture         none  -  The second vector
//   mult_a         float texture          none  -  Multiplier for the first vector
//   mult_b         float texture          none  -  Multiplier for the second vector
//   dot_product    output float texture   -     -  The dot product
//   cross_product  output vector texture  -     -  The cross product
//   sum            output vector texture  -     -  The sum
//   difference     output vector texture  -     -  The difference
//   result_a       output vector texture  -     -  The first vector times the first multiplier
//   result_b       output vector texture  -     -  The second vector times the second multiplier
//   x              output float texture   -     -  The x-component of the first vector
//   y              output float texture   -     -  The y-component of the first vector
//   z              output float texture   -     -  The z-component of the first vector
//
// Parameters of "TexSampler" (type, default, unit: meaning):
//   point           output vector texture  -  -  The shading point in world space
//   normal          output vector texture  -  -  The smooth normal in world space
//   gnormal         output vector texture  -  -  The geometric normal in world space
//   view_dir        output vector texture  -  -  The viewing direction
//   frame_time      output float texture   -  -  The current frame (image) time
//   ray_time        output float texture   -  -  The ray time within the motion blur interval
//   facing_ratio    output float texture   -  -  The cosine of the angle between the normal and the viewing direction
//   material_id     output int texture     -  -  The surface material id, if the surface supports it
//   flipped_normal  output float texture   -  -  Zero if the face is front facing and one if it is backfacing the
//                                                camera
#include <cmath>
#include <initializer_list>

#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

constexpr float kBig = 1e18f;

// The least and greatest of f over the corners of [a0, a1] x [b0, b1].
template <class F>
void corners(float a0, float a1, float b0, float b1, F f, float &lo, float &hi) {
  const float v[4] = {f(a0, b0), f(a0, b1), f(a1, b0), f(a1, b1)};
  lo = hi = v[0];
  for (float x : v) {
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
}
inline float mulf(float a, float b) { return a * b; }
inline float divf(float a, float b) { return a / b; }
inline float addf(float a, float b) { return a + b; }
inline float subf(float a, float b) { return a - b; }
inline float powf64(float a, float b) { return float(std::pow(double(a), double(b))); }

inline float floatOr(TextureFloatInterface *t, LumoContext &rc, float unset) {
  return t ? t->getTexFloat(rc) : unset;
}
inline void floatRange(TextureFloatInterface *t, float unset, float &lo, float &hi) {
  lo = hi = unset;
  if (t) t->getTexFloatBounds(&lo, &hi);
}
inline void colorRange(TextureInterface *t, AColor &lo, AColor &hi) {
  lo = hi = AColor(0, 0, 0, 0);
  if (t) t->getTexColorBounds(&lo, &hi);
}
inline float &channel(AColor &c, int k) { return k < 3 ? c.color[k] : c.alpha; }

// ---------------------------------------------------------------------------
// TexAColorOp

struct ColorOpInputs {
  TextureInterface *a = nullptr, *b = nullptr;
  TextureFloatInterface *ma = nullptr, *mb = nullptr, *resultAlpha = nullptr;
};

enum ColorOp { kResultA, kResultB, kProduct, kSum, kDifference, kPower, kDivision, kMinimum, kMaximum, kAbsDifference };

AColor colorOpValue(int op, const ColorOpInputs &in, LumoContext &rc) {
  const float ma = floatOr(in.ma, rc, 1.0f), mb = floatOr(in.mb, rc, 1.0f);
  const AColor a = in.a ? in.a->getTexColor(rc) : AColor(0, 0, 0, 0);
  const AColor b = in.b ? in.b->getTexColor(rc) : AColor(0, 0, 0, 0);
  AColor r;
  for (int k = 0; k < 4; ++k) {
    const float ac = k < 3 ? a.color[k] : a.alpha, bc = k < 3 ? b.color[k] : b.alpha;
    const float A = ac * ma, B = bc * mb;
    float v = 0;
    switch (op) {
      case kResultB: v = k < 3 ? B : bc; break;
      case kProduct: v = ac * bc * (ma * mb); break;
      case kSum: v = k < 3 ? A + B : ac; break;
      case kDifference: v = k < 3 ? A - B : ac; break;
      case kAbsDifference: v = k < 3 ? std::fabs(A - B) : ac; break;
      case kPower: v = k < 3 ? powf64(A, mb) : ac; break;
      case kDivision: v = k < 3 ? A / B : A * B; break;
      case kMinimum: v = A >= B ? B : A; break;
      case kMaximum: v = A > B ? A : B; break;
      default: v = k < 3 ? A : ac; break;
    }
    channel(r, k) = v;
  }
  if (in.resultAlpha) r.alpha = in.resultAlpha->getTexFloat(rc);
  return r;
}

void colorOpBounds(int op, const ColorOpInputs &in, AColor &lo, AColor &hi) {
  float ma0, ma1, mb0, mb1;
  floatRange(in.ma, 1.0f, ma0, ma1);
  floatRange(in.mb, 1.0f, mb0, mb1);
  AColor a0, a1, b0, b1;
  colorRange(in.a, a0, a1);
  colorRange(in.b, b0, b1);
  float m0, m1;  // the multiplier product, or quotient
  corners(ma0, ma1, mb0, mb1, op == kDivision ? divf : mulf, m0, m1);
  for (int k = 0; k < 4; ++k) {
    const float ac0 = channel(a0, k), ac1 = channel(a1, k), bc0 = channel(b0, k), bc1 = channel(b1, k);
    float A0, A1, B0, B1, l = 0, h = 0;
    corners(ac0, ac1, ma0, ma1, mulf, A0, A1);
    corners(bc0, bc1, mb0, mb1, mulf, B0, B1);
    const bool colour = k < 3;
    switch (op) {
      case kResultB:
        if (colour) l = B0, h = B1; else l = bc0, h = bc1;
        break;
      case kProduct: {
        float p0, p1;
        corners(ac0, ac1, bc0, bc1, mulf, p0, p1);
        corners(p0, p1, m0, m1, mulf, l, h);
        break;
      }
      case kSum:
      case kDifference:
      case kAbsDifference:
        if (!colour) {
          l = ac0, h = ac1;
        } else if (op == kSum) {
          l = A0 + B0, h = A1 + B1;
        } else {
          l = A0 - B1, h = A1 - B0;
          if (op == kAbsDifference && l < 0) {
            h = std::fmax(-l, h);
            l = 0;
          }
        }
        break;
      case kPower:
        if (colour)
          corners(A0, A1, mb0, mb1, powf64, l, h);
        else
          l = ac0, h = ac1;
        break;
      case kDivision:
        if (colour) {
          float q0, q1;
          corners(ac0, ac1, bc0, bc1, divf, q0, q1);
          corners(q0, q1, m0, m1, mulf, l, h);
        } else {
          corners(A0, A1, B0, B1, mulf, l, h);  // the alpha is the product of the scaled alphas
        }
        break;
      case kMinimum: l = std::fmin(A0, B0), h = std::fmin(A1, B1); break;
      case kMaximum: l = std::fmax(A0, B0), h = std::fmax(A1, B1); break;
      default:
        if (colour) l = A0, h = A1; else l = ac0, h = ac1;
        break;
    }
    channel(lo, k) = l;
    channel(hi, k) = h;
  }
  if (in.resultAlpha) in.resultAlpha->getTexFloatBounds(&lo.alpha, &hi.alpha);
}

class ColorOpOutput : public TextureInterface {
 public:
  explicit ColorOpOutput(int op) : op_(op) {}
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override { return colorOpValue(op_, in, rc); }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor l, h;
    colorOpBounds(op_, in, l, h);
    if (lower) *lower = l;
    if (upper) *upper = h;
  }
  ColorOpInputs in;

 private:
  int op_;
};

// red, green, blue, alpha (the channel scaled by mult_a) and intensity.
class ColorChannelOutput : public TextureFloatInterface {
 public:
  explicit ColorChannelOutput(int k) : k_(k) {}
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override {
    const float ma = floatOr(in.ma, rc, 1.0f);
    AColor a = in.a ? in.a->getTexColor(rc) : AColor(0, 0, 0, 0);
    if (k_ == 4) return ((a.color.r + a.color.g) + a.color.b) * ma / 3.0f;
    return channel(a, k_) * ma;
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float ma0, ma1, l, h;
    floatRange(in.ma, 1.0f, ma0, ma1);
    AColor a0, a1;
    colorRange(in.a, a0, a1);
    const float c0 = k_ == 4 ? (a0.color.r + a0.color.g + a0.color.b) / 3.0f : channel(a0, k_);
    const float c1 = k_ == 4 ? (a1.color.r + a1.color.g + a1.color.b) / 3.0f : channel(a1, k_);
    corners(c0, c1, ma0, ma1, mulf, l, h);
    if (lower) *lower = l;
    if (upper) *upper = h;
  }
  ColorOpInputs in;

 private:
  int k_;
};

class TexAColorOp : public LumoTexture {
 public:
  explicit TexAColorOp(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color_a", &in_.a);
    paramList_->setParamCache("color_b", &in_.b);
    paramList_->setParamCache("mult_a", &in_.ma);
    paramList_->setParamCache("mult_b", &in_.mb);
    paramList_->setParamCache("result_alpha", &in_.resultAlpha);
    paramList_->setParamCache("mode", &mode_);
    const char *names[] = {"result_a", "result_b", "product", "sum", "difference", "power", "division", "minimum",
                           "maximum"};
    for (int i = 0; i < 9; ++i) paramList_->setOutputParamCache(names[i], &colors_[i]);
    const char *floats[] = {"red", "green", "blue", "alpha", "intensity"};
    for (int i = 0; i < 5; ++i) paramList_->setOutputParamCache(floats[i], &channels_[i]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("color_a", kParamSingle, "The first color");
    d.addParamTexture("color_b", kParamSingle, "The second color");
    d.addParamTextureFloat("mult_a", kParamSingle, "Multiplier for the first color");
    d.addParamTextureFloat("mult_b", kParamSingle, "Multiplier for the second color");
    d.addParamTextureFloat("result_alpha", kParamSingle,
                           "The alpha for the result; if not specified, the resulting alpha taken from the first "
                           "color)");
    d.addParamInt("mode", 0, kParamSingle,
                  "Which output should be considered as the output of the main texture (0 - result_a, 1 - result_b, "
                  "2 - product, 3 - sum, 4 - difference, 5 - power, 6 - division, 7 - Minimum, 8 - Maximum, 9 - "
                  "absolute difference)");
    d.addOutputParamTexture("product", "(color_a*mult_a)*(color_b*mult_b)");
    d.addOutputParamTexture("division", "(color_a*mult_a)/(color_b*mult_b)");
    d.addOutputParamTexture("minimum", "Min(color_a*mult_a , color_b*mult_b)");
    d.addOutputParamTexture("maximum", "Max(color_a*mult_a , color_b*mult_b)");
    d.addOutputParamTexture("sum", "(color_a*mult_a)+(color_b*mult_b)");
    d.addOutputParamTexture("difference", "(color_a*mult_a)-(color_b*mult_b)");
    d.addOutputParamTexture("result_a", "color_a*mult_a");
    d.addOutputParamTexture("result_b", "color_b*mult_b");
    d.addOutputParamTextureFloat("red", "(color_a*mult_a).r");
    d.addOutputParamTextureFloat("green", "(color_a*mult_a).g");
    d.addOutputParamTextureFloat("blue", "(color_a*mult_a).b");
    d.addOutputParamTextureFloat("alpha", "(color_a*mult_a).a");
    d.addOutputParamTextureFloat("intensity", "mult_a*(color_a.r+color_a.g+color_a.b)/3.0");
    d.addOutputParamTexture("power", "(color_a*mult_a)^mult_b");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (ColorOpOutput &o : colors_) o.in = in_;
    for (ColorChannelOutput &o : channels_) o.in = in_;
  }
  // A mode outside the table selects result_a.
  int mainOp() const { return mode_ >= 0 && mode_ <= 9 ? mode_ : int(kResultA); }
  AColor getTexColor(LumoContext &rc) override { return colorOpValue(mainOp(), in_, rc); }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor l, h;
    colorOpBounds(mainOp(), in_, l, h);
    if (lower) *lower = l;
    if (upper) *upper = h;
  }

 private:
  ColorOpInputs in_;
  int mode_ = 0;
  ColorOpOutput colors_[9] = {ColorOpOutput(kResultA), ColorOpOutput(kResultB),   ColorOpOutput(kProduct),
                              ColorOpOutput(kSum),     ColorOpOutput(kDifference), ColorOpOutput(kPower),
                              ColorOpOutput(kDivision), ColorOpOutput(kMinimum),  ColorOpOutput(kMaximum)};
  ColorChannelOutput channels_[5] = {ColorChannelOutput(0), ColorChannelOutput(1), ColorChannelOutput(2),
                                     ColorChannelOutput(3), ColorChannelOutput(4)};
};

// ---------------------------------------------------------------------------
// TexFloatOp

enum FloatOp { kFProduct, kFRatio, kFSum, kFDifference, kFPower, kFSin, kFCos, kFMin, kFMax };

class FloatOpOutput : public TextureFloatInterface {
 public:
  explicit FloatOpOutput(int op) : op_(op) {}
  PluginBase *getPlugin() override { return nullptr; }
  // The value of b while float_b is unset.
  float unsetB() const { return op_ == kFProduct || op_ == kFSum || op_ == kFDifference ? 0.0f : 1.0f; }
  float getTexFloat(LumoContext &rc) override {
    const float a = floatOr(fa, rc, 0.0f), b = floatOr(fb, rc, unsetB());
    switch (op_) {
      case kFProduct: return a * b;
      case kFRatio: return a / b;
      case kFSum: return a + b;
      case kFDifference: return a - b;
      case kFPower: return powf64(a, b);
      case kFSin: return float(std::sin(double(a * b)));
      case kFCos: return float(std::cos(double(a * b)));
      case kFMin: return b <= a ? b : a;
      default: return a > b ? a : b;
    }
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float a0, a1, b0, b1, l, h;
    floatRange(fa, 0.0f, a0, a1);
    floatRange(fb, unsetB(), b0, b1);
    switch (op_) {
      case kFProduct: corners(a0, a1, b0, b1, mulf, l, h); break;
      case kFRatio: corners(a0, a1, b0, b1, divf, l, h); break;
      case kFSum: corners(a0, a1, b0, b1, addf, l, h); break;
      case kFDifference: corners(a0, a1, b0, b1, subf, l, h); break;
      case kFPower: corners(a0, a1, b0, b1, powf64, l, h); break;
      case kFSin:
      case kFCos: l = -1, h = 1; break;
      default: l = std::fmin(std::fmin(a0, a1), std::fmin(b0, b1)), h = std::fmax(std::fmax(a0, a1), std::fmax(b0, b1));
    }
    if (lower) *lower = l;
    if (upper) *upper = h;
  }
  TextureFloatInterface *fa = nullptr, *fb = nullptr;

 private:
  int op_;
};

class TexFloatOp : public LumoPlugin {
 public:
  explicit TexFloatOp(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("float_a", &fa_);
    paramList_->setParamCache("float_b", &fb_);
    const char *names[] = {"product", "ratio", "sum", "difference", "power", "sin", "cos", "min", "max"};
    for (int i = 0; i < 9; ++i) paramList_->setOutputParamCache(names[i], &outputs_[i]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureFloat("float_a", kParamSingle, "The first number");
    d.addParamTextureFloat("float_b", kParamSingle, "The second number");
    d.addOutputParamTextureFloat("product", "float_a*float_b");
    d.addOutputParamTextureFloat("ratio", "float_a/float_b");
    d.addOutputParamTextureFloat("sum", "float_a+float_b");
    d.addOutputParamTextureFloat("difference", "float_a-float_b");
    d.addOutputParamTextureFloat("power", "The first number raised to the power of the second number");
    d.addOutputParamTextureFloat("sin", "sin(float_a*float_b)");
    d.addOutputParamTextureFloat("cos", "cos(float_a*float_b)");
    d.addOutputParamTextureFloat("min", "min(float_a, float_b)");
    d.addOutputParamTextureFloat("max", "max(float_a, float_b)");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (FloatOpOutput &o : outputs_) {
      o.fa = fa_;
      o.fb = fb_;
    }
  }

 private:
  TextureFloatInterface *fa_ = nullptr, *fb_ = nullptr;
  FloatOpOutput outputs_[9] = {FloatOpOutput(kFProduct), FloatOpOutput(kFRatio), FloatOpOutput(kFSum),
                               FloatOpOutput(kFDifference), FloatOpOutput(kFPower), FloatOpOutput(kFSin),
                               FloatOpOutput(kFCos), FloatOpOutput(kFMin), FloatOpOutput(kFMax)};
};

// ---------------------------------------------------------------------------
// TexVectorOp

struct VectorOpInputs {
  TextureVectorInterface *a = nullptr, *b = nullptr;
  TextureFloatInterface *ma = nullptr, *mb = nullptr;
};

enum VectorOp { kVDot, kVCross, kVSum, kVDifference, kVResultA, kVResultB, kVX, kVY, kVZ };

inline Vector vectorOr(TextureVectorInterface *t, LumoContext &rc) { return t ? t->getTexVector(rc) : Vector(0, 0, 0); }
inline void vectorRange(TextureVectorInterface *t, Vector &lo, Vector &hi) {
  lo = hi = Vector(0, 0, 0);
  if (t) t->getTexVectorBounds(&lo, &hi);
}

Vector vectorOpValue(int op, const VectorOpInputs &in, LumoContext &rc) {
  const float ma = floatOr(in.ma, rc, 1.0f), mb = floatOr(in.mb, rc, 1.0f);
  const Vector a = vectorOr(in.a, rc), b = vectorOr(in.b, rc);
  switch (op) {
    case kVDot: return Vector((ma * mb) * dot(a, b), 0, 0);
    case kVCross: return cross(a, b) * (ma * mb);
    case kVSum: return a * ma + b * mb;
    case kVDifference: return a * ma - b * mb;
    case kVResultA: return a * ma;
    case kVResultB: return b * mb;
    default: return Vector(a[op - kVX] * ma, 0, 0);
  }
}

// Bounds: component k of the result, or component 0 for the float outputs.
void vectorOpBounds(int op, const VectorOpInputs &in, Vector &lo, Vector &hi) {
  float ma0, ma1, mb0, mb1, m0, m1;
  floatRange(in.ma, 1.0f, ma0, ma1);
  floatRange(in.mb, 1.0f, mb0, mb1);
  corners(ma0, ma1, mb0, mb1, mulf, m0, m1);
  Vector a[2], b[2];
  vectorRange(in.a, a[0], a[1]);
  vectorRange(in.b, b[0], b[1]);
  lo = hi = Vector(0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    float l = 0, h = 0;
    if (op == kVDot || op == kVCross) {
      float v0 = 0, v1 = 0;
      for (int i = 0; i < 4; ++i) {
        const Vector &x = a[i & 1], &y = b[i >> 1];
        const float v = op == kVDot ? dot(x, y) : cross(x, y)[k];
        if (i == 0 || v < v0) v0 = v;
        if (i == 0 || v > v1) v1 = v;
      }
      corners(v0, v1, m0, m1, mulf, l, h);
    } else {
      float A0, A1, B0, B1;
      corners(a[0][k], a[1][k], ma0, ma1, mulf, A0, A1);
      corners(b[0][k], b[1][k], mb0, mb1, mulf, B0, B1);
      switch (op) {
        case kVSum: corners(A0, A1, B0, B1, addf, l, h); break;
        case kVDifference: corners(A0, A1, B0, B1, subf, l, h); break;
        case kVResultB: l = B0, h = B1; break;
        case kVResultA: l = A0, h = A1; break;
        default:
          corners(a[0][op - kVX], a[1][op - kVX], ma0, ma1, mulf, l, h);
          break;
      }
    }
    lo[k] = l;
    hi[k] = h;
    if (op == kVDot || op >= kVX) break;
  }
}

class VectorOpVector : public TextureVectorInterface {
 public:
  explicit VectorOpVector(int op) : op_(op) {}
  PluginBase *getPlugin() override { return nullptr; }
  Vector getTexVector(LumoContext &rc) override { return vectorOpValue(op_, in, rc); }
  void getTexVectorBounds(Vector *lower, Vector *upper) override {
    Vector l, h;
    vectorOpBounds(op_, in, l, h);
    if (lower) *lower = l;
    if (upper) *upper = h;
  }
  VectorOpInputs in;

 private:
  int op_;
};

class VectorOpFloat : public TextureFloatInterface {
 public:
  explicit VectorOpFloat(int op) : op_(op) {}
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override { return vectorOpValue(op_, in, rc).x; }
  void getTexFloatBounds(float *lower, float *upper) override {
    Vector l, h;
    vectorOpBounds(op_, in, l, h);
    if (lower) *lower = l.x;
    if (upper) *upper = h.x;
  }
  VectorOpInputs in;

 private:
  int op_;
};

class TexVectorOp : public LumoPlugin {
 public:
  explicit TexVectorOp(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("vector_a", &in_.a);
    paramList_->setParamCache("vector_b", &in_.b);
    paramList_->setParamCache("mult_a", &in_.ma);
    paramList_->setParamCache("mult_b", &in_.mb);
    paramList_->setOutputParamCache("dot_product", &floats_[0]);
    const char *vectors[] = {"cross_product", "sum", "difference", "result_a", "result_b"};
    for (int i = 0; i < 5; ++i) paramList_->setOutputParamCache(vectors[i], &vectors_[i]);
    const char *xyz[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) paramList_->setOutputParamCache(xyz[i], &floats_[i + 1]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureVector("vector_a", kParamSingle, "The first vector");
    d.addParamTextureVector("vector_b", kParamSingle, "The second vector");
    d.addParamTextureFloat("mult_a", kParamSingle, "Multiplier for the first vector");
    d.addParamTextureFloat("mult_b", kParamSingle, "Multiplier for the second vector");
    d.addOutputParamTextureFloat("dot_product", "The dot product");
    d.addOutputParamTextureVector("cross_product", "The cross product");
    d.addOutputParamTextureVector("sum", "The sum");
    d.addOutputParamTextureVector("difference", "The difference");
    d.addOutputParamTextureVector("result_a", "The first vector times the first multiplier");
    d.addOutputParamTextureVector("result_b", "The second vector times the second multiplier");
    d.addOutputParamTextureFloat("x", "The x-component of the first vector");
    d.addOutputParamTextureFloat("y", "The y-component of the first vector");
    d.addOutputParamTextureFloat("z", "The z-component of the first vector");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (VectorOpVector &o : vectors_) o.in = in_;
    for (VectorOpFloat &o : floats_) o.in = in_;
  }

 private:
  VectorOpInputs in_;
  VectorOpVector vectors_[5] = {VectorOpVector(kVCross), VectorOpVector(kVSum), VectorOpVector(kVDifference),
                                VectorOpVector(kVResultA), VectorOpVector(kVResultB)};
  VectorOpFloat floats_[4] = {VectorOpFloat(kVDot), VectorOpFloat(kVX), VectorOpFloat(kVY), VectorOpFloat(kVZ)};
};

// ---------------------------------------------------------------------------
// Float3ToAColor

class Float3ToAColorTex : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override {
    AColor c(floatOr(f[0], rc, 1.0f), floatOr(f[1], rc, 1.0f), floatOr(f[2], rc, 1.0f), floatOr(f[3], rc, 1.0f));
    if (invert) {
      for (int k = 0; k < 3; ++k) {
        const float x = 1.0f - c.color[k];
        c.color[k] = x > 0.0f ? x : 0.0f;
      }
    }
    return c;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor l, h;
    for (int k = 0; k < 4; ++k) {
      float lo, hi;
      floatRange(f[k], 1.0f, lo, hi);
      if (invert && k < 3) {
        const float t = 1.0f - hi;
        hi = 1.0f - lo;
        lo = t;
      }
      channel(l, k) = lo;
      channel(h, k) = hi;
    }
    if (lower) *lower = l;
    if (upper) *upper = h;
  }
  TextureFloatInterface *f[4] = {nullptr, nullptr, nullptr, nullptr};
  int invert = 0;
};

class Float3ToAColor : public LumoTexture {
 public:
  explicit Float3ToAColor(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    const char *names[] = {"float1", "float2", "float3", "alpha"};
    for (int i = 0; i < 4; ++i) paramList_->setParamCache(names[i], &in_[i]);
    paramList_->setOutputParamCache("color", &out_);
    paramList_->setParamCache("invert", &invert_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTextureFloat("float1", kParamSingle, "First color");
    d.addParamTextureFloat("float2", kParamSingle, "Second color");
    d.addParamTextureFloat("float3", kParamSingle, "Third color");
    d.addParamTextureFloat("alpha", kParamSingle, "Alpha");
    d.addOutputParamTexture("color", "The resulting color");
    d.addParamBool("invert", 0, kParamSingle);
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (int i = 0; i < 4; ++i) out_.f[i] = in_[i];
    out_.invert = invert_;
  }
  AColor getTexColor(LumoContext &rc) override { return out_.getTexColor(rc); }
  void getTexColorBounds(AColor *lower, AColor *upper) override { out_.getTexColorBounds(lower, upper); }

 private:
  Float3ToAColorTex out_;
  TextureFloatInterface *in_[4] = {nullptr, nullptr, nullptr, nullptr};
  int invert_ = 0;
};

// ---------------------------------------------------------------------------
// TexSampler

enum SamplerValue { kPoint, kNormal, kGNormal, kViewDir, kFrameTime, kRayTime, kFacingRatio, kFlipped };

class SamplerVector : public TextureVectorInterface {
 public:
  explicit SamplerVector(int what) : what_(what) {}
  PluginBase *getPlugin() override { return nullptr; }
  Vector getTexVector(LumoContext &rc) override {
    switch (what_) {
      case kPoint: return rc.P;
      case kNormal: return rc.hit.normal;
      case kGNormal: return rc.hit.faceNormal;
      default: return rc.unitDir;
    }
  }
  void getTexVectorBounds(Vector *lower, Vector *upper) override {
    const float b = what_ == kPoint ? kBig : 1.0f;
    if (lower) *lower = Vector(-b, -b, -b);
    if (upper) *upper = Vector(b, b, b);
  }

 private:
  int what_;
};

class SamplerFloat : public TextureFloatInterface {
 public:
  explicit SamplerFloat(int what) : what_(what) {}
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override {
    switch (what_) {
      case kFrameTime: {
        LumoRenderer *r = rc.getRenderer();
        LumoFrameData *fd = r ? r->getFrameData() : nullptr;
        return fd ? float(fd->frameTime) : 0.0f;
      }
      case kRayTime: return float(rc.rayTime);
      case kFacingRatio: return std::fabs(dot(rc.hit.normal, rc.unitDir));
      default: return rc.backSide ? 1.0f : 0.0f;
    }
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float l = 0, h = 1;
    if (what_ == kFrameTime) l = -kBig, h = kBig;
    if (what_ == kFacingRatio) l = -1;
    if (lower) *lower = l;
    if (upper) *upper = h;
  }

 private:
  int what_;
};

class SamplerMaterialID : public TextureIntInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  int getTexInt(LumoContext &rc) override {
    SurfaceInfoInterface *info = getShadeDataInterface<SurfaceInfoInterface>(rc, EXT_SURFACE_INFO);
    return info ? info->getMaterialID(rc) : 0;
  }
};

class TexSampler : public LumoPlugin {
 public:
  explicit TexSampler(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setOutputParamCache("point", &vectors_[0]);
    paramList_->setOutputParamCache("normal", &vectors_[1]);
    paramList_->setOutputParamCache("gnormal", &vectors_[2]);
    paramList_->setOutputParamCache("view_dir", &vectors_[3]);
    paramList_->setOutputParamCache("frame_time", &floats_[0]);
    paramList_->setOutputParamCache("ray_time", &floats_[1]);
    paramList_->setOutputParamCache("facing_ratio", &floats_[2]);
    paramList_->setOutputParamCache("material_id", &materialID_);
    paramList_->setOutputParamCache("flipped_normal", &floats_[3]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addOutputParamTextureVector("point", "The shading point in world space");
    d.addOutputParamTextureVector("normal", "The smooth normal in world space");
    d.addOutputParamTextureVector("gnormal", "The geometric normal in world space");
    d.addOutputParamTextureVector("view_dir", "The viewing direction");
    d.addOutputParamTextureFloat("frame_time", "The current frame (image) time");
    d.addOutputParamTextureFloat("ray_time", "The ray time within the motion blur interval");
    d.addOutputParamTextureFloat("facing_ratio", "The cosine of the angle between the normal and the viewing direction");
    d.addOutputParamTextureInt("material_id", "The surface material id, if the surface supports it");
    d.addOutputParamTextureFloat("flipped_normal",
                                 "Zero if the face is front facing and one if it is backfacing the camera");
  }

 private:
  SamplerVector vectors_[4] = {SamplerVector(kPoint), SamplerVector(kNormal), SamplerVector(kGNormal),
                               SamplerVector(kViewDir)};
  SamplerFloat floats_[4] = {SamplerFloat(kFrameTime), SamplerFloat(kRayTime), SamplerFloat(kFacingRatio),
                             SamplerFloat(kFlipped)};
  SamplerMaterialID materialID_;
};

// Built newest last: enumeration visits Float3ToAColor first.
PluginDescList gDescs;
TypeDesc<TexSampler> gSamplerDesc(gDescs, 2005072201ull, "TexSampler", EXT_LUMO_PLUGIN, TexSampler::addParams);
TypeDesc<TexVectorOp> gVectorOpDesc(gDescs, 2005072202ull, "TexVectorOp", EXT_LUMO_PLUGIN, TexVectorOp::addParams);
TypeDesc<TexFloatOp> gFloatOpDesc(gDescs, 2005072205ull, "TexFloatOp", EXT_LUMO_PLUGIN, TexFloatOp::addParams);
TypeDesc<TexAColorOp> gAColorOpDesc(gDescs, 2005072206ull, "TexAColorOp", EXT_TEXTURE, TexAColorOp::addParams);
TypeDesc<Float3ToAColor> gFloat3Desc(gDescs, 2005081818ull, "Float3ToAColor", EXT_TEXTURE, Float3ToAColor::addParams);
LibDesc gLib("SamplerInfo", "Sampler info texture and vector/color operations for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
