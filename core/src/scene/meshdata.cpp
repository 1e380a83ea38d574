/*
 * Stores, loads, clones and fills the geometry lists of a mesh. The members are plain pointers to
 * lists that the tracker holds, so pointers and tracker have to be cleared together. A null
 * pointer means the mesh lacks that list: it is stored as a presence byte alone, and the add
 * methods ignore it. Call createParams or load a mesh before adding elements.
 */
#include "core/meshdata.h"

#include <cstring>

namespace TavLumoCore {

namespace {

// Copies every element of `from` into `to` (same count).
template <class List>
void copyElements(List &to, const List &from) {
  // The count is set before the target's elements are fetched, since resizing may move them. An
  // empty list skips memcpy, whose pointers must be valid even for zero bytes. Ten vectors of 12
  // bytes copy 120 bytes.
  const int n = from.count();
  to.setCount(n, true);
  if (n > 0) std::memcpy(to.getElements(), from.getElements(), sizeof(*from.getElements()) * size_t(n));
}

// An absent list writes only its presence byte and counts as success.
template <class List>
bool writeOptionalList(QuickArchive &archive, const List *list) {
  writePresence(archive, list != nullptr);
  return list ? list->Serialize(archive) : true;
}

// Reads a presence byte and, when set, a new list of that name that the
// tracker takes. False when the byte is missing or the list fails.
template <class List, class Track>
bool readOptionalList(QuickArchive &archive, List *&list, const char *name, Track track) {
  bool present = false;
  if (!readPresence(archive, present)) return false;
  if (!present) return true;
  // The pointer is set before the contents are read, so after a failure the mesh can point to a
  // partly read list, which the tracker still holds.
  list = track(new List(name));
  NestedReadScope level;
  return level.entered() && list->Deserialize(archive);
}

}  // namespace

bool LumoMeshData::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  // The order matches Deserialize, and the first failure stops the chain.
  return writeOptionalList(archive, vertices) && writeOptionalList(archive, normals) &&
         writeOptionalList(archive, faces) && writeOptionalList(archive, face_normals) &&
         writeOptionalList(archive, face_mtlIDs) && writeOptionalList(archive, map_channels);
}

bool LumoMeshData::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  // The version is checked before clearParams, so a refused version leaves the mesh unchanged; a
  // later failure leaves the lists read so far.
  if (!readVersion(archive, major) || major != 1) return false;
  clearParams();
  const auto ints = [this](DefSerialIntListParam *l) { return tracker.trackIntList(l); };
  const auto vectors = [this](DefSerialVectorListParam *l) { return tracker.trackVectorList(l); };
  const auto channels = [this](DefGeomMapChannel *l) { return tracker.trackMapChannels(l); };
  return readOptionalList(archive, vertices, kVertices, vectors) &&
         readOptionalList(archive, normals, kNormals, vectors) && readOptionalList(archive, faces, kFaces, ints) &&
         readOptionalList(archive, face_normals, kFaceNormals, ints) &&
         readOptionalList(archive, face_mtlIDs, kFaceMtlIDs, ints) &&
         readOptionalList(archive, map_channels, kMapChannels, channels);
}

std::shared_ptr<LumoMeshData> LumoMeshData::clone() const {
  auto copy = std::make_shared<LumoMeshData>();
  // Vertices, faces and normals are created in any case, so a source without normals gives a clone
  // with an empty list, not a null one. The other three follow the source, which makes the
  // dereferences below valid.
  copy->createParams(map_channels != nullptr, face_normals != nullptr, face_mtlIDs != nullptr, true);
  if (vertices) copyElements(*copy->vertices, *vertices);
  if (normals) copyElements(*copy->normals, *normals);
  if (faces) copyElements(*copy->faces, *faces);
  if (face_normals) copyElements(*copy->face_normals, *face_normals);
  if (face_mtlIDs) copyElements(*copy->face_mtlIDs, *face_mtlIDs);
  if (map_channels) {
    for (const auto &channel : map_channels->channels) {
      // Channels are cloned, not shared. Null entries are skipped, so later channels move up.
      if (channel) copy->map_channels->addChannel(channel->clone());
    }
  }
  return copy;
}

void LumoMeshData::addVertex(const LmUtils::Vector &point) {
  if (vertices) vertices->addElement(point);
}

void LumoMeshData::addNormal(const LmUtils::Vector &normal) {
  if (normals) normals->addElement(normal);
}

void LumoMeshData::addFaceNormal(int a, int b, int c) {
  if (!face_normals) return;
  face_normals->addElement(a);
  face_normals->addElement(b);
  face_normals->addElement(c);
}

// Three entries per face: face k takes positions 3k to 3k + 2. The indices are not checked against
// the vertices.
void LumoMeshData::addFace(int a, int b, int c) {
  if (!faces) return;
  faces->addElement(a);
  faces->addElement(b);
  faces->addElement(c);
}

void LumoMeshData::addFaceMtlID(int id) {
  if (face_mtlIDs) face_mtlIDs->addElement(id);
}

// Makes new empty lists and points the members at them. A list that is not asked for keeps its
// earlier pointer.
void LumoMeshData::createParams(bool mapChannels, bool faceNormals, bool mtlIDs, bool withNormals) {
  vertices = tracker.trackVectorList(new DefSerialVectorListParam(kVertices));
  faces = tracker.trackIntList(new DefSerialIntListParam(kFaces));
  if (mapChannels) map_channels = tracker.trackMapChannels(new DefGeomMapChannel(kMapChannels));
  if (faceNormals) face_normals = tracker.trackIntList(new DefSerialIntListParam(kFaceNormals));
  if (mtlIDs) face_mtlIDs = tracker.trackIntList(new DefSerialIntListParam(kFaceMtlIDs));
  if (withNormals) normals = tracker.trackVectorList(new DefSerialVectorListParam(kNormals));
}

// The members do not own their lists, so they are nulled along with the tracker and cannot dangle.
void LumoMeshData::clearParams() {
  vertices = normals = nullptr;
  faces = face_normals = face_mtlIDs = nullptr;
  map_channels = nullptr;
  tracker.clear();
}

}  // namespace TavLumoCore
