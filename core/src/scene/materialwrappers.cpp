/*
 * Saves, loads, duplicates and compares four materials that each wrap a base material. One field
 * list per class drives writing, reading and comparing, so its order is the stored order and must
 * stay stable. Loading resets the object first, accepts known versions only and shortens the list
 * for older ones. Three classes duplicate through a table of their nested members, while the toon
 * material replaces its nested members by hand.
 */
#include "core/materialwrappers.h"

#include "materialfields.h"

namespace TavLumoCore {

using matfields::cloneMaterial;
using matfields::cloneTexture;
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

// The parameter pack lets one list serve a visitor working on one object or on several side by
// side: each line expands to one argument per object. Moving a line changes the stored layout.
const auto kOverrideEnvironmentFields = [](auto &v, auto &...o) {
  v.base(o...);
  v.material(o.baseMaterial...);
  v.texture(o.bgTex...);
  v.texture(o.giTex...);
  v.texture(o.reflectTex...);
  v.texture(o.refractTex...);
  v(o.bgColor...);
  v(o.giColor...);
  v(o.reflectColor...);
  v(o.refractColor...);
  v(o.bgTexMult...);
  v(o.giTexMult...);
  v(o.reflectTexMult...);
  v(o.refractTexMult...);
  v(o.overrideBg...);
  v(o.overrideGi...);
  v(o.overrideReflect...);
  v(o.overrideRefract...);
};

// The base part sits fourth because version 2 added it after the first three fields, and version 3
// added shortCircuit after that. A further field belongs at the end, with a new version and a
// limit for version 3.
const auto kObjectExclusionFields = [](auto &v, auto &...o) {
  v(o.mode...);
  v.material(o.baseMaterial...);
  v.texts(o.objects...);
  v.base(o...);
  v(o.shortCircuit...);
};
// Version 1 stored the first three fields, version 2 the first four.
constexpr int kObjectExclusionV1Fields = 3;
// The base part counts as one field, however much it holds: mode, baseMaterial, objects and base
// make four.
constexpr int kObjectExclusionV2Fields = 4;

const auto kAlphaContributionFields = [](auto &v, auto &...o) {
  v.base(o...);
  v.material(o.baseMaterial...);
  v.texture(o.alphaTex...);
  v(o.alphaTexMult...);
  v(o.alpha...);
};

// The count behind kToonV1Fields runs from baseMaterial as 1 to divideByDist as 19 and the base
// part as 20. The two silhouette fields follow it because version 2 appended them.
const auto kToonFields = [](auto &v, auto &...o) {
  v.material(o.baseMaterial...);
  v(o.lineWidth...);
  v(o.lineWidthTexMult...);
  v.texture(o.lineWidthTex...);
  v(o.opacity...);
  v(o.opacityTexMult...);
  v.texture(o.opacityTex...);
  v(o.distort...);
  v(o.distortTexMult...);
  v.texture(o.distortTex...);
  v(o.lineColor...);
  v(o.colorTexMult...);
  v.texture(o.lineColorTex...);
  v(o.zThreshold...);
  v(o.traceBias...);
  v(o.normalThreshold...);
  v(o.lineUnits...);
  v(o.doSecondary...);
  v(o.divideByDist...);
  v.base(o...);
  v(o.doSilhouetteMult...);
  v(o.silhouetteMult...);
};
// Version 1 ended with the base part (the first twenty fields).
constexpr int kToonV1Fields = 20;

}  // namespace

// ---- Environment override ----

bool MaterialOverrideEnvironment::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kOverrideEnvironmentFields);
}

// The reset comes before the version check, so a refused archive leaves defaults and not the old
// values. The name outlives the reset until the fields are read.
bool MaterialOverrideEnvironment::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readFields(*this, archive, kOverrideEnvironmentFields);
}

// Assigning a fresh object replaces the inherited fields too, so the name has to be saved before
// and put back after.
void MaterialOverrideEnvironment::resetDefaults() {
  const std::wstring keep = name;
  *this = MaterialOverrideEnvironment(Unnamed{});
  name = keep;
}

// The 1 and 4 are the numbers of material and texture members listed. A new nested member goes
// here as well as into the field list.
constexpr NestedLinks<MaterialOverrideEnvironment, 1, 4> kOverrideEnvironmentLinks{
    {&MaterialOverrideEnvironment::baseMaterial},
    {&MaterialOverrideEnvironment::bgTex, &MaterialOverrideEnvironment::giTex, &MaterialOverrideEnvironment::reflectTex,
     &MaterialOverrideEnvironment::refractTex}};

// copy and clone use the same table and differ only in the Duplicate mode they pass.
std::shared_ptr<BaseMaterial> MaterialOverrideEnvironment::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kOverrideEnvironmentLinks);
}

std::shared_ptr<BaseMaterial> MaterialOverrideEnvironment::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kOverrideEnvironmentLinks);
}

bool MaterialOverrideEnvironment::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kOverrideEnvironmentFields);
}

// ---- Object exclusion ----

bool MaterialObjectExclusion::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 3, kObjectExclusionFields);
}

bool MaterialObjectExclusion::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 3)) return false;
  // Version 1 reads 3 fields, version 2 reads 4, and version 3 passes -1 for the whole list.
  // Fields past the limit keep what resetDefaults gave them, so shortCircuit is true for the two
  // older versions.
  const int limit = major == 1 ? kObjectExclusionV1Fields : major == 2 ? kObjectExclusionV2Fields : -1;
  return readFields(*this, archive, kObjectExclusionFields, limit);
}

// Resets only this class's own members; the name and other inherited fields stay as they are.
void MaterialObjectExclusion::resetDefaults() {
  baseMaterial.reset();
  mode = 0;
  objects.clear();
  shortCircuit = true;
}

// The second list is empty because this material has no textures of its own.
constexpr NestedLinks<MaterialObjectExclusion, 1, 0> kObjectExclusionLinks{
    {&MaterialObjectExclusion::baseMaterial},
    {}};

std::shared_ptr<BaseMaterial> MaterialObjectExclusion::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kObjectExclusionLinks);
}

std::shared_ptr<BaseMaterial> MaterialObjectExclusion::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kObjectExclusionLinks);
}

bool MaterialObjectExclusion::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kObjectExclusionFields);
}

// ---- Alpha contribution ----

bool MaterialAlphaContribution::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kAlphaContributionFields);
}

bool MaterialAlphaContribution::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readFields(*this, archive, kAlphaContributionFields);
}

// Like the object exclusion reset, this leaves inherited fields alone.
void MaterialAlphaContribution::resetDefaults() {
  baseMaterial.reset();
  alphaTex.reset();
  alphaTexMult = 1.0f;
  alpha = 1.0f;
}

constexpr NestedLinks<MaterialAlphaContribution, 1, 1> kAlphaContributionLinks{
    {&MaterialAlphaContribution::baseMaterial},
    {&MaterialAlphaContribution::alphaTex}};

std::shared_ptr<BaseMaterial> MaterialAlphaContribution::copy() const {
  return duplicateMaterial(*this, Duplicate::Copy, kAlphaContributionLinks);
}

std::shared_ptr<BaseMaterial> MaterialAlphaContribution::clone() const {
  return duplicateMaterial(*this, Duplicate::Clone, kAlphaContributionLinks);
}

bool MaterialAlphaContribution::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kAlphaContributionFields);
}

// ---- Toon ----

bool MaterialToon::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kToonFields); }

bool MaterialToon::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  // A version 1 archive stops after the base part, so doSilhouetteMult and silhouetteMult keep
  // their defaults.
  return readFields(*this, archive, kToonFields, major == 1 ? kToonV1Fields : -1);
}

void MaterialToon::resetDefaults() {
  const std::wstring keep = name;
  *this = MaterialToon(Unnamed{});
  name = keep;
}

// Both copy and clone give the base material a clone of its own.
std::shared_ptr<BaseMaterial> MaterialToon::copy() const {
  // Has to stay in scope to the end of the function, so that it covers the nested clones made
  // below.
  WalkGuard guard(Walk::Copy, this);
  // The copy constructor carries over the plain values; the lines below then give the copy nested
  // members of its own. A new nested member needs a line here, or it would not be cloned.
  auto result = std::make_shared<MaterialToon>(*this);
  result->baseMaterial = cloneMaterial(baseMaterial);
  result->lineColorTex = cloneTexture(lineColorTex);
  result->distortTex = cloneTexture(distortTex);
  result->opacityTex = cloneTexture(opacityTex);
  result->lineWidthTex = cloneTexture(lineWidthTex);
  return result;
}

std::shared_ptr<BaseMaterial> MaterialToon::clone() const {
  // Same as copy() except for the name, which is derived from this material's name.
  auto result = copy();
  result->name = uniqueName(name);
  return result;
}

bool MaterialToon::isEqual(const std::shared_ptr<BaseMaterial> &other) const {
  return equalFields(*this, other, kToonFields);
}

}  // namespace TavLumoCore
