// The geometry side of the plug-in interfaces: the geometry-generator
// interface (EXT_GEOM_GEN) that the core compiles every frame, the static
// geometry source (EXT_STATIC_GEOM_SOURCE) that scene nodes ask for
// instances, the instance base, and the core's built-in geometry type
// GeomInfinitePlane.
//
// Life cycle of a render (the render driver runs it through GeometryManager,
// geommanager.h): renderBegin on every plug-in; per frame frameBegin on every
// plug-in before any compile, then compileGeometry(renderer) on every plug-in
// offering EXT_GEOM_GEN; the frame is traced; every expanded primitive is
// collapsed (children first); clearGeometry(renderer) on every generator;
// frameEnd. Compile and clear run on the control thread while no ray is in
// flight; a compile puts geometry into getRayServer(renderer).
#pragma once
#include "lumo/lumoplugin.h"
#include "lumo/rayserver.h"

class PluginManager;

namespace LmUtils {

class BSDFInterface;
struct LightList;

constexpr InterfaceID EXT_GEOM_GEN_ID = 0x0000000077790001ull;
constexpr InterfaceID EXT_STATIC_GEOM_SOURCE_ID = 0x0000000077770003ull;

// The interface of plug-ins that put geometry into the frame (scene nodes).
class GeomGenInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_GEOM_GEN_ID; }
  const char *getInterfaceName() override { return "EXT_GEOM_GEN"; }
  // Puts the plug-in's geometry of the current frame into the renderer's
  // ray server (getRayServer(renderer)).
  virtual void compileGeometry(LumoRenderer *renderer) = 0;
  // Releases what the compile made; the ray server holds none of it any more.
  virtual void clearGeometry(LumoRenderer *renderer) = 0;
  // The object id of the generator's geometry.
  virtual int getObjectID(int /*unused*/) { return 0; }
  // The surface tag of the generator's material for a context (0 without one).
  virtual int getSurfaceTag(LumoContext * /*rc*/) { return 0; }
};

// A renderer plug-in offering EXT_GEOM_GEN.
class LumoGeomGen : public LumoPlugin, public GeomGenInterface {
 public:
  explicit LumoGeomGen(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  // EXT_GEOM_GEN, then EXT_LUMO_PLUGIN, then the attached list.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_GEOM_GEN_ID)) return static_cast<GeomGenInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
};

// One placement of a geometry source: made by the source for a node,
// compiled each frame with the node's transform samples, cleared after the
// frame and given back to the source.
class LumoStaticGeometry : public PluginBase {
 public:
  // Samples: transforms and times (times[0] .. times[n-1] over the frame's
  // motion interval); the instance puts its geometry into the renderer's
  // ray server.
  virtual void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                               int numSamples) = 0;
  // Frees what the compile made; answers 0.
  virtual int clearGeometry(LumoRenderer *renderer) = 0;
  // The node's values, refreshed every frame.
  // `volume` is the volume plug-in's volumetric interface part (or null).
  virtual void setInstanceParams(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                 PluginInterface *volume, LightList *lights) = 0;
};

// The interface of geometry plug-ins that nodes place (EXT_STATIC_GEOM_SOURCE).
class StaticGeomSourceInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_STATIC_GEOM_SOURCE_ID; }
  const char *getInterfaceName() override { return "EXT_STATIC_GEOM_SOURCE"; }
  // A new instance for a node, or null.
  virtual LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                          PluginInterface *volume, LightList *lights,
                                          const Transform &baseTransform) = 0;
  // Takes back an instance made by newInstance.
  virtual void deleteInstance(LumoStaticGeometry *instance) = 0;
};

// The core's built-in plug-in types (GeomInfinitePlane): the render driver
// adds them to the plug-in manager as system descriptors before the scene is
// made (manager->addSystemPluginDesc(desc, host)).
int getNumBuiltinGeomDescs();
LumoPluginDesc *getBuiltinGeomDesc(int index);
// Adds every built-in geometry type to the manager; answers how many were added.
int registerBuiltinGeomTypes(PluginManager *manager, LumoPluginHost *host);

// Type id of GeomInfinitePlane.
constexpr PluginID GEOM_INFINITE_PLANE_ID = 0x0000000077742AB5ull;

}  // namespace LmUtils
