// The BRDF and material libraries rendered end to end by the real core:
// the white furnace, a diffuse plane under a point light, the mirror, the
// layered mixes, an emitting quad lighting a plane through GI, stochastic
// transparency on GI rays and the sampler bookkeeping at 8 threads. Every
// expected value comes from an independent calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;

class MaterialRender : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFDiffuse", "BRDFMirror", "BRDFLight", "BRDFLayered", "MtlLayeredBRDF", "MtlSingleBRDF"});
  }
  LumoPluginInterface *layeredMaterial(const std::vector<LumoPluginInterface *> &brdfs) {
    LumoPluginInterface *m = kit.create("MtlLayeredBRDF");
    kit.setPluginList(m, "brdfs", brdfs);
    return m;
  }
  LumoPluginInterface *texture(float w) {
    LumoPluginInterface *t = kit.create("TestTexture");
    kit.setAColor(t, "color", AColor(Color(w), 1.0f));
    return t;
  }
  static void expectNear(const Color &a, const Color &b, double rel, const std::string &what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], rel * std::fabs(b[i]) + 1e-6) << what << " channel " << i;
  }

};

// Pixels whose whole footprint sees the unit sphere at the origin.
std::vector<std::pair<int, int>> spherePixels(const TestRender &r, int w, int h) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool all = true;
      for (double dy : {0.0, 1.0})
        for (double dx : {0.0, 1.0}) {
          const Ray ray = r.cameraRay(x + dx, y + dy);
          const Vector d = normalize(ray.dir);
          const float b = dot(ray.p, d), c = ray.p.lengthSqr() - 0.95f * 0.95f;
          all = all && b * b - c > 0.0f;
        }
      if (all) out.emplace_back(x, y);
    }
  return out;
}

}  // namespace

TEST_F(MaterialRender, WhiteFurnaceThroughBothMaterials) {
  struct Case {
    const char *what;
    int material;  // 0 MtlSingleBRDF, 1 MtlLayeredBRDF
    float albedo;
    int depth;
  };
  const std::vector<Case> cases = {
      {"single, depth 1", 0, 1.0f, 1}, {"single, depth 3", 0, 1.0f, 3},  {"layered, depth 1", 1, 1.0f, 1},
      {"layered, depth 3", 1, 1.0f, 3}, {"single, albedo 0.6", 0, 0.6f, 1}, {"layered, albedo 0.6", 1, 0.6f, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Kit &k = kit;
    k.manager.deleteAllPlugins();
    LumoPluginInterface *d = diffuseBRDF(Color(c.albedo));
    sphere(c.material == 0 ? single(d) : layeredMaterial({d}));
    TestRender r(k);
    r.setEnvironment(Color(1.0f));
    r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
    r.setGI(3, c.depth);
    r.setSampling(1);
    r.setThreads(4);
    r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    ASSERT_EQ(r.render(12, 12), 1);
    const auto px = spherePixels(r, 12, 12);
    ASSERT_GT(px.size(), 20u);
    for (auto [x, y] : px) {
      expectNear(r.pixel(x, y), Color(c.albedo), 0.005, "pixel " + std::to_string(x) + "," + std::to_string(y));
      EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-5f);
    }
  }
}

TEST_F(MaterialRender, DiffusePlaneUnderAPointLightShowsRhoEOverPi) {
  for (int material = 0; material < 2; ++material) {
    SCOPED_TRACE(material == 0 ? "MtlSingleBRDF" : "MtlLayeredBRDF");
    kit.manager.deleteAllPlugins();
    const float rho = 0.7f, I = 8.0f;
    const Vector L(0.1f, 0.2f, 2.0f);
    LumoPluginInterface *d = diffuseBRDF(Color(rho));
    plane(material == 0 ? single(d) : layeredMaterial({d}));
    pointLight(L, I);
    TestRender r(kit);
    r.setSampling(2);
    r.setThreads(3);
    r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
    const int W = 16, H = 12;
    ASSERT_EQ(r.render(W, H), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
        const double expected = rho * pointE(L, p, I);
        EXPECT_NEAR(r.pixel(x, y).g, expected, 0.01 * expected) << x << " " << y;
        EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-6f);
      }
  }
}

namespace {

// An environment that varies with the direction of the ray.
class Gradient : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  static Color at(const Vector &d) { return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.5f + 0.5f * d.z); }
  AColor getTexColor(LumoContext &rc) override { return AColor(at(rc.unitDir), 1.0f); }
  void getTexColorBounds(AColor *lo, AColor *hi) override {
    *lo = AColor(Color(0.0f), 1.0f);
    *hi = AColor(Color(1.0f), 1.0f);
  }
};

}  // namespace

TEST_F(MaterialRender, MirrorShowsTheEnvironmentAtTheReflectedDirection) {
  LumoPluginInterface *m = kit.create("BRDFMirror");
  sphere(single(m));
  Gradient gradient;
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setEnvironment(SequenceDataBgMap::kReflection, Color(0.0f), &gradient);
  ASSERT_EQ(r.begin(), 1);
  const Vector eye(0, -5, 0);
  for (const Vector &target : {Vector(0, -1, 0), Vector(0.5f, -0.6f, 0.3f), Vector(-0.7f, -0.5f, -0.4f),
                               Vector(0.2f, -0.3f, 0.9f)}) {
    const Vector n = normalize(target);  // a point of the unit sphere and its normal
    const Vector d = normalize(n - eye);
    const Vector reflected = d - n * (2.0f * dot(d, n));
    const ShadeResult res = r.trace(eye, d);
    expectNear(res.color, Gradient::at(normalize(reflected)), 1e-4, "towards a sphere point");
    expectNear(res.alpha, Color(1.0f), 1e-6, "alpha");
  }
}

TEST_F(MaterialRender, LayeredMixesInTheFurnaceAndUnderALight) {
  // Diffuse (weight w) over a mirror in a white furnace: 1, through the
  // layered BRDF and through the layered material (a diffuse layer of
  // transparency 1 - w).
  const float w = 0.3f;
  for (int material = 0; material < 2; ++material) {
    SCOPED_TRACE(material == 0 ? "BRDFLayered" : "MtlLayeredBRDF");
    kit.manager.deleteAllPlugins();
    if (material == 0) {
      LumoPluginInterface *stack = kit.create("BRDFLayered");
      kit.setPluginList(stack, "brdfs", {diffuseBRDF(Color(1.0f)), kit.create("BRDFMirror")});
      kit.setPluginList(stack, "weights", {texture(w)});
      sphere(single(stack));
    } else {
      sphere(layeredMaterial({diffuseBRDF(Color(1.0f), Color(1.0f - w)), kit.create("BRDFMirror")}));
    }
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setGI(4, 1);
    r.setSampling(1);
    ASSERT_EQ(r.begin(), 1);
    for (const Vector &n : {Vector(0, -1, 0), Vector(0.6f, -0.8f, 0), Vector(0, -0.6f, 0.8f)})
      expectNear(r.trace(n * 3.0f, -n).color, Color(1.0f), 0.005, "furnace");
  }
  // Diffuse c1 (weight w) over diffuse c2 under a point light:
  // (w c1 + (1 - w) c2) E / pi.
  kit.manager.deleteAllPlugins();
  const Color c1(0.9f, 0.2f, 0.1f), c2(0.1f, 0.5f, 0.8f);
  const Vector L(0.0f, 0.0f, 3.0f);
  const float I = 10.0f;
  LumoPluginInterface *stack = kit.create("BRDFLayered");
  kit.setPluginList(stack, "brdfs", {diffuseBRDF(c1), diffuseBRDF(c2)});
  kit.setPluginList(stack, "weights", {texture(w)});
  plane(single(stack));
  pointLight(L, I);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  const Color mix = c1 * w + c2 * (1.0f - w);
  for (const Vector &p : {Vector(0, 0, 0), Vector(1, 0.5f, 0), Vector(-2, 1, 0)}) {
    const ShadeResult res = r.trace(p + Vector(0, 0, 1), Vector(0, 0, -1));
    expectNear(res.color, mix * float(pointE(L, p, I)), 1e-3, "weighted mix");
  }
  ASSERT_EQ(r.end(), 1);
  // The layered material: diffuse c1 of transparency 1 - w over c2.
  kit.manager.deleteAllPlugins();
  plane(layeredMaterial({diffuseBRDF(c1, Color(1.0f - w)), diffuseBRDF(c2)}));
  pointLight(L, I);
  TestRender r2(kit);
  ASSERT_EQ(r2.begin(), 1);
  for (const Vector &p : {Vector(0, 0, 0), Vector(1, 0.5f, 0)}) {
    const ShadeResult res = r2.trace(p + Vector(0, 0, 1), Vector(0, 0, -1));
    expectNear(res.color, mix * float(pointE(L, p, I)), 1e-3, "layered material mix");
  }
}

namespace {

// The form factor F of a polygon seen from p (normal n): the irradiance of
// a Lambertian emitter of radiance L is pi L F (Lambert's polygon formula),
// so a white Lambertian surface shows L F.
double polygonFormFactor(const std::vector<Vector> &corners, const Vector &p, const Vector &n) {
  double sum = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    const Vector a = normalize(corners[i] - p), b = normalize(corners[(i + 1) % corners.size()] - p);
    const double gamma = std::acos(std::max(-1.0f, std::min(1.0f, dot(a, b))));
    const Vector c = cross(a, b);
    const float len = c.length();
    if (len > 0) sum += gamma * dot(n, c / len);
  }
  return std::fabs(sum) / (2 * kPi);
}

}  // namespace

TEST_F(MaterialRender, EmittingQuadIsSeenAsItsRadianceAndLightsAPlaneByLambertsFormula) {
  const Color Le(2.0f, 1.0f, 0.5f);
  LumoPluginInterface *emit = kit.create("BRDFLight");
  kit.setAColor(emit, "color", AColor(Le, 1.0f));
  LumoPluginInterface *quad = kit.create("TestQuad");
  kit.setVector(quad, "center", Vector(0, 0, 1));
  kit.setVector(quad, "u", Vector(1, 0, 0));
  kit.setVector(quad, "v", Vector(0, -1, 0));  // facing down
  kit.setPlugin(quad, "material", single(emit));
  plane(single(diffuseBRDF(Color(1.0f))));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setGI(16, 1);
  r.setSampling(1);
  ASSERT_EQ(r.begin(), 1);
  expectNear(r.trace(Vector(0.3f, 0.2f, 0.5f), Vector(0, 0, 1)).color, Le, 1e-5, "the quad from below");
  // Seen from above it is the back of a one-sided emitter: black.
  expectNear(r.trace(Vector(0.3f, 0.2f, 2.0f), Vector(0, 0, -1)).color, Color(0.0f), 0, "the quad from above");
  const std::vector<Vector> corners = {Vector(-1, 1, 1), Vector(1, 1, 1), Vector(1, -1, 1), Vector(-1, -1, 1)};
  for (const Vector &p : {Vector(0, 0, 0), Vector(0.5f, 0.3f, 0), Vector(1.2f, 0.4f, 0)}) {
    Color sum(0.0f);
    const int n = 16;
    for (int s = 0; s < n; ++s) sum += r.trace(p + Vector(0, 0, 0.5f), Vector(0, 0, -1), RAYFLAG_COLOR, s).color;
    const double F = polygonFormFactor(corners, p, Vector(0, 0, 1));
    expectNear(sum / float(n), Le * float(F), 0.02, "plane point x " + std::to_string(p.x));
  }
}

TEST_F(MaterialRender, HalfTransparentSingleMaterialOnGIRaysAveragesTheLitColour) {
  const Color B(0.2f, 0.3f, 0.4f);
  const Vector L(0, 0, 2);
  const float I = 6.0f, rho = 0.8f;
  plane(single(diffuseBRDF(Color(rho), Color(0.5f))));
  pointLight(L, I);
  TestRender r(kit);
  r.setEnvironment(B);
  ASSERT_EQ(r.begin(), 1);
  const Vector p(0.3f, -0.2f, 0.0f);
  const Color lit = Color(float(rho * 0.5 * pointE(L, p, I)));
  const Color expected = lit + B * 0.5f;
  // Camera-like rays: the lit half plus what lies behind.
  expectNear(r.trace(p + Vector(0, 0, 1), Vector(0, 0, -1)).color, expected, 1e-4, "colour ray");
  // GI rays pass (and see B) or are lit twice as strongly, opaque.
  const int N = 800;
  Color sum(0.0f);
  int passed = 0;
  for (int s = 0; s < N; ++s) {
    const ShadeResult res = r.trace(p + Vector(0, 0, 1), Vector(0, 0, -1), RAYFLAG_COLOR | RAYFLAG_GI, s);
    sum += res.color;
    if (std::fabs(res.color.r - B.r) < 1e-5f) ++passed;
  }
  // Each ray is B or 2 lit: the mean's standard error is |2 lit - B| / (2 sqrt N).
  const Color mean = sum / float(N);
  for (int i = 0; i < 3; ++i) {
    const double se = std::fabs(2 * lit[i] - B[i]) / (2 * std::sqrt(double(N)));
    EXPECT_NEAR(mean[i], expected[i], 4 * se) << "channel " << i;
  }
  EXPECT_NEAR(double(passed) / N, 0.5, 4 * 0.5 / std::sqrt(double(N)));
}

TEST_F(MaterialRender, EverySamplerGoesBackToItsMakerAtEightThreads) {
  auto counted = [&](LumoPluginInterface *brdf) {
    LumoPluginInterface *c = kit.create("TestCountingBRDF");
    kit.setPlugin(c, "brdf", brdf);
    return c;
  };
  std::vector<LumoPluginInterface *> counters = {counted(diffuseBRDF(Color(0.7f))), counted(kit.create("BRDFMirror")),
                                                 counted(diffuseBRDF(Color(0.5f), Color(0.5f))),
                                                 counted(diffuseBRDF(Color(0.9f)))};
  LumoPluginInterface *stack = kit.create("BRDFLayered");
  kit.setPluginList(stack, "brdfs", {counters[2], counters[3]});
  kit.setPluginList(stack, "weights", {texture(0.5f)});
  sphere(layeredMaterial({counters[0], counters[1]}), Vector(0, 0, 1), 1.0f);
  plane(single(stack));
  pointLight(Vector(2, -2, 4), 20.0f);
  TestRender r(kit);
  renderOnEightThreads(r);
  expectEverySamplerBack(counters, 100);
}

namespace {

// A BSDF plug-in that hands out another's samplers and answers nothing else
// of it: a layered material of this one layer shades through its stack.
class StackOnlyBSDF : public LumoPlugin, public BSDFInterface {
 public:
  explicit StackOnlyBSDF(LumoPluginInterface *brdf)
      : LumoPlugin(nullptr), inner(static_cast<BSDFInterface *>(Kit::pluginOf(brdf)->getInterface(EXT_BSDF))) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return inner->newBSDF(rc, flags); }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { inner->deleteBSDF(rc, s); }
  BSDFInterface *inner;
};

// A light that gives nothing and notes whether the BRDF it was handed is a
// stack (has sub-BRDFs) or a layer's own sampler.
class ProbeLight : public LightInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  Color &getLight(Color &out, LumoContext &, BRDFSampler *brdf, IrradSample *) override {
    (brdf && brdf->getNumSubBRDFs() > 0 ? stacks : layers)++;
    return out = Color(0.0f);
  }
  int stacks = 0, layers = 0;
};

}  // namespace

TEST_F(MaterialRender, OneDiffuseLayerShadesInPlaceOfItsStackAsTheStackWould) {
  // The layered material of one diffuse layer shades with the layer's own
  // sampler; through a plug-in that does not offer that, with the stack.
  // Both must give the same results, bit for bit: a rectangle light casting
  // the sphere's shadow, GI rays that take the light's sampler road, the
  // back of the plane (turned over when double-sided, black when not), a
  // layer that lets light through (the ray goes on behind it, shadows pass
  // it).
  ASSERT_TRUE(kit.load("LightRectangle"));
  struct Case {
    const char *what;
    bool doubleSided;
    Color transparency;
    float environment;
  };
  const std::vector<Case> cases = {{"double-sided", true, Color(0.0f), 0.3f},
                                   {"single-sided", false, Color(0.0f), 0.3f},
                                   {"letting light through", true, Color(0.2f, 0.5f, 0.0f), 0.3f}};
  // Rays from above and below the plane, onto it, the sphere and past both.
  const std::vector<std::pair<Vector, Vector>> rays = {
      {Vector(0.3f, -3, 2), Vector(0, 3, -2)},      {Vector(1.5f, -2, 1), Vector(-1, 2, -1.2f)},
      {Vector(0.8f, -0.6f, -2), Vector(0, 0, 1)},   {Vector(0, -4, 1), Vector(0, 1, 0)},
      {Vector(-1, -1, 3), Vector(0.6f, 0.5f, -1)}, {Vector(0, -4, 1), Vector(0, -1, 1)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ShadeResult> results[2];
    for (int road = 0; road < 2; ++road) {
      kit.manager.deleteAllPlugins();
      LumoPluginInterface *d = diffuseBRDF(Color(0.6f, 0.4f, 0.8f), c.transparency);
      StackOnlyBSDF stackOnly(d);
      LumoPluginInterface *m = layeredMaterial({road == 0 ? d : &stackOnly});
      kit.setBool(m, "double_sided", c.doubleSided);
      plane(m);
      sphere(layeredMaterial({diffuseBRDF(Color(0.5f))}), Vector(0, 0, 0.6f), 0.5f);
      LumoPluginInterface *l = kit.create("LightRectangle");
      kit.setTransform(l, "transform", Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)),
                                                 Vector(0.2f, 0.1f, 2.5f)));
      kit.setFloat(l, "intensity", 8.0f);
      TestRender r(kit);
      r.setEnvironment(Color(c.environment));
      r.setGI(1, 3);
      ASSERT_EQ(r.begin(), 1);
      ProbeLight probe;
      r.renderer.engine().addLight(&probe);
      for (const auto &ray : rays)
        for (int k = 0; k < 8; ++k) results[road].push_back(r.trace(ray.first, ray.second, RAYFLAG_COLOR, k));
      for (const auto &ray : rays) results[road].push_back(r.trace(ray.first, ray.second, RAYFLAG_SHADOW));
      // The plane's material handed its lights the layer's sampler or the
      // stack; the sphere's stack of one diffuse layer is always in place.
      if (road == 0) EXPECT_EQ(probe.stacks, 0);
      if (road == 1) EXPECT_GT(probe.stacks, 0);
      EXPECT_GT(probe.layers, 0);
      EXPECT_EQ(r.progress.countWarnings("invalid color"), 0) << "a dropped colour is not repaired";
      r.renderer.engine().clearLights();
      ASSERT_EQ(r.end(), 1);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i) {
      const ShadeResult &a = results[0][i], &b = results[1][i];
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(a.color[ch], b.color[ch]) << "ray " << i << " colour " << ch;
        EXPECT_EQ(a.transparency[ch], b.transparency[ch]) << "ray " << i << " transparency " << ch;
        EXPECT_EQ(a.alpha[ch], b.alpha[ch]) << "ray " << i << " alpha " << ch;
        EXPECT_EQ(a.alphaTransparency[ch], b.alphaTransparency[ch]) << "ray " << i << " alpha transparency " << ch;
      }
    }
    // Something was lit.
    float lit = 0.0f;
    for (const ShadeResult &s : results[0]) lit = std::max(lit, std::isfinite(s.color.r) ? s.color.r : 0.0f);
    EXPECT_GT(lit, 0.05f);
  }
}
