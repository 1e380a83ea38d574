// The interpolating lookups of the core's irradiance map on hand-made
// samples: the interpolation modes on a linear field, the prepass test
// (coverage, colour, normal and distance thresholds), the stored light, the
// manager's information and reset of a map no render made, the sample
// visibility check, the triangulation of interpolation mode 2 and lookups
// that repeat the one before them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumo/context.h"
#include "lumo/globallight.h"
#include "lumo/irradiancemap.h"
#include "lumo/rayserver.h"
#include "sdk/irrmap/irradiancesample.h"

using namespace LmUtils;

namespace {

IrradianceSample makeSample(const Vector &p, const Vector &n, float range, const Color &gi,
                            const Color &stored = Color(0.0f)) {
  IrradianceSample s{};
  s.position[0] = p.x, s.position[1] = p.y, s.position[2] = p.z;
  s.normal[0] = n.x, s.normal[1] = n.y, s.normal[2] = n.z;
  s.range = range;
  s.color = encodeColorWord(gi.r, gi.g, gi.b);
  s.color2 = encodeColorWord(stored.r, stored.g, stored.b);
  encodeDirection(n.x, n.y, n.z, s.normalCode);
  s.minDist = 1e18f;
  return s;
}

Color decoded(const Color &c) {
  float v[3];
  decodeColorWord(encodeColorWord(c.r, c.g, c.b), v);
  return Color(v[0], v[1], v[2]);
}

struct Map {
  IrradianceMap *map = newRenderIrradianceMap();
  LumoContext rc;
  Map(int interpolation, int lookup = 0, int k = 12) {
    IrradianceMapParams p;
    p.word0 = 0.3f;  // colour threshold
    p.word1 = 0.1f;  // normal threshold
    p.word2 = 0.1f;  // distance threshold
    p.interpSamples = k;
    p.calcInterpSamples = k;
    p.word7 = interpolation;
    p.lookupMode = lookup;
    p.lockingOn = 0;
    map->setParameters(p, 0);
  }
  ~Map() { deleteRenderIrradianceMap(map); }
  Color at(const Vector &p, const Vector &n, int flags, int *found) {
    return map->lookupColorEx(rc, p, n, flags, found);
  }
};

// A linear field on the floor z = 0, sampled on a grid of spacing 1.
Color field(float x, float y) { return Color(0.5f + 0.05f * x, 0.5f + 0.02f * y, 0.6f); }

void fillGrid(IrradianceMap &map, float range) {
  for (int y = -3; y <= 3; ++y)
    for (int x = -3; x <= 3; ++x)
      map.addSample(makeSample(Vector(float(x), float(y), 0), Vector(0, 0, 1), range, field(float(x), float(y))));
  map.finishPass(IrradianceMap::kFinalPass);
}

}  // namespace

TEST(IrradianceMapLookup, FitsReproduceALinearFieldAndTheAverageStaysWithinItsSamples) {
  const Vector q(0.3f, 0.6f, 0), up(0, 0, 1);
  const Color exact = field(q.x, q.y);
  // Quantisation of the stored colour words: one step of the mantissa.
  const float step = 1.0f / 128.0f;
  struct Case {
    int mode, lookup;
    float tolerance;
  } cases[] = {{1, 0, step}, {1, 1, step}, {2, 0, step}, {3, 3, step}, {0, 0, 0.05f}};
  for (const Case &c : cases) {
    Map m(c.mode, c.lookup);
    fillGrid(*m.map, 3.0f);
    int found = 0;
    const Color v = m.at(q, up, 0, &found);
    EXPECT_GT(found, 0) << c.mode;
    EXPECT_NEAR(v.r, exact.r, c.tolerance) << "mode " << c.mode << " lookup " << c.lookup;
    EXPECT_NEAR(v.g, exact.g, c.tolerance) << "mode " << c.mode << " lookup " << c.lookup;
    EXPECT_NEAR(v.b, 0.6f, step) << c.mode;
  }
  // The weighted average is biased towards the nearest samples but never
  // leaves their range; a fit is clamped to it too.
  Map avg(0);
  fillGrid(*avg.map, 3.0f);
  int found = 0;
  const Color v = avg.at(Vector(3.4f, 0, 0), up, 0, &found);
  EXPECT_LE(v.r, decoded(field(3, 0)).r + 1e-6f);
}

TEST(IrradianceMapLookup, ThePrepassTestFollowsCoverageColourNormalAndDistance) {
  const Vector up(0, 0, 1);
  Map m(1);
  // An empty map covers nothing.
  int found = -1;
  m.at(Vector(0, 0, 0), up, IRRMAP_LOOKUP_CALC, &found);
  EXPECT_EQ(found, 0);
  fillGrid(*m.map, 1.5f);
  // Inside the grid: covered, in the prepass and in the image. Just beyond
  // the samples' reach (error 1.2 from the nearest): not covered, but the
  // image still takes the samples within twice their reach. Farther (error
  // 2 and more): nothing, in the image either (the point then takes the
  // brute-force rays rather than light from samples out of reach).
  for (int flags : {int(IRRMAP_LOOKUP_CALC), 0}) {
    m.at(Vector(0.5f, 0.5f, 0), up, flags, &found);
    EXPECT_GT(found, 0) << flags;
    const Color near = m.at(Vector(4.8f, 0, 0), up, flags, &found);
    if (flags) {
      EXPECT_EQ(found, 0);
    } else {
      EXPECT_GT(found, 0);
      EXPECT_NEAR(near.b, 0.6f, 1.0f / 128.0f);
    }
    const Color far = m.at(Vector(6, 0, 0), up, flags, &found);
    EXPECT_EQ(found, 0) << flags;
    EXPECT_EQ(far, Color(0.0f)) << flags;
  }
  // A wall: the floor's samples lean away too far.
  m.at(Vector(0.5f, 0.5f, 0), Vector(1, 0, 0), IRRMAP_LOOKUP_CALC, &found);
  EXPECT_EQ(found, 0);
  // Off the floor's plane (a step up): not covered.
  m.at(Vector(0.5f, 0.5f, 0.5f), up, IRRMAP_LOOKUP_CALC, &found);
  EXPECT_EQ(found, 0);

  // Neighbours that disagree beyond the colour threshold.
  Map edge(1);
  for (int x = -2; x <= 2; ++x)
    for (int y = -2; y <= 2; ++y)
      edge.map->addSample(
          makeSample(Vector(float(x), float(y), 0), up, 3.0f, x < 0 ? Color(1.0f) : Color(0.2f), Color(0.25f)));
  edge.map->finishPass(IrradianceMap::kFinalPass);
  edge.at(Vector(-0.5f, 0, 0), up, IRRMAP_LOOKUP_CALC, &found);
  EXPECT_EQ(found, 0);
  // The stored light is interpolated on its own.
  const Color stored = edge.at(Vector(-0.5f, 0, 0), up, IRRMAP_LOOKUP_STORED_LIGHT, &found);
  EXPECT_GT(found, 0);
  EXPECT_NEAR(stored.g, 0.25f, 1.0f / 128.0f);
}

TEST(IrradianceMapLookup, TheManagerMeasuresAndResetsTheMapOfItsEngine) {
  DefaultGlobalLightManager manager;
  ASSERT_NE(manager.getEngine(GI_ENGINE_IRRADIANCE_MAP), nullptr);
  int32_t samples = -1;
  uint32_t bytes = 1;
  manager.getIrradianceMapInfo(samples, bytes);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(manager.resetIrradianceMap(), 1);
}

namespace {

struct Wall : GeometryGenerator {
  void fillHit(const RayRecord &, IntersectionData *) override {}
};

}  // namespace

TEST(IrradianceMapLookup, SampleVisibilityLeavesOutSamplesBehindAWall) {
  // Floor samples between x = -2.5 and 2.5: GI 1 before a wall standing at
  // x = 0, 0.2 behind it. A point just before the wall takes only the
  // samples before it: with the visibility check, and without it too, since
  // its neighbours disagree beyond the colour threshold. Where the two sides
  // agree (0.98 behind the wall) no ray is needed and both sides count.
  LumoCore core;
  core.setNumThreads(1);
  RayServer rays;
  rays.beginFrame();
  Wall wall;
  rays.addStaticTriangle(&wall, 7, Vector(0, -20, -1), Vector(0, 20, -1), Vector(0, 0, 6));
  rays.build(1);
  core.setRayServer(&rays);
  const Vector up(0, 0, 1), q(-0.3f, 0.1f, 0);
  const struct {
    int check;
    float behind, expected, tolerance;
  } cases[] = {{1, 0.2f, 1.0f, 1e-3f}, {0, 0.2f, 1.0f, 1e-3f}, {0, 0.98f, 0.99f, 0.01f}};
  for (const auto &c : cases) {
    const int check = c.check;
    IrradianceMap *map = newRenderIrradianceMap();
    IrradianceMapParams p;
    p.word1 = 0.1f;
    p.interpSamples = 12;
    p.word7 = 0;
    p.lookupMode = 0;
    p.lockingOn = 0;
    p.word9 = check;
    map->setParameters(p, 0);
    for (int y = -3; y <= 3; ++y)
      for (int x = -2; x <= 3; ++x) {
        const float px = float(x) - 0.5f;
        map->addSample(makeSample(Vector(px, float(y), 0), up, 3.0f, px < 0 ? Color(1.0f) : Color(c.behind)));
      }
    map->finishPass(IrradianceMap::kFinalPass);
    LumoContext *rc = core.getThreadData(0)->newContext();
    rc->hit.point = q;
    rc->hit.faceId = 99;
    rc->N = up;
    int found = 0;
    const Color v = map->lookupColorEx(*rc, q, up, 0, &found);
    rc->releaseContext();
    EXPECT_GT(found, 0);
    EXPECT_NEAR(v.g, c.expected, c.tolerance) << "check " << check << " behind " << c.behind;
    if (c.behind > 0.9f) {
      EXPECT_LT(v.g, 0.999f) << "both sides count where they agree";
    }
    deleteRenderIrradianceMap(map);
  }
  core.setRayServer(nullptr);
}

TEST(IrradianceMapLookup, TheTriangulationTakesItsCornersAmongTheNearestNeighbours) {
  // As many neighbours as a lookup takes at most, on a jittered grid with a
  // linear field: only the triangles of the nearest few are tested, and the
  // blend still reproduces the field at the point.
  std::vector<float> u, v;
  std::vector<Color> values;
  for (int i = 0; i < 16 && u.size() < 252; ++i)
    for (int j = 0; j < 16 && u.size() < 252; ++j) {
      const float x = float(i) - 7.5f + 0.2f * std::sin(float(3 * i + j)), y = float(j) - 7.5f + 0.2f * std::cos(float(i + 5 * j));
      u.push_back(x);
      v.push_back(y);
      values.push_back(Color(0.5f + 0.03f * x, 0.5f - 0.02f * y, 0.25f));
    }
  ASSERT_EQ(u.size(), 252u);
  Color out(-1.0f);
  const int tested = delaunayBlend(u.data(), v.data(), values.data(), int(u.size()), out);
  const int most = kDelaunayNeighbours * (kDelaunayNeighbours - 1) * (kDelaunayNeighbours - 2) / 6;
  EXPECT_GT(tested, 0) << "a triangle holds the point";
  EXPECT_LE(tested, most);
  EXPECT_NEAR(out.r, 0.5f, 1e-5f);
  EXPECT_NEAR(out.g, 0.5f, 1e-5f);
  EXPECT_NEAR(out.b, 0.25f, 1e-5f);
  // Neighbours all on one side: no triangle holds the point.
  for (float &x : u) x = std::fabs(x) + 1.0f;
  out = Color(-1.0f);
  EXPECT_LT(delaunayBlend(u.data(), v.data(), values.data(), int(u.size()), out), 0);
  EXPECT_EQ(out.r, -1.0f);
}

// The lookups see the map as it is after each change of its tree: a clear
// and a refill, samples added and a pass finished, a map read from a file.
TEST(IrradianceMapLookup, LookupsFollowTheTreeThroughClearsPassesAndLoads) {
  const Vector q(0.2f, 0.1f, 0), up(0, 0, 1);
  Map m(0);
  auto uniformGrid = [&](const Color &c) {
    for (int y = -3; y <= 3; ++y)
      for (int x = -3; x <= 3; ++x) m.map->addSample(makeSample(Vector(float(x), float(y), 0), up, 1.0f, c));
  };
  int found = 0;
  uniformGrid(Color(0.2f));
  m.map->finishPass(IrradianceMap::kFinalPass);
  EXPECT_NEAR(m.at(q, up, 0, &found).g, decoded(Color(0.2f)).g, 1e-6f);
  EXPECT_GT(found, 0);

  // Refilled in place of the old samples: nothing of them is found.
  m.map->clear();
  EXPECT_EQ(m.at(q, up, 0, &found).g, 0.0f);
  EXPECT_EQ(found, 0);
  uniformGrid(Color(0.8f));
  m.map->finishPass(IrradianceMap::kFinalPass);
  EXPECT_NEAR(m.at(q, up, 0, &found).g, decoded(Color(0.8f)).g, 1e-6f);

  // A second layer on the same positions joins with the next pass.
  uniformGrid(Color(0.4f));
  m.map->finishPass(IrradianceMap::kFinalPass);
  EXPECT_NEAR(m.at(q, up, 0, &found).g, 0.5f * (decoded(Color(0.8f)).g + decoded(Color(0.4f)).g), 1e-5f);

  // Saved, cleared and read back with its tree.
  const std::string file = ::testing::TempDir() + "lookups_follow_the_tree.lmmap";
  ASSERT_EQ(m.map->save(file.c_str()), 0);
  m.map->clear();
  ASSERT_EQ(m.map->load(file.c_str(), 1), 0);
  EXPECT_NEAR(m.at(q, up, 0, &found).g, 0.5f * (decoded(Color(0.8f)).g + decoded(Color(0.4f)).g), 1e-5f);
  std::remove(file.c_str());
}

namespace {

// Samples of a room corner: a floor and two walls, varied GI and stored light.
void fillCorner(IrradianceMap &map, std::mt19937 &rng) {
  std::uniform_real_distribution<float> pos(0.0f, 4.0f), light(0.05f, 1.0f);
  const Vector normals[3] = {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0)};
  for (int i = 0; i < 300; ++i) {
    const int face = i % 3;
    Vector p(pos(rng), pos(rng), pos(rng));
    if (face == 0) p.z = 0;
    if (face == 1) p.x = 0;
    if (face == 2) p.y = 0;
    map.addSample(makeSample(p, normals[face], 0.6f + 0.5f * light(rng), Color(light(rng), light(rng), light(rng)),
                             Color(light(rng), light(rng), light(rng))));
  }
  map.finishPass(IrradianceMap::kFinalPass);
}

bool sameColor(const Color &a, const Color &b) {
  return std::memcmp(&a.r, &b.r, sizeof(float)) == 0 && std::memcmp(&a.g, &b.g, sizeof(float)) == 0 &&
         std::memcmp(&a.b, &b.b, sizeof(float)) == 0;
}

}  // namespace

// A lookup repeating the one before it on its thread (the GI and the stored
// light of one hit) answers, bit for bit, what the same lookup answers on a
// twin map just after a lookup elsewhere; a lookup at the same point with
// another normal, neighbour count or flag (the prepass test keeps fewer
// neighbours than the image from the same search), or after the map changed,
// is its own.
TEST(IrradianceMapLookup, ARepeatedLookupAnswersWhatAFreshOneDoes) {
  struct Call {
    Vector p, n;
    int flags;
  };
  for (int setup = 0; setup < 8; ++setup) {
    // Each interpolation, with the prepass test's search other than the
    // image's or the same.
    const int mode = setup / 2, calcCount = setup % 2 ? 12 : 7;
    SCOPED_TRACE(testing::Message() << "interpolation " << mode << ", prepass test of " << calcCount);
    Map a(mode, 0, 12), b(mode, 0, 12);
    IrradianceMapParams p = *a.map->getParameters();
    p.calcInterpSamples = calcCount;
    a.map->setParameters(p, 0);
    b.map->setParameters(p, 0);
    std::mt19937 fill(5);
    fillCorner(*a.map, fill);
    fill.seed(5);
    fillCorner(*b.map, fill);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0.0f, 4.0f);
    std::vector<Call> calls;
    for (int i = 0; i < 60; ++i) {
      const Vector q(pos(rng), pos(rng), 0.0f), up(0, 0, 1), tilted = normalize(Vector(0.6f, 0, 1));
      calls.push_back({q, up, 0});
      calls.push_back({q, up, IRRMAP_LOOKUP_STORED_LIGHT});
      calls.push_back({q, up, 0});
      calls.push_back({q, tilted, IRRMAP_LOOKUP_STORED_LIGHT});
      calls.push_back({q, up, IRRMAP_LOOKUP_CALC});
      calls.push_back({q, up, IRRMAP_LOOKUP_STORED_LIGHT});
    }
    std::vector<Color> got;
    std::vector<int> gotFound;
    for (const Call &c : calls) {
      int found = -1;
      got.push_back(a.at(c.p, c.n, c.flags, &found));
      gotFound.push_back(found);
    }
    for (size_t i = 0; i < calls.size(); ++i) {
      const Call &c = calls[i];
      int found = -1;
      b.at(Vector(9, 9, 9), Vector(0, 0, -1), 0, &found);  // some other lookup in between
      const Color want = b.at(c.p, c.n, c.flags, &found);
      EXPECT_EQ(gotFound[i], found) << "call " << i;
      EXPECT_TRUE(sameColor(got[i], want)) << "call " << i << ": " << got[i].r << " want " << want.r;
    }

    // Refilled with other colours at the same positions, the map answers
    // them at once.
    const Vector q(1.5f, 2.5f, 0), up(0, 0, 1);
    int found = 0;
    const Color before = a.at(q, up, 0, &found);
    ASSERT_GT(found, 0);
    a.map->clear();
    for (int y = 0; y <= 4; ++y)
      for (int x = 0; x <= 4; ++x) a.map->addSample(makeSample(Vector(float(x), float(y), 0), up, 2.0f, Color(0.3f)));
    a.map->finishPass(IrradianceMap::kFinalPass);
    const Color after = a.at(q, up, 0, &found);
    EXPECT_GT(found, 0);
    EXPECT_FALSE(sameColor(before, after));
    EXPECT_NEAR(after.g, decoded(Color(0.3f)).g, 1e-6f);
  }
}
