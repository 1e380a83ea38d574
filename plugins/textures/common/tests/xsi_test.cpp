// The "XSITex" texture library at given uvw points and shading contexts:
// its descriptors and their order (the types of xsinodes_test.cpp
// included), the cell pattern, the colour mix's blend modes and layer
// compaction, the rock's threshold, the surface incidence with its curves,
// the scalar-to-colour texture and the wood's rings, wobble and grain.
// Expected values are written out from the formulas here; the noise values
// come from the texture base's own noise tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lumo/uvwgen.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "textures/noise.h"
#include "texturetest.h"
#include "xsitest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

using XSI = XSIFixture;

// ---------------------------------------------------------------------------
// The library

TEST_F(XSI, LibraryEnumeratesItsTypesNewestFirstWithTheirInterfaces) {
  PluginLibDesc *lib = kit.library("TexXSI");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "XSITex");
  EXPECT_STREQ(lib->getLibDescription(), "Softimage XSI - specific shaders");
  enum Answers { kPluginOnly, kColour, kFloat };
  const struct {
    const char *name;
    PluginID id;
    Answers answers;
    InterfaceID offered;  // what an instance answers besides the plug-in part
  } types[] = {
      {"TexXSIFalloff", 2008041801ull, kPluginOnly, EXT_TEXTURE},
      {"TexInterpLinear", 2008033150ull, kFloat, EXT_TEXTURE_FLOAT},
      {"TexScalarMathBasic", 2008030757ull, kFloat, EXT_TEXTURE_FLOAT},
      {"TexXSILayered", 2008040248ull, kColour, EXT_TEXTURE},
      {"TexXSIBitmap", 2008013019ull, kColour, EXT_TEXTURE},
      {"TexXSIGradient", 2007102219ull, kPluginOnly, EXT_TEXTURE},
      {"TexXSIWood", 2007121400ull, kPluginOnly, EXT_TEXTURE},
      {"TexXSIScalar2Color", 2008021428ull, kPluginOnly, EXT_TEXTURE},
      {"TexSurfIncidence", 2008020819ull, kFloat, EXT_TEXTURE_FLOAT},
      {"TexXSIRock", 2008010401ull, kPluginOnly, EXT_TEXTURE},
      {"TexColor8Mix", 2007112600ull, kPluginOnly, EXT_TEXTURE},
      {"TexXSICell", 2008010300ull, kPluginOnly, EXT_TEXTURE},
  };
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  ASSERT_EQ(descs.size(), std::size(types));
  EXPECT_EQ(lib->enumPluginDescs(nullptr), int(std::size(types)));
  for (size_t i = 0; i < descs.size(); ++i) {
    const auto &t = types[i];
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(descs[i]->getName(), t.name);
    EXPECT_EQ(descs[i]->getPluginID(), t.id);
    EXPECT_TRUE(descs[i]->supportsInterface(EXT_LUMO_PLUGIN));
    EXPECT_EQ(descs[i]->supportsInterface(EXT_TEXTURE) != 0, t.answers == kColour);
    EXPECT_EQ(descs[i]->supportsInterface(EXT_TEXTURE_FLOAT) != 0, t.answers == kFloat);
    // Both halves of an id count.
    EXPECT_FALSE(descs[i]->supportsInterface(EXT_LUMO_PLUGIN | (1ull << 32)));
    LumoPluginInterface *p = kit.create(t.name);
    ASSERT_NE(p, nullptr);
    Plugin *plugin = Kit::pluginOf(p);
    PluginInterface *offered = plugin->getInterface(t.offered);
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->getPlugin(), static_cast<PluginBase *>(plugin));
    EXPECT_EQ(plugin->getInterface(EXT_LUMO_PLUGIN), static_cast<PluginInterface *>(p));
    if (t.offered == EXT_TEXTURE_FLOAT) {
      EXPECT_EQ(plugin->getInterface(EXT_TEXTURE), nullptr);
    }
  }
}

// The own rows of each type close its parameter description, in order,
// after the common and mapping rows of the mapped types.
TEST_F(XSI, OwnParametersCloseEachDescriptionInOrder) {
  const struct {
    const char *type;
    std::vector<std::string> rows;
  } types[] = {
      {"TexXSIFalloff", {"curve_falloff", "facing_refl", "perp_refl", "white_color", "black_color"}},
      {"TexInterpLinear", {"input", "oldrange_min", "oldrange_max", "newrange_min", "newrange_max"}},
      {"TexScalarMathBasic", {"op", "input1", "input2", "max_displacement"}},
      {"TexXSILayered", {"textures", "blend_modes", "alpha", "weights"}},
      {"TexXSIBitmap",
       {"bitmap", "hue", "saturation", "gain", "brightness", "rgba_to_grayscl", "flip_u", "flip_v", "enable_effects"}},
      {"TexXSIGradient",
       {"color1", "color2", "color3", "color4", "color5", "color6", "color7", "color8", "pos_color1", "pos_color2",
        "pos_color3", "pos_color4", "pos_color5", "pos_color6", "pos_color7", "pos_color8", "gradient_type",
        "invert_direction", "clip", "alpha_output", "alpha_factor", "input"}},
      {"TexXSICell", {"cells_color_tex", "background_color_tex"}},
      {"TexColor8Mix",
       {"base_color", "color1", "mode1", "weight1", "alpha1", "inuse1", "color2", "mode2", "weight2", "alpha2",
        "inuse2", "color3", "mode3", "weight3", "alpha3", "inuse3", "color4", "mode4", "weight4", "alpha4", "inuse4",
        "color5", "mode5", "weight5", "alpha5", "inuse5", "color6", "mode6", "weight6", "alpha6", "inuse6", "color7",
        "mode7", "weight7", "alpha7", "inuse7"}},
      {"TexXSIRock", {"color1_tex", "color2_tex", "grain_size", "diffusion", "mix_ratio"}},
      {"TexXSIScalar2Color", {"clr_txt", "float_txt", "alpha"}},
      {"TexSurfIncidence", {"inc_mode", "bias", "gain", "custom_vector", "invert", "range"}},
      {"TexXSIWood",
       {"filler_color_tex", "vein_color_tex", "vein_spread", "grain_color_tex", "grain_bias", "grain_size",
        "grain_density", "wobbly_struct", "age", "layer_size", "randomness", "center_u", "center_v", "ratio",
        "complexity", "u_amp", "v_amp", "frequency", "absolute"}},
  };
  for (const auto &t : types) {
    SCOPED_TRACE(t.type);
    LumoPluginInterface *p = kit.create(t.type);
    ASSERT_NE(p, nullptr);
    const LumoParameterListDesc *d = p->getParamList()->getDesc();
    const int first = d->getNumRows() - int(t.rows.size());
    for (size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(d->findRow(t.rows[i].c_str()), first + int(i)) << t.rows[i];
    const std::string type = t.type;
    // The float textures and the falloff have no common rows.
    if (type == "TexSurfIncidence" || type == "TexScalarMathBasic" || type == "TexInterpLinear" ||
        type == "TexXSIFalloff") {
      EXPECT_EQ(first, 0);
    }
    // The layered texture has the common rows but no mapping.
    if (type == "TexXSILayered") {
      EXPECT_EQ(d->findRow("uvwgen"), -1);
    }
    // The 3D flag and the tile flag sit between the common and the mapping
    // rows.
    const char *between = type == "TexXSIRock" ? "use_3d_mapping" : type == "TexXSIBitmap" ? "tile" : nullptr;
    if (between) {
      EXPECT_EQ(d->findRow(between) + 1, d->findRow("uvwgen"));
      EXPECT_GT(d->findRow(between), d->findRow("nouvw_color"));
    }
  }
  // The weight's description holds the code page's right quotation mark.
  LumoPluginInterface *mix = kit.create("TexColor8Mix");
  const LumoParameterListDesc *d = mix->getParamList()->getDesc();
  LumoParamRowInfo info;
  ASSERT_TRUE(d->getRowInfo(d->findRow("weight1"), info));
  EXPECT_STREQ(info.description, "Defines the mix layer\x92s intensity in relation to the base color.");
  // Texts of the code page, tabs and double blanks, byte for byte.
  const struct {
    const char *type, *row, *description;
  } texts[] = {
      {"TexXSIGradient", "alpha_output",
       "If true, copies the gradient\x92s alpha channel into the RGB channels, creating a grayscale image."},
      {"TexXSIBitmap", "saturation", "Adjusts the saturation or amount of \x93pigment\x94 in a color."},
      {"TexXSILayered", "blend_modes",
       "0:Over, 1:In, 2:Out, 3:Plus, 4:BoundedPlus, 5:Hide-Reveal(Multiply),\t\t\t\t\t\t\t\t\t\t  6:Hide-Reveal "
       "Bonded, 7:Difference, 8:Darken, 9:Lighten, 10:Hard Light,\t\t\t\t\t\t\t\t\t\t  11:Soft Light, 12:Screen, "
       "13:Overlay, 14:Blend"},
      {"TexScalarMathBasic", "max_displacement",
       "Specifies the maximum displacement value.  If the displacement value is higher than the Max Displacement "
       "value, displacement will be clipped"},
  };
  for (const auto &t : texts) {
    LumoPluginInterface *p = kit.create(t.type);
    ASSERT_NE(p, nullptr) << t.type;
    const LumoParameterListDesc *rows = p->getParamList()->getDesc();
    ASSERT_TRUE(rows->getRowInfo(rows->findRow(t.row), info)) << t.row;
    EXPECT_STREQ(info.description, t.description) << t.row;
  }
}

// ---------------------------------------------------------------------------
// Cell

// The point of plane cell (cx, cy) in cell units: the cell's hash, written
// out step by step, continued twice.
void cellPoint(int32_t cx, int32_t cy, double &x, double &y) {
  const uint32_t X = uint32_t(cx), Y = uint32_t(cy);
  uint32_t h = X ^ Y ^ (X << 3) ^ (Y >> 2);
  h = h * 131779u - Y + 1299689u;
  h = h * 19394489u;
  h = h ^ (h << 1);
  const uint32_t r1 = h * 1217u + 179424671u, r2 = r1 * 1217u + 179424671u;
  x = cx + r1 / 4294967296.0;
  y = cy + r2 / 4294967296.0;
}

// The squared distance in cell units from (X, Y) to the nearest cell point
// of the 7 x 7 cells around it.
double nearestCellPoint(double X, double Y) {
  const int32_t ix = int32_t(std::floor(X)), iy = int32_t(std::floor(Y));
  double best = 1e30;
  for (int32_t dx = -3; dx <= 3; ++dx)
    for (int32_t dy = -3; dy <= 3; ++dy) {
      double x, y;
      cellPoint(ix + dx, iy + dy, x, y);
      best = std::fmin(best, (x - X) * (x - X) + (y - Y) * (y - Y));
    }
  return best;
}

TEST_F(XSI, CellFadesFromTheCellPointsToTheBackground) {
  LumoPluginInterface *c = mapped("TexXSICell");
  const AColor C(0.9f, 0.2f, 0.1f, 0.7f), B(0.1f, 0.3f, 0.8f, 0.4f);
  kit.setAColor(c, "cells_color_tex", C);
  kit.setAColor(c, "background_color_tex", B);
  // On a cell's point: the cells colour, on both sides of 0.
  for (int32_t cx : {-7, -1, 0, 3})
    for (int32_t cy : {-5, 0, 2}) {
      double x, y;
      cellPoint(cx, cy, x, y);
      const AColor got = at(c, Vector(float(x * 0.04), float(y * 0.04), 0));
      expectColor(got, C.color.r, C.color.g, C.color.b, C.alpha, 1e-4f, "cell " + std::to_string(cx) + " " +
                                                                           std::to_string(cy));
    }
  // A grid of points against the nearest point found by brute force: the
  // fade by the distance, exactly the background one cell width away.
  int far = 0;
  for (int i = -40; i < 40; ++i)
    for (int j = -40; j < 40; ++j) {
      const float u = (0.25f * float(i) + 0.125f) * 0.04f, v = (0.25f * float(j) + 0.125f) * 0.04f;
      const double d = nearestCellPoint(double(u) / double(0.04f), double(v) / double(0.04f));
      const AColor got = at(c, Vector(u, v, 0));
      if (d >= 1.0) {
        EXPECT_EQ(got, B) << u << " " << v;
        ++far;
        continue;
      }
      const float t = float(std::sqrt(d));
      expectColor(got, t * B.color.r + (1 - t) * C.color.r, t * B.color.g + (1 - t) * C.color.g,
                  t * B.color.b + (1 - t) * C.color.b, t * B.alpha + (1 - t) * C.alpha, 1e-5f,
                  std::to_string(u) + " " + std::to_string(v));
    }
  EXPECT_GT(far, 0);
}

TEST_F(XSI, CellIsContinuousAcrossZeroAndFlatInW) {
  LumoPluginInterface *c = mapped("TexXSICell");
  // The distance to the nearest point changes by at most the step (in cell
  // widths of 0.04), so white cells on black change by no more across
  // u = 0 or v = 0: a floor taken as a truncation would merge the cells -1
  // and 0 there.
  for (float h : {1e-5f, 1e-4f}) {
    const float most = 2 * h / 0.04f + 1e-6f;
    for (float t : {0.013f, 0.5f, -0.37f, -0.9f}) {
      const AColor a = at(c, Vector(-h, t, 0)), b = at(c, Vector(h, t, 0));
      EXPECT_LE(std::fabs(a.color.r - b.color.r), most) << "across u = 0 at v " << t << ", step " << h;
      const AColor e = at(c, Vector(t, -h, 0)), f = at(c, Vector(t, h, 0));
      EXPECT_LE(std::fabs(e.color.r - f.color.r), most) << "across v = 0 at u " << t << ", step " << h;
    }
  }
  // Unconnected: white cells on black, alpha 1; w plays no part and the
  // filtered lookup is the plain one.
  for (const Vector &p : {Vector(0.11f, 0.23f, 0), Vector(-0.31f, 0.05f, 0), Vector(0.7f, -0.9f, 0)}) {
    const AColor plain = at(c, p);
    EXPECT_EQ(plain.alpha, 1.0f);
    EXPECT_EQ(plain.color.r, plain.color.g);
    EXPECT_EQ(plain.color.r, plain.color.b);
    EXPECT_EQ(at(c, Vector(p.x, p.y, 5.5f)), plain);
    EXPECT_EQ(look(c, p, Vector(0.2f, 0.2f, 0), RAYFLAG_COLOR), plain);
  }
  AColor lo, hi;
  bounds(c, lo, hi);
  expectColor(lo, 0, 0, 0, 1, 0, "lower");
  expectColor(hi, 1, 1, 1, 1, 0, "upper");
}

// ---------------------------------------------------------------------------
// Colour mix

// The blend of current colour a, layer colour b and weight w on one
// channel, as the mode's formula reads (t = b w); ba is the layer's alpha.
// Modes 3, 5 and 6 are computed on whole colours below.
float blendChannel(int mode, float a, float b, float w, float ba) {
  const float t = b * w;
  switch (mode) {
    case 0: return t + (1 - t) * a;
    case 1:
    case 14: return (1 - w) * a + w * b;
    case 2: return a + t;
    case 4:
    case 16: return a * t;
    case 7: return std::fmin(a, t);
    case 8: return std::fmax(a, t);
    case 9: return std::fabs(t - a);
    case 10: return t < 0.5f ? 2 * t * a : 1 - 2 * (1 - t) * (1 - a);
    case 11: return a < 0.5f ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
    case 12: return a + t - a * t;
    case 13: return t < 0.5f ? 2 * t * (0.5f * a + 0.25f) : 1 - 2 * (1 - t) * (0.75f - 0.5f * a);
    case 15: return (1 - w) * a + w * b * ba;
  }
  ADD_FAILURE() << "no channel formula for mode " << mode;
  return 0;
}

AColor expectedBlend(int mode, const AColor &A, const AColor &B, const AColor &W) {
  const float a[4] = {A.color.r, A.color.g, A.color.b, A.alpha};
  const float b[4] = {B.color.r, B.color.g, B.color.b, B.alpha};
  const float w[4] = {W.color.r, W.color.g, W.color.b, W.alpha};
  float r[4];
  if (mode == 6) {
    const float T = (b[0] + b[1] + b[2]) / 3, U = (a[0] + a[1] + a[2]) / 3, wm = (w[0] + w[1] + w[2]) / 3;
    for (int k = 0; k < 4; ++k) r[k] = (a[k] * T + b[k] * w[k] * U) / (U + T * wm);
  } else if (mode == 3 || mode == 5) {
    for (int k = 0; k < 4; ++k) r[k] = mode == 3 ? a[k] + b[k] * w[k] : a[k] * b[k] * w[k];
    for (int k = 0; k < 3; ++k) r[k] = std::fmin(1.0f, std::fmax(0.0f, r[k]));
    r[3] = std::fmin(1.0f, r[3]);
  } else {
    for (int k = 0; k < 4; ++k) r[k] = blendChannel(mode, a[k], b[k], w[k], b[3]);
  }
  return AColor(r[0], r[1], r[2], r[3]);
}

TEST_F(XSI, ColorMixBlendsEveryModeByItsFormula) {
  LumoPluginInterface *m = mapped("TexColor8Mix");
  const AColor base(0.2f, 0.4f, 0.6f, 1.0f), layer(0.7f, 0.5f, 0.3f, 0.9f);
  kit.setAColor(m, "base_color", base);
  kit.setAColor(m, "color1", layer);
  kit.setBool(m, "inuse1", true);
  for (float w : {0.0f, 0.5f, 1.0f}) {
    kit.setAColor(m, "weight1", AColor(w, w, w, w));
    for (int mode = 0; mode < 17; ++mode) {
      kit.setInt(m, "mode1", mode);
      const AColor want = expectedBlend(mode, base, layer, AColor(w, w, w, w));
      expectColor(at(m, Vector(0.3f, 0.6f, 0)), want.color.r, want.color.g, want.color.b, want.alpha, 1e-6f,
                  "mode " + std::to_string(mode) + " weight " + std::to_string(w));
    }
  }
  // Modes 1 and 11 at the ends of the weight: the layer at weight 1, the
  // current colour at 0; mode 11 does not follow the weight.
  kit.setInt(m, "mode1", 11);
  kit.setAColor(m, "weight1", AColor(0.3f, 0.3f, 0.3f, 0.3f));
  const AColor overlay = at(m, Vector(0, 0, 0));
  kit.setAColor(m, "weight1", AColor(0.9f, 0.1f, 0.5f, 1.0f));
  EXPECT_EQ(at(m, Vector(0, 0, 0)), overlay);
  // The alpha flag multiplies the weight by the layer's alpha: alpha 0 keeps
  // the current colour.
  kit.setInt(m, "mode1", 1);
  kit.setAColor(m, "weight1", AColor(1, 1, 1, 1));
  kit.setBool(m, "alpha1", true);
  kit.setAColor(m, "color1", AColor(0.7f, 0.5f, 0.3f, 0.0f));
  expectColor(at(m, Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 1.0f, 0, "alpha flag, layer alpha 0");
  kit.setAColor(m, "color1", AColor(0.7f, 0.5f, 0.3f, 0.5f));
  expectColor(at(m, Vector(0, 0, 0)), 0.45f, 0.45f, 0.45f, 0.75f, 1e-6f, "alpha flag, layer alpha 0.5");
}

TEST_F(XSI, ColorMixSkipsLayersNotInUseAndKeepsTheOrder) {
  LumoPluginInterface *m = mapped("TexColor8Mix");
  // Unconnected base, no layer: opaque black; the uvw point plays no part.
  expectColor(at(m, Vector(0.1f, 0.2f, 0)), 0, 0, 0, 1, 0, "nothing connected");
  kit.setAColor(m, "base_color", AColor(0.2f, 0.4f, 0.6f, 1.0f));
  expectColor(at(m, Vector(5, -3, 2)), 0.2f, 0.4f, 0.6f, 1.0f, 0, "no layer in use");
  // Layer 2 adds 0.1, layer 4 (not in use) would add 0.5, layer 6
  // multiplies by 0.5: (base + 0.1) / 2 only in that order.
  const struct {
    int layer, mode;
    float value;
    bool inUse;
  } layers[] = {{2, 2, 0.1f, true}, {4, 2, 0.5f, false}, {6, 4, 0.5f, true}};
  for (const auto &l : layers) {
    const std::string n = std::to_string(l.layer);
    kit.setAColor(m, ("color" + n).c_str(), AColor(l.value, l.value, l.value, l.value));
    kit.setAColor(m, ("weight" + n).c_str(), AColor(1, 1, 1, 1));
    kit.setInt(m, ("mode" + n).c_str(), l.mode);
    kit.setBool(m, ("inuse" + n).c_str(), l.inUse);
  }
  // The compaction runs at every frame from the frame's parameters.
  for (int frame = 0; frame < 3; ++frame)
    expectColor(at(m, Vector(0, 0, 0)), 0.15f, 0.25f, 0.35f, 0.55f, 1e-6f, "frame " + std::to_string(frame));
  kit.setBool(m, "inuse4", true);
  expectColor(at(m, Vector(0, 0, 0)), 0.4f, 0.5f, 0.6f, 0.8f, 1e-6f, "layer 4 in use");
  kit.setBool(m, "inuse4", false);
  expectColor(at(m, Vector(0, 0, 0)), 0.15f, 0.25f, 0.35f, 0.55f, 1e-6f, "layer 4 off again");
  // Filtered lookups answer the same.
  EXPECT_EQ(look(m, Vector(0.4f, 0.4f, 0), Vector(0.3f, 0.3f, 0), RAYFLAG_COLOR),
            look(m, Vector(0.4f, 0.4f, 0), Vector(0, 0, 0), RAYFLAG_SHADOW));
}

TEST_F(XSI, ColorMixOddModesAndMissingInputsKeepTheCurrentColour) {
  LumoPluginInterface *m = mapped("TexColor8Mix");
  kit.setAColor(m, "base_color", AColor(0.2f, 0.4f, 0.6f, 1.0f));
  kit.setAColor(m, "color1", AColor(0.7f, 0.5f, 0.3f, 0.9f));
  kit.setAColor(m, "weight1", AColor(1, 1, 1, 1));
  kit.setBool(m, "inuse1", true);
  for (int mode : {17, -1, 1000}) {
    kit.setInt(m, "mode1", mode);
    expectColor(at(m, Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 1.0f, 0, "mode " + std::to_string(mode));
  }
  // Mode 6 with black current and layer colours: nothing to divide by.
  kit.setInt(m, "mode1", 6);
  kit.setAColor(m, "base_color", AColor(0, 0, 0, 0.5f));
  kit.setAColor(m, "color1", AColor(0, 0, 0, 0.9f));
  expectColor(at(m, Vector(0, 0, 0)), 0, 0, 0, 0.5f, 0, "mode 6, zero denominator");
  // A layer in use without a weight, or without a colour, is skipped.
  LumoPluginInterface *n = mapped("TexColor8Mix");
  kit.setAColor(n, "base_color", AColor(0.2f, 0.4f, 0.6f, 1.0f));
  kit.setInt(n, "mode1", 2);
  kit.setBool(n, "inuse1", true);
  kit.setAColor(n, "color1", AColor(0.5f, 0.5f, 0.5f, 0.5f));
  expectColor(at(n, Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 1.0f, 0, "no weight");
  kit.setInt(n, "mode2", 2);
  kit.setBool(n, "inuse2", true);
  kit.setAColor(n, "weight2", AColor(1, 1, 1, 1));
  expectColor(at(n, Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 1.0f, 0, "no colour");
}

TEST_F(XSI, ColorMixAddAndMultiplyBoundStayInTheUnitRange) {
  LumoPluginInterface *m = mapped("TexColor8Mix");
  kit.setBool(m, "inuse1", true);
  kit.setAColor(m, "weight1", AColor(1, 1, 1, 1));
  const struct {
    int mode;
    AColor base, layer, want;
  } cases[] = {
      {3, AColor(0.9f, 0.5f, -0.5f, 0.8f), AColor(0.5f, -0.7f, 0.2f, 0.5f), AColor(1, 0, 0, 1)},
      {3, AColor(0.2f, 0.3f, 0.4f, -2.0f), AColor(0.1f, 0.1f, 0.1f, 0.5f), AColor(0.3f, 0.4f, 0.5f, -1.5f)},
      {5, AColor(2.0f, -1.0f, 0.5f, 3.0f), AColor(2.0f, 0.5f, 0.5f, 2.0f), AColor(1, 0, 0.25f, 1)},
  };
  for (const auto &c : cases) {
    kit.setInt(m, "mode1", c.mode);
    kit.setAColor(m, "base_color", c.base);
    kit.setAColor(m, "color1", c.layer);
    expectColor(at(m, Vector(0, 0, 0)), c.want.color.r, c.want.color.g, c.want.color.b, c.want.alpha, 1e-6f,
                "mode " + std::to_string(c.mode));
  }
}

TEST_F(XSI, ColorMixRangeWidensByTheLayersAfterTheFirst) {
  LumoPluginInterface *m = mapped("TexColor8Mix");
  kit.setAColor(m, "color1", AColor(5, 5, 5, 5));
  kit.setAColor(m, "weight1", AColor(1, 1, 1, 1));
  kit.setBool(m, "inuse1", true);
  AColor lo, hi;
  bounds(m, lo, hi);
  expectColor(lo, 0, 0, 0, 1, 0, "one layer, lower");
  expectColor(hi, 1, 1, 1, 1, 0, "one layer, upper");
  kit.setAColor(m, "color5", AColor(2.0f, -1.0f, 0.5f, 0.5f));
  kit.setBool(m, "inuse5", true);
  bounds(m, lo, hi);
  expectColor(lo, 0, -1, 0, 0.5f, 0, "two layers, lower");
  expectColor(hi, 2, 1, 1, 1, 0, "two layers, upper");
}

// ---------------------------------------------------------------------------
// Rock

class XSIRock : public XSI {
 protected:
  // s of a point: the noise at the point over the effective grain, mapped
  // to [0, 1].
  float s(const Vector &p, float grain) const {
    const float g = grain * 0.4f;
    return (noise.noise(NoiseParams(), p.x / g, p.y / g, p.z / g) + 1.0f) * 0.5f;
  }
  PerlinNoise noise;
  const AColor c1{0.1f, 0.2f, 0.9f, 1.0f}, c2{0.9f, 0.6f, 0.1f, 0.5f}, mean{0.5f, 0.4f, 0.5f, 0.75f};
  const std::vector<Vector> points{Vector(0.13f, 0.71f, 0.0f),   Vector(0.52f, 0.05f, 0.33f), Vector(-0.4f, 0.9f, 0.2f),
                                   Vector(0.77f, -0.21f, 0.61f), Vector(0.31f, 0.29f, 0.47f), Vector(0.05f, 0.5f, 0.9f),
                                   Vector(0.66f, 0.12f, -0.3f),  Vector(0.9f, 0.9f, 0.1f)};
};

TEST_F(XSIRock, DiffusionZeroSwitchesAtTheThresholdExactly) {
  LumoPluginInterface *r = mapped("TexXSIRock");
  kit.setAColor(r, "color1_tex", c1);
  kit.setAColor(r, "color2_tex", c2);
  kit.setFloat(r, "grain_size", 0.5f);
  kit.setFloat(r, "diffusion", 0.0f);
  int below = 0, above = 0;
  for (const Vector &p : points) {
    const float sp = s(p, 0.5f);
    (sp < 0.5f ? below : above) += 1;
    const AColor &want = sp < 0.5f ? c1 : c2;
    expectColor(at(r, p), want.color.r, want.color.g, want.color.b, want.alpha, 0, "mix ratio 0.5");
    // The threshold at the point's own value gives the mean, the next float
    // above it the first colour and the one below the second.
    kit.setFloat(r, "mix_ratio", sp);
    expectColor(at(r, p), mean.color.r, mean.color.g, mean.color.b, mean.alpha, 1e-7f, "at the threshold");
    kit.setFloat(r, "mix_ratio", std::nextafter(sp, 2.0f));
    expectColor(at(r, p), c1.color.r, c1.color.g, c1.color.b, c1.alpha, 1e-7f, "just above");
    kit.setFloat(r, "mix_ratio", std::nextafter(sp, -2.0f));
    expectColor(at(r, p), c2.color.r, c2.color.g, c2.color.b, c2.alpha, 1e-7f, "just below");
    kit.setFloat(r, "mix_ratio", 0.5f);
  }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

TEST_F(XSIRock, DiffusionOneRampsLinearlyFromTheMean) {
  LumoPluginInterface *r = mapped("TexXSIRock");
  kit.setAColor(r, "color1_tex", c1);
  kit.setAColor(r, "color2_tex", c2);
  kit.setFloat(r, "grain_size", 0.5f);
  for (const Vector &p : points) {
    const float sp = s(p, 0.5f);
    const float f = std::fabs(sp - 0.5f) * 2.0f;
    const AColor &end = sp < 0.5f ? c1 : c2;
    const AColor want = mean * (1 - f) + end * f;
    const AColor got = at(r, p);
    expectColor(got, want.color.r, want.color.g, want.color.b, want.alpha, 1e-6f, "diffusion 1");
    // The filtered lookup is the plain one; w takes part (a 3D pattern).
    EXPECT_EQ(look(r, p, Vector(0.2f, 0.2f, 0.2f), RAYFLAG_COLOR), got);
  }
  EXPECT_NE(at(r, Vector(0.13f, 0.71f, 0.0f)), at(r, Vector(0.13f, 0.71f, 0.15f)));
  // Mix ratio 0 with diffusion 1 has no denominator: the mean.
  kit.setFloat(r, "mix_ratio", 0.0f);
  for (const Vector &p : points)
    expectColor(at(r, p), mean.color.r, mean.color.g, mean.color.b, mean.alpha, 1e-7f, "mix ratio 0");
}

TEST_F(XSIRock, UnconnectedColoursAreBlackAndWhite) {
  LumoPluginInterface *r = mapped("TexXSIRock");
  kit.setFloat(r, "diffusion", 0.0f);
  for (const Vector &p : points) {
    const float v = s(p, 0.01f) < 0.5f ? 0.0f : 1.0f;
    expectColor(at(r, p), v, v, v, 1, 0, "default grain");
  }
  AColor lo, hi;
  bounds(r, lo, hi);
  expectColor(lo, 0, 0, 0, 1, 0, "lower");
  expectColor(hi, 1, 1, 1, 1, 0, "upper");
  kit.setAColor(r, "color2_tex", AColor(0.5f, 2.0f, -1.0f, 0.25f));
  bounds(r, lo, hi);
  expectColor(lo, 0, 0, -1, 0.25f, 0, "lower");
  expectColor(hi, 0.5f, 2, 0, 1, 0, "upper");
}

// ---------------------------------------------------------------------------
// Surface incidence and scalar to colour

class XSIIncidence : public XSI {
 protected:
  void SetUp() override {
    XSI::SetUp();
    p = kit.create("TexSurfIncidence");
    ASSERT_NE(p, nullptr);
    tex = static_cast<TextureFloatInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE_FLOAT));
    ASSERT_NE(tex, nullptr);
    ctx.N = normalize(Vector(0.3f, -0.5f, 0.8f));
    ctx.unitDir = ctx.rayDir = normalize(Vector(-0.2f, 0.9f, -0.4f));
  }
  float value() {
    p->frameBegin(nullptr);
    return tex->getTexFloat(ctx);
  }
  LumoPluginInterface *p = nullptr;
  TextureFloatInterface *tex = nullptr;
  LumoContext ctx;
};

TEST_F(XSIIncidence, ModesPickTheirProductAndRangeMapsItToTheUnitInterval) {
  // Before any frame begin there is no mode: 0.
  EXPECT_EQ(tex->getTexFloat(ctx), 0.0f);
  // Bias and gain 0.5 leave the value as it is.
  kit.setFloat(p, "bias", 0.5f);
  kit.setFloat(p, "gain", 0.5f);
  kit.setInt(p, "range", 1);
  const Vector c = normalize(Vector(1, 2, 2));
  kit.setVector(p, "custom_vector", Vector(3, 6, 6));
  const Vector &N = ctx.N, &D = ctx.unitDir;
  const struct {
    int mode;
    float r;
  } modes[] = {{0, N.x},         {1, -N.x},         {2, N.y},          {3, -N.y},         {4, N.z},
               {5, -N.z},        {6, -dot(N, D)},   {7, dot(N, c)},    {8, -dot(c, N)},   {9, -dot(c, N)},
               {10, dot(c, D)},  {11, dot(c, D)},   {12, -N.x},        {-1, -N.x},        {1000, -N.x}};
  for (const auto &m : modes) {
    kit.setInt(p, "inc_mode", m.mode);
    EXPECT_NEAR(value(), m.r * 0.5f + 0.5f, 1e-6f) << "mode " << m.mode;
  }
  // Range 0 clamps the raw product to [0, 1].
  kit.setInt(p, "range", 0);
  for (const auto &m : modes) {
    kit.setInt(p, "inc_mode", m.mode);
    EXPECT_NEAR(value(), std::fmin(1.0f, std::fmax(0.0f, m.r)), 1e-6f) << "range 0, mode " << m.mode;
  }
  // A zero custom vector has no direction: its modes see 0.
  kit.setVector(p, "custom_vector", Vector(0, 0, 0));
  kit.setInt(p, "range", 1);
  for (int mode = 7; mode <= 11; ++mode) {
    kit.setInt(p, "inc_mode", mode);
    EXPECT_EQ(value(), 0.5f) << "zero vector, mode " << mode;
  }
  float lo = 0, hi = 0;
  tex->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 1.0f);
}

TEST_F(XSIIncidence, BiasAndGainCurvesAndInvert) {
  // Mode 4 with range 1: the value before the curves is N.z / 2 + 1 / 2;
  // the normal is chosen per case.
  kit.setInt(p, "inc_mode", 4);
  kit.setInt(p, "range", 1);
  auto schlick = [](double r, double b, double g) {
    const double t = r / ((1 / b - 2) * (1 - r) + 1);
    const double G = (1 / g - 2) * (1 - 2 * t);
    return t < 0.5 ? t / (G + 1) : (G - t) / (G - 1);
  };
  const struct {
    float bias, gain;
  } curves[] = {{0.5f, 0.5f}, {0.3f, 0.5f}, {0.5f, 0.8f}, {0.25f, 0.75f}, {0.9f, 0.2f}};
  for (const auto &cv : curves) {
    kit.setFloat(p, "bias", cv.bias);
    kit.setFloat(p, "gain", cv.gain);
    for (float r : {0.0f, 0.1f, 0.35f, 0.5f, 0.8f, 1.0f}) {
      ctx.N = Vector(0, 0, 2 * r - 1);
      const double want = schlick(r, cv.bias, cv.gain);
      EXPECT_NEAR(value(), want, 2e-6) << "bias " << cv.bias << " gain " << cv.gain << " r " << r;
      if (cv.bias == 0.5f && cv.gain == 0.5f) {
        EXPECT_NEAR(value(), r, 1e-6f);
      }
    }
  }
  // The default gain of 100 overshoots: clamped to 1, and 1 - u unclamped
  // when inverted.
  kit.setFloat(p, "bias", 0.5f);
  kit.setFloat(p, "gain", 100.0f);
  ctx.N = Vector(0, 0, -0.4f);  // r = 0.3
  const double u = schlick(0.3, 0.5, 100.0);
  ASSERT_GT(u, 1.0);
  EXPECT_EQ(value(), 1.0f);
  kit.setInt(p, "invert", 1);
  EXPECT_NEAR(value(), 1.0 - u, 1e-4);
  // Bias and gain 0 count as 1e-4: finite values.
  kit.setInt(p, "invert", 0);
  kit.setFloat(p, "bias", 0.0f);
  kit.setFloat(p, "gain", 0.0f);
  for (float r : {0.0f, 0.3f, 0.5f, 0.7f, 1.0f}) {
    ctx.N = Vector(0, 0, 2 * r - 1);
    const float v = value();
    EXPECT_TRUE(std::isfinite(v)) << r;
    EXPECT_NEAR(v, std::fmin(1.0, std::fmax(0.0, schlick(r, 1e-4, 1e-4))), 1e-4) << r;
  }
}

TEST_F(XSI, ScalarToColourTakesTheColourElseTheFloat) {
  LumoPluginInterface *s = mapped("TexXSIScalar2Color");
  expectColor(at(s, Vector(0.2f, 0.3f, 0)), 0, 0, 0, 1, 0, "nothing connected");
  kit.setFloat(s, "alpha", 0.25f);
  expectColor(at(s, Vector(0.2f, 0.3f, 0)), 0, 0, 0, 0.25f, 0, "alpha only");
  AColor lo, hi;
  bounds(s, lo, hi);
  expectColor(lo, 0, 0, 0, 0.25f, 0, "lower, nothing connected");
  expectColor(hi, 0, 0, 0, 0.25f, 0, "upper, nothing connected");
  kit.setFloat(s, "float_txt", 0.3f);
  kit.setFloat(s, "alpha", 1.0f);
  expectColor(at(s, Vector(0.2f, 0.3f, 0)), 0.3f, 0.3f, 0.3f, 1, 0, "float");
  bounds(s, lo, hi);
  expectColor(lo, 0.3f, 0.3f, 0.3f, 1, 0, "lower, float");
  // A colour wins over the float; its alpha is replaced.
  kit.setAColor(s, "clr_txt", AColor(0.9f, 0.5f, 0.1f, 0.2f));
  kit.setFloat(s, "alpha", 0.6f);
  expectColor(at(s, Vector(0.2f, 0.3f, 0)), 0.9f, 0.5f, 0.1f, 0.6f, 0, "colour");
  bounds(s, lo, hi);
  expectColor(hi, 0.9f, 0.5f, 0.1f, 0.6f, 0, "upper, colour");
  // Fed by the incidence texture (a float texture of this library).
  LumoPluginInterface *inc = kit.create("TexSurfIncidence");
  LumoPluginInterface *t = mapped("TexXSIScalar2Color");
  kit.setPlugin(t, "float_txt", inc);
  kit.setInt(inc, "inc_mode", 4);
  kit.setFloat(inc, "bias", 0.5f);
  kit.setFloat(inc, "gain", 0.5f);
  inc->frameBegin(nullptr);
  rc.N = Vector(0, 0, 0.625f);
  expectColor(at(t, Vector(0, 0, 0)), 0.625f, 0.625f, 0.625f, 1, 1e-6f, "incidence");
  bounds(t, lo, hi);
  expectColor(lo, -1, -1, -1, 1, 0, "lower, incidence");
  expectColor(hi, 1, 1, 1, 1, 0, "upper, incidence");
}

// ---------------------------------------------------------------------------
// Wood

class XSIWood : public XSI {
 protected:
  // A wood with white filler and black veins whose vein spread 0.5 makes
  // every ring a vein: the red channel is sqrt(f) of the ring fraction f.
  LumoPluginInterface *ringWood(float age, float layer, float randomness) {
    LumoPluginInterface *w = mapped("TexXSIWood");
    kit.setAColor(w, "filler_color_tex", AColor(1, 1, 1, 1));
    kit.setAColor(w, "vein_color_tex", AColor(0, 0, 0, 1));
    kit.setFloat(w, "vein_spread", 0.5f);
    kit.setFloat(w, "grain_bias", 0.0f);
    kit.setFloat(w, "complexity", 0.0f);
    kit.setFloat(w, "center_u", 0.5f);
    kit.setFloat(w, "center_v", 0.5f);
    kit.setFloat(w, "age", age);
    kit.setFloat(w, "layer_size", layer);
    kit.setFloat(w, "randomness", randomness);
    return w;
  }
  // The ring radii as the texture's table holds them, jittered by the
  // placement generator seeded with 1.
  static std::vector<double> radii(int age, double layer, double randomness) {
    std::vector<double> t(size_t(age) + 1), j;
    for (int i = 0; i <= age; ++i) t[size_t(i)] = 0.5 * i * (i + 1) * layer / (age + 1);
    j = t;
    SinPerturbedRandom rng(1);
    for (int i = 1; i <= age; ++i) {
      const double U = rng.draw();
      j[size_t(i)] = t[size_t(i) - 1] + (t[size_t(i)] - t[size_t(i) - 1]) * (0.25 + 0.75 * (1 - randomness + randomness * U));
    }
    return j;
  }
  // The ring fraction at radius r.
  static double fractionAt(const std::vector<double> &t, double layer, double r) {
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i] > r) {
        const double x = (r - t[i - 1]) / (t[i] - t[i - 1]);
        return x - std::floor(x);
      }
    const double x = (r - t.back()) / layer;
    return x - std::floor(x);
  }
  // A fraction so close to a ring's start that rounding may put it in the
  // ring before (the comparisons skip it).
  static bool atRingStart(double f) { return f < 1e-4 || f > 1 - 1e-4; }
  // Points of tile (2, -3) at radius r from its centre, at several angles.
  static std::vector<Vector> around(double r) {
    std::vector<Vector> ps;
    for (double a : {0.3, 1.9, 3.7, 5.2})
      ps.push_back(Vector(float(2.5 + r * std::cos(a)), float(-2.5 + r * std::sin(a)), 0.7f));
    return ps;
  }
  static constexpr double kRadiiList[] = {0.013, 0.04, 0.07, 0.11, 0.16, 0.2, 0.23, 0.27, 0.31, 0.38, 0.44};
};

TEST_F(XSIWood, RingsAreCirclesWithTheTablesRadii) {
  for (double randomness : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE("randomness " + std::to_string(randomness));
    LumoPluginInterface *w = ringWood(5, 0.1f, float(randomness));
    const std::vector<double> t = radii(5, 0.1, randomness);
    for (double r : kRadiiList)
      for (const Vector &p : around(r)) {
        // The point's radius as the texture computes it, in floats.
        const float du = 2.5f - p.x, dv = -2.5f - p.y;
        const double f = fractionAt(t, 0.1, std::sqrt(double(du * du + dv * dv)));
        if (atRingStart(f)) continue;
        EXPECT_NEAR(at(w, p).color.r, std::sqrt(f), 2e-4) << "r " << r << " f " << f;
      }
  }
}

TEST_F(XSIWood, RingTableIsTheSameInEveryFrameAndProcess) {
  LumoPluginInterface *w = ringWood(12.5f, 0.03f, 0.8f);
  std::vector<float> first;
  for (double r : kRadiiList)
    for (const Vector &p : around(r)) first.push_back(at(w, p).color.r);
  w->frameEnd(nullptr);
  size_t i = 0;
  for (double r : kRadiiList)
    for (const Vector &p : around(r)) EXPECT_EQ(at(w, p).color.r, first[i++]) << "second frame, r " << r;
  // A new process of this program (which runs this case again up to the
  // check, loading the library afresh) must see the same colours: the first
  // process hands its colours over in a file named by the environment.
  const char *const kHandOver = "LUMO_XSI_WOOD_RINGS";
  const char *handed = std::getenv(kHandOver);
  const std::string file = handed ? handed : ::testing::TempDir() + "xsi_wood_rings.bin";
  if (!handed) {
    FILE *out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(first.data(), sizeof(float), first.size(), out), first.size());
    std::fclose(out);
    setenv(kHandOver, file.c_str(), 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<float> earlier(first.size());
        FILE *in = std::fopen(file.c_str(), "rb");
        const bool read = in && std::fread(earlier.data(), sizeof(float), earlier.size(), in) == earlier.size();
        if (in) std::fclose(in);
        std::_Exit(read && earlier == first ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  if (!handed) {
    unsetenv(kHandOver);
    std::remove(file.c_str());
  }
}

TEST_F(XSIWood, OddAgesAndLayerSizes) {
  // An age below 0 counts as 0: one radius, constant spacing everywhere.
  LumoPluginInterface *w = ringWood(-3.5f, 0.07f, 0.5f);
  for (double r : kRadiiList)
    for (const Vector &p : around(r)) {
      const float du = 2.5f - p.x, dv = -2.5f - p.y;
      const double x = std::sqrt(double(du * du + dv * dv)) / 0.07, f = x - std::floor(x);
      if (atRingStart(f)) continue;
      EXPECT_NEAR(at(w, p).color.r, std::sqrt(f), 2e-4) << r;
    }
  // A layer size of 1e-5 or less gives the filler (grain still applies).
  for (float layer : {1e-5f, 0.0f, -1.0f}) {
    kit.setFloat(w, "layer_size", layer);
    for (double r : kRadiiList) expectColor(at(w, around(r)[0]), 1, 1, 1, 1, 0, "layer " + std::to_string(layer));
  }
  // No veins with a spread of 1e-5 or less.
  kit.setFloat(w, "layer_size", 0.07f);
  kit.setFloat(w, "vein_spread", 1e-5f);
  for (double r : kRadiiList) expectColor(at(w, around(r)[1]), 1, 1, 1, 1, 0, "no veins");
  // A huge age stops the table at a million rings; the texture still
  // answers.
  kit.setFloat(w, "vein_spread", 0.5f);
  kit.setFloat(w, "age", 3e9f);
  const AColor c = at(w, around(0.2)[0]);
  EXPECT_TRUE(std::isfinite(c.color.r));
  w->frameEnd(nullptr);
}

TEST_F(XSIWood, WobbleShiftsTheRingsByTheOctaveSum) {
  LumoPluginInterface *w = ringWood(4, 0.12f, 0.0f);
  kit.setFloat(w, "complexity", 1.5f);
  kit.setFloat(w, "ratio", 0.5f);
  kit.setFloat(w, "u_amp", 0.3f);
  kit.setFloat(w, "v_amp", -0.2f);
  kit.setVector(w, "frequency", Vector(2, 3, 1));
  const std::vector<double> t = radii(4, 0.12, 0.0);
  PerlinNoise noise;
  int moved = 0;
  for (bool absolute : {false, true}) {
    kit.setBool(w, "absolute", absolute);
    for (double r : kRadiiList)
      for (const Vector &p : around(r)) {
        const Vector q(p.x * 2, p.y * 3, p.z);
        // Octaves 0 and 1, the last weighted by 1.5 - 1.
        float n0 = noise.noise(NoiseParams(), q.x, q.y, q.z), n1 = noise.noise(NoiseParams(), q.x * 2, q.y * 2, q.z * 2);
        if (absolute) n0 = std::fabs(n0), n1 = std::fabs(n1);
        double S = (n0 + 0.5 * n1 * 0.5) / 1.5;
        if (absolute) S = std::fabs(S);
        const double du = 2.5 - (p.x + 0.3 * S), dv = -2.5 - (p.y - 0.2 * S);
        const double f = fractionAt(t, 0.12, std::sqrt(du * du + dv * dv));
        if (atRingStart(f)) continue;
        EXPECT_NEAR(at(w, p).color.r, std::sqrt(f), 5e-4) << "r " << r << (absolute ? " absolute" : "");
        if (std::fabs(S) > 1e-3) ++moved;
      }
  }
  EXPECT_GT(moved, 20);
}

TEST_F(XSIWood, GrainSprinklesWhereTheNoiseIsBelowTheDensity) {
  LumoPluginInterface *w = ringWood(4, 0.0f, 0.0f);  // filler everywhere
  kit.setFloat(w, "grain_bias", 0.4f);
  kit.setFloat(w, "grain_size", 0.5f);
  kit.setFloat(w, "grain_density", 0.5f);
  kit.setAColor(w, "grain_color_tex", AColor(0.5f, 0.0f, 0.25f, 0.0f));
  PerlinNoise noise;
  int grained = 0, plain = 0;
  for (int i = 0; i < 40; ++i) {
    const Vector p(0.013f * float(i), 0.37f + 0.007f * float(i), 0.2f);
    const float gs = 0.02f * 0.5f;
    const float n = noise.noise(NoiseParams(), p.x / gs, p.y / gs, 0.0);
    const AColor got = at(w, p);
    if ((n + 1) * 0.5f < 0.3f * 0.5f + 0.35f) {
      expectColor(got, 0.8f, 0.6f, 0.7f, 0.6f, 1e-6f, "grain");
      ++grained;
    } else {
      expectColor(got, 1, 1, 1, 1, 0, "no grain");
      ++plain;
    }
  }
  EXPECT_GT(grained, 3);
  EXPECT_GT(plain, 3);
  // No grain for a bias or a size that is too small.
  for (const auto &k : {std::make_pair("grain_bias", 1e-5f), std::make_pair("grain_size", 0.0004f)}) {
    kit.setFloat(w, "grain_bias", 0.4f);
    kit.setFloat(w, "grain_size", 0.5f);
    kit.setFloat(w, k.first, k.second);
    for (int i = 0; i < 40; ++i)
      expectColor(at(w, Vector(0.013f * float(i), 0.37f + 0.007f * float(i), 0.2f)), 1, 1, 1, 1, 0, k.first);
  }
}

TEST_F(XSIWood, UnconnectedColoursAndTheRange) {
  LumoPluginInterface *w = mapped("TexXSIWood");
  kit.setFloat(w, "grain_bias", 0.0f);
  kit.setFloat(w, "layer_size", 0.0f);
  expectColor(at(w, Vector(0.3f, 0.3f, 0)), 0.82f, 0.62f, 0.47f, 1, 0, "filler");
  kit.setFloat(w, "layer_size", 0.05f);
  kit.setFloat(w, "complexity", 0.0f);
  kit.setFloat(w, "randomness", 0.0f);
  kit.setFloat(w, "age", 0.0f);
  kit.setFloat(w, "vein_spread", 0.5f);
  kit.setFloat(w, "center_v", 0.5f);
  // Age 0: the ring fraction is r / 0.05; at r = 0.0125 (f = 0.25) the
  // vein weight is 1 - sqrt(0.25 / (2 * 0.5)) = 0.5.
  expectColor(at(w, Vector(0.5125f, 0.5f, 0)), 0.5f * 0.15f + 0.5f * 0.82f, 0.5f * 0.07f + 0.5f * 0.62f,
              0.5f * 0.03f + 0.5f * 0.47f, 1, 1e-5f, "vein fallback");
  AColor lo, hi;
  kit.setFloat(w, "grain_bias", 0.5f);
  bounds(w, lo, hi);
  expectColor(lo, 0.055f, 0.015f, 0, 0.5f, 1e-6f, "lower");
  expectColor(hi, 0.82f, 0.62f, 0.47f, 1, 1e-6f, "upper");
  // The filtered lookup is the plain one.
  const Vector p(0.31f, 0.77f, 0);
  EXPECT_EQ(look(w, p, Vector(0.1f, 0.1f, 0), RAYFLAG_COLOR), look(w, p, Vector(0, 0, 0), RAYFLAG_SHADOW));
}

}  // namespace
