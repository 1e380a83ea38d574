// A preview renderer as a host subclass runs it, for the render and window
// tests of previews: the render parameters and the frame from the options
// (through the manager's own set-up) with small fixed sampling, the
// background slot set to a colour, and the render on a thread of its own.
#pragma once
#include <atomic>
#include <thread>

#include "core/preview/genericrenderer.h"

namespace renderscene {

class ThreadedPreview : public TavLumoCore::GenericRenderer {
 public:
  explicit ThreadedPreview(TavLumoCore::AllOptions *options) : GenericRenderer(options) {}
  ~ThreadedPreview() override { join(); }

  void fillParams(LmUtils::LumoParams &params) override {
    params = options->params;
    params.imageSampler.type = 0;
    params.imageSampler.fixed_subdivs = 2;
    params.regions.xc = params.regions.yc = 16;
    params.regions.xymeans = 0;
  }
  void fillSequenceData(TavLumoCore::OrvSequenceData &data) override {
    GenericRenderer::fillSequenceData(data);
    data.slots[LmUtils::SequenceDataBgMap::kBackground].color = background;
    data.maxThreads = threads;
  }
  void fillFrameData(TavLumoCore::OrvaneFrameData &) override { setupFrame(0); }
  // A render still running is waited for first.
  bool startRender() override {
    join();
    worker = std::thread([this] { result = renderPreview(); });
    return true;
  }
  void join() {
    if (worker.joinable()) worker.join();
  }

  LmUtils::Color background{0.2f, 0.4f, 0.6f};
  int threads = 2;
  std::atomic<int> result{-1};

 private:
  std::thread worker;
};

}  // namespace renderscene
