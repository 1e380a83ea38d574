// The daylight model (lights/sunsky.h).
#include "lights/sunsky.h"

#include <algorithm>
#include <cmath>

#include "lumo/dmc.h"
#include "lumo/shade.h"

namespace LmUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSunRadiusKm = 695000.0f;
constexpr double kSunDistanceKm = 149140000.0;
constexpr float kTwoPiF = 6.2831855f;

float clampUnit(float c) { return std::max(-1.0f, std::min(1.0f, c)); }

// 1 - cos of the angular radius of a disc of radius r (km) at the sun's
// distance, without the cancellation of 1 - sqrt(1 - k^2); 1 when the disc
// fills the half space.
double oneMinusCosRadius(double radiusKm) {
  const double k = std::fabs(radiusKm) / kSunDistanceKm;
  if (!(k < 1.0)) return 1.0;
  return k * k / (1.0 + std::sqrt(1.0 - k * k));
}

// A table of (wavelength, value) rows read linearly; 0 below the first
// wavelength and at or above the last.
template <size_t N>
float readAbsorption(const float (&nm)[N], const float (&k)[N], float lambda) {
  if (!(lambda >= nm[0]) || lambda >= nm[N - 1]) return 0.0f;
  size_t i = 0;
  while (i + 2 < N && lambda >= nm[i + 1]) ++i;
  const float f = (lambda - nm[i]) / (nm[i + 1] - nm[i]);
  return k[i] + f * (k[i + 1] - k[i]);
}

// The extraterrestrial spectrum and its bins, built when the library loads.
// The spectrum is a black body of the sun's surface temperature (5778 K)
// seen over the sun's solid angle (6.794e-5 sr): Planck's law per
// wavenumber, in W m^-2 per cm^-1.
struct SolarTables {
  float spectrum[SunSkyTables::kSolarCount];
  float bins[SunSkyTables::kBinCount];
  SolarTables() {
    const double h = 6.62607015e-34, c = 299792458.0, kB = 1.380649e-23, temperature = 5778.0;
    const double solidAngle = 6.794e-5;
    for (int i = 0; i < SunSkyTables::kSolarCount; ++i) {
      const double nu = 60.0 + 20.0 * i;  // cm^-1
      const double n = nu * 100.0;        // m^-1
      const double perMetre = 2.0 * h * c * c * n * n * n / std::expm1(h * c * n / (kB * temperature));
      spectrum[i] = float(perMetre * 100.0 * solidAngle);
    }
    std::fill(bins, bins + SunSkyTables::kBinCount, 0.0f);
    for (int i = 0; i < SunSkyTables::kSolarCount; ++i) {
      const float nu = 60.0f + 20.0f * float(i);
      const float lambda = 1e7f / nu;
      const float kf = std::floor((lambda - 350.0f) / 4.0f);
      if (kf >= 0.0f && kf < float(SunSkyTables::kBinCount)) bins[int(kf)] += 5.0f * spectrum[i];
    }
  }
};
const SolarTables gSolar;

}  // namespace

// ---------------------------------------------------------------------------
// Tables

namespace SunSkyTables {

const float kColorMatching[kCmfCount][3] = {
    {0.00f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.00f},
    {0.00f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.01f}, {0.01f, 0.00f, 0.03f},
    {0.02f, 0.00f, 0.09f}, {0.04f, 0.00f, 0.20f}, {0.08f, 0.01f, 0.39f}, {0.14f, 0.01f, 0.66f},
    {0.20f, 0.02f, 0.97f}, {0.26f, 0.03f, 1.28f}, {0.31f, 0.04f, 1.55f}, {0.36f, 0.05f, 1.80f},
    {0.38f, 0.06f, 1.97f}, {0.39f, 0.07f, 2.03f}, {0.37f, 0.09f, 1.99f}, {0.34f, 0.11f, 1.90f},
    {0.30f, 0.13f, 1.75f}, {0.25f, 0.15f, 1.55f}, {0.20f, 0.19f, 1.32f}, {0.13f, 0.22f, 1.03f},
    {0.08f, 0.25f, 0.77f}, {0.04f, 0.30f, 0.57f}, {0.02f, 0.34f, 0.42f}, {0.01f, 0.40f, 0.30f},
    {0.00f, 0.46f, 0.22f}, {0.02f, 0.53f, 0.16f}, {0.04f, 0.61f, 0.11f}, {0.07f, 0.69f, 0.08f},
    {0.12f, 0.76f, 0.06f}, {0.17f, 0.82f, 0.04f}, {0.24f, 0.88f, 0.03f}, {0.30f, 0.92f, 0.02f},
    {0.38f, 0.96f, 0.01f}, {0.45f, 0.98f, 0.01f}, {0.53f, 0.99f, 0.00f}, {0.62f, 1.00f, 0.00f},
    {0.71f, 1.00f, 0.00f}, {0.79f, 0.98f, 0.00f}, {0.88f, 0.96f, 0.00f}, {0.95f, 0.92f, 0.00f},
    {1.01f, 0.87f, 0.00f}, {1.07f, 0.83f, 0.00f}, {1.12f, 0.78f, 0.00f}, {1.13f, 0.72f, 0.00f},
    {1.12f, 0.66f, 0.00f}, {1.09f, 0.59f, 0.00f}, {1.03f, 0.53f, 0.00f}, {0.95f, 0.46f, 0.00f},
    {0.86f, 0.40f, 0.00f}, {0.75f, 0.34f, 0.00f}, {0.65f, 0.28f, 0.00f}, {0.54f, 0.23f, 0.00f},
    {0.43f, 0.18f, 0.00f}, {0.34f, 0.14f, 0.00f}, {0.27f, 0.11f, 0.00f}, {0.20f, 0.08f, 0.00f},
    {0.15f, 0.06f, 0.00f}, {0.11f, 0.04f, 0.00f}, {0.08f, 0.03f, 0.00f}, {0.06f, 0.02f, 0.00f},
    {0.04f, 0.02f, 0.00f}, {0.03f, 0.01f, 0.00f}, {0.02f, 0.01f, 0.00f}, {0.01f, 0.01f, 0.00f},
    {0.01f, 0.00f, 0.00f}, {0.01f, 0.00f, 0.00f}, {0.00f, 0.00f, 0.00f},
};

const float *solarSpectrum() { return gSolar.spectrum; }
const float *solarBins() { return gSolar.bins; }

float ozoneAbsorption(float lambda) {
  static const float nm[64] = {300, 305, 310, 315, 320, 325, 330, 335, 340, 345, 350, 355, 445, 450, 455, 460,
                               465, 470, 475, 480, 485, 490, 495, 500, 505, 510, 515, 520, 525, 530, 535, 540,
                               545, 550, 555, 560, 565, 570, 575, 580, 585, 590, 595, 600, 605, 610, 620, 630,
                               640, 650, 660, 670, 680, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790};
  static const float k[64] = {10.0f,  4.8f,   2.7f,   1.35f,  0.8f,   0.38f,  0.16f,  0.075f, 0.04f,  0.019f, 0.007f,
                              0.0f,   0.003f, 0.003f, 0.004f, 0.006f, 0.008f, 0.009f, 0.012f, 0.014f, 0.017f, 0.021f,
                              0.025f, 0.03f,  0.035f, 0.04f,  0.045f, 0.048f, 0.057f, 0.063f, 0.07f,  0.075f, 0.08f,
                              0.085f, 0.095f, 0.103f, 0.11f,  0.12f,  0.122f, 0.12f,  0.118f, 0.115f, 0.12f,  0.125f,
                              0.13f,  0.12f,  0.105f, 0.09f,  0.079f, 0.067f, 0.057f, 0.048f, 0.036f, 0.028f, 0.023f,
                              0.018f, 0.014f, 0.011f, 0.01f,  0.009f, 0.007f, 0.004f, 0.0f,   0.0f};
  return readAbsorption(nm, k, lambda);
}

float gasAbsorption(float lambda) {
  static const float nm[4] = {759, 760, 770, 771};
  static const float k[4] = {0.0f, 3.0f, 0.21f, 0.0f};
  return readAbsorption(nm, k, lambda);
}

float waterAbsorption(float lambda) {
  static const float nm[13] = {689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800};
  static const float k[13] = {0.0f,  0.016f, 0.024f,   0.0125f,  1.0f,    0.87f, 0.061f,
                              0.001f, 0.00001f, 0.00001f, 0.0006f, 0.0175f, 0.036f};
  return readAbsorption(nm, k, lambda);
}

Color xyzToRgb(float X, float Y, float Z) {
  return Color(2.3706727f * X - 0.9000386f * Y - 0.4706343f * Z, -0.5138832f * X + 1.4253021f * Y + 0.0885812f * Z,
               0.0052981f * X - 0.0146949f * Y + 1.0093969f * Z);
}

}  // namespace SunSkyTables

// ---------------------------------------------------------------------------
// RegularSpectrum

float RegularSpectrum::value(float lambda) const {
  if (!(lambda >= minimum) || lambda >= maximum || n < 2 || !samples) return 0.0f;
  const float pos = (lambda - minimum) * float(n - 1) / (maximum - minimum);
  const float fi = std::floor(pos);
  if (fi < 0.0f || fi > float(n - 2)) return 0.0f;
  const int i = int(fi);
  const float f = pos - fi;
  return (1.0f - f) * samples[i] + f * samples[i + 1];
}

// ---------------------------------------------------------------------------
// The model

void SunSkyModel::init(const SunInfo &record, int threadCount) {
  info = record;
  pool.setThreadCount(std::max(1, threadCount));

  // The frame around the sun.
  const Vector s = info.sunDir;
  w = s;
  Vector a = cross(s, Vector(0.643782f, 0.98432f, 0.324632f));
  if (a.lengthSqr() < 1e-12f) a = cross(s, Vector(0.432902f, 0.43223f, 0.908953f));
  u = unitOrZero(a);
  v = unitOrZero(cross(s, u));
  photonCentre = info.position;

  thetaS = std::acos(clampUnit(dot(s, info.upDir)));
  thetaS2 = thetaS * thetaS;
  thetaS3 = thetaS2 * thetaS;
  T = info.turbidity;
  T2 = T * T;
  chi = (0.44444445f - T / 120.0f) * (float(kPi) - 2.0f * thetaS);

  Yz = ((4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f) * 1000.0f;
  const float t = thetaS, t2 = thetaS2, t3 = thetaS3;
  xz = T2 * (0.00165f * t3 - 0.00374f * t2 + 0.00208f * t) +
       T * (-0.02902f * t3 + 0.06377f * t2 - 0.03202f * t + 0.00394f) +
       (0.11693f * t3 - 0.21196f * t2 + 0.06052f * t + 0.25885f);
  yz = T2 * (0.00275f * t3 - 0.0061f * t2 + 0.00316f * t) +
       T * (-0.04214f * t3 + 0.0897f * t2 - 0.04153f * t + 0.00515f) +
       (0.15346f * t3 - 0.26756f * t2 + 0.06669f * t + 0.26688f);

  const float coef[3][5][2] = {
      {{0.17872f, -1.46303f}, {-0.3554f, 0.42749f}, {-0.02266f, 5.32505f}, {0.12064f, -2.57705f}, {-0.06696f, 0.37027f}},
      {{-0.01925f, -0.25922f}, {-0.06651f, 0.00081f}, {-0.00041f, 0.21247f}, {-0.06409f, -0.89887f}, {-0.00325f, 0.04517f}},
      {{-0.01669f, -0.26078f}, {-0.09495f, 0.00921f}, {-0.00792f, 0.21023f}, {-0.04405f, -1.65369f}, {-0.01092f, 0.05291f}},
  };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 5; ++j) perez[k][j] = coef[k][j][0] * T + coef[k][j][1];
  // The distribution's value at the zenith, which every sky lookup divides by.
  const float cosThetaS = std::cos(thetaS);
  for (int k = 0; k < 3; ++k) {
    const float *p = perez[k];
    perezZenith[k] =
        (1.0f + p[0] * std::exp(p[1])) * (1.0f + p[2] * std::exp(p[3] * thetaS) + p[4] * cosThetaS * cosThetaS);
  }

  const float radius = info.sizeMultiplier * kSunRadiusKm;
  const double omc = oneMinusCosRadius(radius);
  oneMinusCosMax = float(omc);
  cosMax = float(1.0 - omc);
  computeSunColor(thetaS, T, info.ozone, radius, info.waterVapour);
  sunColor *= info.intensityMultiplier;
  discRadiance *= info.intensityMultiplier;
}

bool SunSkyModel::attenuatedSpectrum(float thetaS, float turbidity, float ozone, float waterVapour, float *out) {
  using namespace SunSkyTables;
  std::fill(out, out + kBinCount, 0.0f);
  if (!(thetaS <= 1.5692255f)) return false;
  const float beta = 0.046083659f * turbidity - 0.045860261f;
  const float m =
      1.0f / (std::cos(thetaS) + 0.15f * std::pow(93.885f - thetaS * float(180.0 / kPi), -1.253f));
  const RegularSpectrum bins(350.0f, 806.0f, kBinCount, solarBins());
  for (int i = 0; i < kBinCount; ++i) {
    const float lambda = 350.0f + 4.0f * float(i);
    const float l = lambda / 1000.0f;
    const float tauR = std::exp(-0.008735f * m * std::pow(l, -4.08f));
    const float tauA = std::exp(-beta * m * std::pow(l, -1.3f));
    const float tauO = std::exp(-ozoneAbsorption(lambda) * m * ozone);
    const float kg = gasAbsorption(lambda);
    const float tauG = std::exp(-1.41f * kg * m / std::pow(1.0f + 118.93f * kg * m, 0.45f));
    const float kwa = waterAbsorption(lambda);
    const float tauW =
        std::exp(-0.2385f * kwa * waterVapour * m / std::pow(1.0f + 20.07f * kwa * waterVapour * m, 0.45f));
    out[i] = bins.value(lambda) * tauR * tauA * tauO * tauG * tauW;
  }
  return true;
}

void SunSkyModel::computeSunColor(float theta, float turbidity, float ozone, float radiusKm, float waterVapour) {
  using namespace SunSkyTables;
  sunColor = discRadiance = Color(0.0f);
  float samples[kBinCount];
  if (!attenuatedSpectrum(theta, turbidity, ozone, waterVapour, samples)) return;
  const RegularSpectrum spectrum(350.0f, 806.0f, kBinCount, samples);
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  for (int k = 0; k < kCmfCount; ++k) {
    const float s = spectrum.value(360.0f + 5.0f * float(k));
    X += s * kColorMatching[k][0];
    Y += s * kColorMatching[k][1];
    Z += s * kColorMatching[k][2];
  }
  X *= 5.0f;
  Y *= 5.0f;
  Z *= 5.0f;
  // A spectrum absorbed to nothing (or not a number) leaves the sun black.
  if (!(Y > 0.0f) || !std::isfinite(Y)) return;
  Color rgb = xyzToRgb(X / Y, 1.0f, Z / Y);
  for (int c = 0; c < 3; ++c) rgb[c] = std::max(0.0f, rgb[c]);
  const float mean = (rgb.r + rgb.g + rgb.b) / 3.0f;
  if (!(mean > 0.0f)) return;
  sunColor = rgb * (683.0f * Y / mean) / kTwoPiF;
  // A point sun (zero radius) has no disc to see.
  const double omc = oneMinusCosRadius(radiusKm);
  if (omc > 0.0) discRadiance = sunColor / float(omc);
}

Color SunSkyModel::skyColor(const Vector &d, float q) const {
  const Vector &up = info.upDir;
  const Vector &s = info.sunDir;
  const float c = std::max(0.001f, std::min(1.0f, dot(d, up)));
  const float cg = dot(d, s);
  const float gamma = cg <= -1.0f ? float(kPi) : cg >= 1.0f ? 0.0f : std::acos(cg);
  const float cosGamma = std::cos(gamma);
  float K[3];
  const float zenith[3] = {Yz, xz, yz};
  for (int k = 0; k < 3; ++k) {
    const float *p = perez[k];
    const float F = (1.0f + p[0] * std::exp(p[1] / c)) * (1.0f + p[2] * std::exp(p[3] * gamma) + p[4] * cosGamma * cosGamma);
    K[k] = zenith[k] * F / perezZenith[k];
  }
  const float Y = K[0], x = K[1], y = K[2];
  Color rgb = SunSkyTables::xyzToRgb(x / y, 1.0f, (1.0f - x - y) / y);
  const float mean = (rgb.r + rgb.g + rgb.b) / 3.0f;
  rgb = mean >= 1e-6f ? rgb / mean : Color(0.0f);
  Color result = rgb * (Y * info.intensityMultiplier);
  if (!info.sunHidden) {
    const double pS = cosMax >= 0.999999f ? 1e18 : 1.0 / double(oneMinusCosMax);
    const double qq = double(q) * q;
    const double weight = q >= 1e-12f ? qq / (pS * pS + qq) : 0.0;
    if (weight > 0.0 && dot(s, d) > cosMax) result += discRadiance * float(weight);
  }
  for (int k = 0; k < 3; ++k) result[k] = std::max(0.0f, result[k]);
  return result;
}

int SunSkyModel::componentMask(const LumoContext &rc) {
  const ShadeSettings &s = getShadeSettings(rc);
  if ((rc.rayFlags & RAYFLAG_GI) && (!s.giReflectCaustics || s.giSecondSwitch)) return BRDF_COMPONENT_DIFFUSE;
  return BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;
}

Vector SunSkyModel::coneDirection(float x, float r) const {
  // c = cosMax + (1 - cosMax) x, written so that it keeps its precision
  // near 1.
  const float oneMinusC = oneMinusCosMax * (1.0f - x);
  const float c = 1.0f - oneMinusC;
  const float sn = std::sqrt(std::max(0.0f, oneMinusC * (2.0f - oneMinusC)));
  const float phi = kTwoPiF * r;
  return u * (sn * std::cos(phi)) + v * (sn * std::sin(phi)) + w * c;
}

bool SunSkyModel::belowHorizon(const Vector &n) const {
  const float sinMax = std::sqrt(std::max(0.0f, oneMinusCosMax * (2.0f - oneMinusCosMax)));
  return -sinMax > dot(n, w);
}

// ---------------------------------------------------------------------------
// The pooled sampler

int SunLightSampler::getNumSamples(LumoContext &, int) { return model ? model->info.shadowSubdivs : 0; }

LumoContext *SunLightSampler::init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &maskOut) {
  if (!model || !enabled || !brdf) return nullptr;
  const Vector n = getDiffuseNormal(rc);
  if (model->belowHorizon(n)) return nullptr;
  Color light = model->sunColor * 2.0f;
  const Color weight = brdf->getLightMult(light);
  LumoContext *sub = rc.newSpawnContext(2, weight, RAYFLAG_SHADOW, model->w);
  if (!sub) return nullptr;
  setTraced(*sub, Color(0.0f), Color(0.0f));
  sequenceId = kSunSequence;
  mask = SunSkyModel::componentMask(rc);
  maskOut = mask;
  const float bias = model->info.shadowBias;
  origin = bias != 0.0f ? rc.hit.point + n * bias : rc.hit.point;
  u = model->u;
  v = model->v;
  w = model->w;
  return sub;
}

int SunLightSampler::sample(LumoContext &rc, LumoContext &sub, float x) {
  traced = 0;
  const float r = getDMCParam(sub, 1);
  const Vector dir = model->coneDirection(x, r);
  if (dot(dir, getDiffuseNormal(rc)) < 1e-6f) return 0;
  lightSample.dir = dir;
  lightSample.toLight = dir;
  lightSample.density = model->coneDensity();
  if (!(shadows && getShadeSettings(rc).doShadows)) {
    // Unoccluded without a trace.
    setTraced(sub, Color(0.0f), Color(0.0f));
    return 0;
  }
  sub.setRayFields(origin, dir, 0.0, LUMO_RAY_FAR);
  traced = 1;
  return 1;
}

void SunLightSampler::combine(LumoContext &sub, LightSampleResult &out) {
  const Color E2 = model->sunColor * 2.0f;
  const Color o = traced ? getOcclusion(sub) : Color(0.0f);
  for (int c = 0; c < 3; ++c) out.shadowed[c] = std::max(0.0f, 1.0f - o[c]) * E2[c];
  out.unshadowed = E2;
  out.density = model->coneDensity();
  out.mask = mask;
}

}  // namespace LmUtils
