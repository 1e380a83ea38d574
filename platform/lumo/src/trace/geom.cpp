// The geometry life cycle of a frame (GeometryManager) and the core's
// built-in geometry type GeomInfinitePlane.
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/externalrayserver.h"
#include "lumo/geommanager.h"
#include "lumo/light.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "sdk/sysinfo.h"
#include "lumo/shadedata.h"
#include "sdk/pluginmanager.h"

namespace LmUtils {

namespace {

std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (const char *s) {
    return s ? s : "";
  } catch (...) {
    return "unknown exception";
  }
}

// Runs a plug-in call; an exception is reported and answers false.
template <typename F>
bool guardedCall(ProgressCallback *progress, const char *what, F &&fn) {
  try {
    fn();
    return true;
  } catch (...) {
    std::string text = std::string(what) + ": " + currentExceptionText();
    if (progress) progress->setException(0, text.c_str());
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// GeometryManager

struct GeometryManager::Impl {
  RayServer rayServer;
  LumoCore *core = nullptr;
  ThreadManager *threadManager = nullptr;
  std::vector<GeomGenInterface *> compiled;
  // The settings plug-in's ray server that this frame's geometry went to.
  ExternalRayServer *external = nullptr;
  // The settings plug-in's server installed for the next compiles.
  ExternalRayServer *installed = nullptr;
};

GeometryManager::GeometryManager() : impl_(new Impl) {}

GeometryManager::~GeometryManager() {
  if (impl_->core && impl_->core->getRayServer() == &impl_->rayServer) impl_->core->setRayServer(nullptr);
}

RayServer &GeometryManager::getRayServer() { return impl_->rayServer; }

void GeometryManager::setThreadManager(ThreadManager *threadManager) {
  impl_->rayServer.setThreadManager(threadManager);
  impl_->threadManager = threadManager;
}

void GeometryManager::setExternalRayServer(ExternalRayServer *server) { impl_->installed = server; }

void GeometryManager::setMemoryLimit(int64_t bytes) { impl_->rayServer.setMemoryLimit(bytes); }

int GeometryManager::compileGeometry(LumoRenderer *renderer, LumoCore *core, PluginBase *const *plugins,
                                     int numPlugins, int numBuildThreads, ProgressCallback *progress) {
  Impl &m = *impl_;
  RayServer &rs = m.rayServer;
  rs.beginFrame();
  rs.bindRenderer(renderer);
  m.core = core;
  if (core) core->setRayServer(&rs);
  m.compiled.clear();
  int ok = 1;
  for (int i = 0; i < numPlugins; ++i) {
    PluginBase *plugin = plugins[i];
    if (!plugin) continue;
    GeomGenInterface *gen = nullptr;
    if (!guardedCall(progress, "geometry interface query", [&] {
          gen = static_cast<GeomGenInterface *>(plugin->getInterface(EXT_GEOM_GEN_ID));
        })) {
      ok = 0;
      continue;
    }
    if (!gen) continue;
    m.compiled.push_back(gen);
    // What the plug-in adds is tagged with it: the hit object of exclusion.
    rs.setCompilingObject(plugin);
    if (!guardedCall(progress, "compileGeometry", [&] { gen->compileGeometry(renderer); })) ok = 0;
    rs.setCompilingObject(nullptr);
  }
  m.external = m.installed;
  if (m.external) {
    // The settings plug-in's server takes the static triangles and builds
    // its own structure; the core's is built over the rest alone, which the
    // server gets as one primitive.
    ExternalRayServer *ext = m.external;
    int threads = numBuildThreads > 0 ? numBuildThreads : getNumProcessors();
    if (threads < 1) threads = 1;
    int built = 0;
    if (!guardedCall(progress, "external ray server", [&] {
          rs.handOffTo(*ext, threads);
          built = ext->build(threads, progress, m.threadManager);
        }) ||
        !built)
      ok = 0;
  } else if (!guardedCall(progress, "geometry build", [&] { rs.build(numBuildThreads); })) {
    ok = 0;
  }
  if (reportErrors(progress)) ok = 0;
  return ok;
}

void GeometryManager::quiescentPoint() { impl_->rayServer.quiescentPoint(0); }

int GeometryManager::clearGeometry(LumoRenderer *renderer, ProgressCallback *progress) {
  Impl &m = *impl_;
  int ok = 1;
  m.rayServer.collapseAll(0);
  if (reportErrors(progress)) ok = 0;
  for (size_t i = m.compiled.size(); i-- > 0;) {
    GeomGenInterface *gen = m.compiled[i];
    if (!guardedCall(progress, "clearGeometry", [&] { gen->clearGeometry(renderer); })) ok = 0;
  }
  m.compiled.clear();
  if (m.external) {
    ExternalRayServer *ext = m.external;
    m.external = nullptr;
    if (!guardedCall(progress, "external ray server clear", [&] { ext->clear(); })) ok = 0;
  }
  m.rayServer.clear();
  m.rayServer.takeErrors();  // nothing of the cleared geometry is reported any more
  return ok;
}

int GeometryManager::reportErrors(ProgressCallback *progress) {
  std::vector<std::string> errors = impl_->rayServer.takeErrors();
  if (progress)
    for (const std::string &e : errors) progress->setException(0, e.c_str());
  return int(errors.size());
}

int GeometryManager::getNumGenerators() const { return int(impl_->compiled.size()); }

// ---------------------------------------------------------------------------
// GeomInfinitePlane: an infinite plane through "origin" with the normal
// "normal", both in the space of the node that places it.

namespace {

// The plane's frame in its own space: u, v along the plane, w along the
// normal (for the normal +z: u = x, v = y).
void planeFrame(const Vector &n, Vector &u, Vector &v) {
  u = std::fabs(n.x) < 0.9f ? normalize(Vector(1, 0, 0) - n * n.x) : normalize(Vector(0, 1, 0) - n * n.y);
  v = cross(n, u);
}

// The cofactor matrix: how normals map under m (inverse transpose up to scale).
Matrix cofactor(const Matrix &m) { return Matrix(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1])); }

class InfinitePlaneInstance : public LumoStaticGeometry {
 public:
  InfinitePlaneInstance(const Vector &origin, const Vector &normal, MaterialInterface *material, BSDFInterface *bsdf,
                        int objectID, PluginInterface *volume, LightList *lights, const Transform &base)
      : origin_(origin), normal_(normal), material_(material), bsdf_(bsdf), objectID_(objectID), volume_(volume),
        lights_(lights), base_(base) {
    prim_.owner = &gen_;
    gen_.inst = this;
    shadeData_.inst = this;
    shadeInstance_.inst = this;
  }

  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override {
    RayServerInterface *rs = getRayServer(renderer);
    if (!rs) return;
    tm_ = (transforms && numSamples > 0) ? transforms[0] : base_;
    inv_ = tm_.inverse();
    // The surface stays where the first sample puts it; its points move with
    // the samples (the velocity of a hit point).
    velocityScale_ = 0;
    if (transforms && times && numSamples > 1 && times[numSamples - 1] != times[0]) {
      tmLast_ = transforms[numSamples - 1];
      velocityScale_ = float(1.0 / (times[numSamples - 1] - times[0]));
    }
    Vector n = normalize(cofactor(tm_.m) * normal_);
    if (!(n.lengthSqr() > 0)) return;
    objNormal_ = normalize(normal_);
    planeFrame(objNormal_, objU_, objV_);
    prim_.point = tm_.transformPoint(origin_);
    prim_.normal = n;
    rs->addInfinitePrimitive(&prim_, &gen_, rs->newId());
  }
  int clearGeometry(LumoRenderer *) override { return 0; }
  void setInstanceParams(MaterialInterface *material, BSDFInterface *bsdf, int objectID, PluginInterface *volume,
                         LightList *lights) override {
    material_ = material;
    bsdf_ = bsdf;
    objectID_ = objectID;
    volume_ = volume;
    lights_ = lights;
  }

 private:
  using Prim = InfinitePlanePrimitive;
  struct Gen : GeometryGenerator {
    InfinitePlaneInstance *inst = nullptr;
    void fillHit(const RayRecord &, IntersectionData *is) override {
      is->shadeable = &inst->shadeData_;
      is->shadeData = &inst->shadeData_;
      is->shadeInstance = &inst->shadeInstance_;
      is->volume = inst->volume_;
      is->faceNormal = inst->prim_.normal;
      is->normal = inst->prim_.normal;
      is->faceIndex = 0;
    }
    void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  };

  // The plane's shade data: shades with the node's material, or through
  // its BSDF when the material offers only that; answers the render id, the
  // light list and a planar mapping (every map channel maps the plane by its
  // own frame: u, v along it from the origin, w along the normal).
  struct ShadeData : BSDFShadeable, LumoShadeData, DefaultLumoShadeData, LightListInterface, MappedSurface {
    InfinitePlaneInstance *inst = nullptr;
    void shade(LumoContext &rc) override {
      if (inst->material_)
        inst->material_->shade(rc);
      else if (inst->bsdf_)
        BSDFShadeable::shade(rc);
    }
    BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
      return inst->bsdf_ ? inst->bsdf_->newBSDF(rc, flags) : nullptr;
    }
    void deleteBSDF(LumoContext &rc, BSDFSampler *s) override {
      if (inst->bsdf_) inst->bsdf_->deleteBSDF(rc, s);
    }
    PluginInterface *getInterface(InterfaceID id) override {
      if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
      if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
      if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA)) return static_cast<DefaultLumoShadeData *>(this);
      if (sameInterfaceID(id, EXT_LIGHT_LIST)) return static_cast<LightListInterface *>(this);
      return static_cast<LumoShadeData *>(this)->LumoShadeData::getInterface(id);
    }
    PluginBase *getPlugin() override { return nullptr; }
    int getInstanceID(LumoContext &) override { return inst->objectID_; }
    int queryMaterial(LumoContext &rc) override { return inst->material_ ? inst->material_->getSurfaceTag(rc) : 0; }
    LightList *getLightList() override { return inst->lights_; }
    Transform getMapChannelTransform(LumoContext &rc, int) override {
      // Rows u, v, w of the frame times world-to-object; the offset is the
      // uvw of the hit point.
      Matrix frame = Matrix(inst->objU_, inst->objV_, inst->objNormal_).transposed();
      Transform t;
      t.m = frame * inst->inv_.m;
      t.offs = frame * (inst->inv_.transformPoint(rc.hit.point) - inst->origin_);
      return t;
    }
  };

  // The plane's shade instance: object space through the placing transform
  // (a plane does not move).
  struct ShadeInstance : LumoShadeInstance, ObjectShadeInstance, DefaultLumoShadeInstance {
    InfinitePlaneInstance *inst = nullptr;
    PluginInterface *getInterface(InterfaceID id) override {
      if (sameInterfaceID(id, EXT_DEFAULT_SHADE_INSTANCE)) return static_cast<DefaultLumoShadeInstance *>(this);
      if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
      return LumoShadeInstance::getInterface(id);
    }
    PluginBase *getPlugin() override { return nullptr; }
    Vector getObjectPoint(LumoContext &rc) override { return inst->inv_.transformPoint(rc.P); }
    Vector worldToObjectVector(LumoContext &, const Vector &v) override { return inst->inv_.m * v; }
    Vector worldToObjectPoint(LumoContext &, const Vector &p) override { return inst->inv_.transformPoint(p); }
    Vector objectToWorldVector(LumoContext &, const Vector &v) override { return inst->tm_.m * v; }
    Vector objectToWorldPoint(LumoContext &, const Vector &p) override { return inst->tm_.transformPoint(p); }
    // Where the hit point's own point goes from the first to the last
    // sample, per unit of the samples' times.
    Vector getVelocity(LumoContext &rc) override {
      if (inst->velocityScale_ == 0.0f) return Vector(0, 0, 0);
      const Vector p = inst->inv_.transformPoint(rc.hit.point);
      return (inst->tmLast_.transformPoint(p) - inst->tm_.transformPoint(p)) * inst->velocityScale_;
    }
    const Transform &baseOf(int useFirstSample) const { return useFirstSample ? inst->tm_ : inst->base_; }
    Vector getBasePoint(LumoContext &rc, int first) override {
      return baseOf(first).transformPoint(getObjectPoint(rc));
    }
    Vector getBaseDirection(LumoContext &rc, int first) override {
      return normalize(baseOf(first).m * (inst->inv_.m * rc.rayDir));
    }
    Vector baseNormal(LumoContext &rc, const Vector &n, int first) {
      // World to object for a normal is the transpose of the placing matrix.
      Vector obj = inst->tm_.m.transposed() * n;
      Vector b = normalize(cofactor(baseOf(first).m) * obj);
      return rc.backSide ? -b : b;
    }
    Vector getBaseNormal(LumoContext &rc, int first) override { return baseNormal(rc, rc.N, first); }
    Vector getBaseGeometricNormal(LumoContext &rc, int first) override {
      return baseNormal(rc, rc.hit.faceNormal, first);
    }
  };

  Vector origin_, normal_;
  MaterialInterface *material_;
  BSDFInterface *bsdf_;
  int objectID_;
  PluginInterface *volume_;
  LightList *lights_;
  Transform base_;
  Transform tm_, inv_, tmLast_;
  float velocityScale_ = 0;  // 1 / (last - first sample time); 0 for one sample
  Vector objNormal_{0, 0, 1}, objU_{1, 0, 0}, objV_{0, 1, 0};
  Prim prim_;
  Gen gen_;
  ShadeData shadeData_;
  ShadeInstance shadeInstance_;
};

class GeomInfinitePlane : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  explicit GeomInfinitePlane(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (paramList_) {
      paramList_->setParamCache("origin", &origin_);
      paramList_->setParamCache("normal", &normal_);
    }
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override {
    return new InfinitePlaneInstance(origin_, normal_, material, bsdf, objectID, volume, lights, baseTransform);
  }
  void deleteInstance(LumoStaticGeometry *instance) override { delete instance; }

 private:
  Vector origin_{0, 0, 0};
  Vector normal_{0, 0, 1};
};

class GeomInfinitePlaneDesc : public LumoPluginDesc {
 public:
  GeomInfinitePlaneDesc() : LumoPluginDesc(&params_) {
    params_.addParamVector("origin", Vector(0, 0, 0));
    params_.addParamVector("normal", Vector(0, 0, 1));
  }
  PluginID getPluginID() override { return GEOM_INFINITE_PLANE_ID; }
  Plugin *newPlugin(void *) override { return new GeomInfinitePlane(this); }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_LUMO_PLUGIN) || sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID);
  }
  const char *getName() override { return "GeomInfinitePlane"; }

 private:
  LumoParameterListDesc params_;
};

GeomInfinitePlaneDesc &infinitePlaneDesc() {
  static GeomInfinitePlaneDesc desc;
  return desc;
}

}  // namespace

int getNumBuiltinGeomDescs() { return 1; }

LumoPluginDesc *getBuiltinGeomDesc(int index) { return index == 0 ? &infinitePlaneDesc() : nullptr; }

int registerBuiltinGeomTypes(PluginManager *manager, LumoPluginHost *host) {
  if (!manager) return 0;
  int added = 0;
  for (int i = 0; i < getNumBuiltinGeomDescs(); ++i)
    if (manager->addSystemPluginDesc(getBuiltinGeomDesc(i), host)) ++added;
  return added;
}

}  // namespace LmUtils
