// GeomDisplacedMesh: parameters, instances and their compile.
#include "geometry/displacedmesh.h"

#include <string>

#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/rayserver.h"
#include "lumo/renderer.h"

namespace LmUtils {

// Adds one row per name in `order`, so the caller's array fixes both which parameters are declared
// and their sequence. A name that matches no branch is skipped without a message, so a new
// parameter needs a branch here as well as an entry in the caller's array.
void DisplacementGeomSource::addParamRows(LumoParameterListDesc &d, const char *const *order, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = order[i];
    // The descriptor gets the caller's pointer and not name.c_str(), because `name` is destroyed
    // at the end of each pass.
    const char *n = order[i];
    if (name == "mesh")
      d.addParam(n, kParamTypePlugin, kParamSingle, "The triangle mesh that will be displaced");
    else if (name == "displacement_tex_color")
      d.addParamTexture(n, kParamSingle, "The displacement texture");
    else if (name == "displacement_tex_float")
      d.addParamTextureFloat(n, kParamSingle, "The displacement texture");
    else if (name == "displacement_amount")
      d.addParamFloat(n, 1.0f, kParamSingle,
                      "Determines the displacement amount for white areas in the displacement map; if use_globals is "
                      "true this is multiplied by the global displacement amount option.");
    else if (name == "displacement_shift")
      d.addParamFloat(n, 0.0f, kParamSingle, "This constant value is added to the displacement map");
    else if (name == "use_globals")
      d.addParamBool(n, 1, kParamSingle, "If true, the global displacement quality settings will be used.");
    else if (name == "view_dep")
      d.addParamInt(n, 1, kParamSingle, "If use_globals is false, this determines if view-dependent tesselation is used");
    else if (name == "edge_length")
      d.addParamFloat(n, 4.0f, kParamSingle,
                      "If use_globals is false, this determines the approximate edge length for the sub-triangles");
    else if (name == "max_subdivs")
      d.addParamInt(n, 256, kParamSingle,
                    "If use_globals is false, this determines the maximum subdivisions for a triangle of the original "
                    "mesh");
    else if (name == "keep_continuity")
      d.addParamBool(n, 0, kParamSingle, "If true, the plugin will attempt to keep the continuity of the displaced surface");
    else if (name == "water_level")
      d.addParamFloat(n, -1e30f, kParamSingle, "Geometry below this displacement level will be clipped away");
  }
}

void GeomDisplacedMesh::addParams(LumoParameterListDesc &d) {
  static const char *const order[] = {"mesh",        "displacement_tex_color", "displacement_tex_float",
                                      "displacement_amount", "displacement_shift", "use_globals",
                                      "view_dep",    "edge_length",            "max_subdivs",
                                      "keep_continuity",     "water_level"};
  addParamRows(d, order, int(sizeof(order) / sizeof(order[0])));
}

// Binds parameter names to fields, which the cacheParams call in resolveParams later refreshes.
// The strings must match the rows of addParamRows. "mesh" is not bound: meshPlugin looks it up on
// demand.
DisplacementGeomSource::DisplacementGeomSource(LumoPluginDesc *desc) : LumoPlugin(desc) {
  LumoParameterList *list = paramList_;
  // Without a parameter list nothing is bound and the fields keep their initial values.
  if (!list) return;
  list->setParamCache("displacement_tex_color", &params.texColor);
  list->setParamCache("displacement_tex_float", &params.texFloat);
  list->setParamCache("displacement_amount", &params.amount);
  list->setParamCache("displacement_shift", &params.shift);
  list->setParamCache("keep_continuity", &params.keepContinuity);
  list->setParamCache("water_level", &params.waterLevel);
  list->setParamCache("use_globals", &useGlobals);
  list->setParamCache("view_dep", &params.viewDep);
  list->setParamCache("edge_length", &params.edgeLength);
  list->setParamCache("max_subdivs", &params.maxSubdivs);
}

PluginInterface *DisplacementGeomSource::getInterface(InterfaceID id) {
  // The cast yields the address of the interface's own base subobject, which can differ from
  // `this`.
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

// Returns null when there is no parameter list or no "mesh" parameter, so callers must accept a
// missing mesh.
PluginBase *DisplacementGeomSource::meshPlugin() {
  LumoPluginParameter *p = paramList_ ? paramList_->getParam("mesh") : nullptr;
  return p ? p->getPluginValue(0, 0.0, nullptr) : nullptr;
}

// Refreshes the cached fields, then resolves a copy against the global settings. `params` keeps
// the plugin's own values, so a later call starts from them again and not from already resolved
// ones.
DisplacementParams DisplacementGeomSource::resolveParams(LumoRenderer *renderer) {
  if (paramList_) paramList_->cacheParams(0.0);
  DisplacementParams p = params;
  resolveDisplacementParams(p, useGlobals, displacementGlobals(renderer));
  return p;
}

// Stays silent when there is no renderer or no progress callback to log to.
void DisplacementGeomSource::warnNoMeshInfo(LumoRenderer *r, const char *what) {
  ProgressCallback *log = r ? r->getProgressCallback() : nullptr;
  if (log) log->logWarning("The mesh of %s \"%s\" gives no mesh information; nothing is displaced\n", what, getName());
}

// The instance comes from plain new and has to be given back through deleteInstance. The mesh
// plugin is looked up at this moment, not at compile time.
LumoStaticGeometry *GeomDisplacedMesh::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                                   PluginInterface *volume, LightList *lights,
                                                   const Transform &baseTransform) {
  return new DisplacedMeshInstance(material, bsdf, objectID, volume, lights, baseTransform, this, meshPlugin());
}

void GeomDisplacedMesh::deleteInstance(LumoStaticGeometry *instance) {
  // The cast relies on the instance having come from newInstance, which creates exactly this type.
  delete static_cast<DisplacedMeshInstance *>(instance);
}

DisplacedMeshInstance::DisplacedMeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID,
                                             PluginInterface *volume, LightList *lightList, const Transform &baseTM,
                                             GeomDisplacedMesh *source, PluginBase *meshPlugin)
    : BaseDisplacedMeshInstance(material, bsdf, renderID, volume, lightList, baseTM, source, meshPlugin) {}

// The primitives hold a pointer to this instance, so they go before the base class part is
// destroyed.
DisplacedMeshInstance::~DisplacedMeshInstance() { deletePrimitives(); }

// Rebuilds from scratch: old primitives are deleted, the parameters resolved, the base class
// compiled, and new primitives made last because their callbacks read the transforms and meshes.
// Two samples at times {0.5, 0.5} span nothing, so n drops from 2 to 1.
void DisplacedMeshInstance::compileGeometry(LumoRenderer *r, const Transform *transforms, const double *t, int n) {
  deletePrimitives();
  // Samples that span no time cannot move: the first one places the mesh.
  if (n > 1 && t && !(t[n - 1] - t[0] != 0.0)) n = 1;
  displacementParams = static_cast<GeomDisplacedMesh *>(geomSource)->resolveParams(r);
  resolved = 1;
  compiled = 1;
  BaseDisplacedMeshInstance::compileGeometry(r, transforms, t, n);
  // An instance without mesh information ends up with no primitives, but the compile itself still
  // returns normally.
  if (!meshSource) {
    static_cast<GeomDisplacedMesh *>(geomSource)->warnNoMeshInfo(r, "displaced mesh");
    return;
  }
  // The first callback builds a still primitive for a mesh, the second a moving one from the index
  // i of a mesh and its motion data.
  addPrimitives(
      *this, r,
      [&](MeshInfo *mesh) {
        // The box has to cover the mesh at its first transform over the whole range from minDisp
        // to maxDisp, since no displacement has been sampled at this point.
        StaticBox box;
        mesh->getDisplacedBox(box, displacementParams.minDisp, displacementParams.maxDisp, tms[0], normalTms[0],
                              displacementParams.keepContinuity);
        return new Primitive(this, mesh, motionMeshes[0], box);
      },
      [&](int i) { return new MovingPrimitive(this, i, meshes[i], motionMeshes[i]); });
}

int DisplacedMeshInstance::clearGeometry(LumoRenderer *r) {
  // The primitives were built with pointers to the meshes, so they are deleted before the base
  // class clears its geometry.
  deletePrimitives();
  BaseDisplacedMeshInstance::clearGeometry(r);
  resolved = 0;
  return 0;
}

}  // namespace LmUtils
