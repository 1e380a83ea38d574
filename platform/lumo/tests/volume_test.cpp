// Volumes along rays: the segment in front of a hit, the transmission of
// shadow rays through a volume, entering a volume through its object's
// surface, and the IOR query.
#include "lumo/volume.h"

#include <gtest/gtest.h>

#include <cmath>

#include "c3fixture.h"

using namespace LmUtils;
using namespace C3Fix;

namespace {

class Fixed : public Shadeable {
 public:
  Color color{0.5f};
  Color shadowT{0.0f};
  void shade(LumoContext &rc) override {
    if (rc.rayFlags & RAYFLAG_SHADOW) {
      rc.result.color = Color(0.0f);
      rc.result.transparency = shadowT;
      rc.result.alpha = Color::whiteComplement(shadowT);
      rc.result.alphaTransparency = shadowT;
      return;
    }
    rc.result.setOpaqueBlack();
    rc.result.color = color;
  }
};

}  // namespace

TEST(Volumes, SegmentInFrontOfTheHitAndOfTheEnvironment) {
  Scene scene(1);
  BgMap bg;
  for (auto &s : bg.slots) s.color = Color(1.0f);
  scene.engine().setBgMap(&bg);
  Fixed wall;
  scene.addRect(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), &wall);
  FogVolume fog(Color(0.1f, 0.2f, 0.3f));
  LumoContext *rc = scene.getThreadData(0)->newContext();
  rc->setRay(0, 0, Ray(Vector(0, 0, 4), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  rc->volume = &fog;
  rc->traceCurrentRay();
  // Four units of fog in front of the wall's colour.
  Color t(std::exp(-0.4f), std::exp(-0.8f), std::exp(-1.2f));
  EXPECT_NEAR(rc->traceResult.color.r, 0.5f * t.r, 1e-5f);
  EXPECT_NEAR(rc->traceResult.color.b, 0.5f * t.b, 1e-5f);
  EXPECT_NEAR(rc->traceResult.alpha.g, (1 - t.g) + t.g * 1.0f, 1e-5f);
  EXPECT_NEAR(rc->traceResult.transparency.g, 0.0f, 1e-6f);
  // A ray that leaves the scene inside the fog: the infinite segment lets
  // nothing of the environment through.
  rc->setRay(0, 0, Ray(Vector(0, 0, 4), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  rc->volume = &fog;
  rc->traceCurrentRay();
  EXPECT_NEAR(rc->traceResult.color.r, 0.0f, 1e-6f);
  rc->releaseContext();
}

TEST(Volumes, ShadowRaysMultiplyTheTransmissionOfEverySegment) {
  Scene scene(1);
  Fixed glass;
  glass.shadowT = Color(0.5f);
  FogVolume fog(Color(0.25f));
  int id = scene.addRect(Vector(0, 0, 2), Vector(1, 0, 0), Vector(0, 1, 0), &glass);
  scene.prims[size_t(id - 1)].volume = &fog;  // the fog fills the space below the glass
  LumoContext *rc = scene.getThreadData(0)->newContext();
  rc->setRay(0, 0, Ray(Vector(0, 0, 4), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  LumoContext *sub = rc->newSpawnContext(1, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, -1));
  // From z = 4 to z = 0: glass at z = 2 (0.5), entering the fog there: 2
  // units of fog below it.
  sub->traceRay(Vector(0, 0, 4), Vector(0, 0, -4), 0.0, 1.0);
  EXPECT_NEAR(sub->traceResult.transparency.r, 0.5f * std::exp(-0.5f), 1e-5f);
  EXPECT_EQ(sub->volume, nullptr);  // the context's own volume is as before
  sub->releaseContext();
  // Starting inside the fog and leaving it through the glass upwards.
  sub = rc->newSpawnContext(1, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1));
  sub->volume = &fog;
  sub->traceRay(Vector(0, 0, 1), Vector(0, 0, 2), 0.0, 1.0);
  EXPECT_NEAR(sub->traceResult.transparency.r, std::exp(-0.25f) * 0.5f, 1e-5f);
  sub->releaseContext();
  rc->releaseContext();
}

TEST(Volumes, IORAndVolumeOfAHit) {
  Scene scene(1);
  Fixed wall;
  FogVolume fog(Color(0.1f), 1.33f);
  int id = scene.addRect(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), &wall);
  LumoContext *rc = scene.getThreadData(0)->newContext();
  rc->setRay(0, 0, Ray(Vector(0, 0, 4), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  rc->traceCurrentRay();
  float ior = 0;
  EXPECT_EQ(getVolumeIOR(*rc, ior), 0);
  EXPECT_FLOAT_EQ(rc->getRelativeIOR(), 1.0f);
  scene.prims[size_t(id - 1)].volume = &fog;
  rc->traceCurrentRay();
  EXPECT_EQ(getVolumeIOR(*rc, ior), 1);
  EXPECT_FLOAT_EQ(ior, 1.33f);
  // Entering the volume the relative IOR is the volume's; leaving it, the inverse.
  EXPECT_EQ(rc->backSide, 0);
  EXPECT_FLOAT_EQ(rc->getRelativeIOR(), 1.33f);
  LumoContext *inside = scene.getThreadData(0)->newContext();
  inside->setRay(0, 0, Ray(Vector(0, 0, -4), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  inside->traceCurrentRay();
  EXPECT_EQ(inside->backSide, 1);
  EXPECT_FLOAT_EQ(inside->getRelativeIOR(), 1.0f / 1.33f);
  inside->releaseContext();
  EXPECT_EQ(asVolume(&fog), &fog);
  // An interface that is not a volume is none.
  BgMap notAVolume;
  EXPECT_EQ(asVolume(&notAVolume), nullptr);
  EXPECT_EQ(asVolume(nullptr), nullptr);
  // A spawned ray that crosses the surface enters the volume.
  LumoContext *child = rc->newSpawnContext(1, Color(1.0f), RAYFLAG_REFRACT, Vector(0, 0, -1));
  EXPECT_EQ(child->volume, static_cast<PluginInterface *>(&fog));
  child->releaseContext();
  rc->releaseContext();
}
