// Samples per second of the render driver: an empty scene (every camera ray
// misses, black environment) and a constant environment, at 1, 2 and all
// render threads, and the empty scene in independent renderers side by side
// (the machine's ceiling for the scaling). The image is 256 x 256 (and
// 1024 x 1024 for the empty scene) with 2 x 2 samples per pixel.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/renderer.h"
#include "sdk/sysinfo.h"

using namespace LmUtils;

namespace {

class BenchSequenceData : public LumoSequenceData, public SequenceDataOutputOptions, public SequenceDataBgMap {
 public:
  explicit BenchSequenceData(bool environment) : environment_(environment) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_SDATA_OUTPUT_OPTIONS)) return static_cast<SequenceDataOutputOptions *>(this);
    if (environment_ && sameInterfaceID(id, EXT_SDATA_BGMAP)) return static_cast<SequenceDataBgMap *>(this);
    return LumoSequenceData::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoSequenceData *>(this); }

 private:
  bool environment_;
};

// One renderer of the empty scene (or the constant environment) with a
// frame buffer of its own.
struct BenchRender {
  BenchSequenceData sd;
  LumoFrameData fd;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  LumoPluginRenderer renderer;
  BenchRender(bool environment, int size, int threads) : sd(environment) {
    sd.width = size;
    sd.height = size;
    sd.maxThreads = threads;
    sd.params.imageSampler.fixed_subdivs = 2;
    sd.slots[SequenceDataBgMap::kBackground].color = Color(0.3f, 0.5f, 0.7f);
    renderer.setImageOutput(fb->getOutput(1));
  }
  BenchRender(const BenchRender &) = delete;
  BenchRender &operator=(const BenchRender &) = delete;
  ~BenchRender() { deleteDefaultLumoLmFB(fb); }
  // One frame in a sequence of its own; its samples.
  int64_t frame() {
    renderer.beginSequence(&sd);
    renderer.beginFrame(&fd);
    renderer.renderImage();
    renderer.endFrame();
    renderer.endSequence();
    return renderer.getLastSampleCount();
  }
};

void renderScene(benchmark::State &state, bool environment, int size = 256) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : getNumProcessors();
  BenchRender render(environment, size, threads);
  int64_t samples = 0;
  for (auto _ : state) samples += render.frame();
  state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void BM_EmptyScene(benchmark::State &state) { renderScene(state, false); }
void BM_ConstantEnvironment(benchmark::State &state) { renderScene(state, true); }
// A frame of 1024 x 1024 (484 buckets): the wait for the last buckets of a
// frame weighs less than in the 36 buckets of 256 x 256.
void BM_EmptySceneLarge(benchmark::State &state) { renderScene(state, false, 1024); }

// The machine's ceiling for the driver's scaling: as many renderers as
// threads, each with one render thread and a frame buffer of its own,
// render frames of the empty scene at the same time for a second. Nothing
// is shared between them, so what they lose against one renderer alone is
// the machine's (shared caches and memory, processors that share a core).
// Each renderer's rate counts the frames it finished while all of them
// were running; the rate reported is the sum. The driver's rate at N
// threads over this rate at N is the driver's own efficiency.
void BM_EmptySceneIndependentRenderers(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const int n = state.range(0) > 0 ? int(state.range(0)) : getNumProcessors();
  struct One : BenchRender {
    double rate = 0;
    One() : BenchRender(false, 256, 1) {}
    // Frames until the clock passes `stopAt` (ticks of the clock); the rate
    // of those finished before.
    void run(const std::atomic<int64_t> &stopAt, Clock::time_point start) {
      int64_t samples = 0;
      Clock::time_point last = start;
      for (;;) {
        const int64_t s = frame();
        const Clock::time_point end = Clock::now();
        if (end.time_since_epoch().count() > stopAt.load()) break;
        samples += s;
        last = end;
      }
      const double seconds = std::chrono::duration<double>(last - start).count();
      rate = seconds > 0 ? double(samples) / seconds : 0.0;
    }
  };
  std::vector<std::unique_ptr<One>> renderers;
  for (int i = 0; i < n; ++i) renderers.emplace_back(new One());
  double sum = 0;
  for (auto _ : state) {
    std::atomic<int64_t> stopAt{std::numeric_limits<int64_t>::max()};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (auto &r : renderers) threads.emplace_back([&] { r->run(stopAt, start); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stopAt.store(Clock::now().time_since_epoch().count());
    for (std::thread &t : threads) t.join();
    for (auto &r : renderers) sum += r->rate;
  }
  state.counters["samples/s"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
  state.counters["threads"] = n;
}

// 0 stands for one thread per processor.
BENCHMARK(BM_EmptyScene)->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantEnvironment)->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptySceneLarge)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptySceneIndependentRenderers)->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
