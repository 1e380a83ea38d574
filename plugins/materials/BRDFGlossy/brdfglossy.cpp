// lumo_BRDFGlossy: anisotropic glossy reflection layers. "BRDFBlinn" has a
// Blinn lobe (a power of the cosine of the half vector), "BRDFWard" a Ward
// lobe (a Gaussian in the tangent of the half-vector angle). Both sample the
// half vector in a tangent frame whose U axis is stretched and V axis shrunk
// by the anisotropy (U from the anisotropy UVW generator, turned by the
// rotation), and both weigh light by the exact density of that sampling,
// so light samples and reflection rays agree.
#include <cmath>

#include "lumo/uvwgen.h"
#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;

class BlinnBSDF : public GlossySampler<BlinnBSDF> {
 public:
  // The tangent frame: U and V scaled by the anisotropy, N the unit frame
  // normal; the rows of the inverse of the matrix with columns U, V, N (a
  // world vector H has the frame coordinates (rows . H)), and the absolute
  // determinant of that matrix.
  Vector U, V, N;
  Vector inv[3];
  float detAbs = 1.0f;
  float anisotropy = 0.0f;
  float rotation = 0.0f;
  UVWGenInterface *uvwgen = nullptr;

  void init(LumoContext &rc, const ReflectiveParams &params, int flags, float hilightGlossiness,
            float reflectionGlossiness, int subdivs, float aniso, UVWGenInterface *gen, float rot, int id) {
    anisotropy = aniso;
    rotation = rot;
    uvwgen = gen;
    if (!setupCommon(rc, params, flags, id, remapGlossiness(hilightGlossiness), remapGlossiness(reflectionGlossiness),
                     subdivs)) {
      U = Vector(1, 0, 0);
      V = Vector(0, 1, 0);
      N = Vector(0, 0, 1);
      inv[0] = U, inv[1] = V, inv[2] = N;
      detAbs = 1.0f;
      return;
    }
    if (std::fabs(anisotropy) > 0.999999f) {
      hilightShape = reflectionShape = -1.0f;
      anisotropy = 0.0f;
    }
    computeFrame(rc, dot(rc.unitDir, normal) > 0.0f ? gnormal : normal);
    const float det = dot(U, cross(V, N));
    if (det != 0.0f && std::isfinite(det)) {
      inv[0] = cross(V, N) / det;
      inv[1] = cross(N, U) / det;
      inv[2] = cross(U, V) / det;
      detAbs = std::fabs(det);
    } else {
      inv[0] = inv[1] = inv[2] = Vector();
      detAbs = 0.0f;
    }
  }

  LumoContext *getNewContext(LumoContext &rc, int &id, int) override { return newReflectionContext(rc, id, normal); }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    if (reflectionShape < 0.0f) {
      setupMirrorRay(rc, nrc);
      return 1.0f;
    }
    const float v = BRDFSampler::getDMCParam(rc, 1);
    const Vector dir = sampleReflection(u, v, rc.unitDir, nrc.density);
    return acceptReflection(rc, nrc, dir);
  }

  // A reflected direction for the sample (u, v) of the view direction w and
  // its density.
  virtual Vector sampleReflection(float u, float v, const Vector &w, float &density) {
    const float n = reflectionShape;
    const float cosT = std::pow(u, 1.0f / (n + 1.0f));
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = kTwoPi * v;
    const Vector h = U * (std::cos(phi) * sinT) + V * (std::sin(phi) * sinT) + N * cosT;
    const float len = h.length();
    const Vector H = len > 0.0f ? h / len : N;
    const Vector dir = w + H * (-2.0f * dot(w, H));
    // The density of the direction as drawn (computed from the direction
    // itself, so that it is the density reflectionDensity answers for it).
    density = blinnDensity(dir, w, n);
    return dir;
  }
  // The density of the light direction L for the view direction w.
  virtual float reflectionDensity(const Vector &L, const Vector &w) { return blinnDensity(L, w, hilightShape); }
  // The lobe shape of a glossiness: the Blinn exponent (-1: a mirror).
  virtual float remapGlossiness(float g) { return glossyExponent(g); }

  float lobeDensity(LumoContext &rc, const Vector &dir) { return reflectionDensity(dir, rc.unitDir); }

 protected:
  // The half vector H (world, not normalised, of length hl) in the frame:
  // the cosine of its angle to the frame normal (in double precision: the
  // lobes raise it to high powers), its squared tangent, and the change of
  // solid angle from frame directions to world directions (|det| /
  // |M h|^3 for the unit frame direction h; 1 for an orthonormal frame).
  // False when H has no frame direction.
  struct FrameHalf {
    double c = 0, tan2 = 0;
    float jacobian = 0;
  };
  bool frameHalf(const Vector &H, float hl, FrameHalf &f) const {
    const double x = dot(inv[0], H), y = dot(inv[1], H), z = dot(inv[2], H);
    const double ll = std::sqrt(x * x + y * y + z * z);
    if (!(ll > 1e-12) || !(detAbs > 0.0f)) return false;
    f.c = std::min(1.0, z / ll);
    f.tan2 = z != 0.0 ? (x * x + y * y) / (z * z) : HUGE_VAL;
    const double r = double(hl) / ll;
    f.jacobian = float(r * r * r / detAbs);
    return true;
  }
  // The Blinn density of L for the view w and the exponent n: the half
  // vector's density (n + 1) / (2 pi) cos^n moved to the reflected
  // direction (1 / (4 (v . H))) and into the world frame.
  float blinnDensity(const Vector &L, const Vector &w, float n) const {
    const Vector H = L - w;
    const float hl = H.length();
    FrameHalf f;
    // A light along the view ray itself has no half vector.
    if (!(hl > 1e-6f) || !frameHalf(H, hl, f) || !(f.c >= 1e-6)) return 0.0f;
    const float a = -2.0f * dot(w, H) / hl;
    if (a < 1e-6f) return 0.0f;
    return float(std::pow(f.c, double(n))) * (n + 1.0f) * 0.5f / a * f.jacobian;
  }

 private:
  void computeFrame(LumoContext &rc, const Vector &n) {
    N = n;
    const float a = anisotropy;
    if (std::fabs(a) < 1e-6f) {
      buildNormalFrame(N, U, V);
      return;
    }
    bool haveFrame = false;
    if (uvwgen) {
      uint8_t valid = 0;
      const Transform t = uvwgen->getUVWTransform(rc, valid);
      if (valid) {
        const Matrix m = t.m.inverse();
        U = m.f[0];
        V = m.f[1];
        haveFrame = true;
      }
    }
    if (!haveFrame) {
      U = Vector(N.y, -N.x, 0.0f);
      V = cross(U, N);
    }
    U = U - N * dot(N, U);
    V = V - N * dot(N, V);
    const float lu = U.length(), lv = V.length();
    if (lu > 1e-12f) U = U / lu;
    if (lv > 1e-12f) V = V / lv;
    if (std::fabs(rotation) > 1e-6f) {
      const float c = std::cos(rotation), s = std::sin(rotation);
      const Vector u2 = U * c - V * s, v2 = U * s + V * c;
      U = u2;
      V = v2;
    }
    if (cross(U, V).lengthSqr() < 1e-6f) buildNormalFrame(N, U, V);
    if (a > 0.0f) {
      U = U / (1.0f - a);
      V = V * (1.0f - a);
    } else {
      U = U * (1.0f + a);
      V = V / (1.0f + a);
    }
  }
};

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
