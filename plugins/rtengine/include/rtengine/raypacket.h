// A packet of up to N rays in structure-of-arrays form, with the shading
// context of each ray slot. Every array has N entries, indexed by ray slot,
// and is 16-byte aligned so that four rays can be handled together. Packets
// belong to one render thread's pool and are never shared between threads.
#pragma once

#include <cmath>
#include <cstdint>

#include "rtengine/rtray.h"

namespace LmUtils {

class GenericPrimitive;

template <int N>
struct alignas(16) RayPacket {
  static constexpr int kSize = N;

  // 1-4. The rays: origin, direction, reciprocal direction (doubles,
  // clamped to +-1e18) and per-axis direction sign (1 when negative).
  alignas(16) float orgX[N];
  alignas(16) float orgY[N];
  alignas(16) float orgZ[N];
  alignas(16) float dirX[N];
  alignas(16) float dirY[N];
  alignas(16) float dirZ[N];
  alignas(16) double rdirX[N];
  alignas(16) double rdirY[N];
  alignas(16) double rdirZ[N];
  alignas(16) uint8_t signX[N];
  alignas(16) uint8_t signY[N];
  alignas(16) uint8_t signZ[N];

  // 5. The shading context of each slot, constructed with the packet.
  RTRay rays[N];

  // 6-9. Hit byte (set by the ray server), ray-kind flags, path weight and
  // the colour a shadow ray carries.
  alignas(16) uint8_t hit[N];
  alignas(16) uint32_t rayFlags[N];
  alignas(16) float weightR[N];
  alignas(16) float weightG[N];
  alignas(16) float weightB[N];
  alignas(16) float lightR[N];
  alignas(16) float lightG[N];
  alignas(16) float lightB[N];

  // 10-11. The ray's far end before tracing, lowered to the nearest hit; the
  // hit object (a face of the engine's tree or a registered primitive), the
  // barycentric weights of corners 0, 1, 2 and the hit id.
  alignas(16) double hitDistance[N];
  GenericPrimitive *hitObject[N];
  alignas(16) float baryW0[N];
  alignas(16) float baryW1[N];
  alignas(16) float baryW2[N];
  alignas(16) int32_t hitFaceId[N];

  // 12. A face with this id is never hit by the ray.
  alignas(16) int32_t skipFaceId[N];

  // 13. The render thread that traced the packet last.
  int32_t traceThread = 0;

  // 14-17. Rays in use; 0 when every ray starts at ray 0's origin (primary
  // packets), 1 otherwise; handles referring to the packet; free-list link.
  int32_t count = 0;
  int32_t ownOrigins = 1;
  int32_t refCount = 0;
  RayPacket *nextFree = nullptr;
};

using RayPacket64 = RayPacket<64>;

// The far end of a ray that has none: 1e18 in single precision.
constexpr double kPacketRayFar = double(1e18f);

// A packet's reciprocal of a direction component: 1 / d clamped to
// [-1e18, 1e18], where a zero gives the bound with the zero's sign.
inline double packetReciprocal(float d) {
  // A zero's reciprocal is the infinity of its sign, which the clamp takes
  // to the bound: no branch for it.
  const double r = 1.0 / double(d);
  return r > 1e18 ? 1e18 : (r < -1e18 ? -1e18 : r);
}
// The sign byte of a direction component: 1 for negative values and -0.
inline uint8_t packetSign(float d) { return std::signbit(d) ? 1 : 0; }

}  // namespace LmUtils
