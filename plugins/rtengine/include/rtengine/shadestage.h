// The shading stage of a render thread's pipeline and the environment stage.
//
// PacketShaderTask shades the packets the trace stage hands it (one level
// per generation of rays) with the packet kernel (rtengine/packetshading.h),
// filing the rays it spawns into the spawn cache. EnvironmentTask adds a
// fixed colour, weighted per record, to image samples; no stage of the
// pipeline gives it records (rays that leave the scene take the core's
// environment in the shading stage).
#pragma once

#include <vector>

#include "lumo/light.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "rtengine/packetqueue.h"
#include "rtengine/packetshading.h"
#include "rtengine/task.h"
#include "rtengine/tracestage.h"

namespace LmUtils {

class TaskScheduler;

class PacketShaderTask : public SimpleTask<PacketShaderTaskParam>, private PacketShadingHost {
 public:
  // Registers the stage with the scheduler (when one is given). `lights`
  // (the render's lights) and `renderer` outlive the stage; the environment
  // of missed rays is the renderer's core's (black when the core is not a
  // ShadingCore, or without a renderer).
  PacketShaderTask(TaskScheduler *scheduler, PacketRaysCacheTask<64> *cache, const std::vector<LightInterface *> *lights,
                   LumoRenderer *renderer);

  PacketRaysCacheTask<64> *cache;
  const std::vector<LightInterface *> *lights;
  LumoRenderer *renderer;

 protected:
  // On a first pass: shades every packet of the level. Answers 0.
  int step(int firstPass, PacketShaderTaskParam *records, int count) override;

 private:
  RTRay *getRay(int flags, int depth) override;
  void commitRay() override;
  void giveBack() override;
  int maxBounces(const RTSampleRecord &sample) override;
  int giEnabled(const RTSampleRecord &sample) override;

  PacketShadingKernel kernel_;
};

class EnvironmentTask : public SimpleTask<EnvironmentTaskParams> {
 public:
  explicit EnvironmentTask(TaskScheduler *scheduler, const Color &c = Color(0.5f, 0.6f, 0.7f));
  Color colour;

 protected:
  int step(int firstPass, EnvironmentTaskParams *records, int count) override;
};

}  // namespace LmUtils
