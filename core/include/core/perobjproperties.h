// Render properties of one host object, stored with the object and copied
// with it. Nothing reads the values when a scene is built; the record travels
// with the document unchanged.
#pragma once
#include <cstdint>
#include <memory>

#include "core/material.h"
#include "core/serializable.h"

namespace TavLumoCore {

class PerObjProperties : public OrvaneSerializable {
 public:
  PerObjProperties() { resetDefaults(); }
  PerObjProperties(const PerObjProperties &) = default;
  PerObjProperties &operator=(const PerObjProperties &) = default;
  ~PerObjProperties() override = default;

  // Stored form 1.0: the material (presence byte, kind id, payload); flag 2,
  // flag 3, flag 4, flag 1, flag 5 (one byte each); value 1 to value 5; number.
  bool Serialize(QuickArchive &archive) const override;
  // Resets first; only version 1.0.
  bool Deserialize(QuickArchive &archive) override;
  // The same material object (or both none), and every flag, value and the
  // number exactly equal.
  virtual bool isEqual(const PerObjProperties &other) const;
  // Copies every field; the material is shared, not cloned.
  virtual void copy(const PerObjProperties &other);
  // No material, values 1.0, number 0, flags true.
  virtual void resetDefaults();

  std::shared_ptr<BaseMaterial> material;
  float value1 = 1.0f;
  float value2 = 1.0f;
  float value3 = 1.0f;
  float value4 = 1.0f;
  float value5 = 1.0f;
  int32_t number = 0;
  bool flag1 = true;
  bool flag2 = true;
  bool flag3 = true;
  bool flag4 = true;
  bool flag5 = true;
};

}  // namespace TavLumoCore
