/*
 * Creates, resets, stores and copies the physical camera. A single field list, given the version
 * number, drives both Serialize and Deserialize, so the two keep the same order. Writing uses
 * version 2, while reading also accepts version 1, which differs in how the two animated fields
 * are handled.
 */
#include "core/camera.h"

#include "geometryfields.h"

namespace TavLumoCore {

namespace {

// The fields of the stored form of version `major`, in stored order.
const auto kPhysicalCameraFields = [](uint32_t major, auto &v, auto &...o) {
  v(o.type...);
  v(o.film_width...);
  // Version 1 passes this field and focus_distance through key0, and version 2 passes the animated
  // value itself. The order of fields is the same in both.
  if (major >= 2)
    v(o.focal_length...);
  else
    v.key0(o.focal_length...);
  v(o.zoom_factor...);
  v(o.distortion...);
  v(o.f_number...);
  v(o.lens_shift...);
  v(o.shutter_speed...);
  v(o.shutter_angle...);
  v(o.shutter_offset...);
  v(o.latency...);
  v(o.ISO...);
  v(o.specify_focus...);
  if (major >= 2)
    v(o.focus_distance...);
  else
    v.key0(o.focus_distance...);
  v(o.targeted...);
  v(o.target_distance...);
  v(o.dof_display_threshold...);
  v(o.exposure...);
  v(o.white_balance...);
  v(o.vignetting...);
  v(o.blades_enable...);
  v(o.blades_num...);
  v(o.blades_rotation...);
  v(o.center_bias...);
  v(o.anisotropy...);
  v(o.use_dof...);
  v(o.use_moblur...);
  v(o.subdivs...);
};

}  // namespace

// Gives null for any kind other than Physical.
std::shared_ptr<BaseCamera> createCamera(int kind) {
  return kind == CameraKind::Physical ? std::make_shared<PhysicalCamera>() : nullptr;
}

PhysicalCamera::PhysicalCamera() : focal_length(true), focus_distance(true) { resetDefaults(); }

void PhysicalCamera::resetDefaults() {
  // Every plain field from a default-initialised record, then the animated
  // values with nothing but their default keys.
  type = 0;
  film_width = 36.0f;
  // The fresh object drops earlier keys before the default is set. With one key at time 0,
  // getValue answers 40 at any time, before or after it.
  focal_length = AnimatedReal(true);
  focal_length.setKey(40.0f, 0.0);
  zoom_factor = 1.0f;
  distortion = 0.0f;
  f_number = 8.0f;
  lens_shift = 0.0f;
  shutter_speed = 30.0f;
  shutter_angle = 180.0f;
  shutter_offset = 0.0f;
  latency = 0.0f;
  ISO = 200.0f;
  specify_focus = 0;
  focus_distance = AnimatedReal(true);
  focus_distance.setKey(200.0f, 0.0);
  targeted = 0;
  target_distance = 200.0f;
  dof_display_threshold = 0.0f;
  exposure = 1;
  white_balance = LmUtils::Color(1.0f, 1.0f, 1.0f);
  vignetting = 1;
  blades_enable = 0;
  blades_num = 5;
  blades_rotation = 0.0f;
  center_bias = 0.0f;
  anisotropy = 0.0f;
  use_dof = 0;
  use_moblur = 0;
  subdivs = 6;
}

bool PhysicalCamera::Serialize(QuickArchive &archive) const {
  // The version word and the number given to the field list must agree, or the reader would choose
  // the wrong form for the animated fields.
  writeVersion(archive, 2);
  scenefields::Out out(archive);
  kPhysicalCameraFields(2, out, *this);
  return out.ok();
}

bool PhysicalCamera::Deserialize(QuickArchive &archive) {
  // Comes before the version test, so a refused word leaves a default camera instead of the
  // previous settings.
  resetDefaults();
  uint32_t major = 0, minor = 0;
  if (!scenefields::readVersionWord(archive, major, minor)) return false;
  // Accepts exactly 1.0 and 2.0; 1.1 and 3.0 are both refused.
  if (minor != 0 || major < 1 || major > 2) return false;
  scenefields::In in(archive);
  kPhysicalCameraFields(major, in, *this);
  return in.ok();
}

// Uses the copy constructor, so a new member is cloned without being added to the field list,
// though it still needs an entry there to be stored.
std::shared_ptr<BaseCamera> PhysicalCamera::clone() const { return std::make_shared<PhysicalCamera>(*this); }

}  // namespace TavLumoCore
