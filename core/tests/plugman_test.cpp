// The plug-in manager over the recording plug-in library: loading, the
// common road of an export, names without case, dispatch, clearing, replay
// and assignment, the asset pack, the nodes' mesh file and the global light
// manager.
#include "core/plugman.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/geometry.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/meshexport.h"
#include "core/packfile.h"
#include "core/textutils.h"
#include "plugmantest_support.h"
#include "sdk/pstream.h"

using namespace TavLumoCore;
using namespace LmUtils;
using namespace plugmantest;

// Both managers are built here, not taken from the fixture, so each load starts from nothing. The
// recorder's control is fetched from the manager that loaded it, because the counts it gives are
// those of the loaded library.
TEST_F(PlugmanTest, LoadsTheRecorderFolderAndNothingFromAnEmptyOne) {
  RecordingPlugman fresh(&options);
  ASSERT_TRUE(fresh.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  EXPECT_TRUE(fresh.pluginLoadMessages().empty());
  EXPECT_EQ(fresh.loadedLibraryCount(), 1);
  TestRecorderControl *control = controlOf(fresh);
  ASSERT_NE(control, nullptr);
  // The count is a literal, so adding a type to the recorder library or dropping one means
  // changing this number too.
  EXPECT_EQ(control->typeCount(), 64);
  EXPECT_NE(fresh.newPlugin("MtlToon"), nullptr);
  EXPECT_EQ(fresh.newPlugin("NoSuchType"), nullptr);

  // A folder without a matching library makes the load return false, yet the manager stays usable:
  // the steps below still query it and create core types from it.
  TempFolder empty;
  RecordingPlugman none(&options);
  EXPECT_FALSE(none.loadPlugins(empty.path));
  // The load's warning names the folder for the caller to show.
  ASSERT_EQ(none.pluginLoadMessages().size(), 1u);
  EXPECT_NE(none.pluginLoadMessages()[0].find("holds no library matching \"lumo_*.so\""), std::string::npos)
      << none.pluginLoadMessages()[0];
  EXPECT_NE(none.pluginLoadMessages()[0].find(wideToUtf8(empty.path)), std::string::npos)
      << none.pluginLoadMessages()[0];
  EXPECT_EQ(none.loadedLibraryCount(), 0);
  EXPECT_EQ(none.newPlugin("MtlToon"), nullptr);
  // With no library there is no type to build the mesh from, so the export answers null, and the
  // object must not be entered in the table either.
  EXPECT_EQ(none.exportGeometry(makeMesh(L"mesh"), false), nullptr);
  EXPECT_TRUE(none.geometryObjects.empty());
  // The core's own types come without any library.
  for (const char *type : {"RenderView", "GeomInfinitePlane", "BitmapBuffer"}) {
    SCOPED_TRACE(type);
    Plugin *plugin = none.newPlugin(type);
    ASSERT_NE(plugin, nullptr);
    // The recorder interface tells where a plug-in came from: null here means the core's own type,
    // while the library's "RenderView" further down answers it.
    EXPECT_EQ(plugin->getInterface(EXT_TEST_RECORDER), nullptr);
  }
  // A loaded library's type of the same name is found first.
  Plugin *view = fresh.newPlugin("RenderView");
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->getInterface(EXT_TEST_RECORDER), nullptr);
}

TEST_F(PlugmanTest, NamesThatDifferInCaseShareOnePlugin) {
  Plugin *first = manager.exportGeometry(makePlane(L"Plane"), false);
  ASSERT_NE(first, nullptr);
  // The count is taken after the first export, so the equality below shows that the second one was
  // a lookup by name. The plane passed then is a different object, and it still yields the first
  // plug-in.
  const int live = control->liveInstances();
  auto other = makePlane(L"PLANE");
  EXPECT_EQ(manager.exportGeometry(other, false), first);
  EXPECT_EQ(control->liveInstances(), live) << "nothing is created for a known name";
  EXPECT_EQ(manager.geometryObjects.size(), 1u);
  EXPECT_EQ(manager.findGeometryPlugin(L"pLaNe"), first);

  Plugin *material = manager.exportMaterial(makeMaterial(L"Red"));
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(manager.exportMaterial(makeMaterial(L"red")), material);
  EXPECT_EQ(manager.materials.size(), 1u);

  // A kind exporter called directly a second time with one name creates a
  // plug-in that the table does not take.
  const int before = control->liveInstances();
  // The temporary plane lives until the end of this full expression, so the reference stays valid
  // during the call. The name "plane" is already taken by "Plane", hence the null result, although
  // one more instance now exists.
  EXPECT_EQ(manager.exportInfinitePlane(static_cast<const GeomInfinitePlane &>(*makePlane(L"plane"))), nullptr);
  EXPECT_EQ(control->liveInstances(), before + 1);
  EXPECT_EQ(manager.findGeometryPlugin(L"plane"), first);
}

// A refused parameter and a refused type fail at different stages, and the counts tell them apart:
// the first leaves an instance and a holder behind, the second leaves nothing new.
TEST_F(PlugmanTest, RefusedParametersAndTypesFailTheExportButKeepWhatWasMade) {
  control->refuseParameter("intensity");
  const int live = control->liveInstances();
  const int holders = manager.paramTracker.size();
  // The light's plug-in is created and the parameter's holder is tracked before the plug-in
  // refuses the value. That is why both counts rise by one while the light list stays empty.
  EXPECT_EQ(manager.exportLight(makeOmni(1.0f)), nullptr);
  EXPECT_EQ(control->liveInstances(), live + 1) << "the plug-in stays until the next clear";
  EXPECT_EQ(manager.paramTracker.size(), holders + 1) << "the holder stays in the tracker";
  EXPECT_TRUE(manager.lights.empty());

  control->clearRefusals();
  control->refuseType("LightOmni");
  EXPECT_EQ(manager.exportLight(makeOmni(1.0f)), nullptr);
  // Still live + 1: the extra instance is the one left by the refused parameter, since a refused
  // type never gets as far as an instance.
  EXPECT_EQ(control->liveInstances(), live + 1);
  control->clearRefusals();
  // The same kind of light exports normally once the refusals are gone, so earlier failures leave
  // nothing that blocks a later export.
  EXPECT_NE(manager.exportLight(makeOmni(1.0f)), nullptr);
}

TEST_F(PlugmanTest, DispatchByKindRecordsWhatWasExported) {
  // Kinds without an exporter answer null and record nothing.
  auto reference = std::make_shared<GeomReference>();
  reference->name = L"ref";
  EXPECT_EQ(manager.exportGeometry(reference, false), nullptr);
  EXPECT_EQ(manager.exportGeometry(nullptr, false), nullptr);
  EXPECT_EQ(manager.exportMaterial(createMaterial(MaterialKind::SingleBRDF)), nullptr);
  EXPECT_EQ(manager.exportMaterial(createMaterial(MaterialKind::Instance)), nullptr);
  EXPECT_EQ(manager.exportLight(nullptr), nullptr);
  EXPECT_TRUE(manager.materialObjects.empty());
  EXPECT_TRUE(manager.geometryObjects.empty());

  // A light exported twice makes two plug-ins and one set entry; a sun goes
  // to the sun-light table.
  auto omni = makeOmni(2.0f);
  // The same shared object is passed twice. Lights are not looked up by name as geometry and
  // materials are, so each call makes a plug-in, while the record of exported objects keeps one
  // entry.
  Plugin *a = manager.exportLight(omni);
  Plugin *b = manager.exportLight(omni);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(manager.lights.size(), 1u);
  ASSERT_NE(manager.exportLight(makeSun(L"Sun1")), nullptr);
  // The sun was exported as "Sun1" and is found as "SUN1", so this table ignores case too. The
  // light count below stays at 1 because the sun is not entered there.
  EXPECT_EQ(manager.sunLights.count(L"SUN1"), 1u);
  EXPECT_EQ(manager.lights.size(), 1u);

  // A static mesh exported with copy-mesh gets a copy of its mesh data; the
  // table records the given object.
  auto mesh = makeMesh(L"mesh");
  ASSERT_NE(manager.exportGeometry(mesh, true), nullptr);
  EXPECT_EQ(manager.geometryObjects[L"mesh"], mesh);
  ASSERT_NE(manager.lastStaticMeshData, nullptr);
  // A different address shows that the plug-in was given the copy and not the caller's mesh data,
  // while the table entry above is still the caller's object.
  EXPECT_NE(manager.lastStaticMeshData, mesh->mesh.get());

  // A bump material with maps off exports its base material under its name.
  auto bump = std::make_shared<MaterialBump>();
  bump->name = L"Bumpy";
  bump->baseMaterial = makeMaterial(L"inner");
  // The managers take the options by address, so a switch changed after construction still affects
  // the next export.
  options.params.options.mtl_doMaps = 0;
  Plugin *viaBase = manager.exportMaterial(bump);
  ASSERT_NE(viaBase, nullptr);
  EXPECT_EQ(manager.findMaterialPlugin(L"bumpy"), viaBase);
  // The inner export recorded its clone under the name first, and that entry
  // stays; the list holds both.
  EXPECT_EQ(manager.materialObjects[L"Bumpy"]->getKind(), MaterialKind::LayeredBRDF);
  // The bump material is recorded after the inner export has returned, which makes it the last
  // entry of the list.
  EXPECT_EQ(manager.materials.back(), bump);
}

TEST_F(PlugmanTest, ClearReleasesEveryHolderAndInstance) {
  buildScene(manager);
  std::weak_ptr<DefIntParam> holder;
  {
    // The local pointer ends with this block, so afterwards the manager's tracker is what keeps
    // the holder alive. The weak pointer can then show whether clear() really let go of it.
    auto kept = std::make_shared<DefIntParam>(manager.keepName("kept"), 1);
    manager.keepParam(kept);
    holder = kept;
  }
  ASSERT_FALSE(holder.expired());
  ASSERT_GT(control->liveInstances(), 0);
  manager.setDefaultLight(makeOmni(1.0f));
  // This pair stores a raw plug-in pointer outside the manager's own tables. If clear() left it in
  // place, a later lookup would return a plug-in that has been freed.
  manager.sequenceData.setPluginPair("a_mesh", manager.findGeometryPlugin(L"a_mesh"));
  const float fovBefore = manager.renderView.fov.getValue(0.0);

  manager.clear();
  EXPECT_TRUE(holder.expired());
  EXPECT_EQ(manager.paramTracker.size(), 0);
  EXPECT_EQ(manager.paramTracker.nameCount(), 0);
  EXPECT_EQ(control->liveInstances(), 0);
  EXPECT_TRUE(manager.geometryTable.empty() && manager.materialTable.empty() && manager.geometryObjects.empty());
  EXPECT_TRUE(manager.materials.empty() && manager.lights.empty() && manager.nodes.empty());
  EXPECT_TRUE(manager.cameras.empty() && manager.sunLights.empty());
  EXPECT_FALSE(manager.renderViewExported);
  EXPECT_EQ(manager.getDefaultLight(), nullptr);
  EXPECT_EQ(manager.sequenceData.findPlugin("a_mesh"), nullptr) << "no entry names a freed plug-in";
  EXPECT_EQ(manager.renderView.fov.getValue(0.0), fovBefore) << "the render view copy stays";
  // Clearing an empty manager is harmless.
  manager.clear();
  EXPECT_EQ(control->liveInstances(), 0);
}

TEST_F(PlugmanTest, ResetRestoresOutputOptionsFrameDataAndCamera) {
  // Each value set here differs from its default, so the checks after reset() cannot pass by
  // accident.
  manager.orthoZoom.setKey(3.0f, 0.0);
  manager.orthographic.setKey(1, 0.0);
  manager.sequenceData.width = 99;
  manager.sequenceData.meters_scale = 2.0;
  manager.frameData.darkMult = 7.0f;
  manager.reset();
  EXPECT_EQ(manager.orthoZoom.getValue(0.0), 1.0f);
  // Reset must leave a single key. A leftover key from before would keep the parameter animated
  // even if its value at time 0 were right.
  EXPECT_EQ(manager.orthoZoom.getKeyCount(), 1);
  EXPECT_EQ(manager.orthographic.getValue(0.0), 0);
  EXPECT_EQ(manager.sequenceData.width, 640);
  EXPECT_EQ(manager.sequenceData.meters_scale, 1.0);
  OrvaneFrameData defaults;
  EXPECT_EQ(manager.frameData.darkMult, defaults.darkMult);
}

TEST_F(PlugmanTest, ArchiveReplayReproducesTheRecordedScene) {
  buildScene(manager);
  manager.setDefaultLight(makeOmni(0.5f));
  const std::vector<std::string> original = recordedScene(manager);
  ASSERT_FALSE(original.empty());

  QuickArchive archive;
  ASSERT_TRUE(manager.Serialize(archive));
  RecordingPlugman stored(&options);  // free-standing: no libraries needed
  // The archive is emptied and written again, so the manager can be serialized more than once and
  // the reader below gets one copy of the scene.
  archive.clear();
  ASSERT_TRUE(manager.Serialize(archive));
  // The stored manager receives scene objects and no plug-ins, which is why it needs no libraries.
  // Plug-ins appear when a manager with loaded libraries replays those objects.
  ASSERT_TRUE(stored.Deserialize(archive));
  EXPECT_EQ(stored.materials.size(), manager.materials.size());
  EXPECT_EQ(stored.nodes.size(), manager.nodes.size());
  ASSERT_NE(stored.getDefaultLight(), nullptr);

  RecordingPlugman replay(&options);
  ASSERT_TRUE(replay.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  ASSERT_TRUE(replay.copyPluginsFrom(stored, true));
  // The comparison is between what the recorder noted for the two managers, so it covers the
  // parameters and the order of the replayed exports, not just the object counts.
  EXPECT_EQ(recordedScene(replay), original);
  ASSERT_NE(replay.getDefaultLight(), nullptr);
  EXPECT_TRUE(replay.getDefaultLight()->isEqual(manager.getDefaultLight()));
  EXPECT_NE(replay.getDefaultLight(), stored.getDefaultLight()) << "a clone";

  // Replaying a manager into itself walks a copy of its own lists.
  RecordingPlugman self(&options);
  ASSERT_TRUE(self.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildScene(self);
  ASSERT_TRUE(self.copyPluginsFrom(self, true));
  EXPECT_EQ(recordedScene(self), original);
}

TEST_F(PlugmanTest, ReplayStopsAtTheFirstFailedExport) {
  buildScene(manager);
  RecordingPlugman replay(&options);
  ASSERT_TRUE(replay.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  // The scene is built before this refusal, otherwise the source itself would have no nodes to
  // replay. The refusal is set through the fixture's control and still reaches the other manager,
  // so it has to be cleared at the end.
  control->refuseType("Node");
  EXPECT_FALSE(replay.copyPluginsFrom(manager, true));
  EXPECT_FALSE(replay.materials.empty()) << "what was made before the failure stays";
  EXPECT_TRUE(replay.sunLights.empty()) << "nothing after the failure";
  control->clearRefusals();
}

TEST_F(PlugmanTest, AssignCopiesObjectsButNoPlugins) {
  buildScene(manager);
  RecordingPlugman copy(&options);
  ASSERT_TRUE(copy.assign(manager));
  // The lists hold shared pointers, and comparing those compares addresses: the copy refers to the
  // same material and light objects. Nodes are held by value, so for them the sizes are compared.
  EXPECT_EQ(copy.materials, manager.materials);
  EXPECT_EQ(copy.lights, manager.lights);
  EXPECT_EQ(copy.nodes.size(), manager.nodes.size());
  EXPECT_EQ(copy.sunLights.size(), manager.sunLights.size());
  EXPECT_TRUE(copy.geometryTable.empty());
  EXPECT_TRUE(copy.materialTable.empty());

  // Assigning a manager to itself changes nothing.
  const size_t live = size_t(control->liveInstances());
  // An assignment that cleared its target before reading the source would empty the manager here,
  // so the lists and plug-in tables are checked to be still filled.
  ASSERT_TRUE(manager.assign(manager));
  EXPECT_EQ(size_t(control->liveInstances()), live);
  EXPECT_FALSE(manager.materials.empty());
  EXPECT_FALSE(manager.geometryTable.empty());
}

TEST_F(PlugmanTest, CollectsAssetsInOrder) {
  TempFolder folder;
  const std::wstring bitmapB = folder.file(L"b.png", "bb");
  const std::wstring bitmapA = folder.file(L"a.png", "aa");
  const std::wstring irmap = folder.file(L"z.vrmap", "irr");
  const std::wstring ies = folder.file(L"0.ies", "ies");
  BitmapBuffer second;
  second.filePath = bitmapB;
  BitmapBuffer first;
  first.filePath = bitmapA;
  BitmapBuffer missing;
  missing.filePath = folder.path + L"/missing.png";
  // The bitmaps are entered as b, then a, yet the pack must hold a first, so the order comes from
  // the table's key and not from insertion. The plug-in pointers may be null because the paths are
  // what is collected.
  manager.bitmapBufferTable[second] = nullptr;
  manager.bitmapBufferTable[first] = nullptr;
  manager.bitmapBufferTable[missing] = nullptr;
  options.irradianceMapFile = irmap;
  options.photonMapFile = folder.path + L"/nothing.vrpmap";
  auto light = std::make_shared<IESLight>();
  light->ies_file = ies;
  manager.lights.push_back(light);

  std::shared_ptr<PackFile> pack = manager.collectAssetPack();
  ASSERT_NE(pack, nullptr);
  // Six paths are offered and four are packed: missing.png and nothing.vrpmap do not exist on disk
  // and are skipped without failing the whole pack.
  ASSERT_EQ(pack->getFileCount(), 4u);
  // Blocks follow the order the files were added in.
  const std::vector<std::wstring> order = {bitmapA, bitmapB, irmap, ies};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const auto &table = pack->getTable();
    ASSERT_EQ(table.count(order[i]), 1u);
    ASSERT_EQ(table.count(order[i + 1]), 1u);
    const PackFile::Entry &a = table.at(order[i]);
    const PackFile::Entry &b = table.at(order[i + 1]);
    // The table is looked up by path and says nothing about order, so rising offsets are the
    // evidence for it.
    EXPECT_LT(a.offset, b.offset) << i;
  }
}

TEST_F(PlugmanTest, NodesMeshFileHoldsTheResolvedStaticMeshes) {
  auto mesh = makeMesh(L"base");
  auto smooth = std::make_shared<GeomSmoothedMesh>();
  smooth->name = L"smooth";
  // The reference differs in case from the mesh's name "base" and must still resolve to it.
  smooth->reference = L"BASE";
  auto loopA = std::make_shared<GeomSmoothedMesh>();
  loopA->name = L"loopA";
  loopA->reference = L"loopB";
  auto loopB = std::make_shared<GeomSmoothedMesh>();
  loopB->name = L"loopB";
  loopB->reference = L"loopA";
  // The objects go straight into the table without an export, so the mesh file is built from scene
  // objects and needs no plug-ins.
  for (const auto &g : std::vector<std::shared_ptr<BaseGeometry>>{mesh, smooth, loopA, loopB, makePlane(L"plane")})
    manager.geometryObjects[g->name] = g;
  // Of these five nodes two lead to a static mesh: "base" directly and "smooth" through its
  // reference. The plane has no mesh, loopA and loopB refer to each other and must not hang the
  // search, and "absent" has no object. Two voxels plus the preview give the 3 expected below.
  for (const wchar_t *geometry : {L"smooth", L"base", L"plane", L"loopA", L"absent"}) {
    Node node;
    node.name = std::wstring(L"n_") + geometry;
    node.geometry = geometry;
    manager.nodes.push_back(node);
  }
  TempFolder folder;
  const std::wstring path = folder.path + L"/nodes.vrmesh";
  ASSERT_TRUE(manager.saveNodesMeshFile(path));
  LumoMeshFile back;
  ASSERT_TRUE(back.loadFile(path));
  ASSERT_EQ(back.getNumVoxels(), 3) << "two geometry voxels and the preview";
  for (int i = 0; i < 2; ++i) {
    LumoMeshFile::VoxelEntry entry = back.getEntry(i);
    ASSERT_NE(entry.mesh, nullptr);
    // Both voxels have the base mesh's face count, so the smoothed node is written with the mesh
    // it refers to, not a subdivided one.
    EXPECT_EQ(entry.mesh->getNumFaces(), mesh->mesh->getNumFaces());
  }

  manager.nodes.clear();
  EXPECT_FALSE(manager.saveNodesMeshFile(folder.path + L"/empty.vrmesh")) << "nothing to write";
}

TEST(GlobalLightManager, CreatedAndReleasedThroughTheCore) {
  // The global light manager is shared by the whole process, so the test first brings it to a
  // known null state.
  releaseGlobalLightManager();
  EXPECT_EQ(globalLightManager, nullptr);
  createGlobalLightManager();
  ASSERT_NE(globalLightManager, nullptr);
  DefaultGlobalLightManager *first = globalLightManager;
  // Neither start value matches the expected zeros, so the checks also prove that the call writes
  // both outputs when there is no map.
  int32_t samples = -1;
  uint32_t bytes = 1;
  globalLightManager->getIrradianceMapInfo(samples, bytes);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(globalLightManager->saveLightCache("/nonexistent/light.cache"), 0) << "no map to save";
  globalLightManager->resetIrradianceMap();
  globalLightManager->resetLightCache();
  createGlobalLightManager();  // replaces the previous one
  // The new pointer is not compared with the old one: once the first object is freed, the
  // allocator may hand out the same address again.
  ASSERT_NE(globalLightManager, nullptr);
  (void)first;
  releaseGlobalLightManager();
  EXPECT_EQ(globalLightManager, nullptr);
}
