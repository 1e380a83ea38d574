// Camera paths per second of a whole render through the host program and
// the plug-in, headless: the bunny of the glmark2-data package on a ground
// plane under a rectangle light and a constant environment, every surface
// diffuse (0.5), global illumination by brute force for both the first and
// the later bounces (3 bounces), one GI and one light sample per shading
// point (GI subdivisions 1; the DMC multiplier takes the light's 8 x 8
// samples to one), fixed samples (fixed-rate image sampler, DMC sampler not
// adaptive), no antialiasing filter.
// A camera path is one image sample: the camera ray, its bounces and their
// shadow rays.
//
//   render_bench [bunny.obj] [--size=W,H] [--samples=LO,HI] [--repeat=N] [--keep=DIR]
//   render_bench [bunny.obj] --breakdown [--size=W,H] [--samples=S]
//   render_bench --analyse=callgrind.out [--size=W,H] [--samples=S]
//   render_bench [bunny.obj] --equal-noise [--size=W,H] [--bounces=N] [--rmse=A,B] [--reference=N]
//                [--repeat=N] [--keep=DIR]
//
// Each figure comes from two renders of the document, with LO x LO and HI x
// HI samples a pixel: the differences of their processor times (user +
// system of the host process and its threads) and of their wall times
// divided into the difference of their camera paths, so that starting the
// host, loading the plug-in, reading the mesh and building the BVH drop out.
// It runs on one processor and on every processor this process may run on
// (taskset narrows them; the render takes a thread per processor), and
// checks that both give the same image. The same renders as that many
// one-thread hosts at once, each on a processor of its own, give the CPU a
// path the machine itself allows that many threads: what they cost beyond
// one thread alone is not the program's.
//
// --breakdown renders once on one processor under callgrind (valgrind must
// be installed), counting only the render threads' work, and groups the
// instructions by what spends them: tracing, BSDFs, lights, the DMC sampler,
// shading contexts, the frame buffer and the rest. Instruction counts do not
// depend on the machine's load. --analyse groups the output of an earlier
// run again (give it the same size and samples).
//
// --equal-noise (640 x 480 and 4 bounces unless given) prints the CPU
// seconds this project and, where Blender is installed, Cycles need for an
// image of RMSE 0.01 and 0.0035 (or --rmse's) against each one's own
// converged image, split into the cost of a camera path and the noise of
// one (see equalnoise below).
//
// Without the mesh the benchmark says so and exits 0.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "hostrun.h"
#include "lumo/globallight.h"
#include "exrread.h"
#include "pngread.h"

namespace fs = std::filesystem;

namespace {

const char *const kDefaultMesh = "/usr/share/glmark2/models/bunny.obj";

struct Config {
  std::string mesh = kDefaultMesh;
  int width = 240, height = 180;
  int lo = 2, hi = 6;  // image-sampler subdivisions of the two renders
  int repeat = 3;
  int bounces = 3;  // the GI depth
  bool breakdown = false;
  bool equalNoise = false;
  std::vector<double> rmse = {0.01, 0.0035};  // --equal-noise's targets
  int referenceSamples = 64;                   // --equal-noise's references, paths a pixel
  std::string keep;     // a folder that keeps the document, options and images
  std::string analyse;  // a callgrind output of an earlier --breakdown to group again
};

// The document: the bunny (x and y within [-1, 1], resting on y = -0.99)
// on a plane, a 1 x 1 rectangle light above it facing down, a camera in
// front and a little above.
std::string Document(const std::string &mesh, int width, int height) {
  std::ostringstream d;
  d << R"({
  "format": "rhinohost-document",
  "version": 1,
  "units": {"system": "meters", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": )"
    << width << R"(, "height": )" << height << R"(, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [0, 0, 0]},
  "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": 0}],
  "current_layer": 0,
  "materials": [{"name": "Diffuse", "diffuse": [128, 128, 128], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
  "objects": [
    {"type": "plane_surface", "name": "Ground", "layer": 0, "material_source": "layer",
      "origin": [-8, -0.991233, -8], "x_axis": [0, 0, 1], "y_axis": [1, 0, 0], "x_extents": [0, 16], "y_extents": [0, 16]},
    {"type": "mesh", "name": "Bunny", "layer": 0, "material_source": "layer", "obj": ")"
    << mesh << R"("},
    {"type": "light", "name": "Panel", "layer": 0, "style": "rectangular", "on": true,
      "location": [-0.5, 2.5, -0.5], "direction": [0, -1, 0], "length": [1, 0, 0], "width": [0, 0, 1],
      "intensity": 1, "diffuse": [255, 255, 255]}
  ],
  "views": [
    {"name": "Perspective", "projection": "perspective", "camera_location": [0, 0.8, 4.2],
      "target": [0, -0.1, 0], "camera_up": [0, 1, 0], "lens": 40, "screen": [)"
    << width << ", " << height << R"(]}
  ],
  "active_view": "Perspective"
}
)";
  return d.str();
}

// The render options of a run with s x s samples a pixel.
// `scale` multiplies the image's width and height.
bool WriteOptions(const fs::path &path, const Config &c, int subdivs, int scale = 1) {
  TavLumoCore::AllOptions o;
  o.outputWidth = c.width * scale;
  o.outputHeight = c.height * scale;
  o.overrideViewportSize = 1;
  // Each pixel its own samples (no filter margin around the image), so a
  // render traces width x height x subdivs^2 camera paths.
  o.params.filterOn = 0;
  o.params.imageSampler.type = 0;
  o.params.imageSampler.fixed_subdivs = subdivs;
  o.params.gi.on = 1;
  o.params.gi.primary_engine = LmUtils::GI_ENGINE_BRUTE_FORCE;
  o.params.gi.primary_multiplier = 1;
  o.params.gi.secondary_engine = LmUtils::GI_ENGINE_BRUTE_FORCE;
  o.params.gi.secondary_multiplier = 1;
  o.params.dmcgi.subdivs = 1;
  o.params.dmcgi.depth = c.bounces;
  o.params.dmcSampler.adaptive_amount = 0;
  // The light's 8 x 8 samples times the multiplier squared: one.
  o.params.dmcSampler.subdivs_mult = 0.125f;
  o.giEnvOverride = 1;
  o.giColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  o.bgEnvOverride = 1;
  o.bgColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  TavLumoCore::OrvOptFile file;
  return file.SaveToFile(o, path.wstring());
}

double CpuSecondsOfChildren() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The processors this process may run on.
std::vector<int> Processors() {
  std::vector<int> list;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) list.push_back(i);
  if (list.empty()) list.push_back(0);
  return list;
}

std::string CpuList(const std::vector<int> &cpus, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i < cpus.size(); ++i) s += (i ? "," : "") + std::to_string(cpus[i]);
  return s;
}

struct Outcome {
  bool ok = false;
  double cpu = 0, wall = 0;
  std::string image;  // the saved PNG's bytes
  std::string message;
};

// One render of the document with options file `options`, the host held
// to the processors `cpus`; `wrapper` (valgrind) goes between the taskset
// and the host.
Outcome Render(const fs::path &dir, const fs::path &options, const std::string &cpus, const std::string &tag,
               const std::string &wrapper = std::string(), const char *extension = ".png") {
  Outcome r;
  const fs::path image = dir / ("render_" + tag + extension);
  fs::remove(image);
  std::string launcher = "/usr/bin/taskset -c " + cpus;
  if (!wrapper.empty()) launcher += " " + wrapper;
  const double cpu0 = CpuSecondsOfChildren();
  const auto t0 = std::chrono::steady_clock::now();
  hostrun::Outcome o =
      hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_PLUGIN, (dir / "bunny.json").string(), "-c", "orvLoadOrvopt " + options.string(),
                    "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()},
                   dir, launcher);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = CpuSecondsOfChildren() - cpu0;
  r.image = hostrun::ReadFile(image);
  r.ok = o.status == 0 && o.out.find("Render completed") != std::string::npos && !r.image.empty();
  if (!r.ok) r.message = "exit " + std::to_string(o.status) + "\n" + o.out + o.err;
  return r;
}

// The mean of the PNG's red, green and blue values (0-255; 8-bit RGB or
// RGBA images), -1 for another kind.
double ImageMean(const fs::path &png) {
  pngread::Png img;
  if (!pngread::readPng(png.string(), img) || img.bitDepth != 8) return -1;
  const size_t step = img.colorType == PNG_COLOR_TYPE_RGBA ? 4 : img.colorType == PNG_COLOR_TYPE_RGB ? 3 : 0;
  if (step == 0) return -1;
  double sum = 0;
  size_t n = 0;
  for (const auto &row : img.rows)
    for (size_t i = 0; i + 2 < row.size(); i += step) {
      sum += double(row[i]) + row[i + 1] + row[i + 2];
      n += 3;
    }
  return n ? sum / double(n) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The CPU seconds of `n` renders at once, each a host of its own held to
// one processor of `cpus` (a folder each under `dir`, with the document):
// what the machine itself gives n independent render threads.
bool RenderApart(const fs::path &dir, const fs::path &options, const std::vector<int> &cpus, size_t n,
                 const std::string &tag, double &cpu) {
  std::vector<std::thread> runs;
  std::vector<int> ok(n, 0);
  const double cpu0 = CpuSecondsOfChildren();
  for (size_t i = 0; i < n; ++i) {
    const fs::path own = dir / ("apart" + std::to_string(i));
    fs::create_directories(own);
    fs::copy_file(dir / "bunny.json", own / "bunny.json", fs::copy_options::overwrite_existing);
    runs.emplace_back([&, i, own] { ok[i] = Render(own, options, std::to_string(cpus[i]), tag).ok; });
  }
  for (auto &t : runs) t.join();
  cpu = CpuSecondsOfChildren() - cpu0;
  return std::count(ok.begin(), ok.end(), 1) == int(n);
}

// The name of a demangled function without its parameters.
std::string BareName(std::string fn) {
  const std::string anon = "(anonymous namespace)";
  for (size_t at; (at = fn.find(anon)) != std::string::npos;) fn.erase(at, anon.size());
  return fn.substr(0, fn.find('('));
}

// What a function's own instructions are spent on, by its name.
const char *Category(const std::string &signature) {
  const std::string fn = BareName(signature);
  struct Rule {
    const char *part, *category;
  };
  static const Rule rules[] = {
      {"traceAnyHit", "any-hit"},
      {"RayServer", "ray tracing"},
      {"wide128::", "ray tracing"},
      {"wide256::", "ray tracing"},
      {"wide256fma::", "ray tracing"},
      {"Triangle::testRay", "ray tracing"},
      {"intersectTriangle", "ray tracing"},
      {"IntersectionShader", "ray tracing"},
      {"GeomInfinitePlane", "ray tracing"},
      {"GeometryManager", "ray tracing"},
      {"Raycaster", "ray tracing"},
      {"DMC", "sampler"},
      {"dmc", "sampler"},
      {"Dmc", "sampler"},
      {"getDMCParam", "sampler"},
      {"sampleAdaptive", "sampler"},
      {"BRDF", "BSDF"},
      {"BSDF", "BSDF"},
      {"Bsdf", "BSDF"},
      {"bsdf", "BSDF"},
      {"Light", "lights"},
      {"light", "lights"},
      {"Irrad", "lights"},
      {"Occlusion", "lights"},
      {"LumoContext", "context"},
      {"ThreadData", "context"},
      {"ShadeData", "context"},
      {"ShadeInstance", "context"},
      {"SpawnContext", "context"},
      {"Context", "context"},
      {"copyFields", "context"},
      {"LmFB", "frame buffer"},
      {"Fragment", "frame buffer"},
      {"Channel", "frame buffer"},
      {"ImageFilter", "frame buffer"},
      {"BucketRenderer", "frame buffer"},
      {"splat", "frame buffer"},
      {"GIEngine", "GI engine"},
      {"GlobalLight", "GI engine"},
      {"BruteForce", "GI engine"},
      {"GIBounce", "GI engine"},
      {"Environment", "environment"},
      {"ShadingCore", "shading core"},
      {"ShadeEngine", "shading core"},
      {"shade", "shading core"},
      {"Camera", "camera"},
      {"malloc", "allocation"},
      {"free", "allocation"},
      {"operator new", "allocation"},
      {"operator delete", "allocation"},
      {"exp", "maths library"},
      {"log", "maths library"},
      {"sin", "maths library"},
      {"cos", "maths library"},
      {"atan", "maths library"},
      {"pow", "maths library"},
      {"sqrt", "maths library"},
  };
  for (const Rule &r : rules)
    if (fn.find(r.part) != std::string::npos) return r.category;
  // Else by the plug-in library that holds it.
  static const Rule libraries[] = {
      {"/lumo_Light", "lights"},  {"/lumo_BRDF", "BSDF"},    {"/lumo_Mtl", "BSDF"},
      {"/lumo_Geom", "geometry"}, {"/lumo_Tex", "textures"}, {"/lumo_AAFilters", "frame buffer"},
  };
  const size_t lib = signature.rfind(" [");
  if (lib != std::string::npos)
    for (const Rule &r : libraries)
      if (signature.find(r.part, lib) != std::string::npos) return r.category;
  return "other";
}

// The functions of a callgrind_annotate listing with their instructions.
std::vector<std::pair<long long, std::string>> Annotate(const fs::path &out, bool inclusive) {
  std::vector<std::pair<long long, std::string>> rows;
  // Without --auto=no the listing annotates every source file it can find
  // as well, and their lines would be read as functions.
  const std::string cmd = "callgrind_annotate --auto=no --threshold=100 --inclusive=" +
                          std::string(inclusive ? "yes" : "no") + " " + hostrun::Quote(out.string()) + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return rows;
  char line[8192];
  bool body = false;
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    if (s.find("file:function") != std::string::npos) {
      body = true;
      continue;
    }
    if (!body) continue;
    // "  1,234,567 (12.3%)  file:function [object]"
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(s[i]))) continue;
    long long n = 0;
    for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ','); ++i)
      if (s[i] != ',') n = n * 10 + (s[i] - '0');
    size_t name = s.find(")  ", i);
    name = name == std::string::npos ? s.find_first_not_of(' ', i) : name + 3;
    std::string fn = s.substr(name);
    while (!fn.empty() && (fn.back() == '\n' || fn.back() == ' ')) fn.pop_back();
    // The source file in front of the function (the first single colon;
    // names hold "::"): inlined code of one function comes under each file
    // it was written in, and objects from the compiler cache name their
    // files by the checkout they were compiled in.
    for (size_t k = 0; k + 1 < fn.size() && fn[k] != '('; ++k) {
      if (fn[k] == ':' && fn[k + 1] == ':') {
        ++k;
      } else if (fn[k] == ':') {
        fn = fn.substr(k + 1);
        break;
      }
    }
    rows.emplace_back(n, fn);
  }
  pclose(p);
  // One row a function: its own instructions summed over its files; the
  // inclusive count is the function's whole, listed under each file. The
  // listing names the object of only some of a function's files (the rest
  // come without " [object]"): the row keeps the one named, so that the
  // function is filed by its library whichever file a part came from.
  std::map<std::string, std::pair<long long, std::string>> merged;
  for (const auto &row : rows) {
    const size_t object = row.second.rfind(" [");
    const std::string key = row.second.substr(0, object);
    auto &m = merged[key];
    m.first = inclusive ? std::max(m.first, row.first) : m.first + row.first;
    if (object != std::string::npos) m.second = row.second.substr(object);
  }
  rows.clear();
  for (const auto &e : merged) rows.emplace_back(e.second.first, e.first + e.second.second);
  return rows;
}

int RunBreakdown(const Config &c, const fs::path &dir) {
  if (std::system("command -v valgrind >/dev/null 2>&1 && command -v callgrind_annotate >/dev/null 2>&1") != 0) {
    std::printf("render_bench: --breakdown needs valgrind and callgrind_annotate; skipped\n");
    return 0;
  }
  const fs::path options = dir / "breakdown.orvopt";
  if (!WriteOptions(options, c, c.lo)) {
    std::fprintf(stderr, "render_bench: cannot write %s\n", options.string().c_str());
    return 1;
  }
  const fs::path out = c.analyse.empty() ? dir / "callgrind.out" : fs::path(c.analyse);
  if (c.analyse.empty()) {
    const std::string wrapper = "valgrind --tool=callgrind --callgrind-out-file=" + hostrun::Quote(out.string()) +
                                " --toggle-collect='*RenderJobRunner::run*'";
    Outcome r = Render(dir, options, CpuList(Processors(), 1), "breakdown", wrapper);
    if (!r.ok) {
      std::fprintf(stderr, "render_bench: the render under callgrind failed: %s\n", r.message.c_str());
      return 1;
    }
  }
  const auto self = Annotate(out, false);
  long long total = 0;
  std::map<std::string, long long> byCategory;
  std::map<std::string, std::vector<std::pair<long long, std::string>>> top;
  for (const auto &row : self) {
    total += row.first;
    const char *cat = Category(row.second);
    byCategory[cat] += row.first;
    top[cat].push_back(row);
  }
  const double paths = double(c.width) * c.height * c.lo * c.lo;
  std::printf("breakdown of %dx%d, %dx%d samples a pixel (%.0f camera paths), one render thread, callgrind:\n", c.width,
              c.height, c.lo, c.lo, paths);
  std::printf("  %.0f instructions a camera path in the render threads\n", double(total) / paths);
  std::vector<std::pair<long long, std::string>> sorted;
  for (const auto &e : byCategory) sorted.emplace_back(e.second, e.first);
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto &e : sorted) {
    std::printf("  %-14s %5.1f %%  %8.0f a path;", e.second.c_str(), 100.0 * double(e.first) / double(total),
                double(e.first) / paths);
    auto &fns = top[e.second];
    std::sort(fns.rbegin(), fns.rend());
    for (size_t i = 0; i < fns.size() && i < 3; ++i) {
      std::string name = fns[i].second.substr(0, fns[i].second.find(" ["));
      if (name.size() > 60) name = name.substr(0, 57) + "...";
      std::printf("%s %s %.1f %%", i ? "," : "", name.c_str(), 100.0 * double(fns[i].first) / double(total));
    }
    std::printf("\n");
  }
  // The shading core's shadow rays: what tracing them costs in all.
  for (const auto &row : Annotate(out, true))
    if (row.second.find("ShadingCore::traceShadow") != std::string::npos ||
        row.second.find("RayServer::traceAnyHit") != std::string::npos ||
        row.second.find("RayServer::findIntersection") != std::string::npos ||
        row.second.find("RayServer::traceRay") != std::string::npos)
      std::printf("  inclusive: %5.1f %%  %s\n", 100.0 * double(row.first) / double(total),
                  row.second.substr(0, row.second.find(" [")).c_str());
  if (!c.keep.empty() || !c.analyse.empty()) std::printf("callgrind output: %s\n", out.string().c_str());
  return 0;
}

// --equal-noise: the CPU time each renderer needs for an image of a given
// RMSE against its own converged image, this project's and (where the
// program `blender` is installed, or BLENDER names it) Cycles' on the twin
// of the same document (cycles_twin.py), at one thread per processor
// allowed. The RMSE is measured against a reference render at twice the
// width and height (--reference paths a pixel, 64 by default), its pixels
// averaged 2 x 2 back: a pixel's paths there start from other pixels'
// seeds, so the reference is independent of the image it measures (a
// render of the same size would share its first paths' random numbers).
// Its noise is taken out: with v the variance of one camera path's
// estimate of a pixel (the noise a path, the same per path at either
// size), a render of n paths a pixel against a reference of 4N has
// RMSE^2 = v (1/n + 1/(4N)), and the converged image's RMSE is sqrt(v/n).
// Each target's render takes the paths the pilot's v asks for; the CPU to
// reach the target is then the cost a path (the render's CPU less that of
// a render of one path a pixel, over the paths between) times the paths
// v / RMSE^2 of every pixel, and the start (host, scene, BVH) apart.
namespace equalnoise {

struct Image {
  int width = 0, height = 0;
  std::vector<float> rgb;
};

// The 2 x 2 means of a reference twice the size.
Image Halve(const Image &big) {
  Image im;
  im.width = big.width / 2;
  im.height = big.height / 2;
  im.rgb.assign(size_t(im.width) * im.height * 3, 0.f);
  for (int y = 0; y < im.height * 2; ++y)
    for (int x = 0; x < im.width * 2; ++x)
      for (int k = 0; k < 3; ++k)
        im.rgb[(size_t(y / 2) * im.width + x / 2) * 3 + k] += 0.25f * big.rgb[(size_t(y) * big.width + x) * 3 + k];
  return im;
}

bool SameSize(const Image &a, const Image &b) {
  return a.width == b.width && a.height == b.height && a.rgb.size() == b.rgb.size();
}

// Over the three channels of every pixel (images of the same size).
double Rmse(const Image &a, const Image &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += double(a.rgb[i] - b.rgb[i]) * (a.rgb[i] - b.rgb[i]);
  return std::sqrt(sum / double(a.rgb.size()));
}

double Mean(const Image &a) {
  double sum = 0;
  for (float v : a.rgb) sum += v;
  return sum / double(a.rgb.size());
}

struct Shot {
  bool ok = false;
  int samples = 0;  // camera paths a pixel
  double cpu = 0, wall = 0;
  Image image;
  std::string message;
};

// A renderer under test: renders the document with about `samples` paths a
// pixel (the project takes the nearest square) at `scale` times its size.
struct Renderer {
  std::string name;
  virtual ~Renderer() = default;
  virtual int Samples(int wanted) const = 0;
  virtual Shot Render(int samples, int scale, const std::string &tag) = 0;
};

bool ReadExr(const fs::path &path, Image &im) { return exrread::readRgb(path.string(), im.width, im.height, im.rgb); }

struct Project : Renderer {
  const Config &c;
  fs::path dir;
  std::string cpus;
  Project(const Config &config, const fs::path &d, const std::string &list) : c(config), dir(d), cpus(list) {
    name = "lumo";
  }
  int Side(int wanted) const { return std::max(1, int(std::lround(std::sqrt(double(wanted))))); }
  int Samples(int wanted) const override { return Side(wanted) * Side(wanted); }
  Shot Render(int samples, int scale, const std::string &tag) override {
    Shot r;
    const int side = Side(samples);
    r.samples = side * side;
    const fs::path options = dir / ("lumo_" + tag + ".orvopt");
    if (!WriteOptions(options, c, side, scale)) {
      r.message = "cannot write " + options.string();
      return r;
    }
    Outcome o = ::Render(dir, options, cpus, "lumo_" + tag, std::string(), ".exr");
    r.cpu = o.cpu;
    r.wall = o.wall;
    r.message = o.message;
    r.ok = o.ok && ReadExr(dir / ("render_lumo_" + tag + ".exr"), r.image);
    return r;
  }
};

struct Cycles : Renderer {
  const Config &c;
  fs::path dir;
  std::string program, cpus;
  size_t threads;
  int seed = 1;
  Cycles(const Config &config, const fs::path &d, const std::string &blender, const std::string &list, size_t n)
      : c(config), dir(d), program(blender), cpus(list), threads(n) {
    name = "Cycles";
  }
  int Samples(int wanted) const override { return std::max(1, wanted); }
  Shot Render(int samples, int scale, const std::string &tag) override {
    Shot r;
    r.samples = samples;
    const fs::path image = dir / ("render_cycles_" + tag + ".exr");
    fs::remove(image);
    const double cpu0 = CpuSecondsOfChildren();
    const auto t0 = std::chrono::steady_clock::now();
    hostrun::Outcome o = hostrun::Run(
        program,
        {"-b", "--factory-startup", "-noaudio", "-t", std::to_string(threads), "--python", CYCLES_TWIN_SCRIPT, "--",
         (dir / "bunny.json").string(), image.string(), "--samples", std::to_string(samples), "--seed",
         std::to_string(seed++), "--bounces", std::to_string(c.bounces), "--environment", "0.5", "--scale",
         std::to_string(scale)},
        dir, "/usr/bin/taskset -c " + cpus);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = CpuSecondsOfChildren() - cpu0;
    r.ok = o.status == 0 && ReadExr(image, r.image);
    if (!r.ok) r.message = "exit " + std::to_string(o.status) + "\n" + o.out + o.err;
    return r;
  }
};

// Where `blender` is: $BLENDER, else on the PATH; empty when neither.
std::string FindBlender() {
  if (const char *b = std::getenv("BLENDER")) return b;
  FILE *p = popen("command -v blender 2>/dev/null", "r");
  if (!p) return std::string();
  char line[4096] = {0};
  std::string path = std::fgets(line, sizeof line, p) ? std::string(line) : std::string();
  pclose(p);
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  return path;
}

struct Result {
  std::string name;
  double mean = 0;
  double startup = 0;              // CPU seconds of a render with no paths (start, scene, BVH)
  double costPerPath = 0;          // CPU seconds
  std::vector<double> variance;     // per target, medians
  std::vector<double> cpuToTarget;  // CPU seconds of the paths, per target
};

int Run(const Config &c, const fs::path &dir) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a run takes minutes: show each line as it comes
  const std::vector<int> cpus = Processors();
  const std::string list = CpuList(cpus, cpus.size());
  std::vector<std::unique_ptr<Renderer>> renderers;
  renderers.emplace_back(new Project(c, dir, list));
  const std::string blender = FindBlender();
  if (!blender.empty())
    renderers.emplace_back(new Cycles(c, dir, blender, list, cpus.size()));
  else
    std::printf("render_bench: no blender on this machine: the project's figures only\n");
  const double pixels = double(c.width) * c.height;
  std::printf("render_bench --equal-noise: %s, %dx%d, %d bounces, %zu threads (processors %s), %d rounds\n",
              c.mesh.c_str(), c.width, c.height, c.bounces, cpus.size(), list.c_str(), c.repeat);
  std::vector<Result> results;
  std::vector<Image> references;
  // The references, and a pilot render of 16 paths a pixel that gives
  // each renderer's variance a path, so that the samples of each target
  // follow from it.
  std::vector<double> pilotVariance, refSamples;
  for (auto &r : renderers) {
    Shot ref = r->Render(r->Samples(c.referenceSamples), 2, "reference");
    if (!ref.ok || ref.image.width != 2 * c.width || ref.image.height != 2 * c.height) {
      std::fprintf(stderr, "render_bench: %s's reference failed: %s\n", r->name.c_str(), ref.message.c_str());
      return 1;
    }
    references.push_back(Halve(ref.image));
    Shot pilot = r->Render(16, 1, "pilot");
    if (!pilot.ok) {
      std::fprintf(stderr, "render_bench: %s's render failed: %s\n", r->name.c_str(), pilot.message.c_str());
      return 1;
    }
    if (!SameSize(pilot.image, references.back())) {
      std::fprintf(stderr, "render_bench: %s's image is not %dx%d\n", r->name.c_str(), c.width, c.height);
      return 1;
    }
    const double e = Rmse(pilot.image, references.back());
    pilotVariance.push_back(e * e / (1.0 / pilot.samples + 0.25 / ref.samples));
    std::printf("  %s: reference %dx%d at %d paths a pixel, %.1f s CPU; 16 paths a pixel: RMSE %.5f against it, "
                "variance a path %.5f, %.2f s CPU\n",
                r->name.c_str(), 2 * c.width, 2 * c.height, ref.samples, ref.cpu, e, pilotVariance.back(), pilot.cpu);
    Result res;
    res.name = r->name;
    res.mean = Mean(references.back());
    res.variance.assign(c.rmse.size(), 0);
    res.cpuToTarget.assign(c.rmse.size(), 0);
    results.push_back(res);
    refSamples.push_back(ref.samples);
  }
  // Rounds: every target of every renderer in turn, with a render of 1 path
  // a pixel before each, whose CPU time the target's less the paths'
  // difference gives the cost per path without the start.
  std::vector<std::vector<std::vector<double>>> variance(renderers.size()), cost(renderers.size()),
      startup(renderers.size());
  // The variance of a path alone (the renders of one path a pixel): what
  // a path's variance at n paths a pixel is below it, the paths of a pixel
  // owe to their stratification against each other.
  std::vector<std::vector<double>> single(renderers.size());
  for (size_t i = 0; i < renderers.size(); ++i) {
    variance[i].resize(c.rmse.size());
    cost[i].resize(c.rmse.size());
    startup[i].resize(c.rmse.size());
  }
  for (int round = 0; round < c.repeat; ++round)
    for (size_t t = 0; t < c.rmse.size(); ++t)
      for (size_t i = 0; i < renderers.size(); ++i) {
        Renderer &r = *renderers[i];
        const int wanted = int(std::ceil(pilotVariance[i] / (c.rmse[t] * c.rmse[t])));
        const std::string tag = std::to_string(round) + "_" + std::to_string(t);
        Shot lo = r.Render(1, 1, "lo" + tag), hi = r.Render(r.Samples(wanted), 1, "rmse" + tag);
        if (!lo.ok || !hi.ok) {
          std::fprintf(stderr, "render_bench: %s's render failed: %s\n", r.name.c_str(),
                       (lo.ok ? hi : lo).message.c_str());
          return 1;
        }
        if (!SameSize(lo.image, references[i]) || !SameSize(hi.image, references[i])) {
          std::fprintf(stderr, "render_bench: %s's image is not %dx%d\n", r.name.c_str(), c.width, c.height);
          return 1;
        }
        const double e = Rmse(hi.image, references[i]), e1 = Rmse(lo.image, references[i]);
        const double v = e * e / (1.0 / hi.samples + 0.25 / refSamples[i]);
        single[i].push_back(e1 * e1 / (1.0 + 0.25 / refSamples[i]));
        const double perPath = (hi.cpu - lo.cpu) / (pixels * (hi.samples - lo.samples));
        variance[i][t].push_back(v);
        cost[i][t].push_back(perPath);
        startup[i][t].push_back(lo.cpu - perPath * pixels * lo.samples);
        std::printf(
            "  round %d, %-6s %4d paths a pixel: RMSE %.5f against the reference, %.5f against the converged image; "
            "%.2f s CPU (%.2f s wall), 1 path a pixel %.2f s CPU\n",
            round + 1, r.name.c_str(), hi.samples, e, std::sqrt(v / hi.samples), hi.cpu, hi.wall, lo.cpu);
        std::fflush(stdout);
      }
  std::printf("medians:\n");
  for (size_t i = 0; i < renderers.size(); ++i) {
    Result &res = results[i];
    std::vector<double> allCost, allStart;
    for (size_t t = 0; t < c.rmse.size(); ++t) {
      res.variance[t] = Median(variance[i][t]);
      allCost.insert(allCost.end(), cost[i][t].begin(), cost[i][t].end());
      allStart.insert(allStart.end(), startup[i][t].begin(), startup[i][t].end());
    }
    res.costPerPath = Median(allCost);
    res.startup = Median(allStart);
    std::printf("  %s: image mean %.5f; %.3f us CPU a camera path; start-up %.2f s CPU; variance of a path alone %.5f\n",
                res.name.c_str(), res.mean, 1e6 * res.costPerPath, res.startup, Median(single[i]));
    if (!(res.costPerPath > 0))
      std::printf("    (the paths cost less than the start's spread from render to render: more paths, by --size "
                  "or --rmse, give a cost)\n");
    for (size_t t = 0; t < c.rmse.size(); ++t) {
      res.cpuToTarget[t] = res.costPerPath * pixels * res.variance[t] / (c.rmse[t] * c.rmse[t]);
      std::printf("    RMSE %.4f: variance a path %.5f; %.1f paths a pixel, %.2f s CPU of paths (%.2f with start-up)\n",
                  c.rmse[t], res.variance[t], res.variance[t] / (c.rmse[t] * c.rmse[t]), res.cpuToTarget[t],
                  res.cpuToTarget[t] + res.startup);
    }
  }
  if (results.size() == 2) {
    const Result &a = results[0], &b = results[1];
    std::printf("lumo / Cycles: image means differ by %+.3f %%; cost a path %.2fx\n", 100.0 * (a.mean / b.mean - 1),
                a.costPerPath / b.costPerPath);
    for (size_t t = 0; t < c.rmse.size(); ++t)
      std::printf("  RMSE %.4f: CPU to equal RMSE %.2fx (%.2fx with start-up) = cost a path %.2fx x noise a path %.2fx\n",
                  c.rmse[t], a.cpuToTarget[t] / b.cpuToTarget[t],
                  (a.cpuToTarget[t] + a.startup) / (b.cpuToTarget[t] + b.startup), a.costPerPath / b.costPerPath,
                  a.variance[t] / b.variance[t]);
  }
  return 0;
}

}  // namespace equalnoise

bool ParsePair(const char *text, int &a, int &b) { return std::sscanf(text, "%d,%d", &a, &b) == 2 && a > 0 && b > 0; }

}  // namespace

int main(int argc, char **argv) {
  Config c;
  bool samplesGiven = false, sizeGiven = false, bouncesGiven = false, repeatGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--size=", 0) == 0) {
      sizeGiven = true;
      if (!ParsePair(argv[i] + 7, c.width, c.height)) return std::fprintf(stderr, "bad %s\n", argv[i]), 2;
    } else if (a.rfind("--samples=", 0) == 0) {
      samplesGiven = true;
      if (!ParsePair(argv[i] + 10, c.lo, c.hi) && std::sscanf(argv[i] + 10, "%d", &c.lo) != 1)
        return std::fprintf(stderr, "bad %s\n", argv[i]), 2;
    } else if (a.rfind("--repeat=", 0) == 0) {
      repeatGiven = true;
      c.repeat = std::max(1, std::atoi(argv[i] + 9));
    } else if (a.rfind("--keep=", 0) == 0) {
      c.keep = a.substr(7);
    } else if (a.rfind("--analyse=", 0) == 0) {
      c.analyse = a.substr(10);
      c.breakdown = true;
    } else if (a == "--breakdown") {
      c.breakdown = true;
    } else if (a == "--equal-noise") {
      c.equalNoise = true;
    } else if (a.rfind("--bounces=", 0) == 0) {
      bouncesGiven = true;
      c.bounces = std::atoi(argv[i] + 10);
      if (c.bounces < 1) return std::fprintf(stderr, "bad %s\n", argv[i]), 2;
    } else if (a.rfind("--rmse=", 0) == 0) {
      c.rmse.clear();
      std::istringstream in(a.substr(7));
      for (std::string v; std::getline(in, v, ',');) c.rmse.push_back(std::atof(v.c_str()));
      if (c.rmse.empty() || *std::min_element(c.rmse.begin(), c.rmse.end()) <= 0)
        return std::fprintf(stderr, "bad %s\n", argv[i]), 2;
    } else if (a.rfind("--reference=", 0) == 0) {
      c.referenceSamples = std::atoi(argv[i] + 12);
      if (c.referenceSamples < 1) return std::fprintf(stderr, "bad %s\n", argv[i]), 2;
    } else if (a[0] != '-') {
      c.mesh = a;
    } else {
      std::fprintf(stderr,
                   "usage: render_bench [mesh.obj] [--size=W,H] [--samples=LO,HI] [--repeat=N] [--keep=DIR] "
                   "[--breakdown | --analyse=callgrind.out]\n"
                   "       render_bench [mesh.obj] --equal-noise [--size=W,H] [--bounces=N] [--rmse=A,B] "
                   "[--reference=N] [--repeat=N] [--keep=DIR]\n");
      return 2;
    }
  }
  if (!fs::exists(c.mesh)) {
    std::printf("render_bench: skipped: the mesh %s is not there (Debian package glmark2-data)\n", c.mesh.c_str());
    return 0;
  }
  if (c.breakdown && !samplesGiven) {
    c.width = 96;
    c.height = 72;
    c.lo = 2;
  }
  if (c.equalNoise) {
    if (!sizeGiven) c.width = 640, c.height = 480;
    if (!bouncesGiven) c.bounces = 4;
    if (!repeatGiven) c.repeat = 1;
  }
  if (c.lo >= c.hi && !c.breakdown && !c.equalNoise) return std::fprintf(stderr, "render_bench: --samples=LO,HI needs LO < HI\n"), 2;
  const fs::path dir =
      c.keep.empty() ? fs::temp_directory_path() / ("render_bench_" + std::to_string(::getpid())) : fs::path(c.keep);
  fs::create_directories(dir);
  {
    std::ofstream doc(dir / "bunny.json");
    doc << Document(fs::absolute(c.mesh).string(), c.width, c.height);
  }
  int status = 0;
  if (c.equalNoise) {
    status = equalnoise::Run(c, dir);
  } else if (c.breakdown) {
    status = RunBreakdown(c, dir);
  } else {
    const fs::path optLo = dir / "lo.orvopt", optHi = dir / "hi.orvopt";
    if (!WriteOptions(optLo, c, c.lo) || !WriteOptions(optHi, c, c.hi)) {
      std::fprintf(stderr, "render_bench: cannot write the options in %s\n", dir.string().c_str());
      return 1;
    }
    const std::vector<int> cpus = Processors();
    std::vector<size_t> counts = {1};
    if (cpus.size() > 1) counts.push_back(cpus.size());
    const double paths = double(c.width) * c.height * double(c.hi * c.hi - c.lo * c.lo);
    std::printf("render_bench: %s, %dx%d, %dx%d and %dx%d samples a pixel, %d runs each\n", c.mesh.c_str(), c.width,
                c.height, c.lo, c.lo, c.hi, c.hi, c.repeat);
    std::map<size_t, std::string> images;
    std::map<size_t, double> perCpu, perWall;
    // Rounds in turn: one thread, every processor's threads, and as many
    // one-thread processes at once (the CPU a path the machine's processors
    // themselves allow that many threads), so that the machine's changing
    // load falls on all three alike.
    std::map<size_t, std::vector<double>> cpuRate, wallRate;
    std::vector<double> apart;
    for (int k = 0; k < c.repeat; ++k) {
      for (size_t n : counts) {
        const std::string list = CpuList(cpus, n), tag = std::to_string(n);
        Outcome a = Render(dir, optLo, list, tag + "_lo"), b = Render(dir, optHi, list, tag + "_hi");
        if (!a.ok || !b.ok) {
          std::fprintf(stderr, "render_bench: a render failed: %s\n", (a.ok ? b : a).message.c_str());
          return 1;
        }
        cpuRate[n].push_back(paths / (b.cpu - a.cpu));
        wallRate[n].push_back(paths / (b.wall - a.wall));
        std::printf(
            "  %2zu threads: %.0f camera paths per CPU-second, %.0f per wall second "
            "(renders %.2f/%.2f s CPU, %.2f/%.2f s wall)\n",
            n, cpuRate[n].back(), wallRate[n].back(), a.cpu, b.cpu, a.wall, b.wall);
        if (k == 0) images[n] = b.image;
      }
      if (counts.size() > 1) {
        const size_t n = counts.back();
        double lo = 0, hi = 0;
        if (!RenderApart(dir, optLo, cpus, n, "apart_lo", lo) || !RenderApart(dir, optHi, cpus, n, "apart_hi", hi)) {
          std::fprintf(stderr, "render_bench: a render of %zu processes at once failed\n", n);
          return 1;
        }
        apart.push_back(double(n) * paths / (hi - lo));
        std::printf("  %2zu one-thread processes at once: %.0f camera paths per CPU-second (renders %.2f/%.2f s CPU)\n",
                    n, apart.back(), lo, hi);
      }
    }
    for (size_t n : counts) {
      perCpu[n] = Median(cpuRate[n]);
      perWall[n] = Median(wallRate[n]);
    }
    const double apartRate = Median(apart);
    std::printf("medians:\n");
    for (size_t n : counts)
      std::printf("  %2zu threads: %.0f camera paths per CPU-second (%.2f us each), %.0f per wall second\n", n,
                  perCpu[n], 1e6 / perCpu[n], perWall[n]);
    if (counts.size() > 1) {
      const size_t n = counts.back();
      std::printf("  %2zu one-thread processes at once: %.0f camera paths per CPU-second (%.2f us each)\n", n,
                  apartRate, 1e6 / apartRate);
      std::printf("  wall-clock scaling 1 -> %zu threads: %.2fx\n", n, perWall[n] / perWall[1]);
      std::printf("  CPU a path against one thread: %zu threads %.2fx, %zu processes at once %.2fx\n", n,
                  perCpu[1] / perCpu[n], n, perCpu[1] / apartRate);
    }
    const double mean = ImageMean(dir / ("render_1_hi.png"));
    std::printf("image mean (8-bit, %dx%d samples): %.4f\n", c.hi, c.hi, mean);
    if (counts.size() > 1 && images[1] != images[counts.back()]) {
      std::printf("render_bench: the images at 1 and %zu threads differ\n", counts.back());
      status = 1;
    }
  }
  if (c.keep.empty()) fs::remove_all(dir);
  return status;
}
