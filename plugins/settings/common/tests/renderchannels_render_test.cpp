// The render channel plug-ins in renders through the core: a sphere's
// z-depth and normals against the analytic sphere per pixel, render IDs of
// two spheres, the velocity of a moving quad, and a material's colour
// element with and without colour mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geomtest.h"
#include "lumo/channels.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;

namespace {

class ChannelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"RenderChannelColor", "BRDFDiffuse", "MtlSingleBRDF", "GeomStaticMesh", "Node"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  LumoPluginInterface *material(const Color &albedo) {
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", albedo);
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", d);
    return m;
  }
  LumoPluginInterface *sphere(const Vector &c, float radius, int renderId, LumoPluginInterface *mtl) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", c);
    kit.setFloat(s, "radius", radius);
    kit.setInt(s, "render_id", renderId);
    kit.setPlugin(s, "material", mtl);
    return s;
  }
  // The distance along the ray to the sphere, or -1.
  static double hitSphere(const Ray &ray, const Vector &c, double radius) {
    const Vector o = ray.p - c;
    const double a = dot(ray.dir, ray.dir), b = dot(o, ray.dir), cc = dot(o, o) - radius * radius;
    const double disc = b * b - a * cc;
    if (disc < 1e-3 * a) return -1;  // misses, or grazes the silhouette
    return (-b - std::sqrt(disc)) / a * std::sqrt(a);
  }
  static Vector at(const std::vector<float> &rgba, int w, int x, int y) {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return Vector(rgba[i], rgba[i + 1], rgba[i + 2]);
  }

  Kit kit;
};

TEST_F(ChannelRender, SphereDepthAndNormalsMatchTheAnalyticSphere) {
  const Vector c(0.3f, 0.0f, -0.2f);
  const float R = 1.2f;
  sphere(c, R, 3, material(Color(0.5f)));
  LumoPluginInterface *z = kit.create("RenderChannelZDepth");
  kit.setFloat(z, "depth_black", 3.0f);
  kit.setFloat(z, "depth_white", 7.0f);
  kit.create("RenderChannelNormals");
  TestRender r(kit);
  r.setCentreSampling();
  r.lookAt(Vector(0, -6, 0.5f), Vector(0, 0, 0), Vector(0, 0, 1), 35.0f);
  const int W = 24, H = 20;
  ASSERT_EQ(r.render(W, H), 1);
  // The frame buffer's channels: RGB, alpha, then the table's.
  const std::vector<float> depth = r.channel(2), normals = r.channel(3);
  int hits = 0, misses = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      const double t = hitSphere(ray, c, R);
      const Vector d = at(depth, W, x, y), n = at(normals, W, x, y);
      if (t < 0) {
        // Missed or at the silhouette: nothing to compare but a miss.
        if (hitSphere(ray, c, R * 1.01) < 0) {
          EXPECT_EQ(d.x, 0.0f) << x << ", " << y;
          EXPECT_EQ(n, Vector()) << x << ", " << y;
          ++misses;
        }
        continue;
      }
      ++hits;
      EXPECT_NEAR(d.x, (t - 3.0) / 4.0, 1e-4) << x << ", " << y;
      const Vector unit = normalize(ray.dir);
      const Vector p = ray.p + unit * float(t);
      const Vector expected = (p - c) / R;
      EXPECT_NEAR(n.x, expected.x, 1e-4) << x << ", " << y;
      EXPECT_NEAR(n.y, expected.y, 1e-4) << x << ", " << y;
      EXPECT_NEAR(n.z, expected.z, 1e-4) << x << ", " << y;
    }
  EXPECT_GT(hits, 60);
  EXPECT_GT(misses, 60);
}

TEST_F(ChannelRender, RenderIDsTellObjectsApartAndMarkTheBackground) {
  LumoPluginInterface *mtl = material(Color(0.5f));
  LumoPluginInterface *a = sphere(Vector(-1.3f, 0, 0), 1.0f, 7, mtl);
  LumoPluginInterface *b = sphere(Vector(1.3f, 0, 0), 1.0f, 9, mtl);
  kit.create("RenderChannelRenderID");
  // The frame buffer shows a distinct colour per id and black for -1: the
  // colour of each sphere is read at its centre and must cover it.
  auto run = [&](Vector &colorA, Vector &colorB) {
    TestRender r(kit);
    r.setCentreSampling();
    r.lookAt(Vector(0, -8, 0), Vector(0, 0, 0), Vector(0, 0, 1), 40.0f);
    const int W = 32, H = 16;
    ASSERT_EQ(r.render(W, H), 1);
    const std::vector<float> ids = r.channel(2);
    colorA = at(ids, W, 8, 8);
    colorB = at(ids, W, 23, 8);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector v = at(ids, W, x, y);
        if (hitSphere(ray, Vector(-1.3f, 0, 0), 1.0) > 0) {
          EXPECT_EQ(v, colorA) << x << ", " << y;
        } else if (hitSphere(ray, Vector(1.3f, 0, 0), 1.0) > 0) {
          EXPECT_EQ(v, colorB) << x << ", " << y;
        } else if (hitSphere(ray, Vector(-1.3f, 0, 0), 1.05) < 0 && hitSphere(ray, Vector(1.3f, 0, 0), 1.05) < 0) {
          EXPECT_EQ(v, Vector()) << x << ", " << y;
        }
      }
  };
  Vector a1, b1, a2, b2;
  run(a1, b1);
  EXPECT_NE(a1, Vector());
  EXPECT_NE(b1, Vector());
  EXPECT_NE(a1, b1);
  // Swapping the ids swaps the colours: the channel holds the objects' ids.
  kit.setInt(a, "render_id", 9);
  kit.setInt(b, "render_id", 7);
  run(a2, b2);
  EXPECT_EQ(a2, b1);
  EXPECT_EQ(b2, a1);
}

TEST_F(ChannelRender, MovingQuadHasItsVelocity) {
  // A 4 x 4 quad in z = 0 moving by +1 in x over the frame: x in [1, 4] is
  // covered all the time and moves at one unit per frame.
  LumoPluginInterface *n = kit.create("Node");
  kit.setPlugin(n, "geometry", meshPlugin(kit, unitQuad()));
  kit.setPlugin(n, "material", material(Color(0.5f)));
  const Matrix s4(Vector(4, 0, 0), Vector(0, 4, 0), Vector(0, 0, 1));
  kit.setParam(n, new MovingTransformParam(Transform(s4, Vector(0, 0, 0)), Transform(s4, Vector(1, 0, 0))));
  kit.setInt(n, "nsamples", 2);
  LumoPluginInterface *vel = kit.create("RenderChannelVelocity");
  kit.setFloat(vel, "max_velocity", 4.0f);
  kit.setBool(vel, "clamp_velocity", false);

  TestRender r(kit);
  r.sd.params.motionBlur.on = 1;
  r.sd.params.motionBlur.geom_samples = 2;
  r.setSampling(2);
  r.lookAt(Vector(2.5f, 2, 6), Vector(2.5f, 2, 0), Vector(0, 1, 0), 40.0f);
  const int W = 24, H = 16;
  ASSERT_EQ(r.render(W, H), 1);
  const std::vector<float> velocity = r.channel(2);
  int inside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Where the pixel's footprint meets the plane z = 0.
      const Ray a = r.cameraRay(x, y), b = r.cameraRay(x + 1, y + 1);
      const Vector pa = a.p + a.dir * (-a.p.z / a.dir.z), pb = b.p + b.dir * (-b.p.z / b.dir.z);
      const float x0 = std::min(pa.x, pb.x), x1 = std::max(pa.x, pb.x);
      const float y0 = std::min(pa.y, pb.y), y1 = std::max(pa.y, pb.y);
      const Vector got = at(velocity, W, x, y);
      if (x0 > 1.0f && x1 < 4.0f && y0 > 0.0f && y1 < 4.0f) {
        ++inside;
        EXPECT_NEAR(got.x, 0.25f, 1e-4f) << x << ", " << y;
        EXPECT_NEAR(got.y, 0.0f, 1e-5f);
        EXPECT_NEAR(got.z, 0.0f, 1e-5f);
      } else if (x1 < 0.0f || x0 > 5.0f || y1 < 0.0f || y0 > 4.0f) {
        EXPECT_EQ(got, Vector()) << x << ", " << y;
      }
    }
  EXPECT_GT(inside, 40);
  // Frame end wrote the largest raw component seen.
  kit.setFloat(vel, "max_velocity_last_frame", 0.0f);
  vel->frameEnd(nullptr);
  EXPECT_NEAR(vel->getParameter("max_velocity_last_frame")->getFloat(0, 0.0), 1.0f, 1e-4f);
}

TEST_F(ChannelRender, MaterialColorElementWithAndWithoutColorMapping) {
  // The diffuse element (101) of a diffuse sphere is its albedo.
  const Color albedo(0.2f, 0.4f, 0.6f);
  sphere(Vector(0, 0, 0), 1.0f, -1, material(albedo));
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(0, -5, 3));
  LumoPluginInterface *ch = kit.create("RenderChannelColor");
  kit.setString(ch, "name", "Diffuse");
  kit.setInt(ch, "alias", RENDER_ELEMENT_DIFFUSE);
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    kit.setBool(ch, "color_mapping", mapped);
    TestRender r(kit);
    r.setCentreSampling();
    r.sd.params.colorMapping.gamma = 2.0f;
    r.lookAt(Vector(0, -6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    const int W = 16, H = 16;
    ASSERT_EQ(r.render(W, H), 1);
    const std::vector<float> diffuse = r.channel(2);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector got = at(diffuse, W, x, y);
        if (hitSphere(ray, Vector(0, 0, 0), 1.0) > 0) {
          for (int i = 0; i < 3; ++i) {
            const float want = mapped ? std::sqrt(albedo[i]) : albedo[i];
            EXPECT_NEAR(got[i], want, 1e-5f) << x << ", " << y;
          }
        } else if (hitSphere(ray, Vector(0, 0, 0), 1.05) < 0) {
          EXPECT_EQ(got, Vector()) << x << ", " << y;
        }
      }
  }
}

}  // namespace
