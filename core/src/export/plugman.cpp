// LumoPlugman: construction, loading and clearing, the common road of the
// exports, the geometry and light dispatch, replay and assignment, the asset
// pack and the nodes' mesh file. The archive is in plugman_archive.cpp, the
// material dispatch and the kind exporters in the export files of their
// families.
#include "core/plugman.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "core/camera.h"
#include "core/filefinder.h"
#include "core/fileutils.h"
#include "core/geometry.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/meshexport.h"
#include "core/packfile.h"
#include "lumo/lumoplugin.h"
#include "lumo/progress.h"
#include "lumo/renderview.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

// Shared by the whole process and null outside a create/release pair, so code that uses it must
// run between the two calls.
LmUtils::DefaultGlobalLightManager *globalLightManager = nullptr;

void createGlobalLightManager() {
  // Releasing first lets a repeated call replace the manager instead of leaking the earlier one.
  releaseGlobalLightManager();
  globalLightManager = LmUtils::newDefaultGlobalLightManager();
}

void releaseGlobalLightManager() {
  LmUtils::deleteDefaultGlobalLightManager(globalLightManager);
  // A later create starts with a release, so a pointer left standing here would be deleted a
  // second time.
  globalLightManager = nullptr;
}

// Both calls work on the one shared finder, the same one collectBitmapFiles() resolves bitmap
// names with.
void addSearchPath(const std::wstring &folder) { getFileFinder().addSearchPath(folder); }
void removeSearchPath(const std::wstring &folder) { getFileFinder().removeSearchPath(folder); }

namespace {

// The start state of the orthographic camera pair, needed by the constructor and by reset(): the
// zoom keeps a single key of value 1 at time 0, the flag keeps no keys.
void resetCameraValues(AnimatedReal &zoom, AnimatedInt &flag) {
  zoom.reset();
  zoom.setKey(1.0f, 0.0);
  flag.reset();
}

}  // namespace

LumoPlugman::LumoPlugman(AllOptions *opts) : pluginManager(new DefaultPluginManager()), options(opts) {
  resetCameraValues(orthoZoom, orthographic);
}

LumoPlugman::~LumoPlugman() {
  // Must come before the delete, because clear() ends by calling into pluginManager.
  clear();
  delete pluginManager;
  pluginManager = nullptr;
}

// ---------------------------------------------------------------------------
// Loading and clearing

namespace {

// Keeps the warnings and errors of a library load.
class LoadMessages final : public LmUtils::BasicProgressCallback {
 public:
  // Holds a reference, so the vector has to outlive the callback; loadPlugins() passes the member
  // loadMessages for that reason.
  explicit LoadMessages(std::vector<std::string> &lines) : lines_(lines) {}

 protected:
  // Each text goes to the debug output, but only non-empty ones more severe than kLevelInfo
  // (smaller level numbers) are kept. A null text is logged as an empty string and not kept.
  void onText(int level, const char *text) override {
    debugPrintf("%s", text ? text : "");
    if (level < LmUtils::kLevelInfo && text && *text) lines_.push_back(text);
  }

 private:
  std::vector<std::string> &lines_;
};

}  // namespace

// Starts from an empty manager, then loads by file mask: a folder "/opt/lumo" is searched as
// "/opt/lumo/lumo_*.so". Anything exported before the call is gone, even when the load fails.
bool LumoPlugman::loadPlugins(const std::wstring &folder) {
  reset();
  // reset() leaves the messages alone, so those of an earlier load have to be dropped here.
  loadMessages.clear();
  const std::string mask = wideToUtf8(folder) + "/lumo_*.so";
  LoadMessages log(loadMessages);
  // The result is held back rather than returned at once, so that the built-in types are
  // registered after a failed load too.
  const bool loaded = pluginManager->loadLibraries(mask.c_str(), nullptr, &log) != nullptr;
  // The core's own types ("RenderView", "GeomInfinitePlane", "BitmapBuffer")
  // resolve from the first export on, before any renderer's init; a loaded
  // library's type of the same name is found first.
  LmUtils::registerBuiltinTypes(pluginManager, nullptr);
  return loaded;
}

int LumoPlugman::loadedLibraryCount() const {
  // enumLibraries counts the built-in record too.
  return pluginManager ? std::max(0, pluginManager->enumLibraries(nullptr) - 1) : 0;
}

// Drops the scene and its plug-ins but keeps the load messages, frame data and orthographic camera
// values. The tables hold plain pointers to plug-ins owned by pluginManager, so they are emptied
// before the plug-ins are deleted at the end.
void LumoPlugman::clear() {
  geometryTable.clear();
  brdfTable.clear();
  materialTable.clear();
  volumeTable.clear();
  bitmapBufferTable.clear();
  sunTable.clear();
  skyTable.clear();
  materialObjects.clear();
  materials.clear();
  missingMaterialTypes.clear();
  lostTypes.clear();
  lostItems.clear();
  geometryObjects.clear();
  lights.clear();
  textureKeepAlive.clear();
  nodes.clear();
  fogs.clear();
  cameras.clear();
  sunLights.clear();
  paramTracker.clear();
  renderViewExported = false;
  defaultLight.reset();
  fileManager.Clear();
  // The lookup entries name plug-ins that are about to be freed.
  sequenceData.clearLookupEntries();
  // Stays last: once this has run, a plug-in pointer still held in a table or lookup entry would
  // dangle.
  pluginManager->deleteAllPlugins();
}

// Goes further than clear(): sequence data, frame data and the orthographic camera values return
// to their start state as well. Deserialize() relies on it both before reading and after a failed
// read.
void LumoPlugman::reset() {
  clear();
  // Through the options base: resetting the output options part resets the
  // whole sequence data.
  static_cast<OrvaneSequenceDataOutputOptions &>(sequenceData).reset();
  frameData.reset();
  resetCameraValues(orthoZoom, orthographic);
}

// ---------------------------------------------------------------------------
// The common road

Plugin *LumoPlugman::newPlugin(const char *typeName) {
  if (!typeName || !pluginManager) return nullptr;
  Plugin *plugin = pluginManager->createPluginByName(typeName, nullptr, 0);
  // A type is noted as lost only when it has no description either, so a known type that merely
  // failed to create is not listed. Asking three times for the same unknown type leaves one entry.
  if (!plugin && !pluginManager->findPluginDescByName(typeName) &&
      std::none_of(lostTypes.begin(), lostTypes.end(), [&](const std::string &t) { return t == typeName; }))
    lostTypes.emplace_back(typeName);
  return plugin;
}

// Succeeds only if the plug-in offers the EXT_LUMO_PLUGIN interface and accepts the parameter.
// Null arguments count as a refusal, so a caller may pass on the result of a failed step
// unchecked.
bool LumoPlugman::setParam(Plugin *plugin, LmUtils::LumoPluginParameter *param) {
  if (!plugin || !param) return false;
  auto *part = static_cast<LmUtils::LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
  return part && part->setParameter(param) != 0;
}

Plugin *LumoPlugman::recordPlugin(PluginTable &table, const std::wstring &name, Plugin *plugin) {
  if (!plugin) return nullptr;
  // The first plug-in under a name wins, since emplace does not overwrite. A second one gives
  // null, which the caller sees as a failed export; it is not deleted here but stays with the
  // plug-in manager until clear().
  return table.emplace(name, plugin).second ? plugin : nullptr;
}

LmUtils::Color LumoPlugman::sceneColor(const LmUtils::Color &color) const {
  if (!options || !options->correctRgb) return color;
  const float g = options->inputGamma;
  return LmUtils::Color(std::pow(color.r, g), std::pow(color.g, g), std::pow(color.b, g));
}

namespace {

Plugin *findIn(const LumoPlugman::PluginTable &table, const std::wstring &name) {
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

Plugin *LumoPlugman::findGeometryPlugin(const std::wstring &name) const { return findIn(geometryTable, name); }
Plugin *LumoPlugman::findBRDFPlugin(const std::wstring &name) const { return findIn(brdfTable, name); }
Plugin *LumoPlugman::findMaterialPlugin(const std::wstring &name) const { return findIn(materialTable, name); }

// The key is the buffer itself, not a name, so buffers that compare equal share one plug-in.
Plugin *LumoPlugman::findBitmapBufferPlugin(const BitmapBuffer &buffer) const {
  auto it = bitmapBufferTable.find(buffer);
  return it == bitmapBufferTable.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Dispatch by kind

Plugin *LumoPlugman::exportGeometry(const std::shared_ptr<BaseGeometry> &geometry, bool copyMesh) {
  if (!geometry) return nullptr;
  // The name alone decides: a different geometry under a name already exported gets the first
  // one's plug-in, and its own data is not looked at.
  if (Plugin *known = findGeometryPlugin(geometry->name)) return known;
  Plugin *plugin = nullptr;
  // The casts below are unchecked, so getKind() must agree with the object's real class.
  switch (geometry->getKind()) {
    case GeometryKind::StaticMesh: {
      const auto &mesh = static_cast<const GeomStaticMesh &>(*geometry);
      if (copyMesh) {
        GeomStaticMesh copy(mesh);
        // Copying the geometry alone would still share the mesh data with the caller; the clone
        // gives the export data of its own.
        if (copy.mesh) copy.mesh = copy.mesh->clone();
        plugin = exportStaticMesh(copy);
      } else {
        plugin = exportStaticMesh(mesh);
      }
      break;
    }
    case GeometryKind::SmoothedMesh:
      plugin = exportSmoothedMesh(static_cast<const GeomSmoothedMesh &>(*geometry));
      break;
    case GeometryKind::DisplacedMesh:
      plugin = exportDisplacedMesh(static_cast<const GeomDisplacedMesh &>(*geometry));
      break;
    case GeometryKind::InfinitePlane:
      plugin = exportInfinitePlane(static_cast<const GeomInfinitePlane &>(*geometry));
      break;
    case GeometryKind::MeshFile:
      plugin = exportMeshFile(static_cast<const GeomMeshFile &>(*geometry));
      break;
    // Kinds without an exporter, GeometryKind::Reference among them, leave the plug-in null and
    // are not recorded.
    default:
      break;
  }
  // Only successful exports are recorded for replay, archive and mesh file. The caller's object is
  // stored, even when the export used a cloned mesh.
  if (plugin) geometryObjects.emplace(geometry->name, geometry);
  return plugin;
}

// Compares pointers, not values: one light object exported twice is listed once, two equal but
// separate lights are both kept. A list serves here because the archive writes lights in export
// order.
void LumoPlugman::addToLightSet(const std::shared_ptr<BaseLight> &light) {
  for (const auto &known : lights)
    if (known == light) return;
  lights.push_back(light);
}

Plugin *LumoPlugman::exportLight(const std::shared_ptr<BaseLight> &light) {
  if (!light) return nullptr;
  Plugin *plugin = nullptr;
  switch (light->getKind()) {
    case LightKind::MayaDirect: plugin = exportMayaDirectLight(static_cast<const MayaDirectLight &>(*light)); break;
    case LightKind::Omni: plugin = exportOmniLight(static_cast<const OmniLight &>(*light)); break;
    case LightKind::Rectangle: plugin = exportRectangleLight(static_cast<const RectangleLight &>(*light)); break;
    case LightKind::Spot: plugin = exportSpotLight(static_cast<const SpotLight &>(*light)); break;
    case LightKind::Sun: plugin = exportSunLight(static_cast<const SunLight &>(*light)); break;
    case LightKind::IES: plugin = exportIESLight(static_cast<const IESLight &>(*light)); break;
    case LightKind::Sphere: plugin = exportSphereLight(static_cast<const SphereLight &>(*light)); break;
    default: break;
  }
  // A failed export must leave no trace in the records, or a later replay would try it again.
  if (!plugin) return nullptr;
  // Suns are recorded by name, apart from the other lights, and have a replay step and archive
  // section of their own. The first sun of a name stays.
  if (light->getKind() == LightKind::Sun) {
    auto sun = std::static_pointer_cast<SunLight>(light);
    sunLights.emplace(sun->name, sun);
  } else {
    addToLightSet(light);
  }
  return plugin;
}

// ---------------------------------------------------------------------------
// Default light, replay and assignment

void LumoPlugman::setDefaultLight(const std::shared_ptr<BaseLight> &light) {
  // Stores a clone, so later changes to the caller's light do not reach the default; a null light
  // removes it.
  defaultLight = light ? light->clone() : nullptr;
}

// Hands out the stored object itself, so changes made through the result alter the default light.
std::shared_ptr<BaseLight> LumoPlugman::getDefaultLight() { return defaultLight; }

// Exports the other manager's scene objects anew in this one. The first failure ends the replay
// with false, and what was exported up to then remains.
bool LumoPlugman::copyPluginsFrom(LumoPlugman &other, bool clearFirst) {
  // The other's objects are taken before anything is cleared or exported, so
  // replaying a manager into itself walks a stable copy.
  const RenderView view = other.renderView;
  // These copies hold shared pointers, which keep the objects alive when clear() empties the same
  // manager's lists.
  const auto otherMaterials = other.materials;
  const auto otherGeometry = other.geometryObjects;
  const auto otherLights = other.lights;
  const auto otherNodes = other.nodes;
  const auto otherSuns = other.sunLights;
  const auto otherDefault = other.defaultLight;
  const auto otherCameras = other.cameras;
  if (clearFirst) clear();
  if (!exportRenderView(view)) return false;
  for (const auto &material : otherMaterials)
    if (!exportMaterial(material)) return false;
  // No mesh copy is asked for, so both managers share the mesh data.
  for (const auto &entry : otherGeometry)
    if (!exportGeometry(entry.second, false)) return false;
  for (const auto &light : otherLights)
    if (!exportLight(light)) return false;
  // Nodes refer to geometry and material by name, so both have to be exported before them.
  for (const Node &node : otherNodes)
    if (!exportNode(node.name, node.geometry, node.material, node.transform)) return false;
  for (const auto &entry : otherSuns)
    if (!exportLight(entry.second)) return false;
  defaultLight = otherDefault ? otherDefault->clone() : nullptr;
  for (const auto &camera : otherCameras)
    if (!exportPhysicalCamera(camera)) return false;
  return true;
}

// Takes over the scene records without creating plug-ins: the objects are shared with the other
// manager, while the plug-in tables stay empty after clear(). Assigning to itself has to return
// early, since clear() would empty the source.
bool LumoPlugman::assign(const LumoPlugman &other) {
  if (&other == this) return true;
  clear();
  materialObjects = other.materialObjects;
  geometryObjects = other.geometryObjects;
  lights = other.lights;
  textureKeepAlive = other.textureKeepAlive;
  nodes = other.nodes;
  fogs = other.fogs;
  cameras = other.cameras;
  materials = other.materials;
  sunLights = other.sunLights;
  renderView = other.renderView;
  return true;
}

// ---------------------------------------------------------------------------
// Asset pack and mesh file

void LumoPlugman::collectBitmapFiles(PackFile &pack) {
  for (const auto &entry : bitmapBufferTable) {
    // The table holds each buffer as the scene names it; the pack takes the
    // file the finder resolves that name to.
    const std::wstring found = getFileFinder().findFile(entry.first.filePath);
    const std::wstring &file = found.empty() ? entry.first.filePath : found;
    // A file that cannot be added is logged and skipped; the rest are still packed.
    if (!pack.addFile(file)) debugLog(std::cout, "failed to add %s to pack file\n", wideToUtf8(file).c_str());
  }
}

// Gathers bitmaps, the map files named by the options and the files of IES lights. The result is
// never null, though the pack may be empty.
std::shared_ptr<PackFile> LumoPlugman::collectAssetPack() {
  auto pack = std::make_shared<PackFile>();
  collectBitmapFiles(*pack);
  if (options) {
    for (const std::wstring *file : {&options->irradianceMapFile, &options->photonMapFile, &options->lightCacheFile,
                                     &options->causticsMapFile})
      if (!file->empty() && isExistingFile(*file)) pack->addFile(*file);
  }
  for (const auto &light : lights) {
    if (!light || light->getKind() != LightKind::IES) continue;
    // Taken as a path just as it stands, without the finder that bitmaps go through.
    const std::wstring &file = static_cast<const IESLight &>(*light).ies_file;
    if (!file.empty() && isExistingFile(file)) pack->addFile(file);
  }
  return pack;
}

std::shared_ptr<GeomStaticMesh> LumoPlugman::resolveStaticMesh(const std::shared_ptr<BaseGeometry> &start) const {
  // A chain of references ends at a static mesh, at a kind without mesh or
  // at a missing name; a chain that comes back to a geometry it passed
  // resolves to nothing.
  std::set<const BaseGeometry *> seen;
  std::shared_ptr<BaseGeometry> geometry = start;
  // The insert fails on a geometry already passed, which ends a loop: with A referring to B and B
  // to A, the third step meets A again and the result is null.
  while (geometry && seen.insert(geometry.get()).second) {
    switch (geometry->getKind()) {
      case GeometryKind::StaticMesh: return std::static_pointer_cast<GeomStaticMesh>(geometry);
      case GeometryKind::SmoothedMesh:
      case GeometryKind::DisplacedMesh:
      case GeometryKind::Reference: {
        // All three kinds name their source through the GeomReference part, so a smoothed or
        // displaced mesh resolves to its plain base mesh.
        auto it = geometryObjects.find(static_cast<const GeomReference &>(*geometry).reference);
        geometry = it == geometryObjects.end() ? nullptr : it->second;
        break;
      }
      default: return nullptr;
    }
  }
  return nullptr;
}

// Collects the base mesh of each node, without the node's transform. Nodes whose geometry is
// unknown or leads to no mesh are skipped, so the result tells only whether the file was saved.
bool LumoPlugman::saveNodesMeshFile(const std::wstring &path) {
  LumoMeshFile file;
  for (const Node &node : nodes) {
    auto it = geometryObjects.find(node.geometry);
    if (it == geometryObjects.end()) continue;
    std::shared_ptr<GeomStaticMesh> mesh = resolveStaticMesh(it->second);
    if (mesh && mesh->mesh) file.addVoxel(mesh->mesh);
  }
  return file.saveFile(path);
}

void LumoPlugman::frameDataHook(OrvaneFrameData &) {}

}  // namespace TavLumoCore
