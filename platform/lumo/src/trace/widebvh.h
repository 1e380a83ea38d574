// The traversal form of the ray server's BVH: eight-wide nodes of four
// cache lines (their test is in widetraverse.inc), and static triangles in
// packets of four, tested four at once in single precision as a
// conservative filter: a lane passes whenever the exact (double precision)
// triangle test could hit, and the exact test alone decides. So the hits are
// those of the shared triangle test, whatever the SIMD arithmetic rounds.
#pragma once
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bvh.h"

namespace LmUtils {

// Child references: an inner child is a node index (count 0); a leaf holds
// `count` packets of static triangles or `count` other items, its kind in
// the top bits of the count.
constexpr uint32_t kLeafPackets = 1u << 30;
constexpr uint32_t kLeafItems = 2u << 30;
constexpr uint32_t kLeafKindMask = 3u << 30;
constexpr uint32_t kLeafCountMask = kLeafPackets - 1;

// The children of a node.
constexpr int kWideWidth = 8;

// Eight children; an unused slot has an inverted box that no ray enters.
struct alignas(64) WideNode {
  float lox[kWideWidth], hix[kWideWidth], loy[kWideWidth], hiy[kWideWidth], loz[kWideWidth], hiz[kWideWidth];
  uint32_t ref[kWideWidth];
  uint32_t count[kWideWidth];
};
static_assert(sizeof(WideNode) == 256, "four cache lines per node");

// Four static triangles: their corners as given, the normal as the exact
// test computes it (rounded to single precision), the triangles' ids and
// their indices, and the sums of absolute components the filter's error
// bounds take: of the normal, and the larger of the two edges'. Unused lanes
// are NaN and never pass.
struct alignas(64) TriPacket {
  float p0x[4], p0y[4], p0z[4];
  float p1x[4], p1y[4], p1z[4];
  float p2x[4], p2y[4], p2z[4];
  float nx[4], ny[4], nz[4];
  int32_t id[4];
  uint32_t tri[4];
  float nn[4], en[4];

  Vector corner0(int lane) const { return Vector(p0x[lane], p0y[lane], p0z[lane]); }
  Vector corner1(int lane) const { return Vector(p1x[lane], p1y[lane], p1z[lane]); }
  Vector corner2(int lane) const { return Vector(p2x[lane], p2y[lane], p2z[lane]); }
};
static_assert(sizeof(TriPacket) == 256, "four cache lines per packet");

typedef std::vector<WideNode, LargeAllocator<WideNode>> WideNodeArray;
typedef std::vector<TriPacket, LargeAllocator<TriPacket>> TriPacketArray;

// Fills lane `lane` of a packet with the triangle (p0, p1, p2) of index `tri`.
void setPacketLane(TriPacket &p, int lane, const Vector &p0, const Vector &p1, const Vector &p2, int id,
                   uint32_t tri);
// Marks every lane unused.
void clearPacket(TriPacket &p);

// The smallest float not below x and the largest not above it (x finite or
// infinite, not NaN). Without branches: which way float(x) rounded is as
// likely one way as the other, so a branch on it would be mispredicted half
// the time. One step away from zero is +1 on the bits of a positive float and
// -1 on those of a negative one (-0 never needs a step up, +0 never one down;
// -inf steps up to the lowest finite float, +inf down to the highest).
inline float floatAtLeast(double x) {
  float f = float(x);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t away = uint32_t((int32_t(bits) >> 31) | 1);  // +1 or -1
  bits += uint32_t(-int32_t(double(f) < x)) & away;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline float floatAtMost(double x) {
  float f = float(x);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t towards = uint32_t(-((int32_t(bits) >> 31) | 1));  // -1 or +1
  bits += uint32_t(-int32_t(double(f) > x)) & towards;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The unit round-off of single precision, which the triangle filter's error
// bounds are in.
constexpr float kFloatRoundOff = 5.9604645e-8f;

// The traversal form of a tree: nodes (root at 0), triangle packets and the
// other items (plug-in primitives, moving triangles) in leaf order.
struct WideBvh {
  WideNodeArray nodes;
  TriPacketArray packets;
  std::vector<uint32_t, LargeAllocator<uint32_t>> items;
  void clear() {
    nodes.clear();
    packets.clear();
    items.clear();
  }
};

class StaticTriangle;

// Whether a static triangle may go into packets: corners this large could
// overflow the filter's single-precision products, so such triangles are
// tested exactly as items.
bool packableTriangle(const StaticTriangle &t);

// Collapses a binary tree over `boxes` into the eight-wide form. refs[i] is
// what box i stands for: below kLeafPackets a static triangle (its index in
// `tris`), packed when packable[index] is non-zero (packableTriangle),
// otherwise kept as an item; any other ref is an item kept as it is in
// `items`.
void collapseToWide(const Bvh &bin, const StaticBox *boxes, const uint32_t *refs, const StaticTriangle *tris,
                    const uint8_t *packable, WideBvh &out, ThreadManager *threadManager, int numThreads);
// The same with a team; the arrays do not depend on the team.
void collapseToWide(const Bvh &bin, const StaticBox *boxes, const uint32_t *refs, const StaticTriangle *tris,
                    const uint8_t *packable, WideBvh &out, WorkTeam &team);

// How the ray server's traversal runs: a node's eight boxes as two halves
// of four (every processor), at once with 256-bit vectors (AVX), or at once
// with the triangle filter's products fused as well (AVX2 and FMA). The best
// the processor has is chosen when the library loads; all give the same
// answers. For tests of every form.
enum class WideTraversal { kHalves = 0, kAvx = 1, kAvx2Fma = 2 };
WideTraversal wideTraversal();
// Chooses a form; one the processor lacks gives the best it has below it,
// which is answered.
WideTraversal setWideTraversal(WideTraversal form);

// Whether a node's boxes are tested at once (the AVX or the AVX2 and FMA
// form); turning it on chooses the best form the processor has (where it has
// no 256-bit vectors it stays off), off the halves.
bool wideVectorTraversal();
void setWideVectorTraversal(bool on);

}  // namespace LmUtils
