/*
 * Computes the blend amount of a phase-animated noise texture. Each frame first settles the size,
 * then averages 10,000 unfiltered amounts into averageValue_. During shading getBlendAmount hands
 * the parameters and that average to noiseAmount, which fades towards it as the footprint outgrows
 * the noise, so frameBegin has to come before filtered lookups.
 */
#include <cmath>

#include "sdk/rand15.h"
#include "texmaxtypes.h"

namespace LmUtils {

namespace {

// The seed of the average amount's points: the same on every machine.
constexpr uint32_t kAverageSeed = 1;
constexpr int kAverageSamples = 10000;

}  // namespace

TexNoiseMax::TexNoiseMax(LumoPluginDesc *desc) : NoiseBlend(desc, 1.0f) {
  if (!paramList_) return;
  paramList_->setParamCache("phase", &phase);
  paramList_->setParamCache("iterations", &iterations);
  paramList_->setParamCache("low", &low);
  paramList_->setParamCache("high", &high);
  paramList_->setParamCache("type", &type);
}

void TexNoiseMax::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamFloat("phase", 0.0f, kParamSingle, "Phase");
  d.addParamFloat("iterations", 3.0f, kParamSingle, "Number of iterations for the fractal generator");
  d.addParamFloat("low", 0.0f, kParamSingle, "Low threshold");
  d.addParamFloat("high", 1.0f, kParamSingle, "High threshold");
  d.addParamInt("type", 0, kParamSingle, "Type (0 - regular, 1 - fractal, 3 - turbulence)");
}

void TexNoiseMax::frameBegin(LumoRenderer *renderer) {
  beginFrame(renderer, 1.0f, false);
  meanAbsPhaseNoise();
  Rand15 rand(kAverageSeed);
  double sum = 0.0;
  // The zero filter skips the footprint branches of noiseAmount, so with iterations of -3 or more
  // the loop does not read the averageValue_ it is about to replace.
  for (int i = 0; i < kAverageSamples; ++i) {
    const float x = float(rand.next()) / 100.0f, y = float(rand.next()) / 100.0f, z = float(rand.next()) / 100.0f;
    sum += getBlendAmount(Vector(x, y, z), Vector(0, 0, 0));
  }
  averageValue_ = float(sum / kAverageSamples);
}

float TexNoiseMax::getBlendAmount(const Vector &p, const Vector &filter) const {
  NoiseAmountParams np;
  np.type = type;
  np.size = size;
  np.iterations = iterations;
  np.low = low;
  np.high = high;
  // A filter of 0.25 on each axis at size 1 leaves log2(1 / 0.25) = 2 octaves of the default 3.
  // PhaseNoise refers to noiseParams_ without copying it.
  return noiseAmount(PhaseNoise{getPerlinNoise(), noiseParams_, phase}, np, meanAbsPhaseNoise(), averageValue_, p,
                     filter);
}

}  // namespace LmUtils
