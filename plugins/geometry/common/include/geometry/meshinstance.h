// Instances of mesh geometry: what a geometry source makes for every scene
// node that places it, compiled once per frame with the node's motion
// samples.
//
//   BaseInstance           the node's values, the per-sample transforms, their
//                          inverses, normal matrices and the mirror flag
//   BaseMeshInstance       one MeshInfo per sample from a mesh source, paired
//                          for motion (next) and mapping (first); the
//                          reference mesh
//   BaseMeshShadeData<N>   the shade data of hits on a mesh (N = 0 still,
//                          1 moving between samples j and j + 1)
//   BaseShadeInstance<N>   object space and base space at the ray time
//   BaseDisplacedMeshShadeInstance<N>  adds the velocity (smoothed and
//                          displaced surfaces)
//   BaseMeshShadeInstance<N> object point on the mesh, velocity and the
//                          reference point
//   MeshGeomGenBase        what every generator of mesh copies shares (hit
//                          fill, smooth normals); StillMeshGeomGen<S> and
//                          MovingMeshGeomGenT<S> add the shading objects
//   StaticMeshGeomGen      every face as a still triangle of the ray server
//   MovingMeshGeomGen      every face as a moving triangle over one interval
//   MeshInstance           the static mesh's instance (one static or n - 1
//                          moving generators)
//
// Compile, clear and destruction run on the control thread while no ray is
// in flight; hit fills and shading answers run on the render threads and
// only read.
#pragma once
#include "geometry/alloc.h"
#include "geometry/meshinfo.h"
#include "lumo/bsdf.h"
#include "lumo/geom.h"
#include "lumo/light.h"
#include "lumo/shadedata.h"
#include "lumo/smoothsurface.h"

namespace LmUtils {

// The cofactor matrix (columns c1 x c2, c2 x c0, c0 x c1): maps normals
// under m without normalising them.
inline Matrix cofactorMatrix(const Matrix &m) {
  return Matrix(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
}

// A triangle worth adding to the ray server: finite corners and some area.
bool usableTriangle(const Vector p[3]);
// The smooth normal or, when it has no (finite) length, the geometric one.
Vector smoothOrGeometricNormal(const Vector &smooth, const Vector &geometric);

// The samples an instance compiles: samples whose first and last times
// coincide cannot move, so they count as one.
inline int compiledSampleCount(const double *times, int n) {
  return n > 1 && times && !(times[n - 1] - times[0] != 0.0) ? 1 : n;
}

// Deletes an instance's generators (one still one, or `count` moving ones
// in an array from geomAllocArray) and clears the fields.
template <class Still, class Moving>
void deleteInstanceGenerators(Still *&still, Moving **&moving, int &count) {
  for (int i = 0; i < count; ++i) delete moving[i];
  geomFree(moving);
  moving = nullptr;
  count = 0;
  delete still;
  still = nullptr;
}

class BaseInstance : public LumoStaticGeometry, public GeomAllocated {
 public:
  BaseInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
               LightList *lightList, const Transform &baseTM, PluginBase *geomSource);
  ~BaseInstance() override;

  // Stores the samples: times, transforms, their inverses, the normal
  // matrices (negated when the first sample mirrors). A count below 1
  // compiles nothing; an earlier compile's arrays are released first.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;
  void setInstanceParams(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
                         LightList *lightList) override;

  MaterialInterface *material;
  int renderID;
  PluginBase *geomSource;
  BSDFInterface *bsdf;
  PluginInterface *volume;
  LightList *lightList;
  Transform baseTM;
  Matrix baseNormalTM;
  int sampleCount = 0;
  double *times = nullptr;
  Transform *tms = nullptr;
  Transform *inverseTms = nullptr;
  Matrix *normalTms = nullptr;
  int flipped = 0;

 protected:
  void releaseSamples();
};

class BaseMeshInstance : public BaseInstance, public InvertMappingInterface {
 public:
  // `meshPlugin`: the plug-in whose EXT_MESH_INFO gives the meshes; its
  // "reference_mesh" and "reference_transform" parameters give the
  // reference mesh.
  BaseMeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
                   LightList *lightList, const Transform &baseTM, PluginBase *geomSource, PluginBase *meshPlugin);
  ~BaseMeshInstance() override;

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // The meshes of every sample, compiled, paired for motion and mapping.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;
  // Surface look-up by uvw: not answered by these meshes (the record is
  // cleared, 0).
  int invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) override;

  MeshInfo **meshes = nullptr;
  MeshInfo **motionMeshes = nullptr;
  MeshInfo **topologyMeshes = nullptr;
  MeshInfoInterface *meshSource = nullptr;
  MeshInfo *refMesh = nullptr;
  // The first sample's mesh when it is the geometry library's own (whose
  // corner normals the shadow lift reads without virtual calls), else null.
  const DefMeshInfo *ownMesh = nullptr;
  // The first sample places the mesh as it is (identity transform and
  // normal matrix): its shadow lift reads the lists without placing them.
  bool placedAsIs = false;
  MeshInfoInterface *refMeshSource = nullptr;
  Transform refTM;

 protected:
  void releaseMeshes();
};

// The object-to-world transform of a mesh instance at a ray time between
// samples j and j + 1 (the sample itself for still geometry), and the
// fraction f of the way from j to j + 1.
struct SampleBlend {
  int j = 0;
  float f = 0;
  Transform tm;
};
SampleBlend blendSamples(const BaseInstance &inst, int j, int moving, double rayTime);

template <int N>
class BaseMeshShadeData : public BSDFShadeable,
                          public LumoShadeData,
                          public DefaultLumoShadeData,
                          public LightListInterface,
                          public MappedSurface,
                          public SurfaceInfoInterface,
                          public ChamferedEdgesInterface,
                          public SmoothSurfaceInterface {
 public:
  void init(BaseMeshInstance *inst, int sample) {
    instance = inst;
    sampleIndex = sample;
  }
  void shade(LumoContext &rc) override {
    if (instance->material)
      instance->material->shade(rc);
    else if (instance->bsdf)
      BSDFShadeable::shade(rc);
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    return instance->bsdf ? instance->bsdf->newBSDF(rc, flags) : nullptr;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override {
    if (instance->bsdf) instance->bsdf->deleteBSDF(rc, s);
  }
  PluginInterface *getInterface(InterfaceID id) override {
    // The three asked at every shading point first: the light list and the
    // smooth surface (direct light), the default shade data (render ids).
    if (sameInterfaceID(id, EXT_LIGHT_LIST)) return static_cast<LightListInterface *>(this);
    if (sameInterfaceID(id, EXT_SMOOTH_SURFACE)) return static_cast<SmoothSurfaceInterface *>(this);
    if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA)) return static_cast<DefaultLumoShadeData *>(this);
    if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
    if (sameInterfaceID(id, EXT_SURFACE_INFO)) return static_cast<SurfaceInfoInterface *>(this);
    if (sameInterfaceID(id, EXT_CHAMFERED_EDGES)) return static_cast<ChamferedEdgesInterface *>(this);
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    return static_cast<LumoShadeData *>(this)->LumoShadeData::getInterface(id);
  }
  PluginBase *getPlugin() override { return nullptr; }
  int getInstanceID(LumoContext &) override { return instance->renderID; }
  int queryMaterial(LumoContext &rc) override {
    return instance->material ? instance->material->getSurfaceTag(rc) : 0;
  }
  LightList *getLightList() override { return instance->lightList; }
  Transform getMapChannelTransform(LumoContext &rc, int channel) override {
    Transform t;
    MeshInfo *mesh = instance->topologyMeshes ? instance->topologyMeshes[sampleIndex] : nullptr;
    if (!mesh) return Transform::identity();
    return mesh->getMapChannelTransform(t, rc, channel, instance->inverseTms[0].m);
  }
  int getMaterialID(LumoContext &rc) override {
    MeshInfo *mesh = instance->meshes ? instance->meshes[sampleIndex] : nullptr;
    return mesh ? mesh->getFaceMtlID(rc) : 0;
  }
  int getSecondaryFaceID(LumoContext &rc) override {
    MeshInfo *mesh = instance->meshes ? instance->meshes[sampleIndex] : nullptr;
    return mesh ? mesh->getSurfaceInfo(rc) : 0;
  }
  // The mesh's rounded normal (surface normal included) in world space,
  // blended between the interval's normal matrices by the ray time for
  // moving geometry; unit length unless degenerate, negated for a hit seen
  // from behind.
  Vector getRoundedNormal(LumoContext &rc, float radius) override {
    MeshInfo *mesh = instance->meshes ? instance->meshes[sampleIndex] : nullptr;
    if (!mesh) return Vector();
    Vector v;
    mesh->getRoundedNormal(v, rc.hit.faceIndex, rc.hit.bary, radius, 1);
    Vector w;
    if (N == 0) {
      w = instance->normalTms[0] * v;
    } else {
      const int i = sampleIndex;
      const float f = float((instance->sampleCount - 1) * rc.rayTime - i);
      w = (instance->normalTms[i] * v) * (1.0f - f) + (instance->normalTms[i + 1] * v) * f;
    }
    const float l = w.length();
    if (l > 1e-12f) w = w / l;
    return rc.backSide ? -w : w;
  }

  // The lift of a hit on one of the still mesh's own triangles onto the
  // smooth surface of its corner normals (smoothSurfaceLift); zero for a
  // mesh without normals, for moving meshes and for hits on triangles that
  // are not the mesh's faces as the instance places them (the displaced and
  // smoothed surfaces share this shade data).
  Vector getShadowLift(const IntersectionData &hit) override {
    MeshInfo *mesh = instance->meshes ? instance->meshes[sampleIndex] : nullptr;
    if (N != 0 || !mesh) return Vector();
    const Transform &tm = instance->tms[sampleIndex];
    const Matrix &nm = instance->normalTms[sampleIndex];
    if (mesh == instance->ownMesh)
      return instance->placedAsIs && sampleIndex == 0 ? instance->ownMesh->shadowLift(hit, nullptr, nullptr)
                                                       : instance->ownMesh->shadowLift(hit, &tm, &nm);
    const int f = hit.faceIndex;
    if (mesh->getNumNormals() <= 0 || f < 0 || f >= mesh->getNumFaces()) return Vector();
    const Vector *v = mesh->getVertices();
    const int *fv = mesh->getFaces() + 3 * f;
    const Vector p[3] = {tm.transformPoint(v[fv[0]]), tm.transformPoint(v[fv[1]]), tm.transformPoint(v[fv[2]])};
    if (!hitOnCorners(p, hit)) return Vector();
    Vector n[3];
    for (int i = 0; i < 3; ++i) {
      Vector w;
      w[i] = 1.0f;
      mesh->getSmoothNormal(n[i], f, w);
    }
    for (Vector &c : n) c = nm * c;
    return smoothSurfaceLift(p, n, hit.point, hit.bary);
  }

  BaseMeshInstance *instance = nullptr;
  int sampleIndex = 0;
};

// The shade instance family (N = 0 still, 1 moving between samples j and
// j + 1): object space through the instance's transforms at the ray time,
// base space, and (in the derived classes) the hit point's velocity.
// BaseShadeInstance takes the object point from the world hit point;
// BaseMeshShadeInstance reads it from the mesh (and adds the reference
// surface); BaseDisplacedMeshShadeInstance (smoothed and displaced surfaces,
// whose hits do not lie on the mesh) keeps the world point's.
template <int N>
class BaseShadeInstance : public LumoShadeInstance, public ObjectShadeInstance, public DefaultLumoShadeInstance {
 public:
  void init(BaseMeshInstance *inst, int sample) {
    instance = inst;
    sampleIndex = sample;
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_DEFAULT_SHADE_INSTANCE)) return static_cast<DefaultLumoShadeInstance *>(this);
    if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
    return LumoShadeInstance::getInterface(id);
  }
  PluginBase *getPlugin() override { return nullptr; }

  SampleBlend blend(const LumoContext &rc) const { return blendSamples(*instance, sampleIndex, N, rc.rayTime); }
  Vector getObjectPoint(LumoContext &rc) override { return worldToObjectPoint(rc, rc.hit.point); }
  Vector worldToObjectVector(LumoContext &rc, const Vector &v) override {
    return N == 0 ? instance->inverseTms[sampleIndex].m * v : blend(rc).tm.inverse().m * v;
  }
  Vector worldToObjectPoint(LumoContext &rc, const Vector &p) override {
    return N == 0 ? instance->inverseTms[sampleIndex].transformPoint(p) : blend(rc).tm.inverse().transformPoint(p);
  }
  Vector objectToWorldVector(LumoContext &rc, const Vector &v) override {
    return N == 0 ? instance->tms[sampleIndex].m * v : blend(rc).tm.m * v;
  }
  Vector objectToWorldPoint(LumoContext &rc, const Vector &p) override {
    return N == 0 ? instance->tms[sampleIndex].transformPoint(p) : blend(rc).tm.transformPoint(p);
  }
  const Transform &baseOf(int useFirstSample) const {
    return useFirstSample ? instance->tms[0] : instance->baseTM;
  }
  Vector getBasePoint(LumoContext &rc, int first) override {
    return baseOf(first).transformPoint(getObjectPoint(rc));
  }
  Vector getBaseDirection(LumoContext &rc, int first) override {
    return normalize(baseOf(first).m * worldToObjectVector(rc, rc.rayDir));
  }
  Vector baseNormal(LumoContext &rc, const Vector &n, int first) {
    // World to object for a normal: the transpose of the object's matrix.
    const Vector obj = (N == 0 ? instance->tms[sampleIndex].m : blend(rc).tm.m).transposed() * n;
    const Vector b = normalize(cofactorMatrix(baseOf(first).m) * obj);
    return instance->flipped ? -b : b;
  }
  Vector getBaseNormal(LumoContext &rc, int first) override { return baseNormal(rc, rc.N, first); }
  Vector getBaseGeometricNormal(LumoContext &rc, int first) override {
    return baseNormal(rc, rc.hit.faceNormal, first);
  }

  int sampleIndex = 0;
  BaseMeshInstance *instance = nullptr;

 protected:
  // Moving meshes: where the hit's mesh point goes from sample j to j + 1,
  // per unit of the samples' times (zero for still ones).
  Vector meshPointVelocity(LumoContext &rc) const {
    if (N == 0) return Vector(0, 0, 0);
    const int j = sampleIndex;
    const double dt = instance->times[j + 1] - instance->times[j];
    if (!(dt != 0.0)) return Vector(0, 0, 0);
    Vector a, b;
    instance->meshes[j]->getPoint(a, rc.hit.faceIndex, rc.hit.bary);
    instance->motionMeshes[j]->getPoint(b, rc.hit.faceIndex, rc.hit.bary);
    return (instance->tms[j + 1].transformPoint(b) - instance->tms[j].transformPoint(a)) * float(1.0 / dt);
  }
};

template <int N>
class BaseDisplacedMeshShadeInstance : public BaseShadeInstance<N> {
 public:
  Vector getVelocity(LumoContext &rc) override { return this->meshPointVelocity(rc); }
};

template <int N>
class BaseMeshShadeInstance : public BaseShadeInstance<N>, public ReferencedSurface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_REFERENCED_SURFACE)) return static_cast<ReferencedSurface *>(this);
    return BaseShadeInstance<N>::getInterface(id);
  }
  PluginBase *getPlugin() override { return nullptr; }

  // The hit point on the mesh in object space (blended between the
  // interval's meshes for moving geometry).
  Vector getObjectPoint(LumoContext &rc) override {
    BaseMeshInstance *inst = this->instance;
    const int j = this->sampleIndex;
    Vector a;
    inst->meshes[j]->getPoint(a, rc.hit.faceIndex, rc.hit.bary);
    if (N == 0) return a;
    Vector b;
    inst->motionMeshes[j]->getPoint(b, rc.hit.faceIndex, rc.hit.bary);
    const float f = this->blend(rc).f;
    return a * (1.0f - f) + b * f;
  }
  Vector getVelocity(LumoContext &rc) override { return this->meshPointVelocity(rc); }
  // The hit's point on the reference mesh through the reference transform;
  // the shading point without a reference mesh.
  Vector getReferencePoint(LumoContext &rc) override {
    BaseMeshInstance *inst = this->instance;
    if (!inst->refMesh || rc.hit.faceIndex < 0 || rc.hit.faceIndex >= inst->refMesh->getNumFaces()) return rc.P;
    Vector p;
    inst->refMesh->getPoint(p, rc.hit.faceIndex, rc.hit.bary);
    return inst->refTM.transformPoint(p);
  }
};

// What every generator of mesh copies shares (the mesh instance's one copy,
// the particle instancer's copy per particle): its ids, the shading part of
// its hits and their smooth normals. Hit id first + c * numFaces + f is face
// f of copy c.
class MeshGeomGenBase : public GeometryGenerator, public GeomAllocated {
 public:
  int ownID = 0;
  BaseMeshInstance *instance = nullptr;
  int first = 0;
  int numFaces = 0;      // faces per copy
  int numTriangles = 0;  // triangles added (faces without area or with
                         // non-finite points are left out)

 protected:
  // The record's shading part, the face index and the geometric normal
  // (negated when the instance mirrors).
  void fillCommon(IntersectionData *is, BSDFShadeable *shadeable, LumoShadeData *shadeData,
                  LumoShadeInstance *shadeInstance) const;
  // The smooth normal of a hit on a still copy of `mesh` (sample 0).
  void fillStillNormal(MeshInfo *mesh, IntersectionData *is) const;
  // The smooth normal of a hit at the ray's time on a copy moving from
  // `meshA` (sample j) to `meshB` (sample j + 1) over [t0, t1].
  void fillMovingNormal(const RayRecord &rr, MeshInfo *meshA, MeshInfo *meshB, int j, float t0, float t1,
                        IntersectionData *is) const;
};

// Still copies: the shade data and shade instance `S` of sample 0.
template <class S>
class StillMeshGeomGen : public MeshGeomGenBase {
 public:
  void fillHit(const RayRecord &, IntersectionData *is) override {
    fillCommon(is, &shadeData, &shadeData, &shadeInstance);
    fillStillNormal(mesh, is);
  }
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }

  MeshInfo *mesh = nullptr;
  BaseMeshShadeData<0> shadeData;
  S shadeInstance;

 protected:
  // The instance, the shading objects and the generator's own id.
  void begin(BaseMeshInstance *inst, RayServerInterface *rs) {
    instance = inst;
    shadeData.init(inst, 0);
    shadeInstance.init(inst, 0);
    ownID = rs->newId();
  }
};

// Copies moving over the interval from sample j to j + 1: the shade data
// and shade instance `S` of sample j.
template <class S>
class MovingMeshGeomGenT : public MeshGeomGenBase {
 public:
  void fillHit(const RayRecord &rr, IntersectionData *is) override {
    fillCommon(is, &shadeData, &shadeData, &shadeInstance);
    fillMovingNormal(rr, meshA, meshB, sampleIndex, t0, t1, is);
  }
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }

  MeshInfo *meshA = nullptr;
  MeshInfo *meshB = nullptr;
  int sampleIndex = 0;
  float t0 = 0, t1 = 1;  // the interval in normalised frame time
  BaseMeshShadeData<1> shadeData;
  S shadeInstance;

 protected:
  // The instance, the interval (its meshes and normalised times), the
  // shading objects and the generator's own id.
  void begin(BaseMeshInstance *inst, RayServerInterface *rs, int j) {
    instance = inst;
    sampleIndex = j;
    shadeData.init(inst, j);
    shadeInstance.init(inst, j);
    ownID = rs->newId();
    meshA = inst->meshes[j];
    meshB = inst->motionMeshes[j];
    const int n = inst->sampleCount;
    const double span = inst->times[n - 1] - inst->times[0];
    t0 = float((inst->times[j] - inst->times[0]) / span);
    t1 = float((inst->times[j + 1] - inst->times[0]) / span);
  }
};

class MeshInstance;

class StaticMeshGeomGen : public StillMeshGeomGen<BaseMeshShadeInstance<0>> {
 public:
  StaticMeshGeomGen(MeshInstance *inst, RayServerInterface *rs);
};

class MovingMeshGeomGen : public MovingMeshGeomGenT<BaseMeshShadeInstance<1>> {
 public:
  MovingMeshGeomGen(MeshInstance *inst, RayServerInterface *rs, int interval);
  MeshInfo *meshFirst = nullptr;
};

class MeshInstance : public BaseMeshInstance {
 public:
  MeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
               LightList *lightList, const Transform &baseTM, PluginBase *meshPlugin);
  ~MeshInstance() override;

  // The meshes (BaseMeshInstance), then one static generator, or one moving
  // generator per interval. Samples whose first and last times coincide
  // cannot move: they compile as still geometry at the first sample.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;
  // Surface look-up by uvw through sample 0's mesh, completed with the
  // static generator's shade data, shade instance and hit id. Only still
  // instances answer; others clear the record and answer 0.
  int invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) override;

  StaticMeshGeomGen *staticGen = nullptr;
  MovingMeshGeomGen **movingGens = nullptr;
  int numMovingGens = 0;

 private:
  void deleteGenerators();
};

}  // namespace LmUtils
