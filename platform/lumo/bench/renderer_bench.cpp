// Samples per second of the render driver: an empty scene (every camera ray
// misses, black environment) and a constant environment, at 1, 2 and all
// render threads. The image is 256 x 256 with 2 x 2 samples per pixel.
#include <benchmark/benchmark.h>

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

void renderScene(benchmark::State &state, bool environment) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : getNumProcessors();
  BenchSequenceData sd(environment);
  sd.width = 256;
  sd.height = 256;
  sd.maxThreads = threads;
  sd.params.imageSampler.fixed_subdivs = 2;
  sd.slots[SequenceDataBgMap::kBackground].color = Color(0.3f, 0.5f, 0.7f);
  LumoFrameData fd;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  LumoPluginRenderer renderer;
  renderer.setImageOutput(fb->getOutput(1));
  int64_t samples = 0;
  for (auto _ : state) {
    renderer.beginSequence(&sd);
    renderer.beginFrame(&fd);
    renderer.renderImage();
    renderer.endFrame();
    renderer.endSequence();
    samples += renderer.getLastSampleCount();
  }
  state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  deleteDefaultLumoLmFB(fb);
}

void BM_EmptyScene(benchmark::State &state) { renderScene(state, false); }
void BM_ConstantEnvironment(benchmark::State &state) { renderScene(state, true); }

// 0 stands for one thread per processor.
BENCHMARK(BM_EmptyScene)->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantEnvironment)->Arg(1)->Arg(2)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
