// What the proxy tests share: meshes made in code, voxels made from them,
// a mesh source that writes them with the SDK's proxy writer, a recording
// raycaster for driving the primitives by hand, and a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geommeshfile/meshproxy.h"
#include "lumo/primitive.h"
#include "sdk/meshfile.h"

namespace ProxyTest {

using namespace LmUtils;

// A triangle mesh with optional per-vertex normals, material ids and one
// uvw per vertex for host map channel 1.
struct TestMesh {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  std::vector<Vector> normals;  // per vertex, indexed by the faces
  std::vector<int> mtlIDs;
  std::vector<Vector> uvw;  // per vertex, indexed by the faces
  int numFaces() const { return int(faces.size() / 3); }
  MeshBox box() const {
    MeshBox b;
    for (const Vector &v : vertices) b.addPoint(v);
    return b;
  }
};

// A sphere with bumps, rings x segments quads cut into triangles, with
// normals, material ids (face % 5) and a (u, v) per vertex.
inline TestMesh bumpySphere(int rings, int segments, float radius = 1.0f) {
  TestMesh m;
  const double pi = 3.14159265358979;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      const double th = pi * r / rings, ph = 2 * pi * s / segments;
      const double bump = 1.0 + 0.05 * std::sin(7 * th) * std::cos(5 * ph);
      const Vector d(float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)), float(std::cos(th)));
      m.vertices.push_back(d * float(radius * bump));
      m.normals.push_back(d);
      m.uvw.push_back(Vector(float(s) / segments, float(r) / rings, 0));
    }
  const int row = segments + 1;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
      if (r > 0) m.faces.insert(m.faces.end(), {a, c, b});
      if (r < rings - 1) m.faces.insert(m.faces.end(), {b, c, d});
    }
  for (int f = 0; f < m.numFaces(); ++f) m.mtlIDs.push_back(f % 5);
  return m;
}

// The faces of `m` whose first corner lies in octant `o` (bit 0: x >= 0,
// bit 1: y >= 0, bit 2: z >= 0), with the whole vertex list: the voxels of a
// proxy made from one mesh.
inline TestMesh octant(const TestMesh &m, int o) {
  TestMesh part = m;
  part.faces.clear();
  part.mtlIDs.clear();
  for (int f = 0; f < m.numFaces(); ++f) {
    const Vector &p = m.vertices[size_t(m.faces[3 * size_t(f)])];
    const int k = (p.x >= 0 ? 1 : 0) | (p.y >= 0 ? 2 : 0) | (p.z >= 0 ? 4 : 0);
    if (k != o) continue;
    part.faces.insert(part.faces.end(), m.faces.begin() + 3 * f, m.faces.begin() + 3 * f + 3);
    part.mtlIDs.push_back(m.mtlIDs[size_t(f)]);
  }
  return part;
}

// One channel of a hand-made voxel.
struct ChannelSpec {
  uint16_t id;
  uint16_t dep;
  uint32_t elementSize;
  uint32_t count;
  std::vector<unsigned char> bytes;
};

template <class T>
ChannelSpec channelOf(uint16_t id, uint16_t dep, uint32_t elementSize, const std::vector<T> &values) {
  ChannelSpec c{id, dep, elementSize, uint32_t(values.size() * sizeof(T) / elementSize), {}};
  c.bytes.resize(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(c.bytes.data(), values.data(), c.bytes.size());
  return c;
}

// The channels the proxy files of this system hold for a mesh: vertices,
// faces, normals with normal faces, face information (0, id << 16, id) and
// host map channel 1.
inline std::vector<ChannelSpec> channelsOf(const TestMesh &m) {
  std::vector<ChannelSpec> out;
  out.push_back(channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, m.vertices));
  out.push_back(channelOf(MESH_CHANNEL_FACES, 0, 12, m.faces));
  if (!m.normals.empty()) {
    out.push_back(channelOf(MESH_CHANNEL_NORMALS, MESH_CHANNEL_NORMAL_FACES, 12, m.normals));
    out.push_back(channelOf(MESH_CHANNEL_NORMAL_FACES, 0, 12, m.faces));
  }
  if (!m.mtlIDs.empty()) {
    std::vector<int> info;
    for (int id : m.mtlIDs) info.insert(info.end(), {0, id << 16, id});
    out.push_back(channelOf(MESH_CHANNEL_FACE_INFO, kMeshNoDependentChannel, 12, info));
  }
  if (!m.uvw.empty()) {
    const int id = meshMapChannelId(1);
    out.push_back(channelOf(uint16_t(id), uint16_t(id + 1000), 12, m.uvw));
    out.push_back(channelOf(uint16_t(id + 1000), 0, 12, m.faces));
  }
  return out;
}

// A new voxel holding copies of the channels (freed with freeData).
inline void fillVoxel(MeshVoxel &v, const std::vector<ChannelSpec> &specs) {
  v.init();
  v.numChannels = int(specs.size());
  v.channels = static_cast<MeshChannel *>(std::calloc(specs.size() ? specs.size() : 1, sizeof(MeshChannel)));
  for (size_t i = 0; i < specs.size(); ++i) {
    const ChannelSpec &s = specs[i];
    MeshChannel &c = v.channels[i];
    c.init(s.elementSize, s.count, s.id, s.dep, 0, 1);
    if (!s.bytes.empty()) std::memcpy(c.data, s.bytes.data(), s.bytes.size());
  }
}

// A voxel that frees itself.
struct OwnedVoxel {
  MeshVoxel v;
  explicit OwnedVoxel(const std::vector<ChannelSpec> &specs) { fillVoxel(v, specs); }
  ~OwnedVoxel() { v.freeData(); }
  OwnedVoxel(const OwnedVoxel &) = delete;
  OwnedVoxel &operator=(const OwnedVoxel &) = delete;
};

// A mesh source for the SDK's writer: voxel i is made from entry i.
class SpecSource : public MeshInterface {
 public:
  struct Entry {
    std::vector<ChannelSpec> channels;
    MeshBox box;
    uint32_t flags = MESH_VOXEL_GEOMETRY;
  };
  std::vector<Entry> entries;

  void add(const TestMesh &m, uint32_t flags = MESH_VOXEL_GEOMETRY) { entries.push_back({channelsOf(m), m.box(), flags}); }

  int getNumFrames() override { return 1; }
  void setCurrentFrame(float) override {}
  int getNumVoxels() override { return int(entries.size()); }
  MeshBox getVoxelBBox(int i) override { return entries[size_t(i)].box; }
  uint32_t getVoxelFlags(int i) override { return entries[size_t(i)].flags; }
  MeshVoxel *getVoxel(int i, uint64_t *mem = nullptr) override {
    if (mem) *mem = 0;
    auto *v = new MeshVoxel();
    fillVoxel(*v, entries[size_t(i)].channels);
    v->index = i;
    return v;
  }
  void releaseVoxel(MeshVoxel *v, uint64_t *freed = nullptr) override {
    if (freed) *freed = 0;
    if (!v) return;
    v->freeData();
    delete v;
  }
  ~SpecSource() = default;
};

// A raycaster that records what the primitives insert and remove and hands
// out ids from 1. Not thread safe: one per thread.
class RecordingRaycaster : public DynamicRaycaster<StaticBox> {
 public:
  void primitiveCollapsing(int, DynamicPrimitive<StaticBox> *) override {}
  void insertPrimitive(int, DynamicPrimitive<StaticBox> *prim, GeometryGenerator *owner, int id) override {
    if (owner) prim->owner = owner;
    prim->id = id;
    live[prim] = id;
    ++inserts;
  }
  void removePrimitive(int, DynamicPrimitive<StaticBox> *prim) override {
    EXPECT_EQ(live.erase(prim), 1u) << "removed a primitive that was not inserted";
  }
  int reserveIds(int n) override {
    const int first = next;
    next += n;
    return first;
  }
  int newId() override { return next++; }

  std::map<DynamicPrimitive<StaticBox> *, int> live;
  int inserts = 0;
  int next = 1;
};

// A temporary folder removed with the fixture.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/proxytest.XXXXXX";
    const char *d = mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
  }
  ~TempDir() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (dir_ != "/tmp") (void)!std::system(cmd.c_str());
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The closest face of a triangle soup hit by a ray (brute force, the
// proxy's own face test): -1 for a miss.
inline int bruteForceHit(const std::vector<Vector> &v, const std::vector<int> &f, const double o[3], const double d[3],
                         double tMax, double *tOut) {
  int best = -1;
  double bt = tMax;
  for (size_t i = 0; i + 2 < f.size(); i += 3) {
    const Vector &a = v[size_t(f[i])], &b = v[size_t(f[i + 1])], &c = v[size_t(f[i + 2])];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e2[2] * e1[0], e1[0] * e2[1] - e2[0] * e1[1]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len >= 9.999999960041972e-13)) continue;
    const double w[3] = {a.x - o[0], a.y - o[1], a.z - o[2]};
    const double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    const double num = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
    if ((num - bt * den) * (num - 0.0 * den) >= 0) continue;
    const double r = 1.0 / den;
    const double q[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - d[2] * w[0], w[0] * d[1] - d[0] * w[1]};
    const double u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * r;
    if (u < 0 || u > 1) continue;
    const double vv = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) * r;
    if (vv < 0 || u + vv > 1) continue;
    bt = num * r;
    best = int(i / 3);
  }
  if (tOut) *tOut = bt;
  return best;
}

}  // namespace ProxyTest
