// GeomDisplacedMesh: another plug-in's triangle mesh pushed along its normals
// by a texture at render time. Every node that places it gets a
// DisplacedMeshInstance, which resolves the displacement settings at each
// compile and hands the ray server one lazy StaticDisplacedMeshPrimitive (or
// a MovingDisplacedMeshPrimitive per motion interval);
// the displaced triangles exist only while rays need them.
#pragma once
#include "geometry/displacedtriangles.h"
#include "geometry/displacement.h"
#include "lumo/geom.h"
#include "lumo/lumoplugin.h"

namespace LmUtils {

constexpr PluginID GEOM_DISPLACED_MESH_ID = 2006102901ull;

class GeomDisplacedMesh : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  // Binds the parameter values to `params` and `useGlobals`.
  explicit GeomDisplacedMesh(LumoPluginDesc *desc);

  // The parameter rows, in their order.
  static void addParams(LumoParameterListDesc &d);

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // The values are read at time 0 when an instance compiles, not per frame.
  void frameBegin(LumoRenderer *) override {}

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;

  // The parameters at time 0 with "use_globals" applied and the
  // displacement bounds derived from the texture's value range.
  DisplacementParams resolveParams(LumoRenderer *renderer);

  DisplacementParams params;
  int useGlobals = 1;
};

class DisplacedMeshInstance : public BaseDisplacedMeshInstance {
 public:
  DisplacedMeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
                        LightList *lightList, const Transform &baseTM, GeomDisplacedMesh *source,
                        PluginBase *meshPlugin);
  ~DisplacedMeshInstance() override;

  // Resolves the settings, compiles the meshes and adds one still
  // primitive, or one moving primitive per motion interval when the samples
  // span time. Without mesh information it warns and adds nothing.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;

  using Primitive = StaticDisplacedMeshPrimitive<DisplacedMeshInstance>;
  using MovingPrimitive = MovingDisplacedMeshPrimitive<DisplacedMeshInstance>;
  Primitive *staticPrimitive = nullptr;
  MovingPrimitive **movingPrimitives = nullptr;
  int numMovingPrimitives = 0;
  int resolved = 0;

 private:
  void deletePrimitives();
};

}  // namespace LmUtils
