// Shared helpers of the mesh proxy tests: an in-memory voxel source, a
// temporary folder and byte-level file access.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/meshfile.h"

namespace meshtest {

using LmUtils::MeshBox;
using LmUtils::MeshChannel;
using LmUtils::MeshVoxel;

// The size of bytes must be a whole multiple of elementSize: count() rounds down, while makeVoxel
// copies every byte into storage it asked for by count().
struct ChannelDef {
  uint16_t id = 0;
  uint16_t dep = 0;
  uint32_t elementSize = 0;
  uint32_t flags = 0;
  std::vector<unsigned char> bytes;  // elementSize x count bytes
  // An elementSize of zero gives 0 instead of a division by zero; 48 bytes at 12 per element give
  // 4.
  uint32_t count() const { return elementSize ? uint32_t(bytes.size() / elementSize) : 0; }
};

// Copies the values' memory as it stands, so T must be trivially copyable and the bytes follow the
// host's byte order.
template <class T>
std::vector<unsigned char> bytesOf(const std::vector<T> &values) {
  std::vector<unsigned char> b(values.size() * sizeof(T));
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

inline ChannelDef floatChannel(uint16_t id, uint16_t dep, const std::vector<float> &xyz,
                                uint32_t flags = LmUtils::MESH_CHANNEL_TYPE_VERTICES) {
  return {id, dep, 12, flags, bytesOf(xyz)};
}
// One element is three 32-bit indexes: the six in {0, 1, 2, 0, 2, 3} make 24 bytes and a count of
// 2.
inline ChannelDef indexChannel(uint16_t id, uint16_t dep, const std::vector<uint32_t> &idx,
                                uint32_t flags = LmUtils::MESH_CHANNEL_TYPE_FACES) {
  return {id, dep, 12, flags, bytesOf(idx)};
}
inline ChannelDef textChannel(uint16_t id, const std::string &text) {
  std::vector<unsigned char> b(text.begin(), text.end());
  // The terminating zero is part of the channel, so "ab" becomes three one-byte elements and an
  // empty name still has one.
  b.push_back(0);
  return {id, LmUtils::kMeshNoDependentChannel, 1, LmUtils::MESH_CHANNEL_TYPE_RAW, b};
}

struct VoxelDef {
  std::vector<ChannelDef> channels;
  MeshBox box;
  uint32_t flags = LmUtils::MESH_VOXEL_GEOMETRY;
};

// A typical geometry voxel: a quad of two triangles with normals, face info,
// one map channel and a name.
inline VoxelDef quadVoxel(float x0, const std::string &name) {
  VoxelDef v;
  std::vector<float> verts = {x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0};
  v.channels.push_back(floatChannel(LmUtils::MESH_CHANNEL_VERTICES, LmUtils::MESH_CHANNEL_FACES, verts));
  v.channels.push_back(indexChannel(LmUtils::MESH_CHANNEL_FACES, LmUtils::MESH_CHANNEL_VERTICES, {0, 1, 2, 0, 2, 3}));
  // One normal serves the whole quad: the normal faces below point all six corners at index 0.
  v.channels.push_back(floatChannel(LmUtils::MESH_CHANNEL_NORMALS, LmUtils::MESH_CHANNEL_NORMAL_FACES, {0, 0, 1}));
  v.channels.push_back(
      indexChannel(LmUtils::MESH_CHANNEL_NORMAL_FACES, LmUtils::MESH_CHANNEL_VERTICES, {0, 0, 0, 0, 0, 0}));
  // One record of three words per triangle, so this count of 2 matches the faces channel; the
  // flags argument replaces the default face type.
  v.channels.push_back(indexChannel(LmUtils::MESH_CHANNEL_FACE_INFO, LmUtils::MESH_CHANNEL_FACES,
                                    {0, 3u << 16, 3, 0, 3u << 16, 3}, LmUtils::MESH_CHANNEL_TYPE_FACE_DATA));
  v.channels.push_back(floatChannel(LmUtils::MESH_CHANNEL_MAP_VERTICES, LmUtils::MESH_CHANNEL_MAP_FACES,
                                    {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  v.channels.push_back(indexChannel(LmUtils::MESH_CHANNEL_MAP_FACES, LmUtils::MESH_CHANNEL_VERTICES, {0, 1, 2, 0, 2, 3}));
  v.channels.push_back(textChannel(LmUtils::MESH_CHANNEL_NAME, name));
  // The box is not derived from verts; change both together. It has no thickness in z because the
  // quad lies in the plane z = 0.
  v.box = MeshBox({x0, 0, 0}, {x0 + 1, 1, 0});
  return v;
}

// An in-memory source: hands out fresh malloc'd voxels and counts them.
class TestSource : public LmUtils::MeshInterface {
 public:
  std::vector<VoxelDef> voxels;
  // Goes up in getVoxel and down in releaseVoxel, so 0 after a run means each voxel handed out
  // came back.
  int outstanding = 0;
  int failIndex = -1;  // getVoxel gives null for this index

  int getNumFrames() override { return 1; }
  void setCurrentFrame(float) override {}
  int getNumVoxels() override { return int(voxels.size()); }
  MeshBox getVoxelBBox(int i) override { return voxels[size_t(i)].box; }
  uint32_t getVoxelFlags(int i) override { return voxels[size_t(i)].flags; }
  MeshVoxel *getVoxel(int i, uint64_t *mem) override {
    // A failure leaves mem unwritten and outstanding unchanged, so the caller has nothing to
    // release.
    if (i == failIndex) return nullptr;
    MeshVoxel *v = makeVoxel(voxels[size_t(i)]);
    v->index = i;
    if (mem) *mem = v->getMemUsage();
    ++outstanding;
    return v;
  }
  void releaseVoxel(MeshVoxel *v, uint64_t *mem) override {
    if (mem) *mem = v->getMemUsage();
    v->freeData();
    delete v;
    --outstanding;
  }

  static MeshVoxel *makeVoxel(const VoxelDef &def) {
    auto *v = new MeshVoxel;
    v->init();
    v->numChannels = int(def.channels.size());
    // The extra entry keeps the request above zero bytes for a voxel with no channels, where
    // calloc might otherwise return null.
    v->channels = static_cast<MeshChannel *>(std::calloc(def.channels.size() + 1, sizeof(MeshChannel)));
    for (size_t c = 0; c < def.channels.size(); ++c) {
      const ChannelDef &cs = def.channels[c];
      v->channels[c].init(cs.elementSize, cs.count(), cs.id, cs.dep, cs.flags, 1);
      if (!cs.bytes.empty()) std::memcpy(v->channels[c].data, cs.bytes.data(), cs.bytes.size());
    }
    return v;
  }
};

inline std::vector<unsigned char> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}
// Puts the value together low byte first whatever the host's order; at + 3 must be inside b.
inline uint32_t u32At(const std::vector<unsigned char> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint64_t u64At(const std::vector<unsigned char> &b, size_t at) {
  return uint64_t(u32At(b, at)) | uint64_t(u32At(b, at + 4)) << 32;
}
inline void putU32(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putU64(std::vector<unsigned char> &b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Stores the bit pattern rather than a converted number: 1.0f is 0x3F800000 and appends 00 00 80
// 3F.
inline void putF32(std::vector<unsigned char> &b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, v);
}
inline void setU32(std::vector<unsigned char> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/lmmesh_XXXXXX";
    char *d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace meshtest
