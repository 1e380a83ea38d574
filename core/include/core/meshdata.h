// LumoMeshData: the in-memory triangle mesh that carries a host mesh into the
// renderer and into mesh proxy files. Its lists are parameter holders named
// as the static-mesh renderer plug-in expects them, so the same objects serve
// as that plug-in's parameters, are stored with the static-mesh geometry
// (core/geometry.h) and are read when the mesh is written to a proxy file
// (core/meshexport.h).
#pragma once
#include <memory>
#include <string>

#include "core/geommapchannel.h"
#include "core/paramlist.h"
#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Stored form 1.0: for vertices, normals, faces, face_normals, face_mtlIDs
// and map_channels, in this order, a presence byte and, when 1, the list's
// own stored form (no kind id). The name is not stored.
//
// The six list pointers point into holders that the mesh's tracker owns; a
// holder replaced by a newer one stays owned until clearParams, a later
// Deserialize or the mesh's destruction. Always held by shared pointer.
class LumoMeshData : public OrvaneSerializable {
 public:
  // Parameter names of the six lists.
  static constexpr const char *kVertices = "vertices";
  static constexpr const char *kNormals = "normals";
  static constexpr const char *kFaces = "faces";
  static constexpr const char *kFaceNormals = "face_normals";
  static constexpr const char *kFaceMtlIDs = "face_mtlIDs";
  static constexpr const char *kMapChannels = "map_channels";

  LumoMeshData() = default;
  ~LumoMeshData() override = default;
  LumoMeshData(const LumoMeshData &) = delete;
  LumoMeshData &operator=(const LumoMeshData &) = delete;

  bool Serialize(QuickArchive &archive) const override;
  // False unless the version is 1.0. Then every list is dropped and each
  // stored one created and read; false when one fails (the lists read until
  // then stay).
  bool Deserialize(QuickArchive &archive) override;
  // A new mesh with copies of every list the source has (normals always,
  // empty when the source has none) and a clone of each map channel. The name
  // is not copied.
  virtual std::shared_ptr<LumoMeshData> clone() const;
  // Append one element to their list; nothing when the list is absent.
  virtual void addVertex(const LmUtils::Vector &point);
  virtual void addNormal(const LmUtils::Vector &normal);
  virtual void addFaceNormal(int a, int b, int c);
  virtual void addFace(int a, int b, int c);
  virtual void addFaceMtlID(int id);

  // Creates "vertices" and "faces", then "map_channels", "face_normals",
  // "face_mtlIDs" and "normals" each when its flag is set; each new list
  // replaces the one its pointer held.
  void createParams(bool mapChannels, bool faceNormals, bool mtlIDs, bool normals);
  // Drops every list (every pointer becomes null).
  void clearParams();

  // Number of vertices, and of faces (the face list's length divided by 3);
  // 0 without the list.
  int getNumVertices() const { return vertices ? vertices->count() : 0; }
  int getNumFaces() const { return faces ? faces->count() / 3 : 0; }

  DefSerialVectorListParam *vertices = nullptr;   // 3-float points
  DefSerialVectorListParam *normals = nullptr;    // one normal per vertex
  DefSerialIntListParam *face_normals = nullptr;  // three normal indices per face
  DefSerialIntListParam *faces = nullptr;         // three vertex indices per face
  DefSerialIntListParam *face_mtlIDs = nullptr;   // one material id per face
  DefGeomMapChannel *map_channels = nullptr;      // texture-mapping channels
  std::string name;                               // written to proxy files only
  LumoPluginParamTracker tracker;                 // owns every list above
};

}  // namespace TavLumoCore
