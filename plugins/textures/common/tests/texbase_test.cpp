// The texture base on its own: the per-thread result cache, the shared
// noise and its reference count, the placement generator, the colour
// pipeline of CommonTexture, the mapping of MappedTexture and the transform
// pipeline of UVWGenBase, each driven through small texture and generator
// types defined here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "sdk/defparams.h"
#include "sdk/rand15.h"
#include "testkit/testkit.h"
#include "texturetest.h"
#include "textures/mappedtexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// ---------------------------------------------------------------------------
// Test types

// A texture whose raw colour, validity and bounds the test sets; counts its
// evaluations.
class RawTexture : public CommonTexture {
 public:
  // Flags start at 0, so a texture made this way asks for no shared noise. The noise test sees
  // getPerlinNoise() answer null for such a texture after renderBegin.
  explicit RawTexture(LumoPluginDesc *desc) : CommonTexture(desc, 0) {}
  static void addParams(LumoParameterListDesc &d) { addCommonParams(d); }
  // The raw colour is written even when the point is invalid. valid is lowered here but not
  // raised, so the caller has to pass it in as true.
  void evalColor(AColor &result, LumoContext &, bool &valid) override {
    ++evaluations;
    result = raw;
    if (!rawValid) valid = false;
  }
  void evalColorRange(AColor &lower, AColor &upper) override {
    lower = rawLower;
    upper = rawUpper;
  }
  // Call this before renderBegin, which is where the base attaches to the shared noise.
  void setFlags(int f) { flags_ = f; }
  AColor raw{0, 0, 0, 1};
  bool rawValid = true;
  AColor rawLower{0, 0, 0, 1}, rawUpper{1, 1, 1, 1};
  int evaluations = 0;
};

// A mapped texture that answers its mapped point as the colour (the filter
// width in x as alpha of a filtered lookup, -1 for a plain one).
class PointTexture : public MappedTexture {
 public:
  explicit PointTexture(LumoPluginDesc *desc) : MappedTexture(desc, 0) {}
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
  }
  void evalMappedColor(AColor &result, LumoContext &, const Vector &p) override { result = AColor(p.x, p.y, p.z, -1); }
  // Putting f.x in alpha lets a test tell the two lookups apart from the colour alone: -1 means
  // plain, 0 or more means filtered. The whole width is also kept in `filter` for tests that need
  // y.
  void evalMappedColorFiltered(AColor &result, LumoContext &, const Vector &p, const Vector &f) override {
    result = AColor(p.x, p.y, p.z, f.x);
    filter = f;
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 0);
    upper = AColor(1, 1, 1, 1);
  }
  // Width of the last filtered lookup. A plain lookup leaves the old value standing.
  Vector filter;
};

// A generator whose transform the test sets; counts the calls.
class TestUVWGen : public UVWGenBase {
 public:
  explicit TestUVWGen(LumoPluginDesc *desc) : UVWGenBase(desc) {}
  static void addParams(LumoParameterListDesc &d) { addBaseParams(d); }
  // As with RawTexture, valid is cleared on request and otherwise left as the caller set it. The
  // transform is written in both cases, which lets a test check that an invalid result still
  // carries its value.
  void generateTransform(Transform &result, LumoContext &, uint8_t &valid) override {
    ++calls;
    result = transform;
    if (!transformValid) valid = 0;
  }
  Transform transform;
  bool transformValid = true;
  int calls = 0;
};

// Must stay above the three descriptors. They take it in their constructors, and statics of one
// source file are initialised in the order of their declaration.
PluginDescList gDescs;
TypeDesc<RawTexture> gRawDesc(gDescs, 0x00000C0FFEE10001ull, "TestRawTexture", EXT_TEXTURE, RawTexture::addParams);
TypeDesc<PointTexture> gPointDesc(gDescs, 0x00000C0FFEE10002ull, "TestPointTexture", EXT_TEXTURE,
                                  PointTexture::addParams);
TypeDesc<TestUVWGen> gGenDesc(gDescs, 0x00000C0FFEE10003ull, "TestFixedUVWGen", EXT_UVWGEN, TestUVWGen::addParams);

// A renderer with only what the texture base asks of it: a thread count
// and the attached-interface list.
class FakeRenderer : public LumoRenderer {
 public:
  // The default of two threads is what the shared noise test expects back as the number of cache
  // cells.
  explicit FakeRenderer(int threads = 2) : threads_(threads) {}
  LumoSequenceData *getSequenceData() override { return nullptr; }
  LumoFrameData *getFrameData() override { return nullptr; }
  int getNumThreads() override { return threads_; }
  ProgressCallback *getProgressCallback() override { return nullptr; }
  ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return 0.0; }
  LumoCore *getLumoCore() override { return nullptr; }

 private:
  int threads_;
};

// Creates an instance with no parameters bound. The caller owns it and gives it back through
// deletePlugin of the same descriptor.
template <class T>
T *make(TypeDesc<T> &desc) {
  return static_cast<T *>(desc.newPlugin(nullptr));
}


// A context of render thread `thread` for ray `rayId` at `depth`.
struct Ctx {
  LumoThreadData data;
  LumoContext rc;
  // rc points at the data member of this same object, so a Ctx must not be copied or moved: the
  // copy's context would still refer to the original. The ray id is non-zero because 0 marks an
  // empty cache entry.
  explicit Ctx(int thread = 0, int threads = 1) : data(thread, threads, nullptr) {
    rc.threadData = &data;
    rc.rayId = 7;
  }
};

// ---------------------------------------------------------------------------
// The result cache

TEST(ShadeCache, GrowsInStepsOfThirtyAndMarksAddedEntriesEmpty) {
  // An entry sits at the index of its depth and the count becomes depth + 2. The capacity is the
  // next multiple of 30 strictly above the count: 2 gives 30, while 30 already gives 60, as does
  // 31.
  const struct {
    int depth, count, capacity;
  } cases[] = {{0, 2, 30}, {28, 30, 60}, {29, 31, 60}};
  for (const auto &c : cases) {
    ShadeCache<int> cache;
    cache.build(1);
    cache.storeAt(0, c.depth, 5, 42);
    const auto *cell = cache.cell(0);
    EXPECT_EQ(cell->count, c.count) << c.depth;
    EXPECT_EQ(cell->capacity, c.capacity) << c.depth;
    // Only the slot at the stored depth carries ray id 5. The others, added by growth, must read
    // 0, or a lookup could take leftover memory for a cached result.
    for (int k = 0; k < cell->count; ++k) EXPECT_EQ(cell->entries[k].rayId, k == c.depth ? 5u : 0u) << k;
  }
}

TEST(ShadeCache, AnswersOnlyTheSameThreadDepthAndRayAndNeverForBumpProbes) {
  ShadeCache<int> cache;
  cache.build(2);
  // Both contexts have ray id 7 and will be set to depth 3, so the thread index is the one thing
  // that differs between them.
  Ctx a(0, 2), b(1, 2);
  a.rc.rayDepth = 3;
  cache.store(a.rc, 11);
  ASSERT_NE(cache.lookup(a.rc), nullptr);
  EXPECT_EQ(*cache.lookup(a.rc), 11);
  b.rc.rayDepth = 3;
  EXPECT_EQ(cache.lookup(b.rc), nullptr);  // other thread
  a.rc.rayId = 8;
  EXPECT_EQ(cache.lookup(a.rc), nullptr);  // other ray
  a.rc.rayId = 7;
  a.rc.rayDepth = 2;
  EXPECT_EQ(cache.lookup(a.rc), nullptr);  // other depth
  a.rc.rayDepth = 3;
  // With this flag the cache is passed by in both directions. The lookup misses although thread,
  // depth and ray match, and the store of 99 must leave the 11 in place for the ordinary lookup
  // that follows.
  a.rc.rayFlags = RAYFLAG_NO_EXCLUSION;
  EXPECT_EQ(cache.lookup(a.rc), nullptr);
  cache.store(a.rc, 99);  // not stored
  a.rc.rayFlags = 0;
  EXPECT_EQ(*cache.lookup(a.rc), 11);
  cache.clear();
  EXPECT_EQ(cache.lookup(a.rc), nullptr);
  // A thread index the cache was not built for is not cached.
  Ctx c(5, 6);
  // Thread 5 lies beyond the two cells built above, so the store has to be dropped instead of
  // writing past them.
  cache.store(c.rc, 1);
  EXPECT_EQ(cache.lookup(c.rc), nullptr);
}

// ---------------------------------------------------------------------------
// Noise

TEST(PerlinNoise, IsZeroOnTheLatticePeriodicAndTheSameInEveryBuild) {
  // Two separately built instances must agree in every table entry, otherwise a pattern would
  // change from one render to the next.
  PerlinNoise a, b;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(a.permutation(i), b.permutation(i));
    EXPECT_EQ(a.gradient(i), b.gradient(i));
    EXPECT_NEAR(a.gradient(i).length(), 1.0f, 1e-5f);
  }
  // Counting each value once over 256 indices shows the table is a true permutation of 0..255,
  // with no value repeated or left out.
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) ++seen[size_t(a.permutation(i))];
  for (int i = 0; i < 256; ++i) EXPECT_EQ(seen[size_t(i)], 1) << i;

  // At an integer point the offset to the nearest lattice corner is zero, so its product with the
  // gradient is zero too and the result is exactly 0, also for negative coordinates.
  NoiseParams p;
  for (int x = -3; x <= 3; ++x)
    for (int y = -2; y <= 2; ++y) EXPECT_EQ(a.noise(p, x, y, 17), 0.0f);
  Rand15 rng(11);
  // Scales a 15-bit draw to -10..10, so cells on both sides of zero are visited.
  auto r = [&] { return rng.next() / 32767.0 * 20.0 - 10.0; };
  for (int i = 0; i < 200; ++i) {
    const double x = r(), y = r(), z = r();
    const float n = a.noise(p, x, y, z);
    EXPECT_LE(std::fabs(n), 1.5f);
    // The pattern repeats every 256 units on each axis. The three checks shift by one period up,
    // one period down and two periods up. A tolerance is needed because the larger coordinates
    // round differently.
    EXPECT_NEAR(a.noise(p, x + 256, y, z), n, 2e-4f);
    EXPECT_NEAR(a.noise(p, x, y - 256, z), n, 2e-4f);
    EXPECT_NEAR(a.noise(p, x, y, z + 512), n, 2e-4f);
  }
  NoiseParams still;
  // A frequency of 0 sends every point to the origin, which is a lattice point, so the noise is 0
  // everywhere.
  still.frequency = 0.0f;
  EXPECT_EQ(a.noise(still, 3.3, -1.7, 0.2), 0.0f);
  // The frequency scales the coordinates.
  NoiseParams half;
  half.frequency = 0.5f;
  // 2.6, 1.4 and -0.6 halved are 1.3, 0.7 and -0.3. Multiplying by 0.5 loses no bits, so the
  // comparison can be exact.
  EXPECT_EQ(a.noise(half, 2.6, 1.4, -0.6), a.noise(p, 1.3, 0.7, -0.3));
}

TEST(PerlinNoise, AveragesToZero) {
  PerlinNoise n;
  NoiseParams p;
  Rand15 rng(5);
  double sum = 0;
  const int N = 100000;
  for (int i = 0; i < N; ++i) {
    // The first draw gives the whole part and the second the fraction below it. Divided by 64 the
    // coordinate runs from 0 to just under 512, two full periods on each axis, so no part of the
    // pattern is favoured in the mean.
    const double x = (rng.next() + rng.next() / 32768.0) / 64.0;
    const double y = (rng.next() + rng.next() / 32768.0) / 64.0;
    const double z = (rng.next() + rng.next() / 32768.0) / 64.0;
    sum += n.noise(p, x, y, z);
  }
  EXPECT_NEAR(sum / N, 0.0, 0.01);
}

TEST(PerlinNoise, ANegativeCoordinateLiesInTheCellBelow) {
  // At x = -0.5 the cell is -1 and the fraction 0.5: the value equals the one
  // at x = 255.5 (period 256), whose cell is 255.
  PerlinNoise n;
  NoiseParams p;
  EXPECT_NEAR(n.noise(p, -0.5, 0.25, 0.75), n.noise(p, 255.5, 0.25, 0.75), 1e-6f);
  // Guards against dropping the sign: if -0.5 were treated like 0.5, the two values would be
  // equal.
  EXPECT_NE(n.noise(p, -0.5, 0.25, 0.75), n.noise(p, 0.5, 0.25, 0.75));
}

TEST(SharedNoise, OneInterfacePerRenderSharedAndDestroyedByTheLastHolder) {
  FakeRenderer renderer;
  RawTexture *a = make(gRawDesc), *b = make(gRawDesc), *plain = make(gRawDesc);
  a->setFlags(CommonTexture::kFlagNoise);
  b->setFlags(CommonTexture::kFlagNoise | 2);
  a->renderBegin(&renderer);
  b->renderBegin(&renderer);
  plain->renderBegin(&renderer);
  // The renderer's interface list is where textures of one render find each other's noise, so the
  // test looks it up there and not through a texture.
  auto *shared = static_cast<NoiseInterface *>(renderer.getInterface(EXT_COMMON_TEXTURE_NOISE));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->refCount, 2);
  // NoiseInterface is converted to its PerlinNoise base before comparing, as the base part may lie
  // at another address within the object.
  EXPECT_EQ(a->getPerlinNoise(), static_cast<const PerlinNoise *>(shared));
  EXPECT_EQ(b->getPerlinNoise(), a->getPerlinNoise());
  EXPECT_EQ(plain->getPerlinNoise(), nullptr);
  // One cell per render thread, and FakeRenderer reports two.
  EXPECT_EQ(a->resultCache().numCells(), 2);
  // The first holder to leave lowers the count from 2 to 1 and the interface stays attached. When
  // b leaves, the count reaches 0 and the noise is destroyed, so `shared` must not be read after
  // that call.
  a->renderEnd(&renderer);
  EXPECT_EQ(renderer.getInterface(EXT_COMMON_TEXTURE_NOISE), shared);
  EXPECT_EQ(shared->refCount, 1);
  b->renderEnd(&renderer);
  plain->renderEnd(&renderer);
  EXPECT_EQ(renderer.getInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
  // renderEnd also frees the per-thread results, so a texture is back in its state before
  // renderBegin and can begin again.
  EXPECT_FALSE(a->resultCache().exists());
  // A new render builds it again.
  a->renderBegin(&renderer);
  EXPECT_NE(renderer.getInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
  a->renderEnd(&renderer);
  for (RawTexture *t : {a, b, plain}) gRawDesc.deletePlugin(t);
}

TEST(SinPerturbedRandom, TheSameSeedGivesTheSameDrawsInUnitRange) {
  // Seeds a and b are equal and must stay in step draw by draw. c is one higher, to show that even
  // neighbouring seeds give different sequences.
  SinPerturbedRandom a(12345), b(12345), c(12346);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const double x = a.draw();
    EXPECT_EQ(x, b.draw());
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    // The operator |= does not short-circuit, so c draws on every pass and stays aligned with a
    // and b.
    differs |= x != c.draw();
  }
  EXPECT_TRUE(differs);
  // The generator keeps a 48-bit state, so after any number of draws its value must stay below
  // 2^48.
  EXPECT_LT(a.state(), uint64_t(1) << 48);
}

// ---------------------------------------------------------------------------
// The colour pipeline of CommonTexture

class CommonTextureTest : public ::testing::Test {
 protected:
  void SetUp() override { tex = make(gRawDesc); }
  void TearDown() override { gRawDesc.deletePlugin(tex); }
  // The tests call this after changing parameters and before the next lookup, so that the texture
  // works with the new values.
  void frame() { tex->frameBegin(nullptr); }
  LumoPluginInterface *pi() { return static_cast<LumoPluginInterface *>(tex); }
  Kit kit;
  RawTexture *tex = nullptr;
};

TEST_F(CommonTextureTest, PipelineOrderFollowsCompatibility) {
  // From raw (0.2, 0.4, 0.6): mode 0 multiplies first, giving 0.4, 0.8, 1.2, then inverts to 0.6,
  // 0.2 and -0.2, the last clamped to 0. Mode 1 inverts first, giving 0.8, 0.6, 0.4, then doubles.
  // Mode 2 doubles and does not invert. Alpha stays 0.5 throughout, since 1 - 0.5 is 0.5 and the
  // alpha of color_mult is not applied to it.
  const struct {
    int compatibility;
    AColor expected;
  } cases[] = {{0, AColor(0.6f, 0.2f, 0.0f, 0.5f)}, {1, AColor(1.6f, 1.2f, 0.8f, 0.5f)}, {2, AColor(0.4f, 0.8f, 1.2f, 0.5f)}};
  for (const auto &c : cases) {
    kit.setInt(pi(), "compatibility_with", c.compatibility);
    kit.setAColor(pi(), "color_mult", AColor(2, 2, 2, 2));
    kit.setBool(pi(), "invert", true);
    kit.setBool(pi(), "invert_alpha", true);
    frame();
    tex->raw = AColor(0.2f, 0.4f, 0.6f, 0.5f);
    LumoContext rc;
    expectColor(tex->getTexColor(rc), c.expected.color.r, c.expected.color.g, c.expected.color.b, c.expected.alpha,
                "compatibility");
  }
}

TEST_F(CommonTextureTest, InversionAndIntensitySteps) {
  LumoContext rc;
  kit.setBool(pi(), "invert", true);
  kit.setBool(pi(), "invert_alpha", false);
  frame();
  // Inversion clamps below but not above: -0.5 becomes 1.5 and stays, while 1.5 becomes -0.5 and
  // is raised to 0.
  tex->raw = AColor(-0.5f, 1.5f, 0.25f, 0.3f);
  expectColor(tex->getTexColor(rc), 1.5f, 0.0f, 0.75f, 0.3f, "invert without alpha");

  kit.setBool(pi(), "invert", false);
  kit.setBool(pi(), "invert_alpha", true);
  frame();
  // The negative red passes through unchanged here, so the clamp at 0 belongs to the inversion
  // step and not to the pipeline as a whole.
  expectColor(tex->getTexColor(rc), -0.5f, 1.5f, 0.25f, 0.3f, "invert_alpha alone changes nothing");

  // Alpha from intensity after the offsets (3ds Max order) or before (Maya).
  kit.setBool(pi(), "alpha_from_intensity", true);
  // With the offset of 0.3 the colour becomes (0.4, 0.5, 0.6), whose mean is 0.5. Taken before the
  // offset, the mean of (0.1, 0.2, 0.3) is 0.2. The two orders thus differ in alpha alone.
  kit.setAColor(pi(), "color_offset", AColor(0.3f, 0.3f, 0.3f, 0.0f));
  tex->raw = AColor(0.1f, 0.2f, 0.3f, 1.0f);
  frame();
  expectColor(tex->getTexColor(rc), 0.4f, 0.5f, 0.6f, 0.5f, "max order");
  kit.setInt(pi(), "compatibility_with", 1);
  frame();
  expectColor(tex->getTexColor(rc), 0.4f, 0.5f, 0.6f, 0.2f, "maya order");
}

TEST_F(CommonTextureTest, NoValidPointAnswersTheNoUVWColourWithoutThePipelineOrCache) {
  LumoContext rc;
  kit.setBool(pi(), "invert", true);
  frame();
  tex->rawValid = false;
  // Inverting 0.5 would give 0.5 again, so it is the alpha that shows the pipeline was skipped: it
  // would have turned from 1 to 0.
  expectColor(tex->getTexColor(rc), 0.5f, 0.5f, 0.5f, 1.0f, "registered default");
  kit.setAColor(pi(), "nouvw_color", AColor(0.1f, 0.2f, 0.3f, 0.4f));
  frame();
  expectColor(tex->getTexColor(rc), 0.1f, 0.2f, 0.3f, 0.4f, "nouvw_color");
  // Not cached: a valid answer follows at once.
  tex->rawValid = true;
  tex->raw = AColor(0.25f, 0.25f, 0.25f, 1.0f);
  // Alpha goes from 1 to 0 although the test did not set invert_alpha, so that parameter is on by
  // default.
  expectColor(tex->getTexColor(rc), 0.75f, 0.75f, 0.75f, 0.0f, "valid again");
  // Without any nouvw_color texture (an unbound field) the fixed grey.
  auto *bare = static_cast<RawTexture *>(gRawDesc.newPlugin(nullptr));
  bare->rawValid = false;
  expectColor(bare->getTexColor(rc), 0.5f, 0.5f, 0.5f, 1.0f, "unbound");
  gRawDesc.deletePlugin(bare);
}

TEST_F(CommonTextureTest, TheCacheEvaluatesOncePerRayAndNotForBumpProbes) {
  // Without a renderer the cache still gets a cell for thread 0, the thread a default Ctx stands
  // for.
  tex->renderBegin(nullptr);
  frame();
  Ctx c;
  c.rc.rayDepth = 1;
  tex->raw = AColor(0.3f, 0.6f, 0.9f, 0.25f);
  tex->getTexColor(c.rc);
  tex->getTexColor(c.rc);
  EXPECT_EQ(tex->evaluations, 1);
  // The outputs read the cached colour.
  EXPECT_NEAR(static_cast<TextureFloatInterface *>(pi()->getParamList()->getOutputParam("out_intensity"))
                  ->getTexFloat(c.rc),
              0.6f, 1e-6f);
  // Transparency is 1 - alpha, here 0.75, copied to the three colour channels, with its own alpha
  // fixed at 1.
  const AColor t =
      static_cast<TextureInterface *>(pi()->getParamList()->getOutputParam("out_transparency"))->getTexColor(c.rc);
  expectColor(t, 0.75f, 0.75f, 0.75f, 1.0f, "transparency");
  EXPECT_EQ(static_cast<TextureFloatInterface *>(pi()->getParamList()->getOutputParam("out_alpha"))->getTexFloat(c.rc),
            0.25f);
  EXPECT_EQ(tex->evaluations, 1);
  // The "color" output is the texture itself and not a wrapper, so reading it goes through the
  // same cache.
  EXPECT_EQ(pi()->getParamList()->getOutputParam("color"), static_cast<TextureInterface *>(tex));

  c.rc.rayFlags = RAYFLAG_NO_EXCLUSION;
  // raw is changed while the entry for ray 7 still holds the old colour. The probe must see the
  // new black, and the ordinary lookup after it must still get the old colour, which shows the
  // probe neither read nor replaced the entry.
  tex->raw = AColor(0, 0, 0, 1);
  expectColor(tex->getTexColor(c.rc), 0, 0, 0, 1, "probe");
  EXPECT_EQ(tex->evaluations, 2);
  c.rc.rayFlags = 0;
  expectColor(tex->getTexColor(c.rc), 0.3f, 0.6f, 0.9f, 0.25f, "entry kept");
  c.rc.rayId = 8;
  tex->getTexColor(c.rc);
  EXPECT_EQ(tex->evaluations, 3);
  // A new frame empties the cache.
  c.rc.rayId = 7;
  frame();
  tex->getTexColor(c.rc);
  EXPECT_EQ(tex->evaluations, 4);
  tex->renderEnd(nullptr);
}

TEST_F(CommonTextureTest, BoundsFollowThePipelineInIntervalArithmetic) {
  kit.setBool(pi(), "invert", true);
  frame();
  AColor lo, hi;
  // Inversion swaps the ends of an interval: the new lower bound is 1 minus the old upper one.
  // Alpha is 1 at both ends and becomes 0 at both.
  tex->rawLower = AColor(0, 0, 0, 1);
  tex->rawUpper = AColor(1, 1, 1, 1);
  tex->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0, 0, 0, 0, "lower");
  expectColor(hi, 1, 1, 1, 0, "upper");

  kit.setBool(pi(), "invert", false);
  // A negative factor also swaps the ends. Red 0.2..0.6 times -1 is -0.6..-0.2, and with the
  // offset of 0.5 it becomes -0.1..0.3. Alpha 0.2..0.8 is halved and raised by 0.25 to 0.35..0.65.
  kit.setAColor(pi(), "color_mult", AColor(-1, 2, 1, 1));
  kit.setAColor(pi(), "color_offset", AColor(0.5f, 0, 0, 0));
  kit.setFloat(pi(), "alpha_mult", 0.5f);
  kit.setFloat(pi(), "alpha_offset", 0.25f);
  frame();
  tex->rawLower = AColor(0.2f, 0.1f, 0.0f, 0.2f);
  tex->rawUpper = AColor(0.6f, 0.3f, 1.0f, 0.8f);
  tex->getTexColorBounds(&lo, &hi);
  expectColor(lo, -0.1f, 0.2f, 0.0f, 0.35f, "lower");
  expectColor(hi, 0.3f, 0.6f, 1.0f, 0.65f, "upper");

  // The outputs' bounds: alpha, intensity, and the transparency turned over.
  float a0, a1;
  static_cast<TextureFloatInterface *>(pi()->getParamList()->getOutputParam("out_alpha"))->getTexFloatBounds(&a0, &a1);
  EXPECT_NEAR(a0, 0.35f, 1e-6f);
  EXPECT_NEAR(a1, 0.65f, 1e-6f);
  // The lower transparency comes from the upper alpha, 1 - 0.65 = 0.35, and the upper from the
  // lower alpha, 1 - 0.35 = 0.65.
  AColor t0, t1;
  static_cast<TextureInterface *>(pi()->getParamList()->getOutputParam("out_transparency"))
      ->getTexColorBounds(&t0, &t1);
  expectColor(t0, 0.35f, 0.35f, 0.35f, 1, "transparency lower");
  expectColor(t1, 0.65f, 0.65f, 0.65f, 1, "transparency upper");
  static_cast<TextureFloatInterface *>(pi()->getParamList()->getOutputParam("out_intensity"))
      ->getTexFloatBounds(&a0, &a1);
  // Intensity is the mean of the three channels and rises with each of them, so its bounds are the
  // means of the channel bounds.
  EXPECT_NEAR(a0, (-0.1f + 0.2f + 0.0f) / 3, 1e-6f);
  EXPECT_NEAR(a1, (0.3f + 0.6f + 1.0f) / 3, 1e-6f);
}

// ---------------------------------------------------------------------------
// MappedTexture

class MappedTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tex = make(gPointDesc);
    gen = make(gGenDesc);
    // The generator is connected before either renderBegin, so the texture has its uvwgen
    // parameter from the start of the render.
    kit.setParam(texPI(), new DefPluginParam("uvwgen", static_cast<Plugin *>(gen)));
    gen->renderBegin(nullptr);
    tex->renderBegin(nullptr);
  }
  // Both renders end before anything is deleted, and the texture goes before the generator its
  // parameter refers to.
  void TearDown() override {
    tex->renderEnd(nullptr);
    gen->renderEnd(nullptr);
    gPointDesc.deletePlugin(tex);
    gGenDesc.deletePlugin(gen);
  }
  LumoPluginInterface *texPI() { return static_cast<LumoPluginInterface *>(tex); }
  void frame() {
    gen->frameBegin(nullptr);
    tex->frameBegin(nullptr);
  }
  // The texture's answer at uvw (a new ray each time).
  AColor at(float u, float v, float w = 0.0f) {
    // With an identity matrix and the shading point at the origin, the translation alone decides
    // the mapped point.
    gen->transform = Transform(Matrix(), Vector(u, v, w));
    // Texture and generator both cache by ray, so without a new id the previous point would be
    // answered again.
    rc.rayId++;
    return tex->getTexColor(rc);
  }
  Kit kit;
  PointTexture *tex = nullptr;
  TestUVWGen *gen = nullptr;
  LumoContext rc;
};

TEST_F(MappedTextureTest, CropMapsTheUnitSquareOntoTheSector) {
  kit.setInt(texPI(), "placement_type", 1);
  kit.setFloat(texPI(), "u", 0.25f);
  kit.setFloat(texPI(), "v", 0.25f);
  kit.setFloat(texPI(), "w", 0.5f);
  kit.setFloat(texPI(), "h", 0.5f);
  frame();
  // The corner 0 goes to the offset 0.25 and the corner 1 to 0.25 + 0.5 = 0.75. An alpha of 0, not
  // -1, shows a filtered lookup with an empty footprint.
  expectColor(at(0, 0), 0.25f, 0.25f, 0, 0);
  expectColor(at(1, 1), 0.75f, 0.75f, 0, 0);
  rc.dPdx = Vector(0.2f, 0, 0);
  rc.dPdy = Vector(0, 0.4f, 0);
  at(0.5f, 0.5f);
  // The footprint shrinks with the sector: 0.2 and 0.4 times the size 0.5.
  EXPECT_NEAR(tex->filter.x, 0.1f, 1e-6f);
  EXPECT_NEAR(tex->filter.y, 0.2f, 1e-6f);
}

TEST_F(MappedTextureTest, PlaceKeepsTheSectorMeasuredFromTheTop) {
  kit.setInt(texPI(), "placement_type", 2);
  kit.setFloat(texPI(), "u", 0.25f);
  kit.setFloat(texPI(), "v", 0.1f);
  kit.setFloat(texPI(), "w", 0.5f);
  kit.setFloat(texPI(), "h", 0.5f);
  // 9 lies outside what the placed points can give, so it marks a lookup that fell outside the
  // sector.
  kit.setAColor(texPI(), "nouvw_color", AColor(9, 9, 9, 9));
  frame();
  // The sector's top edge is 0.1 below 1, so v covers 0.4..0.9 and u covers 0.25..0.75. The point
  // (0.5, 0.85) maps to (0.25 / 0.5, 0.45 / 0.5) = (0.5, 0.9). Points exactly on the edges still
  // count as inside.
  const struct {
    float u, v;
    bool inside;
    float x, y;
  } cases[] = {{0.5f, 0.65f, true, 0.5f, 0.5f}, {0.5f, 0.85f, true, 0.5f, 0.9f}, {0.25f, 0.4f, true, 0.0f, 0.0f},
               {0.75f, 0.9f, true, 1.0f, 1.0f},  {0.1f, 0.5f, false, 0, 0},       {0.5f, 0.2f, false, 0, 0},
               {1.6f, 0.5f, false, 0, 0}};
  for (const auto &c : cases) {
    const AColor r = at(c.u, c.v);
    if (c.inside) {
      EXPECT_NEAR(r.color.r, c.x, 1e-5f) << c.u << " " << c.v;
      EXPECT_NEAR(r.color.g, c.y, 1e-5f) << c.u << " " << c.v;
    } else {
      EXPECT_EQ(r.color.r, 9.0f) << c.u << " " << c.v;
    }
  }
  // With tiling along u the point 1.6 is 0.6 in tile 1.
  kit.setInt(texPI(), "tile_u", 1);
  frame();
  EXPECT_NEAR(at(1.6f, 0.65f).color.r, (0.6f - 0.25f) / 0.5f, 1e-5f);
}

TEST_F(MappedTextureTest, JitterIsFixedPerTileAndWithinTheFreeRoom) {
  // The room to move is 1 minus the sector's size: 0.5 along u and none along v.
  kit.setFloat(texPI(), "jitter", 1.0f);
  kit.setFloat(texPI(), "w", 0.5f);
  kit.setFloat(texPI(), "h", 1.0f);
  frame();
  bool moved = false;
  for (int iu = -20; iu < 20; ++iu)
    for (int iv = -3; iv < 3; ++iv) {
      float ju, jv, ju2, jv2;
      // The offsets depend on the tile indices alone, so asking twice must agree. If they did not,
      // neighbouring samples of one tile would see the image in different places.
      tex->jitterOffsets(iu, iv, ju, jv);
      tex->jitterOffsets(iu, iv, ju2, jv2);
      EXPECT_EQ(ju, ju2);
      EXPECT_GE(ju, 0.0f);
      EXPECT_LT(ju, 0.5f);
      EXPECT_EQ(jv, 0.0f);  // a sector as tall as the tile has no room
      moved |= ju > 0.01f;
    }
  EXPECT_TRUE(moved);
  kit.setFloat(texPI(), "jitter", 0.0f);
  frame();
  float ju, jv;
  tex->jitterOffsets(3, 4, ju, jv);
  EXPECT_EQ(ju, 0.0f);
  EXPECT_EQ(jv, 0.0f);
}

TEST_F(MappedTextureTest, UVNoiseSumsWholeLevelsWithTheAmountAndTheFractionAlone) {
  kit.setInt(texPI(), "uv_noise_on", 1);
  kit.setFloat(texPI(), "uv_noise_amount", 3.0f);
  kit.setFloat(texPI(), "uv_noise_size", 0.5f);
  // The noise is available although PointTexture passes no flags and uv_noise_on was set after
  // renderBegin, so a mapped texture does not depend on kFlagNoise for it.
  const PerlinNoise *pn = tex->getPerlinNoise();
  ASSERT_NE(pn, nullptr);
  NoiseParams p;
  // The frequency is the reciprocal of the size: 1 / 0.5 = 2.
  p.frequency = 2.0f;
  const float a = 0.37f;
  auto n = [&](float f) { return pn->noise(p, 0.0, double(a * f), 0.0); };
  // Level k samples at 2^k times the coordinate and is divided by 2^k. For 2.5 levels, the two
  // whole ones are weighted with the amount 3, while the remaining 0.5 is itself the weight of the
  // third and is not multiplied by the amount. With 0.5 levels that partial term is all there is.
  const struct {
    float levels, expected;
  } cases[] = {{2.5f, 3 * n(1) + 3 * n(2) / 2 + 0.5f * n(4) / 4}, {0.5f, 0.5f * n(1)}, {1.0f, 3 * n(1)}};
  for (const auto &c : cases) {
    kit.setFloat(texPI(), "uv_noise_levels", c.levels);
    frame();
    EXPECT_NEAR(tex->uvNoiseSum(a), c.expected, 1e-6f) << c.levels;
  }
  // The noise only moves points up, and wraps what passes 1.
  const AColor r = at(0.3f, 0.7f);
  EXPECT_GE(r.color.r, 0.3f);
  EXPECT_LE(r.color.r, 1.0f);
  const AColor neg = at(-0.4f, 0.2f);
  EXPECT_GE(neg.color.r, -0.4f);
  EXPECT_LT(neg.color.r, 0.0f + 0.2f);
  // A size of 0 or below switches it off (a filtered lookup of zero size).
  kit.setFloat(texPI(), "uv_noise_size", 0.0f);
  frame();
  expectColor(at(0.3f, 0.7f), 0.3f, 0.7f, 0, 0);
  kit.setFloat(texPI(), "uv_noise_size", -2.0f);
  frame();
  expectColor(at(0.3f, 0.7f), 0.3f, 0.7f, 0, 0);
}

TEST_F(MappedTextureTest, FilteringFollowsTheContextAndTheGeneratorsValidity) {
  frame();
  rc.dPdx = Vector(0.25f, 0, 0);
  EXPECT_EQ(at(0.2f, 0.3f, 0.4f).alpha, 0.25f);  // filtered lookup
  // Shadow rays take the plain lookup even though dPdx is still set, hence the alpha of -1.
  rc.rayFlags = RAYFLAG_SHADOW;
  expectColor(at(0.2f, 0.3f, 0.4f), 0.2f, 0.3f, 0.4f, -1);
  rc.rayFlags = 0;
  gen->transformValid = false;
  // An invalid transform leads to the default nouvw_color, so neither mapped lookup supplies the
  // answer.
  expectColor(at(0.2f, 0.3f), 0.5f, 0.5f, 0.5f, 1);
}

TEST(MappedTextureFrame, WarnsEveryFrameWithoutAGeneratorAndShadesTheOrigin) {
  Kit kit;
  ASSERT_TRUE(kit.loadTestPlugins());
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  PointTexture *tex = make(gPointDesc);
  tex->renderBegin(&r.renderer);
  for (int frame = 1; frame <= 2; ++frame) {
    tex->frameBegin(&r.renderer);
    // The count equals the frame number, which means exactly one warning in each frame and not one
    // for the whole render.
    EXPECT_EQ(r.progress.countWarnings("[CommonMappedTexture] No uvw generator specified."), frame);
  }
  LumoContext rc;
  // The shadow flag selects the plain lookup, so the expected alpha is -1.
  rc.rayFlags = RAYFLAG_SHADOW;
  expectColor(tex->getTexColor(rc), 0, 0, 0, -1);
  tex->renderEnd(&r.renderer);
  gPointDesc.deletePlugin(tex);
  r.end();
}

// ---------------------------------------------------------------------------
// UVWGenBase

TEST(UVWGenBase, WrapCropAndCoverageOfOneCoordinate) {
  // Wrap 1 repeats and wrap 2 mirrors. Mode 0 is centred on zero: 0.75 goes to -0.25, and wrap 2
  // merely repeats there, as the folding comes later in the transform. Mode 1 works on 0..1: -0.4
  // goes to 0.6, and mirroring doubles before it folds, so 0.75 becomes 1.5 and then 0.5. Crop
  // rejects what lies beyond 0.5 in mode 0 and beyond 1 in mode 1. A coverage as close to 1 as
  // 1.0000005 counts as full.
  const struct {
    float v, coverage;
    int crop, wrap, mode;
    float expected;
    bool valid;
  } cases[] = {
      {0.75f, 1, 0, 1, 0, -0.25f, true}, {0.7f, 1, 0, 2, 0, -0.3f, true},   {0.3f, 1, 0, 0, 0, 0.3f, true},
      {2.7f, 1, 0, 1, 0, -0.3f, true},   {0.75f, 1, 0, 1, 1, 0.75f, true},  {1.25f, 1, 0, 1, 1, 0.25f, true},
      {-0.4f, 1, 0, 1, 1, 0.6f, true},   {2.7f, 1, 0, 1, 1, 0.7f, true},    {0.75f, 1, 0, 2, 1, 0.5f, true},
      {0.25f, 1, 0, 2, 1, 0.5f, true},   {1.6f, 1, 0, 2, 1, 0.8f, true},    {0.3f, 0.5f, 0, 0, 1, 0.6f, true},
      {0.7f, 0.5f, 0, 1, 1, 1.4f, false}, {0.2f, 0.5f, 0, 2, 1, 0.4f, true}, {0.6f, 1, 1, 0, 0, 0.6f, false},
      {0.4f, 1, 1, 0, 0, 0.4f, true},    {1.2f, 1, 1, 0, 1, 1.2f, false},   {0.9f, 1, 1, 0, 1, 0.9f, true},
      {0.1f, 0.5f, 0, 0, 0, 0.7f, false}, {0.6f, 1.0000005f, 0, 1, 0, -0.4f, true},
  };
  for (const auto &c : cases) {
    uint8_t valid = 1;
    // A rejected coordinate still gets a value, such as 0.7 / 0.5 = 1.4, so the caller has to look
    // at valid and not at the number.
    const float r = UVWTex::wrapCoordinate(c.v, c.coverage, c.crop, c.wrap, valid, c.mode);
    EXPECT_NEAR(r, c.expected, 1e-5f) << c.v << " coverage " << c.coverage << " wrap " << c.wrap << " mode " << c.mode;
    EXPECT_EQ(valid != 0, c.valid) << c.v << " coverage " << c.coverage << " wrap " << c.wrap << " mode " << c.mode;
  }
}

class UVWGenBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gen = make(gGenDesc);
    gen->renderBegin(nullptr);
  }
  void TearDown() override {
    gen->renderEnd(nullptr);
    gGenDesc.deletePlugin(gen);
  }
  LumoPluginInterface *pi() { return static_cast<LumoPluginInterface *>(gen); }
  Kit kit;
  TestUVWGen *gen = nullptr;
  LumoContext rc;
  // Starts at 1 because ray id 0 is the mark of an empty cache entry.
  UVWGenBaseTest() { rc.rayId = 1; }
};

TEST_F(UVWGenBaseTest, TransformsWrapAndMirrorInTheirOrder) {
  // Defaults: the generator's own offset unchanged.
  gen->frameBegin(nullptr);
  gen->transform = Transform(Matrix(), Vector(0.3f, -0.7f, 2.0f));
  // Starts at 0 to show that getUVW sets the flag itself and does not rely on the caller's value.
  uint8_t valid = 0;
  EXPECT_EQ(gen->getUVW(rc, valid), Vector(0.3f, -0.7f, 2.0f));
  EXPECT_EQ(valid, 1);

  // uvw_transform doubles, wrap u in mode 0, tex_transform adds 1 to u, the
  // mirror step folds the result with period 2.
  Matrix twice(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2));
  kit.setTransform(pi(), "uvw_transform", Transform(twice, Vector(0, 0, 0)));
  kit.setTransform(pi(), "tex_transform", Transform(Matrix(), Vector(1, 0, 0)));
  kit.setInt(pi(), "wrap_u", 2);
  gen->frameBegin(nullptr);
  rc.rayId = 2;
  // u: 0.35 -> 0.7 -> wrap(0.7) = -0.3 -> +1 = 0.7 -> mirror 0.7.
  gen->transform = Transform(Matrix(), Vector(0.35f, 0.1f, 0.0f));
  Vector uvw = gen->getUVW(rc, valid);
  EXPECT_NEAR(uvw.x, 0.7f, 1e-5f);
  EXPECT_NEAR(uvw.y, 0.2f, 1e-5f);
  // u: 0.6 -> 1.2 -> 0.2 -> 1.2 -> mirror 0.8.
  rc.rayId = 3;
  gen->transform = Transform(Matrix(), Vector(0.6f, 0.0f, 0.0f));
  EXPECT_NEAR(gen->getUVW(rc, valid).x, 0.8f, 1e-5f);
  // The matrix is U then X: the filter footprint doubles.
  rc.rayId = 4;
  rc.dPdx = Vector(0.1f, 0, 0);
  rc.dPdy = Vector(0, -0.2f, 0);
  // The widths are positive whatever the sign of the derivative: -0.2 doubled gives 0.4. The
  // translation in tex_transform has no effect on them.
  const Vector f = gen->getUVWFilterSize(rc, valid);
  EXPECT_NEAR(f.x, 0.2f, 1e-6f);
  EXPECT_NEAR(f.y, 0.4f, 1e-6f);
  EXPECT_EQ(f.z, 0.0f);
  // The shading point moved off the hit point moves the uvw by the matrix.
  rc.P = Vector(0.05f, 0, 0);
  // The ray id is unchanged, so the cached transform is used again and only the point is new. The
  // offset was already folded to 0.8, and the matrix part, 2 * 0.05, is added after the folding.
  EXPECT_NEAR(gen->getUVW(rc, valid).x, 0.8f + 0.1f, 1e-5f);
}

TEST_F(UVWGenBaseTest, MirrorTilingWithMode0AndCropAfterTheTransforms) {
  kit.setInt(pi(), "wrap_u", 2);
  kit.setTransform(pi(), "tex_transform", Transform(Matrix(), Vector(1.25f, 0, 0)));
  gen->frameBegin(nullptr);
  // 0.25 wraps to 0.25, +1.25 = 1.5, mirrored to 0.5.
  gen->transform = Transform(Matrix(), Vector(0.25f, 0, 0));
  uint8_t valid = 0;
  EXPECT_NEAR(gen->getUVW(rc, valid).x, 0.5f, 1e-6f);

  kit.setInt(pi(), "wrap_u", 0);
  kit.setInt(pi(), "crop_u", 1);
  kit.setTransform(pi(), "tex_transform", Transform());
  // The ray id stays 1 throughout this test, so it is frameBegin emptying the cache that lets the
  // new transform through.
  gen->frameBegin(nullptr);
  gen->transform = Transform(Matrix(), Vector(0.6f, 0, 0));
  EXPECT_NEAR(gen->getUVW(rc, valid).x, 0.6f, 1e-6f);  // still computed
  EXPECT_EQ(valid, 0);
  // The vector output answers the same point, unbounded.
  Vector lo, hi;
  gen->uvwTex().getTexVectorBounds(&lo, &hi);
  EXPECT_EQ(lo, Vector(-1e18f, -1e18f, -1e18f));
  EXPECT_EQ(hi, Vector(1e18f, 1e18f, 1e18f));
  // This interface has no validity flag, so a cropped point is answered with its computed value.
  EXPECT_NEAR(gen->uvwTex().getTexVector(rc).x, 0.6f, 1e-6f);
  EXPECT_EQ(pi()->getParamList()->getOutputParam("uvw_coords"), static_cast<PluginInterface *>(&gen->uvwTex()));
}

TEST_F(UVWGenBaseTest, OneTransformPerRayPerFrameAndInvalidResultsCachedToo) {
  gen->frameBegin(nullptr);
  gen->transform = Transform(Matrix(), Vector(0.1f, 0.2f, 0.3f));
  uint8_t valid;
  // Point, filter size and transform are all derived from one cached transform, so three queries
  // cost one call.
  gen->getUVW(rc, valid);
  gen->getUVWFilterSize(rc, valid);
  gen->getUVWTransform(rc, valid);
  EXPECT_EQ(gen->calls, 1);
  // Each depth has its own entry, so the same ray id one level deeper is computed anew.
  rc.rayDepth = 1;
  gen->getUVW(rc, valid);
  EXPECT_EQ(gen->calls, 2);
  gen->frameBegin(nullptr);
  rc.rayDepth = 0;
  gen->getUVW(rc, valid);
  // Depth 0 had been cached for this ray before the new frame, so the extra call shows that
  // frameBegin discarded it.
  EXPECT_EQ(gen->calls, 3);
  rc.rayFlags = RAYFLAG_NO_EXCLUSION;
  gen->getUVW(rc, valid);
  EXPECT_EQ(gen->calls, 4);

  rc.rayFlags = 0;
  rc.rayId = 99;
  gen->transformValid = false;
  EXPECT_EQ(gen->getUVW(rc, valid), Vector(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(valid, 0);
  // The generator would now answer valid, but the ray's result was stored together with its
  // validity, and the call count stays at 5.
  gen->transformValid = true;
  gen->getUVW(rc, valid);
  EXPECT_EQ(valid, 0);  // the invalid result is the ray's cached answer
  EXPECT_EQ(gen->calls, 5);
}

TEST(UVWGenBaseLife, BeforeRenderBeginEveryQueryIsInvalid) {
  TestUVWGen *gen = make(gGenDesc);
  LumoContext rc;
  // Starts at 1 so that the 0 below can only come from getUVW. Before renderBegin the query ends
  // without reaching generateTransform, as the count of 0 shows.
  uint8_t valid = 1;
  gen->getUVW(rc, valid);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(gen->calls, 0);
  gGenDesc.deletePlugin(gen);
}

}  // namespace
