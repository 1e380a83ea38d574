// The toon material (lumo_MtlToon) rendered by the real core over glowing
// base materials (one constant colour, so every other colour is a line):
// the silhouette band of a sphere against the projected circle, no lines
// below the smallest probe grid, the opacity blend, shadow rays, crease
// lines on the edges of a mesh box, lines in reflections, thread
// independence and the sampler bookkeeping. The image geometry (projected
// circle and edges) is computed here from the camera's own rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/shadedata.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

const Color kBase(1.0f, 1.0f, 0.0f);  // the glowing base colour
const Color kLine(0.0f, 0.0f, 1.0f);  // the line colour

bool isLine(const Color &c) { return c.b > 0.5f && c.r < 0.5f; }
bool isBase(const Color &c) { return c.r > 0.9f && c.b < 0.1f; }

// The pinhole camera of a render as a projection: image plane coordinates
// of world points (pixels, y down), from the render's own camera rays.
class Projector {
 public:
  Projector(const TestRender &r, int w, int h) : cx_(w * 0.5), cy_(h * 0.5) {
    const Ray c = r.cameraRay(cx_, cy_);
    o_ = c.p;
    fwd_ = normalize(c.dir);
    a_ = onPlane(r.cameraRay(cx_ + 1, cy_).dir) - fwd_;
    b_ = onPlane(r.cameraRay(cx_, cy_ + 1).dir) - fwd_;
  }
  void project(const Vector &p, double &x, double &y) const {
    const Vector e = onPlane(p - o_) - fwd_;
    x = cx_ + dot(e, a_) / dot(a_, a_);
    y = cy_ + dot(e, b_) / dot(b_, b_);
  }
  // Pixels per unit of the image plane at distance 1.
  double pixelsPerUnit() const { return 1.0 / a_.length(); }
  double cx() const { return cx_; }
  double cy() const { return cy_; }

 private:
  Vector onPlane(const Vector &d) const { return d / dot(d, fwd_); }
  double cx_, cy_;
  Vector o_, fwd_, a_, b_;
};

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

class ToonMaterial : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"MtlToon", "BRDFLight", "BRDFDiffuse", "BRDFMirror", "MtlSingleBRDF", "GeomStaticMesh", "Node"});
  }
  LumoPluginInterface *toon(LumoPluginInterface *base, float lineWidth, float opacity = 1.0f, bool doSecondary = true) {
    LumoPluginInterface *t = kit.create("MtlToon");
    kit.setPlugin(t, "base_mtl", base);
    kit.setFloat(t, "lineWidth", lineWidth);
    kit.setFloat(t, "opacity", opacity);
    kit.setColor(t, "lineColor", kLine);
    kit.setBool(t, "doSecondary", doSecondary);
    return t;
  }
  // The box [-1, 1]^3 as a mesh of twelve triangles under a node.
  LumoPluginInterface *box(LumoPluginInterface *material) {
    LumoPluginInterface *mesh = kit.create("GeomStaticMesh", "box");
    auto *v = new DefVectorListParam("vertices");
    for (int i = 0; i < 8; ++i) v->addElement(Vector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    kit.setParam(mesh, v);
    // Each face as two triangles, wound outwards.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    auto *f = new DefIntListParam("faces");
    for (const auto &q : quads)
      for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) f->addElement(k);
    kit.setParam(mesh, f);
    LumoPluginInterface *node = kit.create("Node", "box node");
    kit.setPlugin(node, "geometry", mesh);
    kit.setPlugin(node, "material", material);
    kit.setTransform(node, "transform", Transform::identity());
    return node;
  }
  static std::vector<Color> image(const TestRender &r, int w, int h) {
    std::vector<Color> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(r.pixel(x, y));
    return out;
  }
};

TEST_F(ToonMaterial, SilhouetteLinesLieWithinTheLineWidthOfTheCircle) {
  // The probes of a width of w pixels span a square of side w turned by 45
  // degrees: a pixel whose centre lies less than w / 2 inside the circle
  // has a probe outside it whatever the direction, and none of a pixel
  // more than w / sqrt(2) inside. A width of 0.2 gives no probe at all.
  const float R = 1.0f, D = 6.0f;
  for (float w : {0.2f, 1.0f, 2.0f, 3.5f}) {
    SCOPED_TRACE(w);
    kit.manager.deleteAllPlugins();
    sphere(toon(glowing(kBase), w), Vector(0, 0, 0), R);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, -D, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    const int W = 40, H = 40;
    ASSERT_EQ(r.render(W, H), 1);
    const Projector proj(r, W, H);
    const double radius = std::tan(std::asin(R / D)) * proj.pixelsPerUnit();
    int lines = 0, mustBeLines = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double inside = radius - std::hypot(x + 0.5 - proj.cx(), y + 0.5 - proj.cy());
        const Color c = r.pixel(x, y);
        const std::string at = std::to_string(x) + "," + std::to_string(y) + " (" + std::to_string(inside) + ")";
        if (inside < 0.05) continue;  // the background, or a pixel on the circle
        lines += isLine(c);
        if (w < 0.25f) {
          EXPECT_TRUE(isBase(c)) << at;
        } else if (inside < 0.5 * w - 0.1) {
          ++mustBeLines;
          EXPECT_TRUE(isLine(c)) << at;
        } else if (inside > w / std::sqrt(2.0) + 0.1) {
          EXPECT_TRUE(isBase(c)) << at;
        }
      }
    if (w < 0.25f) {
      EXPECT_EQ(lines, 0);
    } else {
      EXPECT_GT(mustBeLines, int(2 * 3.14 * radius * 0.5 * w * 0.5));
    }
  }
}

TEST_F(ToonMaterial, OpacityBlendsTheLineAndShadowRaysGetNone) {
  // One camera ray grazing the sphere's rim (half a pixel inside), shaded
  // as a colour ray and as a shadow ray with the camera's differentials.
  // Colour: the line blended by the opacity over the lit diffuse colour,
  // transparency 1 - opacity. Shadow: the base's opaque shadow result.
  const float rho = 0.5f, I = 6.0f;
  const Vector light(0, -6, 0);
  for (float opacity : {1.0f, 0.5f}) {
    SCOPED_TRACE(opacity);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *mtl = toon(single(diffuseBRDF(Color(rho))), 2.0f, opacity);
    sphere(mtl, Vector(0, 0, 0), 1.0f);
    pointLight(light, I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.lookAt(Vector(0, -6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    const int W = 40, H = 40;
    ASSERT_EQ(r.begin(W, H), 1);
    const Projector proj(r, W, H);
    const double radius = std::tan(std::asin(1.0 / 6.0)) * proj.pixelsPerUnit();
    const double x = proj.cx() + radius - 0.5, y = proj.cy();
    const Ray ray = r.cameraRay(x, y);
    RayDifferentials diffs;
    diffs.dDdx = normalize(r.cameraRay(x + 1, y).dir) - normalize(ray.dir);
    diffs.dDdy = normalize(r.cameraRay(x, y + 1).dir) - normalize(ray.dir);
    auto *material = static_cast<MaterialInterface *>(Kit::pluginOf(mtl)->getInterface(EXT_MATERIAL));
    ASSERT_NE(material, nullptr);

    LumoContext *rc = r.hitContext(ray.p, normalize(ray.dir), RAYFLAG_COLOR);
    ASSERT_NE(rc->hitKind, HITKIND_NONE);
    rc->rayDiffs = diffs;
    material->shade(*rc);
    // The lit colour of the base at this point: rho E / pi with the kit's
    // light (colour x intensity / (pi d^2)) and the cosine at the hit.
    const Vector toLight = light - rc->hit.point;
    const double lit =
        rho * I * std::max(0.0f, dot(normalize(rc->N), normalize(toLight))) / toLight.lengthSqr() / 3.14159265358979;
    const Color want = Color(float(lit)) * (1.0f - opacity) + kLine * opacity;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rc->result.color[i], want[i], 1e-3 + 1e-3 * want[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rc->result.transparency[i], 1.0f - opacity, 1e-6) << i;
    rc->releaseContext();

    LumoContext *sc = r.hitContext(ray.p, normalize(ray.dir), RAYFLAG_SHADOW);
    ASSERT_NE(sc->hitKind, HITKIND_NONE);
    sc->rayDiffs = diffs;
    material->shade(*sc);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sc->result.color[i], 0.0f) << i;
      EXPECT_EQ(sc->result.transparency[i], 0.0f) << i;
    }
    sc->releaseContext();
    r.end();
  }
}

TEST_F(ToonMaterial, TheEdgesBetweenTheFacesOfABoxGetCreaseLines) {
  // A box seen from over a corner shows three faces; the three edges
  // between them lie inside the outline, so only the crease probes can
  // find them. Every sampled point of those edges has a line pixel at it,
  // and no pixel farther than the probe reach from every edge has one.
  const float w = 1.5f;
  box(toon(glowing(kBase), w));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setCentreSampling();
  r.setThreads(2);
  r.lookAt(Vector(4, -5, 3.5f), Vector(0, 0, 0), Vector(0, 0, 1), 35.0f);
  const int W = 48, H = 48;
  ASSERT_EQ(r.render(W, H), 1);
  const Projector proj(r, W, H);
  auto corner = [](int i) { return Vector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f); };
  // Corner 5 = (1, -1, 1) faces the camera; its three edges are the inner ones.
  const int inner[3][2] = {{5, 4}, {5, 7}, {5, 1}};
  for (const auto &e : inner)
    for (double t : {0.25, 0.4, 0.55, 0.7}) {
      const Vector p = corner(e[0]) * float(1 - t) + corner(e[1]) * float(t);
      double px, py;
      proj.project(p, px, py);
      bool found = false;
      for (int y = int(py) - 1; y <= int(py) + 1; ++y)
        for (int x = int(px) - 1; x <= int(px) + 1; ++x)
          if (x >= 0 && y >= 0 && x < W && y < H && isLine(r.pixel(x, y))) found = true;
      EXPECT_TRUE(found) << "edge " << e[0] << "-" << e[1] << " at " << t << ": pixel " << px << "," << py;
    }
  // Every edge of the box in the image.
  std::vector<std::array<double, 4>> edges;
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) {
        std::array<double, 4> s;
        proj.project(corner(i), s[0], s[1]);
        proj.project(corner(i | bit), s[2], s[3]);
        edges.push_back(s);
      }
  int face = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double nearest = 1e30;
      for (const auto &s : edges)
        nearest = std::min(nearest, segmentDistance(x + 0.5, y + 0.5, s[0], s[1], s[2], s[3]));
      if (nearest < w + 1.0) continue;
      const Color c = r.pixel(x, y);
      if (c.r + c.g + c.b == 0.0f) continue;  // the background
      ++face;
      EXPECT_TRUE(isBase(c)) << x << "," << y;
    }
  EXPECT_GT(face, 120);
}

TEST_F(ToonMaterial, ReflectionsShowLinesOnlyWithDoSecondary) {
  // A toon ball over a mirror plane: the pixels of the plane show the
  // ball's mirror image, with its silhouette lines when secondary rays are
  // tested and without them otherwise; the ball itself keeps its lines.
  // (A reflection ray's probes spread from the mirror point, so the lines
  // of the mirror image are thinner than the ball's own.)
  for (bool secondary : {true, false}) {
    SCOPED_TRACE(secondary);
    kit.manager.deleteAllPlugins();
    plane(mirror());
    const Vector ball(0, 0, 1.2f);
    sphere(toon(glowing(kBase), 3.0f, 1.0f, secondary), ball, 1.0f);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, -6, 2.5f), Vector(0, 0, 0.6f), Vector(0, 0, 1), 40.0f);
    const int W = 40, H = 32;
    ASSERT_EQ(r.render(W, H), 1);
    int direct = 0, reflected = 0, mirrorImage = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector d = normalize(ray.dir);
        const Vector o = ray.p - ball;
        const float b = dot(o, d), disc = b * b - (o.lengthSqr() - 1.0f);
        const bool ballFirst =
            disc > 0 && (-b - std::sqrt(disc)) > 0 && (d.z >= 0 || (-b - std::sqrt(disc)) < -ray.p.z / d.z);
        const Color c = r.pixel(x, y);
        if (ballFirst) {
          direct += isLine(c);
        } else if (d.z < 0) {
          reflected += isLine(c);
          mirrorImage += isBase(c);
        }
      }
    EXPECT_GT(direct, 20);
    EXPECT_GT(mirrorImage, 20);
    if (secondary)
      EXPECT_GT(reflected, 3);
    else
      EXPECT_EQ(reflected, 0);
  }
}

TEST_F(ToonMaterial, RendersTheSameOnOneAndEightThreadsAndGivesEverySamplerBack) {
  // Two toon objects over counting BRDFs (their probes reach each other),
  // GI and a light: the image does not depend on the threads, and every
  // sampler the toon material handed out went back to the base that made it.
  LumoPluginInterface *counterBox = kit.create("TestCountingBRDF");
  kit.setPlugin(counterBox, "brdf", diffuseBRDF(Color(0.6f)));
  LumoPluginInterface *counterBall = kit.create("TestCountingBRDF");
  kit.setPlugin(counterBall, "brdf", diffuseBRDF(Color(0.4f, 0.5f, 0.7f)));
  box(toon(single(counterBox), 1.5f));
  sphere(toon(single(counterBall), 2.0f, 0.7f), Vector(0.5f, -2.0f, 1.3f), 0.6f);
  pointLight(Vector(2, -4, 5), 30.0f);
  std::vector<Color> images[2];
  for (int run = 0; run < 2; ++run) {
    TestRender r(kit);
    renderOnThreads(r, run == 0 ? 1 : 8);
    images[run] = image(r, 32, 32);
  }
  ASSERT_EQ(images[0].size(), images[1].size());
  int lines = 0;
  for (size_t i = 0; i < images[0].size(); ++i) {
    lines += images[0][i].b > 0.0f && images[0][i].b > 2.0f * images[0][i].r;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(images[1][i][c], images[0][i][c], 1e-6) << "pixel " << i;
  }
  EXPECT_GT(lines, 10);
  expectEverySamplerBack({counterBox, counterBall}, 100);
}

TEST_F(ToonMaterial, AnswersItsInterfacesAndReportsTwo) {
  LumoPluginInterface *t = toon(glowing(kBase), 1.0f);
  PluginBase *p = Kit::pluginOf(t);
  auto *lines = static_cast<ToonMaterialInterface *>(p->getInterface(EXT_TOON_MATERIAL_INTERFACE));
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->getInterfaceID(), (InterfaceID(46) << 32) + 0xC11ABF07u);
  EXPECT_STREQ(lines->getInterfaceName(), "EXT_TOON_MATERIAL_INTERFACE");
  EXPECT_EQ(lines->getPlugin(), p);
  EXPECT_NE(p->getInterface(EXT_MATERIAL), nullptr);
  EXPECT_NE(p->getInterface(EXT_BSDF), nullptr);
  PluginDesc *desc = kit.manager.findPluginDescByName("MtlToon");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), (PluginID(46) << 32) + 0xC119D6F1u);
  EXPECT_EQ(desc->supportsInterface(EXT_MATERIAL), 1);
  EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN), 1);
  EXPECT_EQ(desc->supportsInterface(EXT_BSDF), 0);
  EXPECT_EQ(desc->supportsInterface(EXT_TOON_MATERIAL_INTERFACE), 0);
}

}  // namespace
