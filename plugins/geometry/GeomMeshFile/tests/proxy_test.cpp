// The proxy primitives driven by hand through a recording raycaster: ids
// and boxes of an expansion, byte counts of shared voxels, face identities
// of two placements, normals (mirror, reversed faces, normals without normal
// faces) and damaged files read as far as they go.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "proxytest.h"

using namespace LmUtils;
using namespace ProxyTest;

namespace {

// One triangle in the plane z = z0, counter-clockwise seen from +z.
TestMesh triangleAt(float z0, float size = 1.0f) {
  TestMesh m;
  m.vertices = {Vector(0, 0, z0), Vector(size, 0, z0), Vector(0, size, z0)};
  m.faces = {0, 1, 2};
  return m;
}

std::vector<unsigned char> readBytes(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string &p, const std::vector<unsigned char> &b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

RayRecord downRay(float x, float y) {
  RayRecord rr;
  rr.origin = Vector(x, y, 10);
  rr.direction = Vector(0, 0, -1);
  return rr;
}

// Every voxel primitive inserted into rc (tree primitives excluded).
std::vector<StaticMeshVoxelPrimitive *> voxelPrims(StaticMeshInterfacePrimitive &ip) {
  std::vector<StaticMeshVoxelPrimitive *> out;
  for (int k = 0; k < ip.numVoxelPrimitives; ++k) out.push_back(&ip.voxelPrimitives[k]);
  return out;
}

class ProxyPrimitives : public ::testing::Test {
 protected:
  // Writes the source with the SDK's writer and opens it.
  void open(SpecSource &src, const char *name = "proxy.lmmesh") {
    file = dir.path(name);
    ASSERT_EQ(src.saveFile(file.c_str()), 1);
    ASSERT_EQ(reader.open(file.c_str()), 1) << reader.getErrorText();
    locks.reset(reader.getNumVoxels());
  }
  void TearDown() override { reader.close(); }

  TempDir dir;
  std::string file;
  DefMeshFile reader;
  VoxelLocks locks;
  RecordingRaycaster rc;
};

}  // namespace

TEST_F(ProxyPrimitives, ExpansionIdsBoxesAndSharedVoxelBytes) {
  SpecSource src;
  src.add(triangleAt(1));
  src.add(triangleAt(2), 0);  // no geometry flag: never rendered
  src.add(triangleAt(3));
  SpecSource::Entry inverted{channelsOf(triangleAt(4)), MeshBox(Vector(0, 0, 5), Vector(1, 1, 4)), 1};
  src.entries.push_back(inverted);
  open(src);

  const Transform move(Matrix(), Vector(10, 0, 0));
  StaticMeshInterfacePrimitive a, b;
  a.init(&reader, &locks, move, nullptr, nullptr);
  b.init(&reader, &locks, move, nullptr, nullptr);
  EXPECT_EQ(a.box.pmin, Vector(10, 0, 1));  // voxels 0 and 2 (the inverted box maps to nothing)
  EXPECT_EQ(a.box.pmax, Vector(11, 1, 3));

  EXPECT_EQ(a.expand(&rc, 0), 4 * StaticMeshInterfacePrimitive::elementSize());
  ASSERT_EQ(a.numVoxelPrimitives, 3);
  const auto prims = voxelPrims(a);
  EXPECT_EQ(prims[0]->id, a.firstVoxelId + 0);
  EXPECT_EQ(prims[1]->id, a.firstVoxelId + 2);
  EXPECT_EQ(prims[2]->id, a.firstVoxelId + 3);
  EXPECT_EQ(rc.next, a.firstVoxelId + 4);  // four ids reserved
  EXPECT_EQ(prims[0]->owner, &a);
  StaticBox box;
  prims[2]->getBounds(box);
  EXPECT_TRUE(box.isEmpty());

  // The first expansion of voxel 0 loads it and builds its tree; the second
  // placement finds both; collapses give the bytes back with the last holder.
  const int loaded = prims[0]->expand(&rc, 0);
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(rc.live.count(&prims[0]->treePrimitive), 1u);
  EXPECT_EQ(prims[0]->treePrimitive.owner, prims[0]);
  ASSERT_EQ(b.expand(&rc, 0), 4 * StaticMeshInterfacePrimitive::elementSize());
  StaticMeshVoxelPrimitive *b0 = &b.voxelPrimitives[0];
  EXPECT_EQ(b0->expand(&rc, 0), 0);
  EXPECT_EQ(b0->voxel, prims[0]->voxel);
  EXPECT_EQ(prims[0]->collapse(&rc, 0), 0);  // b still holds the voxel
  EXPECT_EQ(b0->tree->numFaces(), 1u);       // and its tree
  EXPECT_EQ(b0->collapse(&rc, 0), loaded);
  // Expanding again after the voxel was freed reads it again.
  EXPECT_EQ(prims[0]->expand(&rc, 0), loaded);
  EXPECT_EQ(prims[0]->collapse(&rc, 0), loaded);
  EXPECT_EQ(a.collapse(&rc, 0), 4 * StaticMeshInterfacePrimitive::elementSize());
  EXPECT_EQ(b.collapse(&rc, 0), 4 * StaticMeshInterfacePrimitive::elementSize());
  EXPECT_TRUE(rc.live.empty());
  EXPECT_EQ(reader.getErrorText(), "");
  // A later expansion reuses the reserved block.
  const int first = a.firstVoxelId;
  a.expand(&rc, 0);
  EXPECT_EQ(a.firstVoxelId, first);
  a.collapse(&rc, 0);
}

TEST_F(ProxyPrimitives, FaceIdsAreABlockPerPlacedVoxel) {
  // Two stacked triangles: a ray leaving the upper one (its id as skip id)
  // reaches the lower one; the other placement's ids skip nothing here.
  TestMesh m = triangleAt(2);
  const TestMesh lower = triangleAt(1);
  m.vertices.insert(m.vertices.end(), lower.vertices.begin(), lower.vertices.end());
  m.faces.insert(m.faces.end(), {3, 4, 5});
  SpecSource src;
  src.add(m);
  open(src);
  StaticMeshInterfacePrimitive a, b;
  a.init(&reader, &locks, Transform(), nullptr, nullptr);
  b.init(&reader, &locks, Transform(), nullptr, nullptr);
  a.expand(&rc, 0);
  b.expand(&rc, 0);
  StaticMeshVoxelPrimitive *va = &a.voxelPrimitives[0], *vb = &b.voxelPrimitives[0];
  va->expand(&rc, 0);
  vb->expand(&rc, 0);
  EXPECT_EQ(va->faceIdCount, 2);
  EXPECT_GE(vb->faceIdBase, va->faceIdBase + 2);  // disjoint blocks

  RayRecord rr = downRay(0.2f, 0.2f);
  ASSERT_EQ(va->treePrimitive.testRay(rr), 1);
  EXPECT_EQ(rr.faceIndex, 0);
  EXPECT_EQ(rr.hitId, va->faceIdBase + 0);
  EXPECT_EQ(rr.hitPrimitive, &va->treePrimitive);
  EXPECT_DOUBLE_EQ(rr.t, 8.0);

  struct Case {
    int skipId;
    int face;
  };
  for (const Case &c : {Case{va->faceIdBase, 1}, Case{va->faceIdBase + 1, 0}, Case{vb->faceIdBase, 0},
                        Case{va->treePrimitiveId, 0}, Case{0, 0}}) {
    RayRecord r = downRay(0.2f, 0.2f);
    r.skipId = c.skipId;
    ASSERT_EQ(va->treePrimitive.testRay(r), 1) << c.skipId;
    EXPECT_EQ(r.faceIndex, c.face) << c.skipId;
  }
  // The closest hit so far limits the search.
  RayRecord near = downRay(0.2f, 0.2f);
  near.t = 7.5;
  EXPECT_EQ(va->treePrimitive.testRay(near), 0);
  EXPECT_EQ(near.t, 7.5);
  va->collapse(&rc, 0);
  vb->collapse(&rc, 0);
  a.collapse(&rc, 0);
  b.collapse(&rc, 0);
}

TEST_F(ProxyPrimitives, NormalsUnderMirrorsReversedFacesAndMissingNormalFaces) {
  const TestMesh t = triangleAt(0);
  const std::vector<Vector> normals = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  std::vector<int> flipWords(6, 0);
  flipWords[4] = 1;
  auto base = [&] {
    return std::vector<ChannelSpec>{channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, t.vertices),
                                    channelOf(MESH_CHANNEL_FACES, 0, 12, t.faces)};
  };
  SpecSource src;
  // 0: normals with normal faces; 1: the same with channel 3 reversing the
  // faces; 2: normals, one per vertex, without normal faces; 3: too few
  // normals and no normal faces; 4: no normals.
  auto v0 = base();
  v0.push_back(channelOf(MESH_CHANNEL_NORMALS, MESH_CHANNEL_NORMAL_FACES, 12, normals));
  v0.push_back(channelOf(MESH_CHANNEL_NORMAL_FACES, 0, 12, std::vector<int>{2, 1, 0}));
  auto v1 = v0;
  v1.push_back(channelOf(3, kMeshNoDependentChannel, 4, flipWords));
  auto v2 = base();
  v2.push_back(channelOf(MESH_CHANNEL_NORMALS, kMeshNoDependentChannel, 12, normals));
  auto v3 = base();
  v3.push_back(channelOf(MESH_CHANNEL_NORMALS, kMeshNoDependentChannel, 12,
                         std::vector<Vector>{Vector(1, 0, 0), Vector(0, 1, 0)}));
  for (auto *c : {&v0, &v1, &v2, &v3}) src.entries.push_back({*c, t.box(), 1});
  src.entries.push_back({base(), t.box(), 1});
  open(src);

  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    const Transform tm(Matrix(Vector(mirrored ? -2.f : 2.f, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(0, 0, 0));
    StaticMeshInterfacePrimitive ip;
    ip.init(&reader, &locks, tm, nullptr, nullptr);
    ip.expand(&rc, 0);
    ASSERT_EQ(ip.numVoxelPrimitives, 5);
    RayRecord rr;
    rr.faceIndex = 0;
    rr.weights[0] = 0.5f;
    rr.weights[1] = 0.25f;
    rr.weights[2] = 0.25f;
    // The plain face normal, up to the positive factor of the transform:
    // +z in object space stays +z in world space with or without the mirror
    // (as the static mesh's triangles answer).
    std::vector<Vector> geo, shading;
    for (StaticMeshVoxelPrimitive *vp : voxelPrims(ip)) {
      vp->expand(&rc, 0);
      geo.push_back(vp->getFaceNormal(rr));
      shading.push_back(vp->getShadingNormal(rr));
    }
    EXPECT_GT(geo[0].z, 0.0f);
    EXPECT_NEAR(geo[0].x, 0.0f, 1e-6f);
    EXPECT_EQ(geo[1], -geo[0]);  // channel 3 reverses the face normal ...
    EXPECT_EQ(shading[1], shading[0]);  // ... but not the interpolated one
    // Normal faces (2, 1, 0) with weights (0.5, 0.25, 0.25): 0.25 x + 0.25 y + 0.5 z.
    const Vector expected0 = ip.normalMatrix * Vector(0.25f, 0.25f, 0.5f);
    EXPECT_NEAR((shading[0] - expected0).length(), 0.0f, 1e-5f);
    // Without normal faces the normals follow the faces: 0.5 x + 0.25 y + 0.25 z.
    const Vector expected2 = ip.normalMatrix * Vector(0.5f, 0.25f, 0.25f);
    EXPECT_NEAR((shading[2] - expected2).length(), 0.0f, 1e-5f);
    EXPECT_EQ(shading[3], geo[3]);  // too few normals: faceted
    EXPECT_EQ(shading[4], geo[4]);  // no normals: faceted
    for (StaticMeshVoxelPrimitive *vp : voxelPrims(ip)) vp->collapse(&rc, 0);
    ip.collapse(&rc, 0);
  }
}

TEST_F(ProxyPrimitives, DamagedFilesAreReadAsFarAsTheyGo) {
  SpecSource src;
  for (int i = 0; i < 3; ++i) src.add(triangleAt(float(i + 1)));
  open(src, "whole.lmmesh");
  reader.close();
  const std::vector<unsigned char> whole = readBytes(file);
  const std::string cut = dir.path("cut.lmmesh");
  // The table (count and three 36-byte entries) ends the file.
  const size_t tableStart = whole.size() - 4 - 3 * 36;
  int partialTables = 0;
  for (size_t len = 0; len < whole.size(); ++len) {
    writeBytes(cut, std::vector<unsigned char>(whole.begin(), whole.begin() + long(len)));
    DefMeshFile damaged;
    const int opened = damaged.open(cut.c_str());
    EXPECT_EQ(opened, 0) << len;
    EXPECT_NE(damaged.getErrorText(), "") << len;
    // Whatever table survived renders the voxels it describes in full.
    const int expectVoxels = len >= tableStart + 4 ? int((len - tableStart - 4) / 36) : 0;
    EXPECT_EQ(damaged.getNumVoxels(), expectVoxels) << len;
    partialTables += expectVoxels > 0;
    StaticMeshInterfacePrimitive ip;
    ip.init(&damaged, nullptr, Transform(), nullptr, nullptr);
    ip.expand(&rc, 0);
    EXPECT_EQ(ip.numVoxelPrimitives, expectVoxels);
    for (StaticMeshVoxelPrimitive *vp : voxelPrims(ip)) {
      vp->expand(&rc, 0);
      RayRecord rr = downRay(0.2f, 0.2f);
      EXPECT_EQ(vp->treePrimitive.testRay(rr), 1) << len;
      vp->collapse(&rc, 0);
    }
    ip.collapse(&rc, 0);
  }
  EXPECT_EQ(partialTables, 2 * 36);

  // A newer format version and a record offset outside the file.
  std::vector<unsigned char> newer = whole;
  newer[7] = 0x01;
  newer[8] = 0x10;  // 4097
  writeBytes(cut, newer);
  DefMeshFile r1;
  EXPECT_EQ(r1.open(cut.c_str()), 0);
  EXPECT_NE(r1.getErrorText().find("newer"), std::string::npos);
  EXPECT_EQ(r1.getNumVoxels(), 0);
  std::vector<unsigned char> outside = whole;
  outside[tableStart + 4 + 36 + 7] = 0x7F;  // voxel 1's record far beyond the end
  writeBytes(cut, outside);
  DefMeshFile r2;
  EXPECT_EQ(r2.open(cut.c_str()), 0);
  ASSERT_EQ(r2.getNumVoxels(), 3);
  EXPECT_EQ(r2.getVoxelFlags(0), 1u);
  EXPECT_EQ(r2.getVoxelFlags(1), 0u);  // never rendered
  EXPECT_TRUE(r2.getVoxelBBox(1).isEmpty());
  EXPECT_EQ(r2.getVoxelFlags(2), 1u);
}
