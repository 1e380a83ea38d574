/*
 * Assembles one render thread's chain of ray stages and runs it block by block. The stages work on
 * a common ray pool and queue under one scheduler. newPacketPipeline checks the ray server,
 * constructs the pipeline and calls setup before handing it out. After that, renderBlock copies
 * the camera, queues the block with the image stage and runs the scheduler.
 */
#include "rtengine/threadpipeline.h"

#include <string>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

// The result is never null but is borrowed, so `none` has to outlive whoever keeps the pointer;
// the constructor passes a member.
const std::vector<LightInterface *> *lightsOf(LumoRenderer *renderer, const std::vector<LightInterface *> &none) {
  ShadeEngine *engine = renderer ? getShadeEngine(renderer) : nullptr;
  return engine ? &engine->getLights() : &none;
}

}  // namespace

RTPacketPipeline::RTPacketPipeline(RTRenderThread &thread, RTRayserver &server, int threadIndex)
    : thread_(thread),
      environment_(&scheduler_),
      cache_(pool_, queue_),
      refill_(nullptr, queue_, cache_),
      shader_(nullptr, &cache_, lightsOf(thread.renderer, noLights_), thread.renderer),
      tracer_(server),
      trace_(nullptr, &tracer_, threadIndex, &shader_, &queue_, &refill_),
      // The thread sets the camera up for each block (from the block's view
      // on a render node), so the stage never does.
      image_(nullptr, &generator_, &queue_, 0, pool_, thread.renderer, threadIndex,
             thread.frameDriver ? thread.frameDriver->data->taskId : 0) {
  // environment_ received the scheduler and registered itself during construction, so it comes
  // before these.
  scheduler_.addTask(&queue_);
  scheduler_.addTask(&refill_);
  scheduler_.addTask(&trace_);
  scheduler_.addTask(&image_);
  scheduler_.addTask(&shader_);
}

// Returns false with `error` unwritten when the thread has no image.
bool RTPacketPipeline::setup(std::string *error) {
  return thread_.image && thread_.image->setupRayGenerator(generator_, &camera_, error);
}

void RTPacketPipeline::renderBlock(PacketImageTaskParams &params, const PacketPinholeCamera &camera) {
  // setup gave the generator this object's address, so the block's view is written in place before
  // the run.
  camera_ = camera;
  image_.appendNext(params);
  scheduler_.run(&blockAbort_, 0);
}

std::unique_ptr<RTThreadPipeline> newPacketPipeline(RTRenderThread &thread, int threadIndex) {
  auto *server = dynamic_cast<RTRayserver *>(thread.rayServer);
  if (!server) {
    debugPrintf("[newPacketPipeline] - render thread %i: the render's ray server is not the engine's\n", threadIndex);
    return nullptr;
  }
  std::unique_ptr<RTPacketPipeline> p(new RTPacketPipeline(thread, *server, threadIndex));
  std::string error;
  if (!p->setup(&error)) {
    debugPrintf("[newPacketPipeline] - render thread %i: %s\n", threadIndex, error.c_str());
    return nullptr;
  }
  return p;
}

}  // namespace LmUtils
