// The render request of the host's render command and the scene walk that
// turns the document into a renderer scene.
//
// The host hands a request every render mesh and every light of the
// document (CRhinoSdkRender's callbacks); the request keeps them in a
// process-wide scene cache that survives from render to render until the
// event watcher reports changes. When the host launches the render, the
// scene is built through the plug-in's renderer (GetPlugInRenderer): one
// geometry and one node per cached mesh, the special objects, the materials,
// the lights and the active view's camera.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/imageregion.h"
#include "core/meshdata.h"
#include "core/texture.h"
#include "lumoforrhino/pluginobject.h"
#include "rhino/sdk.h"

namespace TavLumoCore {
class AllOptions;
}

namespace LumoForRhino {

// Attribute user-data identifiers of the two kinds of special objects: a
// planar surface rendered as an infinite plane, and the sphere object that
// is the visible handle of a sphere light.
const ON_UUID &InfinitePlaneUserDataId();
const ON_UUID &SphereLightObjectUserDataId();

// The options of the plug-in's renderer; null without a renderer.
TavLumoCore::AllOptions *GetRenderOptions();

class CLumoForRhinoRender : public CRhinoSdkRender {
 public:
  CLumoForRhinoRender(CRhinoDoc &doc, CRhinoRenderPlugIn &plugin, bool bPreview = false);

  // ---- The host's callbacks, in the host's order ----
  // The event watcher's geometry and light flags (false without a watcher).
  bool geometryChanged() override;
  bool lightsChanged() override;
  bool acceptsEmptyScene() override { return false; }
  bool wantsLights() override { return true; }
  // Notes the material; special objects go to their own list, every other
  // mesh through exportMesh into the cache (0: the mesh was refused).
  int collectRenderMesh(const CRhinoObject *object, const CRhinoMaterial &material, const ON_Mesh *mesh) override;
  // Appends a copy of the light to the light cache.
  int collectLight(const CRhinoLight &light) override;
  // 0 with a zero flag or no rectangle; else the region is the rectangle.
  int setRenderRegion(int bRegion, const RECT *rect) override;
  // Clears the watcher's ten flags: the host has taken the scene.
  int resetRenderState() override;
  // Asks a running render to stop and waits for it, pumping the host's
  // messages, at most kStopTimeout; a render that does not stop is reported.
  void stopRender() override;
  // A new render frame of the plug-in for the document.
  CRhinoSdkRenderFrame *createRenderFrame(CRhinoDoc &doc) override;
  // buildScene.
  int launchRender() override;
  // In batch mode: true until the progress callback reports the render done.
  bool isRenderRunning() override;
  // Stops a batch render; the region goes back to none.
  int finishRender() override;
  ~CLumoForRhinoRender() override;

  // False while a render runs or when the options cannot be used; else the
  // previous scene is released and batch is taken from the options.
  bool isReadyToRender();

  // ---- The scene build ----
  // Materials, the cached meshes as geometry and nodes, the special objects,
  // the lights, the render view; answers 1. When an export asked for a
  // renderer type that no loaded library provides, the render fails (see
  // failLostTypes) before it starts.
  int buildScene();
  // Ends the request as a failed render naming the missing types and the
  // items that cannot render: the progress callback's closing line
  // "Render failed: ...". Answers 1 for a batch request (its end is the
  // progress callback's), else 0.
  int failLostTypes(const std::vector<std::string> &types, const std::vector<std::string> &items);

  // Materials: every used host material gets a renderer material name (a
  // host material of the plug-in the name of its renderer material, any
  // other a generated one), and each name is exported once.
  void collectMaterials();
  // The material name of a mesh of that host material. With the override
  // switch on, a new diffuse material for every call.
  std::wstring materialForMesh(int materialIndex);
  // "Default___Rhino____Material___Name___" followed by the next value of a
  // process-wide counter, extended until no exported material has it. The
  // counter is atomic: requests on several threads never share a value.
  std::wstring newDefaultMaterialName();

  // The light pass: the default light, the hidden lights when asked, every
  // enabled cached light. False without options.
  bool exportLights();

  // The render view (and the physical camera when it is on) of the active
  // view; false without an active view, with an invalid frustum or when the
  // renderer makes no plug-in.
  bool AddRenderView();

  const TavLumoCore::ImageRegion &Region() const { return region; }

  // ---- Fields, in order ----
  bool batch = false;                         // the batch render option, copied when the request is accepted
  std::map<int, std::wstring> materialNames;  // renderer material name of each host material of this render
  std::set<std::wstring> exportedMaterials;   // materials already exported in this render
  TavLumoCore::ImageRegion region;            // (-1, -1, -1, -1, 0, 0, 0, 0) when none
  bool busy = false;                          // the host's render call runs
};

// How long a stop request waits for the render to end.
constexpr std::chrono::seconds kStopTimeout{30};

// The render entry of the host's render and render-window commands; the
// plug-in object installs it while it is loaded.
RenderRequestHandler &SceneWalkRenderEntry();

// At tear-down of the host windows: stops a running render (bounded wait,
// false and a message when it does not stop) and empties both caches.
bool stopAndClearCaches();

// ---- The scene cache ----

// Empties the cached meshes, their materials, the used materials and the
// special objects.
void clearSceneCache();
// Empties the cached lights.
void clearLightCache();
int cachedLightCount();
int cachedMeshCount();
int cachedSpecialObjectCount();

// ---- Meshes and special objects ----

// The renderer's mesh data of a host render mesh: vertices, normals,
// triangles and the map channels of the object's mappings. Light objects
// answer true and make nothing. False for a null object or mesh, or a mesh
// without faces, vertices or a normal for every vertex.
bool exportMesh(const CRhinoObject *object, const ON_Mesh *mesh, std::shared_ptr<TavLumoCore::LumoMeshData> &out);
// An infinite plane through the first face of the object's render mesh,
// named `geometryName`. A sphere-light handle answers true and exports
// nothing; any other object false.
bool exportSpecialObject(const CRhinoObject *object, const std::wstring &geometryName);

// ---- Host materials ----

// A host material of the plug-in (material user data and the plug-in's id
// as its material plug-in id) exports the renderer material its
// LumoForRhinoMaterial holds, under that material's own name (false, nothing
// exported, for user data of another class or without material); every
// other host material is converted under `name`.
bool exportHostMaterial(const CRhinoMaterial &material, const std::wstring &name);
// A layered material (mirror or Blinn, diffuse, glass) from the host
// material's properties; with a bump texture wrapped in a bump material.
bool convertHostMaterial(const ON_Material &material, const std::wstring &name);
// A bitmap texture over the host texture's file and mapping channel; empty
// for no texture, a texture that is off, or with the maps switch off.
std::shared_ptr<TavLumoCore::BitmapTexture> makeBitmapTexture(const ON_Texture *texture);

// ---- Lights ----

// The host's default light as the scene's default light and the default
// sun's direction.
void exportDefaultLight();
// One host light, by its renderer light data or else by its host kind.
int exportLight(const ON_Light &light);
int exportHostDirectionalLight(const ON_Light &light);
int exportHostPointLight(const ON_Light &light);
int exportHostLinearLight(const ON_Light &light);
int exportHostRectangularLight(const ON_Light &light);
int exportHostSpotLight(const ON_Light &light);

}  // namespace LumoForRhino
