// The water texture and its height field: the Fourier transform and the
// time step against naive sums, the spectrum's statistics and seed, the
// periodic bilinear lookup, the field's life on its renderer (one per
// renderer, shared by reference), and the texture's lookup point, colour
// overlays and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "materials/plugindesc.h"
#include "sdk/defparams.h"
#include "sdk/rand15.h"
#include "testkit/testkit.h"
#include "textures/waterfield.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

std::vector<Complex> randomGrid(int n, uint32_t seed) {
  Rand15 rng(seed);
  std::vector<Complex> g(static_cast<size_t>(n));
  for (Complex &c : g) c = Complex(rng.next() / 16383.5 - 1.0, rng.next() / 16383.5 - 1.0);
  return g;
}

// The 2D DFT by its definition.
std::vector<Complex> naiveDFT(const std::vector<Complex> &in, int rows, int cols) {
  std::vector<Complex> out(in.size());
  for (int p = 0; p < rows; ++p)
    for (int q = 0; q < cols; ++q) {
      Complex s;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          s += in[size_t(r * cols + c)] * std::polar(1.0, -kTwoPi * (double(r) * p / rows + double(c) * q / cols));
      out[size_t(p * cols + q)] = s;
    }
  return out;
}

TEST(WaterField, FourierTransformEqualsTheNaiveSum) {
  const struct {
    int rows, cols;
  } sizes[] = {{8, 8}, {4, 16}, {1, 2}};
  for (const auto &s : sizes) {
    std::vector<Complex> grid = randomGrid(s.rows * s.cols, 7);
    const std::vector<Complex> want = naiveDFT(grid, s.rows, s.cols);
    ASSERT_TRUE(fft2D(grid.data(), s.rows, s.cols));
    for (size_t i = 0; i < grid.size(); ++i) EXPECT_LT(std::abs(grid[i] - want[i]), 1e-9) << s.rows << "x" << s.cols;
  }
  std::vector<Complex> odd = randomGrid(6 * 8, 3), same = odd;
  EXPECT_FALSE(fft2D(odd.data(), 6, 8));
  EXPECT_EQ(odd, same);
}

TEST(WaterField, HeightsAreTheTransformOfTheAdvancedSpectrum) {
  const int n = 8;
  WaterHeightField field(n);
  ASSERT_EQ(field.size(), n);
  field.spectrum() = randomGrid(n * n, 11);
  const double time = 2.5;
  field.update(time);
  // h0 (r, c) advanced by exp(-i omega tau), omega^2 = g |k|, tau = 0.1 t;
  // the real part with the sign (-1)^(p + q).
  const double g = double(9.81f), tau = double(0.1f) * time;
  std::vector<Complex> advanced(size_t(n * n));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double kx = kTwoPi * (r - n / 2) / 128, ky = kTwoPi * (c - n / 2) / 128;
      const double omega = std::sqrt(g * std::hypot(kx, ky));
      advanced[size_t(r * n + c)] = field.spectrum()[size_t(r * n + c)] * std::exp(Complex(0, -omega * tau));
    }
  const std::vector<Complex> want = naiveDFT(advanced, n, n);
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q) {
      const double sign = (p + q) % 2 ? -1.0 : 1.0;
      EXPECT_NEAR(field.heights()[size_t(p * n + q)].real(), sign * want[size_t(p * n + q)].real(), 1e-5) << p << q;
    }
  // The lookup: grid point (column i, row j) at (i / n, j / n), a quarter
  // of the real part; bilinear between.
  auto R = [&](int col, int row) { return field.heights()[size_t((row % n) * n + col % n)].real(); };
  EXPECT_NEAR(field.height(3.0 / n, 5.0 / n), 0.25 * R(3, 5), 1e-12);
  EXPECT_NEAR(field.height(3.5 / n, 5.0 / n), 0.125 * (R(3, 5) + R(4, 5)), 1e-12);
  EXPECT_NEAR(field.height(7.5 / n, 7.5 / n), 0.0625 * (R(7, 7) + R(0, 7) + R(7, 0) + R(0, 0)), 1e-12);
  // Period 1 in x and y, negative coordinates included.
  const double pts[][2] = {{0.3125, 0.6875}, {0.1, 0.93}, {0.77, 0.01}};
  for (const auto &pt : pts) {
    const double h = field.height(pt[0], pt[1]);
    EXPECT_NEAR(field.height(pt[0] + 1, pt[1] - 3), h, 1e-9);
    EXPECT_NEAR(field.height(pt[0] - 2, pt[1] + 5), h, 1e-9);
  }
  EXPECT_EQ(field.height(-0.25, 0.5), field.height(0.75, 0.5));
  EXPECT_EQ(field.height(0.5, -0.125), field.height(0.5, 0.875));
  // The same time twice gives the same heights; another time others.
  const std::vector<Complex> before = field.heights();
  field.update(time);
  EXPECT_EQ(field.heights(), before);
  field.update(time + 1);
  EXPECT_NE(field.heights(), before);
  // Coordinates without a value read the grid's first cell.
  EXPECT_EQ(field.height(std::nan(""), std::numeric_limits<double>::infinity()), field.height(0, 0));
}

TEST(WaterField, SpectrumIsSeededGaussianNoiseOverTheWaveAmplitude) {
  WaterHeightField a, b;
  ASSERT_EQ(a.size(), 512);
  a.drawSpectrum();
  b.drawSpectrum(WaterHeightField::kSpectrumSeed);
  EXPECT_EQ(a.spectrum(), b.spectrum());
  b.drawSpectrum(2);
  EXPECT_NE(a.spectrum(), b.spectrum());
  // |h0|^2 / P is half the sum of two squared standard normal numbers:
  // mean 1, variance 1. P: A exp(-1 / (k^2 L^2)) exp(-|k|) / k^4.
  const int n = 512;
  const double A = double(0.00008f), L = 800.0 / double(9.81f);
  double sum = 0;
  int count = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double kx = kTwoPi * (r - n / 2) / 128, ky = kTwoPi * (c - n / 2) / 128, k2 = kx * kx + ky * ky;
      const Complex h = a.spectrum()[size_t(r * n + c)];
      if (k2 == 0) {
        EXPECT_EQ(h, Complex(0, 0));
        continue;
      }
      const double p = A * std::exp(-1 / (k2 * L * L)) * std::exp(-std::sqrt(k2)) / (k2 * k2);
      if (p < 1e-250) continue;  // too small to divide by
      sum += std::norm(h) / p;
      ++count;
    }
  ASSERT_GT(count, n * n / 2);
  EXPECT_NEAR(sum / count, 1.0, 3.0 / std::sqrt(double(count)));
}

TEST(WaterField, SizesOtherThanPowersOfTwoHaveNoGrid) {
  for (int size : {0, 2, 6, -8}) {
    WaterHeightField f(size);
    EXPECT_EQ(f.size(), 0);
    f.drawSpectrum();
    f.update(1.0);
    EXPECT_EQ(f.height(0.3, 0.4), 0.0);
  }
}

// ---------------------------------------------------------------------------
// The texture

PluginDescList gDescs;
TypeDesc<CountingColorTexture> gCountingDesc(gDescs, 0x00000C0FFEE70001ull, "TestWaterOverlay", EXT_TEXTURE,
                                             CountingColorTexture::addParams);

// A colour texture that records the context's multiplier it was called with.
class MultiplierProbe : public CountingColorTexture {
 public:
  explicit MultiplierProbe(LumoPluginDesc *desc) : CountingColorTexture(desc) {}
  AColor getTexColor(LumoContext &rc) override {
    seen = rc.colorMult;
    return CountingColorTexture::getTexColor(rc);
  }
  Color seen;
};
TypeDesc<MultiplierProbe> gProbeDesc(gDescs, 0x00000C0FFEE70002ull, "TestWaterProbe", EXT_TEXTURE,
                                     MultiplierProbe::addParams);

class Water : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexWater")); }
  static TextureInterface *tex(LumoPluginInterface *p) {
    return static_cast<TextureInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE));
  }
  static WaterHeightField *fieldOf(LumoRenderer &r) {
    return static_cast<WaterHeightField *>(r.getInterface(EXT_WATER_HEIGHT_FIELD));
  }
  Kit kit;
  OwnedPlugins owned_;
};

TEST_F(Water, DescriptorAndRows) {
  PluginLibDesc *lib = kit.library("TexWater");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "TexWater");
  EXPECT_STREQ(lib->getLibDescription(), "Water Texture plugin for Lumo");
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->getPluginID(), 2007010701ull);
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_TEXTURE));
  EXPECT_FALSE(descs[0]->supportsInterface(EXT_TEXTURE_FLOAT));
  const LumoParameterListDesc *rows = kit.create("TexWater")->getParamList()->getDesc();
  const char *order[] = {"uvwgen", "persistence", "amplitude_ratio", "frequency_ratio", "frequency1", "amplitude1",
                         "octaves", "noiseType", "inflection", "mix_ratio", "bias", "color1", "color2", "color1_tex",
                         "color2_tex", "color1_tex_mult", "color2_tex_mult", "use_3d_mapping"};
  EXPECT_EQ(rows->getNumRows(), int(sizeof order / sizeof *order));
  for (int i = 0; i < int(sizeof order / sizeof *order); ++i) EXPECT_EQ(rows->findRow(order[i]), i) << order[i];
}

TEST_F(Water, HeightPicksTheBlendAtTheLookupPoint) {
  TestRender r(kit);
  LumoPluginInterface *w = kit.create("TexWater");
  w->renderBegin(&r.renderer);
  w->frameBegin(&r.renderer);
  WaterHeightField *field = fieldOf(r.renderer);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->size(), WaterHeightField::kGridSize);
  // Default colours: (1 - t) grey with t = 0.5 + 0.01 height.
  const auto expectAt = [&](LumoContext &rc, double x, double y, const std::string &what) {
    const double t = std::fmin(1.0, std::fmax(0.0, 0.5 + 0.01 * field->height(x, y)));
    const AColor c = tex(w)->getTexColor(rc);
    expectColor(c, float(1 - t), float(1 - t), float(1 - t), 1.0f, 1e-6f, what);
  };
  double spread = 0;
  LumoContext hit;
  hit.hitKind = HITKIND_SURFACE;
  for (float x : {0.1f, 0.37f, -2.6f, 13.9f}) {
    hit.P = Vector(x, 0.25f * x + 0.1f, 7);
    hit.unitDir = Vector(0.6f, 0.8f, 0);
    expectAt(hit, hit.P.x, hit.P.y, "the shading point");
    spread = std::fmax(spread, std::fabs(field->height(hit.P.x, hit.P.y)));
  }
  EXPECT_GT(spread, 0.5) << "the heights move the blend visibly";
  // No hit (an environment ray): the direction's x and y.
  LumoContext miss;
  miss.P = Vector(0.1f, 0.2f, 0.3f);
  miss.unitDir = Vector(0.6f, -0.48f, 0.64f);
  expectAt(miss, 0.6f, -0.48f, "the ray direction");
  // Mapped through a generator: its u and v; an invalid uvw is transparent
  // black; no generator reads (0, 0).
  FixedUVWGen gen;
  gen.uvw = Vector(0.45f, 0.8f, 3);
  kit.setBool(w, "use_3d_mapping", false);
  kit.setParam(w, new DefPluginParam("uvwgen", &gen));
  w->frameBegin(&r.renderer);
  expectAt(hit, 0.45f, 0.8f, "uvw");
  gen.valid = 0;
  expectColor(tex(w)->getTexColor(hit), 0, 0, 0, 0, 0, "invalid uvw");
  kit.setParam(w, new DefPluginParam("uvwgen", nullptr));
  w->frameBegin(&r.renderer);
  expectAt(hit, 0, 0, "no generator");
  w->renderEnd(&r.renderer);
  EXPECT_EQ(fieldOf(r.renderer), nullptr);
  // Without a field the height is 0: the mean of the two colours.
  kit.setColor(w, "color1", Color(1, 0, 0));
  kit.setColor(w, "color2", Color(0, 0.5f, 1));
  w->frameBegin(nullptr);
  expectColor(tex(w)->getTexColor(hit), 0.5f, 0.25f, 0.5f, 1, "no field");
}

TEST_F(Water, FieldBelongsToItsRenderer) {
  TestRender preview(kit), main(kit);
  LumoPluginInterface *a = kit.create("TexWater"), *b = kit.create("TexWater"), *c = kit.create("TexWater");
  a->renderBegin(&preview.renderer);
  b->renderBegin(&main.renderer);
  c->renderBegin(&main.renderer);
  WaterHeightField *field = fieldOf(main.renderer);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(fieldOf(preview.renderer), nullptr);
  EXPECT_NE(fieldOf(preview.renderer), field);
  EXPECT_EQ(field->refCount, 2);
  b->frameBegin(&main.renderer);
  c->frameBegin(&main.renderer);
  LumoContext rc;
  rc.hitKind = HITKIND_SURFACE;
  rc.P = Vector(0.3f, 0.6f, 0);
  const AColor before = tex(c)->getTexColor(rc);
  // The preview ends: the main render's field stays.
  a->renderEnd(&preview.renderer);
  EXPECT_EQ(fieldOf(preview.renderer), nullptr);
  EXPECT_EQ(fieldOf(main.renderer), field);
  EXPECT_EQ(tex(c)->getTexColor(rc), before);
  b->renderEnd(&main.renderer);
  EXPECT_EQ(fieldOf(main.renderer), field);
  EXPECT_EQ(tex(c)->getTexColor(rc), before);
  c->renderEnd(&main.renderer);
  EXPECT_EQ(fieldOf(main.renderer), nullptr);
}

TEST_F(Water, TexturesOverlayTheirColours) {
  LumoPluginInterface *w = kit.create("TexWater");
  CountingColorTexture *t = owned_.make(gCountingDesc);
  t->color = AColor(0.2f, 0.4f, 0.8f, 1.0f);
  kit.setColor(w, "color1", Color(0.6f, 0.2f, 0.0f));
  kit.setColor(w, "color2", Color(0.6f, 0.2f, 0.0f));
  kit.setParam(w, new DefPluginParam("color1_tex", t));
  kit.setParam(w, new DefPluginParam("color2_tex", t));
  LumoContext rc;
  const struct {
    float mult, alpha;
    Color want;  // with t = 0.5 both colours are the same
  } cases[] = {
      {1.0f, 1.0f, Color(0.2f, 0.4f, 0.8f)},
      {0.5f, 1.0f, Color(0.4f, 0.3f, 0.4f)},              // 0.5 T + 0.5 colour
      {0.5f, 0.0f, Color(0.7f, 0.4f, 0.4f)},              // 0.5 T + colour
      {0.5f, 3.0f, Color(0.4f, 0.3f, 0.4f)},              // alpha clamped to 1
      {2.0f, 1.0f, Color(-0.2f, 0.6f, 1.6f)},             // 2 T - colour
  };
  for (const auto &k : cases) {
    t->color.alpha = k.alpha;
    kit.setFloat(w, "color1_tex_mult", k.mult);
    kit.setFloat(w, "color2_tex_mult", k.mult);
    w->frameBegin(nullptr);
    const AColor got = tex(w)->getTexColor(rc);
    expectColor(got, k.want.r, k.want.g, k.want.b, 1.0f, 1e-6f, "mult " + std::to_string(k.mult));
  }
  // Below 1e-12 the texture is not evaluated.
  kit.setFloat(w, "color1_tex_mult", 1e-13f);
  kit.setFloat(w, "color2_tex_mult", 0.0f);
  w->frameBegin(nullptr);
  const int before = t->evaluations;
  expectColor(tex(w)->getTexColor(rc), 0.6f, 0.2f, 0.0f, 1.0f, "not evaluated");
  EXPECT_EQ(t->evaluations, before);
  // The nested call sees the context's multiplier times mult; the caller's
  // is restored.
  MultiplierProbe *probe = owned_.make(gProbeDesc);
  kit.setParam(w, new DefPluginParam("color2_tex", probe));
  kit.setFloat(w, "color2_tex_mult", 0.25f);
  w->frameBegin(nullptr);
  rc.colorMult = Color(2, 4, 8);
  tex(w)->getTexColor(rc);
  EXPECT_EQ(probe->seen, Color(0.5f, 1, 2));
  EXPECT_EQ(rc.colorMult, Color(2, 4, 8));
}

TEST_F(Water, BoundsBlendTheTextureBoundsWithTheColours) {
  LumoPluginInterface *w = kit.create("TexWater");
  w->frameBegin(nullptr);
  AColor lo, hi;
  tex(w)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0, 0, 0, 1, 0, "lower, defaults");
  expectColor(hi, 1, 1, 1, 1, 0, "upper, defaults");
  CountingColorTexture *t = owned_.make(gCountingDesc);  // bounds (0.1, 0.2, 0.3) .. (0.9, 0.8, 0.7)
  kit.setColor(w, "color1", Color(0.5f, 0.5f, 0.5f));
  kit.setColor(w, "color2", Color(0.5f, 0.5f, 0.5f));
  kit.setParam(w, new DefPluginParam("color1_tex", t));
  kit.setFloat(w, "color1_tex_mult", 0.5f);
  w->frameBegin(nullptr);
  tex(w)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.3f, 0.35f, 0.4f, 1, "lower");
  expectColor(hi, 0.7f, 0.65f, 0.6f, 1, "upper");
}

}  // namespace
