// UVW generators of the scene model: how a texture finds its coordinates
// (a mesh's map channel, object or world space, or a direction for
// environment maps). Each kind keeps its placement twice: as editable
// TransformComponents and as the transform or matrix derived from them;
// updateComponents rebuilds the derived form, nothing else keeps the two in step.
#pragma once
#include <cstdint>
#include <memory>

#include "core/serializable.h"
#include "core/transformcomponents.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Kind ids: stored before a nested generator and passed to createUVWGenerator.
namespace UVWKind {
constexpr int PlanarWorld = 0;
constexpr int Object = 1;
constexpr int Environment = 3;
constexpr int Channel = 4;
}  // namespace UVWKind

class BaseUVW : public OrvaneSerializable {
 public:
  virtual void resetDefaults() = 0;
  virtual int getKind() const = 0;
  // Rebuilds the derived transform or matrix from the components.
  virtual void updateComponents() = 0;
  // A new generator of the same class with a copy of every field.
  virtual std::shared_ptr<BaseUVW> clone() const = 0;
  // Same kind, then every field by exact equality.
  virtual bool isEqual(const std::shared_ptr<BaseUVW> &other) const = 0;

  // True only when `other` is present and of this object's kind.
  bool isSameKind(const std::shared_ptr<BaseUVW> &other) const { return other && other->getKind() == getKind(); }
};

// A new generator of the kind with its defaults; empty for any other id (2 included).
std::shared_ptr<BaseUVW> createUVWGenerator(int kind);

// World-space planar mapping (kind 0). Stored form 1.0: transform; components.
// Reading an accepted version resets the generator first.
class GenPlanarWorldUVW : public BaseUVW {
 public:
  static constexpr int kKind = UVWKind::PlanarWorld;
  GenPlanarWorldUVW() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  void updateComponents() override { transform = components.getTransform(); }
  std::shared_ptr<BaseUVW> clone() const override;
  bool isEqual(const std::shared_ptr<BaseUVW> &other) const override;

  LmUtils::Transform transform;    // uvw_transform
  TransformComponents components;  // source of the transform
};

// Object-space mapping (kind 1); as the planar world generator, but reading
// resets it before the version word is read.
class GenObjectUVW : public BaseUVW {
 public:
  static constexpr int kKind = UVWKind::Object;
  GenObjectUVW() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  void updateComponents() override { transform = components.getTransform(); }
  std::shared_ptr<BaseUVW> clone() const override;
  bool isEqual(const std::shared_ptr<BaseUVW> &other) const override;

  LmUtils::Transform transform;
  TransformComponents components;
};

// Environment mapping by direction (kind 3). Stored form 2.0: matrix; mapping
// type; components. Version 1.0 is read too.
class GenEnvironmentUVW : public BaseUVW {
 public:
  static constexpr int kKind = UVWKind::Environment;
  // mapping_type: 0 "angular", 1 "cubic", 2 "spherical", 3 "mirror_ball".
  enum MappingType { Angular = 0, Cubic = 1, Spherical = 2, MirrorBall = 3 };
  GenEnvironmentUVW() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  void updateComponents() override { matrix = components.getMatrix(); }
  std::shared_ptr<BaseUVW> clone() const override;
  bool isEqual(const std::shared_ptr<BaseUVW> &other) const override;

  int32_t mappingType = Spherical;
  LmUtils::Matrix matrix;
  TransformComponents components;
};

// Mapping from a mesh's map channel (kind 4). Stored form 2.0: UVW transform;
// texture transform; wrap U; wrap V; map channel; UVW components; texture
// components. Version 1.0 is read too.
class GenChannelUVW : public BaseUVW {
 public:
  static constexpr int kKind = UVWKind::Channel;
  GenChannelUVW() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  void updateComponents() override {
    uvwTransform = uvwComponents.getTransform();
    texTransform = texComponents.getTransform();
  }
  std::shared_ptr<BaseUVW> clone() const override;
  bool isEqual(const std::shared_ptr<BaseUVW> &other) const override;

  LmUtils::Transform uvwTransform;    // uvw_transform
  LmUtils::Transform texTransform;    // tex_transform
  TransformComponents uvwComponents;  // source of uvwTransform
  TransformComponents texComponents;  // source of texTransform
  int32_t wrapU = 0;                  // wrap_u: 0 no wrapping, 1 wrap, 2 mirror tile
  int32_t wrapV = 0;                  // wrap_v
  int32_t mapChannel = 1;             // uvw_channel
};

}  // namespace TavLumoCore
