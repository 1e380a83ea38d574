// Materials that wrap a base material and change how it takes part in the
// render: environment override, object exclusion, alpha contribution and
// toon outlines. The family rules are in core/material.h. All four reset
// before reading, and none of them resets its base part (name, id) in
// resetDefaults. The renderer parameter each field feeds is noted beside it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/material.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Kind 8 (MtlOverrideEnvironment). Stored form 1.0: base part; baseMaterial,
// bgTex, giTex, reflectTex, refractTex (each optional); the four colours, the
// four multipliers and the four switches, each group in the order
// background, GI, reflection, refraction. clone and copy replace the base
// material (by its clone or copy) and the textures by their clones.
class MaterialOverrideEnvironment : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::OverrideEnvironment;
  MaterialOverrideEnvironment() = default;
  MaterialOverrideEnvironment(const MaterialOverrideEnvironment &) = default;
  MaterialOverrideEnvironment &operator=(const MaterialOverrideEnvironment &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;     // base_mtl
  bool overrideBg = false;                        // override_bg
  LmUtils::Color bgColor{0.0f, 0.0f, 0.0f};       // bg_color
  std::shared_ptr<BaseTexture> bgTex;             // bg_tex
  float bgTexMult = 1.0f;                         // bg_tex_mult
  bool overrideGi = false;                        // override_gi
  LmUtils::Color giColor{0.0f, 0.0f, 0.0f};       // gi_color
  std::shared_ptr<BaseTexture> giTex;             // gi_tex
  float giTexMult = 1.0f;                         // gi_tex_mult
  bool overrideReflect = false;                   // override_reflect
  LmUtils::Color reflectColor{0.0f, 0.0f, 0.0f};  // reflect_color
  std::shared_ptr<BaseTexture> reflectTex;        // reflect_tex
  float reflectTexMult = 1.0f;                    // reflect_tex_mult
  bool overrideRefract = false;                   // override_refract
  LmUtils::Color refractColor{0.0f, 0.0f, 0.0f};  // refract_color
  std::shared_ptr<BaseTexture> refractTex;        // refract_tex
  float refractTexMult = 1.0f;                    // refract_tex_mult

 private:
  explicit MaterialOverrideEnvironment(Unnamed u) : BaseMaterial(u) {}
};

// Kind 10 (MtlObjectExclusion). Stored form 3.0: mode, baseMaterial
// (optional), count and object texts, base part, shortCircuit; 1.0 (no base
// part) and 2.0 are read too. Object texts compare without case, in order.
class MaterialObjectExclusion : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::ObjectExclusion;
  MaterialObjectExclusion() = default;
  MaterialObjectExclusion(const MaterialObjectExclusion &) = default;
  MaterialObjectExclusion &operator=(const MaterialObjectExclusion &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;  // base_mtl
  int32_t mode = 0;                            // mode: 0 leaves the objects out, 1 keeps only them
  std::vector<std::wstring> objects;           // objects
  bool shortCircuit = true;                    // short_circuit
};

// Kind 11 (MtlAlphaContribution). Stored form 1.0: base part, baseMaterial,
// alphaTex (each optional), alphaTexMult, alpha.
class MaterialAlphaContribution : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::AlphaContribution;
  MaterialAlphaContribution() = default;
  MaterialAlphaContribution(const MaterialAlphaContribution &) = default;
  MaterialAlphaContribution &operator=(const MaterialAlphaContribution &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;  // base_mtl
  std::shared_ptr<BaseTexture> alphaTex;       // alpha_tex
  float alphaTexMult = 1.0f;                   // alpha_tex_mult
  float alpha = 1.0f;                          // alpha (without a texture)
};

// Kind 14 (MtlToon). Stored form 2.0: baseMaterial (optional); lineWidth,
// lineWidthTexMult, lineWidthTex; opacity, opacityTexMult, opacityTex;
// distort, distortTexMult, distortTex; lineColor, colorTexMult, lineColorTex
// (textures optional); zThreshold, traceBias, normalThreshold, lineUnits;
// doSecondary, divideByDist; base part; doSilhouetteMult; silhouetteMult.
// 1.0 (up to the base part) is read too. Both clone and copy replace the base
// material by its clone (so a copy's base material gets a new name).
class MaterialToon : public BaseMaterial {
 public:
  static constexpr int kKind = MaterialKind::Toon;
  MaterialToon() = default;
  MaterialToon(const MaterialToon &) = default;
  MaterialToon &operator=(const MaterialToon &) = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<BaseMaterial> clone() const override;
  std::shared_ptr<BaseMaterial> copy() const override;
  bool isEqual(const std::shared_ptr<BaseMaterial> &other) const override;

  std::shared_ptr<BaseMaterial> baseMaterial;  // base_mtl
  LmUtils::Color lineColor{0.0f, 0.0f, 0.0f};  // lineColor
  std::shared_ptr<BaseTexture> lineColorTex;   // lineColorTex
  float colorTexMult = 1.0f;                   // colorTexMult
  float distort = 0.0f;                        // distort
  std::shared_ptr<BaseTexture> distortTex;     // distortTex
  float distortTexMult = 1.0f;                 // distortTexMult
  float opacity = 1.0f;                        // opacity
  std::shared_ptr<BaseTexture> opacityTex;     // opacityTex
  float opacityTexMult = 1.0f;                 // opacityTexMult
  float lineWidth = 1.5f;                      // lineWidth
  std::shared_ptr<BaseTexture> lineWidthTex;   // lineWidthTex
  float lineWidthTexMult = 1.0f;               // lineWidthTexMult
  float zThreshold = 0.95f;                    // zThreshold: the editor's "Overlap Threshold"
  float traceBias = 0.02f;                     // traceBias
  float normalThreshold = 0.7f;                // normalThreshold
  float lineUnits = 1.0f;                      // lineUnits: the editor's "Line width mode"
  bool doSecondary = true;                     // doSecondary: lines in reflections and refractions
  bool divideByDist = false;                   // divideByDist
  bool doSilhouetteMult = false;               // doSilhouetteMult
  float silhouetteMult = 1.5f;                 // silhouetteMult

 private:
  explicit MaterialToon(Unnamed u) : BaseMaterial(u) {}
};

}  // namespace TavLumoCore
