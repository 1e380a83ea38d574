// The texture exports of the plug-in manager (plug-in and colour form), the
// UVW generators, the shared bitmap buffers, the skies and the colour
// wrappers, read back through the recording plug-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/filefinder.h"
#include "core/light.h"
#include "core/packfile.h"
#include "core/plugman.h"
#include "core/sky.h"
#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;

namespace {

// The tests change the options in place between exports, so the manager has to read them at the
// time of each export.
class TextureTest : public RecorderFixture<LumoPlugman> {};

// The value text of the first record of a name ("" when none).
std::string valueOf(Plugin *plugin, const std::string &name) {
  // A record reads "name kind value". The first space ends the name and the second ends the kind,
  // so "tile int 0" yields "0" and "color_a plugin @null:0" yields "@null:0".
  for (const std::string &line : paramsOf(plugin)) {
    const size_t kind = line.find(' ');
    if (line.substr(0, kind) == name) return line.substr(line.find(' ', kind + 1) + 1);
  }
  return "";
}

// The numbers of a value text ("1,2,3").
std::vector<float> numbersOf(const std::string &text) {
  // Empty text gives an empty list, so a parameter that was not sent shows up as a wrong size in
  // expectNumbers. A piece that is no number reads as 0.
  std::vector<float> numbers;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) numbers.push_back(std::strtof(item.c_str(), nullptr));
  return numbers;
}

// For values that carry rounding, such as powers and rotations, where an exact text match would be
// brittle. The size check comes first because the loop indexes both lists; when it fails, it
// leaves just this function and the calling test goes on.
void expectNumbers(const std::string &text, const std::vector<float> &expected) {
  const std::vector<float> got = numbersOf(text);
  ASSERT_EQ(got.size(), expected.size()) << text;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << text << " at " << i;
}

// The plug-in a holder refers to, with its output number.
Plugin *pluginOf(LmUtils::LumoPluginParameter *holder, int *output = nullptr) {
  // A null holder reports output -1 and a null plug-in. A failed export and a holder without
  // plug-in therefore look the same here, and a test that must tell them apart has to check the
  // holder first.
  int out = -1;
  PluginBase *value = holder ? holder->getPluginValue(0, 0.0, &out) : nullptr;
  if (output) *output = out;
  return static_cast<Plugin *>(value);
}

// Supplies the generator without which noise, ramp and UVW textures fail to export in either form.
std::shared_ptr<BaseUVW> channelUVW() { return createUVWGenerator(UVWKind::Channel); }

std::shared_ptr<AColorTexture> colorTexture(float r, float g, float b, float a = 1.0f) {
  return std::make_shared<AColorTexture>(LmUtils::AColor(r, g, b, a));
}

// The path is stored as given and the file need not exist: the "/nowhere/..." paths of these tests
// still get a buffer plug-in.
std::shared_ptr<BitmapTexture> bitmapTexture(const std::wstring &file) {
  auto texture = std::make_shared<BitmapTexture>();
  texture->uvwGen = channelUVW();
  texture->bitmap = std::make_shared<BitmapBuffer>();
  texture->bitmap->filePath = file;
  return texture;
}

// A texture of a kind no exporter knows.
struct UnknownTexture : BaseTexture {
  bool Serialize(QuickArchive &) const override { return true; }
  bool Deserialize(QuickArchive &) override { return true; }
  void resetDefaults() override {}
  // Count is one past the last real kind, so this value can never collide with a texture that has
  // an exporter. The other overrides just make the struct instantiable.
  int getKind() const override { return TextureKind::Count; }
  std::shared_ptr<BaseTexture> clone() const override { return std::make_shared<UnknownTexture>(); }
  bool isEqual(const std::shared_ptr<BaseTexture> &) const override { return false; }
};

// A UVW generator of the kind without renderer type.
struct KindTwoUVW : BaseUVW {
  bool Serialize(QuickArchive &) const override { return true; }
  bool Deserialize(QuickArchive &) override { return true; }
  void resetDefaults() override {}
  // The kind is what exportUVWGen decides by; for this one it must return null without making an
  // instance.
  int getKind() const override { return 2; }
  void updateComponents() override {}
  std::shared_ptr<BaseUVW> clone() const override { return std::make_shared<KindTwoUVW>(); }
  bool isEqual(const std::shared_ptr<BaseUVW> &) const override { return false; }
};

// One texture of every kind with what its plug-in form needs.
std::vector<std::shared_ptr<BaseTexture>> everyKind(const std::wstring &bitmapFile) {
  auto fresnel = std::make_shared<FresnelTexture>();
  auto uvw = std::make_shared<UVWTexture>();
  uvw->uvwGen = channelUVW();
  auto noise = std::make_shared<NoiseTexture>();
  noise->uvwGen = channelUVW();
  // The checker needs no set-up because it starts with a white texture and a generator of its own.
  // RequiredPartsFailThePluginForm has to reset them to make its export fail.
  auto checker = std::make_shared<CheckerTexture>();
  auto grid = std::make_shared<GridTexture>();
  grid->uvwGen = channelUVW();
  auto cloth = std::make_shared<ClothTexture>();
  cloth->uvwGen = channelUVW();
  auto bulge = std::make_shared<BulgeTexture>();
  bulge->uvwGen = channelUVW();
  auto invert = std::make_shared<InvertTexture>();
  invert->texture = colorTexture(1, 0, 0);
  auto blend = std::make_shared<BlendTexture>();
  auto ramp = std::make_shared<RampTexture>();
  ramp->uvwGen = channelUVW();
  ramp->colorsTex = colorTexture(0, 1, 0);
  auto sky = std::make_shared<SkyTexture>();
  // A sky that does not override its sun exports as null unless a sun is linked, so this one gets
  // a named sun.
  auto sun = std::make_shared<SunLight>();
  sun->name = L"every kind's sun";
  sky->sun = sun;
  // The order has to follow the TextureKind values, because the table test uses the kind as index:
  // 0 is the bitmap, 5 the plain colour, 12 the sky. A new kind goes in at its own number.
  return {bitmapTexture(bitmapFile), fresnel, uvw,   noise, checker, colorTexture(0.5f, 0.5f, 0.5f),
          grid,                      cloth,   bulge, invert, blend,  ramp,
          sky};
}

// ---------------------------------------------------------------------------
// Kinds and their tables

TEST_F(TextureTest, EveryKindSendsItsTableInOrder) {
  // Ten names, without fresnel_ior_tex and refract_ior_tex, because no IOR texture is set here.
  // FresnelIORTexturesGoOutAsIntensity sets both and expects twelve.
  const Lines fresnelNames = {"white_color",  "white_color_tex", "white_color_tex_mult", "black_color",
                              "black_color_tex", "black_color_tex_mult", "fresnel_ior", "fresnel_ior_tex_mult",
                              "refract_ior", "refract_ior_tex_mult"};
  const Lines noiseNames = {"uvwgen",      "color1_tex",      "color2_tex", "color1",          "color2",
                            "color1_tex_mult", "color2_tex_mult", "persistence", "amplitude_ratio", "amplitude1",
                            "frequency_ratio", "frequency1",    "size",        "mix_ratio",       "bias",
                            "octaves",     "noiseType",       "inflection"};
  // Indexed by kind like the list from everyKind, so both must keep the same order. The names
  // stand in the order in which they are sent.
  struct Case {
    const char *type;
    Lines names;
  } cases[] = {
      {"TexBitmap", {"uvwgen", "bitmap", "tile"}},
      {"TexFresnel", fresnelNames},
      {"TexUVW", {"uvwgen"}},
      {"TexNoise", noiseNames},
      {"TexChecker", {"white_color", "black_color", "uvwgen"}},
      {"TexAColor", {"texture"}},
      {"TexGrid", {"uvwgen", "line_color", "fill_color", "u_width", "v_width"}},
      {"TexCloth", {"uvwgen", "gap_color", "u_color", "v_color", "u_width", "v_width"}},
      {"TexBulge", {"uvwgen", "u_width", "v_width"}},
      {"TexInvert", {"texture", "invert_alpha"}},
      {"TexBlend", {"color_a", "color_b", "blend_amount"}},
      {"TexRamp", {"colors", "uvwgen", "positions", "u_wave", "v_wave", "type", "interpolation"}},
      {"TexSky", {"sun"}},
  };
  const auto textures = everyKind(L"/nowhere/map.png");
  // The bound comes from the enum and not from the tables. A kind added to TextureKind needs a row
  // in the cases and an entry in everyKind, or the loop reads past their ends.
  for (int kind = 0; kind < TextureKind::Count; ++kind) {
    const Case &c = cases[kind];
    SCOPED_TRACE(c.type);
    Plugin *plugin = manager.exportTexture(textures[size_t(kind)]);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(recorderOf(plugin)->getTypeName(), std::string(c.type));
    EXPECT_EQ(namesOf(plugin), c.names);
    EXPECT_EQ(manager.textureKeepAlive.count(textures[size_t(kind)]), 1u) << "kept until the clear";

    // The same holders in colour form, over a second plug-in.
    LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(textures[size_t(kind)], "slot");
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->getName(), "slot");
    // Two kinds differ in colour form. A UVW texture comes back wrapped in a TexAColorOp, and a
    // sky returns the one plug-in shared by its id, so neither a new plug-in nor the same table
    // can be expected.
    if (kind != TextureKind::UVW && kind != TextureKind::Sky) {
      Plugin *second = pluginOf(holder);
      ASSERT_NE(second, nullptr);
      // The two forms must not share a plug-in, since gamma correction can give them different
      // colours.
      EXPECT_NE(second, plugin);
      EXPECT_EQ(namesOf(second), c.names);
    }
  }
  manager.clear();
  EXPECT_TRUE(manager.textureKeepAlive.empty());
}

TEST_F(TextureTest, SubTexturesAreSentAsTheirPlugins) {
  auto blend = std::make_shared<BlendTexture>();
  // Only A is set, so one export shows both a sub-texture with a plug-in and one without.
  blend->textureA = colorTexture(0.5f, 0.5f, 0.5f);
  blend->blendAmount = 0.25f;
  // With these switches the colour form sends 0.5 as 0.5^2.2 = 0.217638. The plug-in form must
  // ignore them.
  options.correctRgb = 1;
  options.inputGamma = 2.2f;
  Plugin *plugin = manager.exportTexture(blend);
  ASSERT_NE(plugin, nullptr);
  const auto inner = pluginsOf(manager, "TexAColor");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(paramsOf(plugin), (Lines{"color_a plugin " + ref(inner[0]) + ":0", "color_b plugin @null:0",
                                     "blend_amount float 0.25"}))
      << "an empty sub-texture goes without plug-in";
  EXPECT_EQ(paramsOf(inner[0]), (Lines{"texture acolor 0.5,0.5,0.5,1"})) << "plug-in form: unconverted";

  // Colour form: the sub-texture in colour form too.
  LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(blend, "diffuse");
  ASSERT_NE(holder, nullptr);
  // The list still holds the sub-texture of the first export, so the new one is at index 1. The
  // colour form made its own copy and did not reuse the unconverted one.
  const auto inner2 = pluginsOf(manager, "TexAColor");
  ASSERT_EQ(inner2.size(), 2u);
  EXPECT_EQ(paramsOf(inner2[1]), (Lines{"texture acolor 0.217638,0.217638,0.217638,1"}));
  EXPECT_EQ(valueOf(pluginOf(holder), "color_a"), ref(inner2[1]) + ":0");
}

TEST_F(TextureTest, RequiredPartsFailThePluginForm) {
  // Noise, ramp and UVW textures start without a generator, so leaving it unset is enough. The
  // checker has to have its parts reset.
  auto noUVW = std::make_shared<NoiseTexture>();
  auto whiteless = std::make_shared<CheckerTexture>();
  whiteless->whiteColorTex.reset();
  auto checkerNoUVW = std::make_shared<CheckerTexture>();
  checkerNoUVW->uvwGen.reset();
  auto invert = std::make_shared<InvertTexture>();
  auto ramp = std::make_shared<RampTexture>();
  ramp->uvwGen = channelUVW();
  auto rampNoUVW = std::make_shared<RampTexture>();
  rampNoUVW->colorsTex = colorTexture(1, 1, 1);
  auto uvw = std::make_shared<UVWTexture>();
  auto noBitmap = bitmapTexture(L"/nowhere/x.png");
  noBitmap->bitmap.reset();
  struct Case {
    const char *what;
    std::shared_ptr<BaseTexture> texture;
    // A missing generator or an unknown kind fails both forms. A missing texture, colour or buffer
    // fails the plug-in form alone, as the colour form can send a null plug-in in its place.
    bool colourForm;  // the colour form succeeds
  } cases[] = {
      {"noise without generator", noUVW, false},
      {"checker without white", whiteless, true},
      {"checker without generator", checkerNoUVW, false},
      {"invert without texture", invert, true},
      {"ramp without colours", ramp, true},
      {"ramp without generator", rampNoUVW, false},
      {"UVW without generator", uvw, false},
      {"bitmap without buffer", noBitmap, true},
      {"unknown kind", std::make_shared<UnknownTexture>(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager.exportTexture(c.texture), nullptr);
    LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(c.texture, "color");
    EXPECT_EQ(holder != nullptr, c.colourForm);
    if (!c.colourForm) {
      // Checked just for the rows where both forms fail. Where the colour form succeeds the
      // texture is kept, as the checker without white shows below.
      EXPECT_EQ(manager.textureKeepAlive.count(c.texture), 0u) << "only made plug-ins are kept";
    }
  }

  // The checker's missing white goes as a holder without plug-in.
  LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(whiteless, "color");
  ASSERT_NE(holder, nullptr);
  Plugin *checker = pluginOf(holder);
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(paramsOf(checker).at(0), "white_color plugin @null:0");
  EXPECT_EQ(manager.textureKeepAlive.count(whiteless), 1u);

  // A bitmap that cannot be made is a holder without plug-in.
  holder = manager.exportTextureParam(noBitmap, "color");
  // pluginOf also returns null for a null holder, but the table above has already shown that this
  // texture gets a holder.
  EXPECT_EQ(pluginOf(holder), nullptr);
}

TEST_F(TextureTest, EmptyTexture) {
  // Counted before the two calls, so that the last check proves neither of them made an instance.
  const int live = control->liveInstances();
  EXPECT_EQ(manager.exportTexture(nullptr), nullptr);
  // The name is passed as a pointer into a string that is changed afterwards. A holder that kept
  // the pointer would then read altered or freed text.
  std::string name = "reflect_color";
  LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(nullptr, name.c_str());
  name.assign("overwritten after the call");
  ASSERT_NE(holder, nullptr);
  EXPECT_STREQ(holder->getName(), "reflect_color") << "the name is the manager's copy";
  // The holder keeps the plug-in type even when its value is null, so whoever receives it sees an
  // empty plug-in parameter and not one of another kind.
  EXPECT_EQ(holder->getType(0, 0.0), LmUtils::kParamTypePlugin);
  EXPECT_EQ(pluginOf(holder), nullptr);
  EXPECT_EQ(control->liveInstances(), live);
}

TEST_F(TextureTest, RefusalsFailTheExport) {
  auto noise = std::make_shared<NoiseTexture>();
  noise->uvwGen = channelUVW();
  // The first, second and last names of noise's table. The export must fail whether the refusal
  // comes at once or after the seventeen parameters before "inflection" were accepted.
  for (const char *name : {"uvwgen", "color1_tex", "inflection"}) {
    SCOPED_TRACE(name);
    // Refusals add up until cleared, so without this a later round could fail because of an
    // earlier name.
    control->clearRefusals();
    control->refuseParameter(name);
    EXPECT_EQ(manager.exportTexture(noise), nullptr);
    EXPECT_EQ(manager.exportTextureParam(noise, "color"), nullptr);
  }
  control->clearRefusals();
  control->refuseType("TexNoise");
  EXPECT_EQ(manager.exportTexture(noise), nullptr);
  control->clearRefusals();
  // The noise type itself is accepted here; the failure of its generator has to carry up to the
  // texture.
  control->refuseType("UVWGenChannel");
  EXPECT_EQ(manager.exportTexture(noise), nullptr);
}

// ---------------------------------------------------------------------------
// Gamma

TEST_F(TextureTest, ColourFormFollowsTheGammaSwitches) {
  // Both values matter: correctRgb turns the conversion on and inputGamma is the exponent. Each
  // colour channel c goes out as c^2.2.
  options.correctRgb = 1;
  options.inputGamma = 2.2f;

  auto noise = std::make_shared<NoiseTexture>();
  noise->uvwGen = channelUVW();
  noise->color1 = LmUtils::Color(0.5f, 0.5f, 0.5f);
  Plugin *plain = manager.exportTexture(noise);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(valueOf(plain, "color1"), "0.5,0.5,0.5");
  Plugin *corrected = pluginOf(manager.exportTextureParam(noise, "color"));
  ASSERT_NE(corrected, nullptr);
  EXPECT_EQ(valueOf(corrected, "color1"), "0.217638,0.217638,0.217638");
  // Zero stays zero under the power, so black is the same in both forms.
  EXPECT_EQ(valueOf(corrected, "color2"), "0,0,0");

  // Cloth: alpha as stored in plug-in form, opaque in colour form.
  auto cloth = std::make_shared<ClothTexture>();
  cloth->uvwGen = channelUVW();
  // An alpha of 0.5 makes the two forms tell apart: a stored alpha would show as 0.5, an opaque
  // one as 1.
  cloth->gapColor = LmUtils::AColor(0.2f, 0.4f, 0.6f, 0.5f);
  EXPECT_EQ(valueOf(manager.exportTexture(cloth), "gap_color"), "0.2,0.4,0.6,0.5");
  // The expected powers are computed here while the sent text is rounded, hence the comparison
  // with a tolerance.
  expectNumbers(valueOf(pluginOf(manager.exportTextureParam(cloth, "color")), "gap_color"),
                {std::pow(0.2f, 2.2f), std::pow(0.4f, 2.2f), std::pow(0.6f, 2.2f), 1.0f});

  // AColor: alpha kept in both forms.
  auto acolor = colorTexture(0.5f, 0.25f, 1.0f, 0.5f);
  EXPECT_EQ(valueOf(manager.exportTexture(acolor), "texture"), "0.5,0.25,1,0.5");
  expectNumbers(valueOf(pluginOf(manager.exportTextureParam(acolor, "color")), "texture"),
                {std::pow(0.5f, 2.2f), std::pow(0.25f, 2.2f), 1.0f, 0.5f});

  // Fresnel colours are never converted.
  auto fresnel = std::make_shared<FresnelTexture>();
  // The stored colour has three channels, but white_color is sent with four, the last being an
  // alpha of 1.
  fresnel->whiteColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(valueOf(pluginOf(manager.exportTextureParam(fresnel, "color")), "white_color"), "0.5,0.5,0.5,1");

  // Correct RGB off: nothing converted.
  options.correctRgb = 0;
  EXPECT_EQ(valueOf(pluginOf(manager.exportTextureParam(noise, "color")), "color1"), "0.5,0.5,0.5");
}

TEST_F(TextureTest, UVWTextureIsRaisedToTheTextureGamma) {
  auto uvw = std::make_shared<UVWTexture>();
  uvw->uvwGen = channelUVW();
  // correctRgb plays no part here. The exponent of a UVW texture follows correctLdr, which gives
  // 2.2 when on and 1 when off.
  options.inputGamma = 2.2f;
  for (int ldr : {1, 0}) {
    SCOPED_TRACE(ldr);
    options.correctLdr = ldr;
    // Drops the plug-ins of the previous round; otherwise the second round would find two TexUVW
    // and the size check would fail.
    manager.clear();
    LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(uvw, "diffuse");
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->getName(), "diffuse");
    int output = 0;
    Plugin *op = pluginOf(holder, &output);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(recorderOf(op)->getTypeName(), std::string("TexAColorOp"));
    EXPECT_EQ(output, 14) << "the \"power\" output";
    const auto uvwPlugins = pluginsOf(manager, "TexUVW");
    ASSERT_EQ(uvwPlugins.size(), 1u);
    // The colour form is a chain: the holder refers to the operation's output 14, and the
    // operation takes output 0 of the TexUVW as color_a. The switch changes mult_b and nothing
    // else.
    EXPECT_EQ(paramsOf(op), (Lines{"mult_a float 1", ldr ? "mult_b float 2.2" : "mult_b float 1",
                                   "color_a plugin " + ref(uvwPlugins[0]) + ":0"}));
  }
  // The plug-in form is the "TexUVW" itself.
  Plugin *plain = manager.exportTexture(uvw);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(recorderOf(plain)->getTypeName(), std::string("TexUVW"));
}

TEST_F(TextureTest, FresnelIORTexturesGoOutAsIntensity) {
  auto fresnel = std::make_shared<FresnelTexture>();
  fresnel->fresnelIorTex = colorTexture(1.5f, 1.5f, 1.5f);
  fresnel->refractIorTex = colorTexture(1.2f, 1.2f, 1.2f);
  fresnel->whiteColorTex = colorTexture(0.5f, 0.5f, 0.5f);
  // No input gamma is set in this test. The expected 0.217638 is 0.5^2.2, so it relies on the
  // gamma the options start with being 2.2.
  options.correctRgb = 1;
  for (bool colourForm : {false, true}) {
    SCOPED_TRACE(colourForm);
    manager.clear();
    Plugin *plugin = colourForm ? pluginOf(manager.exportTextureParam(fresnel, "reflect"))
                                : manager.exportTexture(fresnel);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(namesOf(plugin),
              (Lines{"white_color", "white_color_tex", "white_color_tex_mult", "black_color", "black_color_tex",
                     "black_color_tex_mult", "fresnel_ior", "fresnel_ior_tex", "fresnel_ior_tex_mult", "refract_ior",
                     "refract_ior_tex", "refract_ior_tex_mult"}));
    // The lists follow the order of export: the white colour is colours[0], the Fresnel IOR
    // texture colours[1] with ops[0], and the refraction IOR texture colours[2] with ops[1].
    const auto ops = pluginsOf(manager, "TexAColorOp");
    const auto colours = pluginsOf(manager, "TexAColor");
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(valueOf(plugin, "fresnel_ior_tex"), ref(ops[0]) + ":13") << "the \"intensity\" output";
    EXPECT_EQ(valueOf(plugin, "refract_ior_tex"), ref(ops[1]) + ":13");
    EXPECT_EQ(paramsOf(ops[0]), (Lines{"color_a plugin " + ref(colours[1]) + ":0"})) << "no multiplier";
    // The IOR textures stay unconverted; the white texture follows the form.
    EXPECT_EQ(paramsOf(colours[1]), (Lines{"texture acolor 1.5,1.5,1.5,1"}));
    // An IOR is a number and not a colour, so correcting 1.5 would change the reflection; the
    // white texture is a real colour and becomes 0.217638 in colour form.
    EXPECT_EQ(paramsOf(colours[0]), (Lines{colourForm ? "texture acolor 0.217638,0.217638,0.217638,1"
                                                      : "texture acolor 0.5,0.5,0.5,1"}));
  }
}

// ---------------------------------------------------------------------------
// Bitmap buffers and bitmap textures

TEST_F(TextureTest, BitmapBuffersAreSharedByFileAndSettings) {
  TempFolder folder;
  const std::wstring file = folder.file(L"Map.jpg", "jpeg");
  auto a = bitmapTexture(file);
  // Only the spelling differs from the first path. Both have to lead to one buffer, so the lookup
  // must ignore case.
  auto b = bitmapTexture(folder.path + L"/MAP.JPG");
  auto blurred = bitmapTexture(file);
  // The blur is one of the settings compared along with the path, so the same file with another
  // blur needs a buffer of its own.
  blurred->bitmap->blur = 0.5f;
  options.params.options.mtl_filterMaps = 1;
  Plugin *ta = manager.exportTexture(a);
  Plugin *tb = manager.exportTexture(b);
  Plugin *tc = manager.exportTexture(blurred);
  ASSERT_TRUE(ta && tb && tc);
  const auto buffers = pluginsOf(manager, "BitmapBuffer");
  // Three textures, two buffers: a and b share the first, blurred has the second.
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(valueOf(ta, "bitmap"), ref(buffers[0]) + ":0");
  EXPECT_EQ(valueOf(tb, "bitmap"), ref(buffers[0]) + ":0") << "the same file in another case";
  EXPECT_EQ(valueOf(tc, "bitmap"), ref(buffers[1]) + ":0");
  // The gamma of this .jpg is 1 because correctLdr has not been switched on;
  // BitmapGammaFollowsTheLDRSwitch covers the corrected value.
  EXPECT_EQ(paramsOf(buffers[0]), (Lines{"file string " + wideToUtf8(file), "filter_type int 1",
                                         "filter_blur float 0.15", "gamma float 1"}));
  // Both the lookup through b and a second export through a lead to the first buffer, so sharing
  // also works for a direct buffer export.
  EXPECT_EQ(manager.findBitmapBufferPlugin(*b->bitmap), buffers[0]);
  EXPECT_EQ(manager.exportBitmapBuffer(a->bitmap), buffers[0]);

  // With "Filter Maps" on each buffer is filtered its own way; off, none is.
  options.params.options.mtl_filterMaps = 1;
  blurred->bitmap->filterType = BitmapBuffer::SummedArea;
  EXPECT_EQ(valueOf(manager.exportBitmapBuffer(blurred->bitmap), "filter_type"), "2");
  options.params.options.mtl_filterMaps = 0;
  // Changing the blur rules out a match with the buffer just sent as filter_type 2. The plug-in
  // made here is new and shows the effect of the switch.
  blurred->bitmap->blur = 0.75f;
  EXPECT_EQ(valueOf(manager.exportBitmapBuffer(blurred->bitmap), "filter_type"), "0");

  // Only buffers of kind 0.
  EXPECT_EQ(manager.exportBitmapBuffer(nullptr), nullptr);
}

TEST_F(TextureTest, BitmapGammaFollowsTheLDRSwitch) {
  options.inputGamma = 2.2f;
  // A gamma of 1 on an ordinary image with the switch on is replaced by 1 / 2.2 = 0.454545, and
  // 1.0005 still counts as 1. A set gamma such as 1.8, an .hdr extension in either case, or the
  // switch being off keeps the stored value. "/nowhere/hdr" has no extension, so it is corrected.
  // Each row has its own file name, as a shared one could return an earlier buffer.
  struct Case {
    const wchar_t *file;
    float gamma;
    int ldr;
    const char *sent;
  } cases[] = {{L"/nowhere/a.jpg", 1.0f, 1, "0.454545"}, {L"/nowhere/b.HDR", 1.0f, 1, "1"},
               {L"/nowhere/c.jpg", 1.8f, 1, "1.8"},      {L"/nowhere/d.jpg", 1.0005f, 1, "0.454545"},
               {L"/nowhere/e.jpg", 1.0f, 0, "1"},        {L"/nowhere/hdr", 1.0f, 1, "0.454545"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(wideToUtf8(c.file));
    options.correctLdr = c.ldr;
    auto buffer = std::make_shared<BitmapBuffer>();
    buffer->filePath = c.file;
    buffer->gamma = c.gamma;
    Plugin *plugin = manager.exportBitmapBuffer(buffer);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(valueOf(plugin, "gamma"), c.sent);
  }
}

TEST_F(TextureTest, ResolvedPathIsSentWhileTheSceneKeepsItsName) {
  TempFolder folder;
  const std::wstring file = folder.file(L"Wood.png", "png");
  addSearchPath(folder.path);
  struct Remove {
    std::wstring path;
    // The search path is set through free functions and not through the manager, so it would stay
    // for later tests. The destructor also runs when a failed ASSERT leaves the test early.
    ~Remove() { removeSearchPath(path); }
  } remove{folder.path};

  auto buffer = std::make_shared<BitmapBuffer>();
  // The file lies directly in the search folder and there is no "textures" folder in it, so it has
  // to be found by its bare name, and with backslashes in the stored path.
  buffer->filePath = L"textures\\Wood.png";
  Plugin *plugin = manager.exportBitmapBuffer(buffer);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(valueOf(plugin, "file"), wideToUtf8(file));
  EXPECT_EQ(buffer->filePath, L"textures\\Wood.png") << "the scene keeps its portable name";

  // The same object again, and another object of the same name, share it.
  EXPECT_EQ(manager.exportBitmapBuffer(buffer), plugin);
  auto other = std::make_shared<BitmapBuffer>();
  // A different object whose name differs in case must still reach the buffer of the first.
  other->filePath = L"textures\\wood.PNG";
  EXPECT_EQ(manager.exportBitmapBuffer(other), plugin);
  EXPECT_EQ(pluginsOf(manager, "BitmapBuffer").size(), 1u);

  // The asset pack takes the resolved file.
  PackFile pack;
  manager.collectBitmapFiles(pack);
  // Two scene objects name this file, but they share one buffer and the file is packed once.
  EXPECT_EQ(pack.getFileCount(), 1u);
}

TEST_F(TextureTest, BitmapTextureOfAFile) {
  LmUtils::Transform t;
  // The rest of the transform stays the identity, so it prints as nine matrix numbers followed by
  // the offset 1,2,3.
  t.offs = LmUtils::Vector(1, 2, 3);
  Plugin *plugin = manager.exportBitmapTexture(L"/nowhere/brick.png", 2, t, false);
  ASSERT_NE(plugin, nullptr);
  const auto buffers = pluginsOf(manager, "BitmapBuffer");
  const auto channels = pluginsOf(manager, "UVWGenChannel");
  ASSERT_EQ(buffers.size(), 1u);
  ASSERT_EQ(channels.size(), 1u);
  // This path sends the bitmap before the generator, the reverse of the order for a BitmapTexture
  // from the scene.
  EXPECT_EQ(paramsOf(plugin), (Lines{"bitmap plugin " + ref(buffers[0]) + ":0",
                                     "uvwgen plugin " + ref(channels[0]) + ":0", "tile int 0"}));
  // The transform goes out as tex_transform and the generator gets two parameters, unlike a
  // GenChannelUVW, whose export sends five.
  EXPECT_EQ(paramsOf(channels[0]),
            (Lines{"tex_transform transform 1,0,0,0,1,0,0,0,1,1,2,3", "uvw_channel int 2"}));

  // A second texture of the file finds its buffer; one the libraries cannot
  // make goes without plug-in.
  Plugin *second = manager.exportBitmapTexture(L"/NOWHERE/Brick.png", 1, t, true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(valueOf(second, "bitmap"), ref(buffers[0]) + ":0");
  EXPECT_EQ(valueOf(second, "tile"), "1");
  control->refuseType("BitmapBuffer");
  // The file must be one not exported before. For brick.png the lookup would find the existing
  // buffer and the refusal would not be met.
  Plugin *third = manager.exportBitmapTexture(L"/nowhere/other.png", 1, t, true);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(valueOf(third, "bitmap"), "@null:0");
  control->clearRefusals();
  control->refuseType("UVWGenChannel");
  // A refused buffer is tolerated but a refused generator is not: the whole texture comes back
  // null.
  EXPECT_EQ(manager.exportBitmapTexture(L"/nowhere/brick.png", 1, t, true), nullptr);
}

// ---------------------------------------------------------------------------
// UVW generators

TEST_F(TextureTest, GeneratorsSendTheirTransforms) {
  LmUtils::Transform t;
  t.offs = LmUtils::Vector(1, 2, 3);
  auto world = std::make_shared<GenPlanarWorldUVW>();
  world->transform = t;
  auto object = std::make_shared<GenObjectUVW>();
  object->transform = t;
  auto channel = std::make_shared<GenChannelUVW>();
  // Only uvwTransform is moved, so a mix-up with tex_transform, which must stay the identity,
  // would show. The values 1, 2 and 3 below serve the same end for the wraps and the channel.
  channel->uvwTransform = t;
  channel->wrapU = 1;
  channel->wrapV = 2;
  channel->mapChannel = 3;
  struct Case {
    std::shared_ptr<BaseUVW> generator;
    const char *type;
    Lines params;
  } cases[] = {
      {world, "UVWGenPlanarWorld", {"uvw_transform transform 1,0,0,0,1,0,0,0,1,1,2,3"}},
      {object, "UVWGenObject", {"uvw_transform transform 1,0,0,0,1,0,0,0,1,1,2,3"}},
      {channel,
       "UVWGenChannel",
       {"uvw_transform transform 1,0,0,0,1,0,0,0,1,1,2,3", "tex_transform transform 1,0,0,0,1,0,0,0,1,0,0,0",
        "wrap_u int 1", "wrap_v int 2", "uvw_channel int 3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Plugin *plugin = manager.exportUVWGen(c.generator);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(recorderOf(plugin)->getTypeName(), std::string(c.type));
    EXPECT_EQ(paramsOf(plugin), c.params);
  }

  // No generator, and the kind without renderer type, make nothing.
  const int live = control->liveInstances();
  EXPECT_EQ(manager.exportUVWGen(nullptr), nullptr);
  EXPECT_EQ(manager.exportUVWGen(std::make_shared<KindTwoUVW>()), nullptr);
  EXPECT_EQ(control->liveInstances(), live);
  // wrap_v comes fourth, so the export has to give up even after three parameters were accepted.
  control->refuseParameter("wrap_v");
  EXPECT_EQ(manager.exportUVWGen(channel), nullptr);
}

TEST_F(TextureTest, EnvironmentGeneratorSplitsItsComponents) {
  auto environment = std::make_shared<GenEnvironmentUVW>();
  // A reference into the generator: the changes to c further down alter what the next export
  // sends.
  TransformComponents &c = environment->components;
  // A quarter turn about the third axis gives the triples (0,1,0), (-1,0,0), (0,0,1). Its cosine
  // is not exactly zero in floating point, hence the comparison with a tolerance.
  c.rotation[2] = 90.0f;
  c.scale[0] = 2.0f;
  c.scale[1] = 3.0f;
  c.scale[2] = 4.0f;
  c.offset[0] = 5.0f;
  c.offset[1] = 6.0f;
  c.offset[2] = 7.0f;
  environment->mappingType = GenEnvironmentUVW::Spherical;
  Plugin *plugin = manager.exportUVWGen(environment);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(namesOf(plugin), (Lines{"uvw_matrix", "uvw_transform", "mapping_type"}));
  // The matrix is the rotation alone; the transform the scales and offsets.
  expectNumbers(valueOf(plugin, "uvw_matrix"), {0, 1, 0, -1, 0, 0, 0, 0, 1});
  // The scales 2, 3, 4 stand on the diagonal and the offsets 5, 6, 7 follow. The rotation must not
  // appear here, or it would be applied twice.
  expectNumbers(valueOf(plugin, "uvw_transform"), {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7});
  EXPECT_EQ(valueOf(plugin, "mapping_type"), "spherical");

  // The mirror flags belong to the matrix.
  c.rotation[2] = 0.0f;
  // The rotation is cleared first so the matrix shows the mirror alone: its first entry turns to
  // -1 while the scale in the transform stays +2.
  c.mirror[0] = 1;
  plugin = manager.exportUVWGen(environment);
  ASSERT_NE(plugin, nullptr);
  expectNumbers(valueOf(plugin, "uvw_matrix"), {-1, 0, 0, 0, 1, 0, 0, 0, 1});
  expectNumbers(valueOf(plugin, "uvw_transform"), {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7});

  const char *const names[] = {"angular", "cubic", "spherical", "mirror_ball"};
  for (int mapping = 0; mapping < 4; ++mapping) {
    environment->mappingType = mapping;
    EXPECT_EQ(valueOf(manager.exportUVWGen(environment), "mapping_type"), names[mapping]);
  }
  // An index without a name makes nothing.
  const int live = control->liveInstances();
  // The values just outside the range 0 to 3. The unchanged instance count below shows that no
  // plug-in is left behind.
  for (int mapping : {-1, 4}) {
    environment->mappingType = mapping;
    EXPECT_EQ(manager.exportUVWGen(environment), nullptr);
  }
  EXPECT_EQ(control->liveInstances(), live);
}

// ---------------------------------------------------------------------------
// Skies

TEST_F(TextureTest, OneSkyAndOneSunPerSkyId) {
  auto sun = std::make_shared<SunLight>();
  sun->name = L"Sun";
  sun->turbidity = 9.0f;
  auto first = std::make_shared<SkyTexture>();
  first->id = L"{ab-12}";
  first->sun = sun;
  auto second = std::make_shared<SkyTexture>();
  // The same id in capitals, held by another object. Both must count as one sky.
  second->id = L"{AB-12}";
  second->sun = sun;
  Plugin *sky = manager.exportTexture(first);
  ASSERT_NE(sky, nullptr);
  // The second sky goes in colour form after the first went in plug-in form, so sharing must work
  // across the forms as well as across objects.
  LmUtils::LumoPluginParameter *holder = manager.exportTextureParam(second, "environment");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(pluginOf(holder), sky);
  EXPECT_EQ(manager.exportTexture(second), sky);
  const auto suns = pluginsOf(manager, "SunLight");
  ASSERT_EQ(suns.size(), 1u);
  ASSERT_EQ(pluginsOf(manager, "TexSky").size(), 1u);
  EXPECT_EQ(paramsOf(sky), (Lines{"sun plugin " + ref(suns[0]) + ":0"}));
  EXPECT_EQ(valueOf(suns[0], "turbidity"), "9");
  // Suns are recorded under their scene name, and a sun linked by two skies appears once.
  EXPECT_EQ(manager.sunLights.count(L"Sun"), 1u);

  // A sky without a sun makes nothing.
  auto sunless = std::make_shared<SkyTexture>();
  sunless->sun.reset();
  EXPECT_EQ(manager.exportTexture(sunless), nullptr);
  // Unlike an empty texture, which still gets a holder, a sky without a sun gives a null holder in
  // colour form.
  EXPECT_EQ(manager.exportTextureParam(sunless, "environment"), nullptr);
}

TEST_F(TextureTest, SkyWithItsOwnSunTakesItsTwelveValues) {
  auto linked = std::make_shared<SunLight>();
  linked->name = L"Linked";
  // Differs from the sky's 5.5 below, so the sent value shows whose setting won. The up vector is
  // not among the twelve values and must come from this sun.
  linked->turbidity = 9.0f;
  linked->up_vector = LmUtils::Vector(0, 1, 0);
  auto sky = std::make_shared<SkyTexture>();
  sky->sun = linked;
  sky->overrideSun = true;
  sky->shadowBias = 0.5f;
  sky->turbidity = 5.5f;
  sky->waterVapour = 1.5f;
  sky->intensityMultiplier = 2.0f;
  sky->sizeMultiplier = 3.0f;
  sky->photonRadius = 10.0f;
  sky->photonEmitDistance = 20.0f;
  sky->ozone = 0.75f;
  // The three subdivision counts differ so that a swap shows: they are sent in the order shadow,
  // photon, caustic, that is 13, 11, 12.
  sky->photonSubdivs = 11;
  sky->causticSubdivs = 12;
  sky->shadowSubdivs = 13;
  sky->shadows = false;
  ASSERT_NE(manager.exportTexture(sky), nullptr);
  const auto suns = pluginsOf(manager, "SunLight");
  ASSERT_EQ(suns.size(), 1u);
  EXPECT_EQ(paramsOf(suns[0]).at(1), "up_vector vector 0,1,0") << "the linked sun's other settings";
  const Lines expected = {"shadowBias float 0.5",          "turbidity float 5.5",        "ozone float 0.75",
                          "water_vapour float 1.5",        "intensity_multiplier float 2", "size_multiplier float 3",
                          "photon_radius float 10",        "photon_emit_distance float 20", "shadow_subdivs int 13",
                          "photonSubdivs int 11",          "causticSubdivs int 12",      "shadows int 0"};
  const Lines sent = paramsOf(suns[0]);
  // Skips the first two records, the second of which is up_vector, and takes the twelve at indices
  // 2 to 13. A parameter sent ahead of them would shift this range.
  EXPECT_EQ(Lines(sent.begin() + 2, sent.begin() + 14), expected);
  EXPECT_EQ(linked->turbidity, 9.0f) << "the linked sun is not changed";
  ASSERT_EQ(manager.sunLights.size(), 1u);
  // The values are written to a separate sun, since other skies may link the same light. It is
  // still recorded under the linked sun's name.
  EXPECT_NE(manager.sunLights.begin()->second, linked) << "a sun of the sky's own";
  EXPECT_EQ(manager.sunLights.begin()->first, L"Linked");

  // Without a linked sun the defaults stand under the twelve values.
  auto alone = std::make_shared<SkyTexture>();
  alone->sun.reset();
  // This flag is what lets a sky without a sun export at all; without it the same sky gives null,
  // as in OneSkyAndOneSunPerSkyId.
  alone->overrideSun = true;
  alone->turbidity = 6.5f;
  // Removes the first sky and its sun, so that the count and index 0 below refer to the new sun.
  manager.clear();
  ASSERT_NE(manager.exportTexture(alone), nullptr);
  ASSERT_EQ(pluginsOf(manager, "SunLight").size(), 1u);
  EXPECT_EQ(valueOf(pluginsOf(manager, "SunLight")[0], "turbidity"), "6.5");
  EXPECT_EQ(valueOf(pluginsOf(manager, "SunLight")[0], "up_vector"), "0,0,1");
}

// ---------------------------------------------------------------------------
// Wrappers and the fixed Fresnel texture

TEST_F(TextureTest, ColourWrappers) {
  Plugin *texture = manager.exportTexture(colorTexture(1, 1, 1));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(manager.exportColorIntensity(nullptr, "ior"), nullptr);
  std::string name = "ior_tex";
  LmUtils::LumoPluginParameter *intensity = manager.exportColorIntensity(texture, name.c_str());
  name.assign("gone");
  ASSERT_NE(intensity, nullptr);
  EXPECT_STREQ(intensity->getName(), "ior_tex");
  int output = 0;
  Plugin *op = pluginOf(intensity, &output);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(output, 13);
  EXPECT_EQ(paramsOf(op), (Lines{"color_a plugin " + ref(texture) + ":0"}));

  // The exponent comes before the multiplier in the call: 2.5 is sent as mult_b and 0.5 as mult_a,
  // though mult_a goes first.
  LmUtils::LumoPluginParameter *power = manager.exportColorPower("glossy", texture, 2.5f, 0.5f);
  ASSERT_NE(power, nullptr);
  EXPECT_STREQ(power->getName(), "glossy");
  op = pluginOf(power, &output);
  EXPECT_EQ(output, 14);
  EXPECT_EQ(paramsOf(op), (Lines{"mult_a float 0.5", "mult_b float 2.5", "color_a plugin " + ref(texture) + ":0"}));

  // color_a is the sole parameter of the intensity wrapper and the last of the power wrapper, so
  // this covers a failure at the start and one after two accepted values.
  control->refuseParameter("color_a");
  EXPECT_EQ(manager.exportColorIntensity(texture, "ior"), nullptr);
  EXPECT_EQ(manager.exportColorPower("glossy", texture, 2.5f, 0.5f), nullptr);
  control->clearRefusals();
  control->refuseType("TexAColorOp");
  EXPECT_EQ(manager.exportColorIntensity(texture, "ior"), nullptr);
}

TEST_F(TextureTest, FresnelDefault) {
  Plugin *out = manager.exportTexture(colorTexture(1, 1, 1));  // anything but null
  ASSERT_TRUE(manager.exportFresnelDefault(out, 1.6f, LmUtils::AColor(0.5f, 0.5f, 0.5f, 1.0f)));
  ASSERT_NE(out, nullptr);
  // Just these two parameters are sent; the remaining ones of TexFresnel stay at the library's own
  // defaults.
  EXPECT_EQ(paramsOf(out), (Lines{"fresnel_ior float 1.6", "black_color acolor 0.5,0.5,0.5,1"}));
  control->refuseParameter("black_color");
  EXPECT_FALSE(manager.exportFresnelDefault(out, 1.6f, LmUtils::AColor(0, 0, 0, 1)));
  // The argument still held the plug-in of the successful call. A failure must set it to null so
  // the caller cannot go on using the old one.
  EXPECT_EQ(out, nullptr);
  control->clearRefusals();
  control->refuseType("TexFresnel");
  out = nullptr;
  EXPECT_FALSE(manager.exportFresnelDefault(out, 1.6f, LmUtils::AColor(0, 0, 0, 1)));
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// The built texture libraries

TEST(TextureContract, SentNamesAreRowsOfTheBuiltTypes) {
  // Works in two steps: export each kind into the recorder to gather the parameter names sent per
  // type, then look those names up in the real libraries. It catches a name that the recorder
  // accepts but the actual type does not have.
  AllOptions options;
  options.correctLdr = 1;
  LumoPlugman recorded(&options);
  ASSERT_TRUE(recorded.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  for (const auto &texture : everyKind(L"/nowhere/map.png")) {
    ASSERT_NE(recorded.exportTexture(texture), nullptr);
    ASSERT_NE(recorded.exportTextureParam(texture, "color"), nullptr);
  }
  auto fresnel = std::make_shared<FresnelTexture>();
  // Makes the exporter send fresnel_ior_tex, which the Fresnel texture from everyKind leaves out.
  fresnel->fresnelIorTex = colorTexture(1, 1, 1);
  ASSERT_NE(recorded.exportTexture(fresnel), nullptr);
  auto environment = std::make_shared<GenEnvironmentUVW>();
  ASSERT_NE(recorded.exportUVWGen(environment), nullptr);
  ASSERT_NE(recorded.exportUVWGen(std::make_shared<GenPlanarWorldUVW>()), nullptr);
  ASSERT_NE(recorded.exportUVWGen(std::make_shared<GenObjectUVW>()), nullptr);
  ASSERT_NE(recorded.exportBitmapTexture(L"/nowhere/b.png", 1, LmUtils::Transform(), true), nullptr);
  Plugin *fixed = nullptr;
  ASSERT_TRUE(recorded.exportFresnelDefault(fixed, 1.5f, LmUtils::AColor(0, 0, 0, 1)));

  SentNames sent = sentNames(recorded);
  // The sky's sun belongs to the lights' contract.
  sent.erase("SunLight");
  // 13 + 4 + 1 + 1 = 19. The channel generator comes from the textures; the other three are
  // exported on their own above. A new type has to be exported here and added to this count.
  EXPECT_EQ(sent.size(), 19u) << "the thirteen texture types, four generators, the buffer and the colour operation";
  // The check asks for a minimum of one type, so the test still passes where no more than the
  // BitmapBuffer can be compared.
  const int checked = checkRowsOfBuiltTypes(sent);
  EXPECT_GE(checked, 1) << "the core's BitmapBuffer at least";
}

}  // namespace
