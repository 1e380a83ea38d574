// lumo_TexMaya rendered by the real core, one sample at each pixel centre:
// the matte material in front of a lit plane with a mirror beside it
// (camera pixels rewritten, the reflection left to the base material,
// compared pixel by pixel with a render of the base material alone), and a
// projection placed by the 2D placement generator on a quad (each pixel
// against the uv where its centre ray meets the quad, computed here), also
// with a placement chain that leads back to itself.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr int kSize = 24;

// Where the centre ray of pixel (x, y) meets a sphere first: its distance,
// or -1 for a miss; `rim` is set where it grazes it.
double sphereHit(const Ray &ray, const Vector &centre, double radius, bool &rim) {
  const double len =
      std::sqrt(double(ray.dir.x) * ray.dir.x + double(ray.dir.y) * ray.dir.y + double(ray.dir.z) * ray.dir.z);
  const double d[3] = {ray.dir.x / len, ray.dir.y / len, ray.dir.z / len};
  const double o[3] = {double(ray.p.x) - centre.x, double(ray.p.y) - centre.y, double(ray.p.z) - centre.z};
  const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
  const double disc = b * b - (o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - radius * radius);
  rim = std::fabs(disc) < 2e-2;
  return disc < 0 ? -1.0 : -b - std::sqrt(disc);
}

struct Image {
  std::vector<Color> color;
  std::vector<float> alpha;
};

Image grab(const TestRender &r) {
  Image im;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      im.color.push_back(r.pixel(x, y));
      im.alpha.push_back(r.alpha(x, y));
    }
  return im;
}

// A red diffuse sphere (or its matte) at the origin, a mirror sphere beside
// it and a white plane behind both, lit by a point light.
class MatteRender : public ::testing::Test {
 protected:
  // The mirror stands at 45 degrees, facing the camera and the sphere.
  const Vector kMatteCentre{-0.45f, 0, 0}, kMirrorCentre{1.0f, 0, 0}, kMirrorU{0.35f, -0.35f, 0},
      kMirrorV{0, 0, 0.5f};
  static constexpr float kMatteRadius = 0.55f;

  void SetUp() override {
    for (const char *lib : {"TexMaya", "BRDFDiffuse", "BRDFMirror", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A single-BRDF material; the colour is left unset for a mirror.
  LumoPluginInterface *material(const char *brdfType, const Color *c) {
    LumoPluginInterface *brdf = kit.create(brdfType);
    if (c) kit.setColor(brdf, "color", *c);
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", brdf);
    return m;
  }
  // The scene rendered; setMatte (when given) sets up the matte that wraps
  // the first sphere's material.
  Image render(const std::function<void(LumoPluginInterface *matte)> &setMatte) {
    kit.manager.deleteAllPlugins();
    const Color red(0.8f, 0.1f, 0.1f), white(0.7f);
    LumoPluginInterface *base = material("BRDFDiffuse", &red);
    LumoPluginInterface *front = base;
    if (setMatte) {
      front = kit.create("MayaMtlMatte");
      kit.setPlugin(front, "base_mtl", base);
      setMatte(front);
    }
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", kMatteCentre);
    kit.setFloat(s, "radius", kMatteRadius);
    kit.setPlugin(s, "material", front);
    LumoPluginInterface *mirror = kit.create("TestQuad");
    kit.setVector(mirror, "center", kMirrorCentre);
    kit.setVector(mirror, "u", kMirrorU);
    kit.setVector(mirror, "v", kMirrorV);
    kit.setPlugin(mirror, "material", material("BRDFMirror", nullptr));
    LumoPluginInterface *plane = kit.create("TestPlane");
    kit.setVector(plane, "point", Vector(0, 2, 0));
    kit.setVector(plane, "normal", Vector(0, -1, 0));
    kit.setPlugin(plane, "material", material("BRDFDiffuse", &white));
    LumoPluginInterface *light = kit.create("TestPointLight");
    kit.setVector(light, "position", Vector(0.3f, -5, 0.5f));
    kit.setColor(light, "color", Color(1.0f));
    kit.setFloat(light, "intensity", 60.0f);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, -6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    EXPECT_EQ(r.render(kSize, kSize), 1);
    rays_.clear();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) rays_.push_back(r.cameraRay(x + 0.5, y + 0.5));
    return grab(r);
  }
  // 1 where the centre ray meets the matte sphere first, 2 the mirror, 0
  // elsewhere, -1 near an outline.
  int what(int i) const {
    const Ray &ray = rays_[size_t(i)];
    bool rim = false;
    const double a = sphereHit(ray, kMatteCentre, kMatteRadius, rim);
    if (rim) return -1;
    if (a > 0) return 1;
    // The mirror's plane, then the point's place along its two half extents.
    const Vector n = cross(kMirrorU, kMirrorV);
    const double t = double(dot(n, kMirrorCentre - ray.p)) / dot(n, ray.dir);
    const Vector q = ray.p + ray.dir * float(t) - kMirrorCentre;
    const double su = dot(q, kMirrorU) / dot(kMirrorU, kMirrorU), sv = dot(q, kMirrorV) / dot(kMirrorV, kMirrorV);
    if (std::fabs(su) > 1.1 || std::fabs(sv) > 1.1) return 0;
    return std::fabs(su) < 0.9 && std::fabs(sv) < 0.9 ? 2 : -1;
  }
  Kit kit;
  std::vector<Ray> rays_;
};

TEST_F(MatteRender, CameraRaysSeeTheMatteReflectionsTheBase) {
  const Image base = render(nullptr);
  // The base alone: a lit red sphere, some of it in the mirror.
  int onSphere = 0, redInMirror = 0;
  for (int i = 0; i < kSize * kSize; ++i) {
    const int w = what(i);
    if (w == 1) {
      ++onSphere;
      EXPECT_GT(base.color[size_t(i)].r, 0.02f) << i;
      EXPECT_EQ(base.alpha[size_t(i)], 1.0f) << i;
    }
    if (w == 2 && base.color[size_t(i)].r > 4 * base.color[size_t(i)].g && base.color[size_t(i)].r > 0.02f)
      ++redInMirror;
  }
  ASSERT_GT(onSphere, 20);
  ASSERT_GT(redInMirror, 10) << "the mirror shows the sphere";

  const struct {
    const char *what;
    int mode;
    float opacity;  // < 0: unset
    float wantAlpha;
    bool black;
  } cases[] = {
      {"black hole", 0, -1, 0.0f, true},
      {"solid matte", 1, 0.25f, 0.25f, false},
      {"opacity gain, no opacity", 2, -1, 1.0f, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    const Image got = render([&](LumoPluginInterface *m) {
      kit.setInt(m, "mode", k.mode);
      if (k.opacity >= 0) kit.setFloat(m, "matte_opacity", k.opacity);
    });
    for (int i = 0; i < kSize * kSize; ++i) {
      const int w = what(i);
      if (w < 0) continue;
      const Color &c = got.color[size_t(i)], &b = base.color[size_t(i)];
      if (w == 1) {
        EXPECT_EQ(got.alpha[size_t(i)], k.wantAlpha) << i;
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], k.black ? 0.0f : b[ch], 1e-6f) << i << " channel " << ch;
      } else {
        // Everything else, the mirror's reflection of the sphere with it,
        // is the base's render.
        EXPECT_EQ(got.alpha[size_t(i)], base.alpha[size_t(i)]) << i;
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], b[ch], 1e-6f) << i << " channel " << ch;
      }
    }
  }
}

// A projection placed on a quad by a place2d covering half of u without
// wrapping: the left half of the quad shows the base texture, the right half
// the no-uvw colour.
class ProjectionRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexMaya", "BRDFLight", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  void quadShowing(LumoPluginInterface *texture) {
    LumoPluginInterface *light = kit.create("BRDFLight");
    kit.setPlugin(light, "color_tex", texture);
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", light);
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", Vector(0, 0, 0));
    kit.setVector(q, "u", Vector(kHalf, 0, 0));
    kit.setVector(q, "v", Vector(0, 0, kHalf));
    kit.setPlugin(q, "material", m);
  }
  // Renders; for every pixel whose centre ray meets the quad clear of its
  // edges and of u = 0.5, the colour wanted at that u.
  void renderAndCompare(TestRender &r, const AColor &left, const AColor &right) {
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.lookAt(Vector(0, -6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    int counted[2] = {0, 0};
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const double t = -double(ray.p.y) / ray.dir.y;
        const double px = ray.p.x + t * ray.dir.x, pz = ray.p.z + t * ray.dir.z;
        const double u = (px + kHalf) / (2 * kHalf), v = (pz + kHalf) / (2 * kHalf);
        if (u < 0.02 || u > 0.98 || v < 0.02 || v > 0.98 || std::fabs(u - 0.5) < 0.02) continue;
        const AColor &want = u < 0.5 ? left : right;
        const Color got = r.pixel(x, y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want.color[ch], 1e-5f) << x << " " << y << " u " << u;
        ++counted[u < 0.5 ? 0 : 1];
      }
    EXPECT_GT(counted[0], 20);
    EXPECT_GT(counted[1], 20);
  }
  static constexpr float kHalf = 1.2f;
  Kit kit;
};

TEST_F(ProjectionRender, PlacedHalfShowsTheBase) {
  const AColor base(0.2f, 0.6f, 0.3f, 1.0f), none(0.9f, 0.1f, 0.7f, 1.0f);
  LumoPluginInterface *place = kit.create("UVWGenMayaPlace2dTexture");
  kit.setFloat(place, "coverage_u", 0.5f);
  kit.setBool(place, "wrap_u", false);
  LumoPluginInterface *p = kit.create("MayaProjectionTex");
  kit.setPlugin(p, "uvwgen", place);
  kit.setAColor(p, "base_texture", base);
  kit.setAColor(p, "nouvw_color", none);
  quadShowing(p);
  TestRender r(kit);
  r.setThreads(2);
  renderAndCompare(r, base, none);
  EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
}

// A placement chained to itself is refused with a warning and answers the
// surface's uv; a projection without a base warns each frame and shows grey.
TEST_F(ProjectionRender, SelfChainAndMissingBaseAreReported) {
  LumoPluginInterface *place = kit.create("UVWGenMayaPlace2dTexture", "loop");
  kit.setFloat(place, "coverage_u", 0.5f);
  kit.setBool(place, "wrap_u", false);
  kit.setPlugin(place, "uvwgen", place);
  LumoPluginInterface *p = kit.create("MayaProjectionTex", "projection");
  kit.setPlugin(p, "uvwgen", place);
  quadShowing(p);
  TestRender r(kit);
  const AColor grey(0.5f, 0.5f, 0.5f, 1.0f);
  renderAndCompare(r, grey, grey);
  EXPECT_EQ(r.progress.countWarnings(
                "[UVWGenMayaPlace2dTexture] The uvwgen chain of \"loop\" leads back to it; the chain is ignored."),
            1);
  EXPECT_EQ(r.progress.countWarnings("MayaProjectionTex projection is missing its base texture parameter !"), 1);
}

}  // namespace
