// Mesh proxies: meshes that stay in their .lmmesh file until rays reach them.
//
//   MeshVoxelTree                  the ray-tracing tree of one loaded voxel
//                                  (the voxel's acceleration slot)
//   StaticMeshInterfacePrimitive   one proxy instance: the box of its
//                                  geometry voxels; expands into one voxel
//                                  primitive per geometry voxel
//   StaticMeshVoxelPrimitive       one voxel: expands by taking the voxel from
//                                  the reader, building its tree once and
//                                  inserting its tree primitive
//   StaticMeshTreePrimitive        traces rays through the voxel's tree
//   MeshFileInstance               what a node places (shade data, shade
//                                  instance, the interface primitive)
//   GeomMeshFile                   the plug-in: the reader of the file named
//                                  by "file", opened for each render
//
// Threads: expand and collapse run on the render threads the core picks
// (under its expansion lock); the voxel lock of VoxelLocks makes a voxel's
// tree build happen once even when two instances expand the same voxel at
// once. Tracing, normals, hit fills and the shading answers take no lock:
// they read the voxel through the expanded voxel primitive, which the core
// keeps expanded while any ray is in flight.
//
// Face identity: every voxel primitive reserves one block of ray-server ids,
// one per face of its voxel; face f of the voxel is base + f, so a ray's skip
// id names exactly one face of one placed voxel.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "geometry/alloc.h"
#include "geometry/meshinstance.h"
#include "lumo/geom.h"
#include "lumo/lumoplugin.h"
#include "lumo/primitive.h"
#include "sdk/meshfile.h"
#include "sdk/meshtree.h"

namespace LmUtils {

constexpr PluginID GEOM_MESH_FILE_ID = 2004121310ull;  // 0x777476DE

class ThreadManager;

// The channel of a voxel with the id when it has data and elements of
// `elementSize` bytes; null otherwise.
const MeshChannel *voxelChannel(const MeshVoxel &voxel, uint16_t id, uint32_t elementSize);

// A ray in a voxel's object space and, after a hit, its result.
struct VoxelRay {
  double origin[3] = {0, 0, 0};
  double direction[3] = {0, 0, 1};  // not necessarily of unit length
  double tMin = 0;
  double tMax = 1e30;
  int skipFace = -1;  // the voxel face a ray leaving it must not report (-1: none)
  // Written on a hit only.
  double t = 0;
  float weights[3] = {0, 0, 0};  // (1 - u - v, u, v) for corners 0, 1, 2
  int faceIndex = -1;
};

// The tree of one voxel over its faces (channels 0 and 1). Faces without
// area (cross product of the edges below 1e-12), with non-finite corners or
// with a vertex index outside the vertex channel stay out of it.
class MeshVoxelTree : public VoxelAccel, public GeomAllocated {
 public:
  static constexpr int kMaxDepth = 60;

  MeshVoxelTree();

  // Gives the voxel a tree when it has none: answers the new tree's bytes, 0
  // when the voxel already had one. With a thread runner large subtrees are
  // built on its threads. A build that throws leaves the voxel without a
  // tree. Not locked: callers serialise builds of one voxel.
  static int32_t buildTree(MeshVoxel *voxel, ThreadManager *threadManager);
  // The voxel's tree, or null when it has none of this kind.
  static const MeshVoxelTree *of(const MeshVoxel *voxel);

  // The closest face hit within (tMin, tMax): 1 with the result fields of the
  // ray written, else 0 with the ray untouched. Lock-free, read-only.
  int intersect(VoxelRay &ray) const;

  // The faces of the voxel (all of them, also those left out of the tree).
  uint32_t numFaces() const { return sdTree.mesh.numFaces; }
  // Corner c of face f in object space (f < numFaces()).
  Vector corner(uint32_t f, int c) const {
    const float *p = sdTree.mesh.vertices + size_t(sdTree.mesh.faces[3 * size_t(f) + c]) * 3;
    return Vector(p[0], p[1], p[2]);
  }
  // The faces that entered the tree.
  int numTreeFaces() const { return sdTree.facePool.total(); }

 private:
  void build(const MeshVoxel &voxel, ThreadManager *threadManager);
};

// One lock per voxel of a reader's current table.
class VoxelLocks {
 public:
  void reset(int count);
  // The lock of voxel i (a shared fallback outside the table).
  std::mutex &lockFor(int i);

 private:
  std::unique_ptr<std::mutex[]> locks_;
  int count_ = 0;
  std::mutex fallback_;
};

class StaticMeshInterfacePrimitive;
class StaticMeshVoxelPrimitive;

class StaticMeshTreePrimitive : public StaticPrimitive {
 public:
  void init(StaticMeshVoxelPrimitive *voxelPrim, StaticMeshInterfacePrimitive *interfacePrim);
  int testRay(RayRecord &rr) override;
  void getBounds(StaticBox &box) override;

  StaticMeshInterfacePrimitive *interfacePrimitive = nullptr;
  StaticMeshVoxelPrimitive *voxelPrimitive = nullptr;
  Transform inverse;  // world to object
};

class StaticMeshVoxelPrimitive : public StaticPrimitive, public GeomAllocated {
 public:
  int isExpandable() override { return 1; }
  void init(StaticMeshInterfacePrimitive *interfacePrim, int voxelIndex);
  void getBounds(StaticBox &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // Normals of face rr.faceIndex in world space, not normalised.
  Vector getFaceNormal(const RayRecord &rr) override;
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  Vector getShadingNormal(const RayRecord &rr) override;
  Vector getShadingNormalInPacket(const RayPacketRecord &rp) override { return getShadingNormal(rp.currentRay()); }

  // Object-space normals of face f at the weights.
  Vector objectFaceNormal(int f) const;
  Vector objectShadingNormal(int f, const float w[3]) const;

  StaticBox box;
  StaticMeshTreePrimitive treePrimitive;
  int treePrimitiveId = -1;
  MeshVoxel *voxel = nullptr;  // held while expanded
  // Set while expanded.
  const MeshVoxelTree *tree = nullptr;
  const float *normals = nullptr;   // channel 4 (3 floats each)
  const int32_t *normalFaces = nullptr;  // channel 5, or channel 1 when channel 5 is missing and
                                         // there is one normal per vertex
  uint32_t numNormals = 0;
  int flipFaceNormals = 0;  // channel 3's word at byte 16
  // The face id block, kept over this primitive's collapses.
  int faceIdBase = -1;
  int faceIdCount = 0;
  int voxelIndex = -1;
  StaticMeshInterfacePrimitive *interfacePrimitive = nullptr;
};

class StaticMeshInterfacePrimitive : public StaticPrimitive {
 public:
  ~StaticMeshInterfacePrimitive() override { freeElements(); }
  int isExpandable() override { return 1; }
  // Called by every compile. locks may be null (one shared lock then).
  void init(MeshInterface *reader, VoxelLocks *locks, const Transform &tm, ThreadManager *threadManager,
            GeometryGenerator *generator);
  void getBounds(StaticBox &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;
  int getFixedMemUsage() override { return int(sizeof(*this)); }

  // The expanded voxel primitive whose tree primitive is `prim`, or null.
  StaticMeshVoxelPrimitive *voxelOf(const GenericPrimitive *prim) const;
  std::mutex &lockFor(int voxelIndex);
  // Bytes one voxel element occupies.
  static int elementSize() { return int(sizeof(StaticMeshVoxelPrimitive)); }

  GeometryGenerator *generator = nullptr;
  MeshInterface *reader = nullptr;
  Transform transform;
  Matrix normalMatrix;
  StaticBox box;
  int firstVoxelId = -1;
  int numVoxelPrimitives = 0;
  int voxelCount = 0;
  StaticMeshVoxelPrimitive *voxelPrimitives = nullptr;
  ThreadManager *threadManager = nullptr;
  VoxelLocks *locks = nullptr;

 private:
  // Gives back every voxel still held and frees the element array.
  void freeElements();
};

class MeshFileInstance;

// The shade data of proxy hits.
class MeshFileShadeData : public BSDFShadeable,
                          public LumoShadeData,
                          public DefaultLumoShadeData,
                          public LightListInterface,
                          public MappedSurface,
                          public SurfaceInfoInterface {
 public:
  void shade(LumoContext &rc) override;
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override;
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override;
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return nullptr; }
  int getInstanceID(LumoContext &rc) override;
  int queryMaterial(LumoContext &rc) override;
  LightList *getLightList() override;
  // The uvw mapping of host map channel n at the hit (see meshMapChannelId).
  Transform getMapChannelTransform(LumoContext &rc, int channel) override;
  // Third word (material id) and first word of the hit face's information record.
  int getMaterialID(LumoContext &rc) override;
  int getSecondaryFaceID(LumoContext &rc) override;

  MeshFileInstance *instance = nullptr;

 private:
  int faceInfoWord(LumoContext &rc, int word);
};

// Object space of proxy hits (the first sample's transform).
class MeshFileShadeInstance : public LumoShadeInstance, public ObjectShadeInstance, public DefaultLumoShadeInstance {
 public:
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return nullptr; }
  Vector getObjectPoint(LumoContext &rc) override;
  Vector worldToObjectVector(LumoContext &rc, const Vector &v) override;
  Vector worldToObjectPoint(LumoContext &rc, const Vector &p) override;
  Vector objectToWorldVector(LumoContext &rc, const Vector &v) override;
  Vector objectToWorldPoint(LumoContext &rc, const Vector &p) override;
  Vector getBasePoint(LumoContext &rc, int useFirstSample) override;
  Vector getBaseDirection(LumoContext &rc, int useFirstSample) override;
  Vector getBaseNormal(LumoContext &rc, int useFirstSample) override;
  Vector getBaseGeometricNormal(LumoContext &rc, int useFirstSample) override;

  MeshFileInstance *instance = nullptr;

 private:
  Vector baseNormal(const Vector &n, int useFirstSample);
};

class MeshFileInstance : public BaseInstance, public GeometryGenerator {
 public:
  MeshFileInstance(MeshInterface *reader, VoxelLocks *locks, PluginBase *plugin, MaterialInterface *material,
                   BSDFInterface *bsdf, int objectID, PluginInterface *volume, LightList *lights,
                   const Transform &baseTM);
  ~MeshFileInstance() override;

  // Places the proxy with the first sample; adds nothing without a voxel
  // table, without a ray server or with a singular transform.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;

  Vector getFaceNormal(const RayRecord &rr) override;
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  Vector getShadingNormal(const RayRecord &rr) override;
  Vector getShadingNormalInPacket(const RayPacketRecord &rp) override { return getShadingNormal(rp.currentRay()); }
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }

  // The expanded voxel primitive of a hit, or null when the hit is not on
  // one of this instance's voxels.
  StaticMeshVoxelPrimitive *hitVoxel(const LumoContext &rc) const {
    return interfacePrimitive.voxelOf(rc.hit.primitive);
  }

  MeshFileShadeData shadeData;
  MeshFileShadeInstance shadeInstance;
  Transform transform;
  StaticMeshInterfacePrimitive interfacePrimitive;
  MeshInterface *reader;
  VoxelLocks *locks;
};

class GeomMeshFile : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  explicit GeomMeshFile(LumoPluginDesc *desc);
  // Closes the file first.
  ~GeomMeshFile() override;

  static void addParams(LumoParameterListDesc &d);

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  // Opens the file named by "file" (a path cut after 511 characters, resolved
  // by checkAssetPath) and reports the result.
  void renderBegin(LumoRenderer *renderer) override;
  // Closes the file and frees the reader.
  void renderEnd(LumoRenderer *renderer) override;

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;

  const char *file = nullptr;
  DefMeshFile *reader = nullptr;
  VoxelLocks voxelLocks;

 private:
  void closeReader();
};

}  // namespace LmUtils
