// lumo_BRDFGlossy: anisotropic glossy reflection layers. "BRDFBlinn" has a
// Blinn lobe (a power of the cosine of the half vector), "BRDFWard" a Ward
// lobe (a Gaussian in the tangent of the half-vector angle). Both sample the
// half vector in a tangent frame whose U axis is stretched and V axis shrunk
// by the anisotropy (U from the anisotropy UVW generator, turned by the
// rotation), and both weigh light by the exact density of that sampling,
// so light samples and reflection rays agree.
//
// Parameters of "BRDFWard", "BRDFBlinn" (type, default, unit: meaning):
//   color                         colour         (1, 1, 1)  -  the layer's colour (its reflection or refraction
//                                                              filter, or the diffuse colour)
//   color_tex                     texture        none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                              color_tex_mult
//   color_tex_mult                float          1          -  factor on color_tex
//   transparency                  colour         (0, 0, 0)  -  how much of the light the layer lets through to the
//                                                              layers below (white: all)
//   transparency_tex              texture        none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult         float          1          -  factor on transparency_tex
//   cutoff                        float          0.01       -  reflections or refractions whose weight on the ray
//                                                              falls below this are not traced
//   back_side                     bool           0          -  1: the layer also works on hits on a surface's back
//                                                              side
//   trace_reflections             bool           1          -  0: no reflection rays (the layer lets everything
//                                                              through)
//   hilightGlossiness             float          0.8        -  glossiness of the highlights from lights (1: a point,
//                                                              lower: wider)
//   hilightGlossiness_tex         float texture  none       -  texture of hilightGlossiness: (1 - alpha) x base +
//                                                              texture x multiplier
//   hilightGlossiness_tex_mult    float          1          -  factor on hilightGlossiness_tex
//   reflectionGlossiness          float          0.8        -  glossiness of the traced reflections (1: a mirror,
//                                                              lower: blurrier)
//   reflectionGlossiness_tex      float texture  none       -  texture of reflectionGlossiness, blended like
//                                                              hilightGlossiness_tex
//   reflectionGlossiness_tex_mult  float          1          -  factor on reflectionGlossiness_tex
//   subdivs                       int            8          -  samples of the glossy lobe at a shading point: their
//                                                              square
//   anisotropy                    float texture  none       -  Reflection anisotropy in the range (-1, 1)
//   anisotropy_uvwgen             plug-in        none       -  uvw generator whose u direction orients the
//                                                              anisotropic highlight (none: the surface's own)
//   anisotropy_rotation           float texture  none       -  Anisotropy rotation in the range [0, 1]
#include <cmath>

#include "lumo/uvwgen.h"
#include "materials/bsdfbase.h"
#include "materials/layersamplers.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;

class WardBSDF : public BlinnBSDF {
 public:
  Vector sampleReflection(float u, float v, const Vector &w, float &density) override {
    const float s = reflectionShape;
    float k = -std::log(1.0f - u);
    if (!(k >= 0.0f)) k = 0.0f;
    const float cosT = std::sqrt(1.0f / (s * k + 1.0f));
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = kTwoPi * v;
    Vector H = U * (std::cos(phi) * sinT) + V * (std::sin(phi) * sinT) + N * cosT;
    const float len = H.length();
    if (len >= 1e-6f) H = H / len;
    const Vector dir = reflectDir(w, H);
    // Zero roughness reflects exactly: a certain direction.
    density = s > 0.0f ? wardDensity(dir, w, s) : DENSITY_CERTAIN;
    return dir;
  }
  float reflectionDensity(const Vector &L, const Vector &w) override { return wardDensity(L, w, hilightShape); }
  // The squared roughness (1 - g)^2.
  float remapGlossiness(float g) override { return (1.0f - g) * (1.0f - g); }

 private:
  // The Ward density of L for the view w and the squared roughness s: the
  // half vector's density exp(-tan^2 / s) / (pi s cos^3) moved to the
  // reflected direction and into the world frame; 0 within about 0.06
  // degrees of the tangent plane and for a roughness of 0.
  float wardDensity(const Vector &L, const Vector &w, float s) const {
    if (!(s > 0.0f)) return 0.0f;
    if (dot(N, L) < 0.001f || -dot(N, w) < 0.001f) return 0.0f;
    const Vector H = L - w;
    const float hl = H.length();
    FrameHalf f;
    if (!(hl > 1e-12f) || !frameHalf(H, hl, f) || f.c < 0.001) return 0.0f;
    const float vh = -dot(w, H) / hl;
    if (vh < 1e-6f) return 0.0f;
    return float(std::exp(-f.tan2 / s) / (2.0 * s * f.c * f.c * f.c * vh)) * f.jacobian;
  }
};

// The plug-in of both types: only the sampler class differs.
template <class T>
class GlossyPlugin : public BRDFAnisoGlossyReflectiveBase<T> {
 public:
  explicit GlossyPlugin(LumoPluginDesc *desc) : BRDFAnisoGlossyReflectiveBase<T>(desc) {}
  void initSampler(LumoContext &rc, T &sampler, int flags) override {
    const float aniso = evalTexFloat(rc, this->aniso.anisotropy, 0.0f, 1.0f, 1.0f);
    const float rotation = evalTexFloat(rc, this->aniso.anisotropy_rotation, 0.0f, 1.0f, 1.0f) * kTwoPi;
    const GlossyParams &g = this->glossy;
    const float reflection = evalTexFloat(rc, g.reflectionGlossiness_tex, g.reflectionGlossiness,
                                          g.reflectionGlossiness_tex_mult, 1.0f);
    const float hilight =
        evalTexFloat(rc, g.hilightGlossiness_tex, g.hilightGlossiness, g.hilightGlossiness_tex_mult, 1.0f);
    sampler.init(rc, this->reflective, flags, hilight, reflection, g.subdivs, aniso, this->uvwgen, rotation,
                 this->samplerId);
  }
};

class BRDFBlinn : public GlossyPlugin<BlinnBSDF> {
 public:
  using GlossyPlugin::GlossyPlugin;
};
class BRDFWard : public GlossyPlugin<WardBSDF> {
 public:
  using GlossyPlugin::GlossyPlugin;
};

PluginDescList gDescs;
TypeDesc<BRDFBlinn> gBlinnDesc(gDescs, 0x77742B0F, "BRDFBlinn", EXT_BSDF, BRDFBlinn::addParams);
TypeDesc<BRDFWard> gWardDesc(gDescs, 0x77A094F9, "BRDFWard", EXT_BSDF, BRDFWard::addParams);
LibDesc gLib("BRDFGlossy", "Glossy BRDFs for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
