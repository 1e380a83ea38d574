// The camera family of the scene model. Its one kind is the physical camera,
// whose fields the render bridge hands to a "CameraPhysical" plug-in under the
// same names (all but dof_display_threshold; focal_length and focus_distance
// as animated float holders).
#pragma once
#include <cstdint>
#include <memory>

#include "core/animated.h"
#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

namespace CameraKind {
constexpr int Physical = 0;
}  // namespace CameraKind

class BaseCamera : public OrvaneSerializable {
 public:
  virtual int getKind() const = 0;
  // A copy (the animated values key for key) held by a new shared pointer.
  virtual std::shared_ptr<BaseCamera> clone() const = 0;
  virtual void resetDefaults() = 0;
};

// Kind 0 gives a new physical camera with its defaults; any other value an
// empty pointer.
std::shared_ptr<BaseCamera> createCamera(int kind);

// Stored form 2.0: type; film_width; focal_length payload; zoom_factor,
// distortion, f_number, lens_shift, shutter_speed, shutter_angle,
// shutter_offset, latency, ISO, specify_focus; focus_distance payload;
// targeted, target_distance, dof_display_threshold, exposure; white_balance;
// vignetting, blades_enable, blades_num, blades_rotation, center_bias,
// anisotropy, use_dof, use_moblur, subdivs. Version 1.0 (the two animated
// values as plain floats) is read too. Reading resets first.
class PhysicalCamera : public BaseCamera {
 public:
  static constexpr int kKind = CameraKind::Physical;
  // Both animated values interpolate; then resetDefaults.
  PhysicalCamera();
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseCamera> clone() const override;
  // Every field to its default; each animated value keeps only its default
  // key at time 0.
  void resetDefaults() override;

  int32_t type = 0;
  float film_width = 36.0f;
  AnimatedReal focal_length;  // 40 at time 0
  float zoom_factor = 1.0f;
  float distortion = 0.0f;
  float f_number = 8.0f;
  float lens_shift = 0.0f;
  float shutter_speed = 30.0f;
  float shutter_angle = 180.0f;
  float shutter_offset = 0.0f;
  float latency = 0.0f;
  float ISO = 200.0f;
  int32_t specify_focus = 0;
  AnimatedReal focus_distance;  // 200 at time 0
  int32_t targeted = 0;
  float target_distance = 200.0f;
  float dof_display_threshold = 0.0f;  // not passed
  int32_t exposure = 1;
  LmUtils::Color white_balance{1.0f, 1.0f, 1.0f};
  int32_t vignetting = 1;
  int32_t blades_enable = 0;
  int32_t blades_num = 5;
  float blades_rotation = 0.0f;
  float center_bias = 0.0f;
  float anisotropy = 0.0f;
  int32_t use_dof = 0;
  int32_t use_moblur = 0;
  int32_t subdivs = 6;
};

}  // namespace TavLumoCore
