/*
 * Gives a render view its default settings and converts it to and from a versioned archive form.
 * One field list, run with a writing or a reading visitor, fixes the stored order for both
 * directions, so moving a line in it changes both at once. Writing uses version 3, while reading
 * accepts 1 to 3 and lets the list branch on the number.
 */
#include "core/renderview.h"

#include "geometryfields.h"

namespace TavLumoCore {

namespace {

constexpr float kDefaultFov = 0.7853982f;  // a quarter of pi

// The fields of the stored form of version `major`, in stored order.
const auto kRenderViewFields = [](uint32_t major, auto &v, auto &...o) {
  if (major == 1) v.key0(o.transform...);
  v(o.firstRegion...);
  v(o.secondRegion...);
  if (major >= 3) {
    v(o.imageWidth...);
    v(o.imageHeight...);
    v(o.fov...);
    v(o.focalDistance...);
    v(o.viewScale...);
    v(o.orthographic...);
  } else {
    v.key0(o.fov...);
    v.key0(o.focalDistance...);
    v.key0(o.viewScale...);
    v(o.imageWidth...);
    v(o.imageHeight...);
    v.perspectiveByte(o.orthographic...);
  }
  // Version 1 has the transform ahead of the regions and later versions have it last, so just one
  // of the two transform lines runs.
  if (major >= 2) v(o.transform...);
};

}  // namespace

RenderView::RenderView() : fov(true), focalDistance(true), viewScale(true), orthographic(false) { resetDefaults(); }

ImageRegion RenderView::emptyRegion() {
  ImageRegion r;
  r.x0 = r.y0 = r.x1 = r.y1 = -1;
  return r;
}

void RenderView::resetDefaults() {
  transform = AnimatedTransform();
  firstRegion = emptyRegion();
  secondRegion = emptyRegion();
  fov = AnimatedReal(true);
  fov.setKey(kDefaultFov, 0.0);
  focalDistance = AnimatedReal(true);
  focalDistance.setKey(1.0f, 0.0);
  viewScale = AnimatedReal(true);
  viewScale.setKey(1.0f, 0.0);
  imageWidth = 320;
  imageHeight = 240;
  orthographic = AnimatedInt(false);
}

bool RenderView::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 3);
  scenefields::Out out(archive);
  kRenderViewFields(3, out, *this);
  return out.ok();
}

bool RenderView::Deserialize(QuickArchive &archive) {
  uint32_t major = 0, minor = 0;
  const bool got = scenefields::readVersionWord(archive, major, minor);
  // Resetting ahead of the version test leaves a default view, not the earlier values, when the
  // version is refused.
  resetDefaults();
  if (!got || minor != 0 || major < 1 || major > 3) return false;
  scenefields::In in(archive);
  kRenderViewFields(major, in, *this);
  return in.ok();
}

}  // namespace TavLumoCore
