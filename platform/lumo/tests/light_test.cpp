// The core's light loops: the light-sampler protocol (init, sample, combine,
// the component mask, dropped and untraced samples, the sub-context's
// return) and evalLight over the lights (roads, lightFinished, switches).
#include "lumo/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "c3fixture.h"
#include "lumo/shade.h"

using namespace LmUtils;
using namespace C3Fix;

namespace {

// A BRDF that records every eval.
class RecordingBRDF : public BRDFSampler, public BSDFSampler {
 public:
  struct Call {
    Vector dir;
    Color light, unshadowed;
    float density;
    int flags;
  };
  std::vector<Call> calls;
  std::vector<int> finished;
  float multiplied = -1;
  int wants = 1;
  Color getDiffuseColor(Color &) override { return Color(0.0f); }
  Color getLightMult(Color &) override { return Color(0.0f); }
  Color eval(LumoContext &, const Vector &dir, Color &l, Color &lu, float p, int flags) override {
    calls.push_back({dir, l, lu, p, flags});
    return l;
  }
  void multiplyLight(float k) override { multiplied = k; }
  void lightFinished(int i) override { finished.push_back(i); }
  int wantsLight() override { return wants; }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0; }
  BRDFSampler *getBRDF(BSDFSide) override { return this; }
};

// A light sampler whose samples follow a script: per sample, 0 trace the
// ray (an empty scene: unoccluded), 1 answer 0 and set the occlusion, 2
// answer 0 and leave it (dropped), 3 no ray direction, only lightSample.
class ScriptedSampler : public LightSampler {
 public:
  std::vector<int> script;
  int k = 0;
  int initMask = -1;
  int maskOut = BRDF_COMPONENT_DIFFUSE;
  int combineMask = -1;  // -1: combine keeps the mask
  LumoContext *sub = nullptr;
  LumoContext *init(LumoContext &rc, BRDFSampler *, int &sequenceId, int &mask) override {
    initMask = mask;
    mask = maskOut;
    sequenceId = 77;
    sub = rc.newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, rc.N);
    return sub;
  }
  int sample(LumoContext &, LumoContext &s, float) override {
    int what = script[size_t(k++) % script.size()];
    EXPECT_EQ(s.rayDir, Vector(0, 0, 0));  // the core clears the direction first
    switch (what) {
      case 0:
        s.setRayFields(Vector(0, 0, 0), Vector(0, 0, 2), 0.0, 1.0);
        return 1;
      case 1:
        s.setRayFields(Vector(0, 0, 0), Vector(0, 3, 0), 0.0, 1.0);
        setTraced(s, Color(0.0f), Color(0.25f));
        return 0;
      case 2:
        return 0;
      default:
        lightSample.dir = Vector(1, 0, 0);
        setTraced(s, Color(0.0f), Color(0.0f));
        return 0;
    }
  }
  void combine(LumoContext &s, LightSampleResult &out) override {
    EXPECT_EQ(out.density, DENSITY_CERTAIN);
    out.shadowed = Color(1.0f) - getOcclusion(s);
    out.unshadowed = Color(1.0f);
    out.density = 3.0f;
    if (combineMask >= 0) out.mask = combineMask;
  }
};

struct ShadePoint {
  Scene scene{1};
  LumoContext *rc;
  ShadePoint() {
    scene.engine().dmcSettings().adaptiveAmount = 0.0f;
    rc = scene.getThreadData(0)->newContext();
    rc->setRay(0, 0, Ray(Vector(0, 0, 1), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
    rc->N = Vector(0, 0, 1);
  }
  ~ShadePoint() { rc->releaseContext(); }
};

}  // namespace

TEST(LightSampler, ProtocolOfInitSampleAndCombine) {
  ShadePoint s;
  RecordingBRDF brdf;
  ScriptedSampler ls;
  ls.script = {0, 1, 2, 3};
  Color c = ls.eval(*s.rc, &brdf, 4);
  EXPECT_EQ(ls.initMask, BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR);  // the core starts with 3
  // Sample 2 is dropped (no ray, occlusion left unset): three evaluations.
  ASSERT_EQ(brdf.calls.size(), 3u);
  // A traced ray: its unit direction, unoccluded.
  EXPECT_EQ(brdf.calls[0].dir, Vector(0, 0, 1));
  EXPECT_EQ(brdf.calls[0].light, Color(1.0f));
  // An untraced sample with its own occlusion and ray.
  EXPECT_EQ(brdf.calls[1].dir, Vector(0, 1, 0));
  EXPECT_FLOAT_EQ(brdf.calls[1].light.r, 0.75f);
  // No ray direction: the light sample's.
  EXPECT_EQ(brdf.calls[2].dir, Vector(1, 0, 0));
  for (const auto &call : brdf.calls) {
    EXPECT_EQ(call.flags, BRDF_COMPONENT_DIFFUSE);  // the mask init left
    EXPECT_EQ(call.density, 3.0f);
    EXPECT_EQ(call.unshadowed, Color(1.0f));
  }
  // The mean over the four samples taken, and the BRDF scaled by 1/4.
  EXPECT_FLOAT_EQ(c.r, (1.0f + 0.75f + 0.0f + 1.0f) / 4.0f);
  EXPECT_FLOAT_EQ(brdf.multiplied, 0.25f);
  // The sub-context went back to its thread.
  EXPECT_EQ(s.scene.getThreadData(0)->getNumLent(), 1);
  // combine may replace the mask.
  RecordingBRDF b2;
  ScriptedSampler ls2;
  ls2.script = {0};
  ls2.combineMask = BRDF_COMPONENT_SPECULAR;
  ls2.eval(*s.rc, &b2, 1);
  ASSERT_EQ(b2.calls.size(), 1u);
  EXPECT_EQ(b2.calls[0].flags, BRDF_COMPONENT_SPECULAR);
}

TEST(LightSampler, NoSubContextMeansNoLight) {
  ShadePoint s;
  struct None : public LightSampler {
    int samples = 0;
    LumoContext *init(LumoContext &, BRDFSampler *, int &, int &) override { return nullptr; }
    int sample(LumoContext &, LumoContext &, float) override { return ++samples; }
    void combine(LumoContext &, LightSampleResult &) override {}
  } none;
  RecordingBRDF brdf;
  EXPECT_EQ(none.eval(*s.rc, &brdf, 16), Color(0.0f));
  EXPECT_EQ(none.samples, 0);
  EXPECT_TRUE(brdf.calls.empty());
}

namespace {

// A light that counts which road the core took.
class RoadLight : public LightInterface {
 public:
  int getLights = 0, taken = 0, returned = 0, offer = 1;
  Color value{1.0f};
  ScriptedSampler sampler;
  PluginBase *getPlugin() override { return nullptr; }
  Color &getLight(Color &out, LumoContext &, BRDFSampler *, IrradSample *) override {
    ++getLights;
    out = value;
    return out;
  }
  LightSampler *newLightSampler(LumoContext &) override {
    if (!offer) return nullptr;
    ++taken;
    sampler.script = {0};
    return &sampler;
  }
  void deleteLightSampler(LumoContext &, LightSampler *s) override {
    EXPECT_EQ(s, &sampler);
    ++returned;
  }
};

}  // namespace

TEST(EvalLight, RoadsLightFinishedAndSwitches) {
  ShadePoint s;
  ShadeEngine &e = s.scene.engine();
  RoadLight a, b;
  b.value = Color(std::nanf(""));
  e.addLight(&a);
  e.addLight(nullptr);  // skipped
  e.addLight(&b);
  RecordingBRDF brdf;
  // getLight off GI paths; a non-finite contribution is dropped.
  Color c = s.rc->evalLight(&brdf);
  EXPECT_EQ(c, Color(1.0f));
  EXPECT_EQ(a.getLights, 1);
  EXPECT_EQ(b.getLights, 1);
  EXPECT_EQ(brdf.finished, (std::vector<int>{0, 2}));
  // On a GI path the light samplers (one sample each).
  s.rc->giSticky = 1;
  brdf.finished.clear();
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.taken, 1);
  EXPECT_EQ(a.returned, 1);
  EXPECT_EQ(a.sampler.k, 1);
  EXPECT_EQ(a.getLights, 1);
  // A light that offers no sampler is asked getLight.
  a.offer = 0;
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.getLights, 2);
  s.rc->giSticky = 0;
  // Forced roads.
  a.offer = 1;
  e.lightRoad = LIGHT_ROAD_SAMPLER;
  e.lightSamplerBudget = 5;
  a.sampler.k = 0;
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.sampler.k, 5);
  e.lightRoad = LIGHT_ROAD_GETLIGHT;
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.getLights, 3);
  // Lights off, a BRDF that takes no light, no BRDF: nothing is asked.
  int before = a.getLights;
  e.settings().doLights = 0;
  EXPECT_EQ(s.rc->evalLight(&brdf), Color(0.0f));
  e.settings().doLights = 1;
  brdf.wants = 0;
  EXPECT_EQ(s.rc->evalLight(&brdf), Color(0.0f));
  EXPECT_EQ(s.rc->evalLight(nullptr), Color(0.0f));
  EXPECT_EQ(a.getLights, before);
}

TEST(EvalLight, EstimateModeTakesOneSample) {
  ShadePoint s;
  ShadeEngine &e = s.scene.engine();
  RoadLight a;
  e.addLight(&a);
  e.lightRoad = LIGHT_ROAD_SAMPLER;
  e.lightSamplerBudget = 9;
  RecordingBRDF brdf;
  s.rc->rayKind = RAYMODE_ESTIMATE;
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.sampler.k, 1);
  s.rc->rayFlags |= RAYFLAG_FULL_BUDGET;
  a.sampler.k = 0;
  s.rc->evalLight(&brdf);
  EXPECT_EQ(a.sampler.k, 9);
}
