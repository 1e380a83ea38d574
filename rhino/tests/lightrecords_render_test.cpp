// Host lights rendered through the host program and the plug-in, each
// against a value worked out here: a sphere light's pool of light on the
// floor centred under its host light, a plain linear light that lights a
// millimetre document as it lights the same scene in metres, and an IES
// downlight whose floor shows all of its beam (the light's candela values
// under the inverse-square and cosine laws) and doubles with its power.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "floorrender_support.h"
#include "lightrecord_support.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace fs = std::filesystem;
using namespace LumoForRhino;

namespace {

using namespace floorrender;

using lightrecord::UserData;

// The grey value of every pixel (the mean of its channels).
using Image = std::vector<double>;

class LightRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lightrecords_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Renders the document and reads the image back (the mean of each
  // pixel's channels).
  bool Render(const std::string &document, Image &image, std::string &log,
              const std::vector<std::string> &extra = {}, const std::string &launcher = std::string(),
              int width = kWidth, int height = kHeight) {
    std::vector<Image> images;
    if (!RenderAll({{document, extra}}, images, log, launcher, width, height)) return false;
    image = std::move(images[0]);
    return true;
  }
  // The jobs in one run of the host, each image as above.
  bool RenderAll(const std::vector<Job> &jobs, std::vector<Image> &images, std::string &log,
                 const std::string &launcher = std::string(), int width = kWidth, int height = kHeight) {
    std::vector<std::vector<float>> rgbs;
    if (!floorrender::RenderAll(dir, jobs, width, height, rgbs, log, launcher)) return false;
    images.assign(rgbs.size(), {});
    for (size_t k = 0; k < rgbs.size(); ++k)
      for (size_t i = 0; i + 2 < rgbs[k].size(); i += 3)
        images[k].push_back((double(rgbs[k][i]) + rgbs[k][i + 1] + rgbs[k][i + 2]) / 3.0);
    return true;
  }

  fs::path dir;
};

// ---------------------------------------------------------------------------
// Sphere light

// A small sphere light (radius 0.1, hidden from the camera, no cut-off) on a
// host point light: the intensity-weighted centre of its pool of light on the floor
// lies where that of the floor's irradiance under a light at the host
// light's place lies (E ~ h / d^3, summed over the same pixels), within a
// pixel, wherever the host light stands.
TEST_F(LightRecords, SpherePoolFollowsItsHostLight) {
  LumoForRhinoSphereLight record;
  record.radius = 0.1f;
  record.intensity = 100.0f;
  record.invisible = true;
  record.cutoffThreshold = 0.0f;
  const std::string data = UserData(record, "LumoForRhinoSphereLight");
  const View view{10, 50};
  const double pixel = 2 * view.eye * 12.0 / view.lens / kHeight;
  const V3 places[] = {{0, 0, 2}, {2, 1, 2}, {-1.5, -0.8, 1.5}};
  std::vector<Job> jobs;
  for (const V3 &at : places) jobs.push_back({Document("meters", R"("style": "point", "location": )" + Vec(at) + ", " + data, view), {}});
  std::vector<Image> images;
  std::string log;
  ASSERT_TRUE(RenderAll(jobs, images, log)) << log;
  for (size_t k = 0; k < std::size(places); ++k) {
    const V3 &at = places[k];
    SCOPED_TRACE(Vec(at));
    const Image &image = images[k];
    double sum = 0, sx = 0, sy = 0, esum = 0, ex = 0, ey = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const V3 p = FloorPoint(view, x, y);
        const double v = image[size_t(y * kWidth + x)];
        sum += v, sx += v * p.x, sy += v * p.y;
        const double d = length(at - p), e = at.z / (d * d * d);
        esum += e, ex += e * p.x, ey += e * p.y;
      }
    ASSERT_GT(sum, 0.0) << log;
    EXPECT_NEAR(sx / sum, ex / esum, pixel);
    EXPECT_NEAR(sy / sum, ey / esum, pixel);
  }
}

// ---------------------------------------------------------------------------
// Linear light

// A plain host linear light in a metre document and in the same scene drawn
// in millimetres (every length times 1000) gives the same image; in metres
// the floor shows the irradiance of a strip 1 m wide of radiance 900 times
// its colour (Lambert's polygon formula), where the camera sees the floor
// past the strip.
TEST_F(LightRecords, LinearLightIsAlikeInMetresAndMillimetres) {
  const V3 location{-1, -0.6, 1.5}, along{2, 0, 0};
  auto light = [&](double s) {
    return std::string(R"("style": "linear", "location": )") + Vec(location, s) + R"(, "length": )" + Vec(along, s) +
           R"(, "direction": [0, 0, -1])";
  };
  const View view;
  std::vector<Image> images;
  std::string log;
  ASSERT_TRUE(RenderAll({{Document("meters", light(1), view), {}}, {Document("millimeters", light(1000), view, 1000), {}}},
                        images, log))
      << log;
  const Image &metres = images[0], &millimetres = images[1];

  // The strip: from the location along the length and across the unit
  // vector of (1, 1, 1) made square to it, lit on the side its normal
  // faces.
  const V3 x = unit(along), y = unit(V3{0.5, 0.5, 0.5} - dot(V3{0.5, 0.5, 0.5}, x) * x);
  const std::vector<V3> corners = {location, location + along, location + along + y, location + y};
  auto hidden = [&](const V3 &p) {
    // The segment from the eye to p crosses the strip's plane inside it.
    const V3 eye{0, 0, view.eye}, n = cross(x, y), d = p - eye;
    const double t = dot(location - eye, n) / dot(d, n);
    const V3 q = eye + t * d - location;
    return t > 0 && t < 1 && dot(q, x) > -0.1 && dot(q, x) < 2.1 && dot(q, y) > -0.1 && dot(q, y) < 1.1;
  };
  const V3 normal = unit(cross(y, x));
  double sumM = 0, sumMM = 0;
  int checked = 0;
  for (int py = 1; py < kHeight - 1; ++py)
    for (int px = 1; px < kWidth - 1; ++px) {
      const size_t i = size_t(py * kWidth + px);
      sumM += metres[i], sumMM += millimetres[i];
      const V3 p = FloorPoint(view, px, py);
      if (hidden(p) || dot(p - location, normal) < 0.05) continue;
      const double expected = 900.0 * polygonIrradiance(corners, p) * kRho / kPi;
      EXPECT_NEAR(metres[i], expected, 0.05 * expected) << "pixel " << px << ", " << py;
      ++checked;
    }
  EXPECT_GE(checked, 40);
  ASSERT_GT(sumM, 0.0);
  EXPECT_NEAR(sumMM / sumM, 1.0, 0.01);
  for (size_t i = 0; i < metres.size(); ++i) EXPECT_NEAR(millimetres[i], metres[i], 0.03 * metres[i] + 1e-3) << i;
}

// ---------------------------------------------------------------------------
// IES light

// A downlight's web: I(v) = 269 cos^2 v candela below the horizon, none
// above, every degree of the vertical angle.
constexpr double kNadir = 269.0;
double Candela(double v) { return v < kPi / 2 ? kNadir * std::cos(v) * std::cos(v) : 0.0; }
std::string DownlightWeb() {
  std::string text = "IESNA:LM-63-2002\n[TEST] I(v) = 269 cos^2 v downwards\nTILT=NONE\n1 -1 1 181 1 1 2 0 0 0\n1 1 10\n";
  for (int v = 0; v <= 180; ++v) text += std::to_string(v) + (v % 10 == 9 ? "\n" : " ");
  text += "\n0\n";
  char b[32];
  for (int v = 0; v <= 180; ++v) {
    std::snprintf(b, sizeof b, "%.6f%s", Candela(v * kPi / 180), v % 8 == 7 ? "\n" : " ");
    text += b;
  }
  return text + "\n";
}

// An IES light 2 m above the floor, pointing down or tilted by 45 degrees,
// seen from 8 m with a 20 mm lens (the floor out to 72 degrees from the
// nadir), with the record's default cut-off: the image holds the floor's
// irradiance E = I(v) cos(t) / d^2 times the scene's photometric scale
// (0.001 per lux) over its whole beam, at the host's default exposure and at
// one that shows the beam's middle near white (a dark multiplier of 40), and
// twice the power gives twice the image; through the physical camera at the
// host's defaults the image is the default camera's times one exposure.
TEST_F(LightRecords, IESDownlightKeepsItsBeamAndScalesWithItsPower) {
  const fs::path web = dir / "downlight.ies";
  std::ofstream(web) << DownlightWeb();
  const View view{8, 20};
  const V3 lamp{0, 0, 2};
  struct Case {
    const char *name;
    V3 direction;
    float power;
    double exposure;  // the colour mapping's multiplier
  } const cases[] = {
      {"down", {0, 0, -1}, 1, 1},
      {"down, twice the power", {0, 0, -1}, 2, 1},
      {"tilted", {1, 0, -1}, 1, 1},
      {"down, exposed", {0, 0, -1}, 1, 40},
  };
  // The cases and the physical camera's render below in one run of the host.
  std::vector<Job> jobs;
  for (const Case &c : cases) {
    LumoForRhinoIESLight record;
    record.ies_file = web.wstring();
    record.power = c.power;
    const std::string light = R"("style": "spot", "location": )" + Vec(lamp) + R"(, "direction": )" +
                              Vec(c.direction) + ", " + UserData(record, "LumoForRhinoIESLight");
    char mapping[64];
    std::snprintf(mapping, sizeof mapping, "ScriptCall SetColorMappingLinear %g %g", c.exposure, c.exposure);
    jobs.push_back({Document("meters", light, view), {mapping}});
  }
  {
    LumoForRhinoIESLight record;
    record.ies_file = web.wstring();
    const std::string light =
        R"("style": "spot", "location": )" + Vec(lamp) + R"(, "direction": [0, 0, -1], )" +
        UserData(record, "LumoForRhinoIESLight");
    jobs.push_back({Document("meters", light, view),
                    {"ScriptCall SetPhysicalCameraOn true", "ScriptCall SetPhysicalCameraVignettingOn 0"}});
  }
  std::vector<Image> images;
  std::string log;
  ASSERT_TRUE(RenderAll(jobs, images, log)) << log;

  Image first;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.name);
    const Image &image = images[k];

    const V3 axis = unit(c.direction);
    auto irradiance = [&](const V3 &p) {
      const V3 toFloor = p - lamp;
      const double d = length(toFloor);
      return Candela(std::acos(std::clamp(dot(unit(toFloor), axis), -1.0, 1.0))) * (lamp.z / d) / (d * d);
    };
    const double pixel = 2 * view.eye * 12.0 / view.lens / kHeight;
    Image expected;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The pixel's mean over an 8 by 8 grid of its area.
        const V3 centre = FloorPoint(view, x, y);
        double E = 0;
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j)
            E += irradiance(centre + pixel * V3{(i + 0.5) / 8 - 0.5, (j + 0.5) / 8 - 0.5, 0}) / 64;
        expected.push_back(c.exposure * c.power * 0.001 * E * kRho / kPi);
      }
    const double peak = *std::max_element(expected.begin(), expected.end());
    double sum = 0, expectedSum = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y * kWidth + x);
        // Pixels away from the image border (the filter reaches one pixel),
        // each within the noise of four camera samples over a pixel whose
        // light changes by a fifth across it (more along the beam's edge).
        if (x > 0 && y > 0 && x < kWidth - 1 && y < kHeight - 1) {
          EXPECT_NEAR(image[i], expected[i], 0.15 * expected[i] + 0.03 * peak) << "pixel " << x << ", " << y;
        }
        sum += image[i], expectedSum += expected[i];
      }
    // All of the beam's light that the floor in view receives, and no more.
    EXPECT_GE(sum / expectedSum, 0.99);
    EXPECT_LE(sum / expectedSum, 1.01);
    if (c.power == 1 && c.exposure == 1 && c.direction.x == 0) first = image;
    if (c.power == 2) {
      ASSERT_EQ(first.size(), image.size());
      double a = 0, b = 0;
      for (size_t i = 0; i < image.size(); ++i) a += first[i], b += image[i];
      EXPECT_NEAR(b / a, 2.0, 1e-3);
    }
  }

  // Through the physical camera at the host's defaults (without
  // vignetting) the floor shows the same beam times the camera's exposure:
  // one factor for every pixel that the beam lights.
  {
    SCOPED_TRACE("physical camera");
    const Image &image = images.back();
    ASSERT_EQ(first.size(), image.size());
    double a = 0, b = 0;
    for (size_t i = 0; i < image.size(); ++i) a += first[i], b += image[i];
    ASSERT_GT(b, 0.0);
    const double exposure = b / a;
    const double peak = *std::max_element(first.begin(), first.end());
    for (int y = 1; y < kHeight - 1; ++y)
      for (int x = 1; x < kWidth - 1; ++x) {
        const size_t i = size_t(y * kWidth + x);
        EXPECT_NEAR(image[i], exposure * first[i], exposure * (0.1 * first[i] + 0.02 * peak))
            << "pixel " << x << ", " << y;
      }
  }
}

// The same downlight with its profile in a folder named with letters outside
// ASCII, a blank and an emoji, rendered under the plain C locale and under a
// UTF-8 one: the record keeps the name as the user chose it, and the light
// reads its profile (the floor is lit as from the file in a plain folder).
TEST_F(LightRecords, IESProfileInAFolderNamedOutsideAsciiIsReadUnderEveryLocale) {
  const fs::path plain = dir / "downlight.ies";
  std::ofstream(plain) << DownlightWeb();
  const std::string name = "\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  const fs::path folder = dir / name;
  fs::create_directories(folder);
  const fs::path web = folder / ("web" + name + ".ies");
  fs::copy_file(plain, web);
  const View view{8, 20};
  auto document = [&](const std::string &file) {
    LumoForRhinoIESLight record;
    record.ies_file = RhinoHost::FromUtf8(file);
    return Document("meters",
                    R"("style": "spot", "location": [0, 0, 2], "direction": [0, 0, -1], )" +
                        UserData(record, "LumoForRhinoIESLight"),
                    view);
  };
  // The profile from the plain folder renders in the first locale's run.
  Image expected;
  double expectedSum = 0;
  for (const char *locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::vector<Job> jobs;
    if (expected.empty()) jobs.push_back({document(plain.string()), {}});
    jobs.push_back({document(web.string()), {}});
    std::vector<Image> images;
    std::string log;
    ASSERT_TRUE(RenderAll(jobs, images, log, std::string("env LANG=") + locale + " LC_ALL=" + locale)) << log;
    if (expected.empty()) {
      expected = images.front();
      for (double v : expected) expectedSum += v;
      ASSERT_GT(expectedSum, 0.0);
    }
    const Image &image = images.back();
    EXPECT_TRUE(hostrun::LinesWith(log, "cannot").empty()) << log;
    double sum = 0;
    for (double v : image) sum += v;
    EXPECT_NEAR(sum / expectedSum, 1.0, 1e-3);
  }
}

// Subdivisions far beyond what the light pages accept, as an old or edited
// document may hold them: the render uses the bound (256, 65,536 samples a
// shading point) instead of squaring the number past the integers, says so
// once, and finishes; a million and the largest integer give the same image,
// and subdivisions below 0 that of 0.
TEST_F(LightRecords, SubdivisionsBeyondTheirBoundAreBoundedWithAWarning) {
  const View view{8, 20};
  struct Case {
    const char *name;
    int subdivs;
    const char *told;  // the warning's words, or nothing
    int sameAs;        // the case whose image this one repeats, or -1
  } const cases[] = {
      {"a million", 1000000, "subdivs 1000000 is outside 0 to 256; 256 is used", -1},
      {"the largest integer", 2147483647, "subdivs 2147483647 is outside 0 to 256; 256 is used", 0},
      {"none", 0, nullptr, -1},
      {"the smallest integer", -2147483647 - 1, "subdivs -2147483648 is outside 0 to 256; 0 is used", 2},
  };
  // One camera sample a pixel of a 4 x 3 image of the lit middle: 256
  // subdivisions are 65,536 shadow rays a shading point. The cases render
  // in one run of the host; each render's lines end with its "Render
  // completed".
  std::vector<Job> jobs;
  for (const Case &c : cases) {
    LumoForRhinoRectangleLight record;
    record.subdivs = c.subdivs;
    const std::string light =
        R"("style": "rectangular", "location": [-0.5, -0.25, 1.2], "direction": [0, 0, -1], "length": [1, 0, 0],
           "width": [0, 0.5, 0], )" + UserData(record, "LumoForRhinoRectangleLight");
    jobs.push_back({Document("meters", light, view), {"ScriptCall SetFixedRateSubdivs 1", "ScriptCall SetRenderOutputSize 4 3"}});
  }
  std::vector<Image> rendered;
  std::string all;
  ASSERT_TRUE(RenderAll(jobs, rendered, all, std::string(), 4, 3)) << all;
  std::vector<std::string> logs;
  for (size_t from = 0, end; (end = all.find("Render completed", from)) != std::string::npos;
       from = end + std::strlen("Render completed"))
    logs.push_back(all.substr(from, end - from));
  ASSERT_EQ(logs.size(), std::size(cases)) << all;
  std::vector<Image> images;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.name);
    const Image &image = rendered[k];
    const std::string &log = logs[k];
    const std::vector<std::string> warned = hostrun::LinesWith(log, "is outside 0 to 256");
    if (c.told) {
      EXPECT_EQ(warned.size(), 1u) << log;
      EXPECT_NE(log.find(c.told), std::string::npos) << log;
    } else {
      EXPECT_TRUE(warned.empty()) << log;
    }
    double sum = 0;
    for (double v : image) sum += v;
    EXPECT_GT(sum, 0.0);
    if (c.sameAs >= 0) {
      EXPECT_EQ(image, images[size_t(c.sameAs)]);
    }
    images.push_back(image);
  }
}

}  // namespace
