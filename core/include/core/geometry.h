// The geometry family of the scene model: one object per renderer geometry
// plug-in ("GeomStaticMesh", "GeomStaticSmoothedMesh", "GeomDisplacedMesh",
// "GeomInfinitePlane", "GeomMeshFile"), made by kind id (createGeometry) and
// held by shared pointer. A scene names its geometries; nodes (core/node.h)
// place them by name, and the smoothed and displaced meshes modify the
// geometry whose name their `reference` holds.
//
// Stored forms: a derived class writes its own version word, then the payload
// of its base (which starts with the base's version word), then its own
// fields. No kind id is part of a payload; containers write the kind before
// each payload and read with createGeometry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

class BaseTexture;
class LumoMeshData;

// Kind ids. Kind 5 (a bare reference) is a base of kinds 1 and 2 that
// createGeometry does not make.
namespace GeometryKind {
constexpr int StaticMesh = 0;
constexpr int SmoothedMesh = 1;
constexpr int DisplacedMesh = 2;
constexpr int InfinitePlane = 3;
constexpr int MeshFile = 4;
constexpr int Reference = 5;
}  // namespace GeometryKind

class BaseGeometry : public OrvaneSerializable {
 public:
  virtual int getKind() const = 0;
  // A new object of the same kind made by the copy constructor (the displaced
  // mesh also clones its texture).
  virtual std::shared_ptr<BaseGeometry> clone() const = 0;
  virtual void resetDefaults() = 0;

  std::wstring name;  // the geometry's name in the scene

 protected:
  // The base part: version 1.0, then the name. Reading does not reset.
  void writeBasePart(QuickArchive &archive) const;
  bool readBasePart(QuickArchive &archive);
};

// A new geometry of the kind with its defaults for kinds 0 to 4; an empty
// pointer for any other value, kind 5 included.
std::shared_ptr<BaseGeometry> createGeometry(int kind);

// A geometry that modifies another one, named by `reference`. Stored form 1.0:
// base part; reference. Reading does not reset.
class GeomReference : public BaseGeometry {
 public:
  static constexpr int kKind = GeometryKind::Reference;
  GeomReference() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseGeometry> clone() const override;
  void resetDefaults() override;

  std::wstring reference;  // name of the geometry that this one modifies
};

// A triangle mesh held as mesh export data (kind 0). Stored form 1.0: base
// part; presence byte; the mesh data's payload when present. Copies share the
// mesh data.
class GeomStaticMesh : public BaseGeometry {
 public:
  static constexpr int kKind = GeometryKind::StaticMesh;
  GeomStaticMesh() = default;
  bool Serialize(QuickArchive &archive) const override;
  // Refuses a version other than 1.0 before it resets.
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  // Shares the mesh data with the source.
  std::shared_ptr<BaseGeometry> clone() const override;
  // Empty name, mesh data released.
  void resetDefaults() override;

  std::shared_ptr<LumoMeshData> mesh;
};

// The referenced mesh, smoothed (kind 1). Stored form 1.0: the reference's payload.
class GeomSmoothedMesh : public GeomReference {
 public:
  static constexpr int kKind = GeometryKind::SmoothedMesh;
  GeomSmoothedMesh() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseGeometry> clone() const override;
  void resetDefaults() override;
};

// The referenced mesh, displaced by a texture (kind 2). Stored form 2.0: the
// reference's payload; amount; presence byte, then texture kind and payload;
// shift; edgeLength; maxSubdivs; keepContinuity; viewDependent; useGlobals.
// Version 1.0 (up to the texture) is read too. Copies share the texture;
// clone() clones it.
class GeomDisplacedMesh : public GeomReference {
 public:
  static constexpr int kKind = GeometryKind::DisplacedMesh;
  GeomDisplacedMesh() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseGeometry> clone() const override;
  void resetDefaults() override;

  std::shared_ptr<BaseTexture> displacementTex;  // displacement_tex_color
  float amount = 1.0f;                           // displacement_amount
  float shift = 0.0f;
  float edgeLength = 4.0f;
  int32_t maxSubdivs = 256;
  int32_t keepContinuity = 1;  // keep_continuity
  int32_t viewDependent = 1;
  int32_t useGlobals = 1;  // use_globals
};

// An infinite plane (kind 3). Stored form 1.0: base part; origin; normal.
class GeomInfinitePlane : public BaseGeometry {
 public:
  static constexpr int kKind = GeometryKind::InfinitePlane;
  GeomInfinitePlane() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseGeometry> clone() const override;
  void resetDefaults() override;

  LmUtils::Vector origin{0.0f, 0.0f, 0.0f};  // origin
  LmUtils::Vector normal{0.0f, 0.0f, 1.0f};  // normal
};

// A mesh proxy file (kind 4). Stored form 1.0: base part; file.
class GeomMeshFile : public BaseGeometry {
 public:
  static constexpr int kKind = GeometryKind::MeshFile;
  GeomMeshFile() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseGeometry> clone() const override;
  void resetDefaults() override;

  std::wstring file;  // file: path of the mesh proxy file
};

}  // namespace TavLumoCore
