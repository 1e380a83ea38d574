// The ray server's hit records: a packet slot's contexts are reused ray after
// ray, so every trace must set each field of a ray's hit record anew,
// whatever the slot's last ray left there: on a face of the tree, on a
// primitive of the core and on a miss.
#include <gtest/gtest.h>

#include "lumo/primitive.h"
#include "sdtreetestkit.h"

using namespace sdtreetestkit;
using LmUtils::IntersectionData;

namespace {

// Keeps the record as the face's owner was handed it.
struct RecordingOwner : LmUtils::GeometryGenerator {
  IntersectionData seen;
  int fills = 0;
  void fillHit(const LmUtils::RayRecord &, IntersectionData *is) override {
    seen = *is;
    ++fills;
  }
};

// A record as an earlier ray's hit left it: no field at its cleared value.
void stain(IntersectionData &is) {
  static char marker[8];
  void *m = marker;
  is.primitive = static_cast<LmUtils::GenericPrimitive *>(m);
  is.shadeable = static_cast<LmUtils::Shadeable *>(m);
  is.shadeInstance = static_cast<LmUtils::LumoShadeInstance *>(m);
  is.shadeData = static_cast<LmUtils::LumoShadeData *>(m);
  is.volume = static_cast<PluginInterface *>(m);
  is.object = static_cast<PluginBase *>(m);
  is.extFlags = 3;
  is.faceId = 99;
  is.reserved = 4;
  is.distance = 123.0;
  is.point = is.normal = is.faceNormal = is.bary = Vector(7, 8, 9);
  is.faceIndex = 55;
  is.corners[0] = is.corners[1] = is.corners[2] = Vector(5, 6, 7);
}

// The fields a hit's owner receives cleared.
void expectOwnerFieldsCleared(const IntersectionData &is, const char *what) {
  EXPECT_EQ(is.shadeable, nullptr) << what;
  EXPECT_EQ(is.shadeInstance, nullptr) << what;
  EXPECT_EQ(is.shadeData, nullptr) << what;
  EXPECT_EQ(is.volume, nullptr) << what;
  EXPECT_EQ(is.extFlags, 0) << what;
  EXPECT_EQ(is.reserved, 0) << what;
}

void expectVector(const Vector &v, const Vector &want, const char *what) {
  EXPECT_EQ(v.x, want.x) << what;
  EXPECT_EQ(v.y, want.y) << what;
  EXPECT_EQ(v.z, want.z) << what;
}

}  // namespace

TEST(RTRayserverHits, EveryFieldOfAReusedRecordIsSetAnew) {
  RTRayserver rs;
  RecordingOwner owner;
  // Face 7 in the plane z = 0 over [0, 2] x [0, 2]; a core primitive (an
  // infinite plane at z = -2) beside the tree.
  const Vector a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  ASSERT_EQ(rs.addTriangle(&owner, 7, a, b, c), 1);
  rs.build(1, nullptr, nullptr);
  LmUtils::InfinitePlanePrimitive plane;
  plane.point = Vector(0, 0, -2);
  plane.normal = Vector(0, 0, 1);
  ASSERT_EQ(rs.addPrimitive(&plane, nullptr, 50), 1);

  auto p = newPacket();
  // Ray 0 meets the face at (0.5, 0.5, 0); ray 1 leaves the scene upwards;
  // ray 2 passes beside the face onto the plane.
  const std::vector<RaySpec> rays = {{Vector(0.5f, 0.5f, 5), Vector(0, 0, -1)},
                                     {Vector(0.5f, 0.5f, 5), Vector(0, 0, 1), 0, 100},
                                     {Vector(5, 5, 5), Vector(0, 0, -1)}};
  for (int round = 0; round < 2; ++round) {
    loadPacket(*p, rays, false);
    for (int i = 0; i < 3; ++i) stain(p->rays[i].hit);
    rs.tracePacket(0, *p);

    // The face: the generic part, the rest cleared before the owner fills.
    ASSERT_EQ(owner.fills, round + 1);
    const IntersectionData &seen = owner.seen;
    expectOwnerFieldsCleared(seen, "face, as the owner got it");
    EXPECT_EQ(seen.primitive, p->hitObject[0]);
    EXPECT_EQ(seen.object, nullptr);
    EXPECT_EQ(seen.faceId, 7);
    EXPECT_EQ(seen.distance, 5.0);
    expectVector(seen.point, Vector(0.5f, 0.5f, 0), "face point");
    EXPECT_EQ(seen.faceIndex, -1);
    EXPECT_FLOAT_EQ(seen.bary.x + seen.bary.y + seen.bary.z, 1.0f);
    EXPECT_FLOAT_EQ(seen.bary.y, 0.25f);
    EXPECT_FLOAT_EQ(seen.bary.z, 0.25f);
    expectVector(seen.corners[0], a, "corner 0");
    expectVector(seen.corners[1], b - a, "edge 1");
    expectVector(seen.corners[2], c - a, "edge 2");
    // What the ray holds: the same, its normals made unit.
    const LmUtils::RTRay &hit = p->rays[0];
    EXPECT_EQ(hit.hitKind, LmUtils::HITKIND_SURFACE);
    EXPECT_EQ(hit.hitFlag, 1);
    expectOwnerFieldsCleared(hit.hit, "face, in the ray");
    expectVector(hit.hit.faceNormal, Vector(0, 0, 1), "face normal");
    expectVector(hit.hit.normal, Vector(0, 0, 1), "normal");
    expectVector(hit.P, Vector(0.5f, 0.5f, 0), "shading point");

    // The miss: a cleared record with the miss result (the ray's end, both
    // normals against the ray).
    const LmUtils::RTRay &miss = p->rays[1];
    EXPECT_EQ(p->hit[1], 0);
    EXPECT_EQ(miss.hitKind, LmUtils::HITKIND_NONE);
    EXPECT_EQ(miss.hitFlag, 0);
    expectOwnerFieldsCleared(miss.hit, "miss");
    EXPECT_EQ(miss.hit.primitive, nullptr);
    EXPECT_EQ(miss.hit.object, nullptr);
    EXPECT_EQ(miss.hit.faceId, 0);
    EXPECT_EQ(miss.hit.faceIndex, -1);
    EXPECT_EQ(miss.hit.distance, 100.0);
    expectVector(miss.hit.point, Vector(0.5f, 0.5f, 105), "miss point");
    expectVector(miss.hit.normal, Vector(0, 0, -1), "miss normal");
    expectVector(miss.hit.faceNormal, Vector(0, 0, -1), "miss face normal");
    expectVector(miss.hit.bary, Vector(0, 0, 0), "miss weights");
    for (const Vector &k : miss.hit.corners) expectVector(k, Vector(0, 0, 0), "miss corners");

    // The core's primitive: its own fill over a cleared record.
    const LmUtils::RTRay &onPlane = p->rays[2];
    EXPECT_EQ(onPlane.hitKind, LmUtils::HITKIND_SURFACE);
    EXPECT_EQ(onPlane.hit.primitive, &plane);
    EXPECT_EQ(onPlane.hit.faceId, 50);
    EXPECT_EQ(onPlane.hit.distance, 7.0);
    expectOwnerFieldsCleared(onPlane.hit, "core primitive");
    EXPECT_NE(onPlane.hit.faceIndex, 55);  // the plane's own, not the stale one
    expectVector(onPlane.hit.point, Vector(5, 5, -2), "plane point");
  }
}
