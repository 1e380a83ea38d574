// The image stage: a work block enters a render thread's pipeline here and
// its results leave it here. The stage has the image generate the block's
// sample positions, makes one packet of up to 64 primary rays per scheduler
// pass and pushes it to the queue; once every sample is shot and the rays
// under the last packet are shaded, it merges consecutive samples of one
// pixel into one result and hands the results to the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtengine/packetqueue.h"
#include "rtengine/primaryrays.h"
#include "rtengine/task.h"
#include "sdk/workblock.h"

namespace LmUtils {

class LumoRenderer;
class TaskScheduler;

// The samples of a work block for the frame driver's packets-per-block
// setting: 64 per packet, and a setting of 0 or less is taken as 1.
constexpr int64_t blockSampleCount(int packetsPerBlock) {
  return int64_t(RayPacket64::kSize) * (packetsPerBlock < 1 ? 1 : packetsPerBlock);
}

// The colour multiplier of the renderer's colour mapping ((1, 1, 1) without
// a renderer, sequence data or colour mapping): the results of every block
// are scaled by it.
Color renderColorMultiplier(LumoRenderer *renderer);

class PacketImageTask : public SimpleTask<PacketImageTaskParams> {
 public:
  static constexpr int kResultStep = 100;

  // Registers the stage with the scheduler (when one is given). `taskId` is
  // the render data's task id, under which the results go to the renderer.
  PacketImageTask(TaskScheduler *scheduler, PrimaryRaySource *image, PacketRaysQueueTask<64> *queue,
                  int renderNode, PacketPool &pool, LumoRenderer *renderer, int threadIndex, int taskId);
  ~PacketImageTask() override;

  // The results of the last finished block, in the order of its samples.
  const SampleResult *results() const { return results_.data(); }
  int resultCount() const { return resultCount_; }
  const RTSampleRecord *samples() const { return samples_.get(); }
  int remaining() const { return remaining_; }

  PacketRaysQueueTask<64> *queue;
  PrimaryRaySource *image;
  LumoRenderer *renderer;
  PacketAllocator allocator;
  int threadIndex;
  int renderNode;
  int taskId;

 protected:
  // First pass: set up the block at the first header of the level and make
  // its first packet; later passes: the next packet, or finish the block.
  int step(int firstPass, PacketImageTaskParams *headers, int count) override;

 private:
  struct AlignedFree {
    void operator()(float *p) const;
  };
  using FloatArray = std::unique_ptr<float[], AlignedFree>;

  void makePacket(const PacketImageTaskParams &header);
  void finishBlock(const PacketImageTaskParams &header);

  std::unique_ptr<RTSampleRecord[]> samples_;
  FloatArray xs_, ys_;
  int capacity_ = 0;
  int offset_ = 0;
  int remaining_ = 0;
  GrowArray<SampleResult> results_{kResultStep};
  int resultCount_ = 0;
  std::vector<unsigned char> encoded_;  // the results as sent, kept between blocks
};

}  // namespace LmUtils
