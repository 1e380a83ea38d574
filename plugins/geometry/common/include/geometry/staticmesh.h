// GeomStaticMesh: the static triangle mesh plug-in. It keeps no geometry of
// its own: its list parameters are read into shared, per-time MeshInfo
// objects (EXT_MESH_INFO), and every node that places it gets a
// MeshInstance (EXT_STATIC_GEOM_SOURCE).
#pragma once
#include "geometry/dynamicarray.h"
#include "geometry/meshinfo.h"
#include "geometry/meshinstance.h"
#include "lumo/geom.h"
#include "lumo/lumoplugin.h"

namespace LmUtils {

constexpr PluginID GEOM_STATIC_MESH_ID = 2004101812ull;

// A cached mesh: the compiled mesh of one time and how many hold it.
class MeshInfoTime : public DefMeshInfo {
 public:
  using DefMeshInfo::DefMeshInfo;
  int refCount = 1;
};

class GeomStaticMesh : public LumoPlugin, public StaticGeomSourceInterface, public MeshInfoInterface {
 public:
  explicit GeomStaticMesh(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  // Frees the cache's slots; meshes still held stay with their holders.
  ~GeomStaticMesh() override { cache.release(); }

  // The parameter rows, in their order.
  static void addParams(LumoParameterListDesc &d);

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // A new frame: meshes compiled from now on read the parameters again;
  // within a frame the instances of this mesh share one compile.
  void frameBegin(LumoRenderer *renderer) override;

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;

  MeshInfo *getMeshInfo(double time) override;
  void releaseMeshInfo(MeshInfo *info) override;

  DynamicArray<MeshInfoTime *> cache{100};
  int frameStamp = 0;
};

}  // namespace LmUtils
