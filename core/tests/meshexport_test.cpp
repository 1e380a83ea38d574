// LumoMeshFile: the channels of a voxel, short lists, the preview voxel,
// writing a mesh proxy file and reading it back, and the entry operations.
#include "core/meshexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/textutils.h"

using namespace TavLumoCore;
using LmUtils::MeshBox;
using LmUtils::MeshChannel;
using LmUtils::MeshVoxel;
using LmUtils::Vector;

namespace {

// A grid of `faces` triangles (pairs over a strip of quads), with normals.
std::shared_ptr<LumoMeshData> strip(int faces, bool withNormals = true) {
  // Column c holds vertex 2c at y = 0 and 2c + 1 at y = 1. Three faces give 3 / 2 + 2 = 3 columns,
  // so 6 vertices, and the faces (0,2,1), (1,2,3) and (2,4,3). The 2 in the column count keeps the
  // last face inside the vertex list for odd and even counts alike.
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(false, false, false, withNormals);
  const int columns = faces / 2 + 2;
  for (int c = 0; c < columns; ++c) {
    mesh->addVertex(Vector(float(c), 0, 0));
    // The height repeats 0, 1, 2 along the strip, so the mesh is not flat.
    mesh->addVertex(Vector(float(c), 1, float(c % 3)));
  }
  // One normal for each vertex: a shorter normal list would be left out of the voxel.
  if (withNormals)
    for (int i = 0; i < 2 * columns; ++i) mesh->addNormal(Vector(0, 0, 1));
  for (int f = 0; f < faces; ++f) {
    const int c = f / 2;
    // Faces 2c and 2c + 1 are the two halves of the quad between columns c and c + 1.
    if (f % 2 == 0)
      mesh->addFace(2 * c, 2 * c + 2, 2 * c + 1);
    else
      mesh->addFace(2 * c + 1, 2 * c + 2, 2 * c + 3);
  }
  return mesh;
}

// Builds an entry by hand with flag 1, the value addVoxel also gives. Name, strings and box keep
// their defaults.
LumoMeshFile::VoxelEntry entryOf(const std::shared_ptr<LumoMeshData> &mesh) {
  LumoMeshFile::VoxelEntry e;
  e.mesh = mesh;
  e.flags = 1;
  return e;
}

// Keeps the order in which the voxel holds its channels, so the tests check order as well as
// presence.
std::vector<uint16_t> channelIds(const MeshVoxel &voxel) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < voxel.numChannels; ++i) ids.push_back(voxel.channels[i].id);
  return ids;
}

// Copies a channel's data as 32-bit words, for channels made of whole words. Two 12-byte elements
// give 24 / 4 = 6 words.
std::vector<uint32_t> words(const MeshChannel &c) {
  std::vector<uint32_t> out(size_t(c.dataSize() / 4));
  std::memcpy(out.data(), c.data, out.size() * 4);
  return out;
}

// A temporary folder removed with the fixture.
class MeshExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("meshexport_test_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // LumoMeshFile takes wide paths, while the proxy reader opens narrow ones; both helpers name the
  // same file.
  std::wstring path(const char *name) const { return utf8ToWide((dir_ / name).string()); }
  std::string narrow(const char *name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// Opens a written file with the proxy reader.
struct Reader {
  // Inside the body, file is the path parameter, which hides the member; file_open works on the
  // member. Tests must check opened before they use the reader.
  explicit Reader(const std::string &file) : file(LmUtils::newMeshFile()) { opened = file_open(file); }
  // The mesh file belongs to the Reader, so a voxel taken from it has to be released before the
  // Reader goes out of scope.
  ~Reader() { LmUtils::destroyMeshFile(file); }
  bool file_open(const std::string &name) { return file && file->open(name.c_str()) == 1; }
  LmUtils::DefMeshFile *file;
  bool opened = false;
};

}  // namespace

TEST_F(MeshExport, ChannelsOfAVoxel) {
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->name = "Box";
  // Everything except face normals is asked for, so the normal faces have to come from somewhere
  // else.
  mesh->createParams(true, false, true, true);
  for (int i = 0; i < 4; ++i) {
    mesh->addVertex(Vector(float(i), float(i * i), 1));
    mesh->addNormal(Vector(0, 1, 0));
  }
  mesh->addFace(0, 1, 2);
  mesh->addFace(2, 1, 3);
  mesh->addFaceMtlID(3);
  mesh->addFaceMtlID(7);
  for (int k = 0; k < 2; ++k) {
    auto channel = std::make_shared<GeomMapChannel>(k + 1, nullptr, nullptr);
    // The first map channel gets 3 vertices and the second 4, so the expected counts tell them
    // apart.
    for (int i = 0; i < 3 + k; ++i) channel->tverts->addElement(Vector(float(i), float(k), 0));
    for (int i : {0, 1, 2, 2, 1, 0}) channel->faces->addElement(i);
    mesh->map_channels->addChannel(channel);
  }
  LumoMeshFile file;
  LumoMeshFile::VoxelEntry entry = entryOf(mesh);
  entry.strings = {"Gold", "Glass"};
  file.addEntry(entry);

  auto voxel = file.voxelFromEntry(file.getEntry(0));
  ASSERT_TRUE(voxel);
  EXPECT_EQ(voxel->index, 0);
  EXPECT_EQ(channelIds(*voxel), (std::vector<uint16_t>{0, 4, 1, 5, 6, 5000, 5001, 1000, 2000, 1001, 2001}));
  struct Expect {
    uint16_t dependent;
    uint32_t flags, elementSize, count;
  };
  // The rows follow the id list above. Vertex-like channels have flag 1 and name the face channel
  // they are indexed by: 0 names 1, 4 names 5, 1000 names 2000. Face channels have flag 2 and name
  // 0, material ids have flag 8 and name the faces, and text has flag 4, one-byte elements and
  // 0xFFFF.
  const Expect expected[] = {{1, 1, 12, 4}, {5, 1, 12, 4},     {0, 2, 12, 2},      {0, 2, 12, 2},
                             {1, 8, 12, 2}, {0xFFFF, 4, 1, 4}, {0xFFFF, 4, 1, 11}, {2000, 1, 12, 3},
                             {0, 2, 12, 2}, {2001, 1, 12, 4},  {0, 2, 12, 2}};
  for (int i = 0; i < voxel->numChannels; ++i) {
    const MeshChannel &c = voxel->channels[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.depChannelId, expected[i].dependent);
    EXPECT_EQ(c.flags, expected[i].flags);
    EXPECT_EQ(c.elementSize, expected[i].elementSize);
    EXPECT_EQ(c.numElements, expected[i].count);
  }
  // Without face normals the normal faces are the faces themselves.
  EXPECT_EQ(words(*voxel->findChannel(5)), words(*voxel->findChannel(1)));
  // Material id 3 is written as 0, 196608, 3.
  EXPECT_EQ(words(*voxel->findChannel(6)), (std::vector<uint32_t>{0, 196608, 3, 0, 7 << 16, 7}));
  // The explicit length keeps the closing zero byte in the comparison; it is part of the channel,
  // so "Box" counts 4 elements.
  EXPECT_EQ(std::string(static_cast<const char *>(voxel->findChannel(5000)->data), 4), std::string("Box\0", 4));
  // Each string is followed by its own zero: 5 bytes for Gold and 6 for Glass make 11.
  EXPECT_EQ(std::string(static_cast<const char *>(voxel->findChannel(5001)->data), 11),
            std::string("Gold\0Glass\0", 11));

  // An empty name and no strings write neither channel.
  mesh->name.clear();
  LumoMeshFile plain;
  plain.addVoxel(mesh);
  auto second = plain.voxelFromEntry(plain.getEntry(0));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->findChannel(5000));
  EXPECT_FALSE(second->findChannel(5001));
}

TEST_F(MeshExport, ShortListsAreNeverReadPastTheirEnd) {
  // 8 vertices and 3 faces, but 3 normals, one face-normal triple and one
  // material id; map channels 1 and 3 complete, 2 with too few face indices.
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(true, true, true, true);
  for (int i = 0; i < 8; ++i) mesh->addVertex(Vector(float(i), 0, 0));
  for (int i = 0; i < 3; ++i) mesh->addNormal(Vector(0, 0, 1));
  mesh->addFace(0, 1, 2);
  mesh->addFace(2, 3, 4);
  mesh->addFace(4, 5, 6);
  mesh->addFaceNormal(0, 0, 0);
  mesh->addFaceMtlID(1);
  // The first coordinate of every map vertex is the channel number, so the data itself shows which
  // channel it came from.
  const auto channel = [](int number, int faceIndices) {
    auto c = std::make_shared<GeomMapChannel>(number, nullptr, nullptr);
    for (int i = 0; i < 7; ++i) c->tverts->addElement(Vector(float(number), float(i), 0));
    for (int i = 0; i < faceIndices; ++i) c->faces->addElement(i % 7);
    return c;
  };
  mesh->map_channels->addChannel(channel(1, 9));
  // Three faces need 3 * 3 = 9 indices; with 4 the channel is incomplete.
  mesh->map_channels->addChannel(channel(2, 4));
  mesh->map_channels->addChannel(channel(3, 9));

  LumoMeshFile file;
  file.addVoxel(mesh);
  auto voxel = file.voxelFromEntry(file.getEntry(0));
  ASSERT_TRUE(voxel);
  // No normals (3 of 8), so no normal faces; no ids (1 of 3); the short map
  // channel is left out and the third one keeps its own slot (host channel
  // n in 999 + n), so a lookup of channel 3 never finds another channel.
  EXPECT_EQ(channelIds(*voxel), (std::vector<uint16_t>{0, 1, 1000, 2000, 1002, 2002}));
  // The value 3 proves that slot 1002 holds channel 3 and not a neighbour that moved up.
  EXPECT_EQ(static_cast<const float *>(voxel->findChannel(1002)->data)[0], 3.0f);
  EXPECT_FALSE(voxel->findChannel(1001));

  // Complete normals with short face normals: the faces' own indices.
  mesh->normals = mesh->tracker.trackVectorList(new DefSerialVectorListParam("normals"));
  for (int i = 0; i < 8; ++i) mesh->addNormal(Vector(0, 0, 1));
  // The entry shares the mesh, so building the voxel again picks up the new normals without adding
  // a new entry.
  voxel = file.voxelFromEntry(file.getEntry(0));
  ASSERT_TRUE(voxel);
  ASSERT_TRUE(voxel->findChannel(4) && voxel->findChannel(5));
  // The single face-normal triple cannot cover three faces, so it is ignored as a whole instead of
  // being filled up.
  EXPECT_EQ(words(*voxel->findChannel(5)), words(*voxel->findChannel(1)));

  // A listed channel that is not there: no voxel.
  mesh->map_channels->channels.push_back(nullptr);
  // This is stricter than for a channel that is merely short: that one is skipped, while a null
  // one fails the whole voxel.
  EXPECT_FALSE(file.voxelFromEntry(file.getEntry(0)));
}

TEST_F(MeshExport, EntriesWithoutGeometryGiveNoVoxel) {
  LumoMeshFile file;
  // A null mesh is refused with -1 and adds no entry.
  EXPECT_EQ(file.addVoxel(nullptr), -1);
  auto empty = std::make_shared<LumoMeshData>();
  // The cases go step by step: no lists, empty lists, a vertex without a face, and last an entry
  // without a mesh. None of them may give a voxel.
  EXPECT_FALSE(file.voxelFromEntry(entryOf(empty)));
  empty->createParams(false, false, false, false);
  EXPECT_FALSE(file.voxelFromEntry(entryOf(empty)));
  empty->addVertex(Vector(1, 1, 1));
  EXPECT_FALSE(file.voxelFromEntry(entryOf(empty)));  // vertices but no face
  EXPECT_FALSE(file.voxelFromEntry(LumoMeshFile::VoxelEntry()));
}

TEST_F(MeshExport, PreviewFaceCounts) {
  // Pairs of source faces and preview faces. Up to 100 faces are all kept; above that the mesh is
  // thinned, so 101 faces give only 25 and 1000 give 100 again.
  const std::pair<int, int> counts[] = {{1, 1}, {12, 12}, {100, 100}, {101, 25}, {500, 71}, {1000, 100}, {5000, 294}};
  for (const auto &c : counts) {
    EXPECT_EQ(LumoMeshFile::previewFaceCount(c.first), c.second) << c.first;
    LumoMeshFile file;
    // Each case starts with an empty preview, because the faces already in it can decide whether a
    // mesh is added at all.
    auto preview = std::make_shared<LumoMeshData>();
    preview->createParams(false, false, false, false);
    file.appendPreviewMesh(strip(c.first), preview);
    // The count announced by previewFaceCount has to match what appendPreviewMesh really adds.
    EXPECT_EQ(preview->getNumFaces(), c.second) << c.first;
    // Preview faces share no vertices: each brings its own three corners, so 100 faces need 300
    // vertices.
    EXPECT_EQ(preview->getNumVertices(), 3 * c.second) << c.first;
  }
}

TEST_F(MeshExport, PreviewSkipsMeshesBelowOnePercent) {
  LumoMeshFile file;
  auto preview = std::make_shared<LumoMeshData>();
  preview->createParams(false, false, false, false);
  file.appendPreviewMesh(strip(5000), preview);
  ASSERT_EQ(preview->getNumFaces(), 294);
  // One percent of 294 faces is 2.94, so a mesh that adds 2 faces is skipped, while the one with 3
  // below is added.
  file.appendPreviewMesh(strip(2), preview);
  EXPECT_EQ(preview->getNumFaces(), 294);
  file.appendPreviewMesh(strip(3), preview);
  EXPECT_EQ(preview->getNumFaces(), 297);
  // The new faces use the new vertices, after the existing ones.
  const int *faces = preview->faces->getElements();
  // The 294 earlier faces use vertices 0 to 881, so the first new index is 882 and the last one is
  // 3 * 297 - 1 = 890.
  EXPECT_EQ(faces[3 * 294], 3 * 294);
  EXPECT_EQ(faces[3 * 296 + 2], 3 * 297 - 1);
  // The copied corners are the source's vertices.
  auto source = strip(3);
  const Vector *points = preview->vertices->getElements();
  const int *sourceFaces = source->faces->getElements();
  // Nine corners are the three new faces. Each must equal the source vertex that the matching face
  // index points to, in the source's order.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(points[3 * 294 + k], source->vertices->getElements()[sourceFaces[k]]) << k;

  // A face whose indices lie outside the vertex list is left out.
  auto broken = strip(2);
  // Element 4 is the middle corner of the second face. The strip has only 6 vertices, so index
  // 1000 is out of range and just the first face is left.
  broken->faces->getElements()[4] = 1000;
  auto fresh = std::make_shared<LumoMeshData>();
  fresh->createParams(false, false, false, false);
  file.appendPreviewMesh(broken, fresh);
  EXPECT_EQ(fresh->getNumFaces(), 1);
}

TEST_F(MeshExport, SavingTwelveFacesWritesTheMeshAndThePreview) {
  LumoMeshFile file;
  // With no entries there is nothing to save: the call fails and leaves no file behind.
  EXPECT_FALSE(file.saveFile(path("empty.lmmesh")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.lmmesh"));

  auto mesh = strip(12);
  ASSERT_EQ(file.addVoxel(mesh), 0);
  ASSERT_TRUE(file.saveFile(path("twelve.lmmesh")));
  EXPECT_EQ(file.getNumVoxels(), 1) << "the preview entry does not stay";

  Reader reader(narrow("twelve.lmmesh"));
  ASSERT_TRUE(reader.opened) << reader.file->getErrorText();
  // The file holds one voxel more than the object: the mesh with flag 1, followed by the preview
  // with flag 2.
  ASSERT_EQ(reader.file->getNumVoxels(), 2);
  EXPECT_EQ(reader.file->getVoxelFlags(0), 1u);
  EXPECT_EQ(reader.file->getVoxelFlags(1), 2u);
  EXPECT_EQ(reader.file->getVoxelBBox(1), reader.file->getVoxelBBox(0));
  EXPECT_EQ(reader.file->getVoxelBBox(0), file.getEntry(0).box);

  MeshVoxel *preview = reader.file->getVoxel(1);
  ASSERT_TRUE(preview);
  ASSERT_TRUE(preview->findChannel(0) && preview->findChannel(1));
  // All 12 faces are kept at this size, and with three corners of their own they give 36 vertices.
  EXPECT_EQ(preview->findChannel(0)->numElements, 36u);
  EXPECT_EQ(preview->findChannel(1)->numElements, 12u);
  EXPECT_FALSE(preview->findChannel(5000));
  // The source strip has normals, but the preview carries none.
  EXPECT_FALSE(preview->findChannel(4));
  // The voxel goes back while the reader still exists, since the Reader destroys its file at the
  // end of the test.
  reader.file->releaseVoxel(preview);
}

TEST_F(MeshExport, AFileReadsBackIntoEntries) {
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->name = "Bracket";
  mesh->createParams(true, false, true, false);
  for (int i = 0; i < 5; ++i) mesh->addVertex(Vector(float(i), 2, 1));
  mesh->addFace(0, 1, 2);
  mesh->addFace(2, 3, 4);
  mesh->addFaceMtlID(3);
  mesh->addFaceMtlID(9);
  // Normals were not asked for in createParams. A list made by hand and handed to the tracker
  // serves just as well.
  mesh->normals = mesh->tracker.trackVectorList(new DefSerialVectorListParam("normals"));
  for (int i = 0; i < 5; ++i) mesh->addNormal(Vector(1, 0, 0));
  // Host channel 7 is used without channels 1 to 6, so its number must survive the gap when the
  // file is read back.
  auto channel = std::make_shared<GeomMapChannel>(7, nullptr, nullptr);
  for (int i = 0; i < 5; ++i) channel->tverts->addElement(Vector(0.25f * float(i), 1, 0));
  for (int i : {0, 1, 2, 2, 3, 4}) channel->faces->addElement(i);
  mesh->map_channels->addChannel(channel);

  LumoMeshFile file;
  const std::vector<std::string> strings = {"Red", "Blue"};
  // No name is passed, so the entry takes the mesh's own name, Bracket.
  ASSERT_EQ(file.addVoxel(mesh, nullptr, &strings), 0);
  ASSERT_EQ(file.addVoxel(strip(4)), 1);
  ASSERT_TRUE(file.saveFile(path("two.lmmesh")));

  LumoMeshFile back;
  back.addVoxel(strip(2));  // entries already held stay in front
  ASSERT_TRUE(back.loadFile(path("two.lmmesh")));
  // One entry was already held; the file adds two meshes and the preview, which makes 4, with the
  // preview last.
  ASSERT_EQ(back.getNumVoxels(), 4);
  EXPECT_EQ(back.getEntry(3).flags, 2u);
  EXPECT_EQ(back.getEntry(3).name, "");

  const LumoMeshFile::VoxelEntry e = back.getEntry(1);
  EXPECT_EQ(e.flags, 1u);
  EXPECT_EQ(e.name, "Bracket");
  EXPECT_EQ(e.strings, strings);
  EXPECT_EQ(e.box, file.getEntry(0).box);
  ASSERT_TRUE(e.mesh);
  // After loading, the name is on the entry only, not on its mesh.
  EXPECT_TRUE(e.mesh->name.empty());
  EXPECT_EQ(e.mesh->getNumVertices(), 5);
  EXPECT_EQ(e.mesh->getNumFaces(), 2);
  EXPECT_EQ(e.mesh->vertices->getElements()[4], Vector(4, 2, 1));
  EXPECT_EQ(e.mesh->faces->getElements()[5], 4);
  ASSERT_TRUE(e.mesh->normals && e.mesh->face_normals);
  EXPECT_EQ(e.mesh->normals->count(), 5);
  // The source had no face normals, but the writer stored the faces in their place, so 2 * 3 = 6
  // indices come back.
  EXPECT_EQ(e.mesh->face_normals->count(), 6);
  ASSERT_TRUE(e.mesh->face_mtlIDs);
  EXPECT_EQ(e.mesh->face_mtlIDs->getElements()[1], 9);
  ASSERT_TRUE(e.mesh->map_channels);
  ASSERT_EQ(e.mesh->map_channels->getNumChannels(), 1);
  auto readChannel = e.mesh->map_channels->getChannel(0);
  EXPECT_EQ(readChannel->channel, 7);  // slot k of the file is host channel k + 1
  EXPECT_EQ(readChannel->tverts->count(), 5);
  EXPECT_EQ(readChannel->faces->count(), 6);
  EXPECT_EQ(readChannel->tverts->getElements()[2], Vector(0.5f, 1, 0));

  const LumoMeshFile::VoxelEntry second = back.getEntry(2);
  ASSERT_TRUE(second.mesh);
  EXPECT_FALSE(second.mesh->face_mtlIDs);
  EXPECT_FALSE(second.mesh->map_channels);
  EXPECT_EQ(second.mesh->getNumFaces(), 4);

  // A failed load returns false and leaves the entries already held as they were.
  EXPECT_FALSE(back.loadFile(path("missing.lmmesh")));
  EXPECT_EQ(back.getNumVoxels(), 4);
}

TEST_F(MeshExport, AFailedWriteLeavesTheTargetAlone) {
  LumoMeshFile file;
  file.addVoxel(strip(4));
  ASSERT_TRUE(file.saveFile(path("kept.lmmesh")));
  // The size of the good file is the reference for the check after the failed write.
  const auto size = std::filesystem::file_size(dir_ / "kept.lmmesh");
  // An entry that gives no voxel makes the write fail.
  file.addVoxel(std::make_shared<LumoMeshData>());
  EXPECT_FALSE(file.saveFile(path("kept.lmmesh")));
  // The preview entry is gone after a failed save too, so only the two added entries remain.
  EXPECT_EQ(file.getNumVoxels(), 2);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "kept.lmmesh"), size);
}

TEST_F(MeshExport, EntryOperations) {
  LumoMeshFile file;
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(false, false, false, false);
  mesh->addVertex(Vector(1, 2, 3));
  mesh->addVertex(Vector(-1, 5, 0));
  ASSERT_EQ(file.addVoxel(mesh), 0);
  const LumoMeshFile::VoxelEntry e = file.getEntry(0);
  // The box is formed axis by axis: its corner (-1, 2, 0) takes x and z from the second vertex and
  // y from the first.
  EXPECT_EQ(e.box, MeshBox(Vector(-1, 2, 0), Vector(1, 5, 3)));
  EXPECT_EQ(e.flags, 1u);
  EXPECT_TRUE(e.name.empty());
  EXPECT_TRUE(e.strings.empty());

  auto bare = std::make_shared<LumoMeshData>();
  ASSERT_EQ(file.addVoxel(bare), 1);
  EXPECT_EQ(file.getEntry(1).box, MeshBox());  // no vertices: the empty box

  const MeshBox given(Vector(0, 0, 0), Vector(2, 2, 2));
  const std::string name = "Named";
  const std::vector<std::string> strings = {"Steel"};
  // The same mesh as entry 0, this time with its own name, strings and box. findEntry must tell
  // the two apart by these.
  ASSERT_EQ(file.addVoxel(mesh, &name, &strings, &given), 2);

  // findEntry: names and strings without case, the mesh by identity.
  LumoMeshFile::VoxelEntry probe = file.getEntry(2);
  probe.name = "NAMED";
  probe.strings = {"steel"};
  EXPECT_EQ(file.findEntry(probe), 2);
  // The clone has the same geometry but is another object, and that alone makes the entry unknown.
  probe.mesh = mesh->clone();
  EXPECT_EQ(file.findEntry(probe), -1);
  // The probe is taken afresh before each change, so each miss has a single cause.
  probe = file.getEntry(2);
  probe.box.pmax.z = 3;
  EXPECT_EQ(file.findEntry(probe), -1);
  probe = file.getEntry(2);
  probe.strings.push_back("extra");
  EXPECT_EQ(file.findEntry(probe), -1);

  // Out of range.
  EXPECT_EQ(file.getVoxelFlags(3), 0xFFFFFFFFu);
  EXPECT_EQ(file.getVoxelFlags(-1), 0xFFFFFFFFu);
  EXPECT_EQ(file.getVoxelBBox(3), MeshBox(Vector(-1e20f, -1e20f, -1e20f), Vector(1e20f, 1e20f, 1e20f)));
  // Starts at 7 so that the 0 below proves getVoxel writes the value even when it finds no voxel.
  uint64_t memory = 7;
  EXPECT_FALSE(file.getVoxel(3, &memory));
  EXPECT_EQ(memory, 0u);
  EXPECT_FALSE(file.getEntry(9).mesh);
  EXPECT_EQ(file.getEntry(9).flags, 0u);
  EXPECT_EQ(file.getNumFrames(), 1);
  file.setCurrentFrame(3.0f);

  // A handed-out voxel outlives clearEntries until it is released.
  memory = 0;
  MeshVoxel *voxel = file.getVoxel(0, &memory);
  ASSERT_FALSE(voxel);  // two vertices, no face
  // The entry shares this mesh, so the added face takes effect at once. It uses vertex 0 twice,
  // which is still enough for a voxel.
  mesh->addFace(0, 1, 0);
  voxel = file.getVoxel(0, &memory);
  ASSERT_TRUE(voxel);
  EXPECT_EQ(memory, voxel->getMemUsage());
  file.clearEntries();
  EXPECT_EQ(file.getNumVoxels(), 0);
  // Element 4 is the y of the second vertex (3 * 1 + 1). Reading it after clearEntries shows that
  // the voxel's data is still there.
  EXPECT_EQ(static_cast<const float *>(voxel->findChannel(0)->data)[4], 5.0f);
  uint64_t freed = 0;
  file.releaseVoxel(voxel, &freed);
  EXPECT_GT(freed, 0u);
  // Releasing null is accepted and does nothing that the test checks.
  file.releaseVoxel(nullptr, &freed);
}
