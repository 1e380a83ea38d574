// lumo_BRDFPhong: an isotropic glossy reflection layer with a Phong lobe, a
// power of the cosine between the light direction and the mirror direction
// R of the view ray. Light and reflection rays are weighted by the lobe's
// density (n + 1) cos^n around R.
//
// Parameters of "BRDFPhong" (type, default, unit: meaning):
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
#include <cmath>

#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;

class PhongBRDF : public GlossySampler<PhongBRDF> {
 public:
  // The sampling frame around the mirror direction R (built by
  // getNewContext).
  Vector U, V, R;

  void init(LumoContext &rc, const ReflectiveParams &params, int flags, float hilightGlossiness,
            float reflectionGlossiness, int subdivs, int id) {
    U = V = Vector();
    R = reflectDir(rc.unitDir, rc.N);
    if (!setupCommon(rc, params, flags, id, glossyExponent(hilightGlossiness), glossyExponent(reflectionGlossiness),
                     subdivs))
      return;
    const Vector d = rc.unitDir;
    R = reflectDir(d, normal);
    if (-dot(d, gnormal) * dot(gnormal, R) < 0.0f) R = reflectDir(d, gnormal);
  }

  float lobeDensity(LumoContext &, const Vector &dir) const { return phongDensity(dir, hilightShape); }
  // (n + 1) cos^n of the angle between dir and R; 0 at 90 degrees or more.
  // The cosine is taken in double precision: high exponents amplify its
  // rounding.
  float phongDensity(const Vector &dir, float n) const {
    const double c = (double(dir.x) * R.x + double(dir.y) * R.y + double(dir.z) * R.z) /
                     std::sqrt(double(dir.lengthSqr()) * double(R.lengthSqr()));
    if (!(c > 0.0)) return 0.0f;
    return (n + 1.0f) * float(std::pow(std::min(c, 1.0), double(n)));
  }

  LumoContext *getNewContext(LumoContext &rc, int &id, int) override {
    LumoContext *nrc = newReflectionContext(rc, id, R);
    if (nrc) buildNormalFrame(R, U, V);
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    if (reflectionShape < 0.0f) {
      setupMirrorRay(rc, nrc);
      return 1.0f;
    }
    const float v = BRDFSampler::getDMCParam(rc, 1);
    const float n = reflectionShape;
    const float cosT = std::pow(u, 1.0f / (n + 1.0f));
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = kTwoPi * v;
    const Vector dir = normalize(U * (std::cos(phi) * sinT) + V * (std::sin(phi) * sinT) + R * cosT);
    // (n + 1) u^(n / (n + 1)), taken from the direction as built.
    nrc.density = phongDensity(dir, n);
    return acceptReflection(rc, nrc, dir);
  }
};

class BRDFPhong : public BRDFGlossyReflectiveBase<PhongBRDF> {
 public:
  explicit BRDFPhong(LumoPluginDesc *desc) : BRDFGlossyReflectiveBase(desc) {}
  void initSampler(LumoContext &rc, PhongBRDF &sampler, int flags) override {
    const float reflection = evalTexFloat(rc, glossy.reflectionGlossiness_tex, glossy.reflectionGlossiness,
                                          glossy.reflectionGlossiness_tex_mult, 1.0f);
    const float hilight = evalTexFloat(rc, glossy.hilightGlossiness_tex, glossy.hilightGlossiness,
                                       glossy.hilightGlossiness_tex_mult, 1.0f);
    sampler.init(rc, reflective, flags, hilight, reflection, glossy.subdivs, samplerId);
  }
};

PluginDescList gDescs;
TypeDesc<BRDFPhong> gDesc(gDescs, 0x77742B2D, "BRDFPhong", EXT_BSDF, BRDFPhong::addParams);
LibDesc gLib("BRDFPhong", "Phong BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
