// Global illumination by brute force: the GI rays of a diffuse sampler.
//
// At a hit on the first diffuse bounce of a path (GI depth 0) the primary
// engine takes dmcgi.subdivs^2 samples (through the DMC adaptive run) and
// scales the result by the primary multiplier. Deeper bounces belong to the
// secondary engine: none stops the path, any other engine follows it with
// one sample per bounce up to dmcgi.depth bounces, scaled by the secondary
// multiplier. Every engine is computed by brute force.
#include <cmath>

#include "lumo/shade.h"
#include "shadechannels.h"

namespace LmUtils {

Color ShadeEngine::evalDiffuse(LumoContext &rc, BRDFSampler *brdf) {
  if (!brdf || !settings_.giOn) return Color(0.0f);
  if (rc.rayFlags & RAYFLAG_SHADOW) return Color(0.0f);
  const int level = rc.giDepth;
  int budget;
  float mult;
  if (level <= 0) {
    budget = settings_.giSubdivs * settings_.giSubdivs;
    mult = settings_.primaryMultiplier;
  } else {
    if (settings_.secondaryEngine == 0 || level > settings_.giDepth) return Color(0.0f);
    budget = 1;
    mult = settings_.secondaryMultiplier;
  }
  if (rc.rayKind == RAYMODE_ESTIMATE && !(rc.rayFlags & RAYFLAG_FULL_BUDGET)) budget = 1;
  if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc)) mult *= sp->receive_gi;
  if (mult == 0.0f) return Color(0.0f);

  int samplerId = 0;
  LumoContext *nrc = brdf->getNewContext(rc, samplerId, 1);
  if (!nrc) return Color(0.0f);
  LumoCore *core = rc.core;
  if (core && nrc->rayDepth > core->maxRayDepth) {
    nrc->releaseContext();
    return Color(0.0f);
  }
  nrc->giDepth = level + 1;
  LumoThreadData *td = rc.threadData;
  Color mean = dmcLoop(rc, rc, samplerId ? samplerId : DMC_ID_GI, budget, [&](int k, float u) {
    if (td) nrc->rayId = td->newRayId();
    dmcSpawnSeed(rc, *nrc);
    if (brdf->setupContext(rc, *nrc, u, k) == 0.0f) return Color(0.0f);
    nrc->traceCurrentRay();
    Color c = nrc->traceResult.color;
    if (!(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b))) return Color(0.0f);
    return c;
  });
  nrc->releaseContext();
  const Color gi = mean * mult;
  writeGIChannels(rc, brdf, gi);
  return gi;
}

}  // namespace LmUtils
