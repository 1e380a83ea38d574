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
#include <string>
#include <vector>

#include "exrread.h"
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kRho = 153.0 / 255.0;
constexpr int kWidth = 32, kHeight = 24;

struct V3 {
  double x, y, z;
};
V3 operator-(const V3 &a, const V3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const V3 &a, const V3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3 &a, const V3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a) {
  const double l = length(a);
  return {a.x / l, a.y / l, a.z / l};
}

// E / L of a convex polygon at p (normal +z) by Lambert's formula, and the
// polygon's solid angle (Van Oosterom and Strackee).
double polygonIrradiance(const std::vector<V3> &c, const V3 &p) {
  double sum = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const V3 a = unit(c[i] - p), b = unit(c[(i + 1) % c.size()] - p);
    sum += std::acos(std::clamp(dot(a, b), -1.0, 1.0)) * unit(cross(a, b)).z;
  }
  return std::fabs(sum) / 2;
}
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
// (0, 0, 5) with a 50 mm lens (the smaller half extent 12 / 50 of the
// distance), x to the right and y up in the image.
V3 floorPoint(int x, int y) {
  const double half = 5.0 * 12.0 / 50.0, pixel = 2 * half / kHeight;
  return {(x + 0.5 - kWidth / 2.0) * pixel, (kHeight / 2.0 - y - 0.5) * pixel, 0};
}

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

std::string Document(const char *units, const std::string &light) {
  return std::string(R"({"format": "rhinohost-document", "version": 1,
  "units": {"system": ")") +
         units + R"(", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": 32, "height": 24, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [0, 0, 0]},
  "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": 0}],
  "current_layer": 0,
  "materials": [{"name": "Floor", "diffuse": [153, 153, 153], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
  "objects": [
    {"type": "plane_surface", "name": "Floor", "layer": 0, "material_source": "layer",
      "origin": [-10, -10, 0], "x_axis": [1, 0, 0], "y_axis": [0, 1, 0], "x_extents": [0, 20], "y_extents": [0, 20]},
    {"type": "light", "name": "Lamp", "layer": 0, "on": true, "intensity": 0.25, "diffuse": [255, 255, 255], )" +
         light + R"(}],
  "views": [{"name": "Top", "projection": "perspective", "camera_location": [0, 0, 5], "target": [0, 0, 0],
    "camera_up": [0, 1, 0], "lens": 50, "screen": [32, 24]}],
  "active_view": "Top"})";
}

class FallbackLights : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fallbacklights_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Renders the document and reads the image's RGB (linear, as rendered).
  bool Render(const std::string &document, std::vector<float> &rgb, std::string &log) {
    const fs::path doc = dir / "doc.json", image = dir / "out.exr";
    std::ofstream(doc) << document;
    fs::remove(image);
    const hostrun::Outcome run = hostrun::Run(
        RHINOHOST_PROGRAM,
        {"-p", LUMOFORRHINO_PLUGIN, doc.string(), "-c", "ScriptCall SetGIOn false", "-c",
         "ScriptCall SetDefaultLightsOn false", "-c", "ScriptCall SetCorrectRGBOn false", "-c",
         "ScriptCall SetColorMappingLinear 1 1", "-c", "ScriptCall SetGammaCorrectionOutput 1", "-c",
         "ScriptCall SetColorMappingClampOutputOn false", "-c", "ScriptCall SetFixedRateSubdivs 2", "-c", "Render",
         "-c", "SaveRenderWindowAs " + image.string()},
        dir);
    log = run.out + run.err;
    if (run.status != 0 || !fs::exists(image)) return false;
    return exrread::readRgb(image.string(), kWidth, kHeight, rgb);
  }

  fs::path dir;
};

}  // namespace

TEST_F(FallbackLights, EachKindLightsTheFloorWithItsDefaultRecordInMetresAndMillimetres) {
  for (const Kind &kind : kKinds)
    for (const char *units : {"meters", "millimeters"}) {
      SCOPED_TRACE(std::string(kind.name) + " in " + units);
      std::vector<float> rgb;
      std::string log;
      ASSERT_TRUE(Render(Document(units, kind.light), rgb, log)) << log;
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
