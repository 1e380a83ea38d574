/*
 * Stores and restores a fog volume as a version word followed by four fields, in the same order
 * both ways.
 */
#include "core/volume.h"

#include "geometryfields.h"

namespace TavLumoCore {

bool VolumeFog::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeFloat(ior);
  archive.writeFloat(colorMult);
  archive.writeVector(color);
  archive.writeWString(name);
  return true;
}

bool VolumeFog::Deserialize(QuickArchive &archive) {
  uint32_t major = 0, minor = 0;
  const bool got = scenefields::readVersionWord(archive, major, minor);
  // Resetting before the version is judged means a refused one leaves defaults, not old content.
  resetDefaults();
  if (!got || minor != 0 || major != 1) return false;
  scenefields::In in(archive);
  in(ior);
  in(colorMult);
  in(color);
  in(name);
  return in.ok();
}

void VolumeFog::resetDefaults() { *this = VolumeFog(); }

}  // namespace TavLumoCore
