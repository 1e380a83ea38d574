// The daylight model shared by the sun light and the sky texture
// (lumo_sunsky): the sun record that the sun hands the sky, the sampled
// spectrum, the model (Perez sky with zenith luminance and chromaticity, the
// sun's colour from an attenuated extraterrestrial spectrum) and the pooled
// sampler of the sun's light-sampler road.
//
// Every SunLight and every TexSky holds one SunSkyModel and rebuilds it with
// init at each frame begin; the render threads only read it afterwards (the
// sampler pool has one free list per render thread).
#pragma once
#include <cmath>
#include <cstdint>

#include "lumo/context.h"
#include "lumo/light.h"
#include "lumo/types.h"
#include "materials/samplerpool.h"

namespace LmUtils {

// The sun interface: the sky asks the plug-in in its `sun` parameter for it.
constexpr InterfaceID EXT_SUN = 0x0000000077919761ull;
// The sequence id of the sun's shadow samples (both roads).
constexpr int kSunSequence = 0x35E6F3FF;

// The unit vector along a, or the zero vector for a zero (or not finite)
// one.
inline Vector unitOrZero(const Vector &a) {
  const float l = a.length();
  return l > 0.0f && std::isfinite(l) ? a / l : Vector(0, 0, 0);
}

// The sun record (21 words), with the values used when no sun is connected.
struct SunInfo {
  Vector sunDir{0.57735026f, 0.57735026f, 0.57735026f};  // towards the sun, unit
  Vector upDir{0.0f, 0.0f, 1.0f};                        // unit
  float turbidity = 3.0f;
  float sizeMultiplier = 1.0f;
  float intensityMultiplier = 1.0f;
  float ozone = 0.35f;        // cm
  float waterVapour = 2.0f;   // cm
  float shadowBias = 0.0f;
  int32_t shadowSubdivs = 8;
  int32_t sunHidden = 0;      // the sun is not seen in the sky
  float photonEmitDistance = 100.0f;
  float photonRadius = 50.0f;
  Vector position{0.0f, 0.0f, 0.0f};  // of the sun light
  int32_t zero = 0;
  int32_t one = 1;
};
static_assert(sizeof(SunInfo) == 21 * 4, "the sun record is 21 words");

class LumoSunInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SUN; }
  const char *getInterfaceName() override { return "EXT_SUN"; }
  // Fills `out` for the time; a non-zero `cache` first caches the light's
  // parameters for that time.
  virtual void getSunInfo(double time, SunInfo &out, int cache) = 0;
};

class Spectrum {
 public:
  virtual ~Spectrum() = default;
  // The value at a wavelength (nm).
  virtual float value(float lambda) const = 0;
};

// n samples spread evenly over [minimum, maximum] (the samples are not owned).
class RegularSpectrum : public Spectrum {
 public:
  RegularSpectrum(float minimum, float maximum, int n, const float *samples)
      : minimum(minimum), maximum(maximum), n(n), samples(samples) {}
  // 0 outside [minimum, maximum); linear between the two samples around.
  float value(float lambda) const override;

  float minimum, maximum;
  int n;
  const float *samples;
};

// The tables of the model.
namespace SunSkyTables {
constexpr int kCmfCount = 89;  // 360, 365 ... 800 nm
// The colour-matching functions (x-bar, y-bar, z-bar) of the CIE 1931
// 2-degree standard observer, the observer of photometry (683 lm/W) and of
// the sky's luminance and chromaticity fits.
extern const float kColorMatching[kCmfCount][3];
constexpr int kSolarCount = 2496;  // 60, 80 ... 49960 cm^-1
// The extraterrestrial solar spectrum on its wavenumber grid (W m^-2 per
// cm^-1), computed at load.
const float *solarSpectrum();
constexpr int kBinCount = 114;  // 4 nm bins centred on 350, 354 ... 802 nm
// The last bin's centre: the sampled spectra span [350, kSpectrumEnd] in
// steps of exactly 4 nm.
constexpr float kSpectrumEnd = 350.0f + 4.0f * float(kBinCount - 1);
// The solar spectrum as the mean spectral irradiance per nanometre over
// each bin (W m^-2 nm^-1), sampled evenly across the bin (computed at load).
const float *solarBins();
// The absorption coefficients, linear between entries, 0 outside.
float ozoneAbsorption(float lambda);
float gasAbsorption(float lambda);
float waterAbsorption(float lambda);
// The XYZ to RGB rows (CIE RGB primaries, equal-energy white).
Color xyzToRgb(float X, float Y, float Z);
}  // namespace SunSkyTables

class SunSkyModel;

// The pooled sampler of the sun's light-sampler road. The light sets
// `model`, `shadows` and `enabled` when it hands one out; init fills the rest.
class SunLightSampler : public LightSampler {
 public:
  // shadow_subdivs.
  int getNumSamples(LumoContext &rc, int lightIndex) override;
  LumoContext *init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &mask) override;
  int sample(LumoContext &rc, LumoContext &sub, float u) override;
  void combine(LumoContext &sub, LightSampleResult &out) override;

  const SunSkyModel *model = nullptr;
  Vector u, v, w;
  Vector origin;
  int shadows = 1;
  int enabled = 1;
  int mask = 3;
  int traced = 0;
};

class SunSkyModel {
 public:
  SunSkyModel() = default;
  SunSkyModel(const SunSkyModel &) = delete;
  SunSkyModel &operator=(const SunSkyModel &) = delete;

  // Recomputes the model from the record (whose intensity multiplier the
  // caller has scaled already) and re-creates the sampler pool with one
  // list per render thread.
  void init(const SunInfo &info, int threadCount);
  // The sky along the context's ray direction, with the sun disc weighted by
  // the ray's density.
  Color getSkyColor(const LumoContext &rc) const { return skyColor(rc.unitDir, rc.density); }
  // The same for a unit direction d and a sampling density q.
  Color skyColor(const Vector &d, float q) const;
  const Color &getSunDiscColor() const { return discRadiance; }
  // The sun colour for lighting and the disc radiance (before the intensity
  // multiplier); radiusKm is the sun's radius.
  void computeSunColor(float thetaS, float turbidity, float ozone, float radiusKm, float waterVapour);
  // The attenuated solar spectrum at 350, 354 ... 802 nm (kBinCount values,
  // bin i at 350 + 4i) for a sun at zenith angle thetaS; false when the sun
  // is below the horizon.
  static bool attenuatedSpectrum(float thetaS, float turbidity, float ozone, float waterVapour, float *out);

  // The component mask of the sun's light at a shading point: diffuse and
  // specular, diffuse only on GI rays without reflective caustics.
  static int componentMask(const LumoContext &rc);
  // The density the light hands with a direction drawn from the cone: 1e18
  // for a point-like sun, and for a hidden one (the sky shows no disc to
  // share the light with).
  float coneDensity() const {
    return (cosMax > 0.999999f || info.sunHidden) ? 1e18f : 1.0f / oneMinusCosMax;
  }
  // The direction of the cone for two numbers in [0, 1).
  Vector coneDirection(float x, float r) const;
  // True when the whole cone lies below the horizon of the normal n.
  bool belowHorizon(const Vector &n) const;

  // The turbidity range of the sky's fits (the data they were fitted to);
  // the sky takes a turbidity outside it as the nearer end. The sun's own
  // attenuation takes the record's turbidity as it is.
  static constexpr float kMinSkyTurbidity = 2.0f;
  static constexpr float kMaxSkyTurbidity = 10.0f;
  static float skyTurbidity(float turbidity);
  // The twilight falloff for a sun `depth` radians below the horizon: 1 at
  // the horizon, falling smoothly (3x^2 - 2x^3 of x = depth / 6 degrees) to
  // 0 at 6 degrees below (the end of civil twilight) and beyond.
  static float twilightFalloff(float depth);

  // thetaS: the sun's zenith angle; skyThetaS: the one the sky is computed
  // for (at most pi/2), with thetaS2 and thetaS3 its powers.
  float thetaS = 0.0f, skyThetaS = 0.0f, thetaS2 = 0.0f, thetaS3 = 0.0f;
  float T = 0.0f, T2 = 0.0f;  // the sky's turbidity (skyTurbidity of the record's)
  float chi = 0.0f;
  float Yz = 0.0f, xz = 0.0f, yz = 0.0f;
  // The sun direction the sky is computed for (the sun's own, or its
  // azimuth on the horizon when it is below) and the twilight factor of the
  // sky (1 unless the sun is below the horizon).
  Vector skySunDir;
  float twilight = 1.0f;
  float perez[3][5] = {};  // rows Y, x, y; columns A .. E
  float perezZenith[3] = {1.0f, 1.0f, 1.0f};  // the distribution at the zenith, per row
  Color discRadiance;
  Color sunColor;  // E: the disc radiance times (1 - cosMax)
  float cosMax = 1.0f;
  // 1 - cosMax, kept apart: cosMax lies within 1e-5 of 1 for the real sun.
  float oneMinusCosMax = 0.0f;
  Vector u, v, w;
  Vector photonCentre;
  SunInfo info;
  SamplerPool<SunLightSampler> pool;
};

}  // namespace LmUtils
