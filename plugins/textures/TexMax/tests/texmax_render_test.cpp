// The host-style set rendered by the real core, one sample at each pixel
// centre, every pixel against a value computed here from the camera ray:
// the falloff on a sphere, spheres under bounding-box materials showing the
// normalised object-space point of each hit, and a sphere seen in a mirror
// that carries a box of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sdk/defparams.h"
#include "texmaxtest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

constexpr int kSize = 32;

struct Ball {
  Vector centre;
  float radius;
};

// The nearest hit of a ray with a sphere beyond t = 1e-4 (double
// precision), or -1; `rim` is set when the ray only grazes it.
double hitBall(const Vector &o, const Vector &d, const Ball &b, bool &rim) {
  const double ox = o.x - b.centre.x, oy = o.y - b.centre.y, oz = o.z - b.centre.z;
  const double a = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
  const double bb = ox * d.x + oy * d.y + oz * d.z, c = ox * ox + oy * oy + oz * oz - double(b.radius) * b.radius;
  const double disc = bb * bb - a * c;
  rim = std::fabs(disc) < 1e-3 * a;
  if (disc < 0) return -1;
  const double t = (-bb - std::sqrt(disc)) / a;
  return t > 1e-4 ? t : -1;
}

Vector along(const Vector &o, const Vector &d, double t) {
  return Vector(float(o.x + t * d.x), float(o.y + t * d.y), float(o.z + t * d.z));
}

class TexMaxRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexMax", "TexUVW", "BRDFLight", "BRDFMirror", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A material showing the texture's colour as it is.
  LumoPluginInterface *showing(LumoPluginInterface *texture) {
    LumoPluginInterface *light = kit.create("BRDFLight");
    kit.setPlugin(light, "color_tex", texture);
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", light);
    return m;
  }
  // TexUVW through a bounding-box generator (with an initial transform).
  LumoPluginInterface *boxUVW(const Transform &uvwTransform = Transform()) {
    LumoPluginInterface *g = createById(kit, kObjBBoxUVWId);
    kit.setTransform(g, "uvw_transform", uvwTransform);
    LumoPluginInterface *t = kit.create("TexUVW");
    kit.setPlugin(t, "uvwgen", g);
    return t;
  }
  LumoPluginInterface *boxMaterial(LumoPluginInterface *base, const Vector &lo, const Vector &hi) {
    LumoPluginInterface *m = createById(kit, kObjBBoxMtlId);
    kit.setPlugin(m, "base_mtl", base);
    kit.setVector(m, "bbox_min", lo);
    kit.setVector(m, "bbox_max", hi);
    return m;
  }
  void sphere(const Ball &b, LumoPluginInterface *material) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", b.centre);
    kit.setFloat(s, "radius", b.radius);
    kit.setPlugin(s, "material", material);
  }
  // Renders and compares every pixel with want(ray origin, direction, rgb)
  // where it gives a value (false: the pixel is not checked); answers the
  // number of pixels checked.
  int renderAndCompare(int threads, const Vector &eye,
                       const std::function<bool(const Vector &, const Vector &, Color &)> &want) {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(threads);
    r.lookAt(eye, Vector(0, 0, 0), Vector(0, 0, 1), 40.0f);
    EXPECT_EQ(r.render(kSize, kSize), 1);
    EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
    int checked = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        Color w;
        if (!want(ray.p, ray.dir, w)) continue;
        const Color got = r.pixel(x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], w[k], 1e-3) << x << " " << y << " channel " << k;
        ++checked;
      }
    return checked;
  }
  Kit kit;
};

// Perpendicular/parallel: 1 - |N . V| of each camera ray's hit.
TEST_F(TexMaxRender, PerpendicularFalloffIsOneMinusTheViewCosine) {
  LumoPluginInterface *f = createById(kit, kFalloffId);
  kit.setInt(f, "type", 1);
  const Ball b{Vector(0, 0, 0), 1.0f};
  sphere(b, showing(f));
  const int n = renderAndCompare(2, Vector(0, -5, 0), [&](const Vector &o, const Vector &d, Color &w) {
    bool rim = false;
    const double t = hitBall(o, d, b, rim);
    if (rim) return false;
    if (t < 0) {
      w = Color(0.0f);
      return true;
    }
    const Vector n = normalize(along(o, d, t) - b.centre), v = normalize(d);
    w = Color(float(1.0 - std::fabs(double(dot(n, v)))));
    return true;
  });
  EXPECT_GT(n, kSize * kSize / 2);
}

// Two spheres under bounding-box materials of their own boxes over one
// shared textured base: each pixel shows (object point - min) / extent of
// the sphere its ray hits (object space: the sphere's centre at the origin).
TEST_F(TexMaxRender, BoxMaterialsLayTheTextureOverTheirBoxes) {
  LumoPluginInterface *base = showing(boxUVW());
  const Ball balls[2] = {{Vector(-1.3f, 0, 0.1f), 1.2f}, {Vector(1.4f, 0.5f, -0.2f), 0.9f}};
  const Vector lo[2] = {Vector(-1.2f, -1.5f, -2), Vector(-1, -1, -1)};
  const Vector hi[2] = {Vector(1.2f, 2.5f, 3), Vector(1, 3, 1)};
  for (int i = 0; i < 2; ++i) sphere(balls[i], boxMaterial(base, lo[i], hi[i]));
  int onSphere[2] = {0, 0};
  renderAndCompare(4, Vector(0, -8, 0), [&](const Vector &o, const Vector &d, Color &w) {
    double best = -1;
    int which = -1;
    for (int i = 0; i < 2; ++i) {
      bool rim = false;
      const double t = hitBall(o, d, balls[i], rim);
      if (rim) return false;
      if (t > 0 && (best < 0 || t < best)) {
        best = t;
        which = i;
      }
    }
    w = Color(0.0f);
    if (which < 0) return true;
    const Vector p = along(o, d, best) - balls[which].centre;
    for (int k = 0; k < 3; ++k) w[k] = (p[k] - lo[which][k]) / (hi[which][k] - lo[which][k]);
    ++onSphere[which];
    return true;
  });
  EXPECT_GT(onSphere[0], 40);
  EXPECT_GT(onSphere[1], 40);
}

// A mirror plane under a bounding-box material reflects a sphere without
// one: the reflected rays see no box (the unit box), whatever the mirror
// published for the camera rays.
TEST_F(TexMaxRender, AReflectedRayHittingAnotherObjectSeesNoBox) {
  LumoPluginInterface *mirrorBase = kit.create("MtlSingleBRDF");
  kit.setPlugin(mirrorBase, "brdf", kit.create("BRDFMirror"));
  LumoPluginInterface *plane = kit.create("TestPlane");
  kit.setVector(plane, "point", Vector(0, 0, 0));
  kit.setVector(plane, "normal", Vector(0, 0, 1));
  kit.setPlugin(plane, "material", boxMaterial(mirrorBase, Vector(-4, -4, -4), Vector(4, 4, 4)));
  // uvw = p / 4 + 0.5 of the sphere's object-space point p.
  const Transform quarter(Matrix(Vector(0.25f, 0, 0), Vector(0, 0.25f, 0), Vector(0, 0, 0.25f)),
                          Vector(0.5f, 0.5f, 0.5f));
  const Ball b{Vector(0, 1, 1.2f), 1.0f};
  sphere(b, showing(boxUVW(quarter)));
  auto colourOf = [&](const Vector &p) {
    const Vector q = p - b.centre;
    return Color(q.x * 0.25f + 0.5f, q.y * 0.25f + 0.5f, q.z * 0.25f + 0.5f);
  };
  int reflected = 0;
  renderAndCompare(2, Vector(0, -6, 2.5f), [&](const Vector &o, const Vector &d, Color &w) {
    bool rim = false;
    const double ts = hitBall(o, d, b, rim);
    if (rim) return false;
    const double tp = d.z < 0 ? -double(o.z) / d.z : -1;
    if (ts > 0 && (tp < 0 || ts < tp)) {
      w = colourOf(along(o, d, ts));
      return true;
    }
    if (tp < 0) return false;
    const Vector p = along(o, d, tp), r(d.x, d.y, -d.z);
    const double tr = hitBall(p, r, b, rim);
    if (rim) return false;
    w = tr > 0 ? colourOf(along(p, r, tr)) : Color(0.0f);
    if (tr > 0) ++reflected;
    return true;
  });
  EXPECT_GT(reflected, 20);
}

// The noise-driven blends on six spheres (3D mapping, the render's shared
// noise): four render threads give the image of one, and the textures are
// not flat.
TEST_F(TexMaxRender, NoiseBlendsRenderTheSameOnOneAndFourThreads) {
  const PluginID ids[] = {2007110104ull, 2008190601ull, 2007110103ull, 2007110102ull, 2007110101ull, 2007103001ull};
  for (int i = 0; i < 6; ++i) {
    LumoPluginInterface *t = createById(kit, ids[i]);
    kit.setFloat(t, "size", i == 1 ? 30.0f : 0.4f);
    kit.setAColor(t, "color1", AColor(0.1f, 0.2f, 0.3f, 1));
    kit.setAColor(t, "color2", AColor(0.9f, 0.7f, 0.5f, 1));
    sphere(Ball{Vector(-2.5f + 2.5f * float(i % 3), 0, i < 3 ? 1.2f : -1.2f), 1.1f}, showing(t));
  }
  std::vector<Color> images[2];
  for (int k = 0; k < 2; ++k) {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(k == 0 ? 1 : 4);
    r.lookAt(Vector(0, -12, 0), Vector(0, 0, 0), Vector(0, 0, 1), 40.0f);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) images[k].push_back(r.pixel(x, y));
  }
  double sum = 0, sum2 = 0;
  int lit = 0;
  for (size_t i = 0; i < images[0].size(); ++i) {
    EXPECT_EQ(images[0][i], images[1][i]) << "pixel " << i;
    if (images[0][i] == Color(0.0f)) continue;
    sum += images[0][i].r;
    sum2 += double(images[0][i].r) * images[0][i].r;
    ++lit;
  }
  ASSERT_GT(lit, kSize * kSize / 4);
  const double mean = sum / lit, var = sum2 / lit - mean * mean;
  EXPECT_GT(mean, 0.1);
  EXPECT_LT(mean, 0.9);
  EXPECT_GT(var, 1e-3) << "the textures vary";
}

// The box [-1, 1]^3 as a mesh under a scene node that rotates, scales and
// moves it, under a bounding-box material of a box a little larger (colours
// stay positive on the faces): every pixel shows (object point + 1.1) / 2.2
// of its ray's hit, found here by carrying the ray into object space.
TEST_F(TexMaxRender, ARotatedScaledObjectShowsItsNormalisedObjectPoint) {
  for (const char *lib : {"GeomStaticMesh", "Node"}) ASSERT_TRUE(kit.load(lib)) << lib;
  LumoPluginInterface *mesh = kit.create("GeomStaticMesh");
  auto *v = new DefVectorListParam("vertices");
  for (int i = 0; i < 8; ++i) v->addElement(Vector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
  kit.setParam(mesh, v);
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  auto *f = new DefIntListParam("faces");
  for (const auto &q : quads)
    for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) f->addElement(k);
  kit.setParam(mesh, f);
  // Rotated by 30 degrees about z and 20 about x, scaled by (1.5, 0.8, 1.2).
  const float cz = std::cos(0.5235988f), sz = std::sin(0.5235988f), cx = std::cos(0.3490659f),
              sx = std::sin(0.3490659f);
  const Matrix rz(Vector(cz, sz, 0), Vector(-sz, cz, 0), Vector(0, 0, 1));
  const Matrix rx(Vector(1, 0, 0), Vector(0, cx, sx), Vector(0, -sx, cx));
  const Matrix scale(Vector(1.5f, 0, 0), Vector(0, 0.8f, 0), Vector(0, 0, 1.2f));
  const Transform toWorld(rz * rx * scale, Vector(0.2f, 0.0f, 0.1f));
  LumoPluginInterface *node = kit.create("Node");
  kit.setPlugin(node, "geometry", mesh);
  kit.setPlugin(node, "material", boxMaterial(showing(boxUVW()), Vector(-1.1f, -1.1f, -1.1f), Vector(1.1f, 1.1f, 1.1f)));
  kit.setTransform(node, "transform", toWorld);
  const Transform toObject = toWorld.inverse();
  int onBox = 0;
  renderAndCompare(4, Vector(2, -6, 3), [&](const Vector &o, const Vector &d, Color &w) {
    const Vector oo = toObject * o, dd = toObject.m * d;
    double tNear = -1e30, tFar = 1e30;
    for (int k = 0; k < 3; ++k) {
      const double t1 = (-1.0 - oo[k]) / dd[k], t2 = (1.0 - oo[k]) / dd[k];
      tNear = std::fmax(tNear, std::fmin(t1, t2));
      tFar = std::fmin(tFar, std::fmax(t1, t2));
    }
    if (!(tNear < tFar) || tFar < 0) {
      if (tNear > tFar + 1e-2) {
        w = Color(0.0f);
        return true;
      }
      return false;  // close to the silhouette
    }
    const Vector p = along(oo, dd, tNear);
    int onEdge = 0;
    for (int k = 0; k < 3; ++k) onEdge += std::fabs(p[k]) > 0.99f;
    if (onEdge > 1 || tFar - tNear < 1e-2) return false;
    w = Color((p.x + 1.1f) / 2.2f, (p.y + 1.1f) / 2.2f, (p.z + 1.1f) / 2.2f);
    ++onBox;
    return true;
  });
  EXPECT_GT(onBox, 80);
}

}  // namespace
