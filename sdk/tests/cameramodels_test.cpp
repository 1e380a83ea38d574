// The camera models beside the pinhole: the clipping words of the camera
// base, the fish-eye's reversed frame, the models' empty screen mapping and
// their differentials to the next pixel.
#include "sdk/cameramodels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace LmUtils;

namespace {

void expectNear(const Vector &a, const Vector &b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(CameraModels, ClippingLivesInTheAuxWords) {
  OrthoCamera cam;
  EXPECT_EQ(cam.clipping(), 0);
  cam.setClipping(1, 0.25f, 1e18f);
  EXPECT_EQ(cam.clipping(), 1);
  EXPECT_EQ(cam.clipNear(), 0.25f);
  EXPECT_EQ(cam.clipFar(), 1e18f);
  EXPECT_EQ(cam.aux[0], 1u);
  cam.setAux(0, 0, 0);
  EXPECT_EQ(cam.clipping(), 0);
  EXPECT_EQ(cam.clipNear(), 0.0f);
}

TEST(CameraModels, FishEyeStoresItsFrameReversed) {
  FishEyeCamera fish;
  fish.setFrame(Vector(1, 2, 3), Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0));
  expectNear(fish.forward, Vector(0, 0, 1), 0);
  expectNear(fish.right, Vector(-1, 0, 0), 0);
  expectNear(fish.up, Vector(0, 1, 0), 0);
  fish.setView(Vector(0, 0, 0), Vector(0, 0, -4), Vector(0, 1, 0));
  expectNear(fish.forward, Vector(0, 0, 1), 1e-6f);
  // The other models keep the frame as given.
  SphereCamera sphere;
  sphere.setView(Vector(0, 0, 0), Vector(0, 0, -4), Vector(0, 1, 0));
  expectNear(sphere.forward, Vector(0, 0, -1), 1e-6f);
  expectNear(sphere.right, Vector(1, 0, 0), 1e-6f);
}

TEST(CameraModels, NoScreenMappingAndDifferentialsToTheNextPixel) {
  CylindricCamera cyl;
  cyl.setFrame(Vector(0, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0));
  cyl.imageWidth = 100, cyl.imageHeight = 50;
  cyl.invWidth = 0.01f, cyl.invHeight = 0.02f;
  cyl.fov = 1.0f;
  cyl.vertScale = 0.5f;
  float x = -1, y = -1;
  cyl.projectToScreen(Vector(0, 0, -3), x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  Vector p;
  EXPECT_EQ(*cyl.project(&p, Vector(4, 5, 6)), Vector(4, 5, 6));
  Vector o, d, o1, d1, o2, d2;
  float diffs[12];
  ASSERT_EQ(cyl.generateRay(30, 20, 0, 0, o, d, diffs), 1);
  cyl.generateRay(31, 20, 0, 0, o1, d1, nullptr);
  cyl.generateRay(30, 21, 0, 0, o2, d2, nullptr);
  expectNear(Vector(diffs[0], diffs[1], diffs[2]), o1 - o, 0);
  expectNear(Vector(diffs[6], diffs[7], diffs[8]), d1 - d, 1e-7f);
  expectNear(Vector(diffs[9], diffs[10], diffs[11]), d2 - d, 1e-7f);
  // A ray turned left of the view for x below the centre.
  EXPECT_LT(d.x, 0.0f);
  // The box: no ray outside its cross, and no differentials towards it.
  BoxCamera box;
  box.imageWidth = 300, box.imageHeight = 400;
  box.cellScaleX = 0.01f, box.cellScaleY = 0.01f;
  EXPECT_EQ(box.generateRay(50, 50, 0, 0, o, d, nullptr), 0);
  ASSERT_EQ(box.generateRay(199.5, 50, 0, 0, o, d, diffs), 1);
  for (int k = 6; k < 9; ++k) EXPECT_EQ(diffs[k], 0.0f);  // x + 1 leaves the cross
}

}  // namespace
