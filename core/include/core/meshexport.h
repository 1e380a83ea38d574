// LumoMeshFile: turns a list of meshes (core/meshdata.h) into a mesh proxy
// file and reads one back. It is a mesh source for the proxy writer: entry i
// is voxel i of the file, and each voxel's channels are built only when the
// writer asks for that voxel. Saving adds a reduced preview voxel made from
// all entries as the file's last voxel.
//
// Voxel channels (ids of sdk/meshfile.h; V vertices, F faces):
//   0     vertices, V x 3 floats
//   4     normals, V x 3 floats               when the mesh has V normals or more
//   1     faces, F x 3 vertex indices
//   5     normal indices per face, F x 3      with channel 4: the face normals
//                                             when there are 3F of them, else
//                                             the faces' own indices
//   6     per face 0, id << 16, id             when there are F material ids
//   5000  the mesh's name and a zero           when the name is not empty
//   5001  the entry's strings, each zero-ended when the entry has strings
//   999 + n, 1999 + n    texture vertices and F x 3 texture faces of host map
//                        channel n (1 .. 1000; sdk meshMapChannelId) when it has
//                        a tverts list and 3F faces; the first of a number wins
// Lists shorter than these counts are never read past their end: a channel
// that would need more elements than its list has is left out.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/meshdata.h"
#include "sdk/meshfile.h"

namespace TavLumoCore {

class LumoMeshFile : public LmUtils::MeshInterface {
 public:
  struct VoxelEntry {
    std::shared_ptr<LumoMeshData> mesh;  // shared by copies of the entry
    std::string name;
    LmUtils::MeshBox box;
    uint32_t flags = 0;                // MESH_VOXEL_GEOMETRY (1) or MESH_VOXEL_PREVIEW (2)
    std::vector<std::string> strings;  // written to channel 5001
  };

  LumoMeshFile() = default;
  LumoMeshFile(const LumoMeshFile &) = delete;
  LumoMeshFile &operator=(const LumoMeshFile &) = delete;

  // ---- The source side of MeshInterface ----
  int getNumFrames() override { return 1; }
  void setCurrentFrame(float) override {}
  int getNumVoxels() override { return int(entries_.size()); }
  // Entry i's box; from -1e20 to 1e20 on every axis outside the list.
  LmUtils::MeshBox getVoxelBBox(int index) override;
  // Entry i's flags; 0xFFFFFFFF (-1) outside the list.
  uint32_t getVoxelFlags(int index) override;
  // Builds voxel i (voxelFromEntry) and keeps it until releaseVoxel; null
  // outside the list or when no voxel can be built (*memUsage then 0).
  LmUtils::MeshVoxel *getVoxel(int index, uint64_t *memUsage = nullptr) override;
  // Frees a voxel that getVoxel gave; nothing for null or a foreign voxel.
  void releaseVoxel(LmUtils::MeshVoxel *voxel, uint64_t *memFreed = nullptr) override;
  using MeshInterface::saveFile;

  virtual ~LumoMeshFile();
  // Appends a copy of the entry; answers its index.
  virtual int addEntry(const VoxelEntry &entry);
  // Appends a geometry voxel (flags 1) of the mesh; -1 (nothing added) for an
  // empty mesh. Without a box the box is that of the mesh's vertices (the
  // empty box without vertices); the name defaults to empty, the strings to none.
  virtual int addVoxel(const std::shared_ptr<LumoMeshData> &mesh, const std::string *name = nullptr,
                       const std::vector<std::string> *strings = nullptr, const LmUtils::MeshBox *box = nullptr);
  // A copy of entry i, or an empty entry (no mesh, no name, flags 0, no
  // strings) outside the list.
  virtual VoxelEntry getEntry(int index) const;
  // Appends one entry per voxel of the file (the preview voxel too, with
  // flags 2) after the entries already held. False when the file cannot be
  // opened as a mesh proxy file.
  virtual bool loadFile(const std::wstring &path);
  // Writes every entry and then the preview voxel. False with no entries,
  // when the preview cannot be made or the write fails (the target is then
  // left as it was); the preview entry never stays in the list.
  virtual bool saveFile(const std::wstring &path);
  virtual void clearEntries();
  // The voxel of an entry (see the channel table above), or null for an entry
  // without a mesh, vertices or faces, or with a map channel that is missing.
  virtual std::shared_ptr<LmUtils::MeshVoxel> voxelFromEntry(const VoxelEntry &entry) const;
  // The entry of a voxel read from a file: a new mesh from its channels (map
  // channel slot k as host channel k + 1), the name from channel 5000, the strings from channel 5001, the given box and
  // flags. None without usable channels 0 and 1.
  virtual std::optional<VoxelEntry> entryFromVoxel(const LmUtils::MeshVoxel *voxel, const LmUtils::MeshBox &box,
                                                   uint32_t flags) const;
  // Appends a thinned copy of the source's faces to the preview mesh: all
  // faces up to 100, else about x^(2/3) of x faces; nothing for a source
  // with less than 1 % of the preview's faces. Each taken face gets three
  // vertices of its own.
  virtual void appendPreviewMesh(const std::shared_ptr<LumoMeshData> &source,
                                 const std::shared_ptr<LumoMeshData> &preview) const;
  // The preview voxel's entry ("preview_voxel", flags 2, the box of all
  // entries); none without entries.
  virtual std::optional<VoxelEntry> makePreviewEntry();
  // The first entry with the same mesh object, the same name and strings
  // (without case), the same box and flags; -1 when there is none.
  virtual int findEntry(const VoxelEntry &entry) const;

  // The number of preview faces appendPreviewMesh takes from a mesh of
  // `faces` faces.
  static int previewFaceCount(int faces);

 private:
  std::vector<VoxelEntry> entries_;
  std::map<LmUtils::MeshVoxel *, std::shared_ptr<LmUtils::MeshVoxel>> handedOut_;
};

}  // namespace TavLumoCore
