// The daylight model of the sun and sky: its tables against their sources
// (the observer file of the colour-management data package, Planck's law),
// the sky against the clear-sky formulas computed here in double precision
// and against the tables printed in the model's paper, the sky with the sun
// below the horizon, the sun's colour and luminance against an integration
// of its spectrum at 1 nm.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lights/sunsky.h"
#include "skyreference.h"

using namespace LmUtils;
using SkyReference::kPi;

namespace {

constexpr const char *kObserverFile = "/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf";

// The three rows of the observer file (x-bar, y-bar, z-bar from 360 nm in
// steps of 5 nm); empty when the file cannot be read.
std::vector<std::vector<double>> readObserver() {
  std::ifstream in(kObserverFile);
  std::vector<std::vector<double>> rows;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (line.rfind("BEGIN_DATA", 0) == 0 && line.find("FORMAT") == std::string::npos) {
      data = true;
      continue;
    }
    if (line.rfind("END_DATA", 0) == 0 && line.find("FORMAT") == std::string::npos) break;
    if (!data) continue;
    std::istringstream ss(line);
    std::vector<double> row;
    double v;
    while (ss >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

Vector sunAt(double zenith, double azimuth = 0.0) {
  return Vector(float(std::sin(zenith) * std::cos(azimuth)), float(std::sin(zenith) * std::sin(azimuth)),
                float(std::cos(zenith)));
}

SunInfo record(double zenith, float turbidity = 3.0f, double azimuth = 0.0) {
  SunInfo info;
  info.sunDir = sunAt(zenith, azimuth);
  info.turbidity = turbidity;
  return info;
}

double blueOverRed(const Color &c) { return double(c.b) / double(c.r); }

// The luminance of a sky colour: the model gives its colours the luminance
// as the mean of the channels.
double luminance(const Color &c) { return (double(c.r) + c.g + c.b) / 3.0; }

// A sun at `elevation` degrees above the horizon (negative: below).
SunInfo sunAtElevation(double elevation, float turbidity, double azimuth = 0.4) {
  return record((90.0 - elevation) * kPi / 180.0, turbidity, azimuth);
}

// Thirty fixed view directions: 24 over the upper hemisphere (eight
// azimuths at three heights), the zenith, and five at or below the horizon.
std::vector<Vector> thirtyDirections() {
  std::vector<Vector> out;
  for (double h : {5.0, 30.0, 65.0})
    for (int a = 0; a < 8; ++a) {
      const double e = h * kPi / 180.0, phi = a * kPi / 4.0 + 0.1;
      out.emplace_back(float(std::cos(e) * std::cos(phi)), float(std::cos(e) * std::sin(phi)), float(std::sin(e)));
    }
  out.emplace_back(0.0f, 0.0f, 1.0f);
  for (double phi : {0.0, 1.3, 2.6, 3.9, 5.2}) {
    const double e = -0.3 * phi * kPi / 180.0;
    out.emplace_back(float(std::cos(e) * std::cos(phi)), float(std::cos(e) * std::sin(phi)), float(std::sin(e)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tables

TEST(SunSkyTables, ColourMatchingIsTheTwoDegreeObserver) {
  const auto rows = readObserver();
  ASSERT_EQ(rows.size(), 3u) << "cannot read " << kObserverFile << " (package colord-data)";
  // 360 to 800 nm: the sampled spectrum ends at 802 nm.
  EXPECT_EQ(360 + 5 * (SunSkyTables::kCmfCount - 1), 800);
  for (int k = 0; k < SunSkyTables::kCmfCount; ++k)
    for (int c = 0; c < 3; ++c) {
      ASSERT_GT(rows[size_t(c)].size(), size_t(k));
      const double want = rows[size_t(c)][size_t(k)];
      EXPECT_NEAR(SunSkyTables::kColorMatching[k][c], want, 1e-6 * want + 1e-12)
          << (360 + 5 * k) << " nm, function " << c;
    }
}

TEST(SunSkyTables, SolarSpectrumIsTheSunsBlackBody) {
  const float *s = SunSkyTables::solarSpectrum();
  const float *peak = std::max_element(s, s + SunSkyTables::kSolarCount);
  EXPECT_NEAR(*peak, 0.0745, 0.0745 * 0.01);
  // Planck's law in wavelength form, turned into per-wavenumber values:
  // B_nu~ = B_lambda lambda^2, at a few grid points.
  const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23, T = 5778.0, omega = 6.794e-5;
  for (int i : {0, 100, 564, 1500, 2495}) {
    const double nu = 60.0 + 20.0 * i, lambda = 0.01 / nu;  // m
    const double bLambda = 2.0 * h * c * c / std::pow(lambda, 5) / (std::exp(h * c / (lambda * k * T)) - 1.0);
    const double perCm = bLambda * lambda * lambda * 100.0 * omega;
    EXPECT_NEAR(s[i], perCm, perCm * 1e-4) << "entry " << i;
  }
  // Each bin is the mean of Planck's law per nanometre over the 4 nm
  // centred on 350 + 4k nm, here by Simpson's rule on the wavelength form.
  // The bins read the per-wavenumber table linearly between entries 20
  // cm^-1 apart (at most 0.25 nm at 350 nm, 1.3 nm at 802 nm): over a
  // spacing h the linear reading is off by h^2/8 |f''| / f, below 1e-5 for
  // this spectrum; float storage adds 1e-7. 1e-4 leaves room for both.
  auto planckPerNm = [&](double nm) {
    const double lambda = nm * 1e-9;
    return 2.0 * h * c * c / std::pow(lambda, 5) / std::expm1(h * c / (lambda * k * T)) * omega * 1e-9;
  };
  for (int b : {0, 1, 30, 56, 90, SunSkyTables::kBinCount - 1}) {
    const double a = 348.0 + 4.0 * b, n = 64, step = 4.0 / n;
    double sum = planckPerNm(a) + planckPerNm(a + 4.0);
    for (int j = 1; j < n; ++j) sum += (j % 2 ? 4.0 : 2.0) * planckPerNm(a + j * step);
    const double mean = sum * step / 3.0 / 4.0;
    EXPECT_NEAR(SunSkyTables::solarBins()[b], mean, mean * 1e-4) << "bin " << b;
  }
}

TEST(SunSkyTables, SpectraAndAbsorptionReadLinearlyAndEndAtTheirEdges) {
  const float samples[3] = {1.0f, 3.0f, 7.0f};
  const RegularSpectrum sp(400.0f, 500.0f, 3, samples);
  struct Case {
    const char *what;
    float value, expected;
  } cases[] = {
      {"spectrum below", sp.value(399.9f), 0.0f},
      {"spectrum at minimum", sp.value(400.0f), 1.0f},
      {"spectrum quarter", sp.value(425.0f), 2.0f},
      {"spectrum three quarters", sp.value(475.0f), 5.0f},
      {"spectrum at maximum", sp.value(500.0f), 0.0f},
      {"ozone below", SunSkyTables::ozoneAbsorption(299.0f), 0.0f},
      {"ozone first", SunSkyTables::ozoneAbsorption(300.0f), 10.0f},
      {"ozone across the gap", SunSkyTables::ozoneAbsorption(400.0f), 0.0015f},
      {"ozone between", SunSkyTables::ozoneAbsorption(302.5f), 7.4f},
      {"ozone at last", SunSkyTables::ozoneAbsorption(790.0f), 0.0f},
      {"gas peak", SunSkyTables::gasAbsorption(760.0f), 3.0f},
      {"gas between", SunSkyTables::gasAbsorption(765.0f), 1.605f},
      {"gas at last", SunSkyTables::gasAbsorption(771.0f), 0.0f},
      {"water between", SunSkyTables::waterAbsorption(695.0f), 0.02f},
      {"water at last", SunSkyTables::waterAbsorption(800.0f), 0.0f},
      {"water below", SunSkyTables::waterAbsorption(600.0f), 0.0f},
  };
  for (const Case &c : cases) EXPECT_NEAR(c.value, c.expected, 1e-5f) << c.what;
}

// ---------------------------------------------------------------------------
// Sky

TEST(SunSkyModelSky, ZenithIsZenithLuminanceTimesZenithColour) {
  for (float T : {2.0f, 3.0f, 6.0f})
    for (double deg : {0.0, 30.0, 60.0}) {
      SCOPED_TRACE("T " + std::to_string(T) + ", sun at " + std::to_string(deg));
      SunSkyModel m;
      m.init(record(deg * kPi / 180.0, T), 1);
      const SkyReference::Sky ref(T, deg * kPi / 180.0);
      EXPECT_NEAR(m.Yz, ref.Yz, 1e-4 * ref.Yz);
      const SkyReference::Rgb want = SkyReference::Sky::colour(ref.Yz, ref.xz, ref.yz);
      // q = 0: no disc, not even with the sun at the zenith.
      const Color got = m.skyColor(Vector(0, 0, 1), 0.0f);
      EXPECT_NEAR(got.r, want.r, 1e-4 * ref.Yz);
      EXPECT_NEAR(got.g, want.g, 1e-4 * ref.Yz);
      EXPECT_NEAR(got.b, want.b, 1e-4 * ref.Yz);
    }
}

TEST(SunSkyModelSky, FollowsThePerezDistributionAndClampsBelowTheHorizon) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const double zenith = 50.0 * kPi / 180.0, azimuth = 0.7;
  SunSkyModel m;
  SunInfo info = record(zenith, 4.0f, azimuth);
  info.intensityMultiplier = 0.5f;
  m.init(info, 1);
  const SkyReference::Sky ref(4.0, zenith);
  for (int i = 0; i < 200; ++i) {
    // Uniform on the sphere: half the directions are below the horizon.
    const double z = 2.0 * U(rng) - 1.0, phi = 2.0 * kPi * U(rng), r = std::sqrt(1.0 - z * z);
    const Vector d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
    if (dot(d, info.sunDir) > 0.999f) continue;
    const SkyReference::Rgb want = ref.sky(d, info.sunDir, info.upDir);
    const Color got = m.skyColor(d, 1.0f);
    const double scale = 0.5 * std::max({want.r, want.g, want.b});
    EXPECT_NEAR(got.r, 0.5 * want.r, 2e-4 * scale) << "z " << z;
    EXPECT_NEAR(got.g, 0.5 * want.g, 2e-4 * scale) << "z " << z;
    EXPECT_NEAR(got.b, 0.5 * want.b, 2e-4 * scale) << "z " << z;
  }
}

// The tables of the model as printed in its paper: A. J. Preetham, P.
// Shirley, B. Smits, "A Practical Analytic Model for Daylight", SIGGRAPH 99,
// Appendix A.2 (the Perez coefficients of Y, x and y as linear functions of
// the turbidity, printed to four decimals; the zenith chromaticity matrices,
// printed to five decimals) and the zenith luminance fit of its Section 3
// (in kcd/m^2). The print's rounding differs from the model's own
// transcription (five decimals, the chromaticity entries in places one unit
// of the last decimal apart), so a mistyped coefficient shows, while the
// tolerances below follow from the print's rounding.
namespace published {

// Rows Y, x, y; columns A .. E; each (slope in T, constant).
const double kPerez[3][5][2] = {
    {{0.1787, -1.4630}, {-0.3554, 0.4275}, {-0.0227, 5.3251}, {0.1206, -2.5771}, {-0.0670, 0.3703}},
    {{-0.0193, -0.2592}, {-0.0665, 0.0008}, {-0.0004, 0.2125}, {-0.0641, -0.8989}, {-0.0033, 0.0452}},
    {{-0.0167, -0.2608}, {-0.0950, 0.0092}, {-0.0079, 0.2102}, {-0.0441, -1.6537}, {-0.0109, 0.0529}},
};
// x_z = (T^2, T, 1) M (theta^3, theta^2, theta, 1)^T, the same for y_z.
const double kChromaX[3][4] = {
    {0.00166, -0.00375, 0.00209, 0.0}, {-0.02903, 0.06377, -0.03202, 0.00394}, {0.11693, -0.21196, 0.06052, 0.25886}};
const double kChromaY[3][4] = {
    {0.00275, -0.00610, 0.00317, 0.0}, {-0.04214, 0.08970, -0.04153, 0.00516}, {0.15346, -0.26756, 0.06670, 0.26688}};

double zenithLuminance(double T, double thetaS) {
  const double chi = (4.0 / 9.0 - T / 120.0) * (kPi - 2.0 * thetaS);
  return ((4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192) * 1000.0;
}

double chromaticity(const double (&m)[3][4], double T, double t) {
  const double a[3] = {T * T, T, 1.0}, b[4] = {t * t * t, t * t, t, 1.0};
  double sum = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) sum += a[i] * m[i][j] * b[j];
  return sum;
}

// The Perez distribution of row k with the coefficients p.
double perez(const double (&p)[5], double cosTheta, double gamma) {
  return (1.0 + p[0] * std::exp(p[1] / cosTheta)) *
         (1.0 + p[2] * std::exp(p[3] * gamma) + p[4] * std::cos(gamma) * std::cos(gamma));
}

// The luminance along a view at zenith angle theta and angle gamma from the
// sun, for the luminance coefficients p.
double relativeLuminance(const double (&p)[5], double theta, double gamma, double thetaS) {
  return perez(p, std::cos(theta), gamma) / perez(p, 1.0, thetaS);
}

}  // namespace published

TEST(SunSkyModelSky, AgreesWithTheTablesPrintedInThePaper) {
  for (float T : {2.0f, 3.0f, 6.0f, 10.0f})
    for (double elevation : {5.0, 20.0, 45.0, 70.0}) {
      SCOPED_TRACE("T " + std::to_string(T) + ", sun at " + std::to_string(elevation));
      const double thetaS = (90.0 - elevation) * kPi / 180.0;
      const SunInfo info = sunAtElevation(elevation, T, 0.0);
      SunSkyModel m;
      m.init(info, 1);
      // Perez coefficients: printed to four decimals, each of slope and
      // constant within 5e-5.
      double p[3][5];
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 5; ++j) {
          p[k][j] = published::kPerez[k][j][0] * T + published::kPerez[k][j][1];
          EXPECT_NEAR(m.perez[k][j], p[k][j], 5e-5 * (T + 1.0) + 1e-6) << "row " << k << ", column " << j;
        }
      // The zenith luminance fit: its constants are printed as the model
      // uses them, so only float rounding (a few 1e-7 of the terms).
      const double Yz = published::zenithLuminance(T, thetaS);
      EXPECT_NEAR(m.Yz, Yz, 2e-5 * Yz);
      // Zenith chromaticity: entries within 1e-5 of the print, so within
      // 1e-5 times the sum of |T^a theta^b| over the matrix.
      const double t = double(m.thetaS);
      const double bound = 1e-5 * (T * T + T + 1.0) * (t * t * t + t * t + t + 1.0);
      EXPECT_NEAR(m.xz, published::chromaticity(published::kChromaX, T, t), bound);
      EXPECT_NEAR(m.yz, published::chromaticity(published::kChromaY, T, t), bound);
      // The luminance across the sky: Yz times the relative luminance of the
      // printed coefficients. The tolerance is what the coefficients' print
      // rounding (5e-5 (T + 1) each) can move it by: the sum over the five
      // of the change that rounding step makes, plus float rounding.
      std::mt19937 rng(int(T * 100 + elevation));
      std::uniform_real_distribution<double> U(0.0, 1.0);
      for (int i = 0; i < 12; ++i) {
        const double z = 0.05 + 0.95 * U(rng), phi = 2.0 * kPi * U(rng), r = std::sqrt(1.0 - z * z);
        const Vector d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
        const double cg = std::max(-1.0, std::min(1.0, double(dot(d, info.sunDir))));
        if (cg > 0.9999) continue;
        const double theta = std::acos(double(d.z)), gamma = std::acos(cg);
        const double want = Yz * published::relativeLuminance(p[0], theta, gamma, thetaS);
        double spread = 0.0;
        for (int j = 0; j < 5; ++j) {
          double q[5] = {p[0][0], p[0][1], p[0][2], p[0][3], p[0][4]};
          q[j] += 5e-5 * (T + 1.0);
          spread += std::fabs(Yz * published::relativeLuminance(q, theta, gamma, thetaS) - want);
        }
        EXPECT_NEAR(luminance(m.skyColor(d, 0.0f)), want, spread + 1e-4 * want) << "view " << i;
      }
    }
}

TEST(SunSkyModelSky, SunBelowTheHorizonFadesTheHorizonSkyToBlack) {
  const std::vector<Vector> views = thirtyDirections();
  ASSERT_EQ(views.size(), 30u);
  for (float T : {2.0f, 3.0f, 6.0f, 10.0f, 15.0f, 20.0f}) {
    SCOPED_TRACE("T " + std::to_string(T));
    SunSkyModel horizon;
    horizon.init(sunAtElevation(0.0, T), 1);
    // The day sky the night must stay under: the sky of the sun on the
    // horizon and of the sun 10 degrees up, whichever is brighter.
    SunSkyModel day;
    day.init(sunAtElevation(10.0, T), 1);
    for (int step = 0; step <= 40; ++step) {
      const double elevation = -0.25 * step;
      SunSkyModel m;
      m.init(sunAtElevation(elevation, T), 1);
      // The falloff: 1 at the horizon, 1/2 at 3 degrees down, 0 from 6 on.
      const double x = std::min(1.0, -elevation / 6.0);
      const double fade = 1.0 - x * x * (3.0 - 2.0 * x);
      for (size_t i = 0; i < views.size(); ++i) {
        const double L = luminance(m.skyColor(views[i], 1.0f));
        const double top =
            std::max(luminance(horizon.skyColor(views[i], 1.0f)), luminance(day.skyColor(views[i], 1.0f)));
        ASSERT_TRUE(std::isfinite(L)) << elevation << " view " << i;
        EXPECT_GE(L, 0.0) << elevation << " view " << i;
        EXPECT_LE(L, top * (1.0 + 1e-5)) << elevation << " view " << i;
        EXPECT_NEAR(L, fade * luminance(horizon.skyColor(views[i], 1.0f)), 1e-4 * top + 1e-6)
            << elevation << " view " << i;
        for (int c = 0; c < 3; ++c) EXPECT_GE(m.skyColor(views[i], 1.0f)[c], 0.0f);
      }
    }
  }
  // Continuous across the horizon: from a thousandth of a degree above to
  // one below the sky changes no more than the day sky does over the same
  // 0.002 degrees just above (it is steep there: the zenith luminance's
  // tan(chi) term); a step at the horizon would not shrink with the span.
  for (float T : {2.0f, 6.0f, 10.0f}) {
    SunSkyModel above, higher, below;
    above.init(sunAtElevation(0.001, T), 1);
    higher.init(sunAtElevation(0.003, T), 1);
    below.init(sunAtElevation(-0.001, T), 1);
    for (size_t i = 0; i < views.size(); ++i) {
      const double a = luminance(above.skyColor(views[i], 1.0f)), b = luminance(below.skyColor(views[i], 1.0f));
      const double dayStep = std::fabs(luminance(higher.skyColor(views[i], 1.0f)) - a);
      EXPECT_NEAR(b, a, 1.5 * dayStep + 1e-5 * a) << "T " << T << " view " << i;
    }
  }
  // The sun straight down: black, not a bright blue sky.
  SunSkyModel down;
  SunInfo info = record(kPi, 2.0f);
  down.init(info, 1);
  for (const Vector &d : views) EXPECT_EQ(luminance(down.skyColor(d, 1e18f)), 0.0);
}

TEST(SunSkyModelSky, TurbidityBeyondTheFitsTakesTheNearerEnd) {
  const std::vector<Vector> views = thirtyDirections();
  struct Case {
    float turbidity, sameAs;
  } const cases[] = {{15.0f, 10.0f}, {20.0f, 10.0f}, {1.0f, 2.0f}, {0.0f, 2.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE("T " + std::to_string(c.turbidity));
    SunSkyModel m, ref;
    m.init(sunAtElevation(1.0, c.turbidity), 1);
    ref.init(sunAtElevation(1.0, c.sameAs), 1);
    EXPECT_EQ(m.T, c.sameAs);
    EXPECT_GT(m.Yz, 0.0f);
    for (size_t i = 0; i < 25; ++i) {  // the views above the horizon
      const double L = luminance(m.skyColor(views[i], 1.0f));
      EXPECT_GT(L, 0.0) << "view " << i;
      EXPECT_NEAR(L, luminance(ref.skyColor(views[i], 1.0f)), 1e-6 * L) << "view " << i;
    }
  }
  // The sun itself still takes the record's turbidity: hazier, dimmer.
  SunSkyModel ten, twenty;
  ten.init(sunAtElevation(30.0, 10.0f), 1);
  twenty.init(sunAtElevation(30.0, 20.0f), 1);
  EXPECT_LT(luminance(twenty.sunColor), 0.9 * luminance(ten.sunColor));
}

TEST(SunSkyModelSky, SymmetricAboutTheSunsVerticalPlane) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const double azimuth = 2.1;
  SunSkyModel m;
  m.init(record(35.0 * kPi / 180.0, 3.0f, azimuth), 1);
  // The plane holds the up direction and the sun; n is its normal.
  const Vector n(float(-std::sin(azimuth)), float(std::cos(azimuth)), 0.0f);
  for (int i = 0; i < 100; ++i) {
    const double z = U(rng), phi = 2.0 * kPi * U(rng), r = std::sqrt(1.0 - z * z);
    const Vector d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
    const Vector mirrored = d - n * (2.0f * dot(d, n));
    const Color a = m.skyColor(d, 1e18f), b = m.skyColor(mirrored, 1e18f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-4f * std::max(a[c], 1.0f)) << "pair " << i;
  }
}

TEST(SunSkyModelSky, DiscOnlyForVisibleSunAndSampledRays) {
  SunSkyModel m;
  struct Case {
    const char *what;
    int hidden;
    float q;
    double weight;  // of the disc
  } cases[] = {
      {"camera ray", 0, 1e18f, 1.0},
      {"diffuse ray", 0, 2.0f, -1.0},  // q^2 / (pS^2 + q^2)
      {"q below 1e-12", 0, 1e-13f, 0.0},
      {"hidden sun", 1, 1e18f, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SunInfo info = record(0.4);
    info.sunHidden = c.hidden;
    m.init(info, 1);
    const Color sky = m.skyColor(info.sunDir, 0.0f);
    const Color withDisc = m.skyColor(info.sunDir, c.q);
    double w = c.weight;
    if (w < 0.0) {
      const double pS = 1.0 / m.oneMinusCosMax;
      w = double(c.q) * c.q / (pS * pS + double(c.q) * c.q);
    }
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(withDisc[k] - sky[k], w * m.discRadiance[k], 1e-5 * m.discRadiance[k] + 1e-3 * sky[k]);
    // Just outside the disc nothing is added.
    const Vector beside = normalize(info.sunDir + m.u * 0.01f);
    EXPECT_NEAR(m.skyColor(beside, c.q).r, m.skyColor(beside, 0.0f).r, 1e-6f);
  }
}

// ---------------------------------------------------------------------------
// Sun

TEST(SunSkyModelSun, DiscIsTheConeOfTheSunsSize) {
  for (float size : {1.0f, 2.0f, 10.0f}) {
    SunInfo info = record(0.3);
    info.sizeMultiplier = size;
    SunSkyModel m;
    m.init(info, 1);
    const double alpha = std::asin(size * 695000.0 / 149140000.0);
    const double omc = 1.0 - std::cos(alpha);
    EXPECT_NEAR(m.oneMinusCosMax, omc, omc * 1e-5) << size;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.discRadiance[c] * omc, m.sunColor[c], m.sunColor[c] * 1e-4);
    // Cone directions stay inside the cone; x = 0 is its rim, x = 1 its axis.
    for (float x : {0.0f, 0.25f, 0.999f})
      for (float r : {0.0f, 0.3f, 0.8f}) {
        const Vector d = m.coneDirection(x, r);
        EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(1.0 - dot(d, m.w), omc * (1.0 - x), omc * 0.02) << size << " " << x << " " << r;
      }
    // The frame is orthonormal around the sun.
    EXPECT_NEAR(dot(m.u, m.v), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(m.u, m.w), 0.0f, 1e-6f);
    EXPECT_NEAR(m.u.length() * m.v.length(), 1.0f, 1e-6f);
  }
  // E does not depend on the size.
  SunSkyModel a, b;
  SunInfo info = record(0.3);
  a.init(info, 1);
  info.sizeMultiplier = 2.0f;
  b.init(info, 1);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(a.sunColor[c], b.sunColor[c]);
}

TEST(SunSkyModelSun, BlackAtTheHorizonAndRedderThroughMoreAir) {
  SunSkyModel m;
  m.init(record(1.5693), 1);
  EXPECT_EQ(m.sunColor.r + m.sunColor.g + m.sunColor.b, 0.0f);
  EXPECT_EQ(m.discRadiance.r + m.discRadiance.g + m.discRadiance.b, 0.0f);
  // The sky is still there.
  EXPECT_GT(m.skyColor(Vector(0, 0, 1), 1.0f).g, 0.0f);

  auto colourOf = [](double zenith, float T) {
    SunSkyModel s;
    s.init(record(zenith, T), 1);
    return s.sunColor;
  };
  EXPECT_LT(blueOverRed(colourOf(0.0, 10.0f)), blueOverRed(colourOf(0.0, 2.0f)));
  EXPECT_LT(blueOverRed(colourOf(80.0 * kPi / 180.0, 3.0f)), blueOverRed(colourOf(0.0, 3.0f)));
  // The intensity multiplier scales sun and sky alike.
  SunInfo info = record(0.5);
  SunSkyModel one, three;
  one.init(info, 1);
  info.intensityMultiplier = 3.0f;
  three.init(info, 1);
  EXPECT_NEAR(three.sunColor.g, 3.0f * one.sunColor.g, 1e-5f * three.sunColor.g);
  const float skyOne = one.skyColor(Vector(0, 0.6f, 0.8f), 1.0f).b;
  EXPECT_NEAR(three.skyColor(Vector(0, 0.6f, 0.8f), 1.0f).b, 3.0f * skyOne, 1e-5f * skyOne);
}

// The sun's luminance against the paper's sun (Preetham, Shirley, Smits,
// "A Practical Analytic Model for Daylight", SIGGRAPH 99, Appendix A.1): the
// extraterrestrial spectrum (here Planck's law of the 5778 K sun over its
// solid angle, in the wavelength form) times the transmittances of Rayleigh
// scattering, aerosols (Angstrom's law with alpha 1.3 and beta from the
// turbidity), ozone, mixed gases and water vapour along the relative air
// mass of the sun's zenith angle, integrated at 1 nm against the CIE 1931
// 2-degree observer of the observer file, times 683 lm/W, over the disc's
// solid angle. The absorption coefficients are the model's tables, which
// SpectraAndAbsorptionReadLinearlyAndEndAtTheirEdges checks on their own.
// The model samples the spectrum every 4 nm and sums against its observer
// table every 5 nm; both are smooth enough here to stay well within 1 %.
TEST(SunSkyModelSun, LuminanceMatchesThePapersSunWithTheTwoDegreeObserver) {
  const auto rows = readObserver();
  ASSERT_EQ(rows.size(), 3u) << "cannot read " << kObserverFile;
  const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23, Ts = 5778.0, omega = 6.794e-5;
  const double ozone = 0.35, water = 2.0;
  for (float T : {2.0f, 3.0f, 6.0f})
    for (double elevation : {10.0, 30.0, 60.0}) {
      SCOPED_TRACE("T " + std::to_string(T) + ", sun at " + std::to_string(elevation));
      const double theta = (90.0 - elevation) * kPi / 180.0;
      const double m = 1.0 / (std::cos(theta) + 0.15 * std::pow(93.885 - (90.0 - elevation), -1.253));
      const double beta = 0.04608365822050 * T - 0.04586025928522;
      double X = 0.0, Y = 0.0, Z = 0.0;
      for (int nm = 360; nm <= 830; ++nm) {
        const double lambda = nm * 1e-9, l = nm / 1000.0;
        const double sun = 2.0 * h * c * c / std::pow(lambda, 5) / std::expm1(h * c / (lambda * k * Ts)) * omega * 1e-9;
        const double ko = SunSkyTables::ozoneAbsorption(float(nm));
        const double kg = SunSkyTables::gasAbsorption(float(nm));
        const double kw = SunSkyTables::waterAbsorption(float(nm));
        const double tau = std::exp(-0.008735 * m * std::pow(l, -4.08)) * std::exp(-beta * m * std::pow(l, -1.3)) *
                           std::exp(-ko * ozone * m) *
                           std::exp(-1.41 * kg * m / std::pow(1.0 + 118.93 * kg * m, 0.45)) *
                           std::exp(-0.2385 * kw * water * m / std::pow(1.0 + 20.07 * kw * water * m, 0.45));
        const size_t i = size_t((nm - 360) / 5);
        const double f = (nm - 360 - 5.0 * double(i)) / 5.0;
        double cmf[3];
        for (int ch = 0; ch < 3; ++ch) {
          const std::vector<double> &row = rows[size_t(ch)];
          cmf[ch] = i + 1 < row.size() ? (1.0 - f) * row[i] + f * row[i + 1] : row[i];
        }
        X += sun * tau * cmf[0];
        Y += sun * tau * cmf[1];
        Z += sun * tau * cmf[2];
      }
      const double omc = 1.0 - std::cos(std::asin(695000.0 / 149140000.0));
      const double want = 683.0 * Y / (2.0 * kPi * omc);  // cd/m^2
      SunSkyModel model;
      model.init(sunAtElevation(elevation, T), 1);
      EXPECT_NEAR(luminance(model.discRadiance), want, 0.01 * want);
      // And the colour: the chromaticity of the model's sun.
      double Xm, Ym, Zm;
      SkyReference::rgbToXyz(model.sunColor.r, model.sunColor.g, model.sunColor.b, Xm, Ym, Zm);
      EXPECT_NEAR(Xm / (Xm + Ym + Zm), X / (X + Y + Z), 2e-3);
      EXPECT_NEAR(Ym / (Xm + Ym + Zm), Y / (X + Y + Z), 2e-3);
    }
}

TEST(SunSkyModelSun, ChromaticityMatchesTheObserverAtOneNanometre) {
  const auto rows = readObserver();
  ASSERT_EQ(rows.size(), 3u) << "cannot read " << kObserverFile;
  float samples[SunSkyTables::kBinCount];
  ASSERT_TRUE(SunSkyModel::attenuatedSpectrum(0.0f, 2.0f, 0.35f, 2.0f, samples));
  const RegularSpectrum spectrum(350.0f, SunSkyTables::kSpectrumEnd, SunSkyTables::kBinCount, samples);
  // The file's functions read linearly between its 5 nm rows.
  double X = 0.0, Y = 0.0, Z = 0.0;
  for (int nm = 360; nm <= 830; ++nm) {
    const size_t i = size_t((nm - 360) / 5);
    const double f = (nm - 360 - 5.0 * i) / 5.0;
    double cmf[3];
    for (int c = 0; c < 3; ++c)
      cmf[c] = i + 1 < rows[size_t(c)].size() ? (1 - f) * rows[size_t(c)][i] + f * rows[size_t(c)][i + 1]
                                               : rows[size_t(c)][i];
    const double s = spectrum.value(float(nm));
    X += s * cmf[0];
    Y += s * cmf[1];
    Z += s * cmf[2];
  }
  SunSkyModel m;
  m.init(record(0.0, 2.0f), 1);
  double Xm, Ym, Zm;
  SkyReference::rgbToXyz(m.sunColor.r, m.sunColor.g, m.sunColor.b, Xm, Ym, Zm);
  const double sum = X + Y + Z, sumM = Xm + Ym + Zm;
  EXPECT_NEAR(Xm / sumM, X / sum, 0.01);
  EXPECT_NEAR(Ym / sumM, Y / sum, 0.01);
  // A warm white: x and y near those of a daylight sun.
  EXPECT_GT(X / sum, 0.30);
  EXPECT_LT(X / sum, 0.36);
}

}  // namespace
