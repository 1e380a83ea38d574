// Bump and normal maps (the bump BRDF and the bumped material) and the
// round-edges material, traced and rendered through the real core. Lit
// values are checked against the normal of the analytic surface: a diffuse
// surface under a direct light shows K cos(n, L), with K measured on the
// same surface unbumped.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/channels.h"
#include "lumo/shade.h"
#include "lumo/shadedata.h"
#include "materials/bump.h"
#include "materialscene.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// A float texture of height a x (world x) plus b.
class RampTexture : public LumoPlugin, public TextureFloatInterface {
 public:
  RampTexture(float a_, float b_ = 0.0f) : LumoPlugin(nullptr), a(a_), b(b_) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // The static_cast moves the pointer to the TextureFloatInterface part of the object. With two
    // base classes that part need not lie at the object's own address, and callers cast the
    // returned pointer straight to the interface they asked for.
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  float getTexFloat(LumoContext &rc) override { return a * rc.P.x + b; }
  // The ramp has no limits in x, so the bounds are a huge range instead of real extremes. Either
  // pointer may be null when the caller wants just one bound.
  void getTexFloatBounds(float *lo, float *hi) override {
    if (lo) *lo = -1e30f;
    if (hi) *hi = 1e30f;
  }
  float a, b;
};

// A normal-map colour texture encoding the unit vector n as (n + 1) / 2.
class NormalTexture : public LumoPlugin, public TextureInterface {
 public:
  explicit NormalTexture(const Vector &n) : LumoPlugin(nullptr) { set(n); }
  // Encodes n exactly as given, without normalizing: (0, 0, 1) becomes (0.5, 0.5, 1), a zero
  // vector becomes mid grey, and (0, 0, 0.5) becomes (0.5, 0.5, 0.75). Tests use the short vectors
  // to imitate filtered or empty texels.
  void set(const Vector &n) { c = AColor(Color((n.x + 1) / 2, (n.y + 1) / 2, (n.z + 1) / 2), 1.0f); }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &) override { return c; }
  // One colour covers the whole texture, so the lower and upper bounds are both c. A null pointer
  // skips that bound.
  void getTexColorBounds(AColor *lo, AColor *hi) override {
    if (lo) *lo = c;
    if (hi) *hi = c;
  }
  AColor c;
};

// A shade instance whose object space is world space rotated by R (object
// to world).
class RotatedInstance : public LumoShadeInstance, public ObjectShadeInstance {
 public:
  explicit RotatedInstance(const Matrix &r) : R(r) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
    return LumoShadeInstance::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoShadeInstance *>(this); }
  Vector getObjectPoint(LumoContext &rc) override { return R.inverse() * rc.P; }
  // The inverse is used instead of the transpose, because R may also hold a scale: one test
  // multiplies in 2.5, for which the transpose would give a wrong length. R has no translation, so
  // points and vectors convert alike.
  Vector worldToObjectVector(LumoContext &, const Vector &v) override { return R.inverse() * v; }
  Vector worldToObjectPoint(LumoContext &, const Vector &p) override { return R.inverse() * p; }
  Vector objectToWorldVector(LumoContext &, const Vector &v) override { return R * v; }
  Vector objectToWorldPoint(LumoContext &, const Vector &p) override { return R * p; }
  Matrix R;
};

// Shade data standing in for a geometry that rounds its edges: it answers
// a fixed rounded normal (turned towards the ray on a back-side hit, as the
// interface has it; and keeps the radius asked for) and passes every other
// question to the hit's own shade data.
class RoundedShadeData : public LumoShadeData, public ChamferedEdgesInterface {
 public:
  // Keeps the inner pointer without owning it, so the wrapped shade data has to outlive this
  // object, as does this object the context it is put into.
  RoundedShadeData(PluginBase *inner_, const Vector &n) : inner(inner_), rounded(n) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_CHAMFERED_EDGES)) return static_cast<ChamferedEdgesInterface *>(this);
    // Questions about anything but chamfered edges go to the wrapped data, so the rest of the
    // shading sees the real hit. With no inner data the answer is null, meaning not supported.
    return inner ? inner->getInterface(id) : nullptr;
  }
  PluginBase *getPlugin() override { return static_cast<LumoShadeData *>(this); }
  Vector getRoundedNormal(LumoContext &rc, float radius) override {
    // Kept so that a test can see which radius reached the geometry; it stays at -1 until the
    // first call.
    lastRadius = radius;
    return rc.backSide ? -rounded : rounded;
  }
  PluginBase *inner;
  Vector rounded;
  float lastRadius = -1.0f;
};

// The three vectors are the columns, the images of the axes: x goes to (c, s, 0), so a quarter
// turn takes x to y. A product such as rotationZ(a) * rotationX(b) turns about x first.
Matrix rotationZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return Matrix(Vector(c, s, 0), Vector(-s, c, 0), Vector(0, 0, 1));
}
Matrix rotationX(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return Matrix(Vector(1, 0, 0), Vector(0, c, s), Vector(0, -s, c));
}

// Compares with an absolute tolerance per component, so a failure names the component that is off.
// It uses EXPECT, so the test goes on and still gives its samplers and contexts back.
void expectVector(const Vector &got, const Vector &want, double tol, const std::string &what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

// The context state bump code may change and must put back.
struct SurfaceState {
  // Copies taken by value at construction, not references, so later changes to the context do not
  // reach them. The side flag backSide is not among them; a test that flips it has to put it back
  // itself.
  Vector N, P, point, normal, faceNormal;
  int secondSide;
  explicit SurfaceState(const LumoContext &rc)
      : N(rc.N),
        P(rc.P),
        point(rc.hit.point),
        normal(rc.hit.normal),
        faceNormal(rc.hit.faceNormal),
        secondSide(rc.secondSide) {}
  void expectSame(const LumoContext &rc, const std::string &what) const {
    // Compared with == and no tolerance: a point that is moved and then moved back by subtraction
    // may differ in its last bit, whereas one restored from a saved copy matches.
    EXPECT_EQ(rc.N, N) << what;
    EXPECT_EQ(rc.P, P) << what;
    EXPECT_EQ(rc.hit.point, point) << what;
    EXPECT_EQ(rc.hit.normal, normal) << what;
    EXPECT_EQ(rc.hit.faceNormal, faceNormal) << what;
    EXPECT_EQ(rc.secondSide, secondSide) << what;
  }
};

// Fixture for the tests below. They either trace whole rays through a TestRender, or take one hit
// context from it and ask the BSDF or material directly, which gives access to the sampler and the
// state of the context.
class Bump : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries(
        {"BRDFDiffuse", "MtlSingleBRDF", "MtlLayeredBRDF", "BRDFBump", "MtlBump", "MtlRoundEdges", "LightDirect"});
  }
  // Makes a bump BRDF over base. The tests use map_type 0 for height bumps, 1 for tangent-space, 2
  // for object-space, 3 for camera-space and 4 for world-space normal maps. Without a texture set
  // afterwards it passes the base through.
  LumoPluginInterface *bumpBRDF(LumoPluginInterface *base, int mapType = 0) {
    LumoPluginInterface *b = kit.create("BRDFBump");
    kit.setPlugin(b, "base_brdf", base);
    kit.setInt(b, "map_type", mapType);
    return b;
  }
  // Gives null when the plug-in has no BSDF part; the callers use the result unchecked, so pass in
  // plug-ins known to have one.
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
  static MaterialInterface *materialOf(LumoPluginInterface *p) {
    return static_cast<MaterialInterface *>(Kit::pluginOf(p)->getInterface(EXT_MATERIAL));
  }
  // The diffuse normal the BSDF's sampler shows at the context (and gives
  // the sampler back).
  static Vector samplerNormal(LumoContext &rc, BSDFInterface *bsdf) {
    BSDFSampler *s = bsdf->newBSDF(rc, 0);
    // A zero vector stands for no sampler. It is not unit length, so the comparison with a normal
    // fails in the test instead of crashing here.
    if (!s) return Vector(0, 0, 0);
    BRDFSampler *brdf = getHitBRDF(rc, s);
    // The normal is copied out before deleteBSDF, because the sampler belongs to its maker's pool
    // again after that call.
    const Vector n = brdf ? brdf->getDiffuseNormal(rc) : Vector(0, 0, 0);
    bsdf->deleteBSDF(rc, s);
    return n;
  }
  // About (0.440, 0.176, 0.880), so the flat plane with normal (0, 0, 1) shows 0.880 K. Its x and
  // y differ, which lets a normal tilted along the wrong axis show up as a different brightness.
  const Vector L = normalize(Vector(0.5f, 0.2f, 1.0f));
  const Vector eye{0.3f, -2.0f, 3.0f};
};

}  // namespace

// ---------------------------------------------------------------------------
// Height bumps

TEST_F(Bump, HeightBumpLightsTheNormalOfTheDisplacedSurface) {
  // h = a x on the plane z = 0, amount m: the displaced surface z = m a x
  // has the normal (-m a, 0, 1).
  const float m = 0.5f, rho = 0.8f;
  const Vector p(0.2f, 0.1f, 0.0f);
  // With a = 1.5 the slope m a is 0.75 and the normal (-0.6, 0, 0.8), so dot(n, L) is 0.440, half
  // the unbumped 0.880. The negative slope tilts towards the light instead and gives about 0.984.
  // A flipped sign or a missing amount would miss both.
  for (float a : {0.4f, 1.5f, -0.9f}) {
    SCOPED_TRACE(a);
    kit.manager.deleteAllPlugins();
    // The constant 0.3 raises the height everywhere but adds no slope, so it must not change the
    // lit value.
    RampTexture ramp(a, 0.3f);
    LumoPluginInterface *flat = diffuseBRDF(Color(rho));
    LumoPluginInterface *bumped = bumpBRDF(diffuseBRDF(Color(rho)));
    kit.setPlugin(bumped, "bump_tex_float", &ramp);
    kit.setFloat(bumped, "bump_tex_mult", m);
    LumoPluginInterface *mtl = single(flat);
    plane(mtl);
    directLight(L, 3.0f);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    const double unbumped = r.trace(eye, p - eye).color.r;
    r.end();
    // Swapping the BRDF on the same material between two renders keeps plane, light and ray
    // identical, so the normal is the one thing that differs from the unbumped value. The swap
    // comes after end and before the next begin, which sets the scene up anew.
    kit.setPlugin(mtl, "brdf", bumped);
    ASSERT_EQ(r.begin(), 1);
    const double got = r.trace(eye, p - eye).color.r;
    r.end();
    // The flat normal is (0, 0, 1), so the unbumped colour is K L.z and dividing by L.z leaves K,
    // the albedo and light strength in one measured number.
    const double K = unbumped / double(L.z);
    const Vector n = normalize(Vector(-m * a, 0, 1));
    const double want = K * std::max(0.0, double(dot(n, L)));
    // Guards against a black scene, where expected and traced value would both be zero and agree.
    ASSERT_GT(K, 0.01);
    EXPECT_NEAR(got, want, 0.01 * want);
  }
}

// Pointer identity is the test here: a bypassed bump has to return the very sampler the base
// would, while a working one returns a wrapper of its own. In both cases the base's sampler must
// be back in its pool afterwards.
TEST_F(Bump, AmountZeroOrNegativeHandsOutTheBasesOwnSamplerAndNoTextureBypassesToo) {
  RampTexture ramp(1.0f);
  LumoPluginInterface *base = diffuseBRDF(Color(0.5f));
  struct Case {
    const char *what;
    float amount;
    bool texture;
    bool nonTexture;  // bump_tex names a plug-in that is no texture
    bool wrapped;
  };
  const std::vector<Case> cases = {{"amount 1", 1.0f, true, false, true},
                                   {"amount 0", 0.0f, true, false, false},
                                   {"amount -1", -1.0f, true, false, false},
                                   {"no texture", 1.0f, false, false, false},
                                   {"bump_tex without a texture part clears both", 1.0f, true, true, false}};
  std::vector<LumoPluginInterface *> bumps;
  for (const Case &c : cases) {
    LumoPluginInterface *b = bumpBRDF(base);
    kit.setFloat(b, "bump_tex_mult", c.amount);
    if (c.texture) kit.setPlugin(b, "bump_tex_float", &ramp);
    // The diffuse BRDF serves as the plug-in without a texture part. It is set after the valid
    // float texture, and the case expects it to leave no texture at all, so the bump is bypassed.
    if (c.nonTexture) kit.setPlugin(b, "bump_tex", base);
    bumps.push_back(b);
  }
  plane(single(base));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  const SurfaceState before(*rc);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The base's pool hands out the sampler it was given back last.
    BSDFSampler *own = bsdfOf(base)->newBSDF(*rc, 0);
    // Given back at once, so that the pool's next sampler is this one and the bump's request
    // below, if passed through, must return the same address.
    bsdfOf(base)->deleteBSDF(*rc, own);
    BSDFSampler *s = bsdfOf(bumps[i])->newBSDF(*rc, 0);
    ASSERT_NE(s, nullptr);
    // For a wrapped case the bump's sampler is a different object, which holds the base's own
    // inside it; for the others it is own itself.
    EXPECT_EQ(s == own, !cases[i].wrapped);
    bsdfOf(bumps[i])->deleteBSDF(*rc, s);
    // Back in the base's pool either way.
    BSDFSampler *again = bsdfOf(base)->newBSDF(*rc, 0);
    // If deleteBSDF on the bump had kept the base's sampler, the pool would have to hand out
    // another one here and the addresses would differ.
    EXPECT_EQ(again, own);
    bsdfOf(base)->deleteBSDF(*rc, again);
    before.expectSame(*rc, "after newBSDF and deleteBSDF");
  }
  rc->releaseContext();
  r.end();
}

// A base sampler that records what the context looked like when it traced.
struct ProbeSampler : BRDFSampler, BSDFSampler {
  // Filled by traceForward. They hold the context as the base sees it while the wrapper is
  // tracing, which cannot be read afterwards because the wrapper has put the context back.
  Vector seenN, seenP, seenPoint;
  Color getDiffuseColor(Color &) override { return Color(0.0f); }
  Color getLightMult(Color &) override { return Color(0.0f); }
  Color eval(LumoContext &, const Vector &, Color &, Color &, float, int) override { return Color(0.0f); }
  void traceForward(LumoContext &rc, int) override {
    seenN = rc.N;
    seenP = rc.P;
    seenPoint = rc.hit.point;
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
  // Returns itself for either side, so the wrapper finds the probe whichever side it asks for.
  BRDFSampler *getBRDF(BSDFSide) override { return this; }
};

TEST_F(Bump, BumpShadowsOffsetThePointBackAlongTheRayWhileTheBaseTraces) {
  RampTexture ramp(0.0f, 0.25f);  // a constant height: no tilt, an offset of m h
  LumoPluginInterface *b = bumpBRDF(diffuseBRDF(Color(0.5f)));
  kit.setPlugin(b, "bump_tex_float", &ramp);
  kit.setFloat(b, "bump_tex_mult", 2.0f);
  kit.setBool(b, "bump_shadows", true);
  plane(single(diffuseBRDF(Color(0.5f))));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  const SurfaceState before(*rc);
  BSDFSampler *s = bsdfOf(b)->newBSDF(*rc, 0);
  ASSERT_NE(s, nullptr);
  before.expectSame(*rc, "after newBSDF");
  // The cast holds because the amount is positive and a texture is set, so newBSDF gives the
  // wrapper. A bypassed bump would return the base's sampler, which is another type.
  auto *bump = static_cast<BumpBRDFSampler *>(s);
  // The amount 2 times the height 0.25 gives 0.5, and unitDir points away from the eye, so the
  // minus sign moves the point back towards the viewer.
  expectVector(bump->offset, rc->unitDir * -0.5f, 1e-6, "offset m h against the ray");
  EXPECT_EQ(bump->normalMap, 0);

  // The same sampler around a probe: the probe traces at the moved point,
  // which moves the other way when the side changed since creation.
  ProbeSampler probe;
  BumpBRDFSampler wrapper;
  // Building the wrapper by hand, with just an offset and a base, separates its tracing from
  // newBSDF and lets the probe stand where the diffuse sampler would be.
  wrapper.offset = bump->offset;
  wrapper.baseBSDF = &probe;
  ASSERT_EQ(wrapper.getBRDF(BSDF_SIDE_FRONT), &wrapper);
  wrapper.traceForward(*rc, 1);
  expectVector(probe.seenP, before.P + bump->offset, 1e-6, "front");
  expectVector(probe.seenPoint, before.point + bump->offset, 1e-6, "front hit point");
  before.expectSame(*rc, "after traceForward");
  // Flips the side without moving the hit, as when a sampler made on one side is traced from the
  // other. The offset then has to be subtracted: the probe sees P - offset.
  rc->backSide = 1;
  wrapper.traceForward(*rc, 1);
  expectVector(probe.seenP, before.P - bump->offset, 1e-6, "traced from the other side");
  // Put back before the sampler is returned, so that the real sampler is deleted on the side it
  // was created for.
  rc->backSide = 0;
  bsdfOf(b)->deleteBSDF(*rc, s);
  before.expectSame(*rc, "after deleteBSDF");
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Normal maps

TEST_F(Bump, TangentSpaceNormalMapsTurnThroughTheUVWFrame) {
  // u along world y, v along -x, w along z: the tangent normal (s, 0, c)
  // is (0, s, c) in the world.
  FixedUVWGen frame;
  // The vectors are columns, so the world point (0, 1, 0) maps to uvw (1, 0, 0) and (-1, 0, 0)
  // maps to (0, 1, 0). A frame turned against the world is needed here; with an identity one,
  // skipping the conversion would go unnoticed.
  frame.map = Matrix(Vector(0, -1, 0), Vector(1, 0, 0), Vector(0, 0, 1));
  const float angle = 0.6f;
  NormalTexture flat(Vector(0, 0, 1)), tilted(Vector(std::sin(angle), 0, std::cos(angle)));
  LumoPluginInterface *flatMap = bumpBRDF(diffuseBRDF(Color(0.7f)), 1);
  kit.setPlugin(flatMap, "bump_tex_color", &flat);
  kit.setParam(flatMap, new DefPluginParam("normal_uvwgen", &frame));
  LumoPluginInterface *tiltedMap = bumpBRDF(diffuseBRDF(Color(0.7f)), 1);
  kit.setPlugin(tiltedMap, "bump_tex_color", &tilted);
  kit.setParam(tiltedMap, new DefPluginParam("normal_uvwgen", &frame));
  LumoPluginInterface *mtl = single(diffuseBRDF(Color(0.7f)));
  plane(mtl);
  directLight(L, 2.0f);
  const Vector p(-0.1f, 0.3f, 0.0f);
  double seen[3];
  // The null entry leaves the material's own diffuse BRDF in place, and seen[0] from that pass is
  // the reference for the other two.
  LumoPluginInterface *brdfs[3] = {nullptr, flatMap, tiltedMap};
  for (int k = 0; k < 3; ++k) {
    if (brdfs[k]) kit.setPlugin(mtl, "brdf", brdfs[k]);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    seen[k] = r.trace(eye, p - eye).color.g;
    if (k == 2) {
      LumoContext *rc = r.hitContext(eye, p - eye);
      // Reads the normal itself as well as the lit colour, since many normals share one value of
      // dot(n, L).
      expectVector(samplerNormal(*rc, bsdfOf(tiltedMap)), Vector(0, std::sin(angle), std::cos(angle)), 1e-5,
                   "tilted normal");
      rc->releaseContext();
    }
    r.end();
  }
  EXPECT_NEAR(seen[1], seen[0], 1e-6) << "(0.5, 0.5, 1) changes nothing";
  const double K = seen[0] / double(L.z);
  // The expected normal is about (0, 0.565, 0.825), giving 0.826 K. Had the tangent normal been
  // taken as a world one, (0.565, 0, 0.825), the result would be 0.975 K, far outside the one per
  // cent allowed.
  const double want = K * dot(Vector(0, std::sin(angle), std::cos(angle)), L);
  EXPECT_NEAR(seen[2], want, 0.01 * want);
}

TEST_F(Bump, ObjectWorldAndCameraSpacesDecodeToTheSameWorldNormal) {
  const Vector world = normalize(Vector(0.3f, -0.4f, 0.8f));
  const Matrix objectToWorld = rotationZ(0.7f) * rotationX(-0.4f);
  RotatedInstance instance(objectToWorld);
  // Each map stores the same world normal written in its own space, so the three decodes must meet
  // again at one vector. The camera map holds a placeholder until the camera is known.
  NormalTexture objectMap(objectToWorld.inverse() * world), worldMap(world), cameraMap(Vector(0, 0, 1));
  LumoPluginInterface *base = diffuseBRDF(Color(0.5f));
  LumoPluginInterface *inObject = bumpBRDF(base, 2), *inWorld = bumpBRDF(base, 4), *inCamera = bumpBRDF(base, 3);
  kit.setPlugin(inObject, "bump_tex_color", &objectMap);
  kit.setPlugin(inWorld, "bump_tex_color", &worldMap);
  kit.setPlugin(inCamera, "bump_tex_color", &cameraMap);
  plane(single(base));
  TestRender r(kit);
  r.lookAt(Vector(1, -4, 2), Vector(0, 0, 0));
  // Comes after lookAt, which sets the camera transform, and before begin. The bump BRDF refers to
  // the texture object, so changing its colour here needs no second setPlugin.
  cameraMap.set(r.fd.camTransform.m.inverse() * world);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  // Replaces the plane's own instance on this hit, so that object space differs from world space
  // and an object map read as a world one would fail.
  rc->hit.shadeInstance = &instance;
  const SurfaceState before(*rc);
  expectVector(samplerNormal(*rc, bsdfOf(inObject)), world, 1e-5, "object space");
  expectVector(samplerNormal(*rc, bsdfOf(inWorld)), world, 1e-5, "world space");
  expectVector(samplerNormal(*rc, bsdfOf(inCamera)), world, 1e-5, "camera space");
  before.expectSame(*rc, "context");
  rc->releaseContext();
  r.end();
}

TEST_F(Bump, ShortenedOrScaledNormalsComeOutUnitLength) {
  // A filtered texel decodes shorter than 1, and an object scale stretches
  // the normal: the shading normal is their direction, unit length.
  const Vector world = normalize(Vector(0.3f, -0.4f, 0.8f));
  // The scale is the same on all axes, so it changes the length of a normal but not its direction,
  // and transforming by the matrix itself is enough.
  const Matrix objectToWorld = rotationZ(0.7f) * Matrix(Vector(2.5f, 0, 0), Vector(0, 2.5f, 0), Vector(0, 0, 2.5f));
  RotatedInstance instance(objectToWorld);
  // The object map holds a unit vector, which the 2.5 scale stretches to length 2.5 in the world;
  // the world map decodes to length 0.6. Used as they are, they would make a diffuse surface 2.5
  // times too bright or 0.6 times as bright.
  NormalTexture shortWorld(world * 0.6f), objectMap(normalize(objectToWorld.inverse() * world)),
      shortCamera(Vector(0, 0, 0.5f));
  LumoPluginInterface *base = diffuseBRDF(Color(0.5f));
  LumoPluginInterface *inWorld = bumpBRDF(base, 4), *inObject = bumpBRDF(base, 2), *inCamera = bumpBRDF(base, 3);
  kit.setPlugin(inWorld, "bump_tex_color", &shortWorld);
  kit.setPlugin(inObject, "bump_tex_color", &objectMap);
  kit.setPlugin(inCamera, "bump_tex_color", &shortCamera);
  plane(single(base));
  TestRender r(kit);
  r.lookAt(Vector(1, -4, 2), Vector(0, 0, 0));
  // The short camera texel (0, 0, 0.5) points along the camera's z axis, so its unit world normal
  // is that axis turned by the camera transform.
  const Vector cameraWorld = normalize(r.fd.camTransform.m * Vector(0, 0, 1));
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  rc->hit.shadeInstance = &instance;
  expectVector(samplerNormal(*rc, bsdfOf(inWorld)), world, 1e-5, "shortened world-space texel");
  expectVector(samplerNormal(*rc, bsdfOf(inObject)), world, 1e-5, "scaled object space");
  expectVector(samplerNormal(*rc, bsdfOf(inCamera)), cameraWorld, 1e-5, "shortened camera-space texel");
  rc->releaseContext();
  r.end();
}

TEST_F(Bump, NormalMapsThatCannotDecodeLeaveTheNormalAlone) {
  RampTexture ramp(1.0f);
  NormalTexture grey(Vector(0, 0, 0));  // (0.5, 0.5, 0.5): a zero normal
  NormalTexture tilted(normalize(Vector(1, 0, 1)));
  LumoPluginInterface *base = diffuseBRDF(Color(0.5f));
  struct Case {
    const char *what;
    LumoPluginInterface *bump;
    bool dropInstance;
  };
  // A normal map needs a colour to decode, and the float texture has none, so map type 1 is left
  // with nothing to read.
  LumoPluginInterface *floatOnly = bumpBRDF(base, 1);
  kit.setPlugin(floatOnly, "bump_tex_float", &ramp);
  LumoPluginInterface *zero = bumpBRDF(base, 4);
  kit.setPlugin(zero, "bump_tex_color", &grey);
  LumoPluginInterface *objectSpace = bumpBRDF(base, 2);
  kit.setPlugin(objectSpace, "bump_tex_color", &tilted);
  const std::vector<Case> cases = {{"float texture only", floatOnly, false},
                                   {"zero normal", zero, false},
                                   {"object space without a shade instance", objectSpace, true}};
  plane(single(base));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh context per case, because the object-space case clears the shade instance and that
    // change must not reach other cases.
    LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
    if (c.dropInstance) rc->hit.shadeInstance = nullptr;
    const SurfaceState before(*rc);
    BSDFSampler *own = bsdfOf(base)->newBSDF(*rc, 0);
    bsdfOf(base)->deleteBSDF(*rc, own);
    BSDFSampler *s = bsdfOf(c.bump)->newBSDF(*rc, 0);
    // The same address as the base's sampler shows that no wrapper was made, which is stronger
    // than a normal that happens to be unchanged.
    EXPECT_EQ(s, own) << "the base's own sampler";
    expectVector(getHitBRDF(*rc, s)->getDiffuseNormal(*rc), Vector(0, 0, 1), 1e-6, "normal");
    bsdfOf(c.bump)->deleteBSDF(*rc, s);
    EXPECT_EQ(bsdfOf(base)->newBSDF(*rc, 0), own) << "given back to the base";
    // If the check above held, own is the sampler just taken, so giving own back returns it and
    // leaves the pool as it was for the next case.
    bsdfOf(base)->deleteBSDF(*rc, own);
    before.expectSame(*rc, "context");
    rc->releaseContext();
  }
  // The object-space map decodes on a hit that has object space.
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  // The counterpart to the last case: the same BRDF tilts the normal once the instance is there,
  // so the missing instance was the reason for the bypass. The plane's object axes match the
  // world's, so the map's normal comes out unchanged.
  expectVector(samplerNormal(*rc, bsdfOf(objectSpace)), normalize(Vector(1, 0, 1)), 1e-5, "with object space");
  rc->releaseContext();
  r.end();
}

TEST_F(Bump, BumpNormalChannelIsScreenSpace) {
  // Straight down on a plane bumped by a constant height (the normal
  // stays (0, 0, 1)): the middle pixels face the viewer.
  RampTexture constant(0.0f, 0.5f);
  LumoPluginInterface *b = bumpBRDF(diffuseBRDF(Color(0.5f)));
  kit.setPlugin(b, "bump_tex_float", &constant);
  plane(single(b));
  directLight(L, 1.0f);
  RenderTest::TestColorChannel channel(RENDER_ELEMENT_BUMP_NORMAL, "bump normal");
  TestRender r(kit);
  r.sd.append(&channel);
  r.setEnvironment(Color(0.0f));
  r.lookAt(Vector(0, 0, 5), Vector(0, 0, 0), Vector(0, 1, 0), 4.0f);
  const int W = 8, H = 8;
  ASSERT_EQ(r.render(W, H), 1);
  const std::vector<float> v = r.channel(2);
  ASSERT_EQ(v.size(), size_t(W * H * 4));
  // For 8 by 8 pixels these are rows and columns 3 and 4, the four around the image centre, where
  // the view direction is nearly opposite to the normal. Each pixel takes four floats, of which
  // the first three are the normal.
  for (int y = H / 2 - 1; y <= H / 2; ++y)
    for (int x = W / 2 - 1; x <= W / 2; ++x) {
      const size_t i = size_t(y * W + x) * 4;
      expectVector(Vector(v[i], v[i + 1], v[i + 2]), Vector(0, 0, 1), 0.01,
                   "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  // A normal tilted towards screen x shows in the first component.
  TestRender r2(kit);
  r2.lookAt(Vector(0, 0, 5), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
  ASSERT_EQ(r2.begin(W, H), 1);
  LumoContext *rc = r2.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  // The ray differentials are set by hand so the screen axes are known: screen x runs along world
  // x, and screen y along negative world y, as rows count downwards.
  rc->rayDiffs.dDdx = Vector(0.01f, 0, 0);
  rc->rayDiffs.dDdy = Vector(0, -0.01f, 0);
  // The world normal (0.707, 0, 0.707) is expected as (-0.707, 0, 0.707): the x component changes
  // sign in the channel, while a normal facing the viewer stays (0, 0, 1).
  const Vector tiltedValue = bumpNormalChannelValue(*rc, normalize(Vector(1, 0, 1)));
  expectVector(tiltedValue, normalize(Vector(-1, 0, 1)), 1e-5, "tilted");
  expectVector(bumpNormalChannelValue(*rc, Vector(0, 0, 1)), Vector(0, 0, 1), 1e-6, "facing");
  rc->releaseContext();
  r2.end();
}

// ---------------------------------------------------------------------------
// The bumped material

TEST_F(Bump, MtlBumpIsItsBaseWithoutTextureAndTheBumpBRDFOverDiffuseWithOne) {
  const Color rho(0.6f, 0.5f, 0.4f);
  RampTexture ramp(0.8f);
  const int W = 12, H = 12;
  // The image of the plane with `material` under a point light (the scene
  // is cleared first).
  using Maker = std::function<LumoPluginInterface *(RampTexture *)>;
  // Takes a function that builds the material, not a finished plug-in, because clearing the scene
  // deletes the plug-ins made earlier. The texture is a local of the test and is reused across the
  // images.
  auto image = [&](const Maker &make, RampTexture *tex) {
    kit.manager.deleteAllPlugins();
    plane(make(tex));
    pointLight(Vector(0.5f, -0.5f, 2.0f), 8.0f);
    TestRender r(kit);
    r.setEnvironment(Color(0.1f));
    r.lookAt(Vector(0, -3, 2), Vector(0, 0, 0));
    std::vector<Color> px;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a lambda
    // that returns the pixels.
    EXPECT_EQ(r.render(W, H), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) px.push_back(r.pixel(x, y));
    return px;
  };
  const Maker plain = [&](RampTexture *) { return single(diffuseBRDF(rho)); };
  const Maker bumpedMaterial = [&](RampTexture *tex) {
    LumoPluginInterface *m = kit.create("MtlBump");
    kit.setPlugin(m, "base_mtl", single(diffuseBRDF(rho)));
    if (tex) kit.setPlugin(m, "bump_tex_float", tex);
    return m;
  };
  const Maker bumpedBRDF = [&](RampTexture *tex) {
    LumoPluginInterface *b = bumpBRDF(diffuseBRDF(rho));
    kit.setPlugin(b, "bump_tex_float", tex);
    return single(b);
  };
  // Counts the differing channels and reports them once, instead of up to 432 separate failures
  // for a 12 by 12 image.
  auto expectSame = [&](const std::vector<Color> &a, const std::vector<Color> &b, double tol, const char *what) {
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int k = 0; k < 3; ++k)
        if (std::fabs(a[i][k] - b[i][k]) > tol) ++differing;
    EXPECT_EQ(differing, 0) << what;
  };
  const std::vector<Color> flat = image(plain, nullptr);
  // The tolerance is zero: without a texture the material has to follow the same path as its base,
  // down to the last bit.
  expectSame(flat, image(bumpedMaterial, nullptr), 0.0, "without a texture: the base");
  const std::vector<Color> viaMaterial = image(bumpedMaterial, &ramp);
  expectSame(image(bumpedBRDF, &ramp), viaMaterial, 1e-6, "the bump BRDF over the diffuse BRDF");
  // And the bump shows.
  double change = 0;
  // The mean change in red against the flat image. Without it the comparison above would also pass
  // if both variants ignored the texture.
  for (size_t i = 0; i < flat.size(); ++i) change += std::fabs(flat[i].r - viaMaterial[i].r);
  EXPECT_GT(change / double(flat.size()), 0.005);
}

TEST_F(Bump, MtlBumpWithoutBaseIsOpaqueBlackAndANegativeAmountLightsTheBaseUnbumped) {
  RampTexture ramp(1.0f);
  LumoPluginInterface *none = kit.create("MtlBump");
  kit.setPlugin(none, "bump_tex_float", &ramp);
  MaterialOnly bare;
  LumoPluginInterface *noBSDF = kit.create("MtlBump");
  kit.setPlugin(noBSDF, "base_mtl", &bare);
  kit.setPlugin(noBSDF, "bump_tex_float", &ramp);
  LumoPluginInterface *negative = kit.create("MtlBump");
  kit.setPlugin(negative, "base_mtl", single(diffuseBRDF(Color(0.5f))));
  kit.setPlugin(negative, "bump_tex_float", &ramp);
  kit.setFloat(negative, "bump_tex_mult", -1.0f);
  LumoPluginInterface *flat = single(diffuseBRDF(Color(0.5f)));
  plane(flat);
  directLight(L, 2.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.3f));
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  // Over a stale result: without a base, and with a base that has no BSDF.
  for (LumoPluginInterface *m : {none, noBSDF}) {
    // A result no correct shade would leave: bright and invisible. If shade returned early without
    // writing colour, alpha and transparency, the leftovers would show in the checks below.
    rc->result.setInvisible();
    rc->result.color = Color(5.0f);
    materialOf(m)->shade(*rc);
    EXPECT_EQ(rc->result.color, Color(0.0f));
    EXPECT_EQ(rc->result.alpha, Color(1.0f));
    EXPECT_EQ(rc->result.transparency, Color(0.0f));
    // Without a usable base there is nothing to sample, so newBSDF gives null and callers have to
    // expect that.
    EXPECT_EQ(bsdfOf(m)->newBSDF(*rc, 0), nullptr);
  }
  materialOf(negative)->shade(*rc);
  // Copied out, because the next shade call writes to the same result.
  const Color viaNegative = rc->result.color;
  materialOf(flat)->shade(*rc);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaNegative[i], rc->result.color[i], 1e-6);
  // Two black results would agree as well, so the base has to be visibly lit.
  EXPECT_GT(viaNegative.r, 0.01f);
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Round edges

TEST_F(Bump, RoundEdgesTiltTheNormalOntoTheRoundedOneOnBothRoads) {
  const Vector rounded = normalize(Vector(-0.5f, 0.3f, 1.0f));
  LumoPluginInterface *base = single(diffuseBRDF(Color(0.7f)));
  LumoPluginInterface *re = kit.create("MtlRoundEdges");
  kit.setPlugin(re, "base_mtl", base);
  kit.setFloat(re, "radius", 0.05f);
  LumoPluginInterface *plain = kit.create("MtlRoundEdges");  // no radius
  kit.setPlugin(plain, "base_mtl", base);
  LumoPluginInterface *tiny = kit.create("MtlRoundEdges");  // below the cut-off
  kit.setPlugin(tiny, "base_mtl", base);
  kit.setFloat(tiny, "radius", 1e-7f);
  // The plane carries the base itself. The round-edges materials are not in the scene's geometry
  // but are asked directly at one hit, so they share the point, light and ray.
  plane(base);
  directLight(L, 2.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  materialOf(base)->shade(*rc);
  const double K = rc->result.color.r / double(L.z);

  // Without the chamfered-edges interface: the base unchanged.
  const SurfaceState before(*rc);
  materialOf(re)->shade(*rc);
  // K L.z is the base's own red value again. The plane's shade data offers no rounded normal, so a
  // radius alone must change nothing.
  EXPECT_NEAR(rc->result.color.r, K * L.z, 1e-6);
  expectVector(samplerNormal(*rc, bsdfOf(re)), Vector(0, 0, 1), 1e-6, "no interface");
  before.expectSame(*rc, "without the interface");

  // Wraps the hit's shade data and is then put in its place on the context, which makes the plane
  // answer as a geometry with rounded edges.
  RoundedShadeData rounding(rc->hit.shadeData, rounded);
  rc->hit.shadeData = &rounding;
  materialOf(re)->shade(*rc);
  EXPECT_NEAR(rounding.lastRadius, 0.05f, 1e-7);
  // The rounded normal is about (-0.432, 0.259, 0.864), so dot(rounded, L) is 0.616 against 0.880
  // for the flat normal. The shade road and the sampler road are checked apart, as each can go
  // wrong alone.
  const double want = K * dot(rounded, L);
  EXPECT_NEAR(rc->result.color.r, want, 0.01 * want) << "shade";
  expectVector(samplerNormal(*rc, bsdfOf(re)), rounded, 1e-5, "sampler");
  // Without a radius, or below the cut-off: exactly the base, its own
  // samplers.
  for (LumoPluginInterface *m : {plain, tiny}) {
    // The rounded shade data is still installed here, so the unchanged colour comes from the
    // radius and not from a missing interface.
    materialOf(m)->shade(*rc);
    EXPECT_NEAR(rc->result.color.r, K * L.z, 1e-6);
    BSDFSampler *own = bsdfOf(base)->newBSDF(*rc, 0);
    bsdfOf(base)->deleteBSDF(*rc, own);
    BSDFSampler *s = bsdfOf(m)->newBSDF(*rc, 0);
    EXPECT_EQ(s, own);
    bsdfOf(m)->deleteBSDF(*rc, s);
  }
  before.expectSame(*rc, "with the interface");
  rc->releaseContext();

  // From below (a back-side hit) the sampler tilts onto the same normal.
  rc = r.hitContext(Vector(0.2f, 0.1f, -2.0f), Vector(0, 0, 1));
  // The ray starts below the plane and goes up, so it meets the back. The check comes first,
  // because the wrapped shade data picks its sign by this flag.
  ASSERT_EQ(rc->backSide, 1);
  RoundedShadeData below(rc->hit.shadeData, rounded);
  rc->hit.shadeData = &below;
  BSDFSampler *b = bsdfOf(re)->newBSDF(*rc, 0);
  ASSERT_NE(b, nullptr);
  const auto *bump = static_cast<BumpBRDFSampler *>(b);
  // On this side getRoundedNormal answers -rounded, yet bumpedNormal has to give +rounded. A
  // sampler that kept the turned normal as it came would fail with the opposite sign.
  expectVector(bump->bumpedNormal(*rc), rounded, 1e-5, "back side");
  bsdfOf(re)->deleteBSDF(*rc, b);
  rc->releaseContext();
  r.end();
}

TEST_F(Bump, RoundEdgesTakeOneBaseSamplerPerRay) {
  // The counting BRDF sits innermost, under the single-BRDF material, so it sees the requests that
  // reach the base however they are passed down.
  LumoPluginInterface *counting = kit.create("TestCountingBRDF");
  kit.setPlugin(counting, "brdf", diffuseBRDF(Color(0.7f)));
  LumoPluginInterface *re = kit.create("MtlRoundEdges");
  kit.setPlugin(re, "base_mtl", single(counting));
  kit.setFloat(re, "radius", 0.05f);
  plane(re);
  auto *counter = static_cast<TestCounterInterface *>(Kit::pluginOf(counting)->getInterface(EXT_TEST_COUNTER));
  ASSERT_NE(counter, nullptr);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  RoundedShadeData rounding(rc->hit.shadeData, normalize(Vector(0.3f, 0.2f, 1.0f)));
  rc->hit.shadeData = &rounding;
  // Starts the counts at zero right before the request, so that the numbers below belong to this
  // one sampler.
  counter->resetCounts();
  BSDFSampler *s = bsdfOf(re)->newBSDF(*rc, 0);
  ASSERT_NE(s, nullptr);
  // A count of 2 would mean the material took a second sampler, for instance one just to ask for
  // the normal, besides the one it wraps.
  EXPECT_EQ(counter->taken(), 1);
  bsdfOf(re)->deleteBSDF(*rc, s);
  EXPECT_EQ(counter->returned(), 1);
  rc->releaseContext();
  r.end();
}

TEST_F(Bump, RoundEdgesWithoutBaseIsOpaqueBlack) {
  LumoPluginInterface *re = kit.create("MtlRoundEdges");
  // A radius is set so the material cannot stop at the bypass for missing ones; the absent base
  // alone has to give the black result.
  kit.setFloat(re, "radius", 0.1f);
  plane(re);
  TestRender r(kit);
  r.setEnvironment(Color(0.5f));
  ASSERT_EQ(r.begin(), 1);
  // The environment is 0.5 grey, so a material that turned transparent instead of opaque would let
  // that colour into the result.
  const ShadeResult res = r.trace(eye, Vector(0, 0, 0) - eye);
  EXPECT_EQ(res.color, Color(0.0f));
  EXPECT_EQ(res.alpha, Color(1.0f));
  LumoContext *rc = r.hitContext(eye, Vector(0, 0, 0) - eye);
  EXPECT_EQ(bsdfOf(re)->newBSDF(*rc, 0), nullptr);
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Samplers go back to their makers

TEST_F(Bump, EverySamplerGoesBackToItsMakerAtEightThreads) {
  auto counted = [&](const Color &c) {
    LumoPluginInterface *k = kit.create("TestCountingBRDF");
    kit.setPlugin(k, "brdf", diffuseBRDF(c));
    return k;
  };
  // One counter for each wrapped material, so a sampler that is lost or given back twice can be
  // traced to the plug-in that handled it.
  std::vector<LumoPluginInterface *> counters = {counted(Color(0.7f)), counted(Color(0.4f)), counted(Color(0.6f)),
                                                 counted(Color(0.5f))};
  RampTexture ramp(0.7f);
  // A bump BRDF, a bumped material, a bypassed bumped material (amount 0)
  // and a rounded material, each asked for samplers by a layered material.
  LumoPluginInterface *brdf = bumpBRDF(counters[0]);
  kit.setPlugin(brdf, "bump_tex_float", &ramp);
  LumoPluginInterface *mb = kit.create("MtlBump");
  kit.setPlugin(mb, "base_mtl", single(counters[1]));
  kit.setPlugin(mb, "bump_tex_float", &ramp);
  LumoPluginInterface *bypass = kit.create("MtlBump");
  kit.setPlugin(bypass, "base_mtl", single(counters[2]));
  kit.setPlugin(bypass, "bump_tex_float", &ramp);
  // With amount 0 the material passes on the base's own sampler, so its deleteBSDF has to return
  // it to the base and not treat it as a wrapper.
  kit.setFloat(bypass, "bump_tex_mult", 0.0f);
  LumoPluginInterface *re = kit.create("MtlRoundEdges");
  kit.setPlugin(re, "base_mtl", single(counters[3]));
  kit.setFloat(re, "radius", 0.1f);
  auto layered = [&](LumoPluginInterface *a, LumoPluginInterface *b) {
    LumoPluginInterface *l = kit.create("MtlLayeredBRDF");
    kit.setPluginList(l, "brdfs", {a, b});
    return l;
  };
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setVector(sphere, "center", Vector(0, 0, 1));
  // The sphere's layers use the first two counters and the plane's the last two, so both objects
  // have to be hit for all four to be exercised.
  kit.setPlugin(sphere, "material", layered(brdf, mb));
  plane(layered(bypass, re));
  pointLight(Vector(2, -2, 4), 20.0f);
  TestRender r(kit);
  renderOnEightThreads(r);
  // Checked after the threads have finished, since samplers still in use during the render would
  // count as taken but not returned.
  expectEverySamplerBack(counters, 50);
}
