/*
 * Stores, reads, duplicates, compares and resets materials that are built from other materials.
 * Except for Multi, which walks its list by hand, a kind hands one field list to writeFields,
 * readFields and equalFields, so moving a line in a list changes the stored form and breaks
 * reading of existing data unless the major version rises too. Nested materials are followed
 * recursively, with walk guards ending graphs that contain themselves. Reads fill the object in
 * place, so a failed Deserialize can leave it partly filled.
 */
#include "core/materialcomposite.h"

#include "materialfields.h"

namespace TavLumoCore {

using matfields::Duplicate;
using matfields::duplicateMaterial;
using matfields::equalFields;
using matfields::NestedLinks;
using matfields::readFields;
using matfields::readKnownVersion;
using matfields::uniqueName;
using matfields::Walk;
using matfields::WalkGuard;
using matfields::writeFields;

namespace {

// Current stored orders; `base` stands where the base part is stored.

const auto kBumpFields = [](auto &v, auto &...o) {
  v(o.bumpTexMult...);
  v.texture(o.bumpTex...);
  // No presence byte is stored for this material, so writeFields refuses a bump with an empty
  // baseMaterial before it writes the version word.
  v.required(o.baseMaterial...);
  // Equal::base does nothing, so name and id never decide whether two bumps are equal.
  v.base(o...);
};

// Older versions are read as a leading part of this list, so the first nine calls must keep their
// order and number. The base part is the tenth call, which means versions 1 and 2 carry none and
// reading them leaves the name untouched.
const auto k2SidedFields = [](auto &v, auto &...o) {
  v.material(o.front...);
  v.material(o.back...);
  v.texture(o.translucencyTex...);
  v(o.translucency...);
  v(o.translucencyTexMult...);
  v(o.forceOneSided...);
  v.texture(o.secondTex...);
  v(o.secondColor...);
  v(o.secondTexMult...);
  v.base(o...);
};
// Version 1 stored the first six fields, version 2 the first nine.
constexpr int k2SidedV1Fields = 6;
constexpr int k2SidedV2Fields = 9;

const auto kQel2SidedFields = [](auto &v, auto &...o) {
  v.base(o...);
  v.material(o.front...);
  v.material(o.back...);
  v(o.forceOneSided...);
};

const auto kAngleBlendFields = [](auto &v, auto &...o) {
  v.base(o...);
  v.material(o.firstMaterial...);
  v.material(o.secondMaterial...);
  v(o.startAngle...);
  v(o.stopAngle...);
};

// The base part counts as one field, so a limit of 4 covers base, baseMaterial, displacementTex
// and amount. Unlike Material2Sided, version 1 therefore does restore the base part.
const auto kDisplacedFields = [](auto &v, auto &...o) {
  v.base(o...);
  v.material(o.baseMaterial...);
  v.texture(o.displacementTex...);
  v(o.amount...);
  v(o.shift...);
  v(o.edgeLength...);
  v(o.maxSubdivs...);
  v(o.keepContinuity...);
  v(o.viewDependent...);
  v(o.useGlobals...);
};
// Version 1 stored the first four fields (up to amount).
constexpr int kDisplacedV1Fields = 4;

}  // namespace

// ---- Multi ----

bool MaterialMulti::Serialize(QuickArchive &archive) const {
  WalkGuard guard(Walk::Write, this);
  if (!guard.entered() || materials.size() > INT32_MAX) return false;
  // List entries have no presence byte, so an empty slot cannot be stored. Checking the whole list
  // first makes such a list fail with nothing written; a nested write that fails later leaves
  // partial output behind.
  for (const auto &material : materials) {
    if (!material) return false;
  }
  writeVersion(archive, 2);
  archive.writeInt(static_cast<int32_t>(materials.size()));
  for (const auto &material : materials) {
    if (!matfields::writeMaterial(archive, *material)) return false;
  }
  writeBasePart(archive);
  return true;
}

bool MaterialMulti::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  uint32_t count = 0;
  if (!archive.readCount(count, kMinStoredElementSize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseMaterial> material;
    if (!matfields::readMaterial(archive, material)) return false;
    materials.push_back(std::move(material));
  }
  // Version 1 ends in a bare name where version 2 has the base part. The name goes through
  // makeUniqueName, so it can differ from the stored one.
  if (major == 1) return matfields::readBareName(archive, name, true);
  return readBasePart(archive);
}

void MaterialMulti::resetDefaults() {
  resetBasePart();
  materials.clear();
}

// Bypasses duplicateMaterial: nested materials are not cloned one by one, and the copy constructor
// alone settles what the new list holds. Only the name is then replaced, which copy() does not do.
std::shared_ptr<BaseMaterial> MaterialMulti::clone() const {
  auto result = std::make_shared<MaterialMulti>(*this);
  result->name = uniqueName(name);
  return result;
}

std::shared_ptr<BaseMaterial> MaterialMulti::copy() const { return std::make_shared<MaterialMulti>(*this); }

bool MaterialMulti::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  if (!other || other->getKind() != kKind) return false;
  const auto *that = dynamic_cast<const MaterialMulti *>(other.get());
  if (!that || materials.size() != that->materials.size()) return false;
  WalkGuard guard(Walk::Compare, this, that);
  // Meeting the same pair again counts as equal because the outer call is still comparing it. A
  // path that is full at kMaxWalkDepth gives unequal instead, even for identical chains.
  if (guard.cycle()) return true;
  if (!guard.entered()) return false;
  // Entries are matched by index, so the same materials in another order compare unequal.
  for (size_t i = 0; i < materials.size(); ++i) {
    if (!matfields::materialEqual(materials[i], that->materials[i])) return false;
  }
  return true;
}

// ---- Bump ----

bool MaterialBump::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 3, kBumpFields); }

bool MaterialBump::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 3)) return false;
  if (major == 3) return readFields(*this, archive, kBumpFields);
  if (major == 2) {
    // Version 2 stores name, multiplier, texture, base material, and keeps a non-empty name as
    // read; version 1 makes its name unique and has the texture file ahead of the multiplier.
    if (!matfields::readBareName(archive, name, false) || !archive.readFloat(bumpTexMult)) return false;
    if (!readNested(archive, bumpTex, [](int kind) { return createTexture(kind); })) return false;
    return matfields::readMaterial(archive, baseMaterial);
  }
  // Version 1 kept the bump texture as a file name.
  std::wstring file;
  if (!matfields::readBareName(archive, name, true) || !archive.readWString(file)) return false;
  bumpTex = createBitmapTextureFromFile(file);
  if (!archive.readFloat(bumpTexMult)) return false;
  // This branch does not go through readMaterial, so it has to count its own nesting level. The
  // scope must stay alive across the nested Deserialize, or a chain of version 1 bumps would
  // recurse uncounted.
  NestedReadScope level;
  if (!level.entered()) return false;
  int32_t kind = 0;
  if (!archive.readInt(kind)) return false;
  std::shared_ptr<BaseMaterial> material = createMaterial(kind);
  if (!material) return false;
  // Needed because some kinds do not reset themselves on reading: a version 1 Material2Sided, for
  // example, leaves its second texture, colour and multiplier unread.
  material->resetDefaults();
  if (!material->Deserialize(archive)) return false;
  // Assigned last, so a failed nested read leaves the previous baseMaterial in place.
  baseMaterial = std::move(material);
  return true;
}

void MaterialBump::resetDefaults() {
  *this = MaterialBump(Unnamed{});
  resetBasePart();
}

// duplicateMaterial starts from a copy-constructed object and replaces the members named here with
// their own duplicates.
constexpr NestedLinks<MaterialBump, 1, 1> kBumpLinks{{&MaterialBump::baseMaterial}, {&MaterialBump::bumpTex}};

std::shared_ptr<BaseMaterial> MaterialBump::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kBumpLinks);
}

std::shared_ptr<BaseMaterial> MaterialBump::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kBumpLinks);
}

bool MaterialBump::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kBumpFields);
}

// ---- Two-sided ----

bool Material2Sided::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 3, k2SidedFields); }

bool Material2Sided::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 3)) return false;
  // A limit of -1 reads the full list. For version 2, nine calls bring the reader's count from 9
  // to 0, and the base call is then skipped without being a failure.
  const int limit = major == 1 ? k2SidedV1Fields : major == 2 ? k2SidedV2Fields : -1;
  return readFields(*this, archive, k2SidedFields, limit);
}

void Material2Sided::resetDefaults() {
  // The assignment below replaces the whole object, so the name has to be carried across it.
  const std::wstring keep = name;
  *this = Material2Sided(Unnamed{});
  name = keep;
}

constexpr NestedLinks<Material2Sided, 2, 0> k2SidedLinks{{&Material2Sided::front, &Material2Sided::back}, {}};

std::shared_ptr<BaseMaterial> Material2Sided::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, k2SidedLinks);
}

std::shared_ptr<BaseMaterial> Material2Sided::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, k2SidedLinks);
}

bool Material2Sided::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, k2SidedFields);
}

// ---- Qel two-sided ----

bool MaterialQel2Sided::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kQel2SidedFields);
}

bool MaterialQel2Sided::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readFields(*this, archive, kQel2SidedFields);
}

// Leaves the base part alone, so a reset material keeps its name.
void MaterialQel2Sided::resetDefaults() {
  front.reset();
  back.reset();
  forceOneSided = false;
}

constexpr NestedLinks<MaterialQel2Sided, 2, 0> kQel2SidedLinks{
    {&MaterialQel2Sided::front, &MaterialQel2Sided::back},
    {}};

std::shared_ptr<BaseMaterial> MaterialQel2Sided::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kQel2SidedLinks);
}

std::shared_ptr<BaseMaterial> MaterialQel2Sided::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kQel2SidedLinks);
}

bool MaterialQel2Sided::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kQel2SidedFields);
}

// ---- Angle blend ----

bool MaterialAngleBlend::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kAngleBlendFields);
}

bool MaterialAngleBlend::Deserialize(QuickArchive &archive) {
  // Resetting before the version check means that even a refused version word leaves the default
  // angles and no nested materials.
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readFields(*this, archive, kAngleBlendFields);
}

void MaterialAngleBlend::resetDefaults() {
  firstMaterial.reset();
  secondMaterial.reset();
  startAngle = 75.0f;
  stopAngle = 150.0f;
}

constexpr NestedLinks<MaterialAngleBlend, 2, 0> kAngleBlendLinks{
    {&MaterialAngleBlend::firstMaterial, &MaterialAngleBlend::secondMaterial},
    {}};

std::shared_ptr<BaseMaterial> MaterialAngleBlend::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kAngleBlendLinks);
}

std::shared_ptr<BaseMaterial> MaterialAngleBlend::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kAngleBlendLinks);
}

bool MaterialAngleBlend::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  if (!equalFields(*this, other, kAngleBlendFields)) return false;
  // The cast relies on equalFields having returned true, which proves that other is not null and
  // has this type.
  const auto *that = static_cast<const MaterialAngleBlend *>(other.get());
  return firstMaterial == that->firstMaterial && secondMaterial == that->secondMaterial;
}

// ---- Displaced ----

bool MaterialDisplaced::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 2, kDisplacedFields);
}

bool MaterialDisplaced::Deserialize(QuickArchive &archive) {
  // Version 1 stops after amount, so shift, edgeLength and the fields behind them keep the
  // defaults set here.
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  return readFields(*this, archive, kDisplacedFields, major == 1 ? kDisplacedV1Fields : -1);
}

void MaterialDisplaced::resetDefaults() {
  const std::wstring keep = name;
  *this = MaterialDisplaced(Unnamed{});
  name = keep;
}

constexpr NestedLinks<MaterialDisplaced, 1, 1> kDisplacedLinks{
    {&MaterialDisplaced::baseMaterial},
    {&MaterialDisplaced::displacementTex}};

std::shared_ptr<BaseMaterial> MaterialDisplaced::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kDisplacedLinks);
}

std::shared_ptr<BaseMaterial> MaterialDisplaced::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kDisplacedLinks);
}

bool MaterialDisplaced::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kDisplacedFields);
}

}  // namespace TavLumoCore
