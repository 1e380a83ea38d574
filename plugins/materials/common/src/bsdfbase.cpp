// Textured parameters, tangent frames, the BSDF plug-in's interface query
// and the reflective set-up rule.
#include "materials/bsdfbase.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

// Blends textures into constant parameters, builds tangent frames, prepares cosine-distributed
// child rays and holds the parameter tables that reflective layers share. The parameter structs
// work in pairs: addRows declares names and defaults, bind ties the same names to fields, and
// setup turns the bound values into the state of one shading point. For diffuse rays,
// newCosineContext makes the child context and the frame u, v that setupCosineRay needs to place a
// sample. Both blend functions lower rc.rayWeight for the texture call and must put it back, or
// later shading would run with the wrong weight.
Color blendTexColor(LumoContext &rc, TextureInterface *tex, const Color &base, float multiplier, float weight) {
  const Color saved = rc.rayWeight;
  rc.rayWeight *= weight;
  const AColor t = tex->getTexColor(rc);
  rc.rayWeight = saved;
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  // Alpha fades only the base; the texture colour is added without it. Base 1, weight 0.5, alpha
  // 0.5, multiplier 1 and texture colour 0.4 give 0.75 + 0.2 = 0.95.
  return base * (1.0f - weight * a) + t.color * (multiplier * weight);
}

float blendTexFloat(LumoContext &rc, TextureFloatInterface *tex, float base, float multiplier, float weight) {
  const Color saved = rc.rayWeight;
  rc.rayWeight *= weight;
  const float t = tex->getTexFloat(rc);
  rc.rayWeight = saved;
  return (1.0f - weight) * base + weight * (t * multiplier);
}

// Crosses n with a fixed slanted direction; an n nearly parallel to it gives almost zero, so a
// second direction takes over. n must not be zero. For a unit n the frame u, v, n is right-handed.
void buildNormalFrame(const Vector &n, Vector &u, Vector &v) {
  u = cross(n, Vector(0.643782f, 0.98432f, 0.324632f));
  if (u.lengthSqr() < 1e-12f) u = cross(n, Vector(0.432902f, 0.43223f, 0.908953f));
  u = normalize(u);
  v = normalize(cross(n, u));
}

// (The frame built in place.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
LumoContext *newCosineContext(LumoContext &rc, const Color &weight, const Vector &n, Vector &u, Vector &v) {
  LumoContext *nrc = rc.newSpawnContext(2, weight, 0x8010, n);
  if (!nrc) return nullptr;
  buildNormalFrame(n, u, v);
  nrc->rayDiffs = RayDifferentials();
  nrc->tMin = 0;
  nrc->tMax = LUMO_RAY_FAR;
  nrc->rayOrigin = rc.hit.point;
  return nrc;
}

float setupCosineRay(LumoContext &rc, LumoContext &nrc, float sample, const Vector &u, const Vector &v,
                     const Vector &n) {
  const float angle = BRDFSampler::getDMCParam(rc, 1);
  // A uniform sample used as the squared cosine gives cosine-distributed directions. The density
  // is relative to a uniform hemisphere: (cos / pi) / (1 / (2 pi)) = 2 cos, so sample 0.25 gives
  // ct 0.5 and density 1.
  const float ct = std::sqrt(sample), st = std::sqrt(1.0f - sample), phi = 2.0f * 3.14159265358979f * angle;
  nrc.density = 2.0f * ct;
  const Vector dir = u * (std::cos(phi) * st) + v * (std::sin(phi) * st) + n * ct;
  // When n differs from the face normal, a direction can point below the real surface. The 0
  // rejects it, and rayDir and unitDir are then not written.
  if (dot(dir, rc.hit.faceNormal) < 0.0f) return 0.0f;
  nrc.rayDir = dir;
  nrc.unitDir = dir;
  return 1.0f;
}

// Mirrors the direction differentials about h, which must be unit length. h is taken as constant
// over the footprint, so surface curvature adds nothing.
void reflectDifferentials(const LumoContext &rc, LumoContext &nrc, const Vector &h) {
  const RayDifferentials &d = rc.rayDiffs;
  nrc.rayDiffs.dOdx = d.dOdx;
  nrc.rayDiffs.dOdy = d.dOdy;
  nrc.rayDiffs.dDdx = d.dDdx - h * (2.0f * dot(d.dDdx, h));
  nrc.rayDiffs.dDdy = d.dDdy - h * (2.0f * dot(d.dDdy, h));
}

PluginInterface *LumoBSDF::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
  return LumoPlugin::getInterface(id);
}

// ---------------------------------------------------------------------------

void LayerColorParams::addRows(LumoParameterListDesc &desc) {
  desc.addParamColor("color", Color(1.0f));
  desc.addParamTexture("color_tex");
  desc.addParamFloat("color_tex_mult", 1.0f);
  desc.addParamColor("transparency", Color(0.0f));
  desc.addParamTexture("transparency_tex");
  desc.addParamFloat("transparency_tex_mult", 1.0f);
}

void LayerColorParams::bind(LumoParameterList *list) {
  if (!list) return;
  list->setParamCache("color", &color);
  list->setParamCache("color_tex", &color_tex);
  list->setParamCache("color_tex_mult", &color_tex_mult);
  list->setParamCache("transparency", &transparency);
  list->setParamCache("transparency_tex", &transparency_tex);
  list->setParamCache("transparency_tex_mult", &transparency_tex_mult);
}

void ReflectiveParams::addRows(LumoParameterListDesc &desc) {
  LayerColorParams::addRows(desc);
  desc.addParamFloat("cutoff", 0.01f);
  desc.addParamBool("back_side", 0);
  desc.addParamBool("trace_reflections", 1);
}

void ReflectiveParams::bind(LumoParameterList *list) {
  if (!list) return;
  LayerColorParams::bind(list);
  list->setParamCache("cutoff", &cutoff);
  list->setParamCache("back_side", &back_side);
  list->setParamCache("trace_reflections", &trace_reflections);
}

void ReflectiveParams::setup(LumoContext &rc, int flags, ReflectiveState &s) const {
  const Color c = evalColor(rc);
  const Color t = evalTransparency(rc);
  // The layer keeps only what its transparency does not pass on: colour 0.8 with transparency 0.25
  // gives 0.6. This uses the evaluated t even when tracing is off and s.transparency becomes 1
  // below.
  s.filter = c * Color::whiteComplement(t);
  s.transparency = trace_reflections ? t : Color(1.0f);
  s.traceReflections = trace_reflections ? 1 : 0;
  s.backSideHit = rc.backSide ? 1 : 0;
  s.sideSelection = (flags & 1) ? 0 : 1;
  const ShadeSettings &set = getShadeSettings(rc);
  const float average = (s.filter * rc.rayWeight).intensity();
  // The cutoff test includes the ray weight: a grey filter of 0.6 on a ray of weight 0.01 counts
  // 0.006 and is off at the default cutoff 0.01. Since equality also switches off, a black filter
  // is off even with cutoff 0.
  s.off = ((rc.rayFlags & RAYFLAG_GI) && !set.giReflectCaustics) || rc.rayDepth >= set.maxTraceDepth ||
          !set.reflectionRefraction || (!back_side && rc.backSide) || cutoff >= average;
  // Only the filter is cleared; s.transparency keeps its value, so an off layer still reports how
  // much it lets through.
  if (s.off) s.filter = Color(0.0f);
}

void GlossyParams::addRows(LumoParameterListDesc &desc) {
  desc.addParamFloat("hilightGlossiness", 0.8f);
  desc.addParamTextureFloat("hilightGlossiness_tex");
  desc.addParamFloat("hilightGlossiness_tex_mult", 1.0f);
  desc.addParamFloat("reflectionGlossiness", 0.8f);
  desc.addParamTextureFloat("reflectionGlossiness_tex");
  desc.addParamFloat("reflectionGlossiness_tex_mult", 1.0f);
  desc.addParamInt("subdivs", 8);
}

// The names must match those in addRows letter for letter, including the spelling "hilight". The
// list receives addresses of fields, so this object must not move while the list may write to
// them.
void GlossyParams::bind(LumoParameterList *list) {
  if (!list) return;
  list->setParamCache("hilightGlossiness", &hilightGlossiness);
  list->setParamCache("hilightGlossiness_tex", &hilightGlossiness_tex);
  list->setParamCache("hilightGlossiness_tex_mult", &hilightGlossiness_tex_mult);
  list->setParamCache("reflectionGlossiness", &reflectionGlossiness);
  list->setParamCache("reflectionGlossiness_tex", &reflectionGlossiness_tex);
  list->setParamCache("reflectionGlossiness_tex_mult", &reflectionGlossiness_tex_mult);
  list->setParamCache("subdivs", &subdivs);
}

void AnisotropyParams::addRows(LumoParameterListDesc &desc) {
  desc.addParamTextureFloat("anisotropy", kParamSingle, "Reflection anisotropy in the range (-1, 1)");
  desc.addParamPlugin("anisotropy_uvwgen", EXT_UVWGEN);
  desc.addParamTextureFloat("anisotropy_rotation", kParamSingle, "Anisotropy rotation in the range [0, 1]");
}

void AnisotropyParams::bind(LumoParameterList *list) {
  if (!list) return;
  list->setParamCache("anisotropy", &anisotropy);
  list->setParamCache("anisotropy_uvwgen", &anisotropy_uvwgen);
  list->setParamCache("anisotropy_rotation", &anisotropy_rotation);
}

}  // namespace LmUtils
