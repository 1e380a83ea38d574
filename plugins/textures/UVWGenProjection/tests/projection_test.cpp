// The projection generator loaded from the plug-in folder: its descriptor,
// the projected uvw of every mapping type against the formulas, the
// transform's matrix against finite differences of the uvw, the points
// where a projection has no value, and the perspective type with and
// without a camera made by the camera settings and the render view.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "lumo/hostinterfaces.h"
#include "lumo/shadedata.h"
#include "lumo/uvwgen.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;

UVWGenInterface *gen(LumoPluginInterface *p) {
  return static_cast<UVWGenInterface *>(Kit::pluginOf(p)->getInterface(EXT_UVWGEN));
}

void expectVector(const Vector &v, double x, double y, double z, double tol, const std::string &what = "") {
  EXPECT_NEAR(v.x, x, tol) << what;
  EXPECT_NEAR(v.y, y, tol) << what;
  EXPECT_NEAR(v.z, z, tol) << what;
}

bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class Projection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("UVWGenProjection")); }
  // A generator of `type`; its bound fields refreshed as at a frame begin.
  LumoPluginInterface *make(int type, const Transform *uvwTransform = nullptr,
                            const Transform *texTransform = nullptr) {
    LumoPluginInterface *g = kit.create("UVWGenProjection");
    kit.setInt(g, "type", type);
    if (uvwTransform) kit.setTransform(g, "uvw_transform", *uvwTransform);
    if (texTransform) kit.setTransform(g, "tex_transform", *texTransform);
    g->frameBegin(nullptr);
    return g;
  }
  static Vector uvwAt(LumoPluginInterface *g, const Vector &P, const Vector &N = Vector(0, 0, 1)) {
    LumoContext rc;
    rc.P = P;
    rc.N = N;
    uint8_t valid = 0;
    const Vector r = gen(g)->getUVW(rc, valid);
    EXPECT_EQ(valid, 1);
    return r;
  }
  static Transform transformAt(LumoPluginInterface *g, const Vector &P, const Vector &N = Vector(0, 0, 1)) {
    LumoContext rc;
    rc.P = P;
    rc.N = N;
    uint8_t valid = 0;
    const Transform t = gen(g)->getUVWTransform(rc, valid);
    EXPECT_EQ(valid, 1);
    return t;
  }
  Kit kit;
};

TEST_F(Projection, DescriptorAndParameterRows) {
  PluginLibDesc *lib = kit.library("UVWGenProjection");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "UVWGenProjection");
  EXPECT_STREQ(lib->getLibDescription(), "Projection UVWGen plugin for Lumo");
  PluginDesc *d = kit.manager.findPluginDesc(2007020102ull);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->getName(), "UVWGenProjection");
  EXPECT_TRUE(d->supportsInterface(0x77780002ull));
  EXPECT_TRUE(d->supportsInterface(0x7776FFFFull));
  EXPECT_FALSE(d->supportsInterface(EXT_TEXTURE_FLOAT));

  const LumoParameterListDesc *rows = kit.create("UVWGenProjection")->getParamList()->getDesc();
  const struct {
    const char *name;
    int type;
    InterfaceID iface;
  } expected[] = {{"uvw_transform", kParamTypeTransform, 0},
                  {"tex_transform", kParamTypeTransform, 0},
                  {"type", kParamTypeInt, 0},
                  {"u_angle", kParamTypeFloat, 0},
                  {"v_angle", kParamTypeFloat, 0},
                  {"camera_settings", kParamTypePlugin, 0x77770010ull},
                  {"camera_view", kParamTypePlugin, 0x77770004ull}};
  ASSERT_EQ(rows->getNumRows(), 7);
  for (int i = 0; i < 7; ++i) {
    LumoParamRowInfo info;
    ASSERT_TRUE(rows->getRowInfo(i, info));
    EXPECT_STREQ(info.name, expected[i].name);
    EXPECT_EQ(info.type, expected[i].type) << info.name;
    EXPECT_EQ(info.count, -1) << info.name;
    if (expected[i].iface) {
      EXPECT_EQ(info.interfaceID, expected[i].iface) << info.name;
    }
    EXPECT_EQ(info.uiGuides, nullptr) << info.name;
    if (i != 2) {
      EXPECT_EQ(info.description, nullptr) << info.name;
    }
  }
  LumoParamRowInfo type;
  rows->getRowInfo(2, type);
  EXPECT_STREQ(type.description,
               "Mapping type (0 - none; 1 - planar; 2 - spherical; 3 - cylindrical; 4 - ball; 5 - cubic; 6 - "
               "triplanar; 8 - perspective");
  EXPECT_EQ(rows->getDefaultParam(2)->getInt(0, 0.0), 1);
  EXPECT_FLOAT_EQ(rows->getDefaultParam(3)->getFloat(0, 0.0), 3.1415927f);
  EXPECT_FLOAT_EQ(rows->getDefaultParam(4)->getFloat(0, 0.0), 1.5707964f);
}

// The projected uvw of the mapping types at given points.
TEST_F(Projection, ValuesOfEveryMappingType) {
  const struct {
    int type;
    float uAngle, vAngle;
    Vector p, n;
    double u, v, w;
  } cases[] = {
      {1, 0, 0, {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.65, 0.75, 0.9},
      {2, 0, 0, {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.5571, 0.6685, 0.9899},
      {2, float(kPi / 2), float(kPi / 4), {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.6142, 0.8371, 0.9899},
      {3, 0, 0, {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.6142, 0.75, 0.5831},
      {3, 0, 0, {-0.6f, 0.2f, -0.3f}, {0, 0, 1}, -0.1476, 0.6, 0.6325},
      {4, 0, 0, {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.5516, 0.5860, 0},
      {4, 1.0f, 0.2f, {0.3f, 0.5f, 0.8f}, {0, 0, 1}, 0.5516, 0.5860, 0},
      {5, 0, 0, {-0.6f, 0.2f, -0.3f}, {0, 0, 1}, 0.25, 0.6667, -0.7},
      {5, 0, 0, {1, 1, 0.5f}, {0, 0, 1}, 1.5, 1.5, 1.5},
      {5, 0, 0, {0.2f, -0.9f, 0.3f}, {0, 0, 1}, 0.5 + 0.2 / 1.8, 0.5 + 0.3 / 1.8, -std::sqrt(0.94)},
      {6, 0, 0, {0.3f, 0.5f, 0.8f}, {1, 0, 0}, 0.9, 0.75, 0.15},
      {6, 0, 0, {0.3f, 0.5f, 0.8f}, {0.1f, -0.9f, 0.2f}, 0.65, 0.9, 0.25},
      {6, 0, 0, {0.3f, 0.5f, 0.8f}, {0.7f, 0.7f, 0.1f}, 0.65, 0.75, 0.4},
  };
  for (const auto &c : cases) {
    LumoPluginInterface *g = kit.create("UVWGenProjection");
    kit.setInt(g, "type", c.type);
    if (c.uAngle > 0) kit.setFloat(g, "u_angle", c.uAngle);
    if (c.vAngle > 0) kit.setFloat(g, "v_angle", c.vAngle);
    g->frameBegin(nullptr);
    const std::string what = "type " + std::to_string(c.type) + " at " + std::to_string(c.p.x) + ", " +
                             std::to_string(c.p.y) + ", " + std::to_string(c.p.z);
    expectVector(uvwAt(g, c.p, c.n), c.u, c.v, c.w, 1e-4, what);
  }
  // The planar matrix is half the identity.
  const Transform planar = transformAt(make(1), Vector(0.3f, 0.5f, 0.8f));
  EXPECT_EQ(planar.m, Matrix(Vector(0.5f, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 0.5f)));
}

TEST_F(Projection, TransformsBeforeAndAfterTheProjection) {
  // uvw_transform scales by (2, 3, 4) and moves by (0.1, 0.2, 0.3) before the
  // planar projection.
  const Transform scale(Matrix(Vector(2, 0, 0), Vector(0, 3, 0), Vector(0, 0, 4)), Vector(0.1f, 0.2f, 0.3f));
  const Transform t = transformAt(make(1, &scale), Vector(0.3f, 0.5f, 0.8f));
  expectVector(t.offs, 0.85, 1.35, 2.25, 1e-6);
  EXPECT_EQ(t.m, Matrix(Vector(1, 0, 0), Vector(0, 1.5f, 0), Vector(0, 0, 2)));
  // tex_transform after it: its matrix times the projection's, its offset
  // added.
  const Transform tex(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(1, 2, 3));
  const Transform both = transformAt(make(1, &scale, &tex), Vector(0.3f, 0.5f, 0.8f));
  expectVector(both.offs, 1 - 1.35, 2 + 0.85, 3 + 2.25, 1e-6);
  expectVector(both.m * Vector(1, 0, 0), 0, 1, 0, 1e-6, "x column");
  expectVector(both.m * Vector(0, 1, 0), -1.5, 0, 0, 1e-6, "y column");
  // Types without a projection answer tex_transform's offset and no matrix.
  for (int type : {0, 7, 9, -1}) {
    const Transform none = transformAt(make(type, &scale, &tex), Vector(0.3f, 0.5f, 0.8f));
    expectVector(none.offs, 1, 2, 3, 0, "type " + std::to_string(type));
    EXPECT_EQ(none.m, Matrix::zero()) << type;
    expectVector(uvwAt(make(type), Vector(0.3f, 0.5f, 0.8f)), 0, 0, 0, 0);
  }
}

// The matrix of the transform is the derivative of the uvw along world x, y
// and z: compared with central differences at 100 random points per type,
// through a rotating, scaling and moving uvw_transform and a tex_transform.
TEST_F(Projection, MatrixIsTheDerivativeOfTheUVW) {
  const float c = std::cos(0.4f), s = std::sin(0.4f);
  const Transform uvwT(Matrix(Vector(1.2f * c, 1.2f * s, 0), Vector(-0.9f * s, 0.9f * c, 0.1f), Vector(0, 0, 1.1f)),
                       Vector(0.2f, -0.1f, 0.3f));
  const Transform texT(Matrix(Vector(0.8f, 0.1f, 0), Vector(0, 1.3f, 0), Vector(0.2f, 0, 0.7f)),
                       Vector(0.5f, 0.25f, -1));
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
  const double h = 1e-3;
  for (int type = 1; type <= 6; ++type) {
    LumoPluginInterface *g = make(type, &uvwT, &texT);
    kit.setFloat(g, "u_angle", 2.5f);
    kit.setFloat(g, "v_angle", 1.2f);
    g->frameBegin(nullptr);
    int tested = 0;
    while (tested < 100) {
      const Vector P(coord(rng), coord(rng), coord(rng)), N(coord(rng), coord(rng), coord(rng));
      const Vector p = uvwT * P;
      const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
      // Away from the sets where the projection has no derivative or
      // changes its face.
      if (type == 2 && std::hypot(p.x, p.z) < 0.3f) continue;
      if (type == 3 && (std::hypot(p.x, p.z) < 0.3f || std::hypot(p.x, p.y) < 0.3f)) continue;
      if (type == 2 || type == 3) {
        // u jumps where atan2(x, z) wraps (x = 0, z < 0).
        if (p.z < 0 && ax < 0.1f) continue;
      }
      if (type == 4 && std::hypot(p.x, p.y) < 0.3f) continue;
      if (type == 5) {
        const float top = std::fmax(ax, std::fmax(ay, az));
        const float second = ax == top ? std::fmax(ay, az) : (ay == top ? std::fmax(ax, az) : std::fmax(ax, ay));
        if (top - second < 0.05f || top < 0.3f) continue;
      }
      ++tested;
      const Matrix m = transformAt(g, P, N).m;
      for (int j = 0; j < 3; ++j) {
        Vector e;
        e[j] = 1.0f;
        // Steps in world space along the axis j.
        const Vector step = e * float(h);
        const Vector fd = (uvwAt(g, P + step, N) - uvwAt(g, P - step, N)) / float(2 * h);
        const Vector an = m.f[j];
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(an[i], fd[i], 1e-3 * std::fmax(1.0, std::fabs(an[i])))
              << "type " << type << " at (" << P.x << ", " << P.y << ", " << P.z << ") d" << i << "/d" << j;
      }
    }
  }
}

// Points where a projection has no value (or no derivative) answer the
// offset of tex_transform with a zero matrix; points near them stay finite.
TEST_F(Projection, PointsWithoutAValueAnswerTheTextureOffset) {
  const Transform tex(Matrix(), Vector(0.25f, 0.5f, 0.75f));
  const struct {
    int type;
    Vector p, n;
  } singular[] = {
      {2, {0, 0, 0}, {0, 0, 1}}, {2, {0, 1.5f, 0}, {0, 0, 1}}, {2, {0, -2, 0}, {0, 0, 1}},
      {3, {0, 0, 0}, {0, 0, 1}}, {3, {0, 0.7f, 0}, {0, 0, 1}}, {3, {0, 0, 0.7f}, {0, 0, 1}},
      {4, {0, 0, 0}, {0, 0, 1}}, {4, {0, 0, 2}, {0, 0, 1}},    {4, {0, 0, -2}, {0, 0, 1}},
      {5, {0, 0, 0}, {0, 0, 1}}, {5, {1, 1, 0}, {0, 0, 1}},    {5, {-2, 2, 0}, {0, 0, 1}},
  };
  for (const auto &c : singular) {
    const Transform t = transformAt(make(c.type, nullptr, &tex), c.p, c.n);
    const std::string what = "type " + std::to_string(c.type) + " at " + std::to_string(c.p.x) + ", " +
                             std::to_string(c.p.y) + ", " + std::to_string(c.p.z);
    expectVector(t.offs, 0.25, 0.5, 0.75, 0, what);
    EXPECT_EQ(t.m, Matrix::zero()) << what;
  }
  // Next to those sets every answer is a number.
  const float tiny = 1e-20f;
  const Vector near[] = {{tiny, 1, 0},       {0, 1, tiny},        {tiny, 0, tiny},   {tiny, tiny, 1},
                         {0, tiny, 1},       {tiny, 0, -1},       {1, 1, tiny},      {1, 1 + tiny, 0},
                         {tiny, tiny, tiny}, {1e-30f, 1, 1e-30f}, {1e20f, 1, 1e-20f}};
  for (int type = 1; type <= 6; ++type)
    for (const Vector &p : near) {
      const Transform t = transformAt(make(type), p, Vector(1, 1, 1));
      EXPECT_TRUE(finite(t.offs) && finite(t.m.f[0]) && finite(t.m.f[1]) && finite(t.m.f[2]))
          << "type " << type << " at " << p.x << ", " << p.y << ", " << p.z;
    }
}

// The footprint spans the two screen differentials carried through the
// matrix.
TEST_F(Projection, FilterSizeSpansTheDifferentials) {
  LumoPluginInterface *g = make(1);
  LumoContext rc;
  rc.P = Vector(0.3f, 0.5f, 0.8f);
  rc.dPdx = Vector(0.02f, -0.04f, 0);
  rc.dPdy = Vector(0.01f, 0.06f, -0.02f);
  uint8_t valid = 0;
  // a = 0.5 dPdx, b = 0.5 dPdy; per component max(0, a, b) - min(0, a, b).
  expectVector(gen(g)->getUVWFilterSize(rc, valid), 0.01, 0.05, 0.01, 1e-7);
  EXPECT_EQ(valid, 1);
}

// The point comes from the surface's reference copy when the hit offers it.
TEST_F(Projection, ReferencePointOfTheHit) {
  ASSERT_TRUE(kit.loadTestPlugins());
  LumoPluginInterface *q = kit.create("TestQuad");
  kit.setVector(q, "center", Vector(0, 0, 0));
  kit.setVector(q, "u", Vector(2, 0, 0));
  kit.setVector(q, "v", Vector(0, 2, 0));
  kit.setVector(q, "reference_offset", Vector(0.2f, 0, 0.4f));
  LumoPluginInterface *g = make(1);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0.3f, 0.5f, 5), Vector(0, 0, -1));
  ASSERT_TRUE(rc->hitKind);
  uint8_t valid = 0;
  expectVector(gen(g)->getUVW(*rc, valid), 0.5 * 0.5 + 0.5, 0.75, 0.5 * 0.4 + 0.5, 1e-5);
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// Perspective

class Perspective : public Projection {
 protected:
  void SetUp() override {
    Projection::SetUp();
    ASSERT_TRUE(kit.load("Settings"));
  }
  // A camera at the origin looking down -z with the field of view pi/2.
  LumoPluginInterface *view(TestRender &, int orthographic = 0) {
    LumoPluginInterface *v = kit.create("RenderView");
    kit.setTransform(v, "transform", Transform());
    kit.setFloat(v, "fov", float(kPi / 2));
    if (orthographic) kit.setInt(v, "orthographic", 1);
    return v;
  }
  LumoPluginInterface *settings(int cameraType) {
    LumoPluginInterface *s = kit.create("SettingsCamera");
    kit.setInt(s, "type", cameraType);
    return s;
  }
  LumoPluginInterface *perspective(LumoPluginInterface *cameraSettings, LumoPluginInterface *cameraView,
                                   const Transform *uvwTransform = nullptr) {
    LumoPluginInterface *g = kit.create("UVWGenProjection", "projector");
    kit.setInt(g, "type", 8);
    if (cameraSettings) kit.setPlugin(g, "camera_settings", cameraSettings);
    if (cameraView) kit.setPlugin(g, "camera_view", cameraView);
    if (uvwTransform) kit.setTransform(g, "uvw_transform", *uvwTransform);
    return g;
  }
};

TEST_F(Perspective, ScreenMappingWithoutACamera) {
  LumoPluginInterface *g = perspective(nullptr, nullptr);
  TestRender r(kit);
  ASSERT_EQ(r.begin(640, 480), 1);
  EXPECT_EQ(r.progress.countWarnings("UVWGenProjection projector is in perspective mode and is missing or has an "
                                     "incorrect camera_settings parameter ! Using screen mapping."),
            1);
  EXPECT_EQ(r.progress.countWarnings("incorrect camera_view parameter"), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  rc->imageX = 100.5;
  rc->imageY = 40.25;
  rc->P = Vector(3, 4, 5);  // not looked at
  uint8_t valid = 0;
  expectVector(gen(g)->getUVW(*rc, valid), 0.15703, 0.91615, 0, 1e-5);
  EXPECT_EQ(valid, 1);
  // The matrix turns the differentials into one pixel step of u and v, and
  // the view direction (of any length) into the hit distance of w.
  rc->dPdx = Vector(0.01f, 0, 0);
  rc->dPdy = Vector(0, -0.01f, 0);
  rc->rayDir = Vector(0, 0, -2);
  rc->hit.distance = 3;
  const Transform t = gen(g)->getUVWTransform(*rc, valid);
  expectVector(t.m * rc->dPdx, 1.0 / 640, 0, 0, 1e-8, "x step");
  expectVector(t.m * -rc->dPdy, 0, 1.0 / 480, 0, 1e-8, "y step");
  expectVector(t.m * Vector(0, 0, -1), 0, 0, 3, 1e-6, "along the view");
  expectVector(gen(g)->getUVWFilterSize(*rc, valid), 1.0 / 640, 1.0 / 480, 0, 1e-8);
  // Frames without an inverse: dependent differentials, a view direction in
  // their plane, no differentials at all.
  const struct {
    Vector dx, dy, dir;
  } singular[] = {{{0.01f, 0, 0}, {0.02f, 0, 0}, {0, 0, -1}},
                  {{0.01f, 0, 0}, {0, -0.01f, 0}, {1, 1, 0}},
                  {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}},
                  {{0.01f, 0, 0}, {0, -0.01f, 1e-9f}, {1, -1, 0}}};
  for (const auto &c : singular) {
    rc->dPdx = c.dx, rc->dPdy = c.dy, rc->rayDir = c.dir;
    const Transform s = gen(g)->getUVWTransform(*rc, valid);
    EXPECT_EQ(s.m, Matrix::zero());
    expectVector(s.offs, 0.15703, 0.91615, 0, 1e-5);
  }
  rc->releaseContext();
  r.end();
}

// With the camera settings and a render view the point goes through the
// camera they describe: a pinhole of fov pi/2 at the origin looking down -z
// on a 640 x 480 image.
TEST_F(Perspective, PointsThroughTheCamera) {
  TestRender r(kit);
  const Transform shift(Matrix(), Vector(1, 0, 0));
  LumoPluginInterface *g = perspective(settings(0), view(r));
  LumoPluginInterface *shifted = perspective(settings(9), view(r), &shift);
  LumoPluginInterface *spherical = perspective(settings(1), view(r));
  LumoPluginInterface *ortho = perspective(settings(0), view(r, 1));
  LumoPluginInterface *noView = perspective(settings(0), nullptr);
  ASSERT_EQ(r.begin(640, 480), 1);
  EXPECT_EQ(r.progress.countWarnings("in perspective mode"), 1);
  EXPECT_EQ(r.progress.countWarnings("incorrect camera_view parameter"), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  rc->imageX = 100.5;
  rc->imageY = 40.25;
  uint8_t valid = 0;
  const auto at = [&](LumoPluginInterface *p, const Vector &P) {
    rc->P = P;
    return gen(p)->getUVW(*rc, valid);
  };
  expectVector(at(g, Vector(0, 0, -5)), 0.5, 0.5, 0, 1e-6, "ahead");
  expectVector(at(g, Vector(5, 0, -5)), 1, 0.5, 0, 1e-6, "right edge");
  expectVector(at(g, Vector(-2, 1.5f, -8)), (320 - 80) / 640.0, 1 - (240 - 60) / 480.0, 0, 1e-6, "up left");
  expectVector(at(g, Vector(0, 0, 5)), 0, 1, 0, 0, "behind");
  EXPECT_EQ(valid, 1);
  // Camera type 9 is a pinhole; uvw_transform moves the point first.
  expectVector(at(shifted, Vector(-1, 0, -5)), 0.5, 0.5, 0, 1e-6, "type 9, shifted");
  // Other models and the orthographic flag map no point to the screen.
  expectVector(at(spherical, Vector(0, 0, -5)), 0, 1, 0, 0, "spherical");
  expectVector(at(ortho, Vector(0, 0, -5)), 0, 1, 0, 0, "orthographic");
  // Without a view the sample's own image position.
  expectVector(at(noView, Vector(0, 0, -5)), 0.15703, 0.91615, 0, 1e-5, "no view");
  rc->releaseContext();
  EXPECT_EQ(r.end(), 1);
  // A second render makes its camera again.
  ASSERT_EQ(r.begin(320, 240), 1);
  rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  expectVector(at(g, Vector(5, 0, -5)), 1, 0.5, 0, 1e-6, "second render");
  rc->releaseContext();
  r.end();
}

// Through a pinhole that is also the render camera, the matrix built from a
// surface's screen differentials is the derivative of the projected u and v:
// compared with central differences at 100 random points of random planes.
// (Its w row carries the hit distance along the view; w itself is 0.)
TEST_F(Perspective, MatrixFollowsTheCameraAlongTheSurface) {
  TestRender r(kit);
  LumoPluginInterface *g = perspective(settings(0), view(r));
  ASSERT_EQ(r.begin(640, 480), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  const double s = 1.0 / 320;  // 2 tan(pi/4) / 640
  const auto rayDir = [&](double x, double y) { return Vector(float((x - 320) * s), float(-(y - 240) * s), -1); };
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> px(40, 600), py(40, 440), dist(2, 10), unit(-1, 1);
  uint8_t valid = 0;
  for (int k = 0; k < 100; ++k) {
    const double x = px(rng), y = py(rng);
    const Vector d = rayDir(x, y);
    Vector n(float(unit(rng)), float(unit(rng)), float(unit(rng)));
    if (n.length() < 0.1f || std::fabs(dot(normalize(n), normalize(d))) < 0.3f) {
      --k;
      continue;
    }
    const Vector P = d * float(dist(rng));
    // The plane through P with normal n met by the ray through (x, y): its
    // derivative along image x and y.
    const float c = dot(n, P);
    const auto along = [&](const Vector &dd) {
      const float nd = dot(n, d);
      return (dd * nd - d * dot(n, dd)) * (c / (nd * nd));
    };
    rc->P = P;
    rc->dPdx = along(Vector(float(s), 0, 0));
    rc->dPdy = along(Vector(0, float(-s), 0));
    rc->rayDir = d;
    rc->hit.distance = 1.0;
    const Matrix m = gen(g)->getUVWTransform(*rc, valid).m;
    const float h = 1e-3f;
    for (int j = 0; j < 3; ++j) {
      Vector e;
      e[j] = h;
      rc->P = P + e;
      const Vector hi = gen(g)->getUVW(*rc, valid);
      rc->P = P - e;
      const Vector lo = gen(g)->getUVW(*rc, valid);
      const Vector fd = (hi - lo) / (2 * h);
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(m.f[j][i], fd[i], 1e-3 * std::fmax(1.0, std::fabs(m.f[j][i])))
            << "pixel " << x << ", " << y << " d" << i << "/d" << j;
    }
  }
  rc->releaseContext();
  r.end();
}

}  // namespace
