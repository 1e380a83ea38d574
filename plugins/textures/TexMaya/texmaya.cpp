// lumo_TexMaya: the host-style set of colour conversions (HSV to RGB and
// back), the projection texture, the matte material, gamma and
// multiply-divide, and the 2D placement generator (place2d.h). The mapped
// texture of this library has the extra `wrap` parameter.
//
// Parameters of "TexHSVToRGB" (type, default, unit: meaning):
//   inHsv  texture         none  -  the colour to convert, with hue, saturation and value in its channels
//   color  output texture  -     -  output: the converted colour
//
// Parameters of "TexRGBToHSV" (type, default, unit: meaning):
//   inRgb  texture         none  -  the colour to convert
//   color  output texture  -     -  output: hue, saturation and value in the colour's channels
//
// Parameters of "MayaProjectionTex" (type, default, unit: meaning):
//   compatibility_with  int  0  -
//       This is used to differentiate between textures exported from different applications. The value means : 0 -
//       3dsMax(this is also the default), 1 - Maya, ...
//   alpha_from_intensity  bool  0  -
//       If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap alpha
//   invert  bool  0  -
//       If true, the resulting texture color will be inverted
//   invert_alpha  bool  1  -
//       If true and invert is on, the resulting texture alpha will be inverted too. If false, just the color will be
//       inverted
//   color_mult  texture  (1, 1, 1, 1)  -
//       A multiplier for the texture color
//   color_offset  texture  (0, 0, 0, 0)  -
//       An additional offset for the texture color
//   alpha_mult  float texture  1  -
//       A multiplier for the texture alpha
//   alpha_offset  float texture  0  -
//       An additional offset for the texture alpha
//   nouvw_color  texture  (0.5, 0.5, 0.5, 1)  -
//       The color when there are no valid uvw coordinates
//   color  output texture  -  -
//       The resulting color
//   out_transparency  output texture  -  -
//       The resulting transparency
//   out_alpha  output float texture  -  -
//       The resulting alpha
//   out_intensity  output float texture  -  -
//       The resulting intensity
//   wrap  bool  1  -
//       0: uvw coordinates far outside the unit tile count as invalid (the no-uvw colour shows)
//   uvwgen  plug-in  none  -
//       the uvw generator of the coordinates
//   placement_type  int  0  -
//       The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 -place
//   u  float  0  -
//       U coordinate of the valid texture sector
//   v  float  0  -
//       V coordinate of the valid texture sector
//   w  float  1  -
//       Width of the valid texture sector
//   h  float  1  -
//       Height of the valid texture sector
//   jitter  float  0  -
//       Amount of random placement variation
//   tile_u  int  0  -
//       If true there is horizontal tiling
//   tile_v  int  0  -
//       If true there is vertical tiling
//   uv_noise_on  int  0  -
//       If true the noise is enabled
//   uv_noise_animate  int  0  -
//       If true the noise is animated
//   uv_noise_amount  float  1  -
//       UV noise amount
//   uv_noise_levels  float  1  -
//       UV noise iterations
//   uv_noise_size  float  1  -
//       UV noise size
//   un_noise_phase  float  0  -
//       UV noise phase
//   base_texture  texture  none  -
//       the texture projected
//
// Parameters of "MayaMtlMatte" (type, default, unit: meaning):
//   mode                int            2     -  The matte mode (0 - black hole; 1 - solid matte; 2 - opacity gain; 3
//                                               - solid alpha)
//   base_mtl            plug-in        none  -  Base material
//   matte_opacity       float texture  none  -  Matte opacity (0 is transparent; 1 is opaque or normal)
//   alpha_transparency  float texture  none  -  Alpha transparency (used only in mode 3)
//
// Parameters of "MayaGamma" (type, default, unit: meaning):
//   input  texture         none  -  The input color
//   gamma  texture         none  -  Gamma values
//   color  output texture  -     -  The resulting color
//
// Parameters of "MayaMultiplyDivide" (type, default, unit: meaning):
//   color1     texture         none  -  first colour
//   color2     texture         none  -  second colour
//   operation  int             1     -  Operation (1 - multiply, 2 - divide, 3 - power)
//   color      output texture  -     -  The resulting color
#include <algorithm>
#include <cmath>

#include "lumo/renderer.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "place2d.h"
#include "textures/commontexture.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

// ---------------------------------------------------------------------------
// Colour conversions. Hue in degrees, saturation 0 .. 1, value on the scale
// of the RGB channels.

// Hues are taken modulo 360 (a hue that is not finite counts as 0);
// saturations above 1 (or not a number) count as 1.
Color hsvToRgb(const Color &hsv) {
  double h = hsv.r;
  h = std::isfinite(h) ? std::fmod(h, 360.0) : 0.0;
  if (h < 0.0) h += 360.0;
  if (!(h < 360.0)) h = 0.0;
  float s = hsv.g;
  const float v = hsv.b;
  if (!(s <= 1.0f)) s = 1.0f;
  if (s == 0.0f) return Color(v, v, v);
  const double H = h / 60.0;
  int i = int(std::floor(H));
  double f = H - i;
  if (i > 5) {  // rounding at the top of the range
    i = 0;
    f = 0.0;
  }
  const float p = float(v * (1.0 - s)), q = float(v * (1.0 - s * f)), t = float(v * (1.0 - s * (1.0 - f)));
  switch (i) {
    case 0: return Color(v, t, p);
    case 1: return Color(q, v, p);
    case 2: return Color(p, v, t);
    case 3: return Color(p, q, v);
    case 4: return Color(t, p, v);
    default: return Color(v, p, q);
  }
}

// Black gives the hue -1, a grey the hue 0 (both saturation 0).
Color rgbToHsv(const Color &rgb) {
  const float r = rgb.r, g = rgb.g, b = rgb.b;
  const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  if (mx == 0.0f || std::isnan(mx)) return Color(-1.0f, 0.0f, mx);
  const float delta = mx - mn;
  if (delta == 0.0f) return Color(0.0f, 0.0f, mx);
  float h;
  if (r == mx)
    h = (g - b) / delta;
  else if (g == mx)
    h = (b - r) / delta + 2.0f;
  else
    h = (r - g) / delta + 4.0f;
  h *= 60.0f;
  if (!(h >= 0.0f)) h += 360.0f;
  return Color(h, delta / mx, mx);
}

// The colour of an unconnected conversion input.
const AColor kNoInput(0.0f, 0.0f, 0.0f, 1.0f);

template <Color (*Convert)(const Color &)>
class ConvertTexture : public LumoTexture {
 public:
  ConvertTexture(LumoPluginDesc *desc, const char *inputName) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache(inputName, &input_);
    paramList_->setOutputParamCache("color", static_cast<TextureInterface *>(this));
  }
  static void addParamsFor(LumoParameterListDesc &d, const char *inputName) {
    d.addParamTexture(inputName);
    d.addOutputParamTexture("color");
  }
  AColor getTexColor(LumoContext &rc) override {
    if (!input_) return kNoInput;
    const AColor c = input_->getTexColor(rc);
    return AColor(Convert(c.color), c.alpha);
  }
  // Each end converted on its own (not reordered).
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor lo = kNoInput, hi = kNoInput;
    if (input_) {
      input_->getTexColorBounds(&lo, &hi);
      lo = AColor(Convert(lo.color), lo.alpha);
      hi = AColor(Convert(hi.color), hi.alpha);
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  TextureInterface *input_ = nullptr;
};

class TexHSVToRGB : public ConvertTexture<hsvToRgb> {
 public:
  explicit TexHSVToRGB(LumoPluginDesc *desc) : ConvertTexture(desc, "inHsv") {}
  static void addParams(LumoParameterListDesc &d) { addParamsFor(d, "inHsv"); }
};

class TexRGBToHSV : public ConvertTexture<rgbToHsv> {
 public:
  explicit TexRGBToHSV(LumoPluginDesc *desc) : ConvertTexture(desc, "inRgb") {}
  static void addParams(LumoParameterListDesc &d) { addParamsFor(d, "inRgb"); }
};

// ---------------------------------------------------------------------------
// Colour arithmetic. Unconnected inputs are white; results have alpha 1.

const AColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);

AColor colorOrWhite(TextureInterface *t, LumoContext &rc) { return texColorOr(t, rc, kWhite); }

// Per channel, the least and greatest of op over the ends of two intervals.
template <class Op>
void cornerBounds(const AColor &al, const AColor &ah, const AColor &bl, const AColor &bh, Op op, AColor *lower,
                  AColor *upper) {
  AColor lo(0, 0, 0, 1), hi(0, 0, 0, 1);
  for (int k = 0; k < 3; ++k) {
    const float v[4] = {op(al.color[k], bl.color[k]), op(al.color[k], bh.color[k]), op(ah.color[k], bl.color[k]),
                        op(ah.color[k], bh.color[k])};
    lo.color[k] = std::fmin(std::fmin(v[0], v[1]), std::fmin(v[2], v[3]));
    hi.color[k] = std::fmax(std::fmax(v[0], v[1]), std::fmax(v[2], v[3]));
  }
  if (lower) *lower = lo;
  if (upper) *upper = hi;
}

float gammaChannel(float c, float g) { return g >= 1e-6f ? float(std::pow(double(c), 1.0 / double(g))) : 0.0f; }

// The output of MayaGamma: the input raised to 1 / gamma per channel.
class GammaTex : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override {
    const AColor c = colorOrWhite(input, rc), g = colorOrWhite(gamma, rc);
    AColor r(0, 0, 0, 1);
    for (int k = 0; k < 3; ++k) r.color[k] = gammaChannel(c.color[k], g.color[k]);
    return r;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor cl, ch, gl, gh;
    texBoundsOr(input, kWhite, cl, ch);
    texBoundsOr(gamma, kWhite, gl, gh);
    cornerBounds(cl, ch, gl, gh, gammaChannel, lower, upper);
  }
  TextureInterface *input = nullptr;
  TextureInterface *gamma = nullptr;
};

// Only a plug-in: its colour is reached through the output "color".
class Gamma : public LumoPlugin {
 public:
  explicit Gamma(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("input", &tex_.input);
    paramList_->setParamCache("gamma", &tex_.gamma);
    paramList_->setOutputParamCache("color", &tex_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("input", kParamSingle, "The input color");
    d.addParamTexture("gamma", kParamSingle, "Gamma values");
    d.addOutputParamTexture("color", "The resulting color");
  }

 private:
  GammaTex tex_;
};

// The bounds of a quotient whose divisor interval holds 0.
constexpr float kUnboundedQuotient = 1e18f;

// Operation 2: 0 where the divisor is 0 or too small for the dividend.
float divideChannel(float a, float b) { return b == 0.0f || a * 1e-6f > b ? 0.0f : a / b; }

float multiplyDivideChannel(int op, float a, float b) {
  switch (op) {
    case 1: return a * b;
    case 2: return divideChannel(a, b);
    case 3: return float(std::pow(double(a), double(b)));
    default: return a;
  }
}

// The output of MayaMultiplyDivide; it works on the copies its plug-in
// takes at frame begin.
class MultiplyDivideTex : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override {
    const AColor a = colorOrWhite(color1, rc), b = colorOrWhite(color2, rc);
    AColor r(0, 0, 0, 1);
    for (int k = 0; k < 3; ++k) r.color[k] = multiplyDivideChannel(operation, a.color[k], b.color[k]);
    return r;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor al, ah, bl, bh;
    texBoundsOr(color1, kWhite, al, ah);
    al.alpha = ah.alpha = 1.0f;
    if (operation < 1 || operation > 3) {
      if (lower) *lower = al;
      if (upper) *upper = ah;
      return;
    }
    texBoundsOr(color2, kWhite, bl, bh);
    const int op = operation;
    // Quotients of the bounds are plain divisions; a divisor interval that
    // holds 0 leaves the quotient unbounded.
    auto corner = [op](float a, float b) {
      if (op != 2) return multiplyDivideChannel(op, a, b);
      return b != 0.0f ? a / b : 0.0f;
    };
    cornerBounds(al, ah, bl, bh, corner, lower, upper);
    if (op != 2) return;
    for (int k = 0; k < 3; ++k) {
      if (!(bl.color[k] <= 0.0f && bh.color[k] >= 0.0f)) continue;
      if (lower) lower->color[k] = -kUnboundedQuotient;
      if (upper) upper->color[k] = kUnboundedQuotient;
    }
  }
  TextureInterface *color1 = nullptr;
  TextureInterface *color2 = nullptr;
  int operation = 1;
};

class MultiplyDivide : public LumoTexture {
 public:
  explicit MultiplyDivide(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color1", &color1_);
    paramList_->setParamCache("color2", &color2_);
    paramList_->setParamCache("operation", &operation_);
    paramList_->setOutputParamCache("color", &tex_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("color1", kParamSingle, "First color");
    d.addParamTexture("color2", kParamSingle, "Second color");
    d.addParamInt("operation", 1, kParamSingle, "Operation (1 - multiply, 2 - divide, 3 - power)");
    d.addOutputParamTexture("color", "The resulting color");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    tex_.color1 = color1_;
    tex_.color2 = color2_;
    tex_.operation = operation_;
  }
  AColor getTexColor(LumoContext &rc) override { return tex_.getTexColor(rc); }
  void getTexColorBounds(AColor *lower, AColor *upper) override { tex_.getTexColorBounds(lower, upper); }

 private:
  MultiplyDivideTex tex_;
  TextureInterface *color1_ = nullptr;
  TextureInterface *color2_ = nullptr;
  int operation_ = 1;
};

// ---------------------------------------------------------------------------
// The projection: where the mapping finds a valid point, the base texture
// shows (evaluated with its own mapping); elsewhere the no-uvw colour.

class MayaProjectionTex : public MappedTexture {
 public:
  static constexpr int kFlags = 8;
  explicit MayaProjectionTex(LumoPluginDesc *desc) : MappedTexture(desc, kFlags) {
    if (!paramList_) return;
    paramList_->setParamCache("wrap", &wrap_);
    paramList_->setParamCache("base_texture", &base_texture);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamBool("wrap", 1);
    addMappingParams(d);
    d.addParamTexture("base_texture");
  }
  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    if (!base_texture)
      textureWarning(renderer, "MayaProjectionTex %s is missing its base texture parameter !",
                     getName() ? getName() : "");
  }
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &) override {
    if (base_texture)
      result = base_texture->getTexColor(rc);
    else
      result = texColorOr(nouvw_color, rc, noUVWColor());
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    texBoundsOr(base_texture ? base_texture : nouvw_color, noUVWColor(), lower, upper);
  }

 private:
  TextureInterface *base_texture = nullptr;
};

// ---------------------------------------------------------------------------
// The matte material: camera rays (colour rays of depth 0 or less) see the
// base material rewritten by the mode; every other ray sees the base.

class MayaMtlMatte : public LumoMaterial {
 public:
  explicit MayaMtlMatte(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("mode", &mode);
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("matte_opacity", &matte_opacity);
    paramList_->setParamCache("alpha_transparency", &alpha_transparency);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("mode", 2, kParamSingle,
                  "The matte mode (0 - black hole; 1 - solid matte; 2 - opacity gain; 3 - solid alpha)");
    d.addParamPlugin("base_mtl", 0, kParamSingle, "Base material");
    d.addParamTextureFloat("matte_opacity", kParamSingle, "Matte opacity (0 is transparent; 1 is opaque or normal)");
    d.addParamTextureFloat("alpha_transparency", kParamSingle, "Alpha transparency (used only in mode 3)");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    baseMaterial_ = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF_ = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
  }

  void shade(LumoContext &rc) override {
    if (!(rc.rayFlags & RAYFLAG_COLOR) || rc.rayDepth > 0) {
      shadeBase(rc);
      return;
    }
    ShadeResult &r = rc.result;
    if (mode == 0) {
      if (baseMaterial_) {
        const int flags = rc.rayFlags;
        rc.rayFlags |= RAYFLAG_SHADOW;
        baseMaterial_->shade(rc);
        rc.rayFlags = flags;
        r.color = r.alpha = r.alphaTransparency = Color(0.0f);
      } else {
        r.color = r.transparency = r.alpha = r.alphaTransparency = Color(0.0f);
        if (Fragment *f = rc.getGBufferFragment()) f->reset(1);
      }
      return;
    }
    shadeBase(rc);
    const float o = texFloatOr(matte_opacity, rc, 1.0f), a = texFloatOr(alpha_transparency, rc, 1.0f);
    if (mode == 1) {
      r.alpha = Color(o);
      r.alphaTransparency = Color(1.0f - o > 0.0f ? 1.0f - o : 0.0f);
    } else if (mode == 2) {
      r.alpha *= o;
      r.alphaTransparency = Color(1.0f - o) + r.alphaTransparency * o;
    } else {
      r.alpha = Color(o);
      r.alphaTransparency = Color(double(a) > 0.1 ? 1.0f : 0.0f);
    }
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    return baseBSDF_ ? baseBSDF_->newBSDF(rc, flags) : nullptr;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (baseBSDF_) baseBSDF_->deleteBSDF(rc, sampler);
  }

 private:
  // The base material's result, or opaque black without one.
  void shadeBase(LumoContext &rc) {
    if (baseMaterial_)
      baseMaterial_->shade(rc);
    else
      rc.result.setOpaqueBlack();
  }

  int mode = 2;
  TextureFloatInterface *matte_opacity = nullptr;
  TextureFloatInterface *alpha_transparency = nullptr;
  PluginBase *base_mtl = nullptr;
  MaterialInterface *baseMaterial_ = nullptr;
  BSDFInterface *baseBSDF_ = nullptr;
};

// ---------------------------------------------------------------------------
// Built in this order, each put at the head of the list: the library hands
// the types out in the opposite order, "TexHSVToRGB" first.
PluginDescList gDescs;
TypeDesc<MultiplyDivide> gMultiplyDivideDesc(gDescs, 2006072902ull, "MayaMultiplyDivide", EXT_LUMO_PLUGIN,
                                             MultiplyDivide::addParams);
TypeDesc<Gamma> gGammaDesc(gDescs, 2006072903ull, "MayaGamma", EXT_LUMO_PLUGIN, Gamma::addParams);
TypeDesc<MayaMtlMatte> gMatteDesc(gDescs, 2006113001ull, "MayaMtlMatte", EXT_LUMO_PLUGIN, MayaMtlMatte::addParams);
TypeDesc<UVWGenMayaPlace2dTexture> gPlace2dDesc(gDescs, 2008041904ull, "UVWGenMayaPlace2dTexture", EXT_UVWGEN,
                                                UVWGenMayaPlace2dTexture::addParams);
TypeDesc<MayaProjectionTex> gProjectionDesc(gDescs, 2008052101ull, "MayaProjectionTex", EXT_TEXTURE,
                                            MayaProjectionTex::addParams);
TypeDesc<TexRGBToHSV> gRGBToHSVDesc(gDescs, 2008061301ull, "TexRGBToHSV", EXT_TEXTURE, TexRGBToHSV::addParams);
TypeDesc<TexHSVToRGB> gHSVToRGBDesc(gDescs, 2008061302ull, "TexHSVToRGB", EXT_TEXTURE, TexHSVToRGB::addParams);
LibDesc gLib("MayaTex", "Maya-specific shaders", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
