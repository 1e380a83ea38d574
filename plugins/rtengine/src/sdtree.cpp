// Packet traversal of the tree: the packet is clipped to the scene box, its
// rays travel down in lists with an entry and an exit distance each, and the
// lists that reach a leaf are tested against its faces in double precision.
// A ray stops travelling once it has a hit inside the interval being visited.
#include <emmintrin.h>

#include <cstring>

#include "rtengine/sdtree.h"

using LmUtils::RayPacket64;

namespace {

constexpr double kClipSlack = 1.0000009536743164;  // 1 + 2^-20

}  // namespace

// A ray with a NaN coordinate gets NaN bounds here and is left out (it
// could hit nothing, but would cross every split plane on the way down).
void SDTree::clipPacket(const RayPacket64 &p, RayList &list, RayWindow &w) const {
  const float *B = sceneBox_;
  const int n = p.count < kMaxRays ? p.count : kMaxRays;
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const LmUtils::RTRay &r = p.rays[i];
    const int sx = p.signX[i], sy = p.signY[i], sz = p.signZ[i];
    w.tMin[i] = r.tMin;
    w.tMax[i] = r.tMax;
    w.skip[i] = r.skipFaceId;
    double tn = r.tMin, tf = r.tMax;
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
    if (tn <= tf * kClipSlack) {
      list.ray[m] = uint8_t(i);
      list.tNear[m] = tn;
      list.tFar[m] = tf;
      ++m;
    }
  }
  list.count = m;
}

int SDTree::distribute(const RayPacket64 &p, const RayList &in, int axis, float split, const uint8_t *done, RayList &l0,
                       RayList &l1, RayList &l2) const {
  const float *org = axis == 0 ? p.orgX : axis == 1 ? p.orgY : p.orgZ;
  const double *rdir = axis == 0 ? p.rdirX : axis == 1 ? p.rdirY : p.rdirZ;
  const uint8_t *sign = axis == 0 ? p.signX : axis == 1 ? p.signY : p.signZ;
  const double s = split;
  // First the side of every ray: 0 or 1 for the list of the one side it
  // stays on, 2 + g when it crosses (g its direction sign), 4 when done.
  alignas(16) double ts[kMaxRays];
  uint8_t code[kMaxRays];
  int all = 7, any = 0;
  for (int j = 0; j < in.count; ++j) {
    const int i = in.ray[j];
    if (done[i]) {
      code[j] = 4;
      continue;
    }
    const double tn = in.tNear[j], tf = in.tFar[j];
    const double t = (s - double(org[i])) * rdir[i];
    const int g = sign[i];
    ts[j] = t;
    const int c = (t - tn) * (t - tf) > 0 ? (tn <= t ? g : (g ^ 1)) : 2 + g;
    code[j] = uint8_t(c);
    all &= c;
    any |= c;
  }
  l0.count = l1.count = l2.count = 0;
  // Every ray that goes on stays on one side, in one list: that list is the
  // incoming one, unchanged (the caller passes it on without a copy).
  if (any == all && any < 2) return any;
  if (any == 0 && all == 7) return -2;  // every ray done
  // Otherwise without branches on the side: the first part goes to list
  // `a` (the near side, or the one side it stays on), a crossing ray's far
  // part to list g + 1. The far part is written in any case and counted
  // only when the ray crosses: a list holds each ray once, so the slot at
  // its count is free while rays remain (and there is a spare one).
  RayList *lists[3] = {&l0, &l1, &l2};
  int counts[3] = {0, 0, 0};
  for (int j = 0; j < in.count; ++j) {
    const int c = code[j];
    if (c == 4) continue;
    const int i = in.ray[j];
    const double tn = in.tNear[j], tf = in.tFar[j], t = ts[j];
    const int crosses = c >> 1;
    const int g = crosses ? c - 2 : sign[i];
    const int a = crosses ? g : c;
    RayList &la = *lists[a];
    const int ca = counts[a];
    la.ray[ca] = uint8_t(i);
    la.tNear[ca] = tn;
    la.tFar[ca] = crosses ? t : tf;
    counts[a] = ca + 1;
    RayList &lb = *lists[g + 1];
    const int cb = counts[g + 1];
    lb.ray[cb] = uint8_t(i);
    lb.tNear[cb] = t;
    lb.tFar[cb] = tf;
    counts[g + 1] = cb + crosses;
  }
  l0.count = counts[0];
  l1.count = counts[1];
  l2.count = counts[2];
  return -1;
}

// The leaf's faces against the listed rays that are not done. Every ray
// sees the faces in array order, so testing face by face over all rays
// gives each ray the hits of the ray-by-ray rule; the rays' values are
// gathered first so that the inner loop reads contiguous arrays, and with a
// shared origin the face's offset from it and its plane distance are
// computed once per face.
void SDTree::intersectLeaf(RayPacket64 &p, const RayWindow &w, RayList &list, uint32_t first, uint32_t count,
                           uint8_t *done) const {
  const uint32_t *refs = faceRefs_.data() + first;
  __builtin_prefetch(&geom_[refs[0]]);
  alignas(16) double ox[kMaxRays], oy[kMaxRays], oz[kMaxRays];
  alignas(16) double dx[kMaxRays], dy[kMaxRays], dz[kMaxRays];
  alignas(16) double tn[kMaxRays], tf[kMaxRays], tMax[kMaxRays];
  alignas(16) double hu[kMaxRays], hv[kMaxRays];
  int32_t skip[kMaxRays], hitRef[kMaxRays];
  uint8_t slot[kMaxRays], pos[kMaxRays];
  // Every ray from ray 0's origin (the producer's promise when the flag is 0).
  const bool shared = p.ownOrigins == 0;
  int m = 0;
  for (int j = 0; j < list.count; ++j) {
    const int i = list.ray[j];
    if (done[i]) continue;
    double a = list.tNear[j] * 0.99999 - 0.00001;
    if (a < w.tMin[i]) a = w.tMin[i];
    double b = list.tFar[j] * 1.00001 + 0.00001;
    if (p.hitDistance[i] < b) b = p.hitDistance[i];
    slot[m] = uint8_t(i);
    pos[m] = uint8_t(j);
    tn[m] = a;
    tf[m] = b;
    if (!shared) {
      ox[m] = p.orgX[i];
      oy[m] = p.orgY[i];
      oz[m] = p.orgZ[i];
    }
    dx[m] = p.dirX[i];
    dy[m] = p.dirY[i];
    dz[m] = p.dirZ[i];
    tMax[m] = w.tMax[i];
    skip[m] = w.skip[i];
    hitRef[m] = -1;
    ++m;
  }
  if (m == 0) return;
  if (shared) {
    ox[0] = p.orgX[0];
    oy[0] = p.orgY[0];
    oz[0] = p.orgZ[0];
  }
  if (simdLeaf) {
    // An odd count gets a padding ray that never hits: a zero direction
    // fails the plane test.
    if (m & 1) {
      ox[m] = oy[m] = oz[m] = 0;
      dx[m] = dy[m] = dz[m] = 0;
      tn[m] = tf[m] = tMax[m] = 0;
      skip[m] = 0;
      hitRef[m] = -1;
    }
    leafPairs(refs, count, m, shared, ox, oy, oz, dx, dy, dz, tn, tf, tMax, skip, hu, hv, hitRef);
  } else {
    leafRays(refs, count, m, shared, ox, oy, oz, dx, dy, dz, tn, tf, tMax, skip, hu, hv, hitRef);
  }
  for (int k = 0; k < m; ++k) {
    const int i = slot[k], j = pos[k];
    const double tfBefore = list.tFar[j];
    list.tNear[j] = tn[k];
    list.tFar[j] = tf[k];
    if (hitRef[k] >= 0) {
      const uint32_t ref = refs[hitRef[k]];
      const double u = hu[k], v = hv[k];
      p.hitObject[i] = face(ref);
      p.hitFaceId[i] = geom_[ref].id;
      p.hitDistance[i] = tf[k];
      p.baryW0[i] = float(1 - u - v);
      p.baryW1[i] = float(u);
      p.baryW2[i] = float(v);
      p.hit[i] = 1;
      p.rays[i].hitFlag = 1;
    }
    if (p.hitDistance[i] < tfBefore * 0.99999 - 0.00001) done[i] = 1;
  }
}

// The leaf's faces against m gathered rays, ray by ray.
void SDTree::leafRays(const uint32_t *refs, uint32_t count, int m, bool shared, const double *ox, const double *oy,
                      const double *oz, const double *dx, const double *dy, const double *dz, const double *tn,
                      double *tf, const double *tMax, const int32_t *skip, double *hu, double *hv,
                      int32_t *hitRef) const {
  for (uint32_t f = 0; f < count; ++f) {
    if (f + 1 < count) __builtin_prefetch(&geom_[refs[f + 1]]);
    const FaceGeom &g = geom_[refs[f]];
    const double e1x = g.e1[0], e1y = g.e1[1], e1z = g.e1[2];
    const double e2x = g.e2[0], e2y = g.e2[1], e2z = g.e2[2];
    const double nx = g.n[0], ny = g.n[1], nz = g.n[2];
    const double p0x = g.p0[0], p0y = g.p0[1], p0z = g.p0[2];
    const int32_t id = g.id;
    double spx = 0, spy = 0, spz = 0, sE = 0;
    if (shared) {
      spx = p0x - ox[0];
      spy = p0y - oy[0];
      spz = p0z - oz[0];
      sE = nx * spx + ny * spy + nz * spz;
    }
    for (int k = 0; k < m; ++k) {
      double px, py, pz, E;
      if (shared) {
        px = spx;
        py = spy;
        pz = spz;
        E = sE;
      } else {
        px = p0x - ox[k];
        py = p0y - oy[k];
        pz = p0z - oz[k];
        E = nx * px + ny * py + nz * pz;
      }
      const double d = nx * dx[k] + ny * dy[k] + nz * dz[k];
      if (!((E - d * tn[k]) * (E - d * tf[k]) < 0)) continue;
      const double inv = 1.0 / d;
      const double qx = py * dz[k] - pz * dy[k], qy = pz * dx[k] - px * dz[k], qz = px * dy[k] - py * dx[k];
      const double u = inv * (qx * e2x + qy * e2y + qz * e2z);
      if (!(u * u <= u)) continue;
      const double v = -inv * (qx * e1x + qy * e1y + qz * e1z);
      if (v * (v + u - 1) > 0) continue;
      if (id == skip[k]) continue;
      const double t = E * inv;
      if (t > tMax[k]) continue;
      tf[k] = t;
      hu[k] = u;
      hv[k] = v;
      hitRef[k] = int32_t(f);
    }
  }
}

// The same in pairs of rays: every operation of the ray-by-ray form, in the
// same order, two rays per instruction (so the same results bit for bit);
// the face id and maximum distance tests of the rays that pass stay scalar.
void SDTree::leafPairs(const uint32_t *refs, uint32_t count, int m, bool shared, const double *ox, const double *oy,
                       const double *oz, const double *dx, const double *dy, const double *dz, const double *tn,
                       double *tf, const double *tMax, const int32_t *skip, double *hu, double *hv,
                       int32_t *hitRef) const {
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), signBit = _mm_set1_pd(-0.0);
  for (uint32_t f = 0; f < count; ++f) {
    if (f + 1 < count) __builtin_prefetch(&geom_[refs[f + 1]]);
    const FaceGeom &g = geom_[refs[f]];
    const __m128d e1x = _mm_set1_pd(g.e1[0]), e1y = _mm_set1_pd(g.e1[1]), e1z = _mm_set1_pd(g.e1[2]);
    const __m128d e2x = _mm_set1_pd(g.e2[0]), e2y = _mm_set1_pd(g.e2[1]), e2z = _mm_set1_pd(g.e2[2]);
    const __m128d nx = _mm_set1_pd(g.n[0]), ny = _mm_set1_pd(g.n[1]), nz = _mm_set1_pd(g.n[2]);
    const __m128d p0x = _mm_set1_pd(g.p0[0]), p0y = _mm_set1_pd(g.p0[1]), p0z = _mm_set1_pd(g.p0[2]);
    __m128d spx = zero, spy = zero, spz = zero, sE = zero;
    if (shared) {
      spx = _mm_sub_pd(p0x, _mm_set1_pd(ox[0]));
      spy = _mm_sub_pd(p0y, _mm_set1_pd(oy[0]));
      spz = _mm_sub_pd(p0z, _mm_set1_pd(oz[0]));
      sE = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, spx), _mm_mul_pd(ny, spy)), _mm_mul_pd(nz, spz));
    }
    for (int k = 0; k < m; k += 2) {
      __m128d px, py, pz, E;
      if (shared) {
        px = spx;
        py = spy;
        pz = spz;
        E = sE;
      } else {
        px = _mm_sub_pd(p0x, _mm_load_pd(ox + k));
        py = _mm_sub_pd(p0y, _mm_load_pd(oy + k));
        pz = _mm_sub_pd(p0z, _mm_load_pd(oz + k));
        E = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, px), _mm_mul_pd(ny, py)), _mm_mul_pd(nz, pz));
      }
      const __m128d Dx = _mm_load_pd(dx + k), Dy = _mm_load_pd(dy + k), Dz = _mm_load_pd(dz + k);
      const __m128d d = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, Dx), _mm_mul_pd(ny, Dy)), _mm_mul_pd(nz, Dz));
      const __m128d a = _mm_sub_pd(E, _mm_mul_pd(d, _mm_load_pd(tn + k)));
      const __m128d b = _mm_sub_pd(E, _mm_mul_pd(d, _mm_load_pd(tf + k)));
      __m128d pass = _mm_cmplt_pd(_mm_mul_pd(a, b), zero);
      if (!_mm_movemask_pd(pass)) continue;
      const __m128d inv = _mm_div_pd(one, d);
      const __m128d qx = _mm_sub_pd(_mm_mul_pd(py, Dz), _mm_mul_pd(pz, Dy));
      const __m128d qy = _mm_sub_pd(_mm_mul_pd(pz, Dx), _mm_mul_pd(px, Dz));
      const __m128d qz = _mm_sub_pd(_mm_mul_pd(px, Dy), _mm_mul_pd(py, Dx));
      const __m128d u =
          _mm_mul_pd(inv, _mm_add_pd(_mm_add_pd(_mm_mul_pd(qx, e2x), _mm_mul_pd(qy, e2y)), _mm_mul_pd(qz, e2z)));
      pass = _mm_and_pd(pass, _mm_cmple_pd(_mm_mul_pd(u, u), u));
      const __m128d v =
          _mm_mul_pd(_mm_xor_pd(inv, signBit),
                     _mm_add_pd(_mm_add_pd(_mm_mul_pd(qx, e1x), _mm_mul_pd(qy, e1y)), _mm_mul_pd(qz, e1z)));
      pass = _mm_and_pd(pass, _mm_cmpngt_pd(_mm_mul_pd(v, _mm_sub_pd(_mm_add_pd(v, u), one)), zero));
      const int lanes = _mm_movemask_pd(pass);
      if (!lanes) continue;
      alignas(16) double ts[2], us[2], vs[2];
      _mm_store_pd(ts, _mm_mul_pd(E, inv));
      _mm_store_pd(us, u);
      _mm_store_pd(vs, v);
      for (int l = 0; l < 2; ++l) {
        if (!(lanes & (1 << l))) continue;
        const int r = k + l;
        if (g.id == skip[r] || ts[l] > tMax[r]) continue;
        tf[r] = ts[l];
        hu[r] = us[l];
        hv[r] = vs[l];
        hitRef[r] = int32_t(f);
      }
    }
  }
}

void SDTree::intersectPacket(RayPacket64 &p, int threadIndex) const {
  if (root_ == kNoNode) return;
  if (threadIndex < 0 || threadIndex >= int(stacks_.size()) || !stacks_[size_t(threadIndex)]) return;
  StackEntry *stack = stacks_[size_t(threadIndex)].get();
  stack[0].node = root_;
  stack[0].use = &stack[0].list;
  RayWindow window;
  clipPacket(p, stack[0].list, window);
  if (stack[0].list.count == 0) return;
  uint8_t done[kMaxRays];
  std::memset(done, 0, sizeof done);
  const size_t cap = stackCapacity_;
  size_t top = 0;
  for (;;) {
    StackEntry &e = stack[top];
    if (e.node != kNoNode && e.use->count > 0) {
      const uint32_t *nd = node(e.node);
      const uint32_t w1 = nd[1];
      if ((w1 & 3) == 3) {
        if (nd[0] != 0) intersectLeaf(p, window, *e.use, w1 >> 2, nd[0], done);
      } else if (top + 3 < cap) {
        float split;
        std::memcpy(&split, &nd[0], 4);
        const uint32_t children = w1 >> 2;
        // Lists 0, 1, 2 go to the entries top + 3, top + 2, top + 1: list 0
        // is processed first.
        StackEntry &c0 = stack[top + 3], &c1 = stack[top + 2], &c2 = stack[top + 1];
        c0.use = &c0.list;
        c1.use = &c1.list;
        c2.use = &c2.list;
        const int same = distribute(p, *e.use, int(w1 & 3), split, done, c0.list, c1.list, c2.list);
        // The entry below its children keeps its list until they are done,
        // so a child can read it in place.
        if (same == 0) c0.use = e.use;
        if (same == 1) c1.use = e.use;
        c2.node = children;
        c1.node = children + 1;
        c0.node = children;
        e.node = kNoNode;
        top += 3;
        continue;
      }
    }
    e.node = kNoNode;
    if (top == 0) break;
    --top;
  }
}
