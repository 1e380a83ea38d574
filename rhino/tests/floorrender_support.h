// A grey floor under one light: its document, the floor point each pixel
// sees, the render through the host program and the plug-in with linear
// output (no GI, no default light, no colour correction or clamping, gamma
// 1, two by two camera samples a pixel) read back from an EXR image, and the
// vector sums for the light's expected irradiance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "exrread.h"
#include "hostrun.h"

namespace floorrender {

constexpr double kPi = 3.14159265358979;
// The albedo of the floor material the documents give (diffuse 153 of 255).
constexpr double kRho = 153.0 / 255.0;

struct V3 {
  double x, y, z;
};
inline V3 operator-(const V3 &a, const V3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(const V3 &a, const V3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(double s, const V3 &a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const V3 &a, const V3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3 &a, const V3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const V3 &a) { return std::sqrt(dot(a, a)); }
inline V3 unit(const V3 &a) { return (1.0 / length(a)) * a; }

constexpr int kWidth = 32, kHeight = 24;  // the documents' image size

inline std::string Vec(const V3 &v, double scale = 1.0) {
  char b[96];
  std::snprintf(b, sizeof b, "[%.9g, %.9g, %.9g]", v.x * scale, v.y * scale, v.z * scale);
  return b;
}

// The scene: a grey floor (the plane z = 0, 2 floorHalf units square, times
// `scale`) under one light object "Lamp" with the given keys, seen straight
// down from `eye` (x to the right and y up in the image) with a 35 mm lens
// of `lens` mm.
struct View {
  double eye = 5, lens = 50;
};
inline std::string Document(const char *units, const std::string &light, const View &view, double scale = 1.0,
                            double floorHalf = 20) {
  char camera[256];
  std::snprintf(camera, sizeof camera,
                R"("camera_location": [0, 0, %.9g], "target": [0, 0, 0], "camera_up": [0, 1, 0], "lens": %.9g)",
                view.eye * scale, view.lens);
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
      "origin": )" + Vec({-floorHalf, -floorHalf, 0}, scale) +
         R"(, "x_axis": [1, 0, 0], "y_axis": [0, 1, 0], "x_extents": [0, )" + std::to_string(2 * floorHalf * scale) +
         R"(], "y_extents": [0, )" + std::to_string(2 * floorHalf * scale) + R"(]},
    {"type": "light", "name": "Lamp", "layer": 0, "on": true, "diffuse": [255, 255, 255], )" +
         light + R"(}],
  "views": [{"name": "Top", "projection": "perspective", )" +
         camera + R"(, "screen": [32, 24]}],
  "active_view": "Top"})";
}

// The floor point a pixel centre sees (in the document's own units).
inline V3 FloorPoint(const View &view, int x, int y, double scale = 1.0) {
  const double half = view.eye * scale * 12.0 / view.lens, pixel = 2 * half / kHeight;
  return {(x + 0.5 - kWidth / 2.0) * pixel, (kHeight / 2.0 - y - 0.5) * pixel, 0};
}

// E / L of a convex polygon at p (normal +z) by Lambert's formula.
inline double polygonIrradiance(const std::vector<V3> &c, const V3 &p) {
  double sum = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const V3 a = unit(c[i] - p), b = unit(c[(i + 1) % c.size()] - p);
    sum += std::acos(std::clamp(dot(a, b), -1.0, 1.0)) * unit(cross(a, b)).z;
  }
  return std::fabs(sum) / 2;
}


// A document and the command lines run before its render.
struct Job {
  std::string document;
  std::vector<std::string> extra;
};

// Renders every job in one run of the host (each launch of the host loads
// the plug-in and its libraries, which costs more than these small renders):
// each document is opened in turn and gets the linear settings, its own
// command lines and a render. The headless host keeps the options from one
// document to the next (only the options window restores its defaults when
// a document opens), so a job's own lines stay set for the jobs after it:
// give each job every setting its image depends on, or put it last.
// `rgbs` holds the images' RGB in the jobs' order; false when the host fails
// or an image is missing or not width by height (`log` holds the host's
// output of all the renders).
inline bool RenderAll(const std::filesystem::path &dir, const std::vector<Job> &jobs, int width, int height,
                      std::vector<std::vector<float>> &rgbs, std::string &log,
                      const std::string &launcher = std::string()) {
  std::vector<std::string> args = {"-p", LUMOFORRHINO_PLUGIN};
  std::vector<std::filesystem::path> images;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::filesystem::path doc = dir / ("doc" + std::to_string(i) + ".json"),
                                image = dir / ("out" + std::to_string(i) + ".exr");
    std::ofstream(doc) << jobs[i].document;
    std::filesystem::remove(image);
    if (i == 0) {
      args.push_back(doc.string());
    } else {
      args.insert(args.end(), {"-c", "Open " + doc.string()});
    }
    for (const char *setting :
         {"ScriptCall SetGIOn false", "ScriptCall SetDefaultLightsOn false", "ScriptCall SetCorrectRGBOn false",
          "ScriptCall SetColorMappingLinear 1 1", "ScriptCall SetGammaCorrectionOutput 1",
          "ScriptCall SetColorMappingClampOutputOn false", "ScriptCall SetFixedRateSubdivs 2"})
      args.insert(args.end(), {"-c", setting});
    for (const std::string &e : jobs[i].extra) args.insert(args.end(), {"-c", e});
    args.insert(args.end(), {"-c", "Render", "-c", "SaveRenderWindowAs " + image.string()});
    images.push_back(image);
  }
  const hostrun::Outcome run = hostrun::Run(RHINOHOST_PROGRAM, args, dir, launcher);
  log = run.out + run.err;
  if (run.status != 0) return false;
  rgbs.assign(images.size(), {});
  for (size_t i = 0; i < images.size(); ++i)
    if (!std::filesystem::exists(images[i]) || !exrread::readRgbOfSize(images[i].string(), width, height, rgbs[i]))
      return false;
  return true;
}

// Writes `document` into `dir`, renders it with `extra` command lines run
// before the render, and reads the image's RGB row by row into `rgb`; false
// when the host fails or the image is not width by height (`log` holds the
// host's output). `launcher` goes in front of the host's command (for example
// "env LANG=C LC_ALL=C").
inline bool Render(const std::filesystem::path &dir, const std::string &document, int width, int height,
                   std::vector<float> &rgb, std::string &log, const std::vector<std::string> &extra = {},
                   const std::string &launcher = std::string()) {
  std::vector<std::vector<float>> rgbs;
  if (!RenderAll(dir, {{document, extra}}, width, height, rgbs, log, launcher)) return false;
  rgb = std::move(rgbs[0]);
  return true;
}

}  // namespace floorrender
