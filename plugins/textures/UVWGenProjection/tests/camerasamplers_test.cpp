// The projection generator's camera samplers driven directly: the class the
// data pick, the pinhole's screen mapping, the rays of every model against
// their geometry, the clipping interval, the lens values and the warning on
// a tiny field of view.
#include "camerasamplers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "lumo/filter.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"

using namespace LmUtils;

namespace {

constexpr float kPi = 3.14159265f;

void expectVector(const Vector &v, float x, float y, float z, float tol, const std::string &what = "") {
  EXPECT_NEAR(v.x, x, tol) << what;
  EXPECT_NEAR(v.y, y, tol) << what;
  EXPECT_NEAR(v.z, z, tol) << what;
}

class Messages : public BasicProgressCallback {
 public:
  std::vector<std::pair<int, std::string>> texts;
  void printf(int module, int level, const char *format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    texts.push_back({module * 100000 + level, text});
  }
};

class Samplers : public ::testing::Test {
 protected:
  // A camera at the origin looking down -z (x right, y up), fov pi/2, 640 x
  // 480 pixels, square pixels.
  void SetUp() override {
    fd.camTransform = Transform();
    fd.fov = kPi / 2;
    fd.orthoZoom = 1.0f;
    fd.imgWidth = 640;
    fd.imgHeight = 480;
    fd.pixelAspect = 1.0f;
  }
  std::unique_ptr<CameraSampler> make(int cameraType) {
    sd.params.cameraType = cameraType;
    std::unique_ptr<CameraSampler> s(newCameraSampler(sd, fd));
    s->init(nullptr, &sd, &fd);
    return s;
  }
  // The ray through (x, y); false when the model has none.
  static bool ray(CameraSampler &s, double x, double y, Ray &r, double *tNear = nullptr, double *tFar = nullptr) {
    double n = -1, f = -1;
    const int ok = s.getScreenRay(x, y, 0.0, 0.0f, 0.0f, r, n, f, nullptr, nullptr);
    if (tNear) *tNear = n;
    if (tFar) *tFar = f;
    return ok != 0;
  }
  LumoSequenceData sd;
  LumoFrameData fd;
};

TEST_F(Samplers, ClassFromTheCameraTypeAndTheOrthographicFlag) {
  const struct {
    int type;
    const std::type_info &cls;
  } table[] = {{0, typeid(PinholeCameraSampler)},
               {1, typeid(SphericalCameraSampler)},
               {2, typeid(CylindricalCameraSampler)},
               {3, typeid(CylindricalOrthoCameraSampler)},
               {4, typeid(BoxCameraSampler)},
               {5, typeid(FishEyeCameraSampler)},
               {6, typeid(WarpedSphericalCameraSampler)},
               {7, typeid(PinholeCameraSampler)},
               {9, typeid(PinholeCameraSampler)},
               {-1, typeid(PinholeCameraSampler)}};
  for (const auto &t : table) {
    fd.orthographic = 0;
    std::unique_ptr<CameraSampler> s = make(t.type);
    const CameraSampler &made = *s;
    EXPECT_EQ(typeid(made), t.cls) << "type " << t.type;
    EXPECT_NE(s->model(), nullptr);
    fd.orthographic = 1;
    std::unique_ptr<CameraSampler> ortho = make(t.type);
    const CameraSampler &madeOrtho = *ortho;
    EXPECT_EQ(typeid(madeOrtho), typeid(OrthoCameraSampler)) << "orthographic, type " << t.type;
  }
}

TEST_F(Samplers, PinholeMapsPointsToTheScreen) {
  std::unique_ptr<CameraSampler> s = make(0);
  EXPECT_EQ(s->canMapToScreen(), 1);
  const struct {
    Vector p;
    float x, y;
  } cases[] = {{{0, 0, -5}, 320, 240},      {{5, 0, -5}, 640, 240}, {{0, 5, -5}, 320, -80},
               {{-1, -0.5f, -2}, 160, 320}, {{0, 0, 5}, 0, 0},      {{3, 1, 0.5f}, 0, 0}};
  for (const auto &c : cases) {
    float xy[2] = {-1, -1};
    EXPECT_EQ(s->mapToScreen(xy, c.p), xy);
    EXPECT_NEAR(xy[0], c.x, 1e-3f) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_NEAR(xy[1], c.y, 1e-3f) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  // A shading point: weight 1 in front, nothing behind (the camera plane
  // included).
  LumoContext rc;
  rc.P = Vector(5, 0, -5);
  float xy[2] = {0, 0}, w = 0;
  EXPECT_EQ(s->mapContextToScreen(rc, xy, w), 1);
  EXPECT_NEAR(xy[0], 640, 1e-3f);
  EXPECT_EQ(w, 1.0f);
  rc.P = Vector(1, 1, 0);
  EXPECT_EQ(s->mapContextToScreen(rc, xy, w), 0);
  // A moved and turned camera: the camera transform's columns are its axes.
  fd.camTransform = Transform(Matrix(Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0)), Vector(2, 3, 4));
  s = make(0);
  float m[2];
  s->mapToScreen(m, Vector(2 - 5, 3, 4 - 5));  // 5 ahead (-x), 5 to the right (-z)
  EXPECT_NEAR(m[0], 640, 1e-3f);
  EXPECT_NEAR(m[1], 240, 1e-3f);
  // Pixel aspect and view scale.
  fd.camTransform = Transform();
  fd.pixelAspect = 2.0f;
  fd.orthoZoom = 0.5f;
  s = make(0);
  s->mapToScreen(m, Vector(1, 1, -4));
  EXPECT_NEAR(m[0], 320 + 0.25f / (1.0f / 640), 1e-2f);
  EXPECT_NEAR(m[1], 240 - 0.25f / (1.0f / 1280), 1e-2f);
}

TEST_F(Samplers, OtherModelsMapNothing) {
  for (int type = 1; type <= 6; ++type) {
    std::unique_ptr<CameraSampler> s = make(type);
    float xy[2] = {-1, -1};
    s->mapToScreen(xy, Vector(0.5f, 0.2f, -3));
    EXPECT_EQ(xy[0], 0.0f) << type;
    EXPECT_EQ(xy[1], 0.0f) << type;
    EXPECT_EQ(s->canMapToScreen(), 0);
    LumoContext rc;
    float w = 0;
    EXPECT_EQ(s->mapContextToScreen(rc, xy, w), 0);
    Color c(0.5f);
    s->getColorMultiplier(c);
    EXPECT_EQ(c, Color(1, 1, 1));
  }
}

// Rays of every model at image positions whose direction follows from the
// model's geometry.
TEST_F(Samplers, RaysOfEveryModel) {
  const float r2 = std::sqrt(0.5f);
  fd.targetDistance = 2.0f;
  fd.height = 400.0f;
  struct Case {
    int type, ortho;
    float fov;
    double x, y;
    bool hit;
    Vector origin, dir;
  };
  const Case cases[] = {
      // pinhole
      {0, 0, kPi / 2, 320, 240, true, {0, 0, 0}, {0, 0, -1}},
      {0, 0, kPi / 2, 640, 240, true, {0, 0, 0}, {r2, 0, -r2}},
      // orthographic: a view 2 tan(pi/4) 2 = 4 units wide, 3 high
      {0, 1, kPi / 2, 640, 240, true, {2, 0, 0}, {0, 0, -1}},
      {0, 1, kPi / 2, 0, 0, true, {-2, 1.5f, 0}, {0, 0, -1}},
      // spherical over a half turn: the right edge looks right, the top up
      {1, 0, kPi, 320, 240, true, {0, 0, 0}, {0, 0, -1}},
      {1, 0, kPi, 640, 240, true, {0, 0, 0}, {1, 0, 0}},
      {1, 0, kPi, 320, 120, true, {0, 0, 0}, {0, r2, -r2}},
      // warped spherical: t is the vertical component itself
      {6, 0, kPi, 320, 120, true, {0, 0, 0}, {0, 0.5f, -std::sqrt(0.75f)}},
      {6, 0, kPi, 0, 240, true, {0, 0, 0}, {-1, 0, 0}},
      // cylindrical: a quarter turn across, vertical scale 2 tan(pi/4) 3/4
      {2, 0, kPi / 2, 0, 240, true, {0, 0, 0}, {-r2, 0, -r2}},
      {2, 0, kPi / 2, 320, 0, true, {0, 0, 0}, {0, 0.6f, -0.8f}},
      // cylindrical orthographic: the frame's height spans the image
      {3, 0, kPi / 2, 320, 0, true, {0, 200, 0}, {0, 0, -1}},
      {3, 0, kPi / 2, 640, 480, true, {0, -200, 0}, {r2, 0, -r2}},
      // box: the front, left, right, up, down and back cells at their centres
      {4, 0, kPi / 2, 320, 180, true, {0, 0, 0}, {0, 0, -1}},
      {4, 0, kPi / 2, 320 / 3.0, 180, true, {0, 0, 0}, {-1, 0, 0}},
      {4, 0, kPi / 2, 640 - 320 / 3.0, 180, true, {0, 0, 0}, {1, 0, 0}},
      {4, 0, kPi / 2, 320, 60, true, {0, 0, 0}, {0, 1, 0}},
      {4, 0, kPi / 2, 320, 300, true, {0, 0, 0}, {0, -1, 0}},
      {4, 0, kPi / 2, 320, 420, true, {0, 0, 0}, {0, 0, 1}},
      {4, 0, kPi / 2, 50, 50, false, {}, {}},
      {4, 0, kPi / 2, 600, 420, false, {}, {}},
      {4, 0, kPi / 2, 700, 180, false, {}, {}},
  };
  for (const Case &c : cases) {
    fd.fov = c.fov;
    fd.orthographic = c.ortho;
    std::unique_ptr<CameraSampler> s = make(c.type);
    const std::string what = "type " + std::to_string(c.type) + (c.ortho ? " ortho" : "") + " at " +
                             std::to_string(c.x) + ", " + std::to_string(c.y);
    Ray r;
    ASSERT_EQ(ray(*s, c.x, c.y, r), c.hit) << what;
    if (!c.hit) continue;
    expectVector(r.p, c.origin.x, c.origin.y, c.origin.z, 1e-4f, what);
    expectVector(normalize(r.dir), c.dir.x, c.dir.y, c.dir.z, 1e-4f, what);
  }
}

// The fish-eye looks where the camera looks, at the mirror sphere behind
// it; rays beside the sphere miss.
TEST_F(Samplers, FishEyeReflectsAtItsSphere) {
  fd.fov = 0.5f;
  fd.autoFit = 0;
  fd.dist = 3.0f;
  fd.curve = 1.0f;
  fd.camTransform = Transform(Matrix(), Vector(1, 2, 3));
  std::unique_ptr<CameraSampler> s = make(5);
  Ray r;
  ASSERT_TRUE(ray(*s, 320, 240, r));
  expectVector(r.p, 1, 2, 3 + 2, 1e-5f, "origin on the sphere behind the camera");
  expectVector(normalize(r.dir), 0, 0, -1, 1e-5f, "centre");
  // Right of the centre: reflected to the right and, the sphere's
  // curvature, farther than the pinhole ray.
  ASSERT_TRUE(ray(*s, 420, 240, r));
  EXPECT_GT(r.dir.x, 0.0f);
  EXPECT_NEAR(r.dir.y, 0.0f, 1e-6f);
  ASSERT_TRUE(ray(*s, 320, 140, r));
  EXPECT_GT(r.dir.y, 0.0f);
  // The sphere's angular radius asin(1/3) = 0.34 is 207 pixels from the
  // centre at 2 tan(0.5) / 640 per pixel.
  EXPECT_TRUE(ray(*s, 320 + 200, 240, r));
  EXPECT_FALSE(ray(*s, 320 + 215, 240, r));
  // The eye inside the sphere sees nothing.
  auto *model = static_cast<FishEyeCamera *>(s->model());
  model->distance = 0.5f;
  EXPECT_FALSE(ray(*s, 320, 240, r));
  // Auto-fit puts the sphere at 1 / sin(fov).
  fd.autoFit = 1;
  s = make(5);
  EXPECT_NEAR(static_cast<FishEyeCamera *>(s->model())->distance, 1.0f / std::sin(0.5f), 1e-5f);
}

TEST_F(Samplers, ClippingInterval) {
  for (int type : {0, 1, 2, 4}) {
    fd.clipping = 0;
    fd.clipNear = 2.0f;
    fd.clipFar = 10.0f;
    std::unique_ptr<CameraSampler> s = make(type);
    Ray r;
    double n, f;
    ASSERT_TRUE(ray(*s, 320, 180, r, &n, &f));
    EXPECT_EQ(n, 0.0) << type;
    EXPECT_EQ(f, 1e18) << type;
    fd.clipping = 1;
    s = make(type);
    ASSERT_TRUE(ray(*s, 320, 180, r, &n, &f));
    const double along = dot(normalize(r.dir), Vector(0, 0, -1)) * r.dir.length();
    EXPECT_NEAR(n, 2.0 / along, 1e-5) << type;
    EXPECT_NEAR(f, 10.0 / along, 1e-5) << type;
  }
  // The near distance never goes below 0.
  fd.clipping = 1;
  fd.clipNear = -5.0f;
  std::unique_ptr<CameraSampler> s = make(0);
  Ray r;
  double n, f;
  ASSERT_TRUE(ray(*s, 320, 240, r, &n, &f));
  EXPECT_EQ(n, 0.0);
  EXPECT_NEAR(f, 10.0, 1e-5);
  // A ray across the view direction keeps the whole ray: the left face of
  // the box camera at its centre (sizes whose cells are exact in binary).
  fd.imgWidth = 768;
  fd.imgHeight = 512;
  s = make(4);
  ASSERT_TRUE(ray(*s, 128, 192, r, &n, &f));
  expectVector(r.dir, -1, 0, 0, 0);
  EXPECT_EQ(n, 0.0);
  EXPECT_EQ(f, 1e18);
}

TEST_F(Samplers, LensValuesOnlyWithDepthOfField) {
  fd.aperture = 0.3f;
  fd.targetDistance = 12.0f;
  fd.rotation = 0.1f;
  sd.params.dof.sides_on = 1;
  sd.params.dof.sides_num = 7;
  sd.params.dof.anisotropy = 0.2f;
  sd.params.dof.on = 0;
  std::unique_ptr<CameraSampler> first = make(0);
  auto *pinhole = static_cast<PinholeCamera *>(first->model());
  EXPECT_EQ(pinhole->aperture, 0.0f);
  EXPECT_EQ(pinhole->focusDistance, 1.0f);
  sd.params.dof.on = 1;
  std::unique_ptr<CameraSampler> s = make(0);
  auto *lens = static_cast<PinholeCamera *>(s->model());
  EXPECT_EQ(lens->aperture, 0.3f);
  EXPECT_EQ(lens->focusDistance, 12.0f);
  EXPECT_EQ(lens->bladeRotation, 0.1f);
  EXPECT_EQ(lens->bladesOn, 1);
  EXPECT_EQ(lens->bladeCount, 7);
  EXPECT_EQ(lens->anisotropy, 0.2f);
  // The lens moves the origin but every ray still passes the focus point of
  // its pixel.
  Ray r;
  double n, f;
  ASSERT_EQ(s->getScreenRay(400, 100, 0, 0.7f, 0.3f, r, n, f, nullptr, nullptr), 1);
  Ray pin;
  ASSERT_EQ(s->getScreenRay(400, 100, 0, 0.0f, 0.0f, pin, n, f, nullptr, nullptr), 1);
  EXPECT_GT((r.p - pin.p).length(), 1e-3f);
  const Vector focus = pin.p + pin.dir * (12.0f / -pin.dir.z);
  const Vector there = r.p + r.dir * ((focus.z - r.p.z) / r.dir.z);
  expectVector(there, focus.x, focus.y, focus.z, 1e-3f);
}

TEST_F(Samplers, TinyFieldOfViewWarnsOnce) {
  Messages messages;
  sd.progress = &messages;
  fd.fov = 0.005f;
  std::unique_ptr<CameraSampler> s = make(0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0].first, 100000 + 10000);
  EXPECT_EQ(messages.texts[0].second, "Camera FOV is too small, possible round-off errors.\n");
  // The value is used as it is.
  EXPECT_EQ(static_cast<PinholeCamera *>(s->model())->fov, 0.005f);
  fd.fov = 0.02f;
  s = make(0);
  EXPECT_EQ(messages.texts.size(), 1u);
  sd.progress = nullptr;
}

// With the image filter on, the box camera leaves a margin of the filter's
// radius (rounded up) around each face.
TEST_F(Samplers, BoxMarginFromTheImageFilter) {
  class Wide : public ImageFilter {
   public:
    Wide() : ImageFilter(1.5f) {}
    double getWeight(double, double) override { return 1; }
  } filter;
  sd.imageFilter = &filter;
  sd.params.filterOn = 0;
  EXPECT_EQ(static_cast<BoxCamera *>(make(4)->model())->margin, 0.0f);
  sd.params.filterOn = 1;
  std::unique_ptr<CameraSampler> s = make(4);
  EXPECT_EQ(static_cast<BoxCamera *>(s->model())->margin, 2.0f);
  Ray r;
  // The front cell spans x 213.3 .. 426.7: its first pixels lie in the margin.
  EXPECT_FALSE(ray(*s, 214.5, 180, r));
  EXPECT_TRUE(ray(*s, 216.5, 180, r));
  sd.imageFilter = nullptr;
}

// A renderer that answers only its frame data and the scene's bounds.
class BoundsRenderer : public LumoRenderer {
 public:
  LumoSequenceData *getSequenceData() override { return nullptr; }
  LumoFrameData *getFrameData() override { return frame; }
  int getNumThreads() override { return 1; }
  ProgressCallback *getProgressCallback() override { return nullptr; }
  ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return 0.0; }
  LumoCore *getLumoCore() override { return nullptr; }
  int getSceneBounds(Vector &lower, Vector &upper) override {
    if (!hasBounds) return LumoRenderer::getSceneBounds(lower, upper);
    lower = boundsMin;
    upper = boundsMax;
    return 1;
  }
  LumoFrameData *frame = nullptr;
  int hasBounds = 0;
  Vector boundsMin, boundsMax;
};

// The entry distance of a ray into the box [-1, 1]^3 and the axis (0..2)
// and side of the wall it enters through (a slab test); false on a miss.
bool entersUnitBox(const Ray &r, float &t, int &axis, int &side) {
  float lo = -1e30f, hi = 1e30f;
  axis = -1;
  side = 0;
  for (int a = 0; a < 3; ++a) {
    const float o = r.p[a], d = r.dir[a];
    if (std::fabs(d) < 1e-12f) {
      if (o < -1.0f || o > 1.0f) return false;
      continue;
    }
    float t0 = (-1.0f - o) / d, t1 = (1.0f - o) / d;
    int s0 = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s0 = 1;
    }
    if (t0 > lo) {
      lo = t0;
      axis = a;
      side = s0;
    }
    hi = std::min(hi, t1);
  }
  t = lo;
  return lo <= hi && lo > 0.0f;
}

// With the frame's move-back flag the orthographic sampler starts its rays
// behind the scene (the box of the scene and the camera, its diagonal back
// along the view), so a camera inside a closed box sees the box from
// outside; the clipping planes stay where they were in the world. Without
// the flag, without bounds or without a renderer nothing moves.
TEST_F(Samplers, OrthographicOriginsMoveBackOutOfTheScene) {
  fd.orthographic = 1;
  fd.targetDistance = 1.0f;  // a view 2 x 1.5 units
  fd.fov = kPi / 2;
  struct Case {
    const char *what;
    int moveBack, hasBounds, withRenderer;
    Vector eye;
    float expectedShift;
  };
  const float inside = std::sqrt(12.0f);          // the box's own diagonal
  const float outside = std::sqrt(4.0f + 4.0f + 36.0f);  // box and a camera at z = 5
  const Case cases[] = {
      {"camera inside", 1, 1, 1, Vector(0, 0, 0), inside},
      {"camera outside", 1, 1, 1, Vector(0, 0, 5), outside},
      {"flag off", 0, 1, 1, Vector(0, 0, 0), 0.0f},
      {"no geometry", 1, 0, 1, Vector(0, 0, 0), 0.0f},
      {"no renderer", 1, 1, 0, Vector(0, 0, 0), 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fd.camTransform = Transform(Matrix::identity(), c.eye);
    fd.orthoMoveBack = c.moveBack;
    fd.clipping = 1;
    fd.clipNear = 0.25f;
    fd.clipFar = 0.75f;
    BoundsRenderer renderer;
    renderer.frame = &fd;
    renderer.hasBounds = c.hasBounds;
    renderer.boundsMin = Vector(-1, -1, -1);
    renderer.boundsMax = Vector(1, 1, 1);
    std::unique_ptr<CameraSampler> s(newCameraSampler(sd, fd));
    s->init(c.withRenderer ? &renderer : nullptr, &sd, &fd);
    for (const double x : {0.0, 200.0, 320.0, 639.0})
      for (const double y : {0.0, 240.0, 479.0}) {
        Ray r;
        double n = -1, f = -1;
        ASSERT_EQ(s->getScreenRay(x, y, 0.0, 0.0f, 0.0f, r, n, f, nullptr, nullptr), 1);
        // The point on the camera plane of an unmoved ray.
        const Vector plane(float((x / 640.0 - 0.5) * 2.0) + c.eye.x, float((0.5 - y / 480.0) * 1.5) + c.eye.y,
                           c.eye.z);
        expectVector(r.p, plane.x, plane.y, plane.z + c.expectedShift, 1e-4f);
        expectVector(normalize(r.dir), 0, 0, -1, 1e-6f);
        // The clipping window keeps its place in the world.
        EXPECT_NEAR(r.p.z - float(n), c.eye.z - 0.25f, 1e-4f);
        EXPECT_NEAR(r.p.z - float(f), c.eye.z - 0.75f, 1e-4f);
        if (c.eye.z != 0.0f) continue;
        // A camera inside the box: moved rays meet the box first from
        // outside, on the wall behind the camera (+z); unmoved ones meet the
        // far wall from within.
        float t;
        int axis, side;
        const bool enters = entersUnitBox(r, t, axis, side);
        if (c.expectedShift > 0.0f) {
          ASSERT_TRUE(enters);
          EXPECT_EQ(axis, 2);
          EXPECT_EQ(side, 1);
        } else {
          EXPECT_FALSE(enters);
        }
      }
  }
}

// The depth-of-field centre bias shapes the radial density of the lens
// points: with p = 1 / (bias + 1) for a positive bias and 1 - bias else,
// the radius r (in apertures) has P(radius <= r) = r^(2/p). Chi-square
// over 1e5 lens samples in 20 bins of equal expected count; the uniform
// disc (p = 1) must be rejected for the biased lenses.
TEST_F(Samplers, CenterBiasShapesTheLensSamples) {
  fd.aperture = 1.0f;
  fd.targetDistance = 10.0f;
  sd.params.dof.on = 1;
  sd.params.dof.sides_on = 0;
  sd.params.dof.anisotropy = 0.0f;
  struct Case {
    float bias, exponent;
  };
  const Case cases[] = {{-1.0f, 2.0f}, {0.0f, 1.0f}, {1.0f, 0.5f}};
  constexpr int kSamples = 100000, kBins = 20;
  // The 0.999 quantile of chi-square with 19 degrees of freedom.
  constexpr double kCritical = 43.82;
  for (const Case &c : cases) {
    SCOPED_TRACE("bias " + std::to_string(c.bias));
    sd.params.dof.center_bias = c.bias;
    std::unique_ptr<CameraSampler> s = make(0);
    std::vector<double> radii;
    radii.reserve(kSamples);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return float(state >> 40) / float(1ull << 24);
    };
    for (int k = 0; k < kSamples; ++k) {
      const float u1 = next(), u2 = next();
      Ray r;
      double n, f;
      ASSERT_EQ(s->getScreenRay(320, 240, 0, u1, u2, r, n, f, nullptr, nullptr), 1);
      radii.push_back(r.p.length());
    }
    auto chiSquare = [&](double exponent) {
      std::vector<int> counts(kBins, 0);
      for (double r : radii) {
        const double F = std::pow(std::min(1.0, r), 2.0 / exponent);
        counts[std::min(kBins - 1, int(F * kBins))]++;
      }
      const double expected = double(kSamples) / kBins;
      double chi = 0.0;
      for (int n : counts) chi += (n - expected) * (n - expected) / expected;
      return chi;
    };
    EXPECT_LT(chiSquare(c.exponent), kCritical);
    if (c.bias != 0.0f) {
      EXPECT_GT(chiSquare(1.0), 100.0 * kCritical);
    }
  }
}

}  // namespace
