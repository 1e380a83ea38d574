// The core's loop of the light-sampler road.
#include "lumo/light.h"

#include <cmath>

#include "lumo/dmc.h"

namespace LmUtils {

namespace {

// Marks a sub-context's occlusion as not set by its sampler.
constexpr float kUnset = -1.0f;

}  // namespace

// Runs a weighted DMC loop over the one sub-context that init supplies; the samples share it, so
// its per-sample fields are reset each time. A sample is traced if sample() asks for it, combined
// into shadowed and unshadowed light, then weighed by the BRDF along a unit direction.
Color LightSampler::eval(LumoContext &rc, BRDFSampler *brdf, int numSamples) {
  if (!brdf) return Color(0.0f);
  int sequenceId = 0;
  int mask = BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;
  LumoContext *sub = init(rc, brdf, sequenceId, mask);
  if (!sub) return Color(0.0f);
  DMCRun run = dmcWeightedLoop(
      *sub, rc, sequenceId ? sequenceId : DMC_ID_LIGHTS, numSamples,
      [&](int, float u, float &) {
        sub->rayDir = Vector(0, 0, 0);
        sub->unitDir = Vector(0, 0, 0);
        sub->traceResult.color = Color(0.0f);
        // This sentinel tells two false returns of sample() apart: if it is still there the sample
        // is black, otherwise the occlusion the sampler wrote goes to combine() without a trace.
        sub->traceResult.transparency = Color(kUnset);
        lightSample.dir = Vector(0, 0, 0);
        if (sample(rc, *sub, u)) {
          sub->traceCurrentRay();
        } else if (sub->traceResult.transparency.r == kUnset) {
          return Color(0.0f);
        }
        LightSampleResult res;
        res.shadowed = Color(0.0f);
        res.unshadowed = Color(0.0f);
        res.density = DENSITY_CERTAIN;
        res.mask = mask;
        combine(*sub, res);
        Vector dir = sub->rayDir;
        float len = dir.length();
        if (len > 0.0f) {
          dir = dir / len;
        } else {
          dir = lightSample.dir;
          len = dir.length();
          if (!(len > 0.0f)) return Color(0.0f);
          dir = dir / len;
        }
        Color c = brdf->eval(rc, dir, res.shadowed, res.unshadowed, res.density, res.mask);
        // A single NaN or infinite sample would spoil the whole mean, so it counts as black.
        if (!(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b))) return Color(0.0f);
        return c;
      },
      // The pilot's share of the estimate when the run's tail
      // starts; then the tail's.
      [&](float share) { brdf->multiplyLight(share); });
  const double total = run.totalWeight();
  // Needs the finished run's total weight; a total of zero passes 0 on instead of dividing by it.
  brdf->multiplyLight(total > 0 ? float(run.tailFactor() / total) : 0.0f);
  sub->releaseContext();
  return run.mean();
}

float PhotonContext::getRandom() { return dmcNextValue(*this); }

}  // namespace LmUtils
