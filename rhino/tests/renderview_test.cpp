// The render view and physical camera of the active view: image size, field
// of view, film width and focal length, focal distance, invalid frusta.
#include <cmath>
#include <memory>
#include <string>

#include "core/camera.h"
#include "core/renderview.h"
#include "lumo/camera.h"
#include "lumo/framedata.h"
#include "scenewalk_support.h"

using namespace LumoForRhino;
using scenewalk::SceneWalk;

namespace {

// A perspective view of `width` x `height` pixels whose horizontal half
// angle is 0.5 rad, looking from (0, -10, 0) at (0, 0, 0).
std::string View(int width, int height, const char *projection = "perspective") {
  const double right = std::tan(0.5), top = right * height / width;
  return std::string(R"("views": [{"name": "Perspective", "projection": ")") + projection +
         R"(", "camera_location": [0, -10, 0], "target": [0, 0, 0], "camera_up": [0, 0, 1], "frustum": [)" +
         std::to_string(-right) + ", " + std::to_string(right) + ", " + std::to_string(-top) + ", " +
         std::to_string(top) + R"(, 1, 1000], "screen": [)" + std::to_string(width) + ", " + std::to_string(height) +
         R"(]}], "active_view": "Perspective")";
}

}  // namespace

class RenderViewTest : public SceneWalk {
 protected:
  bool AddView() {
    manager.reset();
    CLumoForRhinoRender render(Doc(), plugin);
    return render.AddRenderView();
  }
};

// The camera frame of the view and the image size of the view.
TEST_F(RenderViewTest, TransformAndImageSize) {
  Open(View(800, 600));
  ASSERT_TRUE(AddView());
  EXPECT_TRUE(manager.renderViewExported);
  const LmUtils::Transform t = manager.renderView.transform.getValue(0.0);
  // Looking along +y: the camera's z axis points back along -y.
  EXPECT_NEAR(t.m.f[2].y, -1.0f, 1e-6f);
  EXPECT_NEAR(t.m.f[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(t.m.f[1].z, 1.0f, 1e-6f);
  EXPECT_NEAR(t.offs.y, -10.0f, 1e-5f);
  EXPECT_NEAR(manager.renderView.fov.getValue(0.0), 1.0f, 1e-5f);
  EXPECT_EQ(manager.renderView.orthographic.getValue(0.0), 0);
  EXPECT_EQ(manager.renderView.imageWidth, 800);
  EXPECT_EQ(manager.renderView.imageHeight, 600);
  EXPECT_NEAR(manager.renderView.focalDistance.getValue(0.0), 10.0f, 1e-5f);
  EXPECT_TRUE(manager.cameras.empty());
}

// The physical camera: film width 24 x aspect, focal length from the half
// angle, both written back into the options.
TEST_F(RenderViewTest, PhysicalCameraFilmAndFocalLength) {
  Open(View(800, 600));
  options.physCamOn = 1;
  ASSERT_TRUE(AddView());
  ASSERT_EQ(manager.cameras.size(), 1u);
  const float film = 800.0f / 600.0f * 24.0f;
  const float focal = film / (2.0f * std::tan(0.5f));
  EXPECT_NEAR(options.physCamFilmWidth, 32.0f, 1e-4f);
  EXPECT_NEAR(options.physCamFocalLength, 29.29f, 0.01f);
  EXPECT_NEAR(options.physCamFocalLength, focal, 1e-3f);
  EXPECT_NEAR(manager.cameras[0]->film_width, film, 1e-4f);
  EXPECT_NEAR(manager.cameras[0]->focal_length.getValue(0.0), focal, 1e-3f);
  EXPECT_NEAR(manager.cameras[0]->target_distance, 10.0f, 1e-4f);
  EXPECT_NEAR(manager.renderView.fov.getValue(0.0), 1.0f, 1e-5f);

  // The renderer refuses the camera: no render view either.
  control->refuseType("CameraPhysical");
  EXPECT_FALSE(AddView());
  EXPECT_FALSE(manager.renderViewExported);
}

// Field of view: the override in degrees, else the view's angle; the
// output-size override reshapes the frustum before it is read.
TEST_F(RenderViewTest, FieldOfViewAndOutputSize) {
  Open(View(800, 600));
  options.overrideFov = 1;
  options.fovDegrees = 45.0f;
  ASSERT_TRUE(AddView());
  EXPECT_FLOAT_EQ(manager.renderView.fov.getValue(0.0), 0.7853982f);

  options.overrideFov = 0;
  options.overrideViewportSize = 1;
  options.outputWidth = 1000;
  options.outputHeight = 500;
  ASSERT_TRUE(AddView());
  EXPECT_EQ(manager.renderView.imageWidth, 1000);
  EXPECT_EQ(manager.renderView.imageHeight, 500);
  // The smaller half extent (tan 0.5 x 3/4) stays; the width doubles it.
  EXPECT_NEAR(manager.renderView.fov.getValue(0.0), 2.0 * std::atan(2.0 * std::tan(0.5) * 0.75), 1e-5);
  // The screen rectangle is the view's own, before the resize.
  EXPECT_EQ(manager.renderView.firstRegion, (TavLumoCore::ImageRegion{0, 0, 800, 600, 800, 600, 0, 0}));
}

// Focal distance: the view's target distance, or the fixed one with depth
// of field on and the distance not taken from the view.
TEST_F(RenderViewTest, FocalDistance) {
  Open(View(800, 600));
  options.frameData.targetDistance = 42.0f;
  struct Case {
    int dof, fromView;
    float expected;
  } const cases[] = {{0, 0, 10.0f}, {1, 1, 10.0f}, {1, 0, 42.0f}};
  for (const Case &c : cases) {
    options.params.dof.on = c.dof;
    options.focalDistFromView = c.fromView;
    ASSERT_TRUE(AddView());
    EXPECT_NEAR(manager.renderView.focalDistance.getValue(0.0), c.expected, 1e-4f) << c.dof << c.fromView;
  }
}

// A parallel view: orthographic, with the view scale that makes the
// frustum's width at the focal distance.
TEST_F(RenderViewTest, ParallelView) {
  Open(View(800, 600, "parallel"));
  ASSERT_TRUE(AddView());
  EXPECT_EQ(manager.renderView.orthographic.getValue(0.0), 1);
  const float fov = manager.renderView.fov.getValue(0.0);
  const float width = 2.0f * std::tan(0.5f);
  EXPECT_NEAR(manager.renderView.viewScale.getValue(0.0), width / (2.0f * 10.0f * std::tan(fov / 2.0f)), 1e-5f);
}

// A parallel view's camera angle depends on its near plane (close to pi for
// a near plane close to the camera); the export gives the angle the view's
// width spans at the focal distance instead, and the core's camera over the
// exported values is as wide as the view, whatever the near plane.
TEST_F(RenderViewTest, ParallelViewKeepsItsWidthForAnyNearPlane) {
  for (double nearDist : {1.0, 0.1, 0.001}) {
    SCOPED_TRACE("near " + std::to_string(nearDist));
    Open(R"("views": [{"name": "Top", "projection": "parallel", "camera_location": [0, 0, 10], "target": [0, 0, 0],
             "camera_up": [0, 1, 0], "frustum": [-8, 8, -4, 4, )" +
         std::to_string(nearDist) + R"(, 100], "screen": [64, 32]}], "active_view": "Top")");
    ASSERT_TRUE(AddView());
    EXPECT_EQ(manager.renderView.orthographic.getValue(0.0), 1);
    const float fov = manager.renderView.fov.getValue(0.0);
    const float scale = manager.renderView.viewScale.getValue(0.0);
    EXPECT_NEAR(fov, 2.0 * std::atan(16.0 / 20.0), 1e-5);
    EXPECT_NEAR(2.0 * 10.0 * std::tan(fov / 2.0) * scale, 16.0, 16.0 * 1e-5);

    LmUtils::LumoFrameData frame;
    frame.fov = fov;
    frame.orthoZoom = scale;
    frame.targetDistance = manager.renderView.focalDistance.getValue(0.0);
    frame.orthographic = 1;
    LmUtils::DefaultCamera camera;
    camera.setup(frame, manager.renderView.imageWidth, manager.renderView.imageHeight);
    EXPECT_NEAR(camera.viewW, 16.0f, 16.0f * 1e-5f);
    EXPECT_NEAR(camera.viewH, 8.0f, 8.0f * 1e-5f);
  }
}

// An invalid frustum: a message, and neither camera nor view.
TEST_F(RenderViewTest, InvalidFrustum) {
  Open(View(800, 600));
  options.physCamOn = 1;
  options.overrideViewportSize = 1;
  options.outputWidth = 640;
  options.outputHeight = 0;
  EXPECT_FALSE(AddView());
  EXPECT_FALSE(manager.renderViewExported);
  EXPECT_TRUE(manager.cameras.empty());
  bool shown = false;
  for (const std::string &line : messages) shown = shown || line.find("Invalid view frustum") != std::string::npos;
  EXPECT_TRUE(shown);
}
