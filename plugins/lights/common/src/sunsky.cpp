// The daylight model (lights/sunsky.h).
#include "lights/sunsky.h"

#include <algorithm>
#include <cmath>

#include "lumo/dmc.h"
#include "lumo/shade.h"
#include "lumo/smoothsurface.h"

namespace LmUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;
// With the distance below, this gives a sine of 695000 / 149140000 = 0.00466 for the disc's
// angular radius at a size multiplier of 1, about 0.27 degrees.
constexpr float kSunRadiusKm = 695000.0f;
constexpr double kSunDistanceKm = 149140000.0;
constexpr float kTwoPiF = 6.2831855f;

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN. A NaN
// input comes out as 1, because the comparison inside std::min fails and keeps its first argument.
float clampUnit(float c) { return std::max(-1.0f, std::min(1.0f, c)); }

// The twilight falloff below the horizon: 1 with the sun on the horizon, 0
// from kTwilightDepth below it on, smooth (3x^2 - 2x^3) in between.
constexpr float kTwilightDepth = float(6.0 * kPi / 180.0);

// 1 - cos of the angular radius of a disc of radius r (km) at the sun's
// distance, without the cancellation of 1 - sqrt(1 - k^2); 1 when the disc
// fills the half space.
double oneMinusCosRadius(double radiusKm) {
  const double k = std::fabs(radiusKm) / kSunDistanceKm;
  // Written as a negated test so that a NaN radius also ends here instead of reaching the square
  // root.
  if (!(k < 1.0)) return 1.0;
  // For k = 0.00466 this gives about 1.086e-5. A float near 1 moves in steps of about 6e-8, so
  // forming this as 1 - cos in float would keep only two or three digits.
  return k * k / (1.0 + std::sqrt(1.0 - k * k));
}

// A table of (wavelength, value) rows read linearly; 0 below the first
// wavelength and at or above the last.
template <size_t N>
float readAbsorption(const float (&nm)[N], const float (&k)[N], float lambda) {
  // The negated test turns NaN away too. The rows must rise strictly in wavelength, since the step
  // between neighbours is a divisor below.
  if (!(lambda >= nm[0]) || lambda >= nm[N - 1]) return 0.0f;
  size_t i = 0;
  while (i + 2 < N && lambda >= nm[i + 1]) ++i;
  // The search stops at N - 2 at the latest, so row i + 1 exists. For gasAbsorption(765), i is 1
  // and f is 5 / 10, giving 3 + 0.5 * (0.21 - 3) = 1.605.
  const float f = (lambda - nm[i]) / (nm[i + 1] - nm[i]);
  return k[i] + f * (k[i + 1] - k[i]);
}

// The extraterrestrial spectrum and its bins, built when the library loads.
// The spectrum is a black body of the sun's surface temperature (5778 K)
// seen over the sun's solid angle (6.794e-5 sr): Planck's law per
// wavenumber, in W m^-2 per cm^-1. Bin k is the mean spectral irradiance
// per nanometre over the 4 nm centred on 350 + 4k nm: the table read
// linearly between its wavenumbers, turned into a per-nanometre density
// (times d(wavenumber)/d(wavelength) = 1e7 / lambda^2) and sampled at
// kBinSteps evenly spaced wavelengths across the bin.
struct SolarTables {
  static constexpr int kBinSteps = 32;
  float spectrum[SunSkyTables::kSolarCount];
  float bins[SunSkyTables::kBinCount];
  SolarTables() {
    const double h = 6.62607015e-34, c = 299792458.0, kB = 1.380649e-23, temperature = 5778.0;
    const double solidAngle = 6.794e-5;
    // This loop has to finish before the bins are built, because perWavenumber interpolates in the
    // spectrum array filled here.
    for (int i = 0; i < SunSkyTables::kSolarCount; ++i) {
      const double nu = 60.0 + 20.0 * i;  // cm^-1
      const double n = nu * 100.0;        // m^-1
      // expm1 keeps the digits at the small wavenumbers, where the exponent is close to 0: at 60
      // cm^-1 it is only about 0.015.
      const double perMetre = 2.0 * h * c * c * n * n * n / std::expm1(h * c * n / (kB * temperature));
      // One cm^-1 is 100 m^-1, hence the factor 100. The solid angle turns radiance into
      // irradiance.
      spectrum[i] = float(perMetre * 100.0 * solidAngle);
    }
    for (int k = 0; k < SunSkyTables::kBinCount; ++k) {
      double sum = 0.0;
      for (int j = 0; j < kBinSteps; ++j) {
        // Samples sit at the middle of each sub-interval, so bin 0 runs from 348.0625 to 351.9375
        // nm and stays centred on 350.
        const double lambda = 348.0 + 4.0 * k + 4.0 * (j + 0.5) / kBinSteps;
        // The factor changes the density from per cm^-1 to per nm. At 500 nm it is 1e7 / 250000 =
        // 40, since one nanometre there spans 40 cm^-1.
        sum += perWavenumber(1e7 / lambda) * 1e7 / (lambda * lambda);
      }
      bins[k] = float(sum / kBinSteps);
    }
  }
  // The table at a wavenumber (cm^-1), linear between its entries, 0
  // outside the grid.
  double perWavenumber(double nu) const {
    const double pos = (nu - 60.0) / 20.0;
    if (!(pos >= 0.0) || pos > double(SunSkyTables::kSolarCount - 1)) return 0.0;
    // At the last grid point pos is a whole number with no entry after it. Stepping back one
    // interval gives f = 1 and reads that last entry without passing the end.
    const int i = std::min(int(pos), SunSkyTables::kSolarCount - 2);
    const double f = pos - i;
    return (1.0 - f) * spectrum[i] + f * spectrum[i + 1];
  }
};
// Built by a constructor at load time, so an initializer of a static object in another source file
// may run earlier and find zeros here.
const SolarTables gSolar;

}  // namespace

// ---------------------------------------------------------------------------
// Tables

namespace SunSkyTables {

// Row k belongs to 360 + 5k nm, which is how computeSunColor reads it. The middle column reaches
// 1.0 in row 39, at 555 nm. Rows cannot be added or dropped without changing kCmfCount and that
// loop.
const float kColorMatching[kCmfCount][3] = {
    {0.0001299f, 3.917e-06f, 0.0006061f},
    {0.0002321f, 6.965e-06f, 0.001086f},
    {0.0004149f, 1.239e-05f, 0.001946f},
    {0.0007416f, 2.202e-05f, 0.003486f},
    {0.001368f, 3.9e-05f, 0.006450001f},
    {0.002236f, 6.4e-05f, 0.01054999f},
    {0.004243f, 0.00012f, 0.02005001f},
    {0.00765f, 0.000217f, 0.03621f},
    {0.01431f, 0.000396f, 0.06785001f},
    {0.02319f, 0.00064f, 0.1102f},
    {0.04351f, 0.00121f, 0.2074f},
    {0.07763f, 0.00218f, 0.3713f},
    {0.13438f, 0.004f, 0.6456f},
    {0.21477f, 0.0073f, 1.03905f},
    {0.2839f, 0.0116f, 1.3856f},
    {0.3285f, 0.01684f, 1.62296f},
    {0.34828f, 0.023f, 1.74706f},
    {0.34806f, 0.0298f, 1.7826f},
    {0.3362f, 0.038f, 1.77211f},
    {0.3187f, 0.048f, 1.7441f},
    {0.2908f, 0.06f, 1.6692f},
    {0.2511f, 0.0739f, 1.5281f},
    {0.19536f, 0.09098f, 1.28764f},
    {0.1421f, 0.1126f, 1.0419f},
    {0.09564f, 0.13902f, 0.8129501f},
    {0.05795001f, 0.1693f, 0.6162f},
    {0.03201f, 0.20802f, 0.46518f},
    {0.0147f, 0.2586f, 0.3533f},
    {0.0049f, 0.323f, 0.272f},
    {0.0024f, 0.4073f, 0.2123f},
    {0.0093f, 0.503f, 0.1582f},
    {0.0291f, 0.6082f, 0.1117f},
    {0.06327f, 0.71f, 0.07824999f},
    {0.1096f, 0.7932f, 0.05725001f},
    {0.1655f, 0.862f, 0.04216f},
    {0.2257499f, 0.9148501f, 0.02984f},
    {0.2904f, 0.954f, 0.0203f},
    {0.3597f, 0.9803f, 0.0134f},
    {0.4334499f, 0.9949501f, 0.008749999f},
    {0.5120501f, 1.0f, 0.005749999f},
    {0.5945f, 0.995f, 0.0039f},
    {0.6784f, 0.9786f, 0.002749999f},
    {0.7621f, 0.952f, 0.0021f},
    {0.8425f, 0.9154f, 0.0018f},
    {0.9163f, 0.87f, 0.001650001f},
    {0.9786f, 0.8163f, 0.0014f},
    {1.0263f, 0.757f, 0.0011f},
    {1.0567f, 0.6949f, 0.001f},
    {1.0622f, 0.631f, 0.0008f},
    {1.0456f, 0.5668f, 0.0006f},
    {1.0026f, 0.503f, 0.00034f},
    {0.9384f, 0.4412f, 0.00024f},
    {0.8544499f, 0.381f, 0.00019f},
    {0.7514f, 0.321f, 0.0001f},
    {0.6424f, 0.265f, 4.999999e-05f},
    {0.5419f, 0.217f, 3e-05f},
    {0.4479f, 0.175f, 2e-05f},
    {0.3608f, 0.1382f, 1e-05f},
    {0.2835f, 0.107f, 0.0f},
    {0.2187f, 0.0816f, 0.0f},
    {0.1649f, 0.061f, 0.0f},
    {0.1212f, 0.04458f, 0.0f},
    {0.0874f, 0.032f, 0.0f},
    {0.0636f, 0.0232f, 0.0f},
    {0.04677f, 0.017f, 0.0f},
    {0.0329f, 0.01192f, 0.0f},
    {0.0227f, 0.00821f, 0.0f},
    {0.01584f, 0.005723f, 0.0f},
    {0.01135916f, 0.004102f, 0.0f},
    {0.008110916f, 0.002929f, 0.0f},
    {0.005790346f, 0.002091f, 0.0f},
    {0.004109457f, 0.001484f, 0.0f},
    {0.002899327f, 0.001047f, 0.0f},
    {0.00204919f, 0.00074f, 0.0f},
    {0.001439971f, 0.00052f, 0.0f},
    {0.0009999493f, 0.0003611f, 0.0f},
    {0.0006900786f, 0.0002492f, 0.0f},
    {0.0004760213f, 0.0001719f, 0.0f},
    {0.0003323011f, 0.00012f, 0.0f},
    {0.0002348261f, 8.48e-05f, 0.0f},
    {0.0001661505f, 6e-05f, 0.0f},
    {0.000117413f, 4.24e-05f, 0.0f},
    {8.307527e-05f, 3e-05f, 0.0f},
    {5.870652e-05f, 2.12e-05f, 0.0f},
    {4.150994e-05f, 1.499e-05f, 0.0f},
    {2.935326e-05f, 1.06e-05f, 0.0f},
    {2.067383e-05f, 7.4657e-06f, 0.0f},
    {1.455977e-05f, 5.2578e-06f, 0.0f},
    {1.025398e-05f, 3.7029e-06f, 0.0f},
};

// Both accessors hand out pointers into gSolar, so callers must not free them.
const float *solarSpectrum() { return gSolar.spectrum; }
const float *solarBins() { return gSolar.bins; }

// The step from 355 to 445 nm has no rows in between and is read as one straight ramp from 0 to
// 0.003, so 400 nm gives 0.0015.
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

// A narrow band with ramps 1 nm wide at both ends. On the 4 nm grid of attenuatedSpectrum only
// 762, 766 and 770 nm fall inside it.
float gasAbsorption(float lambda) {
  static const float nm[4] = {759, 760, 770, 771};
  static const float k[4] = {0.0f, 3.0f, 0.21f, 0.0f};
  return readAbsorption(nm, k, lambda);
}

// The last row only sets the slope up to 800 nm. At 800 itself the lookup already returns 0, not
// 0.036.
float waterAbsorption(float lambda) {
  static const float nm[13] = {689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800};
  static const float k[13] = {0.0f,  0.016f, 0.024f,   0.0125f,  1.0f,    0.87f, 0.061f,
                              0.001f, 0.00001f, 0.00001f, 0.0006f, 0.0175f, 0.036f};
  return readAbsorption(nm, k, lambda);
}

// Each row of factors sums to 1 within rounding, so X = Y = Z = 1 becomes a neutral (1, 1, 1).
// Strongly coloured input can give negative channels. Nothing is clamped here, so callers do it.
Color xyzToRgb(float X, float Y, float Z) {
  return Color(2.3706727f * X - 0.9000386f * Y - 0.4706343f * Z, -0.5138832f * X + 1.4253021f * Y + 0.0885812f * Z,
               0.0052981f * X - 0.0146949f * Y + 1.0093969f * Z);
}

}  // namespace SunSkyTables

// ---------------------------------------------------------------------------
// RegularSpectrum

float RegularSpectrum::value(float lambda) const {
  // Refuses NaN, an empty range and a null array. At least two samples are needed, as n - 1
  // intervals span the range.
  if (!(lambda >= minimum) || lambda >= maximum || n < 2 || !samples) return 0.0f;
  const float pos = (lambda - minimum) * float(n - 1) / (maximum - minimum);
  const float fi = std::floor(pos);
  // The division can round pos up to n - 1 just below the maximum. Returning 0 then keeps
  // samples[i + 1] inside the array.
  if (fi < 0.0f || fi > float(n - 2)) return 0.0f;
  const int i = int(fi);
  const float f = pos - fi;
  return (1.0f - f) * samples[i] + f * samples[i + 1];
}

// ---------------------------------------------------------------------------
// The model

float SunSkyModel::skyTurbidity(float turbidity) {
  // NaN fails the comparison and takes the minimum as well, so the sky fits get a usable number.
  if (!(turbidity >= kMinSkyTurbidity)) return kMinSkyTurbidity;
  return std::min(turbidity, kMaxSkyTurbidity);
}

// Takes the angle below the horizon in radians. At 3 degrees x is 0.5 and the result is 1 - 0.25 *
// 2 = 0.5; at 1.5 degrees it is about 0.84.
float SunSkyModel::twilightFalloff(float depth) {
  if (!(depth > 0.0f)) return 1.0f;
  if (depth >= kTwilightDepth) return 0.0f;
  const float x = depth / kTwilightDepth;
  return 1.0f - x * x * (3.0f - 2.0f * x);
}

// Derives everything the lookups and the sampler read, so it must run before them and again after
// any change to the record. The order inside matters: the sun's angle feeds the sky angle, that
// feeds the fits, and the disc size feeds the sun's colour.
void SunSkyModel::init(const SunInfo &record, int threadCount) {
  info = record;
  pool.setThreadCount(std::max(1, threadCount));

  // The frame around the sun.
  const Vector s = info.sunDir;
  w = s;
  // The helper vector is arbitrary and only has to differ in direction from the sun. When the two
  // are parallel the cross product vanishes, and the second helper takes over so that u and v
  // still span the disc.
  Vector a = cross(s, Vector(0.643782f, 0.98432f, 0.324632f));
  if (a.lengthSqr() < 1e-12f) a = cross(s, Vector(0.432902f, 0.43223f, 0.908953f));
  u = unitOrZero(a);
  v = unitOrZero(cross(s, u));
  photonCentre = info.position;

  // The cosine is the bare dot product, so sunDir and upDir have to be unit vectors.
  thetaS = std::acos(clampUnit(dot(s, info.upDir)));
  // The sky's fits hold for a sun on or above the horizon. Below it the sky
  // is the one of a sun on the horizon at the same azimuth, dimmed by the
  // twilight falloff.
  skySunDir = s;
  twilight = 1.0f;
  if (thetaS > float(kPi / 2.0)) {
    // Removing the part along upDir drops the sun onto the horizon plane and keeps its azimuth. A
    // squared length below 0.5 then tells a zero result from a normalised one.
    skySunDir = unitOrZero(s - info.upDir * dot(s, info.upDir));
    if (skySunDir.lengthSqr() < 0.5f) {
      // Straight down: any direction on the horizon will do.
      skySunDir = unitOrZero(cross(info.upDir, Vector(0.643782f, 0.98432f, 0.324632f)));
      if (skySunDir.lengthSqr() < 0.5f)
        skySunDir = unitOrZero(cross(info.upDir, Vector(0.432902f, 0.43223f, 0.908953f)));
    }
    twilight = twilightFalloff(thetaS - float(kPi / 2.0));
  }
  // Only the sky uses this limited angle. The sun's own colour is computed from the true thetaS
  // further down.
  skyThetaS = std::min(thetaS, float(kPi / 2.0));
  thetaS2 = skyThetaS * skyThetaS;
  thetaS3 = thetaS2 * skyThetaS;
  T = skyTurbidity(info.turbidity);
  T2 = T * T;
  // The first factor stays below 0.4445 for a positive T and the second is at most pi, so chi
  // stays under pi / 2 and the tangent is finite. With the sun on the horizon chi is 0, and for T
  // = 3 Yz becomes (2.4192 - 0.6465) * 1000, about 1773.
  chi = (0.44444445f - T / 120.0f) * (float(kPi) - 2.0f * skyThetaS);

  Yz = ((4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f) * 1000.0f;
  const float t = skyThetaS, t2 = thetaS2, t3 = thetaS3;
  xz = T2 * (0.00165f * t3 - 0.00374f * t2 + 0.00208f * t) +
       T * (-0.02902f * t3 + 0.06377f * t2 - 0.03202f * t + 0.00394f) +
       (0.11693f * t3 - 0.21196f * t2 + 0.06052f * t + 0.25885f);
  yz = T2 * (0.00275f * t3 - 0.0061f * t2 + 0.00316f * t) +
       T * (-0.04214f * t3 + 0.0897f * t2 - 0.04153f * t + 0.00515f) +
       (0.15346f * t3 - 0.26756f * t2 + 0.06669f * t + 0.26688f);

  // Each pair is a slope and an offset in T, and the outer order is Y, x, y, matching the zenith
  // array in skyColor. For T = 3 the first entry is 0.17872 * 3 - 1.46303 = -0.92687.
  const float coef[3][5][2] = {
      {{0.17872f, -1.46303f}, {-0.3554f, 0.42749f}, {-0.02266f, 5.32505f}, {0.12064f, -2.57705f}, {-0.06696f, 0.37027f}},
      {{-0.01925f, -0.25922f}, {-0.06651f, 0.00081f}, {-0.00041f, 0.21247f}, {-0.06409f, -0.89887f}, {-0.00325f, 0.04517f}},
      {{-0.01669f, -0.26078f}, {-0.09495f, 0.00921f}, {-0.00792f, 0.21023f}, {-0.04405f, -1.65369f}, {-0.01092f, 0.05291f}},
  };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 5; ++j) perez[k][j] = coef[k][j][0] * T + coef[k][j][1];
  // The distribution's value at the zenith, which every sky lookup divides by.
  const float cosThetaS = std::cos(skyThetaS);
  // The same formula as F in skyColor with c = 1 and gamma = skyThetaS. The ratio is therefore 1
  // straight up, and the lookup returns Yz, xz and yz there. The two must be changed together.
  for (int k = 0; k < 3; ++k) {
    const float *p = perez[k];
    perezZenith[k] =
        (1.0f + p[0] * std::exp(p[1])) * (1.0f + p[2] * std::exp(p[3] * skyThetaS) + p[4] * cosThetaS * cosThetaS);
  }

  const float radius = info.sizeMultiplier * kSunRadiusKm;
  const double omc = oneMinusCosRadius(radius);
  // Kept beside cosMax because the float cosine near 1 has lost most of its digits. The cone
  // sampling works from this value.
  oneMinusCosMax = float(omc);
  cosMax = float(1.0 - omc);
  // Gets the unclamped turbidity and the true sun angle, unlike the sky. It overwrites both
  // colours, so the intensity can only be applied afterwards.
  computeSunColor(thetaS, info.turbidity, info.ozone, radius, info.waterVapour);
  sunColor *= info.intensityMultiplier;
  discRadiance *= info.intensityMultiplier;
}

// Fills out, which must hold kBinCount floats, with the solar bins after their passage through the
// air. It returns false with zeros in the array when the sun is too low.
bool SunSkyModel::attenuatedSpectrum(float thetaS, float turbidity, float ozone, float waterVapour, float *out) {
  using namespace SunSkyTables;
  std::fill(out, out + kBinCount, 0.0f);
  // The limit is about 89.91 degrees, so direct sunlight ends just before the horizon while the
  // sky carries on into twilight. NaN is refused too.
  if (!(thetaS <= 1.5692255f)) return false;
  const float beta = 0.046083659f * turbidity - 0.045860261f;
  // The relative length of the path through the air: about 1 with the sun overhead and 1.99 at 60
  // degrees. The angle check above keeps the base of the power positive.
  const float m =
      1.0f / (std::cos(thetaS) + 0.15f * std::pow(93.885f - thetaS * float(180.0 / kPi), -1.253f));
  const float *bins = solarBins();
  for (int i = 0; i < kBinCount; ++i) {
    const float lambda = 350.0f + 4.0f * float(i);
    const float l = lambda / 1000.0f;
    // Short wavelengths lose far more: for m = 1 about 69% passes at 400 nm and 96% at 700 nm. A
    // longer path widens the gap, which reddens a low sun.
    const float tauR = std::exp(-0.008735f * m * std::pow(l, -4.08f));
    const float tauA = std::exp(-beta * m * std::pow(l, -1.3f));
    const float tauO = std::exp(-ozoneAbsorption(lambda) * m * ozone);
    const float kg = gasAbsorption(lambda);
    // Outside the gas band kg is 0 and the factor is exactly 1. The water term below behaves the
    // same way.
    const float tauG = std::exp(-1.41f * kg * m / std::pow(1.0f + 118.93f * kg * m, 0.45f));
    const float kwa = waterAbsorption(lambda);
    const float tauW =
        std::exp(-0.2385f * kwa * waterVapour * m / std::pow(1.0f + 20.07f * kwa * waterVapour * m, 0.45f));
    out[i] = bins[i] * tauR * tauA * tauO * tauG * tauW;
  }
  return true;
}

void SunSkyModel::computeSunColor(float theta, float turbidity, float ozone, float radiusKm, float waterVapour) {
  using namespace SunSkyTables;
  // Both are cleared first so that each early return leaves a black sun, not the colours of an
  // earlier call.
  sunColor = discRadiance = Color(0.0f);
  float samples[kBinCount];
  if (!attenuatedSpectrum(theta, turbidity, ozone, waterVapour, samples)) return;
  // The samples are spread evenly from 350 to kSpectrumEnd, so these bounds, kBinCount and the 4
  // nm step in attenuatedSpectrum have to be changed together.
  const RegularSpectrum spectrum(350.0f, kSpectrumEnd, kBinCount, samples);
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  for (int k = 0; k < kCmfCount; ++k) {
    const float s = spectrum.value(360.0f + 5.0f * float(k));
    X += s * kColorMatching[k][0];
    Y += s * kColorMatching[k][1];
    Z += s * kColorMatching[k][2];
  }
  // The width of the 5 nm step, which turns the sums into integrals over wavelength.
  X *= 5.0f;
  Y *= 5.0f;
  Z *= 5.0f;
  // A spectrum absorbed to nothing (or not a number) leaves the sun black.
  if (!(Y > 0.0f) || !std::isfinite(Y)) return;
  Color rgb = xyzToRgb(X / Y, 1.0f, Z / Y);
  // Negative channels are cut before the mean is taken, so the scaling below works on the colour
  // that is really stored.
  for (int c = 0; c < 3; ++c) rgb[c] = std::max(0.0f, rgb[c]);
  const float mean = (rgb.r + rgb.g + rgb.b) / 3.0f;
  if (!(mean > 0.0f)) return;
  // Dividing by the mean leaves only the hue, so the three channels average 683 * Y / (2 pi), with
  // 683 lumens per watt. The 2 pi is taken out here because the disc's solid angle is 2 pi * (1 -
  // cos).
  sunColor = rgb * (683.0f * Y / mean) / kTwoPiF;
  // A point sun (zero radius) has no disc to see.
  const double omc = oneMinusCosRadius(radiusKm);
  // Completes the division by the solid angle, giving the disc's radiance. At a size multiplier of
  // 1 that is about 92,000 times sunColor.
  if (omc > 0.0) discRadiance = sunColor / float(omc);
}

// Returns the sky in the unit direction d, plus the sun's disc weighted by q, the density with
// which the caller picked that direction.
Color SunSkyModel::skyColor(const Vector &d, float q) const {
  const Vector &up = info.upDir;
  const Vector &s = info.sunDir;
  // Directions at or below the horizon read as just above it, which keeps the division by c in the
  // exponent finite.
  const float c = std::max(0.001f, std::min(1.0f, dot(d, up)));
  // The glow is measured from the sky's sun, which rests on the horizon after sunset. The disc
  // test further down uses the true direction.
  const float cg = dot(d, skySunDir);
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
  // Rebuilds X and Z from the chromaticity x, y at unit luminance. Dividing by the mean then
  // leaves hue only, and the next step puts the brightness Y back.
  Color rgb = SunSkyTables::xyzToRgb(x / y, 1.0f, (1.0f - x - y) / y);
  const float mean = (rgb.r + rgb.g + rgb.b) / 3.0f;
  rgb = mean >= 1e-6f ? rgb / mean : Color(0.0f);
  Color result = rgb * (Y * twilight * info.intensityMultiplier);
  if (!info.sunHidden) {
    // For a disc this small the density is replaced by a huge number, so the weight is practically
    // 0 and the light is left to the sampler.
    const double pS = cosMax >= 0.999999f ? 1e18 : 1.0 / double(oneMinusCosMax);
    const double qq = double(q) * q;
    // The power heuristic with exponent 2. With pS about 92,000, a q of the same size gives 0.5,
    // while q = 100 gives about 1e-6. With q = 0 the disc is not added at all.
    const double weight = q >= 1e-12f ? qq / (pS * pS + qq) : 0.0;
    if (weight > 0.0 && dot(s, d) > cosMax) result += discRadiance * float(weight);
  }
  for (int k = 0; k < 3; ++k) result[k] = std::max(0.0f, result[k]);
  return result;
}

// The specular part is dropped only for GI rays, and there it stays when giReflectCaustics is on
// and giSecondSwitch is off.
int SunSkyModel::componentMask(const LumoContext &rc) {
  const ShadeSettings &s = getShadeSettings(rc);
  if ((rc.rayFlags & RAYFLAG_GI) && (!s.giReflectCaustics || s.giSecondSwitch)) return BRDF_COMPONENT_DIFFUSE;
  return BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;
}

// Spreads x evenly over the cosine, which spreads directions evenly over the disc's solid angle. x
// = 1 gives the centre w, x = 0 the rim, and r turns around the axis.
Vector SunSkyModel::coneDirection(float x, float r) const {
  // c = cosMax + (1 - cosMax) x, written so that it keeps its precision
  // near 1.
  const float oneMinusC = oneMinusCosMax * (1.0f - x);
  const float c = 1.0f - oneMinusC;
  // The sine from (1 - c) * (1 + c), again without subtracting two numbers close to 1.
  const float sn = std::sqrt(std::max(0.0f, oneMinusC * (2.0f - oneMinusC)));
  const float phi = kTwoPiF * r;
  return u * (sn * std::cos(phi)) + v * (sn * std::sin(phi)) + w * c;
}

// True only when the whole disc lies under the plane of n. With a sine of 0.00466, a centre at dot
// = -0.004 still shows part of the disc and returns false.
bool SunSkyModel::belowHorizon(const Vector &n) const {
  const float sinMax = std::sqrt(std::max(0.0f, oneMinusCosMax * (2.0f - oneMinusCosMax)));
  return -sinMax > dot(n, w);
}

// ---------------------------------------------------------------------------
// The pooled sampler

int SunLightSampler::getNumSamples(LumoContext &, int) { return model ? model->info.shadowSubdivs : 0; }

// Prepares one shading point: it must succeed before sample and combine, which use the origin and
// mask stored here. Null means this light adds nothing at the point.
LumoContext *SunLightSampler::init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &maskOut) {
  if (!model || !enabled || !brdf) return nullptr;
  const Vector n = getDiffuseNormal(rc);
  if (model->belowHorizon(n)) return nullptr;
  // sunColor already lacks a factor of 2 pi, so doubling it gives the irradiance over pi. combine
  // reports the same value, and the two must agree.
  Color light = model->sunColor * 2.0f;
  const Color weight = brdf->getLightMult(light);
  LumoContext *sub = rc.newSpawnContext(2, weight, RAYFLAG_SHADOW, model->w);
  if (!sub) return nullptr;
  setTraced(*sub, Color(0.0f), Color(0.0f));
  sequenceId = kSunSequence;
  mask = SunSkyModel::componentMask(rc);
  maskOut = mask;
  const float bias = model->info.shadowBias;
  // Depends on the shading point and the bias but not on the direction, so it is worked out once
  // and shared by the samples.
  origin = shadowRayOrigin(rc, n, bias);
  u = model->u;
  v = model->v;
  w = model->w;
  return sub;
}

int SunLightSampler::sample(LumoContext &rc, LumoContext &sub, float x) {
  // Cleared first so that combine does not read an occlusion left from an earlier sample.
  traced = 0;
  const float r = getDMCParam(sub, 1);
  const Vector dir = model->coneDirection(x, r);
  // belowHorizon lets a partly visible disc through, so single directions can still fall under the
  // surface and are tested here. Returning 0 means there is no ray to trace.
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
  // Tells combine that the sub context will hold a real occlusion result.
  traced = 1;
  return 1;
}

void SunLightSampler::combine(LumoContext &sub, LightSampleResult &out) {
  const Color E2 = model->sunColor * 2.0f;
  const Color o = traced ? getOcclusion(sub) : Color(0.0f);
  // Works per channel, so coloured shadows survive: an occlusion of 0.25 leaves 0.75 of the light.
  // Values above 1 give black, not negative light.
  for (int c = 0; c < 3; ++c) out.shadowed[c] = std::max(0.0f, 1.0f - o[c]) * E2[c];
  out.unshadowed = E2;
  out.density = model->coneDensity();
  out.mask = mask;
}

}  // namespace LmUtils
