// The static mesh and the scene node through the real core: a lit quad
// against the irradiance of its light, hit records of a cube (ids, face
// index, normals under a mirror), the node's motion samples, a moving
// quad's coverage (per ray time and in a blurred image) and velocity, the
// shade data's answers, a hostile mesh, and one compile per frame for a
// mesh that many nodes share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/staticmesh.h"
#include "geomtest.h"
#include "lumo/bsdf.h"
#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "lumo/light.h"
#include "lumo/shadedata.h"
#include "materials/bump.h"
#include "materials/plugindesc.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;

namespace {

constexpr double kPi = 3.14159265358979;

// A geometry source that records what its node hands it.
class RecordingSource : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  struct Instance : LumoStaticGeometry {
    RecordingSource *src;
    explicit Instance(RecordingSource *s) : src(s) {}
    void compileGeometry(LumoRenderer *, const Transform *tms, const double *times, int n) override {
      src->times.assign(times, times + n);
      src->tms.assign(tms, tms + n);
      ++src->compiles;
    }
    int clearGeometry(LumoRenderer *) override { return 0; }
    void setInstanceParams(MaterialInterface *, BSDFInterface *, int, PluginInterface *, LightList *) override {}
  };
  explicit RecordingSource(LumoPluginDesc *d) : LumoPlugin(d) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  LumoStaticGeometry *newInstance(MaterialInterface *m, BSDFInterface *b, int, PluginInterface *, LightList *l,
                                  const Transform &) override {
    material = m;
    bsdf = b;
    lights = l;
    lightCapacity = l ? l->capacity : -1;
    lightCount = l ? l->count : -1;
    return new Instance(this);
  }
  void deleteInstance(LumoStaticGeometry *i) override { delete i; }

  std::vector<double> times;
  std::vector<Transform> tms;
  int compiles = 0;
  MaterialInterface *material = nullptr;
  BSDFInterface *bsdf = nullptr;
  LightList *lights = nullptr;
  int lightCapacity = -1, lightCount = -1;
};

PluginDescList gTestDescs;
TypeDesc<RecordingSource> gRecordingDesc(gTestDescs, 0x77FE0D02, "TestRecordingSource", EXT_STATIC_GEOM_SOURCE_ID,
                                         nullptr);
TypeDesc<GeomStaticMesh> gLocalMeshDesc(gTestDescs, 0x77FE0D03, "TestLocalStaticMesh", EXT_STATIC_GEOM_SOURCE_ID,
                                        GeomStaticMesh::addParams);

Transform scaleMove(const Vector &s, const Vector &o) {
  return Transform(Matrix(Vector(s.x, 0, 0), Vector(0, s.y, 0), Vector(0, 0, s.z)), o);
}

class MeshRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    kit.manager.addSystemPluginDesc(&gRecordingDesc, &kit.host);
    kit.manager.addSystemPluginDesc(&gLocalMeshDesc, &kit.host);
  }

  LumoPluginInterface *mesh(const MeshLists &m, const char *type = "GeomStaticMesh", const char *name = "mesh1") {
    return meshPlugin(kit, m, type, name);
  }
  LumoPluginInterface *material(float albedo) { return diffuseMaterial(kit, albedo); }
  LumoPluginInterface *node(LumoPluginInterface *geometry, LumoPluginInterface *mtl,
                            const Transform &tm = Transform::identity(), const char *name = "node1") {
    return placeNode(kit, geometry, mtl, tm, name);
  }
  LumoPluginInterface *pointLight(const Vector &pos, float intensity) {
    LumoPluginInterface *l = kit.create("TestPointLight");
    kit.setVector(l, "position", pos);
    kit.setFloat(l, "intensity", intensity);
    return l;
  }
  Kit kit;
};

}  // namespace

TEST_F(MeshRender, LitQuadShowsIrradianceTimesAlbedoOverPi) {
  // The unit quad placed so that it covers [-1, 1]^2 at z = 0 by several
  // transforms (one of them mirrored); light (0.3, -0.2, 2), I = 10.
  struct Case {
    const char *what;
    Transform tm;
  };
  const Case cases[] = {
      {"scale and move", scaleMove(Vector(2, 2, 1), Vector(-1, -1, 0))},
      {"mirrored in x", scaleMove(Vector(-2, 2, 1), Vector(1, -1, 0))},
      {"turned about z", Transform(Matrix(Vector(0, 2, 0), Vector(-2, 0, 0), Vector(0, 0, 1)), Vector(1, -1, 0))},
  };
  const Vector L(0.3f, -0.2f, 2.0f);
  const float I = 10.0f, rho = 0.6f;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    node(mesh(unitQuad()), material(rho), c.tm);
    pointLight(L, I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    for (const Vector &p : {Vector(0, 0, 0), Vector(0.5f, 0.7f, 0), Vector(-0.8f, -0.3f, 0), Vector(0.9f, -0.9f, 0)}) {
      const ShadeResult s = r.trace(p + Vector(0, 0, 5), Vector(0, 0, -1));
      const Vector v = L - p;
      const double d2 = v.lengthSqr();
      const double expected = rho * I * (v.z / std::sqrt(d2)) / d2 / kPi;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.color[i], expected, 0.01 * expected) << p.x << ", " << p.y;
      EXPECT_NEAR(s.alpha.r, 1.0f, 1e-6f);
    }
    // Outside the quad: nothing.
    EXPECT_NEAR(r.trace(Vector(1.5f, 0, 5), Vector(0, 0, -1)).alpha.r, 0.0f, 1e-6f);
    r.end();
    EXPECT_TRUE(r.progress.warnings.empty());
  }
}

TEST_F(MeshRender, CubeHitRecords) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    kit.manager.deleteAllPlugins();
    node(mesh(cube()), material(0.5f), scaleMove(Vector(mirrored ? -1.f : 1.f, 1, 1), Vector(0, 0, 0)));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    int first = 0;
    bool haveFirst = false;
    std::vector<int> seen;
    const Vector dirs[] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (const Vector &d : dirs)
      for (float off : {-0.3f, 0.4f}) {
        const Vector side = std::fabs(d.z) > 0 ? Vector(off, 0.5f * off, 0) : Vector(0, off, 0.5f * off);
        const Vector o = side - d * 5.0f;
        IntersectionData is;
        ASSERT_TRUE(hitAt(r, o, d, 0.0, is));
        ASSERT_GE(is.faceIndex, 0);
        ASSERT_LT(is.faceIndex, 12);
        if (!haveFirst) first = is.faceId - is.faceIndex, haveFirst = true;
        EXPECT_EQ(is.faceId - is.faceIndex, first);  // ids are consecutive from the first
        seen.push_back(is.faceIndex);
        // Both normals face the ray's origin: outward, with or without the mirror.
        EXPECT_LT(dot(is.faceNormal, d), 0.0f);
        EXPECT_LT(dot(is.normal, d), 0.0f);
        EXPECT_NEAR(dot(normalize(is.faceNormal), normalize(is.normal)), 1.0f, 1e-5f);
        // Point, weights and corners agree.
        const Vector p = o + d * float(is.distance);
        EXPECT_NEAR((p - is.point).length(), 0.0f, 1e-4f);
        EXPECT_NEAR(is.bary.x + is.bary.y + is.bary.z, 1.0f, 1e-5f);
        const Vector q = is.corners[0] + is.corners[1] * is.bary.y + is.corners[2] * is.bary.z;
        EXPECT_NEAR((q - is.point).length(), 0.0f, 1e-4f);
        EXPECT_NE(is.shadeData, nullptr);
        EXPECT_NE(is.shadeInstance, nullptr);
        EXPECT_NE(is.object, nullptr);
      }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 12);  // every face was hit once
    r.end();
  }
}

TEST_F(MeshRender, NodeSamplesFollowTheCountVelocityChannelAndMotionBlur) {
  struct Case {
    const char *what;
    int nsamples;
    bool velocity, blur;
    int geomSamples;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"one sample at the frame time", 0, false, false, 0, {0.25}},
      {"velocity channel: interval ends", 0, true, false, 0, {0.0, 1.0}},
      {"motion blur wins over the channel", 0, true, true, 5, {0.0, 0.25, 0.5, 0.75, 1.0}},
      {"nsamples 3", 3, false, false, 0, {0.0, 0.5, 1.0}},
      {"negative nsamples samples once", -2, false, false, 0, {0.25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *src = kit.create("TestRecordingSource");
    LumoPluginInterface *n = kit.create("Node", "n");
    kit.setPlugin(n, "geometry", src);
    kit.setPlugin(n, "material", kit.create("BRDFDiffuse"));
    kit.setParam(n, new MovingTransformParam(Transform::identity(), scaleMove(Vector(1, 1, 1), Vector(4, 0, 0))));
    if (c.nsamples) kit.setInt(n, "nsamples", c.nsamples);
    TestRender r(kit);
    r.fd.frameTime = 0.25;
    r.fd.intervalStart = 0.0;
    r.fd.intervalEnd = 1.0;
    r.sd.params.motionBlur.on = c.blur ? 1 : 0;
    r.sd.params.motionBlur.geom_samples = c.geomSamples;
    LumoVelocityRenderChannelPresentInterface mark;
    if (c.velocity) {
      mark.sequenceData = static_cast<LumoSequenceData *>(&r.sd);
      r.sd.attachInterface(&mark, 0);
    }
    ASSERT_EQ(r.begin(), 1);
    auto *rec = static_cast<RecordingSource *>(Kit::pluginOf(src));
    ASSERT_EQ(rec->times.size(), c.times.size());
    for (size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_DOUBLE_EQ(rec->times[i], c.times[i]) << i;
      EXPECT_FLOAT_EQ(rec->tms[i].offs.x, float(4.0 * c.times[i])) << i;
    }
    EXPECT_EQ(rec->material, nullptr);  // a BSDF-only material
    EXPECT_NE(rec->bsdf, nullptr);
    r.end();
    if (c.velocity) r.sd.detachInterface(&mark);
  }
}

TEST_F(MeshRender, NodeVisibilityLightsAndWarnings) {
  LumoPluginInterface *src = kit.create("TestRecordingSource");
  LumoPluginInterface *hidden = kit.create("Node", "hidden");
  kit.setPlugin(hidden, "geometry", src);
  kit.setPlugin(hidden, "material", material(0.5f));
  kit.setBool(hidden, "visible", false);
  kit.setTransform(hidden, "transform", Transform::identity());
  std::vector<LumoPluginInterface *> lights;
  for (int i = 0; i < 150; ++i) lights.push_back(pointLight(Vector(0, 0, 1), 1.0f));
  lights[3] = kit.create("TestTexture");  // not a light: its entry is null
  kit.setPluginList(hidden, "lights", lights);
  LumoPluginInterface *noSource = kit.create("Node", "noSource");
  kit.setPlugin(noSource, "geometry", kit.create("TestTexture"));
  kit.setPlugin(noSource, "material", material(0.5f));
  kit.setTransform(noSource, "transform", Transform::identity());
  LumoPluginInterface *noMaterial = kit.create("Node", "noMaterial");
  kit.setPlugin(noMaterial, "geometry", mesh(unitQuad()));
  kit.setPlugin(noMaterial, "material", kit.create("TestTexture"));
  kit.setTransform(noMaterial, "transform", Transform::identity());
  // Without a transform a node places nothing, silently.
  LumoPluginInterface *noTransform = kit.create("Node", "noTransform");
  kit.setPlugin(noTransform, "geometry", kit.create("TestTexture"));
  kit.setPlugin(noTransform, "material", material(0.5f));
  auto *rec = static_cast<RecordingSource *>(Kit::pluginOf(src));
  for (int mode : {0, LumoSequenceData::kCompileModeAll}) {
    SCOPED_TRACE(mode);
    rec->compiles = 0;
    TestRender r(kit);
    r.sd.compileMode = mode;
    ASSERT_EQ(r.begin(), 1);
    EXPECT_EQ(rec->compiles, mode ? 1 : 0);
    if (mode) {
      EXPECT_EQ(rec->lightCount, 150);
      EXPECT_EQ(rec->lightCapacity, 200);
      EXPECT_EQ(rec->lights->lights[3], nullptr);
      EXPECT_NE(rec->lights->lights[4], nullptr);
    }
    r.end();
    EXPECT_EQ(r.progress.countWarnings("No geometry source specified for node \"noSource\"\n"), 1);
    EXPECT_EQ(r.progress.countWarnings("No material or BSDF specified for node \"noMaterial\"\n"), 1);
  }
}

TEST_F(MeshRender, MovingQuadCoversItsSweptFractionAndReportsItsVelocity) {
  // The unit quad moves by +1 in x over the interval, spanning [t, 1 + t]
  // at time t: a point x in (0, 1) is covered while t <= x, one in (1, 2)
  // while t >= x - 1.
  LumoPluginInterface *n = node(mesh(unitQuad()), material(0.5f));
  kit.setParam(n, new MovingTransformParam(Transform::identity(), scaleMove(Vector(1, 1, 1), Vector(1, 0, 0))));
  kit.setInt(n, "nsamples", 2);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  struct Probe {
    float x;
    double covered;
  };
  for (const Probe &p : {Probe{1.25f, 0.75}, Probe{0.5f, 0.5}, Probe{0.2f, 0.2}, Probe{1.9f, 0.1}}) {
    const int N = 200;
    int hits = 0;
    for (int k = 0; k < N; ++k) {
      IntersectionData is;
      if (hitAt(r, Vector(p.x, 0.5f, 3), Vector(0, 0, -1), (k + 0.5) / N, is)) ++hits;
    }
    EXPECT_NEAR(double(hits) / N, p.covered, 1.0 / N) << p.x;
  }
  // The velocity of a hit point: one unit of x per unit of sample time.
  LumoContext *rc = r.renderer.getThreadData(0)->newContext();
  rc->setRay(0.5, 0.5, Ray(Vector(1.0f, 0.5f, 3), Vector(0, 0, -1)), RAYFLAG_COLOR, 0.5, 0.0, LUMO_RAY_FAR, nullptr,
             Color(1.0f));
  IntersectionData is;
  ASSERT_TRUE(r.renderer.findIntersection(*rc, &is));
  rc->setRayResult(HITKIND_SURFACE, &is, 0);
  const Vector vel = getHitVelocity(*rc);
  EXPECT_NEAR(vel.x, 1.0f, 1e-5f);
  EXPECT_NEAR(vel.y, 0.0f, 1e-6f);
  auto *obj = getShadeInstanceInterface<ObjectShadeInstance>(*rc, EXT_OBJECT_SHADE_INSTANCE);
  ASSERT_NE(obj, nullptr);
  const Vector op = obj->getObjectPoint(*rc);
  EXPECT_NEAR(op.x, 0.5f, 1e-5f);  // world x 1.0 at half way is object x 0.5
  rc->releaseContext();
  r.end();
}

TEST_F(MeshRender, SamplesAtOneTimeCompileAsStillGeometry) {
  LumoPluginInterface *n = node(mesh(unitQuad()), material(0.5f));
  kit.setInt(n, "nsamples", 3);
  TestRender r(kit);
  r.fd.intervalStart = r.fd.intervalEnd = 0.5;
  ASSERT_EQ(r.begin(), 1);
  IntersectionData is;
  EXPECT_TRUE(hitAt(r, Vector(0.5f, 0.5f, 3), Vector(0, 0, -1), 0.9, is));
  r.end();
}

TEST_F(MeshRender, ShadeDataAnswersMappingMaterialIdsAndIds) {
  MeshLists q = unitQuad();
  q.hasMtlIDs = true;
  q.mtlIDs = {4, 9};
  // Object space is scaled by 2 and moved: world (x, y) = 2 (u, v) + (1, 0).
  LumoPluginInterface *n = node(mesh(q), material(0.5f), scaleMove(Vector(2, 2, 2), Vector(1, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(2.2f, 0.6f, 3), Vector(0, 0, -1));
  ASSERT_NE(rc->hit.shadeData, nullptr);
  auto *ms = getShadeDataInterface<MappedSurface>(*rc, EXT_MAPPED_SURFACE);
  ASSERT_NE(ms, nullptr);
  const Transform t = ms->getMapChannelTransform(*rc, 1);
  EXPECT_NEAR(t.offs.x, 0.6f, 1e-5f);
  EXPECT_NEAR(t.offs.y, 0.3f, 1e-5f);
  EXPECT_NEAR(t.m[0].x, 0.5f, 1e-5f);  // du/dx in world space
  EXPECT_NEAR(t.m[1].y, 0.5f, 1e-5f);
  EXPECT_EQ(ms->getMapChannelTransform(*rc, 7), Transform::identity());
  auto *si = getShadeDataInterface<SurfaceInfoInterface>(*rc, EXT_SURFACE_INFO);
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->getMaterialID(*rc), rc->hit.faceIndex == 0 ? 4 : 9);
  auto *gen = static_cast<GeomGenInterface *>(Kit::pluginOf(n)->getInterface(EXT_GEOM_GEN_ID));
  EXPECT_EQ(getHitRenderID(*rc), gen->getObjectID(0));
  EXPECT_GT(getHitRenderID(*rc), 0);
  auto *ref = getShadeInstanceInterface<ReferencedSurface>(*rc, EXT_REFERENCED_SURFACE);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->getReferencePoint(*rc), rc->P);
  auto *obj = getShadeInstanceInterface<ObjectShadeInstance>(*rc, EXT_OBJECT_SHADE_INSTANCE);
  ASSERT_NE(obj, nullptr);
  EXPECT_NEAR((obj->getObjectPoint(*rc) - Vector(0.6f, 0.3f, 0)).length(), 0.0f, 1e-5f);
  EXPECT_EQ(obj->getVelocity(*rc), Vector(0, 0, 0));
  EXPECT_NE(Kit::pluginOf(n)->getInterface(EXT_INVERT_MAPPING), nullptr);
  rc->releaseContext();
  r.end();
}

// The renderer answers the box of the frame's compiled meshes, each node's
// placed by its transform; unbounded test geometry adds nothing, and
// outside a frame the box is empty.
TEST_F(MeshRender, SceneBoundsHoldTheCompiledMeshes) {
  LumoPluginInterface *m = mesh(unitQuad());
  LumoPluginInterface *mtl = material(0.5f);
  node(m, mtl, scaleMove(Vector(2, 3, 1), Vector(-1, 4, 2)), "a");
  node(m, mtl, scaleMove(Vector(1, 1, 1), Vector(5, -2, -3)), "b");
  kit.setVector(kit.create("TestPlane"), "point", Vector(0, 0, -40));
  TestRender r(kit);
  Vector lo, hi;
  EXPECT_EQ(r.renderer.getSceneBounds(lo, hi), 0);
  ASSERT_EQ(r.begin(), 1);
  ASSERT_EQ(r.renderer.getSceneBounds(lo, hi), 1);
  // Node a covers x -1..1, y 4..7 at z 2; node b x 5..6, y -2..-1 at z -3.
  const Vector wantLo(-1, -2, -3), wantHi(6, 7, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(lo[k], wantLo[k], 1e-3f) << k;
    EXPECT_NEAR(hi[k], wantHi[k], 1e-3f) << k;
  }
  r.end();
  EXPECT_EQ(r.renderer.getSceneBounds(lo, hi), 0);
  EXPECT_GT(lo.x, hi.x);
}

TEST_F(MeshRender, HostileMeshRendersItsGoodFaces) {
  MeshLists m = unitQuad();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  m.vertices.push_back(Vector(nan, 0, 0));  // 4
  m.vertices.push_back(Vector(5, 5, 0));    // 5
  m.vertices.push_back(Vector(6, 5, 0));    // 6
  m.faces.insert(m.faces.end(), {4, 5, 6, 0, 99, 1, -3, 2, 1, 5, 6, 5});
  m.channels.clear();
  node(mesh(m, "GeomStaticMesh", "hostile"), material(0.6f));
  pointLight(Vector(0.5f, 0.5f, 2), 10.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  const Vector p(0.25f, 0.6f, 0);
  const Vector v = Vector(0.5f, 0.5f, 2) - p;
  const double d2 = v.lengthSqr();
  const double expected = 0.6 * 10.0 * (v.z / std::sqrt(d2)) / d2 / kPi;
  EXPECT_NEAR(r.trace(p + Vector(0, 0, 5), Vector(0, 0, -1)).color.r, expected, 0.01 * expected);
  EXPECT_NEAR(r.trace(Vector(5.5f, 5.0f, 5), Vector(0, 0, -1)).alpha.r, 0.0f, 1e-6f);
  r.end();
  EXPECT_EQ(r.progress.countWarnings("Face vertex index out of range for mesh \"hostile\".\n"), 1);
}

TEST_F(MeshRender, AMeshSharedByEightNodesCompilesOncePerFrame) {
  LumoPluginInterface *m = mesh(unitQuad(), "TestLocalStaticMesh");
  LumoPluginInterface *mtl = material(0.5f);
  for (int i = 0; i < 8; ++i) node(m, mtl, scaleMove(Vector(1, 1, 1), Vector(2.0f * i, 0, 0)));
  auto *sm = static_cast<GeomStaticMesh *>(Kit::pluginOf(m));
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    ASSERT_GE(sm->cache.count, 1);
    ASSERT_NE(sm->cache[0], nullptr);
    EXPECT_EQ(sm->cache[0]->refCount, 8);
    EXPECT_EQ(sm->cache[0]->numCompiles, 1);
    IntersectionData is;
    EXPECT_TRUE(hitAt(r, Vector(14.5f, 0.5f, 3), Vector(0, 0, -1), 0.0, is));
    r.end();
    EXPECT_EQ(sm->cache[0], nullptr);  // every node gave it back
  }
}

TEST_F(MeshRender, MotionBlurredQuadCoversItsSweptFractionInTheImage) {
  // The unit quad moves by +1 in x over the frame; with motion blur on, a
  // pixel seeing the point p of the plane z = 0 is covered for the fraction
  // c(p.x) of the frame (x on [0, 1], 2 - x on [1, 2], else 0; linear inside
  // a pixel except at the kinks) and shows c rho E(p) / pi while covered
  // (the light's irradiance at p does not depend on which part covers it).
  LumoPluginInterface *n = node(mesh(unitQuad()), material(0.6f));
  kit.setParam(n, new MovingTransformParam(Transform::identity(), scaleMove(Vector(1, 1, 1), Vector(1, 0, 0))));
  const Vector L(1, 0.5f, 3);
  pointLight(L, 10.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.sd.params.motionBlur.on = 1;
  r.sd.params.motionBlur.geom_samples = 2;
  r.setSampling(6);
  r.lookAt(Vector(1, 0.5f, 6), Vector(1, 0.5f, 0), Vector(0, 1, 0), 30.0f);
  const int W = 32, H = 8;
  ASSERT_EQ(r.render(W, H), 1);
  // Both halves: the one the quad leaves and the one it sweeps into.
  double sum[2] = {0, 0}, expected[2] = {0, 0};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
      ASSERT_GT(p.y, 0.0f);
      ASSERT_LT(p.y, 1.0f);
      const double c = p.x < 0 ? 0.0 : p.x < 1 ? p.x : p.x < 2 ? 2.0 - p.x : 0.0;
      const Vector v = L - p;
      const double d2 = v.lengthSqr();
      const int half = p.x < 1.0f ? 0 : 1;
      expected[half] += c * 0.6 * 10.0 * (v.z / std::sqrt(d2)) / d2 / kPi;
      sum[half] += r.pixel(x, y).r;
    }
  for (int half : {0, 1}) {
    EXPECT_GT(expected[half], 0.0);
    EXPECT_NEAR(sum[half], expected[half], 0.04 * expected[half]) << half;
  }
}

namespace {

// What a shader run at a mesh point saw.
struct RecordingShader : MeshShader {
  void shade(LumoContext &rc) override {
    ++runs;
    hit = rc.hit;
    origin = rc.rayOrigin;
    dir = rc.rayDir;
    hitKind = rc.hitKind;
    if (auto *ms = getShadeDataInterface<MappedSurface>(rc, EXT_MAPPED_SURFACE)) uv = ms->getMapChannelTransform(rc, 1);
    other = rc.hit.shadeData ? rc.hit.shadeData->getInterface(EXT_SURFACE_INFO) : nullptr;
  }
  int runs = 0;
  IntersectionData hit;
  Vector origin, dir;
  int hitKind = 0;
  Transform uv;
  PluginInterface *other = reinterpret_cast<PluginInterface *>(1);
};

// A fallback shade data that answers the surface-info interface.
struct FallbackShadeData : LumoShadeData, SurfaceInfoInterface {
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_SURFACE_INFO)) return static_cast<SurfaceInfoInterface *>(this);
    return LumoShadeData::getInterface(id);
  }
  PluginBase *getPlugin() override { return nullptr; }
  int getMaterialID(LumoContext &) override { return 3; }
};

}  // namespace

TEST_F(MeshRender, ShadeSurfacePointStagesAHit) {
  // The unit quad placed by world = 2 x object + (1, 0, 0); the camera at (1, 1, 10).
  MeshLists q = unitQuad();
  MeshParams p = q.make();
  DefMeshInfo quad(p, "quad", 0.0);
  TestProgress progress;
  quad.compile(&progress);
  const Transform tm = scaleMove(Vector(2, 2, 2), Vector(1, 0, 0));
  const Matrix nm(Vector(4, 0, 0), Vector(0, 4, 0), Vector(0, 0, 4));
  node(mesh(unitQuad()), material(0.5f));
  TestRender r(kit);
  r.lookAt(Vector(1, 1, 10), Vector(1, 1, 0));
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.renderer.getThreadData(0)->newContext();
  auto *instance = reinterpret_cast<LumoShadeInstance *>(&progress);  // only carried into the record
  FallbackShadeData fallback;
  struct Case {
    const char *what;
    int face;
    Vector bary;
    int dirMode;
    Vector point;  // world
    LumoShadeData *fallback;
  };
  const Case cases[] = {
      {"corner 0 seen from the camera", 0, Vector(1, 0, 0), 1, Vector(1, 0, 0), nullptr},
      {"inside face 1 seen from the camera", 1, Vector(0.2f, 0.3f, 0.5f), 1, Vector(1.6f, 1.6f, 0), &fallback},
      {"from the point itself", 0, Vector(0.25f, 0.5f, 0.25f), 0, Vector(2.5f, 0.5f, 0), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingShader shader;
    quad.shadeSurfacePoint(*rc, c.face, c.bary, c.dirMode, 0x20001, 0.0, tm, nm, &shader, c.fallback, instance);
    ASSERT_EQ(shader.runs, 1);
    EXPECT_EQ(shader.hitKind, HITKIND_SURFACE);
    EXPECT_NEAR((shader.hit.point - c.point).length(), 0.0f, 1e-5f);
    if (c.dirMode) {
      EXPECT_EQ(shader.origin, Vector(1, 1, 10));
      EXPECT_NEAR(shader.hit.distance, (c.point - Vector(1, 1, 10)).length(), 1e-4);
    } else {
      EXPECT_EQ(shader.origin, c.point);
      EXPECT_EQ(shader.hit.distance, 0.0);
      EXPECT_NEAR((normalize(shader.dir) - Vector(0, 0, -1)).length(), 0.0f, 1e-6f);
    }
    EXPECT_EQ(shader.hit.shadeable, nullptr);
    EXPECT_EQ(shader.hit.shadeInstance, instance);
    EXPECT_NE(shader.hit.shadeData, nullptr);
    EXPECT_EQ(shader.hit.volume, nullptr);
    EXPECT_EQ(shader.hit.extFlags, 0);
    EXPECT_EQ(shader.hit.faceId, 0);
    EXPECT_EQ(shader.hit.faceIndex, c.face);
    EXPECT_EQ(shader.hit.bary, c.bary);
    EXPECT_NEAR((shader.hit.faceNormal - Vector(0, 0, 1)).length(), 0.0f, 1e-5f);  // normalised by the context
    // The mapping of channel 1 (uvw = object xy) through the placement.
    const Vector uvw = (c.point - Vector(1, 0, 0)) * 0.5f;
    EXPECT_NEAR((shader.uv.offs - uvw).length(), 0.0f, 1e-5f);
    EXPECT_NEAR(shader.uv.m[0].x, 0.5f, 1e-5f);
    // Other interfaces come from the fallback shade data.
    EXPECT_EQ(shader.other, c.fallback ? c.fallback->getInterface(EXT_SURFACE_INFO) : nullptr);
    // The staged shade data ends with the call.
    EXPECT_EQ(rc->hit.shadeData, nullptr);
  }
  // A face outside the mesh stages nothing.
  RecordingShader none;
  quad.shadeSurfacePoint(*rc, 2, Vector(1, 0, 0), 1, 0x20001, 0.0, tm, nm, &none, nullptr, nullptr);
  quad.shadeSurfacePoint(*rc, -1, Vector(1, 0, 0), 1, 0x20001, 0.0, tm, nm, &none, nullptr, nullptr);
  EXPECT_EQ(none.runs, 0);
  rc->releaseContext();
  r.end();
}

TEST_F(MeshRender, InvertMappingThroughTheNode) {
  // world = 2 x object + (1, 0, 0); channel 1 maps uvw = object xy.
  LumoPluginInterface *n = node(mesh(unitQuad()), material(0.5f), scaleMove(Vector(2, 2, 2), Vector(1, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  auto *inv = static_cast<InvertMappingInterface *>(Kit::pluginOf(n)->getInterface(EXT_INVERT_MAPPING));
  ASSERT_NE(inv, nullptr);
  IntersectionData rec;
  // (0.3, 0.8) finds uv (0.3, 0.2): object (0.3, 0.2), world (1.6, 0.4, 0).
  ASSERT_EQ(inv->invertMapping(Vector(0.3f, 0.8f, 0), 1, &rec, 0.0f), 1);
  EXPECT_NEAR((rec.point - Vector(1.6f, 0.4f, 0)).length(), 0.0f, 1e-5f);
  // The record names what a ray hitting that point gets.
  IntersectionData is;
  ASSERT_TRUE(hitAt(r, Vector(1.6f, 0.4f, 3), Vector(0, 0, -1), 0.0, is));
  EXPECT_EQ(rec.faceIndex, is.faceIndex);
  EXPECT_EQ(rec.faceId, is.faceId);
  EXPECT_EQ(rec.shadeData, is.shadeData);
  EXPECT_EQ(rec.shadeable, is.shadeable);
  EXPECT_EQ(rec.shadeInstance, is.shadeInstance);
  EXPECT_NEAR((rec.bary - is.bary).length(), 0.0f, 1e-5f);
  // No channel 4; a point off the layout.
  EXPECT_EQ(inv->invertMapping(Vector(0.3f, 0.8f, 0), 4, &rec, 0.0f), 0);
  EXPECT_EQ(rec.shadeData, nullptr);
  EXPECT_EQ(inv->invertMapping(Vector(1.5f, 0.8f, 0), 1, &rec, 0.1f), 0);
  r.end();

  // A motion-blurred instance does not answer.
  kit.setParam(n, new MovingTransformParam(Transform::identity(), scaleMove(Vector(1, 1, 1), Vector(1, 0, 0))));
  kit.setInt(n, "nsamples", 2);
  TestRender moving(kit);
  ASSERT_EQ(moving.begin(), 1);
  inv = static_cast<InvertMappingInterface *>(Kit::pluginOf(n)->getInterface(EXT_INVERT_MAPPING));
  ASSERT_NE(inv, nullptr);
  rec.faceId = 5;
  EXPECT_EQ(inv->invertMapping(Vector(0.3f, 0.8f, 0), 1, &rec, 0.0f), 0);
  EXPECT_EQ(rec.faceId, 0);
  moving.end();
}

TEST_F(MeshRender, RoundedEdgesThroughHits) {
  // The cube [-1, 1]^3 turned and moved by its node; hits on the top side at
  // distance d from the edge y = 1, z = 1 with radius 0.4.
  const Matrix turn(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1));  // 90 degrees about z
  node(mesh(cube()), material(0.5f), Transform(turn, Vector(3, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  const float radius = 0.4f;
  const Vector up(0, 0, 1), edgeMean = turn * normalize(Vector(0, 1, 1));
  struct Case {
    float d;
    Vector want;
  };
  const Case cases[] = {
      {0.0f, edgeMean},
      {0.5f * radius, normalize(edgeMean * 0.5f + up * 0.5f)},
      {1.5f * radius, up},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    // Object point (0.3, 1 - d, 1) is world (3 - (1 - d), 0.3, 1).
    const Vector world = turn * Vector(0.3f, 1.0f - c.d, 1.0f) + Vector(3, 0, 0);
    LumoContext *rc = r.hitContext(world + Vector(0, 0, 4), Vector(0, 0, -1));
    ASSERT_EQ(rc->hitKind, HITKIND_SURFACE);
    auto *ce = getShadeDataInterface<ChamferedEdgesInterface>(*rc, EXT_CHAMFERED_EDGES);
    ASSERT_NE(ce, nullptr);
    const Vector n = ce->getRoundedNormal(*rc, radius);
    EXPECT_NEAR((n - c.want).length(), 0.0f, 1e-4f) << n.x << ", " << n.y << ", " << n.z;
    rc->releaseContext();
  }
  r.end();
}

TEST_F(MeshRender, RoundEdgesMaterialTiltsOntoTheRoundedNormalFromEitherSide) {
  // The cube [-1, 1]^3 with a round-edges material of radius 0.4, hit on the
  // top side 0.2 from the edge y = 1, z = 1 from outside and from inside (a
  // back-side hit): both samplers shade with the same rounded normal.
  ASSERT_TRUE(kit.load("MtlRoundEdges"));
  LumoPluginInterface *re = kit.create("MtlRoundEdges");
  kit.setPlugin(re, "base_mtl", material(0.5f));
  kit.setFloat(re, "radius", 0.4f);
  node(mesh(cube()), re);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(re)->getInterface(EXT_BSDF));
  ASSERT_NE(bsdf, nullptr);
  const Vector want = normalize(normalize(Vector(0, 1, 1)) * 0.5f + Vector(0, 0, 1) * 0.5f);
  const Vector point(0.3f, 0.8f, 1.0f);
  struct Case {
    const char *what;
    Vector origin;
    int backSide;
  };
  const Case cases[] = {{"outside", point + Vector(0, 0, 4), 0}, {"inside", point - Vector(0, 0, 1.5f), 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoContext *rc = r.hitContext(c.origin, point - c.origin);
    ASSERT_EQ(rc->hitKind, HITKIND_SURFACE);
    ASSERT_EQ(rc->backSide, c.backSide);
    BSDFSampler *s = bsdf->newBSDF(*rc, 0);
    ASSERT_NE(s, nullptr);
    const Vector n = static_cast<BumpBRDFSampler *>(s)->bumpedNormal(*rc);
    EXPECT_NEAR((n - want).length(), 0.0f, 1e-3f) << n.x << ", " << n.y << ", " << n.z;
    bsdf->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
  r.end();
}
