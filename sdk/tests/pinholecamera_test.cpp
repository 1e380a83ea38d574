// The engine's pinhole cameras: the frame from a view, projections, single
// rays through the lens, and packets whose SIMD and exact paths agree with
// the single-ray camera. The other camera models: the clipping words of the
// camera base, the fish-eye's reversed frame, the models' empty screen
// mapping and their differentials to the next pixel.
#include "sdk/pinholecamera.h"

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

TEST(PinholeCamera, DefaultsViewAndProjection) {
  PacketPinholeCamera cam;
  EXPECT_FLOAT_EQ(cam.fov, 0.7853982f);
  EXPECT_FLOAT_EQ(cam.imageWidth, 320.0f);
  EXPECT_FLOAT_EQ(cam.imageHeight, 400.0f);
  expectNear(cam.forward, Vector(0, 1, 0), 0);

  cam.setup(200, 100, 1.0f, Vector(1, 2, 3), Vector(1, 12, 3), Vector(0, 0, 1));
  expectNear(cam.forward, Vector(0, 1, 0), 1e-6f);
  expectNear(cam.right, Vector(1, 0, 0), 1e-6f);
  expectNear(cam.up, Vector(0, 0, 1), 1e-6f);
  EXPECT_FLOAT_EQ(cam.scaleX, 2.0f * std::tan(0.5f) / 200.0f);
  EXPECT_FLOAT_EQ(cam.scaleY, -cam.scaleX);

  // A ray's point projects back onto its pixel; behind the camera gives 0.
  Vector o, d;
  cam.generateRay(150.25, 20.5, 0.0f, 0.0f, o, d, nullptr);
  float x, y;
  cam.projectToScreen(o + d * 7.0f, x, y);
  EXPECT_NEAR(x, 150.25f, 1e-3f);
  EXPECT_NEAR(y, 20.5f, 1e-3f);
  float xy[2], w = 0;
  EXPECT_EQ(cam.projectChecked(o + d * 7.0f, xy, w), 1);
  EXPECT_NEAR(xy[0], 150.25f, 1e-3f);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(cam.projectChecked(o - d * 7.0f, xy, w), 0);
  cam.projectToScreen(o - d * 7.0f, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(cam.depth(o + cam.forward * 4.0f), 4.0f);
  // The image centre looks along the viewing direction.
  cam.generateRay(100.0, 50.0, 0.0f, 0.0f, o, d, nullptr);
  expectNear(d, cam.forward, 1e-6f);
}

TEST(PinholeCamera, LensRaysMeetOnTheFocusPlane) {
  PinholeCamera cam;
  cam.setup(64, 64, 0.8f, Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  cam.aperture = 0.5f;
  cam.focusDistance = 10.0f;
  Vector o0, d0;
  cam.generateRay(10.0, 40.0, 0.0f, 0.0f, o0, d0, nullptr);
  const Vector p0 = o0 + d0 * (10.0f / d0.y);
  for (int blades : {0, 5})
    for (float a : {0.0f, 0.4f, -0.4f})
      for (float u : {0.25f, 1.0f}) {
        cam.bladesOn = blades;
        cam.bladeCount = blades;
        cam.anisotropy = a;
        Vector o, d;
        cam.generateRay(10.0, 40.0, u, 0.3f, o, d, nullptr);
        EXPECT_GT((o - cam.eye).length(), 0.0f);
        expectNear(o + d * ((10.0f - o.y) / d.y), p0, 1e-4f);
      }
}

TEST(PinholeCamera, PacketsMatchSingleRays) {
  PacketPinholeCamera cam;
  cam.setup(64, 48, 1.1f, Vector(1, -2, 0.5f), Vector(0, 3, 1), Vector(0, 0, 1));
  for (int n : {9, 64, 3}) {
    SCOPED_TRACE(n);
    float xs[64], ys[64];
    for (int i = 0; i < n; ++i) xs[i] = float(i % 13) * 4.7f, ys[i] = float(i % 7) * 6.1f;
    // The arrays and the count of the engine's packet, without its contexts.
    struct {
      int32_t count = 0;
      float orgX[64], orgY[64], orgZ[64], dirX[64], dirY[64], dirZ[64];
    } packet;
    packet.count = n;
    PacketDifferentials diffs;
    EXPECT_EQ(cam.generatePacket(packet, xs, ys, diffs), 1);
    for (int i = 0; i < n; ++i) {
      Vector o, d;
      float single[12];
      cam.generateRay(xs[i], ys[i], 0.0f, 0.0f, o, d, single);
      expectNear(Vector(packet.orgX[i], packet.orgY[i], packet.orgZ[i]), cam.eye, 0);
      expectNear(Vector(packet.dirX[i], packet.dirY[i], packet.dirZ[i]), d, 1e-5f);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(diffs.v[k][i], 0.0f);
      // The packet keeps only the diagonal of the normalisation's Jacobian.
      const float len =
          (cam.forward + cam.right * (cam.scaleX * (xs[i] - 32)) + cam.up * (cam.scaleY * (ys[i] - 24))).length();
      const float U[3] = {cam.right.x, cam.right.y, cam.right.z}, V[3] = {cam.up.x, cam.up.y, cam.up.z};
      const float D[3] = {d.x, d.y, d.z};
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(diffs.v[6 + c][i], cam.scaleX * U[c] * (1 - D[c] * D[c]) / len, 1e-6f);
        EXPECT_NEAR(diffs.v[9 + c][i], cam.scaleY * V[c] * (1 - D[c] * D[c]) / len, 1e-6f);
      }
    }
  }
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
