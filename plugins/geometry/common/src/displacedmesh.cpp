// GeomDisplacedMesh: parameters, instances and their compile.
#include "geometry/displacedmesh.h"

#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/rayserver.h"
#include "lumo/renderer.h"

namespace LmUtils {

void GeomDisplacedMesh::addParams(LumoParameterListDesc &d) {
  d.addParam("mesh", kParamTypePlugin, kParamSingle, "The triangle mesh that will be displaced");
  d.addParamTexture("displacement_tex_color", kParamSingle, "The displacement texture");
  d.addParamTextureFloat("displacement_tex_float", kParamSingle, "The displacement texture");
  d.addParamFloat("displacement_amount", 1.0f, kParamSingle,
                  "Determines the displacement amount for white areas in the displacement map; if use_globals is "
                  "true this is multiplied by the global displacement amount option.");
  d.addParamFloat("displacement_shift", 0.0f, kParamSingle, "This constant value is added to the displacement map");
  d.addParamBool("use_globals", 1, kParamSingle, "If true, the global displacement quality settings will be used.");
  d.addParamInt("view_dep", 1, kParamSingle,
                "If use_globals is false, this determines if view-dependent tesselation is used");
  d.addParamFloat("edge_length", 4.0f, kParamSingle,
                  "If use_globals is false, this determines the approximate edge length for the sub-triangles");
  d.addParamInt("max_subdivs", 256, kParamSingle,
                "If use_globals is false, this determines the maximum subdivisions for a triangle of the original "
                "mesh");
  d.addParamBool("keep_continuity", 0, kParamSingle,
                 "If true, the plugin will attempt to keep the continuity of the displaced surface");
  d.addParamFloat("water_level", -1e30f, kParamSingle, "Geometry below this displacement level will be clipped away");
}

GeomDisplacedMesh::GeomDisplacedMesh(LumoPluginDesc *desc) : LumoPlugin(desc) {
  LumoParameterList *list = paramList_;
  if (!list) return;
  list->setParamCache("displacement_tex_color", &params.texColor);
  list->setParamCache("displacement_tex_float", &params.texFloat);
  list->setParamCache("displacement_amount", &params.amount);
  list->setParamCache("displacement_shift", &params.shift);
  list->setParamCache("use_globals", &useGlobals);
  list->setParamCache("view_dep", &params.viewDep);
  list->setParamCache("edge_length", &params.edgeLength);
  list->setParamCache("max_subdivs", &params.maxSubdivs);
  list->setParamCache("keep_continuity", &params.keepContinuity);
  list->setParamCache("water_level", &params.waterLevel);
}

PluginInterface *GeomDisplacedMesh::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

LumoStaticGeometry *GeomDisplacedMesh::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                                   PluginInterface *volume, LightList *lights,
                                                   const Transform &baseTransform) {
  LumoPluginParameter *p = paramList_ ? paramList_->getParam("mesh") : nullptr;
  PluginBase *meshPlugin = p ? p->getPluginValue(0, 0.0, nullptr) : nullptr;
  return new DisplacedMeshInstance(material, bsdf, objectID, volume, lights, baseTransform, this, meshPlugin);
}

void GeomDisplacedMesh::deleteInstance(LumoStaticGeometry *instance) {
  delete static_cast<DisplacedMeshInstance *>(instance);
}

DisplacementParams GeomDisplacedMesh::resolveParams(LumoRenderer *renderer) {
  if (paramList_) paramList_->cacheParams(0.0);
  DisplacementParams p = params;
  resolveDisplacementParams(p, useGlobals, displacementGlobals(renderer));
  return p;
}

DisplacedMeshInstance::DisplacedMeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID,
                                             PluginInterface *volume, LightList *lightList, const Transform &baseTM,
                                             GeomDisplacedMesh *source, PluginBase *meshPlugin)
    : BaseDisplacedMeshInstance(material, bsdf, renderID, volume, lightList, baseTM, source, meshPlugin) {}

DisplacedMeshInstance::~DisplacedMeshInstance() { deletePrimitives(); }

void DisplacedMeshInstance::deletePrimitives() {
  for (int i = 0; i < numMovingPrimitives; ++i) delete movingPrimitives[i];
  geomFree(movingPrimitives);
  movingPrimitives = nullptr;
  numMovingPrimitives = 0;
  delete staticPrimitive;
  staticPrimitive = nullptr;
}

void DisplacedMeshInstance::compileGeometry(LumoRenderer *r, const Transform *transforms, const double *t, int n) {
  deletePrimitives();
  // Samples that span no time cannot move: the first one places the mesh.
  if (n > 1 && t && !(t[n - 1] - t[0] != 0.0)) n = 1;
  displacementParams = static_cast<GeomDisplacedMesh *>(geomSource)->resolveParams(r);
  resolved = 1;
  compiled = 1;
  BaseDisplacedMeshInstance::compileGeometry(r, transforms, t, n);
  if (!meshSource) {
    ProgressCallback *log = r ? r->getProgressCallback() : nullptr;
    if (log)
      log->logWarning("The mesh of displaced mesh \"%s\" gives no mesh information; nothing is displaced\n",
                      static_cast<GeomDisplacedMesh *>(geomSource)->getName());
    return;
  }
  MeshInfo *mesh = meshes && sampleCount > 0 ? meshes[0] : nullptr;
  RayServerInterface *rs = getRayServer(r);
  if (!mesh || !rs) return;
  if (sampleCount > 1) {
    movingPrimitives = geomAllocArray<MovingPrimitive *>(sampleCount - 1);
    for (int i = 0; i < sampleCount - 1; ++i) {
      if (!meshes[i] || !motionMeshes[i]) continue;
      auto *p = new MovingPrimitive(this, i, meshes[i], motionMeshes[i]);
      movingPrimitives[numMovingPrimitives++] = p;
      rs->addMovingPrimitive(p, nullptr, rs->newId());
    }
    return;
  }
  StaticBox box;
  mesh->getDisplacedBox(box, displacementParams.minDisp, displacementParams.maxDisp, tms[0], normalTms[0],
                        displacementParams.keepContinuity);
  staticPrimitive = new Primitive(this, mesh, motionMeshes[0], box);
  rs->addStaticPrimitive(staticPrimitive, nullptr, rs->newId());
}

int DisplacedMeshInstance::clearGeometry(LumoRenderer *r) {
  deletePrimitives();
  BaseDisplacedMeshInstance::clearGeometry(r);
  resolved = 0;
  return 0;
}

}  // namespace LmUtils
