/*
 * Supplies the phase-animated noise, its mean absolute value and the smoke's drift directions;
 * fixed seeds make the last two repeat from run to run.
 */
#include "maxnoise.h"

#include "sdk/rand15.h"

namespace LmUtils {

namespace {

constexpr uint32_t kMeanAbsSeed = 2;
constexpr int kMeanAbsSamples = 10000;

}  // namespace

float PhaseNoise::operator()(const Vector &q) const {
  if (!pn) return 0.0f;
  // Phase 2.25 gives fl = 2 and fr = 0.25, so the result is 0.75 a + 0.25 b, with a taken at q +
  // (18, 34, 102) and b at q + (153, 69, 21).
  const float fl = std::floor(phase), fr = phase - fl, f1 = fl + 1.0f;
  const float a = pn->noise(params, q.x + 9.0f * fl, q.y + 17.0f * fl, q.z + 51.0f * fl);
  const float b = pn->noise(params, q.x + 51.0f * f1, q.y + 23.0f * f1, q.z + 7.0f * f1);
  return a * (1.0f - fr) + b * fr;
}

void smokeDirections(int count, Vector *out) {
  SinPerturbedRandom rand(1);
  for (int k = 0; k < count && k < 19; ++k) {
    // Separate declarators fix the draw order as x, y, z; constructor arguments could be evaluated
    // in any order.
    const double x = rand.draw(), y = rand.draw(), z = rand.draw();
    out[k] = Vector(float(2.0 * x - 1.0), float(2.0 * y - 1.0), float(2.0 * z - 1.0));
  }
}

float meanAbsPhaseNoise() {
  static const float value = [] {
    const PerlinNoise tables;
    const NoiseParams params;
    Rand15 rand(kMeanAbsSeed);
    double sum = 0.0;
    for (int i = 0; i < kMeanAbsSamples; ++i) {
      const float x = float(rand.next()) / 100.0f, y = float(rand.next()) / 100.0f, z = float(rand.next()) / 100.0f;
      const float ph = float(rand.next()) / 100.0f;
      sum += std::fabs(PhaseNoise{&tables, params, ph}(Vector(x, y, z)));
    }
    return float(sum / kMeanAbsSamples);
  }();
  return value;
}

}  // namespace LmUtils
