// BSDF samplers: the layered BSDF's cascade of light and transparency, its
// side rules, the standard shading's shadow result, the MIS weight, the
// BSDF shadeable and the self-illumination sampler.
#include "lumo/bsdf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "lumo/channels.h"
#include "lumo/shade.h"

using namespace LmUtils;

namespace {

// A sampler whose answers are fixed: eval reflects k x light, lets tau
// through; traceForward writes `traced` into the colour.
class Stub : public BRDFSampler, public BSDFSampler {
 public:
  Stub(float k, const Color &tau) : k(k), tau(tau) {}
  float k;
  Color tau;
  Color traced{0.0f};
  Color emission{0.0f};
  int front = 1, back = 1;
  int multiplied = 0, finished = 0;
  float lastK = 0;
  Color weightSeen{-1.0f};

  Color getDiffuseColor(Color &m) override {
    Color c = m * k;
    m *= tau;
    return c;
  }
  Color getLightMult(Color &m) override { return getDiffuseColor(m); }
  Color eval(LumoContext &, const Vector &, Color &l, Color &lu, float, int) override {
    Color c = l * k;
    l *= tau;
    lu *= tau;
    return c;
  }
  void multiplyLight(float x) override {
    ++multiplied;
    lastK = x;
  }
  void lightFinished(int) override { ++finished; }
  void traceForward(LumoContext &rc, int) override {
    weightSeen = rc.rayWeight;
    rc.result.color = traced;
    rc.result.transparency = Color(0.3f);  // overwritten by the stack
  }
  Color getTransparency(LumoContext &) override { return tau; }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0; }
  Color getSelfIllumination(LumoContext &) override { return emission; }
  BRDFSampler *getBRDF(BSDFSide side) override {
    if (side == BSDF_SIDE_FRONT) return front ? this : nullptr;
    return back ? this : nullptr;
  }
};

void expectColor(const Color &c, float r, float g, float b, float tol = 1e-6f) {
  EXPECT_NEAR(c.r, r, tol);
  EXPECT_NEAR(c.g, g, tol);
  EXPECT_NEAR(c.b, b, tol);
}

struct Ctx {
  ShadingCore core;
  LumoContext *rc;
  Ctx() {
    core.setNumThreads(1);
    rc = core.getThreadData(0)->newContext();
  }
  ~Ctx() { rc->releaseContext(); }
};

}  // namespace

TEST(LayeredBSDF, LightCascadesThroughLayerWeightsAndTransparencies) {
  Ctx c;
  LumoContext &rc = *c.rc;
  Stub top(0.2f, Color(0.5f)), bottom(0.4f, Color(0.0f));
  struct Case {
    Color layer0, T;
    float result, passed;
  } cases[] = {
      // 0.2 L + 0.4 (0.5 L)
      {Color(0.0f), Color(0.0f), 0.4f, 0.0f},
      // layer 0 weighted 0.75: 0.2 (0.75 L) + 0.4 (0.25 L + 0.5 x 0.75 L)
      {Color(0.25f), Color(0.0f), 0.15f + 0.25f, 0.0f},
      // the stack half transparent: half of the first case, half of L passes
      {Color(0.0f), Color(0.5f), 0.2f, 0.5f},
      // T above 1 counts as 1: everything passes
      {Color(0.0f), Color(1.5f), 0.0f, 1.0f},
  };
  for (const Case &k : cases) {
    LayeredBSDF l;
    l.setNumBSDFs(rc, 2, 0);
    l.setTransparency(k.T);
    l.setBSDF(0, &top, k.layer0, 0);
    l.setBSDF(1, &bottom, Color(0.0f), 0);
    ASSERT_EQ(l.getBRDF(BSDF_SIDE_FRONT), &l);
    Color light(2.0f), lightU(4.0f);
    Color r = l.eval(rc, Vector(0, 0, 1), light, lightU, 1.0f, 3);
    expectColor(r, 2.0f * k.result, 2.0f * k.result, 2.0f * k.result);
    expectColor(light, 2.0f * k.passed, 2.0f * k.passed, 2.0f * k.passed);
    expectColor(lightU, 4.0f * k.passed, 4.0f * k.passed, 4.0f * k.passed);
    Color m(1.0f);
    Color d = l.getDiffuseColor(m);
    expectColor(d, k.result, k.result, k.result);
    expectColor(m, k.passed, k.passed, k.passed);
    // Transparency: the same cascade of what each layer lets through.
    Color t = l.getTransparency(rc);
    expectColor(t, k.passed, k.passed, k.passed);
  }
}

TEST(LayeredBSDF, TransparencyOfStacksWithEmptyAndTransparentLayers) {
  Ctx c;
  LumoContext &rc = *c.rc;
  Stub glassy(0.0f, Color(0.6f, 0.8f, 1.0f));
  LayeredBSDF l;
  // An entry without a sampler is an empty layer that lets all through.
  l.setNumBSDFs(rc, 3, 0);
  l.setBSDF(0, nullptr, Color(1.0f), 0);
  l.setBSDF(1, &glassy, Color(0.5f), 0);
  l.setBSDF(2, nullptr, Color(1.0f), 0);
  // 0.5 + 0.5 x tau
  expectColor(l.getTransparency(rc), 0.8f, 0.9f, 1.0f);
  // A stack of no samplers at all lets everything through; a shadow ray sees
  // transparency 1 and alpha 0.
  LayeredBSDF empty;
  empty.setNumBSDFs(rc, 2, 0);
  empty.setBSDF(0, nullptr, Color(1.0f), 0);
  empty.setBSDF(1, nullptr, Color(1.0f), 0);
  ASSERT_NE(empty.getBRDF(BSDF_SIDE_FRONT), nullptr);
  expectColor(empty.getBSDFTransparency(rc), 1, 1, 1);
  LayeredBSDF none;
  none.setNumBSDFs(rc, 0, 0);
  expectColor(none.getBSDFTransparency(rc), 1, 1, 1);
  EXPECT_EQ(none.wantsLight(), 0);
}

TEST(LayeredBSDF, SideRules) {
  Ctx c;
  LumoContext &rc = *c.rc;
  Stub frontOnly(0.1f, Color(0.0f));
  frontOnly.back = 0;
  LayeredBSDF l;
  l.setNumBSDFs(rc, 1, 0);
  l.setBSDF(0, &frontOnly, Color(0.0f), 0);
  EXPECT_EQ(l.getBRDF(BSDF_SIDE_FRONT), &l);
  // The layers have samplers but none answers for the back: no BRDF, so a
  // back-side hit is opaque black.
  EXPECT_EQ(l.getBRDF(BSDF_SIDE_BACK), nullptr);
  rc.backSide = 1;
  expectColor(l.getBSDFTransparency(rc), 0, 0, 0);
  rc.result.setInvisible();
  l.traceBSDFForward(rc, 1);
  expectColor(rc.result.alpha, 1, 1, 1);
  expectColor(rc.result.transparency, 0, 0, 0);
  // Side selection: 1 answers only the side of the hit (recorded at
  // setNumBSDFs), 0 every side but the back.
  Stub both(0.1f, Color(0.0f));
  LayeredBSDF s;
  s.setNumBSDFs(rc, 1, 0);  // back-side hit
  s.setBSDF(0, &both, Color(0.0f), 0);
  s.setSideSelection(1);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_FRONT), nullptr);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_BACK), &s);
  s.setSideSelection(0);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_FRONT), &s);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_BACK), nullptr);
  rc.backSide = 0;
}

TEST(LayeredBSDF, TraceForwardWeightsEachLayerAndRestoresTheRayWeight) {
  Ctx c;
  LumoContext &rc = *c.rc;
  Stub a(0.0f, Color(0.5f)), b(0.0f, Color(0.0f));
  a.traced = Color(1.0f, 0.0f, 0.0f);
  b.traced = Color(0.0f, 1.0f, 0.0f);
  a.emission = Color(2.0f);
  LayeredBSDF l;
  l.setNumBSDFs(rc, 2, 0);
  l.setTransparency(Color(0.2f));
  l.setBSDF(0, &a, Color(0.0f), 0);
  l.setBSDF(1, &b, Color(0.0f), 0);
  rc.rayWeight = Color(0.5f);
  l.traceBSDFForward(rc, 1);
  // Layer 0 weight 0.8, layer 1 weight 0.8 x 0.5.
  expectColor(rc.result.color, 0.8f, 0.4f, 0.0f);
  expectColor(a.weightSeen, 0.4f, 0.4f, 0.4f);
  expectColor(b.weightSeen, 0.2f, 0.2f, 0.2f);
  expectColor(rc.rayWeight, 0.5f, 0.5f, 0.5f);
  // Transparency of the stack: 0.2 + 0.8 x 0.5 x 0; alpha its complement.
  expectColor(rc.result.transparency, 0.2f, 0.2f, 0.2f);
  expectColor(rc.result.alpha, 0.8f, 0.8f, 0.8f);
  expectColor(l.getSelfIllumination(rc), 1.6f, 1.6f, 1.6f);
  // Light notifications reach every layer.
  l.multiplyLight(0.25f);
  l.lightFinished(3);
  EXPECT_EQ(a.multiplied + b.multiplied, 2);
  EXPECT_EQ(b.lastK, 0.25f);
  EXPECT_EQ(a.finished + b.finished, 2);
  Color w;
  EXPECT_EQ(l.getNumSubBRDFs(), 2);
  EXPECT_EQ(l.getSubBRDF(1, w), &b);
  expectColor(w, 0.4f, 0.4f, 0.4f);
  EXPECT_EQ(l.getSubBRDF(2, w), nullptr);
}

namespace {

// A layer whose answers depend on everything it is given: eval on the
// direction, the density, the component mask and the context's normal;
// traceForward on the ray weight and throughput (and it leaves the ray
// weight changed, which the stack must put back).
class Recorder : public BRDFSampler, public BSDFSampler {
 public:
  Color k, tau, traced;
  Color weightSeen, throughputSeen;
  Color getDiffuseColor(Color &m) override {
    const Color c = m * k;
    m *= tau;
    return c;
  }
  Color getLightMult(Color &m) override { return getDiffuseColor(m) * 0.5f; }
  Color eval(LumoContext &rc, const Vector &dir, Color &l, Color &lu, float p, int flags) override {
    const Color c = l * k * (dot(dir, rc.N) + p * 0.25f + float(flags)) + lu * 0.125f;
    l *= tau;
    lu *= tau * 0.5f;
    return c;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    weightSeen = rc.rayWeight;
    throughputSeen = rc.throughput;
    rc.result.color = traced * rc.rayWeight * float(doDiffuse + 1);
    rc.rayWeight = rc.rayWeight * 3.0f;
  }
  Color getTransparency(LumoContext &) override { return tau; }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0; }
  BRDFSampler *getBRDF(BSDFSide) override { return this; }
};

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void expectSameBits(const Color &a, const Color &b, const char *what) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(a[i]), bitsOf(b[i])) << what << " channel " << i;
}

}  // namespace

// A stack of one layer that nothing hides (the stack's transparency at or
// below 0 or NaN, the layer's 0 of either sign) answers every operation as
// the same stack with an empty layer under it, which goes through the
// stack's loops: to the bit, over random lights, colours, weights and
// layers made on either side, with the special values of light among them.
TEST(LayeredBSDF, AWholeSingleLayerAnswersAsTheLoopsToTheBit) {
  Ctx c;
  LumoContext &rc = *c.rc;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  uint32_t state = 0x9E3779B9u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
  };
  auto colour = [&](float scale) {
    const float u = next();
    if (u < 0.05f) return Color(-0.0f, -0.0f, inf);
    if (u < 0.08f) return Color(-0.0f, 0.0f, -0.0f);
    if (u < 0.1f) return Color(nan, 1.0f, -2.0f);
    return Color(scale * next() - 0.1f, scale * next(), scale * next());
  };
  const Color stacks[] = {Color(0.0f), Color(-0.0f), Color(-1.0f, 0.0f, -0.0f), Color(nan, -inf, 0.0f),
                          Color(0.25f), Color(0.0f, 0.5f, 0.0f)};
  const Color layerTs[] = {Color(0.0f), Color(-0.0f), Color(-0.0f, 0.0f, -0.0f), Color(0.3f)};
  for (int run = 0; run < 2000; ++run) {
    const Color T = stacks[run % 6], lt = layerTs[(run / 6) % 4];
    const int side = (run / 24) % 2 ? LayeredBSDF::LAYER_OTHER_SIDE : 0;
    Recorder one, two;
    one.k = two.k = colour(1.0f);
    one.tau = two.tau = run % 5 == 0 ? Color(0.0f) : colour(1.0f);
    one.traced = two.traced = colour(2.0f);
    LayeredBSDF a, b;
    a.setNumBSDFs(rc, 1, 0);
    a.setTransparency(T);
    a.setBSDF(0, &one, lt, side);
    b.setNumBSDFs(rc, 2, 0);
    b.setTransparency(T);
    b.setBSDF(0, &two, lt, side);
    b.setBSDF(1, nullptr, Color(1.0f), 0);
    const Vector dir = normalize(Vector(next() - 0.5f, next() - 0.5f, next()));
    const float p = next() * 4.0f;
    const int flags = 1 + run % 3;
    rc.N = normalize(Vector(next() - 0.5f, next() - 0.5f, 1.0f));
    const Color light = colour(3.0f), lightU = colour(3.0f);
    Color la = light, lua = lightU, lb = light, lub = lightU;
    expectSameBits(a.eval(rc, dir, la, lua, p, flags), b.eval(rc, dir, lb, lub, p, flags), "eval");
    expectSameBits(la, lb, "eval's light");
    expectSameBits(lua, lub, "eval's unshadowed light");
    Color ma = light, mb = light;
    expectSameBits(a.getLightMult(ma), b.getLightMult(mb), "getLightMult");
    expectSameBits(ma, mb, "getLightMult's light");
    ma = mb = lightU;
    expectSameBits(a.getDiffuseColor(ma), b.getDiffuseColor(mb), "getDiffuseColor");
    expectSameBits(ma, mb, "getDiffuseColor's light");
    expectSameBits(a.getTransparency(rc), b.getTransparency(rc), "getTransparency");
    const Color weight = colour(1.0f), throughput = colour(1.0f);
    ShadeResult ra, rb;
    Color wa, wb, ta, tb;
    for (int k = 0; k < 2; ++k) {
      rc.rayWeight = weight;
      rc.throughput = throughput;
      rc.result.color = Color(7.0f);
      (k ? b : a).traceForward(rc, run % 2);
      (k ? rb : ra) = rc.result;
      (k ? wb : wa) = rc.rayWeight;
      (k ? tb : ta) = rc.throughput;
    }
    expectSameBits(ra.color, rb.color, "traceForward's colour");
    expectSameBits(ra.transparency, rb.transparency, "traceForward's transparency");
    expectSameBits(ra.alpha, rb.alpha, "traceForward's alpha");
    expectSameBits(ra.alphaTransparency, rb.alphaTransparency, "traceForward's alpha transparency");
    expectSameBits(wa, wb, "the ray weight after traceForward");
    expectSameBits(ta, tb, "the throughput after traceForward");
    expectSameBits(one.weightSeen, two.weightSeen, "the ray weight the layer saw");
    expectSameBits(one.throughputSeen, two.throughputSeen, "the throughput the layer saw");
    expectSameBits(wa, weight, "the ray weight is put back");
    if (HasFailure()) {
      ADD_FAILURE() << "run " << run;
      return;
    }
  }
}

namespace {

// A Lambert-like sampler that answers only the side it was made for and
// works with the context it is handed: eval reflects k x cos against rc.N,
// and every call notes the context's normal and back-side flag.
class SideStub : public BRDFSampler, public BSDFSampler {
 public:
  SideStub(LumoContext &rc, float k) : k(k), madeBack(rc.backSide), madeN(rc.N) {}
  float k;
  int madeBack;
  Vector madeN;
  int calls = 0, mismatched = 0;
  void note(const LumoContext &rc) {
    ++calls;
    if (rc.backSide != madeBack || !(rc.N == madeN)) ++mismatched;
  }
  Color getDiffuseColor(Color &m) override { return m * k; }
  Color getLightMult(Color &m) override { return m * k; }
  Color eval(LumoContext &rc, const Vector &dir, Color &l, Color &lu, float, int) override {
    note(rc);
    const float c = dot(rc.N, dir) > 0.0f ? dot(rc.N, dir) : 0.0f;
    Color out = l * (k * c);
    l = lu = Color(0.0f);
    return out;
  }
  void traceForward(LumoContext &rc, int) override {
    note(rc);
    rc.result.color = Color(k);
  }
  Color getTransparency(LumoContext &rc) override {
    note(rc);
    return Color(0.0f);
  }
  Vector getDiffuseNormal(LumoContext &rc) override {
    note(rc);
    return rc.N;
  }
  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    note(rc);
    return nullptr;
  }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0; }
  Color getSelfIllumination(LumoContext &rc) override {
    note(rc);
    return Color(0.0f);
  }
  BRDFSampler *getBRDF(BSDFSide side) override { return int(side) == madeBack ? this : nullptr; }
};

}  // namespace

TEST(LayeredBSDF, ALayerMadeOnTheOtherSideSeesTheContextItWasMadeOn) {
  Ctx c;
  LumoContext &rc = *c.rc;
  rc.N = rc.hit.normal = rc.hit.faceNormal = Vector(0, 0, 1);
  rc.backSide = 0;
  rc.secondSide = 0;
  // Hit side on top, half transparent; under it a layer made on the turned
  // context (as a two-sided material makes the far side's sampler).
  SideStub top(rc, 0.8f);
  flipContextSide(rc);
  EXPECT_EQ(rc.backSide, 1);
  EXPECT_EQ(rc.secondSide, 1);
  EXPECT_EQ(rc.N.z, -1.0f);
  SideStub far(rc, 0.6f);
  flipContextSide(rc);
  LayeredBSDF l;
  l.setNumBSDFs(rc, 2, 0);
  l.setBSDF(0, &top, Color(0.5f), 0);
  l.setBSDF(1, &far, Color(0.0f), LayeredBSDF::LAYER_OTHER_SIDE);
  // The far layer answers for the front of the stack through its own back.
  ASSERT_EQ(l.getBRDF(BSDF_SIDE_FRONT), &l);
  EXPECT_EQ(l.getNumSubBRDFs(), 2);
  // Light from the front: the top layer's share; from behind: what passes
  // the top layer reaches the far layer, whose normal faces that light.
  Color light(1.0f), lightU(1.0f);
  expectColor(l.eval(rc, Vector(0, 0, 1), light, lightU, 1.0f, 3), 0.4f, 0.4f, 0.4f);
  light = lightU = Color(1.0f);
  expectColor(l.eval(rc, Vector(0, 0, -1), light, lightU, 1.0f, 3), 0.3f, 0.3f, 0.3f);
  l.traceBSDFForward(rc, 1);
  expectColor(rc.result.color, 0.7f, 0.7f, 0.7f);
  expectColor(l.getTransparency(rc), 0, 0, 0);
  EXPECT_EQ(l.getDiffuseNormal(rc).z, 1.0f);
  int id = 0;
  EXPECT_EQ(l.getNewContext(rc, id, 1), nullptr);
  l.getSelfIllumination(rc);
  EXPECT_GT(top.calls, 5);
  EXPECT_GT(far.calls, 5);
  EXPECT_EQ(top.mismatched, 0);
  EXPECT_EQ(far.mismatched, 0);
  // The context leaves as it came.
  EXPECT_EQ(rc.backSide, 0);
  EXPECT_EQ(rc.secondSide, 0);
  EXPECT_EQ(rc.N.z, 1.0f);
  // Without the flag the far layer has no BRDF for the front: it lets all through.
  l.setBSDF(1, &far, Color(0.0f), 0);
  ASSERT_EQ(l.getBRDF(BSDF_SIDE_FRONT), &l);
  EXPECT_EQ(l.getNumSubBRDFs(), 1);
  // A new stack forgets the flags.
  l.setNumBSDFs(rc, 1, 0);
  l.setBSDF(0, &top, Color(0.0f), 0);
  EXPECT_EQ(l.getBRDF(BSDF_SIDE_FRONT), &l);
}

namespace {

class StubBSDF : public BSDFShadeable {
 public:
  Stub sampler{0.0f, Color(0.25f, 1.5f, 0.0f)};
  int taken = 0, returned = 0;
  BSDFSampler *newBSDF(LumoContext &, int) override {
    ++taken;
    return &sampler;
  }
  void deleteBSDF(LumoContext &, BSDFSampler *s) override {
    EXPECT_EQ(s, &sampler);
    ++returned;
  }
};

}  // namespace

TEST(BSDFShading, ShadowResultAndStandardShadingReturnTheSampler) {
  Ctx c;
  LumoContext &rc = *c.rc;
  StubBSDF shadeable;
  EXPECT_EQ(shadeable.getInterface(EXT_BSDF), static_cast<BSDFInterface *>(&shadeable));
  EXPECT_EQ(shadeable.getInterface(EXT_BSDF | (uint64_t(1) << 32)), nullptr);
  rc.rayFlags = RAYFLAG_SHADOW;
  rc.result.setOpaqueBlack();
  shadeable.shade(rc);
  expectColor(rc.result.color, 0, 0, 0);
  expectColor(rc.result.transparency, 0.25f, 1.5f, 0.0f);
  expectColor(rc.result.alpha, 0.75f, 0.0f, 1.0f);
  expectColor(rc.result.alphaTransparency, 0.25f, 1.5f, 0.0f);
  // Any other ray: light (none here) plus what the sampler traces.
  rc.rayFlags = RAYFLAG_COLOR;
  shadeable.sampler.traced = Color(0.5f);
  shadeable.shade(rc);
  expectColor(rc.result.color, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(shadeable.taken, 2);
  EXPECT_EQ(shadeable.returned, 2);
}

TEST(BSDFShading, MisWeightFollowsThePowerHeuristic) {
  EXPECT_FLOAT_EQ(misWeight(2.0f, 2.0f), 0.5f);
  EXPECT_FLOAT_EQ(misWeight(3.0f, 1.0f), 0.9f);
  EXPECT_FLOAT_EQ(misWeight(DENSITY_CERTAIN, 2.0f), 1.0f);
  EXPECT_NEAR(misWeight(2.0f, DENSITY_CERTAIN), 0.0f, 1e-30f);
  EXPECT_FLOAT_EQ(misWeight(DENSITY_CERTAIN, DENSITY_CERTAIN), 0.5f);
  EXPECT_FLOAT_EQ(misWeight(0.0f, 0.0f), 0.0f);
}

namespace {

class Channels : public RenderChannelSet {
 public:
  int lastAlias = 0;
  Color last;
  void setValue(int alias, const void *value) override {
    lastAlias = alias;
    last = *static_cast<const Color *>(value);
  }
};

}  // namespace

TEST(LightBSDF, EmissionSidesAndTransparency) {
  Ctx c;
  LumoContext &rc = *c.rc;
  LightBSDF s;
  s.init(rc, Color(2.0f), Color(0.25f), 0);
  expectColor(s.emission, 1.5f, 1.5f, 1.5f);
  Channels ch;
  rc.result.channels = &ch;
  s.traceForward(rc, 1);
  expectColor(rc.result.color, 1.5f, 1.5f, 1.5f);
  EXPECT_EQ(ch.lastAlias, RENDER_ELEMENT_SELF_ILLUMINATION);
  expectColor(rc.result.alpha, 0.75f, 0.75f, 0.75f);
  // The light passes in eval; a ray flagged 0x1000000 sees the layer opaque.
  Color l(1.0f), lu(1.0f);
  expectColor(s.eval(rc, Vector(0, 0, 1), l, lu, 1.0f, 3), 0, 0, 0);
  expectColor(l, 0.25f, 0.25f, 0.25f);
  rc.rayFlags = 0x1000000;
  expectColor(s.getTransparency(rc), 0, 0, 0);
  rc.rayFlags = 0;
  // One-sided: a back-side hit shows black and has no BRDF for the back.
  rc.backSide = 1;
  s.init(rc, Color(2.0f), Color(0.0f), 0);
  s.traceForward(rc, 1);
  expectColor(rc.result.color, 0, 0, 0);
  expectColor(s.getSelfIllumination(rc), 2, 2, 2);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_BACK), nullptr);
  s.init(rc, Color(2.0f), Color(0.0f), 1);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_BACK), &s);
  EXPECT_EQ(s.getBRDF(BSDF_SIDE_FRONT), nullptr);
  rc.backSide = 0;
  rc.result.channels = nullptr;
}
