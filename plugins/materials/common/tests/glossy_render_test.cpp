// The glossy and glass layers rendered end to end by the core: glossy
// planes in the white furnace, the mirror limits, the anisotropic highlight
// of a point light, a clear glass sphere in the furnace and coloured
// shadows. Every expected value comes from an independent calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lobe_quadrature.h"
#include "lumo/bsdf.h"
#include "materialscene.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace LobeTest;

namespace {

class GlossyRender : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFGlossy", "BRDFPhong", "BRDFMirror", "BRDFGlass", "BRDFDiffuse", "MtlSingleBRDF"});
  }
  LumoPluginInterface *lobe(const char *type, float g, float aniso = 0.0f) { return glossyLobe(kit, type, g, aniso); }
  LumoPluginInterface *plane(LumoPluginInterface *material, const Vector &normal = Vector(0, 0, 1)) {
    LumoPluginInterface *p = kit.create("TestPlane");
    kit.setVector(p, "normal", normal);
    kit.setPlugin(p, "material", material);
    return p;
  }
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
};

}  // namespace

TEST_F(GlossyRender, GlossyPlaneInTheWhiteFurnaceShowsTheShareOfItsLobeAboveTheSurface) {
  struct Case {
    const char *type;
    float g, aniso;
  };
  std::vector<Case> cases;
  for (const char *type : {"BRDFBlinn", "BRDFWard", "BRDFPhong"})
    for (float g : {0.3f, 0.6f, 0.9f}) cases.push_back({type, g, 0.0f});
  cases.push_back({"BRDFBlinn", 0.6f, 0.5f});
  cases.push_back({"BRDFWard", 0.3f, -0.5f});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " glossiness " + std::to_string(c.g) + " anisotropy " + std::to_string(c.aniso));
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *brdf = lobe(c.type, c.g, c.aniso);
    plane(single(brdf));
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setSampling(1);
    ASSERT_EQ(r.begin(), 1);
    const Vector down(0, 0, -1), p(0.3f, -0.2f, 0.0f);
    // The density's integral over the upper hemisphere, by quadrature of
    // the sampler's own weights at the same hit.
    double expected = 0;
    {
      LumoContext *rc = r.hitContext(p - down, down);
      BSDFSampler *s = bsdfOf(brdf)->newBSDF(*rc, 0);
      BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
      forEachDirection(Vector(0, 0, 1), 1000, 256, [&](int, int, const Vector &L, double w) {
        if (L.z > 0.0f) expected += densityOf(*b, *rc, L) * w;
      });
      bsdfOf(brdf)->deleteBSDF(*rc, s);
      rc->releaseContext();
    }
    ASSERT_LE(expected, 1.005);
    // Each trace averages 64 reflection rays: the white ones above the
    // surface and the refused (black) ones below.
    double sum = 0;
    const int traces = 24;
    for (int k = 0; k < traces; ++k) {
      const ShadeResult res = r.trace(p - down, down, RAYFLAG_COLOR, k);
      EXPECT_LE(res.color.g, 1.0f + 1e-6f);
      EXPECT_NEAR(res.alpha.g, 1.0f, 1e-6f);
      sum += res.color.g;
    }
    EXPECT_NEAR(sum / traces, expected, 0.01 * expected);
  }
}

namespace {

// An environment that varies with the direction of the ray.
class Swirl : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override {
    const Vector &d = rc.unitDir;
    return AColor(Color(d.x * d.x, 0.5f + 0.5f * d.y * d.z, 0.5f + 0.5f * d.z), 1.0f);
  }
  void getTexColorBounds(AColor *lo, AColor *hi) override {
    *lo = AColor(Color(0.0f), 1.0f);
    *hi = AColor(Color(1.0f), 1.0f);
  }
};

}  // namespace

TEST_F(GlossyRender, MirrorLimitsRenderLikeTheMirror) {
  Swirl swirl;
  auto renderSphere = [&](LumoPluginInterface *brdf, std::vector<Color> &out) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setPlugin(s, "material", single(brdf));
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setEnvironment(SequenceDataBgMap::kReflection, Color(0.0f), &swirl);
    r.setSampling(1);
    r.lookAt(Vector(0.5f, -5, 1), Vector(0, 0, 0));
    ASSERT_EQ(r.render(12, 12), 1);
    out.clear();
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) out.push_back(r.pixel(x, y));
  };
  std::vector<Color> mirror, image;
  renderSphere(kit.create("BRDFMirror"), mirror);
  double lit = 0;
  for (const Color &c : mirror) lit += c.g;
  ASSERT_GT(lit, 10.0);
  struct Case {
    const char *what;
    const char *type;
    float g, aniso;
  };
  for (const Case &c : {Case{"Blinn above 0.9999", "BRDFBlinn", 0.99995f, 0.0f},
                        Case{"Blinn anisotropy 1", "BRDFBlinn", 0.5f, 1.0f},
                        Case{"Ward anisotropy -1", "BRDFWard", 0.3f, -1.0f},
                        Case{"Phong above 0.9999", "BRDFPhong", 0.99995f, 0.0f}}) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    renderSphere(lobe(c.type, c.g, c.aniso), image);
    ASSERT_EQ(image.size(), mirror.size());
    for (size_t i = 0; i < image.size(); ++i)
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(image[i][k], mirror[i][k], 1e-6f) << "pixel " << i;
  }
}

namespace {

// The anisotropic Blinn density of a light direction, from first
// principles: half vectors drawn with the density (n + 1) / (2 pi) cos^n in
// a frame whose tangents are scaled by (su, sv), mapped to the world (solid
// angle change |det| / |M h|^3) and then to the reflected direction
// (1 / (4 v . h)); relative to uniform hemisphere sampling (x 2 pi).
double anisoBlinn(const Vector &L, const Vector &V, const Vector &u, const Vector &v, const Vector &n, double e,
                  double su, double sv) {
  const Vector H = normalize(L + V);
  const double hx = dot(H, u) / su, hy = dot(H, v) / sv, hz = dot(H, n);
  const double len = std::sqrt(hx * hx + hy * hy + hz * hz);
  const double c = hz / len;
  if (c <= 0) return 0;
  const double pLocal = (e + 1) / (2 * kPi) * std::pow(c, e);
  const double pWorld = pLocal / (len * len * len) / (su * sv);
  return 2 * kPi * pWorld / (4 * dot(V, H));
}

}  // namespace

TEST_F(GlossyRender, AnisotropyStretchesAPointLightsHighlightAlongU) {
  // A plane facing -y, so the tangent without a generator is n x z = -x:
  // U along x (stretched by 2), V along z (shrunk by 2).
  const float g = 0.7f, a = 0.5f, I = 10.0f;
  LumoPluginInterface *brdf = lobe("BRDFBlinn", g, a);
  kit.setInt(brdf, "subdivs", 0);
  plane(single(brdf), Vector(0, -1, 0));
  const Vector eye(0, -2, 0);
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", eye);
  kit.setFloat(light, "intensity", I);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setSampling(4);
  r.lookAt(eye, Vector(0, 0, 0), Vector(0, 0, 1), 74.0f);
  const int W = 64, H = 64;
  ASSERT_EQ(r.render(W, H), 1);
  const double e = 1.0 / std::pow(1.0 - g, 3.5) - 1.0;
  auto onPlane = [&](double x, double y) {
    const Ray ray = r.cameraRay(x, y);
    return ray.p + ray.dir * (-ray.p.y / ray.dir.y);
  };
  auto radiance = [&](const Vector &p) {
    const Vector toLight = eye - p;
    const double d2 = toLight.lengthSqr();
    const Vector L = normalize(toLight), V = L;
    return I / (kPi * d2) * 0.5 *
           anisoBlinn(L, V, Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0), e, 1.0 / (1 - a), 1 - a);
  };
  // Second moments of the image and of the model over the same pixels
  // (the model averaged over 4 x 4 points of each pixel).
  struct Moments {
    double w = 0, x = 0, z = 0, xx = 0, zz = 0;
    void add(const Vector &p, double v) {
      w += v, x += v * p.x, z += v * p.z, xx += v * p.x * p.x, zz += v * p.z * p.z;
    }
    double ratio() const { return (xx / w - (x / w) * (x / w)) / (zz / w - (z / w) * (z / w)); }
  };
  Moments image, model;
  double peakImage = 0, peakModel = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Vector centre = onPlane(x + 0.5, y + 0.5);
      image.add(centre, r.pixel(x, y).g);
      double m = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) m += radiance(onPlane(x + (i + 0.5) / 4, y + (j + 0.5) / 4)) / 16;
      model.add(centre, m);
      peakImage = std::max(peakImage, double(r.pixel(x, y).g));
      peakModel = std::max(peakModel, m);
    }
  EXPECT_GT(model.ratio(), 8.0);  // clearly stretched along U
  EXPECT_NEAR(image.ratio(), model.ratio(), 0.03 * model.ratio());
  EXPECT_NEAR(image.w, model.w, 0.01 * model.w);
  EXPECT_NEAR(peakImage, peakModel, 0.05 * peakModel);
}

TEST_F(GlossyRender, ClearGlassSphereInTheWhiteFurnaceConservesEnergy) {
  LumoPluginInterface *glass = kit.create("BRDFGlass");
  LumoPluginInterface *s = kit.create("TestSphere");
  kit.setPlugin(s, "material", single(glass));
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
  r.setSampling(1);
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  const int W = 12, H = 12;
  ASSERT_EQ(r.render(W, H), 1);
  int inside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Pixels whose four corners see the sphere well inside its rim.
      bool covered = true;
      for (int k = 0; k < 4; ++k) {
        const Ray ray = r.cameraRay(x + (k & 1), y + (k >> 1));
        const Vector d = normalize(ray.dir);
        const Vector closest = ray.p - d * dot(ray.p, d);
        covered = covered && closest.length() < 0.95f;
      }
      if (!covered) continue;
      ++inside;
      const Color c = r.pixel(x, y);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 1.0f, 1e-4f) << x << " " << y;
      EXPECT_NEAR(r.alpha(x, y), 1.0f, 1e-6f);
    }
  EXPECT_GT(inside, 20);
}

TEST_F(GlossyRender, GlassThatAffectsShadowsTintsThemByItsColour) {
  const Color colour(0.8f, 0.5f, 0.2f);
  const float rho = 0.8f, I = 10.0f;
  const Vector light(0, 0, 3);
  for (bool affect : {true, false}) {
    SCOPED_TRACE(affect ? "affect_shadows" : "opaque shadows");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *diffuse = kit.create("BRDFDiffuse");
    kit.setColor(diffuse, "color", Color(rho));
    plane(single(diffuse));
    LumoPluginInterface *glass = kit.create("BRDFGlass");
    kit.setColor(glass, "color", colour);
    kit.setBool(glass, "affect_shadows", affect);
    LumoPluginInterface *pane = kit.create("TestQuad");
    kit.setVector(pane, "center", Vector(0, 0, 1));
    kit.setVector(pane, "u", Vector(0.5f, 0, 0));
    kit.setVector(pane, "v", Vector(0, 0.5f, 0));
    kit.setPlugin(pane, "material", single(glass));
    LumoPluginInterface *l = kit.create("TestPointLight");
    kit.setVector(l, "position", light);
    kit.setFloat(l, "intensity", I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    for (const Vector &p : {Vector(0, 0, 0), Vector(0.2f, -0.3f, 0), Vector(1.5f, 0.5f, 0)}) {
      const Vector v = light - p;
      const double E = I * (v.z / v.length()) / v.lengthSqr();  // irradiance
      // Under the pane (the shadow ray crosses it once) or beside it.
      const bool shadowed = std::fabs(p.x * 2 / 3) < 0.5f && std::fabs(p.y * 2 / 3) < 0.5f;
      const Color through = shadowed ? (affect ? colour : Color(0.0f)) : Color(1.0f);
      const ShadeResult res = r.trace(p + Vector(0, 0, 0.5f), Vector(0, 0, -1));
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(res.color[k], rho * E / kPi * through[k], 1e-4 * rho * E / kPi) << "x " << p.x << " channel " << k;
    }
  }
}
