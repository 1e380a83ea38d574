// Scenes, packets and the brute-force reference of the tree's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lumo/progress.h"
#include "rtengine/rtrayserver.h"

namespace sdtreetestkit {

using LmUtils::RayPacket64;
using LmUtils::RTRayserver;
using LmUtils::Vector;

struct Tri {
  Vector a, b, c;
};

// Hit fills of the test scenes: counts them and writes a marker.
struct CountingOwner : LmUtils::GeometryGenerator {
  int fills = 0;
  void fillHit(const LmUtils::RayRecord &rr, LmUtils::IntersectionData *is) override {
    ++fills;
    is->faceIndex = rr.hitId + 1000;
  }
};

// Random triangles of sizes 0.02 .. 0.4 in the cube [-1, 1]^3.
inline std::vector<Tri> randomSoup(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1, 1), off(-0.2f, 0.2f);
  std::vector<Tri> t;
  for (int i = 0; i < n; ++i) {
    Vector c(pos(rng), pos(rng), pos(rng));
    t.push_back({c + Vector(off(rng), off(rng), off(rng)), c + Vector(off(rng), off(rng), off(rng)),
                 c + Vector(off(rng), off(rng), off(rng))});
  }
  return t;
}

// A unit sphere of nu x nv quads, two triangles each (the poles' quads give
// degenerate triangles, which the server drops).
inline std::vector<Tri> sphere(int nu, int nv) {
  auto at = [&](int i, int j) {
    double u = 2 * M_PI * i / nu, v = M_PI * j / nv;
    return Vector(float(std::sin(v) * std::cos(u)), float(std::cos(v)), float(std::sin(v) * std::sin(u)));
  };
  std::vector<Tri> t;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return t;
}

// Face ids are 1 + the triangle's index.
inline void addAll(RTRayserver &rs, const std::vector<Tri> &tris, LmUtils::GeometryGenerator *owner) {
  for (size_t i = 0; i < tris.size(); ++i)
    EXPECT_EQ(rs.addTriangle(owner, int(i) + 1, tris[i].a, tris[i].b, tris[i].c), 1);
}

struct RaySpec {
  Vector o, d;
  double tMin = 0, tMax = LmUtils::LUMO_RAY_FAR;
  int skip = 0;
};

inline std::unique_ptr<RayPacket64> newPacket() { return std::unique_ptr<RayPacket64>(new RayPacket64); }

// Loads rays into the packet as the packet's producer does: reciprocal
// directions clamped to +-1e18, signs, window, skipped face, hitDistance at
// the far end, no hit.
inline void loadPacket(RayPacket64 &p, const std::vector<RaySpec> &rays, bool sharedOrigin) {
  p.count = int(rays.size());
  p.ownOrigins = sharedOrigin ? 0 : 1;
  for (size_t k = 0; k < rays.size(); ++k) {
    const RaySpec &r = rays[k];
    const double d[3] = {r.d.x, r.d.y, r.d.z};
    double rd[3];
    for (int a = 0; a < 3; ++a) {
      double v = d[a] != 0 ? 1.0 / d[a] : 1e18;
      rd[a] = v > 1e18 ? 1e18 : (v < -1e18 ? -1e18 : v);
    }
    p.orgX[k] = r.o.x;
    p.orgY[k] = r.o.y;
    p.orgZ[k] = r.o.z;
    p.dirX[k] = r.d.x;
    p.dirY[k] = r.d.y;
    p.dirZ[k] = r.d.z;
    p.rdirX[k] = rd[0];
    p.rdirY[k] = rd[1];
    p.rdirZ[k] = rd[2];
    p.signX[k] = r.d.x < 0;
    p.signY[k] = r.d.y < 0;
    p.signZ[k] = r.d.z < 0;
    LmUtils::RTRay &ray = p.rays[k];
    ray.rayOrigin = r.o;
    ray.rayDir = r.d;
    ray.unitDir = LmUtils::normalize(r.d);
    ray.tMin = r.tMin;
    ray.tMax = r.tMax;
    ray.skipFaceId = r.skip;
    ray.hitFlag = 0;
    p.skipFaceId[k] = r.skip;
    p.hitDistance[k] = r.tMax;
    p.hit[k] = 0;
    p.hitObject[k] = nullptr;
    p.hitFaceId[k] = 0;
    p.baryW0[k] = p.baryW1[k] = p.baryW2[k] = 0;
  }
}

struct RefHit {
  bool hit = false;
  double t = 0;
  int faceId = 0;
  float w0 = 0, w1 = 0, w2 = 0;
};

// The face test of the traversal on one prepared face, over the window
// (tn, tf): true with t and the weights on a hit. The weights' bounds are
// widened by 1e-9, so rays through shared edges and corners find a face.
inline bool faceTest(const LmUtils::SDFace &f, const RaySpec &r, double tn, double tf, RefHit &out) {
  const double ox = r.o.x, oy = r.o.y, oz = r.o.z, dx = r.d.x, dy = r.d.y, dz = r.d.z;
  const double e1x = f.edge1.x, e1y = f.edge1.y, e1z = f.edge1.z;
  const double e2x = f.edge2.x, e2y = f.edge2.y, e2z = f.edge2.z;
  const double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  const double px = double(f.vertex0.x) - ox, py = double(f.vertex0.y) - oy, pz = double(f.vertex0.z) - oz;
  const double E = nx * px + ny * py + nz * pz;
  const double d = nx * dx + ny * dy + nz * dz;
  if (!((E - d * tn) * (E - d * tf) < 0)) return false;
  const double inv = 1.0 / d;
  const double qx = py * dz - pz * dy, qy = pz * dx - px * dz, qz = px * dy - py * dx;
  const double u = inv * (qx * e2x + qy * e2y + qz * e2z);
  if (!(u >= -1e-9 && u <= 1 + 1e-9)) return false;
  const double v0 = -inv * (qx * e1x + qy * e1y + qz * e1z);
  if (!(v0 >= -1e-9 && u + v0 <= 1 + 1e-9)) return false;
  const double uc = std::min(1.0, std::max(0.0, u)), v = std::min(1.0, std::max(0.0, v0));
  if (f.id == r.skip) return false;
  const double t = E * inv;
  if (t > r.tMax) return false;
  out.hit = true;
  out.t = t;
  out.faceId = f.id;
  out.w0 = float(1 - uc - v);
  out.w1 = float(uc);
  out.w2 = float(v);
  return true;
}

// Every face of the built tree, in face order.
inline RefHit bruteForce(const SDTree &tree, const RaySpec &r) {
  RefHit best;
  double nearest = r.tMax;
  for (int i = 0; i < tree.faceCount(); ++i) {
    RefHit h;
    if (faceTest(*tree.face(uint32_t(i)), r, r.tMin, nearest, h)) {
      best = h;
      nearest = h.t;
    }
  }
  return best;
}

// Compares slot k of a traced packet with the reference. Two faces at the
// very same distance are a tie: either may win, so a different face is
// accepted when it gives that same distance and the packet's weights.
inline void expectSameHit(const SDTree &tree, const RayPacket64 &p, int k, const RaySpec &r, const std::string &what) {
  const RefHit ref = bruteForce(tree, r);
  SCOPED_TRACE(what + " ray " + std::to_string(k));
  ASSERT_EQ(p.hit[k] != 0, ref.hit);
  if (!ref.hit) {
    EXPECT_EQ(p.hitDistance[k], r.tMax);
    return;
  }
  EXPECT_EQ(p.hitDistance[k], ref.t);
  if (p.hitFaceId[k] != ref.faceId) {
    RefHit alt;
    const auto *f = static_cast<const LmUtils::SDFace *>(p.hitObject[k]);
    ASSERT_TRUE(f && faceTest(*f, r, r.tMin, r.tMax, alt)) << "face " << p.hitFaceId[k] << " vs " << ref.faceId;
    EXPECT_EQ(alt.t, ref.t);
    EXPECT_EQ(alt.w1, p.baryW1[k]);
    EXPECT_EQ(alt.w2, p.baryW2[k]);
    return;
  }
  EXPECT_EQ(static_cast<const LmUtils::SDFace *>(p.hitObject[k])->id, ref.faceId);
  EXPECT_EQ(p.baryW0[k], ref.w0);
  EXPECT_EQ(p.baryW1[k], ref.w1);
  EXPECT_EQ(p.baryW2[k], ref.w2);
  EXPECT_EQ(p.rays[k].hitFlag, 1);
}

// Rays into the cube [-1.5, 1.5]^3: from one shared origin, or each from its
// own; a quarter with a window (tMin, tMax) around the middle, some skipping
// a face.
inline std::vector<RaySpec> randomRays(std::mt19937 &rng, int n, bool shared, int faces) {
  std::uniform_real_distribution<float> u(-1, 1);
  std::uniform_int_distribution<int> face(1, faces > 0 ? faces : 1);
  Vector eye(u(rng) * 3, u(rng) * 3, 3.5f);
  std::vector<RaySpec> rays;
  for (int i = 0; i < n; ++i) {
    RaySpec r;
    r.o = shared ? eye : Vector(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f);
    Vector target(u(rng), u(rng), u(rng));
    r.d = shared ? target - r.o : Vector(u(rng), u(rng), u(rng));
    if (i % 4 == 1) {
      r.tMin = 0.3;
      r.tMax = 2.0;
    }
    if (i % 5 == 2) r.skip = face(rng);
    if (i % 17 == 3) r.d.x = 0;  // parallel to the x planes
    rays.push_back(r);
  }
  return rays;
}

// The progress callback of the build tests: keeps the printed lines, can
// answer "aborted" from the n-th poll on.
class RecordingProgress : public LmUtils::BasicProgressCallback {
 public:
  int abortAfter = -1;  // polls before the abort; -1 never
  int isAborted() override { return poll(); }
  int isAborted2() override { return poll(); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  bool hasLine(const std::string &text) {
    for (const auto &l : lines())
      if (l == text) return true;
    return false;
  }

 protected:
  void onText(int, const char *text) override {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(text);
  }

 private:
  int poll() {
    if (abortAfter < 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    return polls_++ >= abortAfter ? 1 : 0;
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
  int polls_ = 0;
};

}  // namespace sdtreetestkit
