/*
 * Stores, loads, compares and copies per-object settings: an optional material, five flags, five
 * floats and an integer. The methods name the fields one by one, so a new field must be added to
 * each of them.
 */
#include "core/perobjproperties.h"

#include "materialfields.h"

namespace TavLumoCore {

bool PerObjProperties::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  if (!matfields::writeOptionalMaterial(archive, material)) return false;
  // flag1 is stored fourth, not first; Deserialize uses the same order.
  for (bool flag : {flag2, flag3, flag4, flag1, flag5}) archive.writeByte(flag ? 1 : 0);
  for (float value : {value1, value2, value3, value4, value5}) archive.writeFloat(value);
  archive.writeInt(number);
  return true;
}

bool PerObjProperties::Deserialize(QuickArchive &archive) {
  // Fields not reached by a failed load are left at their defaults.
  resetDefaults();
  uint32_t major = 0;
  if (!matfields::readKnownVersion(archive, major, 1, 1)) return false;
  if (!matfields::readOptionalMaterial(archive, material)) return false;
  for (bool *flag : {&flag2, &flag3, &flag4, &flag1, &flag5}) {
    if (!archive.readBool(*flag)) return false;
  }
  for (float *value : {&value1, &value2, &value3, &value4, &value5}) {
    if (!archive.readFloat(*value)) return false;
  }
  return archive.readInt(number);
}

bool PerObjProperties::isEqual(const PerObjProperties &other) const {
  // Materials are compared by pointer, so two separate materials with equal contents count as
  // different.
  return material == other.material && flag2 == other.flag2 && flag3 == other.flag3 && flag4 == other.flag4 &&
         flag1 == other.flag1 && flag5 == other.flag5 && value1 == other.value1 && value2 == other.value2 &&
         value3 == other.value3 && value4 == other.value4 && value5 == other.value5 && number == other.number;
}

void PerObjProperties::copy(const PerObjProperties &other) {
  if (&other == this) return;
  // The material is shared with the other object, not cloned, so isEqual holds afterwards unless a
  // float is NaN.
  material = other.material;
  flag2 = other.flag2;
  flag3 = other.flag3;
  flag4 = other.flag4;
  flag1 = other.flag1;
  flag5 = other.flag5;
  value1 = other.value1;
  value2 = other.value2;
  value3 = other.value3;
  value4 = other.value4;
  value5 = other.value5;
  number = other.number;
}

void PerObjProperties::resetDefaults() {
  material.reset();
  value1 = value2 = value3 = value4 = value5 = 1.0f;
  number = 0;
  flag1 = flag2 = flag3 = flag4 = flag5 = true;
}

}  // namespace TavLumoCore
