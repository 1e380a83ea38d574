// Sample positions and primary ray packets (see the header).
#include "rtengine/primaryrays.h"

#include <xmmintrin.h>

#include <cstdint>

#include "lumo/context.h"
#include "lumo/renderer.h"
#include "rtengine/samplingtables.h"

namespace LmUtils {

namespace {

constexpr int kGroup = 16;
// The same value that RTRay::setCameraRay gives the context's rayFlags; change both together.
constexpr uint32_t kPrimaryFlags = 0x18001;

bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Writes one group of 16 values, with non-temporal stores where the target
// allows them.
void storeGroup(float *dst, const float *values) {
  // _mm_stream_ps faults on an address that is not a multiple of 16 bytes, so other targets get
  // plain stores.
  if (aligned16(dst)) {
    for (int i = 0; i < kGroup; i += 4) _mm_stream_ps(dst + i, _mm_loadu_ps(values + i));
  } else {
    for (int i = 0; i < kGroup; ++i) dst[i] = values[i];
  }
}

}  // namespace

bool PrimaryRayGenerator::setImage(int width, int height, std::vector<PixelPoint> order, std::string *error) {
  // The product is taken in 64 bits, as two large int sides could overflow before the comparison.
  if (width < 1 || height < 1 || int64_t(order.size()) != int64_t(width) * height) {
    if (error)
      *error = "[PrimaryRayGenerator::setImage] - a " + std::to_string(width) + " x " + std::to_string(height) +
               " image needs a pixel order of as many pixels, not " + std::to_string(order.size());
    return false;
  }
  // The pixels' sequence keys once for the image, not for every sample.
  std::vector<uint32_t> keys(order.size());
  for (size_t i = 0; i < order.size(); ++i) keys[i] = pixelHash(order[i].x, order[i].y);
  // The members change only after the keys are complete, so a rejected order or a failed
  // allocation leaves the previous image in place.
  width_ = width;
  height_ = height;
  order_ = std::move(order);
  keys_ = std::move(keys);
  return true;
}

// Maps running sample numbers to pixels: each pixel gets spp samples in a row, then the next pixel
// in the order follows, and after the last one a new pass begins. With 4 pixels and spp 2, sample
// 11 gives q 5 and r 1, so pixel 1 of the order in pass 1, and m = 2 * 1 + 1 = 3, that pixel's
// fourth sample.
void PrimaryRayGenerator::generateSamplePositions(RTSampleRecord *samples, float *xs, float *ys,
                                                  const PacketImageTaskParams &header) {
  if (order_.empty() || header.sampleCount <= 0) return;
  buildSamplingTables();
  const int64_t n = header.sampleCount;
  const uint64_t spp = header.samplesPerPass < 1 ? 1u : uint64_t(header.samplesPerPass);
  const uint64_t pixels = uint64_t(order_.size());
  const uint64_t s0 = header.firstSample;
  const bool fixedSequence = header.fixedPixelSequence != 0;

  float gx[kGroup], gy[kGroup];
  // For 35 samples this is 32: two groups go through the buffers and the last 3 are written
  // singly.
  const int64_t grouped = n - n % kGroup;
  for (int64_t k = 0; k < n; ++k) {
    const uint64_t s = s0 + uint64_t(k);
    const uint32_t q = uint32_t(s / spp);
    const uint64_t r = s % spp;
    const size_t at = size_t(q % pixels);
    const PixelPoint px = order_[at];
    const uint64_t pass = q / pixels;
    const uint32_t m = uint32_t(spp * pass + r);
    // With a fixed sequence all pixels share key 0, and so the same offsets for the same m.
    const uint32_t key = fixedSequence ? 0u : keys_[at];
    const double x = px.x + sampleValue(key, m, 0, 0);
    const double y = px.y + sampleValue(key, m, 0, 1);

    RTSampleRecord &rec = samples[k];
    rec.x = x;
    rec.y = y;
    rec.red = rec.green = rec.blue = 0.0f;
    rec.sampleNumber = int32_t(m);
    rec.patternKey = int32_t(key);
    // The record keeps a pointer, so the header must outlive the samples.
    rec.header = &header;
    rec.epoch = header.epoch;

    if (k < grouped) {
      gx[k % kGroup] = float(x);
      gy[k % kGroup] = float(y);
      if (k % kGroup == kGroup - 1) {
        storeGroup(xs + (k - (kGroup - 1)), gx);
        storeGroup(ys + (k - (kGroup - 1)), gy);
      }
    } else {
      // The samples after the last full group.
      xs[k] = float(x);
      ys[k] = float(y);
    }
  }
  // Non-temporal stores are weakly ordered; the fence puts them before later stores, such as one
  // that tells another thread the positions are ready.
  _mm_sfence();
}

// Appends camera rays to the packet. A count beyond the free slots is cut without an error, so
// callers read the growth of packet.count to learn how many samples were taken.
void PrimaryRayGenerator::initPrimaryRays(RayPacket64 &packet, int count, RTSampleRecord *samples,
                                          const float *xs, const float *ys, LumoRenderer *renderer,
                                          int threadIndex, const PacketImageTaskParams &header,
                                          int cameraFromBlock) {
  if (!camera) return;
  if (packet.count < 0) packet.count = 0;
  if (count > RayPacket64::kSize - packet.count) count = RayPacket64::kSize - packet.count;
  if (count <= 0) return;
  if (cameraFromBlock) {
    camera->setup(width_, height_, fov, Vector(header.eye[0], header.eye[1], header.eye[2]),
                  Vector(header.target[0], header.target[1], header.target[2]),
                  Vector(header.up[0], header.up[1], header.up[2]));
  }
  LumoCore *core = renderer ? renderer->getLumoCore() : nullptr;
  LumoThreadData *threadData = nullptr;
  // An index out of range leaves this null; the context then takes result tag 0 and cannot spawn
  // outside a ray callback.
  if (core && threadIndex >= 0 && threadIndex < core->getNumThreads()) threadData = core->getThreadData(threadIndex);

  // The new rays take the slots after those the packet holds (none when
  // the image stage made it).
  const int base = packet.count;
  packet.count += count;
  PacketDifferentials diffs;
  // The packet arrays are written from slot base on, while xs, ys, samples and diffs count from 0;
  // hence the separate k and i below.
  camera->generateRays(count, xs, ys, packet.orgX + base, packet.orgY + base, packet.orgZ + base,
                       packet.dirX + base, packet.dirY + base, packet.dirZ + base, diffs);

  for (int k = 0; k < count; ++k) {
    const int i = base + k;
    RayDifferentials d;
    d.dOdx = Vector(diffs.v[0][k], diffs.v[1][k], diffs.v[2][k]);
    d.dOdy = Vector(diffs.v[3][k], diffs.v[4][k], diffs.v[5][k]);
    d.dDdx = Vector(diffs.v[6][k], diffs.v[7][k], diffs.v[8][k]);
    d.dDdy = Vector(diffs.v[9][k], diffs.v[10][k], diffs.v[11][k]);
    // The state the core's clear leaves, then the camera ray, in one pass
    // over the context.
    packet.rays[i].setCameraRay(threadData, core, &samples[k], Vector(packet.orgX[i], packet.orgY[i], packet.orgZ[i]),
                                Vector(packet.dirX[i], packet.dirY[i], packet.dirZ[i]), kPacketRayFar, d);
  }
  // This covers the rays already held too and resets their weights and hits, so add all rays
  // before tracing or shading the packet.
  preparePacketRays(packet, packet.count);
}

// Puts the first n slots into the state of untraced camera rays. The directions must be final by
// now, because the reciprocals and signs are derived from them and do not follow later changes.
void preparePacketRays(RayPacket64 &p, int n) {
  if (n < 0) n = 0;
  if (n > RayPacket64::kSize) n = RayPacket64::kSize;
  for (int i = 0; i < n; ++i) {
    p.weightR[i] = p.weightG[i] = p.weightB[i] = 1.0f;
    p.rayFlags[i] = kPrimaryFlags;
    // tracePacket takes the smaller of this and the context's tMax as the window's end, so a
    // distance left from an earlier trace would hide farther hits.
    p.hitDistance[i] = kPacketRayFar;
    // hitObject keeps its old value; tracePacket uses it only where hit is set.
    p.hit[i] = 0;
    p.lightR[i] = p.lightG[i] = p.lightB[i] = 0.0f;
    p.skipFaceId[i] = 0;
  }
  for (int i = 0; i < n; ++i) {
    p.rdirX[i] = packetReciprocal(p.dirX[i]);
    p.rdirY[i] = packetReciprocal(p.dirY[i]);
    p.rdirZ[i] = packetReciprocal(p.dirZ[i]);
    p.signX[i] = packetSign(p.dirX[i]);
    p.signY[i] = packetSign(p.dirY[i]);
    p.signZ[i] = packetSign(p.dirZ[i]);
  }
}

}  // namespace LmUtils
