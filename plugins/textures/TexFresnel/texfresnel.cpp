// lumo_TexFresnel: a refraction colour and a reflection colour blended by
// the unpolarised Fresnel reflectance at the shading point.
//
// Parameters of "TexFresnel" (type, default, unit: meaning):
//   fresnel_ior                 float          1.55          -  Fresnel ior.
//   fresnel_ior_tex             float texture  none          -  Fresnel ior texture
//   fresnel_ior_tex_mult        float          1             -  Fresnel ior texture mult
//   refract_ior                 float          1.55          -  Refraction ior of the underlying surface; this is
//                                                               ignored if the surface has a volume shader (the
//                                                               volume IOR is used).
//   refract_ior_tex             float texture  none          -  Refraction ior texture for the underlying surface;
//                                                               this is ignored if the surface has a volume shader
//                                                               (the volume IOR is used).
//   refract_ior_tex_mult        float          1             -  Refract ior texture mult
//   white_color                 acolour        (1, 1, 1, 1)  -  Refraction color
//   white_color_tex             texture        none          -  Refraction color texture
//   white_color_tex_mult        float          1             -  Refraction color texture mult
//   black_color                 acolour        (0, 0, 0, 1)  -  Reflection color
//   black_color_tex             texture        none          -  Reflection color texture
//   black_color_tex_mult        float          1             -  Reflection color texture mult
//   use_multiplier_as_exponent  bool           0             -  In some cases we wanted to use the multiplier as an
//                                                               exponent ( final_color = pow( color, tex_mult ) ) -
//                                                               in other cases we just want a scalar multiplier (
//                                                               final_color = color * tex_mult )
#include <cmath>

#include "lumo/context.h"
#include "materials/plugindesc.h"
#include "materials/refractdir.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

// The unpolarised Fresnel reflectance for the incident direction V, the
// normal N, the refracted direction R and the index n.
float fresnelReflectance(const Vector &V, const Vector &N, const Vector &R, float n) {
  if (std::fabs(n - 1.0f) < 1e-6f) return 0.0f;
  const float ci = -dot(V, N), ct = -dot(N, R);
  if (ci <= 1.0f && ct <= 1.0f) {
    const float a = n * ci / ct, rp = (a - 1.0f) / (a + 1.0f);
    const float b = n * ct / ci, rs = (b - 1.0f) / (b + 1.0f);
    return (rp * rp + rs * rs) / 2.0f;
  }
  const float r0 = (n - 1.0f) / (n + 1.0f);
  return r0 * r0;
}

class TexFresnel : public LumoTexture {
 public:
  explicit TexFresnel(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("fresnel_ior", &fresnelIor_);
    paramList_->setParamCache("fresnel_ior_tex", &fresnelIorTex_);
    paramList_->setParamCache("fresnel_ior_tex_mult", &fresnelIorTexMult_);
    paramList_->setParamCache("refract_ior", &refractIor_);
    paramList_->setParamCache("refract_ior_tex", &refractIorTex_);
    paramList_->setParamCache("refract_ior_tex_mult", &refractIorTexMult_);
    paramList_->setParamCache("white_color", &white_);
    paramList_->setParamCache("white_color_tex", &whiteTex_);
    paramList_->setParamCache("white_color_tex_mult", &whiteTexMult_);
    paramList_->setParamCache("black_color", &black_);
    paramList_->setParamCache("black_color_tex", &blackTex_);
    paramList_->setParamCache("black_color_tex_mult", &blackTexMult_);
    paramList_->setParamCache("use_multiplier_as_exponent", &multiplierAsExponent_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamFloat("fresnel_ior", 1.55f, kParamSingle, "Fresnel ior.");
    d.addParamTextureFloat("fresnel_ior_tex", kParamSingle, "Fresnel ior texture");
    d.addParamFloat("fresnel_ior_tex_mult", 1.0f, kParamSingle, "Fresnel ior texture mult");
    d.addParamFloat("refract_ior", 1.55f, kParamSingle,
                    "Refraction ior of the underlying surface; this is ignored if the surface has a volume shader "
                    "(the volume IOR is used).");
    d.addParamTextureFloat("refract_ior_tex", kParamSingle,
                           "Refraction ior texture for the underlying surface; this is ignored if the surface has a "
                           "volume shader (the volume IOR is used).");
    d.addParamFloat("refract_ior_tex_mult", 1.0f, kParamSingle, "Refract ior texture mult");
    d.addParamAColor("white_color", AColor(1, 1, 1, 1), kParamSingle, "Refraction color");
    d.addParamTexture("white_color_tex", kParamSingle, "Refraction color texture");
    d.addParamFloat("white_color_tex_mult", 1.0f, kParamSingle, "Refraction color texture mult");
    d.addParamAColor("black_color", AColor(0, 0, 0, 1), kParamSingle, "Reflection color");
    d.addParamTexture("black_color_tex", kParamSingle, "Reflection color texture");
    d.addParamFloat("black_color_tex_mult", 1.0f, kParamSingle, "Reflection color texture mult");
    d.addParamBool("use_multiplier_as_exponent", 0, kParamSingle,
                   "In some cases we wanted to use the multiplier as an exponent ( final_color = pow( color, tex_mult "
                   ") ) - in other cases we just want a scalar multiplier ( final_color = color * tex_mult )");
  }

  // The Fresnel weight of the reflection colour at the context (the
  // context comes back unchanged).
  float reflectance(LumoContext &rc) const {
    const bool volume = rc.volume != nullptr;
    float nf = fresnelIor_, nr = refractIor_;
    if (volume) {
      nr = rc.getRelativeIOR();
    } else {
      if (fresnelIorTex_) nf = fresnelIorTex_->getTexFloat(rc) * fresnelIorTexMult_;
      if (refractIorTex_) nr = refractIorTex_->getTexFloat(rc) * refractIorTexMult_;
    }
    const bool flip = !volume && rc.backSide;
    if (flip) rc.flipNormal();
    const Vector N = (rc.rayFlags & RAYFLAG_SHADOW) && rc.backSide ? -rc.N : rc.N;
    const Vector V = rc.unitDir;
    int tir = 0;
    Vector R;
    computeRefractDir(R, V, N, nr, tir);
    const float F = tir ? 1.0f : fresnelReflectance(V, N, R, nf);
    if (flip) rc.flipNormal();
    return F > 0.0f ? (F < 1.0f ? F : 1.0f) : 0.0f;  // a NaN counts as 0
  }

  AColor getTexColor(LumoContext &rc) override {
    const float F = reflectance(rc);
    const AColor B = layerColor(rc, blackTex_, black_, blackTexMult_);
    const AColor W = layerColor(rc, whiteTex_, white_, whiteTexMult_);
    return mixColor(W, B, F);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    eitherBounds(whiteTex_, AColor(1, 1, 1, 1), blackTex_, AColor(0, 0, 0, 1), lower, upper);
  }

 private:
  // A colour texture scaled (or raised to the power) by its multiplier with
  // alpha 1, or the constant colour as it is.
  AColor layerColor(LumoContext &rc, TextureInterface *tex, const AColor &constant, float mult) const {
    if (!tex) return constant;
    const Color c = tex->getTexColor(rc).color;
    if (!multiplierAsExponent_) return AColor(c * mult, 1.0f);
    return AColor(float(std::pow(double(c.r), double(mult))), float(std::pow(double(c.g), double(mult))),
                  float(std::pow(double(c.b), double(mult))), 1.0f);
  }

  float fresnelIor_ = 1.55f, fresnelIorTexMult_ = 1.0f, refractIor_ = 1.55f, refractIorTexMult_ = 1.0f;
  TextureFloatInterface *fresnelIorTex_ = nullptr, *refractIorTex_ = nullptr;
  AColor white_{1, 1, 1, 1}, black_{0, 0, 0, 1};
  TextureInterface *whiteTex_ = nullptr, *blackTex_ = nullptr;
  float whiteTexMult_ = 1.0f, blackTexMult_ = 1.0f;
  int multiplierAsExponent_ = 0;
};

PluginDescList gDescs;
TypeDesc<TexFresnel> gDesc(gDescs, 2004110801ull, "TexFresnel", EXT_TEXTURE, TexFresnel::addParams);
LibDesc gLib("TexFresnel", "Fresnel texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
