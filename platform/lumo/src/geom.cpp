// The geometry life cycle of a frame (GeometryManager) and the core's
// built-in geometry type GeomInfinitePlane.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lumo/geommanager.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "sdk/pluginmanager.h"

namespace LmUtils {

namespace {

// Call this only from inside a catch handler: the bare throw rethrows the exception being handled,
// and without one it would terminate the program.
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
  // Generators in plug-in order, not owned. compileGeometry fills the list and clearGeometry walks
  // it backwards and empties it, so the plug-ins must stay alive between the two calls.
  std::vector<GeomGenInterface *> compiled;
};

GeometryManager::GeometryManager() : impl_(new Impl) {}

GeometryManager::~GeometryManager() {
  // The core is detached only if it still points at this manager's server, so a server installed
  // by someone else in the meantime stays in place. The core is dereferenced here and therefore
  // has to outlive the manager.
  if (impl_->core && impl_->core->getRayServer() == &impl_->rayServer) impl_->core->setRayServer(nullptr);
}

RayServer &GeometryManager::getRayServer() { return impl_->rayServer; }

void GeometryManager::setThreadManager(ThreadManager *threadManager) {
  impl_->rayServer.setThreadManager(threadManager);
}

void GeometryManager::setMemoryLimit(int64_t bytes) { impl_->rayServer.setMemoryLimit(bytes); }

// Runs one frame's setup: prepare the ray server, let each generator add its geometry, then build.
// A failing plug-in does not stop the others; the result is 1 only if no guarded call threw and
// the ray server had no errors queued.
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
    // Recorded before its compile call, so a generator that throws halfway through still gets its
    // clearGeometry call later.
    m.compiled.push_back(gen);
    if (!guardedCall(progress, "compileGeometry", [&] { gen->compileGeometry(renderer); })) ok = 0;
  }
  // The build runs even when a generator has failed, and the errors are collected after it so that
  // those raised while building count too.
  if (!guardedCall(progress, "geometry build", [&] { rs.build(numBuildThreads); })) ok = 0;
  if (reportErrors(progress)) ok = 0;
  return ok;
}

void GeometryManager::quiescentPoint() { impl_->rayServer.quiescentPoint(0); }

// Undoes compileGeometry. Errors still queued are reported first, then the generators are cleared
// in reverse order, and the ray server is emptied only after the last of them is done.
int GeometryManager::clearGeometry(LumoRenderer *renderer, ProgressCallback *progress) {
  Impl &m = *impl_;
  int ok = 1;
  m.rayServer.collapseAll(0);
  if (reportErrors(progress)) ok = 0;
  // The decrement happens inside the test, which suits the unsigned index: a size of 3 visits 2,
  // 1, 0, and an empty list ends at once.
  for (size_t i = m.compiled.size(); i-- > 0;) {
    GeomGenInterface *gen = m.compiled[i];
    if (!guardedCall(progress, "clearGeometry", [&] { gen->clearGeometry(renderer); })) ok = 0;
  }
  m.compiled.clear();
  m.rayServer.clear();
  m.rayServer.takeErrors();  // nothing of the cleared geometry is reported any more
  return ok;
}

// The count is returned even when progress is null, so callers still see the failure although no
// text is delivered.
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

// One placed plane. A hit passes through three members: testRay stores prim_ in the ray, its owner
// gen_ fills the intersection data, and that points to shade_, which calls the material. These
// members hold pointers into the object, so it must not be copied or moved.
class InfinitePlaneInstance : public LumoStaticGeometry {
 public:
  InfinitePlaneInstance(const Vector &origin, const Vector &normal, MaterialInterface *material, int objectID,
                        PluginInterface *volume, const Transform &base)
      : origin_(origin), normal_(normal), material_(material), objectID_(objectID), volume_(volume), base_(base) {
    prim_.owner = &gen_;
    gen_.inst = this;
    shade_.inst = this;
  }

  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *, int numSamples) override {
    RayServerInterface *rs = getRayServer(renderer);
    if (!rs) return;
    // Only the first transform sample is used, so the plane does not move within a frame; without
    // samples the base transform applies.
    const Transform &tm = (transforms && numSamples > 0) ? transforms[0] : base_;
    // Normals map through the cofactor matrix (inverse transpose up to scale).
    const Matrix &m = tm.m;
    // For a scale of (1, 1, 2) the cofactors are (2, 2, 1), so normal (0, 1, 1) becomes (0, 2, 1).
    // The in-plane direction (0, 1, -1) becomes (0, 1, -2), and their dot product is still 0.
    Matrix cof(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    Vector n = normalize(cof * normal_);
    // Written as a negated comparison so that NaN is caught along with zero. A zero normal, or a
    // matrix that flattens it away, adds no primitive.
    if (!(n.lengthSqr() > 0)) return;
    prim_.point = tm.transformPoint(origin_);
    prim_.normal = n;
    // The server receives pointers to members, so this instance must live for as long as the
    // server can trace against them.
    rs->addInfinitePrimitive(&prim_, &gen_, rs->newId());
  }
  int clearGeometry(LumoRenderer *) override { return 0; }
  // The material and volume are read when a hit is filled or shaded, so new values take effect
  // without adding the primitive again.
  void setInstanceParams(MaterialInterface *material, BSDFInterface *, int objectID, PluginInterface *volume,
                         LightList *) override {
    material_ = material;
    objectID_ = objectID;
    volume_ = volume;
  }

 private:
  struct Prim : GenericPrimitive {
    Vector point, normal;
    Vector getFaceNormal(const RayRecord &) override { return normal; }
    Vector getFaceNormalInPacket(const RayPacketRecord &) override { return normal; }
    // Solves normal · (origin + t * direction - point) = 0 for t, in double precision. The ray
    // record is changed only when 1 is returned.
    int testRay(RayRecord &rr) override {
      if (id == rr.skipId) return 0;
      double den = double(normal.x) * rr.direction.x + double(normal.y) * rr.direction.y +
                   double(normal.z) * rr.direction.z;
      // A ray parallel to the plane has a zero denominator and is dropped before the division.
      if (!(den != 0.0)) return 0;
      double num = double(normal.x) * (double(point.x) - rr.origin.x) +
                   double(normal.y) * (double(point.y) - rr.origin.y) +
                   double(normal.z) * (double(point.z) - rr.origin.z);
      double t = num / den;
      // The product is negative only strictly between the limits: with 1 and 5, t = 3 gives -4 and
      // passes, while t = 5 gives 0 and is rejected. The second test keeps the nearest hit, and
      // being negated it also rejects NaN.
      if ((t - rr.tMin) * (t - rr.tMax) >= 0.0 || !(t < rr.t)) return 0;
      rr.t = t;
      rr.hitPrimitive = this;
      rr.weights[0] = 1;
      rr.weights[1] = rr.weights[2] = 0;
      rr.hitId = id;
      rr.faceIndex = 0;
      return 1;
    }
  };
  struct Gen : GeometryGenerator {
    InfinitePlaneInstance *inst = nullptr;
    void fillHit(const RayRecord &, IntersectionData *is) override {
      is->shadeable = &inst->shade_;
      is->volume = inst->volume_;
      is->faceNormal = inst->prim_.normal;
      is->normal = inst->prim_.normal;
      is->faceIndex = 0;
    }
    void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  };
  struct Shade : Shadeable {
    InfinitePlaneInstance *inst = nullptr;
    void shade(LumoContext &rc) override {
      // Without a material the context is left untouched.
      if (inst->material_) inst->material_->shade(rc);
    }
  };

  Vector origin_, normal_;
  MaterialInterface *material_;
  int objectID_;
  PluginInterface *volume_;
  Transform base_;
  Prim prim_;
  Gen gen_;
  Shade shade_;
};

class GeomInfinitePlane : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  explicit GeomInfinitePlane(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (paramList_) {
      // newInstance copies origin_ and normal_ into the instance, so later changes to them do not
      // reach instances that already exist.
      paramList_->setParamCache("origin", &origin_);
      paramList_->setParamCache("normal", &normal_);
    }
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *, int objectID, PluginInterface *volume,
                                  LightList *, const Transform &baseTransform) override {
    return new InfinitePlaneInstance(origin_, normal_, material, objectID, volume, baseTransform);
  }
  void deleteInstance(LumoStaticGeometry *instance) override { delete instance; }

 private:
  // These defaults match those declared in GeomInfinitePlaneDesc and hold when there is no
  // parameter list; keep the two in step.
  Vector origin_{0, 0, 0};
  Vector normal_{0, 0, 1};
};

class GeomInfinitePlaneDesc : public LumoPluginDesc {
 public:
  // params_ is constructed after the base class, so the base receives just its address and the
  // parameters are added in the body.
  GeomInfinitePlaneDesc() : LumoPluginDesc(&params_) {
    params_.addParamVector("origin", Vector(0, 0, 0));
    params_.addParamVector("normal", Vector(0, 0, 1));
  }
  PluginID getPluginID() override { return GEOM_INFINITE_PLANE_ID; }
  Plugin *newPlugin(void *) override { return new GeomInfinitePlane(this); }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  // Answers without creating a plug-in, so the list has to agree with what
  // GeomInfinitePlane::getInterface hands out.
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_LUMO_PLUGIN) || sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID);
  }
  const char *getName() override { return "GeomInfinitePlane"; }

 private:
  LumoParameterListDesc params_;
};

// Built on the first call and shared afterwards, so every caller gets the same address.
GeomInfinitePlaneDesc &infinitePlaneDesc() {
  static GeomInfinitePlaneDesc desc;
  return desc;
}

}  // namespace

int getNumBuiltinGeomDescs() { return 1; }

// Valid indexes must cover 0 up to getNumBuiltinGeomDescs() - 1, because registerBuiltinGeomTypes
// passes the result on without a null check.
LumoPluginDesc *getBuiltinGeomDesc(int index) { return index == 0 ? &infinitePlaneDesc() : nullptr; }

// Returns how many descriptions the manager accepted; a refused one is not counted and does not
// end the loop.
int registerBuiltinGeomTypes(PluginManager *manager, LumoPluginHost *host) {
  if (!manager) return 0;
  int added = 0;
  for (int i = 0; i < getNumBuiltinGeomDescs(); ++i)
    if (manager->addSystemPluginDesc(getBuiltinGeomDesc(i), host)) ++added;
  return added;
}

}  // namespace LmUtils
