// The shading stage and the environment stage.
#include "rtengine/shadestage.h"

#include "rtengine/scheduler.h"
#include "sdk/workblock.h"

namespace LmUtils {

namespace {

// Null for a missing renderer and also for a core that is not a ShadingCore; the kernel is then
// built with a null core.
ShadingCore *shadingCoreOf(LumoRenderer *renderer) {
  return renderer ? dynamic_cast<ShadingCore *>(renderer->getLumoCore()) : nullptr;
}

}  // namespace

PacketShaderTask::PacketShaderTask(TaskScheduler *scheduler, PacketRaysCacheTask<64> *c,
                                   const std::vector<LightInterface *> *l, LumoRenderer *r)
    : cache(c), lights(l), renderer(r), kernel_(this, l, shadingCoreOf(r)) {
  // With a null scheduler the owner has to register the task itself, as RTPacketPipeline does.
  if (scheduler) scheduler->addTask(this);
}

// Shades only on passes after the first, the reverse of EnvironmentTask. One callback serves all
// the records, so its giveBack waits until the last packet is shaded.
int PacketShaderTask::step(int firstPass, PacketShaderTaskParam *records, int count) {
  if (!firstPass) return 0;
  ReflectionPacketRayCallback record(this);
  for (int k = 0; k < count; ++k)
    if (records[k].packet) kernel_.shadePacket(*records[k].packet, record);
  record.giveBack();
  return 0;
}

RTRay *PacketShaderTask::getRay(int flags, int depth) {
  // The cache's getRay takes no arguments, so flags and depth are handed over through its fields
  // before the call.
  cache->spawnFlags = flags;
  cache->spawnDepth = depth;
  return cache->getRay();
}

void PacketShaderTask::commitRay() { cache->commitRay(); }

void PacketShaderTask::giveBack() { cache->giveBack(); }

// A sample without a header gets 0 bounces, and giEnabled likewise answers 0.
int PacketShaderTask::maxBounces(const RTSampleRecord &sample) {
  return sample.header ? sample.header->maxBounces : 0;
}

int PacketShaderTask::giEnabled(const RTSampleRecord &sample) { return sample.header ? sample.header->giEnabled : 0; }

EnvironmentTask::EnvironmentTask(TaskScheduler *scheduler, const Color &c) : colour(c) {
  if (scheduler) scheduler->addTask(this);
}

int EnvironmentTask::step(int firstPass, EnvironmentTaskParams *records, int count) {
  if (firstPass) addEnvironmentColour(colour, records, count);
  return 0;
}

}  // namespace LmUtils
