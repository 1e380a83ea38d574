// Global illumination: the dispatch of a GI bounce to its engine, the
// core's brute-force engine, and the GI queries of the global light manager
// that shade a white Lambert surface (indirect light, matte GI).
//
// Dispatch: at a hit of GI depth 0 (the first diffuse bounce of a path) the
// primary engine answers with dmcgi.subdivs^2 brute-force samples and the
// primary multiplier; deeper bounces belong to the secondary engine: none
// stops the path, any other engine follows it with one sample per bounce up
// to dmcgi.depth bounces, with the secondary multiplier. The render's
// global light manager hands the shading engine the two engines
// (ShadeEngine::setGIEngines); without them both are brute force.
#include <cmath>

#include "lumo/globallight.h"
#include "lumo/shade.h"
#include "gisampling.h"
#include "../shade/shadechannels.h"

namespace LmUtils {

namespace {

inline bool finiteColor(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Runs the brute-force rays of a bounce for the BRDF: per sample a new ray
// id and DMC path for the spawned context, the sampler's set-up and the
// trace; a sample whose direction the sampler refuses counts as black.
// fn(nrc) sees every traced sample after its trace. Answers the mean traced
// colour; `taken` gets the number of samples (refused ones included).
template <class F>
Color bruteForceRays(LumoContext &rc, BRDFSampler &brdf, const GIBounce &bounce, F &&fn, int *taken = nullptr) {
  int samplerId = 0;
  LumoContext *nrc = brdf.getNewContext(rc, samplerId, 1);
  if (!nrc) return Color(0.0f);
  LumoCore *core = rc.core;
  if (core && nrc->rayDepth > core->maxRayDepth) {
    nrc->releaseContext();
    return Color(0.0f);
  }
  nrc->giDepth = bounce.depth + 1;
  LumoThreadData *td = rc.threadData;
  Color mean = dmcLoop(
      rc, rc, samplerId ? samplerId : DMC_ID_GI, bounce.budget,
      [&](int k, float u) {
        if (td) nrc->rayId = td->newRayId();
        dmcSpawnSeed(rc, *nrc);
        nrc->sampleWeight = Color(1.0f);
        if (brdf.setupContext(rc, *nrc, u, k) == 0.0f) return Color(0.0f);
        nrc->traceCurrentRay();
        fn(*nrc);
        const Color c = nrc->traceResult.color * nrc->sampleWeight;
        return finiteColor(c) ? c : Color(0.0f);
      },
      taken);
  nrc->releaseContext();
  return mean;
}

class BruteForceGI final : public GIEngine {
 public:
  const char *getName() const override { return "brute force"; }
  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override {
    if (!brdf) return Color(0.0f);
    return bruteForceRays(rc, *brdf, bounce, [](LumoContext &) {});
  }
};

}  // namespace

GIEngine *bruteForceGIEngine() {
  static BruteForceGI engine;
  return &engine;
}

Color whiteLambertGI(LumoContext &rc, const GIBounce &bounce, GIRayVisitor *visitor, int *taken) {
  WhiteLambert white;
  return bruteForceRays(
      rc, white, bounce,
      [&](LumoContext &nrc) {
        if (visitor) visitor->visit(nrc);
      },
      taken);
}

int getGIBounce(const LumoContext &rc, GIBounce &b) {
  ShadeEngine *e = getShadeEngine(rc);
  if (!e) return 0;
  const ShadeSettings &s = e->getSettings();
  if (!s.giOn || (rc.rayFlags & RAYFLAG_SHADOW)) return 0;
  b.depth = rc.giDepth;
  if (b.depth <= 0) {
    b.primary = 1;
    b.budget = s.giSubdivs * s.giSubdivs;
    b.multiplier = s.primaryMultiplier;
  } else {
    if (s.secondaryEngine == 0 || b.depth > s.giDepth) return 0;
    b.primary = 0;
    b.budget = 1;
    b.multiplier = s.secondaryMultiplier;
  }
  if (rc.rayKind == RAYMODE_ESTIMATE && !(rc.rayFlags & RAYFLAG_FULL_BUDGET)) b.budget = 1;
  if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc)) b.multiplier *= sp->receive_gi;
  return b.multiplier != 0.0f ? 1 : 0;
}

Color ShadeEngine::evalDiffuse(LumoContext &rc, BRDFSampler *brdf) {
  if (!brdf || (rc.rayFlags & RAYFLAG_PHOTON)) return Color(0.0f);
  GIBounce bounce;
  const int gi = getGIBounce(rc, bounce);
  const bool shadow = (rc.rayFlags & RAYFLAG_SHADOW) != 0;
  // The caustics map answers at every diffuse hit, with GI on or off.
  GIEngine *caustics = shadow ? nullptr : causticsEngine_;
  // Light that a GI cache stores in place of direct light reaches every
  // diffuse hit of GI depth 0, whether GI reaches the hit or not, and like
  // direct light it is not scaled by the GI multipliers. Rays of ray mode 3
  // get that light from the lights themselves.
  GIEngine *stored = (shadow || rc.giDepth > 0 || rc.rayKind == RAYMODE_ESTIMATE) ? nullptr : storedLightSource_;
  if (!gi && !caustics && !stored) return Color(0.0f);
  Color sum(0.0f);
  if (gi) {
    GIEngine *engine = giEngines_[bounce.primary ? 0 : 1];
    if (!engine) engine = bruteForceGIEngine();
    Color mean = engine->evalDiffuse(rc, brdf, bounce);
    if (!finiteColor(mean)) mean = Color(0.0f);
    sum = mean * bounce.multiplier;
  }
  if (stored) {
    const Color c = stored->evalStoredLight(rc);
    if (finiteColor(c)) sum += c;
  }
  if (caustics) {
    GIBounce own;
    own.depth = rc.giDepth;
    const Color c = caustics->evalDiffuse(rc, brdf, own);
    if (finiteColor(c)) sum += c;
  }
  writeGIChannels(rc, brdf, sum);
  return sum;
}

// ---------------------------------------------------------------------------
// The light queries of the managers

Color &LumoGlobalLightManager::getDirectLight(Color &out, LumoContext &rc, BRDFSampler *brdf) {
  out = rc.core ? rc.core->evalLight(rc, brdf) : Color(0.0f);
  return out;
}

Color &LumoGlobalLightManager::getIndirectLight(Color &out, LumoContext &rc) {
  WhiteLambert white;
  out = rc.core ? rc.core->evalDiffuse(rc, &white) : Color(0.0f);
  return out;
}

int LumoGlobalLightManager::giEnabledFor(LumoContext &rc) { return getLightWeighting(rc); }

Color &LumoGlobalLightManager::getGIFilter(Color &out, LumoContext &rc) {
  GIBounce bounce;
  out = Color(getGIBounce(rc, bounce) ? bounce.multiplier : 0.0f);
  return out;
}

void DefaultGlobalLightManager::evalMatte(LumoContext &rc, Color &giUnshadowed, Color &giLit) {
  giUnshadowed = Color(0.0f);
  giLit = Color(0.0f);
  ShadeEngine *engine = getShadeEngine(rc);
  GIBounce bounce;
  if (!engine || !getGIBounce(rc, bounce)) return;
  // The same rays give both: what each ray brings back, and the environment
  // it would have seen had it hit nothing.
  // Directions the surface refuses count as black samples of both.
  WhiteLambert white;
  Color open(0.0f);
  int samples = 0;
  const Color lit = bruteForceRays(
      rc, white, bounce,
      [&](LumoContext &nrc) {
        const Color env = engine->computeEnvironment(nrc);
        if (finiteColor(env)) open += env;
      },
      &samples);
  giLit = lit * bounce.multiplier;
  giUnshadowed = samples > 0 ? open * (bounce.multiplier / float(samples)) : Color(0.0f);
}

}  // namespace LmUtils
