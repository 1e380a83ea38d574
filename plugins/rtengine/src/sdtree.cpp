// Packet traversal of the tree: the packet is clipped to the scene box, its
// rays travel down in lists with an entry and an exit distance each, and the
// lists that reach a leaf are tested against its faces in double precision.
// A ray stops travelling once it has a hit inside the interval being visited.
#include <cstring>

#include "rtengine/sdtree.h"

using LmUtils::RayPacket64;

namespace {

constexpr double kClipSlack = 1.0000009536743164;  // 1 + 2^-20

}  // namespace

void SDTree::clipPacket(const RayPacket64 &p, RayList &list) const {
  const float *B = sceneBox_;
  const int n = p.count < kMaxRays ? p.count : kMaxRays;
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const LmUtils::RTRay &r = p.rays[i];
    const int sx = p.signX[i], sy = p.signY[i], sz = p.signZ[i];
    double tn = r.tMin, tf = r.tMax;
    double a = p.rdirX[i] * (double(B[sx * 3 + 0]) - double(p.orgX[i]));
    double b = p.rdirX[i] * (double(B[(1 - sx) * 3 + 0]) - double(p.orgX[i]));
    if (a > tn) tn = a;
    if (b < tf) tf = b;
    a = p.rdirY[i] * (double(B[sy * 3 + 1]) - double(p.orgY[i]));
    b = p.rdirY[i] * (double(B[(1 - sy) * 3 + 1]) - double(p.orgY[i]));
    if (a > tn) tn = a;
    if (b < tf) tf = b;
    a = p.rdirZ[i] * (double(B[sz * 3 + 2]) - double(p.orgZ[i]));
    b = p.rdirZ[i] * (double(B[(1 - sz) * 3 + 2]) - double(p.orgZ[i]));
    if (a > tn) tn = a;
    if (b < tf) tf = b;
    if (tn <= tf * kClipSlack) {
      list.ray[m] = uint8_t(i);
      list.tNear[m] = tn;
      list.tFar[m] = tf;
      ++m;
    }
  }
  list.count = m;
}

void SDTree::distribute(const RayPacket64 &p, const RayList &in, int axis, float split, const uint8_t *done,
                        RayList &l0, RayList &l1, RayList &l2) const {
  const float *org = axis == 0 ? p.orgX : axis == 1 ? p.orgY : p.orgZ;
  const double *rdir = axis == 0 ? p.rdirX : axis == 1 ? p.rdirY : p.rdirZ;
  const uint8_t *sign = axis == 0 ? p.signX : axis == 1 ? p.signY : p.signZ;
  RayList *lists[3] = {&l0, &l1, &l2};
  int counts[3] = {0, 0, 0};
  const double s = split;
  // Without branches on the ray's side: the first part goes to list `a`
  // (near side, or the one side it stays on), a crossing ray's far part to
  // list g + 1. The far part is written in any case and counted only when
  // the ray crosses: a list holds each ray once, so its slot at the count
  // is free while rays remain.
  for (int j = 0; j < in.count; ++j) {
    const int i = in.ray[j];
    if (done[i]) continue;
    const double tn = in.tNear[j], tf = in.tFar[j];
    const double ts = (s - double(org[i])) * rdir[i];
    const int g = sign[i];
    const int crosses = !((ts - tn) * (ts - tf) > 0);
    const int side = tn <= ts ? g : (g ^ 1);
    const int a = crosses ? g : side;
    RayList &la = *lists[a];
    const int ca = counts[a];
    la.ray[ca] = uint8_t(i);
    la.tNear[ca] = tn;
    la.tFar[ca] = crosses ? ts : tf;
    counts[a] = ca + 1;
    RayList &lb = *lists[g + 1];
    const int cb = counts[g + 1];
    lb.ray[cb] = uint8_t(i);
    lb.tNear[cb] = ts;
    lb.tFar[cb] = tf;
    counts[g + 1] = cb + crosses;
  }
  l0.count = counts[0];
  l1.count = counts[1];
  l2.count = counts[2];
}

// The leaf's faces against the listed rays that are not done. Every ray
// sees the faces in array order, so testing face by face over all rays
// gives each ray the hits of the ray-by-ray rule; the rays' values are
// gathered first so that the inner loop reads contiguous arrays, and with a
// shared origin the face's offset from it and its plane distance are
// computed once per face.
void SDTree::intersectLeaf(RayPacket64 &p, RayList &list, uint32_t first, uint32_t count, uint8_t *done) const {
  const uint32_t *refs = faceRefs_.data() + first;
  __builtin_prefetch(&geom_[refs[0]]);
  alignas(16) double ox[kMaxRays], oy[kMaxRays], oz[kMaxRays];
  alignas(16) double dx[kMaxRays], dy[kMaxRays], dz[kMaxRays];
  alignas(16) double tn[kMaxRays], tf[kMaxRays], tMax[kMaxRays];
  alignas(16) double hu[kMaxRays], hv[kMaxRays];
  int32_t skip[kMaxRays], hitRef[kMaxRays];
  uint8_t slot[kMaxRays], pos[kMaxRays];
  int m = 0;
  for (int j = 0; j < list.count; ++j) {
    const int i = list.ray[j];
    if (done[i]) continue;
    const LmUtils::RTRay &ray = p.rays[i];
    double a = list.tNear[j] * 0.99999 - 0.00001;
    if (a < ray.tMin) a = ray.tMin;
    double b = list.tFar[j] * 1.00001 + 0.00001;
    if (p.hitDistance[i] < b) b = p.hitDistance[i];
    slot[m] = uint8_t(i);
    pos[m] = uint8_t(j);
    tn[m] = a;
    tf[m] = b;
    ox[m] = p.orgX[i];
    oy[m] = p.orgY[i];
    oz[m] = p.orgZ[i];
    dx[m] = p.dirX[i];
    dy[m] = p.dirY[i];
    dz[m] = p.dirZ[i];
    tMax[m] = ray.tMax;
    skip[m] = ray.skipFaceId;
    hitRef[m] = -1;
    ++m;
  }
  if (m == 0) return;
  // Every ray from ray 0's origin (the producer's promise when the flag is 0).
  const bool shared = p.ownOrigins == 0;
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

void SDTree::intersectPacket(RayPacket64 &p, int threadIndex) const {
  if (root_ == kNoNode) return;
  if (threadIndex < 0 || threadIndex >= int(stacks_.size()) || !stacks_[size_t(threadIndex)]) return;
  StackEntry *stack = stacks_[size_t(threadIndex)].get();
  stack[0].node = root_;
  clipPacket(p, stack[0].list);
  if (stack[0].list.count == 0) return;
  uint8_t done[kMaxRays];
  std::memset(done, 0, sizeof done);
  const size_t cap = stackCapacity_;
  size_t top = 0;
  for (;;) {
    StackEntry &e = stack[top];
    if (e.node != kNoNode && e.list.count > 0) {
      const uint32_t *nd = node(e.node);
      const uint32_t w1 = nd[1];
      if ((w1 & 3) == 3) {
        if (nd[0] != 0) intersectLeaf(p, e.list, w1 >> 2, nd[0], done);
      } else if (top + 3 < cap) {
        float split;
        std::memcpy(&split, &nd[0], 4);
        const uint32_t children = w1 >> 2;
        distribute(p, e.list, int(w1 & 3), split, done, stack[top + 3].list, stack[top + 2].list,
                   stack[top + 1].list);
        stack[top + 1].node = children;
        stack[top + 2].node = children + 1;
        stack[top + 3].node = children;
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
