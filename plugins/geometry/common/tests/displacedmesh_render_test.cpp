// The displaced mesh through the real core: a plane displaced by fixture
// heights (constant, linear, sine bumps; float and colour textures, the
// global settings) hit where the analytic surface lies, with the face
// coordinates of the base plane and the analytic normal; hits unchanged
// after the ray server collapsed the expansions; a second compile taking new
// settings; a mesh without mesh information; the library's descriptor; and
// the displaced plane lit by a point light against the analytic normal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/displacedmesh.h"
#include "geometry/staticmesh.h"
#include "geomtest.h"
#include "displacementkit.h"
#include "lumo/framedata.h"
#include "lumo/rayserver.h"
#include "materials/plugindesc.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;
using GeomTest::HeightTexture;
using GeomTest::kPi;

namespace {

PluginDescList gTestDescs;
TypeDesc<HeightTexture> gHeightDesc(gTestDescs, 0x77FE0E01, "TestHeightTexture", EXT_TEXTURE_FLOAT,
                                    HeightTexture::rows);


class DisplacedRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"GeomStaticMesh", "GeomStaticDisplacedMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    kit.manager.addSystemPluginDesc(&gHeightDesc, &kit.host);
  }

  // The square [-1, 1]^2 at z = 0 as two faces.
  LumoPluginInterface *plane() {
    LumoPluginInterface *p = kit.create("GeomStaticMesh", "plane");
    auto *v = new DefVectorListParam("vertices");
    for (const Vector &x : {Vector(-1, -1, 0), Vector(1, -1, 0), Vector(1, 1, 0), Vector(-1, 1, 0)}) v->addElement(x);
    kit.setParam(p, v);
    auto *f = new DefIntListParam("faces");
    for (int x : {0, 1, 2, 0, 2, 3}) f->addElement(x);
    kit.setParam(p, f);
    return p;
  }
  LumoPluginInterface *height(int kind, float value = 0.0f) { return heightTexture(kit, "TestHeightTexture", kind, value); }
  // A displaced mesh with its own quality settings: edges of `edge` units.
  LumoPluginInterface *displaced(LumoPluginInterface *mesh, float amount, float edge = 0.05f) {
    return displacementGeometry(kit, "GeomDisplacedMesh", "displaced", mesh, amount, edge);
  }
  LumoPluginInterface *material(float albedo) { return diffuseMaterial(kit, albedo); }
  LumoPluginInterface *node(LumoPluginInterface *geometry, LumoPluginInterface *mtl,
                            const Transform &tm = Transform::identity()) {
    return placeNode(kit, geometry, mtl, tm, "node");
  }
  Kit kit;
};

}  // namespace

TEST_F(DisplacedRender, PlaneFollowsTheFixtureHeights) {
  struct Case {
    const char *what;
    int kind;
    float value;
    bool colour;
    float amount, shift;
    bool globals;  // use_globals on, global amount 2
    bool mirrored;  // the node mirrors the plane in x
  };
  const Case cases[] = {
      {"shift only", 0, 0.0f, false, 1.0f, 0.25f, false, false},
      {"constant float texture", 0, 0.5f, false, 0.4f, 0.0f, false, false},
      {"linear float texture", 1, 0.0f, false, 0.3f, -0.1f, false, false},
      {"linear, mirrored node", 1, 0.0f, false, 0.3f, 0.0f, false, true},
      {"sine bumps, colour texture", 2, 0.0f, true, 0.15f, 0.0f, false, false},
      {"sine bumps, global settings", 2, 0.0f, false, 0.075f, 0.0f, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *d = displaced(plane(), c.amount);
    kit.setFloat(d, "displacement_shift", c.shift);
    if (c.kind || c.value != 0.0f)
      kit.setPlugin(d, c.colour ? "displacement_tex_color" : "displacement_tex_float", height(c.kind, c.value));
    if (c.globals) kit.setBool(d, "use_globals", true);
    const Transform mirror(Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
    node(d, material(0.5f), c.mirrored ? mirror : Transform::identity());
    TestRender r(kit);
    r.sd.params.displacement.edgeLength = 0.05f;
    r.sd.params.displacement.viewDependent = 0;
    r.sd.params.displacement.maxSubdivs = 256;
    r.sd.params.displacement.amount = 2.0f;
    ASSERT_EQ(r.begin(512, 512), 1);
    const float amount = c.globals ? 2.0f * c.amount : c.amount;
    const float shift = c.globals ? 2.0f * c.shift : c.shift;
    const bool textured = c.kind || c.value != 0.0f;
    auto z = [&](float x, float y) {
      return shift + (textured ? amount * HeightTexture::height(c.kind, c.value, x, y) : 0.0f);
    };
    // Micro edges are below 0.05: linear interpolation stays within
    // (second derivative) l^2 / 2 of the surface.
    const float tol = amount * float(kPi * kPi) * 0.05f * 0.05f / 2.0f + 1e-4f;
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j) {
        const float x = -0.9f + 0.2f * i + 0.013f, y = -0.9f + 0.2f * j - 0.007f;
        IntersectionData is;
        ASSERT_TRUE(hitAt(r, Vector(x, y, 5), Vector(0, 0, -1), 0.0, is)) << x << " " << y;
        EXPECT_NEAR(is.point.z, z(x, y), tol) << x << " " << y;
        // The face coordinates place the hit on the base plane (the
        // corners are those of the placed base face).
        ASSERT_GE(is.faceIndex, 0);
        ASSERT_LT(is.faceIndex, 2);
        const Vector base = is.corners[0] + is.corners[1] * is.bary.y + is.corners[2] * is.bary.z;
        EXPECT_NEAR(base.x, x, 1e-4f);
        EXPECT_NEAR(base.y, y, 1e-4f);
        EXPECT_NEAR(base.z, 0.0f, 1e-6f);
        // The shading normal is the analytic one.
        const float e = 1e-3f;
        const Vector n = normalize(Vector(-(z(x + e, y) - z(x - e, y)) / (2 * e), -(z(x, y + e) - z(x, y - e)) / (2 * e), 1));
        EXPECT_GT(dot(normalize(is.normal), n), 0.999f) << x << " " << y;
        EXPECT_GT(is.faceNormal.z, 0.0f);
        EXPECT_NE(is.shadeData, nullptr);
        EXPECT_NE(is.shadeInstance, nullptr);
      }
    // After the server collapsed every expansion the same ray finds the
    // same point again (the mesh triangles are made anew, so their children
    // take new ids).
    IntersectionData before, after;
    ASSERT_TRUE(hitAt(r, Vector(0.31f, -0.42f, 5), Vector(0, 0, -1), 0.0, before));
    r.renderer.getRayServer()->collapseAll(0);
    EXPECT_EQ(r.renderer.getRayServer()->getStats().numExpanded, 0);
    ASSERT_TRUE(hitAt(r, Vector(0.31f, -0.42f, 5), Vector(0, 0, -1), 0.0, after));
    EXPECT_EQ(before.faceIndex, after.faceIndex);
    EXPECT_EQ(before.point.z, after.point.z);
    EXPECT_EQ(before.bary.y, after.bary.y);
    r.end();
    EXPECT_TRUE(r.progress.warnings.empty());
  }
}

TEST_F(DisplacedRender, ASecondCompileTakesTheNewAmount) {
  LumoPluginInterface *d = displaced(plane(), 0.2f);
  kit.setPlugin(d, "displacement_tex_float", height(0, 1.0f));
  node(d, material(0.5f));
  for (float amount : {0.2f, -0.3f}) {
    kit.setFloat(d, "displacement_amount", amount);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    IntersectionData is;
    ASSERT_TRUE(hitAt(r, Vector(0.2f, 0.3f, 5), Vector(0, 0, -1), 0.0, is));
    EXPECT_NEAR(is.point.z, amount, 1e-4f);
    r.end();
  }
}

TEST_F(DisplacedRender, AMeshWithoutMeshInformationWarnsAndPlacesNothing) {
  expectNothingWithoutMeshInfo(kit, [&](LumoPluginInterface *mesh) { return displaced(mesh, 1.0f); });
}

TEST_F(DisplacedRender, LibraryDescribesOneType) {
  PluginDesc *d = expectOneGeometryType(kit, "GeomStaticDisplacedMesh", "GeomDisplacedMesh",
                                        "Displaced mesh plugin for Lumo", 2006102901ull, "GeomDisplacedMesh");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->supportsInterface(0x77770003ull | (1ull << 32)), 0);
  EXPECT_EQ(d->supportsInterface(EXT_MESH_INFO), 0);
  // Default values of the rows the plug-in binds.
  LumoPluginInterface *p = kit.create("GeomDisplacedMesh");
  auto *g = static_cast<GeomDisplacedMesh *>(Kit::pluginOf(p));
  ASSERT_NE(g, nullptr);
  const DisplacementParams r = g->resolveParams(nullptr);
  EXPECT_EQ(g->useGlobals, 1);
  EXPECT_FLOAT_EQ(g->params.amount, 1.0f);
  EXPECT_FLOAT_EQ(g->params.edgeLength, 4.0f);
  EXPECT_EQ(g->params.maxSubdivs, 256);
  EXPECT_EQ(g->params.viewDep, 1);
  EXPECT_EQ(g->params.waterLevel, -1e30f);
  EXPECT_EQ(r.texColor, nullptr);
  EXPECT_EQ(r.minDisp, 0.0f);
  // Integer values for the flags reach the bound fields unchanged.
  kit.setInt(p, "keep_continuity", 1);
  kit.setInt(p, "use_globals", 0);
  g->resolveParams(nullptr);
  EXPECT_EQ(g->params.keepContinuity, 1);
  EXPECT_EQ(g->useGlobals, 0);
}

// Sine bumps of height 0.15 lit by a point light low on the side: every
// probe's colour is rho I max(0, n . l) / (pi d^2) with the analytic normal
// n of the surface at the hit, so the slopes that face the light are lit and
// those that turn away are dark.
TEST_F(DisplacedRender, BumpsAreLitWhereTheirNormalFacesTheLight) {
  const float amount = 0.15f, rho = 0.6f, I = 20.0f;
  const Vector L(3.0f, 0.5f, 0.6f);
  LumoPluginInterface *d = displaced(plane(), amount, 0.04f);
  kit.setPlugin(d, "displacement_tex_float", height(2));
  node(d, material(rho));
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", L);
  kit.setFloat(light, "intensity", I);
  kit.setBool(light, "shadows", false);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(512, 512), 1);
  int lit = 0, dark = 0;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      const float x = -0.92f + 0.16f * i, y = -0.9f + 0.16f * j;
      const float h = amount * float(std::sin(kPi * x) * std::sin(kPi * y));
      const Vector n = normalize(Vector(-amount * float(kPi * std::cos(kPi * x) * std::sin(kPi * y)),
                                        -amount * float(kPi * std::sin(kPi * x) * std::cos(kPi * y)), 1.0f));
      const Vector p(x, y, h);
      const Vector v = L - p;
      const double d2 = v.lengthSqr();
      const double cosine = dot(n, normalize(v));
      const double expected = cosine > 0 ? rho * I * cosine / d2 / kPi : 0.0;
      const ShadeResult s = r.trace(Vector(x, y, 5), Vector(0, 0, -1));
      // Near the terminator the tessellation's normal error dominates.
      if (std::fabs(cosine) > 0.05) {
        EXPECT_NEAR(s.color.r, expected, 0.03 * expected + 1e-3) << x << " " << y << " cos " << cosine;
      }
      if (cosine > 0.05) ++lit;
      if (cosine < -0.02) {
        ++dark;
        EXPECT_LT(s.color.r, 1e-6f);
      }
    }
  EXPECT_GT(lit, 20);
  EXPECT_GT(dark, 5);
  r.end();
}

// The same bumps, tessellated by their size on the image (edges of one
// pixel), rendered on four threads (the pieces expand and hits are filled
// concurrently): the image's mean matches single rays through the pixel
// centres.
TEST_F(DisplacedRender, BumpsRenderOnSeveralThreads) {
  LumoPluginInterface *d = displaced(plane(), 0.15f, 1.0f);
  kit.setInt(d, "view_dep", 1);
  kit.setPlugin(d, "displacement_tex_float", height(2));
  node(d, material(0.6f));
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(3.0f, 0.5f, 1.5f));
  kit.setFloat(light, "intensity", 20.0f);
  kit.setBool(light, "shadows", false);
  const int W = 24, H = 24;
  double image = 0;
  {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setThreads(4);
    r.setSampling(2);
    r.lookAt(Vector(0, 0, 6), Vector(0, 0, 0), Vector(0, 1, 0), 18.0f);
    ASSERT_EQ(r.render(W, H), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) image += r.pixel(x, y).r;
    EXPECT_TRUE(r.progress.warnings.empty());
  }
  double rays = 0;
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.lookAt(Vector(0, 0, 6), Vector(0, 0, 0), Vector(0, 1, 0), 18.0f);
  ASSERT_EQ(r.begin(W, H), 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      rays += r.trace(ray.p, ray.dir).color.r;
    }
  // The plane's edges are about 25 pixels long: each face is cut into
  // sub-triangles (the primitive, two faces and at least four pieces expand).
  EXPECT_GE(r.renderer.getRayServer()->getStats().numExpansions, 7);
  r.end();
  EXPECT_GT(rays, 0.0);
  EXPECT_NEAR(image, rays, 0.03 * rays);
}

namespace {

// A texture used directly by an instance: answers a colour or a value,
// records the context it saw, may throw.
class ProbeTexture : public LumoPlugin, public TextureInterface, public TextureFloatInterface {
 public:
  ProbeTexture() : LumoPlugin(nullptr) {}
  PluginInterface *getInterface(InterfaceID id) override { return LumoPlugin::getInterface(id); }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &rc) override {
    ++colourCalls;
    see(rc);
    return colour;
  }
  void getTexColorBounds(AColor *lo, AColor *hi) override { *lo = *hi = colour; }
  float getTexFloat(LumoContext &rc) override {
    ++floatCalls;
    see(rc);
    return value;
  }
  void getTexFloatBounds(float *lo, float *hi) override { *lo = *hi = value; }
  void see(LumoContext &rc) {
    lastP = rc.P;
    lastDPdx = rc.dPdx;
    lastDPdy = rc.dPdy;
    if (throws) throw "texture failure";
  }
  AColor colour{0.3f, 0.6f, 0.9f, 1.0f};
  float value = 0.0f;
  bool throws = false;
  int colourCalls = 0, floatCalls = 0;
  Vector lastP, lastDPdx, lastDPdy;
};

Transform moved(float x, float sx = 1.0f) {
  return Transform(Matrix(Vector(sx, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(x, 0, 0));
}

}  // namespace

// The instance's displacement functions on a real renderer's contexts.
TEST_F(DisplacedRender, InstanceAnswersDisplacementNormalsAndBounds) {
  LumoPluginInterface *mesh = plane();
  TestRender r(kit);
  r.lookAt(Vector(0, 0, 10), Vector(0, 0, 0), Vector(0, 1, 0), 40.0f);
  ASSERT_EQ(r.begin(500, 500), 1);
  LumoThreadData *td = r.renderer.getThreadData(0);
  BaseDisplacedMeshInstance inst(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity(), nullptr,
                                 Kit::pluginOf(mesh));
  // Values of a fresh instance.
  EXPECT_FLOAT_EQ(inst.displacementParams.edgeLength, 4.0f);
  EXPECT_EQ(inst.displacementParams.viewDep, 1);
  EXPECT_EQ(inst.displacementParams.maxSubdivs, 2147483647);
  EXPECT_EQ(inst.displacementParams.waterLevel, -1e30f);
  EXPECT_EQ(inst.needsPresampling(), 1);

  const Transform still = Transform::identity();
  const double t0 = 0.0;
  inst.compileGeometry(&r.renderer, &still, &t0, 1);
  EXPECT_EQ(inst.renderer, &r.renderer);
  DisplacementParams &p = inst.displacementParams;
  p.shift = 0.25f;
  p.minDisp = -10.0f;
  p.maxDisp = 10.0f;

  // No texture: the shift, without a context.
  EXPECT_EQ(inst.getDisplacement(0, 0, 0.2f, 0.3f, nullptr).z, 0.25f);
  EXPECT_EQ(td->getNumLent(), 0);

  // A colour texture (0.3, 0.6, 0.9) and amount 2: 1.2 plus the shift; the
  // float texture is not asked. The point is staged where it lies, seen
  // from the camera (10 units away): the footprint is one pixel wide there,
  // along the face's first edge.
  ProbeTexture colour, single;
  p.texColor = &colour;
  p.texFloat = &single;
  p.amount = 2.0f;
  const Vector d = inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr);
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_NEAR(d.z, 1.2f + 0.25f, 1e-6f);
  EXPECT_EQ(colour.colourCalls, 1);
  EXPECT_EQ(single.floatCalls, 0);
  EXPECT_EQ(td->getNumLent(), 0);
  // Face 0 (-1, -1), (1, -1), (1, 1) at weights (0.5, 0.25, 0.25).
  EXPECT_NEAR((colour.lastP - Vector(0.0f, -0.5f, 0.0f)).length(), 0.0f, 1e-5f);
  const float pixel = float((colour.lastP - Vector(0, 0, 10)).length() * r.fd.fov / r.fd.imgWidth);
  EXPECT_NEAR(colour.lastDPdx.length(), pixel, 1e-6f);
  EXPECT_NEAR(normalize(colour.lastDPdx).x, 1.0f, 1e-6f);
  EXPECT_NEAR(colour.lastDPdy.length(), pixel, 1e-6f);

  // Clamping to the bounds; a value at the lower bound stays there.
  p.maxDisp = 1.0f;
  EXPECT_FLOAT_EQ(inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr).z, 1.0f);
  p.maxDisp = 10.0f;
  p.minDisp = 1.45f;
  EXPECT_FLOAT_EQ(inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr).z, 1.45f);
  p.minDisp = -10.0f;

  // A texture that throws: the exception passes, the context goes back.
  colour.throws = true;
  EXPECT_ANY_THROW(inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr));
  EXPECT_ANY_THROW(inst.staticShadingNormal(0, 0, Vector(0.5f, 0.25f, 0.25f)));
  EXPECT_EQ(td->getNumLent(), 0);
  colour.throws = false;

  // A constant texture bends nothing: the staged smooth normal.
  const Vector n = inst.staticShadingNormal(0, 0, Vector(0.5f, 0.25f, 0.25f));
  EXPECT_NEAR((n - Vector(0, 0, 1)).length(), 0.0f, 1e-6f);
  EXPECT_EQ(td->getNumLent(), 0);

  // Abort and water level pass through.
  EXPECT_EQ(inst.isAborted(), 0);
  r.progress.setAborted(1);
  EXPECT_EQ(inst.isAborted(), 1);
  r.progress.setAborted(0);
  p.waterLevel = -0.5f;
  EXPECT_EQ(inst.getWaterLevel(0), -0.5f);

  // Clearing keeps the settings and forgets the renderer.
  inst.compiled = 1;
  EXPECT_EQ(inst.clearGeometry(&r.renderer), 0);
  EXPECT_EQ(inst.renderer, nullptr);
  EXPECT_EQ(inst.compiled, 0);
  EXPECT_EQ(inst.sampleCount, 0);
  EXPECT_EQ(inst.displacementParams.waterLevel, -0.5f);
  EXPECT_EQ(inst.displacementParams.amount, 2.0f);

  // A mirrored instance keeps its normal outward (the normal matrix is
  // negated with the mirror).
  const Transform mirror = moved(0.0f, -1.0f);
  inst.compileGeometry(&r.renderer, &mirror, &t0, 1);
  EXPECT_EQ(inst.flipped, 1);
  EXPECT_GT(inst.getNormal(0, 0, 0.25f, 0.25f).z, 0.0f);

  // Three samples moving by 0, 1 and 3 in x: at t = 0.75 the transforms of
  // samples 1 and 2 are blended half and half (offset 2).
  const Transform three[3] = {moved(0), moved(1), moved(3)};
  const double times3[3] = {0.0, 0.5, 1.0};
  inst.compileGeometry(&r.renderer, three, times3, 3);
  p.texColor = nullptr;
  single.value = 0.5f;
  const float z = inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr, 0.75f).z;
  EXPECT_FLOAT_EQ(z, 2.0f * 0.5f + 0.25f);
  EXPECT_NEAR(single.lastP.x, 0.0f + 2.0f, 1e-5f);
  EXPECT_NEAR(normalize(inst.getNormal(0, 0, 0.25f, 0.25f, 0.75f)).z, 1.0f, 1e-6f);
  // Two samples at t = 1: all weight on the second sample.
  inst.compileGeometry(&r.renderer, three, times3, 2);
  inst.getDisplacement(0, 0, 0.25f, 0.25f, nullptr, 1.0f);
  EXPECT_NEAR(single.lastP.x, 1.0f, 1e-5f);
  EXPECT_EQ(td->getNumLent(), 0);
  inst.clearGeometry(&r.renderer);

  // Without a mesh source the renderer is still recorded.
  BaseDisplacedMeshInstance bare(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity(), nullptr, nullptr);
  bare.compileGeometry(&r.renderer, &still, &t0, 1);
  EXPECT_EQ(bare.renderer, &r.renderer);
  EXPECT_EQ(bare.getDisplacement(0, 0, 0.1f, 0.1f, nullptr).z, 0.0f);
  r.end();
}

namespace {

Transform translation(const Vector &v) { return Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), v); }

}  // namespace

// The plane moves by m over the frame (three geometry samples: two motion
// intervals) through heights fixed in the world: hits at several ray times
// lie on z = m.z t + amount h(x, y) (inside the heights' range) within the
// tessellation error, on the base face where it stands at that time, with
// the analytic normal. The
// micro-triangles move linearly between the samples, so the heights a
// point of the plane passes through must change linearly: the bumps move
// up only, the linear heights also sideways. With the linear heights the
// hits at times 0 and 1 equal those of the still displaced plane placed at
// the first and the last sample.
TEST_F(DisplacedRender, MovingPlaneFollowsTheSurfaceAtTheRayTime) {
  const float amount = 0.15f;
  struct Case {
    int kind;
    Vector m;
  };
  for (const Case &c : {Case{2, Vector(0.0f, 0.0f, 0.3f)}, Case{1, Vector(0.5f, 0.0f, 0.3f)}}) {
    const int kind = c.kind;
    const Vector m = c.m;
    SCOPED_TRACE(kind);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *d = displaced(plane(), amount);
    kit.setPlugin(d, "displacement_tex_float", height(kind));
    LumoPluginInterface *n = node(d, material(0.5f));
    kit.setParam(n, new MovingTransformParam(Transform::identity(), translation(m)));
    std::vector<IntersectionData> ends[2];
    {
      TestRender r(kit);
      r.sd.params.motionBlur.on = 1;
      r.sd.params.motionBlur.geom_samples = 3;
      ASSERT_EQ(r.begin(512, 512), 1);
      auto z = [&](float x, float y, float t) { return m.z * t + amount * HeightTexture::height(kind, 0.0f, x, y); };
      const float tol = kind == 1 ? 1e-5f : amount * float(kPi * kPi) * 0.05f * 0.05f / 2.0f + 1e-4f;
      for (float t : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f})
        for (int i = 0; i < 7; ++i)
          for (int j = 0; j < 7; ++j) {
            const float x = -0.9f + m.x * t + 0.2f * i + 0.013f, y = -0.9f + 0.3f * j - 0.007f;
            IntersectionData is;
            ASSERT_TRUE(hitAt(r, Vector(x, y, 5), Vector(0, 0, -1), t, is)) << t << " " << x << " " << y;
            EXPECT_NEAR(is.point.z, z(x, y, t), tol) << t << " " << x << " " << y;
            ASSERT_GE(is.faceIndex, 0);
            ASSERT_LT(is.faceIndex, 2);
            const Vector base = is.corners[0] + is.corners[1] * is.bary.y + is.corners[2] * is.bary.z;
            EXPECT_NEAR(base.x, x, 1e-4f);
            EXPECT_NEAR(base.y, y, 1e-4f);
            EXPECT_NEAR(base.z, m.z * t, 1e-5f);
            const float e = 1e-3f;
            const Vector nrm = normalize(Vector(-(z(x + e, y, t) - z(x - e, y, t)) / (2 * e),
                                                -(z(x, y + e, t) - z(x, y - e, t)) / (2 * e), 1));
            EXPECT_GT(dot(normalize(is.normal), nrm), 0.999f) << t << " " << x << " " << y;
            EXPECT_GT(is.faceNormal.z, 0.0f);
            if (kind == 1 && (t == 0.0f || t == 1.0f)) ends[t == 0.0f ? 0 : 1].push_back(is);
          }
      r.end();
      EXPECT_TRUE(r.progress.warnings.empty());
    }
    if (kind != 1) continue;
    for (int which = 0; which < 2; ++which) {
      kit.setParam(n, new MovingTransformParam(translation(m * float(which)), translation(m * float(which))));
      TestRender r(kit);
      ASSERT_EQ(r.begin(512, 512), 1);
      size_t k = 0;
      for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j, ++k) {
          const float x = -0.9f + m.x * float(which) + 0.2f * i + 0.013f, y = -0.9f + 0.3f * j - 0.007f;
          IntersectionData is;
          ASSERT_TRUE(hitAt(r, Vector(x, y, 5), Vector(0, 0, -1), 0.0, is));
          ASSERT_LT(k, ends[which].size());
          EXPECT_NEAR((is.point - ends[which][k].point).length(), 0.0f, 1e-5f) << which << " " << x << " " << y;
        }
      r.end();
    }
  }
}

// A lit sloped plane moving up and sideways past the image's edge: the
// motion-blurred image's mean equals the mean of still images at eight
// times spread over the frame, within the noise of the samples.
TEST_F(DisplacedRender, MotionBlurredMeanMatchesStillRendersAtFixedTimes) {
  const Vector m(0.8f, 0.0f, 0.4f);
  LumoPluginInterface *d = displaced(plane(), 0.3f, 0.1f);
  kit.setPlugin(d, "displacement_tex_float", height(1));
  LumoPluginInterface *n = node(d, material(0.6f));
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(0.5f, 0.3f, 3.0f));
  kit.setFloat(light, "intensity", 10.0f);
  kit.setBool(light, "shadows", false);
  const int W = 16, H = 16;
  auto mean = [&](bool blur) {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.sd.params.motionBlur.on = blur ? 1 : 0;
    r.sd.params.motionBlur.geom_samples = 2;
    r.setSampling(6);
    r.lookAt(Vector(0.4f, 0, 5), Vector(0.4f, 0, 0), Vector(0, 1, 0), 30.0f);
    EXPECT_EQ(r.render(W, H), 1);
    double sum = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) sum += r.pixel(x, y).r;
    return sum / (W * H);
  };
  kit.setParam(n, new MovingTransformParam(Transform::identity(), translation(m)));
  const double blurred = mean(true);
  double still = 0;
  const int K = 8;
  for (int k = 0; k < K; ++k) {
    const Transform at = translation(m * ((float(k) + 0.5f) / float(K)));
    kit.setParam(n, new MovingTransformParam(at, at));
    still += mean(false) / K;
  }
  EXPECT_GT(still, 0.01);
  EXPECT_NEAR(blurred, still, 0.03 * still);
}
