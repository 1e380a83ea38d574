// The leather, granite, wood, marble, snow, rock and layered texture
// libraries at given points, against the patterns worked out here from
// the cell search, the shared gradient noise and the ring generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "materials/plugindesc.h"
#include "pointtextures.h"
#include "textures/cellnoise.h"
#include "textures/cellsearch.h"
#include "textures/noise.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

PluginDescList gDescs;
TypeDesc<CountingColorTexture> gCountingDesc(gDescs, 0x00000C0FFEE60001ull, "TestCountingColor", EXT_TEXTURE,
                                             CountingColorTexture::addParams);

class NaturalTextures : public PointTextures {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexLeather", "TexGranite", "TexWood", "TexMarble", "TexSnow", "TexRock", "TexLayered"})
      ASSERT_TRUE(kit.load(lib)) << lib;
  }
  void TearDown() override {
    PointTextures::TearDown();
    for (Plugin *p : own_) gCountingDesc.deletePlugin(p);
  }
  // A texture of a fixed colour that counts its evaluations.
  CountingColorTexture *counting(const AColor &c) {
    own_.push_back(gCountingDesc.newPlugin(nullptr));
    auto *t = static_cast<CountingColorTexture *>(own_.back());
    t->color = c;
    return t;
  }
  void connectCounting(LumoPluginInterface *t, const char *name, CountingColorTexture *c) {
    kit.setParam(t, new DefPluginParam(name, static_cast<Plugin *>(c)));
  }
  std::vector<Plugin *> own_;
  PerlinNoise noise;  // the shared noise's tables
  NoiseParams unit;   // frequency 1
};

std::vector<Vector> randomPoints(int n, unsigned seed, float range) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> c(-range, range);
  std::vector<Vector> pts;
  for (int i = 0; i < n; ++i) pts.emplace_back(c(rng), c(rng), c(rng));
  return pts;
}

TEST_F(NaturalTextures, Descriptors) {
  const struct {
    const char *type, *description;
    PluginID id;
    bool use3d, wrap;
  } libs[] = {{"TexLeather", "Leather Texture plugin for Lumo", 2006072901ull, false, true},
              {"TexGranite", "Granite texture plugin for Lumo", 200712140ull, true, true},
              {"TexWood", "Wood texture plugin for Lumo", 200711300ull, true, true},
              {"TexMarble", "Marble texture plugin for Lumo", 200712100ull, true, true},
              {"TexSnow", "Snow texture plugin for Lumo", 200801120ull, true, true},
              {"TexRock", "Rock texture plugin for Lumo", 200712200ull, true, true},
              {"TexLayered", "Layered texture plugin for Lumo", 2006080801ull, false, false}};
  for (const auto &l : libs) {
    expectLibrary(kit, l.type, l.description, l.id);
    LumoPluginInterface *t = make(l.type);
    EXPECT_EQ(kit.setInt(t, "use_3d_mapping", 1) == 1, l.use3d) << l.type;
    EXPECT_EQ(kit.setInt(t, "wrap", 1) == 1, l.wrap) << l.type;
    EXPECT_EQ(kit.setFloat(t, "un_noise_phase", 0) == 1, std::string(l.type) != "TexLayered") << l.type;
    EXPECT_EQ(kit.setFloat(t, "uv_noise_phase", 0), 0) << l.type;
  }
}

// ---------------------------------------------------------------------------
// Leather

// The leather value at p (size 0.1, the prepared threshold thr and, above
// 0.5, the cubed threshold T), worked out from the two nearest points.
float leatherValue(const Vector &p, float density, float spots, float randomness, float thr, float T, bool creases) {
  const float size = 0.5f * 0.2f;
  const float q[3] = {p.x / size, p.y / size, p.z / size};
  CellPair c;
  searchJitteredPair(q, randomness, c);
  auto spot = [](uint32_t id) { return float(cellUnit(cellHashStep(id))); };
  float v = 1;
  if (2 * c.f1 < density) {
    const float a = (1 + (spot(c.id1) - 0.75f) * 2 * spots) * (1 - std::sqrt(2 * c.f1 / density));
    if (2 * c.f2 >= density) {
      v = 1 - a;
    } else {
      const float b = (1 + (spot(c.id2) - 0.75f) * 2 * spots) * (1 - std::sqrt(2 * c.f2 / density));
      v = creases ? 1 - std::fabs(b - a) : 1 - a - b;
    }
  }
  const float L = thr > 0.5f ? (v < T ? 0 : (v - T) / (1 - T)) : (0.5f - thr) + (0.5f + thr) * v;
  return std::min(std::max(L, 0.0f), 1.0f);
}

TEST_F(NaturalTextures, LeatherValuesAndThresholds) {
  // threshold: the prepared value and the cubed one (0.83^3 = 0.571787 by
  // default, and before any frame set it).
  const struct {
    float threshold, prepared, cubed;
    bool creases;
  } cases[] = {{0.83f, 0.83f, 0.571787f, true},   {0.83f, 0.83f, 0.571787f, false}, {0.9f, 0.9f, 0.729f, true},
               {0.5f, 0.5f, 0.0f, true},          {0.25f, 0.125f, 0.0f, true},     {-0.6f, 0.72f, 0.571787f, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << (c.creases ? "" : " no creases"));
    LumoPluginInterface *t = make("TexLeather");
    kit.setFloat(t, "threshold", c.threshold);
    kit.setBool(t, "creases", c.creases);
    t->frameBegin(nullptr);
    int spots = 0, creases = 0;
    for (const Vector &p : randomPoints(300, 3, 2.0f)) {
      const float L = leatherValue(p, 1, 0.1f, 0.5f, c.prepared, c.cubed, c.creases);
      // Cell white, crease black: r, g, b and alpha are 1 - L.
      const AColor got = colorAt(t, p);
      expectColor(got, 1 - L, 1 - L, 1 - L, 1 - L, 2e-5f, "leather");
      spots += L == 0;
      creases += L == 1;
    }
    if (c.threshold == 0.83f) {
      EXPECT_TRUE(spots > 0 && creases > 0) << spots << " " << creases;
    }
  }
}

TEST_F(NaturalTextures, LeatherSpotsCreasesAndCompositeColours) {
  LumoPluginInterface *t = make("TexLeather");
  t->frameBegin(nullptr);
  // On a feature point whose second-nearest point is far (2 F2 >= density):
  // v = 1 - a <= 0.15, below the cubed threshold, so the cell colour.
  int found = 0;
  for (int X = 0; X < 40 && found < 3; ++X) {
    const uint32_t h1 = cellHashStep(cellHash(X, 2, -1)), h2 = cellHashStep(h1), h3 = cellHashStep(h2);
    const float q[3] = {X + 0.5f + (float(cellUnit(h1)) - 0.5f) * 0.5f, 2 + 0.5f + (float(cellUnit(h2)) - 0.5f) * 0.5f,
                        -1 + 0.5f + (float(cellUnit(h3)) - 0.5f) * 0.5f};
    CellPair c;
    searchJitteredPair(q, 0.5f, c);
    if (2 * c.f2 < 1.0f) continue;
    ++found;
    expectColor(colorAt(t, Vector(q[0] * 0.1f, q[1] * 0.1f, q[2] * 0.1f)), 1, 1, 1, 1, 1e-6f, "on a point");
  }
  EXPECT_EQ(found, 3);
  // Far from every point (2 F1 >= density): the crease colour, alpha 0.
  kit.setFloat(t, "density", 1e-4f);
  kit.setColor(t, "crease_color", Color(0.2f, 0.3f, 0.4f));
  expectColor(at(t, Vector(0.37f, 0.11f, 0)), 0.2f, 0.3f, 0.4f, 0, 1e-6f, "crease");

  // Without randomness every cell centre is a feature point.
  LumoPluginInterface *centred = make("TexLeather");
  kit.setFloat(centred, "randomness", 0);
  expectColor(at(centred, Vector(0.35f, -0.45f, 0.05f)), 1, 1, 1, 1, 1e-6f, "centre");

  // The cell texture laid over the cell colour by alpha times the
  // multiplier: (1, 1, 1) (1 - 0.5 * 0.5) + 0.5 (0.2, 0.4, 0.6). A
  // multiplier below 1e-12 never asks the texture.
  CountingColorTexture *x = counting(AColor(0.2f, 0.4f, 0.6f, 0.5f));
  connectCounting(centred, "cell_color_tex", x);
  kit.setFloat(centred, "cell_color_tex_mult", 0.5f);
  expectColor(at(centred, Vector(0.35f, -0.45f, 0.05f)), 0.85f, 0.95f, 1.05f, 1, 1e-6f, "composite");
  EXPECT_EQ(x->evaluations, 1);
  kit.setFloat(centred, "cell_color_tex_mult", 1e-13f);
  expectColor(at(centred, Vector(0.35f, -0.45f, 0.05f)), 1, 1, 1, 1, 1e-6f, "no composite");
  EXPECT_EQ(x->evaluations, 1);

  // Bounds: the cell texture's scaled by its multiplier, the crease colour.
  expectBounds(make("TexLeather"), AColor(0, 0, 0, 1), AColor(1, 1, 1, 1));
  kit.setFloat(centred, "cell_color_tex_mult", 2.0f);
  // (0.1, 0.2, 0.3, 0) .. (0.9, 0.8, 0.7, 1) x 2 with black.
  expectBounds(centred, AColor(0, 0, 0, 0), AColor(1.8f, 1.6f, 1.4f, 2));
}

// ---------------------------------------------------------------------------
// Granite

// The granite colour at p from the two nearest points (cell size 0.03).
AColor graniteColor(const Vector &p, float t) {
  const AColor kinds[3] = {AColor(0, 0, 0, 1), AColor(0.549f, 0.784f, 0.392f, 1), AColor(0.627f, 0.824f, 0.823f, 1)};
  const AColor filler(0.588f, 0.294f, 0.196f, 1);
  const float s = 0.2f * 0.15f;
  const float q[3] = {p.x / s, p.y / s, p.z / s};
  CellPair c;
  searchJitteredPair(q, 1.0f, c);
  const float F1 = 2 * c.f1, F2 = 2 * c.f2;
  auto kind = [&](uint32_t id, float &g) {
    const float r = float(cellUnit(cellHashStep(id)));
    g = 1 + 2 * 0.3f * (r - 0.75f);
    return r < 0.75f ? 0 : r < 0.875f ? 2 : 1;
  };
  float g1, g2;
  const int k1 = kind(c.id1, g1), k2 = kind(c.id2, g2);
  float S1 = 0, S2 = 0;
  if (F1 < 1) {
    S1 = g1 * (1 - std::sqrt(F1));
    if (F2 < 1) {
      S1 = std::fabs(g2 * (1 - std::sqrt(F2)) - S1);
    }
  }
  auto shape = [&](float v) {
    if (t > 0.5f) return 1 - v < t * t ? 0.0f : (1 - v - t * t) / (1 - t * t);
    const float tp = 2 * t * t;
    return 0.5f - tp + (1 - v) * (tp + 0.5f);
  };
  auto clamp = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
  const float A = clamp(1 - shape(S1)), B = clamp(1 - shape(S2));
  return AColor(kinds[k1].color * A + kinds[k2].color * B + filler.color * (1 - A - B),
                kinds[k1].alpha * A + kinds[k2].alpha * B + filler.alpha * (1 - A - B));
}

TEST_F(NaturalTextures, GraniteColoursAndBounds) {
  for (float threshold : {0.5f, 0.8f, 0.2f}) {
    LumoPluginInterface *t = make("TexGranite");
    kit.setFloat(t, "threshold", threshold);
    t->frameBegin(nullptr);
    for (const Vector &p : randomPoints(300, 5, 1.0f)) {
      const AColor e = graniteColor(p, threshold);
      expectColor(colorAt(t, p), e.color.r, e.color.g, e.color.b, e.alpha, 2e-5f, "granite");
    }
  }
  // A density of 0 leaves the filler almost everywhere.
  LumoPluginInterface *t = make("TexGranite");
  kit.setFloat(t, "density", 0);
  expectColor(at(t, Vector(0.013f, 0.027f, 0.041f)), 0.588f, 0.294f, 0.196f, 1, "no grains");
  expectBounds(t, AColor(0, 0, 0, 1), AColor(0.627f, 0.824f, 0.823f, 1));
}

// Without randomness or spots, a cell centre shows its kind's colour alone;
// the kinds over 10^4 cells follow the mix ratio.
TEST_F(NaturalTextures, GraniteKindsFollowTheMixRatio) {
  const struct {
    float mix, color1, color3, color2;
  } cases[] = {{0.5f, 0.75f, 0.125f, 0.125f}, {0.0f, 1, 0, 0}, {1.0f, 0.75f, 0.25f, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mix " << c.mix);
    LumoPluginInterface *t = make("TexGranite");
    kit.setFloat(t, "cell_size", 5);  // cells of 1
    kit.setFloat(t, "randomness", 0);
    kit.setFloat(t, "spottyness", 0);
    kit.setFloat(t, "mix_ratio", c.mix);
    t->frameBegin(nullptr);
    int n1 = 0, n2 = 0, n3 = 0;
    const int N = 10000;
    for (int i = 0; i < N; ++i) {
      const AColor got = colorAt(t, Vector(float(i % 25) + 0.5f, float(i / 25 % 20) + 0.5f, float(i / 500) + 0.5f));
      if (got.color.g == 0.0f)
        ++n1;
      else if (std::fabs(got.color.g - 0.784f) < 1e-6f)
        ++n2;
      else if (std::fabs(got.color.g - 0.824f) < 1e-6f)
        ++n3;
    }
    EXPECT_EQ(n1 + n2 + n3, N);
    EXPECT_NEAR(double(n1) / N, c.color1, 0.02);
    EXPECT_NEAR(double(n3) / N, c.color3, 0.02);
    EXPECT_NEAR(double(n2) / N, c.color2, 0.02);
  }
}

// ---------------------------------------------------------------------------
// Wood

// The ring radii: running sums of the widths, each scaled by a draw of the
// generator seeded with 1.
std::vector<float> ringTable(float ls, float age, float randomness) {
  const int n = int(std::floor(10.0 / double(ls)));
  std::vector<float> t;
  SineRandom48 rng(1);
  float P = 0;
  for (int k = 0; k < n; ++k) {
    P += ((age + 1) * float(k) * ls * ls + (ls - 0.5f - 0.5f / (8 * age))) *
         (0.5f + 0.5f * (1 - randomness) + 2 * float(rng.draw()) * randomness);
    t.push_back(P);
  }
  return t;
}
float ringPosition(const std::vector<float> &t, float r) {
  const size_t n = t.size();
  if (r >= t[n - 2]) return (r - t[n - 2]) / (t[n - 1] - t[n - 2]);
  float s = 0;
  for (size_t j = 0; j < n; ++j) {
    if (s <= r && r < t[j]) return (r - s) / (t[j] - s);
    s = t[j];
  }
  return 1;
}
// The vein weight of a wood colour (vein and filler fallbacks, no grain).
float veinWeight(const AColor &c) { return (c.color.r - 0.82f) / (0.15f - 0.82f); }

TEST_F(NaturalTextures, WoodRingsAreCirclesAtTheTableRadii) {
  // 10 / 0.05f lies just below 200. The radii, worked out independently
  // in single precision, are the same in every process and on every
  // machine (the generator is seeded with 1; the library's rings equal
  // this table below).
  const std::vector<float> defaults = ringTable(0.05f, 20, 0.5f);
  ASSERT_EQ(defaults.size(), 199u);
  EXPECT_FLOAT_EQ(defaults[0], -0.73295331f);
  EXPECT_FLOAT_EQ(defaults[1], -1.2002354f);
  EXPECT_FLOAT_EQ(defaults[10], -2.8714478f);
  EXPECT_FLOAT_EQ(defaults[50], 53.967766f);
  EXPECT_FLOAT_EQ(defaults[198], 1185.5021f);
  const struct {
    float ls, cu, cv;
  } cases[] = {{0.05f, 0.5f, -0.5f}, {0.05f, 0.52f, 0.47f}, {3.0f, 0.5f, 0.5f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.ls << " centre " << c.cu << " " << c.cv);
    LumoPluginInterface *t = make("TexWood");
    kit.setFloat(t, "grain_contr", 0);
    kit.setFloat(t, "layer_size", c.ls);
    kit.setFloat(t, "center_u", c.cu);
    kit.setFloat(t, "center_v", c.cv);
    const std::vector<float> table = ringTable(c.ls, 20, 0.5f);
    t->frameBegin(nullptr);
    // The same ring position in every unit square (z plays no part).
    for (const Vector &p : randomPoints(200, 9, 3.0f)) {
      const float fx = p.x - std::floor(p.x), fy = p.y - std::floor(p.y);
      const float r = std::sqrt((c.cu - fx) * (c.cu - fx) + (c.cv - fy) * (c.cv - fy));
      const float v = 0.25f / (2 * ringPosition(table, r) + 0.25f);
      EXPECT_NEAR(veinWeight(colorAt(t, p)), v, 1e-4f) << p.x << " " << p.y;
    }
    // Just outside a ring boundary the vein shows; just inside, mostly filler.
    for (size_t j = 1; j < table.size(); ++j) {
      if (!(table[j - 1] > 0.2f && table[j] < 0.45f)) continue;
      for (float angle : {0.3f, 2.0f, 4.4f}) {
        const float r = table[j - 1];
        const Vector out(c.cu + (r + 1e-4f) * std::cos(angle) + 2, c.cv + (r + 1e-4f) * std::sin(angle) - 3, 0.7f);
        const Vector in(c.cu + (r - 1e-4f) * std::cos(angle) - 1, c.cv + (r - 1e-4f) * std::sin(angle) + 1, 0);
        EXPECT_GT(veinWeight(colorAt(t, out)), 0.9f);
        EXPECT_LT(veinWeight(colorAt(t, in)), 0.2f);
      }
    }
  }
}

TEST_F(NaturalTextures, WoodNoiseOctavesGrainAndFrames) {
  // Amplitudes move the rings by the mean of four octaves of noise.
  LumoPluginInterface *t = make("TexWood");
  kit.setFloat(t, "grain_contr", 0);
  kit.setFloat(t, "amplitude_x", 0.3f);
  kit.setFloat(t, "amplitude_y", 0.2f);
  kit.setFloat(t, "ripples_x", 3);
  const std::vector<float> table = ringTable(0.05f, 20, 0.5f);
  auto expected = [&](const Vector &p, int octaves) {
    float sum = 0;
    for (int j = 0; j < octaves; ++j) {
      const float f = float(1 << j);
      sum += noise.noise(unit, double(3 * p.x) * f, double(p.y) * f, double(p.z) * f);
    }
    const float d = octaves ? (1 - 0.35f) * (1 + sum / float(octaves)) * 0.5f : (1 - 0.35f) * 0.5f;
    const float xs = p.x + 0.3f * d, ys = p.y + 0.2f * d;
    const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
    const float r = std::sqrt((0.5f - fx) * (0.5f - fx) + (-0.5f - fy) * (-0.5f - fy));
    return 0.25f / (2 * ringPosition(table, r) + 0.25f);
  };
  t->frameBegin(nullptr);
  const std::vector<Vector> pts = randomPoints(100, 13, 2.0f);
  for (const Vector &p : pts) EXPECT_NEAR(veinWeight(colorAt(t, p)), expected(p, 4), 2e-4f);
  // depth_min + depth_max below 2: no octave, noise 0.
  kit.setFloat(t, "depth_max", 1.5f);
  t->frameBegin(nullptr);
  for (const Vector &p : pts) EXPECT_NEAR(veinWeight(colorAt(t, p)), expected(p, 0), 2e-4f);

  // The same table in every frame.
  LumoPluginInterface *w = make("TexWood");
  std::vector<AColor> first;
  for (const Vector &p : pts) first.push_back(at(w, p));
  w->frameEnd(nullptr);
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(at(w, pts[i]).color, first[i].color);

  // A grain spacing below 0.004 behaves as 0.004 (threshold 1); grain
  // contrast 0 never asks the grain texture.
  LumoPluginInterface *fine = make("TexWood"), *limit = make("TexWood"), *plain = make("TexWood");
  kit.setFloat(fine, "grain_spacing", 0.001f);
  kit.setFloat(limit, "grain_spacing", 0.004f);
  kit.setFloat(plain, "grain_contr", 0);
  int grained = 0;
  for (const Vector &p : pts) {
    const AColor a = at(fine, p), b = at(limit, p), c = at(plain, p);
    EXPECT_EQ(a.color, b.color);
    grained += a.color.r != c.color.r;
  }
  EXPECT_GT(grained, 10);
  CountingColorTexture *grain = counting(AColor(0, 0, 1, 1));
  connectCounting(t, "grain_color_tex", grain);
  kit.setFloat(t, "grain_contr", 1e-5f);
  at(t, pts[0]);
  EXPECT_EQ(grain->evaluations, 0);
  kit.setFloat(t, "grain_contr", 0.5f);
  at(t, pts[0]);
  EXPECT_EQ(grain->evaluations, 1);
}

TEST_F(NaturalTextures, WoodDegenerateRings) {
  // No rings (layer size 0 or below, age 0): the filler colour.
  const struct {
    float ls, age;
  } none[] = {{0, 20}, {-0.05f, 20}, {0.05f, 0}, {11, 20}};
  for (const auto &c : none) {
    LumoPluginInterface *t = make("TexWood");
    kit.setFloat(t, "grain_contr", 0);
    kit.setFloat(t, "layer_size", c.ls);
    kit.setFloat(t, "age", c.age);
    expectColor(at(t, Vector(0.3f, 0.6f, 0)), 0.82f, 0.62f, 0.47f, 1, "no rings");
  }
  // A vein spread of 0 at a ring boundary (t = 0 at the centre of rings
  // whose first radius is positive) is all vein.
  LumoPluginInterface *t = make("TexWood");
  kit.setFloat(t, "grain_contr", 0);
  kit.setFloat(t, "layer_size", 3);
  kit.setFloat(t, "randomness", 0);
  kit.setFloat(t, "center_v", 0.5f);
  kit.setFloat(t, "vein_spread", 0);
  expectColor(at(t, Vector(0.5f, 0.5f, 0)), 0.15f, 0.07f, 0.03f, 1, "vein at t = 0");
  expectBounds(make("TexWood"), AColor(0.055f, 0.015f, 0, 0.5f), AColor(0.82f, 0.62f, 0.47f, 1));  // grain x 0.5
}

// ---------------------------------------------------------------------------
// Marble, snow, rock

TEST_F(NaturalTextures, MarbleBands) {
  // Without amplitude the band follows y: s = sin(frac(y) pi).
  LumoPluginInterface *t = make("TexMarble");
  kit.setFloat(t, "amplitude", 0);
  expectColor(at(t, Vector(0.4f, 0, 0.2f)), 0.3f, 0, 0, 1, "vein at y = 0");
  kit.setFloat(t, "vein_width", 0.2f);
  kit.setFloat(t, "diffusion", 0.3f);
  kit.setFloat(t, "contrast", 0.4f);
  const float y = std::asin(0.963963f) / 3.14159f;
  expectColor(at(t, Vector(0, y, 0)), 1.230013f, 1.32859f, 1.32859f, 1, 2e-4f, "s = 0.963963");
  // Widths of 1 and beyond behave as 0.99999: vein but at the very top.
  kit.setFloat(t, "vein_width", 1.0f);
  const AColor top = at(t, Vector(0, 0.5f, 0));
  EXPECT_GT(top.color.g, 0.5f);
  kit.setFloat(t, "vein_width", 1.5f);
  EXPECT_EQ(at(t, Vector(0, 0.5f, 0)).color, top.color);
  expectColor(at(t, Vector(0, 0.45f, 0)), 0.3f, 0, 0, 1, "width 1.5 below s = 1");

  // With amplitude: ten octaves of noise at 0.5 p 1.5^k, weights 0.707^k.
  LumoPluginInterface *n = make("TexMarble");
  n->frameBegin(nullptr);
  for (const Vector &p : randomPoints(50, 17, 2.0f)) {
    float S = 0, N = 0, g = 1, f = 1;
    for (int k = 0; k < 10; ++k) {
      S += g * noise.noise(unit, double(f * 0.5f * p.x), double(f * 0.5f * p.y), double(f * 0.5f * p.z));
      N += g;
      g *= 0.707f;
      f *= 1.5f;
    }
    const float C = p.y + S / N * 4.5f;
    const float s = std::sin((C - std::floor(C)) * 3.14159f);
    // Default width 0.1, diffusion 0.5, contrast 0.5 (c >= 0.5 branch).
    float wv = 1, wf = 0;
    if (s >= 0.1f) {
      const float G = (s - 0.1f) / 0.9f;
      if (G >= 2) {
        wv = 0;
        wf = 1;
      } else {
        const float I = std::sin(G / 0.5f * 0.25f * 1.57079f) * 1.5f;
        wv = 1.5f - 0.5f - I;
        wf = I - 0.5f + 0.5f;
      }
    }
    expectColor(colorAt(n, p), 0.3f * wv + wf, wf, wf, wv + wf, 1e-4f, "noisy marble");
  }
  // No octave (depth sum below 2): the vein colour.
  kit.setFloat(n, "depth_max", 1.0f);
  expectColor(at(n, Vector(0.3f, 0.5f, 0.1f)), 0.3f, 0, 0, 1, "no octave");
  expectBounds(n, AColor(0.3f, 0, 0, 1), AColor(1, 1, 1, 1));
}

TEST_F(NaturalTextures, SnowOnUpwardNormals) {
  LumoPluginInterface *t = make("TexSnow");
  const struct {
    float ny, decay;
    AColor expected;
  } cases[] = {{0.9f, 5, AColor(0.924889f, 0.849779f, 0.849779f, 1)},
               {0.5f, 5, AColor(0.5f, 0, 0, 1)},
               {-1.0f, 5, AColor(0.5f, 0, 0, 1)},
               {1.0f, 0, AColor(0.5f, 0, 0, 1)}};
  for (const auto &c : cases) {
    kit.setFloat(t, "depth_decay", c.decay);
    t->frameBegin(nullptr);
    aim(Vector(0.2f, 0.3f, 0.4f));
    rc.N = Vector(std::sqrt(1 - c.ny * c.ny), c.ny, 0);
    const AColor got = texture(t)->getTexColor(rc);
    expectColor(got, c.expected.color.r, c.expected.color.g, c.expected.color.b, c.expected.alpha, 2e-6f,
                "normal y " + std::to_string(c.ny));
  }
  expectBounds(t, AColor(0.5f, 0, 0, 1), AColor(1, 1, 1, 1));
}

TEST_F(NaturalTextures, RockThresholdFromTheMixRatio) {
  // With diffusion 1 the colour tells m' = m - w + 0.5 (green is 1 - m').
  const struct {
    float mix, w;
  } cases[] = {{0.5f, 0.55f}, {0.3f, 0.44f}, {0.7f, 0.64f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.1f, 0.4f / 3 * 1.1f}};
  const std::vector<Vector> pts = randomPoints(400, 21, 0.05f);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mix " << c.mix);
    LumoPluginInterface *t = make("TexRock");
    kit.setFloat(t, "mix_ratio", c.mix);
    t->frameBegin(nullptr);
    int checked = 0;
    for (const Vector &p : pts) {
      const float m = (noise.noise(unit, double(p.x / 0.02f), double(p.y / 0.02f), double(p.z / 0.02f)) + 1) * 0.5f;
      const AColor got = colorAt(t, p);
      if (std::fabs(m - c.w) < 0.499f) {
        EXPECT_NEAR(m - (1 - got.color.g - 0.5f), c.w, 1e-4f);
        ++checked;
      } else if (std::fabs(m - c.w) > 0.501f) {
        EXPECT_EQ(got.color.g, m < c.w ? 1.0f : 0.0f);
      }
    }
    EXPECT_GT(checked, 10);
  }
  // Diffusion 0: a hard switch at m = w.
  LumoPluginInterface *t = make("TexRock");
  kit.setFloat(t, "diffusion", 0);
  t->frameBegin(nullptr);
  for (const Vector &p : pts) {
    const float m = (noise.noise(unit, double(p.x / 0.02f), double(p.y / 0.02f), double(p.z / 0.02f)) + 1) * 0.5f;
    const AColor got = colorAt(t, p);
    if (m < 0.55f)
      expectColor(got, 1, 1, 1, 1, "colour 2");
    else
      expectColor(got, 0.235f, 0, 0, 1, "colour 1");
  }
  expectBounds(t, AColor(0.235f, 0, 0, 1), AColor(1, 1, 1, 1));
}

// ---------------------------------------------------------------------------
// Layered

class Layered : public NaturalTextures {
 protected:
  // A layered texture of fixed-colour layers with the given modes.
  LumoPluginInterface *layered(const std::vector<AColor> &colors, const std::vector<int> &modes) {
    LumoPluginInterface *t = make("TexLayered");
    auto *list = new TestList("textures");
    for (const AColor &c : colors) list->plugins.push_back(counting(c));
    kit.setParam(t, list);
    if (!modes.empty()) {
      auto *m = new TestList("blend_modes");
      m->ints = modes;
      kit.setParam(t, m);
    }
    return t;
  }
  // A list parameter of plug-ins or ints.
  class TestList : public LumoPluginParameter {
   public:
    explicit TestList(const char *name) : name_(name) {}
    const char *getName() override { return name_; }
    int getCount(double) override { return int(std::max(plugins.size(), ints.size())); }
    int getInt(int i, double) override { return i < int(ints.size()) ? ints[size_t(i)] : 0; }
    PluginBase *getPluginValue(int i, double, int *) override {
      return i < int(plugins.size()) ? static_cast<Plugin *>(plugins[size_t(i)]) : nullptr;
    }
    std::vector<CountingColorTexture *> plugins;
    std::vector<int> ints;

   private:
    const char *name_;
  };
};

TEST_F(Layered, BlendModes) {
  const AColor base(0.2f, 0.4f, 0.6f, 0.5f), layer(0.5f, 0.3f, 0.9f, 0.25f);
  const struct {
    int mode;
    AColor expected;
  } cases[] = {{1, AColor(0.275f, 0.375f, 0.675f, 0.625f)}, {2, AColor(0.05f, 0.1f, 0.15f, 0.125f)},
               {3, AColor(0.15f, 0.3f, 0.45f, 0.375f)},      {4, AColor(0.325f, 0.475f, 0.825f, 0.5f)},
               {5, AColor(0.075f, 0.325f, 0.375f, 0.5f)},    {6, AColor(0.175f, 0.33f, 0.585f, 0.5f)},
               {7, AColor(0.16875f, 0.38125f, 0.54375f, 0.5f)}, {8, AColor(0.2f, 0.4f, 0.6f, 0.5f)},
               {9, AColor(0.18125f, 0.31875f, 0.50625f, 0.5f)}, {10, AColor(0.225f, 0.43f, 0.735f, 0.5f)},
               {11, AColor(0.175f, 0.37f, 0.465f, 0.5f)},   {12, AColor(0.2f, 0.36f, 0.72f, 0.5f)},
               {0, layer},                                   {13, base},
               {-1, base}};
  for (const auto &c : cases) {
    LumoPluginInterface *t = layered({base, layer}, {0, c.mode});
    expectColor(at(t, Vector(0, 0, 0)), c.expected.color.r, c.expected.color.g, c.expected.color.b, c.expected.alpha,
                1e-6f, "mode " + std::to_string(c.mode));
  }
  // The alpha texture scales the colour and the alpha.
  LumoPluginInterface *t = layered({base, layer}, {0, 1});
  kit.setFloat(t, "alpha", 0.5f);
  expectColor(at(t, Vector(0, 0, 0)), 0.1375f, 0.1875f, 0.3375f, 0.3125f, 1e-6f, "alpha 0.5");
}

TEST_F(Layered, ListsClampsAndBounds) {
  // No textures: transparent black whatever the alpha, bounds 0.
  LumoPluginInterface *empty = layered({}, {});
  kit.setFloat(empty, "alpha", 0.7f);
  expectColor(at(empty, Vector(0, 0, 0)), 0, 0, 0, 0, "empty");
  expectBounds(empty, AColor(0, 0, 0, 0), AColor(0, 0, 0, 0));
  // One layer with the default mode: Over transparent black.
  LumoPluginInterface *one = layered({AColor(0.8f, 0.4f, 0.2f, 0.5f)}, {});
  expectColor(at(one, Vector(0, 0, 0)), 0.4f, 0.2f, 0.1f, 0.5f, "over black");
  // Fewer modes than layers: Over for the rest. Negative channels after a
  // subtraction become 0; alpha is not clamped.
  LumoPluginInterface *sub = layered({AColor(0.1f, 0.5f, 0.2f, 1.5f), AColor(0.5f, 0.1f, 0.1f, 1), AColor(0, 0, 0, 0)},
                                     {0, 5});
  expectColor(at(sub, Vector(0, 0, 0)), 0, 0.4f, 0.1f, 1.5f, 1e-6f, "subtract");
  // Bounds: a first layer in None gives that layer's bounds; in Over with
  // alphas not both 1, the empty starting interval shows (about 1e18).
  LumoPluginInterface *none = layered({AColor(0, 0, 0, 1)}, {0});
  expectBounds(none, AColor(0.1f, 0.2f, 0.3f, 0), AColor(0.9f, 0.8f, 0.7f, 1));
  AColor lo, hi;
  bounds(one, lo, hi);
  EXPECT_LT(lo.color.r, -1e17f);
  EXPECT_GT(hi.color.r, 1e17f);
  // None then Add: y + x alpha over the ends.
  LumoPluginInterface *add = layered({AColor(0, 0, 0, 1), AColor(0, 0, 0, 1)}, {0, 4});
  expectBounds(add, AColor(0.1f, 0.2f, 0.3f, 0), AColor(0.9f + 0.9f, 0.8f + 0.8f, 0.7f + 0.7f, 1));
}

}  // namespace
