// Materials of the scene model: how a surface is shaded. Every material is
// one of fifteen kinds derived from BaseMaterial; this header holds the base,
// the kind ids, the factory and the two kinds built from BRDF layers. The
// other kinds are in core/materialcomposite.h (multi, bump, two-sided,
// angle blend, displaced), core/materiallinked.h (instance, linked,
// reference) and core/materialwrappers.h (environment override, object
// exclusion, alpha contribution, toon); core/materialtree.h walks trees of
// materials.
//
// Family rules:
// - Materials are created by createMaterial or a kind's constructor and held
//   by shared pointer, as are the materials, BRDF layers and textures nested
//   in them.
// - A new material takes a unique default name from the scene material table
//   (makeUniqueName of "DefaultMaterial") and an empty id. The copy
//   constructor of the base copies the name only, so a copy starts without
//   an id; a kind's copy constructor copies every value and shares the
//   nested objects.
// - clone() is a deep copy under a new unique name; copy() a deep copy that
//   keeps the name; both have an empty id. Which nested objects each kind
//   replaces (and which it keeps shared) is told beside the kind.
// - isEqual() is false for an empty pointer or another kind; nested objects
//   are equal when both are empty or this side's isEqual the other's; values
//   compare exactly. Names and ids are never compared.
// - A payload starts with its version word; the base part (version 2.0:
//   name, id) stands where each kind's stored form puts it.
// - Graphs that contain themselves (a material that holds itself directly or
//   through references) are refused: writing one fails, comparing one treats
//   a pair met again as equal, copying one shares the object met again, and
//   the tree queries do not step into a material they are already inside.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/serializable.h"
#include "core/texture.h"

namespace TavLumoCore {

// Kind ids: the value of getKind, the factory's argument and the number
// stored before every nested material.
namespace MaterialKind {
constexpr int SingleBRDF = 0;
constexpr int LayeredBRDF = 1;
constexpr int Multi = 2;
constexpr int Bump = 3;
constexpr int Instance = 4;
constexpr int TwoSided = 5;
constexpr int Linked = 6;
constexpr int Qel2Sided = 7;
constexpr int OverrideEnvironment = 8;
constexpr int Displaced = 9;
constexpr int ObjectExclusion = 10;
constexpr int AlphaContribution = 11;
constexpr int AngleBlend = 12;
constexpr int Reference = 13;
constexpr int Toon = 14;
constexpr int Count = 15;
}  // namespace MaterialKind

// The default name that new materials derive their names from.
constexpr const wchar_t *kDefaultMaterialBaseName = L"DefaultMaterial";

class BaseMaterial : public OrvaneSerializable {
 public:
  // Takes a unique default name from the scene material table; id empty.
  BaseMaterial();
  // Copies the name only: a copy starts with an empty id.
  BaseMaterial(const BaseMaterial &other) : OrvaneSerializable(other), name(other.name) {}
  // Assigning the base part copies the name only; the id stays.
  BaseMaterial &operator=(const BaseMaterial &other) {
    name = other.name;
    return *this;
  }
  ~BaseMaterial() override = default;

  virtual int getKind() const = 0;
  virtual void resetDefaults() = 0;
  // A deep copy with a new unique name and an empty id.
  virtual std::shared_ptr<BaseMaterial> clone() const = 0;
  // A deep copy that keeps the name; empty id.
  virtual std::shared_ptr<BaseMaterial> copy() const = 0;
  virtual bool isEqual(const std::shared_ptr<BaseMaterial> &other) const = 0;

  // The base part: version 2.0, name, id. Always succeeds.
  void writeBasePart(QuickArchive &archive) const;
  // Versions 1 (name) and 2 (name, id). An empty stored name becomes
  // makeUniqueName of "DefaultMaterial".
  bool readBasePart(QuickArchive &archive);
  // The name becomes makeUniqueName of "DefaultMaterial" and the id empty.
  void resetBasePart();

  std::wstring name;  // the scene material table keys materials by it
  std::wstring id;    // GUID text; empty until the table gives one

 protected:
  // For building default objects inside resetDefaults: no name is taken.
  struct Unnamed {};
  explicit BaseMaterial(Unnamed) {}
};

using MaterialPtr = std::shared_ptr<BaseMaterial>;
using MaterialList = std::vector<MaterialPtr>;

// A new default material of the kind for 0 to 14; an empty pointer for any
// other value.
std::shared_ptr<BaseMaterial> createMaterial(int kind);

// The editor's group of a layer kind: 1 (glass) gives 3, 2 (diffuse) 2,
// 4, 8 and 16 (Blinn, Phong, mirror) 1, 32 (light) 0, anything else -1.
int brdfLayerMarkerIndex(int kindBit);
// 0 "Emissive", 1 "Reflection", 2 "Diffuse", 3 "Refraction", else empty.
std::wstring brdfLayerMarkerName(int index);

// Kind 0 (no renderer material is made from it): one BRDF. Stored form 2.0:
// reserved1, reserved2, BRDF kind bit, BRDF payload, base part; 1.0 is read
// too. Reading does not reset. resetDefaults resets the base part and the
// two reserved values and keeps the BRDF; clone and copy share the BRDF.
class MaterialSingleBRDF : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::SingleBRDF;
  MaterialSingleBRDF() = default;
  MaterialSingleBRDF(const MaterialSingleBRDF &) = default;
  MaterialSingleBRDF &operator=(const MaterialSingleBRDF &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<Base_BRDF> brdf;  // required for writing
  int32_t reserved1 = 0;            // stored, copied and compared only
  int32_t reserved2 = 0;            // stored, copied and compared only
};

// Kind 1 (MtlLayeredBRDF): BRDF layers. Stored form 4.0: layer count, each
// layer (kind bit, payload), doubleSided, volumeFog, traceReflections,
// traceRefractions, base part, disableVolumeFog; 1.0 to 3.0 are read too.
// Reading resets first (the base part included). clone and copy replace every
// layer by its clone.
class MaterialLayeredBRDF : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::LayeredBRDF;
  MaterialLayeredBRDF() = default;
  MaterialLayeredBRDF(const MaterialLayeredBRDF &) = default;
  MaterialLayeredBRDF &operator=(const MaterialLayeredBRDF &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  // The layers whose getKind equals the bit, in layer order (shared).
  std::vector<std::shared_ptr<Base_BRDF>> getLayersOfKind(int kindBit) const;

  std::vector<std::shared_ptr<Base_BRDF>> layers;  // in stored order
  int32_t doubleSided = 1;                         // double_sided
  int32_t volumeFog = 0;                           // fog volumes for glass layers (with disableVolumeFog 0)
  int32_t traceReflections = 1;                    // Blinn, Phong and mirror layers are passed on
  int32_t traceRefractions = 1;                    // glass layers are passed on as such
  int32_t disableVolumeFog = 0;                    // the editor's "Disable Volume Fog"

 private:
  explicit MaterialLayeredBRDF(Unnamed u) : BaseMaterial(u) {}
};

}  // namespace TavLumoCore
