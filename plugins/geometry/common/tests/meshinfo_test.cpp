// The compiled mesh: reading and validating the lists (the warnings, bad
// faces dropped), faces given as vectors, the weld, smooth channels and
// derivatives, smooth vertex normals, boxes; the growable array, the
// allocation function and the static mesh's cache of meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "geometry/dynamicarray.h"
#include "geometry/staticmesh.h"
#include "lumo/smoothsurface.h"
#include "geomtest.h"
#include "materials/plugindesc.h"
#include "testkit/testkit.h"
#include "sdk/sanitizers.h"

using namespace LmUtils;
using namespace GeomTest;

namespace {

LumoContext hitAt(int face, const Vector &bary) {
  LumoContext rc;
  rc.hit.faceIndex = face;
  rc.hit.bary = bary;
  return rc;
}

bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// getCornerNormals gives getSmoothNormal at each corner's own weight, to
// the bit.
void expectCornerNormalsAsSmooth(const DefMeshInfo &mesh, int f) {
  Vector corners[3];
  mesh.getCornerNormals(corners, f);
  for (int i = 0; i < 3; ++i) {
    Vector w, smooth;
    w[i] = 1.0f;
    mesh.getSmoothNormal(smooth, f, w);
    SCOPED_TRACE(testing::Message() << "face " << f << " corner " << i);
    EXPECT_EQ(std::memcmp(&corners[i], &smooth, sizeof(Vector)), 0);
  }
}

}  // namespace

TEST(MeshInfo, CornerNormalsAreTheSmoothNormalsAtTheCorners) {
  // Three different normals a corner (one of them infinite in the second
  // face, which makes every corner's sum undefined) and a face whose
  // normals are in the other order.
  MeshLists l = unitQuad();
  l.hasNormals = l.hasFaceNormals = true;
  const float inf = std::numeric_limits<float>::infinity();
  l.normals = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.0f, 2}, {inf, 0, 1}};
  l.faceNormals = {0, 1, 2, 2, 3, 1};
  Compiled m(std::move(l));
  ASSERT_EQ(m.mesh->getNumFaces(), 2);
  Vector n[3];
  m.mesh->getCornerNormals(n, 0);
  EXPECT_EQ(n[1], Vector(0.6f, 0, 0.8f));
  EXPECT_EQ(n[2], Vector(0, 0, 2));
  for (int f = -1; f <= 2; ++f) expectCornerNormalsAsSmooth(*m.mesh, f);
}

// The shadow lift read from the mesh's own lists is the lift of the placed
// corners and of getCornerNormals' normals (the instance's former reading)
// on hits on the placed face, for a placement and for the lists as they are
// (which it reads without placing them); zero on hits whose corners are
// another triangle's, on faces out of range and with a normal that is not
// finite.
TEST(MeshInfo, ShadowLiftIsTheLiftOfThePlacedCornerNormals) {
  MeshLists l = unitQuad();
  l.hasNormals = l.hasFaceNormals = true;
  const float inf = std::numeric_limits<float>::infinity();
  l.normals = {{0.3f, -0.2f, 1}, {0.6f, 0, 0.8f}, {-0.4f, 0.5f, 2}, {inf, 0, 1}};
  l.faceNormals = {0, 1, 2, 2, 3, 1};
  Compiled m(std::move(l));
  struct Placement {
    const char *what;
    Transform tm;
    Matrix nm;
    bool asIs;
  };
  const Placement placements[] = {
      {"rotated, scaled and moved",
       Transform(Matrix(Vector(0.8f, 0.6f, 0), Vector(-0.6f, 0.8f, 0), Vector(0, 0, 2)), Vector(3, -1, 0.5f)),
       Matrix(Vector(0.8f, 0.6f, 0), Vector(-0.6f, 0.8f, 0), Vector(0, 0, 0.5f)), false},
      {"as they are", Transform(), Matrix(), true},
  };
  const Vector barys[] = {{1.0f / 3, 1.0f / 3, 1.0f / 3}, {0.7f, 0.2f, 0.1f}, {0.05f, 0.05f, 0.9f}, {1, 0, 0}};
  for (const Placement &pl : placements) {
    SCOPED_TRACE(pl.what);
    auto placed = [&](int f, Vector p[3]) {
      for (int i = 0; i < 3; ++i) p[i] = pl.tm.transformPoint(m.mesh->getVertices()[m.mesh->getFaces()[3 * f + i]]);
    };
    auto former = [&](const IntersectionData &hit) {
      const int f = hit.faceIndex;
      if (f < 0 || f >= m.mesh->getNumFaces()) return Vector();
      Vector p[3], n[3];
      placed(f, p);
      if (!hitOnCorners(p, hit)) return Vector();
      m.mesh->getCornerNormals(n, f);
      for (Vector &c : n) c = pl.nm * c;
      return smoothSurfaceLift(p, n, hit.point, hit.bary);
    };
    int lifted = 0;
    for (int f = -1; f <= 2; ++f)
      for (const Vector &b : barys)
        for (int moved = 0; moved < 2; ++moved) {
          IntersectionData hit;
          hit.faceIndex = f;
          hit.bary = b;
          Vector p[3];
          placed(f >= 0 && f < 2 ? f : 0, p);
          hit.corners[0] = p[0] + Vector(0, 0, moved ? 0.01f : 0.0f);
          hit.corners[1] = p[1] - p[0];
          hit.corners[2] = p[2] - p[0];
          hit.point = p[0] * b.x + p[1] * b.y + p[2] * b.z;
          const Vector got = pl.asIs ? m.mesh->shadowLift(hit, nullptr, nullptr) : m.mesh->shadowLift(hit, &pl.tm, &pl.nm);
          const Vector want = former(hit);
          SCOPED_TRACE(testing::Message() << "face " << f << " bary " << b.x << " " << b.y << " moved " << moved);
          EXPECT_EQ(std::memcmp(&got, &want, sizeof(Vector)), 0);
          if (f != 0 || moved) {
            EXPECT_EQ(got, Vector());
          }
          if (got.length() > 1e-3f) ++lifted;
        }
    EXPECT_GT(lifted, 0);
  }
}

TEST(MeshInfo, EachBadListGivesItsWarning) {
  struct Case {
    const char *what;
    void (*edit)(MeshLists &);
    const char *warning;  // empty: no warning
    int faces;            // faces kept
  };
  const Case cases[] = {
      {"clean quad", [](MeshLists &) {}, "", 2},
      {"vertex index = vertex count", [](MeshLists &m) { m.faces[5] = 4; },
       "Face vertex index out of range for mesh \"mesh1\".\n", 1},
      {"negative vertex index in both faces", [](MeshLists &m) { m.faces[0] = -1; m.faces[3] = -7; },
       "Face vertex index out of range for mesh \"mesh1\".\n", 0},
      {"normal index out of range",
       [](MeshLists &m) {
         m.hasNormals = m.hasFaceNormals = true;
         m.normals = {{0, 0, 1}};
         m.faceNormals = {0, 0, 0, 0, 0, 1};
       },
       "There are out of range face normal vertices for mesh \"mesh1\"\n", 2},
      {"normal faces short",
       [](MeshLists &m) {
         m.hasNormals = m.hasFaceNormals = true;
         m.normals = {{0, 0, 1}};
         m.faceNormals = {0, 0, 0};
       },
       "Face normals count (1) doesn't match face count (2) for mesh \"mesh1\"\n", 2},
      {"uvw faces short", [](MeshLists &m) { m.channels[0].faces.resize(3); },
       "Texture face count (1) doesn't match face count (2) for mesh \"mesh1\"\n", 2},
      {"uvw index out of range", [](MeshLists &m) { m.channels[0].faces[4] = 9; },
       "Face texture vertex index out of range for mesh \"mesh1\".\n", 2},
      {"material ids short",
       [](MeshLists &m) {
         m.hasMtlIDs = true;
         m.mtlIDs = {7};
       },
       "Face mtlIDs count (1) doesn't match face count (2) for mesh \"mesh1\"\n", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MeshLists l = unitQuad();
    c.edit(l);
    Compiled m(std::move(l));
    if (*c.warning) {
      ASSERT_EQ(m.progress.warnings.size(), 1u);
      EXPECT_EQ(m.progress.warnings[0], c.warning);
    } else {
      EXPECT_TRUE(m.progress.warnings.empty());
    }
    EXPECT_EQ(m.mesh->getNumFaces(), c.faces);
    // Every query over every face and a few outside stays in bounds.
    for (int f = -1; f <= 2; ++f) {
      Vector v;
      EXPECT_TRUE(finite(m.mesh->getSmoothNormal(v, f, Vector(0.2f, 0.3f, 0.5f))));
      expectCornerNormalsAsSmooth(*m.mesh, f);
      LumoContext rc = hitAt(f, Vector(0.2f, 0.3f, 0.5f));
      Transform t;
      m.mesh->getMapChannelTransform(t, rc, 1, Matrix());
      EXPECT_TRUE(finite(t.offs));
      m.mesh->getFaceMtlID(rc);
    }
  }
}

TEST(MeshInfo, DroppedFacesTakeTheirNormalUVWAndMaterialEntriesAlong) {
  MeshLists l = unitQuad();
  l.faces = {0, 1, 2, 0, 9, 3, 0, 2, 3};  // the middle face is bad
  l.hasMtlIDs = true;
  l.mtlIDs = {10, 11, 12};
  l.channels[0].faces = {0, 1, 2, 0, 1, 1, 0, 2, 3};
  l.hasNormals = l.hasFaceNormals = true;
  l.normals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  l.faceNormals = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  Compiled m(std::move(l));
  ASSERT_EQ(m.mesh->getNumFaces(), 2);
  EXPECT_EQ(m.mesh->numDroppedFaces, 1);
  EXPECT_EQ(m.mesh->getFaceMtlID(hitAt(1, Vector(1, 0, 0))), 12);
  Vector n;
  EXPECT_EQ(m.mesh->getSmoothNormal(n, 1, Vector(1, 0, 0)), Vector(0, 1, 0));
  Transform t;
  LumoContext rc = hitAt(1, Vector(0, 0, 1));
  m.mesh->getMapChannelTransform(t, rc, 1, Matrix());
  EXPECT_EQ(t.offs, Vector(0, 1, 0));  // uvw vertex 3 of the third input face
}

TEST(MeshInfo, FaceListForms) {
  // 3n + 2 integers give n faces; vectors are truncated toward zero.
  MeshLists l;
  l.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  l.faces = {0, 1, 2, 1, 3, 2, 0, 1};
  Compiled a(l);
  EXPECT_EQ(a.mesh->getNumFaces(), 2);

  DefVectorListParam verts("vertices"), faces("faces");
  for (const Vector &v : l.vertices) verts.addElement(v);
  faces.addElement(Vector(2.9f, 3.0f, -0.5f));
  faces.addElement(Vector(0, 1, std::numeric_limits<float>::quiet_NaN()));
  MeshParams p;
  p.vertices = &verts;
  p.faces = &faces;
  DefMeshInfo m(p, "v", 0.0);
  TestKit::TestProgress progress;
  m.compile(&progress);
  ASSERT_EQ(m.getNumFaces(), 1);  // the NaN index is no index: that face is dropped
  EXPECT_EQ(m.getFaces()[0], 2);
  EXPECT_EQ(m.getFaces()[1], 3);
  EXPECT_EQ(m.getFaces()[2], 0);
}

TEST(MeshInfo, WeldComparesRunsWithTheirFirstVertex) {
  struct Case {
    const char *what;
    std::vector<Vector> vertices;
    std::vector<int> expected;  // faces after the weld
  };
  const Case cases[] = {
      {"x run from its first", {{0, 0, 0}, {0.08f, 0, 0}, {0.15f, 0, 0}}, {0, 0, 2}},
      {"0.2 apart in z", {{0, 0, 0}, {0, 0, 0.2f}, {1, 0, 0}}, {0, 1, 2}},
      {"equal points", {{1, 1, 1}, {5, 0, 0}, {1, 1, 1}}, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MeshLists l;
    l.vertices = c.vertices;
    l.faces = {0, 1, 2};
    DefFloatParam weld("weld_threshold", 0.1f);
    Compiled m(l, nullptr, &weld);
    ASSERT_EQ(m.mesh->getNumFaces(), 1);
    EXPECT_EQ(std::vector<int>(m.mesh->getFaces(), m.mesh->getFaces() + 3), c.expected);
    EXPECT_EQ(m.mesh->getNumVertices(), 3);  // vertices stay
  }
}

TEST(MeshInfo, WeldOfAPlanarGridKeepsItsFacesAndTheStack) {
  // 120 x 120 vertices on one x: every sort range is all equal keys.
  MeshLists l;
  for (int i = 0; i < 120 * 120; ++i) l.vertices.push_back(Vector(0, float(i / 120), float(i % 120)));
  l.faces = {0, 1, 120};
  DefFloatParam weld("weld_threshold", 0.5f);
  Compiled m(l, nullptr, &weld);
  EXPECT_EQ(std::vector<int>(m.mesh->getFaces(), m.mesh->getFaces() + 3), (std::vector<int>{0, 1, 120}));
}

TEST(MeshInfo, SmoothDerivsChooseTheSmoothChannels) {
  struct Case {
    const char *what;
    int form;  // 0 absent, 1 empty list, 2 single true, 3 single false, 4 list (1, 3)
    std::vector<int> smooth;  // of channels 1, 2, 3
  };
  const Case cases[] = {{"absent", 0, {1, 1, 1}},      {"empty list", 1, {1, 1, 1}},
                        {"single true", 2, {1, 1, 1}}, {"single false", 3, {0, 0, 0}},
                        {"list 1, 3", 4, {1, 0, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MeshLists l = unitQuad();
    l.channels.push_back(l.channels[0]);
    l.channels.push_back(l.channels[0]);
    l.channels[1].index = 2;
    l.channels[2].index = 3;
    DefIntListParam list("smooth_derivs");
    DefIntParam single("smooth_derivs", c.form == 2 ? 1 : 0);
    if (c.form == 4) {
      list.addElement(1);
      list.addElement(3);
    }
    LumoPluginParameter *p = c.form == 0 ? nullptr : (c.form == 2 || c.form == 3) ? static_cast<LumoPluginParameter *>(&single) : &list;
    Compiled m(std::move(l), p);
    ASSERT_EQ(m.mesh->getNumMapChannels(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.mesh->getMapChannel(i)->smooth, c.smooth[i]) << i;
    EXPECT_TRUE(m.lists.mc->balanced());
  }
}

TEST(MeshInfo, MissingChannelStaysEmpty) {
  MeshLists l = unitQuad();
  l.channels.push_back(l.channels[0]);
  l.channels[0].missing = true;
  Compiled m(std::move(l));
  ASSERT_EQ(m.mesh->getNumMapChannels(), 2);
  EXPECT_EQ(m.mesh->getMapChannel(0)->channelIndex, -1);
  EXPECT_EQ(m.mesh->getMapChannel(0)->numUVWFaces, 0);
  EXPECT_EQ(m.mesh->getMapChannel(1)->channelIndex, 1);
}

TEST(MeshInfo, UVWAndDerivatives) {
  // uvw = (2x, y, 0) over a quad whose two faces meet at the diagonal.
  MeshLists l = unitQuad();
  for (Vector &t : l.channels[0].uvw) t.x *= 2.0f;
  for (int smooth : {0, 1}) {
    SCOPED_TRACE(smooth);
    DefIntParam flag("smooth_derivs", smooth);
    Compiled m(l, &flag);
    LumoContext rc = hitAt(0, Vector(0.2f, 0.3f, 0.5f));
    Transform t;
    m.mesh->getMapChannelTransform(t, rc, 1, Matrix());
    Vector p;
    m.mesh->getPoint(p, 0, rc.hit.bary);
    EXPECT_NEAR(t.offs.x, 2.0f * p.x, 1e-6f);
    EXPECT_NEAR(t.offs.y, p.y, 1e-6f);
    // Column j: d(u, v, w)/d(x_j).
    EXPECT_NEAR(t.m[0].x, 2.0f, 1e-5f);
    EXPECT_NEAR(t.m[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(t.m[0].y, 0.0f, 1e-5f);
    // A channel the mesh does not have: identity, zero offset.
    m.mesh->getMapChannelTransform(t, rc, 5, Matrix());
    EXPECT_EQ(t, Transform::identity());
  }
}

TEST(MeshInfo, SmoothNormalsSkipDegenerateCornersAndFaces) {
  MeshLists l;
  // A good triangle, a zero-area face and a face with two equal corners
  // (edges that point the same way give cosine 1).
  l.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {5, 5, 5}};
  l.faces = {0, 1, 2, 0, 3, 4, 5, 5, 1};
  Compiled m(l);
  const Vector *sn = m.mesh->getSmoothVertexNormals();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(finite(sn[i])) << i;
  EXPECT_NEAR(sn[0].z, 1.0f, 1e-6f);
  EXPECT_EQ(sn[3], Vector(0, 0, 0));  // used only by the zero-area face
  EXPECT_EQ(sn[5], Vector(0, 0, 0));
  Vector n;
  EXPECT_EQ(m.mesh->getVertexNormal(n, 0, 0, 1), sn[0]);
}

TEST(MeshInfo, SmoothNormalsAndBoxes) {
  MeshLists q = unitQuad();
  Compiled m(q);
  Vector n;
  // Without normals: the unnormalised face normal.
  EXPECT_EQ(m.mesh->getSmoothNormal(n, 0, Vector(1, 0, 0)), Vector(0, 0, 1));
  // Normals without indices are per vertex.
  q.hasNormals = true;
  q.normals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  Compiled pv(q);
  EXPECT_EQ(pv.mesh->getSmoothNormal(n, 1, Vector(0, 0, 1)), Vector(0, 0, -1));

  StaticBox b;
  m.mesh->getBBox(b);
  EXPECT_EQ(b.pmin, Vector(0, 0, 0));
  EXPECT_EQ(b.pmax, Vector(1, 1, 0));
  DefMeshInfo empty(MeshParams(), "e", 0.0);
  empty.compile(nullptr);
  empty.getBBox(b);
  EXPECT_EQ(b.pmin, Vector(1e20f, 1e20f, 1e20f));
  EXPECT_EQ(b.pmax, Vector(-1e20f, -1e20f, -1e20f));

  // Displaced along the smooth normals (+z) by [-1, 2], scaled by 2.
  Transform tm(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(0, 0, 0));
  m.mesh->getDisplacedBox(b, -1.0f, 2.0f, tm, Matrix(), 1);
  EXPECT_EQ(b.pmin, Vector(0, 0, -1));
  EXPECT_EQ(b.pmax, Vector(2, 2, 2));
  MovingBox mb;
  Transform moved = tm;
  moved.offs = Vector(1, 0, 0);
  m.mesh->getMovingDisplacedBox(mb, 0.0f, 0.0f, 1, 0.5f, 1.0f, tm, moved, Matrix(), Matrix(), nullptr);
  EXPECT_EQ(mb.vel.pmin, Vector(2, 0, 0));
  EXPECT_EQ(mb.pos.pmin, Vector(-1, 0, 0));
}

TEST(MeshInfo, CompileClearsTheEarlierData) {
  Compiled m(unitQuad());
  m.mesh->getSmoothVertexNormals();
  m.lists.v->addElement(Vector(4, 4, 4));
  m.mesh->compile(nullptr);
  EXPECT_EQ(m.mesh->getNumVertices(), 5);
  EXPECT_EQ(m.mesh->getNumMapChannels(), 1);
  EXPECT_EQ(m.mesh->smoothNormals.load(), nullptr);
  EXPECT_EQ(m.mesh->numCompiles, 2);
}

TEST(DynamicArray, GrowsToTheNextStepAboveTheCount) {
  DynamicArray<int> a(100);
  a.append(0);
  EXPECT_EQ(a.capacity, 100);
  for (int i = 1; i < 100; ++i) a.append(i);
  EXPECT_EQ(a.capacity, 100);
  a.append(100);
  EXPECT_EQ(a.capacity, 200);
  EXPECT_EQ(a[57], 57);
  // Past twice the capacity the array doubles: a list of a million faces
  // grows a few dozen times, not ten thousand.
  int grown = 0;
  for (int i = 101, last = a.capacity; i < 1000000; ++i) {
    a.append(i);
    if (a.capacity != last) ++grown, last = a.capacity;
  }
  EXPECT_EQ(a.capacity % 100, 0);
  EXPECT_LE(grown, 14);
  EXPECT_EQ(a[999999], 999999);
  a.release();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.step, 100);
}

TEST(GeomAlloc, FailureThrowsTheReportText) {
  // 0 when the failure throws the report text.
  auto failure = [] {
    try {
      geomAlloc(size_t(1) << 62);
      ADD_FAILURE() << "no exception";
    } catch (const char *text) {
      const std::string s = text;
      EXPECT_EQ(s.rfind("Memory allocation failure; 4611686018427387904 bytes requested; ", 0), 0u) << s;
      EXPECT_NE(s.find("bytes free heap space."), std::string::npos) << s;
      return ::testing::Test::HasFailure() ? 1 : 0;
    }
    return 1;
  };
#if defined(LUMO_ASAN)
  // The sanitizer's allocator aborts on such a request unless it is told to
  // answer null, which it reads only when a process starts: the case runs
  // in a new process of this program told so.
  const char *old = std::getenv("ASAN_OPTIONS");
  const std::string before = old ? old : "";
  setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(failure()), ::testing::ExitedWithCode(0), "");
  if (old) {
    setenv("ASAN_OPTIONS", before.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
#else
  EXPECT_EQ(failure(), 0);
#endif
}

// The static mesh's cache, through a plug-in made in this program.
class MeshCache : public ::testing::Test {
 protected:
  MeshCache() : desc(list, 0x77FE0D01, "TestStaticMesh", EXT_STATIC_GEOM_SOURCE_ID, GeomStaticMesh::addParams), mesh(&desc) {}
  ~MeshCache() override { list.clear(); }
  PluginDescList list;
  TypeDesc<GeomStaticMesh> desc;
  GeomStaticMesh mesh;
};

TEST_F(MeshCache, SharesTimesWithinAMicrosecondAndReusesSlots) {
  MeshInfo *a = mesh.getMeshInfo(0.0);
  MeshInfo *b = mesh.getMeshInfo(0.0000005);
  MeshInfo *c = mesh.getMeshInfo(0.000001);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(mesh.cache[0]->refCount, 2);
  mesh.releaseMeshInfo(a);
  mesh.releaseMeshInfo(b);
  EXPECT_EQ(mesh.cache[0], nullptr);
  MeshInfo *d = mesh.getMeshInfo(5.0);
  EXPECT_EQ(mesh.cache[0], d);
  EXPECT_EQ(mesh.cache.count, 2);
  for (int i = 0; i < 100; ++i) mesh.getMeshInfo(10.0 + i);
  EXPECT_EQ(mesh.cache.capacity, 200);
  for (int i = 0; i < mesh.cache.count; ++i) mesh.releaseMeshInfo(mesh.cache[i]);
  // Not in the cache: destroyed directly.
  mesh.releaseMeshInfo(new DefMeshInfo(MeshParams(), "x", 0.0));
  EXPECT_NE(mesh.getInterface(EXT_MESH_INFO), nullptr);
}

TEST_F(MeshCache, InstancesCompiledTwiceOrDeletedGiveTheirMeshesBack) {
  const Transform tms[2] = {Transform::identity(), Transform::identity()};
  const double times[2] = {0.0, 1.0};
  auto *inst = static_cast<MeshInstance *>(
      mesh.newInstance(nullptr, nullptr, 1, nullptr, nullptr, Transform::identity()));
  inst->compileGeometry(nullptr, tms, times, 2);
  inst->compileGeometry(nullptr, tms, times, 2);  // not cleared in between
  ASSERT_EQ(mesh.cache.count, 2);
  EXPECT_EQ(mesh.cache[0]->refCount, 1);
  EXPECT_EQ(mesh.cache[1]->refCount, 1);
  EXPECT_EQ(inst->sampleCount, 2);
  mesh.deleteInstance(inst);  // without a clear
  EXPECT_EQ(mesh.cache[0], nullptr);
  EXPECT_EQ(mesh.cache[1], nullptr);
}
