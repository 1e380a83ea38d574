// The falloff and angular falloff textures at given view directions: their
// parameter rows, the by-name look-up of the falloff type among every
// library of the plug-in folder, the blend by the cosine, the closed angle
// range and its textures, and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr double kPi = 3.14159265358979;

class FalloffLibs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("TexFalloff"));
    ASSERT_TRUE(kit.load("TexAngularFalloff"));
  }
  TextureInterface *texture(const char *type) {
    LumoPluginInterface *p = kit.create(type);
    EXPECT_NE(p, nullptr) << type;
    plugins.push_back(p);
    return p ? static_cast<TextureInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE)) : nullptr;
  }
  void refresh() {
    for (LumoPluginInterface *p : plugins) p->frameBegin(nullptr);
  }
  // A context whose shading normal is +z and whose view direction (back
  // towards the eye) makes the angle theta with it.
  static LumoContext viewedAt(double theta) {
    LumoContext c;
    c.N = c.hit.normal = c.hit.faceNormal = Vector(0, 0, 1);
    c.unitDir = c.rayDir = Vector(float(-std::sin(theta)), 0, float(-std::cos(theta)));
    return c;
  }
  // The angle the textures see for that context: acos of the single
  // precision cosine, rounded to single precision.
  static float seenAngle(const LumoContext &c) { return float(std::acos(double(-dot(c.N, c.unitDir)))); }
  Kit kit;
  std::vector<LumoPluginInterface *> plugins;
};

// (The descriptors are checked with the other one-type libraries.)
TEST_F(FalloffLibs, ParametersInRegistrationOrder) {
  const struct {
    const char *type;
    std::vector<std::string> rows;
  } types[] = {
      {"TexFalloff", {"white_color", "black_color"}},
      {"TexAngularFalloff",
       {"white_color", "white_color_tex", "white_color_tex_mult", "black_color", "black_color_tex",
        "black_color_tex_mult", "angle_start", "angle_end"}},
  };
  for (const auto &t : types) {
    LumoPluginInterface *p = kit.create(t.type);
    ASSERT_NE(p, nullptr) << t.type;
    const LumoParameterListDesc *rows = p->getParamList()->getDesc();
    EXPECT_EQ(rows->getNumRows(), int(t.rows.size())) << t.type;
    for (size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(rows->findRow(t.rows[i].c_str()), int(i)) << t.rows[i];
  }
}

// The host creates "TexFalloff" by name from a folder load of every library:
// the name must reach this library's type whatever else is in the folder.
TEST(FalloffByName, TheFolderLoadResolvesTheNameToTheFalloffLibrary) {
  Kit all;
  const std::string mask = pluginDir() + "/lumo_*.so";
  ASSERT_NE(all.manager.loadLibraries(mask.c_str(), &all.host, nullptr), nullptr);
  PluginDesc *desc = all.manager.findPluginDescByName("TexFalloff");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), 200701111006ull);
  desc = all.manager.findPluginDescByName("TexAngularFalloff");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), 200701111026ull);
}

TEST_F(FalloffLibs, FalloffBlendsByTheClampedCosine) {
  TextureInterface *f = texture("TexFalloff");
  ASSERT_NE(f, nullptr);
  refresh();
  // Defaults: white edge on, black facing the viewer, alpha 1.
  LumoContext facing = viewedAt(0);
  expectColor(f->getTexColor(facing), 0, 0, 0, 1, "facing, defaults");
  kit.setColor(plugins[0], "white_color", Color(0.9f, 0.6f, 0.2f));
  kit.setColor(plugins[0], "black_color", Color(0.1f, 0.3f, 0.8f));
  refresh();
  const Color white(0.9f, 0.6f, 0.2f), black(0.1f, 0.3f, 0.8f);
  const struct {
    double c0;  // the cosine of the view angle
    double t;   // the weight of the black colour
  } cases[] = {{1.0, 1.0}, {0.5, 0.5}, {0.8, 0.8}, {0.0, 0.0}, {-0.3, 0.0}, {-1.0, 0.0}};
  for (const auto &k : cases) {
    LumoContext c = viewedAt(std::acos(k.c0));
    const AColor got = f->getTexColor(c);
    const Color want = black * float(k.t) + white * float(1 - k.t);
    expectColor(got, want.r, want.g, want.b, 1.0f, 2e-6f, "cosine " + std::to_string(k.c0));
  }
  // A NaN cosine (a broken normal) counts as 0: the white colour.
  LumoContext broken = viewedAt(0.3);
  broken.N = Vector(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  expectColor(f->getTexColor(broken), 0.9f, 0.6f, 0.2f, 1.0f, "NaN");
  AColor lo, hi;
  f->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.1f, 0.3f, 0.2f, 1.0f, 0, "lower");
  expectColor(hi, 0.9f, 0.6f, 0.8f, 1.0f, 0, "upper");
}

TEST_F(FalloffLibs, AngularFalloffIsWhiteInsideTheClosedRange) {
  TextureInterface *a = texture("TexAngularFalloff");
  ASSERT_NE(a, nullptr);
  LumoPluginInterface *p = plugins[0];
  kit.setColor(p, "white_color", Color(0.9f, 0.8f, 0.7f));
  kit.setColor(p, "black_color", Color(0.1f, 0.2f, 0.3f));
  refresh();
  const auto isWhite = [&](const LumoContext &c0) {
    LumoContext c = c0;
    const AColor r = a->getTexColor(c);
    EXPECT_EQ(r.alpha, 1.0f);
    if (r.color == Color(0.9f, 0.8f, 0.7f)) return true;
    EXPECT_EQ(r.color, Color(0.1f, 0.2f, 0.3f));
    return false;
  };
  // The defaults: white from 45 to 135 degrees.
  const struct {
    double degrees;
    bool white;
  } cases[] = {{0, false}, {30, false}, {44, false}, {46, true}, {90, true}, {134, true}, {150, false}, {180, false}};
  for (const auto &k : cases) EXPECT_EQ(isWhite(viewedAt(k.degrees * kPi / 180)), k.white) << k.degrees << " degrees";
  // Limits given in either order, the range closed at both: an angle equal
  // to a limit is white, the next float beyond it black.
  const LumoContext at60 = viewedAt(60 * kPi / 180), at100 = viewedAt(100 * kPi / 180);
  const float lo = seenAngle(at60), hi = seenAngle(at100);
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "in order");
    kit.setFloat(p, "angle_start", swapped ? hi : lo);
    kit.setFloat(p, "angle_end", swapped ? lo : hi);
    refresh();
    EXPECT_TRUE(isWhite(at60));
    EXPECT_TRUE(isWhite(at100));
    EXPECT_FALSE(isWhite(viewedAt(59 * kPi / 180)));
    EXPECT_FALSE(isWhite(viewedAt(101 * kPi / 180)));
    kit.setFloat(p, swapped ? "angle_end" : "angle_start", std::nextafter(lo, 10.0f));
    kit.setFloat(p, swapped ? "angle_start" : "angle_end", std::nextafter(hi, -10.0f));
    refresh();
    EXPECT_FALSE(isWhite(at60));
    EXPECT_FALSE(isWhite(at100));
  }
  // Facing the viewer exactly: the angle 0 with a range starting there,
  // also when the single-precision cosine rounds above 1.
  kit.setFloat(p, "angle_start", 0.0f);
  kit.setFloat(p, "angle_end", 0.5f);
  refresh();
  LumoContext facing = viewedAt(0);
  facing.N = Vector(0, 0, 1.0000001f);
  EXPECT_TRUE(isWhite(facing));
  EXPECT_TRUE(isWhite(viewedAt(0)));
}

TEST_F(FalloffLibs, AngularFalloffTexturesTakeTheirMultiplierAsExponent) {
  TextureInterface *a = texture("TexAngularFalloff");
  ASSERT_NE(a, nullptr);
  LumoPluginInterface *p = plugins[0];
  kit.setAColor(p, "white_color_tex", AColor(0.5f, 0.25f, 2.0f, 0.3f));
  kit.setAColor(p, "black_color_tex", AColor(0.4f, 0.9f, 0.6f, 0.7f));
  refresh();
  LumoContext edge = viewedAt(kPi / 2), front = viewedAt(0.1);
  expectColor(a->getTexColor(edge), 0.5f, 0.25f, 2.0f, 1.0f, 0, "white texture, multiplier 1");
  expectColor(a->getTexColor(front), 0.4f, 0.9f, 0.6f, 1.0f, 0, "black texture, multiplier 1");
  kit.setFloat(p, "white_color_tex_mult", 2.0f);
  kit.setFloat(p, "black_color_tex_mult", 0.5f);
  refresh();
  expectColor(a->getTexColor(edge), 0.25f, 0.0625f, 4.0f, 1.0f, "white squared");
  expectColor(a->getTexColor(front), std::sqrt(0.4f), std::sqrt(0.9f), std::sqrt(0.6f), 1.0f, "black root");
  // Bounds: the textures' own (their alphas included), no exponent.
  AColor lo, hi;
  a->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.4f, 0.25f, 0.6f, 0.3f, 0, "lower");
  expectColor(hi, 0.5f, 0.9f, 2.0f, 0.7f, 0, "upper");
  // Without textures: the colours with alpha 1.
  TextureInterface *plain = texture("TexAngularFalloff");
  kit.setColor(plugins[1], "black_color", Color(0.2f, 1.5f, 0.0f));
  refresh();
  plain->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.2f, 1.0f, 0.0f, 1.0f, 0, "lower, colours");
  expectColor(hi, 1.0f, 1.5f, 1.0f, 1.0f, 0, "upper, colours");
}

}  // namespace
