// The mesh proxy export source: layer meshes from host meshes, the geometry
// and preview voxels with their channels, the preview's picking rule, and a
// file written through the proxy writer and read back by the proxy reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumoforrhino/meshproxy.h"

using namespace LumoForRhino;
using LmUtils::MeshChannel;
using LmUtils::MeshVoxel;
using LmUtils::Vector;
using TavLumoCore::LumoMeshData;

namespace {

// A layer mesh of `faces` triangles in a strip along x: triangle f uses
// vertices f, f + 1, f + 2; vertex j is at (j, j % 2, z).
std::shared_ptr<LumoMeshData> StripMesh(int faces, float z, const wchar_t* name = L"strip") {
  // Triangles of a strip share corners, so n faces need n + 2 vertices: 500 faces give 502, with x
  // running from 0 to 501. The box and channel sizes in the tests follow from this.
  auto mesh = NewLayerMesh(ON_wString(name));
  for (int j = 0; j < faces + 2; ++j) {
    mesh->addVertex(Vector(float(j), float(j % 2), z));
    mesh->addNormal(Vector(0.0f, 0.0f, 1.0f));
  }
  for (int f = 0; f < faces; ++f) mesh->addFace(f, f + 1, f + 2);
  return mesh;
}

// The expected header of one channel. elementSize is in bytes and count in elements, so three
// floats per vertex give 12 and a name gives 1.
struct ChannelLayout {
  uint16_t id;
  uint16_t dep;
  uint32_t elementSize;
  uint32_t count;
  uint32_t flags;
};

void ExpectChannels(const MeshVoxel& voxel, const std::vector<ChannelLayout>& expected) {
  // The count is checked fatally first, since the loop would otherwise index channels that do not
  // exist.
  ASSERT_EQ(voxel.numChannels, int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const MeshChannel& c = voxel.channels[i];
    SCOPED_TRACE("channel " + std::to_string(i));
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.depChannelId, expected[i].dep);
    EXPECT_EQ(c.elementSize, expected[i].elementSize);
    EXPECT_EQ(c.numElements, expected[i].count);
    // Whether a channel is stored compressed is not part of the layout, so that bit is masked out
    // before comparing.
    EXPECT_EQ(c.flags & ~uint32_t(LmUtils::MESH_CHANNEL_COMPRESSED), expected[i].flags);
    EXPECT_NE(c.data, nullptr);
  }
}

// The picking rule on exact integers, for comparison.
bool PickedExactly(__int128 j, __int128 t, __int128 f) { return (j * t) / f != (j * t + t) / f; }

}  // namespace

// Up to 1000 faces the preview keeps them all; one more drops it to 100, so a bigger layer can
// have a smaller preview.
TEST(MeshProxyPreview, TargetAndPickedCountFollowTheFaceCount) {
  struct Case {
    int64_t faces, target;
  } cases[] = {{0, 0}, {1, 1}, {500, 500}, {1000, 1000}, {1001, 100}, {20000, 740}, {1000000, 10101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    EXPECT_EQ(PreviewTriangleTarget(c.faces), c.target);
    int64_t picked = 0;
    // Face j is picked when j x T / F and (j + 1) x T / F differ as whole numbers. The quotient
    // climbs from 0 to T in steps of at most 1, so exactly T faces are picked. With F = 1001 and T
    // = 100, j = 10 goes from 1000 / 1001 = 0 to 1100 / 1001 = 1.
    for (int64_t j = 0; j < c.faces; ++j) picked += IsPreviewTrianglePicked(j, c.target, c.faces) ? 1 : 0;
    EXPECT_EQ(picked, c.target);
  }
}

TEST(MeshProxyPreview, PickingOfLargeLayersMatchesExactArithmetic) {
  // j x T passes 2^31 here: 32-bit products would wrap and pick unevenly.
  for (int64_t faces : {int64_t(1000000), int64_t(5000000)}) {
    const int64_t target = PreviewTriangleTarget(faces);
    int64_t picked = 0, last = -1, mismatches = 0;
    for (int64_t j = 0; j < faces; ++j) {
      const bool p = IsPreviewTrianglePicked(j, target, faces);
      // Mismatches are counted and checked once after the loop, so a wrong rule gives one failure
      // and not millions.
      mismatches += p != PickedExactly(j, target, faces) ? 1 : 0;
      if (p) {
        ++picked;
        last = j;
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(picked, target);
    // Evenly spread: the last pick lies in the last stride.
    EXPECT_GE(last, faces - faces / target - 1);
  }
}

TEST(MeshProxyVoxels, TwoLayersGiveGeometryAndPreviewVoxelsWithTheirBoxes) {
  // The layers lie on either side of the preview limit: 500 faces are kept whole, 1001 are thinned
  // to 100. The second name has letters outside ASCII to test its conversion.
  LayerMeshList layers{StripMesh(500, 1.0f, L"first"), StripMesh(1001, -2.0f, L"Ébauche ß")};
  LmMeshInterface source;
  ASSERT_TRUE(AddLayerMeshVoxels(layers, source));
  ASSERT_EQ(source.getNumVoxels(), 4);
  EXPECT_EQ(source.getNumFrames(), 1);
  // Each layer gives a geometry voxel, flag 1, followed by its preview voxel, flag 2.
  const uint32_t flags[] = {1, 2, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(source.getVoxelFlags(i), flags[i]);
    MeshVoxel* voxel = source.getVoxel(i);
    ASSERT_NE(voxel, nullptr);
    EXPECT_EQ(voxel->index, i);
  }
  // Boxes 0, 0, 1, 1.
  EXPECT_EQ(source.getVoxelBBox(0), LmUtils::MeshBox(Vector(0, 0, 1), Vector(501, 1, 1)));
  // A preview takes the box of the whole layer, not one measured from its picked triangles.
  EXPECT_EQ(source.getVoxelBBox(1), source.getVoxelBBox(0));
  EXPECT_EQ(source.getVoxelBBox(2), LmUtils::MeshBox(Vector(0, 0, -2), Vector(1002, 1, -2)));
  EXPECT_EQ(source.getVoxelBBox(3), source.getVoxelBBox(2));

  // Channels per vertex hold 502 elements and those per face 500. The name "first" takes 6 bytes
  // with its closing zero.
  ExpectChannels(*source.getVoxel(0), {{0, 1, 12, 502, 1}, {4, 0, 12, 502, 1}, {1, 0, 12, 500, 2},
                                       {6, 1, 12, 500, 8}, {5000, 0xFFFF, 1, 6, 4}});
  // Preview triangles share no corners, so 500 faces need 1500 vertices.
  ExpectChannels(*source.getVoxel(1), {{0, 1, 12, 1500, 1}, {1, 0, 12, 500, 2}});
  // The literal is split because b and a are hex digits and would be read as part of the escape
  // before them. The name is 11 bytes in UTF-8, 12 with the closing zero.
  const std::string name = "\xC3\x89" "bauche \xC3\x9F";
  ExpectChannels(*source.getVoxel(2), {{0, 1, 12, 1003, 1}, {4, 0, 12, 1003, 1}, {1, 0, 12, 1001, 2},
                                       {6, 1, 12, 1001, 8}, {5000, 0xFFFF, 1, uint32_t(name.size() + 1), 4}});
  ExpectChannels(*source.getVoxel(3), {{0, 1, 12, 300, 1}, {1, 0, 12, 100, 2}});
  EXPECT_EQ(std::string(static_cast<const char*>(source.getVoxel(2)->channels[4].data)), name);

  // Face info without material ids: all zero.
  const MeshChannel& info = source.getVoxel(0)->channels[3];
  const auto* words = static_cast<const uint32_t*>(info.data);
  for (uint32_t k = 0; k < 3 * info.numElements; ++k) ASSERT_EQ(words[k], 0u);
  // The preview of 1001 triangles: triangle k is 3k, 3k+1, 3k+2 over copies
  // of the picked triangles' vertices (picked j = 10 i here).
  const MeshVoxel& preview = *source.getVoxel(3);
  const auto* pv = static_cast<const Vector*>(preview.channels[0].data);
  const auto* pf = static_cast<const int32_t*>(preview.channels[1].data);
  for (int k = 0; k < 100; ++k) {
    ASSERT_EQ(pf[3 * k], 3 * k);
    ASSERT_EQ(pf[3 * k + 2], 3 * k + 2);
  }
  int64_t j = -1, k = 0;
  for (int64_t f = 0; f < 1001 && k < 100; ++f)
    if (IsPreviewTrianglePicked(f, 100, 1001)) {
      j = f;
      // Strip vertex j lies at x = j, so x tells which source vertex was copied. The first pick, j
      // = 10, must give corners at 10 and 12.
      EXPECT_EQ(pv[3 * k].x, float(j));
      EXPECT_EQ(pv[3 * k + 2].x, float(j + 2));
      ++k;
    }
  EXPECT_EQ(k, 100);
}

TEST(MeshProxyVoxels, FaceMaterialIdsGoIntoTheFaceInfo) {
  auto mesh = StripMesh(2, 0.0f);
  mesh->createParams(false, false, true, true);  // replaces the lists: rebuild
  mesh->addVertex(Vector(0, 0, 0));
  mesh->addVertex(Vector(1, 0, 0));
  mesh->addVertex(Vector(0, 1, 0));
  for (int i = 0; i < 3; ++i) mesh->addNormal(Vector(0, 0, 1));
  mesh->addFace(0, 1, 2);
  mesh->addFaceMtlID(7);
  LmMeshInterface source;
  source.buildVoxelFromMesh(*mesh);
  const auto* words = static_cast<const uint32_t*>(source.getVoxel(0)->channels[3].data);
  // A face has three words of info. The material id is in the upper half of the second and again,
  // unshifted, in the third: 7 gives 458752 and 7.
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 7u << 16);
  EXPECT_EQ(words[2], 7u);
}

TEST(MeshProxyVoxels, AccessOutsideTheListAndReleaseReportSizes) {
  LmMeshInterface source;
  source.buildVoxelFromMesh(*StripMesh(3, 0.0f));
  // An arbitrary start value shows whether a failed access writes to the size.
  uint64_t usage = 12345;
  EXPECT_EQ(source.getVoxel(-1, &usage), nullptr);
  // One mesh built directly gives a single voxel, so index 1 is already past the end.
  EXPECT_EQ(source.getVoxel(1, &usage), nullptr);
  EXPECT_EQ(usage, 12345u);
  EXPECT_EQ(source.getVoxelFlags(5), 0u);
  MeshVoxel* voxel = source.getVoxel(0, &usage);
  ASSERT_NE(voxel, nullptr);
  EXPECT_EQ(usage, voxel->getMemUsage());
  uint64_t freed = 0;
  source.releaseVoxel(voxel, &freed);
  EXPECT_EQ(freed, usage);
  EXPECT_EQ(source.getVoxel(0), voxel);  // still owned by the entry
}

TEST(MeshProxyFile, WrittenVoxelsReadBackThroughTheProxyReader) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("meshproxy_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "layers.lmmesh").string();
  {
    // The inner scope ends the source and the layers before reading, so what comes back can stem
    // from the file alone.
    LayerMeshList layers{StripMesh(4, 0.5f, L"a"), StripMesh(1200, 3.0f, L"b")};
    LmMeshInterface source;
    AddLayerMeshVoxels(layers, source);
    ASSERT_EQ(source.saveFile(path.c_str()), 1);
  }
  LmUtils::DefMeshFile reader;
  ASSERT_EQ(reader.open(path.c_str()), 1) << reader.getErrorText();
  ASSERT_EQ(reader.getNumVoxels(), 4);
  const uint32_t previewFaces = uint32_t(PreviewTriangleTarget(1200));
  // Four faces are under the preview limit and appear twice unchanged; 1200 are over it and the
  // preview has fewer.
  const uint32_t faces[] = {4, 4, 1200, previewFaces};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.getVoxelFlags(i), i % 2 ? 2u : 1u);
    MeshVoxel* voxel = reader.getVoxel(i);
    ASSERT_NE(voxel, nullptr);
    MeshChannel* f = voxel->findChannel(LmUtils::MESH_CHANNEL_FACES);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->numElements, faces[i]);
    if (i == 2) {
      MeshChannel* name = voxel->findChannel(LmUtils::MESH_CHANNEL_NAME);
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(static_cast<const char*>(name->data), "b");
    }
    // The voxel is handed back to the reader before the next one is read and before the file is
    // closed.
    reader.releaseVoxel(voxel);
  }
  EXPECT_EQ(reader.getVoxelBBox(3), LmUtils::MeshBox(Vector(0, 0, 3), Vector(1201, 1, 3)));
  reader.close();
  std::filesystem::remove_all(dir);
}

TEST(MeshProxyLayerMesh, HostMeshesAppendAsTriangles) {
  // Two quads without normals: four triangles, computed normals, the second
  // append's indices after the first's vertices.
  ON_Mesh quads;
  // The integer division puts the vertices in pairs at x = 0, 1 and 2, with y = 0 and 1 in each
  // pair.
  for (int j = 0; j < 6; ++j) quads.m_V.Append(ON_3fPoint(float(j / 2), float(j % 2), 0.0f));
  ON_MeshFace a, b;
  // The corners go round the quad, (0,0), (1,0), (1,1), (0,1), so the numbers are not in rising
  // order. A fourth index unlike the third is what makes a host face a quad.
  a.vi[0] = 0, a.vi[1] = 2, a.vi[2] = 3, a.vi[3] = 1;
  b.vi[0] = 2, b.vi[1] = 4, b.vi[2] = 5, b.vi[3] = 3;
  quads.m_F.Append(a);
  quads.m_F.Append(b);

  auto layer = NewLayerMesh(L"quads");
  AppendRenderMesh(quads, *layer);
  ASSERT_EQ(layer->getNumFaces(), 4);
  ASSERT_EQ(layer->getNumVertices(), 6);
  ASSERT_EQ(layer->normals->count(), 6);
  // The mesh lies flat in z = 0, so a computed normal points along z; the test leaves the sign
  // open.
  EXPECT_NEAR(std::fabs(layer->normals->element(0).z), 1.0f, 1e-5f);
  AppendRenderMesh(quads, *layer);
  EXPECT_EQ(layer->getNumFaces(), 8);
  int lowest = 1 << 30;
  // The first append filled indices 0 to 11, four triangles of three, so 12 to 23 belong to the
  // second. Their lowest value must be 6, the number of vertices already there.
  for (int k = 12; k < 24; ++k) lowest = std::min(lowest, layer->faces->element(k));
  EXPECT_EQ(lowest, 6);

  // A mesh without faces adds nothing.
  ON_Mesh empty;
  empty.m_V.Append(ON_3fPoint(0, 0, 0));
  AppendRenderMesh(empty, *layer);
  // Two appends of six vertices make 12; the lone vertex of the mesh without faces must not be
  // added.
  EXPECT_EQ(layer->getNumVertices(), 12);
}
