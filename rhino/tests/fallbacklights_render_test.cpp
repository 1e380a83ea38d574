// Plain host lights (no renderer data) rendered through the host program and
// the plug-in: a diffuse floor of albedo rho seen from above shows the
// irradiance of the kind's default record (intensity 1, the kind's default
// decay and photometric units, the host light's colour) times rho / pi, in
// a metre and in a millimetre document. The irradiance is computed here:
// the cosine law for the directional light and for the point and spot
// lights without decay (in the default units an intensity value is the
// radiant intensity, or irradiance, over pi), Lambert's polygon formula
// over the solid angle for the rectangle without decay. A host light carrying renderer data keeps
// its record's own settings (the scene walk's unit test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "floorrender_support.h"

namespace fs = std::filesystem;

namespace {

using namespace floorrender;

// The polygon's solid angle at p (Van Oosterom and Strackee).
double polygonSolidAngle(const std::vector<V3> &c, const V3 &p) {
  double omega = 0;
  for (size_t i = 1; i + 1 < c.size(); ++i) {
    const V3 a = c[0] - p, b = c[i] - p, d = c[i + 1] - p;
    const double la = length(a), lb = length(b), ld = length(d);
    const double num = dot(a, cross(b, d));
    const double den = la * lb * ld + dot(a, b) * ld + dot(a, d) * lb + dot(b, d) * la;
    omega += 2 * std::fabs(std::atan2(num, den));
  }
  return omega;
}

// The floor point a pixel centre sees: the view looks straight down from
// (0, 0, 5) with a 50 mm lens, x to the right and y up in the image.
V3 floorPoint(int x, int y) { return FloorPoint(View{5, 50}, x, y); }

struct Kind {
  const char *name;
  const char *light;  // the light object's keys
  std::function<double(const V3 &)> irradiance;  // E at a floor point
  std::function<bool(const V3 &)> measured;      // where the test looks
};

const Kind kKinds[] = {
    {"directional", R"("style": "directional", "location": [0, 0, 3], "direction": [0.3, 0.2, -1])",
     [](const V3 &) { return kPi / length(V3{0.3, 0.2, -1}); }, [](const V3 &) { return true; }},
    {"point", R"("style": "point", "location": [0.3, 0.2, 2])",
     [](const V3 &p) { return kPi * unit(V3{0.3, 0.2, 2} - p).z; }, [](const V3 &) { return true; }},
    {"spot",
     R"("style": "spot", "location": [0, 0, 2], "direction": [0, 0, -1], "spot_angle": 60, "hotspot": 1)",
     [](const V3 &p) { return kPi * unit(V3{0, 0, 2} - p).z; },
     // Inside the cone (60 degrees in all: radius 1.15 on the floor), off
     // its edge.
     [](const V3 &p) { return std::hypot(p.x, p.y) < 0.9; }},
    {"rectangle",
     R"("style": "rectangular", "location": [-0.5, -0.5, 1.5], "direction": [0, 0, -1], "length": [1, 0, 0], "width": [0, 1, 0])",
     [](const V3 &p) {
       const std::vector<V3> c = {{-0.5, -0.5, 1.5}, {0.5, -0.5, 1.5}, {0.5, 0.5, 1.5}, {-0.5, 0.5, 1.5}};
       // Without decay the light's radiance is spread over its solid angle:
       // E = L pi x (polygon form factor) / solid angle.
       return kPi * polygonIrradiance(c, p) / polygonSolidAngle(c, p);
     },
     // Where the camera sees the floor past the light (its back, black,
     // hides the middle: +-0.71 on the floor, seen from 5 over 1.5).
     [](const V3 &p) { return std::max(std::fabs(p.x), std::fabs(p.y)) > 0.85; }},
};

// The floor (20 square) seen from 5 over it with a 50 mm lens; the host
// light's intensity, which the render does not use, is set away from 1.
std::string Document(const char *units, const std::string &light) {
  return floorrender::Document(units, std::string(R"("intensity": 0.25, )") + light, View{5, 50}, 1.0, 10);
}

class FallbackLights : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fallbacklights_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }


  fs::path dir;
};

}  // namespace

TEST_F(FallbackLights, EachKindLightsTheFloorWithItsDefaultRecordInMetresAndMillimetres) {
  const char *const units[] = {"meters", "millimeters"};
  // Every kind in both units, rendered in one run of the host (its images'
  // linear RGB, as rendered).
  std::vector<Job> jobs;
  for (const Kind &kind : kKinds)
    for (const char *unit : units) jobs.push_back({Document(unit, kind.light), {}});
  std::vector<std::vector<float>> images;
  std::string log;
  ASSERT_TRUE(RenderAll(dir, jobs, kWidth, kHeight, images, log)) << log;
  for (size_t k = 0; k < std::size(kKinds); ++k)
    for (size_t u = 0; u < std::size(units); ++u) {
      const Kind &kind = kKinds[k];
      SCOPED_TRACE(std::string(kind.name) + " in " + units[u]);
      const std::vector<float> &rgb = images[k * std::size(units) + u];
      // Pixels away from the image border (the filter reaches one pixel):
      // their mean ratio to the expected value within 1 %; each pixel within
      // 4 % (an area light's adaptive shadow rays leave some noise in a
      // pixel).
      int checked = 0;
      double ratio = 0;
      for (int y = 2; y < kHeight - 2; y += 2)
        for (int x = 2; x < kWidth - 2; x += 2) {
          const V3 p = floorPoint(x, y);
          if (!kind.measured(p)) continue;
          const double expected = kind.irradiance(p) * kRho / kPi;
          const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
          for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(rgb[i + size_t(c)], expected, 0.04 * expected) << "pixel " << x << ", " << y;
            ratio += rgb[i + size_t(c)] / expected;
          }
          ++checked;
        }
      ASSERT_GE(checked, 20);
      EXPECT_NEAR(ratio / (3 * checked), 1.0, 0.01);
    }
}
