#include "core/sky.h"

#include "core/textutils.h"
#include "geometryfields.h"

namespace TavLumoCore {

namespace {

// The settings from the up vector to the id, in stored order (versions 2.0
// and 3.0 store them alike).
const auto kSkySettings = [](auto &v, auto &...o) {
  v(o.upVector...);
  v(o.shadowBias...);
  v(o.turbidity...);
  v(o.waterVapour...);
  v(o.intensityMultiplier...);
  v(o.sizeMultiplier...);
  v(o.photonRadius...);
  v(o.photonEmitDistance...);
  v(o.ozone...);
  v(o.photonSubdivs...);
  v(o.causticSubdivs...);
  v(o.shadowSubdivs...);
  v(o.shadows...);
  v(o.overrideSun...);
};

// The uses-default byte says that the sky links the default sun object
// itself. A sun of its own that only carries the default sun's id (a copy of
// it, or one read from an older form) is not the default sun: read back as
// one, its own settings would be lost.
bool linksDefaultSun(const std::shared_ptr<SunLight> &sun) { return sun && sun == getDefaultSun(); }

}  // namespace

SkyTexture::SkyTexture() : sun(getDefaultSun()), id(makeGuidString()) {}

void SkyTexture::resetDefaults() { *this = SkyTexture(); }

bool SkyTexture::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 3);
  writePresence(archive, sun != nullptr);
  // A linked sun that fails to write fails the result, but the rest follows
  // so that the payload keeps its shape.
  const bool sunWritten = sun ? sun->Serialize(archive) : true;
  scenefields::Out out(archive);
  kSkySettings(out, *this);
  out(id);
  if (!sunTransform.Serialize(archive)) return false;
  if (!getDefaultSun()->Serialize(archive)) return false;
  writePresence(archive, linksDefaultSun(sun));
  return sunWritten;
}

bool SkyTexture::Deserialize(QuickArchive &archive) {
  uint32_t major = 0, minor = 0;
  const bool got = scenefields::readVersionWord(archive, major, minor);
  resetDefaults();
  if (!got || minor != 0 || major < 1 || major > 3) return false;

  bool hasSun = false;
  if (!readPresence(archive, hasSun)) return false;
  if (hasSun) {
    auto linked = std::dynamic_pointer_cast<SunLight>(createLight(LightKind::Sun));
    if (!linked) return false;
    sun = linked;
    NestedReadScope level;
    // A sun that cannot be read leaves the rest of the payload out of step,
    // so it fails the whole read.
    if (!level.entered() || !sun->Deserialize(archive)) return false;
  }
  if (major == 1) return true;

  scenefields::In in(archive);
  if (major == 2) in.key0(sunTransform);
  kSkySettings(in, *this);
  in(id);
  if (major == 2 || !in.ok()) return in.ok();

  in(sunTransform);
  // The default sun's stored settings are read aside; they replace the
  // process-wide default sun's only when the sky links it.
  SunLight storedDefault;
  in(storedDefault);
  bool usesDefault = false;
  if (!in.ok() || !readPresence(archive, usesDefault)) return false;
  if (usesDefault) {
    const std::shared_ptr<SunLight> &defaultSun = getDefaultSun();
    storedDefault.id = defaultSun->id;
    storedDefault.name = defaultSun->name;
    *defaultSun = storedDefault;
    sun = defaultSun;
  }
  return true;
}

std::shared_ptr<BaseTexture> SkyTexture::clone() const {
  auto copy = std::make_shared<SkyTexture>(*this);
  if (sun) copy->sun = std::dynamic_pointer_cast<SunLight>(sun->clone());
  copy->id = makeGuidString();
  return copy;
}

bool SkyTexture::isEqual(const std::shared_ptr<BaseTexture> &other) const {
  if (!isSameKind(other)) return false;
  const auto *that = dynamic_cast<const SkyTexture *>(other.get());
  if (!that || !equalsNoCase(id, that->id)) return false;
  if (sun ? !sun->isEqual(that->sun) : that->sun != nullptr) return false;
  scenefields::Equal equal;
  kSkySettings(equal, *this, *that);
  equal(sunTransform, that->sunTransform);
  return equal.equal();
}

}  // namespace TavLumoCore
