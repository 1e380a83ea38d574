// Materials that stand for other materials: an instance (kept for stored
// documents only), a linked material that wraps an inner material with an
// identity record, and a reference to a scene material by its id. The family
// rules are in core/material.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/material.h"

namespace TavLumoCore {

// Kind 4. Stored form 1.0: base part only. Reading does not reset.
// resetDefaults resets the base part and clears instancedMaterial. clone and
// copy both keep the name and share instancedMaterial; isEqual is always false.
class MaterialInstance : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Instance;
  MaterialInstance() = default;
  MaterialInstance(const MaterialInstance &) = default;
  MaterialInstance &operator=(const MaterialInstance &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> instancedMaterial;  // never stored, never compared
};

// Kind 6. Stored form 1.0: idData payload, innerMaterial (kind id, payload),
// base part. Reading resets first; resetDefaults keeps the base part. clone
// and copy replace the inner material (by its clone or copy) and copy idData.
class MaterialLinked : public BaseMaterial {
 public:
  // The link's identity: a text (kinds 0 and 1) or a number (kind 2).
  // Stored form 1.0: kind, then the text or the number.
  class IdData : public OrvaneSerializable {
   public:
    IdData() = default;
    IdData(const IdData &other) { *this = other; }
    // Copies the kind and the value valid for it.
    IdData &operator=(const IdData &other);
    bool Serialize(QuickArchive &archive) const override;
    bool Deserialize(QuickArchive &archive) override;

    // The text for kinds 0 and 1, else empty.
    std::wstring getText() const;
    // The number for kind 2, else -1.
    int32_t getNumber() const;
    // Kind 2, number 0.
    void reset();
    // Same kind; then the numbers (kind 2) or the texts without case.
    bool operator==(const IdData &other) const;
    bool operator!=(const IdData &other) const { return !(*this == other); }

    int32_t kind = 2;
    std::wstring text;   // valid for kinds 0 and 1
    int32_t number = 0;  // valid for kind 2
  };

  static constexpr int kKind = MaterialKind::Linked;
  MaterialLinked() = default;
  MaterialLinked(const MaterialLinked &) = default;
  MaterialLinked &operator=(const MaterialLinked &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> innerMaterial;  // required for writing
  IdData idData;
};

// Kind 13. Stored form 2.0: base part, referenceId, then the referred scene
// material as it is when written (presence byte, kind id, payload); 1.0
// (without it) is read too. Reading does not reset. resetDefaults resets the
// base part and clears both fields. The copy constructor, clone and copy keep
// the name and referenceId and leave cachedMaterial empty. isEqual compares
// the ids without case and the scene materials they resolve to.
class MaterialReference : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Reference;
  MaterialReference() = default;
  MaterialReference(const MaterialReference &other) : BaseMaterial(other), referenceId(other.referenceId) {}
  MaterialReference &operator=(const MaterialReference &other) {
    BaseMaterial::operator=(other);
    referenceId = other.referenceId;
    cachedMaterial.reset();
    return *this;
  }
  // Writing also sets cachedMaterial to the scene material it wrote (empty
  // when the id is not in the table).
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::wstring referenceId;  // the id of the scene material referred to
  // The referred material as it was last written or read; the render bridge
  // and the editor resolve referenceId in the scene material table instead.
  mutable std::shared_ptr<BaseMaterial> cachedMaterial;
};

}  // namespace TavLumoCore
