// Renders through the shading core checked against independent analytic
// values: furnace, point light, sphere light by light samples, by BSDF
// samples and by MIS, a closed emitting box with GI, the fall of the noise
// with the sample count, and the return of every sampler under threads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "c3fixture.h"

using namespace LmUtils;
using namespace C3Fix;

namespace {

// hardware_concurrency() may return 0 when the count is unknown, and that becomes one thread.
// Larger counts are capped at 4, so 16 gives 4 and 3 stays 3.
int numThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n >= 4 ? 4 : (n ? int(n) : 1);
}

// The hit point on the plane z = 0 of the ray through (x, y).
bool planePoint(const Camera &cam, int w, int h, double x, double y, Vector &p) {
  Vector d = cameraRay(cam, w, h, x, y);
  // A level or rising ray is rejected here, which also keeps the division below away from zero. p
  // is left unwritten on that path, so callers must test the return value before they read it. The
  // formula assumes an eye above the plane.
  if (d.z >= 0) return false;
  float t = -cam.eye.z / d.z;
  p = cam.eye + d * t;
  return true;
}

// The mean over each pixel's camera samples of f(point on the plane), with
// the sample positions the renderer uses.
template <class F>
std::vector<double> expectedOnPlane(const Camera &cam, int w, int h, int spp, F &&f) {
  std::vector<double> e(size_t(w) * size_t(h), 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The seed has to be built just as the renderer builds it for the pixel. With another hash
      // the expected values would be taken at other sub-pixel positions, and the tight per-pixel
      // tolerances below would no longer compare like with like.
      uint32_t seed = dmcHash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u, 0xC3);
      double s = 0;
      for (int k = 0; k < spp; ++k) {
        Vector p;
        if (planePoint(cam, w, h, x + dmcSample(seed, uint32_t(k), 0), y + dmcSample(seed, uint32_t(k), 1), p))
          s += f(p);
      }
      // Samples that miss the plane add nothing but still count in the divisor, so a pixel half
      // covered by the plane gets half the value. The row-major index must match the order of
      // Image::color, because the two are compared by plain index.
      e[size_t(y) * size_t(w) + size_t(x)] = s / spp;
    }
  return e;
}

// An empty vector would give 0 / 0, so callers pass at least one pixel.
double meanOf(const std::vector<double> &v) {
  double s = 0;
  for (double x : v) s += x;
  return s / double(v.size());
}

// Root-mean-square of (rendered - expected) / expected over the pixels.
double rmsRelative(const Image &img, const std::vector<double> &e) {
  double s = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    // The expected value is the divisor, so each pixel must have a nonzero one. That holds only
    // for cameras whose pixels all see the lit plane. The image needs at least as many pixels as
    // e, in the same order.
    double d = (img.color[i].intensity() - e[i]) / e[i];
    s += d * d;
  }
  return std::sqrt(s / double(e.size()));
}

void setFixedSampling(ShadeEngine &e) {
  e.dmcSettings().adaptiveAmount = 0.0f;  // every sample of every budget
  e.dmcSettings().subdivsMult = 1.0f;
}

}  // namespace

// With albedo 1 and a sky of 1 in each direction, the reflected radiance is 1 whichever way the
// rays go. That is why a few GI rays can be held to 1e-4.
TEST(ShadeRender, FurnaceWhitePlaneUnderWhiteEnvironment) {
  const int T = numThreads();
  // Depth 0 runs without the secondary engine and depth 3 with it. A lone plane cannot light
  // itself, so both must give the same answer.
  for (int depth : {0, 3}) {
    Scene scene(T);
    DiffuseBSDF white{Color(1.0f)};
    Material m(&white);
    scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
    BgMap bg;
    bg.resetSlots();
    for (auto &s : bg.slots) s.color = Color(1.0f);
    ShadeEngine &e = scene.engine();
    e.setBgMap(&bg);
    e.settings().giOn = 1;
    e.settings().giSubdivs = 4;
    e.settings().secondaryEngine = depth ? 2 : 0;
    e.settings().giDepth = depth;
    Camera cam{Vector(0, -3, 2), Vector(0, 0, 0)};
    Image img = render(scene, cam, 16, 16, 2, T);
    for (const Color &c : img.color) {
      EXPECT_NEAR(c.r, 1.0f, 1e-4f);
      EXPECT_NEAR(c.g, 1.0f, 1e-4f);
      EXPECT_NEAR(c.b, 1.0f, 1e-4f);
    }
  }
}

TEST(ShadeRender, PointLightOverDiffusePlaneBothRoads) {
  const int T = numThreads(), W = 24, H = 24, spp = 4;
  const float rho = 0.6f, I = 12.0f;
  const Vector L(0.3f, -0.2f, 2.0f);
  Camera cam{Vector(0, -3, 2.5f), Vector(0, 0, 0)};
  auto expected = expectedOnPlane(cam, W, H, spp, [&](const Vector &p) {
    Vector v = L - p;
    double d2 = v.lengthSqr();
    double cosT = v.z / std::sqrt(d2);
    // Straight below the light, v = (0, 0, 2): d2 = 4, the cosine is 1 and E = 12 / 4 = 3, so the
    // reflected radiance is 0.6 x 3 / pi, about 0.573.
    double E = I * cosT / d2;  // irradiance of a point source
    return rho * E / double(kPi);
  });
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
    Scene scene(T);
    DiffuseBSDF diffuse{Color(rho)};
    Material m(&diffuse);
    scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
    PointLight light(L, Color(I));
    scene.engine().addLight(&light);
    scene.engine().lightRoad = road;
    Image img = render(scene, cam, W, H, spp, T);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(img.color[i].g, expected[i], 0.01 * expected[i]) << "road " << road << " pixel " << i;
      // Light and surface are both grey, so red and blue must agree whatever the brightness.
      EXPECT_FLOAT_EQ(img.color[i].r, img.color[i].b);
    }
  }
}

TEST(ShadeRender, PointLightShadowOfAnOccluderAndNoShadowsSwitch) {
  const int T = numThreads(), W = 24, H = 24;
  Camera cam{Vector(0, 0, 5), Vector(0, 0, 0), Vector(0, 1, 0), 24.0f};
  // Camera, light and occluder lie on one axis: the occluder (half size 0.3
  // at z = 1) covers plane points up to 0.375 from the centre as seen from
  // the camera, and its shadow reaches 0.6.
  auto ring = [&](int x, int y) {
    // All four pixel corners must lie in the band, so that no part of the pixel touches an edge.
    // The band comes from similar triangles: from the camera 0.3 x 5 / 4 = 0.375, from the light
    // 0.3 x 2 / 1 = 0.6. The limits 0.4 and 0.57 stay a little inside it.
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx) {
        Vector d = cameraRay(cam, W, H, x + cx, y + cy);
        Vector q = cam.eye + d * (-cam.eye.z / d.z);
        float m = std::max(std::fabs(q.x), std::fabs(q.y));
        if (m < 0.4f || m > 0.57f) return false;
      }
    return true;
  };
  for (int road : {LIGHT_ROAD_GETLIGHT, LIGHT_ROAD_SAMPLER}) {
    for (int shadows : {1, 0}) {
      Scene scene(T);
      DiffuseBSDF diffuse{Color(1.0f)};
      Material m(&diffuse);
      DiffuseBSDF black{Color(0.0f)};
      Material occluder(&black);
      scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
      scene.addRect(Vector(0, 0, 1), Vector(0.3f, 0, 0), Vector(0, 0.3f, 0), &occluder);
      PointLight light(Vector(0, 0, 2), Color(10.0f));
      light.shadows = shadows;
      scene.engine().addLight(&light);
      scene.engine().lightRoad = road;
      Image img = render(scene, cam, W, H, 1, T);
      EXPECT_GT(img.at(0, 0).g, 0.0f);         // lit, outside the shadow
      EXPECT_EQ(img.at(W / 2, H / 2).g, 0.0f);  // the occluder's unlit underside
      int found = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (!ring(x, y)) continue;
          ++found;
          if (shadows)
            EXPECT_EQ(img.at(x, y).g, 0.0f) << road;
          else
            EXPECT_GT(img.at(x, y).g, 0.1f) << road;
        }
      // Without this count the loop could pass with no pixel checked, for instance after a change
      // of the camera or the resolution.
      EXPECT_GT(found, 4);
    }
  }
}

namespace {

// The camera at z = 1 sits between the plane and the sphere's lowest point at z = 1.5, so the
// light does not block the view. Moving either one can break that.
struct SphereSetup {
  Vector center{0.0f, 0.0f, 2.5f};
  float radius = 1.0f;
  float Le = 3.0f;
  float rho = 0.8f;
  Camera cam{Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 70.0f};
  // rho / pi x E, with E = pi Le sin^2(alpha) cos(beta) for a sphere fully
  // above the horizon.
  double value(const Vector &p) const {
    // The pi in E cancels the 1 / pi of the diffuse BSDF. At the origin D = 2.5, sin2 = 1 / 6.25 =
    // 0.16 and cosB = 1, which gives 0.8 x 3 x 0.16 = 0.384.
    Vector d = center - p;
    double D = d.length();
    double sin2 = double(radius) * radius / (D * D);
    double cosB = d.z / D;
    return rho * Le * sin2 * cosB;
  }
};

Image renderSphere(const SphereSetup &s, int mode, int road, int lightSubdivs, int giSubdivs, int W, int H, int spp,
                   int threads) {
  Scene scene(threads);
  DiffuseBSDF diffuse{Color(s.rho)};
  Material m(&diffuse);
  scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
  SphereLight light(s.center, s.radius, Color(s.Le), threads);
  light.mode = mode;
  light.subdivs = lightSubdivs;
  // The light also needs geometry in the scene, since BSDF samples can find it only by hitting its
  // surface.
  scene.addSphere(s.center, s.radius, light.surface());
  ShadeEngine &e = scene.engine();
  setFixedSampling(e);
  e.addLight(&light);
  e.lightRoad = road;
  // The budget is a plain sample count while subdivs is squared, so this gives both roads the same
  // number of light samples.
  e.lightSamplerBudget = lightSubdivs * lightSubdivs;
  // The GI rays carry the BSDF samples, so they are needed in every mode except light samples
  // alone.
  e.settings().giOn = mode != SPHERE_LIGHT_ONLY;
  e.settings().giSubdivs = giSubdivs;
  e.settings().secondaryEngine = 0;
  return render(scene, s.cam, W, H, spp, threads);
}

}  // namespace

TEST(ShadeRender, SphereLightByLightSamplesBsdfSamplesAndMisAgreeWithAnalyticIrradiance) {
  SphereSetup s;
  const int T = numThreads(), W = 20, H = 20, spp = 1;
  auto expected = expectedOnPlane(s.cam, W, H, spp, [&](const Vector &p) { return s.value(p); });
  const double target = meanOf(expected);
  struct Case {
    const char *name;
    int mode, road, lightSubdivs, giSubdivs;
    double meanTol, rmsTol;
  } cases[] = {
      {"light samples, getLight", SPHERE_LIGHT_ONLY, LIGHT_ROAD_GETLIGHT, 8, 1, 0.005, 0.01},
      {"light samples, light-sampler road", SPHERE_LIGHT_ONLY, LIGHT_ROAD_SAMPLER, 8, 1, 0.005, 0.01},
      {"BSDF samples", SPHERE_BSDF_ONLY, LIGHT_ROAD_GETLIGHT, 8, 16, 0.01, 0.1},
      {"MIS", SPHERE_MIS, LIGHT_ROAD_GETLIGHT, 4, 8, 0.005, 0.02},
      {"MIS, light-sampler road", SPHERE_MIS, LIGHT_ROAD_SAMPLER, 4, 8, 0.005, 0.02},
  };
  for (const Case &c : cases) {
    Image img = renderSphere(s, c.mode, c.road, c.lightSubdivs, c.giSubdivs, W, H, spp, T);
    double mean = img.meanIntensity();
    // The mean exposes a bias, such as light counted twice under MIS. The RMS check after it
    // catches pixel errors that would cancel out in the mean.
    EXPECT_NEAR(mean, target, c.meanTol * target) << c.name;
    EXPECT_LT(rmsRelative(img, expected), c.rmsTol) << c.name;
  }
}

// Every wall point has the same radiance, so the GI rays carry no noise and 3 x 3 of them can meet
// 1e-4. In the last case each bounce is scaled by rho times its multiplier: 0.25 for the first and
// 0.4 for later ones, so 1 + 0.25 x 1.56 = 1.39.
TEST(ShadeRender, ClosedEmittingBoxConvergesToTheGeometricSeries) {
  const int T = numThreads();
  const float Le = 1.0f, rho = 0.5f;
  struct Case {
    int secondary, depth;
    float primaryMult, secondaryMult;
    double expected;
  } cases[] = {
      {0, 3, 1.0f, 1.0f, 1.0 + 0.5},                          // no secondary bounces
      {2, 2, 1.0f, 1.0f, 1.0 + 0.5 + 0.25 + 0.125},           // Le (1 + rho + rho^2 + rho^3)
      {2, 2, 0.5f, 0.8f, 1.0 + 0.5 * 0.5 * (1.0 + 0.4 * (1.0 + 0.4))},  // with the multipliers
  };
  for (const Case &c : cases) {
    Scene scene(T);
    EmitBSDF emit(Color(Le), Color(1.0f));
    DiffuseBSDF diffuse{Color(rho)};
    LayeredFixBSDF layered;
    layered.addLayer(&emit, Color(0.0f));
    layered.addLayer(&diffuse, Color(0.0f));
    Material m(&layered);
    scene.addBoxInside(Vector(-1, -1, -1), Vector(1, 1, 1), &m);
    ShadeEngine &e = scene.engine();
    e.settings().giOn = 1;
    e.settings().giSubdivs = 3;
    e.settings().secondaryEngine = c.secondary;
    e.settings().giDepth = c.depth;
    e.settings().primaryMultiplier = c.primaryMult;
    e.settings().secondaryMultiplier = c.secondaryMult;
    Camera cam{Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 60.0f};
    Image img = render(scene, cam, 8, 8, 1, T);
    for (const Color &px : img.color) EXPECT_NEAR(px.g, c.expected, 1e-4) << c.secondary << " " << c.depth;
  }
}

TEST(ShadeRender, NoiseFallsAsOneOverSqrtN) {
  SphereSetup s;
  const int T = numThreads(), W = 24, H = 24;
  auto expected = expectedOnPlane(s.cam, W, H, 1, [&](const Vector &p) { return s.value(p); });
  // Light samples n = subdivs^2: 4, 16, 64.
  double e4 = rmsRelative(renderSphere(s, SPHERE_LIGHT_ONLY, LIGHT_ROAD_GETLIGHT, 2, 1, W, H, 1, T), expected);
  double e16 = rmsRelative(renderSphere(s, SPHERE_LIGHT_ONLY, LIGHT_ROAD_GETLIGHT, 4, 1, W, H, 1, T), expected);
  double e64 = rmsRelative(renderSphere(s, SPHERE_LIGHT_ONLY, LIGHT_ROAD_GETLIGHT, 8, 1, W, H, 1, T), expected);
  EXPECT_GT(e4, 0.0);
  // Four times the samples: at least the halving of 1 / sqrt(N) (within noise).
  EXPECT_LT(e16, e4 / 1.7);
  // The ideal ratio is 2; 1.7 leaves room for chance in a single render.
  EXPECT_LT(e64, e16 / 1.7);
  // BSDF sampling of the same light (the GI rays): the same law.
  double g64 = rmsRelative(renderSphere(s, SPHERE_BSDF_ONLY, LIGHT_ROAD_GETLIGHT, 1, 8, W, H, 1, T), expected);
  // The GI subdivs are squared too: 8 gives 64 rays and 16 gives 256, again four times as many.
  double g256 = rmsRelative(renderSphere(s, SPHERE_BSDF_ONLY, LIGHT_ROAD_GETLIGHT, 1, 16, W, H, 1, T), expected);
  EXPECT_LT(g256, g64 / 1.6);
}

TEST(ShadeRender, EverySamplerIsReturnedOnItsThreadLastTakenFirst) {
  // At least two threads are used even on a single core, so that the per-thread bookkeeping is
  // exercised.
  const int T = std::max(2, numThreads());
  // The ledger is declared before the BSDFs and lights that hold a pointer to it, so it is
  // destroyed after them.
  SamplerLedger ledger(T);
  Scene scene(T);
  EmitBSDF emit(Color(0.2f), Color(1.0f), &ledger, T);
  DiffuseBSDF diffuse(Color(0.5f), &ledger, T);
  MirrorBSDF mirror(Color(0.7f), &ledger, T);
  LayeredFixBSDF layered(&ledger, T);
  layered.addLayer(&emit, Color(0.0f));
  layered.addLayer(&mirror, Color(0.6f));
  layered.addLayer(&diffuse, Color(0.0f));
  // A layer without a BSDF is included on purpose, to run the layered material with a null entry.
  layered.addLayer(nullptr, Color(1.0f));
  Material walls(&layered), floor(&diffuse);
  scene.addBoxInside(Vector(-2, -2, -1), Vector(2, 2, 3), &walls);
  scene.addRect(Vector(0, 0, -0.5f), Vector(1, 0, 0), Vector(0, 1, 0), &floor);
  SphereLight sphere(Vector(0.5f, 0.5f, 2.0f), 0.4f, Color(5.0f), T, &ledger);
  scene.addSphere(sphere.center, sphere.radius, sphere.surface());
  PointLight point(Vector(-1, 0.5f, 2.5f), Color(4.0f), &ledger, T);
  ShadeEngine &e = scene.engine();
  e.addLight(&sphere);
  e.addLight(&point);
  e.settings().giOn = 1;
  e.settings().giSubdivs = 2;
  e.settings().giDepth = 2;
  // The box is closed and its walls contain a mirror layer, so specular paths have no way out;
  // this limit bounds them.
  e.settings().maxTraceDepth = 6;
  sphere.subdivs = 2;
  for (int road : {LIGHT_ROAD_AUTO, LIGHT_ROAD_SAMPLER, LIGHT_ROAD_GETLIGHT}) {
    e.lightRoad = road;
    e.lightSamplerBudget = 4;
    Camera cam{Vector(0, -1.5f, 1), Vector(0, 1, 0), Vector(0, 0, 1), 70.0f};
    Image img = render(scene, cam, 10, 10, 1, T);
    EXPECT_GT(img.meanIntensity(), 0.0);
    EXPECT_EQ(ledger.outstanding(), 0) << road;
    EXPECT_EQ(ledger.violations(), 0) << road;
    // Balanced counts would mean little if hardly any sampler had been taken, so a minimum of
    // traffic is required.
    EXPECT_GT(ledger.total(), 500) << road;
    // Contexts are checked as well as samplers: each thread must have every one it lent back once
    // the render ends.
    for (int t = 0; t < T; ++t) EXPECT_EQ(scene.getThreadData(t)->getNumLent(), 0);
    // The reset makes each road meet the minimum by itself, not with counts left from the road
    // before.
    ledger.reset();
  }
}
