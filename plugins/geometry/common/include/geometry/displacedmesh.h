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
#include "lumo/rayserver.h"

namespace LmUtils {

constexpr PluginID GEOM_DISPLACED_MESH_ID = 2006102901ull;

// What the displaced and the smoothed mesh plug-ins share: a static
// geometry source whose parameters are a mesh and the displacement settings
// (bound to `params` and `useGlobals`).
class DisplacementGeomSource : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  explicit DisplacementGeomSource(LumoPluginDesc *desc);

  // The rows of the parameters named in `order` ("mesh",
  // "displacement_tex_color", ..., "max_subdivs"), in that order.
  static void addParamRows(LumoParameterListDesc &d, const char *const *order, int count);

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // The values are read at time 0 when an instance compiles, not per frame.
  void frameBegin(LumoRenderer *) override {}

  // The parameters at time 0 with "use_globals" applied and the
  // displacement bounds derived from the texture's value range.
  DisplacementParams resolveParams(LumoRenderer *renderer);
  // The plug-in set as "mesh" (null when unset).
  PluginBase *meshPlugin();
  // The warning of a compile whose mesh gives no mesh information.
  void warnNoMeshInfo(LumoRenderer *renderer, const char *what);

  DisplacementParams params;
  int useGlobals = 1;
};

class GeomDisplacedMesh : public DisplacementGeomSource {
 public:
  explicit GeomDisplacedMesh(LumoPluginDesc *desc) : DisplacementGeomSource(desc) {}

  // The parameter rows, in their order.
  static void addParams(LumoParameterListDesc &d);

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;
};

// The primitives an instance of a displaced or smoothed mesh adds to the ray
// server: one still primitive, or one moving primitive per motion interval
// whose meshes exist. It owns them.
template <class Still, class Moving>
class DisplacedPrimitives {
 public:
  DisplacedPrimitives() = default;
  ~DisplacedPrimitives() { deletePrimitives(); }
  DisplacedPrimitives(const DisplacedPrimitives &) = delete;
  DisplacedPrimitives &operator=(const DisplacedPrimitives &) = delete;

  void deletePrimitives() {
    for (int i = 0; i < numMovingPrimitives; ++i) delete movingPrimitives[i];
    geomFree(movingPrimitives);
    movingPrimitives = nullptr;
    numMovingPrimitives = 0;
    delete staticPrimitive;
    staticPrimitive = nullptr;
  }
  // After the instance compiled its meshes: makeStill(first mesh) for one
  // sample, makeMoving(i) for interval i of several; each is added with a
  // new id.
  template <class MakeStill, class MakeMoving>
  void addPrimitives(BaseMeshInstance &inst, LumoRenderer *r, MakeStill makeStill, MakeMoving makeMoving) {
    MeshInfo *mesh = inst.meshes && inst.sampleCount > 0 ? inst.meshes[0] : nullptr;
    RayServerInterface *rs = getRayServer(r);
    if (!mesh || !rs) return;
    if (inst.sampleCount > 1) {
      movingPrimitives = geomAllocArray<Moving *>(inst.sampleCount - 1);
      for (int i = 0; i < inst.sampleCount - 1; ++i) {
        if (!inst.meshes[i] || !inst.motionMeshes[i]) continue;
        Moving *p = makeMoving(i);
        movingPrimitives[numMovingPrimitives++] = p;
        rs->addMovingPrimitive(p, nullptr, rs->newId());
      }
      return;
    }
    staticPrimitive = makeStill(mesh);
    rs->addStaticPrimitive(staticPrimitive, nullptr, rs->newId());
  }

  Still *staticPrimitive = nullptr;
  Moving **movingPrimitives = nullptr;
  int numMovingPrimitives = 0;
};

class DisplacedMeshInstance;
using DisplacedMeshPrimitives = DisplacedPrimitives<StaticDisplacedMeshPrimitive<DisplacedMeshInstance>,
                                                    MovingDisplacedMeshPrimitive<DisplacedMeshInstance>>;

class DisplacedMeshInstance : public BaseDisplacedMeshInstance, public DisplacedMeshPrimitives {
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
  int resolved = 0;
};

}  // namespace LmUtils
