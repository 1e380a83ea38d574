// GeomMeshFile through the real core: a proxy written by the SDK's writer
// and by LumoMeshFile gives the hits of the same triangles in a
// GeomStaticMesh (faces, points, normals, material ids, the channel-1 uvw);
// preview voxels are never drawn; eight threads reaching unloaded voxels at
// once load each once; a memory limit unloads voxels and they come back;
// images match; damaged files warn and render what they hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "core/meshdata.h"
#include "core/meshexport.h"
#include "core/geommapchannel.h"
#include "lumo/rayserver.h"
#include "lumo/shadedata.h"
#include "proxytest.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "testkit/threadedrays.h"

using namespace LmUtils;
using namespace TestKit;
using namespace ProxyTest;

namespace {

// Object space is scaled by 2 and moved (exact in floats both ways).
const Transform kPlace(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(1, 0.5f, 0));

struct Hit {
  bool hit = false;
  Vector point, corners[3], normal, faceNormal, bary;
  int faceIndex = -1, mtlID = -1;
  Transform mapping;
};

std::shared_ptr<TavLumoCore::LumoMeshData> meshData(const TestMesh &m) {
  auto d = std::make_shared<TavLumoCore::LumoMeshData>();
  d->createParams(true, true, true, true);
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    d->addVertex(m.vertices[i]);
    d->addNormal(m.normals[i]);
  }
  auto channel = std::make_shared<TavLumoCore::GeomMapChannel>(1, nullptr, nullptr);
  for (const Vector &t : m.uvw) channel->tverts->addElement(t);
  for (int f = 0; f < m.numFaces(); ++f) {
    const int *v = &m.faces[3 * size_t(f)];
    d->addFace(v[0], v[1], v[2]);
    d->addFaceNormal(v[0], v[1], v[2]);
    d->addFaceMtlID(m.mtlIDs[size_t(f)]);
    for (int k = 0; k < 3; ++k) channel->faces->addElement(v[k]);
  }
  d->map_channels->addChannel(channel);
  return d;
}

class ProxyRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"GeomMeshFile", "GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    sphere = bumpySphere(48, 64);
  }

  // The sphere as eight octant voxels, written by the SDK's writer (with a
  // preview voxel in front of everything that must never be drawn) or by
  // LumoMeshFile (which adds its own preview voxel).
  std::string writeSdk() {
    SpecSource src;
    for (int o = 0; o < 8; ++o) src.add(octant(sphere, o));
    TestMesh wall;
    wall.vertices = {Vector(-5, -1.2f, -5), Vector(5, -1.2f, -5), Vector(-5, -1.2f, 5), Vector(5, -1.2f, 5)};
    wall.faces = {0, 1, 2, 1, 3, 2};
    src.add(wall, MESH_VOXEL_PREVIEW);
    const std::string p = dir.path("sdk.lmmesh");
    EXPECT_EQ(src.saveFile(p.c_str()), 1);
    return p;
  }
  std::string writeLumoMeshFile() {
    TavLumoCore::LumoMeshFile file;
    for (int o = 0; o < 8; ++o) file.addVoxel(meshData(octant(sphere, o)));
    const std::string p = dir.path("core.lmmesh");
    EXPECT_TRUE(file.saveFile(std::wstring(p.begin(), p.end())));
    return p;
  }

  LumoPluginInterface *material() {
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", Color(0.7f));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", d);
    return m;
  }
  void place(LumoPluginInterface *geometry) {
    LumoPluginInterface *n = kit.create("Node");
    kit.setPlugin(n, "geometry", geometry);
    kit.setPlugin(n, "material", material());
    kit.setTransform(n, "transform", kPlace);
  }
  LumoPluginInterface *proxy(const std::string &path) {
    LumoPluginInterface *p = kit.create("GeomMeshFile");
    kit.setString(p, "file", path.c_str());
    return p;
  }
  LumoPluginInterface *staticMesh() {
    LumoPluginInterface *p = kit.create("GeomStaticMesh");
    auto *v = new DefVectorListParam("vertices");
    for (const Vector &x : sphere.vertices) v->addElement(x);
    kit.setParam(p, v);
    auto *n = new DefVectorListParam("normals");
    for (const Vector &x : sphere.normals) n->addElement(x);
    kit.setParam(p, n);
    auto *f = new DefIntListParam("faces");
    auto *fn = new DefIntListParam("faceNormals");
    for (int x : sphere.faces) {
      f->addElement(x);
      fn->addElement(x);
    }
    kit.setParam(p, f);
    kit.setParam(p, fn);
    auto *ids = new DefIntListParam("face_mtlIDs");
    for (int x : sphere.mtlIDs) ids->addElement(x);
    kit.setParam(p, ids);
    return p;
  }

  // Camera-like rays from the front and random rays from inside the sphere.
  std::vector<Ray> rays() const {
    std::vector<Ray> out;
    const Vector eye(1, -6, 0.3f);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const Vector target(1 + 2.6f * (x / 39.0f - 0.5f) * 2, 0.5f, 2.6f * (y / 39.0f - 0.5f) * 2);
        out.emplace_back(eye, normalize(target - eye));
      }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int i = 0; i < 600; ++i) {
      const Vector o = kPlace.transformPoint(Vector(u(rng), u(rng), u(rng)) * 0.5f);
      out.emplace_back(o, normalize(Vector(u(rng), u(rng), u(rng)) + Vector(1e-3f, 0, 0)));
    }
    return out;
  }

  std::vector<Hit> hitsOf(TestRender &r, const std::vector<Ray> &rs) {
    std::vector<Hit> out;
    for (const Ray &ray : rs) {
      LumoContext *rc = r.hitContext(ray.p, ray.dir);
      Hit h;
      h.hit = rc->hit.shadeData != nullptr;
      if (h.hit) {
        h.point = rc->hit.point;
        for (int k = 0; k < 3; ++k) h.corners[k] = rc->hit.corners[k];
        h.normal = rc->hit.normal;
        h.faceNormal = rc->hit.faceNormal;
        h.faceIndex = rc->hit.faceIndex;
        h.bary = rc->hit.bary;
        auto *si = getShadeDataInterface<SurfaceInfoInterface>(*rc, EXT_SURFACE_INFO);
        h.mtlID = si ? si->getMaterialID(*rc) : -1;
        auto *ms = getShadeDataInterface<MappedSurface>(*rc, EXT_MAPPED_SURFACE);
        if (ms) h.mapping = ms->getMapChannelTransform(*rc, 1);
        if (ms) {
          EXPECT_EQ(ms->getMapChannelTransform(*rc, 2), Transform::identity());
        }
        // Bary weights give the point from the corners.
        const Vector q = h.corners[0] + h.corners[1] * rc->hit.bary.y + h.corners[2] * rc->hit.bary.z;
        EXPECT_NEAR((q - h.point).length(), 0.0f, 2e-5f);
      }
      rc->releaseContext();
      out.push_back(h);
    }
    return out;
  }

  Kit kit;
  TempDir dir;
  TestMesh sphere;
};

// The face of the sphere whose corners (placed) are these, or -1.
int faceOf(const TestMesh &m, const Vector c[3]) {
  for (int f = 0; f < m.numFaces(); ++f) {
    const Vector p0 = kPlace.transformPoint(m.vertices[size_t(m.faces[3 * size_t(f)])]);
    if ((p0 - c[0]).length() > 1e-5f) continue;
    const Vector p1 = kPlace.transformPoint(m.vertices[size_t(m.faces[3 * size_t(f) + 1])]) - p0;
    const Vector p2 = kPlace.transformPoint(m.vertices[size_t(m.faces[3 * size_t(f) + 2])]) - p0;
    if ((p1 - c[1]).length() < 1e-5f && (p2 - c[2]).length() < 1e-5f) return f;
  }
  return -1;
}

}  // namespace

TEST_F(ProxyRender, ProxiesHitAsTheStaticMesh) {
  const std::vector<Ray> rs = rays();
  place(staticMesh());
  std::vector<Hit> want;
  {
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    want = hitsOf(r, rs);
    r.end();
  }
  int hits = 0;
  for (const Hit &h : want) hits += h.hit;
  ASSERT_GT(hits, 1000);

  for (int writer = 0; writer < 2; ++writer) {
    SCOPED_TRACE(writer ? "LumoMeshFile" : "SDK writer");
    const std::string file = writer ? writeLumoMeshFile() : writeSdk();
    kit.manager.deleteAllPlugins();
    place(proxy(file));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    EXPECT_EQ(r.progress.countWarnings("Could not load mesh file"), 0);
    const std::vector<Hit> got = hitsOf(r, rs);
    int compared = 0;
    for (size_t i = 0; i < rs.size(); ++i) {
      const Hit &a = want[i], &b = got[i];
      ASSERT_EQ(a.hit, b.hit) << i;
      if (!a.hit) continue;
      ++compared;
      // The same face: its corners, and the static mesh's index for them.
      EXPECT_EQ(faceOf(sphere, b.corners), a.faceIndex) << i;
      EXPECT_NEAR((a.point - b.point).length(), 0.0f, 1e-5f) << i;
      EXPECT_NEAR(dot(normalize(a.faceNormal), normalize(b.faceNormal)), 1.0f, 1e-5f) << i;
      EXPECT_NEAR(dot(normalize(a.normal), normalize(b.normal)), 1.0f, 1e-4f) << i;
      EXPECT_EQ(b.mtlID, sphere.mtlIDs[size_t(a.faceIndex)]) << i;
      EXPECT_EQ(a.mtlID, b.mtlID) << i;
      // Channel 1 answers the mesh's uvw at the hit and its derivatives: a
      // face edge maps onto the uvw difference along it.
      const int *fv = &sphere.faces[3 * size_t(a.faceIndex)];
      const Vector t0 = sphere.uvw[size_t(fv[0])], t1 = sphere.uvw[size_t(fv[1])], t2 = sphere.uvw[size_t(fv[2])];
      const Vector uvw = t0 * a.bary.x + t1 * a.bary.y + t2 * a.bary.z;
      EXPECT_NEAR((b.mapping.offs - uvw).length(), 0.0f, 1e-5f) << i;
      const Vector du = b.mapping.m * b.corners[1];
      EXPECT_NEAR(du.x, t1.x - t0.x, 1e-4f) << i;
      EXPECT_NEAR(du.y, t1.y - t0.y, 1e-4f) << i;
    }
    EXPECT_EQ(compared, hits);
    r.end();
  }
}

TEST_F(ProxyRender, EightThreadsReachingUnloadedVoxelsLoadEachOnceAndALimitUnloadsThem) {
  place(proxy(writeSdk()));
  TestRender r(kit);
  r.setThreads(8);
  ASSERT_EQ(r.begin(), 1);
  auto *rs = static_cast<RayServer *>(getRayServer(&r.renderer));
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(rs->getStats().numExpansions, 0);
  const std::vector<Ray> rs0 = rays();
  using Answer = RayAnswer;

  // All eight start at once on the same rays, so they reach every voxel
  // while it is still unloaded.
  constexpr int kThreads = 8;
  const std::vector<std::vector<Answer>> got = traceRaysTogether(*rs, rs0, kThreads);
  RayServerStats s = rs->getStats();
  EXPECT_EQ(s.numExpansions, 1 + 8);  // the proxy, then each geometry voxel once
  EXPECT_EQ(s.numExpanded, 1 + 8);
  EXPECT_EQ(s.numErrors, 0);
  const int64_t bytes = s.expandedBytes;
  EXPECT_GT(bytes, 0);
  int hits = 0;
  for (int t = 1; t < kThreads; ++t)
    for (size_t i = 0; i < rs0.size(); ++i) {
      ASSERT_EQ(got[size_t(t)][i].t, got[0][i].t) << t << " " << i;
      ASSERT_EQ(got[size_t(t)][i].hitId, got[0][i].hitId);
    }
  for (const Answer &a : got[0]) hits += a.t >= 0;
  EXPECT_GT(hits, 1000);

  // Over the memory limit, a quiet moment unloads everything, children
  // first; the bytes given back balance the bytes taken.
  rs->setMemoryLimit(1);
  rs->quiescentPoint(0);
  s = rs->getStats();
  EXPECT_EQ(s.numExpanded, 0);
  EXPECT_EQ(s.expandedBytes, 0);
  EXPECT_EQ(s.numCollapses, 1 + 8);
  // The next rays read the voxels again and find the same faces.
  rs->setMemoryLimit(0);
  const std::vector<Answer> again = traceRays(*rs, rs0, 0);
  for (size_t i = 0; i < rs0.size(); ++i) {
    EXPECT_EQ(again[i].t, got[0][i].t) << i;
    EXPECT_EQ(again[i].faceIndex, got[0][i].faceIndex) << i;
  }
  EXPECT_EQ(rs->getStats().numExpansions, 2 * (1 + 8));
  EXPECT_EQ(rs->getStats().expandedBytes, bytes);
  r.end();
}

TEST_F(ProxyRender, EightThreadImageMatchesTheStaticMesh) {
  std::vector<Color> images[2];
  for (int k = 0; k < 2; ++k) {
    kit.manager.deleteAllPlugins();
    place(k ? proxy(writeLumoMeshFile()) : staticMesh());
    LumoPluginInterface *l = kit.create("TestPointLight");
    kit.setVector(l, "position", Vector(3, -4, 3));
    kit.setFloat(l, "intensity", 40.0f);
    TestRender r(kit);
    r.setThreads(8);
    r.setEnvironment(Color(0.0f));
    r.lookAt(Vector(1, -7, 1), Vector(1, 0.5f, 0));
    ASSERT_EQ(r.render(40, 40), 1);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) images[k].push_back(r.pixel(x, y));
    EXPECT_TRUE(r.progress.errors.empty());
  }
  double diff = 0, sum = 0;
  for (size_t i = 0; i < images[0].size(); ++i)
    for (int c = 0; c < 3; ++c) {
      diff += std::fabs(images[0][i][c] - images[1][i][c]);
      sum += images[0][i][c];
    }
  ASSERT_GT(sum, 1.0);
  EXPECT_LT(diff / sum, 1e-3);
}

TEST_F(ProxyRender, DamagedFilesWarnAndRenderWhatTheyHold) {
  const std::string whole = writeSdk();
  std::vector<unsigned char> bytes;
  {
    FILE *f = std::fopen(whole.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  auto write = [&](const char *name, const std::vector<unsigned char> &b) {
    const std::string p = dir.path(name);
    FILE *f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return p;
  };
  std::vector<unsigned char> newer = bytes;
  newer[8] = 0x20;  // version 8192
  // The table (a count and nine entries) ends the file: keep four entries.
  const size_t table = bytes.size() - 4 - 9 * 36;
  const std::vector<unsigned char> partial(bytes.begin(), bytes.begin() + long(table + 4 + 4 * 36 + 20));
  struct Case {
    const char *what;
    std::string path;
    int hitsFrom;  // octants that still render (-1: none)
  };
  const Case cases[] = {
      {"missing file", dir.path("nothing-here.lmmesh"), -1},
      {"newer version", write("newer.lmmesh", newer), -1},
      {"cut in the header", write("header.lmmesh", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 9)), -1},
      {"cut in the table", write("table.lmmesh", partial), 4},
      {"empty name", "", -1},
  };
  const std::vector<Ray> rs0 = rays();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    place(proxy(c.path));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    EXPECT_EQ(r.progress.countWarnings("Could not load mesh file"), 1);
    int hits = 0, outside = 0;
    for (const Ray &ray : rs0) {
      LumoContext *rc = r.hitContext(ray.p, ray.dir);
      if (rc->hit.shadeData) {
        ++hits;
        // Only the octants of the entries read: 0 .. 3 have z < 0.
        const Vector obj = kPlace.inverse().transformPoint(rc->hit.corners[0]);
        outside += obj.z >= 0;
      }
      rc->releaseContext();
    }
    if (c.hitsFrom < 0) {
      EXPECT_EQ(hits, 0);
    } else {
      EXPECT_GT(hits, 100);
      EXPECT_EQ(outside, 0);
    }
    r.end();
  }
}

TEST_F(ProxyRender, DescriptorAndLongPaths) {
  LumoPluginInterface *p = proxy(std::string(600, 'a'));
  PluginDesc *d = Kit::pluginOf(p)->getPluginDesc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getPluginID(), 2004121310ull);
  EXPECT_TRUE(d->supportsInterface(0x77770003));
  EXPECT_TRUE(d->supportsInterface(0x7776FFFF));
  EXPECT_FALSE(d->supportsInterface(0x77790001));
  EXPECT_NE(Kit::pluginOf(p)->getInterface(0x77770003), nullptr);
  place(p);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // Only the first 511 characters of the path reach the open (the message
  // itself is cut at 511 characters).
  int seen = 0;
  for (const std::string &w : r.progress.warnings) {
    EXPECT_EQ(w.find(std::string(512, 'a')), std::string::npos) << w;
    if (w.find("Could not load mesh file \"" + std::string(400, 'a')) != std::string::npos) ++seen;
  }
  EXPECT_EQ(seen, 1);
  r.end();
}
