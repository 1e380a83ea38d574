// The materials that combine other materials through a small layered
// sampler: the angle blend, the three two-sided materials and the alpha
// contribution, traced and rendered through the real core. Expected values
// come from the blend curve, the point light's formula and the white
// furnace; the nested wrappers are checked by counting every sampler back
// to its maker at eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

const Color kA(0.9f, 0.2f, 0.1f), kB(0.1f, 0.3f, 0.8f);

void expectColor(const Color &got, const Color &want, double tol, const std::string &what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// A texture that is a colour texture and a float texture at once.
class BothTexture : public LumoPlugin, public TextureInterface, public TextureFloatInterface {
 public:
  BothTexture(const Color &c, float f, bool asColor = true, bool asFloat = true)
      : LumoPlugin(nullptr), colour(c), value(f), color_(asColor), float_(asFloat) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (color_ && sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    if (float_ && sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &) override { return AColor(colour, 1.0f); }
  void getTexColorBounds(AColor *lo, AColor *hi) override { *lo = *hi = AColor(colour, 1.0f); }
  float getTexFloat(LumoContext &) override { return value; }
  void getTexFloatBounds(float *lo, float *hi) override { *lo = *hi = value; }
  Color colour;
  float value;

 private:
  bool color_, float_;
};

// A float texture rising along x (a height field for the bump material).
class Ramp : public LumoPlugin, public TextureFloatInterface {
 public:
  Ramp() : LumoPlugin(nullptr) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  float getTexFloat(LumoContext &rc) override { return 3.0f * rc.P.x * rc.P.x; }
  void getTexFloatBounds(float *lo, float *hi) override {
    *lo = -1e30f;
    *hi = 1e30f;
  }
};

// A material that notes the side of every context it is handed (shade and
// newBSDF) and answers a glowing sampler.
class SideProbe : public LumoPlugin, public MaterialInterface, public BSDFInterface {
 public:
  SideProbe() : LumoPlugin(nullptr) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_MATERIAL)) return static_cast<MaterialInterface *>(this);
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  void note(const LumoContext &rc) {
    backSide = rc.backSide;
    secondSide = rc.secondSide;
    N = rc.N;
    ++calls;
  }
  void shade(LumoContext &rc) override {
    note(rc);
    rc.result.setOpaqueBlack();
    rc.result.color = Color(0.5f);
  }
  BSDFSampler *newBSDF(LumoContext &rc, int) override {
    note(rc);
    sampler.init(rc, Color(0.5f), Color(0.0f), 1);
    ++out;
    return &sampler;
  }
  void deleteBSDF(LumoContext &, BSDFSampler *s) override {
    if (s == &sampler) --out;
  }
  int backSide = -1, secondSide = -1, calls = 0, out = 0;
  Vector N;
  LightBSDF sampler;
};

struct Side {
  Vector N;
  int backSide, secondSide;
  explicit Side(const LumoContext &rc) : N(rc.N), backSide(rc.backSide), secondSide(rc.secondSide) {}
  bool operator==(const Side &o) const { return N == o.N && backSide == o.backSide && secondSide == o.secondSide; }
};

MaterialInterface *materialOf(LumoPluginInterface *p) {
  return static_cast<MaterialInterface *>(Kit::pluginOf(p)->getInterface(EXT_MATERIAL));
}
BSDFInterface *bsdfOf(LumoPluginInterface *p) {
  return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
}

class Wrappers : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFDiffuse", "BRDFLight", "BRDFGlossy", "BRDFMirror", "MtlSingleBRDF", "MtlLayeredBRDF", "MtlBump",
                   "MtlAngleBlend", "MtlDoubleSided", "Mtl2Sided", "MtlQel2Sided", "MtlAlphaContribution"});
  }
  LumoPluginInterface *diffuse(const Color &c, const Color &transparency = Color(0.0f)) {
    return single(diffuseBRDF(c, transparency));
  }
  LumoPluginInterface *angleBlend(LumoPluginInterface *one, LumoPluginInterface *two) {
    LumoPluginInterface *m = kit.create("MtlAngleBlend");
    if (one) kit.setPlugin(m, "mtl_one", one);
    if (two) kit.setPlugin(m, "mtl_two", two);
    return m;
  }
  LumoPluginInterface *twoSided(const char *type, LumoPluginInterface *front, LumoPluginInterface *back) {
    LumoPluginInterface *m = kit.create(type);
    if (front) kit.setPlugin(m, "front", front);
    if (back) kit.setPlugin(m, "back", back);
    return m;
  }
  LumoPluginInterface *doubleSided(LumoPluginInterface *base) {
    LumoPluginInterface *m = kit.create("MtlDoubleSided");
    if (base) kit.setPlugin(m, "base_mtl", base);
    return m;
  }
  // The layered ("MtlLayeredBRDF") or single-BRDF material of one diffuse
  // BRDF of albedo rho.
  LumoPluginInterface *diffuseOfType(const std::string &type, float rho, bool doubleSided) {
    LumoPluginInterface *m = kit.create(type.c_str());
    if (type == "MtlLayeredBRDF")
      kit.setPluginList(m, "brdfs", {diffuseBRDF(Color(rho))});
    else
      kit.setPlugin(m, "brdf", diffuseBRDF(Color(rho)));
    kit.setBool(m, "double_sided", doubleSided);
    return m;
  }
  // The unit square at the origin facing -y (normal u x v = (0, -1, 0)).
  LumoPluginInterface *wall(LumoPluginInterface *material, const Vector &center = Vector(0, 0, 0)) {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", center);
    kit.setVector(q, "u", Vector(1, 0, 0));
    kit.setVector(q, "v", Vector(0, 0, 1));
    kit.setPlugin(q, "material", material);
    return q;
  }
  LumoPluginInterface *unshadowedLight(const Vector &pos, float intensity) {
    LumoPluginInterface *l = pointLight(pos, intensity);
    kit.setBool(l, "shadows", false);
    return l;
  }
  // Traces every `step`-th pixel of an 8 x 8 view of the wall from
  // (0, eyeY, 0) and hands `check` the colour seen and the wall's point.
  template <class F>
  void eachWallPixel(float eyeY, int step, F &&check) {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.lookAt(Vector(0, eyeY, 0), Vector(0, 0, 0), Vector(0, 0, 1), 20.0f);
    ASSERT_EQ(r.begin(8, 8), 1);
    for (int y = 0; y < 8; y += step)
      for (int x = 0; x < 8; x += step) {
        SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        check(r.trace(ray.p, ray.dir).color, ray.p + ray.dir * (-ray.p.y / ray.dir.y));
      }
    r.end();
  }
  // Every third pixel of the wall seen from (0, eyeY, 0) shows rho E / pi of
  // the point light at L (intensity I) for the side the eye is on, or black.
  void expectWallSeenLit(float eyeY, const Vector &L, double I, double rho, bool lit) {
    const Vector seenN = eyeY < 0 ? Vector(0, -1, 0) : Vector(0, 1, 0);
    eachWallPixel(eyeY, 3, [&](const Color &got, const Vector &p) {
      const double want = lit ? rho * wallE(L, p, seenN, I) : 0.0;
      if (lit) {
        ASSERT_GT(want, 0.01);
      }
      expectColor(got, Color(float(want)), 1e-3 * want + 1e-6, "seen");
    });
  }
  // E / pi of the kit's point light at p on the wall for the side `n` faces.
  static double wallE(const Vector &light, const Vector &p, const Vector &n, double intensity) {
    const Vector v = light - p;
    const double d2 = v.lengthSqr(), c = dot(v, n) / std::sqrt(d2);
    return c > 0 ? intensity * c / d2 / kPi : 0.0;
  }
};

// A case of a wall seen from one side (eyeY) with the light or the glow on
// one side (sourceY): `on` is the case's switch (wrapped, double-sided).
struct SideCase {
  const char *what;
  bool on;
  float eyeY, sourceY;
  bool lit;
};

// The mix t of the first material's layer over the second for a view angle
// theta (radians), as the blend curve gives it.
double blendCurve(double theta, double start, double stop) {
  if (theta < start) return 0.0;
  if (theta > stop) return 1.0;
  const double lo = std::min(start, stop), hi = std::max(start, stop);
  return lo == hi ? 0.5 : (theta - lo) / (hi - lo);
}

}  // namespace

// ---------------------------------------------------------------------------
// Angle blend

TEST_F(Wrappers, AngleBlendShowsTheBlendCurveOfEveryPixelsViewAngle) {
  struct Frame {
    const char *what;
    float start, stop;  // degrees; negative: the parameter is not set
  };
  // The defaults twice (converted afresh each frame, never compounded), then
  // set angles, equal angles and reversed angles.
  const std::vector<Frame> frames = {{"defaults", -1, -1},       {"defaults again", -1, -1}, {"40 to 60", 40, 60},
                                     {"still 40 to 60", 40, 60}, {"equal at 50", 50, 50},    {"reversed", 60, 30}};
  LumoPluginInterface *m = angleBlend(glowing(kA), glowing(kB));
  sphere(m);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  const int W = 24, H = 24;
  for (const Frame &f : frames) {
    SCOPED_TRACE(f.what);
    if (f.start >= 0) kit.setFloat(m, "start_angle", f.start);
    if (f.stop >= 0) kit.setFloat(m, "stop_angle", f.stop);
    const float start = (f.start >= 0 ? f.start : 25.0f) * 0.017453292f;
    const float stop = (f.stop >= 0 ? f.stop : 75.0f) * 0.017453292f;
    if (f.start < 0) {
      EXPECT_NEAR(start, 0.43633, 1e-5);
      EXPECT_NEAR(stop, 1.30900, 1e-5);
    }
    ASSERT_EQ(r.begin(W, H), 1);
    int onSphere = 0, blended = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector d = normalize(ray.dir);
        const double b = dot(ray.p, d), c = ray.p.lengthSqr() - 1.0, disc = b * b - c;
        if (disc < 0.02) continue;  // misses the sphere or grazes its rim
        const Vector p = ray.p + d * float(-b - std::sqrt(disc));
        const double theta = std::acos(std::min(1.0, std::fabs(double(dot(normalize(p), d)))));
        // The curve jumps at the ends when the angles are equal or reversed.
        if (std::fabs(theta - start) < 1e-3 || std::fabs(theta - stop) < 1e-3) continue;
        const double t = blendCurve(theta, start, stop);
        const Color want = kA * float(1.0 - t) + kB * float(t);
        expectColor(r.trace(ray.p, ray.dir).color, want, 2e-3, "pixel " + std::to_string(x) + "," + std::to_string(y));
        ++onSphere;
        if (t > 0.05 && t < 0.95) ++blended;
      }
    r.end();
    EXPECT_GT(onSphere, 150);
    if (f.start < f.stop) {
      EXPECT_GT(blended, 10);
    }
  }
}

TEST_F(Wrappers, AngleBlendAtEqualAnglesIsHalfAtThatAngleAndGrazingRaysTakeARightAngle) {
  // Both angles 90 degrees: a ray along the surface is exactly at them.
  ASSERT_EQ(90.0f * 0.017453292f, 1.5707964f);
  LumoPluginInterface *m = angleBlend(glowing(kA), glowing(kB));
  kit.setFloat(m, "start_angle", 90.0f);
  kit.setFloat(m, "stop_angle", 90.0f);
  plane(m);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, -3, 2), Vector(0, 3, -2));
  ASSERT_NE(rc->hitKind, 0);
  rc->rayDir = Vector(0, 4, 0);
  rc->unitDir = Vector(0, 1, 0);
  materialOf(m)->shade(*rc);
  expectColor(rc->result.color, (kA + kB) * 0.5f, 1e-5, "half of each");
  rc->releaseContext();
  r.end();
}

TEST_F(Wrappers, AngleBlendWithoutOneOfItsMaterialsShadesNothing) {
  MaterialOnly noBSDF;  // a second material without a BSDF part
  for (int missing = 0; missing < 2; ++missing) {
    SCOPED_TRACE(missing == 0 ? "no first material" : "no second material");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m = missing == 0 ? angleBlend(nullptr, glowing(kB)) : angleBlend(glowing(kA), &noBSDF);
    sphere(m);
    TestRender r(kit);
    r.setEnvironment(Color(0.3f));
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(Vector(0, -5, 0), Vector(0, 1, 0));
    EXPECT_EQ(bsdfOf(m)->newBSDF(*rc, 0), nullptr);
    rc->result.setInvisible();
    rc->result.color = Color(5.0f);
    materialOf(m)->shade(*rc);
    expectColor(rc->result.color, Color(5.0f), 0.0, "left as it was");
    rc->releaseContext();
    // The core shades the hit opaque black before the material.
    const ShadeResult res = r.trace(Vector(0, -5, 0), Vector(0, 1, 0));
    expectColor(res.color, Color(0.0f), 1e-6, "colour");
    expectColor(res.alpha, Color(1.0f), 1e-6, "alpha");
    r.end();
  }
}

// ---------------------------------------------------------------------------
// The white furnace: blends of white diffuse materials reflect everything

TEST_F(Wrappers, BlendsOfWhiteDiffuseMaterialsRenderOneInTheWhiteFurnace) {
  struct Case {
    const char *what;
    int kind;  // 0 angle blend (sphere), 1 two-sided (quad), 2 Qel two-sided (quad)
    Vector eye;
  };
  const std::vector<Case> cases = {{"angle blend", 0, Vector(0, -5, 0)},
                                   {"two-sided, front", 1, Vector(0, -5, 0.3f)},
                                   {"two-sided, back", 1, Vector(0, 5, 0.3f)},
                                   {"Qel two-sided, front", 2, Vector(0, -5, 0.3f)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    if (c.kind == 0) {
      LumoPluginInterface *m = angleBlend(diffuse(Color(1.0f)), diffuse(Color(1.0f)));
      kit.setFloat(m, "start_angle", 20.0f);
      kit.setFloat(m, "stop_angle", 60.0f);
      sphere(m);
    } else {
      wall(twoSided(c.kind == 1 ? "Mtl2Sided" : "MtlQel2Sided", diffuse(Color(1.0f)), diffuse(Color(1.0f))));
    }
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
    r.setGI(3, 2);
    r.setSampling(1);
    r.setThreads(4);
    r.lookAt(c.eye, Vector(0, 0, 0), Vector(0, 0, 1), 12.0f);
    ASSERT_EQ(r.render(8, 8), 1);
    const Color mean = r.meanPixel(2, 2, 5, 5);
    expectColor(mean, Color(1.0f), 0.01, "mean");
    for (int y = 2; y <= 5; ++y)
      for (int x = 2; x <= 5; ++x) {
        expectColor(r.pixel(x, y), Color(1.0f), 0.02, "pixel " + std::to_string(x) + "," + std::to_string(y));
        EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-5f);
      }
  }
}

// ---------------------------------------------------------------------------
// Two-sided

TEST_F(Wrappers, TwoSidedSplitsThePointLightBetweenTheHitSideAndTheSideBehindIt) {
  // Front material rho 0.6, back material rho 0.8; the camera on either side,
  // the light on the camera's side or behind the wall.
  const float rhoF = 0.6f, rhoB = 0.8f, I = 6.0f;
  const Color translucent(0.5f, 0.25f, 0.75f);
  struct Case {
    const char *what;
    float eyeY, lightY;
    Color t;
  };
  const std::vector<Case> cases = {
      {"front view, light in front", -4, -2, translucent}, {"front view, light behind", -4, 2, translucent},
      {"back view, light in front", 4, 2, translucent},    {"back view, light behind", 4, -2, translucent},
      {"opaque, light behind", -4, 2, Color(0.0f)},        {"opaque, light in front", -4, -2, Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m = twoSided("Mtl2Sided", diffuse(Color(rhoF)), diffuse(Color(rhoB)));
    kit.setColor(m, "translucency", c.t);
    wall(m);
    const Vector L(0.2f, c.lightY, 0.3f);
    unshadowedLight(L, I);
    // The side the camera sees and its material; the other side and its.
    const Vector seenN = c.eyeY < 0 ? Vector(0, -1, 0) : Vector(0, 1, 0);
    const float rhoSeen = c.eyeY < 0 ? rhoF : rhoB, rhoOther = c.eyeY < 0 ? rhoB : rhoF;
    eachWallPixel(c.eyeY, 2, [&](const Color &got, const Vector &p) {
      const double front = wallE(L, p, seenN, I), behind = wallE(L, p, -seenN, I);
      for (int i = 0; i < 3; ++i) {
        const double want = (1.0 - c.t[i]) * rhoSeen * front + c.t[i] * rhoOther * behind;
        EXPECT_NEAR(got[i], want, 1e-3 * want + 1e-6) << "channel " << i;
      }
    });
  }
}

TEST_F(Wrappers, TwoSidedShadesAContextThatArrivesTurnedLikeTheUnturnedOneAndLeavesItTurned) {
  LumoPluginInterface *m = twoSided("Mtl2Sided", diffuse(Color(0.6f)), diffuse(Color(0.8f)));
  kit.setColor(m, "translucency", Color(0.3f, 0.5f, 0.7f));
  wall(m);
  unshadowedLight(Vector(0.2f, 2, 0.3f), 6.0f);
  unshadowedLight(Vector(-0.3f, -2, 0.1f), 3.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  for (float side : {-4.0f, 4.0f}) {
    SCOPED_TRACE(side < 0 ? "front hit" : "back hit");
    LumoContext *rc = r.hitContext(Vector(0.1f, side, 0.2f), Vector(0, -side, 0));
    ASSERT_NE(rc->hitKind, 0);
    materialOf(m)->shade(*rc);
    const ShadeResult plain = rc->result;
    EXPECT_GT(plain.color.maxComponent(), 0.01f);
    flipContextSide(*rc);
    const Side turned(*rc);
    materialOf(m)->shade(*rc);
    expectColor(rc->result.color, plain.color, 1e-6, "turned");
    expectColor(rc->result.alpha, plain.alpha, 1e-6, "alpha");
    EXPECT_TRUE(Side(*rc) == turned);
    rc->releaseContext();
  }
  r.end();
}

TEST_F(Wrappers, TwoSidedWithAMissingSideIsAnEmptyLayerThatLetsEverythingThrough) {
  const float rhoF = 0.6f, rhoB = 0.8f, I = 6.0f;
  const Vector L(0.2f, -2, 0.3f), p(0, 0, 0);
  // The light is in front of the wall; the layer of the side that was hit
  // is half translucent.
  struct Case {
    const char *what;
    bool front, back;
    float eyeY;
    double rho;     // of the side that shows, times E / pi
    double passes;  // the transparency of the surface
  };
  const std::vector<Case> cases = {
      {"no back material, front hit", true, false, -4, 0.5 * rhoF, 0.5},
      {"no back material, back hit: the front shows through", true, false, 4, rhoF, 0.0},
      {"no front material, front hit: the back is not lit from here", false, true, -4, 0.0, 0.0},
      {"no front material, back hit", false, true, 4, 0.0, 0.5},
      {"neither", false, false, -4, 0.0, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m =
        twoSided("Mtl2Sided", c.front ? diffuse(Color(rhoF)) : nullptr, c.back ? diffuse(Color(rhoB)) : nullptr);
    kit.setColor(m, "translucency", Color(0.5f));
    wall(m);
    unshadowedLight(L, I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(Vector(0, c.eyeY, 0), Vector(0, -c.eyeY, 0));
    ASSERT_EQ(rc->backSide, c.eyeY < 0 ? 0 : 1);
    materialOf(m)->shade(*rc);
    const double e = wallE(L, p, Vector(0, -1, 0), I);
    expectColor(rc->result.color, Color(float(c.rho * e)), 1e-4, "colour");
    expectColor(rc->result.transparency, Color(float(c.passes)), 1e-6, "transparency");
    rc->releaseContext();
    r.end();
  }
}

TEST_F(Wrappers, DoubleSidedShowsTheBackLitFromBehindLikeTheFrontLitFromTheFront) {
  const float rho = 0.7f, I = 5.0f;
  const std::vector<SideCase> cases = {
      {"front lit from the front", true, -4, -2, true},
      {"back lit from behind", true, 4, 2, true},
      {"back, the light on the other side", true, 4, -2, false},
      {"the plain material's back lit from behind stays dark", false, 4, 2, false},
  };
  for (const SideCase &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    // A single-sided base: what the wrapper adds shows.
    LumoPluginInterface *base = diffuseOfType("MtlSingleBRDF", rho, false);
    wall(c.on ? doubleSided(base) : base);
    const Vector L(0.3f, c.sourceY, -0.2f);
    unshadowedLight(L, I);
    expectWallSeenLit(c.eyeY, L, I, rho, c.lit);
  }
}

// The host's material (a layered material of one diffuse layer) and the
// single-BRDF material of the same diffuse BRDF, lit by a point light that
// casts shadows. Double-sided, each side shows the light on its own side
// (the wall shadows the other one); single-sided, the back is black
// whichever side the light is on.
TEST_F(Wrappers, LayeredAndSingleBRDFMaterialsLightEachSideWithTheLightOnThatSide) {
  const float rho = 0.7f, I = 5.0f;
  const std::vector<SideCase> cases = {
      {"double-sided: front lit from the front", true, -4, -2, true},
      {"double-sided: front, the light behind", true, -4, 2, false},
      {"double-sided: back lit from behind", true, 4, 2, true},
      {"double-sided: back, the light in front", true, 4, -2, false},
      {"single-sided: front lit from the front", false, -4, -2, true},
      {"single-sided: back lit from behind is black", false, 4, 2, false},
      {"single-sided: back, the light in front, is black", false, 4, -2, false},
  };
  for (const char *type : {"MtlLayeredBRDF", "MtlSingleBRDF"})
    for (const SideCase &c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.what);
      kit.manager.deleteAllPlugins();
      wall(diffuseOfType(type, rho, c.on));
      const Vector L(0.3f, c.sourceY, -0.2f);
      pointLight(L, I);
      expectWallSeenLit(c.eyeY, L, I, rho, c.lit);
    }
}

// Both materials of one diffuse BRDF with brute-force GI and no light but
// a glowing square of radiance Le on one side of the wall (half extents
// 1000 at 5 from it, facing it; behind the camera): the side that faces it
// shows rho Le F, with F its cosine-weighted share of that side's
// hemisphere, at least that of its inscribed disc (R^2 / (R^2 + 25) =
// 0.99998), so rho Le. Each pixel takes 16 GI samples: the image mean is
// held to 0.5 %, a pixel to one sample's share (6.25 %). The other side has
// only the black environment, and the back of a single-sided material is
// black.
TEST_F(Wrappers, EachSideGathersTheGIOfItsOwnHemisphere) {
  const float rho = 0.7f, Le = 2.0f;
  const std::vector<SideCase> cases = {
      {"double-sided: front, the glow in front", true, -4, -5, true},
      {"double-sided: back, the glow behind", true, 4, 5, true},
      {"double-sided: back, the glow in front", true, 4, -5, false},
      {"single-sided: back, the glow behind, is black", false, 4, 5, false},
  };
  for (const char *type : {"MtlSingleBRDF", "MtlLayeredBRDF"})
    for (const SideCase &c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.what);
      kit.manager.deleteAllPlugins();
      wall(diffuseOfType(type, rho, c.on));
      // Facing the wall: u x v points from the glow towards it.
      LumoPluginInterface *glow = kit.create("TestQuad");
      kit.setVector(glow, "center", Vector(0, c.sourceY, 0));
      const float s = c.sourceY < 0 ? 1.0f : -1.0f;
      kit.setVector(glow, "u", Vector(0, 0, 1000.0f * s));
      kit.setVector(glow, "v", Vector(1000, 0, 0));
      kit.setPlugin(glow, "material", glowing(Color(Le)));
      TestRender r(kit);
      r.setEnvironment(Color(0.0f));
      r.setGI(4, 0);
      r.setSampling(1);
      r.lookAt(Vector(0, c.eyeY, 0), Vector(0, 0, 0), Vector(0, 0, 1), 20.0f);
      ASSERT_EQ(r.render(8, 8), 1);
      const double want = c.lit ? rho * Le : 0.0;
      expectColor(r.meanPixel(0, 0, 7, 7), Color(float(want)), 0.005 * want + 1e-6, "mean");
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          expectColor(r.pixel(x, y), Color(float(want)), 0.0625 * want + 1e-6,
                      "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
}

// A glossy BRDF in a double-sided single-BRDF material: with its own
// `back_side` on, its back lit from behind shows what its front lit from the
// front shows at the mirror-image point of view (the scene is symmetric in
// the wall's plane), and nothing of a light in front; with `back_side` off
// the back stays dark, as the layer's switch says.
TEST_F(Wrappers, SingleBRDFGlossyBackIsLitFromBehindOnlyWhenTheLayerWorksOnTheBack) {
  for (const bool backSide : {true, false}) {
    SCOPED_TRACE(backSide ? "back_side on" : "back_side off");
    // [0]: the light in front (y < 0), [1]: behind; seen from the front and
    // the back at points of the wall.
    std::vector<double> seen[2][2];
    for (int behind = 0; behind < 2; ++behind) {
      kit.manager.deleteAllPlugins();
      LumoPluginInterface *g = kit.create("BRDFBlinn");
      kit.setColor(g, "color", Color(0.8f));
      kit.setFloat(g, "hilightGlossiness", 0.6f);
      kit.setBool(g, "back_side", backSide);
      wall(single(g));
      pointLight(Vector(0.3f, behind ? 2.0f : -2.0f, -0.2f), 5.0f);
      TestRender r(kit);
      r.setEnvironment(Color(0.0f));
      ASSERT_EQ(r.begin(), 1);
      for (int eye = 0; eye < 2; ++eye)
        for (float x = -0.4f; x < 0.45f; x += 0.2f)
          for (float z = -0.4f; z < 0.45f; z += 0.2f) {
            const Vector from(0, eye ? 4.0f : -4.0f, 0);
            seen[behind][eye].push_back(r.trace(from, Vector(x, 0, z) - from).color.g);
          }
      r.end();
    }
    const std::vector<double> &frontLitFront = seen[0][0], &backLitBehind = seen[1][1];
    double peak = 0;
    for (size_t i = 0; i < frontLitFront.size(); ++i) {
      peak = std::max(peak, frontLitFront[i]);
      EXPECT_NEAR(backLitBehind[i], backSide ? frontLitFront[i] : 0.0, 1e-4 * frontLitFront[i] + 1e-7) << i;
      // (What is left there is below 1e-20.)
      EXPECT_NEAR(seen[0][1][i], 0.0, 1e-7) << "the back, the light in front " << i;
      EXPECT_NEAR(seen[1][0][i], 0.0, 1e-7) << "the front, the light behind " << i;
    }
    EXPECT_GT(peak, 0.05);
  }
}

// A mirror in a double-sided single-BRDF material under a white
// environment: its front reflects its colour; its back as well with its
// own `back_side` on, and stays black with it off.
TEST_F(Wrappers, SingleBRDFMirrorBackReflectsOnlyWhenTheLayerWorksOnTheBack) {
  const Color colour(0.9f, 0.6f, 0.3f);
  for (const bool backSide : {true, false}) {
    SCOPED_TRACE(backSide ? "back_side on" : "back_side off");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = kit.create("BRDFMirror");
    kit.setColor(b, "color", colour);
    kit.setBool(b, "back_side", backSide);
    wall(single(b));
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    ASSERT_EQ(r.begin(), 1);
    for (const float eyeY : {-4.0f, 4.0f}) {
      const Vector from(0.1f, eyeY, 0.2f);
      const bool reflects = eyeY < 0 || backSide;
      expectColor(r.trace(from, Vector(0, 0, 0) - from).color, reflects ? colour : Color(0.0f), 1e-5,
                  eyeY < 0 ? "front" : "back");
    }
    r.end();
  }
}

// A glowing layer of a double-sided layered material glows on the sides
// its own switch says, the material's turn of a back-side hit included.
TEST_F(Wrappers, LayeredMaterialShowsAGlowingLayerOnTheSidesItGlowsOn) {
  struct Case {
    const char *what;
    bool glowsOnBothSides;
    float eyeY;
    Color want;
  };
  const std::vector<Case> cases = {
      {"both sides: front", true, -4, kA},
      {"both sides: back", true, 4, kA},
      {"front only: front", false, -4, kA},
      {"front only: back is black", false, 4, Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *glow = kit.create("BRDFLight");
    kit.setColor(glow, "color", kA);
    kit.setBool(glow, "doubleSided", c.glowsOnBothSides);
    LumoPluginInterface *m = kit.create("MtlLayeredBRDF");
    kit.setPluginList(m, "brdfs", {glow});
    wall(m);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    expectColor(r.trace(Vector(0.1f, c.eyeY, 0.2f), Vector(0, -c.eyeY, 0)).color, c.want, 1e-6, "seen");
    r.end();
  }
}

TEST_F(Wrappers, DoubleSidedHandsItsBaseAFrontHitAndTheContextLeavesAsItCame) {
  SideProbe probe;
  LumoPluginInterface *m = doubleSided(&probe);
  wall(m);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  for (float side : {-4.0f, 4.0f}) {
    SCOPED_TRACE(side < 0 ? "front hit" : "back hit");
    LumoContext *rc = r.hitContext(Vector(0, side, 0), Vector(0, -side, 0));
    ASSERT_EQ(rc->backSide, side < 0 ? 0 : 1);
    const Side before(*rc);
    materialOf(m)->shade(*rc);
    EXPECT_EQ(probe.backSide, 0);
    EXPECT_EQ(probe.N.y, side < 0 ? -1.0f : 1.0f);  // facing the ray
    EXPECT_EQ(probe.secondSide, side < 0 ? 0 : 1);
    EXPECT_TRUE(Side(*rc) == before);
    expectColor(rc->result.color, Color(0.5f), 0.0, "the base's shade");
    probe.backSide = -1;
    BSDFSampler *s = bsdfOf(m)->newBSDF(*rc, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(probe.backSide, 0);
    EXPECT_TRUE(Side(*rc) == before);
    // The core asks for the hit side's BRDF; the base answers for its own.
    EXPECT_NE(getHitBRDF(*rc, s), nullptr);
    bsdfOf(m)->deleteBSDF(*rc, s);
    EXPECT_EQ(probe.out, 0);
    EXPECT_TRUE(Side(*rc) == before);
    rc->releaseContext();
  }
  r.end();
}

TEST_F(Wrappers, DoubleSidedWithoutABaseIsOpaqueBlack) {
  LumoPluginInterface *m = doubleSided(nullptr);
  wall(m);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, 4, 0), Vector(0, -1, 0));
  rc->result.setInvisible();
  rc->result.color = Color(5.0f);
  materialOf(m)->shade(*rc);
  expectColor(rc->result.color, Color(0.0f), 0.0, "colour");
  expectColor(rc->result.alpha, Color(1.0f), 0.0, "alpha");
  expectColor(rc->result.transparency, Color(0.0f), 0.0, "transparency");
  EXPECT_EQ(bsdfOf(m)->newBSDF(*rc, 0), nullptr);
  rc->releaseContext();
  r.end();
}

TEST_F(Wrappers, QelTwoSidedHandsEachHitWholeToItsSidesMaterial) {
  LumoPluginInterface *both = twoSided("MtlQel2Sided", glowing(kA), glowing(kB, Color(0.0f), true));
  wall(both);
  LumoPluginInterface *frontOnly = twoSided("MtlQel2Sided", glowing(kA), nullptr);
  wall(frontOnly, Vector(5, 0, 0));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  expectColor(r.trace(Vector(0, -4, 0), Vector(0, 1, 0)).color, kA, 1e-6, "front");
  expectColor(r.trace(Vector(0, 4, 0), Vector(0, -1, 0)).color, kB, 1e-6, "back");
  expectColor(r.trace(Vector(5, -4, 0), Vector(0, 1, 0)).color, kA, 1e-6, "front only, front");
  // Back hits without a back material are left unshaded.
  LumoContext *rc = r.hitContext(Vector(5, 4, 0), Vector(0, -1, 0));
  ASSERT_EQ(rc->backSide, 1);
  EXPECT_EQ(bsdfOf(frontOnly)->newBSDF(*rc, 0), nullptr);
  rc->result.setInvisible();
  rc->result.color = Color(5.0f);
  materialOf(frontOnly)->shade(*rc);
  expectColor(rc->result.color, Color(5.0f), 0.0, "untouched");
  expectColor(rc->result.alpha, Color(0.0f), 0.0, "untouched alpha");
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Alpha contribution

TEST_F(Wrappers, AlphaContributionScalesOnlyTheAlphaChannels) {
  // A half-transparent diffuse base lit by a point light, behind it a
  // glowing wall: colour, transparency and alpha of the base are all
  // non-trivial.
  struct Case {
    const char *what;
    int texture;  // 0 none, 1 colour (0.2, 0.4, 0.6), 2 float 0.3 and that colour, 3 float 0.3
    float mult, alpha;
    double factor;
  };
  const std::vector<Case> cases = {
      {"alpha 1 is the base", 0, 1.0f, 1.0f, 1.0},    {"alpha 0 contributes nothing", 0, 1.0f, 0.0f, 0.0},
      {"plain alpha 0.4", 0, 1.0f, 0.4f, 0.4},        {"colour texture times 2", 1, 2.0f, 0.1f, 0.8},
      {"the float texture wins", 2, 2.0f, 0.1f, 0.6}, {"float texture", 3, 1.0f, 0.1f, 0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    // A base that shades through its own BSDF.
    LumoPluginInterface *base = kit.create("MtlLayeredBRDF");
    kit.setPluginList(base, "brdfs", {diffuseBRDF(Color(0.7f), Color(0.5f, 0.25f, 0.0f))});
    BothTexture tex(Color(0.2f, 0.4f, 0.6f), 0.3f, c.texture == 1 || c.texture == 2, c.texture >= 2);
    LumoPluginInterface *m = kit.create("MtlAlphaContribution");
    kit.setPlugin(m, "base_mtl", base);
    if (c.texture) kit.setPlugin(m, "alpha_tex", &tex);
    kit.setFloat(m, "alpha_tex_mult", c.mult);
    kit.setFloat(m, "alpha", c.alpha);
    wall(m);
    LumoPluginInterface *plainWall = wall(base, Vector(5, 0, 0));
    (void)plainWall;
    wall(glowing(Color(0.2f, 0.3f, 0.4f)), Vector(0, 3, 0));
    wall(glowing(Color(0.2f, 0.3f, 0.4f)), Vector(5, 3, 0));
    unshadowedLight(Vector(2.5f, -2, 0.5f), 6.0f);  // as far from either wall
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(Vector(0, -4, 0), Vector(0, 1, 0));
    LumoContext *plain = r.hitContext(Vector(5, -4, 0), Vector(0, 1, 0));
    materialOf(m)->shade(*rc);
    materialOf(base)->shade(*plain);
    const ShadeResult &got = rc->result, &want = plain->result;
    EXPECT_GT(want.color.maxComponent(), 0.05f);
    expectColor(got.color, want.color, 1e-6, "colour");
    expectColor(got.transparency, want.transparency, 1e-6, "transparency");
    expectColor(got.alpha, want.alpha * float(c.factor), 1e-6, "alpha");
    expectColor(got.alphaTransparency, want.alphaTransparency * float(c.factor), 1e-6, "alpha transparency");
    if (c.factor == 0.0) {
      expectColor(got.alpha, Color(0.0f), 0.0, "no alpha");
      expectColor(got.alphaTransparency, Color(0.0f), 0.0, "no alpha transparency");
    }
    // Shadow rays see the base's transparency, whatever the factor.
    const ShadeResult shadow = r.trace(Vector(0, -4, 0), Vector(0, 1, 0), RAYFLAG_SHADOW);
    const ShadeResult plainShadow = r.trace(Vector(5, -4, 0), Vector(0, 1, 0), RAYFLAG_SHADOW);
    expectColor(shadow.transparency, plainShadow.transparency, 1e-6, "shadow transparency");
    expectColor(shadow.alpha, plainShadow.alpha, 1e-6, "shadow alpha");
    rc->releaseContext();
    plain->releaseContext();
    r.end();
  }
}

TEST_F(Wrappers, AlphaContributionWithoutABaseShadesNothing) {
  LumoPluginInterface *m = kit.create("MtlAlphaContribution");
  kit.setFloat(m, "alpha", 0.5f);
  wall(m);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, -4, 0), Vector(0, 1, 0));
  EXPECT_EQ(bsdfOf(m)->newBSDF(*rc, 0), nullptr);
  EXPECT_EQ(materialOf(m)->getSurfaceTag(*rc), 0);
  rc->result.setInvisible();
  materialOf(m)->shade(*rc);
  expectColor(rc->result.alpha, Color(0.0f), 0.0, "untouched");
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Samplers go back to their makers

TEST_F(Wrappers, NestedWrappersGiveEverySamplerBackToItsMakerAtEightThreads) {
  auto counted = [&](const Color &c) {
    LumoPluginInterface *k = kit.create("TestCountingBRDF");
    kit.setPlugin(k, "brdf", diffuseBRDF(c));
    return k;
  };
  std::vector<LumoPluginInterface *> counters;
  for (float v : {0.7f, 0.4f, 0.6f, 0.5f, 0.3f, 0.8f, 0.45f, 0.55f}) counters.push_back(counted(Color(v)));
  auto blend = [&](int i, int j, float start, float stop) {
    LumoPluginInterface *m = angleBlend(single(counters[size_t(i)]), single(counters[size_t(j)]));
    kit.setFloat(m, "start_angle", start);
    kit.setFloat(m, "stop_angle", stop);
    return m;
  };
  // Double-sided over Qel two-sided over angle blends: the back hits of a
  // wall reach the Qel material turned over; another wall shows the Qel
  // material's own back.
  LumoPluginInterface *qel = twoSided("MtlQel2Sided", blend(0, 1, 20, 40), blend(2, 3, 14, 18));
  LumoPluginInterface *ds = doubleSided(qel);
  // A bump over an angle blend: the bumped normal makes the blend choose at
  // newBSDF what the unbumped context would not.
  Ramp ramp;
  LumoPluginInterface *bump = kit.create("MtlBump");
  kit.setPlugin(bump, "base_mtl", blend(4, 5, 30, 60));
  kit.setPlugin(bump, "bump_tex_float", &ramp);
  // A translucent two-sided material under an alpha contribution and the
  // double-sided stack, asked for samplers by a layered material.
  LumoPluginInterface *two = twoSided("Mtl2Sided", single(counters[6]), single(counters[7]));
  kit.setColor(two, "translucency", Color(0.4f));
  LumoPluginInterface *alpha = kit.create("MtlAlphaContribution");
  kit.setPlugin(alpha, "base_mtl", two);
  kit.setFloat(alpha, "alpha", 0.5f);
  LumoPluginInterface *layered = kit.create("MtlLayeredBRDF");
  kit.setPluginList(layered, "brdfs", {alpha, ds});
  LumoPluginInterface *s = kit.create("TestSphere");
  kit.setVector(s, "center", Vector(0, 0, 1));
  kit.setPlugin(s, "material", bump);
  plane(layered);
  // Two walls the camera sees from behind (normal +y).
  for (float x : {1.5f, -1.5f}) {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", Vector(x, 1.0f, 0.8f));
    kit.setVector(q, "u", Vector(0, 0, 0.8f));
    kit.setVector(q, "v", Vector(0.8f, 0, 0));
    kit.setPlugin(q, "material", x > 0 ? ds : qel);
  }
  pointLight(Vector(2, -2, 4), 20.0f);
  TestRender r(kit);
  renderOnEightThreads(r);
  expectEverySamplerBack(counters, 5);
}
