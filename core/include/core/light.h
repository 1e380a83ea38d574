// The light family of the scene model: one object per renderer light, made by
// kind id (createLight), held by shared pointer, stored through its versioned
// payload; the process-wide default sun; and the table of document length
// units in metres.
//
// Family rules: copy construction and assignment copy every field (an animated
// transform key for key); clone() is such a copy held by a new shared pointer
// (a sun's clone gets a new id); isEqual() is false for an empty pointer or
// another kind and otherwise compares every stored field exactly (wide strings
// case-sensitively, an animated transform key for key). Deserialize resets the
// light to its defaults first, so fields that an older stored form lacks keep
// their defaults.
//
// Each field is named after the renderer parameter it feeds (noted beside it);
// "not passed" fields are stored, copied and compared only, and a light whose
// `enabled` is marked "export" makes no renderer plug-in while it is false.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/animated.h"
#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Kind ids: stored before a nested light and passed to createLight. Kind 1 is
// not used.
namespace LightKind {
constexpr int MayaDirect = 0;
constexpr int Omni = 2;
constexpr int Rectangle = 3;
constexpr int Spot = 4;
constexpr int Sun = 5;
constexpr int IES = 6;
constexpr int Sphere = 7;
}  // namespace LightKind

class BaseLight : public OrvaneSerializable {
 public:
  virtual int getKind() const = 0;
  virtual std::shared_ptr<BaseLight> clone() const = 0;
  virtual bool isEqual(const std::shared_ptr<BaseLight> &other) const = 0;
  virtual void resetDefaults() = 0;

  // True only when `other` is present and of this object's kind.
  bool isSameKind(const std::shared_ptr<BaseLight> &other) const { return other && other->getKind() == getKind(); }
};

// A new light of the kind with its defaults (kinds 0 and 2 to 7); an empty
// pointer for any other value.
std::shared_ptr<BaseLight> createLight(int kind);

// The length of one document unit in metres: 0 micrometre, 1 millimetre,
// 2 centimetre, 3 metre, 4 kilometre, 5 microinch, 6 mil, 7 inch, 8 foot,
// 9 mile; 0 for any other index.
float unitScaleToMeters(int index);

// Directional light "MayaLightDirect" (kind 0). Stored form 4.0: color;
// shadowColor; shadowBias; spareFloatA; spareFloatB; causticSubdivs;
// photonSubdivs; spareInt; enabled; shadows; shadowSubdivs; shadowRadius;
// transform payload. Versions 1.0 to 3.0 are read too.
class MayaDirectLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::MayaDirect;
  MayaDirectLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  AnimatedTransform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  float shadowBias = 0.0f;
  float shadowRadius = 0.0f;
  float spareFloatA = 1.0f;                      // not passed
  float spareFloatB = 1.0f;                      // not passed
  int32_t photonSubdivs = 500;
  int32_t causticSubdivs = 1000;
  int32_t shadowSubdivs = 8;
  int32_t spareInt = 3;                          // not passed
  bool enabled = true;                           // export
  bool shadows = true;
};

// Point light "LightOmni" (kind 2). Stored form 4.0: color; shadowColor;
// cutoffThreshold; shadowBias; decay; intensity; spareFloat; units;
// photonSubdivs; causticSubdivs; spareInt; enabled; shadows; shadowSubdivs;
// shadowRadius; transform; affectDiffuse; affectSpecular. Versions 1.0 to
// 3.0 are read too.
class OmniLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::Omni;
  OmniLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  LmUtils::Transform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  float cutoffThreshold = 0.005f;
  float shadowBias = 0.0f;
  float shadowRadius = 0.0f;
  float decay = 0.0f;
  float intensity = 30.0f;
  float spareFloat = 1.0f;                       // not passed
  int32_t units = 0;
  int32_t photonSubdivs = 500;
  int32_t causticSubdivs = 1000;
  int32_t shadowSubdivs = 8;
  int32_t spareInt = 3;                          // not passed
  bool enabled = true;                           // export
  bool shadows = true;
  bool affectDiffuse = true;
  bool affectSpecular = true;
};

// Spot light "LightSpot" (kind 4). Stored form 4.0: color; shadowColor;
// cutoffThreshold; barnDoorLeft; barnDoorRight; barnDoorTop; barnDoorBottom;
// shadowBias; decay; intensity; spareFloat; units; photonSubdivs;
// causticSubdivs; spareInt; enabled; barnDoor; shadows; shadowSubdivs;
// shadowRadius; transform; coneAngle; penumbraAngle; affectDiffuse;
// affectSpecular. Versions 1.0 to 3.0 are read too.
class SpotLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::Spot;
  SpotLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  LmUtils::Transform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  float cutoffThreshold = 0.005f;
  float barnDoorLeft = 20.0f;
  float barnDoorRight = 20.0f;
  float barnDoorTop = 20.0f;
  float barnDoorBottom = 20.0f;
  float intensity = 50.0f;
  float decay = 0.0f;
  float shadowBias = 0.0f;
  float shadowRadius = 0.0f;
  float coneAngle = 1.0f;
  float penumbraAngle = 0.0f;
  float spareFloat = 1.0f;                       // not passed
  int32_t units = 0;
  int32_t photonSubdivs = 500;
  int32_t causticSubdivs = 1000;
  int32_t shadowSubdivs = 8;
  int32_t spareInt = 3;                          // not passed
  bool enabled = true;                           // export
  bool shadows = true;
  bool barnDoor = false;
  bool affectDiffuse = true;
  bool affectSpecular = true;
};

// Rectangle area light "LightRectangle" (kind 3). Stored form 4.0: color;
// shadowColor; cutoffThreshold; shadowBias; intensity; spareFloat; units;
// subdivs; causticSubdivs; photonSubdivs; spareInt; doubleSided; invisible;
// lightPortal; noDecay; enabled; storeWithIrradianceMap; ignoreLightNormals;
// shadows; transform; u_size; v_size; affectDiffuse; affectSpecular;
// affectReflections. Versions 1.0 to 3.0 are read too.
class RectangleLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::Rectangle;
  RectangleLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  LmUtils::Transform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  float cutoffThreshold = 0.005f;
  float u_size = 1.0f;
  float v_size = 1.0f;
  float intensity = 30.0f;
  float shadowBias = 0.0f;
  float spareFloat = 1.0f;                       // not passed
  int32_t units = 0;
  int32_t subdivs = 8;
  int32_t causticSubdivs = 1000;
  int32_t photonSubdivs = 500;
  int32_t spareInt = 3;                          // not passed
  bool storeWithIrradianceMap = false;
  bool doubleSided = false;
  bool invisible = false;
  bool lightPortal = false;
  bool noDecay = false;
  bool ignoreLightNormals = true;
  bool enabled = true;                           // export
  bool shadows = true;
  bool affectDiffuse = true;
  bool affectSpecular = true;
  bool affectReflections = true;
};

// The sun "SunLight" (kind 5), which sky textures link by its id. Stored form
// 4.0: up_vector; shadowBias; turbidity; water_vapour; intensity_multiplier;
// size_multiplier; photon_radius; photon_emit_distance; ozone; photonSubdivs;
// causticSubdivs; shadow_subdivs; shadows; id; name; enabled; invisible;
// transform payload. Versions 1.0 to 3.0 are read too.
class SunLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::Sun;
  // The defaults with a new id from makeGuidString.
  SunLight();
  // The defaults, then the given name and id (the built-in default sun).
  SunLight(const std::wstring &name, const std::wstring &id);
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  // A copy with a new id.
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  // The defaults and a new id.
  void resetDefaults() override;

  AnimatedTransform transform;
  LmUtils::Vector up_vector{0.0f, 0.0f, 1.0f};
  float shadowBias = 0.0f;
  float turbidity = 3.0f;
  float water_vapour = 2.0f;
  float intensity_multiplier = 1.0f;
  float size_multiplier = 1.0f;
  float photon_radius = 50.0f;
  float photon_emit_distance = 150.0f;
  float ozone = 0.35f;
  int32_t photonSubdivs = 500;
  int32_t causticSubdivs = 1000;
  int32_t shadow_subdivs = 8;
  bool shadows = true;
  bool enabled = true;
  bool invisible = false;
  std::wstring id;                              // not passed: identifies the sun to the skies
  std::wstring name;                            // not passed
};

// Photometric light "LightIES" (kind 6). Stored form 3.0: transform; color;
// shadowColor; spareColor; shadowBias; cutoffThreshold; photonSubdivs;
// causticSubdivs; shadowSubdivs; enabled; shadows; soft_shadows; ies_file;
// affectDiffuse; affectSpecular; power. Versions 1.0 and 2.0 are read too.
class IESLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::IES;
  IESLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  LmUtils::Transform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};        // color (a tint: the light normalises it)
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  LmUtils::Color spareColor{1.0f, 1.0f, 1.0f};   // not passed
  float shadowBias = 0.0f;
  float cutoffThreshold = 0.005f;
  float power = 1.0f;                            // "filter_color" (grey): scales the light
  int32_t photonSubdivs = 8;
  int32_t causticSubdivs = 1000;
  int32_t shadowSubdivs = 8;
  bool enabled = true;
  bool shadows = true;
  bool soft_shadows = false;
  std::wstring ies_file;                         // ies_file (resolved through the search folders)
  bool affectDiffuse = true;
  bool affectSpecular = true;
};

// Sphere area light "LightSphere" (kind 7). Stored form 2.0: every field in
// declaration order. Version 1.0 (up to noDecay) is read too.
class SphereLight : public BaseLight {
 public:
  static constexpr int kKind = LightKind::Sphere;
  SphereLight() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseLight> clone() const override;
  bool isEqual(const std::shared_ptr<BaseLight> &other) const override;
  void resetDefaults() override;

  LmUtils::Transform transform;
  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color shadowColor{0.0f, 0.0f, 0.0f};
  float shadowBias = 0.0f;
  float cutoffThreshold = 0.005f;
  float intensity = 1.0f;
  float radius = 1.0f;
  int32_t photonSubdivs = 500;
  int32_t causticSubdivs = 1000;
  int32_t units = 0;
  int32_t subdivs = 8;
  bool enabled = true;                           // export
  bool shadows = true;
  bool storeWithIrradianceMap = false;
  bool invisible = false;
  bool noDecay = false;
  bool affectDiffuse = true;
  bool affectSpecular = true;
  bool affectReflections = true;
};

// The process-wide default sun: one SunLight named "Default" (kDefaultSunName)
// whose id is the fixed text kDefaultSunId (core/nametables.h). It is made on
// first use and lives until the process ends. Every new sky texture links it.
const std::shared_ptr<SunLight> &getDefaultSun();

}  // namespace TavLumoCore
