// The material export of the plug-in manager: the dispatch by kind, the
// layered material over its BRDF layers and fog volumes, the materials over
// other materials, materials that reach themselves, and the contract with
// the built material libraries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/geometry.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/plugman.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;

namespace {

// Returns the concrete kind rather than the base, so a test can fill the fields of that kind
// before it hands the material to the manager. The kind must have a default constructor, as the
// name is set afterwards.
template <class Kind>
std::shared_ptr<Kind> make(const std::wstring &name) {
  auto material = std::make_shared<Kind>();
  material->name = name;
  return material;
}

// A layered material with a new layer of each kind given.
std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring &name, std::initializer_list<int> kinds = {2}) {
  auto material = make<MaterialLayeredBRDF>(name);
  // Layers keep the order of the list. The default kind 2 is the diffuse layer, which is why tests
  // that pass no kinds look for BRDFDiffuse plug-ins. An empty layer list has to be made with
  // make<MaterialLayeredBRDF> instead.
  for (int kind : kinds) material->layers.push_back(createBRDF(kind));
  return material;
}

// A material kind whose export always answers null.
std::shared_ptr<BaseMaterial> failing(const std::wstring &name) { return make<MaterialSingleBRDF>(name); }

// Compares whole entries, so a name that merely starts with the one asked for does not count as
// found.
bool contains(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// gtest builds a new fixture object for each test. The tests count plug-ins by type and index them
// from 0, so they rely on starting with an empty manager.
class MaterialExportTest : public RecorderFixture<TexturePlugman> {};

// Counts the self-reaching warnings written while it lives.
class WarningCount {
 public:
  // The capture of stderr belongs to the whole process and gtest allows one at a time. An object
  // of this class must therefore be finished or destroyed before the next one is made, which is
  // why some tests put it in a block of its own.
  WarningCount() {
    ::setenv("ORVANE_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
  }
  // A failed ASSERT returns from the test early. Finishing here ends the capture and removes the
  // variable even then, so that neither carries over into the next test.
  ~WarningCount() { finish(); }
  // May be called more than once: the first call ends the capture and keeps its text, later calls
  // and the destructor only count again in the kept text.
  int finish() {
    if (!done_) {
      // Reading the captured text also ends the capture. A second read without a capture running
      // would be an error, hence the done_ flag.
      log_ = ::testing::internal::GetCapturedStderr();
      ::unsetenv("ORVANE_DEBUG");
      done_ = true;
    }
    int count = 0;
    // Searching on from one character after the last hit finds the next occurrence and not the
    // same one again. The number returned is that of the phrase in the log, so a warning must hold
    // it exactly once to count as one.
    for (size_t at = log_.find("contains itself"); at != std::string::npos; at = log_.find("contains itself", at + 1))
      ++count;
    return count;
  }

 private:
  bool done_ = false;
  std::string log_;
};

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(MaterialExportTest, AMaterialNameIsExportedOnce) {
  auto glass = layered(L"Glass");
  Plugin *first = manager.exportMaterial(glass);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager.exportMaterial(glass), first);
  // This is a second object with a layer of its own. The manager goes by the name and answers the
  // first plug-in, and the counts below show that the new object's layer was not exported either.
  EXPECT_EQ(manager.exportMaterial(layered(L"GLASS")), first) << "names differ only in case";
  EXPECT_EQ(pluginsOf(manager, "MtlLayeredBRDF").size(), 1u);
  EXPECT_EQ(pluginsOf(manager, "BRDFDiffuse").size(), 1u);
  ASSERT_EQ(manager.materials.size(), 1u) << "listed once";
  // The table and the list both hold the object that came first, not the later one with the same
  // name in capitals. The lookup uses a lower-case key although the material was recorded as
  // "Glass".
  EXPECT_EQ(manager.materials[0], glass);
  EXPECT_EQ(manager.materialObjects.at(L"glass"), glass);
}

TEST_F(MaterialExportTest, KindsWithoutARendererMaterialAnswerNull) {
  auto single = make<MaterialSingleBRDF>(L"Single");
  // Both materials are given usable content, a diffuse layer and a layered material, so the null
  // answer comes from their kind and not from something being absent.
  single->brdf = createBRDF(BRDFKind::Diffuse);
  auto instance = make<MaterialInstance>(L"Instance");
  instance->instancedMaterial = layered(L"Instanced");
  for (const std::shared_ptr<BaseMaterial> &material :
       std::initializer_list<std::shared_ptr<BaseMaterial>>{single, instance, nullptr}) {
    EXPECT_EQ(manager.exportMaterial(material), nullptr);
  }
  // A refused kind leaves no trace: no plug-in, no list entry and no table entry. The layered
  // material inside the instance is not exported on its own account either.
  EXPECT_TRUE(typesOf(manager).empty());
  EXPECT_TRUE(manager.materials.empty());
  EXPECT_TRUE(manager.materialObjects.empty());
}

// ---------------------------------------------------------------------------
// Layered material

TEST_F(MaterialExportTest, LayeredListsItsLayersInOrder) {
  auto material = layered(L"Stack", {BRDFKind::Diffuse, BRDFKind::Mirror, BRDFKind::Light});
  material->doubleSided = 0;
  Plugin *p = manager.exportMaterial(material);
  ASSERT_NE(p, nullptr);
  Plugin *diffuse = pluginsOf(manager, "BRDFDiffuse").at(0);
  Plugin *mirror = pluginsOf(manager, "BRDFMirror").at(0);
  Plugin *light = pluginsOf(manager, "BRDFLight").at(0);
  // The recorded text gives the number of entries in angle brackets and then the entries in layer
  // order, each as a plug-in reference with output 0.
  EXPECT_EQ(paramsOf(p), (Lines{"brdfs list<3> " + ref(diffuse) + ":0;" + ref(mirror) + ":0;" + ref(light) + ":0",
                                "double_sided int 0"}));
  EXPECT_EQ(manager.findMaterialPlugin(L"stack"), p);

  // A layer that fails is left out of the list; the material still stands.
  control->refuseType("BRDFMirror");
  // The refused mirror comes first here, so the test also shows that the diffuse layer moves up
  // and no empty entry stays in front of it.
  Plugin *fewer = manager.exportMaterial(layered(L"Fewer", {BRDFKind::Mirror, BRDFKind::Diffuse}));
  ASSERT_NE(fewer, nullptr);
  // Index 1, because the diffuse plug-in at index 0 belongs to "Stack".
  EXPECT_EQ(paramsOf(fewer).at(0), "brdfs list<1> " + ref(pluginsOf(manager, "BRDFDiffuse").at(1)) + ":0");

  // Without layers there is no material.
  EXPECT_EQ(manager.exportMaterial(make<MaterialLayeredBRDF>(L"Empty")), nullptr);
  // "Stack" and "Fewer" account for the two; the material without layers made no plug-in at all.
  EXPECT_EQ(pluginsOf(manager, "MtlLayeredBRDF").size(), 2u);
}

TEST_F(MaterialExportTest, ReflectionAndRefractionSwitches) {
  // The two switches act differently. Without reflections the Blinn layer is dropped, so 1,0,1
  // gives two layers; without refractions the glass layer is replaced by a diffuse one, so 1,1,0
  // still gives three. The option at 0 does both at once, whatever the material says: Blinn goes,
  // glass becomes diffuse, and two diffuse layers remain.
  struct Case {
    int options, reflections, refractions;
    Lines types;  // the BRDF plug-ins made, in order
  } cases[] = {
      {1, 1, 1, {"BRDFDiffuse", "BRDFBlinn", "BRDFGlass"}},
      {0, 1, 1, {"BRDFDiffuse", "BRDFDiffuse"}},
      {1, 0, 1, {"BRDFDiffuse", "BRDFGlass"}},
      {1, 1, 0, {"BRDFDiffuse", "BRDFBlinn", "BRDFDiffuse"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.options) + std::to_string(c.reflections) + std::to_string(c.refractions));
    // Each case uses the name "Switched" again. Without clearing, the second export would answer
    // the plug-in of the first case and the new switches would never be tried.
    manager.clear();
    options.params.options.mtl_reflectionRefraction = c.options;
    auto material = layered(L"Switched", {BRDFKind::Diffuse, BRDFKind::Blinn, BRDFKind::Glass});
    static_cast<Diffuse_BRDF &>(*material->layers[0]).color = LmUtils::Color(0.2f, 0.2f, 0.2f);
    material->traceReflections = c.reflections;
    material->traceRefractions = c.refractions;
    material->volumeFog = 1;
    Plugin *p = manager.exportMaterial(material);
    ASSERT_NE(p, nullptr);
    Lines types;
    // The manager also holds the material itself and perhaps a fog and helper plug-ins. Keeping
    // the types that begin with "BRDF" leaves the layers, in the order they were made.
    for (const std::string &type : typesOf(manager))
      if (type.rfind("BRDF", 0) == 0) types.push_back(type);
    EXPECT_EQ(types, c.types);
    // rfind with position 0 tests for a prefix. The list length must match too, since a layer
    // plug-in could be made and still be missing from the material's list.
    EXPECT_EQ(paramsOf(p).at(0).rfind("brdfs list<" + std::to_string(c.types.size()) + ">", 0), 0u);
    // Glass is the last layer of the material, so the last expected type tells whether refraction
    // survived in this case.
    const bool glass = c.types.back() == "BRDFGlass";
    EXPECT_EQ(pluginsOf(manager, "VolumeFog").size(), glass ? 1u : 0u) << "fog only with refraction";
    if (!glass) {
      // The stand-in for the glass is the scene model's grey diffuse layer.
      EXPECT_EQ(paramsOf(pluginsOf(manager, "BRDFDiffuse").back()),
                (Lines{"color color 0.5,0.5,0.5", "transparency color 0,0,0"}));
    }
    // In two of the cases the export makes no fog although the flag is set. That decision must not
    // be written back, because the same scene material may be exported again under other options.
    EXPECT_EQ(material->volumeFog, 1) << "the scene material is untouched";
  }
}

TEST_F(MaterialExportTest, GlassLayersMakeFogNamedAfterTheMaterial) {
  // With correction on, colours are raised to the input gamma: 0.5 to the power 2.2 is 0.217638,
  // the value expected in the plug-in below. The multiplier and the index of refraction are sent
  // as they are.
  options.correctRgb = 1;
  options.inputGamma = 2.2f;
  auto material = layered(L"Smoke", {BRDFKind::Glass});
  auto &glass = static_cast<Glass_BRDF &>(*material->layers[0]);
  glass.fogColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  glass.fogMultiplier = 2.0f;
  glass.ior = 1.25f;
  material->volumeFog = 1;
  ASSERT_NE(manager.exportMaterial(material), nullptr);
  const auto fogs = pluginsOf(manager, "VolumeFog");
  ASSERT_EQ(fogs.size(), 1u);
  EXPECT_EQ(paramsOf(fogs[0]),
            (Lines{"color color 0.217638,0.217638,0.217638", "color_mult float 2", "ior float 1.25"}));
  ASSERT_EQ(manager.fogs.size(), 1u);
  EXPECT_EQ(manager.fogs[0].name, L"Smoke");
  EXPECT_EQ(manager.fogs[0].color.r, 0.5f) << "the record keeps the scene colour";

  // A node over the material gets the fog through a volume list.
  ASSERT_NE(manager.exportGeometry(makeMesh(L"mesh"), false), nullptr);
  ASSERT_TRUE(manager.exportNode(L"node", L"mesh", L"Smoke", LmUtils::Transform()));
  const auto multis = pluginsOf(manager, "VolumeMulti");
  ASSERT_EQ(multis.size(), 1u);
  // Even a single fog is wrapped in a list, and the node refers to the wrapper and not to the fog.
  EXPECT_EQ(paramsOf(multis[0]), Lines{"volumes list<1> " + ref(fogs[0]) + ":0"});
  EXPECT_EQ(paramsOf(pluginsOf(manager, "Node").at(0)).at(0), "volume plugin " + ref(multis[0]) + ":0");

  // No fog when it is switched off, when the material has none, or when the
  // material cannot be recorded.
  auto off = layered(L"Off", {BRDFKind::Glass});
  off->volumeFog = 1;
  // Both flags are set, and the disabling one wins.
  off->disableVolumeFog = 1;
  ASSERT_NE(manager.exportMaterial(off), nullptr);
  ASSERT_NE(manager.exportMaterial(layered(L"None", {BRDFKind::Glass})), nullptr);
  // exportMaterial would answer the existing plug-in for this name. Calling the layered export
  // directly gets past that lookup, so the call fails on the taken name, and the count below shows
  // that it left no second fog behind.
  EXPECT_EQ(manager.exportLayeredMaterial(*material), nullptr) << "its name is taken";
  EXPECT_EQ(pluginsOf(manager, "VolumeFog").size(), 1u);
}

// ---------------------------------------------------------------------------
// Materials over other materials

TEST_F(MaterialExportTest, MultiMaterialIdsCloseUpOverFailures) {
  auto multi = make<MaterialMulti>(L"Multi");
  auto first = layered(L"First");
  auto third = layered(L"Third");
  // Ids count the sub-materials that were exported, not the slots. "First" is in slot 0 and gets
  // id 0; slots 1 and 2 give nothing; "Third" is in slot 3 and gets id 1.
  multi->materials = {first, failing(L"Second"), nullptr, third};
  Plugin *p = manager.exportMaterial(multi);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(paramsOf(p), (Lines{"mtls list<2> [0;" + ref(manager.findMaterialPlugin(L"First")) + "];[1;" +
                                ref(manager.findMaterialPlugin(L"Third")) + "]"}));

  // A sub-material made before is taken from the table.
  auto again = make<MaterialMulti>(L"Again");
  again->materials = {third};
  ASSERT_NE(manager.exportMaterial(again), nullptr);
  EXPECT_EQ(pluginsOf(manager, "MtlLayeredBRDF").size(), 2u);

  auto none = make<MaterialMulti>(L"None");
  none->materials = {failing(L"Bad"), nullptr};
  EXPECT_EQ(manager.exportMaterial(none), nullptr);
  EXPECT_EQ(manager.exportMaterial(make<MaterialMulti>(L"Empty")), nullptr);
  // "Multi" and "Again" are the two. An empty list and a list in which everything fails both end
  // without a plug-in.
  EXPECT_EQ(pluginsOf(manager, "MtlMulti").size(), 2u);
}

TEST_F(MaterialExportTest, BumpWithoutMapsIsItsInnerMaterialUnderItsName) {
  auto bump = make<MaterialBump>(L"Bumpy");
  bump->baseMaterial = layered(L"Inner");
  bump->bumpTex = slotTexture();
  bump->bumpTexMult = 0.5f;

  // With maps off a bump has nothing to add, so the layered plug-in itself is returned, recorded
  // as "Bumpy". Nothing is recorded as "Inner", and the scene's inner material must keep its name.
  options.params.options.mtl_doMaps = 0;
  Plugin *plain = manager.exportMaterial(bump);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(typeOf(plain), "MtlLayeredBRDF");
  EXPECT_TRUE(pluginsOf(manager, "MtlBump").empty());
  EXPECT_EQ(manager.findMaterialPlugin(L"Bumpy"), plain);
  EXPECT_EQ(manager.findMaterialPlugin(L"Inner"), nullptr);
  EXPECT_EQ(bump->baseMaterial->name, L"Inner") << "a clone was renamed";

  // "Bumpy" is already recorded from the first half. It has to be cleared before the same material
  // can take the path with maps on.
  manager.clear();
  options.params.options.mtl_doMaps = 1;
  Plugin *p = manager.exportMaterial(bump);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(paramsOf(p), (Lines{"base_mtl plugin " + ref(manager.findMaterialPlugin(L"Inner")) + ":0",
                                "bump_tex plugin " + ref(pluginsOf(manager, "TexAColor").at(0)) + ":0",
                                "bump_tex_mult float 0.5"}));

  // Both the inner material and the texture are needed.
  auto flat = make<MaterialBump>(L"Flat");
  flat->baseMaterial = layered(L"FlatInner");
  EXPECT_EQ(manager.exportMaterial(flat), nullptr);
  auto hollow = make<MaterialBump>(L"Hollow");
  hollow->bumpTex = slotTexture();
  EXPECT_EQ(manager.exportMaterial(hollow), nullptr);
}

TEST_F(MaterialExportTest, TwoSidedMaterialsSendMissingSidesEmpty) {
  auto two = make<Material2Sided>(L"Two");
  // The front is left unset. It is expected in the output as an explicit null reference,
  // "@null:0", and not as a parameter that is absent.
  two->back = layered(L"Back");
  two->translucency = LmUtils::Color(0.5f, 0.25f, 0.125f);
  two->forceOneSided = true;
  Plugin *p = manager.exportMaterial(two);
  ASSERT_NE(p, nullptr);
  const std::string back = ref(manager.findMaterialPlugin(L"Back"));
  EXPECT_EQ(paramsOf(p), (Lines{"front plugin @null:0", "back plugin " + back + ":0", "force_1sided int 1",
                                "translucency color 0.5,0.25,0.125"}));

  auto qel = make<MaterialQel2Sided>(L"Qel");
  // Here the front is set but its export fails, which must look the same as a side that was never
  // set. The back was exported with "Two" and keeps the same plug-in.
  qel->front = failing(L"Broken");
  qel->back = two->back;
  Plugin *q = manager.exportMaterial(qel);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(paramsOf(q), (Lines{"front plugin @null:0", "back plugin " + back + ":0", "force_1sided int 0"}));

  // One side is enough for a plug-in; with neither, both kinds answer null and add nothing to the
  // counts below.
  EXPECT_EQ(manager.exportMaterial(make<Material2Sided>(L"Neither")), nullptr);
  EXPECT_EQ(manager.exportMaterial(make<MaterialQel2Sided>(L"QelNeither")), nullptr);
  EXPECT_TRUE(pluginsOf(manager, "Mtl2Sided").size() == 1u && pluginsOf(manager, "MtlQel2Sided").size() == 1u);
}

TEST_F(MaterialExportTest, WrappersOverABaseMaterial) {
  // All four wrappers share this base. The first export makes its plug-in and the others find it
  // by name, so the same reference is expected in each of them.
  auto base = layered(L"Base");
  auto env = make<MaterialOverrideEnvironment>(L"Env");
  env->baseMaterial = base;
  env->overrideGi = true;
  env->giColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  env->giTex = slotTexture();
  // Set without a refraction texture, to show that the multiplier is sent even when the texture
  // beside it is null.
  env->refractTexMult = 3.0f;
  auto exclusion = make<MaterialObjectExclusion>(L"Exclusion");
  exclusion->baseMaterial = base;
  exclusion->mode = 1;
  // The second name has letters outside ASCII, so the conversion from wide strings is tested along
  // with the order of the list.
  exclusion->objects = {L"obj-1", L"Ünïcode"};
  exclusion->shortCircuit = false;
  auto alpha = make<MaterialAlphaContribution>(L"Alpha");
  alpha->baseMaterial = base;
  alpha->alphaTexMult = 0.5f;
  alpha->alpha = 0.25f;
  auto blend = make<MaterialAngleBlend>(L"Blend");
  blend->firstMaterial = base;
  // A side that fails is sent as null, and the blend is still made with the other one.
  blend->secondMaterial = failing(L"Missing");
  blend->startAngle = 10.0f;
  blend->stopAngle = 20.0f;

  options.correctRgb = 1;  // none of these colours is converted
  for (const auto &material : std::initializer_list<std::shared_ptr<BaseMaterial>>{env, exclusion, alpha, blend})
    ASSERT_NE(manager.exportMaterial(material), nullptr);
  const std::string b = ref(manager.findMaterialPlugin(L"Base"));
  const std::string gi = ref(pluginsOf(manager, "TexAColor").at(0));
  EXPECT_EQ(paramsOf(manager.findMaterialPlugin(L"Env")),
            (Lines{"base_mtl plugin " + b + ":0", "override_gi int 1", "gi_color color 0.5,0.5,0.5",
                   "gi_tex plugin " + gi + ":0", "gi_tex_mult float 1", "override_bg int 0", "bg_color color 0,0,0",
                   "bg_tex plugin @null:0", "bg_tex_mult float 1", "override_reflect int 0",
                   "reflect_color color 0,0,0", "reflect_tex plugin @null:0", "reflect_tex_mult float 1",
                   "override_refract int 0", "refract_color color 0,0,0", "refract_tex plugin @null:0",
                   "refract_tex_mult float 3"}));
  EXPECT_EQ(paramsOf(manager.findMaterialPlugin(L"Exclusion")),
            (Lines{"mode int 1", "base_mtl plugin " + b + ":0", "objects list<2> obj-1;Ünïcode",
                   "short_circuit int 0"}));
  EXPECT_EQ(paramsOf(manager.findMaterialPlugin(L"Alpha")),
            (Lines{"base_mtl plugin " + b + ":0", "alpha_tex plugin @null:0", "alpha_tex_mult float 0.5",
                   "alpha float 0.25"}));
  EXPECT_EQ(paramsOf(manager.findMaterialPlugin(L"Blend")),
            (Lines{"mtl_one plugin " + b + ":0", "mtl_two plugin @null:0", "start_angle float 10",
                   "stop_angle float 20"}));

  // The exclusion's object list and switch may be refused.
  control->refuseParameter("objects");
  control->refuseParameter("short_circuit");
  auto second = make<MaterialObjectExclusion>(L"Exclusion2");
  second->baseMaterial = base;
  EXPECT_NE(manager.exportMaterial(second), nullptr);
  // Cleared so that the failures that follow can come only from the base materials.
  control->clearRefusals();

  // Without their base material these fail as a whole; the blend does not.
  auto orphanEnv = make<MaterialOverrideEnvironment>(L"OrphanEnv");
  auto orphanExclusion = make<MaterialObjectExclusion>(L"OrphanExclusion");
  auto orphanAlpha = make<MaterialAlphaContribution>(L"OrphanAlpha");
  // The other two have no base at all, while this one has a base whose export fails. Both must
  // lead to null.
  orphanAlpha->baseMaterial = failing(L"Nothing");
  for (const auto &material :
       std::initializer_list<std::shared_ptr<BaseMaterial>>{orphanEnv, orphanExclusion, orphanAlpha})
    EXPECT_EQ(manager.exportMaterial(material), nullptr) << wideToUtf8(material->name);
  // Neither side is set and the plug-in is made all the same, unlike the two-sided materials,
  // which need at least one.
  EXPECT_NE(manager.exportMaterial(make<MaterialAngleBlend>(L"EmptyBlend")), nullptr);
}

TEST_F(MaterialExportTest, ToonGoesOnWithoutItsBase) {
  options.correctRgb = 1;
  options.inputGamma = 2.2f;
  auto toon = make<MaterialToon>(L"Toon");
  // The failed base is left out altogether: the names below contain no "base_mtl", where other
  // wrappers would fail or send null.
  toon->baseMaterial = failing(L"Gone");
  toon->lineColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  // Only two of the four textures are set. The names expected below therefore include
  // "lineColorTex" and "opacityTex", while line width and distortion appear with their multipliers
  // only.
  toon->lineColorTex = slotTexture();
  toon->opacityTex = slotTexture();
  Plugin *p = manager.exportMaterial(toon);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(manager.findMaterialPlugin(L"Toon"), p);
  EXPECT_EQ(namesOf(p), (Lines{"lineColor", "lineColorTexMult", "lineColorTex", "lineWidth", "lineWidthTexMult",
                               "opacity", "opacityTexMult", "opacityTex", "distort", "distortTexMult", "zThreshold",
                               "traceBias", "normalThreshold", "lineUnits", "doSecondary", "divideByDist",
                               "doSilhouetteMult", "silhouetteMult"}));
  // The toon line colour is converted, 0.5 to the power 2.2 being 0.217638, unlike the colours of
  // the wrappers in the test before.
  EXPECT_EQ(paramsOf(p).at(0), "lineColor color 0.217638,0.217638,0.217638");

  // Refused values are left to the plug-in's defaults; a base is sent first.
  control->refuseParameter("lineUnits");
  auto based = make<MaterialToon>(L"Based");
  based->baseMaterial = layered(L"ToonBase");
  Plugin *q = manager.exportMaterial(based);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(namesOf(q).front(), "base_mtl");
  // The refused parameter is missing from the record, yet the material was made.
  EXPECT_FALSE(contains(namesOf(q), "lineUnits"));
}

TEST_F(MaterialExportTest, LinkedDisplacedAndReferencedMaterials) {
  // A linked material is its inner material under the link's name.
  auto link = make<MaterialLinked>(L"Link");
  link->innerMaterial = layered(L"Linked inner");
  Plugin *linked = manager.exportMaterial(link);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(manager.findMaterialPlugin(L"Link"), linked);
  EXPECT_EQ(manager.findMaterialPlugin(L"Linked inner"), nullptr);
  // The object recorded under the link's name is the link itself, although the plug-in was made
  // from its inner material.
  EXPECT_EQ(manager.materialObjects.at(L"Link"), link);
  auto broken = make<MaterialLinked>(L"BrokenLink");
  EXPECT_EQ(manager.exportMaterial(broken), nullptr);
  EXPECT_EQ(manager.materialObjects.at(L"BrokenLink"), broken) << "recorded before the inner export";

  // A displaced material stands on its base material's plug-in and name, so
  // each export of it runs again and lists it again.
  auto displaced = make<MaterialDisplaced>(L"Displaced");
  displaced->baseMaterial = layered(L"Ground");
  Plugin *ground = manager.exportMaterial(displaced);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(manager.findMaterialPlugin(L"Ground"), ground);
  EXPECT_EQ(manager.findMaterialPlugin(L"Displaced"), nullptr);
  const size_t listed = manager.materials.size();
  EXPECT_EQ(manager.exportMaterial(displaced), ground);
  EXPECT_EQ(manager.materials.size(), listed + 1);

  // A reference exports the scene material its id names.
  auto scene = SceneMaterials::instance();
  auto target = layered(L"plugman_materials_test referenced");
  // The scene materials are one shared instance that outlives the test, so the name carries the
  // test's own prefix to avoid clashes. The id can be asked for only after the material was added.
  ASSERT_TRUE(scene->add(target));
  auto reference = make<MaterialReference>(L"Reference");
  reference->referenceId = scene->getIdByName(target->name);
  Plugin *referenced = manager.exportMaterial(reference);
  // Removed before the result is checked, because a failed ASSERT would return and leave the
  // material in the shared instance.
  scene->remove(target->name);
  ASSERT_NE(referenced, nullptr);
  EXPECT_EQ(manager.findMaterialPlugin(target->name), referenced);
  reference->referenceId = L"{00000000-0000-0000-0000-000000000000}";
  EXPECT_EQ(manager.exportMaterial(reference), nullptr);
}

TEST_F(MaterialExportTest, NodesOverADisplacementMaterialShareItsGeometry) {
  auto displaced = make<MaterialDisplaced>(L"Rough");
  displaced->baseMaterial = layered(L"RoughBase");
  displaced->amount = 2.0f;
  ASSERT_NE(manager.exportMaterial(displaced), nullptr);
  ASSERT_NE(manager.exportGeometry(makeMesh(L"mesh"), false), nullptr);
  // No plug-in is recorded as "Rough". The node still finds the displacement by that name and
  // takes its material plug-in from "RoughBase", as the parameters below show.
  ASSERT_TRUE(manager.exportNode(L"n1", L"mesh", L"Rough", LmUtils::Transform()));
  ASSERT_TRUE(manager.exportNode(L"n2", L"mesh", L"Rough", LmUtils::Transform()));
  const auto shifted = pluginsOf(manager, "GeomDisplacedMesh");
  ASSERT_EQ(shifted.size(), 1u);
  // The displaced mesh is recorded under the mesh name with "_displaced" added. The second node
  // finds it there, which keeps the count at one for two nodes.
  EXPECT_EQ(manager.findGeometryPlugin(L"mesh_displaced"), shifted[0]);
  const auto nodes = pluginsOf(manager, "Node");
  ASSERT_EQ(nodes.size(), 2u);
  for (Plugin *node : nodes)
    EXPECT_EQ(paramsOf(node),
              (Lines{"material plugin " + ref(manager.findMaterialPlugin(L"RoughBase")) + ":0",
                     "transform transform 1,0,0,0,1,0,0,0,1,0,0,0", "geometry plugin " + ref(shifted[0]) + ":0"}));

  // A material holding the displacement material keeps its own plug-in.
  auto two = make<Material2Sided>(L"Holder");
  // The displaced material is now only one side of another material. The third node must refer to
  // the holder's own plug-in, and no further displaced mesh may appear.
  two->front = displaced;
  two->back = layered(L"Plain");
  Plugin *holder = manager.exportMaterial(two);
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(manager.exportNode(L"n3", L"mesh", L"Holder", LmUtils::Transform()));
  EXPECT_EQ(pluginsOf(manager, "GeomDisplacedMesh").size(), 1u);
  EXPECT_EQ(paramsOf(pluginsOf(manager, "Node").at(2)).front(), "material plugin " + ref(holder) + ":0");
}

// ---------------------------------------------------------------------------
// Materials that reach themselves

TEST_F(MaterialExportTest, AMaterialInsideItselfIsLeftOutWithOneWarning) {
  // The bump export takes a different path with maps and without them, as the bump test above
  // shows. Both paths have to notice the loop, and each must warn just once.
  for (int maps : {1, 0}) {
    SCOPED_TRACE(maps);
    manager.clear();
    options.params.options.mtl_doMaps = maps;
    auto bump = make<MaterialBump>(L"Loop");
    bump->baseMaterial = bump;
    bump->bumpTex = slotTexture();
    WarningCount warnings;
    EXPECT_EQ(manager.exportMaterial(bump), nullptr);
    EXPECT_EQ(warnings.finish(), 1);
    bump->baseMaterial.reset();  // the cycle would keep it alive
  }

  // A multi-material listing itself is made once, without itself.
  auto multi = make<MaterialMulti>(L"Self");
  // The list is set after the material exists because it holds the material itself. The inner
  // reference gives nothing, so only "Member" remains, with id 0.
  multi->materials = {layered(L"Member"), multi};
  {
    WarningCount warnings;
    Plugin *p = manager.exportMaterial(multi);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(paramsOf(p), Lines{"mtls list<1> [0;" + ref(manager.findMaterialPlugin(L"Member")) + "]"});
    EXPECT_EQ(warnings.finish(), 1);
  }
  // Breaks the ownership cycle, as the reset in the loop above does; otherwise the shared pointers
  // would keep the material alive.
  multi->materials.clear();

  // Two linked materials holding each other.
  auto a = make<MaterialLinked>(L"LinkA");
  auto b = make<MaterialLinked>(L"LinkB");
  a->innerMaterial = b;
  b->innerMaterial = a;
  {
    WarningCount warnings;
    EXPECT_EQ(manager.exportMaterial(a), nullptr);
    EXPECT_EQ(warnings.finish(), 1);
  }
  // Cutting one of the two links is enough: nothing but the local variable then holds LinkB, and
  // once that is gone LinkA is released too.
  a->innerMaterial.reset();

  // The same material on both sides is no loop.
  auto shared = layered(L"Both sides");
  auto two = make<Material2Sided>(L"Twice");
  // The second side meets a material whose export has finished. Only a material met again while
  // its own export is still running counts as a loop, so both sides get the plug-in and no warning
  // is written.
  two->front = two->back = shared;
  WarningCount warnings;
  Plugin *p = manager.exportMaterial(two);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(warnings.finish(), 0);
  EXPECT_EQ(paramsOf(p).at(0), "front plugin " + ref(manager.findMaterialPlugin(L"Both sides")) + ":0");
}

TEST_F(MaterialExportTest, AReferenceLoopEndsWithOneWarning) {
  auto scene = SceneMaterials::instance();
  auto a = make<MaterialReference>(L"plugman_materials_test A");
  auto b = make<MaterialReference>(L"plugman_materials_test B");
  ASSERT_TRUE(scene->add(a));
  ASSERT_TRUE(scene->add(b));
  // References name each other by id, so both must be in the scene before either id can be asked
  // for. As they hold ids and not pointers, there is no ownership cycle to break afterwards.
  a->referenceId = scene->getIdByName(b->name);
  b->referenceId = scene->getIdByName(a->name);
  WarningCount warnings;
  Plugin *p = manager.exportMaterial(a);
  // The count and the plug-in are saved first, then the shared scene is emptied of both materials,
  // and only after that are the results checked.
  const int count = warnings.finish();
  scene->remove(a->name);
  scene->remove(b->name);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(manager.materials.empty());
}

// ---------------------------------------------------------------------------
// The built material libraries

// Every parameter name the layer and material exports send is a row of the
// type's description, for each type a built library provides; types whose
// library is not built yet are skipped.
TEST(MaterialExportContract, SentNamesAreRowsOfTheBuiltTypes) {
  AllOptions options;
  TexturePlugman recorded(&options);
  // This manager loads the recording plug-ins, which note what is sent. The names collected from
  // them are compared with the built libraries at the end.
  ASSERT_TRUE(recorded.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  {
    auto stack = make<MaterialLayeredBRDF>(L"Stack");
    for (int kind : {1, 2, 4, 8, 16, 32}) stack->layers.push_back(withAllTextures(createBRDF(kind)));
    auto glossy = std::make_shared<Glass_BRDF>();
    // Glossiness below 1 turns a glass layer into the BRDFGlassGlossy type, and the translucent
    // flag further down turns one into BRDFSSS. That brings six layer kinds to eight layer types.
    glossy->glossiness = 0.5f;
    auto sss = std::make_shared<Glass_BRDF>();
    sss->translucent = 1;
    stack->layers.push_back(withAllTextures(glossy));
    stack->layers.push_back(withAllTextures(sss));
    stack->layers.push_back(createBRDF(BRDFKind::Glass));  // clear glass: no glossiness texture
    stack->volumeFog = 1;
    ASSERT_NE(recorded.exportMaterial(stack), nullptr);

    auto multi = make<MaterialMulti>(L"Multi");
    // The stack is already exported, so each material from here on reuses its plug-in and adds
    // just its own type to the names.
    multi->materials = {stack};
    auto bump = make<MaterialBump>(L"Bump");
    bump->baseMaterial = stack;
    bump->bumpTex = slotTexture();
    auto two = make<Material2Sided>(L"Two");
    two->front = stack;
    auto qel = make<MaterialQel2Sided>(L"Qel");
    // One side is enough here, because a missing side is still sent as a null reference and its
    // name is recorded.
    qel->back = stack;
    auto env = make<MaterialOverrideEnvironment>(L"Env");
    env->baseMaterial = stack;
    auto exclusion = make<MaterialObjectExclusion>(L"Exclusion");
    exclusion->baseMaterial = stack;
    auto alpha = make<MaterialAlphaContribution>(L"Alpha");
    alpha->baseMaterial = stack;
    auto blend = make<MaterialAngleBlend>(L"Blend");
    blend->firstMaterial = stack;
    auto toon = make<MaterialToon>(L"Toon");
    toon->baseMaterial = stack;
    // The same texture serves all four slots; what matters is that each slot is filled, so that
    // the parameter names of all four are sent.
    toon->lineColorTex = toon->lineWidthTex = toon->opacityTex = toon->distortTex = slotTexture();
    for (const auto &material : std::initializer_list<std::shared_ptr<BaseMaterial>>{
             multi, bump, two, qel, env, exclusion, alpha, blend, toon})
      ASSERT_NE(recorded.exportMaterial(material), nullptr) << wideToUtf8(material->name);
  }
  SentNames sent = sentNames(recorded);
  // The texture plug-ins are the test's own stand-ins.
  sent.erase("TexAColor");
  sent.erase("TexAColorOp");
  // The sum is 8 + 1 + 1 + 10. The ten material types are the layered one and the nine exported in
  // the loop above. A new layer or material type in this test changes the number.
  ASSERT_EQ(sent.size(), 20u) << "eight layer types, the channel generator, fog and ten material types";
  // Sets that are tolerated and have no effect: the toon material has no
  // row for the line-width mode, the isotropic Phong none for anisotropy.
  const int checked = checkRowsOfBuiltTypes(sent, {{"MtlToon", "lineUnits"},
                                                    {"BRDFPhong", "anisotropy"},
                                                    {"BRDFPhong", "anisotropy_rotation"},
                                                    {"BRDFPhong", "anisotropy_uvwgen"}});
  // Types without a built library are skipped, so without a lower limit the test would pass even
  // if nothing had been compared.
  EXPECT_GE(checked, 4) << "the diffuse, mirror, light and layered libraries at least";
}

// With the built libraries (no texture export involved), every layer whose
// plug-in types are built takes its whole set, and so does the layered
// material over them.
TEST(MaterialExportContract, BuiltLayersTakeTheirWholeSet) {
  AllOptions options;
  LumoPlugman built(&options);
  built.loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR));
  struct Case {
    int kind;
    float glossiness;
    int translucent;
    // The plug-in types the layer needs, all of which must be available for the case to run. The
    // first one also names the case in failure messages.
    std::vector<const char *> types;
  } cases[] = {{BRDFKind::Diffuse, 1, 0, {"BRDFDiffuse"}},
               {BRDFKind::Blinn, 1, 0, {"BRDFBlinn", "UVWGenChannel"}},
               {BRDFKind::Phong, 1, 0, {"BRDFPhong", "UVWGenChannel"}},
               {BRDFKind::Mirror, 1, 0, {"BRDFMirror"}},
               {BRDFKind::Light, 1, 0, {"BRDFLight"}},
               {BRDFKind::Glass, 1, 0, {"BRDFGlass"}},
               {BRDFKind::Glass, 0.5f, 0, {"BRDFGlassGlossy"}},
               {BRDFKind::Glass, 1, 1, {"BRDFSSS"}}};
  auto material = make<MaterialLayeredBRDF>(L"Built");
  for (const Case &c : cases) {
    // newPlugin serves as a probe and answers null for a type that no loaded library provides. A
    // Blinn layer, for example, is skipped if only one of BRDFBlinn and UVWGenChannel is there.
    if (!std::all_of(c.types.begin(), c.types.end(), [&built](const char *type) { return built.newPlugin(type); }))
      continue;
    SCOPED_TRACE(c.types.front());
    auto layer = createBRDF(c.kind);
    // The transparency textures are removed because this manager is to work without any texture
    // export. Each cast answers null for a layer of another class, so a diffuse or light layer
    // passes through these steps as it was created.
    if (auto *glossy = dynamic_cast<GlossyBRDF *>(layer.get())) glossy->transparencyTex.reset();
    if (auto *mirror = dynamic_cast<Mirror_BRDF *>(layer.get())) mirror->transparencyTex.reset();
    if (auto *glass = dynamic_cast<Glass_BRDF *>(layer.get())) {
      // The pair selects the glass type: 1 and 0 give BRDFGlass, 0.5 and 0 give BRDFGlassGlossy, 1
      // and 1 give BRDFSSS.
      glass->glossiness = c.glossiness;
      glass->translucent = c.translucent;
    }
    std::wstring name;
    // Each layer is exported alone first, so that a failure is reported with its type; it is
    // exported again below as part of the material.
    EXPECT_NE(built.exportBRDFLayers(L"Layer", name, layer), nullptr);
    material->layers.push_back(layer);
  }
  // Guards against a run in which too many cases were skipped to prove anything. It also means the
  // material exported below has layers.
  EXPECT_GE(material->layers.size(), 3u) << "the diffuse, mirror and light libraries at least";
  if (built.newPlugin("MtlLayeredBRDF")) {
    EXPECT_NE(built.exportMaterial(material), nullptr);
  }
}

}  // namespace
