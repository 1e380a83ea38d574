// lumo_BRDFSampled: a reflection BRDF read from a measured table stored in a
// bitmap (measuredbrdf.h gives the table layout). Every frame the plug-in
// checks the bitmap's tile geometry and rebuilds the tabulated sampling data
// (TabulatedSampler: resolution R gives R + 1 view nodes in theta_v, R in
// phi_v for an anisotropic table, and a grid of 4R x R light cells); its
// normalisation (1 / the largest directional albedo of the table) scales the
// colour, so `color` is the albedo of the brightest view. The sampler's
// density follows the table closely enough that a ray's weight (filter x
// value / density, clamped to [0, 1]) stays at colour x the view's
// normalised albedo, so the clamp has next to nothing to cut: the rays, the
// light's samples and the table's quadrature agree.
//
// Light evaluation answers filter x light x 0.5 x value x p^2 / (p^2 + a^2)
// with value = 2 pi f cos(theta_l) (the diffuse BRDF's 0.5 x 2 cos for a
// white Lambert table) and a the density with which the plug-in's own
// reflection rays take the direction (0 where it traces none), so that the
// light's samples and the rays that see a light share it; reflection rays are drawn from
// the tabulated sampler (or uniformly over the hemisphere with importance
// sampling off) and carry their density. The two term counts of the
// parameters are checked (at least 1, their product at most 4096) and
// otherwise unused: the rays follow the tabulated sampler.
//
// Parameters of "BRDFSampled" (type, default, unit: meaning):
//   color                         colour   (1, 1, 1)        -  the layer's colour (its reflection or refraction
//                                                              filter, or the diffuse colour)
//   color_tex                     texture  none             -  texture of the colour: base x (1 - alpha) + texture x
//                                                              color_tex_mult
//   color_tex_mult                float    1                -  factor on color_tex
//   transparency                  colour   (0.5, 0.5, 0.5)  -  how much of the light the layer lets through to the
//                                                              layers below (white: all)
//   transparency_tex              texture  none             -  texture of the transparency, blended like color_tex
//   transparency_tex_mult         float    1                -  factor on transparency_tex
//   cutoff                        float    0.01             -  reflections or refractions whose weight on the ray
//                                                              falls below this are not traced
//   subdivs                       int      8                -  samples of the measured lobe at a shading point: their
//                                                              square
//   back_side                     bool     0                -  1: the layer also works on hits on a surface's back
//                                                              side
//   brdf_bitmap                   plug-in  none             -  the measured BRDF's table (a bitmap buffer holding it)
//   brdf_nsamples_d_theta         int      0                -  Number of d_theta samples
//   brdf_nsamples_d_phi           int      1                -  Number of d_phi samples (1 means isotropic BRDF)
//   brdf_importance_sampling_on   bool     1                -  true to use importance sampling for the reflections
//   brdf_importance_sampling_resolution  int  32  -
//       Resolution for the resampling of the BRDF used for importance sampling of reflections
//   brdf_importance_sampling_view_terms  int  4  -
//       Number of terms to decompose the view-dependent portion of the resampling matrix
//   brdf_importance_sampling_half_terms  int  2  -
//       Number of terms to decompose the half-angle portion of the resampling matrix
#include <algorithm>
#include <cmath>

#include "lumo/bitmapbuffer.h"
#include "lumo/light.h"
#include "lumo/progress.h"
#include "lumo/shadedata.h"
#include "materials/bsdfbase.h"
#include "materials/plugindesc.h"
#include "measuredbrdf.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;

class SampledBSDF : public BRDFSampler, public BSDFSampler {
 public:
  Color filter;
  Color transparency;
  int sampleCount = 0;  // subdivs^2; 0 while switched off
  Vector N, Ng;
  Vector X, Y;  // tangents; (w.X, w.Y, w.N) are a world vector's local coordinates
  Vector R;     // mirror direction
  int disabled = 1, backHit = 0, sideSelection = 1;
  const TabulatedSampler *sampling = nullptr;
  int importance = 1;

  void init(LumoContext &rc, const Color &colour, const Color &t, int subdivs, float cutoff, bool rejectBack,
            bool selectSide, const TabulatedSampler &s, int importanceOn) {
    sampling = &s;
    importance = importanceOn ? 1 : 0;
    filter = colour * Color::whiteComplement(t) * s.normalization();
    transparency = t;
    backHit = rc.backSide ? 1 : 0;
    sideSelection = selectSide ? 1 : 0;
    const ShadeSettings &set = getShadeSettings(rc);
    const float average = (filter * rc.rayWeight).intensity();
    if ((backHit && rejectBack) || rc.rayDepth >= set.maxTraceDepth || !(average > cutoff) ||
        ((rc.rayFlags & RAYFLAG_GI) && !set.giReflectCaustics)) {
      disabled = 1;
      filter = Color(0.0f);
      sampleCount = 0;  // asks for no rays and leaves the light untouched
      return;
    }
    disabled = 0;
    sampleCount = subdivs > 0 ? subdivs * subdivs : 0;
    N = rc.N;
    Ng = rc.hit.faceNormal;
    if (backHit) {
      N = -N;
      Ng = -Ng;
    }
    Vector ref(0, 0, 1);
    if (ObjectShadeInstance *o = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE))
      ref = o->objectToWorldVector(rc, Vector(0, 0, 1));
    const Vector c = cross(N, ref);
    if (c.lengthSqr() >= 1e-6f) {
      X = normalize(c);
      Y = normalize(cross(X, N));
    } else {
      buildNormalFrame(N, X, Y);
    }
    const Vector d = rc.unitDir;
    R = d - N * (2.0f * dot(N, d));
    if (-dot(d, Ng) * dot(R, Ng) < 0.0f) R = d - Ng * (2.0f * dot(Ng, d));
  }

  Vector local(const Vector &w) const { return Vector(dot(w, X), dot(w, Y), dot(w, N)); }
  Vector world(const Vector &l) const { return X * l.x + Y * l.y + N * l.z; }

  // The value (2 pi f cos(theta_l)) of a local pair.
  Color evalDirection(const Vector &v, const Vector &l) const {
    if (!sampling || !sampling->built() || !(v.z > 0.0f) || !(l.z > 0.0f)) return Color(0.0f);
    return sampling->table()->value(v, l);
  }

  // The density of setupContext's direction l for the view v, relative to
  // uniform sampling of the hemisphere: the tabulated sampler's, or 1 with
  // importance sampling off; 0 while no ray is traced.
  float density(const Vector &v, const Vector &l) const {
    if (sampleCount <= 0) return 0.0f;
    if (!importance) return 1.0f;
    return sampling && sampling->built() ? sampling->probability(v, l) : 0.0f;
  }

  Color getDiffuseColor(Color &lightMult) override {
    if (sampleCount > 0) lightMult *= transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override {
    const Color c = filter * lightMult;
    if (sampleCount > 0) lightMult *= transparency;
    return c;
  }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (!disabled && (flags & BRDF_COMPONENT_SPECULAR)) {
      const Vector v = normalize(-local(rc.unitDir));
      const Vector l = normalize(local(dir));
      Color value = evalDirection(v, l);
      value = Color(std::max(0.0f, value.r), std::max(0.0f, value.g), std::max(0.0f, value.b));
      // The light's sample is weighed against the density with which this
      // sampler's own rays take the direction (what their hits are weighed
      // with), not against the value: the two weights then sum to 1.
      // Where getNumSamples asks for no ray the light's sample is the only
      // estimate.
      const bool traced = getNumSamples(rc, 0) > 0;
      const float a = traced ? density(v, l) : 0.0f;
      const float den = a * a + p * p;
      const float w = !(den > 0.0f) ? 1.0f : (std::isfinite(den) ? p * p / den : (std::isfinite(a) ? 1.0f : 0.0f));
      if (value.intensity() > 0.0f) r = value * (w * 0.5f) * filter * light;
    }
    if (sampleCount > 0) {
      light *= transparency;
      lightUnshadowed *= transparency;
    }
    return r;
  }
  int wantsLight() override { return 1; }
  int getNumSamples(LumoContext &rc, int) override {
    if ((rc.rayFlags & RAYFLAG_INDIRECT) || rc.rayKind == RAYMODE_ESTIMATE) return 0;
    return sampleCount;
  }
  Color getTransparency(LumoContext &) override { return transparency; }

  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    if (disabled || sampleCount <= 0) return nullptr;
    LumoContext *nrc = rc.newSpawnContext(RAYMODE_ESTIMATE, filter, 0x9002, R);
    if (!nrc) return nullptr;
    nrc->rayDiffs.dDdx = nrc->rayDiffs.dDdy = Vector();
    nrc->tMin = 0;
    nrc->tMax = LUMO_RAY_FAR;
    nrc->rayOrigin = rc.hit.point;
    return nrc;
  }

  float setupContext(LumoContext &rc, LumoContext &nrc, float uc, int) override {
    const Vector v = normalize(-local(rc.unitDir));
    Vector l;
    float probability = 1.0f, weight = 1.0f;
    if (!importance) {
      const float u = getDMCParam(rc, 1);
      const float s = std::sqrt(std::max(0.0f, 1.0f - uc * uc));
      l = Vector(s * std::cos(kTwoPi * u), s * std::sin(kTwoPi * u), uc);
    } else {
      const float u1 = getDMCParam(rc, 2), u2 = getDMCParam(rc, 1);
      if (!sampling || !sampling->built()) {
        l = v;
      } else {
        l = sampling->sample(v, u1, uc, u2, probability);
        weight = probability >= 1e-6f ? 1.0f / probability : 0.0f;
      }
    }
    const Vector dir = world(l);
    nrc.density = probability;
    // The sample's filter colour (clamped to [0, 1] when importance
    // sampled); the core weighs the loop's mean by the context's spawn
    // weight (the filter colour), so the sample carries the ratio.
    const Color value = evalDirection(v, l);
    for (int k = 0; k < 3; ++k) {
      float f = filter[k] * value[k] * weight;
      if (importance) f = std::min(1.0f, std::max(0.0f, f));
      nrc.sampleWeight[k] = filter[k] > 0.0f && std::isfinite(f) ? f / filter[k] : 0.0f;
    }
    if (dot(dir, Ng) < 0.0f) return 0.0f;
    Vector h = dir - rc.unitDir;
    const float len = h.length();
    if (len >= 1e-6f) h = h / len;
    reflectDifferentials(rc, nrc, h);
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    return 1.0f;
  }

  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::reflectChannels; }
  BRDFSampler *getBRDF(BSDFSide side) override {
    return samplerAnswersSide(sideSelection, backHit, side) ? this : nullptr;
  }
  // A back-side hit that switched it off (`back_side` off) stays dark.
  int shadesOwnBackSide() override { return backHit && disabled; }
};

class BRDFSampledPlugin : public SimpleBSDF<SampledBSDF> {
 public:
  explicit BRDFSampledPlugin(LumoPluginDesc *desc) : SimpleBSDF(desc) {
    LumoParameterList *l = paramList_;
    if (!l) return;
    l->setParamCache("color", &color);
    l->setParamCache("transparency", &transparency);
    l->setParamCache("cutoff", &cutoff);
    l->setParamCache("subdivs", &subdivs);
    l->setParamCache("back_side", &back_side);
    l->setParamCache("color_tex", &color_tex);
    l->setParamCache("transparency_tex", &transparency_tex);
    l->setParamCache("color_tex_mult", &color_tex_mult);
    l->setParamCache("transparency_tex_mult", &transparency_tex_mult);
    l->setParamCache("brdf_bitmap", &brdf_bitmap);
    l->setParamCache("brdf_nsamples_d_theta", &brdf_nsamples_d_theta);
    l->setParamCache("brdf_nsamples_d_phi", &brdf_nsamples_d_phi);
    l->setParamCache("brdf_importance_sampling_on", &brdf_importance_sampling_on);
    l->setParamCache("brdf_importance_sampling_resolution", &brdf_importance_sampling_resolution);
    l->setParamCache("brdf_importance_sampling_view_terms", &brdf_importance_sampling_view_terms);
    l->setParamCache("brdf_importance_sampling_half_terms", &brdf_importance_sampling_half_terms);
  }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("color", Color(1.0f));
    d.addParamTexture("color_tex");
    d.addParamFloat("color_tex_mult", 1.0f);
    d.addParamColor("transparency", Color(0.5f));
    d.addParamTexture("transparency_tex");
    d.addParamFloat("transparency_tex_mult", 1.0f);
    d.addParamFloat("cutoff", 0.01f);
    d.addParamInt("subdivs", 8);
    d.addParamBool("back_side", 0);
    d.addParamPlugin("brdf_bitmap", EXT_BITMAP_BUFFER);
    d.addParamInt("brdf_nsamples_d_theta", 0, kParamSingle, "Number of d_theta samples");
    d.addParamInt("brdf_nsamples_d_phi", 1, kParamSingle, "Number of d_phi samples (1 means isotropic BRDF)");
    d.addParamBool("brdf_importance_sampling_on", 1, kParamSingle,
                   "true to use importance sampling for the reflections");
    d.addParamInt("brdf_importance_sampling_resolution", 32, kParamSingle,
                  "Resolution for the resampling of the BRDF used for importance sampling of reflections");
    d.addParamInt("brdf_importance_sampling_view_terms", 4, kParamSingle,
                  "Number of terms to decompose the view-dependent portion of the resampling matrix");
    d.addParamInt("brdf_importance_sampling_half_terms", 2, kParamSingle,
                  "Number of terms to decompose the half-angle portion of the resampling matrix");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    bitmap = brdf_bitmap ? static_cast<BitmapBufferInterface *>(brdf_bitmap->getInterface(EXT_BITMAP_BUFFER))
                         : nullptr;
    ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
    if (!table.configure(bitmap, brdf_nsamples_d_theta, brdf_nsamples_d_phi, progress)) return;
    const int R = brdf_importance_sampling_resolution;
    const int J = brdf_importance_sampling_view_terms, K = brdf_importance_sampling_half_terms;
    const int viewPhi = brdf_nsamples_d_phi <= 1 ? 1 : R;
    // The term counts are those of a factored model of the table; the rays
    // follow the tabulated sampler, whose grid the resolution sets.
    if (!FactoredSampler::validSizes(R, viewPhi, R, R, J, K) || !TabulatedSampler::validSizes(R, viewPhi, 4 * R, R)) {
      table.bitmap = nullptr;
      if (progress)
        progress->logWarning(
            "[BRDFSampled] Invalid importance sampling resolution or term counts (%i, %i view terms, %i half "
            "terms)\n",
            R, J, K);
      return;
    }
    if (progress) progress->logInfo("Calculating data for BRDF importance sampling.\n");
    sampling.build(&table, R, viewPhi, 4 * R, R, renderer ? renderer->getNumThreads() : 1);
  }

  void initSampler(LumoContext &rc, SampledBSDF &s, int flags) override {
    const Color c = evalTexColor(rc, color_tex, color, 1.0f, color_tex_mult);
    const Color t = evalTexColor(rc, transparency_tex, transparency, 1.0f, transparency_tex_mult);
    s.init(rc, c, t, subdivs, cutoff, back_side == 0, (flags & 1) == 0, sampling, brdf_importance_sampling_on);
  }

  MeasuredBrdfTable table;
  TabulatedSampler sampling;

  Color color{1.0f};
  Color transparency{0.5f};
  float cutoff = 0.01f;
  int subdivs = 8;
  int back_side = 0;
  TextureInterface *color_tex = nullptr;
  TextureInterface *transparency_tex = nullptr;
  float color_tex_mult = 1.0f;
  float transparency_tex_mult = 1.0f;
  PluginBase *brdf_bitmap = nullptr;
  BitmapBufferInterface *bitmap = nullptr;
  int brdf_nsamples_d_theta = 0;
  int brdf_nsamples_d_phi = 1;
  int brdf_importance_sampling_on = 1;
  int brdf_importance_sampling_resolution = 32;
  int brdf_importance_sampling_view_terms = 4;
  int brdf_importance_sampling_half_terms = 2;
};

PluginDescList gDescs;
TypeDesc<BRDFSampledPlugin> gDesc(gDescs, 0x77B094AD, "BRDFSampled", EXT_BSDF, BRDFSampledPlugin::addParams);
LibDesc gLib("BRDFSampled", "Measured BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
