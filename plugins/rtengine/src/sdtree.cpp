// Packet traversal of the tree: the packet is clipped to the scene box and
// split by direction octant, its rays travel down in lists with an entry and
// an exit distance each (a list of few rays goes on ray by ray), and the
// lists that reach a leaf are tested against its faces in double precision
// behind a single-precision filter. A ray stops travelling once it has a hit
// inside the interval being visited.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "rtengine/sdtree.h"

using LmUtils::RayPacket64;

struct SDTree::Ray8 {
  __m256 ox, oy, oz, dx, dy, dz, dm, tn, tf;
};

namespace {

constexpr double kClipSlack = 1.0000009536743164;  // 1 + 2^-20

}  // namespace

namespace {

// The clip of rays [0, n) of the packet, four rays per instruction, with
// the same arithmetic in the same order as the ray-by-ray form below (no
// fused products): each lane's entry and exit distance and whether it is
// kept (bit j of the answer for ray j).
__attribute__((target("avx2"))) uint64_t clipRays4(const RayPacket64 &p, const float *B, int n, double *tnOut,
                                                   double *tfOut, const double *tMin, const double *tMax) {
  uint64_t keep = 0;
  const float *org[3] = {p.orgX, p.orgY, p.orgZ};
  const double *rdir[3] = {p.rdirX, p.rdirY, p.rdirZ};
  const uint8_t *sign[3] = {p.signX, p.signY, p.signZ};
  const __m256d slack = _mm256_set1_pd(kClipSlack);
  for (int i = 0; i + 4 <= n; i += 4) {
    __m256d tn = _mm256_loadu_pd(tMin + i), tf = _mm256_loadu_pd(tMax + i);
    for (int a = 0; a < 3; ++a) {
      int32_t word;
      std::memcpy(&word, sign[a] + i, 4);
      // All ones in the lanes whose direction is negative on this axis.
      const __m256d neg = _mm256_castsi256_pd(
          _mm256_cmpgt_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(word)), _mm256_setzero_si256()));
      const __m256d lo = _mm256_set1_pd(double(B[a])), hi = _mm256_set1_pd(double(B[3 + a]));
      const __m256d nearB = _mm256_blendv_pd(lo, hi, neg), farB = _mm256_blendv_pd(hi, lo, neg);
      const __m256d o = _mm256_cvtps_pd(_mm_loadu_ps(org[a] + i));
      const __m256d r = _mm256_loadu_pd(rdir[a] + i);
      const __m256d ta = _mm256_mul_pd(r, _mm256_sub_pd(nearB, o));
      const __m256d tb = _mm256_mul_pd(r, _mm256_sub_pd(farB, o));
      // tn = a unless a <= tn, tf = b unless b >= tf (a NaN wins).
      tn = _mm256_blendv_pd(ta, tn, _mm256_cmp_pd(ta, tn, _CMP_LE_OQ));
      tf = _mm256_blendv_pd(tb, tf, _mm256_cmp_pd(tb, tf, _CMP_GE_OQ));
    }
    _mm256_storeu_pd(tnOut + i, tn);
    _mm256_storeu_pd(tfOut + i, tf);
    keep |= uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(tn, _mm256_mul_pd(tf, slack), _CMP_LE_OQ))) << i;
  }
  return keep;
}

}  // namespace

// A ray with a NaN coordinate gets NaN bounds here and is left out (it
// could hit nothing, but would cross every split plane on the way down).
void SDTree::clipPacket(const RayPacket64 &p, RayList &list, RayWindow &w) const {
  const float *B = sceneBox_;
  // A bad count (negative) clips no ray.
  const int n = p.count < 0 ? 0 : p.count < kMaxRays ? p.count : kMaxRays;
  for (int i = 0; i < n; ++i) {
    const LmUtils::RTRay &r = p.rays[i];
    w.tMin[i] = r.tMin;
    w.tMax[i] = r.tMax;
    w.skip[i] = r.skipFaceId;
  }
  static const bool avx2 = __builtin_cpu_supports("avx2");
  alignas(32) double tnAll[kMaxRays], tfAll[kMaxRays];
  uint64_t keep = 0;
  int i0 = 0;
  if (avx2 && wideVectors) {
    i0 = n & ~3;
    keep = clipRays4(p, B, i0, tnAll, tfAll, w.tMin, w.tMax);
  }
  for (int i = i0; i < n; ++i) {
    const int sx = p.signX[i], sy = p.signY[i], sz = p.signZ[i];
    double tn = w.tMin[i], tf = w.tMax[i];
    double a = p.rdirX[i] * (double(B[sx * 3 + 0]) - double(p.orgX[i]));
    double b = p.rdirX[i] * (double(B[(1 - sx) * 3 + 0]) - double(p.orgX[i]));
    if (!(a <= tn)) tn = a;
    if (!(b >= tf)) tf = b;
    a = p.rdirY[i] * (double(B[sy * 3 + 1]) - double(p.orgY[i]));
    b = p.rdirY[i] * (double(B[(1 - sy) * 3 + 1]) - double(p.orgY[i]));
    if (!(a <= tn)) tn = a;
    if (!(b >= tf)) tf = b;
    a = p.rdirZ[i] * (double(B[sz * 3 + 2]) - double(p.orgZ[i]));
    b = p.rdirZ[i] * (double(B[(1 - sz) * 3 + 2]) - double(p.orgZ[i]));
    if (!(a <= tn)) tn = a;
    if (!(b >= tf)) tf = b;
    tnAll[i] = tn;
    tfAll[i] = tf;
    if (tn <= tf * kClipSlack) keep |= uint64_t(1) << i;
  }
  int m = 0;
  while (keep) {
    const int i = __builtin_ctzll(keep);
    keep &= keep - 1;
    list.ray[m] = uint8_t(i);
    list.tNear[m] = tnAll[i];
    list.tFar[m] = tfAll[i];
    ++m;
  }
  list.count = m;
  list.bounds = 0;
}

// The rule of the node step, ray by ray, with t = (s - o) r the distance to
// the plane at s: a ray whose interval (tn, tf) lies on one side,
// (t - tn)(t - tf) > 0, goes on whole into the child on that side: the near
// one when tn <= t, else the far one; a ray that crosses the plane inside its
// interval goes into the near child with (tn, t) and into the far one with
// (t, tf). Without branches on the side: both entries are written and
// counted only when they belong (a list holds each ray once, so the slot at
// its count is free while rays remain, and there is a spare one).
namespace {

// The codes of four rays by the bits of "stays on one side" and "lies
// before the plane" (lane l in bit l): byte l is 3 for a ray that crosses
// the plane, else 1 before it and 2 after it.
struct SideCodes {
  uint32_t word[16][16];
  SideCodes() {
    for (int one = 0; one < 16; ++one)
      for (int before = 0; before < 16; ++before) {
        uint32_t w = 0;
        for (int l = 0; l < 4; ++l)
          w |= uint32_t((one >> l & 1) ? ((before >> l & 1) ? 1 : 2) : 3) << (8 * l);
        word[one][before] = w;
      }
  }
};
const SideCodes kSideCodes;

// The first `count` rays of a list (a multiple of four) classified as in
// the node step, four at a time: each ray's plane distance and its code
// (bit 0 near child, bit 1 far child, 0 when done), with the running AND
// and OR of the codes. The same arithmetic in the same order as the ray by
// ray form (no fused products), so the same distances and codes.
__attribute__((target("avx2"))) void classifyRays(const float *org, bool shared, const double *rdir, double split,
                                                  const SDTree::RayList &in, int count, const uint8_t *done,
                                                  double *ts, uint8_t *code, int &all, int &any) {
  const __m256d s = _mm256_set1_pd(split), zero = _mm256_setzero_pd();
  // Rays from one origin (ray 0's, as the leaves take it) share the
  // distance to the plane along the axis.
  const __m256d sharedOffset = _mm256_sub_pd(s, _mm256_set1_pd(double(org[0])));
  const __m128 all4 = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const __m256d all4d = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  uint32_t allWord = 0x03030303u, anyWord = 0;
  for (int j = 0; j < count; j += 4) {
    int32_t word;
    std::memcpy(&word, in.ray + j, 4);
    const __m128i idx = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
    // The masked gathers with every lane on: the plain ones start from an
    // undefined register.
    const __m256d offset =
        shared ? sharedOffset
               : _mm256_sub_pd(s, _mm256_cvtps_pd(_mm_mask_i32gather_ps(_mm_setzero_ps(), org, idx, all4, 4)));
    const __m256d r = _mm256_mask_i32gather_pd(zero, rdir, idx, all4d, 8);
    const __m256d t = _mm256_mul_pd(offset, r);
    _mm256_store_pd(ts + j, t);
    const __m256d tn = _mm256_loadu_pd(in.tNear + j), tf = _mm256_loadu_pd(in.tFar + j);
    const int one = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_mul_pd(_mm256_sub_pd(t, tn), _mm256_sub_pd(t, tf)), zero, _CMP_GT_OQ));
    const int before = _mm256_movemask_pd(_mm256_cmp_pd(tn, t, _CMP_LE_OQ));
    // Four codes a word, one a byte: the lanes' side codes from the table,
    // the done rays' bytes cleared.
    const uint32_t d = uint32_t(done[in.ray[j]]) | uint32_t(done[in.ray[j + 1]]) << 8 |
                       uint32_t(done[in.ray[j + 2]]) << 16 | uint32_t(done[in.ray[j + 3]]) << 24;
    const uint32_t c = kSideCodes.word[one][before] & (0x03030303u ^ (d * 3u));
    std::memcpy(code + j, &c, 4);
    allWord &= c;
    anyWord |= c;
  }
  for (int b = 0; b < 4; ++b) {
    all &= int(allWord >> (8 * b)) & 3;
    any |= int(anyWord >> (8 * b)) & 3;
  }
}

// The order-keeping compaction of four lanes by a mask of four bits: the
// lanes' doubles moved to the front (as pairs of floats for the eight-lane
// permute), their bytes likewise, and the count.
struct CompressTables {
  alignas(32) int32_t perm[16][8];
  uint32_t bytes[16];
  int count[16];
  CompressTables() {
    for (int m = 0; m < 16; ++m) {
      int n = 0;
      uint32_t b = 0x80808080u;
      for (int k = 0; k < 8; ++k) perm[m][k] = k & 1;
      for (int l = 0; l < 4; ++l) {
        if (!(m >> l & 1)) continue;
        perm[m][2 * n] = 2 * l;
        perm[m][2 * n + 1] = 2 * l + 1;
        b = (b & ~(0xFFu << (8 * n))) | uint32_t(l) << (8 * n);
        ++n;
      }
      bytes[m] = b;
      count[m] = n;
    }
  }
};
const CompressTables kCompress;

// The lanes of `bits` (rays `rv`, entry and exit distances tn and tf)
// appended to the list at position `at`, in lane order.
__attribute__((target("avx2"), always_inline)) inline void appendLanes(SDTree::RayList &list, int &at, int bits,
                                                                      __m256d tn, __m256d tf, __m128i rv) {
  const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i *>(kCompress.perm[bits]));
  _mm256_storeu_pd(list.tNear + at, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(tn), perm)));
  _mm256_storeu_pd(list.tFar + at, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(tf), perm)));
  const uint32_t r = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi8(rv, _mm_cvtsi32_si128(int(kCompress.bytes[bits])))));
  std::memcpy(list.ray + at, &r, 4);
  at += kCompress.count[bits];
}

// The first `count` rays of a list (a multiple of four) written into the
// near and far lists by their codes, four at a time: the same entries in
// the same order as the ray-by-ray loop of distribute (each list has four
// spare positions for the whole-group stores).
__attribute__((target("avx2"))) void splitRays(const SDTree::RayList &in, int count, const double *ts,
                                               const uint8_t *code, SDTree::RayList &nearList,
                                               SDTree::RayList &farList, int &cn, int &cf) {
  const __m256i three = _mm256_set1_epi64x(3);
  for (int j = 0; j < count; j += 4) {
    uint32_t c, rays;
    std::memcpy(&c, code + j, 4);
    std::memcpy(&rays, in.ray + j, 4);
    const int nearBits = int((c & 1) | (c >> 7 & 2) | (c >> 14 & 4) | (c >> 21 & 8));
    const int farBits = int((c >> 1 & 1) | (c >> 8 & 2) | (c >> 15 & 4) | (c >> 22 & 8));
    const __m256d cross =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(int(c))), three));
    const __m256d tn = _mm256_loadu_pd(in.tNear + j), tf = _mm256_loadu_pd(in.tFar + j), t = _mm256_load_pd(ts + j);
    const __m256d nearTf = _mm256_blendv_pd(tf, t, cross), farTn = _mm256_blendv_pd(tn, t, cross);
    const __m128i rv = _mm_cvtsi32_si128(int(rays));
    appendLanes(nearList, cn, nearBits, tn, nearTf, rv);
    appendLanes(farList, cf, farBits, farTn, tf, rv);
  }
}

// The bounds of a list's rays for a whole-list node step, four rays per
// instruction: the smallest and the largest of their interval ends, and of
// their reciprocal directions on one axis; NaN for both when a value is NaN.
__attribute__((target("avx2"))) void boundLanes(__m256d lo, __m256d hi, __m256d bad, double &outLo, double &outHi) {
  alignas(32) double l[4], h[4];
  _mm256_store_pd(l, lo);
  _mm256_store_pd(h, hi);
  outLo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
  outHi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
  if (_mm256_movemask_pd(bad)) outLo = outHi = std::numeric_limits<double>::quiet_NaN();
}

__attribute__((target("avx2"))) void intervalBounds(SDTree::RayList &l) {
  __m256d lo = _mm256_set1_pd(HUGE_VAL), hi = _mm256_set1_pd(-HUGE_VAL), bad = _mm256_setzero_pd();
  int j = 0;
  for (; j + 4 <= l.count; j += 4) {
    const __m256d a = _mm256_loadu_pd(l.tNear + j), b = _mm256_loadu_pd(l.tFar + j);
    lo = _mm256_min_pd(lo, _mm256_min_pd(a, b));
    hi = _mm256_max_pd(hi, _mm256_max_pd(a, b));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
  }
  for (; j < l.count; ++j) {
    const __m256d a = _mm256_set1_pd(l.tNear[j]), b = _mm256_set1_pd(l.tFar[j]);
    lo = _mm256_min_pd(lo, _mm256_min_pd(a, b));
    hi = _mm256_max_pd(hi, _mm256_max_pd(a, b));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
  }
  boundLanes(lo, hi, bad, l.lo, l.hi);
  l.bounds |= 1;
  // The caller is built without 256-bit vectors: its own instructions pay
  // for upper halves left set.
  _mm256_zeroupper();
}

// The packet's reciprocal directions are read where they lie (a list that
// holds rays 0 .. count - 1 in order, as the clip makes it when it keeps
// every ray) or one by one by the list's slots: gathers cost more than the
// loads they replace.
__attribute__((target("avx2"))) void directionBounds(SDTree::RayList &l, const double *rdir, int axis) {
  __m256d lo = _mm256_set1_pd(HUGE_VAL), hi = _mm256_set1_pd(-HUGE_VAL), bad = _mm256_setzero_pd();
  int j = 0;
  if (l.count > 0 && l.ray[l.count - 1] == l.count - 1) {
    for (; j + 4 <= l.count; j += 4) {
      const __m256d r = _mm256_loadu_pd(rdir + j);
      lo = _mm256_min_pd(lo, r);
      hi = _mm256_max_pd(hi, r);
      bad = _mm256_or_pd(bad, _mm256_cmp_pd(r, r, _CMP_UNORD_Q));
    }
  }
  double sLo = HUGE_VAL, sHi = -HUGE_VAL;
  bool sBad = false;
  for (; j < l.count; ++j) {
    const double r = rdir[l.ray[j]];
    sLo = r < sLo ? r : sLo;
    sHi = r > sHi ? r : sHi;
    sBad |= r != r;
  }
  double vLo, vHi;
  boundLanes(lo, hi, bad, vLo, vHi);
  l.rLo[axis] = std::min(vLo, sLo);
  l.rHi[axis] = std::max(vHi, sHi);
  if (sBad || vLo != vLo) l.rLo[axis] = l.rHi[axis] = std::numeric_limits<double>::quiet_NaN();
  l.bounds |= 2 << axis;
  _mm256_zeroupper();
}

}  // namespace

int SDTree::distribute(const RayPacket64 &p, RayList &in, int axis, float split, const uint8_t *done,
                       RayList &nearList, RayList &farList) const {
  const float *org = axis == 0 ? p.orgX : axis == 1 ? p.orgY : p.orgZ;
  const double *rdir = axis == 0 ? p.rdirX : axis == 1 ? p.rdirY : p.rdirZ;
  const double s = split;
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const bool wholeStep = p.ownOrigins == 0 && avx2 && wideVectors;
  if (wholeStep) {
    // Rays from one origin: every ray's plane distance is the same offset
    // times its reciprocal direction, and a rounded product is monotonic
    // in either factor, so the list's smallest and largest distances are
    // those of its extreme reciprocal directions. All of them beyond
    // every interval end (the rule's product positive, before the plane:
    // the near child) or all short of every end (the far child) send the
    // whole list on without a look at each ray (done rays go along and
    // stay done). A NaN anywhere leaves it to the rays' own step.
    if (!(in.bounds & 1)) intervalBounds(in);
    if (!(in.bounds & (2 << axis))) directionBounds(in, rdir, axis);
    const double offset = s - double(org[0]);
    const double ta = offset * in.rLo[axis], tb = offset * in.rHi[axis];
    const double tLo = offset >= 0 ? ta : tb, tHi = offset >= 0 ? tb : ta;
    if (tLo > in.hi) return 0;
    if (tHi < in.lo) return 1;
  }
  // First where each ray goes (bit 0: near child, bit 1: far child, 0 when
  // done), and the plane distances.
  alignas(32) double ts[kMaxRays];
  uint8_t code[kMaxRays];
  int all = 3, any = 0;
  int j0 = 0;
  if (avx2 && wideVectors) {
    j0 = in.count & ~3;
    classifyRays(org, p.ownOrigins == 0, rdir, s, in, j0, done, ts, code, all, any);
  }
  for (int j = j0; j < in.count; ++j) {
    const int i = in.ray[j];
    const double tn = in.tNear[j], tf = in.tFar[j];
    const double t = (s - double(org[i])) * rdir[i];
    ts[j] = t;
    const int one = (t - tn) * (t - tf) > 0;
    const int before = tn <= t;
    const int c = (done[i] ? 0 : 3) & ((one ? 0 : 3) | (before ? 1 : 2));
    code[j] = uint8_t(c);
    all &= c;
    any |= c;
  }
  if (any == 0) return -2;
  // Every ray stays on one side and none is done: that list is the incoming
  // one, unchanged (the caller passes it on).
  if (all == any && any != 3) return any - 1;
  int cn = 0, cf = 0;
  if (j0 > 0) splitRays(in, j0, ts, code, nearList, farList, cn, cf);
  for (int j = j0; j < in.count; ++j) {
    const int c = code[j];
    const int i = in.ray[j];
    const double tn = in.tNear[j], tf = in.tFar[j], t = ts[j];
    const bool cross = c == 3;
    nearList.ray[cn] = uint8_t(i);
    nearList.tNear[cn] = tn;
    nearList.tFar[cn] = cross ? t : tf;
    cn += c & 1;
    farList.ray[cf] = uint8_t(i);
    farList.tNear[cf] = cross ? t : tn;
    farList.tFar[cf] = tf;
    cf += c >> 1;
  }
  nearList.count = cn;
  farList.count = cf;
  nearList.bounds = farList.bounds = 0;
  if (wholeStep) {
    // The children's rays are some of this list's: its direction bounds
    // hold for them.
    nearList.bounds = farList.bounds = in.bounds & ~1;
    for (int a = 0; a < 3; ++a) {
      nearList.rLo[a] = farList.rLo[a] = in.rLo[a];
      nearList.rHi[a] = farList.rHi[a] = in.rHi[a];
    }
  }
  return -1;
}

// ---- The leaf test ----
//
// Every (ray, face) pair goes through a single-precision filter first, four
// at a time: it computes the double-precision test's quantities in floats
// (the plane distance E = n . (p0 - O), d = n . D and the numerators of both
// weights, Q . e2 and -(Q . e1) with Q = (p0 - O) x D) together with bounds
// on their rounding errors from the sums of the absolute components, and
// turns a pair away only when it fails a test by more than those bounds (a
// not-a-number or an overflow turns nothing away). So every pair that the
// double-precision test would accept passes the filter, whatever the
// triangle's edges or the ray's grazing angle, and the hits are those of the
// double-precision test alone, bit for bit: faces that share an edge or a
// corner keep every hit on it.
namespace {

struct Face4 {
  __m128 p0x, p0y, p0z, e1x, e1y, e1z, e2x, e2y, e2z, nx, ny, nz, nm, e1m, e2m;
};

inline __m128 absPs(__m128 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }

// Four faces of a block: its rows from `rows` on, eight lanes apart. Each
// row goes to its member by name, so the compiler keeps the face in
// registers or reads its rows where they are used (an array of rows filled
// in a loop is copied to the stack first).
__attribute__((always_inline)) inline void loadFaces(Face4 &F, const float *r) {
  F = {_mm_load_ps(r),       _mm_load_ps(r + 8),   _mm_load_ps(r + 16),  _mm_load_ps(r + 24),  _mm_load_ps(r + 32),
       _mm_load_ps(r + 40),  _mm_load_ps(r + 48),  _mm_load_ps(r + 56),  _mm_load_ps(r + 64),  _mm_load_ps(r + 72),
       _mm_load_ps(r + 80),  _mm_load_ps(r + 88),  _mm_load_ps(r + 96),  _mm_load_ps(r + 104), _mm_load_ps(r + 112)};
}
__attribute__((always_inline)) inline Face4 broadcastFace4(const float *r) {
  return {_mm_set1_ps(r[0]),  _mm_set1_ps(r[8]),  _mm_set1_ps(r[16]), _mm_set1_ps(r[24]),  _mm_set1_ps(r[32]),
          _mm_set1_ps(r[40]), _mm_set1_ps(r[48]), _mm_set1_ps(r[56]), _mm_set1_ps(r[64]),  _mm_set1_ps(r[72]),
          _mm_set1_ps(r[80]), _mm_set1_ps(r[88]), _mm_set1_ps(r[96]), _mm_set1_ps(r[104]), _mm_set1_ps(r[112])};
}
struct Ray4 {
  __m128 ox, oy, oz, dx, dy, dz, dm, tn, tf;
};

// The bounds' factor (SDTree::kFilterSlack, applied to the faces' sums when
// the tree is built): 64 float roundings, far more than any of the
// expressions below takes (at most about a dozen), plus the double test's own
// rounding; and a floor for results in the subnormal range.
const float kFilterFloor = 1e-37f;
const double kEdgeSlack = 1e-9;

// Lanes (bits 0-3) that may hit: the plane first (most pairs end there),
// then both weights.
__attribute__((always_inline)) inline int filter4(const Face4 &f, const Ray4 &r) {
  const __m128 px = _mm_sub_ps(f.p0x, r.ox), py = _mm_sub_ps(f.p0y, r.oy), pz = _mm_sub_ps(f.p0z, r.oz);
  const __m128 pm = _mm_add_ps(_mm_add_ps(absPs(px), absPs(py)), absPs(pz));
  const __m128 E = _mm_add_ps(_mm_add_ps(_mm_mul_ps(f.nx, px), _mm_mul_ps(f.ny, py)), _mm_mul_ps(f.nz, pz));
  const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(f.nx, r.dx), _mm_mul_ps(f.ny, r.dy)), _mm_mul_ps(f.nz, r.dz));
  // Signs turned so that d counts as positive.
  const __m128 sd = _mm_and_ps(d, _mm_set1_ps(-0.0f));
  const __m128 ad = absPs(d);
  const __m128 sE = _mm_xor_ps(E, sd);
  // The face's sums come multiplied by the bounds' factor (a power of two,
  // so the products round as the unscaled ones would).
  const __m128 floor = _mm_set1_ps(kFilterFloor);
  const __m128 tolD = _mm_add_ps(_mm_mul_ps(f.nm, r.dm), floor);
  const __m128 tolE = _mm_add_ps(_mm_mul_ps(f.nm, pm), floor);
  const __m128 tolT = _mm_add_ps(tolE, _mm_mul_ps(_mm_add_ps(absPs(r.tn), absPs(r.tf)), tolD));
  // The sign of d is only known beyond its bound.
  const __m128 unsure = _mm_cmple_ps(ad, tolD);
  __m128 out = _mm_cmplt_ps(sE, _mm_sub_ps(_mm_mul_ps(r.tn, ad), tolT));
  out = _mm_or_ps(out, _mm_cmpgt_ps(sE, _mm_add_ps(_mm_mul_ps(r.tf, ad), tolT)));
  out = _mm_andnot_ps(unsure, out);
  if (_mm_movemask_ps(out) == 0xF) return 0;
  const __m128 qx = _mm_sub_ps(_mm_mul_ps(py, r.dz), _mm_mul_ps(pz, r.dy));
  const __m128 qy = _mm_sub_ps(_mm_mul_ps(pz, r.dx), _mm_mul_ps(px, r.dz));
  const __m128 qz = _mm_sub_ps(_mm_mul_ps(px, r.dy), _mm_mul_ps(py, r.dx));
  const __m128 un = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, f.e2x), _mm_mul_ps(qy, f.e2y)), _mm_mul_ps(qz, f.e2z));
  const __m128 vn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, f.e1x), _mm_mul_ps(qy, f.e1y)), _mm_mul_ps(qz, f.e1z));
  // v's numerator is -(Q . e1).
  const __m128 sU = _mm_xor_ps(un, sd), sV = _mm_xor_ps(vn, _mm_xor_ps(sd, _mm_set1_ps(-0.0f)));
  const __m128 pdm = _mm_mul_ps(pm, r.dm);
  // The double test's widened bounds, kEdgeSlack |d| (2e-9 |d| here).
  const __m128 edge = _mm_mul_ps(_mm_set1_ps(2e-9f), ad);
  const __m128 tolU = _mm_add_ps(_mm_add_ps(_mm_mul_ps(pdm, f.e2m), floor), edge);
  const __m128 tolV = _mm_add_ps(_mm_add_ps(_mm_mul_ps(pdm, f.e1m), floor), edge);
  __m128 w = _mm_cmplt_ps(sU, _mm_sub_ps(_mm_setzero_ps(), tolU));
  w = _mm_or_ps(w, _mm_cmplt_ps(sV, _mm_sub_ps(_mm_setzero_ps(), tolV)));
  w = _mm_or_ps(w, _mm_cmpgt_ps(_mm_add_ps(sU, sV), _mm_add_ps(ad, _mm_add_ps(_mm_add_ps(tolU, tolV), tolD))));
  out = _mm_or_ps(out, _mm_andnot_ps(unsure, w));
  return ~_mm_movemask_ps(out) & 0xF;
}

// The same eight lanes at a time (bits 0-7).
struct Face8 {
  __m256 p0x, p0y, p0z, e1x, e1y, e1z, e2x, e2y, e2z, nx, ny, nz, nm, e1m, e2m;
};
using Ray8 = SDTree::Ray8;

__attribute__((target("avx"), always_inline)) inline __m256 absPs8(__m256 a) {
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}

// The eight faces of a block, row by row as loadFaces.
__attribute__((target("avx"), always_inline)) inline Face8 blockFaces8(const float *r) {
  return {_mm256_load_ps(r),       _mm256_load_ps(r + 8),   _mm256_load_ps(r + 16),  _mm256_load_ps(r + 24),
          _mm256_load_ps(r + 32),  _mm256_load_ps(r + 40),  _mm256_load_ps(r + 48),  _mm256_load_ps(r + 56),
          _mm256_load_ps(r + 64),  _mm256_load_ps(r + 72),  _mm256_load_ps(r + 80),  _mm256_load_ps(r + 88),
          _mm256_load_ps(r + 96),  _mm256_load_ps(r + 104), _mm256_load_ps(r + 112)};
}

// One face of a block in every lane (its lane from `r` on, rows eight
// apart).
__attribute__((target("avx"), always_inline)) inline Face8 broadcastFace8(const float *r) {
  return {_mm256_broadcast_ss(r),       _mm256_broadcast_ss(r + 8),   _mm256_broadcast_ss(r + 16),
          _mm256_broadcast_ss(r + 24),  _mm256_broadcast_ss(r + 32),  _mm256_broadcast_ss(r + 40),
          _mm256_broadcast_ss(r + 48),  _mm256_broadcast_ss(r + 56),  _mm256_broadcast_ss(r + 64),
          _mm256_broadcast_ss(r + 72),  _mm256_broadcast_ss(r + 80),  _mm256_broadcast_ss(r + 88),
          _mm256_broadcast_ss(r + 96),  _mm256_broadcast_ss(r + 104), _mm256_broadcast_ss(r + 112)};
}

// The packet cone's step: the faces of a block (bits 0-7) that a ray from
// the origin O with a direction D between the cone's corners C0 .. C3 may
// hit. Every such D is a sum a0 C0 + ... + a3 C3 with ai >= 0 (the corners
// span the rectangle of the directions' slopes about their main axis), and
// the quantities of the face test are linear in D for a fixed origin: the
// plane term d = n . D and both weights' numerators, (p x D) . e2 =
// D . (e2 x p) and -(p x D) . e1 = -D . (e1 x p) with p = p0 - O. So a face
// that every corner sees with d of one sign clear of zero and beyond the
// same weight bound (u < 0, v < 0 or u + v > 1, by more than the bounds
// below) is seen so by every direction between them, and the
// double-precision test turns every such ray away. The bounds, per corner:
// the filter's, (sum |p|)(sum |C|)(sum |e|) times the bound factor, cover
// the float rounding here and the double test's own many times over, as
// they do for the filter; d counts as clear of zero beyond 2^-10 (sum |n|)
// (sum |C|), where its float value is within 2^-11 of the double test's,
// which the weights' bounds (1.01e-9 |d| for the double test's widened
// edges, 2^-10 |d| for u + v) allow for. Lanes whose products could
// overflow are kept.
__attribute__((target("avx"))) int coneBlock8(const float (*cone)[4], const float *r, __m256 ox, __m256 oy,
                                              __m256 oz) {
  const Face8 F = blockFaces8(r);
  const __m256 px = _mm256_sub_ps(F.p0x, ox), py = _mm256_sub_ps(F.p0y, oy), pz = _mm256_sub_ps(F.p0z, oz);
  const __m256 pm = _mm256_add_ps(_mm256_add_ps(absPs8(px), absPs8(py)), absPs8(pz));
  const __m256 ok = _mm256_cmp_ps(_mm256_mul_ps(pm, _mm256_max_ps(F.e1m, F.e2m)), _mm256_set1_ps(1e30f), _CMP_LT_OQ);
  // e2 x p and e1 x p.
  const __m256 ax = _mm256_sub_ps(_mm256_mul_ps(F.e2y, pz), _mm256_mul_ps(F.e2z, py));
  const __m256 ay = _mm256_sub_ps(_mm256_mul_ps(F.e2z, px), _mm256_mul_ps(F.e2x, pz));
  const __m256 az = _mm256_sub_ps(_mm256_mul_ps(F.e2x, py), _mm256_mul_ps(F.e2y, px));
  const __m256 bx = _mm256_sub_ps(_mm256_mul_ps(F.e1y, pz), _mm256_mul_ps(F.e1z, py));
  const __m256 by = _mm256_sub_ps(_mm256_mul_ps(F.e1z, px), _mm256_mul_ps(F.e1x, pz));
  const __m256 bz = _mm256_sub_ps(_mm256_mul_ps(F.e1x, py), _mm256_mul_ps(F.e1y, px));
  const __m256 pe2 = _mm256_mul_ps(pm, F.e2m), pe1 = _mm256_mul_ps(pm, F.e1m);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 ones = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256 pos = ones, neg = ones, uOut = ones, vOut = ones, wOut = ones;
  for (int c = 0; c < 4; ++c) {
    const __m256 cx = _mm256_set1_ps(cone[c][0]), cy = _mm256_set1_ps(cone[c][1]), cz = _mm256_set1_ps(cone[c][2]);
    const __m256 cm = _mm256_set1_ps(cone[c][3]);
    const __m256 d =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(F.nx, cx), _mm256_mul_ps(F.ny, cy)), _mm256_mul_ps(F.nz, cz));
    // The normal's sum carries the bound factor 2^-17: 2^-10 is 128 times it.
    const __m256 tau = _mm256_mul_ps(_mm256_mul_ps(F.nm, cm), _mm256_set1_ps(128.0f));
    pos = _mm256_and_ps(pos, _mm256_cmp_ps(d, tau, _CMP_GT_OQ));
    neg = _mm256_and_ps(neg, _mm256_cmp_ps(d, _mm256_sub_ps(_mm256_setzero_ps(), tau), _CMP_LT_OQ));
    const __m256 sd = _mm256_and_ps(d, signBit), ad = absPs8(d);
    const __m256 un =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ax, cx), _mm256_mul_ps(ay, cy)), _mm256_mul_ps(az, cz));
    const __m256 bn =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(bx, cx), _mm256_mul_ps(by, cy)), _mm256_mul_ps(bz, cz));
    const __m256 sU = _mm256_xor_ps(un, sd), sV = _mm256_xor_ps(bn, _mm256_xor_ps(sd, signBit));
    const __m256 tolU = _mm256_mul_ps(pe2, cm), tolV = _mm256_mul_ps(pe1, cm);
    const __m256 edge = _mm256_mul_ps(ad, _mm256_set1_ps(1.01e-9f));
    uOut = _mm256_and_ps(uOut, _mm256_cmp_ps(_mm256_add_ps(_mm256_add_ps(sU, edge), tolU), _mm256_setzero_ps(),
                                             _CMP_LT_OQ));
    vOut = _mm256_and_ps(vOut, _mm256_cmp_ps(_mm256_add_ps(_mm256_add_ps(sV, edge), tolV), _mm256_setzero_ps(),
                                             _CMP_LT_OQ));
    wOut = _mm256_and_ps(
        wOut, _mm256_cmp_ps(_mm256_add_ps(sU, sV),
                            _mm256_add_ps(_mm256_mul_ps(ad, _mm256_set1_ps(1.0f + 1.0f / 1024)), _mm256_add_ps(tolU, tolV)),
                            _CMP_GT_OQ));
  }
  const __m256 out =
      _mm256_and_ps(_mm256_and_ps(ok, _mm256_or_ps(pos, neg)), _mm256_or_ps(_mm256_or_ps(uOut, vOut), wOut));
  return ~_mm256_movemask_ps(out) & 0xFF;
}

// The filter's two stages, shared by the per-ray form and the one for a
// shared origin. The plane stage: from the face's offset sum pm, plane
// distance E and its bound tolE, the ray's direction side, its bounds, and
// the lanes that surely miss the plane inside the interval (`out`).
struct Plane8 {
  __m256 sd, ad, tolD, unsure, out;
};
__attribute__((target("avx"), always_inline)) inline Plane8 planeStage8(const Face8 &f, const Ray8 &r, __m256 E,
                                                                        __m256 tolE) {
  Plane8 s;
  const __m256 d =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(f.nx, r.dx), _mm256_mul_ps(f.ny, r.dy)), _mm256_mul_ps(f.nz, r.dz));
  s.sd = _mm256_and_ps(d, _mm256_set1_ps(-0.0f));
  s.ad = absPs8(d);
  const __m256 sE = _mm256_xor_ps(E, s.sd);
  s.tolD = _mm256_add_ps(_mm256_mul_ps(f.nm, r.dm), _mm256_set1_ps(kFilterFloor));
  const __m256 tolT = _mm256_add_ps(tolE, _mm256_mul_ps(_mm256_add_ps(absPs8(r.tn), absPs8(r.tf)), s.tolD));
  s.unsure = _mm256_cmp_ps(s.ad, s.tolD, _CMP_LE_OQ);
  __m256 out = _mm256_cmp_ps(sE, _mm256_sub_ps(_mm256_mul_ps(r.tn, s.ad), tolT), _CMP_LT_OQ);
  out = _mm256_or_ps(out, _mm256_cmp_ps(sE, _mm256_add_ps(_mm256_mul_ps(r.tf, s.ad), tolT), _CMP_GT_OQ));
  s.out = _mm256_andnot_ps(s.unsure, out);
  return s;
}

// The weights' stage from their numerators un = (p x D) . e2 and
// vn = (p x D) . e1: the lanes that may hit (bits 0-7).
__attribute__((target("avx"), always_inline)) inline int weightStage8(const Face8 &f, const Ray8 &r,
                                                                      const Plane8 &s, __m256 pm, __m256 un,
                                                                      __m256 vn) {
  const __m256 floor = _mm256_set1_ps(kFilterFloor);
  // v's numerator is -(Q . e1).
  const __m256 sU = _mm256_xor_ps(un, s.sd), sV = _mm256_xor_ps(vn, _mm256_xor_ps(s.sd, _mm256_set1_ps(-0.0f)));
  const __m256 pdm = _mm256_mul_ps(pm, r.dm);
  const __m256 edge = _mm256_mul_ps(_mm256_set1_ps(2e-9f), s.ad);
  const __m256 tolU = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(pdm, f.e2m), floor), edge);
  const __m256 tolV = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(pdm, f.e1m), floor), edge);
  __m256 w = _mm256_cmp_ps(sU, _mm256_sub_ps(_mm256_setzero_ps(), tolU), _CMP_LT_OQ);
  w = _mm256_or_ps(w, _mm256_cmp_ps(sV, _mm256_sub_ps(_mm256_setzero_ps(), tolV), _CMP_LT_OQ));
  w = _mm256_or_ps(w, _mm256_cmp_ps(_mm256_add_ps(sU, sV),
                                    _mm256_add_ps(s.ad, _mm256_add_ps(_mm256_add_ps(tolU, tolV), s.tolD)), _CMP_GT_OQ));
  const __m256 out = _mm256_or_ps(s.out, _mm256_andnot_ps(s.unsure, w));
  return ~_mm256_movemask_ps(out) & 0xFF;
}

__attribute__((target("avx"), always_inline)) inline int filter8(const Face8 &f, const Ray8 &r) {
  const __m256 px = _mm256_sub_ps(f.p0x, r.ox), py = _mm256_sub_ps(f.p0y, r.oy), pz = _mm256_sub_ps(f.p0z, r.oz);
  const __m256 pm = _mm256_add_ps(_mm256_add_ps(absPs8(px), absPs8(py)), absPs8(pz));
  const __m256 E =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(f.nx, px), _mm256_mul_ps(f.ny, py)), _mm256_mul_ps(f.nz, pz));
  // The face's sums come multiplied by the bounds' factor (a power of two,
  // so the products round as the unscaled ones would).
  const __m256 tolE = _mm256_add_ps(_mm256_mul_ps(f.nm, pm), _mm256_set1_ps(kFilterFloor));
  const Plane8 s = planeStage8(f, r, E, tolE);
  if (_mm256_movemask_ps(s.out) == 0xFF) return 0;
  const __m256 qx = _mm256_sub_ps(_mm256_mul_ps(py, r.dz), _mm256_mul_ps(pz, r.dy));
  const __m256 qy = _mm256_sub_ps(_mm256_mul_ps(pz, r.dx), _mm256_mul_ps(px, r.dz));
  const __m256 qz = _mm256_sub_ps(_mm256_mul_ps(px, r.dy), _mm256_mul_ps(py, r.dx));
  const __m256 un =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(qx, f.e2x), _mm256_mul_ps(qy, f.e2y)), _mm256_mul_ps(qz, f.e2z));
  const __m256 vn =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(qx, f.e1x), _mm256_mul_ps(qy, f.e1y)), _mm256_mul_ps(qz, f.e1z));
  return weightStage8(f, r, s, pm, un, vn);
}

// The double-precision test of one face and one ray over (tn, tf), with the
// ray's origin (shared or its own), direction, maximum distance and skipped
// face: on a hit lowers tf to the distance and gives the weights u and v
// (kept within 0 .. 1). The weights' bounds are widened by kEdgeSlack, far
// beyond their rounding: a ray through an edge or a corner that faces
// share hits at least one of them (at the very bound each face's rounding
// could otherwise turn the ray away), and one just outside a mesh's open
// edge may hit the face there.
__attribute__((always_inline)) inline bool exactTest(const double *g0, const double *ge1, const double *ge2, const double *n, int32_t id, double ox,
                      double oy, double oz, double dx, double dy, double dz, double tn, double &tf, double tMax,
                      int32_t skip, double &hu, double &hv) {
  const double px = g0[0] - ox, py = g0[1] - oy, pz = g0[2] - oz;
  const double E = n[0] * px + n[1] * py + n[2] * pz;
  const double d = n[0] * dx + n[1] * dy + n[2] * dz;
  if (!((E - d * tn) * (E - d * tf) < 0)) return false;
  const double inv = 1.0 / d;
  const double qx = py * dz - pz * dy, qy = pz * dx - px * dz, qz = px * dy - py * dx;
  const double u = inv * (qx * ge2[0] + qy * ge2[1] + qz * ge2[2]);
  if (!(u >= -kEdgeSlack && u <= 1 + kEdgeSlack)) return false;
  const double v = -inv * (qx * ge1[0] + qy * ge1[1] + qz * ge1[2]);
  if (!(v >= -kEdgeSlack && u + v <= 1 + kEdgeSlack)) return false;
  if (id == skip) return false;
  const double t = E * inv;
  if (t > tMax) return false;
  tf = t;
  hu = u < 0 ? 0 : (u > 1 ? 1 : u);
  hv = v < 0 ? 0 : (v > 1 ? 1 : v);
  return true;
}

struct FaceD {
  double p0[3], e1[3], e2[3];
};

inline FaceD widen(const float *p0, const float *e1, const float *e2) {
  return {{p0[0], p0[1], p0[2]}, {e1[0], e1[1], e1[2]}, {e2[0], e2[1], e2[2]}};
}

}  // namespace

// The leaf's faces against the listed rays that are not done, face by face
// over all rays (every ray sees the faces in array order, as the ray-by-ray
// rule has it), several rays per filter step. The rays' values are gathered
// first.
void SDTree::intersectLeaf(RayPacket64 &p, const RayWindow &w, RayList &list, uint32_t first, uint32_t count,
                           uint8_t *done) const {
  LeafRays g;
  // Every ray from ray 0's origin (the producer's promise when the flag is 0).
  const bool shared = p.ownOrigins == 0;
  static const bool avx = __builtin_cpu_supports("avx");
  // The faces that a direction of the packet's cone may hit, by block; a
  // leaf with none costs the rays only their end-of-leaf check.
  constexpr uint32_t kConeBlocks = 32;
  uint8_t coneLanes[kConeBlocks];
  const uint8_t *blockLanes = nullptr;
  if (w.coneOk && shared && avx && wideVectors && list.count > 8 && count <= kConeBlocks * kBlockFaces) {
    if (!coneLeaf(p, w, first, count, coneLanes)) {
      for (int j = 0; j < list.count; ++j) {
        const int i = list.ray[j];
        if (!done[i] && p.hitDistance[i] < list.tFar[j] * 0.99999 - 0.00001) done[i] = 1;
      }
      return;
    }
    blockLanes = coneLanes;
  }
  // The rays that are not done, in list order: each written at the next
  // position, which advances only for them.
  int m = 0;
  for (int j = 0; j < list.count; ++j) {
    const int i = list.ray[j];
    double a = list.tNear[j] * 0.99999 - 0.00001;
    if (a < w.tMin[i]) a = w.tMin[i];
    double b = list.tFar[j] * 1.00001 + 0.00001;
    if (p.hitDistance[i] < b) b = p.hitDistance[i];
    g.slot[m] = uint8_t(i);
    g.pos[m] = uint8_t(j);
    g.tnD[m] = a;
    g.tfD[m] = b;
    if (!shared) {
      g.ox[m] = p.orgX[i];
      g.oy[m] = p.orgY[i];
      g.oz[m] = p.orgZ[i];
    }
    g.dx[m] = p.dirX[i];
    g.dy[m] = p.dirY[i];
    g.dz[m] = p.dirZ[i];
    m += done[i] ? 0 : 1;
  }
  if (m == 0) return;
  g.m = m;
  // Four lanes at a time: the shared origin, the sums of the directions'
  // absolute components, the intervals in single precision (rounded as a
  // conversion of each one would be) and no hit yet. The last group's
  // spare lanes are masked off; their values only need to be numbers.
  const int groups = (m + 3) & ~3;
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (int k = 0; k < groups; k += 4) {
    if (shared) {
      _mm_store_ps(g.ox + k, _mm_set1_ps(p.orgX[0]));
      _mm_store_ps(g.oy + k, _mm_set1_ps(p.orgY[0]));
      _mm_store_ps(g.oz + k, _mm_set1_ps(p.orgZ[0]));
    }
    _mm_store_ps(g.dm + k, _mm_add_ps(_mm_add_ps(_mm_and_ps(_mm_load_ps(g.dx + k), absMask),
                                                 _mm_and_ps(_mm_load_ps(g.dy + k), absMask)),
                                      _mm_and_ps(_mm_load_ps(g.dz + k), absMask)));
    _mm_store_ps(g.tn + k, _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(g.tnD + k)), _mm_cvtpd_ps(_mm_load_pd(g.tnD + k + 2))));
    _mm_store_ps(g.tf + k, _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(g.tfD + k)), _mm_cvtpd_ps(_mm_load_pd(g.tfD + k + 2))));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(g.hitRef + k), _mm_set1_epi32(-1));
  }
  if (m & 7) {
    // Eight zero lanes from the first spare one on (each array has eight
    // spare lanes beyond the largest list).
    const __m128 zero = _mm_setzero_ps();
    for (float *a : {g.ox, g.oy, g.oz, g.dx, g.dy, g.dz, g.dm, g.tn, g.tf}) {
      _mm_storeu_ps(a + m, zero);
      _mm_storeu_ps(a + m + 4, zero);
    }
  }
  if (avx && wideVectors) {
    // One or two rays beyond the last full group of eight meet the faces
    // one ray at a time, eight faces per filter step: a group step costs
    // about as much for one ray as for eight, a lone ray's a block of eight
    // faces (on the bunny's path rays three or more rays are cheaper in a
    // group).
    const int full = (m & 7) <= 2 ? m & ~7 : m;
    if (full < m) leafLoneRays8(p, w, list, g.pos + full, m - full, first, count, done, blockLanes);
    g.m = m = full;
    // Rays from one origin in two or more groups share each face's values
    // that do not depend on the direction.
    if (m > 0) {
      if (blockLanes)
        leafFaces8<true>(g, w, first, count, shared && m > 8, blockLanes);
      else
        leafFaces8<false>(g, w, first, count, shared && m > 8, nullptr);
    }
  } else {
    leafFaces4(g, w, first, count);
  }
  // The intervals widened here are the leaf's own: the list is not read
  // again once it has reached a leaf.
  const uint32_t *refs = faceRefs_.data() + first;
  for (int k = 0; k < m; ++k) {
    const int i = g.slot[k], j = g.pos[k];
    if (g.hitRef[k] >= 0) recordHit(p, i, refs[g.hitRef[k]], g.tfD[k], g.hu[k], g.hv[k]);
    if (p.hitDistance[i] < list.tFar[j] * 0.99999 - 0.00001) done[i] = 1;
  }
}

namespace {

// The double-precision test of face `f` against the rays of the group
// starting at `k` whose bits `lanes` holds (those the filter let through).
template <class Rays, class Window, class Geom>
__attribute__((always_inline)) inline void exactLanes(Rays &g, const Window &w, const Geom &fg, uint32_t f, int k,
                                                      int lanes) {
  while (lanes) {
    const int r = k + __builtin_ctz(unsigned(lanes));
    lanes &= lanes - 1;
    const int i = g.slot[r];
    const FaceD gd = widen(fg.p0, fg.e1, fg.e2);
    if (exactTest(gd.p0, gd.e1, gd.e2, fg.n, fg.id, g.ox[r], g.oy[r], g.oz[r], g.dx[r], g.dy[r], g.dz[r], g.tnD[r],
                  g.tfD[r], w.tMax[i], w.skip[i], g.hu[r], g.hv[r])) {
      g.hitRef[r] = int32_t(f);
      g.tf[r] = float(g.tfD[r]);
    }
  }
}

}  // namespace

void SDTree::leafFaces4(LeafRays &g, const RayWindow &w, uint32_t first, uint32_t count) const {
  const uint32_t *refs = faceRefs_.data() + first;
  const int m = g.m;
  const int tailMask = (m & 3) ? (1 << (m & 3)) - 1 : 0xF;
  const float *blocks = leafGeom_[size_t(leafBlock_[first]) * kGeomParts].lane;
  for (uint32_t f = 0; f < count; ++f) {
    const Face4 F = broadcastFace4(blocks + (f / kBlockFaces) * kGeomParts * kBlockFaces + f % kBlockFaces);
    // The double-precision face is read only for the pairs that pass.
    const FaceGeom &fg = geom_[refs[f]];
    for (int k = 0; k < m; k += 4) {
      Ray4 R;
      R.ox = _mm_load_ps(g.ox + k);
      R.oy = _mm_load_ps(g.oy + k);
      R.oz = _mm_load_ps(g.oz + k);
      R.dx = _mm_load_ps(g.dx + k);
      R.dy = _mm_load_ps(g.dy + k);
      R.dz = _mm_load_ps(g.dz + k);
      R.dm = _mm_load_ps(g.dm + k);
      R.tn = _mm_load_ps(g.tn + k);
      R.tf = _mm_load_ps(g.tf + k);
      int lanes = simdLeaf ? filter4(F, R) : 0xF;
      if (k + 4 > m) lanes &= tailMask;
      exactLanes(g, w, fg, f, k, lanes);
    }
  }
}

namespace {

// The group of eight gathered rays from position k with the given origins.
template <class Rays>
__attribute__((target("avx"), always_inline)) inline Ray8 groupRays8(const Rays &g, int k, __m256 ox, __m256 oy,
                                                                    __m256 oz) {
  return {ox,
          oy,
          oz,
          _mm256_load_ps(g.dx + k),
          _mm256_load_ps(g.dy + k),
          _mm256_load_ps(g.dz + k),
          _mm256_load_ps(g.dm + k),
          _mm256_load_ps(g.tn + k),
          _mm256_load_ps(g.tf + k)};
}

}  // namespace

// Built for processors with 256-bit vectors; chosen at run time. The
// double-precision test inlined here rounds as everywhere else (no fused
// products).
//
// For rays from one origin (oneOrigin: g.ox, g.oy, g.oz the same in every
// lane) each face's offset from the origin p = p0 - O, its sum of absolute
// components, the plane distance E and its bound are made once per face
// for every group, and both weights' numerators are taken as triple
// products, (p x D) . e2 = D . (e2 x p) and (p x D) . e1 = D . (e1 x p),
// with the edge vectors e2 x p and e1 x p made once per face (when a group
// passes the plane test): a group's step is then three dot products. Their
// rounding stays within the same bounds: every term of e x p is one of the
// products the sums' product (sum |p|)(sum |e|) bounds, so the triple
// product's error is a few float roundings of (sum |p|)(sum |D|)(sum |e|),
// as the cross product's was. Faces whose e x p could overflow in floats
// take the per-ray form. The same hits either way.
template <bool kSelect>
__attribute__((target("avx"))) void SDTree::leafFaces8(LeafRays &g, const RayWindow &w, uint32_t first, uint32_t count,
                                                       bool oneOrigin, const uint8_t *blockLanes) const {
  const uint32_t *refs = faceRefs_.data() + first;
  const int m = g.m;
  const int tailMask = (m & 7) ? (1 << (m & 7)) - 1 : 0xFF;
  const float *blocks = leafGeom_[size_t(leafBlock_[first]) * kGeomParts].lane;
  // The scaled sums' product below which no term of e x p reaches the
  // float range (the sums carry the bound factor 2^-17).
  const float kNoOverflow = 1e32f;
  const __m256 ox = _mm256_set1_ps(g.ox[0]), oy = _mm256_set1_ps(g.oy[0]), oz = _mm256_set1_ps(g.oz[0]);
  for (uint32_t f = 0; f < count; ++f) {
    if (kSelect && !(blockLanes[f / kBlockFaces] >> (f % kBlockFaces) & 1)) continue;
    const Face8 F = broadcastFace8(blocks + (f / kBlockFaces) * kGeomParts * kBlockFaces + f % kBlockFaces);
    const FaceGeom &fg = geom_[refs[f]];
    if (oneOrigin && simdLeaf) {
      const __m256 px = _mm256_sub_ps(F.p0x, ox), py = _mm256_sub_ps(F.p0y, oy), pz = _mm256_sub_ps(F.p0z, oz);
      const __m256 pm = _mm256_add_ps(_mm256_add_ps(absPs8(px), absPs8(py)), absPs8(pz));
      if (_mm256_cvtss_f32(pm) * std::max(_mm256_cvtss_f32(F.e1m), _mm256_cvtss_f32(F.e2m)) < kNoOverflow) {
        const __m256 E =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(F.nx, px), _mm256_mul_ps(F.ny, py)), _mm256_mul_ps(F.nz, pz));
        const __m256 tolE = _mm256_add_ps(_mm256_mul_ps(F.nm, pm), _mm256_set1_ps(kFilterFloor));
        // The edge vectors, made for the first group that passes the plane.
        bool edges = false;
        __m256 ax = tolE, ay = tolE, az = tolE, bx = tolE, by = tolE, bz = tolE;
        for (int k = 0; k < m; k += 8) {
          const Ray8 R = groupRays8(g, k, ox, oy, oz);
          const Plane8 s = planeStage8(F, R, E, tolE);
          if (_mm256_movemask_ps(s.out) == 0xFF) continue;
          if (!edges) {
            // e2 x p and e1 x p.
            ax = _mm256_sub_ps(_mm256_mul_ps(F.e2y, pz), _mm256_mul_ps(F.e2z, py));
            ay = _mm256_sub_ps(_mm256_mul_ps(F.e2z, px), _mm256_mul_ps(F.e2x, pz));
            az = _mm256_sub_ps(_mm256_mul_ps(F.e2x, py), _mm256_mul_ps(F.e2y, px));
            bx = _mm256_sub_ps(_mm256_mul_ps(F.e1y, pz), _mm256_mul_ps(F.e1z, py));
            by = _mm256_sub_ps(_mm256_mul_ps(F.e1z, px), _mm256_mul_ps(F.e1x, pz));
            bz = _mm256_sub_ps(_mm256_mul_ps(F.e1x, py), _mm256_mul_ps(F.e1y, px));
            edges = true;
          }
          const __m256 un =
              _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ax, R.dx), _mm256_mul_ps(ay, R.dy)), _mm256_mul_ps(az, R.dz));
          const __m256 vn =
              _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(bx, R.dx), _mm256_mul_ps(by, R.dy)), _mm256_mul_ps(bz, R.dz));
          int lanes = weightStage8(F, R, s, pm, un, vn);
          if (k + 8 > m) lanes &= tailMask;
          exactLanes(g, w, fg, f, k, lanes);
        }
        continue;
      }
    }
    for (int k = 0; k < m; k += 8) {
      const Ray8 R = groupRays8(g, k, _mm256_load_ps(g.ox + k), _mm256_load_ps(g.oy + k), _mm256_load_ps(g.oz + k));
      int lanes = simdLeaf ? filter8(F, R) : 0xFF;
      if (k + 8 > m) lanes &= tailMask;
      exactLanes(g, w, fg, f, k, lanes);
    }
  }
}

__attribute__((target("avx"))) bool SDTree::coneLeaf(const RayPacket64 &p, const RayWindow &w, uint32_t first,
                                                    uint32_t count, uint8_t *lanes) const {
  const float *blocks = leafGeom_[size_t(leafBlock_[first]) * kGeomParts].lane;
  const __m256 ox = _mm256_set1_ps(p.orgX[0]), oy = _mm256_set1_ps(p.orgY[0]), oz = _mm256_set1_ps(p.orgZ[0]);
  int any = 0;
  for (uint32_t f = 0; f < count; f += kBlockFaces) {
    int l = coneBlock8(w.cone, blocks + (f / kBlockFaces) * kGeomParts * kBlockFaces, ox, oy, oz);
    if (f + kBlockFaces > count) l &= (1 << (count - f)) - 1;
    lanes[f / kBlockFaces] = uint8_t(l);
    any |= l;
  }
  return any != 0;
}

namespace {

// The bounds of the slopes du / dk and dv / dk of rays [0, n) (eight at a
// time) or of the listed ones, and whether every dk has the given sign
// (false also for a ray whose slopes are not numbers).
__attribute__((target("avx"))) bool slopeBounds8(const float *du, const float *dv, const float *dk, int n,
                                                 bool negative, float lo[2], float hi[2]) {
  __m256 lu = _mm256_set1_ps(HUGE_VALF), lv = lu, hu = _mm256_set1_ps(-HUGE_VALF), hv = hu;
  __m256 bad = _mm256_setzero_ps();
  const __m256 zero = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 k = _mm256_loadu_ps(dk + i);
    const __m256 su = _mm256_div_ps(_mm256_loadu_ps(du + i), k), sv = _mm256_div_ps(_mm256_loadu_ps(dv + i), k);
    // A wrong sign or a zero main component; not-a-number slopes.
    bad = _mm256_or_ps(bad, negative ? _mm256_cmp_ps(k, zero, _CMP_NLT_UQ) : _mm256_cmp_ps(k, zero, _CMP_NGT_UQ));
    bad = _mm256_or_ps(bad, _mm256_cmp_ps(su, sv, _CMP_UNORD_Q));
    lu = _mm256_min_ps(lu, su);
    hu = _mm256_max_ps(hu, su);
    lv = _mm256_min_ps(lv, sv);
    hv = _mm256_max_ps(hv, sv);
  }
  if (_mm256_movemask_ps(bad)) return false;
  alignas(32) float a[4][8];
  _mm256_store_ps(a[0], lu);
  _mm256_store_ps(a[1], hu);
  _mm256_store_ps(a[2], lv);
  _mm256_store_ps(a[3], hv);
  lo[0] = lo[1] = HUGE_VALF;
  hi[0] = hi[1] = -HUGE_VALF;
  for (int l = 0; l < 8; ++l) {
    lo[0] = std::min(lo[0], a[0][l]);
    hi[0] = std::max(hi[0], a[1][l]);
    lo[1] = std::min(lo[1], a[2][l]);
    hi[1] = std::max(hi[1], a[3][l]);
  }
  for (; i < n; ++i) {
    const float k = dk[i];
    if (!(negative ? k < 0 : k > 0)) return false;
    const float su = du[i] / k, sv = dv[i] / k;
    if (!(su == su && sv == sv)) return false;
    lo[0] = std::min(lo[0], su);
    hi[0] = std::max(hi[0], su);
    lo[1] = std::min(lo[1], sv);
    hi[1] = std::max(hi[1], sv);
  }
  return true;
}

}  // namespace

// The directions' slopes about ray 0's main axis k (its largest component),
// bounded by a rectangle, widened by far more than the slopes' rounding in
// floats so that it holds every ray's exact slopes, whose corners are the
// cone's: C = s (slope u, slope v, 1) in the axes (u, v, k), s the sign of
// the rays' k component (every ray's the same and none zero, or no cone).
// A packet whose rays all go into one octant takes the bounds of all its
// rays (eight at a time); else the listed rays'.
void SDTree::makeCone(const RayPacket64 &p, const RayList &l, RayWindow &w) const {
  w.coneOk = 0;
  static const bool avx = __builtin_cpu_supports("avx");
  if (!packetCone || !simdLeaf || !avx || !wideVectors || p.ownOrigins != 0 || l.count <= 8) return;
  const float *dir[3] = {p.dirX, p.dirY, p.dirZ};
  const int r0 = l.ray[0];
  const float a0 = std::fabs(p.dirX[r0]), a1 = std::fabs(p.dirY[r0]), a2 = std::fabs(p.dirZ[r0]);
  const int k = a0 >= a1 ? (a0 >= a2 ? 0 : 2) : (a1 >= a2 ? 1 : 2);
  const int u = (k + 1) % 3, v = (k + 2) % 3;
  const bool negative = dir[k][r0] < 0;
  float lo[2], hi[2];
  const int n = p.count < kMaxRays ? p.count : kMaxRays;
  if (l.count == n) {
    if (!slopeBounds8(dir[u], dir[v], dir[k], n, negative, lo, hi)) return;
  } else {
    lo[0] = lo[1] = HUGE_VALF;
    hi[0] = hi[1] = -HUGE_VALF;
    for (int j = 0; j < l.count; ++j) {
      const int i = l.ray[j];
      const float dk = dir[k][i];
      if (!(negative ? dk < 0 : dk > 0)) return;
      const float su = dir[u][i] / dk, sv = dir[v][i] / dk;
      if (!(su == su && sv == sv)) return;
      lo[0] = std::min(lo[0], su);
      hi[0] = std::max(hi[0], su);
      lo[1] = std::min(lo[1], sv);
      hi[1] = std::max(hi[1], sv);
    }
  }
  for (int c = 0; c < 2; ++c) {
    // Each slope is within 2^-24 of its value; 2^-20 and a floor outward.
    lo[c] = lo[c] - std::fabs(lo[c]) * (1.0f / 1048576) - 1e-30f;
    hi[c] = hi[c] + std::fabs(hi[c]) * (1.0f / 1048576) + 1e-30f;
    // A wide cone turns little away, and its corners' products could
    // reach the float range.
    if (!(lo[c] >= -7.0f && hi[c] <= 7.0f)) return;
  }
  const float sign = negative ? -1.0f : 1.0f;
  for (int c = 0; c < 4; ++c) {
    const float su = c & 1 ? hi[0] : lo[0], sv = c & 2 ? hi[1] : lo[1];
    float *corner = w.cone[c];
    corner[k] = sign;
    corner[u] = sign * su;
    corner[v] = sign * sv;
    // The sum rounded up (the bounds take it as at least sum |D| / |D k|).
    corner[3] = (std::fabs(su) + std::fabs(sv) + 1.0f) * (1.0f + 1.0f / 4096);
  }
  w.coneOk = 1;
}

// A lone ray: its origin (ray 0's for a shared origin), direction, window
// and skipped face, set once for its walk, and at each leaf its widened
// interval, the hit so far among the leaf's faces, and its values as the
// filter broadcasts them (origin, direction, its sum of absolute
// components, entry distance).
struct SDTree::LoneRay {
  const uint32_t *refs = nullptr;
  double tn = 0, tf = 0, tMax = 0;
  int32_t skip = 0;
  float fo[3], fd[3];
  float lanes[8];
  int hitRef = -1;
  double hu = 0, hv = 0;
};

__attribute__((always_inline)) inline SDTree::LoneRay SDTree::startLoneRay(const RayPacket64 &p, const RayWindow &w,
                                                                          int i) const {
  LoneRay r;
  r.tMax = w.tMax[i];
  r.skip = w.skip[i];
  const int o = p.ownOrigins == 0 ? 0 : i;
  const float fo[3] = {p.orgX[o], p.orgY[o], p.orgZ[o]}, fd[3] = {p.dirX[i], p.dirY[i], p.dirZ[i]};
  for (int c = 0; c < 3; ++c) {
    r.fo[c] = r.lanes[c] = fo[c];
    r.fd[c] = r.lanes[3 + c] = fd[c];
  }
  r.lanes[6] = std::fabs(fd[0]) + std::fabs(fd[1]) + std::fabs(fd[2]);
  r.lanes[7] = 0;
  return r;
}

__attribute__((always_inline)) inline void SDTree::enterLeaf(LoneRay &r, const RayPacket64 &p, const RayWindow &w,
                                                             int i, double tnIn, double tfIn, uint32_t first) const {
  r.refs = faceRefs_.data() + first;
  r.tn = tnIn * 0.99999 - 0.00001;
  if (r.tn < w.tMin[i]) r.tn = w.tMin[i];
  r.tf = tfIn * 1.00001 + 0.00001;
  if (p.hitDistance[i] < r.tf) r.tf = p.hitDistance[i];
  r.hitRef = -1;
}

// The double-precision test of the faces from `f` on whose bits `lanes`
// holds (those the filter let through), in face order.
__attribute__((always_inline)) inline void SDTree::loneRayFaces(LoneRay &r, int lanes, uint32_t f) const {
  while (lanes) {
    const uint32_t face = f + uint32_t(__builtin_ctz(unsigned(lanes)));
    lanes &= lanes - 1;
    const FaceGeom &g = geom_[r.refs[face]];
    const FaceD gd = widen(g.p0, g.e1, g.e2);
    if (exactTest(gd.p0, gd.e1, gd.e2, g.n, g.id, r.fo[0], r.fo[1], r.fo[2], r.fd[0], r.fd[1], r.fd[2], r.tn, r.tf,
                  r.tMax, r.skip, r.hu, r.hv))
      r.hitRef = int(face);
  }
}

__attribute__((always_inline)) inline bool SDTree::endLoneRay(RayPacket64 &p, const LoneRay &r, int i,
                                                              double tfIn) const {
  if (r.hitRef >= 0) recordHit(p, i, r.refs[r.hitRef], r.tf, r.hu, r.hv);
  return p.hitDistance[i] < tfIn * 0.99999 - 0.00001;
}

// One ray against the leaf's faces, four faces per filter step (the face
// copies by component, loaded half a block at a time), the candidates in
// face order.
bool SDTree::leafOneRay(RayPacket64 &p, const RayWindow &w, LoneRay &r, int i, double tnIn, double tfIn,
                        uint32_t first, uint32_t count) const {
  const float *blocks = leafGeom_[size_t(leafBlock_[first]) * kGeomParts].lane;
  enterLeaf(r, p, w, i, tnIn, tfIn, first);
  const float *l = r.lanes;
  Ray4 R = {_mm_set1_ps(l[0]), _mm_set1_ps(l[1]), _mm_set1_ps(l[2]), _mm_set1_ps(l[3]),
            _mm_set1_ps(l[4]), _mm_set1_ps(l[5]), _mm_set1_ps(l[6]), _mm_set1_ps(float(r.tn)),
            _mm_setzero_ps()};
  for (uint32_t f = 0; f < count; f += 4) {
    R.tf = _mm_set1_ps(float(r.tf));
    Face4 F;
    loadFaces(F, blocks + (f / kBlockFaces) * kGeomParts * kBlockFaces + f % kBlockFaces);
    int lanes = simdLeaf ? filter4(F, R) : 0xF;
    if (f + 4 > count) lanes &= (1 << (count - f)) - 1;
    loneRayFaces(r, lanes, f);
  }
  return endLoneRay(p, r, i, tfIn);
}

// The same with eight faces per filter step (a whole block), for
// processors with 256-bit vectors; the same hits. The ray's broadcasts
// are made once for its walk (R), its interval's at each leaf.
__attribute__((target("avx"), always_inline)) inline bool SDTree::leafOneRay8(RayPacket64 &p, const RayWindow &w,
                                                                            LoneRay &r, Ray8 &R, int i, double tnIn,
                                                                            double tfIn, uint32_t first,
                                                                            uint32_t count,
                                                                            const uint8_t *blockLanes) const {
  const float *blocks = leafGeom_[size_t(leafBlock_[first]) * kGeomParts].lane;
  enterLeaf(r, p, w, i, tnIn, tfIn, first);
  R.tn = _mm256_set1_ps(float(r.tn));
  for (uint32_t f = 0; f < count; f += 8) {
    const int keep = blockLanes ? blockLanes[f / kBlockFaces] : 0xFF;
    if (keep == 0) continue;
    R.tf = _mm256_set1_ps(float(r.tf));
    // The last block's spare lanes are zero and masked off.
    const Face8 F = blockFaces8(blocks + (f / kBlockFaces) * kGeomParts * kBlockFaces);
    int lanes = simdLeaf ? filter8(F, R) & keep : keep;
    if (f + 8 > count) lanes &= (1 << (count - f)) - 1;
    loneRayFaces(r, lanes, f);
  }
  return endLoneRay(p, r, i, tfIn);
}

// A lone ray's values (LoneRay::lanes) in every lane; the interval is set at
// each leaf.
__attribute__((target("avx"), always_inline)) inline Ray8 loneRay8(const float *l) {
  return {_mm256_set1_ps(l[0]), _mm256_set1_ps(l[1]), _mm256_set1_ps(l[2]), _mm256_set1_ps(l[3]),
          _mm256_set1_ps(l[4]), _mm256_set1_ps(l[5]), _mm256_set1_ps(l[6]), _mm256_setzero_ps(),
          _mm256_setzero_ps()};
}

void SDTree::recordHit(RayPacket64 &p, int i, uint32_t ref, double t, double u, double v) const {
  p.hitObject[i] = face(ref);
  p.hitFaceId[i] = geom_[ref].id;
  p.hitDistance[i] = t;
  p.baryW0[i] = float(1 - u - v);
  p.baryW1[i] = float(u);
  p.baryW2[i] = float(v);
  p.hit[i] = 1;
  p.rays[i].hitFlag = 1;
}

// The listed rays at positions `pos` (n of them) against the leaf's faces
// each on its own, as a lone ray's walk meets a leaf.
__attribute__((target("avx"), flatten)) void SDTree::leafLoneRays8(RayPacket64 &p, const RayWindow &w,
                                                                  const RayList &list, const uint8_t *pos, int n,
                                                                  uint32_t first, uint32_t count,
                                                                  uint8_t *done, const uint8_t *blockLanes) const {
  for (int k = 0; k < n; ++k) {
    const int j = pos[k], i = list.ray[j];
    LoneRay r = startLoneRay(p, w, i);
    Ray8 R = loneRay8(r.lanes);
    if (leafOneRay8(p, w, r, R, i, list.tNear[j], list.tFar[j], first, count, blockLanes)) done[i] = 1;
  }
}

// The node step of one ray, the same plane distance as the lists' (near
// part first, far part kept for later), and the leaves it reaches through
// `leaf` (answers whether the ray is done). The lists' rule, (t - tn)(t -
// tf) > 0 for a ray on one side, is taken as t beyond both ends of the
// interval (above the larger: the near child; below the smaller: the far
// one; a NaN distance crosses), with the ends' order kept beside the
// interval: it changes only where the interval does, so the common step
// into one child is two comparisons. Only an underflowing product could
// tell the rules apart (it called such a ray crossing; it goes on into one
// child now, the side its interval lies on).
template <class Leaf>
__attribute__((always_inline)) inline void SDTree::walkRay(const RayPacket64 &p, uint32_t nodeIndex, int i, double tn,
                                                           double tf, uint8_t *done, Leaf &leaf) const {
  struct Part {
    uint32_t node;
    double tn, tf;
  };
  Part stack[kSoloStack];
  int top = 0;
  // Per axis: the origin widened to double, the reciprocal direction and
  // the direction's sign (the near child's index in a pair).
  const double org[4] = {double(p.orgX[i]), double(p.orgY[i]), double(p.orgZ[i]), 0};
  const double rdir[4] = {p.rdirX[i], p.rdirY[i], p.rdirZ[i], 0};
  const uint32_t sign[4] = {p.signX[i], p.signY[i], p.signZ[i], 0};
  const uint32_t *nodes = nodes_.data();
  // The interval's ends in order; NaN for both when an end is NaN (every
  // plane is then crossed, as the product rule has it).
  const auto order = [](double a, double b, double &l, double &h) {
    l = a <= b ? a : b;
    h = a <= b ? b : a;
    if (!(a <= b) && !(b < a)) l = h = std::numeric_limits<double>::quiet_NaN();
  };
  double lo, hi;
  order(tn, tf, lo, hi);
  for (;;) {
    uint64_t both;
    std::memcpy(&both, nodes + size_t(nodeIndex) * 2, 8);
    const uint32_t w1 = uint32_t(both >> 32);
    const uint32_t axis = w1 & 3;
    if (axis != 3) {
      float split;
      const uint32_t w0 = uint32_t(both);
      std::memcpy(&split, &w0, 4);
      const double t = (double(split) - org[axis]) * rdir[axis];
      const uint32_t children = w1 >> 2;
      const uint32_t g = sign[axis];
      if (t > hi) {
        nodeIndex = children + g;
        continue;
      }
      if (t < lo) {
        nodeIndex = children + (g ^ 1);
        continue;
      }
      stack[top++] = {children + (g ^ 1), t, tf};
      nodeIndex = children + g;
      tf = t;
      order(tn, tf, lo, hi);
      continue;
    }
    if (uint32_t(both) != 0 && leaf(tn, tf, w1 >> 2, uint32_t(both))) {
      done[i] = 1;
      return;
    }
    if (top == 0) return;
    --top;
    nodeIndex = stack[top].node;
    tn = stack[top].tn;
    tf = stack[top].tf;
    order(tn, tf, lo, hi);
  }
}

void SDTree::traceRay(RayPacket64 &p, const RayWindow &w, uint32_t nodeIndex, int i, double tn, double tf,
                      uint8_t *done) const {
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx && wideVectors) {
    traceRay8(p, w, nodeIndex, i, tn, tf, done);
    return;
  }
  LoneRay r = startLoneRay(p, w, i);
  // The leaf step, four faces per filter step.
  struct Leaf4 {
    const SDTree &tree;
    RayPacket64 &p;
    const RayWindow &w;
    LoneRay &r;
    int i;
    bool operator()(double tn, double tf, uint32_t first, uint32_t count) {
      return tree.leafOneRay(p, w, r, i, tn, tf, first, count);
    }
  } leaf{*this, p, w, r, i};
  walkRay(p, nodeIndex, i, tn, tf, done, leaf);
}

// The walk with eight faces per filter step, built for processors with
// 256-bit vectors: the leaf step is inlined into it.
__attribute__((target("avx"), flatten)) void SDTree::traceRay8(RayPacket64 &p, const RayWindow &w, uint32_t nodeIndex, int i,
                                                     double tn, double tf, uint8_t *done) const {
  LoneRay r = startLoneRay(p, w, i);
  Ray8 R = loneRay8(r.lanes);
  struct Leaf8 {
    const SDTree &tree;
    RayPacket64 &p;
    const RayWindow &w;
    LoneRay &r;
    Ray8 &R;
    int i;
    __attribute__((target("avx"))) bool operator()(double tn, double tf, uint32_t first, uint32_t count) {
      return tree.leafOneRay8(p, w, r, R, i, tn, tf, first, count, nullptr);
    }
  } leaf{*this, p, w, r, R, i};
  walkRay(p, nodeIndex, i, tn, tf, done, leaf);
}

void SDTree::traverse(RayPacket64 &p, const RayWindow &window, StackEntry *stack, uint8_t *done) const {
  const size_t cap = stackCapacity_;
  // A ray alone in its list runs down its branch on its own stack, which
  // holds the deepest branch.
  const int solo = stats_.maxBuildLevel < kSoloStack ? soloRays : 0;
  size_t top = 0;
  for (;;) {
    StackEntry &e = stack[top];
    if (e.node != kNoNode && e.use->count > 0) {
      const uint32_t *nd = node(e.node);
      const uint32_t w1 = nd[1];
      if (e.use->count <= solo) {
        const RayList &l = *e.use;
        for (int j = 0; j < l.count; ++j)
          if (!done[l.ray[j]]) traceRay(p, window, e.node, l.ray[j], l.tNear[j], l.tFar[j], done);
      } else if ((w1 & 3) == 3) {
        if (nd[0] != 0) intersectLeaf(p, window, *e.use, w1 >> 2, nd[0], done);
      } else if (top + 2 < cap) {
        float split;
        std::memcpy(&split, &nd[0], 4);
        const int axis = int(w1 & 3);
        const uint32_t children = w1 >> 2;
        // Every ray of the list has the first ray's direction signs.
        const int g = (axis == 0 ? p.signX : axis == 1 ? p.signY : p.signZ)[e.use->ray[0]];
        // The near child's entry on top, processed first.
        StackEntry &cn = stack[top + 2], &cf = stack[top + 1];
        cn.use = &cn.list;
        cf.use = &cf.list;
        const int same = distribute(p, *e.use, axis, split, done, cn.list, cf.list);
        if (same != -2) {
          // The entry below its children keeps its list until they are
          // done, so a child can read it in place.
          if (same == 0) {
            cn.use = e.use;
            cf.list.count = 0;
          }
          if (same == 1) {
            cf.use = e.use;
            cn.list.count = 0;
          }
          cn.node = children + uint32_t(g);
          cf.node = children + uint32_t(g ^ 1);
          e.node = kNoNode;
          top += 2;
          continue;
        }
      }
    }
    e.node = kNoNode;
    if (top == 0) break;
    --top;
  }
}

// Rays of different direction signs part at once at the planes of the
// first nodes they cross, and their lists fall apart: so a packet whose rays
// go into several octants is traced one octant at a time, each octant's rays
// in their order in the packet. Every ray still visits its own leaves in its
// own order, so the hits are the same.
void SDTree::intersectPacket(RayPacket64 &p, int threadIndex) const {
  if (root_ == kNoNode) return;
  if (threadIndex < 0 || threadIndex >= int(stacks_.size()) || !stacks_[size_t(threadIndex)]) return;
  StackEntry *stack = stacks_[size_t(threadIndex)].get();
  stack[0].node = root_;
  stack[0].use = &stack[0].list;
  RayWindow window;
  RayList &all = stack[0].list;
  clipPacket(p, all, window);
  if (all.count == 0) return;
  uint8_t done[kMaxRays];
  std::memset(done, 0, sizeof done);
  uint8_t octant[kMaxRays];
  unsigned seen = 0;
  for (int j = 0; j < all.count; ++j) {
    const int i = all.ray[j];
    octant[j] = uint8_t(p.signX[i] | (p.signY[i] << 1) | (p.signZ[i] << 2));
    seen |= 1u << octant[j];
  }
  if ((seen & (seen - 1)) == 0) {
    if (p.ownOrigins == 0) makeCone(p, all, window);
    traverse(p, window, stack, done);
    return;
  }
  // The clipped list sorted by octant (each octant's rays in their order)
  // and kept aside while each octant's part of it goes down from the first
  // entry.
  int start[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int j = 0; j < all.count; ++j) ++start[octant[j] + 1];
  for (int o = 0; o < 8; ++o) start[o + 1] += start[o];
  RayList whole;
  whole.count = all.count;
  int next[8];
  std::memcpy(next, start, sizeof next);
  for (int j = 0; j < all.count; ++j) {
    const int k = next[octant[j]]++;
    whole.ray[k] = all.ray[j];
    whole.tNear[k] = all.tNear[j];
    whole.tFar[k] = all.tFar[j];
  }
  for (unsigned o = 0; o < 8; ++o) {
    const int first = start[o], m = start[o + 1] - first;
    if (m == 0) continue;
    std::memcpy(all.ray, whole.ray + first, size_t(m));
    std::memcpy(all.tNear, whole.tNear + first, sizeof(double) * size_t(m));
    std::memcpy(all.tFar, whole.tFar + first, sizeof(double) * size_t(m));
    all.count = m;
    all.bounds = 0;
    if (p.ownOrigins == 0) makeCone(p, all, window);
    stack[0].node = root_;
    stack[0].use = &all;
    traverse(p, window, stack, done);
  }
}
