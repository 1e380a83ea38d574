// The ray-packet pipeline of one render thread, as the frame driver's render
// threads run it: the stages of this library under one scheduler, the
// engine's ray server as the tracer and the shading stage last, with the
// thread's own primary-ray generator and camera. RTEngine's pipeline
// factory (RTRenderer::pipelineFactory) makes one per render thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "lumo/light.h"
#include "rtengine/datapuller.h"
#include "rtengine/imagestage.h"
#include "rtengine/packetpool.h"
#include "rtengine/packetqueue.h"
#include "rtengine/primaryrays.h"
#include "rtengine/rtrayserver.h"
#include "rtengine/rtrenderer.h"
#include "rtengine/scheduler.h"
#include "rtengine/shadestage.h"
#include "rtengine/tracestage.h"
#include "sdk/pinholecamera.h"

namespace LmUtils {

class RTPacketPipeline final : public RTThreadPipeline {
 public:
  // The stages in the render thread's order: environment, queue, data
  // puller, trace (through `server` on render thread `threadIndex`), image
  // (the results go out under the render data's task id), shading.
  RTPacketPipeline(RTRenderThread &thread, RTRayserver &server, int threadIndex);
  RTPacketPipeline(const RTPacketPipeline &) = delete;
  RTPacketPipeline &operator=(const RTPacketPipeline &) = delete;

  // Sets the generator up over the thread's image with this pipeline's
  // camera; false with a message before the image has a frame.
  bool setup(std::string *error);

  // Renders the block's samples with `camera` (copied into the pipeline's
  // own) and sends their results. The block is rendered whole: the render
  // thread watches the abort word between blocks.
  void renderBlock(PacketImageTaskParams &params, const PacketPinholeCamera &camera) override;

 private:
  RTRenderThread &thread_;
  std::vector<LightInterface *> noLights_;
  TaskScheduler scheduler_;
  EnvironmentTask environment_;
  PacketPool pool_;
  PacketRaysQueueTask<64> queue_;
  PacketRaysCacheTask<64> cache_;
  DataPullerTask refill_;
  PacketShaderTask shader_;
  RayServerTracer<RTRayserver> tracer_;
  PacketRaysTraceTask trace_;
  PrimaryRayGenerator generator_;
  PacketPinholeCamera camera_;
  PacketImageTask image_;
  std::atomic<int> blockAbort_{0};
};

// The pipeline factory of the engine plug-in: the pipeline of render thread
// `threadIndex` over the thread's ray server. Null (the thread renders
// nothing) when the render's ray server is not the engine's, or when the
// image has no frame; both are reported to the debugger output.
std::unique_ptr<RTThreadPipeline> newPacketPipeline(RTRenderThread &thread, int threadIndex);

}  // namespace LmUtils
