// The BRDF layer export of the plug-in manager: layer names, the parameters
// of each layer kind, the options' switches for maps, glossy effects and
// colour gamma, and the failures, read back through the recording library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/brdf.h"
#include "core/plugman.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;

namespace {

// A layer of a kind the export does not know.
class OddLayer : public Base_BRDF {
 public:
  bool Serialize(QuickArchive &) const override { return true; }
  bool Deserialize(QuickArchive &) override { return true; }
  // The tests below create layers of the kinds 1, 2, 4, 8, 16 and 32; 3 is none of them.
  int getKind() const override { return 3; }
  void resetDefaults() override {}
  std::shared_ptr<Base_BRDF> clone() const override { return std::make_shared<OddLayer>(*this); }
  bool isEqual(const std::shared_ptr<Base_BRDF> &) const override { return false; }
};

// Every texture slot of a new layer of the kind filled.
std::shared_ptr<Base_BRDF> texturedLayer(int kind) { return withAllTextures(createBRDF(kind)); }

// The texture parameters (those ending in "_tex") among the names.
Lines textureNames(const Lines &names) {
  // Names such as "color_tex_mult" are not counted, since only the ending is compared. A test can
  // therefore look at textures and multipliers separately.
  Lines found;
  for (const std::string &name : names)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "_tex") == 0) found.push_back(name);
  return found;
}

bool contains(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The manager of this fixture can be told through its failing set which textures must not export;
// the recording library keeps the parameters each plug-in received, in the order they were set.
class BRDFTest : public RecorderFixture<TexturePlugman> {
 protected:
  // Drops the generated layer name. Repeated exports under the same material do not collide,
  // because each one takes a new number.
  Plugin *exportLayer(const std::shared_ptr<Base_BRDF> &layer, const std::wstring &material = L"Mat") {
    std::wstring name;
    return manager.exportBRDFLayers(material, name, layer);
  }
};

// ---------------------------------------------------------------------------
// Layer names

// The body of NumbersRunPerKindForTheProcess in a process of its own, where
// no layer has been exported yet; answers the number of failed checks.
int layerNamesOfAFreshProcess() {
  int failed = 0;
  // Reports to stderr and counts, because the parent process sees only the exit code of this one.
  // A failed check does not stop the run, so one run shows all failures.
  const auto check = [&failed](bool ok, const char *what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failed;
    }
  };
  AllOptions options;
  LumoPlugman manager(&options);
  check(manager.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)), "recorder loaded");
  std::wstring name;
  Plugin *wood = manager.exportBRDFLayers(L"Wood", name, createBRDF(BRDFKind::Diffuse));
  check(wood && name == L"Wood_diffuse_layer1", "Wood_diffuse_layer1");
  // The name is looked up in capitals, so this also checks that the table ignores case.
  check(manager.findBRDFPlugin(L"WOOD_DIFFUSE_LAYER1") == wood, "recorded in the BRDF table");
  manager.exportBRDFLayers(L"Stone", name, createBRDF(BRDFKind::Diffuse));
  // The number belongs to the kind and not to the material, so the first Stone layer is already
  // diffuse layer 2.
  check(name == L"Stone_diffuse_layer2", "Stone_diffuse_layer2");
  manager.exportBRDFLayers(L"Wood", name, createBRDF(BRDFKind::Glass));
  check(name == L"Wood_glass_layer1", "each kind counts on its own");

  // Clearing the manager does not restart the numbers.
  manager.clear();
  manager.exportBRDFLayers(L"Wood", name, createBRDF(BRDFKind::Diffuse));
  check(name == L"Wood_diffuse_layer3", "Wood_diffuse_layer3 after clear");

  // Unknown kinds and missing layers leave the name and the numbers alone.
  name = L"kept";
  check(!manager.exportBRDFLayers(L"Wood", name, std::make_shared<OddLayer>()) && name == L"kept", "kind 3");
  check(!manager.exportBRDFLayers(L"Wood", name, nullptr) && name == L"kept", "no layer");
  // The last diffuse number was 3. Getting 4 here shows that neither of the two refused calls used
  // one up.
  manager.exportBRDFLayers(L"Wood", name, createBRDF(BRDFKind::Diffuse));
  check(name == L"Wood_diffuse_layer4", "Wood_diffuse_layer4");
  return failed;
}

TEST(BRDFLayerNames, NumbersRunPerKindForTheProcess) {
  // The "threadsafe" style runs the statement in a new process of this
  // program, so the numbers start from zero there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with the number of failed checks, so code 0 means that every check passed.
  EXPECT_EXIT(std::exit(layerNamesOfAFreshProcess()), ::testing::ExitedWithCode(0), "");
}

TEST(BRDFLayerNames, ThreadsNeverShareANumber) {
  // Previews export on threads of their own, each with its own manager. A
  // manager without libraries makes no plug-in, but the name is taken.
  constexpr int kThreads = 4, kEach = 250;
  // The outer vector has its full size before the threads start and each thread appends only to
  // its own inner list, so the test needs no lock.
  std::vector<std::vector<std::wstring>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&names, t] {
      AllOptions options;
      LumoPlugman manager(&options);
      for (int i = 0; i < kEach; ++i) {
        std::wstring name;
        manager.exportBRDFLayers(L"M", name, createBRDF(BRDFKind::Mirror));
        names[size_t(t)].push_back(name);
      }
    });
  // All threads must have finished before their lists are read below.
  for (auto &thread : threads) thread.join();
  std::set<unsigned long> numbers;
  for (const auto &list : names)
    for (const std::wstring &name : list) {
      ASSERT_EQ(name.rfind(L"M_mirror_layer", 0), 0u);
      // The prefix "M_mirror_layer" has 14 characters, so "M_mirror_layer37" gives 37.
      numbers.insert(std::stoul(name.substr(14)));
    }
  // A set drops duplicates, so 4 * 250 = 1000 entries mean that no number was given twice.
  ASSERT_EQ(numbers.size(), size_t(kThreads * kEach));
  // The first number is not assumed, since other tests in this process may have exported mirror
  // layers already. Unique numbers whose largest and smallest span exactly 1000 values leave no
  // gaps.
  EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, static_cast<unsigned long>(kThreads * kEach)) << "no number skipped";
}

// ---------------------------------------------------------------------------
// Parameters of each kind

TEST_F(BRDFTest, EachKindSendsItsParametersInOrder) {
  // The lists are compared as whole sequences, so moving a parameter in the export breaks the test
  // even when the same set is sent. The order differs by kind: Diffuse sends its colours before
  // the textures, Mirror after them.
  struct Case {
    int kind;
    const char *type;
    Lines names;
  } cases[] = {
      {BRDFKind::Diffuse,
       "BRDFDiffuse",
       {"color", "transparency", "color_tex", "color_tex_mult", "transparency_tex", "transparency_tex_mult"}},
      {BRDFKind::Blinn,
       "BRDFBlinn",
       {"anisotropy", "anisotropy_rotation", "anisotropy_uvwgen", "color_tex", "color_tex_mult",
        "hilightGlossiness_tex", "hilightGlossiness_tex_mult", "reflectionGlossiness_tex",
        "reflectionGlossiness_tex_mult", "transparency_tex", "transparency_tex_mult", "color", "transparency",
        "reflectionGlossiness", "hilightGlossiness", "subdivs", "back_side", "cutoff"}},
      {BRDFKind::Mirror,
       "BRDFMirror",
       {"color_tex", "color_tex_mult", "transparency_tex", "transparency_tex_mult", "color", "transparency", "cutoff",
        "back_side"}},
      {BRDFKind::Light,
       "BRDFLight",
       {"color_tex", "color_tex_mult", "color", "intensity", "doubleSided", "transparency_tex",
        "transparency_tex_mult", "transparency"}},
      {BRDFKind::Glass,
       "BRDFGlassGlossy",
       {"glossiness", "subdivs", "glossiness_tex", "glossiness_tex_mult", "color_tex", "color_tex_mult",
        "transparency_tex", "transparency_tex_mult", "ior_tex", "ior_tex_mult", "color", "transparency", "ior",
        "cutoff", "affect_shadows", "affect_alpha"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // With every slot filled, the optional texture parameters and their multipliers all appear.
    // For Glass the filled glossiness slot is also what selects the glossy type.
    Plugin *p = exportLayer(texturedLayer(c.kind));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(typeOf(p), c.type);
    EXPECT_EQ(namesOf(p), c.names);
  }

  // Phong sends the Blinn set; a translucent glass scatters instead.
  EXPECT_EQ(namesOf(exportLayer(texturedLayer(BRDFKind::Phong))), cases[1].names);
  auto sss = texturedLayer(BRDFKind::Glass);
  // The glossiness slot is still filled, so this also shows that translucency is decided before
  // glossiness.
  static_cast<Glass_BRDF &>(*sss).translucent = 1;
  Plugin *p = exportLayer(sss);
  EXPECT_EQ(typeOf(p), "BRDFSSS");
  EXPECT_EQ(namesOf(p), (Lines{"color", "translucency", "glossiness", "thickness", "scatter_coeff",
                               "scatter_direction", "subdivs", "translucency_tex", "translucency_tex_mult",
                               "color_tex", "color_tex_mult", "glossiness_tex", "glossiness_tex_mult"}));
}

TEST_F(BRDFTest, BlinnValuesAndTextureForms) {
  // Nearly every field gets a value of its own, and the four multipliers are 2, 3, 4 and 5, so two
  // parameters sent under each other's names would be noticed.
  auto layer = std::static_pointer_cast<Blinn_BRDF>(texturedLayer(BRDFKind::Blinn));
  layer->color = LmUtils::Color(0.25f, 0.5f, 1.0f);
  layer->transparency = LmUtils::Color(0.1f, 0.2f, 0.3f);
  layer->hilightGlossiness = 0.6f;
  layer->reflectionGlossiness = 0.7f;
  layer->cutoff = 0.02f;
  layer->colorTexMult = 2.0f;
  layer->hilightGlossinessTexMult = 3.0f;
  layer->reflectionGlossinessTexMult = 4.0f;
  layer->transparencyTexMult = 5.0f;
  layer->anisotropy = 0.3f;
  layer->anisotropyRotation = 45.0f;
  layer->subdivs = 12;
  layer->backSide = 1;
  Plugin *p = exportLayer(layer);
  ASSERT_NE(p, nullptr);

  // Instance order: the BRDF, its channel generator, then the textures as
  // their slots come (the intensity form adds an operator over the texture).
  const auto channels = pluginsOf(manager, "UVWGenChannel");
  const auto textures = pluginsOf(manager, "TexAColor");
  // Four textures but only two operators: the two glossiness slots take the intensity form.
  // Textures 0 to 3 belong to colour, highlight, reflection and transparency, so operator 0 wraps
  // texture 1 and operator 1 wraps texture 2.
  const auto ops = pluginsOf(manager, "TexAColorOp");
  ASSERT_EQ(channels.size(), 1u);
  ASSERT_EQ(textures.size(), 4u);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(paramsOf(channels[0]), Lines{"uvw_channel int 1"});
  // The operator refers to the texture, and the layer refers to the operator, so a glossiness
  // texture never appears directly among the layer's own parameters.
  EXPECT_EQ(paramsOf(ops[0]), Lines{"color_a plugin " + ref(textures[1]) + ":0"});
  EXPECT_EQ(paramsOf(p),
            (Lines{"anisotropy float 0.3", "anisotropy_rotation float 45",
                   "anisotropy_uvwgen plugin " + ref(channels[0]) + ":0", "color_tex plugin " + ref(textures[0]) + ":0",
                   "color_tex_mult float 2", "hilightGlossiness_tex plugin " + ref(ops[0]) + ":7",
                   "hilightGlossiness_tex_mult float 3", "reflectionGlossiness_tex plugin " + ref(ops[1]) + ":7",
                   "reflectionGlossiness_tex_mult float 4", "transparency_tex plugin " + ref(textures[3]) + ":0",
                   "transparency_tex_mult float 5", "color color 0.25,0.5,1", "transparency color 0.1,0.2,0.3",
                   "reflectionGlossiness float 0.7", "hilightGlossiness float 0.6", "subdivs int 12",
                   "back_side int 1", "cutoff float 0.02"}));
}

TEST_F(BRDFTest, EmptySlotsSendNeitherTextureNorMultiplier) {
  auto blinn = std::make_shared<Blinn_BRDF>();
  // Cleared so that the slot is empty whatever a new Blinn layer holds.
  blinn->transparencyTex.reset();
  EXPECT_TRUE(textureNames(namesOf(exportLayer(blinn))).empty());
  EXPECT_EQ(namesOf(exportLayer(createBRDF(BRDFKind::Glass))),
            (Lines{"color", "transparency", "ior", "cutoff", "affect_shadows", "affect_alpha"}))
      << "clear glass without textures";
  // The empty slots must not leave unused texture plug-ins behind either.
  EXPECT_TRUE(pluginsOf(manager, "TexAColor").empty());
}

// ---------------------------------------------------------------------------
// The options' switches

TEST_F(BRDFTest, MapsOffEmptiesTheTexturesOfTheTable) {
  // The kept column names what survives with maps switched off. Glass, Blinn and Phong go on
  // sending their transparency texture, while Diffuse, Mirror and Light lose theirs too.
  struct Case {
    int kind;
    Lines kept;
  } cases[] = {{BRDFKind::Glass, {"transparency_tex"}},
               {BRDFKind::Diffuse, {}},
               {BRDFKind::Blinn, {"transparency_tex"}},
               {BRDFKind::Phong, {"transparency_tex"}},
               {BRDFKind::Mirror, {}},
               {BRDFKind::Light, {}}};
  options.params.options.mtl_doMaps = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    auto layer = texturedLayer(c.kind);
    const Lines names = namesOf(exportLayer(layer));
    EXPECT_EQ(textureNames(names), c.kept);
    // A texture that is kept must also keep its multiplier.
    for (const std::string &name : c.kept) EXPECT_TRUE(contains(names, name + "_mult"));
    // Only the export's copy lost its textures.
    EXPECT_EQ(textureNames(namesOf(exportLayer(layer, L"Again"))), c.kept);
    options.params.options.mtl_doMaps = 1;
    // The same layer object sends its textures again once the switch is back on. That would be
    // impossible if the earlier exports had emptied the slots of the scene layer itself.
    EXPECT_GT(textureNames(namesOf(exportLayer(layer))).size(), c.kept.size()) << "maps on";
    // The switch goes off again for the next row of the table.
    options.params.options.mtl_doMaps = 0;
  }
}

TEST_F(BRDFTest, GlossyOffMakesSharpLayers) {
  auto glass = std::static_pointer_cast<Glass_BRDF>(createBRDF(BRDFKind::Glass));
  // Both a glossiness below 1 and a texture call for the glossy type, so the plain type below can
  // only come from the switch.
  glass->glossiness = 0.5f;
  glass->glossinessTex = slotTexture();
  auto blinn = std::static_pointer_cast<Blinn_BRDF>(texturedLayer(BRDFKind::Blinn));
  blinn->hilightGlossiness = blinn->reflectionGlossiness = 0.4f;

  options.params.options.mtl_glossy = 0;
  Plugin *sharp = exportLayer(glass);
  EXPECT_EQ(typeOf(sharp), "BRDFGlass");
  for (const char *name : {"glossiness", "subdivs", "glossiness_tex", "glossiness_tex_mult"})
    EXPECT_FALSE(contains(namesOf(sharp), name)) << name;
  // Blinn has no plain variant here: its two glossiness parameters are still sent, but as 1
  // instead of 0.4.
  const Lines flat = paramsOf(exportLayer(blinn));
  EXPECT_TRUE(contains(flat, "hilightGlossiness float 1"));
  EXPECT_TRUE(contains(flat, "reflectionGlossiness float 1"));
  // The two glossiness textures are dropped along with the values, while the colour and
  // transparency textures stay.
  EXPECT_EQ(textureNames(namesOf(exportLayer(blinn))), (Lines{"color_tex", "transparency_tex"}));
  EXPECT_EQ(glass->glossiness, 0.5f) << "the scene layer is untouched";

  // Exporting the same layer again brings back the glossy type and the value 0.5, so the switch is
  // read at each export.
  options.params.options.mtl_glossy = 1;
  Plugin *glossy = exportLayer(glass);
  EXPECT_EQ(typeOf(glossy), "BRDFGlassGlossy");
  EXPECT_TRUE(contains(paramsOf(glossy), "glossiness float 0.5"));
}

TEST_F(BRDFTest, GlassTypeFollowsGlossinessTextureAndTranslucency) {
  // Glossiness counts as sharp within a small tolerance: 0.9999 is 0.0001 below 1 and still
  // glossy, while 0.9999995 is about 0.0000005 below and already sharp, as is anything above 1
  // such as 1.5. NaN compares false with every number, yet has to end up glossy. A texture makes
  // the layer glossy even at 1, and translucency overrides both.
  struct Case {
    float glossiness;
    bool texture;
    int translucent;
    const char *type;
  } cases[] = {{1.0f, false, 0, "BRDFGlass"},
               {0.9999f, false, 0, "BRDFGlassGlossy"},
               {0.9999995f, false, 0, "BRDFGlass"},
               {1.5f, false, 0, "BRDFGlass"},
               {std::numeric_limits<float>::quiet_NaN(), false, 0, "BRDFGlassGlossy"},
               {1.0f, true, 0, "BRDFGlassGlossy"},
               {1.0f, false, 1, "BRDFSSS"},
               {0.5f, true, 1, "BRDFSSS"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + std::to_string(c.glossiness));
    auto glass = std::make_shared<Glass_BRDF>();
    glass->glossiness = c.glossiness;
    glass->translucent = c.translucent;
    if (c.texture) glass->glossinessTex = slotTexture();
    EXPECT_EQ(typeOf(exportLayer(glass)), c.type);
  }
}

TEST_F(BRDFTest, GammaConvertsTheColoursItShould) {
  // With the correction on and an input gamma of 2.2, a converted 0.5 becomes 0.5 to the power
  // 2.2, or 0.217638. A value that stays at 0.5 was passed through.
  options.correctRgb = 1;
  options.inputGamma = 2.2f;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->color = diffuse->transparency = LmUtils::Color(0.5f, 0.5f, 0.5f);
  // Colour and transparency hold the same input, which makes the difference visible: only the
  // colour is converted.
  EXPECT_EQ(paramsOf(exportLayer(diffuse)),
            (Lines{"color color 0.217638,0.217638,0.217638", "transparency color 0.5,0.5,0.5"}));

  auto glass = std::make_shared<Glass_BRDF>();
  glass->color = LmUtils::Color(0.5f, 0.5f, 0.5f);
  // Glass sends its colour unconverted, both as clear glass and, below, as a scattering one.
  EXPECT_TRUE(contains(paramsOf(exportLayer(glass)), "color color 0.5,0.5,0.5"));
  glass->translucent = 1;
  EXPECT_TRUE(contains(paramsOf(exportLayer(glass)), "color color 0.5,0.5,0.5"));

  auto light = std::make_shared<Light_BRDF>();
  light->color = light->transparency = LmUtils::Color(0.5f, 0.5f, 0.5f);
  const Lines lightParams = paramsOf(exportLayer(light));
  // The light layer sends colours with an alpha of 1, which the conversion does not touch.
  EXPECT_TRUE(contains(lightParams, "color acolor 0.217638,0.217638,0.217638,1"));
  EXPECT_TRUE(contains(lightParams, "transparency acolor 0.5,0.5,0.5,1"));

  auto mirror = std::make_shared<Mirror_BRDF>();
  mirror->color = LmUtils::Color(0.5f, 0.5f, 0.5f);
  EXPECT_TRUE(contains(paramsOf(exportLayer(mirror)), "color color 0.217638,0.217638,0.217638"));

  options.correctRgb = 0;
  // The diffuse layer was exported with correction earlier. Sending 0.5 now shows that the
  // converted colour was not written back into it.
  EXPECT_TRUE(contains(paramsOf(exportLayer(diffuse)), "color color 0.5,0.5,0.5"));
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(BRDFTest, RefusalsAndMissingTypesFailTheLayer) {
  // A refused set ends the export: nothing after it is set, and the
  // plug-in stays created but unnamed.
  control->refuseParameter("transparency");
  std::wstring name;
  EXPECT_EQ(manager.exportBRDFLayers(L"Mat", name, std::make_shared<Diffuse_BRDF>()), nullptr);
  const auto made = pluginsOf(manager, "BRDFDiffuse");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(namesOf(made[0]), Lines{"color"});
  // The name is handed back even when the export fails, so callers must judge success by the
  // returned plug-in and not by the name.
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(manager.findBRDFPlugin(name), nullptr);
  // Refusals stay in force until they are cleared; without this the next case would also fail on
  // the transparency.
  control->clearRefusals();

  // The anisotropy generator must be made and take its channel.
  control->refuseType("UVWGenChannel");
  EXPECT_EQ(exportLayer(std::make_shared<Blinn_BRDF>()), nullptr);
  control->clearRefusals();
  control->refuseParameter("uvw_channel");
  EXPECT_EQ(exportLayer(std::make_shared<Phong_BRDF>()), nullptr);
  // The Phong plug-in is made before its generator, so it exists here, but it has received no
  // parameter when the generator fails. Phong's leniency further down covers the anisotropy
  // parameters only, not the generator itself.
  EXPECT_TRUE(paramsOf(pluginsOf(manager, "BRDFPhong").at(0)).empty());
  control->clearRefusals();

  // The isotropic Phong plug-in may refuse the anisotropy; Blinn may not.
  for (const char *name : {"anisotropy", "anisotropy_rotation", "anisotropy_uvwgen"}) {
    SCOPED_TRACE(name);
    control->refuseParameter(name);
    EXPECT_EQ(exportLayer(std::make_shared<Blinn_BRDF>()), nullptr);
    Plugin *phong = exportLayer(std::make_shared<Phong_BRDF>());
    ASSERT_NE(phong, nullptr);
    // "cutoff" is the last parameter of the set, so finding it shows that the export carried on to
    // its end after the refusal.
    EXPECT_TRUE(contains(namesOf(phong), "cutoff"));
    control->clearRefusals();
  }

  for (const char *type : {"BRDFDiffuse", "BRDFBlinn", "BRDFPhong", "BRDFMirror", "BRDFLight", "BRDFGlass"})
    control->refuseType(type);
  // No kind falls back to another plug-in type when its own cannot be made. A new glass layer is
  // sharp, so refusing the plain glass type is enough for it.
  for (int kind : {1, 2, 4, 8, 16, 32}) EXPECT_EQ(exportLayer(createBRDF(kind)), nullptr) << kind;
}

TEST_F(BRDFTest, ATextureThatCannotBeExportedFailsTheLayer) {
  for (int kind : {1, 2, 4, 8, 16, 32}) {
    SCOPED_TRACE(kind);
    auto layer = texturedLayer(kind);
    if (kind == BRDFKind::Glass) static_cast<Glass_BRDF &>(*layer).glossiness = 0.5f;
    // Every kind has a colour texture slot; fail the one it holds.
    std::shared_ptr<BaseTexture> colour;
    switch (kind) {
      case BRDFKind::Glass: colour = static_cast<Glass_BRDF &>(*layer).colorTex = slotTexture(); break;
      case BRDFKind::Diffuse: colour = static_cast<Diffuse_BRDF &>(*layer).colorTex = slotTexture(); break;
      case BRDFKind::Mirror: colour = static_cast<Mirror_BRDF &>(*layer).colorTex = slotTexture(); break;
      case BRDFKind::Light: colour = static_cast<Light_BRDF &>(*layer).colorTex = slotTexture(); break;
      // Blinn and Phong are the kinds left over, and both are reached through their common glossy
      // base.
      default: colour = static_cast<GlossyBRDF &>(*layer).colorTex = slotTexture(); break;
    }
    manager.failing = {colour.get()};
    std::wstring name;
    EXPECT_EQ(manager.exportBRDFLayers(L"Mat", name, layer), nullptr);
    // The layer plug-in is not entered in the table, although a name has been generated for it.
    EXPECT_EQ(manager.findBRDFPlugin(name), nullptr);
  }
  // An intensity-form slot fails the same way.
  auto glossy = std::static_pointer_cast<Blinn_BRDF>(texturedLayer(BRDFKind::Blinn));
  manager.failing = {glossy->hilightGlossinessTex.get()};
  // With the colour slot empty, the highlight texture is the first one the export comes to, so the
  // failure arises in the intensity form.
  glossy->colorTex.reset();
  EXPECT_EQ(exportLayer(glossy), nullptr);
}

TEST_F(BRDFTest, ALayerNameIsRecordedOnce) {
  Diffuse_BRDF layer;
  // This call takes the finished name directly and adds no number, which is how two layers can ask
  // for the same name.
  Plugin *first = manager.exportDiffuseBRDF(L"Shared", layer);
  ASSERT_NE(first, nullptr);
  // The names differ only in case and so count as equal. The second export answers null and the
  // table keeps the first plug-in; the clash is found only after the second has been made, hence
  // the count of 2 below.
  EXPECT_EQ(manager.exportDiffuseBRDF(L"SHARED", layer), nullptr);
  EXPECT_EQ(manager.findBRDFPlugin(L"shared"), first);
  EXPECT_EQ(pluginsOf(manager, "BRDFDiffuse").size(), 2u) << "the second plug-in stays made";
}

}  // namespace
