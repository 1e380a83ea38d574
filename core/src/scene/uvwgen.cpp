#include "core/uvwgen.h"

#include "texturefields.h"

namespace TavLumoCore {

using fields::cloneFields;
using fields::equalFields;
using fields::readFields;
using fields::readKnownVersion;
using fields::writeFields;

namespace {

const auto kPlacementFields = [](auto &v, auto &...o) {
  v(o.transform...);
  v(o.components...);
};

const auto kEnvironmentFields = [](auto &v, auto &...o) {
  v(o.matrix...);
  v(o.mappingType...);
  v(o.components...);
};

const auto kChannelFields = [](auto &v, auto &...o) {
  v(o.uvwTransform...);
  v(o.texTransform...);
  v(o.wrapU...);
  v(o.wrapV...);
  v(o.mapChannel...);
  v(o.uvwComponents...);
  v(o.texComponents...);
};

}  // namespace

std::shared_ptr<BaseUVW> createUVWGenerator(int kind) {
  switch (kind) {
    case UVWKind::PlanarWorld:
      return std::make_shared<GenPlanarWorldUVW>();
    case UVWKind::Object:
      return std::make_shared<GenObjectUVW>();
    case UVWKind::Environment:
      return std::make_shared<GenEnvironmentUVW>();
    case UVWKind::Channel:
      return std::make_shared<GenChannelUVW>();
    default:
      return nullptr;
  }
}

// A refused version word leaves a generator untouched; an accepted one resets
// it before the fields are read, so no value of the object's previous content
// survives into a stored form that lacks it. The object generator resets
// before it reads the version word.

// ---- Planar world ----

bool GenPlanarWorldUVW::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kPlacementFields);
}

bool GenPlanarWorldUVW::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  resetDefaults();
  return readFields(*this, archive, kPlacementFields);
}

void GenPlanarWorldUVW::resetDefaults() { *this = GenPlanarWorldUVW(); }

std::shared_ptr<BaseUVW> GenPlanarWorldUVW::clone() const { return cloneFields<BaseUVW>(*this, kPlacementFields); }

bool GenPlanarWorldUVW::isEqual(const std::shared_ptr<BaseUVW> &other) const {
  return equalFields(*this, other, kPlacementFields);
}

// ---- Object ----

bool GenObjectUVW::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 1, kPlacementFields); }

bool GenObjectUVW::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  return readFields(*this, archive, kPlacementFields);
}

void GenObjectUVW::resetDefaults() { *this = GenObjectUVW(); }

std::shared_ptr<BaseUVW> GenObjectUVW::clone() const { return cloneFields<BaseUVW>(*this, kPlacementFields); }

bool GenObjectUVW::isEqual(const std::shared_ptr<BaseUVW> &other) const {
  return equalFields(*this, other, kPlacementFields);
}

// ---- Environment ----

bool GenEnvironmentUVW::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 2, kEnvironmentFields);
}

bool GenEnvironmentUVW::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  resetDefaults();
  if (major == 2) return readFields(*this, archive, kEnvironmentFields);
  // 1.0: matrix; mapping type; then the third and first rotation angles and
  // the third and first flags of the components.
  fields::Reader r(archive);
  r(matrix);
  r(mappingType);
  r(components.rotation[2]);
  r(components.rotation[0]);
  r(components.mirror[2]);
  r(components.mirror[0]);
  return r.ok();
}

void GenEnvironmentUVW::resetDefaults() { *this = GenEnvironmentUVW(); }

std::shared_ptr<BaseUVW> GenEnvironmentUVW::clone() const { return cloneFields<BaseUVW>(*this, kEnvironmentFields); }

bool GenEnvironmentUVW::isEqual(const std::shared_ptr<BaseUVW> &other) const {
  return equalFields(*this, other, kEnvironmentFields);
}

// ---- Map channel ----

bool GenChannelUVW::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kChannelFields); }

bool GenChannelUVW::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  resetDefaults();
  if (major == 2) return readFields(*this, archive, kChannelFields);
  // 1.0: the two transforms; the first and second rotation angles and flags
  // of the texture components; wrap U; wrap V; map channel.
  fields::Reader r(archive);
  r(uvwTransform);
  r(texTransform);
  r(texComponents.rotation[0]);
  r(texComponents.rotation[1]);
  r(texComponents.mirror[0]);
  r(texComponents.mirror[1]);
  r(wrapU);
  r(wrapV);
  r(mapChannel);
  return r.ok();
}

void GenChannelUVW::resetDefaults() { *this = GenChannelUVW(); }

std::shared_ptr<BaseUVW> GenChannelUVW::clone() const { return cloneFields<BaseUVW>(*this, kChannelFields); }

bool GenChannelUVW::isEqual(const std::shared_ptr<BaseUVW> &other) const {
  return equalFields(*this, other, kChannelFields);
}

}  // namespace TavLumoCore
