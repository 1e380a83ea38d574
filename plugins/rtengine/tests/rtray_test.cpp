// The engine's shading context: the miss and hit records with their
// differentials, the spawn of child rays through the callback and without
// one, the volumes a child opens, and the sample values of its path.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lumo/context.h"
#include "rtengine/raypacket.h"
#include "rtengine/rtray.h"
#include "rtengine/samplingtables.h"

using namespace LmUtils;

namespace {

void expectNear(const Vector &a, const Vector &b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Hands out the slots of an array, as the spawn cache does.
class SlotCallback : public RTRayCallback {
 public:
  explicit SlotCallback(int n) : slots(size_t(n)) {}
  RTRay *newRay() override {
    ++calls;
    if (next >= slots.size()) return nullptr;
    return &slots[next++];
  }
  std::vector<RTRay> slots;
  size_t next = 0;
  int calls = 0;
};

class DummyVolume : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return 0x77FE0F01ull; }
  PluginBase *getPlugin() override { return nullptr; }
};

RayDifferentials someDiffs() {
  RayDifferentials d;
  d.dOdx = Vector(0.01f, 0.0f, 0.002f);
  d.dOdy = Vector(0.0f, 0.02f, -0.001f);
  d.dDdx = Vector(0.003f, 0.001f, 0.0f);
  d.dDdy = Vector(-0.001f, 0.004f, 0.002f);
  return d;
}

// A ray from (0, 0, 5) straight down (direction of length 2) set up as a
// primary ray with the given window.
void setDownRay(RTRay &rc, double tMax = 1e18) {
  RayDifferentials d = someDiffs();
  rc.setRay(3.5, 7.25, Ray(Vector(0, 0, 5), Vector(0, 0, -2)), 0x1, 0.0, 0.0, tMax, &d, Color(1.0f));
}

TEST(RTRay, SetRayAndMissRecord) {
  RTRay rc;
  rc.rayFlags = 0x4000;
  setDownRay(rc, double(1e18f));
  EXPECT_EQ(rc.rayFlags, 0x4001);
  EXPECT_EQ(rc.imageX, 3.5);
  EXPECT_EQ(rc.imageY, 7.25);
  expectNear(rc.unitDir, Vector(0, 0, -1));
  expectNear(rc.startOrigin, Vector(0, 0, 5));
  EXPECT_EQ(rc.rayDepth, 0);
  EXPECT_EQ(rc.rootContext, &rc);
  EXPECT_EQ(rc.density, 1e18f);
  rc.setRayResult(HITKIND_NONE, nullptr, 0);
  EXPECT_EQ(rc.hit.distance, double(1e18f));
  expectNear(rc.hit.normal, Vector(0, 0, 1));
  expectNear(rc.hit.faceNormal, Vector(0, 0, 1));
  EXPECT_EQ(rc.hitKind, HITKIND_NONE);
  EXPECT_EQ(rc.backSide, 0);
  expectNear(rc.dPdx, someDiffs().dOdx);
  expectNear(rc.dPdy, someDiffs().dOdy);

  // Without differentials all twelve are cleared; a zero direction has no
  // unit direction.
  rc.setRay(0, 0, Ray(Vector(1, 1, 1), Vector(0, 0, 0)), 0, 0.0, 0.0, 10.0, nullptr, Color(0.5f));
  expectNear(rc.unitDir, Vector(0, 0, 0));
  expectNear(rc.rayDiffs.dDdx, Vector(0, 0, 0));
  expectNear(rc.rayDiffs.dOdy, Vector(0, 0, 0));
  EXPECT_EQ(rc.rayWeight.g, 0.5f);
  EXPECT_EQ(rc.tMax, 10.0);
}

// Hits: the differentials at the hit point, independently computed.
TEST(RTRay, HitDifferentials) {
  struct Case {
    const char *name;
    int kind;
    Vector faceNormal;
    // Expected H after clamping (ignored for kind 2).
    float h;
  };
  const Case cases[] = {
      {"facing", HITKIND_SURFACE, Vector(0, 0, 1), -1.0f},
      {"tilted", HITKIND_SURFACE, Vector(0, 0.6f, 0.8f), -0.8f},
      {"grazing, H = 0", HITKIND_SURFACE, Vector(1, 0, 0), -0.0001f},
      {"grazing, small positive H", HITKIND_SURFACE, Vector(1, 0, -0.00002f), 0.0001f},
      {"kind 2 along the ray", HITKIND_NOPROJECT, Vector(0, 0.6f, 0.8f), 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RTRay rc;
    setDownRay(rc);
    IntersectionData is;
    is.distance = 1.5;  // in units of the direction (length 2): 3 along the ray
    is.point = Vector(0, 0, 2);
    is.faceNormal = c.faceNormal * 3.0f;
    is.normal = Vector(0, 0, 2);
    is.faceId = 42;
    rc.setRayResult(c.kind, &is, 0);
    EXPECT_EQ(rc.hitKind, c.kind);
    expectNear(rc.N, Vector(0, 0, 1));
    expectNear(rc.P, Vector(0, 0, 2));
    const Vector n = c.faceNormal * (1.0f / c.faceNormal.length());
    EXPECT_EQ(rc.backSide, dot(n, rc.unitDir) > 0 ? 1 : 0);
    const RayDifferentials d = someDiffs();
    const Vector X = d.dOdx + d.dDdx * 3.0f, Y = d.dOdy + d.dDdy * 3.0f;
    if (c.kind == HITKIND_NOPROJECT) {
      expectNear(rc.dPdx, X);
      expectNear(rc.dPdy, Y);
      continue;
    }
    const Vector u(0, 0, -1);
    const float tol = std::fabs(c.h) < 0.01f ? 2e-3f : 1e-5f;
    expectNear(rc.dPdx, X + u * (-dot(n, X) / c.h), tol);
    expectNear(rc.dPdy, Y + u * (-dot(n, Y) / c.h), tol);
    if (std::fabs(c.h) > 0.01f) {
      EXPECT_NEAR(dot(rc.dPdx, n), 0.0f, 1e-6f);
    }
  }
}

// A parent with a hit, as the shading stage sees it.
void makeParent(RTRay &parent, LumoCore &core, LumoThreadData &td, RTSampleRecord &sample) {
  parent.threadData = &td;
  parent.core = &core;
  sample.patternKey = 1234;
  sample.sampleNumber = 17;
  parent.sampleRecord = &sample;
  setDownRay(parent);
  IntersectionData is;
  is.distance = 1.5;
  is.point = Vector(0, 0, 2);
  is.faceNormal = Vector(0, 0, 1);
  is.normal = Vector(0, 0, 1);
  is.faceId = 42;
  parent.setRayResult(HITKIND_SURFACE, &is, 0);
  parent.rayFlags = 0x18001 | 0x80000 | 0x8000;
  parent.sequenceDepth = 3;
  parent.rayDepth = 2;
  parent.weight = Color(0.5f, 0.25f, 1.0f);
  parent.throughput = Color(0.5f, 0.5f, 0.25f);
  parent.throughputScalar = 0.7f;
  parent.density = 4.0f;
  parent.specularFactor = 0.5f;
}

TEST(RTRay, SpawnThroughTheCallback) {
  LumoCore core;
  core.rayOffset = 0.01f;
  LumoThreadData td(0, 1, &core);
  RTSampleRecord sample;
  RTRay parent;
  makeParent(parent, core, td, sample);
  SlotCallback cb(2);
  parent.rayCallback = &cb;

  const Color c(0.5f, 0.5f, 2.0f);
  LumoContext *got = parent.newSpawnContext(0, c, 0x10, Vector(0, 1, 0));
  ASSERT_EQ(got, &cb.slots[0]);
  RTRay &ch = cb.slots[0];
  EXPECT_EQ(td.getNumLent(), 0);
  EXPECT_EQ(ch.threadData, &td);
  EXPECT_EQ(ch.core, &core);
  EXPECT_EQ(ch.parentContext, &parent);
  EXPECT_EQ(ch.rootContext, &parent);
  EXPECT_EQ(ch.rayFlags, (0x18001 & 0xFF773FFF) | 0x10 | 0x10000);
  EXPECT_EQ(ch.rayDepth, 3);
  EXPECT_EQ(ch.sequenceDepth, 4);
  EXPECT_EQ(ch.spawnKind, 0);
  EXPECT_EQ(ch.giSticky, 1);
  EXPECT_EQ(ch.sampleRecord, &sample);
  EXPECT_EQ(ch.weight.g, 0.25f);
  EXPECT_EQ(ch.rayWeight.b, 2.0f);
  // Throughput: the parent's times the spawn colour.
  EXPECT_EQ(ch.throughput.r, 0.25f);
  EXPECT_EQ(ch.throughput.b, 0.5f);
  EXPECT_EQ(ch.throughputScalar, 0.7f);
  EXPECT_EQ(ch.density, 1e18f);
  EXPECT_EQ(ch.specularFactor, 0.375f);
  expectNear(ch.startOrigin, Vector(0, 0.01f, 2));
  EXPECT_EQ(ch.skipFaceId, 42);
  EXPECT_EQ(ch.tMin, 1.5);
  expectNear(ch.rayDiffs.dOdx, parent.dPdx);
  expectNear(ch.rayDiffs.dDdy, parent.rayDiffs.dDdy);
  EXPECT_EQ(ch.pathVertex, static_cast<PathVertex *>(&ch));
  EXPECT_EQ(parent.pathVertex, static_cast<PathVertex *>(&parent));
  EXPECT_EQ(ch.volume, nullptr);

  // A spawn with the new-path flag restarts the throughput.
  LumoContext *second = parent.newSpawnContext(2, c, RAYFLAG_SHADOW | RAYFLAG_NEW_PATH, Vector(0, 0, 1));
  ASSERT_EQ(second, &cb.slots[1]);
  EXPECT_EQ(cb.slots[1].throughput.r, 1.0f);
  EXPECT_EQ(cb.slots[1].throughput.b, 1.0f);
  EXPECT_EQ(cb.slots[1].throughputScalar, 1.0f);
  EXPECT_EQ(cb.slots[1].giSticky, 0);

  // A grandchild goes on counting and keeps the sample.
  IntersectionData is;
  is.distance = 1.0;
  is.point = Vector(0, 1, 2);
  is.faceNormal = Vector(0, -1, 0);
  is.normal = Vector(0, -1, 0);
  ch.rayOrigin = ch.startOrigin;
  ch.rayDir = ch.unitDir = Vector(0, 1, 0);
  ch.setRayResult(HITKIND_SURFACE, &is, 0);
  RTRay grandchild;
  ch.initSpawnContext(&grandchild, 0, Color(0.5f), 0x2, Vector(0, -1, 0));
  EXPECT_EQ(grandchild.rayDepth, 4);
  EXPECT_EQ(grandchild.sequenceDepth, 5);
  EXPECT_EQ(grandchild.sampleRecord, &sample);
  EXPECT_EQ(grandchild.giSticky, 1);
  EXPECT_EQ(grandchild.throughput.r, 0.125f);

  // No slot left: no child.
  EXPECT_EQ(parent.newSpawnContext(0, c, 0x10, Vector(0, 1, 0)), nullptr);
  EXPECT_EQ(cb.calls, 3);
}

// Without a callback the child is lent by the thread data and goes back with
// its own releaseContext; the engine's contexts are never given back.
TEST(RTRay, SpawnWithoutCallbackBorrowsAndReturns) {
  LumoCore core;
  LumoThreadData td(0, 1, &core);
  RTSampleRecord sample;
  RTRay parent;
  makeParent(parent, core, td, sample);
  LumoContext *child = parent.newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(td.getNumLent(), 1);
  EXPECT_EQ(child->rayDepth, 3);
  EXPECT_EQ(child->parentContext, &parent);
  EXPECT_NE(child->rayFlags & RAYFLAG_SHADOW, 0);
  child->releaseContext();
  EXPECT_EQ(td.getNumLent(), 0);
  parent.releaseContext();  // does nothing
  EXPECT_EQ(td.getNumLent(), 0);

  // A child that is not an engine context gets the core's spawn.
  LumoContext plain;
  parent.initSpawnContext(&plain, 2, Color(0.5f), 0x10, Vector(0, 0, 1));
  EXPECT_EQ(plain.rayDepth, 3);
  EXPECT_EQ(plain.rayWeight.r, 0.5f);
}

TEST(RTRay, SpawnOpensTheHitVolume) {
  struct Case {
    const char *name;
    Vector parentDir;
    Vector childDir;
    int secondSide;
    int parentInside;  // the parent travels in the volume already
    bool expectVolume;
  };
  const Case cases[] = {
      {"entering", Vector(0, 0, -1), Vector(0, 0, -1), 0, 0, true},
      {"turning back", Vector(0, 0, -1), Vector(0, 0, 1), 0, 0, false},
      {"leaving", Vector(0, 0, 1), Vector(0, 0, 1), 0, 1, false},
      {"entering, second side", Vector(0, 0, 1), Vector(0, 0, 1), 1, 0, true},
      {"inside, reflected", Vector(0, 0, 1), Vector(0, 0, -1), 0, 1, true},
  };
  DummyVolume vol;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RTRay parent;
    parent.setRay(0, 0, Ray(Vector(0, 0, 0), c.parentDir), 0, 0, 0, 1e18, nullptr, Color(1.0f));
    IntersectionData is;
    is.distance = 1.0;
    is.faceNormal = Vector(0, 0, 1);
    is.normal = Vector(0, 0, 1);
    is.volume = &vol;
    parent.setRayResult(HITKIND_SURFACE, &is, 0);
    parent.secondSide = c.secondSide;
    parent.volume = c.parentInside ? &vol : nullptr;
    RTRay child;
    parent.initSpawnContext(&child, 0, Color(1.0f), 0, c.childDir);
    EXPECT_EQ(child.volume != nullptr, c.expectVolume);
  }
}

// The path vertex answers from the engine's sequence, keyed by the sample.
TEST(RTRay, SampleValuesFollowTheSample) {
  buildSamplingTables();
  RTSampleRecord sample;
  sample.patternKey = 777;
  sample.sampleNumber = 5;
  RTRay rc;
  rc.sampleRecord = &sample;
  rc.sequenceDepth = 2;
  PathVertex &pv = rc;
  EXPECT_EQ(pv.getValue(1), float(sampleValue(777, 5, 2, 1)));
  EXPECT_EQ(pv.nextValue(), float(sampleValue(777, 5, 3, 0)));
  EXPECT_EQ(rc.sequenceDepth, 3);
  EXPECT_EQ(pv.getWeight(), 1.0f);
  EXPECT_EQ(rc.pathVertex, &pv);
  // The context's own sample values go through it.
  EXPECT_EQ(rc.getDMCValue(), float(sampleValue(777, 5, 4, 0)));
}

// The packet's contexts come constructed with their own path vertex.
TEST(RTRay, PacketContextsStartReady) {
  auto packet = std::make_unique<RayPacket64>();
  for (const RTRay &r : packet->rays) {
    EXPECT_EQ(r.pathVertex, static_cast<const PathVertex *>(&r));
    EXPECT_EQ(r.spawnKind, 2);
  }
}

}  // namespace
