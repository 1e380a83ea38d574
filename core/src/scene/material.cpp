/*
 * Stores, loads, copies and compares materials, and supplies the helpers for materials nested
 * inside others. Since such nesting can form a loop, WalkGuard keeps the path of objects being
 * visited, per thread and per kind of walk, and refuses repeats and excessive depth. Writing puts
 * a kind number before each nested payload, and reading hands that number to createMaterial and
 * lets the new object read the rest. Names go through the shared SceneMaterials instance: clone()
 * asks it for a new unique name, while copy() keeps the old one.
 */
#include "core/material.h"

#include <algorithm>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "materialfields.h"

namespace TavLumoCore {

namespace matfields {

namespace {

using PathEntry = std::pair<const void *, const void *>;

// Each walk kind has its own path, so a comparison started during a write does not see the write's
// entries. Being thread_local, the paths need no lock. The array size has to cover each value of
// Walk.
std::vector<PathEntry> &pathOf(Walk walk) {
  static thread_local std::vector<PathEntry> paths[3];
  return paths[static_cast<int>(walk)];
}

}  // namespace

// There are three outcomes: entered, refused because the pair is already on the path (cycle_ is
// true), or refused because the path is full (cycle_ stays false).
WalkGuard::WalkGuard(Walk walk, const void *a, const void *b) : walk_(walk) {
  auto &path = pathOf(walk);
  cycle_ = std::find(path.begin(), path.end(), PathEntry(a, b)) != path.end();
  // Nothing was pushed in this case, so entered_ must not be set, or the destructor would remove
  // another guard's entry.
  if (cycle_ || path.size() >= kMaxWalkDepth) return;
  path.emplace_back(a, b);
  entered_ = true;
}

WalkGuard::~WalkGuard() {
  // Removes the last entry without comparing it. That is correct only while guards are local
  // objects, destroyed in reverse order on the thread that made them.
  if (entered_) pathOf(walk_).pop_back();
}

bool WalkGuard::onPath(Walk walk, const void *a, const void *b) {
  const auto &path = pathOf(walk);
  return std::find(path.begin(), path.end(), PathEntry(a, b)) != path.end();
}

bool WalkGuard::pathFull(Walk walk) { return pathOf(walk).size() >= kMaxWalkDepth; }

bool writeMaterial(QuickArchive &archive, const BaseMaterial &material) {
  // Tested before the kind is written, so a material that contains itself adds no stray kind
  // number to the archive.
  if (WalkGuard::onPath(Walk::Write, &material)) return false;
  archive.writeInt(static_cast<int32_t>(material.getKind()));
  return material.Serialize(archive);
}

bool writeOptionalMaterial(QuickArchive &archive, const std::shared_ptr<BaseMaterial> &material) {
  writePresence(archive, material != nullptr);
  return material ? writeMaterial(archive, *material) : true;
}

bool readMaterial(QuickArchive &archive, std::shared_ptr<BaseMaterial> &member) {
  // Counts this level for as long as the nested read runs, so deeply nested input fails here
  // instead of recursing without limit.
  NestedReadScope level;
  if (!level.entered()) return false;
  int32_t kind = 0;
  if (!archive.readInt(kind)) return false;
  std::shared_ptr<BaseMaterial> material = createMaterial(kind);
  if (!material || !material->Deserialize(archive)) return false;
  // The member changes only after a complete read. On failure it keeps its old material and the
  // half-read one is discarded.
  member = std::move(material);
  return true;
}

bool readOptionalMaterial(QuickArchive &archive, std::shared_ptr<BaseMaterial> &member) {
  bool present = false;
  if (!readPresence(archive, present)) return false;
  if (!present) {
    // Absence is a valid stored state and clears whatever the member held before.
    member.reset();
    return true;
  }
  return readMaterial(archive, member);
}

bool materialEqual(const std::shared_ptr<BaseMaterial> &a, const std::shared_ptr<BaseMaterial> &b) {
  // Two nulls are equal. When only `b` is null the question goes to a's isEqual, which returns
  // false for the classes in this file.
  return a ? a->isEqual(b) : !b;
}

std::shared_ptr<BaseMaterial> cloneMaterial(const std::shared_ptr<BaseMaterial> &material) {
  if (!material) return nullptr;
  // On a loop or a full path the original is shared instead of cloned, which ends the recursion.
  // If A holds B and B holds A, then while A is on the Copy path the request to clone it again
  // returns A itself.
  if (WalkGuard::onPath(Walk::Copy, material.get()) || WalkGuard::pathFull(Walk::Copy)) return material;
  return material->clone();
}

std::shared_ptr<BaseMaterial> copyMaterial(const std::shared_ptr<BaseMaterial> &material) {
  if (!material) return nullptr;
  if (WalkGuard::onPath(Walk::Copy, material.get()) || WalkGuard::pathFull(Walk::Copy)) return material;
  // Unlike cloneMaterial, this goes through copy(), which keeps the name.
  return material->copy();
}

std::wstring uniqueName(const std::wstring &name) { return SceneMaterials::instance()->makeUniqueName(name); }

bool readBareName(QuickArchive &archive, std::wstring &name, bool makeUnique) {
  std::wstring stored;
  if (!archive.readWString(stored)) return false;
  // An empty name becomes a unique "DefaultMaterial" either way, as in a
  // base part: a material never loads without a name.
  if (stored.empty()) {
    stored = uniqueName(kDefaultMaterialBaseName);
  } else if (makeUnique) {
    // Without makeUnique a stored name is kept even if another material already uses it.
    stored = uniqueName(stored);
  }
  name = std::move(stored);
  return true;
}

}  // namespace matfields

using matfields::readKnownVersion;
using matfields::uniqueName;
using matfields::Walk;
using matfields::WalkGuard;

// ---- Base ----

namespace {
constexpr uint32_t kBasePartVersion = 2;
}

// Default construction already touches the shared SceneMaterials instance, so a material from the
// factory has a name before its payload is read.
BaseMaterial::BaseMaterial() { SceneMaterials::instance()->assignDefaultName(*this); }

void BaseMaterial::writeBasePart(QuickArchive &archive) const {
  writeVersion(archive, kBasePartVersion);
  archive.writeWString(name);
  archive.writeWString(id);
}

bool BaseMaterial::readBasePart(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, kBasePartVersion)) return false;
  std::wstring storedName;
  if (!archive.readWString(storedName)) return false;
  // Version 1 stores no id, so the object's present id is carried over.
  std::wstring storedId = id;
  if (major >= 2 && !archive.readWString(storedId)) return false;
  // Name and id are assigned only once both strings have been read, so a failed read changes
  // neither. A name that is not empty is taken as stored, without being made unique.
  name = storedName.empty() ? uniqueName(kDefaultMaterialBaseName) : storedName;
  id = storedId;
  return true;
}

void BaseMaterial::resetBasePart() { SceneMaterials::instance()->assignDefaultName(*this); }

// ---- Factory and layer markers ----

std::shared_ptr<BaseMaterial> createMaterial(int kind) {
  switch (kind) {
    case MaterialKind::SingleBRDF:
      return std::make_shared<MaterialSingleBRDF>();
    case MaterialKind::LayeredBRDF:
      return std::make_shared<MaterialLayeredBRDF>();
    case MaterialKind::Multi:
      return std::make_shared<MaterialMulti>();
    case MaterialKind::Bump:
      return std::make_shared<MaterialBump>();
    case MaterialKind::Instance:
      return std::make_shared<MaterialInstance>();
    case MaterialKind::TwoSided:
      return std::make_shared<Material2Sided>();
    case MaterialKind::Linked:
      return std::make_shared<MaterialLinked>();
    case MaterialKind::Qel2Sided:
      return std::make_shared<MaterialQel2Sided>();
    case MaterialKind::OverrideEnvironment:
      return std::make_shared<MaterialOverrideEnvironment>();
    case MaterialKind::Displaced:
      return std::make_shared<MaterialDisplaced>();
    case MaterialKind::ObjectExclusion:
      return std::make_shared<MaterialObjectExclusion>();
    case MaterialKind::AlphaContribution:
      return std::make_shared<MaterialAlphaContribution>();
    case MaterialKind::AngleBlend:
      return std::make_shared<MaterialAngleBlend>();
    case MaterialKind::Reference:
      return std::make_shared<MaterialReference>();
    case MaterialKind::Toon:
      return std::make_shared<MaterialToon>();
    default:
      // readMaterial turns this null into a failed read, because the payload of an unknown kind
      // cannot be skipped.
      return nullptr;
  }
}

// Maps a layer kind to the index that brdfLayerMarkerName understands: Glass gives 3, which is
// "Refraction". Blinn, Phong and Mirror share 1. Other kinds give -1, for which the name is empty.
int brdfLayerMarkerIndex(int kindBit) {
  switch (kindBit) {
    case BRDFKind::Glass:
      return 3;
    case BRDFKind::Diffuse:
      return 2;
    case BRDFKind::Blinn:
    case BRDFKind::Phong:
    case BRDFKind::Mirror:
      return 1;
    case BRDFKind::Light:
      return 0;
    default:
      return -1;
  }
}

std::wstring brdfLayerMarkerName(int index) {
  switch (index) {
    case 0:
      return L"Emissive";
    case 1:
      return L"Reflection";
    case 2:
      return L"Diffuse";
    case 3:
      return L"Refraction";
    default:
      return std::wstring();
  }
}

// ---- BRDF layers ----

namespace {

bool writeLayer(QuickArchive &archive, const std::shared_ptr<Base_BRDF> &layer) {
  // The form has no mark for an absent layer, so a null one fails the write.
  return layer && writeKindAndPayload(archive, *layer);
}

// Kind bit, a new layer from createBRDF, its payload; `layer` gets it only
// when the read succeeded.
bool readLayer(QuickArchive &archive, std::shared_ptr<Base_BRDF> &layer) {
  std::shared_ptr<Base_BRDF> read;
  if (!readKindAndPayload(archive, read, [](int kind) { return createBRDF(kind); })) return false;
  layer = std::move(read);
  return true;
}

}  // namespace

// ---- Single BRDF ----

bool MaterialSingleBRDF::Serialize(QuickArchive &archive) const {
  // Tested before the first write, so a material without a layer leaves the archive untouched.
  if (!brdf) return false;
  // Has to stay alive for the whole function: it is what lets writeMaterial notice this object
  // further down the walk.
  WalkGuard guard(Walk::Write, this);
  if (!guard.entered()) return false;
  writeVersion(archive, 2);
  archive.writeInt(reserved1);
  archive.writeInt(reserved2);
  if (!writeLayer(archive, brdf)) return false;
  writeBasePart(archive);
  return true;
}

bool MaterialSingleBRDF::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  // Values go straight into the members, so a later failure leaves a mix of new and old.
  // readMaterial discards the object in that case.
  if (!archive.readInt(reserved1) || !archive.readInt(reserved2)) return false;
  // Version 1 holds the two integers, a bare name and the layer. Version 2 drops that name and
  // ends with a base part instead.
  if (major == 1 && !matfields::readBareName(archive, name, true)) return false;
  if (!readLayer(archive, brdf)) return false;
  return major == 1 || readBasePart(archive);
}

void MaterialSingleBRDF::resetDefaults() {
  resetBasePart();
  reserved1 = 0;
  reserved2 = 0;
}

std::shared_ptr<BaseMaterial> MaterialSingleBRDF::clone() const {
  auto result = std::make_shared<MaterialSingleBRDF>(*this);
  result->name = uniqueName(name);
  return result;
}

std::shared_ptr<BaseMaterial> MaterialSingleBRDF::copy() const { return std::make_shared<MaterialSingleBRDF>(*this); }

bool MaterialSingleBRDF::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  // The kind is compared first since the cast alone would accept a derived class as well.
  if (!other || other->getKind() != kKind) return false;
  const auto *that = dynamic_cast<const MaterialSingleBRDF *>(other.get());
  if (!that) return false;
  // Name and id are left out, so two materials with different names can be equal.
  return matfields::nestedEqual(brdf, that->brdf) && reserved1 == that->reserved1 && reserved2 == that->reserved2;
}

// ---- Layered BRDF ----

bool MaterialLayeredBRDF::Serialize(QuickArchive &archive) const {
  WalkGuard guard(Walk::Write, this);
  // The count is stored as an int32_t, so a larger list is refused before the cast could change
  // its value.
  if (!guard.entered() || layers.size() > INT32_MAX) return false;
  writeVersion(archive, 4);
  archive.writeInt(static_cast<int32_t>(layers.size()));
  for (const auto &layer : layers) {
    if (!writeLayer(archive, layer)) return false;
  }
  archive.writeInt(doubleSided);
  archive.writeInt(volumeFog);
  archive.writeInt(traceReflections);
  archive.writeInt(traceRefractions);
  writeBasePart(archive);
  // Version 4 appended this after the base part, so it has to remain the last value written.
  archive.writeInt(disableVolumeFog);
  return true;
}

bool MaterialLayeredBRDF::Deserialize(QuickArchive &archive) {
  // Comes before the version check, so even a refused form leaves defaults, and the loop below
  // starts with no layers.
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 4)) return false;
  uint32_t count = 0;
  if (!archive.readCount(count, kMinStoredElementSize)) return false;
  // Memory is reserved only after readCount has accepted the count.
  layers.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<Base_BRDF> layer;
    if (!readLayer(archive, layer)) return false;
    layers.push_back(std::move(layer));
  }
  if (!archive.readInt(doubleSided) || !archive.readInt(volumeFog)) return false;
  // Versions 1 and 2 go from volumeFog directly to the name or base part. Version 3 has these two
  // flags in between, and version 4 also has disableVolumeFog at the end.
  if (major >= 3 && (!archive.readInt(traceReflections) || !archive.readInt(traceRefractions))) return false;
  if (major == 1) return matfields::readBareName(archive, name, true);
  if (!readBasePart(archive)) return false;
  return major < 4 || archive.readInt(disableVolumeFog);
}

void MaterialLayeredBRDF::resetDefaults() {
  *this = MaterialLayeredBRDF(Unnamed{});
  // The assignment above replaces the whole object, name included, so the default name has to be
  // given after it.
  resetBasePart();
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::copy() const {
  auto result = std::make_shared<MaterialLayeredBRDF>(*this);
  for (auto &layer : result->layers) {
    // The copied vector still points at the original's layers. Cloning each one lets the copy be
    // edited on its own, and null entries stay null.
    if (layer) layer = layer->clone();
  }
  return result;
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::clone() const {
  auto result = copy();
  result->name = uniqueName(name);
  return result;
}

bool MaterialLayeredBRDF::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  if (!other || other->getKind() != kKind) return false;
  const auto *that = dynamic_cast<const MaterialLayeredBRDF *>(other.get());
  // The sizes must match before the loop, which uses one index for both lists. Order counts: the
  // same layers in another order are not equal.
  if (!that || layers.size() != that->layers.size()) return false;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (!matfields::nestedEqual(layers[i], that->layers[i])) return false;
  }
  return doubleSided == that->doubleSided && volumeFog == that->volumeFog &&
         traceReflections == that->traceReflections && traceRefractions == that->traceRefractions &&
         disableVolumeFog == that->disableVolumeFog;
}

std::vector<std::shared_ptr<Base_BRDF>> MaterialLayeredBRDF::getLayersOfKind(int kindBit) const {
  std::vector<std::shared_ptr<Base_BRDF>> result;
  for (const auto &layer : layers) {
    // Hands out the material's own layers in their stored order, not copies, so editing a returned
    // layer edits the material.
    if (layer && layer->getKind() == kindBit) result.push_back(layer);
  }
  return result;
}

}  // namespace TavLumoCore
