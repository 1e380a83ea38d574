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
  for (int j = 0; j < in.count; ++j) {
    const int i = in.ray[j];
    if (done[i]) continue;
    const double tn = in.tNear[j], tf = in.tFar[j];
    const double ts = (s - double(org[i])) * rdir[i];
    const int g = sign[i];
    if ((ts - tn) * (ts - tf) > 0) {
      RayList &l = *lists[tn <= ts ? g : (g ^ 1)];
      int &c = counts[tn <= ts ? g : (g ^ 1)];
      l.ray[c] = uint8_t(i);
      l.tNear[c] = tn;
      l.tFar[c] = tf;
      ++c;
    } else {
      RayList &ln = *lists[g];
      int &cn = counts[g];
      ln.ray[cn] = uint8_t(i);
      ln.tNear[cn] = tn;
      ln.tFar[cn] = ts;
      ++cn;
      RayList &lf = *lists[g + 1];
      int &cf = counts[g + 1];
      lf.ray[cf] = uint8_t(i);
      lf.tNear[cf] = ts;
      lf.tFar[cf] = tf;
      ++cf;
    }
  }
  l0.count = counts[0];
  l1.count = counts[1];
  l2.count = counts[2];
}

void SDTree::intersectLeaf(RayPacket64 &p, RayList &list, uint32_t first, uint32_t count, uint8_t *done) const {
  const uint32_t *refs = faceRefs_.data() + first;
  __builtin_prefetch(&geom_[refs[0]]);
  for (int j = 0; j < list.count; ++j) {
    const int i = list.ray[j];
    if (done[i]) continue;
    LmUtils::RTRay &ray = p.rays[i];
    const double tfBefore = list.tFar[j];
    double tn = list.tNear[j] * 0.99999 - 0.00001;
    if (tn < ray.tMin) tn = ray.tMin;
    double tf = tfBefore * 1.00001 + 0.00001;
    if (p.hitDistance[i] < tf) tf = p.hitDistance[i];
    list.tNear[j] = tn;
    list.tFar[j] = tf;
    const double ox = p.orgX[i], oy = p.orgY[i], oz = p.orgZ[i];
    const double dx = p.dirX[i], dy = p.dirY[i], dz = p.dirZ[i];
    const int skip = ray.skipFaceId;
    const double tMax = ray.tMax;
    for (uint32_t f = 0; f < count; ++f) {
      const FaceGeom &g = geom_[refs[f]];
      const double e1x = g.e1[0], e1y = g.e1[1], e1z = g.e1[2];
      const double e2x = g.e2[0], e2y = g.e2[1], e2z = g.e2[2];
      const double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
      const double px = double(g.p0[0]) - ox, py = double(g.p0[1]) - oy, pz = double(g.p0[2]) - oz;
      const double E = nx * px + ny * py + nz * pz;
      const double d = nx * dx + ny * dy + nz * dz;
      if (!((E - d * tn) * (E - d * tf) < 0)) continue;
      const double inv = 1.0 / d;
      const double qx = py * dz - pz * dy, qy = pz * dx - px * dz, qz = px * dy - py * dx;
      const double u = inv * (qx * e2x + qy * e2y + qz * e2z);
      if (!(u * u <= u)) continue;
      const double v = -inv * (qx * e1x + qy * e1y + qz * e1z);
      if (v * (v + u - 1) > 0) continue;
      if (g.id == skip) continue;
      const double t = E * inv;
      if (t > tMax) continue;
      p.hitObject[i] = face(refs[f]);
      p.hitFaceId[i] = g.id;
      p.hitDistance[i] = t;
      p.baryW0[i] = float(1 - u - v);
      p.baryW1[i] = float(u);
      p.baryW2[i] = float(v);
      p.hit[i] = 1;
      ray.hitFlag = 1;
      tf = t;
      list.tFar[j] = t;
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
