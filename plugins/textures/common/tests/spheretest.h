// The texture renders on the kit's unit sphere at the origin: the sphere
// showing a texture, and the check of every pixel against a closed form of
// the cosine between the surface normal and the direction back towards the
// eye where the pixel's centre ray meets the sphere, computed here from the
// camera ray.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "testkit/testkit.h"
#include "texturetest.h"

namespace TextureTest {

// A unit sphere at the origin showing the texture's colour as it is (the
// kit's scene types and the light BRDF and single-BRDF material libraries
// loaded).
inline void unitSphereShowing(TestKit::Kit &kit, TestKit::LumoPluginInterface *texture) {
  TestKit::LumoPluginInterface *s = kit.create("TestSphere");
  kit.setVector(s, "center", LmUtils::Vector(0, 0, 0));
  kit.setFloat(s, "radius", 1.0f);
  kit.setPlugin(s, "material", materialShowing(kit, texture));
}

// Compares every pixel of a size x size render (one sample at each pixel
// centre) with want(c), c = N . V at the sphere, where the centre ray meets
// the sphere clear of its rim; where it misses, the background must be 0.
// Pixels whose c makes `skip` answer true are left out.
inline void compareWithTheViewCosine(const TestKit::TestRender &r, int size, const std::function<double(double)> &want,
                                     const std::function<bool(double)> &skip = nullptr) {
  int onSphere = 0, off = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const LmUtils::Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      const double ox = ray.p.x, oy = ray.p.y, oz = ray.p.z;
      const double len =
          std::sqrt(double(ray.dir.x) * ray.dir.x + double(ray.dir.y) * ray.dir.y + double(ray.dir.z) * ray.dir.z);
      const double dx = ray.dir.x / len, dy = ray.dir.y / len, dz = ray.dir.z / len;
      // |o + t d|^2 = 1.
      const double b = ox * dx + oy * dy + oz * dz, c = ox * ox + oy * oy + oz * oz - 1;
      const double disc = b * b - c;
      const LmUtils::Color got = r.pixel(x, y);
      if (disc < -1e-3) {
        EXPECT_EQ(got, LmUtils::Color(0.0f)) << x << " " << y;
        ++off;
        continue;
      }
      if (disc < 1e-3) continue;  // the rim
      const double t = -b - std::sqrt(disc);
      const double nx = ox + t * dx, ny = oy + t * dy, nz = oz + t * dz;
      const double cosine = -(nx * dx + ny * dy + nz * dz);
      if (skip && skip(cosine)) continue;
      const double w = want(cosine);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], w, 1e-3) << x << " " << y << " channel " << k;
      ++onSphere;
    }
  EXPECT_GT(onSphere, size * size / 8);
  EXPECT_GT(off, 0);
}

}  // namespace TextureTest
