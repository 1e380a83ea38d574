// The layer samplers that several BRDF libraries build: the Lambertian
// sampler, the mirror, the anisotropic Blinn lobe and clear glass. Each
// library fills them in its own newBSDF (from parameters, or from values it
// computed) and pools them per render thread.
#pragma once
#include <algorithm>
#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "lumo/uvwgen.h"
#include "lumo/volume.h"
#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/refractdir.h"

namespace LmUtils {

class MyDiffuseBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color filter;
  Color transparency;
  int weighted = 0;
  int sideSelection = 1;
  Vector U, V, N;
  int backSideHit = 0;

  // Every field the operations read (the frame is built by getNewContext).
  void setup(LumoContext &rc, const Color &color, const Color &transp, int sideSel) {
    transparency = transp;
    filter = color * Color::whiteComplement(transp);
    weighted = getLightWeighting(rc);
    sideSelection = sideSel;
    backSideHit = rc.backSide ? 1 : 0;
    U = V = Vector();
    N = rc.N;
  }

  Color getDiffuseColor(Color &lightMult) override {
    const Color c = filter * lightMult;
    lightMult *= transparency;
    return c;
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (flags & BRDF_COMPONENT_DIFFUSE) {
      const float c = std::max(0.0f, dot(rc.N, dir));
      float d = 2.0f * c;
      if (weighted) d = d * misWeight(p, d);
      r = filter * light * (0.5f * d);
    }
    light *= transparency;
    lightUnshadowed *= transparency;
    return r;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    rc.result.transparency = transparency;
    rc.result.alpha = Color::whiteComplement(transparency);
    rc.result.alphaTransparency = transparency;
    rc.result.color = doDiffuse ? filter * rc.evalDiffuse(this) : Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return transparency; }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    if (!doDiffuse || rc.backSide) return nullptr;
    N = rc.N;
    LumoContext *nrc = newCosineContext(rc, filter, N, U, V);
    if (nrc) samplerId = int(0x894032AC);
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    return setupCosineRay(rc, nrc, u, U, V, N);
  }
  BRDFSampler *getBRDF(BSDFSide side) override {
    return samplerAnswersSide(sideSelection, backSideHit, side) ? this : nullptr;
  }
};

class MirrorBRDF : public BRDFSampler, public BSDFSampler {
 public:
  ReflectiveState s;

  Color getDiffuseColor(Color &lightMult) override {
    lightMult *= s.transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &, const Vector &, Color &light, Color &lightUnshadowed, float, int) override {
    light *= s.transparency;
    lightUnshadowed *= s.transparency;
    return Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return s.transparency; }
  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    if (!s.traceReflections || s.off) return nullptr;
    return rc.newSpawnContext(1, s.filter, 0x8002, -rc.unitDir);
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float, int) override {
    setupMirrorRay(rc, nrc);
    return 1.0f;
  }
  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::reflectChannels; }
  BRDFSampler *getBRDF(BSDFSide side) override { return s.answersSide(side) ? this : nullptr; }
  // A back-side hit that switched the layer off (`back_side` off) stays dark.
  int shadesOwnBackSide() override { return s.backSideHit && s.off; }
};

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
  // Without a UVW generator, the frame's U axis is N x anisotropyAxis.
  Vector anisotropyAxis{0.0f, 0.0f, 1.0f};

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
    const float phi = 6.2831855f * v;  // 2 pi v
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
      U = cross(N, anisotropyAxis);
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

// No refraction ray at or beyond this trace depth, whatever the renderer's
// limit.
constexpr int kGlassDepthLimit = 150;
// Rays whose alpha the glass does not pass on (GI, indirect and the
// renderer's own estimate rays).
constexpr int RAYFLAGS_NO_ALPHA = 0x41030;

// The glass parameters, bound to fields.
struct GlassParams : LayerColorParams {
  float ior = 1.55f;
  TextureFloatInterface *ior_tex = nullptr;
  float ior_tex_mult = 1.0f;
  float cutoff = 0.01f;
  int affect_shadows = 0;
  int affect_alpha = 0;
  int trace_refractions = 1;

  static void addRows(LumoParameterListDesc &d) {
    LayerColorParams::addRows(d);
    d.addParamFloat("ior", 1.55f, kParamSingle,
                    "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used).");
    d.addParamTexture("ior_tex");
    d.addParamFloat("ior_tex_mult", 1.0f);
    d.addParamFloat("cutoff", 0.01f);
    d.addParamBool("affect_shadows", 0);
    d.addParamBool("affect_alpha", 0);
    d.addParamBool("trace_refractions", 1);
  }
  void bind(LumoParameterList *list) {
    if (!list) return;
    LayerColorParams::bind(list);
    list->setParamCache("ior", &ior);
    list->setParamCache("ior_tex", &ior_tex);
    list->setParamCache("ior_tex_mult", &ior_tex_mult);
    list->setParamCache("cutoff", &cutoff);
    list->setParamCache("affect_shadows", &affect_shadows);
    list->setParamCache("affect_alpha", &affect_alpha);
    list->setParamCache("trace_refractions", &trace_refractions);
  }
};

// The refraction logic both glass samplers share.
class GlassBRDFBase : public BRDFSampler, public BSDFSampler {
 public:
  Color filter;
  Color transparency;
  float ior = 1.0f;
  float cutoff = 0.01f;
  Vector direction;      // refracted (or, on total internal reflection, reflected); set by getNewContext
  int shadowFilter = 0;  // a shadow ray sees the filter as the glass's transparency
  int affectAlpha = 0;
  float newRayDensity = DENSITY_CERTAIN;
  int backSideHit = 0;
  int traceRefractions = 1;
  unsigned char tir = 0;  // total internal reflection at this hit; set by getNewContext

  void setup(LumoContext &rc, const GlassParams &p) {
    const float texIor = evalTexFloat(rc, p.ior_tex, p.ior, p.ior_tex_mult, 1.0f);
    transparency = p.evalTransparency(rc);
    filter = p.evalColor(rc) * Color::whiteComplement(transparency);
    float volumeIor = 1.0f;
    ior = getVolumeIOR(rc, volumeIor) ? volumeIor : texIor;
    cutoff = p.cutoff;
    shadowFilter = (p.affect_shadows && (rc.rayFlags & RAYFLAG_SHADOW)) ? 1 : 0;
    affectAlpha = p.affect_alpha ? 1 : 0;
    newRayDensity = p.affect_shadows ? rc.density : DENSITY_CERTAIN;
    backSideHit = (rc.backSide ^ rc.secondSide) ? 1 : 0;
    traceRefractions = p.trace_refractions ? 1 : 0;
    direction = rc.unitDir;
    tir = 0;
  }

  Color getDiffuseColor(Color &lightMult) override {
    lightMult *= transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override {
    lightMult *= shadowFilter ? filter : transparency;
    return Color(0.0f);
  }
  Color eval(LumoContext &, const Vector &, Color &light, Color &lightUnshadowed, float, int) override {
    light *= transparency;
    lightUnshadowed *= transparency;
    return Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return shadowFilter ? filter : transparency; }
  Color getOpacity(LumoContext &rc, const Color &offered) override {
    if (shadowFilter) return Color::whiteComplement(filter);
    // This core keeps no alpha-blocking word: only the ray flags stop alpha.
    if (affectAlpha && (rc.rayFlags & RAYFLAGS_NO_ALPHA) == 0) return offered;
    return Color::whiteComplement(transparency);
  }
  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    if (!traceRefractions) return nullptr;
    const ShadeSettings &set = getShadeSettings(rc);
    if (cutoff >= (filter * rc.rayWeight).intensity() || ((rc.rayFlags & RAYFLAG_GI) && !set.giRefractCaustics) ||
        !set.reflectionRefraction || rc.rayDepth >= kGlassDepthLimit)
      return nullptr;
    tir = 0;
    if (rc.rayDepth < set.maxTraceDepth) {
      int t = 0;
      computeRefractDir(direction, rc.unitDir, rc.secondSide ? -rc.N : rc.N, ior, t);
      if (t) {
        tir = 1;
        direction = reflectDir(rc.unitDir, rc.N);
      }
    } else {
      direction = rc.unitDir;
    }
    LumoContext *nrc = rc.newSpawnContext(rayKind(), filter, 0x8004, direction);
    if (nrc) nrc->density = newRayDensity;
    return nrc;
  }
  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::refractChannels; }
  // Glass works from both sides (the refraction reads the hit's side from
  // the context), so it answers whichever side the ray arrives from.
  BRDFSampler *getBRDF(BSDFSide) override { return this; }

  // The ray kind of the refraction rays.
  virtual int rayKind() = 0;

 protected:
  // The new ray along dir from the hit point over [0, 1e18], without
  // direction differentials.
  static void setRay(LumoContext &rc, LumoContext &nrc, const Vector &dir) {
    nrc.rayDiffs.dDdx = nrc.rayDiffs.dDdy = Vector();
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    nrc.rayOrigin = rc.hit.point;
    nrc.tMin = 0;
    nrc.tMax = LUMO_RAY_FAR;
  }
};

class GlassBRDF : public GlassBRDFBase {
 public:
  float setupContext(LumoContext &rc, LumoContext &nrc, float, int) override {
    setRay(rc, nrc, direction);
    return 1.0f;
  }
  int rayKind() override { return 1; }
};

}  // namespace LmUtils
