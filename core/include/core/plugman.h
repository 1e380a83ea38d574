// LumoPlugman: turns scene-model objects into renderer plug-in instances with
// their parameters and owns both until the next clear. Every renderer host is
// a LumoPlugman; a free-standing one receives a stored plug-in set.
//
// The common road of an export (the kind exporters use the helpers below):
//   1. newPlugin(PluginType::TypeName): an instance from the loaded libraries
//      (null when no library provides the type); the exports name their types
//      only through the table of core/exportedtypes.h;
//   2. makeParam<Holder>(...) / keepParam: the tracker takes shared ownership
//      of each parameter holder; holders refer to their names without copying
//      them, so names are literals or keepName copies;
//   3. setParam(plugin, holder) in the order the kind gives; false ends the
//      export with null (the plug-in stays created until the next clear);
//   4. recordPlugin(table, name, plugin): null when the name is taken (the
//      table keeps its entry);
//   5. the plug-in is the answer.
//
// Names are compared without case (compareNoCase) everywhere, so names that
// differ only in letter case are one name; only the volume table holds a name
// more than once. The order of the virtual operations is fixed: renderer
// hosts and preview renderers override some of them.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/animated.h"
#include "core/exportedtypes.h"
#include "core/filemanager.h"
#include "core/node.h"
#include "core/paramlist.h"
#include "core/renderview.h"
#include "core/rendererparams.h"
#include "core/sequencedata.h"
#include "core/serializable.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "core/volume.h"
#include "lumo/globallightmanager.h"
#include "sdk/pluginmanager.h"

namespace TavLumoCore {

class BaseGeometry;
class GeomStaticMesh;
class GeomSmoothedMesh;
class GeomDisplacedMesh;
class GeomInfinitePlane;
class GeomMeshFile;
class BaseLight;
class MayaDirectLight;
class OmniLight;
class SpotLight;
class RectangleLight;
class SunLight;
class IESLight;
class SphereLight;
class BaseMaterial;
class MaterialSingleBRDF;
class MaterialLayeredBRDF;
class MaterialMulti;
class Material2Sided;
class MaterialQel2Sided;
class MaterialBump;
class MaterialDisplaced;
class MaterialOverrideEnvironment;
class MaterialObjectExclusion;
class MaterialAngleBlend;
class MaterialAlphaContribution;
class MaterialReference;
class MaterialToon;
class Base_BRDF;
class Blinn_BRDF;
class Phong_BRDF;
class Glass_BRDF;
class Mirror_BRDF;
class Diffuse_BRDF;
class Light_BRDF;
class BaseUVW;
class PhysicalCamera;
class PackFile;

class LumoPlugman : public OrvaneSerializable {
 public:
  using PluginTable = std::map<std::wstring, Plugin *, LessNoCase>;
  using VolumeTable = std::multimap<std::wstring, Plugin *, LessNoCase>;
  using BitmapBufferTable = std::map<BitmapBuffer, Plugin *>;
  using MaterialObjectTable = std::map<std::wstring, std::shared_ptr<BaseMaterial>, LessNoCase>;
  using GeometryObjectTable = std::map<std::wstring, std::shared_ptr<BaseGeometry>, LessNoCase>;
  using SunLightTable = std::map<std::wstring, std::shared_ptr<SunLight>, LessNoCase>;

  // Version word of the plug-in set archive.
  static constexpr uint32_t kArchiveVersion = 0x00050000;

  // Creates the plug-in manager and keeps the options (not owned). The
  // camera values start at zoom 1 and flag 0 at time 0; nothing is loaded.
  explicit LumoPlugman(AllOptions *options);
  LumoPlugman(const LumoPlugman &) = delete;
  LumoPlugman &operator=(const LumoPlugman &) = delete;

  // ---- Virtual operations, in their fixed order ----

  // clear, then the plug-in manager (which unloads its libraries).
  ~LumoPlugman() override;
  // Writes the plug-in set (version 5.0): frame data, render view, the
  // material list, the geometry objects (names ascending), the lights (in
  // export order), the nodes, the cameras, the sun lights (names ascending)
  // and the default light. False at the first part that fails.
  bool Serialize(QuickArchive &archive) const override;
  // Reads a plug-in set of version 1 to 5 into the reset manager. Counts
  // must fit the bytes left. A refused version, a kind no factory makes or a
  // payload that fails answers false and leaves the manager reset. Plug-ins
  // are not recreated (copyPluginsFrom does that).
  bool Deserialize(QuickArchive &archive) override;
  // reset, then every "lumo_*.so" of the folder is loaded (no host) and the
  // core's built-in types are registered (LmUtils::registerBuiltinTypes);
  // true when at least one library was loaded. The load's warnings and
  // errors (a missing or empty folder, each library that did not load and
  // why) are kept for pluginLoadMessages; the caller shows them. A manager
  // that is not loaded this way needs registerBuiltinTypes on its plug-in
  // manager (or the renderer's init over it) before exportRenderView.
  virtual bool loadPlugins(const std::wstring &folder);
  // The warnings and errors of the last loadPlugins, one line each (with
  // its line end), in the order they came.
  const std::vector<std::string> &pluginLoadMessages() const { return loadMessages; }
  // The number of renderer plug-in libraries loaded (the built-in types not
  // counted).
  int loadedLibraryCount() const;
  // Frees the scene: every table and list, the parameter holders, the
  // default light, the temporary files, the sequence data's lookup entries
  // (they name the plug-ins), and last every plug-in instance.
  // The libraries stay loaded; sequence data, frame data, render view copy
  // and camera values keep their contents.
  virtual void clear();
  // clear, then the output options, the frame data and the camera values
  // back to their defaults.
  virtual void reset();
  // Writes the meshes of the exported nodes (each node's geometry resolved
  // to a static mesh) into one mesh proxy file; false when there is nothing
  // to write or the write fails.
  virtual bool saveNodesMeshFile(const std::wstring &path);
  virtual bool exportRenderSettings();
  virtual void setupFrame(int frame);
  // Dispatch by kind: 0 static mesh (a copy with cloned mesh data when
  // `copyMesh`), 1 smoothed, 2 displaced, 3 infinite plane, 4 mesh file;
  // other kinds null. A name already exported answers its plug-in. A
  // non-null answer records the given object under its name.
  virtual Plugin *exportGeometry(const std::shared_ptr<BaseGeometry> &geometry, bool copyMesh);
  virtual bool exportNode(const std::wstring &name, const std::wstring &geometry, const std::wstring &material,
                          const LmUtils::Transform &transform);
  virtual Plugin *exportRenderView(const RenderView &view);
  virtual Plugin *exportPhysicalCamera(const std::shared_ptr<PhysicalCamera> &camera);
  // `outName` receives the layer's plug-in name.
  virtual Plugin *exportBRDFLayers(const std::wstring &baseName, std::wstring &outName,
                                   const std::shared_ptr<Base_BRDF> &layer);
  virtual Plugin *exportTexture(const std::shared_ptr<BaseTexture> &texture);
  virtual LmUtils::LumoPluginParameter *exportTextureParam(const std::shared_ptr<BaseTexture> &texture,
                                                           const char *paramName);
  // Null for an empty pointer; a name already exported answers its plug-in;
  // else by kind (bump through its base material when maps are off, linked
  // through a clone of its inner material under its name). A non-null answer
  // records the name and appends the material to the material list. A
  // material met again inside its own export answers null there, with a
  // warning on the debug output.
  virtual Plugin *exportMaterial(const std::shared_ptr<BaseMaterial> &material);
  // Dispatch by kind: 0, 2 to 7; others null. A sun is recorded in the
  // sun-light table, every other light in the light set (once).
  virtual Plugin *exportLight(const std::shared_ptr<BaseLight> &light);
  // Keeps a clone of the light (empty clears).
  virtual void setDefaultLight(const std::shared_ptr<BaseLight> &light);
  virtual std::shared_ptr<BaseLight> getDefaultLight();
  // Replays the other manager's exported objects through this manager's
  // exports: render view, materials, geometry, lights, nodes, suns, the
  // default light, cameras. False at the first export that fails (what was
  // made stays).
  virtual bool copyPluginsFrom(LumoPlugman &other, bool clearFirst);
  // clear, then the other's scene objects (tables and lists, render view).
  // No plug-ins are copied. Assigning a manager to itself changes nothing.
  virtual bool assign(const LumoPlugman &other);
  virtual Plugin *exportStaticMesh(const GeomStaticMesh &geometry);
  virtual Plugin *exportSmoothedMesh(const GeomSmoothedMesh &geometry);
  virtual Plugin *exportReservedGeometry(const BaseGeometry &geometry);
  virtual Plugin *exportDisplacedMesh(const GeomDisplacedMesh &geometry);
  virtual Plugin *exportInfinitePlane(const GeomInfinitePlane &geometry);
  virtual Plugin *exportMeshFile(const GeomMeshFile &geometry);
  virtual Plugin *exportBlinnBRDF(const std::wstring &name, const Blinn_BRDF &layer);
  virtual Plugin *exportPhongBRDF(const std::wstring &name, const Phong_BRDF &layer);
  virtual Plugin *exportGlassBRDF(const std::wstring &name, const Glass_BRDF &layer);
  virtual Plugin *exportMirrorBRDF(const std::wstring &name, const Mirror_BRDF &layer);
  virtual Plugin *exportDiffuseBRDF(const std::wstring &name, const Diffuse_BRDF &layer);
  virtual Plugin *exportLightBRDF(const std::wstring &name, const Light_BRDF &layer);
  virtual Plugin *exportSingleBRDFMaterial(const MaterialSingleBRDF &material);
  virtual Plugin *exportLayeredMaterial(const MaterialLayeredBRDF &material);
  virtual Plugin *exportMultiMaterial(const MaterialMulti &material);
  virtual Plugin *export2SidedMaterial(const Material2Sided &material);
  virtual Plugin *exportQel2SidedMaterial(const MaterialQel2Sided &material);
  virtual Plugin *exportBumpMaterial(const MaterialBump &material);
  virtual Plugin *exportReservedMaterial(const BaseMaterial &material, int reserved);
  virtual Plugin *exportInnerMaterial(const MaterialDisplaced &material);
  virtual Plugin *exportOverrideEnvironmentMaterial(const MaterialOverrideEnvironment &material);
  virtual Plugin *exportObjectExclusionMaterial(const MaterialObjectExclusion &material);
  virtual Plugin *exportAngleBlendMaterial(const MaterialAngleBlend &material);
  virtual Plugin *exportAlphaContributionMaterial(const MaterialAlphaContribution &material);
  virtual Plugin *exportReferenceMaterial(const MaterialReference &material);
  virtual Plugin *exportToonMaterial(const MaterialToon &material);
  virtual Plugin *exportMayaDirectLight(const MayaDirectLight &light);
  virtual Plugin *exportOmniLight(const OmniLight &light);
  virtual Plugin *exportSpotLight(const SpotLight &light);
  virtual Plugin *exportRectangleLight(const RectangleLight &light);
  virtual Plugin *exportSunLight(const SunLight &light);
  virtual Plugin *exportIESLight(const IESLight &light);
  virtual Plugin *exportSphereLight(const SphereLight &light);
  // On success `out` is the "TexFresnel" plug-in; null on any failure.
  virtual bool exportFresnelDefault(Plugin *&out, float ior, const LmUtils::AColor &black);
  virtual Plugin *exportBitmapTexture(const std::wstring &file, int mapChannel, const LmUtils::Transform &transform,
                                      bool tile);
  virtual LmUtils::LumoPluginParameter *exportColorIntensity(Plugin *texture, const char *paramName);
  virtual LmUtils::LumoPluginParameter *exportColorPower(const char *paramName, Plugin *texture, float exponent,
                                                         float multiplier);
  virtual Plugin *exportUVWGen(const std::shared_ptr<BaseUVW> &generator);
  virtual Plugin *exportBitmapBuffer(const std::shared_ptr<BitmapBuffer> &buffer);
  virtual Plugin *exportBitmapTextureSimple(const BitmapTexture &texture);
  virtual bool exportVolumeFog(const std::wstring &name, const LmUtils::Color &color, float colorMultiplier,
                               float ior);
  // Nothing in the base.
  virtual void frameDataHook(OrvaneFrameData &frameData);
  virtual void fillCameraData(OrvaneFrameData &frameData);

  // ---- Plain operations ----

  // The plug-in of a name (or bitmap description), null when there is none.
  Plugin *findGeometryPlugin(const std::wstring &name) const;
  Plugin *findBRDFPlugin(const std::wstring &name) const;
  Plugin *findMaterialPlugin(const std::wstring &name) const;
  Plugin *findBitmapBufferPlugin(const BitmapBuffer &buffer) const;
  // A new pack with the files the exported scene needs: the bitmap-buffer
  // images (in table order; a refused file is reported on the debug output),
  // the GI map files to load (irradiance, photon, light cache, caustics)
  // that exist, and the IES files of the IES lights that exist.
  std::shared_ptr<PackFile> collectAssetPack();
  // Adds the image file of every bitmap-buffer entry (its name as the file
  // finder resolves it) to the pack.
  void collectBitmapFiles(PackFile &pack);

  DefaultPluginManager *getPluginManager() const { return pluginManager; }

  // A material whose renderer type no loaded library provides: exported as
  // the default material under its own name, so that its objects render.
  struct MissingMaterialType {
    std::wstring material;  // the material's name
    std::string type;       // the renderer type that is missing
  };
  // One entry per material name (compared without case) since the last clear.
  const std::vector<MissingMaterialType> &getMissingMaterialTypes() const { return missingMaterialTypes; }
  // One warning line per entry through the progress callback (a render's
  // begin); nothing for a null callback.
  void reportMissingMaterialTypes(LmUtils::ProgressCallback *progress) const;
  // The renderer types that an export asked for and no loaded library
  // provides, in the order first asked, since the last clear; the material
  // types that the default material stood in for are not among them. What
  // they would have made (an object, a light, a material, a setting) is
  // missing from the scene.
  const std::vector<std::string> &getLostTypes() const { return lostTypes; }
  // Scene items exported without what they need to render (an IES light
  // without a profile it can open), one text each, since the last clear.
  const std::vector<std::string> &getLostItems() const { return lostItems; }

  // ---- Helpers of the common road ----

  // An instance of the type (no host argument, a new instance id); null when
  // no loaded library provides the type.
  Plugin *newPlugin(const char *typeName);
  // The tracker takes shared ownership; answers the holder.
  template <class Holder>
  Holder *keepParam(const std::shared_ptr<Holder> &holder) {
    return paramTracker.keepParam(holder);
  }
  template <class Holder, class... Args>
  Holder *makeParam(Args &&...args) {
    return keepParam(std::make_shared<Holder>(std::forward<Args>(args)...));
  }
  // A copy of a caller's parameter name that lives until the next clear.
  const char *keepName(const std::string &name) { return paramTracker.keepName(name); }
  // The plug-in's setParameter (EXT_LUMO_PLUGIN); false without the
  // interface, for null arguments or when the plug-in refuses.
  static bool setParam(Plugin *plugin, LmUtils::LumoPluginParameter *param);
  // Records the plug-in under the name; null (the table unchanged) when the
  // name is taken or the plug-in is null.
  static Plugin *recordPlugin(PluginTable &table, const std::wstring &name, Plugin *plugin);
  // The colour of a scene colour parameter: each component raised to the
  // options' input gamma when Correct RGB is on, else unchanged.
  LmUtils::Color sceneColor(const LmUtils::Color &color) const;
  // Sets each holder in order; false at the first refusal (the rest are
  // not set).
  static bool setParamsChecked(Plugin *plugin, std::initializer_list<LmUtils::LumoPluginParameter *> params);
  // Sets each holder in order, answers ignored.
  static void setParams(Plugin *plugin, std::initializer_list<LmUtils::LumoPluginParameter *> params);
  // The file the process-wide FileFinder finds for the name, in UTF-8; the
  // name as given when it finds none (a file still to be written keeps its
  // name).
  static std::string resolvedFileUtf8(const std::wstring &name);
  // The texture interface of the texture's plug-in (exportTexture); null for
  // no texture or when the export answers null.
  LmUtils::TextureInterface *textureOf(const std::shared_ptr<BaseTexture> &texture);
  // A "VolumeMulti" over every fog volume recorded under the name (in
  // table order, output index 0); null when the name has none or the
  // plug-in cannot be made or refuses the list.
  Plugin *createVolumeMulti(const std::wstring &name);

  // ---- Members, in their fixed order ----

  AnimatedReal orthoZoom;    // the render view's orthographic zoom
  AnimatedInt orthographic;  // the render view's orthographic flag
  DefaultPluginManager *pluginManager;  // owned
  AllOptions *options;                  // not owned
  OrvSequenceData sequenceData;
  OrvaneFrameData frameData;
  PluginTable geometryTable;
  PluginTable brdfTable;
  PluginTable materialTable;
  VolumeTable volumeTable;
  BitmapBufferTable bitmapBufferTable;
  PluginTable sunTable;
  PluginTable skyTable;
  MaterialObjectTable materialObjects;
  GeometryObjectTable geometryObjects;
  // Exported lights other than suns, each once, in export order (so equal
  // scenes store equal archives).
  std::vector<std::shared_ptr<BaseLight>> lights;
  std::map<std::shared_ptr<BaseTexture>, uint8_t> textureKeepAlive;
  std::vector<Node> nodes;
  std::vector<VolumeFog> fogs;
  std::vector<std::shared_ptr<PhysicalCamera>> cameras;
  std::vector<std::shared_ptr<BaseMaterial>> materials;
  SunLightTable sunLights;
  RenderView renderView;
  LumoPluginParamTracker paramTracker;
  bool renderViewExported = false;
  std::shared_ptr<BaseLight> defaultLight;
  LumoFileManager fileManager;

 protected:
  // Adds a non-sun light to the light set unless it is there.
  void addToLightSet(const std::shared_ptr<BaseLight> &light);
  // The static mesh a geometry object resolves to (references followed
  // through the geometry-object table), or null.
  std::shared_ptr<GeomStaticMesh> resolveStaticMesh(const std::shared_ptr<BaseGeometry> &geometry) const;

 private:
  bool readSet(QuickArchive &archive, uint32_t major);
  // Exports a clone of `inner` under `name` (a bump material without maps, a
  // linked material). Null for no inner material, or with a warning when
  // the inner material reaches a material whose export is running.
  Plugin *exportRenamedInner(const std::shared_ptr<BaseMaterial> &inner, const std::wstring &name);
  // The first material in progress that an export of `start` would meet
  // (`start` included), or null.
  const BaseMaterial *materialInProgressReachedFrom(const std::shared_ptr<BaseMaterial> &start) const;

  // Materials whose export is running: one met again inside itself answers
  // null instead of being exported without end. Empty between exports.
  std::set<const BaseMaterial *> materialsInProgress;

  // The default material exported under the material's name, when the
  // renderer type of the material's kind is missing from the loaded
  // libraries (recorded in missingMaterialTypes); null otherwise.
  Plugin *exportDefaultInPlaceOf(const BaseMaterial &material);
  std::vector<MissingMaterialType> missingMaterialTypes;
  std::vector<std::string> lostTypes;
  std::vector<std::string> lostItems;
  // What the last loadPlugins reported.
  std::vector<std::string> loadMessages;
};

// ---- Process-wide services of the render bridge ----

// The renderer core's global light manager of the process; null while none
// exists. The option windows use it; they never own it.
extern LmUtils::DefaultGlobalLightManager *globalLightManager;
// Releases the current manager and makes a new one through the core.
void createGlobalLightManager();
// Deletes the manager through the core and sets the pointer to null.
void releaseGlobalLightManager();
// Adds a folder to, or removes it from, the process-wide FileFinder.
void addSearchPath(const std::wstring &folder);
void removeSearchPath(const std::wstring &folder);

}  // namespace TavLumoCore
