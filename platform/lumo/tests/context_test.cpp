// The shading context: ray set-up, hit recording and its differentials,
// spawned and same contexts, the per-thread pools, ray ids and tracing
// through the core's default trace.
#include "lumo/context.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lumo/rayserver.h"
#include "sdk/primitivetriangle.h"

using namespace LmUtils;

namespace {

// Each test gets its own core set up for three threads, so td() is used with 0 to 2. The pools and
// counts of lent contexts start fresh in each test, and what one test leaves in a pool cannot
// reach the next. The core is a member of the fixture and outlives the locals of a test body.
struct Fixture : ::testing::Test {
  LumoCore core;
  void SetUp() override { core.setNumThreads(3); }
  LumoThreadData *td(int i) { return core.getThreadData(i); }
};

TEST_F(Fixture, SetRayResetsTheResultAndKeepsTheRay) {
  LumoContext *rc = td(1)->newContext();
  EXPECT_EQ(rc->getThreadIndex(), 1);
  RayDifferentials d;
  d.dOdx = Vector(1, 0, 0);
  d.dDdy = Vector(0, 0.5f, 0);
  // The direction has length 2 on purpose: it separates values measured in multiples of the ray
  // direction from values that need the unit direction. The limits 0 and 100 are in the first kind
  // of unit.
  rc->setRay(3.5, 4.5, Ray(Vector(1, 2, 3), Vector(0, 0, 2)), RAYFLAG_COLOR, 0.25, 0.0, 100.0, &d, Color(0.5f));
  EXPECT_EQ(rc->rayOrigin, Vector(1, 2, 3));
  EXPECT_EQ(rc->unitDir, Vector(0, 0, 1));
  EXPECT_EQ(rc->startOrigin, Vector(1, 2, 3));
  EXPECT_EQ(rc->rayFlags, RAYFLAG_COLOR);
  EXPECT_EQ(rc->rayTime, 0.25);
  EXPECT_EQ(rc->rayDepth, 0);
  EXPECT_EQ(rc->rootContext, rc);
  EXPECT_EQ(rc->rayWeight, Color(0.5f));
  EXPECT_EQ(rc->rayDiffs.dOdx, Vector(1, 0, 0));
  EXPECT_NE(rc->rayId, 0u);
  // No hit yet: the miss state at tMax with normals against the ray.
  EXPECT_EQ(rc->hitKind, HITKIND_NONE);
  EXPECT_EQ(rc->hit.distance, 100.0);
  // The miss point is the origin plus tMax times the unnormalised direction: z = 3 + 100 * 2 =
  // 203. With the unit direction it would be 103.
  EXPECT_EQ(rc->hit.point, Vector(1, 2, 203));
  EXPECT_EQ(rc->N, Vector(0, 0, -1));
  EXPECT_EQ(rc->result.transparency, Color(1.0f));
  // Without differentials everything is cleared.
  rc->setRay(0, 0, Ray(Vector(1, 2, 3), Vector(0, 0, 0)), 0, 0, 0, 1, nullptr, Color(1.0f));
  // The same context is set a second time, so a differential left from the first call would show
  // here. The null pointer has to clear dOdx, not keep it.
  EXPECT_EQ(rc->rayDiffs.dOdx, Vector());
  // A zero direction has no unit vector; the result must be the zero vector, not the NaN a plain
  // division by the length would give.
  EXPECT_EQ(rc->unitDir, Vector());
  rc->releaseContext();
}

// One ray is given several hit records in turn, changing only the kind or the face normal, so each
// check isolates one input of setRayResult.
TEST_F(Fixture, HitDifferentialsAreCarriedToTheTangentPlane) {
  LumoContext *rc = td(0)->newContext();
  RayDifferentials d;
  d.dOdx = Vector(0.1f, 0, 0);
  d.dDdx = Vector(0.01f, 0, 0.01f);
  rc->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 2)), RAYFLAG_COLOR, 0, 0, 1e18, &d, Color(1.0f));
  IntersectionData is;
  // Distance counts multiples of the direction (0, 0, 2), so 5 means z = 10. It has to agree with
  // the point set below, because the direction differential is scaled by the real length 10, not
  // by 5.
  is.distance = 5;  // 10 units along the ray
  is.point = Vector(0, 0, 10);
  is.faceNormal = Vector(0, 0, -3);
  is.normal = Vector(0, 0, -1);
  is.faceId = 42;
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  EXPECT_EQ(rc->hitKind, HITKIND_SURFACE);
  EXPECT_EQ(rc->hit.faceNormal, Vector(0, 0, -1));  // normalised
  // The normalised face normal (0, 0, -1) has a negative dot product with the ray direction (0, 0,
  // 1), so the hit counts as the front side.
  EXPECT_EQ(rc->backSide, 0);
  EXPECT_EQ(rc->P, Vector(0, 0, 10));
  // X = dO + B dD with B = 10: (0.2, 0, 0.1); projected along the ray onto z = const: (0.2, 0, 0).
  EXPECT_NEAR(rc->dPdx.x, 0.2f, 1e-6);
  EXPECT_NEAR(rc->dPdx.z, 0.0f, 1e-6);
  // Kind 2 only moves the differential along the ray.
  rc->setRayResult(HITKIND_NOPROJECT, &is, 0);
  // Here the value (0.1 + 10 * 0.01, 0, 10 * 0.01) = (0.2, 0, 0.1) is kept as it is. The z part
  // shows that the step onto the tangent plane was left out.
  EXPECT_NEAR(rc->dPdx.z, 0.1f, 1e-6);
  // Seen from behind.
  is.faceNormal = Vector(0, 0, 1);
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  // The face normal now points the same way as the ray, and that alone flips the side: is.normal
  // still faces the ray.
  EXPECT_EQ(rc->backSide, 1);
  // A grazing hit: H is held at -0.0001, never divides by zero.
  is.faceNormal = Vector(1, 0, 0);
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  // The face normal (1, 0, 0) is perpendicular to the ray, so the projection's divisor would be
  // exactly 0. Only finiteness is checked, since the size of the result depends on the clamp.
  EXPECT_TRUE(std::isfinite(rc->dPdx.x) && std::isfinite(rc->dPdx.z));
  rc->releaseContext();
}

TEST_F(Fixture, SpawnedContextsInheritThePathAndStartOffTheSurface) {
  // The offset has to be set before the spawn, which uses it to place the new start point.
  core.rayOffset = 0.01f;
  LumoContext *rc = td(2)->newContext();
  rc->setRay(7, 8, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), RAYFLAG_COLOR | 0x8000, 0.75, 0, 1e18, nullptr,
             Color(1.0f));
  IntersectionData is;
  is.distance = 4;
  is.point = Vector(0, 0, 4);
  is.faceNormal = is.normal = Vector(0, 0, -1);
  is.faceId = 99;
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  // The child takes its place in the path from rc and its start from the hit recorded just above,
  // so setRayResult must come before the spawn.
  LumoContext *child = rc->newSpawnContext(1, Color(0.5f, 0.25f, 1.0f), RAYFLAG_REFLECT | RAYFLAG_GI,
                                           Vector(0, 0, -1));
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, rc);
  EXPECT_EQ(child->parentContext, rc);
  EXPECT_EQ(child->rootContext, rc);
  EXPECT_EQ(child->rayDepth, 1);
  // The child's flags are built from three sources: the colour flag kept from the parent, the
  // flags passed in, and the spawned mark added by the call. The parent's extra bit must not
  // travel along the path.
  EXPECT_EQ(child->rayFlags, RAYFLAG_COLOR | RAYFLAG_REFLECT | RAYFLAG_GI | RAYFLAG_SPAWNED);  // 0x8000 dropped
  EXPECT_EQ(child->giSticky, 1);
  // The face that was hit becomes the one the new ray skips, which keeps it from hitting the
  // surface it starts on.
  EXPECT_EQ(child->skipFaceId, 99);
  EXPECT_EQ(child->rayTime, 0.75);
  EXPECT_EQ(child->imageX, 7.0);
  EXPECT_EQ(child->throughput, Color(0.5f, 0.25f, 1.0f));
  // The hit lies at z = 4 and the ray leaves towards -z, so the start is 4 - 0.01 = 3.99.
  EXPECT_EQ(child->startOrigin, Vector(0, 0, 3.99f));
  EXPECT_EQ(child->rayOrigin, child->startOrigin);
  EXPECT_EQ(child->getThreadIndex(), 2);
  EXPECT_NE(child->rayId, rc->rayId);
  // A grandchild restarting the path.
  LumoContext *grand = child->newSpawnContext(0, Color(0.5f), RAYFLAG_NEW_PATH, Vector(1, 0, 0));
  // With the new path flag the throughput goes back to 1; neither the child's (0.5, 0.25, 1) nor
  // the 0.5 passed in is kept.
  EXPECT_EQ(grand->throughput, Color(1.0f));
  // The GI flag was not passed to this spawn, yet the mark stays set: it is inherited from the
  // child and a new path does not clear it.
  EXPECT_EQ(grand->giSticky, 1);
  EXPECT_EQ(grand->rayDepth, 2);
  // Spawned contexts are lent from the pool of their parent's thread, so rc, child and grand all
  // count here, and each needs its own release.
  EXPECT_EQ(td(2)->getNumLent(), 3);
  grand->releaseContext();
  child->releaseContext();
  rc->releaseContext();
  EXPECT_EQ(td(2)->getNumLent(), 0);
}

// All ten contexts are held at once, so the set of pointers shrinks below ten if the pool hands
// out one that is still lent.
TEST_F(Fixture, PoolsAreReentrantAndReuseContexts) {
  std::vector<LumoContext *> lent;
  for (int i = 0; i < 10; ++i) lent.push_back(td(0)->newContext());
  std::set<LumoContext *> distinct(lent.begin(), lent.end());
  EXPECT_EQ(distinct.size(), 10u);
  LumoContext *same = lent[3]->newSameContext(RAYFLAG_SHADOW);
  EXPECT_EQ(same->rayFlags & RAYFLAG_SHADOW, RAYFLAG_SHADOW);
  EXPECT_EQ(td(0)->getNumLent(), 11);
  same->releaseContext();
  same->releaseContext();  // a second release is ignored
  // The count went from 11 to 10 with the first release. Counting the second one too would give 9
  // and could put the context in the pool twice, to be lent to two users.
  EXPECT_EQ(td(0)->getNumLent(), 10);
  for (LumoContext *c : lent) c->releaseContext();
  // Released contexts come back first: no new allocation.
  LumoContext *again = td(0)->newContext();
  EXPECT_TRUE(distinct.count(again) || again == same);
  again->releaseContext();
}

// Leaves a lent context with every kind of field away from its default, as
// a shaded ray would, and gives it back.
void dirtyContextAndRelease(LumoContext *rc, PathVertex *vertex) {
  // Its address is just a non-null value for the pointer fields below. No real object of those
  // types is behind it, so nothing may follow these pointers. It is static so that the address
  // stays valid while the context waits in the pool.
  static int object;
  rc->setRay(7, 8, Ray(Vector(5, 5, 5), Vector(1, 0, 0)), RAYFLAG_GI | RAYFLAG_REFLECT, 0.75, 0.5, 9.0, nullptr,
             Color(0.25f));
  IntersectionData is;
  is.distance = 2;
  is.point = Vector(7, 5, 5);
  is.normal = is.faceNormal = Vector(-1, 0, 0);
  is.faceId = 12;
  is.faceIndex = 4;
  is.object = reinterpret_cast<PluginBase *>(&object);
  is.primitive = reinterpret_cast<GenericPrimitive *>(&object);
  is.shadeable = reinterpret_cast<Shadeable *>(&object);
  is.shadeInstance = reinterpret_cast<LumoShadeInstance *>(&object);
  is.shadeData = reinterpret_cast<LumoShadeData *>(&object);
  is.volume = reinterpret_cast<PluginInterface *>(&object);
  is.extFlags = 5;
  is.reserved = 6;
  is.bary = Vector(0.25f, 0.5f, 0.25f);
  for (Vector &c : is.corners) c = Vector(1, 2, 3);
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  // These direct writes come after setRay and setRayResult because those calls set some of the
  // same fields, such as rayDepth, and would undo them.
  rc->parentContext = rc;
  rc->rayDepth = 3;
  rc->giDepth = 2;
  rc->giSticky = rc->sticky2 = 1;
  rc->skipFaceId = 12;
  rc->spawnOffset = 0.5f;
  rc->density = 3;
  rc->weightScalar = rc->specularFactor = rc->throughputScalar = 0.5f;
  rc->pathWord = 9;
  rc->pathVertex = vertex;
  rc->throughput = rc->colorMult = Color(0.5f);
  rc->pathBlock[1] = 4;
  rc->pathTag = 6;
  rc->dNdx = Vector(1, 1, 1);
  rc->secondSide = 1;
  rc->derivedWord = 5;
  rc->spawnWord = 2;
  rc->result.setOpaqueBlack();
  rc->result.color = Color(2.0f);
  rc->result.visibility = 0.5f;
  // Copied only after the result was changed, so that both results hold values away from their
  // defaults.
  rc->traceResult = rc->result;
  rc->sampleWeight = Color(0.5f);
  rc->rayKind = 4;
  rc->volume = reinterpret_cast<PluginInterface *>(&object);
  rc->storedLight = 1;
  rc->surfaceProperties = reinterpret_cast<LumoSurfaceProperties *>(&object);
  rc->dmcPathSeed = rc->dmcSeedRay = rc->dmcLoopSeed = 11;
  rc->dmcSampleIndex = rc->dmcDimension = 3;
  rc->dmcLoopContext = rc;
  rc->releaseContext();
}

// A concrete vertex, needed only so that pathVertex can point at a real object; the tests compare
// the pointer and do not depend on the values.
struct FixedValueVertex : PathVertex {
  float nextValue() override { return 0.5f; }
  float getValue(int) override { return 0.5f; }
};

// Every field a plug-in reads but the thread, core, root and ray id, which
// tell two lent contexts apart.
void expectSameState(const LumoContext &x, const LumoContext &y) {
  EXPECT_EQ(x.parentContext, y.parentContext);
  EXPECT_EQ(x.fragments, y.fragments);
  EXPECT_EQ(x.pathVertex, y.pathVertex);
  EXPECT_EQ(x.unitDir, y.unitDir);
  EXPECT_EQ(x.rayOrigin, y.rayOrigin);
  EXPECT_EQ(x.rayDir, y.rayDir);
  EXPECT_EQ(x.startOrigin, y.startOrigin);
  EXPECT_EQ(x.tMin, y.tMin);
  EXPECT_EQ(x.tMax, y.tMax);
  EXPECT_EQ(x.rayTime, y.rayTime);
  EXPECT_EQ(x.imageX, y.imageX);
  EXPECT_EQ(x.imageY, y.imageY);
  EXPECT_EQ(x.rayFlags, y.rayFlags);
  EXPECT_EQ(x.rayDepth, y.rayDepth);
  EXPECT_EQ(x.giDepth, y.giDepth);
  EXPECT_EQ(x.giSticky, y.giSticky);
  EXPECT_EQ(x.sticky2, y.sticky2);
  EXPECT_EQ(x.skipFaceId, y.skipFaceId);
  for (const auto &f : {&RayDifferentials::dOdx, &RayDifferentials::dOdy, &RayDifferentials::dDdx,
                        &RayDifferentials::dDdy})
    EXPECT_EQ(x.rayDiffs.*f, y.rayDiffs.*f);
  EXPECT_EQ(x.spawnOffset, y.spawnOffset);
  EXPECT_EQ(x.density, y.density);
  EXPECT_EQ(x.weightScalar, y.weightScalar);
  EXPECT_EQ(x.specularFactor, y.specularFactor);
  EXPECT_EQ(x.throughputScalar, y.throughputScalar);
  EXPECT_EQ(x.pathWord, y.pathWord);
  EXPECT_EQ(x.throughput, y.throughput);
  EXPECT_EQ(x.rayWeight, y.rayWeight);
  EXPECT_EQ(x.sampleWeight, y.sampleWeight);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x.pathBlock[i], y.pathBlock[i]);
  EXPECT_EQ(x.pathTag, y.pathTag);
  EXPECT_EQ(x.hit.primitive, y.hit.primitive);
  EXPECT_EQ(x.hit.object, y.hit.object);
  EXPECT_EQ(x.hit.faceId, y.hit.faceId);
  EXPECT_EQ(x.hit.faceIndex, y.hit.faceIndex);
  EXPECT_EQ(x.hit.distance, y.hit.distance);
  EXPECT_EQ(x.hit.point, y.hit.point);
  EXPECT_EQ(x.hit.normal, y.hit.normal);
  EXPECT_EQ(x.hit.faceNormal, y.hit.faceNormal);
  EXPECT_EQ(x.hit.bary, y.hit.bary);
  EXPECT_EQ(x.hit.shadeable, y.hit.shadeable);
  EXPECT_EQ(x.hit.shadeInstance, y.hit.shadeInstance);
  EXPECT_EQ(x.hit.shadeData, y.hit.shadeData);
  EXPECT_EQ(x.hit.volume, y.hit.volume);
  EXPECT_EQ(x.hit.extFlags, y.hit.extFlags);
  EXPECT_EQ(x.hit.reserved, y.hit.reserved);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x.hit.corners[i], y.hit.corners[i]);
  EXPECT_EQ(x.dNdx, y.dNdx);
  EXPECT_EQ(x.dNdy, y.dNdy);
  EXPECT_EQ(x.hitKind, y.hitKind);
  EXPECT_EQ(x.backSide, y.backSide);
  EXPECT_EQ(x.N, y.N);
  EXPECT_EQ(x.P, y.P);
  EXPECT_EQ(x.secondSide, y.secondSide);
  EXPECT_EQ(x.derivedWord, y.derivedWord);
  EXPECT_EQ(x.dPdx, y.dPdx);
  EXPECT_EQ(x.dPdy, y.dPdy);
  EXPECT_EQ(x.spawnWord, y.spawnWord);
  // The tag comes from the thread data and may change between two calls, so a caller comparing
  // contexts made one after the other has to line the tags up first.
  EXPECT_EQ(x.resultTag, y.resultTag);
  // Going through member pointers applies the same checks to both results, so the two lists cannot
  // drift apart.
  for (const ShadeResult LumoContext::*r : {&LumoContext::result, &LumoContext::traceResult}) {
    EXPECT_EQ((x.*r).color, (y.*r).color);
    EXPECT_EQ((x.*r).transparency, (y.*r).transparency);
    EXPECT_EQ((x.*r).alpha, (y.*r).alpha);
    EXPECT_EQ((x.*r).alphaTransparency, (y.*r).alphaTransparency);
    EXPECT_EQ((x.*r).channels, (y.*r).channels);
    EXPECT_EQ((x.*r).visibility, (y.*r).visibility);
  }
  EXPECT_EQ(x.rayKind, y.rayKind);
  EXPECT_EQ(x.colorMult, y.colorMult);
  EXPECT_EQ(x.volume, y.volume);
  EXPECT_EQ(x.storedLight, y.storedLight);
  EXPECT_EQ(x.surfaceProperties, y.surfaceProperties);
  EXPECT_EQ(x.dmcPathSeed, y.dmcPathSeed);
  EXPECT_EQ(x.dmcSeedRay, y.dmcSeedRay);
  EXPECT_EQ(x.dmcLoopSeed, y.dmcLoopSeed);
  EXPECT_EQ(x.dmcSampleIndex, y.dmcSampleIndex);
  EXPECT_EQ(x.dmcDimension, y.dmcDimension);
  EXPECT_EQ(x.dmcLoopContext, y.dmcLoopContext);
}

TEST_F(Fixture, ACameraContextMadeInOneStepEqualsANewContextWithItsRay) {
  // Two used contexts in the pool, so both ways start from leftovers.
  FixedValueVertex vertex;
  // Both are taken before either is released; otherwise the pool could return the same context
  // twice and only one would be dirty.
  LumoContext *used[2] = {td(0)->newContext(), td(0)->newContext()};
  for (LumoContext *c : used) dirtyContextAndRelease(c, &vertex);
  RayDifferentials d;
  d.dOdy = Vector(0, 0.5f, 0);
  d.dDdx = Vector(0.01f, 0, 0);
  const Ray ray(Vector(0, 1, -4), Vector(0, 0, 2));
  LumoContext *a = td(0)->newRayContext(3.5, 4.5, ray, RAYFLAG_COLOR, 0.25, 0.0, 50.0, &d, Color(0.5f, 1, 2));
  LumoContext *b = td(0)->newContext();
  b->setRay(3.5, 4.5, ray, RAYFLAG_COLOR, 0.25, 0.0, 50.0, &d, Color(0.5f, 1, 2));
  ASSERT_NE(a, b);
  EXPECT_EQ(td(0)->getNumLent(), 2);
  EXPECT_EQ(a->threadData, b->threadData);
  EXPECT_EQ(a->core, b->core);
  EXPECT_EQ(a->rootContext, a);
  EXPECT_EQ(b->rootContext, b);
  EXPECT_NE(a->rayId, 0u);
  EXPECT_NE(a->rayId, b->rayId);
  expectSameState(*a, *b);
  // And what setRay gives is the fresh state: nothing of the used contexts.
  EXPECT_EQ(a->rayDepth, 0);
  EXPECT_EQ(a->parentContext, nullptr);
  EXPECT_EQ(a->surfaceProperties, nullptr);
  EXPECT_EQ(a->hit.object, nullptr);
  // A miss point again: z = -4 + 50 * 2 = 96, taken from the new ray and not from the hit the used
  // context had.
  EXPECT_EQ(a->hit.point, Vector(0, 1, 96));
  EXPECT_EQ(a->result.transparency, Color(1.0f));
  a->releaseContext();
  b->releaseContext();
  EXPECT_EQ(td(0)->getNumLent(), 0);
}

// A thread data whose hit notifications and result tags can be told apart.
struct TaggingThreadData : LumoThreadData {
  using LumoThreadData::LumoThreadData;
  // Counts the notifications. The tag is 40 plus this count, so it tells whether it was read
  // before or after a notification.
  int notes = 0;
  void hitNotify() override { ++notes; }
  int resultTag() override { return 40 + notes; }
};

// The parent is spawned from in two ways: newSpawnContext takes and fills a context in one call,
// while newContext followed by initSpawnContext does it in two. Both must end in the same state,
// for an ordinary thread data and for one with its own overrides.
TEST_F(Fixture, ASpawnedContextEqualsANewContextWithTheSpawnOnIt) {
  core.rayOffset = 0.01f;
  TaggingThreadData tagging(1, 3, &core);
  FixedValueVertex vertex;
  struct Case {
    LumoThreadData *td;
    int flags;
  } cases[] = {{td(1), RAYFLAG_REFLECT | RAYFLAG_GI},
               {td(1), RAYFLAG_SHADOW | RAYFLAG_NEW_PATH},
               {&tagging, RAYFLAG_STICKY2}};
  for (const Case &k : cases) {
    // Used contexts in the pool, so both ways start from leftovers.
    LumoContext *used[3] = {k.td->newContext(), k.td->newContext(), k.td->newContext()};
    for (LumoContext *c : used) dirtyContextAndRelease(c, &vertex);
    LumoContext *rc = k.td->newContext();
    rc->setRay(7, 8, Ray(Vector(0, 0, 0), Vector(0, 0, 2)), RAYFLAG_COLOR, 0.75, 0, 1e18, nullptr, Color(0.5f));
    IntersectionData is;
    is.distance = 2;
    is.point = Vector(0, 0, 4);
    is.faceNormal = is.normal = Vector(0, 0.6f, -0.8f);
    is.faceId = 99;
    rc->setRayResult(HITKIND_SURFACE, &is, 0);
    // Values away from the default on the parent show how the spawn treats them: spawnWord must
    // come out as 0 in the child, and the others must at least agree between the two ways.
    rc->spawnWord = 3;
    rc->density = 4;
    rc->pathVertex = &vertex;
    const Vector dir(0, 1, -1);
    // Read after the parent's hit is recorded, so that only notifications made by the spawn itself
    // are counted.
    const int notes = tagging.notes;
    LumoContext *a = rc->newSpawnContext(3, Color(0.5f, 0.25f, 1), k.flags, dir);
    const int tagA = a->resultTag;
    if (k.td == &tagging) {
      EXPECT_EQ(tagging.notes, notes + 1);
      // With n notifications before, the spawn makes it n + 1 and the tag 40 + n + 1. A tag read
      // before the notification would be 40 + n.
      EXPECT_EQ(tagA, 41 + notes);
    }
    LumoContext *b = k.td->newContext();
    rc->initSpawnContext(b, 3, Color(0.5f, 0.25f, 1), k.flags, dir);
    ASSERT_NE(a, b);
    b->resultTag = tagA;  // its own notification came one later
    expectSameState(*a, *b);
    EXPECT_EQ(a->threadData, k.td);
    EXPECT_EQ(a->core, &core);
    EXPECT_EQ(a->rootContext, rc);
    EXPECT_EQ(b->rootContext, rc);
    EXPECT_NE(a->rayId, b->rayId);
    // None of the used contexts' state is left in the spawn.
    EXPECT_EQ(a->sampleWeight, Color(1.0f));
    EXPECT_EQ(a->storedLight, 0);
    EXPECT_EQ(a->surfaceProperties, nullptr);
    EXPECT_EQ(a->dmcPathSeed, 0u);
    EXPECT_EQ(a->dmcLoopContext, nullptr);
    EXPECT_EQ(a->hit.object, nullptr);
    EXPECT_EQ(a->result.visibility, 1.0f);
    EXPECT_EQ(a->traceResult.visibility, 1.0f);
    EXPECT_EQ(a->spawnWord, 0.0f);
    // The first argument of the spawn, 3, ends up here as a float, replacing the 0.5 left by the
    // used context.
    EXPECT_EQ(a->spawnOffset, 3.0f);
    b->releaseContext();
    a->releaseContext();
    rc->releaseContext();
    EXPECT_EQ(k.td->getNumLent(), 0);
  }
}

TEST_F(Fixture, RayIdsAreNeverZeroAndDistinctBetweenThreads) {
  std::set<uint32_t> ids;
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 1000; ++i) {
      uint32_t id = td(t)->newRayId();
      EXPECT_NE(id, 0u);
      // All threads share one set, so insert fails on a repeat within a thread as well as between
      // two threads, over 3000 ids in total.
      EXPECT_TRUE(ids.insert(id).second);
    }
}

// Stands in for the geometry that owns the triangle. The trace calls fillHit to complete the
// record, and the face index 5 seen later proves that it was called.
struct Owner : GeometryGenerator {
  void fillHit(const RayRecord &, IntersectionData *is) override { is->faceIndex = 5; }
};

TEST_F(Fixture, TracingRecordsTheHitOrTheMiss) {
  RayServer rs;
  rs.beginFrame();
  Owner owner;
  // The triangle lies in the plane z = 5 and its long edge is x + y = 2, so a ray along the z axis
  // hits it well inside. The hit must report its id, 17.
  rs.addStaticTriangle(&owner, 17, Vector(-1, -1, 5), Vector(3, -1, 5), Vector(-1, 3, 5));
  rs.build(1);
  core.setRayServer(&rs);
  LumoContext *rc = td(0)->newContext();
  rc->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  EXPECT_EQ(rc->traceCurrentRay(), 1);
  EXPECT_EQ(rc->hitKind, HITKIND_SURFACE);
  EXPECT_EQ(rc->hit.faceId, 17);
  EXPECT_EQ(rc->hit.faceIndex, 5);
  EXPECT_EQ(rc->P, Vector(0, 0, 5));
  EXPECT_EQ(rc->traceResult.alpha, Color(1.0f));  // opaque black without a shadeable
  // From the hit, a spawned ray back towards the origin skips the surface it leaves.
  LumoContext *child = rc->newSpawnContext(0, Color(1.0f), RAYFLAG_REFLECT, Vector(0, 0, -1));
  EXPECT_EQ(child->traceDir(Vector(0, 0, -1)), 0);
  EXPECT_EQ(child->traceResult.transparency, Color(1.0f));  // the miss answer
  // A spawned ray going on through the surface would hit it if not skipped.
  LumoContext *through = rc->newSpawnContext(0, Color(1.0f), RAYFLAG_REFRACT, Vector(0, 0, 1));
  // The start is moved back in front of the triangle, 0.01 before z = 5, so that the ray really
  // crosses it. A miss can then come only from skipping face 17.
  through->startOrigin = Vector(0, 0, 4.99f);
  EXPECT_EQ(through->traceDir(Vector(0, 0, 1)), 0);
  // With 0 face 17 is no longer skipped, and the same ray now finds it.
  through->skipFaceId = 0;
  EXPECT_EQ(through->traceDir(Vector(0, 0, 1)), 1);
  through->releaseContext();
  child->releaseContext();
  rc->releaseContext();
  // The ray server is a local of this test while the core belongs to the fixture and is destroyed
  // later, so the core must not keep the pointer.
  core.setRayServer(nullptr);
}

}  // namespace
