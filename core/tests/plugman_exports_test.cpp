// The settings, view, camera, geometry, node, volume and light exports of
// the plug-in manager, read back through the recording plug-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/geometry.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/plugman.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderview.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;

namespace {

// The material export stands in for the one of its own issue: a layered
// material becomes a recording plug-in in the material table.
class SceneExporter : public LumoPlugman {
 public:
  using LumoPlugman::LumoPlugman;
  // Files a plug-in without parameters under the material's own name, the name exportNode is later
  // given to find it.
  Plugin *exportLayeredMaterial(const MaterialLayeredBRDF &m) override {
    return recordPlugin(materialTable, m.name, newPlugin("MtlLayeredBRDF"));
  }
  // Watches the mesh data a static-mesh export is given.
  Plugin *exportStaticMesh(const GeomStaticMesh &g) override {
    // Taken before the base class runs, so the watcher is set even when the export itself then
    // fails.
    exportedMesh = g.mesh;
    return LumoPlugman::exportStaticMesh(g);
  }
  // Weak on purpose: a shared pointer here would keep the mesh data alive and expired() could not
  // show when the manager lets go of it. Each static-mesh export overwrites it.
  std::weak_ptr<LumoMeshData> exportedMesh;
};

// Tests share the fixture's manager, options and control. Changes to options take effect at the
// next export or setupFrame, and a refusal set through control is cleared with clearRefusals
// before an unrelated case.
class ExportTest : public RecorderFixture<SceneExporter> {};

// ---------------------------------------------------------------------------
// Render settings

TEST_F(ExportTest, FilterTypeChoosesThePluginAndItsSize) {
  struct Case {
    int on, type;
    const char *plugin;  // null: no filter
    // True when the filter is sent aaFilterSize; FilterCatmullRom is the one filter in the table
    // made without it.
    bool size;
  } cases[] = {{0, 5, nullptr, false},         {1, 0, "FilterSinc", true},    {1, 1, "FilterCatmullRom", false},
               {1, 2, "FilterLanczos", true},  {1, 3, "FilterTriangle", true}, {1, 4, "FilterBox", true},
               {1, 5, "FilterArea", true},     {1, 6, nullptr, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // Plug-ins of the previous case would otherwise still be listed by typesOf.
    manager.clear();
    options.params.filterOn = c.on;
    options.aaFilterType = c.type;
    options.aaFilterSize = 2.5f;
    ASSERT_TRUE(manager.exportRenderSettings());
    const Lines types = typesOf(manager);
    // Two cases come here: the switch is off although type 5 is a valid filter, and type 6 lies
    // past the last filter. Both exports succeed with just the three settings plug-ins, so an
    // unknown type is not an error.
    if (!c.plugin) {
      EXPECT_EQ(types, (Lines{"SettingsRegionsGenerator", "SettingsDefaultDisplacement", "SettingsPluginLookup"}));
      continue;
    }
    // The filter is expected ahead of the settings plug-ins in the manager's list.
    ASSERT_EQ(types.front(), c.plugin);
    const auto filters = pluginsOf(manager, c.plugin);
    ASSERT_EQ(filters.size(), 1u);
    // The option holds 2.5 in every case, so an empty list shows that the size was withheld and
    // not merely unset.
    EXPECT_EQ(paramsOf(filters[0]), c.size ? Lines{"size float 2.5"} : Lines{});
  }

  // A filter the libraries do not make, or one that refuses its size, fails.
  manager.clear();
  // The loop ended on type 6, which makes no filter; without going back to type 5 the refusals
  // below would have nothing to hit.
  options.aaFilterType = 5;
  control->refuseParameter("size");
  EXPECT_FALSE(manager.exportRenderSettings());
  // Lifted so that the second failure can come from the refused type alone.
  control->clearRefusals();
  control->refuseType("FilterArea");
  EXPECT_FALSE(manager.exportRenderSettings());
}

// Compares whole parameter lists, so a missing, extra or reordered word fails as well as a wrong
// value.
TEST_F(ExportTest, RegionAndDisplacementWordsInOrder) {
  auto &p = options.params;
  p.regions = {48, 32, 1, 4, 1};
  // Fractions such as 2.5 and 0.75 are exact in binary, so their text form has no rounding digits.
  p.displacement = {1, 2.5f, 0, 128, 1, 0.75f, 1};
  ASSERT_TRUE(manager.exportRenderSettings());
  // at(0) throws when the plug-in was not made, which fails the test instead of reading past an
  // empty list.
  EXPECT_EQ(paramsOf(pluginsOf(manager, "SettingsRegionsGenerator").at(0)),
            (Lines{"xc int 48", "yc int 32", "xymeans int 1", "seqtype int 4", "reverse int 1"}));
  EXPECT_EQ(paramsOf(pluginsOf(manager, "SettingsDefaultDisplacement").at(0)),
            (Lines{"override_on int 1", "edgeLength float 2.5", "viewDependent int 0", "maxSubdivs int 128",
                   "tightBounds int 1", "amount float 0.75", "relative int 1"}));
}

TEST_F(ExportTest, MissingSettingsTypes) {
  // The default displacement may be missing; the others may not.
  control->refuseType("SettingsDefaultDisplacement");
  // The export carries on after the refused type: the lookup plug-in is still made, as the count
  // below shows.
  EXPECT_TRUE(manager.exportRenderSettings());
  EXPECT_TRUE(pluginsOf(manager, "SettingsDefaultDisplacement").empty());
  EXPECT_EQ(pluginsOf(manager, "SettingsPluginLookup").size(), 1u);
  for (const char *type : {"SettingsRegionsGenerator", "SettingsPluginLookup"}) {
    SCOPED_TRACE(type);
    // Leaves one refused type per pass, and on the first pass also lifts the displacement refusal
    // from above.
    control->clearRefusals();
    control->refuseType(type);
    manager.clear();
    EXPECT_FALSE(manager.exportRenderSettings());
  }
  control->clearRefusals();
  // Having the plug-in is not enough: a region parameter it refuses also fails the export.
  control->refuseParameter("seqtype");
  EXPECT_FALSE(manager.exportRenderSettings());
}

TEST_F(ExportTest, OutputFileAndOutputWords) {
  // With both switches on the raw file wins: raw 1 and save 1 give raw.img and mode 96, the same
  // as raw alone, while save alone gives out.png and mode 16.
  struct Case {
    int raw, save;
    const char *file;
    int mode;
  } cases[] = {{1, 1, "/tmp/raw.img", 96}, {0, 1, "/tmp/out.png", 16}, {1, 0, "/tmp/raw.img", 96}};
  options.rawImageFile = L"/tmp/raw.img";
  options.outputFile = L"/tmp/out.png";
  for (const Case &c : cases) {
    options.renderToRawImage = c.raw;
    options.saveOutputFile = c.save;
    // Clears the plug-ins between cases; the sequence data is expected to be rewritten by the next
    // export.
    manager.clear();
    ASSERT_TRUE(manager.exportRenderSettings());
    ASSERT_NE(manager.sequenceData.imageFile, nullptr);
    EXPECT_STREQ(manager.sequenceData.imageFile, c.file);
    EXPECT_EQ(manager.sequenceData.outputWord, 1);
    EXPECT_EQ(manager.sequenceData.outputMode, c.mode);
  }
  // Neither switch: the name stays as it was.
  options.renderToRawImage = options.saveOutputFile = 0;
  ASSERT_TRUE(manager.exportRenderSettings());
  // The name is left from the last case of the loop, which chose the raw file.
  EXPECT_STREQ(manager.sequenceData.imageFile, "/tmp/raw.img");
  // Unlike the name, the mode is worked out afresh: it goes from the 96 of the last case to 16.
  EXPECT_EQ(manager.sequenceData.outputMode, 16);
}

// Sets values in the options, exports, and reads them back from the manager's sequence data, which
// is what the renderer is given.
TEST_F(ExportTest, ParameterBlockIsCopiedWithItsOwnTexts) {
  options.params.lightCache.subdivs = 777;
  options.params.caustics.file.set("caustics.vrmap");
  options.pixelAspect = 1.25f;
  ASSERT_TRUE(manager.exportRenderSettings());
  EXPECT_EQ(manager.sequenceData.params.lightCache.subdivs, 777);
  ASSERT_NE(manager.sequenceData.params.caustics.file.get(), nullptr);
  // Differing pointers show that the block owns its text, so changing or freeing the option's
  // string later cannot reach into the sequence data.
  EXPECT_NE(manager.sequenceData.params.caustics.file.get(), options.params.caustics.file.get());
  EXPECT_EQ(static_cast<LmUtils::SequenceDataOutputOptions &>(manager.sequenceData).pixelAspect, 1.25f);
  EXPECT_EQ(manager.sequenceData.globalLightManager, globalLightManager);
}

TEST_F(ExportTest, GIMapFilesKeepANameTheFinderCannotFind) {
  // An auto-save file does not exist before the render writes it.
  TempFolder folder;
  // Creates a real file and returns its full path, which the finder can therefore find.
  const std::wstring existing = folder.file(L"irradiance.map", "x");
  options.irradianceMapFile = existing;
  options.irradianceMapAutoSaveFile = folder.path + L"/later.map";
  // Set in the parameter block, while the matching option string is left empty, so the copy of the
  // block is the one source of this name.
  options.params.photonMap.file.set("kept.map");
  ASSERT_TRUE(manager.exportRenderSettings());
  auto &sd = manager.sequenceData;
  // The options hold wide strings and the sequence data narrow ones, so the expected path is
  // converted to UTF-8 first.
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kIrradianceMapFile).get(), wideToUtf8(existing).c_str());
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kIrradianceMapSaveFile).get(),
               (folder.narrow + "/later.map").c_str());
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kPhotonMapFile).get(), "kept.map")
      << "an empty option leaves the block's name";
}

TEST_F(ExportTest, AMapToSaveIsNeverRedirectedToAFileOfTheSameNameInASearchFolder) {
  // A search folder holds a map of the name: loading finds it there, but
  // saving must write where the name says, not over that file.
  TempFolder folder;
  // The returned full path is what a successful search for the bare name should give.
  const std::wstring found = folder.file(L"scene.lmmap", "keep me");
  // The search path is added through a free function and not through the manager, so the test has
  // to take it away again itself.
  addSearchPath(folder.path);
  // The folder part differs from the search folder, so a search by the bare file name would turn
  // this into the existing file.
  options.irradianceMapAutoSaveFile = L"out/scene.lmmap";
  options.irradianceMapFile = L"scene.lmmap";
  // The same bare name as the map to load: the one difference is that this option is for saving.
  options.lightCacheAutoSaveFile = L"scene.lmmap";
  // The result is kept and asserted after removeSearchPath. A failing ASSERT returns from the test
  // at once, which would leave the folder in the search list for later tests.
  const bool exported = manager.exportRenderSettings();
  removeSearchPath(folder.path);
  ASSERT_TRUE(exported);
  auto &sd = manager.sequenceData;
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kIrradianceMapSaveFile).get(), "out/scene.lmmap");
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kLightCacheSaveFile).get(), "scene.lmmap");
  EXPECT_STREQ(sd.giMapFile(LmUtils::LumoSequenceData::kIrradianceMapFile).get(), wideToUtf8(found).c_str());
}

// Exports twice with different switches. The second run depends on colours left by the first, so
// the two halves cannot be reordered.
TEST_F(ExportTest, EnvironmentSlots) {
  using Slots = LmUtils::SequenceDataBgMap;
  // The slots are part of the manager's sequence data, so this reference stays good across clear()
  // and both exports.
  auto &slots = manager.sequenceData.slots;
  // A texture left from an earlier scene (its plug-in freed by the clear).
  LmUtils::DefColorParam stale("stale", LmUtils::Color(1, 1, 1));
  // Each slot starts with a leftover texture and multiplier 3, so the null and 0 checked below
  // must have been written by the export.
  for (auto &slot : slots) {
    slot.texture = &stale;
    slot.multiplier = 3.0f;
  }
  options.bgEnvOverride = 1;
  // With the multiplier of 2 this gives 0.4, 0.8 and 1.2; the last shows that the product is not
  // clamped to 1.
  options.bgColor = LmUtils::Color(0.2f, 0.4f, 0.6f);
  options.bgEnvMultiplier = 2.0f;
  options.params.gi.on = 1;
  options.giEnvOverride = 1;
  options.giColor = LmUtils::Color(1.0f, 0.5f, 0.25f);
  options.giEnvMultiplier = 4.0f;
  options.correctRgb = 1;  // environment colours are never converted
  ASSERT_TRUE(manager.exportRenderSettings());
  // Reflection and refraction have no override of their own yet, so they take the background's
  // colour.
  for (int s : {Slots::kBackground, Slots::kReflection, Slots::kRefraction}) {
    SCOPED_TRACE(s);
    EXPECT_FLOAT_EQ(slots[s].color.r, 0.4f);
    EXPECT_FLOAT_EQ(slots[s].color.g, 0.8f);
    EXPECT_FLOAT_EQ(slots[s].color.b, 1.2f);
    EXPECT_EQ(slots[s].texture, nullptr);
    // A slot with a plain colour has the multiplier already in the colour; its texture multiplier
    // is 0.
    EXPECT_EQ(slots[s].multiplier, 0.0f);
  }
  // The GI slot uses its own multiplier of 4: red 1 * 4 = 4 and blue 0.25 * 4 = 1.
  EXPECT_FLOAT_EQ(slots[Slots::kGI].color.r, 4.0f);
  EXPECT_FLOAT_EQ(slots[Slots::kGI].color.b, 1.0f);

  // Overrides of their own; a slot whose switch is off keeps its colour but
  // never a texture.
  options.reflectEnvOverride = 1;
  // Times the multiplier of 5 this makes 0.5, which cannot be confused with the 0.4 left from the
  // background.
  options.reflectColor = LmUtils::Color(0.1f, 0.1f, 0.1f);
  options.reflectEnvMultiplier = 5.0f;
  options.bgEnvOverride = 0;
  options.params.gi.on = 0;
  // The first export set the textures to null, so they are filled again to show that the second
  // one clears them too.
  for (auto &slot : slots) slot.texture = &stale;
  manager.clear();
  ASSERT_TRUE(manager.exportRenderSettings());
  EXPECT_FLOAT_EQ(slots[Slots::kReflection].color.r, 0.5f);
  // With the background switch off there is nothing to copy, so the 0.4 from the first export
  // remains.
  EXPECT_FLOAT_EQ(slots[Slots::kRefraction].color.r, 0.4f) << "switch off: kept";
  EXPECT_FLOAT_EQ(slots[Slots::kGI].color.r, 4.0f) << "GI off: kept";
  // Covers the slots whose switch is off: their old texture pointer would point to a plug-in that
  // clear() has freed.
  for (const auto &slot : slots) EXPECT_EQ(slot.texture, nullptr);
}

TEST_F(ExportTest, TexturedEnvironmentSlots) {
  using Slots = LmUtils::SequenceDataBgMap;
  auto &slots = manager.sequenceData.slots;
  // Makes a grey texture, so one number is enough to tell the GI texture (0.5) from the
  // background's (0.25).
  auto texture = [](float v) { return std::make_shared<AColorTexture>(LmUtils::AColor(v, v, v, 1.0f)); };
  options.bgEnvOverride = 1;
  options.bgTexture = texture(0.25f);
  options.bgTexMultiplier = 3.0f;
  options.params.gi.on = 1;
  options.giEnvOverride = 1;
  options.giTexture = texture(0.5f);
  options.giTexMultiplier = 2.0f;
  options.refractEnvOverride = 1;
  options.refractColor = LmUtils::Color(0.1f, 0.2f, 0.3f);
  options.refractEnvMultiplier = 1.0f;
  ASSERT_TRUE(manager.exportRenderSettings());
  const auto textures = pluginsOf(manager, "TexAColor");
  // Three slots end up textured, but there are two plug-ins: reflection shares the background's
  // and does not get a copy.
  ASSERT_EQ(textures.size(), 2u) << "GI first, then the background";
  EXPECT_EQ(paramsOf(textures[0]), (Lines{"texture acolor 0.5,0.5,0.5,1"}));
  // The slots hold the texture interface and not the plug-in, so the same interface is fetched
  // here to compare pointers.
  auto *gi = static_cast<LmUtils::TextureInterface *>(textures[0]->getInterface(EXT_TEXTURE));
  auto *bg = static_cast<LmUtils::TextureInterface *>(textures[1]->getInterface(EXT_TEXTURE));
  // Without this check a null interface would compare equal to a slot that has no texture at all.
  ASSERT_TRUE(gi && bg);
  EXPECT_EQ(slots[Slots::kGI].texture, gi);
  EXPECT_EQ(slots[Slots::kGI].multiplier, 2.0f);
  EXPECT_EQ(slots[Slots::kBackground].texture, bg);
  // With a texture the multiplier is kept beside it in the slot, since there is no colour to
  // multiply it into.
  EXPECT_EQ(slots[Slots::kBackground].multiplier, 3.0f);
  EXPECT_EQ(slots[Slots::kReflection].texture, bg) << "copied from the background";
  EXPECT_EQ(slots[Slots::kReflection].multiplier, 3.0f);
  EXPECT_EQ(slots[Slots::kRefraction].texture, nullptr) << "its own colour override";
  // The override's multiplier is 1, so blue stays 0.3.
  EXPECT_FLOAT_EQ(slots[Slots::kRefraction].color.b, 0.3f);

  // A texture that cannot be made leaves the slot without texture.
  manager.clear();
  control->refuseType("TexAColor");
  // The export as a whole still succeeds; a missing environment texture is not an error.
  ASSERT_TRUE(manager.exportRenderSettings());
  // The clear above freed the textures of the first export, so keeping the old pointers would
  // leave them dangling.
  EXPECT_EQ(slots[Slots::kGI].texture, nullptr);
  EXPECT_EQ(slots[Slots::kBackground].texture, nullptr);
}

// Each case changes one thing from the first, which is the one that gets a default light: both
// switches on, a default light set, and no other light exported.
TEST_F(ExportTest, DefaultLightOnlyForASceneWithoutLights) {
  auto sun = std::make_shared<SunLight>();
  sun->name = L"Sun";
  struct Case {
    const char *what;
    int lights, defaults;
    bool haveDefault, omni, sun, expected;
  } cases[] = {{"no lights", 1, 1, true, false, false, true},   {"lights off", 0, 1, true, false, false, false},
               {"defaults off", 1, 0, true, false, false, false}, {"no default", 1, 1, false, false, false, false},
               {"an omni", 1, 1, true, true, false, false},      {"a sun", 1, 1, true, false, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    manager.clear();
    options.params.options.light_doLights = c.lights;
    options.params.options.light_doDefaultLights = c.defaults;
    // Set again in each case after the clear. The "no default" case relies on clear() dropping the
    // light that the cases before it set.
    if (c.haveDefault) manager.setDefaultLight(std::make_shared<MayaDirectLight>());
    if (c.omni) {
      // Asserted because a light that was not made would leave the scene without lights and change
      // what the case tests.
      ASSERT_NE(manager.exportLight(makeOmni(5.0f)), nullptr);
    }
    if (c.sun) {
      ASSERT_NE(manager.exportLight(sun), nullptr);
    }
    // Runs after the lights are exported, since whether the default light is needed depends on
    // what the manager already holds.
    ASSERT_TRUE(manager.exportRenderSettings());
    // Counting this type is enough: the omni and the sun become plug-ins of other types.
    EXPECT_EQ(pluginsOf(manager, "MayaLightDirect").size(), c.expected ? 1u : 0u);
  }
}

TEST_F(ExportTest, LookupListsGeometryInNameOrder) {
  ASSERT_TRUE(manager.exportRenderSettings());
  // Without geometry the list is still sent, with no elements.
  EXPECT_EQ(paramsOf(pluginsOf(manager, "SettingsPluginLookup").at(0)), (Lines{"lookup_pair_list list<0> "}));

  manager.clear();
  // Exported in the reverse of the expected order, so a list in export order would fail.
  Plugin *b = manager.exportGeometry(makePlane(L"beta"), false);
  Plugin *a = manager.exportGeometry(makePlane(L"Alpha"), false);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(manager.exportRenderSettings());
  // Each element pairs the geometry's name with its plug-in, Alpha before beta.
  EXPECT_EQ(paramsOf(pluginsOf(manager, "SettingsPluginLookup").at(0)),
            (Lines{"lookup_pair_list list<2> [Alpha;" + ref(a) + "];[beta;" + ref(b) + "]"}));
  control->refuseParameter("lookup_pair_list");
  EXPECT_FALSE(manager.exportRenderSettings());
}

// ---------------------------------------------------------------------------
// Render view, camera and frame

TEST_F(ExportTest, RenderViewRegion) {
  // x1 and y1 are one past the last pixel: x 100 with width 200 gives x1 300.
  auto region = [](int x, int y, int w, int h) {
    ImageRegion r;
    r.x0 = x;
    r.y0 = y;
    r.x1 = x + w;
    r.y1 = y + h;
    r.width = w;
    r.height = h;
    return r;
  };
  // The expected values go left, width, top, height. For "scaled", an image of 800 x 600 over a
  // view of 400 x 300 doubles everything: left 100 becomes 200, width 200 becomes 400, top 50
  // becomes 100 and height 150 becomes 300.
  struct Case {
    const char *what;
    ImageRegion port, part;
    int left, width, top, height;
  } cases[] = {
      {"scaled", region(0, 0, 400, 300), region(100, 50, 200, 150), 200, 400, 100, 300},
      {"equal", region(0, 0, 400, 300), region(0, 0, 400, 300), 0, 800, 0, 600},
      {"no region", region(0, 0, 400, 300), RenderView::emptyRegion(), 0, 800, 0, 600},
      {"no view", RenderView::emptyRegion(), region(100, 50, 200, 150), 0, 800, 0, 600},
      {"zero width", region(10, 10, 0, 300), region(100, 50, 200, 150), 0, 800, 0, 600},
      {"zero height", region(10, 10, 400, 0), region(100, 50, 200, 150), 0, 800, 0, 600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    manager.clear();
    RenderView view;
    view.imageWidth = 800;
    view.imageHeight = 600;
    // The first region is the whole view and the second the part of it to render. A view of zero
    // width or height gives no scale to work with, so those cases fall back to the full image.
    view.firstRegion = c.port;
    view.secondRegion = c.part;
    ASSERT_NE(manager.exportRenderView(view), nullptr);
    const auto &fd = manager.frameData;
    EXPECT_EQ(fd.regionLeft, c.left);
    EXPECT_EQ(fd.regionWidth, c.width);
    EXPECT_EQ(fd.regionTop, c.top);
    EXPECT_EQ(fd.regionHeight, c.height);
    // Elements 1 and 3 hold the full image size even in the "scaled" case, where the integer
    // region is 400 x 300.
    EXPECT_EQ(fd.regionF[1], 800.0f);
    EXPECT_EQ(fd.regionF[3], 600.0f);
    EXPECT_EQ(fd.imgWidth, 800);
    EXPECT_EQ(fd.imgHeight, 600);
  }
}

TEST_F(ExportTest, RenderViewParametersAndCameraValues) {
  RenderView view;
  // setKey takes the value first and the time second.
  view.fov.setKey(0.5f, 0.0);
  view.focalDistance.setKey(12.0f, 0.0);
  view.orthographic.setKey(1, 0.0);
  view.viewScale.setKey(3.0f, 0.0);
  Plugin *plugin = manager.exportRenderView(view);
  ASSERT_NE(plugin, nullptr);
  // The orthographic switch and the view scale are not sent to the plug-in; the manager keeps them
  // itself, as checked next.
  EXPECT_EQ(namesOf(plugin), (Lines{"transform", "fov", "focalDistance"}));
  EXPECT_FLOAT_EQ(manager.frameData.fov, 0.5f);
  EXPECT_EQ(manager.orthographic.getValue(0.0), 1);
  EXPECT_EQ(manager.orthoZoom.getValue(0.0), 3.0f);

  OrvaneFrameData fd;
  // Hands the kept values on to the frame data: the switch goes into two fields and the view scale
  // becomes the zoom.
  manager.fillCameraData(fd);
  EXPECT_EQ(fd.orthographic, 1);
  EXPECT_EQ(fd.orthographic2, 1);
  EXPECT_EQ(fd.orthoZoom, 3.0f);

  // After a clear nothing is written until the next view export.
  manager.clear();
  OrvaneFrameData untouched;
  manager.fillCameraData(untouched);
  EXPECT_EQ(untouched.orthographic, 0);
  // Compared with a fresh structure, so the test does not depend on what the default zoom is.
  EXPECT_EQ(untouched.orthoZoom, OrvaneFrameData().orthoZoom);

  control->refuseParameter("focalDistance");
  EXPECT_EQ(manager.exportRenderView(view), nullptr);
}

// Follows one frame from its number to its time, shutter interval and animated view values.
TEST_F(ExportTest, FrameTimesAndViewValues) {
  auto &output = static_cast<LmUtils::SequenceDataOutputOptions &>(manager.sequenceData);
  manager.sequenceData.animStart = 0.0;
  output.frameStart = 10;
  output.framesPerSecond = 25.0f;
  manager.sequenceData.params.motionBlur.duration = 0.5f;
  manager.sequenceData.params.motionBlur.interval_center = 0.5f;
  RenderView view;
  // Two keys make the field of view change by 0.5 over one second, so its value tells at which
  // time it was read.
  view.fov.setKey(0.25f, 0.0);
  view.fov.setKey(0.75f, 1.0);
  view.focalDistance.setKey(40.0f, 0.0);
  ASSERT_NE(manager.exportRenderView(view), nullptr);
  // Changed after the view export, so these values can reach the frame data only if setupFrame
  // reads the options itself.
  options.pixelAspect = 1.5f;
  options.frameData.aperture = 0.3f;
  options.frameData.darkMult = 0.7f;

  // Frame 12 is 2 frames after the start at 10, so at 25 frames per second its time is 2 / 25 =
  // 0.08. The blur lasts half a frame, 0.02, and its centre lies half a frame later, at 0.10, so
  // the interval runs from 0.09 to 0.11.
  manager.setupFrame(12);
  const auto &fd = manager.frameData;
  EXPECT_EQ(fd.currentFrame, 12);
  EXPECT_NEAR(fd.frameTime, 0.08, 1e-12);
  EXPECT_NEAR(fd.intervalStart, 0.09, 1e-12);
  EXPECT_NEAR(fd.intervalEnd, 0.11, 1e-12);
  // At 0.08 this is 0.29; read at the centre of the blur interval it would be 0.30, well outside
  // the tolerance.
  EXPECT_NEAR(fd.fov, 0.25f + 0.5f * 0.08f, 1e-6) << "the view at the frame time";
  EXPECT_EQ(fd.targetDistance, 40.0f);
  EXPECT_EQ(fd.pixelAspect, 1.5f);
  EXPECT_EQ(fd.aperture, 0.3f);
  EXPECT_EQ(fd.darkMult, 0.7f);
}

TEST_F(ExportTest, PhysicalCamera) {
  auto camera = std::make_shared<PhysicalCamera>();
  camera->type = 2;
  camera->white_balance = LmUtils::Color(0.5f, 0.5f, 0.5f);
  options.correctRgb = 1;
  Plugin *plugin = manager.exportPhysicalCamera(camera);
  ASSERT_NE(plugin, nullptr);
  // "type" is sent twice, and the recorder keeps both entries. That is why white_balance is at
  // index 17 below.
  EXPECT_EQ(namesOf(plugin),
            (Lines{"targeted",       "target_distance", "type",          "film_width",     "focal_length",
                   "zoom_factor",    "distortion",      "type",          "f_number",       "lens_shift",
                   "shutter_speed",  "shutter_angle",   "shutter_offset", "latency",       "ISO",
                   "specify_focus",  "focus_distance",  "white_balance", "exposure",       "vignetting",
                   "blades_enable",  "blades_num",      "blades_rotation", "center_bias",  "anisotropy",
                   "use_dof",        "use_moblur",      "subdivs"}));
  EXPECT_EQ(paramsOf(plugin)[17], "white_balance color 0.5,0.5,0.5") << "not gamma-converted";
  EXPECT_EQ(manager.cameras.size(), 1u);

  // "targeted" is tolerated, any other refusal is not.
  control->refuseParameter("targeted");
  // This export succeeds and is the second camera in the list.
  EXPECT_NE(manager.exportPhysicalCamera(camera), nullptr);
  control->refuseParameter("ISO");
  EXPECT_EQ(manager.exportPhysicalCamera(camera), nullptr);
  // Still 2: the camera whose ISO was refused is not added.
  EXPECT_EQ(manager.cameras.size(), 2u);

  // A camera of another kind makes nothing.
  struct OtherCamera : PhysicalCamera {
    // The class still derives from PhysicalCamera, so it is the kind number, not the C++ type,
    // that makes the manager turn it down.
    int getKind() const override { return 1; }
  };
  control->clearRefusals();
  // Comparing the count before and after shows that no plug-in was made, not merely that null was
  // returned.
  const int live = control->liveInstances();
  EXPECT_EQ(manager.exportPhysicalCamera(std::make_shared<OtherCamera>()), nullptr);
  EXPECT_EQ(control->liveInstances(), live);
  EXPECT_EQ(manager.cameras.size(), 2u);
}

// ---------------------------------------------------------------------------
// Geometry, nodes and volumes

TEST_F(ExportTest, StaticMeshSendsItsPresentListsThenTheWeldThreshold) {
  auto mesh = makeMesh(L"mesh");
  Plugin *plugin = manager.exportGeometry(mesh, false);
  ASSERT_NE(plugin, nullptr);
  const Lines params = paramsOf(plugin);
  // This mesh has no normals, material IDs or map channels; absent lists are skipped, not sent
  // empty.
  EXPECT_EQ(namesOf(plugin), (Lines{"vertices", "faces", "weld_threshold"}));
  EXPECT_EQ(params.back(), "weld_threshold float 1e-06");

  auto full = makeMesh(L"full");
  full->mesh = std::make_shared<LumoMeshData>();
  // With all four switches on the optional lists exist even though nothing was added to them, and
  // existing lists are sent.
  full->mesh->createParams(true, true, true, true);
  Plugin *second = manager.exportGeometry(full, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(namesOf(second),
            (Lines{"vertices", "faces", "normals", "face_mtlIDs", "faceNormals", "map_channels", "weld_threshold"}))
      << "the face normals under the plug-in's name for them";

  // The weld threshold is not checked; the lists are.
  control->refuseParameter("weld_threshold");
  EXPECT_NE(manager.exportGeometry(makeMesh(L"third"), false), nullptr);
  control->refuseParameter("faces");
  // A mesh without its faces is of no use, so this refusal fails the export.
  EXPECT_EQ(manager.exportGeometry(makeMesh(L"fourth"), false), nullptr);
}

TEST_F(ExportTest, FaceNormalsReachThePluginUnderItsName) {
  auto mesh = makeMesh(L"mesh");
  mesh->mesh->createParams(false, true, false, true);
  mesh->mesh->addVertex(LmUtils::Vector(0, 0, 0));
  mesh->mesh->addFace(0, 0, 0);
  // One call adds three elements to the list, which is why the expected text has list<3>.
  mesh->mesh->addFaceNormal(4, 5, 6);
  Plugin *plugin = manager.exportGeometry(mesh, false);
  ASSERT_NE(plugin, nullptr);
  bool found = false;
  // The comparison is done before the |=, and the position of the list among the parameters does
  // not matter here.
  for (const std::string &line : paramsOf(plugin)) found |= line == "faceNormals list<3> 4;5;6";
  EXPECT_TRUE(found) << "the list's own elements";
  // The other name is used just for sending. Renaming the scene's own list would change data that
  // the scene still uses.
  EXPECT_STREQ(mesh->mesh->face_normals->getName(), "face_normals") << "the mesh data keeps its name";
}

TEST_F(ExportTest, TheManagerKeepsTheMeshDataItSent) {
  // The plug-in reads the lists while it renders: a private clone lives
  // until the next clear, as the scene's own mesh data does.
  ASSERT_NE(manager.exportGeometry(makeMesh(L"copied"), true), nullptr);
  // The geometry passed in was a temporary and is gone by now, so something on the manager's side
  // must be holding the data.
  EXPECT_FALSE(manager.exportedMesh.expired());
  auto scene = makeMesh(L"shared");
  ASSERT_NE(manager.exportGeometry(scene, false), nullptr);
  std::weak_ptr<LumoMeshData> sceneMesh = scene->mesh;
  // Drops the scene's reference, and the next line the manager's geometry table. What is left is
  // the reference the manager keeps for the mesh data itself.
  scene->mesh.reset();
  manager.geometryObjects.clear();
  EXPECT_FALSE(sceneMesh.expired());
  manager.clear();
  EXPECT_TRUE(manager.exportedMesh.expired());
  EXPECT_TRUE(sceneMesh.expired());
}

TEST_F(ExportTest, ReferringGeometryNeedsItsBaseFirst) {
  auto smooth = std::make_shared<GeomSmoothedMesh>();
  smooth->name = L"smooth";
  smooth->reference = L"base";
  auto displaced = std::make_shared<GeomDisplacedMesh>();
  displaced->name = L"displaced";
  displaced->reference = L"base";
  displaced->amount = 0.5f;
  // The base is not exported yet, so both kinds give null instead of a plug-in without a mesh.
  EXPECT_EQ(manager.exportGeometry(smooth, false), nullptr);
  EXPECT_EQ(manager.exportGeometry(displaced, false), nullptr);

  // Named "Base" while the others refer to "base": the lookup ignores case.
  Plugin *base = manager.exportGeometry(makeMesh(L"Base"), false);
  ASSERT_NE(base, nullptr);
  // The same object that failed above now succeeds, so a failed export leaves nothing behind that
  // blocks a later one.
  Plugin *smoothPlugin = manager.exportGeometry(smooth, false);
  ASSERT_NE(smoothPlugin, nullptr);
  EXPECT_EQ(recorderOf(smoothPlugin)->getTypeName(), std::string("GeomStaticSmoothedMesh"));
  EXPECT_EQ(paramsOf(smoothPlugin), (Lines{"mesh plugin " + ref(base) + ":0"}));
  Plugin *displacedPlugin = manager.exportGeometry(displaced, false);
  ASSERT_NE(displacedPlugin, nullptr);
  // Without a texture the parameter is still sent, with a null plug-in, so the order of the list
  // stays the same.
  EXPECT_EQ(paramsOf(displacedPlugin),
            (Lines{"mesh plugin " + ref(base) + ":0", "displacement_tex_color plugin @null:0",
                   "displacement_amount float 0.5", "keep_continuity int 1", "use_globals int 1"}));
}

TEST_F(ExportTest, DisplacementTextureIsTheTexturePlugin) {
  Plugin *base = manager.exportGeometry(makeMesh(L"base"), false);
  ASSERT_NE(base, nullptr);
  auto displaced = std::make_shared<GeomDisplacedMesh>();
  displaced->name = L"displaced";
  displaced->reference = L"base";
  displaced->displacementTex = std::make_shared<AColorTexture>(LmUtils::AColor(0.5f, 0.5f, 0.5f, 1.0f));
  options.correctRgb = 1;  // plug-in form: never converted
  Plugin *plugin = manager.exportGeometry(displaced, false);
  ASSERT_NE(plugin, nullptr);
  const auto textures = pluginsOf(manager, "TexAColor");
  ASSERT_EQ(textures.size(), 1u);
  // Index 1 is the texture parameter, right after the mesh.
  EXPECT_EQ(paramsOf(plugin).at(1), "displacement_tex_color plugin " + ref(textures[0]) + ":0");
  EXPECT_EQ(paramsOf(textures[0]), (Lines{"texture acolor 0.5,0.5,0.5,1"}));

  // A texture that cannot be made is sent without plug-in.
  control->refuseType("TexAColor");
  displaced->name = L"displaced2";
  plugin = manager.exportGeometry(displaced, false);
  // The displacement is exported all the same; a texture that fails does not fail the geometry.
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(paramsOf(plugin).at(1), "displacement_tex_color plugin @null:0");
}

TEST_F(ExportTest, PlaneAndMeshFile) {
  auto plane = std::make_shared<GeomInfinitePlane>();
  plane->name = L"floor";
  plane->origin = LmUtils::Vector(1, 2, 3);
  plane->normal = LmUtils::Vector(0, 1, 0);
  Plugin *p = manager.exportGeometry(plane, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(paramsOf(p), (Lines{"origin vector 1,2,3", "normal vector 0,1,0"}));

  auto file = std::make_shared<GeomMeshFile>();
  file->name = L"proxy";
  file->file = L"/tmp/Пример.lmesh";
  Plugin *f = manager.exportGeometry(file, false);
  ASSERT_NE(f, nullptr);
  // The wide path is sent as UTF-8; a conversion to plain ASCII would lose the Cyrillic letters.
  EXPECT_EQ(paramsOf(f), (Lines{"file string /tmp/Пример.lmesh"}));
}

TEST_F(ExportTest, NodePlacesGeometryWithMaterial) {
  Plugin *mesh = manager.exportGeometry(makeMesh(L"mesh"), false);
  Plugin *material = manager.exportMaterial(makeMaterial(L"Clay"));
  ASSERT_TRUE(mesh && material);
  LmUtils::Transform t;
  t.offs = LmUtils::Vector(1, 2, 3);

  // One call lacks the geometry and the next the material, so each lookup is shown to fail the
  // export by itself.
  EXPECT_FALSE(manager.exportNode(L"n", L"missing", L"Clay", t));
  EXPECT_FALSE(manager.exportNode(L"n", L"mesh", L"missing", t));
  EXPECT_TRUE(pluginsOf(manager, "Node").empty()) << "no node plug-in without geometry or material";
  EXPECT_TRUE(manager.nodes.empty());

  // The spelling differs in case from the exported names, and both lookups still succeed.
  ASSERT_TRUE(manager.exportNode(L"n", L"MESH", L"clay", t));
  const auto nodes = pluginsOf(manager, "Node");
  ASSERT_EQ(nodes.size(), 1u);
  // The transform is written as nine matrix numbers, here the identity, followed by the offset
  // 1,2,3.
  EXPECT_EQ(paramsOf(nodes[0]), (Lines{"material plugin " + ref(material) + ":0",
                                       "transform transform 1,0,0,0,1,0,0,0,1,1,2,3",
                                       "geometry plugin " + ref(mesh) + ":0"}));
  ASSERT_EQ(manager.nodes.size(), 1u);
  // The node list keeps the names as the caller wrote them, not as the geometry and material were
  // registered.
  EXPECT_EQ(manager.nodes[0].geometry, L"MESH");
  EXPECT_EQ(manager.nodes[0].material, L"clay");
}

TEST_F(ExportTest, VolumeFogConvertsItsColourOnlyForThePlugin) {
  options.correctRgb = 1;
  options.inputGamma = 2.2f;
  ASSERT_TRUE(manager.exportVolumeFog(L"Smoke", LmUtils::Color(0.5f, 0.5f, 0.5f), 2.0f, 1.2f));
  ASSERT_TRUE(manager.exportVolumeFog(L"smoke", LmUtils::Color(1, 1, 1), 1.0f, 1.0f));
  const auto fogs = pluginsOf(manager, "VolumeFog");
  ASSERT_EQ(fogs.size(), 2u);
  // 0.5 to the power of 2.2 is 0.217638. The two plain numbers are sent as given.
  EXPECT_EQ(paramsOf(fogs[0]), (Lines{"color color 0.217638,0.217638,0.217638", "color_mult float 2", "ior float 1.2"}));
  ASSERT_EQ(manager.fogs.size(), 2u);
  // The manager's own record keeps the colour before conversion.
  EXPECT_EQ(manager.fogs[0].color.r, 0.5f);

  // Both fogs are found although all three spellings differ in case, and they are listed in the
  // order they were exported.
  Plugin *multi = manager.createVolumeMulti(L"SMOKE");
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(paramsOf(multi), (Lines{"volumes list<2> " + ref(fogs[0]) + ":0;" + ref(fogs[1]) + ":0"}));
  // A name without fogs gives null, not a volume with an empty list.
  EXPECT_EQ(manager.createVolumeMulti(L"nothing"), nullptr);
}

// ---------------------------------------------------------------------------
// Lights

TEST_F(ExportTest, EachLightKindSendsItsGroupsInOrder) {
  // The lists are written out per kind because the order differs: intensity opens the spot light's
  // list but comes near the end of the omni's.
  struct Case {
    std::shared_ptr<BaseLight> light;
    const char *type;
    Lines names;
  } cases[] = {
      {std::make_shared<MayaDirectLight>(), "MayaLightDirect",
       {"color", "shadowColor", "transform", "causticSubdivs", "photonSubdivs", "shadowSubdivs", "shadows",
        "shadowBias", "shadowRadius"}},
      {std::make_shared<OmniLight>(), "LightOmni",
       {"color", "shadowColor", "transform", "shadowBias", "cutoffThreshold", "decay", "units", "photonSubdivs",
        "causticSubdivs", "shadowSubdivs", "shadows", "shadowRadius", "intensity", "affectDiffuse",
        "affectSpecular"}},
      {std::make_shared<SpotLight>(), "LightSpot",
       {"intensity", "affectDiffuse", "affectSpecular", "color", "shadowColor", "transform", "cutoffThreshold",
        "barnDoorLeft", "barnDoorRight", "barnDoorTop", "barnDoorBottom", "shadowBias", "units", "photonSubdivs",
        "causticSubdivs", "coneAngle", "penumbraAngle", "decay", "shadowRadius", "shadowSubdivs", "barnDoor",
        "shadows"}},
      {std::make_shared<RectangleLight>(), "LightRectangle",
       {"intensity", "affectDiffuse", "affectSpecular", "affectReflections", "color", "shadowColor", "transform",
        "cutoffThreshold", "u_size", "v_size", "subdivs", "units", "shadowBias", "storeWithIrradianceMap",
        "doubleSided", "invisible", "lightPortal", "noDecay", "ignoreLightNormals", "photonSubdivs",
        "causticSubdivs", "shadows"}},
      {std::make_shared<SunLight>(), "SunLight",
       {"transform", "up_vector", "shadowBias", "turbidity", "ozone", "water_vapour", "intensity_multiplier",
        "size_multiplier", "photon_radius", "photon_emit_distance", "shadow_subdivs", "photonSubdivs",
        "causticSubdivs", "shadows", "enabled", "invisible"}},
      {std::make_shared<IESLight>(), "LightIES",
       {"affectDiffuse", "affectSpecular", "ies_file", "color", "filter_color", "shadowColor", "transform", "shadowBias",
        "cutoffThreshold", "photonSubdivs", "causticSubdivs", "shadowSubdivs", "enabled", "shadows",
        "soft_shadows"}},
      {std::make_shared<SphereLight>(), "LightSphere",
       {"affectDiffuse", "affectSpecular", "affectReflections", "color", "shadowColor", "transform", "shadowBias",
        "cutoffThreshold", "intensity", "radius", "photonSubdivs", "causticSubdivs", "units", "subdivs", "enabled",
        "shadows", "storeWithIrradianceMap", "invisible", "noDecay"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Plugin *plugin = manager.exportLight(c.light);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(recorderOf(plugin)->getTypeName(), std::string(c.type));
    // Compares the full list, so a parameter added to an export must be added here too, at its
    // place.
    EXPECT_EQ(namesOf(plugin), c.names);
  }
}

TEST_F(ExportTest, LightColoursFollowTheGammaSwitch) {
  auto omni = std::make_shared<OmniLight>();
  // With a gamma of 2 each component is squared: 0.5 becomes 0.25, 0.25 becomes 0.0625 and 1 stays
  // 1.
  omni->color = LmUtils::Color(0.5f, 0.25f, 1.0f);
  omni->shadowColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  // The same 0.5 as in the shadow colour, so a conversion applied to plain numbers would show as
  // 0.25.
  omni->shadowBias = 0.5f;
  options.correctRgb = 1;
  options.inputGamma = 2.0f;
  Plugin *plugin = manager.exportLight(omni);
  ASSERT_NE(plugin, nullptr);
  const Lines params = paramsOf(plugin);
  EXPECT_EQ(params[0], "color color 0.25,0.0625,1");
  EXPECT_EQ(params[1], "shadowColor color 0.25,0.25,0.25");
  EXPECT_EQ(params[3], "shadowBias float 0.5") << "nothing else is converted";

  // The IES light makes its colour a tint: the power goes through its
  // filter, as a grey that no gamma switch converts.
  auto ies = std::make_shared<IESLight>();
  ies->color = LmUtils::Color(1.0f, 0.5f, 0.25f);
  ies->power = 2.0f;
  ies->ies_file = L"/nowhere/lamp.ies";
  for (int correct : {0, 1}) {
    options.correctRgb = correct;
    // The same light is exported in both passes. The second still starts from 0.5, so the first
    // did not change the light's own colour.
    plugin = manager.exportLight(ies);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(paramsOf(plugin)[2], "ies_file string /nowhere/lamp.ies");
    EXPECT_EQ(paramsOf(plugin)[3], correct ? "color color 1,0.25,0.0625" : "color color 1,0.5,0.25");
    // The power of 2 becomes a grey of 2,2,2 in both passes; converted with the gamma of 2 it
    // would be 4,4,4.
    EXPECT_EQ(paramsOf(plugin)[4], "filter_color color 2,2,2");
  }
}

TEST_F(ExportTest, UncheckedGroupsAreTolerated) {
  auto spot = std::make_shared<SpotLight>();
  control->refuseParameter("intensity");
  EXPECT_NE(manager.exportLight(spot), nullptr);
  // For the same spot light the result of sending "shadows" is checked, so this refusal fails the
  // export.
  control->refuseParameter("shadows");
  EXPECT_EQ(manager.exportLight(spot), nullptr);
  // The omni and the sphere light also send "shadows", so that refusal has to go before they are
  // tried.
  control->clearRefusals();
  control->refuseParameter("affectSpecular");
  EXPECT_NE(manager.exportLight(makeOmni(1.0f)), nullptr);
  EXPECT_NE(manager.exportLight(std::make_shared<SphereLight>()), nullptr);
}

TEST_F(ExportTest, SunsByNameAndEnabledGuards) {
  auto first = std::make_shared<SunLight>();
  first->name = L"Sun";
  auto second = std::make_shared<SunLight>();
  second->name = L"SUN";
  Plugin *plugin = manager.exportLight(first);
  ASSERT_NE(plugin, nullptr);
  const int live = control->liveInstances();
  // The names differ only in case, so the second sun gets the first one's plug-in and no new
  // instance is made.
  EXPECT_EQ(manager.exportLight(second), plugin);
  EXPECT_EQ(control->liveInstances(), live);
  ASSERT_EQ(manager.sunLights.size(), 1u);
  // The table goes on holding the first light object; the second does not replace it.
  EXPECT_EQ(manager.sunLights.begin()->second, first);

  // Omni lights are not looked up by name.
  EXPECT_NE(manager.exportLight(makeOmni(1.0f)), manager.exportLight(makeOmni(1.0f)));

  // Guarded kinds make nothing when disabled; the sun and the IES light
  // send their switch.
  struct Case {
    std::shared_ptr<BaseLight> light;
    bool made;
  };
  auto maya = std::make_shared<MayaDirectLight>();
  maya->enabled = false;
  auto omni = std::make_shared<OmniLight>();
  omni->enabled = false;
  auto spot = std::make_shared<SpotLight>();
  spot->enabled = false;
  auto rect = std::make_shared<RectangleLight>();
  rect->enabled = false;
  auto sphere = std::make_shared<SphereLight>();
  sphere->enabled = false;
  auto ies = std::make_shared<IESLight>();
  ies->enabled = false;
  auto sun = std::make_shared<SunLight>();
  // Needs a name other than "Sun": a match would return the first sun's plug-in, which makes no
  // new instance and was sent as enabled.
  sun->name = L"off";
  sun->enabled = false;
  const Case cases[] = {{maya, false}, {omni, false}, {spot, false}, {rect, false},
                        {sphere, false}, {ies, true},  {sun, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.light->getKind());
    // Taken anew for each case, since the lights that are made stay alive in the manager.
    const int before = control->liveInstances();
    Plugin *made = manager.exportLight(c.light);
    EXPECT_EQ(made != nullptr, c.made);
    EXPECT_EQ(control->liveInstances(), before + (c.made ? 1 : 0));
    if (made) {
      bool sentOff = false;
      // The plug-in must be told that it is off; being made without the switch would leave the
      // light burning.
      for (const std::string &line : paramsOf(made)) sentOff |= line == "enabled int 0";
      EXPECT_TRUE(sentOff);
    }
  }
}

// ---------------------------------------------------------------------------
// The core's own types and the built plug-in libraries

TEST(ExportContract, RenderViewMovesTheCoreCameraOverTime) {
  // The manager is given the address of the options, so they are declared first and destroyed
  // last.
  AllOptions options;
  LumoPlugman manager(&options);
  // Uses the core's real types in place of the recording library, so the view is computed here and
  // not just recorded.
  ASSERT_GT(LmUtils::registerBuiltinTypes(manager.getPluginManager(), nullptr), 0);
  RenderView view;
  LmUtils::Transform start, end;
  // The view moves 10 units along x in one second.
  end.offs = LmUtils::Vector(10, 0, 0);
  view.transform.setKey(start, 0.0);
  view.transform.setKey(end, 1.0);
  view.fov.setKey(0.5f, 0.0);
  view.focalDistance.setKey(7.0f, 0.0);
  Plugin *plugin = manager.exportRenderView(view);
  ASSERT_NE(plugin, nullptr) << "the core's RenderView takes every parameter";
  auto *ext = static_cast<LmUtils::RenderViewExtension *>(plugin->getInterface(EXT_RENDER_VIEW));
  ASSERT_NE(ext, nullptr);
  // The sequence is set up once, before the first setupFrame.
  ext->setupSequence(static_cast<LmUtils::LumoSequenceData *>(&manager.sequenceData));
  for (double t : {0.0, 0.5}) {
    SCOPED_TRACE(t);
    LmUtils::LumoFrameData fd;
    // Start and end are both set to the frame time, so the frame has no blur interval and one
    // exact position.
    fd.frameTime = fd.intervalStart = fd.intervalEnd = t;
    ext->setupFrame(&fd);
    // The position lies on the line between the keys: 0 at time 0 and 5 at time 0.5.
    EXPECT_NEAR(fd.camTransform.offs.x, 10.0 * t, 1e-5);
    EXPECT_FLOAT_EQ(fd.fov, 0.5f);
    EXPECT_FLOAT_EQ(fd.targetDistance, 7.0f);
  }
}

// Every parameter name the exports send is a row of the type's description,
// for each type a built library (or the core itself) provides; types whose
// library is not built yet are skipped.
TEST(ExportContract, SentNamesAreRowsOfTheBuiltTypes) {
  AllOptions options;
  // Without the switch no filter plug-in would be made, and its names would go unchecked.
  options.params.filterOn = 1;
  options.params.options.light_doLights = options.params.options.light_doDefaultLights = 1;
  SceneExporter recorded(&options);
  ASSERT_TRUE(recorded.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  {
    RenderView view;
    ASSERT_NE(recorded.exportRenderView(view), nullptr);
    ASSERT_NE(recorded.exportPhysicalCamera(std::make_shared<PhysicalCamera>()), nullptr);
    auto mesh = makeMesh(L"mesh");
    mesh->mesh = std::make_shared<LumoMeshData>();
    // All optional lists are created so that their names are sent and checked as well.
    mesh->mesh->createParams(true, true, true, true);
    ASSERT_NE(recorded.exportGeometry(mesh, false), nullptr);
    auto smooth = std::make_shared<GeomSmoothedMesh>();
    smooth->name = L"smooth";
    smooth->reference = L"mesh";
    // Comes after the mesh it refers to, as does the displaced mesh below; before it the export
    // would give null.
    ASSERT_NE(recorded.exportGeometry(smooth, false), nullptr);
    auto displaced = std::make_shared<GeomDisplacedMesh>();
    displaced->name = L"displaced";
    displaced->reference = L"mesh";
    ASSERT_NE(recorded.exportGeometry(displaced, false), nullptr);
    ASSERT_NE(recorded.exportGeometry(makePlane(L"plane"), false), nullptr);
    auto file = std::make_shared<GeomMeshFile>();
    file->name = L"file";
    ASSERT_NE(recorded.exportGeometry(file, false), nullptr);
    ASSERT_NE(recorded.exportMaterial(makeMaterial(L"Clay")), nullptr);
    ASSERT_TRUE(recorded.exportVolumeFog(L"Clay", LmUtils::Color(1, 1, 1), 1.0f, 1.0f));
    // Needs both the mesh and the "Clay" material to have been exported above.
    ASSERT_TRUE(recorded.exportNode(L"node", L"mesh", L"Clay", LmUtils::Transform()));
    for (int kind : {0, 2, 3, 4, 5, 6, 7}) ASSERT_NE(recorded.exportLight(createLight(kind)), nullptr);
    // Comes last, so that the lookup list is built with the geometry already exported.
    ASSERT_TRUE(recorded.exportRenderSettings());
  }
  const SentNames sent = sentNames(recorded);
  // An exact count, so a type that is no longer exported fails here instead of quietly dropping
  // out of the check below.
  ASSERT_EQ(sent.size(), 22u) << "every exported type";
  const int checked = checkRowsOfBuiltTypes(sent);
  // Types without a built library are skipped, so a lower limit is needed to keep the test from
  // passing with nothing checked.
  EXPECT_GE(checked, 2) << "the core's RenderView and GeomInfinitePlane at least";
}

}  // namespace
