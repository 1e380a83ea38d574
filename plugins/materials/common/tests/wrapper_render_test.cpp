// The wrapper material: the per-object GI switches the core reads from its
// surface record, the alpha contribution, and the matte surface (the
// background instead of the base material, its reflections, shadow
// catching into colour and alpha, mattes seen from other mattes), traced and
// rendered through the real core. Expected values come from the point
// light's formula, from ratios between renders that share their samples,
// and from an independent integration of a sphere light's occluded part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "materialscene.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

const Color kRed(1, 0, 0), kBlue(0, 0, 1), kSky(0.2f, 0.4f, 0.6f);

void expectColor(const Color &got, const Color &want, double tol, const std::string &what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// The first t > 1e-6 at which the ray p + t d meets the sphere, or -1.
double hitSphere(const Vector &p, const Vector &d, const Vector &c, double r) {
  const Vector o = p - c;
  const double a = dot(d, d), b = dot(o, d), k = dot(o, o) - r * r;
  const double disc = b * b - a * k;
  if (disc < 0) return -1;
  const double s = std::sqrt(disc);
  for (double t : {(-b - s) / a, (-b + s) / a})
    if (t > 1e-6) return t;
  return -1;
}

class Wrapper : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFDiffuse", "BRDFMirror", "BRDFLight", "MtlSingleBRDF", "MtlWrapper", "LightSphere"});
  }
  LumoPluginInterface *wrap(LumoPluginInterface *base) {
    LumoPluginInterface *w = kit.create("MtlWrapper");
    if (base) kit.setPlugin(w, "base_material", base);
    return w;
  }
  LumoPluginInterface *matte(LumoPluginInterface *base) {
    LumoPluginInterface *w = wrap(base);
    kit.setBool(w, "matte_surface", true);
    return w;
  }
  // A matte that catches shadows into its coverage: none where it is lit,
  // the hidden part of the light elsewhere.
  LumoPluginInterface *shadowCatcher() {
    LumoPluginInterface *m = matte(single(diffuseBRDF(Color(0.8f))));
    kit.setBool(m, "shadows", true);
    kit.setBool(m, "affect_alpha", true);
    kit.setFloat(m, "alpha_contribution", -1.0f);
    return m;
  }
};

// ---------------------------------------------------------------------------
// Per-object GI and alpha

TEST_F(Wrapper, ReceiveGIScalesOnlyTheGIAtTheSurface) {
  // A diffuse plane under a point light in a white world: the direct light
  // is rho E / pi, the GI of the white world rho x 1 (every GI ray sees it).
  const Vector light(0.5f, 0, 2);
  const double rho = 0.5, direct = rho * pointE(light, Vector(0, 0, 0), 10.0);
  LumoPluginInterface *w = wrap(single(diffuseBRDF(Color(float(rho)))));
  plane(w);
  pointLight(light, 10.0f);
  for (float receive : {0.0f, 0.5f, 1.0f}) {
    kit.setFloat(w, "receive_gi", receive);
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setGI(2, 0);
    ASSERT_EQ(r.begin(), 1);
    const Color c = r.trace(Vector(0, -1, 1), Vector(0, 1, -1)).color;
    expectColor(c, Color(float(direct + rho * receive)), 1e-3, "receive_gi " + std::to_string(receive));
    r.end();
  }
}

TEST_F(Wrapper, GenerateGIScalesWhatItsSurfaceGivesToItsNeighboursGI) {
  // A glowing square above a diffuse floor in a black world without lights:
  // the floor is lit only by the square's GI. The renders share their
  // samples, so the floor scales exactly with generate_gi, while the camera
  // sees the square as it is.
  LumoPluginInterface *w = wrap(glowing(Color(1.0f)));
  LumoPluginInterface *q = kit.create("TestQuad");
  kit.setVector(q, "center", Vector(0, 0, 1));
  kit.setVector(q, "u", Vector(0.5f, 0, 0));
  kit.setVector(q, "v", Vector(0, -0.5f, 0));  // normal -z
  kit.setPlugin(q, "material", w);
  plane(single(diffuseBRDF(Color(0.5f))));
  float full = 0.0f;
  for (float generate : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(generate);
    kit.setFloat(w, "generate_gi", generate);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setGI(6, 0);
    ASSERT_EQ(r.begin(), 1);
    const float floor = r.trace(Vector(0, -2, 0.5f), Vector(0, 2, -0.5f)).color.g;
    if (generate == 1.0f) {
      full = floor;
      EXPECT_GT(full, 0.05f);  // about rho x L x 0.24, the square's form factor
    } else {
      EXPECT_NEAR(floor, full * generate, 1e-5f);
    }
    expectColor(r.trace(Vector(0, 0, 0.5f), Vector(0, 0, 1)).color, Color(1.0f), 1e-5, "square to the camera");
    r.end();
  }
}

TEST_F(Wrapper, AlphaContributionOfCameraHits) {
  // A half-transparent plane: coverage 0.5, alpha transparency 0.5.
  struct Case {
    float contribution;
    float alpha, alphaTransparency;
  } cases[] = {{1.0f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.75f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.75f}};
  LumoPluginInterface *w = wrap(single(diffuseBRDF(Color(0.5f), Color(0.5f))));
  plane(w);
  pointLight(Vector(0, 0, 2), 10.0f);
  Color colour;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.contribution);
    kit.setFloat(w, "alpha_contribution", c.contribution);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    const ShadeResult s = r.trace(Vector(0, -1, 1), Vector(0, 1, -1));
    expectColor(s.alpha, Color(c.alpha), 1e-6, "alpha");
    expectColor(s.alphaTransparency, Color(c.alphaTransparency), 1e-6, "alpha transparency");
    if (c.contribution == 1.0f) colour = s.color;
    expectColor(s.color, colour, 1e-6, "colour");
    r.end();
  }
}

TEST_F(Wrapper, WithoutABaseMaterialTheResultStaysAsThePreset) {
  sphere(wrap(nullptr), Vector(0, 0, 0), 1.0f);
  sphere(matte(kit.create("TestTexture")), Vector(3, 0, 0), 1.0f);  // a base without a BSDF
  TestRender r(kit);
  r.setEnvironment(kBlue);
  ASSERT_EQ(r.begin(), 1);
  for (float x : {0.0f, 3.0f}) {
    const ShadeResult s = r.trace(Vector(x, -5, 0), Vector(0, 1, 0));
    expectColor(s.color, Color(0.0f), 0.0, "colour");
    expectColor(s.alpha, Color(1.0f), 0.0, "alpha");
    expectColor(s.transparency, Color(0.0f), 0.0, "transparency");
  }
  r.end();
}

TEST_F(Wrapper, ItsShadeLeavesTheContextsRecordAndItTakesNoSamplerOutsideARender) {
  LumoPluginInterface *counting = kit.create("TestCountingBRDF");
  kit.setPlugin(counting, "brdf", diffuseBRDF(Color(0.5f)));
  LumoPluginInterface *base = single(counting);
  LumoPluginInterface *w = wrap(base);
  plane(w);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // The record of a material further out stays the context's after the
  // wrapper's shade; during it the wrapper's own was there (the core read it).
  LumoSurfaceProperties outer;
  LumoContext *rc = r.hitContext(Vector(0, -1, 1), Vector(0, 1, -1));
  rc->surfaceProperties = &outer;
  rc->result.setOpaqueBlack();
  auto *material = static_cast<MaterialInterface *>(Kit::pluginOf(w)->getInterface(EXT_MATERIAL));
  material->shade(*rc);
  EXPECT_EQ(rc->surfaceProperties, &outer);
  auto *count = static_cast<TestCounterInterface *>(Kit::pluginOf(counting)->getInterface(EXT_TEST_COUNTER));
  EXPECT_EQ(count->taken(), 1);
  EXPECT_EQ(count->returned(), 1);
  // A wrapper that missed its render begin has no pool: it answers no
  // sampler and takes none from its base.
  LumoPluginInterface *late = wrap(base);
  late->frameBegin(&r.renderer);
  auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(late)->getInterface(EXT_BSDF));
  EXPECT_EQ(bsdf->newBSDF(*rc, 0), nullptr);
  EXPECT_EQ(count->taken(), 1);
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Matte surfaces

TEST_F(Wrapper, AMatteIsAMatteOnlyToTheCamera) {
  // A glowing red matte sphere in a blue world, and a mirror beside it that
  // reflects it.
  sphere(matte(glowing(kRed)), Vector(0, 0, 0), 1.0f);
  LumoPluginInterface *q = kit.create("TestQuad");
  kit.setVector(q, "center", Vector(0, 3, 0));
  kit.setVector(q, "u", Vector(1, 0, 0));
  kit.setVector(q, "v", Vector(0, 0, 1));  // normal -y
  kit.setPlugin(q, "material", mirror());
  TestRender r(kit);
  r.setEnvironment(kBlue);
  ASSERT_EQ(r.begin(), 1);
  struct Case {
    const char *what;
    Vector origin, dir;
    int flags;
    Color seen;
  } cases[] = {
      {"camera: the background", Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR, kBlue},
      {"a ray flagged 0x20: the base", Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR | 0x20, kRed},
      {"a ray flagged 0x40000: the base", Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR | 0x40000, kRed},
      // Hits the mirror at (0, 3, 0.5); the reflection runs through the ball's centre.
      {"in the mirror: the base", Vector(0, 1.5f, 0.75f), Vector(0, 3, -0.5f), RAYFLAG_COLOR, kRed},
  };
  for (const Case &c : cases) expectColor(r.trace(c.origin, c.dir, c.flags).color, c.seen, 1e-5, c.what);
  r.end();
}

TEST_F(Wrapper, AMatteSeenFromAnotherMatteIsBlackWithoutAlphaAndBlocksShadowRays) {
  // A matte mirror floor reflecting a half-transparent glowing matte sphere.
  LumoPluginInterface *floorMatte = matte(mirror());
  plane(floorMatte);
  LumoPluginInterface *ball = matte(glowing(kRed, Color(0.5f), true));
  sphere(ball, Vector(0, 0, 1), 0.5f);
  const Vector eye(0, -2, 1), at(0, -1, 0);  // reflects to (0, 0, 1)
  for (int noGI : {1, 0}) {
    SCOPED_TRACE(noGI);
    kit.setBool(ball, "no_gi_on_other_mattes", noGI != 0);
    TestRender r(kit);
    r.setEnvironment(kBlue);
    ASSERT_EQ(r.begin(), 1);
    // The floor shows the background plus its reflection: black from a
    // matte ball, the ball's red (and what shows through it) otherwise.
    const Color seen = r.trace(eye, at - eye).color;
    if (noGI) {
      expectColor(seen, kBlue, 1e-5, "floor, ball black");
    } else {
      EXPECT_GT(seen.r, 0.2f);
      EXPECT_GT(seen.b, 1.1f);  // and the world through the ball
    }

    // The ball's own answer to rays from the floor.
    LumoContext *floor = r.hitContext(eye, at - eye);
    auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(floorMatte)->getInterface(EXT_BSDF));
    BSDFSampler *s = bsdf->newBSDF(*floor, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(floor->surfaceProperties, nullptr);
    LumoContext *ray = floor->newSpawnContext(floor->rayKind, Color(1.0f), RAYFLAG_COLOR | RAYFLAG_REFLECT,
                                             Vector(0, 1, 1));
    ray->traceCurrentRay();
    const ShadeResult &res = ray->traceResult;
    if (noGI) {
      expectColor(res.color, Color(0.0f), 0.0, "colour");
      expectColor(res.alpha, Color(0.0f), 0.0, "alpha");
      expectColor(res.transparency, Color(0.0f), 0.0, "transparency");
      expectColor(res.alphaTransparency, Color(0.0f), 0.0, "alpha transparency");
    } else {
      EXPECT_GT(res.color.r, 0.2f);
      EXPECT_GT(res.alpha.r, 0.2f);
    }
    ray->releaseContext();
    LumoContext *shadow = floor->newSpawnContext(floor->rayKind, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 1, 1));
    shadow->traceCurrentRay();
    // Through both sides of the ball when it is not a matte to the floor.
    expectColor(shadow->traceResult.transparency, Color(noGI ? 0.0f : 0.25f), 1e-6, "shadow transmission");
    shadow->releaseContext();
    bsdf->deleteBSDF(*floor, s);
    floor->releaseContext();
    r.end();
  }
}

// A matte plane catching the shadow of a sphere under a sphere light. Per
// pixel the test integrates the part of the light (cosine-weighted over the
// light's cone) that the sphere hides and compares it with the alpha the
// matte writes; the colour is the background darkened by the same part.
class MatteShadows : public Wrapper {
 protected:
  static constexpr int kSize = 24;
  const Vector lightPos{0, 0, 3};
  const float lightRadius = 0.5f;
  const Vector occluderPos{0, 0, 0.7f};
  const float occluderRadius = 0.3f;

  LumoPluginInterface *build(float brightness) {
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m = shadowCatcher();
    kit.setFloat(m, "shadow_brightness", brightness);
    plane(m);
    sphere(single(diffuseBRDF(Color(0.5f))), occluderPos, occluderRadius);
    LumoPluginInterface *l = kit.create("LightSphere");
    kit.setTransform(l, "transform", Transform(Matrix(), lightPos));
    kit.setFloat(l, "radius", lightRadius);
    kit.setInt(l, "subdivs", 10);
    return m;
  }
  void camera(TestRender &r) {
    r.setEnvironment(kSky);
    r.setSampling(2);
    r.lookAt(Vector(0, -5, 2.5f), Vector(0, 0, 0), Vector(0, 0, 1), 14.0f);
  }
  // The hidden part of the light at a point of the plane.
  double hiddenPart(const Vector &p) const {
    const Vector toLight = lightPos - p;
    const double dist = toLight.length();
    const double cosMax = std::sqrt(std::max(0.0, 1.0 - double(lightRadius) * lightRadius / (dist * dist)));
    const Vector w = normalize(toLight);
    const Vector u = normalize(cross(std::fabs(w.x) < 0.9f ? Vector(1, 0, 0) : Vector(0, 1, 0), w));
    const Vector v = cross(w, u);
    constexpr int n = 24;
    double all = 0, hidden = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double cosT = 1.0 - (i + 0.5) / n * (1.0 - cosMax), sinT = std::sqrt(1.0 - cosT * cosT);
        const double phi = 2.0 * kPi * (j + 0.5) / n;
        const Vector d = w * float(cosT) + u * float(sinT * std::cos(phi)) + v * float(sinT * std::sin(phi));
        const double c = std::max(0.0f, d.z);
        all += c;
        if (hitSphere(p, d, occluderPos, occluderRadius) > 0) hidden += c;
      }
    return all > 0 ? hidden / all : 0.0;
  }
  // True when the occluder covers any of the pixel or of its neighbours
  // (the pixel filter reaches there).
  static bool nearOccluder(const TestRender &r, int x, int y, const Vector &c, float radius) {
    for (int sy = -2; sy < 6; ++sy)
      for (int sx = -2; sx < 6; ++sx) {
        const Ray ray = r.cameraRay(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
        if (hitSphere(ray.p, ray.dir, c, radius) > 0) return true;
      }
    return false;
  }
  // The mean hidden part over a pixel.
  double pixelReference(const TestRender &r, int x, int y) const {
    double sum = 0;
    for (int sy = 0; sy < 3; ++sy)
      for (int sx = 0; sx < 3; ++sx) {
        const Ray ray = r.cameraRay(x + (sx + 0.5) / 3.0, y + (sy + 0.5) / 3.0);
        sum += hiddenPart(ray.p + ray.dir * (-ray.p.z / ray.dir.z));
      }
    return sum / 9.0;
  }
};

TEST_F(MatteShadows, AlphaIsTheHiddenPartOfTheLightAndTheColourTheShadowedBackground) {
  build(1.0f);
  TestRender r(kit);
  camera(r);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  double sumError = 0, maxError = 0;
  int pixels = 0, umbra = 0, penumbra = 0, lit = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (nearOccluder(r, x, y, occluderPos, occluderRadius)) continue;
      const double ref = pixelReference(r, x, y);
      const double a = r.alpha(x, y);
      const double e = std::fabs(a - ref);
      sumError += e;
      maxError = std::max(maxError, e);
      ++pixels;
      umbra += ref > 0.95;
      penumbra += ref > 0.1 && ref < 0.9;
      lit += ref < 1e-3;
      expectColor(r.pixel(x, y), kSky * float(1.0 - a), 1e-3, "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  ASSERT_GT(pixels, kSize * kSize / 3);
  EXPECT_GT(umbra, 10);
  EXPECT_GT(penumbra, 20);
  EXPECT_GT(lit, 50);
  EXPECT_LT(sumError / pixels, 0.012);
  EXPECT_LT(maxError, 0.15);
}

TEST_F(MatteShadows, BrightnessZeroHidesTheShadow) {
  build(0.0f);
  TestRender r(kit);
  camera(r);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  int pixels = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (nearOccluder(r, x, y, occluderPos, occluderRadius)) continue;
      ++pixels;
      EXPECT_NEAR(r.alpha(x, y), 0.0f, 1e-6f);
      expectColor(r.pixel(x, y), kSky, 1e-5, "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  EXPECT_GT(pixels, kSize * kSize / 3);
}

}  // namespace

namespace {

TEST_F(Wrapper, AMatteCatchesGIShadowsScaledByGIAmount) {
  // No lights, a white world and GI: below a sphere the matte's coverage is
  // the cosine-weighted part of the sky the sphere hides, sin^2 of its
  // angular radius; the sphere shows black to the GI rays (no secondary
  // bounce), so no light comes back from it.
  const double sin2 = 0.3 * 0.3 / (0.7 * 0.7);
  LumoPluginInterface *m = shadowCatcher();
  plane(m);
  sphere(single(diffuseBRDF(Color(0.5f))), Vector(0, 0, 0.7f), 0.3f);
  for (float amount : {1.0f, 0.0f}) {
    SCOPED_TRACE(amount);
    kit.setFloat(m, "gi_amount", amount);
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setGI(12, 0);
    ASSERT_EQ(r.begin(), 1);
    const ShadeResult s = r.trace(Vector(0, -1, 1), Vector(0, 1, -1));
    EXPECT_NEAR(s.alpha.g, amount * sin2, 0.02);
    expectColor(s.color, Color(float(1.0 - amount * sin2)), 0.02, "the world, darkened");
    r.end();
  }
}

}  // namespace

namespace {

TEST_F(Wrapper, AMattesShadowPassFillsItsRenderElements) {
  // A shadow-catching matte plane under a point light with a small sphere
  // in between. Per pixel (one sample at its centre) the plane point is
  // either lit or in the sphere's hard shadow; the matte writes raw light
  // (111, the light it receives), raw shadow (112, the light the shadow
  // takes), matte shadow (128, the hidden fraction) and background (124,
  // the background it shows, darkened by the shadow) into colour elements.
  ASSERT_TRUE(kit.load("RenderChannelColor"));
  plane(shadowCatcher());
  const Vector ball(0.5f, 0, 1.5f);
  const float radius = 0.3f;
  sphere(single(diffuseBRDF(Color(0.5f))), ball, radius);
  const Vector light(0, 0, 3);
  pointLight(light, 10.0f);
  for (int alias : {RENDER_ELEMENT_RAW_LIGHT, RENDER_ELEMENT_RAW_SHADOW, RENDER_ELEMENT_MATTE_SHADOW,
                    RENDER_ELEMENT_BACKGROUND}) {
    LumoPluginInterface *ch = kit.create("RenderChannelColor");
    kit.setString(ch, "name", std::to_string(alias).c_str());
    kit.setInt(ch, "alias", alias);
  }
  TestRender r(kit);
  r.setEnvironment(kSky);
  r.setCentreSampling();
  r.lookAt(Vector(0, 0, 6), Vector(0, 0, 0), Vector(0, 1, 0), 30.0f);
  const int W = 20, H = 20;
  ASSERT_EQ(r.render(W, H), 1);
  std::vector<std::vector<float>> elements;
  for (int i = 0; i < 4; ++i) elements.push_back(r.channel(2 + i));  // after RGB and alpha
  int lit = 0, shadowed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      if (hitSphere(ray.p, ray.dir, ball, radius * 1.02) > 0) continue;  // the ball itself
      const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
      const Vector toLight = light - p;
      // Away from the shadow's edge only.
      if ((hitSphere(p, toLight, ball, radius * 1.02) > 0) != (hitSphere(p, toLight, ball, radius * 0.98) > 0))
        continue;
      const bool blocked = hitSphere(p, toLight, ball, radius) > 0 && hitSphere(p, toLight, ball, radius) < 1;
      (blocked ? shadowed : lit)++;
      const float e = float(pointE(light, p, 10.0));
      const std::string at = std::to_string(x) + "," + std::to_string(y);
      auto element = [&](int i) {
        const size_t k = (size_t(y) * W + size_t(x)) * 4;
        return Color(elements[size_t(i)][k], elements[size_t(i)][k + 1], elements[size_t(i)][k + 2]);
      };
      expectColor(element(0), Color(blocked ? 0.0f : e), 1e-4 * e, "raw light " + at);
      expectColor(element(1), Color(blocked ? e : 0.0f), 1e-4 * e, "raw shadow " + at);
      expectColor(element(2), Color(blocked ? 1.0f : 0.0f), 1e-5, "matte shadow " + at);
      expectColor(element(3), blocked ? Color(0.0f) : kSky, 1e-5, "background " + at);
    }
  EXPECT_GT(lit, 150);
  EXPECT_GT(shadowed, 10);
}

}  // namespace
