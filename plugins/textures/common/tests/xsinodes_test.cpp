// The gradient, bitmap, layered, scalar math, linear remap and falloff
// types of the "XSITex" library at given uvw points and shading contexts;
// the bitmap on a PNG written by the SDK's writer and loaded by the core's
// bitmap buffer. Expected values are written out from the formulas here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../../../sdk/tests/image_testsource.h"
#include "lumo/bitmapbuffer.h"
#include "lumo/uvwgen.h"
#include "sdk/defparams.h"
#include "sdk/imageencoders.h"
#include "testkit/testkit.h"
#include "texturetest.h"
#include "xsitest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// A list of ints or floats (element i).
class NumberList : public LumoPluginParameter {
 public:
  NumberList(const char *name, std::vector<double> values) : name_(name), values_(std::move(values)) {}
  const char *getName() override { return name_; }
  int getCount(double) override { return int(values_.size()); }
  int getInt(int i, double) override { return i < int(values_.size()) ? int(values_[size_t(i)]) : 0; }
  float getFloat(int i, double) override { return i < int(values_.size()) ? float(values_[size_t(i)]) : 0.0f; }

 private:
  const char *name_;
  std::vector<double> values_;
};

// A float texture of fixed bounds (hand it over with a DefPluginParam).
class RangeFloat : public Plugin, public TextureFloatInterface {
 public:
  RangeFloat(float lo, float hi) : lo_(lo), hi_(hi) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  float getTexFloat(LumoContext &) override { return lo_; }
  void getTexFloatBounds(float *lower, float *upper) override {
    *lower = lo_;
    *upper = hi_;
  }

 private:
  float lo_, hi_;
};

class XSINodes : public XSIFixture {
 protected:
  void SetUp() override {
    XSIFixture::SetUp();
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  LumoPluginInterface *constant(const AColor &c) {
    LumoPluginInterface *t = kit.create("TestTexture");
    kit.setAColor(t, "color", c);
    t->frameBegin(nullptr);
    return t;
  }
  float value(LumoPluginInterface *t) {
    t->frameBegin(nullptr);
    return floatOf(t)->getTexFloat(rc);
  }
};

const AColor kFirst(0.9f, 0.1f, 0.2f, 1.0f), kSecond(0.1f, 0.8f, 0.4f, 0.5f), kThird(0.3f, 0.3f, 0.9f, 0.7f);

AColor lerp(const AColor &a, const AColor &b, float f) {
  return AColor(a.color * (1 - f) + b.color * f, a.alpha * (1 - f) + b.alpha * f);
}
void expectSame(const AColor &got, const AColor &want, float tol, const std::string &what) {
  expectColor(got, want.color.r, want.color.g, want.color.b, want.alpha, tol, what);
}

// ---------------------------------------------------------------------------
// Gradient

TEST_F(XSINodes, GradientKeysCompactSortAndClip) {
  LumoPluginInterface *g = mapped("TexXSIGradient");
  // Defaults: keys at 0 and 1, both unconnected (transparent black).
  expectSame(at(g, 0.3f, 0.5f), AColor(0, 0, 0, 0), 0, "defaults");
  kit.setAColor(g, "color1", kFirst);
  kit.setAColor(g, "color2", kSecond);
  expectSame(at(g, 0.3f, 0.0f), kFirst, 0, "v 0");
  expectSame(at(g, 0.3f, 0.25f), lerp(kFirst, kSecond, 0.25f), 1e-6f, "v 0.25");
  expectSame(at(g, 0.3f, 1.0f), kSecond, 1e-7f, "v 1");
  // Positions 0.8, -1, 0.2: the keys (0.2, third), (0.8, first).
  kit.setAColor(g, "color3", kThird);
  kit.setFloat(g, "pos_color1", 0.8f);
  kit.setFloat(g, "pos_color2", -1.0f);
  kit.setFloat(g, "pos_color3", 0.2f);
  expectSame(at(g, 0, 0.2f), kThird, 0, "first key");
  expectSame(at(g, 0, 0.5f), lerp(kThird, kFirst, 0.5f), 1e-6f, "between");
  expectSame(at(g, 0, 0.8f), kFirst, 1e-7f, "second key");
  expectSame(at(g, 0, 0.05f), kThird, 0, "below, clip off");
  expectSame(at(g, 0, 1.2f), kFirst, 0, "above, clip off");
  kit.setBool(g, "clip", true);
  expectSame(at(g, 0, 1.2f), AColor(0, 0, 0, 0), 0, "above, clip on");
  expectSame(at(g, 0, 0.05f), AColor(0, 0, 0, 0), 0, "below, clip on");
  expectSame(at(g, 0, 0.5f), lerp(kThird, kFirst, 0.5f), 1e-6f, "between, clip on");
  // The range: the keys after the first.
  AColor lo, hi;
  bounds(g, lo, hi);
  expectSame(lo, AColor(0, 0, 0, 1), 0, "lower: the first key takes no part");
  expectSame(hi, AColor(1, 1, 1, 1), 0, "upper");
  kit.setAColor(g, "color1", AColor(1.5f, -0.5f, 0.5f, 0.5f));
  bounds(g, lo, hi);
  expectSame(lo, AColor(0, -0.5f, 0, 0.5f), 0, "lower");
  expectSame(hi, AColor(1.5f, 1, 1, 1), 0, "upper");
}

TEST_F(XSINodes, GradientShapes) {
  LumoPluginInterface *g = mapped("TexXSIGradient");
  // Keys black at 0 and white at 1: every channel is the coordinate.
  kit.setAColor(g, "color1", AColor(0, 0, 0, 0));
  kit.setAColor(g, "color2", AColor(1, 1, 1, 1));
  const double pif = double(3.1415927f);
  const struct {
    int type;
    float u, v;
    double t;
  } cases[] = {
      {0, 0.3f, 0.6f, 0.6},
      {1, 0.3f, 0.6f, 0.3},
      {2, 0.8f, 0.1f, std::sqrt(2 * (0.3 * 0.3 + 0.4 * 0.4))},
      {3, 0.7f, 0.5f, 0.5},
      {3, 0.5f, 0.0f, 0.0},
      {3, 0.5f, 1.0f, std::acos(-1.0) / pif},
      {3, 0.8f, 0.2f, std::acos(0.3 / std::sqrt(0.18)) / pif},
      {4, 0.3f, 0.6f, 0.45},
      {5, 0.0f, 1.0f, 0.0},
      {5, 1.0f, 0.0f, 1.0},
      {5, 0.2f, 0.7f, 0.25},
      {6, 0.3f, 0.6f, 0.6},  // outside the table: vertical
      {-1, 0.3f, 0.6f, 0.6},
  };
  for (const auto &c : cases) {
    kit.setInt(g, "gradient_type", c.type);
    const float t = float(c.t);
    expectSame(at(g, c.u, c.v), AColor(t, t, t, t), 2e-6f,
               "type " + std::to_string(c.type) + " at " + std::to_string(c.u) + ", " + std::to_string(c.v));
  }
  // Invert direction (a row of count 1) turns t into 1 - t.
  LumoParamRowInfo info;
  const LumoParameterListDesc *d = g->getParamList()->getDesc();
  ASSERT_TRUE(d->getRowInfo(d->findRow("invert_direction"), info));
  EXPECT_EQ(info.count, 1);
  kit.setInt(g, "gradient_type", 1);
  kit.setBool(g, "invert_direction", true);
  expectSame(at(g, 0.3f, 0.6f), AColor(0.7f, 0.7f, 0.7f, 0.7f), 1e-6f, "inverted");
}

TEST_F(XSINodes, GradientInputDrivesTheWholeFrame) {
  LumoPluginInterface *g = mapped("TexXSIGradient");
  kit.setAColor(g, "color1", kFirst);
  kit.setAColor(g, "color2", kSecond);
  kit.setFloat(g, "input", 0.25f);
  for (const Vector &p : {Vector(0, 0, 0), Vector(0.9f, 0.1f, 0), Vector(-3, 7, 0)})
    expectSame(at(g, p.x, p.y), lerp(kFirst, kSecond, 0.25f), 1e-6f, "input 0.25");
  // Below the first key: the fraction is negative and the colour
  // extrapolates.
  kit.setFloat(g, "pos_color1", 0.3f);
  kit.setFloat(g, "pos_color2", 0.8f);
  kit.setFloat(g, "input", 0.1f);
  expectSame(at(g, 0.5f, 0.5f), lerp(kFirst, kSecond, -0.4f), 1e-6f, "input 0.1");
  // At or above the last key: the last key.
  for (float in : {0.79995f, 0.8f, 0.95f, 3.0f}) {
    kit.setFloat(g, "input", in);
    expectSame(at(g, 0.5f, 0.5f), kSecond, 0, "input " + std::to_string(in));
  }
  // Back to the shape in the next frame.
  kit.setFloat(g, "input", -1.0f);
  expectSame(at(g, 0.5f, 0.55f), lerp(kFirst, kSecond, 0.5f), 1e-6f, "shape again");
}

TEST_F(XSINodes, GradientAlphaOutputAndMissingKeys) {
  LumoPluginInterface *g = mapped("TexXSIGradient");
  const AColor a(1, 0, 0, 0.5f), b(0, 0, 1, 1);
  kit.setAColor(g, "color1", a);
  kit.setAColor(g, "color2", b);
  kit.setFloat(g, "pos_color1", 0.2f);
  kit.setFloat(g, "pos_color2", 0.6f);
  kit.setBool(g, "alpha_output", true);
  // Without a factor it is 1: the alphas between the keys.
  expectSame(at(g, 0, 0.4f), AColor(0.75f, 0.75f, 0.75f, 0.75f), 1e-6f, "no factor");
  kit.setFloat(g, "alpha_factor", 2.0f);
  for (float v : {0.2f, 0.3f, 0.5f, 0.6f}) {
    const float f = (v - 0.2f) / 0.4f, x = (1 - f) * 1.0f + f * 2.0f;
    expectSame(at(g, 0, v), AColor(x, x, x, x), 1e-6f, "factor 2 at " + std::to_string(v));
  }
  expectSame(at(g, 0, 0.1f), a, 0, "below: the raw key");
  expectSame(at(g, 0, 0.9f), b, 0, "above: the raw key");
  // One key: its colour everywhere, its own position included.
  LumoPluginInterface *one = mapped("TexXSIGradient");
  kit.setAColor(one, "color1", kFirst);
  kit.setFloat(one, "pos_color1", 0.4f);
  kit.setFloat(one, "pos_color2", -1.0f);
  for (float v : {0.1f, 0.4f, 0.7f}) expectSame(at(one, 0, v), kFirst, 0, "one key at " + std::to_string(v));
  // Two keys at one position: the lower one there, each on its side.
  kit.setAColor(one, "color2", kSecond);
  kit.setFloat(one, "pos_color2", 0.4f);
  expectSame(at(one, 0, 0.4f), kFirst, 0, "shared position");
  expectSame(at(one, 0, 0.3f), kFirst, 0, "below a shared position");
  expectSame(at(one, 0, 0.5f), kSecond, 0, "above a shared position");
  kit.setFloat(one, "pos_color2", -1.0f);
  // No key: transparent black, by shape and by input.
  kit.setFloat(one, "pos_color1", -1.0f);
  expectSame(at(one, 0, 0.4f), AColor(0, 0, 0, 0), 0, "no key");
  kit.setFloat(one, "input", 0.5f);
  expectSame(at(one, 0, 0.4f), AColor(0, 0, 0, 0), 0, "no key, input");
}

// ---------------------------------------------------------------------------
// Bitmap

// Two PNG files of the SDK's writer: a 4 x 2 ramp whose red follows u at
// the texel centres (green 0.5, blue 0.2), and a 2 x 2 image whose left
// column is (0.8, 0.4, 0.2) and right column grey 0.6 (values the file holds
// exactly: 204, 102, 51 and 153).
class XSIBitmap : public XSINodes {
 protected:
  void SetUp() override {
    XSINodes::SetUp();
    // The core's bitmap type (a render registers it).
    ASSERT_EQ(registerBitmapBufferType(&kit.manager, &kit.host), 1);
    const std::string stem = ::testing::TempDir() + "xsi_bitmap_" + std::to_string(getpid());
    ramp = stem + "_ramp.png";
    effects = stem + "_effects.png";
    ImageTest::TestPixelSource r(4, 2), e(2, 2);
    const int rc = r.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int, int k) {
      const float v[4] = {(x + 0.5f) / 4, 0.5f, 0.2f, 1.0f};
      return v[k];
    });
    const int ec = e.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int, int k) {
      const float orange[4] = {0.8f, 0.4f, 0.2f, 1.0f}, grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
      return x == 0 ? orange[k] : grey[k];
    });
    ASSERT_EQ(writeImageFile(ramp.c_str(), &r, rc, -1, IMAGE_FORMAT_PNG), IMGERR_NONE);
    ASSERT_EQ(writeImageFile(effects.c_str(), &e, ec, -1, IMAGE_FORMAT_PNG), IMGERR_NONE);
  }
  void TearDown() override {
    XSINodes::TearDown();
    std::remove(ramp.c_str());
    std::remove(effects.c_str());
  }
  LumoPluginInterface *bitmap(const std::string &file) {
    LumoPluginInterface *buffer = kit.create("BitmapBuffer");
    EXPECT_NE(buffer, nullptr);
    if (!buffer) return nullptr;
    kit.setParam(buffer, new DefStringParam("file", file.c_str()));
    kit.setInt(buffer, "filter_type", 0);
    buffer->renderBegin(nullptr);
    buffer->frameBegin(nullptr);
    made.push_back(buffer);
    LumoPluginInterface *t = mapped("TexXSIBitmap");
    kit.setPlugin(t, "bitmap", buffer);
    return t;
  }
  std::string ramp, effects;
};

TEST_F(XSIBitmap, FlipsMirrorTheLookup) {
  LumoPluginInterface *t = bitmap(ramp);
  ASSERT_NE(t, nullptr);
  const float q = 1.5f / 255;  // the file's 8-bit steps
  EXPECT_NEAR(at(t, 0.25f, 0.5f).color.r, 0.25f, q);
  kit.setBool(t, "flip_u", true);
  EXPECT_NEAR(at(t, 0.25f, 0.5f).color.r, 0.75f, q);
  EXPECT_NEAR(at(t, 0.6f, 0.5f).color.r, 0.4f, q);
  // Without a bitmap: transparent black, and bounds of it.
  LumoPluginInterface *none = mapped("TexXSIBitmap");
  expectSame(at(none, 0.25f, 0.5f), AColor(0, 0, 0, 0), 0, "no bitmap");
  AColor lo, hi;
  bounds(none, lo, hi);
  expectSame(lo, AColor(0, 0, 0, 0), 0, "no bitmap, lower");
  expectSame(hi, AColor(0, 0, 0, 0), 0, "no bitmap, upper");
  // The vector-texture id finds nothing.
  EXPECT_EQ(Kit::pluginOf(t)->getInterface(EXT_TEXTURE_VECTOR), nullptr);
  EXPECT_NE(Kit::pluginOf(t)->getInterface(EXT_TEXTURE), nullptr);
}

TEST_F(XSIBitmap, ColourEffectsTurnTheHueThenScaleAroundTheLuminance) {
  LumoPluginInterface *t = bitmap(effects);
  ASSERT_NE(t, nullptr);
  auto orange = [&] { return at(t, 0.25f, 0.5f); };
  auto grey = [&] { return at(t, 0.75f, 0.5f); };
  const float tol = 2e-6f;  // the file holds 0.8, 0.4, 0.2 and 0.6 exactly (204, 102, 51, 153)
  expectSame(orange(), AColor(0.8f, 0.4f, 0.2f, 1), tol, "effects off");
  kit.setBool(t, "enable_effects", true);
  const struct {
    float hue, saturation, gain, brightness;
    AColor want;
  } cases[] = {
      {0, 100, 100, 0, AColor(0.8f, 0.4f, 0.2f, 1)},
      {90, 100, 100, 0, AColor(0.3f, 0.8f, 0.2f, 1)},
      {-60, 100, 100, 0, AColor(0.8f, 0.2f, 0.6f, 1)},
      // Saturation 0: the luminance 0.3 r + 0.59 g + 0.11 b.
      {0, 0, 100, 0, AColor(0.498f, 0.498f, 0.498f, 1)},
      // Saturation and brightness beyond their ranges: 1 and -1.
      {0, 250, 100, -300, AColor(-0.2f, -0.6f, -0.8f, 1)},
      {0, 100, 50, 10, AColor(0.5f, 0.3f, 0.2f, 1)},
      // The defaults: the hue turns by 100 degrees (from 20 to 120, pure
      // green side), every channel + 1.
      {100, 100, 100, 100, AColor(1.2f, 1.8f, 1.2f, 1)},
  };
  for (const auto &c : cases) {
    kit.setFloat(t, "hue", c.hue);
    kit.setFloat(t, "saturation", c.saturation);
    kit.setFloat(t, "gain", c.gain);
    kit.setFloat(t, "brightness", c.brightness);
    expectSame(orange(), c.want, tol, "hue " + std::to_string(c.hue) + " saturation " + std::to_string(c.saturation));
    // A grey keeps its value through the hue shift.
    if (c.saturation == 100 && c.gain == 100 && c.brightness == 0) {
      expectSame(grey(), AColor(0.6f, 0.6f, 0.6f, 1), tol, "grey");
    }
  }
}

// ---------------------------------------------------------------------------
// Layered

class XSILayered : public XSINodes {
 protected:
  // A layered texture of constant layers (null: a list entry without a
  // texture), modes and weights.
  LumoPluginInterface *layered(const std::vector<LumoPluginInterface *> &layers, std::vector<double> modes,
                               std::vector<double> weights) {
    LumoPluginInterface *l = kit.create("TexXSILayered");
    made.push_back(l);
    l->renderBegin(nullptr);
    kit.setPluginList(l, "textures", layers);
    if (!modes.empty()) kit.setParam(l, new NumberList("blend_modes", std::move(modes)));
    if (!weights.empty()) kit.setParam(l, new NumberList("weights", std::move(weights)));
    return l;
  }
  AColor colour(LumoPluginInterface *l) {
    l->frameBegin(nullptr);
    ++rc.rayId;
    return colorOf(l)->getTexColor(rc);
  }
};

TEST_F(XSILayered, BlendModesOnPremultipliedColours) {
  const AColor base(0.2f, 0.4f, 0.6f, 0.8f), layer(0.7f, 0.5f, 0.3f, 0.9f);
  const struct {
    int mode;
    AColor want;
  } translucent[] = {
      {0, AColor(0.5353f, 0.4631f, 0.3909f, 0.8587f)},  {3, AColor(0.6325f, 0.6575f, 0.6825f, 1.2475f)},
      {4, AColor(0.6325f, 0.6575f, 0.6825f, 1.0f)},     {7, AColor(0.3125f, 0.0175f, 0.2775f, 0.0325f)},
      {12, AColor(0.5569f, 0.5495f, 0.5853f, 0.8587f)}, {14, AColor(0.5569f, 0.5495f, 0.5853f, 0.8587f)},
  };
  for (const auto &c : translucent) {
    LumoPluginInterface *l = layered({constant(base), constant(layer)}, {1, double(c.mode)}, {1, 0.75});
    expectSame(colour(l), c.want, 6e-5f, "mode " + std::to_string(c.mode));
  }
  const AColor opaqueBase(0.9f, 0.8f, 0.7f, 1), opaqueLayer(0.6f, 0.7f, 0.8f, 1);
  const struct {
    int mode;
    AColor want;
  } opaque[] = {
      {0, opaqueLayer}, {2, AColor(0, 0, 0, 0)}, {8, AColor(0.6f, 0.7f, 0.7f, 1)},
      {9, AColor(0.9f, 0.8f, 0.8f, 1)}, {10, AColor(0.92f, 0.88f, 0.88f, 1)},
  };
  for (const auto &c : opaque) {
    LumoPluginInterface *l = layered({constant(opaqueBase), constant(opaqueLayer)}, {0, double(c.mode)}, {});
    expectSame(colour(l), c.want, 1e-6f, "opaque, mode " + std::to_string(c.mode));
  }
}

TEST_F(XSILayered, ShortListsMissingTexturesAndOddModes) {
  const AColor a(0.9f, 0.8f, 0.7f, 1), b(0.6f, 0.7f, 0.8f, 1), c(0.1f, 0.2f, 0.3f, 1);
  // No layers: opaque black; one layer: its colour, scaled by the alpha
  // texture.
  expectSame(colour(layered({}, {}, {})), AColor(0, 0, 0, 1), 0, "no layers");
  LumoPluginInterface *one = layered({constant(a)}, {}, {});
  expectSame(colour(one), a, 0, "one layer");
  kit.setFloat(one, "alpha", 0.5f);
  expectSame(colour(one), a * 0.5f, 1e-7f, "alpha texture");
  // Modes and weights beyond their lists: Over with weight 1.
  // (The third layer is opaque and covers the sum of the first two.)
  expectSame(colour(layered({constant(a), constant(b), constant(c)}, {0, 3}, {1, 0.5})), c, 1e-6f, "short lists");
  expectSame(colour(layered({constant(a), constant(b), constant(c)}, {0, 3, 3}, {1, 0.5})),
             AColor(1.2f * 1.5f + 0.1f, 1.15f * 1.5f + 0.2f, 1.1f * 1.5f + 0.3f, 1.5f * 1.5f + 1), 1e-5f,
             "weight beyond the list");
  // A missing texture in the middle is skipped; a missing first one starts
  // from opaque black.
  expectSame(colour(layered({constant(a), nullptr, constant(b)}, {0, 0, 3}, {1, 1, 0.5})),
             AColor(0.9f + 0.3f, 0.8f + 0.35f, 0.7f + 0.4f, 1.5f), 1e-6f, "missing middle");
  expectSame(colour(layered({nullptr, constant(b)}, {0, 3}, {1, 0.5})), AColor(0.3f, 0.35f, 0.4f, 1.5f), 1e-6f,
             "missing first");
  // A mode outside 0 .. 14 skips its layer.
  for (double mode : {15.0, -1.0})
    expectSame(colour(layered({constant(a), constant(b)}, {0, mode}, {})), a, 0, "mode " + std::to_string(mode));
}

TEST_F(XSILayered, RangeBlendsTheCornersOfTheLayerRanges) {
  // Constant layers: the range is the blended colour itself.
  const AColor a(0.9f, 0.8f, 0.7f, 1), b(0.6f, 0.7f, 0.8f, 1);
  LumoPluginInterface *l = layered({constant(a), constant(b)}, {0, 3}, {1, 0.5});
  AColor lo, hi;
  bounds(l, lo, hi);
  expectSame(lo, AColor(1.2f, 1.15f, 1.1f, 1.5f), 1e-6f, "lower");
  expectSame(hi, AColor(1.2f, 1.15f, 1.1f, 1.5f), 1e-6f, "upper");
  bounds(layered({}, {}, {}), lo, hi);
  expectSame(lo, AColor(0, 0, 0, 0), 0, "no layers");
  bounds(layered({nullptr, constant(b)}, {0, 7}, {}), lo, hi);
  // |b - 0|: the missing first layer's range is (0, 0, 0, 0).
  expectSame(hi, AColor(0.6f, 0.7f, 0.8f, 1), 1e-6f, "missing first");
}

// ---------------------------------------------------------------------------
// Scalar math and linear remap

TEST_F(XSINodes, ScalarMathOperationsClipAndBounds) {
  LumoPluginInterface *m = kit.create("TexScalarMathBasic");
  EXPECT_EQ(floatOf(m)->getTexFloat(rc), 0.0f) << "before any frame";
  EXPECT_EQ(value(m), 0.0f) << "nothing connected";
  kit.setFloat(m, "input1", 0.3f);
  kit.setFloat(m, "input2", 0.6f);
  const struct {
    int op;
    float clip, want;
  } cases[] = {{0, -1, 0.9f},  {0, 0.5f, 0.5f}, {1, -1, -0.3f}, {1, 0.1f, -0.3f}, {2, -1, 0.18f},
               {3, -1, 0.5f},  {4, -1, 0.3f},  {5, -1, 0.6f},  {5, 0.55f, 0.55f}};
  for (const auto &c : cases) {
    kit.setInt(m, "op", c.op);
    kit.setFloat(m, "max_displacement", c.clip);
    EXPECT_NEAR(value(m), c.want, 1e-7f) << "op " << c.op << " clip " << c.clip;
  }
  kit.setInt(m, "op", 3);
  kit.setFloat(m, "max_displacement", -1);
  kit.setFloat(m, "input2", 0.0f);
  EXPECT_EQ(value(m), 0.0f) << "division by 0";
  // An op outside the table keeps the frame before's.
  kit.setFloat(m, "input2", 0.6f);
  kit.setInt(m, "op", 7);
  EXPECT_NEAR(value(m), 0.5f, 1e-7f) << "op 7 after op 3";
  LumoPluginInterface *fresh = kit.create("TexScalarMathBasic");
  kit.setInt(fresh, "op", 7);
  kit.setFloat(fresh, "input1", 0.3f);
  EXPECT_EQ(value(fresh), 0.0f) << "op 7 on the first frame";
  // Bounds of op 1 over [0.1, 0.9] and [0.2, 0.4].
  RangeFloat in1(0.1f, 0.9f), in2(0.2f, 0.4f);
  LumoPluginInterface *bm = kit.create("TexScalarMathBasic");
  kit.setParam(bm, new DefPluginParam("input1", &in1));
  kit.setParam(bm, new DefPluginParam("input2", &in2));
  kit.setInt(bm, "op", 1);
  float lo = 0, hi = 0;
  bm->frameBegin(nullptr);
  floatOf(bm)->getTexFloatBounds(&lo, &hi);
  EXPECT_NEAR(lo, -0.3f, 1e-6f);
  EXPECT_NEAR(hi, 0.7f, 1e-6f);
  kit.setFloat(bm, "max_displacement", 0.5f);
  bm->frameBegin(nullptr);
  floatOf(bm)->getTexFloatBounds(&lo, &hi);
  EXPECT_NEAR(lo, -0.3f, 1e-6f);
  EXPECT_EQ(hi, 0.5f);
}

TEST_F(XSINodes, LinearRemapAndItsBounds) {
  LumoPluginInterface *r = kit.create("TexInterpLinear");
  EXPECT_NEAR(value(r), 0.5f, 1e-7f) << "nothing connected";
  kit.setFloat(r, "input", 2.0f);
  EXPECT_NEAR(value(r), 1.4f, 1e-6f) << "no clamp";
  kit.setFloat(r, "oldrange_min", 0.3f);
  kit.setFloat(r, "oldrange_max", 0.3f);
  EXPECT_EQ(value(r), 0.0f) << "equal old range";
  kit.setFloat(r, "oldrange_max", 0.300001f);
  EXPECT_EQ(value(r), 0.0f) << "old range below 1e-5";
  kit.setFloat(r, "oldrange_max", 1.3f);
  kit.setFloat(r, "newrange_min", -1.0f);
  kit.setFloat(r, "newrange_max", 3.0f);
  EXPECT_NEAR(value(r), -1.0f + 4.0f * 1.7f, 1e-5f);
  float lo = 0, hi = 0;
  floatOf(r)->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 3.0f);
  LumoPluginInterface *bare = kit.create("TexInterpLinear");
  floatOf(bare)->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
}

// ---------------------------------------------------------------------------
// Falloff

TEST_F(XSINodes, FalloffMixesByThePoweredCosine) {
  LumoPluginInterface *f = kit.create("TexXSIFalloff");
  TextureInterface *t = colorOf(f);
  ASSERT_NE(t, nullptr);
  auto viewed = [](double degrees) {
    LumoContext c;
    const double a = degrees * 3.14159265358979 / 180;
    c.N = Vector(0, 0, 1);
    c.unitDir = c.rayDir = Vector(float(std::sin(a)), 0, float(-std::cos(a)));
    return c;
  };
  f->frameBegin(nullptr);
  for (double deg : {0.0, 30.0, 60.0, 89.0, 120.0}) {
    LumoContext c = viewed(deg);
    const float k = std::fabs(dot(c.unitDir, c.N));
    expectSame(t->getTexColor(c), AColor(k, k, k, k), 1e-6f, "defaults at " + std::to_string(deg));
  }
  const AColor W(0.9f, 0.6f, 0.3f, 1.0f), K(0.2f, 0.4f, 0.8f, 0.5f);
  kit.setAColor(f, "white_color", W);
  kit.setAColor(f, "black_color", K);
  kit.setFloat(f, "curve_falloff", 2.0f);
  kit.setFloat(f, "facing_refl", 0.8f);
  kit.setFloat(f, "perp_refl", 0.5f);
  f->frameBegin(nullptr);
  LumoContext head = viewed(0), sixty = viewed(60);
  expectSame(t->getTexColor(head), W * 0.8f, 1e-6f, "head on");
  const float c = std::fabs(dot(sixty.unitDir, sixty.N)), u = c * c;
  expectSame(t->getTexColor(sixty), AColor(W.color * (u * 0.8f) + K.color * ((1 - u) * 0.5f), W.alpha * u * 0.8f + K.alpha * (1 - u) * 0.5f),
             1e-6f, "60 degrees");
  EXPECT_NEAR(u, 0.25f, 1e-6f);
  // Exponent 0: u = 1 for every ray, a grazing one included.
  kit.setFloat(f, "curve_falloff", 0.0f);
  f->frameBegin(nullptr);
  LumoContext grazing = viewed(90);
  grazing.unitDir = grazing.rayDir = Vector(1, 0, 0);
  expectSame(t->getTexColor(grazing), W * 0.8f, 1e-6f, "exponent 0, grazing");
  // Bounds: the colours' own ranges, the reflectivities not counted.
  AColor lo, hi;
  t->getTexColorBounds(&lo, &hi);
  expectSame(lo, AColor(0.2f, 0.4f, 0.3f, 0.5f), 0, "lower");
  expectSame(hi, AColor(0.9f, 0.6f, 0.8f, 1), 0, "upper");
  LumoPluginInterface *bare = kit.create("TexXSIFalloff");
  colorOf(bare)->getTexColorBounds(&lo, &hi);
  expectSame(lo, AColor(0, 0, 0, 1), 0, "lower, nothing connected");
  expectSame(hi, AColor(1, 1, 1, 1), 0, "upper, nothing connected");
}

}  // namespace
