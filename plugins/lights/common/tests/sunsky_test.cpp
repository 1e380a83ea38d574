// The daylight model of the sun and sky: its tables against their sources
// (the observer file of the colour-management data package, Planck's law),
// the sky against the clear-sky formulas computed here in double precision,
// the sun's colour against an integration of its spectrum at 1 nm.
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

constexpr const char *kObserverFile = "/usr/share/colord/cmf/CIE1964-10deg-XYZ.cmf";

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

// ---------------------------------------------------------------------------
// Tables

TEST(SunSkyTables, ColourMatchingIsTheTenDegreeObserverRounded) {
  const auto rows = readObserver();
  ASSERT_EQ(rows.size(), 3u) << "cannot read " << kObserverFile << " (package colord-data)";
  for (int k = 0; k < SunSkyTables::kCmfCount; ++k)
    for (int c = 0; c < 3; ++c) {
      ASSERT_GT(rows[size_t(c)].size(), size_t(k));
      const double rounded = std::round(rows[size_t(c)][size_t(k)] * 100.0) / 100.0;
      EXPECT_NEAR(SunSkyTables::kColorMatching[k][c], rounded, 1e-6) << (360 + 5 * k) << " nm, function " << c;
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
  // The bins hold five times every entry whose wavelength falls in them.
  double binned = 0.0, inRange = 0.0;
  for (int i = 0; i < SunSkyTables::kBinCount; ++i) binned += SunSkyTables::solarBins()[i];
  for (int i = 0; i < SunSkyTables::kSolarCount; ++i) {
    const double lambda = 1e7 / (60.0 + 20.0 * i);
    if (lambda >= 350.0 && lambda < 350.0 + 4.0 * SunSkyTables::kBinCount) inRange += 5.0 * s[i];
  }
  EXPECT_NEAR(binned, inRange, inRange * 1e-5);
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

TEST(SunSkyModelSun, ChromaticityMatchesTheObserverAtOneNanometre) {
  const auto rows = readObserver();
  ASSERT_EQ(rows.size(), 3u) << "cannot read " << kObserverFile;
  float samples[SunSkyTables::kBinCount];
  ASSERT_TRUE(SunSkyModel::attenuatedSpectrum(0.0f, 2.0f, 0.35f, 2.0f, samples));
  const RegularSpectrum spectrum(350.0f, 806.0f, SunSkyTables::kBinCount, samples);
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
