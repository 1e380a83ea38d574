// The packet kernel against small fixtures of the core's roles: a spawn
// cache that records every slot, a surface with a counted BSDF, a light with
// a counted sampler. Shadow rays and their continuation, misses, the diffuse
// bounce and its roulette, the light step, the other side of transparent
// surfaces, and that every sampler and context goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "rtengine/packetshading.h"
#include "rtengine/raypacket.h"
#include "rtengine/samplingtables.h"

using namespace LmUtils;

namespace {

// Slots handed out in order; every getRay must be followed by its commit or
// undo before the next one.
class RecordingHost : public PacketShadingHost {
 public:
  struct Spawn {
    RTRay *ray;
    int flags, depth;
  };
  RTRay *getRay(int flags, int depth) override {
    EXPECT_FALSE(outstanding) << "a slot was taken before the last one was settled";
    if (next >= slots.size()) return nullptr;
    outstanding = true;
    key = {&slots[next++], flags, depth};
    return key.ray;
  }
  void commitRay() override {
    EXPECT_TRUE(outstanding);
    outstanding = false;
    committed.push_back(key);
  }
  void giveBack() override {
    EXPECT_TRUE(outstanding);
    outstanding = false;
    --next;
    ++givenBack;
  }
  int maxBounces(const RTSampleRecord &) override { return bounces; }
  int giEnabled(const RTSampleRecord &) override { return gi; }

  std::vector<RTRay> slots = std::vector<RTRay>(64);
  size_t next = 0;
  bool outstanding = false;
  Spawn key{};
  std::vector<Spawn> committed;
  int givenBack = 0;
  int bounces = 8;
  int gi = 1;
};

// A Lambertian side: eval answers filter x light x cos.
class FakeBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color diffuse{0.5f};
  Color transparency{0.0f};
  Color emission{0.0f};
  bool hasFront = true, hasBack = false;
  Color getDiffuseColor(Color &m) override {
    m *= transparency;
    return diffuse;
  }
  Color getLightMult(Color &m) override { return getDiffuseColor(m); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &, float, int) override {
    const float c = std::max(0.0f, dot(dir, rc.N));
    return diffuse * light * c;
  }
  Color getTransparency(LumoContext &) override { return transparency; }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
  Color getSelfIllumination(LumoContext &) override { return emission; }
  BRDFSampler *getBRDF(BSDFSide side) override {
    return (side == BSDF_SIDE_FRONT ? hasFront : hasBack) ? this : nullptr;
  }
};

// A surface with a BSDF interface that counts its samplers; as an occluder
// of shadow rays it answers `shadowTransparency`.
class FakeSurface : public BSDFShadeable {
 public:
  FakeBRDF proto;
  std::vector<std::unique_ptr<FakeBRDF>> live;
  int taken = 0, returned = 0;
  Color shadowTransparency{0.0f};
  void shade(LumoContext &rc) override {
    rc.result.color = Color(0.0f);
    rc.result.transparency = shadowTransparency;
  }
  BSDFSampler *newBSDF(LumoContext &, int flags) override {
    EXPECT_EQ(flags & 1, 0);
    ++taken;
    live.push_back(std::make_unique<FakeBRDF>(proto));
    return live.back().get();
  }
  void deleteBSDF(LumoContext &, BSDFSampler *b) override {
    if (b) ++returned;
  }
};

// A surface without a BSDF interface: shading answers a fixed colour.
class PlainSurface : public Shadeable {
 public:
  void shade(LumoContext &rc) override { rc.result.color = Color(0.25f, 0.5f, 1.0f); }
};

// A point light of colour `colour` at `position`, through the light-sampler
// road: one shadow ray per sample.
class FakeLight : public LightInterface {
 public:
  class Sampler : public LightSampler {
   public:
    FakeLight *light = nullptr;
    LumoContext *init(LumoContext &rc, BRDFSampler *, int &, int &) override {
      return rc.newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, rc.N);
    }
    int sample(LumoContext &rc, LumoContext &sub, float) override {
      if (light->refuse) return 0;
      if (light->noShadows) {
        lightSample.dir = (light->position - rc.hit.point) * (1.0f / (light->position - rc.hit.point).length());
        setTraced(sub, Color(0.0f), Color(0.0f));
        return 0;
      }
      sub.setRayFields(rc.hit.point, light->position - rc.hit.point, 0.0, 1.0);
      return 1;
    }
    void combine(LumoContext &sub, LightSampleResult &out) override {
      const Color T = Color::whiteComplement(getOcclusion(sub));
      out.shadowed = light->colour * T;
      out.unshadowed = light->colour;
    }
  };
  PluginBase *getPlugin() override { return nullptr; }
  Color &getLight(Color &out, LumoContext &, BRDFSampler *, IrradSample *) override { return out = Color(0.0f); }
  LightSampler *newLightSampler(LumoContext &) override {
    ++taken;
    sampler.light = this;
    return &sampler;
  }
  void deleteLightSampler(LumoContext &, LightSampler *) override { ++returned; }
  Sampler sampler;
  Vector position{0, 0, 10};
  Color colour{1.0f};
  bool refuse = false, noShadows = false;
  int taken = 0, returned = 0;
};

// A core whose environment is one colour.
class ConstantCore : public ShadingCore {
 public:
  void environment(LumoContext &rc) override {
    rc.result.setInvisible();
    rc.result.color = Color(0.2f, 0.4f, 0.6f);
  }
};

struct Rig {
  Rig() {
    buildSamplingTables();
    packet = std::make_unique<RayPacket64>();
    sample.patternKey = 99;
    sample.sampleNumber = 3;
  }
  // Ray i of the packet: from (0, 0, 5) down onto z = 0 (a hit on `object`
  // at distance `dist`) or a miss when object is null.
  RTRay &ray(int i, Shadeable *object, int flags = 0x18001, int depth = 0, double dist = 5.0) {
    RTRay &r = packet->rays[i];
    r.threadData = &td;
    r.core = &core;
    r.setRay(0, 0, Ray(Vector(0, 0, 5), Vector(0, 0, -1)), flags, 0, 0, 1e18, nullptr, Color(1.0f));
    r.rayFlags = flags;
    r.sampleRecord = &sample;
    r.rayDepth = depth;
    r.sequenceDepth = depth;
    packet->weightR[i] = 1.0f;
    packet->weightG[i] = 1.0f;
    packet->weightB[i] = 1.0f;
    packet->lightR[i] = packet->lightG[i] = packet->lightB[i] = 0.0f;
    packet->hit[i] = object ? 1 : 0;
    if (object) {
      IntersectionData is;
      is.shadeable = object;
      is.distance = dist;
      is.point = Vector(0, 0, float(5.0 - dist));
      is.normal = is.faceNormal = Vector(0, 0, 1);
      is.faceId = 7;
      r.setRayResult(HITKIND_SURFACE, &is, 0);
    } else {
      r.setRayResult(HITKIND_NONE, nullptr, 0);
    }
    packet->count = std::max(packet->count, i + 1);
    return r;
  }
  void shade() {
    ReflectionPacketRayCallback record(&host);
    kernel.shadePacket(*packet, record);
    EXPECT_TRUE(record.idle);
    EXPECT_FALSE(host.outstanding);
  }
  Color colour() const { return Color(sample.red, sample.green, sample.blue); }

  ConstantCore core;
  LumoThreadData td{0, 1, &core};
  RecordingHost host;
  std::vector<LightInterface *> lights;
  PacketShadingKernel kernel{&host, &lights, &core};
  std::unique_ptr<RayPacket64> packet;
  RTSampleRecord sample;
};

void expectColour(const Color &a, const Color &b, float tol = 1e-5f) {
  EXPECT_NEAR(a.r, b.r, tol);
  EXPECT_NEAR(a.g, b.g, tol);
  EXPECT_NEAR(a.b, b.b, tol);
}

TEST(PacketShading, ShadowRays) {
  struct Case {
    const char *name;
    bool hit;
    double hitDistance;  // the ray's window is [0, 1]
    Color occluderTransparency;
    int depth;
    bool adds;
    bool continues;
  };
  const Case cases[] = {
      {"unblocked", false, 1.0, Color(0.0f), 1, true, false},
      {"hit at its end", true, 1.0 - 1e-7, Color(0.0f), 1, true, false},
      {"opaque occluder", true, 0.5, Color(0.0f), 1, false, false},
      {"transparent occluder", true, 0.5, Color(0.5f, 0.25f, 1.0f), 3, false, true},
      {"transparent occluder at depth 49", true, 0.5, Color(0.5f), 49, false, true},
      {"transparent occluder at depth 50", true, 0.5, Color(0.5f), 50, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeSurface occluder;
    occluder.shadowTransparency = c.occluderTransparency;
    RTRay &r = rig.ray(0, c.hit ? &occluder : nullptr, RT_RAY_SHADOW | 0x10000, c.depth, c.hitDistance);
    r.tMax = 1.0;
    if (!c.hit) r.setRayResult(HITKIND_NONE, nullptr, 0);
    rig.packet->lightR[0] = 2.0f;
    rig.packet->lightG[0] = 4.0f;
    rig.packet->lightB[0] = 6.0f;
    rig.packet->weightG[0] = 0.5f;
    rig.shade();
    expectColour(rig.colour(), c.adds ? Color(2.0f, 2.0f, 6.0f) : Color(0.0f));
    ASSERT_EQ(rig.host.committed.size(), c.continues ? 1u : 0u);
    EXPECT_EQ(occluder.taken, 0);
    if (!c.continues) continue;
    const RecordingHost::Spawn &s = rig.host.committed[0];
    EXPECT_EQ(s.flags, RT_RAY_SHADOW);
    EXPECT_EQ(s.depth, c.depth + 1);
    const RTRay &n = *s.ray;
    EXPECT_EQ(n.rayDepth, c.depth + 1);
    EXPECT_NE(n.rayFlags & RT_RAY_SHADOW, 0);
    expectColour(n.weight, c.occluderTransparency);
    expectColour(n.lightColour, Color(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(n.tMin, 0.5 * double(1.0001f));
    EXPECT_EQ(n.tMax, 1.0);
    EXPECT_EQ(n.rayOrigin.z, 5.0f);
    EXPECT_EQ(n.unitDir.z, -1.0f);
    EXPECT_EQ(n.skipFaceId, 7);
  }
}

TEST(PacketShading, MissesAndPlainSurfaces) {
  Rig rig;
  PlainSurface plain;
  rig.ray(0, nullptr);
  rig.packet->weightR[0] = 2.0f;
  rig.ray(1, &plain);
  rig.shade();
  // (0.2, 0.4, 0.6) x (2, 1, 1) + (0.25, 0.5, 1)
  expectColour(rig.colour(), Color(0.65f, 0.9f, 1.6f));
  EXPECT_TRUE(rig.host.committed.empty());
}

// The light step: one light chosen per hit, its colour scaled by the number
// of lights, a shadow ray filed with the light-sample key.
TEST(PacketShading, LightStep) {
  Rig rig;
  rig.host.gi = 0;
  FakeLight a, b;
  a.colour = b.colour = Color(0.5f, 1.0f, 2.0f);
  rig.lights = {&a, &b};
  FakeSurface wall;
  rig.ray(0, &wall, 0x18001, 0);
  rig.shade();
  ASSERT_EQ(rig.host.committed.size(), 1u);
  const RecordingHost::Spawn &s = rig.host.committed[0];
  EXPECT_EQ(s.flags, 0x18001 | RT_RAY_LIGHT_SAMPLE);
  EXPECT_EQ(s.depth, 1);
  EXPECT_NE(s.ray->rayFlags & RT_RAY_SHADOW, 0);
  // 0.5 (diffuse) x light x cos 1 x 2 lights
  expectColour(s.ray->lightColour, Color(0.5f, 1.0f, 2.0f));
  EXPECT_EQ(s.ray->tMax, 1.0);
  EXPECT_EQ(a.taken + b.taken, 1);
  EXPECT_EQ(a.returned, a.taken);
  EXPECT_EQ(b.returned, b.taken);
  EXPECT_EQ(wall.taken, 1);
  EXPECT_EQ(wall.returned, 1);
  EXPECT_EQ(rig.packet->rays[0].rayCallback, nullptr);
  expectColour(rig.colour(), Color(0.0f));

  // A light sample that the sampler refuses gives its slot back.
  Rig rig2;
  rig2.host.gi = 0;
  FakeLight refusing;
  refusing.refuse = true;
  rig2.lights = {&refusing};
  rig2.ray(0, &wall);
  rig2.shade();
  EXPECT_TRUE(rig2.host.committed.empty());
  EXPECT_EQ(rig2.host.givenBack, 1);
  EXPECT_EQ(refusing.returned, 1);

  // A light without shadows wants no ray: its light is added at once.
  Rig rig3;
  rig3.host.gi = 0;
  FakeLight open;
  open.noShadows = true;
  rig3.lights = {&open};
  rig3.ray(0, &wall);
  rig3.packet->weightB[0] = 0.5f;
  rig3.shade();
  EXPECT_TRUE(rig3.host.committed.empty());
  expectColour(rig3.colour(), Color(0.5f, 0.5f, 0.25f));

  // No lights: no shadow ray.
  Rig rig4;
  rig4.host.gi = 0;
  rig4.ray(0, &wall);
  rig4.shade();
  EXPECT_TRUE(rig4.host.committed.empty());
}

TEST(PacketShading, DiffuseBounceAndRoulette) {
  buildSamplingTables();
  RTSampleRecord probe;
  probe.patternKey = 99;
  probe.sampleNumber = 3;
  const float u = float(sampleValue(99, 3, 797, 0));
  struct Case {
    const char *name;
    int depth;
    int gi;
    int maxBounces;
    float throughputScalar;
    float diffuse;
    bool spawns;
  };
  // Throughput scalars that put p x throughput just above and below u for
  // p = 0.5.
  const float above = (u + 0.05f) / 0.5f, below = std::max(0.0f, (u - 0.01f) / 0.5f);
  const Case cases[] = {
      {"depth 0 always continues below the throughput", 0, 1, 8, 1.0f, 0.01f, true},
      {"depth 0 with a small throughput", 0, 1, 8, u * 0.5f, 0.5f, false},
      {"deeper, survives", 2, 1, 8, above, 0.5f, true},
      {"deeper, killed", 2, 1, 8, below, 0.5f, false},
      {"GI off", 0, 0, 8, 1.0f, 0.5f, false},
      // A hit at depth n - 1 still bounces, one at depth n does not: with
      // maxBounces n the hits at depths 1 to n add their direct light, the
      // core's primary bounce and n - 1 secondary ones (the README).
      {"just below the bounce limit", 2, 1, 3, 1.0f, 1.0f, true},
      {"at the bounce limit", 3, 1, 3, 1.0f, 1.0f, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.host.gi = c.gi;
    rig.host.bounces = c.maxBounces;
    FakeSurface wall;
    wall.proto.diffuse = Color(c.diffuse, c.diffuse * 0.5f, c.diffuse * 0.25f);
    RTRay &r = rig.ray(0, &wall, 0x18001, c.depth);
    r.throughputScalar = c.throughputScalar;
    rig.packet->rays[0].weight = Color(0.5f, 1.0f, 1.0f);
    rig.shade();
    ASSERT_EQ(rig.host.committed.size(), c.spawns ? 1u : 0u);
    if (!c.spawns) continue;
    const RecordingHost::Spawn &s = rig.host.committed[0];
    EXPECT_EQ(s.flags, RT_RAY_DIFFUSE);
    EXPECT_EQ(s.depth, c.depth + 1);
    const RTRay &n = *s.ray;
    const float p = c.depth == 0 ? 1.0f : c.diffuse;
    expectColour(n.weight, Color(0.5f * c.diffuse / p, c.diffuse * 0.5f / p, c.diffuse * 0.25f / p));
    EXPECT_FLOAT_EQ(n.throughputScalar, c.throughputScalar * p);
    EXPECT_GT(n.unitDir.z, 0.0f);
    EXPECT_NEAR(n.unitDir.length(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(n.density, 2.0f * n.unitDir.z);
    EXPECT_EQ(n.tMin, 0.0);
    EXPECT_EQ(n.tMax, double(1e18f));
    EXPECT_EQ(n.rayOrigin.z, 0.0f);
    EXPECT_EQ(n.sequenceDepth, c.depth + 1);
    EXPECT_EQ(n.sampleRecord, &rig.sample);
    EXPECT_NE(n.rayFlags & RT_RAY_DIFFUSE, 0);
  }
}

// The bounce direction is cosine distributed about the normal, for normals
// along the first helper axis too.
TEST(PacketShading, DiffuseDirectionIsCosineDistributed) {
  const Vector axis(0.6437820196151733f, 0.9843199849128723f, 0.3246319890022278f);
  const Vector normals[] = {Vector(0, 0, 1), Vector(0, -1, 0), axis * (1.0f / axis.length())};
  for (const Vector &n : normals) {
    double sumCos = 0, sumCos2 = 0;
    Vector mean(0, 0, 0);
    const int k = 64;
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j) {
        Vector d;
        ASSERT_TRUE(PacketShadingKernel::diffuseDirection(n, (i + 0.5f) / k, (j + 0.5f) / k, d));
        const float c = dot(n, d);
        ASSERT_GT(c, 0.0f);
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
        sumCos += c;
        sumCos2 += double(c) * c;
        mean += d - n * c;
      }
    }
    // E[cos] = 2/3, E[cos^2] = 1/2 for the cosine distribution; no tangent drift.
    EXPECT_NEAR(sumCos / (k * k), 2.0 / 3.0, 2e-3);
    EXPECT_NEAR(sumCos2 / (k * k), 0.5, 2e-3);
    EXPECT_NEAR(mean.length() / (k * k), 0.0, 1e-3);
  }
}

TEST(PacketShading, ChooseLight) {
  EXPECT_EQ(PacketShadingKernel::chooseLight(0.0f, 3), 0);
  EXPECT_EQ(PacketShadingKernel::chooseLight(-0.2f, 3), 0);  // below the range: the first light
  EXPECT_EQ(PacketShadingKernel::chooseLight(0.34f, 3), 1);
  EXPECT_EQ(PacketShadingKernel::chooseLight(0.9999f, 3), 2);
  EXPECT_EQ(PacketShadingKernel::chooseLight(1.0f, 3), 2);
  EXPECT_EQ(PacketShadingKernel::chooseLight(0.5f, 1), 0);
  EXPECT_EQ(PacketShadingKernel::chooseLight(0.5f, 0), -1);
}

// A surface without a front BRDF but letting light through gets its back
// side in the second pass; emission counts on each side that has a BRDF.
TEST(PacketShading, OtherSideOfTransparentSurfaces) {
  Rig rig;
  rig.host.gi = 0;
  FakeSurface sheet;
  sheet.proto.hasFront = false;
  sheet.proto.hasBack = true;
  sheet.proto.emission = Color(0.5f);
  FakeLight light;
  light.position = Vector(0, 0, -10);  // behind the sheet
  rig.lights = {&light};
  rig.ray(0, &sheet);
  rig.shade();
  expectColour(rig.colour(), Color(0.5f));
  ASSERT_EQ(rig.host.committed.size(), 1u);
  // The back side's normal faces the light.
  EXPECT_GT(rig.host.committed[0].ray->lightColour.r, 0.0f);
  EXPECT_EQ(rig.packet->rays[0].secondSide, 1);
  EXPECT_EQ(sheet.taken, 1);
  EXPECT_EQ(sheet.returned, 1);
}

// Contexts that the core's code borrows while the kernel runs go back.
TEST(PacketShading, BorrowedContextsAreReturned) {
  class BorrowingSurface : public Shadeable {
   public:
    void shade(LumoContext &rc) override {
      LumoContext *c = rc.newSpawnContext(2, Color(1.0f), 0, Vector(0, 0, 1));
      ASSERT_NE(c, nullptr);
      lent = c->threadData ? c->threadData->getNumLent() : -1;
      c->releaseContext();
      rc.result.color = Color(0.0f);
    }
    int lent = 0;
  };
  Rig rig;
  BorrowingSurface s;
  rig.ray(0, &s);
  rig.ray(1, &s, RT_RAY_SHADOW | 0x10000, 1, 0.5);
  rig.packet->rays[1].tMax = 1.0;
  // A callback left from an earlier step must not be used.
  class StaleCallback : public RTRayCallback {
   public:
    RTRay *newRay() override {
      ADD_FAILURE() << "a stale ray callback was used";
      return nullptr;
    }
  } stale;
  rig.packet->rays[0].rayCallback = &stale;
  rig.packet->rays[1].rayCallback = &stale;
  rig.shade();
  EXPECT_EQ(s.lent, 1);
  EXPECT_EQ(rig.td.getNumLent(), 0);
  EXPECT_TRUE(rig.host.committed.empty());
}

TEST(PacketShading, EnvironmentRecords) {
  RTSampleRecord a, b;
  a.red = 1.0f;
  EnvironmentTaskParams recs[2];
  recs[0].sample = &a;
  recs[0].red = 1.0f;
  recs[0].green = 2.0f;
  recs[0].blue = 0.0f;
  recs[1].sample = &b;
  recs[1].red = recs[1].green = recs[1].blue = 0.5f;
  addEnvironmentColour(Color(0.5f, 0.6f, 0.7f), recs, 2);
  EXPECT_FLOAT_EQ(a.red, 1.5f);
  EXPECT_FLOAT_EQ(a.green, 1.2f);
  EXPECT_FLOAT_EQ(a.blue, 0.0f);
  EXPECT_FLOAT_EQ(b.blue, 0.35f);
}

}  // namespace
