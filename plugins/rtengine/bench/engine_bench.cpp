// Samples per second of an engine pass against the core's own renderer on
// the same scene: the bunny of the glmark2-data package (a GeomStaticMesh
// placed by a Node) on a ground quad of two triangles, every surface
// diffuse (0.5), one omni light, a black environment, loaded through the
// plug-in manager from the real libraries as a host would.
//
//   engine_bench [bunny.obj] [--size=W,H] [--threads=1,8] [--bounces=N] [--rounds=N] [--passes=N]
//   engine_bench [bunny.obj] --engine-only [--size=W,H] [--threads=N] [--passes=N]
//
// Both render W x H (640 x 480) with one sample a pixel per pass and global
// illumination of N bounces (3): the core brute force for its first and
// later bounces with one GI sample a shading point (GI subdivisions 1,
// depth N), the engine with N as its bounce limit.
// - The core: two renders, with 1 and 2 x 2 samples a pixel (fixed image
//   sampler, nothing adaptive); their samples' difference over their times'
//   difference, so that the frame's set-up and the build drop out.
// - The engine: one render that runs until it is aborted; the samples
//   merged into the image between the end of its first pass and the end of
//   pass 1 + P (P: --passes, 4), over the time between them, read from the
//   image every millisecond.
// Each round renders the core and then the engine in a plug-in manager of
// its own, on each thread count in turn; the figures are the medians of
// the rounds and the ratio's median of the rounds' ratios (runs made
// moments apart). Narrow the processors with taskset; a thread count above
// them is left out.
//
// --engine-only renders the engine alone, once per thread count, and prints
// its samples per second (for a profiler).
//
// Without the mesh the benchmark says so and exits 0.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginescenes.h"
#include "rtengine/rtengineinterface.h"
#include "rtengine/rtrenderer.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kDefaultMesh = "/usr/share/glmark2/models/bunny.obj";

struct Config {
  std::string mesh = kDefaultMesh;
  int width = 640, height = 480;
  std::vector<int> threads = {1, 8};
  int bounces = 3;
  int rounds = 3;
  int passes = 4;
  bool engineOnly = false;
};

// The vertices and faces of an OBJ file ("v x y z", "f a b c ..." with
// 1-based or negative indices; polygons as fans).
bool readObj(const std::string &path, EngineScenes::Mesh &m) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "v") {
      float x = 0, y = 0, z = 0;
      s >> x >> y >> z;
      m.vertices.emplace_back(x, y, z);
    } else if (tag == "f") {
      std::vector<int> corner;
      std::string word;
      while (s >> word) {
        const int i = std::atoi(word.c_str());
        corner.push_back(i < 0 ? int(m.vertices.size()) + i : i - 1);
      }
      for (size_t k = 2; k < corner.size(); ++k) m.faces.insert(m.faces.end(), {corner[0], corner[k - 1], corner[k]});
    }
  }
  for (int i : m.faces)
    if (i < 0 || i >= int(m.vertices.size())) return false;
  return !m.faces.empty();
}

// The scene in the kit: the bunny (x and y within [-1, 1], resting on
// y = -0.99) on a 16 x 16 ground quad, an omni light above and in front.
void buildScene(Kit &kit, const EngineScenes::Mesh &bunny) {
  LumoPluginInterface *mtl = EngineScenes::diffuseMaterial(kit, Color(0.5f));
  EngineScenes::placeMesh(kit, bunny, mtl);
  EngineScenes::placeMesh(
      kit, EngineScenes::quadMesh(Vector(-8, -0.991233f, -8), Vector(0, 0, 16), Vector(16, 0, 0)), mtl);
  EngineScenes::omniLight(kit, Vector(0.5f, 2.5f, 1.5f), 20.0f);
}

const Vector kEye(0, 0.8f, 4.2f), kTarget(0, -0.1f, 0), kUp(0, 1, 0);
constexpr float kFovDegrees = 48.0f;

void setUp(TestRender &r, const Config &c, int threads) {
  r.setEnvironment(Color(0.0f));
  r.setGI(1, c.bounces);
  r.setThreads(threads);
  r.lookAt(kEye, kTarget, kUp, kFovDegrees);
}

// Notes when the frame driver runs ("Running RTEngine" comes after the
// plug-in filled the sequence data).
class RunProgress : public BasicProgressCallback {
 public:
  std::atomic<bool> running{false};

 protected:
  void onText(int, const char *text) override {
    if (text && std::strstr(text, "Running RTEngine")) running.store(true);
  }
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The core's samples per second (0 when a render failed) and its image's
// mean (green).
double coreRate(const EngineScenes::Mesh &bunny, const Config &c, int threads, double &mean) {
  Kit kit;
  for (const char *lib : EngineScenes::kSceneLibraries)
    if (!kit.load(lib)) return 0;
  buildScene(kit, bunny);
  double t[2] = {0, 0};
  int64_t n[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    TestRender r(kit);
    setUp(r, c, threads);
    r.setSampling(k + 1);
    const Clock::time_point start = Clock::now();
    if (r.render(c.width, c.height) != 1) return 0;
    t[k] = seconds(start, Clock::now());
    n[k] = r.renderer.getLastSampleCount();
    if (k == 1) mean = r.meanPixel(0, 0, c.width - 1, c.height - 1).g;
  }
  return t[1] > t[0] ? double(n[1] - n[0]) / (t[1] - t[0]) : 0;
}

// The engine's samples per second over passes 2 .. 1 + P (0 when it did not
// get there) and its image's mean (green) at the end.
double engineRate(const EngineScenes::Mesh &bunny, const Config &c, int threads, double &mean) {
  Kit kit;
  if (!kit.load("RTEngine")) return 0;
  for (const char *lib : EngineScenes::kSceneLibraries)
    if (!kit.load(lib)) return 0;
  buildScene(kit, bunny);
  LumoPluginInterface *engine = kit.create("RTEngine");
  if (!engine) return 0;
  kit.setBool(engine, "separate_window", false);
  auto *control = static_cast<RTEngineInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RTENGINE));
  if (!control) return 0;
  control->setMaxBounces(c.bounces);
  TestRender r(kit);
  RunProgress progress;
  r.renderer.setProgressCallback(&progress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  setUp(r, c, threads);
  const int64_t pass = int64_t(c.width) * c.height;
  double rate = 0;
  // The engine's image is read through the frame driver the plug-in put in
  // the sequence data (this program links the engine's library too).
  std::thread watch([&] {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(600);
    RTRenderer *d = nullptr;
    int64_t n0 = -1;
    Clock::time_point t0;
    while (Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!d) {
        if (!progress.running.load()) continue;
        d = static_cast<RTRenderer *>(r.sd.globalLightManager);
        if (!d || !d->data) {
          d = nullptr;
          continue;
        }
      }
      const int64_t n = d->data->image.getEpochSampleCount();
      const Clock::time_point now = Clock::now();
      if (n0 < 0 && n >= pass) {
        n0 = n;
        t0 = now;
      } else if (n0 >= 0 && n >= pass * (1 + c.passes)) {
        rate = double(n - n0) / seconds(t0, now);
        RTImageBuffer &image = d->data->image;
        CriticalSectionLock guard(image.lock);
        const PixelAccumulator *acc = image.accumulators();
        double sum = 0;
        for (int i = 0; acc && i < c.width * c.height; ++i)
          if (acc[i].sampleCount > 0) sum += acc[i].sumGreen / acc[i].sampleCount;
        mean = sum / (double(c.width) * c.height);
        break;
      }
    }
    progress.setAborted(1);
  });
  r.render(c.width, c.height);
  watch.join();
  deleteDefaultLumoLmFB(fb);
  return rate;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

std::vector<int> intList(const char *text) {
  std::vector<int> v;
  for (const char *p = text; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  Config c;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strncmp(a, "--size=", 7) == 0) {
      const std::vector<int> v = intList(a + 7);
      if (v.size() == 2) c.width = v[0], c.height = v[1];
    } else if (std::strncmp(a, "--threads=", 10) == 0) {
      c.threads = intList(a + 10);
    } else if (std::strncmp(a, "--bounces=", 10) == 0) {
      c.bounces = std::atoi(a + 10);
    } else if (std::strncmp(a, "--rounds=", 9) == 0) {
      c.rounds = std::max(1, std::atoi(a + 9));
    } else if (std::strncmp(a, "--passes=", 9) == 0) {
      c.passes = std::max(1, std::atoi(a + 9));
    } else if (std::strcmp(a, "--engine-only") == 0) {
      c.engineOnly = true;
    } else if (a[0] != '-') {
      c.mesh = a;
    } else {
      std::fprintf(stderr, "engine_bench: unknown option %s\n", a);
      return 2;
    }
  }
  EngineScenes::Mesh bunny;
  if (!std::ifstream(c.mesh)) {
    std::printf("engine_bench: no mesh at %s (the glmark2-data package), nothing measured\n", c.mesh.c_str());
    return 0;
  }
  if (!readObj(c.mesh, bunny)) {
    std::fprintf(stderr, "engine_bench: cannot read %s\n", c.mesh.c_str());
    return 1;
  }
  std::vector<int> threads;
  for (int t : c.threads)
    if (t >= 1 && t <= processors()) threads.push_back(t);
  std::printf("%s: %zu triangles + 2 ground; %d x %d, %d bounces, %d rounds, engine passes 2 .. %d\n",
              c.mesh.c_str(), bunny.faces.size() / 3, c.width, c.height, c.bounces, c.rounds, 1 + c.passes);
  if (c.engineOnly) {
    for (int t : threads) {
      double mean = 0;
      const double er = engineRate(bunny, c, t, mean);
      if (er <= 0) return 1;
      std::printf("%d thread(s): engine %.0f samples/s (image mean %.4f)\n", t, er, mean);
    }
    return 0;
  }
  std::map<int, std::vector<double>> core, engine, ratio;
  for (int round = 0; round < c.rounds; ++round)
    for (int t : threads) {
      double coreMean = 0, engineMean = 0;
      const double cr = coreRate(bunny, c, t, coreMean), er = engineRate(bunny, c, t, engineMean);
      if (cr <= 0 || er <= 0) {
        std::fprintf(stderr, "engine_bench: a render failed (%d threads: core %g, engine %g)\n", t, cr, er);
        return 1;
      }
      std::printf("round %d, %d thread(s): core %.0f samples/s, engine %.0f samples/s, engine / core %.2f"
                  " (image means %.4f, %.4f)\n",
                  round + 1, t, cr, er, er / cr, coreMean, engineMean);
      std::fflush(stdout);
      core[t].push_back(cr);
      engine[t].push_back(er);
      ratio[t].push_back(er / cr);
    }
  std::printf("\n%-8s %16s %16s %14s   (medians of the rounds)\n", "threads", "core samples/s", "engine samples/s",
              "engine / core");
  for (int t : threads)
    std::printf("%-8d %16.0f %16.0f %14.2f\n", t, median(core[t]), median(engine[t]), median(ratio[t]));
  return 0;
}
