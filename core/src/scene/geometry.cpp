/*
 * Builds geometry objects by kind and reads and writes their stored forms. Each form starts with
 * the class's own version word, followed by a base part or a complete reference form with its own
 * version words, then the class's fields. Reading takes the same steps in the same order, so a
 * change to one side needs the matching change on the other. A read that returns false can leave
 * the object partly filled, so its caller should not go on using it. Copies come from the copy
 * constructor, and the displaced mesh also clones its texture.
 */
#include "core/geometry.h"

#include "core/meshdata.h"
#include "core/texture.h"
#include "geometryfields.h"

namespace TavLumoCore {

using scenefields::In;
using scenefields::Out;

namespace {

// Reads the version word, resets the object, and is true only for the
// version `major`.0 (the classes that reset whatever the version is).
template <class G>
bool resetAndReadVersion(G &geometry, QuickArchive &archive, uint32_t &major) {
  uint32_t minor = 0;
  const bool got = scenefields::readVersionWord(archive, major, minor);
  // The word is already consumed but not yet judged, so a missing or refused version leaves
  // defaults behind instead of the old contents.
  geometry.resetDefaults();
  return got && minor == 0;
}

}  // namespace

std::shared_ptr<BaseGeometry> createGeometry(int kind) {
  switch (kind) {
    case GeometryKind::StaticMesh:
      return std::make_shared<GeomStaticMesh>();
    case GeometryKind::SmoothedMesh:
      return std::make_shared<GeomSmoothedMesh>();
    case GeometryKind::DisplacedMesh:
      return std::make_shared<GeomDisplacedMesh>();
    case GeometryKind::InfinitePlane:
      return std::make_shared<GeomInfinitePlane>();
    case GeometryKind::MeshFile:
      return std::make_shared<GeomMeshFile>();
    default:
      return nullptr;  // the bare reference (kind 5) is never made alone
  }
}

// ---- Base part ----

void BaseGeometry::writeBasePart(QuickArchive &archive) const {
  // The base part has a version word of its own, so it can gain fields without raising the version
  // of the classes that embed it.
  writeVersion(archive, 1);
  archive.writeWString(name);
}

bool BaseGeometry::readBasePart(QuickArchive &archive) {
  uint32_t major = 0;
  return readVersion(archive, major) && major == 1 && archive.readWString(name);
}

// ---- Reference ----

bool GeomReference::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  writeBasePart(archive);
  archive.writeWString(reference);
  return true;
}

bool GeomReference::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  // The && chain follows the stored order and stops at the first failure. Nothing is reset here:
  // the smoothed and displaced meshes reset themselves before they call this.
  return readVersion(archive, major) && major == 1 && readBasePart(archive) && archive.readWString(reference);
}

std::shared_ptr<BaseGeometry> GeomReference::clone() const { return std::make_shared<GeomReference>(*this); }

void GeomReference::resetDefaults() { *this = GeomReference(); }

// ---- Static mesh ----

bool GeomStaticMesh::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  writeBasePart(archive);
  writePresence(archive, mesh != nullptr);
  // A geometry without a mesh is a valid form that ends with the presence flag.
  return mesh ? mesh->Serialize(archive) : true;
}

bool GeomStaticMesh::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  // The version is judged before the reset here, so a refused version leaves the current mesh and
  // name in place, unlike in the classes that use resetAndReadVersion.
  if (!readVersion(archive, major) || major != 1) return false;
  resetDefaults();
  if (!readBasePart(archive)) return false;
  bool present = false;
  if (!readPresence(archive, present)) return false;
  if (!present) return true;
  // The scope lives until the function returns, so it covers the mesh's own read. If it refuses
  // entry, the load fails before a mesh is created.
  NestedReadScope level;
  if (!level.entered()) return false;
  mesh = std::make_shared<LumoMeshData>();
  return mesh->Deserialize(archive);
}

std::shared_ptr<BaseGeometry> GeomStaticMesh::clone() const { return std::make_shared<GeomStaticMesh>(*this); }

void GeomStaticMesh::resetDefaults() { *this = GeomStaticMesh(); }

// ---- Smoothed mesh ----

bool GeomSmoothedMesh::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  // The result has two version words in a row, this class's and then the reference's, and
  // Deserialize consumes both.
  return GeomReference::Serialize(archive);
}

bool GeomSmoothedMesh::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!resetAndReadVersion(*this, archive, major) || major != 1) return false;
  return GeomReference::Deserialize(archive);
}

std::shared_ptr<BaseGeometry> GeomSmoothedMesh::clone() const { return std::make_shared<GeomSmoothedMesh>(*this); }

void GeomSmoothedMesh::resetDefaults() { *this = GeomSmoothedMesh(); }

// ---- Displaced mesh ----

bool GeomDisplacedMesh::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 2);
  // The result needs no test because GeomReference::Serialize has no failing path.
  GeomReference::Serialize(archive);
  archive.writeFloat(amount);
  if (!writeNested(archive, displacementTex)) return false;
  // These six fields exist only from version 2 on, and their order must match the In calls in
  // Deserialize.
  Out out(archive);
  out(shift);
  out(edgeLength);
  out(maxSubdivs);
  out(keepContinuity);
  out(viewDependent);
  out(useGlobals);
  return out.ok();
}

bool GeomDisplacedMesh::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  // Both stored versions are accepted. For version 1, shift and the fields after it keep the
  // defaults that the reset has just set.
  if (!resetAndReadVersion(*this, archive, major) || major < 1 || major > 2) return false;
  if (!GeomReference::Deserialize(archive) || !archive.readFloat(amount)) return false;
  if (!readNested(archive, displacementTex, [](int kind) { return createTexture(kind); })) return false;
  if (major == 1) return true;  // the older form ends with the texture
  // In ignores the remaining fields after its first failure, so one ok() at the end covers the
  // whole list.
  In in(archive);
  in(shift);
  in(edgeLength);
  in(maxSubdivs);
  in(keepContinuity);
  in(viewDependent);
  in(useGlobals);
  return in.ok();
}

std::shared_ptr<BaseGeometry> GeomDisplacedMesh::clone() const {
  auto copy = std::make_shared<GeomDisplacedMesh>(*this);
  // The copy starts out with the same texture pointer. Cloning it keeps later edits to one
  // geometry's texture from showing up in the other.
  if (copy->displacementTex) copy->displacementTex = copy->displacementTex->clone();
  return copy;
}

void GeomDisplacedMesh::resetDefaults() { *this = GeomDisplacedMesh(); }

// ---- Infinite plane ----

bool GeomInfinitePlane::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  writeBasePart(archive);
  // Out also stores a Vector through writeVector, so these bytes agree with the In calls in
  // Deserialize.
  archive.writeVector(origin);
  archive.writeVector(normal);
  return true;
}

bool GeomInfinitePlane::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!resetAndReadVersion(*this, archive, major) || major != 1 || !readBasePart(archive)) return false;
  In in(archive);
  in(origin);
  in(normal);
  return in.ok();
}

std::shared_ptr<BaseGeometry> GeomInfinitePlane::clone() const { return std::make_shared<GeomInfinitePlane>(*this); }

void GeomInfinitePlane::resetDefaults() { *this = GeomInfinitePlane(); }

// ---- Mesh file ----

bool GeomMeshFile::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  writeBasePart(archive);
  archive.writeWString(file);
  return true;
}

bool GeomMeshFile::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!resetAndReadVersion(*this, archive, major) || major != 1 || !readBasePart(archive)) return false;
  return archive.readWString(file);
}

std::shared_ptr<BaseGeometry> GeomMeshFile::clone() const { return std::make_shared<GeomMeshFile>(*this); }

void GeomMeshFile::resetDefaults() { *this = GeomMeshFile(); }

}  // namespace TavLumoCore
