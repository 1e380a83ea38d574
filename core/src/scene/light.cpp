/*
 * Stores, loads, compares and copies the light classes. Each class has one generic lambda that
 * names its fields in stored order, and writeLight, readLight and equalLight run that lambda with
 * an Out, In or Equal visitor. Writing uses the newest version, while reading accepts each major
 * from 1 up to it and leaves fields that an older form lacks at their defaults. Reordering a list
 * therefore changes the stored format. The sun also carries an id, so its construction, cloning
 * and reset are written out by hand.
 */
#include "core/light.h"

#include "core/nametables.h"
#include "core/textutils.h"
#include "geometryfields.h"

namespace TavLumoCore {

using scenefields::Equal;
using scenefields::In;
using scenefields::Out;

namespace {

// Each list names the fields of the stored form of version `major` in stored
// order; the newest version lists every field, which comparison uses.

constexpr uint32_t kMayaVersion = 4;
// The pack `o` holds one light when writing or reading and two when comparing, so v(o.color...)
// becomes v(a.color) or v(a.color, b.color).
const auto kMayaFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.color...);
  // Version 4 put this field in second place, not at the end. Moving the line would shift each
  // later value when such a form is read.
  if (major >= 4) v(o.shadowColor...);
  v(o.shadowBias...);
  v(o.spareFloatA...);
  v(o.spareFloatB...);
  v(o.causticSubdivs...);
  v(o.photonSubdivs...);
  v(o.spareInt...);
  v(o.enabled...);
  if (major >= 2) {
    v(o.shadows...);
    v(o.shadowSubdivs...);
    v(o.shadowRadius...);
    // Version 1 has no transform, version 2 holds one plain value that becomes the key at time 0,
    // and versions 3 and 4 hold the animated object.
    if (major == 2)
      v.key0(o.transform...);
    else
      v(o.transform...);
  }
};

constexpr uint32_t kOmniVersion = 4;
const auto kOmniFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.color...);
  if (major >= 3) {
    v(o.shadowColor...);
    v(o.cutoffThreshold...);
  }
  v(o.shadowBias...);
  v(o.decay...);
  v(o.intensity...);
  v(o.spareFloat...);
  // Version 3 added fields in two places, before shadowBias and here, so a single block at the end
  // could not read it.
  if (major >= 3) v(o.units...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.spareInt...);
  v(o.enabled...);
  if (major >= 2) {
    v(o.shadows...);
    v(o.shadowSubdivs...);
    v(o.shadowRadius...);
    v(o.transform...);
  }
  if (major >= 4) {
    v(o.affectDiffuse...);
    v(o.affectSpecular...);
  }
};

constexpr uint32_t kSpotVersion = 4;
const auto kSpotFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.color...);
  // The version 3 additions are split into three groups: these six fields, then units, then
  // barnDoor after enabled.
  if (major >= 3) {
    v(o.shadowColor...);
    v(o.cutoffThreshold...);
    v(o.barnDoorLeft...);
    v(o.barnDoorRight...);
    v(o.barnDoorTop...);
    v(o.barnDoorBottom...);
  }
  v(o.shadowBias...);
  v(o.decay...);
  v(o.intensity...);
  v(o.spareFloat...);
  if (major >= 3) v(o.units...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.spareInt...);
  v(o.enabled...);
  if (major >= 3) v(o.barnDoor...);
  // A version 1 form ends with enabled, so shadows, transform and both angles keep their defaults.
  // A version 2 form continues here but skips the three version 3 groups and the last block.
  if (major >= 2) {
    v(o.shadows...);
    v(o.shadowSubdivs...);
    v(o.shadowRadius...);
    v(o.transform...);
    v(o.coneAngle...);
    v(o.penumbraAngle...);
  }
  if (major >= 4) {
    v(o.affectDiffuse...);
    v(o.affectSpecular...);
  }
};

constexpr uint32_t kRectangleVersion = 4;
const auto kRectangleFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.color...);
  if (major >= 3) {
    v(o.shadowColor...);
    v(o.cutoffThreshold...);
  }
  v(o.shadowBias...);
  v(o.intensity...);
  v(o.spareFloat...);
  if (major >= 3) v(o.units...);
  v(o.subdivs...);
  // Caustic comes before photon here, the reverse of the omni and spot lists, so blocks cannot be
  // moved between these lists unchanged.
  v(o.causticSubdivs...);
  v(o.photonSubdivs...);
  v(o.spareInt...);
  v(o.doubleSided...);
  v(o.invisible...);
  v(o.lightPortal...);
  v(o.noDecay...);
  v(o.enabled...);
  v(o.storeWithIrradianceMap...);
  v(o.ignoreLightNormals...);
  // Version 1 stores neither a transform nor a size, so a light read from it keeps the default
  // ones.
  if (major >= 2) {
    v(o.shadows...);
    v(o.transform...);
    v(o.u_size...);
    v(o.v_size...);
  }
  if (major >= 4) {
    v(o.affectDiffuse...);
    v(o.affectSpecular...);
    v(o.affectReflections...);
  }
};

constexpr uint32_t kSunVersion = 4;
const auto kSunFields = [](uint32_t major, auto &v, auto &...o) {
  // The transform moved. Versions 1 to 3 begin with it as one plain value, and version 4 ends with
  // it as an animated object. Exactly one of the two lines runs for a given version: for 3 this
  // one does, for 4 the last.
  if (major < 4) v.key0(o.transform...);
  v(o.up_vector...);
  v(o.shadowBias...);
  v(o.turbidity...);
  v(o.water_vapour...);
  v(o.intensity_multiplier...);
  v(o.size_multiplier...);
  v(o.photon_radius...);
  v(o.photon_emit_distance...);
  v(o.ozone...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.shadow_subdivs...);
  v(o.shadows...);
  // A version 1 sun has no stored id, so it keeps the new one that SunLight() made during the
  // reset.
  if (major >= 2) {
    v(o.id...);
    v(o.name...);
  }
  if (major >= 3) {
    v(o.enabled...);
    v(o.invisible...);
  }
  if (major >= 4) v(o.transform...);
};

constexpr uint32_t kIESVersion = 3;
const auto kIESFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.transform...);
  v(o.color...);
  v(o.shadowColor...);
  v(o.spareColor...);
  v(o.shadowBias...);
  v(o.cutoffThreshold...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.shadowSubdivs...);
  v(o.enabled...);
  v(o.shadows...);
  v(o.soft_shadows...);
  v(o.ies_file...);
  // The later versions of this form only append, so version 1 is a plain prefix of version 2, and
  // version 2 of version 3.
  if (major >= 2) {
    v(o.affectDiffuse...);
    v(o.affectSpecular...);
  }
  if (major >= 3) v(o.power...);
};

constexpr uint32_t kSphereVersion = 2;
const auto kSphereFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.transform...);
  v(o.color...);
  v(o.shadowColor...);
  v(o.shadowBias...);
  v(o.cutoffThreshold...);
  v(o.intensity...);
  v(o.radius...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.units...);
  v(o.subdivs...);
  v(o.enabled...);
  v(o.shadows...);
  v(o.storeWithIrradianceMap...);
  v(o.invisible...);
  v(o.noDecay...);
  // Version 1 ends before these three, and the reset in readLight supplies their values.
  if (major >= 2) {
    v(o.affectDiffuse...);
    v(o.affectSpecular...);
    v(o.affectReflections...);
  }
};

template <class L, class Fields>
bool writeLight(const L &light, QuickArchive &archive, uint32_t major, Fields fields) {
  writeVersion(archive, major);
  Out out(archive);
  // Out goes on writing after a nested object fails, so the failure shows only in ok() and the
  // archive is then not usable as a light.
  fields(major, out, light);
  return out.ok();
}

// Resets, then reads the version word and the fields of that version; false
// for a minor other than 0 or a major outside 1 .. newest.
template <class L, class Fields>
bool readLight(L &light, QuickArchive &archive, uint32_t newest, Fields fields) {
  light.resetDefaults();
  uint32_t major = 0, minor = 0;
  if (!scenefields::readVersionWord(archive, major, minor)) return false;
  if (minor != 0 || major < 1 || major > newest) return false;
  In in(archive);
  // The lambda runs to its end even after a failure, but In leaves the later fields alone, so they
  // keep their defaults.
  fields(major, in, light);
  return in.ok();
}

template <class L, class Fields>
bool equalLight(const L &light, const std::shared_ptr<BaseLight> &other, uint32_t newest, Fields fields) {
  if (!light.isSameKind(other)) return false;
  // The kind test comes first because a dynamic_cast on its own would also accept a class derived
  // from L.
  const auto *that = dynamic_cast<const L *>(other.get());
  if (!that) return false;
  Equal equal;
  // With the newest version each field is visited, and the sun's transform is compared once, as an
  // animated value.
  fields(newest, equal, light, *that);
  return equal.equal();
}

}  // namespace

// `Version` is both the version written and the highest one read. Raise the constant together with
// a new `major >=` branch in the list; otherwise old forms would be read with fields they do not
// contain.
#define TAV_LIGHT_COMMON(Class, Version, Fields)                                                             \
  bool Class::Serialize(QuickArchive &archive) const { return writeLight(*this, archive, Version, Fields); } \
  bool Class::Deserialize(QuickArchive &archive) { return readLight(*this, archive, Version, Fields); }      \
  bool Class::isEqual(const std::shared_ptr<BaseLight> &other) const {                                       \
    return equalLight(*this, other, Version, Fields);                                                        \
  }

TAV_LIGHT_COMMON(MayaDirectLight, kMayaVersion, kMayaFields)
TAV_LIGHT_COMMON(OmniLight, kOmniVersion, kOmniFields)
TAV_LIGHT_COMMON(SpotLight, kSpotVersion, kSpotFields)
TAV_LIGHT_COMMON(RectangleLight, kRectangleVersion, kRectangleFields)
TAV_LIGHT_COMMON(SunLight, kSunVersion, kSunFields)
TAV_LIGHT_COMMON(IESLight, kIESVersion, kIESFields)
TAV_LIGHT_COMMON(SphereLight, kSphereVersion, kSphereFields)

#undef TAV_LIGHT_COMMON

#define TAV_LIGHT_COPY(Class)                                                                \
  std::shared_ptr<BaseLight> Class::clone() const { return std::make_shared<Class>(*this); } \
  void Class::resetDefaults() { *this = Class(); }

TAV_LIGHT_COPY(MayaDirectLight)
TAV_LIGHT_COPY(OmniLight)
TAV_LIGHT_COPY(SpotLight)
TAV_LIGHT_COPY(RectangleLight)
TAV_LIGHT_COPY(IESLight)
TAV_LIGHT_COPY(SphereLight)

#undef TAV_LIGHT_COPY

// ---- Sun ----

SunLight::SunLight() : id(makeGuidString()) {}

// Keeps the given id instead of making one, which lets the default sun have a fixed identity.
SunLight::SunLight(const std::wstring &name_, const std::wstring &id_) : id(id_), name(name_) {}

std::shared_ptr<BaseLight> SunLight::clone() const {
  auto copy = std::make_shared<SunLight>(*this);
  // The copy needs its own id to be told apart from the original. The sun's isEqual compares ids
  // too, so a clone does not count as equal to its source.
  copy->id = makeGuidString();
  return copy;
}

// The default constructor makes a new id, so each reset changes the sun's identity until a read
// restores a stored one.
void SunLight::resetDefaults() { *this = SunLight(); }

const std::shared_ptr<SunLight> &getDefaultSun() {
  // Built once, on the first call, and then shared. The pointer is const but the sun is not, so a
  // change made through it is visible to each user.
  static const std::shared_ptr<SunLight> sun = std::make_shared<SunLight>(kDefaultSunName, kDefaultSunId);
  return sun;
}

// ---- Factory and units ----

std::shared_ptr<BaseLight> createLight(int kind) {
  switch (kind) {
    case LightKind::MayaDirect:
      return std::make_shared<MayaDirectLight>();
    case LightKind::Omni:
      return std::make_shared<OmniLight>();
    case LightKind::Rectangle:
      return std::make_shared<RectangleLight>();
    case LightKind::Spot:
      return std::make_shared<SpotLight>();
    case LightKind::Sun:
      return std::make_shared<SunLight>();
    case LightKind::IES:
      return std::make_shared<IESLight>();
    case LightKind::Sphere:
      return std::make_shared<SphereLight>();
    default:
      // An unknown kind gives null, which callers have to test for.
      return nullptr;
  }
}

// Gives the factor that turns a length into metres: at index 7 a length of 12 is 12 * 0.0254 =
// 0.3048 m. An index outside 0 to 9 gives 0, so test the result before dividing by it.
float unitScaleToMeters(int index) {
  static const float kMetres[] = {1e-6f, 0.001f, 0.01f, 1.0f, 1000.0f, 2.54e-8f, 2.54e-5f, 0.0254f, 0.3048f, 1609.344f};
  if (index < 0 || index >= int(sizeof(kMetres) / sizeof(kMetres[0]))) return 0.0f;
  return kMetres[index];
}

}  // namespace TavLumoCore
