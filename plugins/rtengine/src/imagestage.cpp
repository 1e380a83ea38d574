// The image stage (see the header).
#include "rtengine/imagestage.h"

#include <cmath>
#include <new>

#include "lumo/colormap.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "rtengine/scheduler.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {
float *allocFloats(size_t n) { return static_cast<float *>(::operator new(n * sizeof(float), std::align_val_t(16))); }

// The pixel of a sample coordinate: floor(v) clamped to 0..65535, by
// truncation, which is the floor from 1 up (no call of floor a sample);
// a value that is not a number gives 0.
uint16_t pixelOf(double v) {
  if (!(v >= 1.0)) return 0;
  return v >= 65535.0 ? 65535 : uint16_t(v);
}
}  // namespace

void PacketImageTask::AlignedFree::operator()(float *p) const { ::operator delete(p, std::align_val_t(16)); }

PacketImageTask::PacketImageTask(TaskScheduler *scheduler, PrimaryRaySource *img, PacketRaysQueueTask<64> *q,
                                 int node, PacketPool &pool, LumoRenderer *r, int thread, int task)
    : queue(q), image(img), renderer(r), threadIndex(thread), renderNode(node), taskId(task) {
  allocator.pool = &pool;
  if (scheduler) scheduler->addTask(this);
}

PacketImageTask::~PacketImageTask() = default;

int PacketImageTask::step(int firstPass, PacketImageTaskParams *headers, int count) {
  if (count < 1) return 0;
  const PacketImageTaskParams &h = headers[0];
  if (firstPass) {
    resultCount_ = 0;
    // A block without samples (or with a count no block may have) renders
    // nothing and sends nothing.
    if (h.sampleCount <= 0 || h.sampleCount > WorkBlock::kMaxBlockSamples) {
      if (h.sampleCount != 0)
        debugPrintf("[PacketImageTask::step] - block with %lld samples dropped\n", (long long)h.sampleCount);
      offset_ = remaining_ = 0;
      return 0;
    }
    if (int64_t(capacity_) < h.sampleCount) {
      samples_.reset();
      xs_.reset();
      ys_.reset();
      capacity_ = 0;
      const size_t n = size_t(h.sampleCount);
      samples_.reset(new RTSampleRecord[n]);
      xs_.reset(allocFloats(n));
      ys_.reset(allocFloats(n));
      capacity_ = int(n);
    }
    offset_ = 0;
    remaining_ = int(h.sampleCount);
    image->generateSamplePositions(samples_.get(), xs_.get(), ys_.get(), h);
    makePacket(h);
    return count;
  }
  if (remaining_ < 1) {
    finishBlock(h);
    return 0;
  }
  makePacket(h);
  return 1;
}

void PacketImageTask::makePacket(const PacketImageTaskParams &h) {
  const int n = remaining_ < RayPacket64::kSize ? remaining_ : RayPacket64::kSize;
  PacketHandle packet = acquirePacket(allocator);
  packet->count = 0;
  packet->ownOrigins = 0;
  image->initPrimaryRays(*packet, n, samples_.get() + offset_, xs_.get() + offset_, ys_.get() + offset_, renderer,
                         threadIndex, h, renderNode);
  offset_ += n;
  remaining_ -= n;
  queue->push(packet);
}

Color renderColorMultiplier(LumoRenderer *renderer) {
  Color m(1.0f, 1.0f, 1.0f);
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (sd && sd->colorMapper) sd->colorMapper->getColorMultiplier(m);
  return m;
}

void PacketImageTask::finishBlock(const PacketImageTaskParams &h) {
  const int n = offset_;
  results_.reserve(n);
  resultCount_ = 0;
  if (n < 1) return;
  // Consecutive samples of one pixel make one result: their mean times the
  // colour mapping's multiplier.
  const Color m = renderColorMultiplier(renderer);
  auto closeGroup = [&](SampleResult group, float r, float g, float b, int k) {
    group.r = r * m.r / float(k);
    group.g = g * m.g / float(k);
    group.b = b * m.b / float(k);
    results_[resultCount_++] = group;
  };
  SampleResult group;
  group.x = pixelOf(samples_[0].x);
  group.y = pixelOf(samples_[0].y);
  float r = samples_[0].red, g = samples_[0].green, b = samples_[0].blue;
  int k = 1;
  for (int i = 1; i < n; ++i) {
    const RTSampleRecord &s = samples_[i];
    const uint16_t x = pixelOf(s.x), y = pixelOf(s.y);
    if (x == group.x && y == group.y) {
      r += s.red, g += s.green, b += s.blue;
      k += 1;
      continue;
    }
    closeGroup(group, r, g, b, k);
    group.x = x;
    group.y = y;
    r = s.red, g = s.green, b = s.blue;
    k = 1;
  }
  closeGroup(group, r, g, b, k);
  if (renderer) {
    // Encoded into the stage's own buffer, which keeps its size from block
    // to block.
    const size_t bytes = size_t(resultCount_) * WorkBlock::kResultSize;
    if (encoded_.size() < bytes) encoded_.resize(bytes);
    encodeResults(results_.data(), size_t(resultCount_), encoded_.data());
    renderer->setRenderData(0, taskId, resultCount_, int32_t(uint32_t(uint64_t(h.epoch) & 0xFFFFFFFFu)),
                            encoded_.data(), int64_t(bytes));
  }
}

}  // namespace LmUtils
