// The render view and physical camera of the active view.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/alloptions.h"
#include "core/camera.h"
#include "core/plugman.h"
#include "core/renderview.h"
#include "lumoforrhino/conversions.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"

namespace LumoForRhino {

// Builds the renderer's view from the active Rhino viewport and hands it over. The work is done on
// copies: size and lens overrides go in first, then the frustum, angles and camera frame are read
// from the result, and a physical camera or a plain field of view is derived from them. A physical
// camera is exported before the view, and its film width and focal length are written back into
// the render options. A missing view, renderer or options, an invalid frustum or a failed export
// returns false.
bool CLumoForRhinoRender::AddRenderView() {
  CRhinoView *view = RhinoApp().ActiveView();
  if (!view) return false;
  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  TavLumoCore::AllOptions *options = GetRenderOptions();
  if (!renderer || !options) return false;

  CRhinoViewport viewport;
  viewport.CopyFrom(view->ActiveViewport());
  const ON_3dmRenderSettings &settings = Document().Properties().RenderSettings();

  TavLumoCore::RenderView renderView;

  // Read before the size overrides below, so firstRegion keeps the rectangle the view has on
  // screen while imageWidth and imageHeight take the overridden size.
  int portLeft = 0, portRight = 0, portBottom = 0, portTop = 0;
  viewport.VP().GetScreenPort(&portLeft, &portRight, &portBottom, &portTop);

  if (options->overrideViewportSize)
    viewport.SetScreenSize(options->outputWidth, options->outputHeight);
  else if (settings.m_bCustomImageSize)
    viewport.SetScreenSize(settings.m_image_width, settings.m_image_height);

  // The lens change goes into this second copy and stays out of viewport. It has to come before
  // the frustum is checked and read, because the extents and angles below follow from it.
  ON_Viewport vp = viewport.VP();
  const bool physical = options->physCamOn != 0;
  if (physical && options->overrideFocalLength)
    vp.SetCamera35mmLenseLength(options->physicalCamera.focal_length.getValue(0.0));

  if (!vp.IsValidFrustum()) {
    RhinoMessageBox(L"Invalid view frustum", L"CLumoForRhinoRender::AddRenderView", 0x30);
    return false;
  }

  double left = 0, right = 0, bottom = 0, top = 0, nearDist = 0, farDist = 0;
  vp.GetFrustum(&left, &right, &bottom, &top, &nearDist, &farDist);
  double halfDiagonal = 0, halfVertical = 0, halfHorizontal = 0;
  vp.GetCameraAngle(&halfDiagonal, &halfVertical, &halfHorizontal);
  ON_Xform cameraToWorld;
  vp.GetXform(ON::camera_cs, ON::world_cs, cameraToWorld);
  LmUtils::Transform transform;
  OnXformToTransform(transform, cameraToWorld);
  renderView.transform.setKey(transform, 0.0);

  const float w = float(std::fabs(right - left));
  const float h = float(std::fabs(top - bottom));
  const bool perspective = vp.IsPerspectiveProjection();
  renderView.orthographic.setKey(perspective ? 0 : 1, 0.0);

  const LmUtils::LumoParams &params = options->params;
  // Needed even with depth of field off: both branches below also use this distance to scale a
  // parallel view.
  const float focalDistance = (!params.dof.on || options->focalDistFromView)
                                  ? float(vp.CameraLocation().DistanceTo(viewport.Target()))
                                  : options->frameData.targetDistance;
  renderView.focalDistance.setKey(focalDistance, 0.0);

  const float aspect = w / h;
  const float tanHalf = float(std::tan(halfHorizontal));

  if (physical) {
    auto camera = std::make_shared<TavLumoCore::PhysicalCamera>(options->physicalCamera);
    renderView.fov.setKey(float(2.0 * halfHorizontal), 0.0);
    // The film is 24 high and takes its width from the frustum's aspect: 3:2 gives 36, and a half
    // angle of 45 degrees then gives a focal length of 36 / (2 * 1) = 18.
    const float filmWidth = aspect * 24.0f;
    const float focalLength = filmWidth / (2.0f * tanHalf);
    camera->film_width = filmWidth;
    // For a parallel view tanHalf cancels out and leaves filmWidth * focalDistance / w, so the
    // near plane's angle has no effect: film 36, distance 20 and a view 10 wide give 72.
    camera->focal_length.setKey(perspective ? focalLength : focalLength * 2.0f * focalDistance * tanHalf / w, 0.0);

    camera->use_dof = params.dof.on;
    camera->blades_enable = params.dof.sides_on;
    camera->blades_num = params.dof.sides_num;
    camera->center_bias = params.dof.center_bias;
    camera->anisotropy = params.dof.anisotropy;
    camera->use_moblur = params.motionBlur.on;
    // Both effects share one subdivs value, so the larger wins when both are on; with neither on,
    // the value copied from the options stays.
    if (params.dof.on && params.motionBlur.on)
      camera->subdivs = std::max(params.dof.subdivs, params.motionBlur.subdivs);
    else if (params.dof.on)
      camera->subdivs = params.dof.subdivs;
    else if (params.motionBlur.on)
      camera->subdivs = params.motionBlur.subdivs;

    options->physCamFilmWidth = filmWidth;
    options->physCamFocalLength = camera->focal_length.getValue(0.0);

    camera->target_distance = focalDistance;
    camera->focus_distance.setKey(focalDistance, 0.0);
    if (!renderer->exportPhysicalCamera(camera)) return false;
  } else {
    // A parallel view's camera angle comes from its near plane, which is
    // arbitrary (close to pi for a near plane close to the camera); it gets
    // the angle its width spans at the focal distance instead, so the view
    // scale stays near 1 and no camera clamps the angle it is made for.
    float fov = float(2.0 * halfHorizontal);
    if (options->overrideFov)
      fov = options->fovDegrees * 0.017453293f;
    else if (!perspective && focalDistance > 0.0f)
      fov = float(2.0 * std::atan(double(w) / (2.0 * double(focalDistance))));
    renderView.fov.setKey(fov, 0.0);
    // Makes up for an overridden angle: a view 10 wide at distance 5 gives 10 / (2 * 5 * 1) = 1 at
    // 90 degrees, but about 1.73 at 60 degrees.
    if (!perspective) renderView.viewScale.setKey(w / (2.0f * focalDistance * std::tan(fov / 2.0f)), 0.0);
  }

  renderView.firstRegion = TavLumoCore::ImageRegion{
      portLeft, portTop, portRight, portBottom, portRight - portLeft, portBottom - portTop, 0, 0};
  renderView.secondRegion = region;
  renderView.imageWidth = viewport.VP().ScreenPortWidth();
  renderView.imageHeight = viewport.VP().ScreenPortHeight();
  return renderer->exportRenderView(renderView) != nullptr;
}

}  // namespace LumoForRhino
