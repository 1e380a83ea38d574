// The render request: the host's callbacks, the scene cache they fill and
// the scene build of a launched render.
#include <memory>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/plugman.h"
#include "core/render/progresscb.h"
#include "core/renderview.h"
#include "core/textutils.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "lumoforrhino/renderer.h"
#include "scenecache.h"

namespace LumoForRhino {

namespace {

// Either record on the object's attributes is enough. Such objects skip the mesh export and reach
// the renderer through exportSpecialObject.
bool IsSpecialObject(const CRhinoObject &object) {
  return object.GetAttributeUserData(InfinitePlaneUserDataId()) ||
         object.GetAttributeUserData(SphereLightObjectUserDataId());
}

LmUtils::Transform IdentityTransform() { return LmUtils::Transform(LmUtils::Matrix::identity(), LmUtils::Vector()); }

}  // namespace

// One cache for the whole plug-in, created on first use. The collect methods append to it,
// buildScene and exportLights read it, and it outlives the single request, so a later render can
// reuse its contents until a clear function empties it.
SceneCache &GetSceneCache() {
  static SceneCache cache;
  return cache;
}

// The sphere light's record marks its sphere object too.
const ON_UUID &SphereLightObjectUserDataId() { return LumoForRhinoSphereLight::m_userdata_id; }

TavLumoCore::AllOptions *GetRenderOptions() {
  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  return renderer ? renderer->options : nullptr;
}

// Empties meshes and special objects together with their material lists, since entry i of one
// belongs to entry i of the other. The lights stay, because the watcher reports their changes
// separately.
void clearSceneCache() {
  SceneCache &cache = GetSceneCache();
  cache.meshes.clear();
  cache.meshMaterials.clear();
  cache.usedMaterials.clear();
  cache.specialObjects.clear();
  cache.specialMaterials.clear();
}

void clearLightCache() { GetSceneCache().lights.clear(); }
int cachedLightCount() { return static_cast<int>(GetSceneCache().lights.size()); }
int cachedMeshCount() { return static_cast<int>(GetSceneCache().meshes.size()); }
int cachedSpecialObjectCount() { return static_cast<int>(GetSceneCache().specialObjects.size()); }

// ---------------------------------------------------------------------------
// The request

CLumoForRhinoRender::CLumoForRhinoRender(CRhinoDoc &doc, CRhinoRenderPlugIn &plugin, bool bPreview)
    : CRhinoSdkRender(doc, plugin, bPreview), region(TavLumoCore::RenderView::emptyRegion()) {}

CLumoForRhinoRender::~CLumoForRhinoRender() = default;

// False without a watcher. The flag stays up until the watcher's flags are cleared, which
// resetRenderState asks for.
bool CLumoForRhinoRender::geometryChanged() {
  const CLumoForRhinoEventWatcher *watcher = GetPlugInEventWatcher();
  return watcher && watcher->IsGeometryDirty();
}

bool CLumoForRhinoRender::lightsChanged() {
  const CLumoForRhinoEventWatcher *watcher = GetPlugInEventWatcher();
  return watcher && watcher->AreLightsDirty();
}

// Caches one object of the scene. The result is 0 only when exportMesh fails; a special object, or
// an export that succeeds without data, counts as handled and gives 1.
int CLumoForRhinoRender::collectRenderMesh(const CRhinoObject *object, const CRhinoMaterial &material,
                                           const ON_Mesh *mesh) {
  SceneCache &cache = GetSceneCache();
  const int materialIndex = material.MaterialIndex();
  // Done before the branch, so the materials of special objects are recorded as well.
  cache.usedMaterials.emplace(materialIndex, &material);
  if (object && IsSpecialObject(*object)) {
    cache.specialObjects.push_back(object);
    cache.specialMaterials.push_back(materialIndex);
    return 1;
  }
  std::shared_ptr<TavLumoCore::LumoMeshData> data;
  if (!exportMesh(object, mesh, data)) return 0;
  // A light object makes no mesh data: there is nothing to cache.
  if (data) {
    // Both lists grow together or not at all; buildScene pairs them by index.
    cache.meshes.push_back(data);
    cache.meshMaterials.push_back(materialIndex);
  }
  return 1;
}

// Lights that are switched off are cached too and filtered in exportLights, which compares the
// size of this list with the document's light table.
int CLumoForRhinoRender::collectLight(const CRhinoLight &light) {
  GetSceneCache().lights.push_back(light.Light());
  return 1;
}

// Without a region or a rectangle it returns 0 and leaves the region as it was. Otherwise width
// and height are derived from the edges: left 100, top 50, right 740 and bottom 530 give 640 by
// 480.
int CLumoForRhinoRender::setRenderRegion(int bRegion, const RECT *rect) {
  if (!bRegion || !rect) return 0;
  const int32_t left = int32_t(rect->left), top = int32_t(rect->top);
  const int32_t right = int32_t(rect->right), bottom = int32_t(rect->bottom);
  region = TavLumoCore::ImageRegion{left, top, right, bottom, right - left, bottom - top, 0, 0};
  return 1;
}

// DropStaleCaches and the two change queries read these flags, so they must be cleared only after
// those have looked; earlier, a stale cache would be kept.
int CLumoForRhinoRender::resetRenderState() {
  if (CLumoForRhinoEventWatcher *watcher = GetPlugInEventWatcher()) watcher->ClearDirtyFlags();
  return 1;
}

int CLumoForRhinoRender::launchRender() { return buildScene(); }

// Hands the cached scene to the renderer and asks the render thread to start. It returns 0 without
// a renderer and 1 once the start was requested, which does not mean that the image is done.
int CLumoForRhinoRender::buildScene() {
  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  if (!renderer) return 0;
  const SceneCache &cache = GetSceneCache();
  const LmUtils::Transform identity = IdentityTransform();

  // Comes before the loops, which ask materialForMesh for the material of each node.
  collectMaterials();

  for (size_t i = 0; i < cache.meshes.size(); ++i) {
    const std::wstring node = L"node" + std::to_wstring(i);
    const std::wstring material = materialForMesh(cache.meshMaterials[i]);
    // The mesh data is shared with the cache, not copied. The node is named by its index, the
    // geometry by the mesh's own name, and the node finds its geometry through that name.
    auto geometry = std::make_shared<TavLumoCore::GeomStaticMesh>();
    geometry->name = TavLumoCore::utf8ToWide(cache.meshes[i]->name);
    geometry->mesh = cache.meshes[i];
    // A failed export leaves the mesh out; the others go on.
    renderer->exportGeometry(geometry, false);
    renderer->exportNode(node, geometry->name, material, identity);
  }

  for (size_t i = 0; i < cache.specialObjects.size(); ++i) {
    // The prefix keeps these names apart from those of the mesh loop: index 0 gives
    // "special_node0" here and "node0" there.
    const std::wstring geometry = L"special_geom" + std::to_wstring(i);
    const std::wstring node = L"special_node" + std::to_wstring(i);
    const std::wstring material = materialForMesh(cache.specialMaterials[i]);
    exportSpecialObject(cache.specialObjects[i], geometry);
    renderer->exportNode(node, geometry, material, identity);
  }

  exportLights();
  AddRenderView();
  // Checked after the last export, so that whatever the materials, objects, lights and view could
  // not create is reported in one message.
  if (!renderer->getLostTypes().empty() || !renderer->getLostItems().empty())
    return failLostTypes(renderer->getLostTypes(), renderer->getLostItems());
  // The render thread reports its end through the progress callback.
  if (LumoForRhinoRenderer *host = GetRenderer()) host->startRender(0);
  return 1;
}

int CLumoForRhinoRender::failLostTypes(const std::vector<std::string> &types, const std::vector<std::string> &items) {
  // An image without what these make would look like a render of the
  // scene: the render fails instead, naming them, and nothing is rendered.
  std::string reason;
  // For the types A and B and the item x, the reason names "A, B" in its first part and ends with
  // "; x".
  if (!types.empty()) {
    std::string names;
    for (const std::string &type : types) names += (names.empty() ? "" : ", ") + type;
    reason = "no loaded renderer plug-in library provides " + names +
             ", so objects, lights or materials of the scene would be missing (see the messages when the plug-in "
             "loaded)";
  }
  for (const std::string &item : items) reason += (reason.empty() ? "" : "; ") + item;
  if (TavLumoCore::ProgressCB *progress = GetProgressCallback()) {
    // Plays a whole render to the callback: begun, failed, done. The failure has to be set before
    // the end is reported, because whoever waits for isDone() may read hasFailed() right after it.
    progress->renderDone(0);
    progress->setFailed(reason);
    progress->renderDone(1);
  }
  // Comes after the reason is put together, as the two lists passed in may belong to the renderer
  // that is cleared here.
  if (TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer()) renderer->clear();
  // A batch request waits for the progress callback's end, which carries
  // the failure; any other request fails at once.
  return batch ? 1 : 0;
}

// False only when there are no render options. With lights turned off it returns true at once, and
// not even the default light is exported.
bool CLumoForRhinoRender::exportLights() {
  TavLumoCore::AllOptions *options = GetRenderOptions();
  if (!options) return false;
  if (!options->params.options.light_doLights) return true;

  exportDefaultLight();

  const CRhinoLightTable &table = Document().m_light_table;
  // The cache holds the lights the host passed to collectLight. If the table has 5 lights and the
  // cache 3, some were not passed on and the table is searched for hidden ones; with equal counts
  // the search is skipped.
  if (options->params.options.light_doHiddenLights && table.LightCount() != cachedLightCount()) {
    for (int i = 0; i < table.LightCount(); ++i) {
      const CRhinoLight &light = table[i];
      if (light.IsDeleted() || !light.Light().IsEnabled()) continue;
      const int layer = light.Attributes().m_layer_index;
      // An index outside the layer table counts as visible, and the range tests come first so that
      // the table is not read with it: index 4 of 4 layers is never looked up.
      const bool layerVisible =
          layer < 0 || layer >= Document().m_layer_table.LayerCount() || Document().m_layer_table[layer].IsVisible();
      // Visible lights are left to the loop over the cache below, so they are not exported twice.
      if (light.IsHidden() || !layerVisible) exportLight(light.Light());
    }
  }

  for (const ON_Light &light : GetSceneCache().lights)
    if (light.IsEnabled()) exportLight(light);
  return true;
}

}  // namespace LumoForRhino
