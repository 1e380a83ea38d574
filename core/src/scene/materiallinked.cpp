/*
 * Handles materials that point at or wrap another one. An instance stores nothing about its
 * target, a linked material stores its inner material together with an identity record, and a
 * reference stores an id plus a snapshot of the scene material found under it. References consult
 * the scene material table when written and compared, but not when read, so their results depend
 * on what the table holds at that moment.
 */
#include "core/materiallinked.h"

#include "core/scenematerials.h"
#include "materialfields.h"

namespace TavLumoCore {

using matfields::Duplicate;
using matfields::duplicateMaterial;
using matfields::NestedLinks;
using matfields::readKnownVersion;
using matfields::Walk;
using matfields::WalkGuard;

// ---- Instance ----

bool MaterialInstance::Serialize(QuickArchive &archive) const {
  // instancedMaterial is not part of the stored form, and Deserialize leaves that member as it
  // was.
  writeVersion(archive, 1);
  writeBasePart(archive);
  return true;
}

bool MaterialInstance::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readBasePart(archive);
}

void MaterialInstance::resetDefaults() {
  resetBasePart();
  instancedMaterial.reset();
}

// Makes no unique name, unlike the clones built by duplicateMaterial.
std::shared_ptr<BaseMaterial> MaterialInstance::clone() const { return std::make_shared<MaterialInstance>(*this); }

std::shared_ptr<BaseMaterial> MaterialInstance::copy() const { return std::make_shared<MaterialInstance>(*this); }

// An instance equals nothing, itself included, so a MaterialLinked wrapping one never compares
// equal either.
bool MaterialInstance::isEqual(const std::shared_ptr<BaseMaterial> &) const { return false; }

// ---- Linked: identity record ----

MaterialLinked::IdData &MaterialLinked::IdData::operator=(const IdData &other) {
  // The kind is set first because the tests below choose the payload by it. The other payload
  // keeps its old value: assigning number 7 over text "a" leaves "a" stored, but getText then
  // returns an empty string.
  kind = other.kind;
  if (kind == 0 || kind == 1) text = other.text;
  if (kind == 2) number = other.number;
  return *this;
}

bool MaterialLinked::IdData::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeInt(kind);
  if (kind == 0 || kind == 1) {
    archive.writeWString(text);
    return true;
  }
  if (kind == 2) {
    archive.writeInt(number);
    return true;
  }
  // The version and kind are already in the archive here, so a failure leaves a partial record.
  return false;
}

bool MaterialLinked::IdData::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  // Read into a local so that a kind outside 0 to 2 leaves the record unchanged.
  int32_t storedKind = 0;
  if (!archive.readInt(storedKind) || storedKind < 0 || storedKind > 2) return false;
  kind = storedKind;
  if (kind == 2) return archive.readInt(number);
  return archive.readWString(text);
}

std::wstring MaterialLinked::IdData::getText() const { return kind == 0 || kind == 1 ? text : std::wstring(); }

// A number record may itself hold -1, so that result alone does not prove a text kind.
int32_t MaterialLinked::IdData::getNumber() const { return kind == 2 ? number : -1; }

// The reset state is a number record, so getNumber gives 0 afterwards, not -1.
void MaterialLinked::IdData::reset() {
  kind = 2;
  number = 0;
  text.clear();
}

bool MaterialLinked::IdData::operator==(const IdData &other) const {
  if (kind != other.kind) return false;
  if (kind == 2) return number == other.number;
  // Case is ignored, but kinds 0 and 1 with the same text already differ by the kind test.
  if (kind == 0 || kind == 1) return equalsNoCase(text, other.text);
  return true;
}

// ---- Linked ----

bool MaterialLinked::Serialize(QuickArchive &archive) const {
  // The inner material has no presence byte, so an empty one must be refused before anything is
  // written.
  if (!innerMaterial) return false;
  WalkGuard guard(Walk::Write, this);
  if (!guard.entered()) return false;
  writeVersion(archive, 1);
  if (!idData.Serialize(archive)) return false;
  if (!matfields::writeMaterial(archive, *innerMaterial)) return false;
  writeBasePart(archive);
  return true;
}

bool MaterialLinked::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  if (!idData.Deserialize(archive)) return false;
  if (!matfields::readMaterial(archive, innerMaterial)) return false;
  return readBasePart(archive);
}

// Does not touch the base part; Deserialize replaces that only in its last step, so an earlier
// failure keeps the old name.
void MaterialLinked::resetDefaults() {
  idData.reset();
  innerMaterial.reset();
}

constexpr NestedLinks<MaterialLinked, 1, 0> kLinkedLinks{{&MaterialLinked::innerMaterial}, {}};

std::shared_ptr<BaseMaterial> MaterialLinked::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kLinkedLinks);
}

std::shared_ptr<BaseMaterial> MaterialLinked::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kLinkedLinks);
}

bool MaterialLinked::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  if (!other || other->getKind() != kKind) return false;
  const auto *that = dynamic_cast<const MaterialLinked *>(other.get());
  if (!that) return false;
  WalkGuard guard(Walk::Compare, this, that);
  if (guard.cycle()) return true;
  if (!guard.entered()) return false;
  return matfields::materialEqual(innerMaterial, that->innerMaterial) && idData == that->idData;
}

// ---- Reference ----

bool MaterialReference::Serialize(QuickArchive &archive) const {
  WalkGuard guard(Walk::Write, this);
  if (!guard.entered()) return false;
  writeVersion(archive, 2);
  writeBasePart(archive);
  archive.writeWString(referenceId);
  // The table is asked on each write, so the snapshot follows the scene and not an older
  // cachedMaterial. Clearing the cache before the checks keeps a failed write from leaving an
  // outdated one.
  std::shared_ptr<BaseMaterial> found = SceneMaterials::instance()->findById(referenceId);
  cachedMaterial.reset();
  // A scene material that is being written already holds this reference:
  // the material would contain itself.
  if (found && WalkGuard::onPath(Walk::Write, found.get())) return false;
  writePresence(archive, found != nullptr);
  // An id without a scene material is still a successful write, stored as an absent snapshot.
  if (!found) return true;
  if (!matfields::writeMaterial(archive, *found)) return false;
  cachedMaterial = std::move(found);
  return true;
}

bool MaterialReference::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  if (!readBasePart(archive) || !archive.readWString(referenceId)) return false;
  // Version 1 ends after the id and leaves cachedMaterial as it was.
  if (major == 1) return true;
  bool present = false;
  if (!readPresence(archive, present)) return false;
  if (!present) {
    cachedMaterial.reset();
    return true;
  }
  return matfields::readMaterial(archive, cachedMaterial);
}

void MaterialReference::resetDefaults() {
  resetBasePart();
  referenceId.clear();
  cachedMaterial.reset();
}

std::shared_ptr<BaseMaterial> MaterialReference::clone() const { return std::make_shared<MaterialReference>(*this); }

std::shared_ptr<BaseMaterial> MaterialReference::copy() const { return std::make_shared<MaterialReference>(*this); }

bool MaterialReference::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  if (!other || other->getKind() != kKind) return false;
  const auto *that = dynamic_cast<const MaterialReference *>(other.get());
  if (!that || !equalsNoCase(referenceId, that->referenceId)) return false;
  WalkGuard guard(Walk::Compare, this, that);
  if (guard.cycle()) return true;
  if (!guard.entered()) return false;
  const auto table = SceneMaterials::instance();
  const std::shared_ptr<BaseMaterial> mine = table->findById(referenceId);
  const std::shared_ptr<BaseMaterial> theirs = table->findById(that->referenceId);
  // Two references that both find nothing are equal once their ids match; one hit and one miss are
  // not.
  if (!mine || !theirs) return !mine && !theirs;
  // Asked from both sides because isEqual need not be symmetric. The work doubles with each nested
  // reference: three in a chain can mean 8 comparisons of the final material.
  return mine->isEqual(theirs) && theirs->isEqual(mine);
}

}  // namespace TavLumoCore
