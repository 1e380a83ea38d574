// LumoPlugman: geometry, scene nodes and fog volumes.
#include "core/geometry.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materialtree.h"
#include "core/meshdata.h"
#include "core/plugman.h"

namespace TavLumoCore {

using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefPluginListParam;
using LmUtils::DefPluginParam;
using LmUtils::DefStringParam;
using LmUtils::DefTransformParam;
using LmUtils::DefVectorParam;

namespace {

// The static-mesh plug-in's row for the face-normal indices (the mesh data
// names its list "face_normals").
constexpr const char *kStaticMeshFaceNormals = "faceNormals";

// A mesh list sent under the name the static-mesh plug-in registers for it:
// every read goes to the mesh data's own holder, so nothing is copied.
class RenamedParam : public LmUtils::LumoPluginParameter {
 public:
  // Both pointers are kept as given and not freed here, so name and target must outlive the
  // holder. exportStaticMesh meets this with a constant name and a shared hold on the mesh data.
  RenamedParam(const char *name, LmUtils::LumoPluginParameter *target) : name_(name), target_(target) {}
  PluginInterface *getInterface(InterfaceID id) override { return target_->getInterface(id); }
  // The one read that does not go to the target, which would answer with its own name and not the
  // one the plug-in registers.
  const char *getName() override { return name_; }
  int getCount(double time) override { return target_->getCount(time); }
  int enterElement(int index) override { return target_->enterElement(index); }
  void leaveElement(int token) override { target_->leaveElement(token); }
  int getInt(int index, double time) override { return target_->getInt(index, time); }
  float getFloat(int index, double time) override { return target_->getFloat(index, time); }
  double getDouble(int index, double time) override { return target_->getDouble(index, time); }
  int getBool(int index, double time) override { return target_->getBool(index, time); }
  LmUtils::Vector getVector(int index, double time) override { return target_->getVector(index, time); }
  LmUtils::Color getColor(int index, double time) override { return target_->getColor(index, time); }
  LmUtils::AColor getAColor(int index, double time) override { return target_->getAColor(index, time); }
  LmUtils::Matrix getMatrix(int index, double time) override { return target_->getMatrix(index, time); }
  LmUtils::Transform getTransform(int index, double time) override { return target_->getTransform(index, time); }
  const char *getString(int index, double time) override { return target_->getString(index, time); }
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override {
    return target_->getPluginValue(index, time, outputIndex);
  }
  LmUtils::RefBufferInt getIntList(double time) override { return target_->getIntList(time); }
  LmUtils::RefBufferFloat getFloatList(double time) override { return target_->getFloatList(time); }
  LmUtils::RefBufferVector getVectorList(double time) override { return target_->getVectorList(time); }
  LmUtils::RefBufferColor getColorList(double time) override { return target_->getColorList(time); }
  int getType(int index, double time) override { return target_->getType(index, time); }

 private:
  const char *name_;
  // Not owned, and read without a null check, so a holder may be made only over a list that
  // exists.
  LmUtils::LumoPluginParameter *target_;
};

}  // namespace

// Stops at the first refusal: params before it stay set, those after it are not tried, and the
// callers drop the plug-in instead of recording it. A braced list at a call site is evaluated
// first, so its holders all exist before the first set.
bool LumoPlugman::setParamsChecked(Plugin *plugin, std::initializer_list<LmUtils::LumoPluginParameter *> params) {
  for (LmUtils::LumoPluginParameter *param : params)
    if (!setParam(plugin, param)) return false;
  return true;
}

// Each param is tried whatever the earlier answers were, and the caller learns nothing of a
// refusal.
void LumoPlugman::setParams(Plugin *plugin, std::initializer_list<LmUtils::LumoPluginParameter *> params) {
  for (LmUtils::LumoPluginParameter *param : params) setParam(plugin, param);
}

// A geometry without mesh data still gets a plug-in, with just the weld threshold sent. A refused
// mesh list answers null before recordPlugin is reached.
Plugin *LumoPlugman::exportStaticMesh(const GeomStaticMesh &geometry) {
  Plugin *plugin = newPlugin(PluginType::GeomStaticMesh);
  if (!plugin) return nullptr;
  if (const std::shared_ptr<LumoMeshData> &mesh = geometry.mesh) {
    // The mesh data's own holders, each only when the mesh has it. The
    // plug-in reads them while it renders, so the manager shares the mesh
    // data until the next clear (a private clone included). The face-normal
    // list goes under the plug-in's own name for it.
    LmUtils::LumoPluginParameter *faceNormals = nullptr;
    if (mesh->face_normals)
      faceNormals = makeParam<RenamedParam>(kStaticMeshFaceNormals, mesh->face_normals);
    LmUtils::LumoPluginParameter *const lists[] = {mesh->vertices,    mesh->faces, mesh->normals,
                                                   mesh->face_mtlIDs, faceNormals, mesh->map_channels};
    for (LmUtils::LumoPluginParameter *list : lists) {
      if (!list) continue;
      // The aliasing constructor points at the list but shares the count of the whole mesh, so the
      // list is not deleted by itself. For the renamed holder the pointer names the wrapper, yet
      // what it keeps alive is the mesh its target belongs to.
      keepParam(std::shared_ptr<LmUtils::LumoPluginParameter>(mesh, list));
      if (!setParam(plugin, list)) return nullptr;
    }
  }
  // The answer is ignored, unlike those for the lists: a mesh whose plug-in refuses the threshold
  // is still recorded.
  setParam(plugin, makeParam<DefFloatParam>("weld_threshold", 0.000001f));
  return recordPlugin(geometryTable, geometry.name, plugin);
}

// The base is looked up before anything is made, so a reference with no plug-in answers null and
// creates nothing.
Plugin *LumoPlugman::exportSmoothedMesh(const GeomSmoothedMesh &geometry) {
  Plugin *base = findGeometryPlugin(geometry.reference);
  if (!base) return nullptr;
  // The smoothed-mesh library names its type after the static form it
  // renders ("GeomStaticSmoothedMesh"); the scene object keeps the short name.
  Plugin *plugin = newPlugin(PluginType::GeomStaticSmoothedMesh);
  if (!plugin || !setParam(plugin, makeParam<DefPluginParam>("mesh", base))) return nullptr;
  return recordPlugin(geometryTable, geometry.name, plugin);
}

// The reference must be known both as a scene object and as a plug-in. The object serves only as a
// check; the plug-in is what gets sent.
Plugin *LumoPlugman::exportDisplacedMesh(const GeomDisplacedMesh &geometry) {
  auto object = geometryObjects.find(geometry.reference);
  if (object == geometryObjects.end() || !object->second) return nullptr;
  Plugin *base = findGeometryPlugin(geometry.reference);
  if (!base) return nullptr;
  Plugin *plugin = newPlugin(PluginType::GeomDisplacedMesh);
  if (!plugin) return nullptr;
  // An empty slot and a failed export both give null, which is still sent below. The mesh is then
  // lost only if the plug-in refuses the parameter.
  Plugin *texture = geometry.displacementTex ? exportTexture(geometry.displacementTex) : nullptr;
  if (!setParamsChecked(plugin, {makeParam<DefPluginParam>("mesh", base),
                                 makeParam<DefPluginParam>("displacement_tex_color", texture),
                                 makeParam<DefFloatParam>("displacement_amount", geometry.amount),
                                 makeParam<DefIntParam>("keep_continuity", geometry.keepContinuity),
                                 makeParam<DefIntParam>("use_globals", geometry.useGlobals)}))
    return nullptr;
  return recordPlugin(geometryTable, geometry.name, plugin);
}

Plugin *LumoPlugman::exportInfinitePlane(const GeomInfinitePlane &geometry) {
  Plugin *plugin = newPlugin(PluginType::GeomInfinitePlane);
  if (!plugin || !setParamsChecked(plugin, {makeParam<DefVectorParam>("origin", geometry.origin),
                                            makeParam<DefVectorParam>("normal", geometry.normal)}))
    return nullptr;
  return recordPlugin(geometryTable, geometry.name, plugin);
}

Plugin *LumoPlugman::exportMeshFile(const GeomMeshFile &geometry) {
  Plugin *plugin = newPlugin(PluginType::GeomMeshFile);
  if (!plugin) return nullptr;
  // c_str() points into this string, so it needs to be a local that lives until the parameter is
  // set.
  const std::string file = wideToUtf8(geometry.file);
  if (!setParam(plugin, makeParam<DefStringParam>("file", file.c_str()))) return nullptr;
  return recordPlugin(geometryTable, geometry.name, plugin);
}

// Joins a geometry and a material already known by name. Each step that can fail comes before the
// push to nodes, so false leaves the node list unchanged, though a displaced geometry made on the
// way may remain.
bool LumoPlugman::exportNode(const std::wstring &name, const std::wstring &geometry, const std::wstring &material,
                             const LmUtils::Transform &transform) {
  // Needed even when a displaced geometry replaces it below, since exportDisplacedMesh looks up
  // this same name as its base.
  Plugin *geometryPlugin = findGeometryPlugin(geometry);
  if (!geometryPlugin) return false;
  auto object = materialObjects.find(material);
  if (object == materialObjects.end() || !object->second) return false;
  const std::shared_ptr<BaseMaterial> &nodeMaterial = object->second;

  // A displacement material displaces the node's geometry: one displaced
  // geometry per geometry, shared by the nodes over it.
  Plugin *materialPlugin = nullptr;
  // Only the first displacement material found counts; others in the graph are not looked at.
  const auto displaced = collectMaterialsOfKind(nodeMaterial, MaterialKind::Displaced);
  if (!displaced.empty()) {
    const auto &displacement = static_cast<const MaterialDisplaced &>(*displaced.front());
    auto mesh = std::make_shared<GeomDisplacedMesh>();
    mesh->displacementTex = displacement.displacementTex;
    mesh->amount = displacement.amount;
    mesh->keepContinuity = displacement.keepContinuity;
    mesh->reference = geometry;
    mesh->name = geometry + L"_displaced";
    geometryPlugin = exportGeometry(mesh, false);
    if (!geometryPlugin) return false;
    // The export of a displacement material answers its base's plug-in, recorded under the base's
    // name, so that name is looked up when the node's material is itself the displacement. When
    // the displacement sits deeper, say inside a two-sided material, the names differ and the
    // outer material's plug-in is taken below.
    if (compareNoCase(displacement.name, material) == 0 && displacement.baseMaterial)
      materialPlugin = findMaterialPlugin(displacement.baseMaterial->name);
  }
  if (!materialPlugin) materialPlugin = findMaterialPlugin(material);
  if (!materialPlugin) return false;

  Plugin *volume = nullptr;
  const auto layered = collectMaterialsOfKind(nodeMaterial, MaterialKind::LayeredBRDF);
  // exportLayeredMaterial files fogs under the layered material's name, so that name finds them.
  // With no fog this is null and the node goes without a volume.
  if (!layered.empty()) volume = createVolumeMulti(layered.front()->name);

  Plugin *plugin = newPlugin(PluginType::Node);
  if (!plugin) return false;
  if (volume && !setParam(plugin, makeParam<DefPluginParam>("volume", volume))) return false;
  if (!setParamsChecked(plugin, {makeParam<DefPluginParam>("material", materialPlugin),
                                 makeParam<DefTransformParam>("transform", transform),
                                 makeParam<DefPluginParam>("geometry", geometryPlugin)}))
    return false;

  Node node;
  node.name = name;
  node.geometry = geometry;
  node.material = material;
  node.transform = transform;
  nodes.push_back(node);
  return true;
}

bool LumoPlugman::exportVolumeFog(const std::wstring &name, const LmUtils::Color &color, float colorMultiplier,
                                  float ior) {
  Plugin *plugin = newPlugin(PluginType::VolumeFog);
  if (!plugin || !setParamsChecked(plugin, {makeParam<DefColorParam>("color", sceneColor(color)),
                                            makeParam<DefFloatParam>("color_mult", colorMultiplier),
                                            makeParam<DefFloatParam>("ior", ior)}))
    return false;
  // A material with several glass layers files several fogs under its one name; createVolumeMulti
  // gathers them by it.
  volumeTable.emplace(name, plugin);
  VolumeFog fog;
  fog.name = name;
  // The record keeps the colour as given, while the plug-in received it through sceneColor.
  fog.color = color;
  fog.colorMult = colorMultiplier;
  fog.ior = ior;
  fogs.push_back(fog);
  return true;
}

// Each successful call makes a new VolumeMulti, even around a single fog, so nodes with the same
// material get one each. The fog plug-ins inside are shared between them.
Plugin *LumoPlugman::createVolumeMulti(const std::wstring &name) {
  const auto range = volumeTable.equal_range(name);
  if (range.first == range.second) return nullptr;
  Plugin *plugin = newPlugin(PluginType::VolumeMulti);
  if (!plugin) return nullptr;
  auto *volumes = makeParam<DefPluginListParam>("volumes");
  for (auto it = range.first; it != range.second; ++it) volumes->addPlugin(it->second, 0);
  return setParam(plugin, volumes) ? plugin : nullptr;
}

}  // namespace TavLumoCore
