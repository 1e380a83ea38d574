// The instance of a GeomStaticNURBS surface for one scene node, and what it
// puts into the ray server:
//
//   NurbsShadeData                 the shade data of every NURBS hit: the
//                                  material (or the core's BSDF shading with
//                                  the node's BSDF), instance id, light list,
//                                  the parameter-space mapping and the
//                                  surface derivatives
//   StaticNurbsInstance            compiles the surface as a regular grid,
//                                  as adaptive static triangles, or (the
//                                  default) as one on-demand primitive per
//                                  partition leaf; fills the hits of its
//                                  static triangles
//   StaticNurbsPartitionPrimitive  one partition leaf, tessellated into pool
//                                  triangles when a ray first reaches its box
//
// A hit record of a NURBS triangle keeps, in its nine trailing floats
// (IntersectionData::corners), the signed unit normal, dP/du and dP/dv at
// the hit; the shade data answers EXT_SURFACE_DERIVATIVES so that the core
// does not take them for triangle corners.
//
// Ids: the static triangles of a compile are firstFaceID + k, k their
// emission number; a leaf reserves its block at its first expansion (one
// call, after counting) and numbers its triangles the same at every
// expansion.
#pragma once
#include <atomic>
#include <vector>

#include "geomnurbs/nurbsplugin.h"
#include "geometry/alloc.h"
#include "lumo/bsdf.h"
#include "lumo/light.h"
#include "lumo/shadedata.h"
#include "nurbs/flatness.h"
#include "nurbs/partitioner.h"
#include "nurbs/surfaceevaluator.h"
#include "sdk/primitivetriangle.h"

namespace LmUtils {

class StaticNurbsInstance;

// The parameters (u, v) of a triangle corner.
struct ParamPair {
  double u = 0, v = 0;
};

// Corner k of triangle i: corners[k][i].
struct CornerParams {
  std::vector<ParamPair> corners[3];
  size_t size() const { return corners[0].size(); }
  void clear() {
    for (auto &c : corners) c.clear();
  }
  void push(const ParamPair &a, const ParamPair &b, const ParamPair &c) {
    corners[0].push_back(a);
    corners[1].push_back(b);
    corners[2].push_back(c);
  }
  // The hit's (u, v): the corners of triangle i blended by the weights;
  // false for a triangle outside the lists.
  bool interpolate(int i, const Vector &bary, double &u, double &v) const;
};

// The sign both reported normals get: -1 for flipNormals, -1 for a
// mirroring transform, the product of the two.
inline float nurbsNormalSign(int flipNormals, bool mirrored) {
  return (flipNormals != 0 ? -1.0f : 1.0f) * (mirrored ? -1.0f : 1.0f);
}

class NurbsShadeData : public BSDFShadeable,
                       public LumoShadeData,
                       public DefaultLumoShadeData,
                       public LightListInterface,
                       public MappedSurface,
                       public SurfaceDerivativesInterface {
 public:
  // The hits of the triangles with ids first, first + 1, ... of `params`.
  void init(StaticNurbsInstance *inst, const CornerParams *params) {
    instance = inst;
    cornerParams = params;
  }
  // The material; without one the core's BSDF shading with the node's BSDF;
  // without either nothing.
  void shade(LumoContext &rc) override;
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override;
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override;
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return nullptr; }
  int getInstanceID(LumoContext &rc) override;
  int queryMaterial(LumoContext &rc) override;
  LightList *getLightList() override;
  // Every channel: offset (u, v, 0) of the hit, matrix the inverse of the
  // columns dP/du, dP/dv, N (zero where they span no volume).
  Transform getMapChannelTransform(LumoContext &rc, int channel) override;
  int getSurfaceDerivatives(LumoContext &rc, Vector &dPdu, Vector &dPdv) override;

  StaticNurbsInstance *instance = nullptr;
  const CornerParams *cornerParams = nullptr;
};

// Fills the shading part of a hit on a NURBS triangle whose face index is
// `faceIndex` in `params` (the generic part is the core's).
void fillNurbsHit(StaticNurbsInstance &inst, NurbsShadeData &shadeData, const CornerParams &params, int faceIndex,
                  const RayRecord &rr, IntersectionData *is);

class StaticNurbsPartitionPrimitive : public StaticPrimitive, public GeomAllocated {
 public:
  StaticNurbsPartitionPrimitive(PartitionNode *leaf, StaticNurbsInstance *instance);
  // Returns triangles still held to the pool (the core collapses before it
  // frees, so normally there are none).
  ~StaticNurbsPartitionPrimitive() override;

  int isExpandable() override { return 1; }
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  void getBounds(StaticBox &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // Tessellates the leaf with the evaluation cache of `threadIndex`, the
  // partition tree only read (no lock): the corner parameters and the
  // vertices.
  void tessellate(int threadIndex, CornerParams &params, std::vector<Vector> &vertices);

  PartitionNode *leaf;
  StaticNurbsInstance *instance;
  StaticBox box;
  StaticTriangle *triangles = nullptr;  // newest first
  int numTriangles = 0;
  int firstFaceID = -1;  // -1 until the first expansion
  int reservedIds = 0;   // the block's size
  CornerParams cornerParams;
  NurbsShadeData shadeData;
};

class StaticNurbsInstance : public LumoStaticGeometry, public GeometryGenerator, public GeomAllocated {
 public:
  StaticNurbsInstance(GeomStaticNURBS *plugin, MaterialInterface *material, BSDFInterface *bsdf, int instanceID,
                      PluginInterface *volume, LightList *lights);
  ~StaticNurbsInstance() override;

  // The shade data's interfaces (default shade data, mapping, light list).
  PluginInterface *getInterface(InterfaceID id) override;

  // Transform 0 only (no motion blur): the plug-in's compile step, the root
  // surface, one evaluation cache per render thread of the renderer, then
  // the grid, the adaptive static triangles or the leaves.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  // Frees the partition tree (leaves included).
  int clearGeometry(LumoRenderer *renderer) override;
  void setInstanceParams(MaterialInterface *, BSDFInterface *, int, PluginInterface *, LightList *) override {}

  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }

  // The evaluation cache of a render thread; null for an index outside the
  // caches (the caller then evaluates with a cache of its own).
  SurfaceEvaluator *cacheFor(int threadIndex) {
    return threadIndex >= 0 && threadIndex < int(evalCaches.size()) ? &evalCaches[size_t(threadIndex)] : nullptr;
  }
  // The unit normal (times the normal sign) and the two tangents at (u, v).
  void evaluateFrame(int threadIndex, double u, double v, Vector &normal, Vector &dPdu, Vector &dPdv);
  float normalSign() const { return nurbsNormalSign(plugin->flipNormals, mirrored); }

  GeomStaticNURBS *plugin;
  MaterialInterface *material;
  BSDFInterface *bsdf;
  PluginInterface *volume;
  Transform transform;
  LightList *lightList;
  int instanceID;
  // Changed by compiles only; leaf expansions read it.
  NurbsPartitioner partitioner;
  int firstFaceID = 0;
  CornerParams cornerParams;
  std::vector<SurfaceEvaluator> evalCaches;
  bool mirrored = false;
  std::atomic<int> expandedTriangles{0};
  PixelView pixelView;
  ProjectedPixelLengthEvaluator *pixelEvaluator = nullptr;
  TrimsFlatnessEvaluator *trimsEvaluator = nullptr;
  // The leaves of the last compile (owned; the ray server holds them until
  // its clear).
  std::vector<StaticNurbsPartitionPrimitive *> leaves;
  NurbsShadeData shadeData;

 private:
  void compileGrid(LumoRenderer *renderer, RayServerInterface *rs);
  void compileAdaptive(LumoRenderer *renderer, RayServerInterface *rs);
  void deleteLeaves();
};

}  // namespace LmUtils
