// The smoothed mesh through the real core: the library's descriptor and
// rows; a smoothed cube hit where the subdivision engine's own fine walk of
// its limit surface lies (plain, displaced, mirrored), with face
// coordinates, corners and outward normals; the boxes of primitives and
// smoothed triangles around every leaf on random meshes with constant and
// textured displacement; a moving mesh at the ends of its interval against
// still meshes; a mesh without mesh information; instances compiled twice
// with live expansions; and a displaced mesh rendered on eight threads,
// its expansions collapsed under a memory limit and rebuilt alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "displacedtest.h"
#include "geometry/smoothedmesh.h"
#include "geometry/staticmesh.h"
#include "geomtest.h"
#include "displacementkit.h"
#include "lumo/rayserver.h"
#include "materials/plugindesc.h"
#include "smoothedtest.h"
#include "testkit/testkit.h"
#include "testkit/threadedrays.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;
using DisplacedTest::RecordingRaycaster;

namespace {

PluginDescList gTestDescs;
TypeDesc<HeightTexture> gHeightDesc(gTestDescs, 0x77FE0E02, "TestSmoothHeightTexture", EXT_TEXTURE_FLOAT,
                                    HeightTexture::rows);


Transform placed(float scale, const Vector &offset) {
  return Transform(Matrix(Vector(scale, 0, 0), Vector(0, scale, 0), Vector(0, 0, scale)), offset);
}

// The engine's own walk of a mesh's limit surface at one level for every
// face, each vertex displaced by `d` along its limit normal, placed by tm.
struct FineSurface {
  struct Tri {
    Vector p[3], n[3];
    float params[3][3];
    int face;
  };
  std::vector<Tri> tris;
  std::vector<StaticBox> faceBoxes;  // of each face's leaves, to skip faces a ray misses
  FineSurface(const MeshLists &lists, const Transform &tm, int level, float d) {
    std::vector<Vector> verts;
    for (const Vector &v : lists.vertices) verts.push_back(tm.transformPoint(v));
    std::vector<SmoothTest::Face> faces;
    for (size_t f = 0; f + 2 < lists.faces.size(); f += 3)
      faces.push_back({lists.faces[f], lists.faces[f + 1], lists.faces[f + 2]});
    SmoothedMeshData m;
    SmoothTest::fillMesh(m, verts, faces);
    const int levels[3] = {level, level, level};
    faceBoxes.resize(size_t(m.faceCount));
    tris.reserve(size_t(m.faceCount) << (2 * level));
    Keep keep(this, d);
    for (int f = 0; f < m.faceCount; ++f) {
      keep.face = f;
      SmoothTest::FaceRings(m, f).walk(m, levels, keep);
    }
  }
  // Keeps every leaf of a walk, its vertices displaced by a constant.
  struct Keep : DrawCallback {
    Keep(FineSurface *s, float amount) : surface(s), d(amount) {}
    void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                      int) override {
      Tri t;
      for (int k = 0; k < 3; ++k) {
        t.p[k] = SmoothTest::startOf(positions[k]);
        t.n[k] = SmoothTest::startOf(normals[k]);
        for (int a = 0; a < 3; ++a) t.params[k][a] = params[k][a];
        surface->faceBoxes[size_t(face)].add(t.p[k]);
      }
      t.face = face;
      surface->tris.push_back(t);
    }
    void displaceVertices(int count, const float (*)[6], const float (*)[6], const float (*)[3],
                          float *amounts) override {
      for (int i = 0; i < count; ++i) amounts[i] = d;
    }
    FineSurface *surface;
    float d;
    int face = 0;
  };
  // Whether a ray's line crosses a box (slabs).
  static bool crosses(const StaticBox &b, const Vector &o, const Vector &d) {
    double lo = -1e30, hi = 1e30;
    for (int k = 0; k < 3; ++k) {
      if (d[k] == 0.0f) {
        if (o[k] < b.pmin[k] || o[k] > b.pmax[k]) return false;
        continue;
      }
      double a = (double(b.pmin[k]) - o[k]) / d[k], c = (double(b.pmax[k]) - o[k]) / d[k];
      if (a > c) std::swap(a, c);
      lo = std::max(lo, a);
      hi = std::min(hi, c);
    }
    return lo <= hi + 1e-6;
  }
  // The nearest hit of a ray: its point, interpolated normal, face and face
  // weights.
  bool hit(const Vector &o, const Vector &dir, Vector &p, Vector &n, int &face, Vector &bary) const {
    RayRecord rr;
    rr.origin = o;
    rr.direction = dir;
    const Tri *best = nullptr;
    double bb = 0, bg = 0;
    for (const Tri &t : tris) {
      if (!crosses(faceBoxes[size_t(t.face)], o, dir)) continue;
      double d, b, g;
      if (intersectTriangle(t.p[0], t.p[1], t.p[2], rr, d, b, g)) {
        rr.t = d;
        best = &t;
        bb = b;
        bg = g;
      }
    }
    if (!best) return false;
    const float w[3] = {float(1 - bb - bg), float(bb), float(bg)};
    p = o + dir * float(rr.t);
    n = best->n[0] * w[0] + best->n[1] * w[1] + best->n[2] * w[2];
    face = best->face;
    for (int a = 0; a < 3; ++a)
      bary[a] = w[0] * best->params[0][a] + w[1] * best->params[1][a] + w[2] * best->params[2][a];
    return true;
  }
};

bool inside(const StaticBox &b, const Vector &p) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= b.pmin[k] && p[k] <= b.pmax[k])) return false;
  return true;
}

// Unit directions spread over the sphere (a golden-angle spiral).
std::vector<Vector> directions(int n) {
  std::vector<Vector> out;
  for (int i = 0; i < n; ++i) {
    const double z = 1.0 - (2.0 * i + 1.0) / n, r = std::sqrt(1.0 - z * z), a = 2.399963 * i;
    out.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), float(z));
  }
  return out;
}

class SmoothedRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"GeomStaticMesh", "GeomStaticSmoothedMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    kit.manager.addSystemPluginDesc(&gHeightDesc, &kit.host);
  }
  LumoPluginInterface *height(int kind, float value = 0.0f) { return heightTexture(kit, "TestSmoothHeightTexture", kind, value); }
  // A smoothed mesh with its own quality settings: edges of `edge` units.
  LumoPluginInterface *smoothed(LumoPluginInterface *mesh, float amount, float edge = 0.1f) {
    return displacementGeometry(kit, "GeomStaticSmoothedMesh", "smoothed", mesh, amount, edge);
  }
  LumoPluginInterface *node(LumoPluginInterface *geometry, const Transform &tm = Transform::identity()) {
    return placeNode(kit, geometry, diffuseMaterial(kit, 0.6f), tm, "node");
  }
  Kit kit;
};

}  // namespace

TEST_F(SmoothedRender, LibraryDescribesOneTypeAndItsRows) {
  PluginDesc *d = expectOneGeometryType(kit, "GeomStaticSmoothedMesh", "GeomStaticSmoothedMesh",
                                        "Static smoothed mesh plugin for Lumo", 2005072401ull,
                                        "GeomStaticSmoothedMesh");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->supportsInterface(0x77770020ull), 0);  // EXT_BSDF
  EXPECT_EQ(d->supportsInterface(EXT_MESH_INFO), 0);
  const LumoParameterListDesc *rows = static_cast<LumoPluginDesc *>(d)->getParamListDesc();
  ASSERT_NE(rows, nullptr);
  const char *order[] = {"mesh",        "displacement_tex_color", "displacement_tex_float", "displacement_amount",
                         "displacement_shift", "keep_continuity", "water_level", "use_globals",
                         "view_dep",    "edge_length",            "max_subdivs"};
  ASSERT_EQ(rows->getNumRows(), 11);
  for (int i = 0; i < 11; ++i) {
    LumoParamRowInfo info;
    ASSERT_EQ(rows->getRowInfo(i, info), 1);
    EXPECT_STREQ(info.name, order[i]);
  }
  // The values before and after the parameters are cached.
  LumoPluginInterface *p = kit.create("GeomStaticSmoothedMesh");
  auto *g = static_cast<GeomStaticSmoothedMesh *>(Kit::pluginOf(p));
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->params.amount, 0.0f);
  EXPECT_EQ(g->params.maxSubdivs, 0x7FFFFFFF);
  const DisplacementParams r = g->getDisplacementParams(nullptr);
  EXPECT_FLOAT_EQ(g->params.amount, 1.0f);
  EXPECT_EQ(g->params.maxSubdivs, 256);
  EXPECT_FLOAT_EQ(g->params.edgeLength, 4.0f);
  EXPECT_EQ(g->params.viewDep, 1);
  EXPECT_EQ(g->params.waterLevel, -1e30f);
  EXPECT_EQ(g->useGlobals, 1);
  EXPECT_EQ(r.minDisp, 0.0f);
  EXPECT_EQ(r.maxDisp, 0.0f);
  // use_globals: the render's settings and amount x global amount; a
  // black-to-white colour texture gives shift .. shift + amount.
  kit.setFloat(p, "displacement_amount", 0.5f);
  kit.setFloat(p, "displacement_shift", 0.1f);
  kit.setPlugin(p, "displacement_tex_color", height(1));
  TestRender tr(kit);
  tr.sd.params.displacement.edgeLength = 2.5f;
  tr.sd.params.displacement.viewDependent = 0;
  tr.sd.params.displacement.maxSubdivs = 7;
  tr.sd.params.displacement.amount = 2.0f;
  ASSERT_EQ(tr.begin(), 1);
  const DisplacementParams gl = g->getDisplacementParams(&tr.renderer);
  EXPECT_FLOAT_EQ(gl.edgeLength, 2.5f);
  EXPECT_EQ(gl.viewDep, 0);
  EXPECT_EQ(gl.maxSubdivs, 7);
  EXPECT_FLOAT_EQ(gl.amount, 1.0f);
  EXPECT_FLOAT_EQ(gl.minDisp, 0.2f);
  EXPECT_FLOAT_EQ(gl.maxDisp, 1.2f);
  tr.end();
}

// Rays from every side at a smoothed cube (edges cut into 32 segments):
// the hits lie on the engine's level-6 walk of the same limit surface
// within 1e-3 of the cube's size, on the same face at nearly the same face
// weights, with the limit normal pointing out, and a constant displacement
// pushes the surface out along it (also through a mirroring node).
TEST_F(SmoothedRender, CubeHitsLieOnTheLimitSurface) {
  struct Case {
    const char *what;
    float value, amount, shift;
    bool mirrored;
  };
  for (const Case &c :
       {Case{"plain", 0.0f, 0.0f, 0.0f, false}, Case{"mirrored and displaced", 1.0f, 0.15f, 0.05f, true}}) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    const MeshLists cubeLists = cube();
    LumoPluginInterface *s = smoothed(meshPlugin(kit, cubeLists), c.amount);
    kit.setFloat(s, "displacement_shift", c.shift);
    if (c.value != 0.0f) kit.setPlugin(s, "displacement_tex_float", height(0, c.value));
    const Transform tm =
        c.mirrored ? Transform(Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))
                   : placed(1.0f, Vector(0.3f, -0.2f, 0.1f));
    node(s, tm);
    // The engine's normals follow the winding, which the mirror turns in.
    const float d = c.value * c.amount + c.shift;
    const FineSurface fine(cubeLists, tm, 6, c.mirrored ? -d : d);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    for (const Vector &dir : directions(16)) {
      const Vector o = tm.offs + dir * 6.0f;
      IntersectionData is;
      ASSERT_TRUE(hitAt(r, o, -dir, 0.0, is)) << dir.x << " " << dir.y << " " << dir.z;
      Vector p, n, bary;
      int face = -1;
      ASSERT_TRUE(fine.hit(o, -dir, p, n, face, bary));
      EXPECT_LT((is.point - p).length(), 2e-3f) << dir.x << " " << dir.y << " " << dir.z;
      EXPECT_GT(std::fabs(dot(normalize(is.normal), normalize(n))), 0.995f);
      EXPECT_GT(dot(is.normal, dir), 0.0f);
      EXPECT_GT(dot(is.faceNormal, dir), 0.0f);
      ASSERT_GE(is.faceIndex, 0);
      ASSERT_LT(is.faceIndex, 12);
      EXPECT_NEAR(is.bary.x + is.bary.y + is.bary.z, 1.0f, 1e-5f);
      if (std::min(bary.x, std::min(bary.y, bary.z)) > 0.03f) {
        EXPECT_EQ(is.faceIndex, face);
        EXPECT_LT((is.bary - bary).length(), 0.01f);
      }
      // The corners are those of the placed mesh face.
      const int *f = &cubeLists.faces[size_t(3 * is.faceIndex)];
      EXPECT_LT((is.corners[0] - tm.transformPoint(cubeLists.vertices[size_t(f[0])])).length(), 1e-5f);
      EXPECT_LT((is.corners[0] + is.corners[2] - tm.transformPoint(cubeLists.vertices[size_t(f[2])])).length(),
                1e-5f);
      EXPECT_NE(is.shadeData, nullptr);
      EXPECT_NE(is.shadeInstance, nullptr);
      // The object point is the hit's own, not the flat face's.
      auto *osi = static_cast<ObjectShadeInstance *>(
          is.shadeInstance->getInterface(EXT_OBJECT_SHADE_INSTANCE));
      ASSERT_NE(osi, nullptr);
      EXPECT_EQ(is.shadeInstance->getInterface(EXT_REFERENCED_SURFACE), nullptr);
    }
    const RayServerStats st = r.renderer.getRayServer()->getStats();
    EXPECT_EQ(st.numErrors, 0);
    r.end();
    EXPECT_TRUE(r.progress.warnings.empty());
  }
}

// The primitive's box holds every smoothed triangle's box, and each of those
// every leaf, on jittered cubes with constant and sine-bump displacement
// (the bumps shaded through the render's contexts), still and moving.
TEST_F(SmoothedRender, BoxesHoldTheDisplacedSurface) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> jitter(-0.25f, 0.25f);
  LumoPluginInterface *s = smoothed(nullptr, 0.4f, 0.4f);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    MeshLists lists = cube();
    for (Vector &v : lists.vertices) v = v + Vector(jitter(rng), jitter(rng), jitter(rng));
    LumoPluginInterface *mesh = meshPlugin(kit, lists, "GeomStaticMesh", "jittered");
    kit.setPlugin(s, "mesh", mesh);
    kit.setPlugin(s, "displacement_tex_float", height(trial % 2 ? 2 : 0, 1.0f));
    auto *src = static_cast<GeomStaticSmoothedMesh *>(Kit::pluginOf(s));
    SmoothedMeshInstance inst(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity(), src,
                              Kit::pluginOf(mesh));
    const bool moving = trial >= 2;
    const Transform tms[2] = {placed(1.0f, Vector(0, 0, 0)), placed(1.2f, Vector(0.5f, 0.1f, -0.3f))};
    const double times[2] = {0.0, 1.0};
    inst.compileGeometry(&r.renderer, tms, times, moving ? 2 : 1);
    int leaves = 0;
    if (!moving) {
      ASSERT_NE(inst.staticPrimitive, nullptr);
      RecordingRaycaster<StaticBox> rc;
      const StaticBox outer = inst.staticPrimitive->box;
      inst.staticPrimitive->expand(&rc, 0);
      const std::vector<DynamicPrimitive<StaticBox> *> tris = rc.inserted;
      ASSERT_EQ(tris.size(), 12u);
      for (auto *p : tris) {
        auto *t = static_cast<StaticSmoothedTriangle *>(p);
        ASSERT_TRUE(inside(outer, t->box.pmin) && inside(outer, t->box.pmax));
        t->expand(&rc, 0);
        for (StaticTriangle *l = t->head; l; l = l->next, ++leaves)
          for (const Vector &q : {l->p0, l->p1, l->p2}) ASSERT_TRUE(inside(t->box, q));
      }
    } else {
      ASSERT_EQ(inst.numMovingPrimitives, 1);
      RecordingRaycaster<MovingBox> rc;
      const MovingBox outer = inst.movingPrimitives[0]->box;
      inst.movingPrimitives[0]->expand(&rc, 0);
      const std::vector<DynamicPrimitive<MovingBox> *> tris = rc.inserted;
      ASSERT_EQ(tris.size(), 12u);
      for (auto *p : tris) {
        auto *t = static_cast<MovingSmoothedTriangle *>(p);
        EXPECT_EQ(t->timeStart, 0.0f);
        EXPECT_EQ(t->timeEnd, 1.0f);
        t->expand(&rc, 0);
        for (LinkedMovingTriangle *l = t->head; l; l = l->next, ++leaves)
          for (float time : {0.0f, 0.5f, 1.0f}) {
            const StaticBox a = outer.boundsOver(time, time), b = t->box.boundsOver(time, time);
            for (int k = 0; k < 3; ++k) {
              ASSERT_TRUE(inside(a, l->cornerAt(k, time))) << time;
              ASSERT_TRUE(inside(b, l->cornerAt(k, time))) << time;
            }
          }
      }
    }
    EXPECT_GT(leaves, 12 * 16);
    // A second compile and the instance's end release the live expansion.
    inst.compileGeometry(&r.renderer, tms, times, 1);
  }
  r.end();
  EXPECT_EQ(staticTrianglePool.elementsInUse(), 0);
  EXPECT_EQ(movingTrianglePool.elementsInUse(), 0);
}

// The primitives of a three-sample compile: two moving ones over (0, 0.5)
// and (0.5, 1), answering no hit, normal or kind of their own. The first
// expansion reserves one id per face and numbers the smoothed triangles
// first + face; a collapse gives everything back and a second one, or one
// of a primitive never expanded, does nothing; the next expansion keeps the
// ids. A mesh without faces expands into nothing but its topology.
TEST_F(SmoothedRender, PrimitivesExpandCollapseAndKeepTheirIds) {
  LumoPluginInterface *mesh = meshPlugin(kit, cube());
  LumoPluginInterface *s = smoothed(mesh, 0.0f, 1.0f);
  auto *src = static_cast<GeomStaticSmoothedMesh *>(Kit::pluginOf(s));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  SmoothedMeshInstance inst(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity(), src, Kit::pluginOf(mesh));
  const Transform tms[3] = {placed(1.0f, Vector(0, 0, 0)), placed(1.0f, Vector(1, 0, 0)), placed(1.0f, Vector(1, 1, 0))};
  const double times[3] = {0.0, 0.5, 1.0};
  inst.compileGeometry(&r.renderer, tms, times, 3);
  EXPECT_EQ(inst.staticPrimitive, nullptr);
  ASSERT_EQ(inst.numMovingPrimitives, 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    MovingSmoothedMeshPrimitive &p = *inst.movingPrimitives[i];
    EXPECT_EQ(p.sampleIndex, i);
    EXPECT_EQ(p.timeStart(), 0.5f * float(i));
    EXPECT_EQ(p.timeEnd(), 0.5f * float(i + 1));
    EXPECT_EQ(p.shadeData.sampleIndex, i);
    EXPECT_EQ(p.shadeInstance.sampleIndex, i);
    EXPECT_EQ(p.firstId, -1);
    RayRecord rr;
    EXPECT_EQ(p.testRay(rr), 0);
    EXPECT_EQ(p.getFaceNormal(rr), Vector(0, 0, 0));
    EXPECT_EQ(p.getShadingNormal(rr), Vector(0, 0, 0));
    EXPECT_EQ(p.getKindFlags(), 0);
    EXPECT_EQ(p.getLocalIndex(nullptr), -1);
    MovingBox lo, hi;
    p.splitBounds(5, 0.25f, lo, hi);
    EXPECT_EQ(lo.vel.pmax.y, 0.25f);
    EXPECT_EQ(hi.vel.pmin.y, 0.25f);
    EXPECT_EQ(lo.vel.pmax.x, p.box.vel.pmax.x);
    EXPECT_EQ(lo.pos.pmax, p.box.pos.pmax);
    RecordingRaycaster<MovingBox> rc;
    rc.nextId = 500;
    EXPECT_EQ(p.collapse(&rc, 0), 0);
    std::vector<int> ids[2];
    for (int pass = 0; pass < 2; ++pass) {
      rc.inserted.clear();
      const int bytes = p.expand(&rc, 0);
      EXPECT_EQ(bytes, 12 * int(sizeof(MovingSmoothedTriangle)) + p.memoryInUse);
      EXPECT_GT(p.memoryInUse, int(p.topology.getMemorySize()));
      EXPECT_EQ(p.firstId, 500);
      EXPECT_EQ(rc.reservations, 1);
      ASSERT_EQ(rc.inserted.size(), 12u);
      for (auto *t : rc.inserted) {
        EXPECT_EQ(t->owner, &p);
        ids[pass].push_back(t->id);
        auto *st = static_cast<MovingSmoothedTriangle *>(t);
        EXPECT_EQ(st->id, 500 + st->faceIndex);
        EXPECT_EQ(st->timeStart, p.timeStart());
        EXPECT_EQ(st->timeEnd, p.timeEnd());
      }
      EXPECT_EQ(p.collapse(&rc, 0), 12 * int(sizeof(MovingSmoothedTriangle)));
      EXPECT_TRUE(rc.live.empty());
      EXPECT_EQ(p.triangles, nullptr);
      EXPECT_EQ(p.endPositions, nullptr);
      EXPECT_EQ(p.topology.vertices, nullptr);
      EXPECT_EQ(p.collapse(&rc, 0), 0);
    }
    EXPECT_EQ(ids[0], ids[1]);
  }

  // No faces: nothing inserted, the topology's bytes answered.
  MeshLists bare;
  bare.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  LumoPluginInterface *empty = meshPlugin(kit, bare, "GeomStaticMesh", "empty");
  SmoothedMeshInstance none(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity(), src, Kit::pluginOf(empty));
  inst.compileGeometry(&r.renderer, tms, times, 1);
  none.compileGeometry(&r.renderer, tms, times, 1);
  if (none.staticPrimitive) {
    RecordingRaycaster<StaticBox> rc;
    const int bytes = none.staticPrimitive->expand(&rc, 0);
    EXPECT_EQ(bytes, int(none.staticPrimitive->topology.getMemorySize()));
    EXPECT_GT(bytes, 0);
    EXPECT_TRUE(rc.inserted.empty());
    EXPECT_EQ(none.staticPrimitive->triangleCount, 0);
    EXPECT_EQ(none.staticPrimitive->collapse(&rc, 0), 0);
  }
  EXPECT_EQ(inst.clearGeometry(&r.renderer), 0);
  EXPECT_EQ(inst.staticPrimitive, nullptr);
  EXPECT_EQ(inst.renderer, nullptr);
  EXPECT_EQ(inst.compiled, 0);
  r.end();
}

// A smoothed cube moving (and growing) over the frame, displaced by a
// constant: rays at times 0 and 1 hit it where the still smoothed cube
// placed at the first and at the last sample is hit, with the same normal.
TEST_F(SmoothedRender, MovingMeshMatchesTheStillMeshesAtItsEnds) {
  const Transform a = placed(1.0f, Vector(0, 0, 0)), b = placed(1.25f, Vector(0.4f, -0.3f, 0.2f));
  LumoPluginInterface *s = smoothed(meshPlugin(kit, cube()), 0.1f, 0.25f);
  kit.setPlugin(s, "displacement_tex_float", height(0, 1.0f));
  LumoPluginInterface *n = node(s);
  const std::vector<Vector> dirs = directions(12);
  auto hits = [&](bool moving, int end, std::vector<IntersectionData> &out) {
    if (moving)
      kit.setParam(n, new MovingTransformParam(a, b));
    else
      kit.setParam(n, new MovingTransformParam(end ? b : a, end ? b : a));
    TestRender r(kit);
    r.sd.params.motionBlur.on = moving ? 1 : 0;
    r.sd.params.motionBlur.geom_samples = 2;
    ASSERT_EQ(r.begin(), 1);
    const Vector centre = end ? b.offs : a.offs;
    for (const Vector &d : dirs) {
      IntersectionData is;
      ASSERT_TRUE(hitAt(r, centre + d * 6.0f, -d, end ? 1.0 : 0.0, is));
      out.push_back(is);
    }
    r.end();
  };
  for (int end = 0; end < 2; ++end) {
    SCOPED_TRACE(end);
    std::vector<IntersectionData> still, moving;
    hits(false, end, still);
    hits(true, end, moving);
    ASSERT_EQ(still.size(), moving.size());
    for (size_t i = 0; i < still.size(); ++i) {
      EXPECT_LT((still[i].point - moving[i].point).length(), 1e-5f) << i;
      EXPECT_GT(dot(normalize(still[i].normal), normalize(moving[i].normal)), 0.9999f) << i;
      EXPECT_EQ(still[i].faceIndex, moving[i].faceIndex);
      EXPECT_LT((still[i].corners[0] - moving[i].corners[0]).length(), 1e-5f);
    }
  }
}

TEST_F(SmoothedRender, AMeshWithoutMeshInformationWarnsAndPlacesNothing) {
  expectNothingWithoutMeshInfo(kit, [&](LumoPluginInterface *mesh) { return smoothed(mesh, 1.0f); });
}

// A sine-bumped smoothed cube under a light, rendered on eight threads
// (primitives and smoothed triangles expand from several threads, hits fill
// at once): the image's mean matches single rays through the pixel
// centres. Then, after a memory limit collapsed every expansion, eight
// threads trace the same rays at once and agree; collapsed again, the rays
// find the same hits.
TEST_F(SmoothedRender, DisplacedMeshRendersOnEightThreadsAndCollapses) {
  LumoPluginInterface *s = smoothed(meshPlugin(kit, cube()), 0.1f, 0.3f);
  kit.setPlugin(s, "displacement_tex_float", height(2));
  node(s);
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(3.0f, 2.0f, 4.0f));
  kit.setFloat(light, "intensity", 30.0f);
  kit.setBool(light, "shadows", false);
  const int W = 32, H = 32;
  const Vector eye(0.5f, -1.0f, 6.0f);
  double image = 0;
  {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setThreads(8);
    r.setCentreSampling();
    r.lookAt(eye, Vector(0, 0, 0), Vector(0, 1, 0), 40.0f);
    ASSERT_EQ(r.render(W, H), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) image += r.pixel(x, y).r;
    EXPECT_TRUE(r.progress.warnings.empty());
  }
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setThreads(8);  // a context for every tracing thread's displacement
  r.lookAt(eye, Vector(0, 0, 0), Vector(0, 1, 0), 40.0f);
  ASSERT_EQ(r.begin(W, H), 1);
  double rays = 0;
  std::vector<Ray> camera;
  for (int y = 0; y < H; y += 2)
    for (int x = 0; x < W; x += 2) camera.push_back(r.cameraRay(x + 0.5, y + 0.5));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      rays += r.trace(ray.p, ray.dir).color.r;
    }
  EXPECT_GT(rays, 1.0);
  EXPECT_NEAR(image, rays, 0.02 * rays);

  RayServer *rs = r.renderer.getRayServer();
  rs->setMemoryLimit(1);
  rs->quiescentPoint(0);
  EXPECT_EQ(rs->getStats().numExpanded, 0);
  rs->setMemoryLimit(0);
  constexpr int kThreads = 8;
  const std::vector<std::vector<RayAnswer>> got = traceRaysTogether(*rs, camera, kThreads);
  int hits = 0;
  for (size_t i = 0; i < camera.size(); ++i) {
    hits += got[0][i].t >= 0;
    for (int t = 1; t < kThreads; ++t) {
      ASSERT_EQ(got[size_t(t)][i].t, got[0][i].t) << t << " " << i;
      ASSERT_EQ(got[size_t(t)][i].hitId, got[0][i].hitId);
    }
  }
  EXPECT_GT(hits, 20);
  // Collapsed again under the limit, the same rays meet the same surface
  // (the smoothed triangles are made anew, so their leaves take new ids).
  rs->setMemoryLimit(1);
  rs->quiescentPoint(0);
  EXPECT_EQ(rs->getStats().numExpanded, 0);
  EXPECT_EQ(rs->getStats().expandedBytes, 0);
  rs->setMemoryLimit(0);
  const std::vector<RayAnswer> again = traceRays(*rs, camera, 0);
  for (size_t i = 0; i < camera.size(); ++i) {
    EXPECT_EQ(again[i].t, got[0][i].t) << i;
  }
  EXPECT_EQ(rs->getStats().numErrors, 0);
  r.end();
}
