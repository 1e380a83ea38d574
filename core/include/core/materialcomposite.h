// Materials that combine other materials: a list of sub-materials, a bumped
// base material, two-sided materials, a blend by angle and a displaced base
// material. The family rules are in core/material.h; each class says what its
// reset, clone, copy and comparison do beyond them. The renderer parameter
// each field feeds is noted beside it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/material.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Kind 2 (MtlMulti). Stored form 2.0: count, each sub-material (kind id,
// payload), base part; 1.0 is read too. Reading appends to the list.
// resetDefaults resets the base part and empties the list; clone and copy
// share the sub-materials.
class MaterialMulti : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Multi;
  MaterialMulti() = default;
  MaterialMulti(const MaterialMulti &) = default;
  MaterialMulti &operator=(const MaterialMulti &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::vector<std::shared_ptr<BaseMaterial>> materials;  // mtls; no entry is empty
};

// Kind 3. Stored form 3.0: bumpTexMult, bumpTex (optional), baseMaterial
// (kind id, payload), base part; 1.0 and 2.0 are read too. Reading does not
// reset. resetDefaults resets the base part.
class MaterialBump : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Bump;
  MaterialBump() = default;
  MaterialBump(const MaterialBump &) = default;
  MaterialBump &operator=(const MaterialBump &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;  // base_mtl; required for writing
  std::shared_ptr<BaseTexture> bumpTex;        // bump_tex
  float bumpTexMult = 1.0f;                    // bump_tex_mult

 private:
  explicit MaterialBump(Unnamed u) : BaseMaterial(u) {}
};

// Kind 5 (Mtl2Sided). Stored form 3.0: front, back, translucencyTex (each
// optional), translucency, translucencyTexMult, forceOneSided, secondTex
// (optional), secondColor, secondTexMult, base part; 1.0 and 2.0 are read
// too. Reading does not reset; resetDefaults keeps the base part. clone and
// copy replace front and back and share the textures.
class Material2Sided : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::TwoSided;
  Material2Sided() = default;
  Material2Sided(const Material2Sided &) = default;
  Material2Sided &operator=(const Material2Sided &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> front;  // front
  std::shared_ptr<BaseMaterial> back;   // back
  std::shared_ptr<BaseTexture> translucencyTex;
  LmUtils::Color translucency{0.0f, 0.0f, 0.0f};  // translucency
  float translucencyTexMult = 1.0f;
  bool forceOneSided = false;                    // force_1sided
  std::shared_ptr<BaseTexture> secondTex;        // stored, copied and compared only
  LmUtils::Color secondColor{0.0f, 0.0f, 0.0f};  // stored, copied and compared only
  float secondTexMult = 1.0f;                    // stored, copied and compared only

 private:
  explicit Material2Sided(Unnamed u) : BaseMaterial(u) {}
};

// Kind 7 (MtlQel2Sided). Stored form 1.0: base part, front, back (each
// optional), forceOneSided. Reading does not reset; resetDefaults keeps the
// base part.
class MaterialQel2Sided : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Qel2Sided;
  MaterialQel2Sided() = default;
  MaterialQel2Sided(const MaterialQel2Sided &) = default;
  MaterialQel2Sided &operator=(const MaterialQel2Sided &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> front;  // front
  std::shared_ptr<BaseMaterial> back;   // back
  bool forceOneSided = false;           // force_1sided
};

// Kind 12 (MtlAngleBlend). Stored form 1.0: base part, firstMaterial,
// secondMaterial (each optional), startAngle, stopAngle. Reading resets
// first; resetDefaults keeps the base part. Equal only to a material that
// holds the very same two sub-material objects.
class MaterialAngleBlend : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::AngleBlend;
  MaterialAngleBlend() = default;
  MaterialAngleBlend(const MaterialAngleBlend &) = default;
  MaterialAngleBlend &operator=(const MaterialAngleBlend &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> firstMaterial;   // mtl_one
  std::shared_ptr<BaseMaterial> secondMaterial;  // mtl_two
  float startAngle = 75.0f;                      // start_angle (degrees)
  float stopAngle = 150.0f;                      // stop_angle (degrees)
};

// Kind 9. Stored form 2.0: base part, baseMaterial, displacementTex (each
// optional), amount, shift, edgeLength, maxSubdivs, keepContinuity,
// viewDependent, useGlobals; 1.0 (up to amount) is read too. Reading resets
// first; resetDefaults keeps the base part. The displaced-mesh geometry takes
// amount, displacementTex and keepContinuity; the rest is stored only.
class MaterialDisplaced : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Displaced;
  MaterialDisplaced() = default;
  MaterialDisplaced(const MaterialDisplaced &) = default;
  MaterialDisplaced &operator=(const MaterialDisplaced &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;
  std::shared_ptr<BaseTexture> displacementTex;
  float amount = 1.0f;
  float shift = 0.0f;
  float edgeLength = 4.0f;
  int32_t maxSubdivs = 256;
  int32_t keepContinuity = 1;
  int32_t viewDependent = 1;
  int32_t useGlobals = 1;

 private:
  explicit MaterialDisplaced(Unnamed u) : BaseMaterial(u) {}
};

}  // namespace TavLumoCore
