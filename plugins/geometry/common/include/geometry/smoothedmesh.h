// GeomStaticSmoothedMesh: another plug-in's triangle mesh rendered as its
// Loop limit surface, displaced along the limit normals by a texture. Every
// node that places it gets a SmoothedMeshInstance, which resolves the
// displacement settings at each compile and hands the ray server one lazy
// primitive for the whole mesh (still), or one per motion interval
// (moving). A primitive expands into one smoothed triangle per face
// (smoothedtriangle.h), which expands in turn into the leaves of its face.
//
// Threads: the ray server expands and collapses one primitive on one thread
// at a time; hit fills run on every render thread and only read.
#pragma once
#include <type_traits>

#include "geometry/displacedmesh.h"
#include "geometry/smoothedmeshdata.h"
#include "geometry/smoothedtriangle.h"

namespace LmUtils {

constexpr PluginID GEOM_STATIC_SMOOTHED_MESH_ID = 2005072401ull;

class GeomStaticSmoothedMesh : public DisplacementGeomSource {
 public:
  explicit GeomStaticSmoothedMesh(LumoPluginDesc *desc) : DisplacementGeomSource(desc) {}
  // The parameter rows, in their order.
  static void addParams(LumoParameterListDesc &d);

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;
  // The settings of a frame (resolveParams).
  DisplacementParams getDisplacementParams(LumoRenderer *renderer) { return resolveParams(renderer); }
};

// The lazy primitive of a smoothed mesh over one motion interval: Box and N
// are StaticBox and 0 for the still mesh, MovingBox and 1 for an interval
// from sample `sampleIndex` to the next. I is the instance (a
// BaseDisplacedMeshInstance).
template <class Box, class I, int N>
class SmoothedMeshPrimitive : public DynamicPrimitive<Box>, public GeomAllocated {
 public:
  using Raycaster = DynamicRaycaster<Box>;
  using Triangle = typename std::conditional<N == 0, StaticSmoothedTriangle, MovingSmoothedTriangle>::type;

  SmoothedMeshPrimitive(I *inst, int sample, MeshInfo *startMesh, MeshInfo *nextMesh, const Box &bounds)
      : instance(inst), box(bounds), mesh(startMesh), endMesh(nextMesh), sampleIndex(sample) {
    shadeData.init(inst, sample);
    shadeInstance.init(inst, sample);
  }
  // Releases a live expansion too (the ray server drops, without
  // collapsing, what is expanded when the geometry is cleared).
  ~SmoothedMeshPrimitive() override { release(); }
  SmoothedMeshPrimitive(const SmoothedMeshPrimitive &) = delete;
  SmoothedMeshPrimitive &operator=(const SmoothedMeshPrimitive &) = delete;

  int isExpandable() override { return 1; }
  int getFixedMemUsage() override { return int(sizeof(*this)); }
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  void getBounds(Box &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // The interval's normalised frame times (0 and 0 for the still mesh).
  float timeStart() const { return N ? float(sampleIndex) / float(instance->sampleCount - 1) : 0.0f; }
  float timeEnd() const { return N ? float(sampleIndex + 1) / float(instance->sampleCount - 1) : 0.0f; }

  I *instance;
  Box box;
  SmoothedMeshData topology;
  MeshInfo *mesh;
  MeshInfo *endMesh;
  BaseMeshShadeData<N> shadeData;
  BaseDisplacedMeshShadeInstance<N> shadeInstance;
  Triangle *triangles = nullptr;
  int sampleIndex = 0;
  int triangleCount = 0;
  int firstId = -1;
  int memoryInUse = 0;
  Vector *endPositions = nullptr;
  int arraySize = 0;  // smoothed triangles constructed in the array

 private:
  void buildTopology();
  void release() {
    deleteTriangleArray(triangles, arraySize);
    triangles = nullptr;
    arraySize = 0;
    topology.releaseArrays();
    geomFree(endPositions);
    endPositions = nullptr;
  }
};

class SmoothedMeshInstance;
using StaticSmoothedMeshPrimitive = SmoothedMeshPrimitive<StaticBox, SmoothedMeshInstance, 0>;
using MovingSmoothedMeshPrimitive = SmoothedMeshPrimitive<MovingBox, SmoothedMeshInstance, 1>;

class SmoothedMeshInstance : public BaseDisplacedMeshInstance,
                             public DisplacedPrimitives<StaticSmoothedMeshPrimitive, MovingSmoothedMeshPrimitive> {
 public:
  SmoothedMeshInstance(MaterialInterface *material, BSDFInterface *bsdf, int renderID, PluginInterface *volume,
                       LightList *lightList, const Transform &baseTM, GeomStaticSmoothedMesh *source,
                       PluginBase *meshPlugin)
      : BaseDisplacedMeshInstance(material, bsdf, renderID, volume, lightList, baseTM, source, meshPlugin) {}
  ~SmoothedMeshInstance() override { deletePrimitives(); }

  // Resolves the settings, compiles the meshes and adds one still
  // primitive, or one moving primitive per motion interval (interval i from
  // time i / (n - 1) to (i + 1) / (n - 1)). The primitives of an earlier
  // compile are deleted first. Without mesh information it warns and adds
  // nothing.
  void compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                       int numSamples) override;
  int clearGeometry(LumoRenderer *renderer) override;
  // The displacement of a smoothed triangle's point. The limit surface's
  // normals follow the world-space winding, which a mirroring transform
  // turns inwards: there the amount is negated, so the surface still moves
  // outwards.
  Vector getDisplacement(int threadIndex, int face, const Vector *bary, const void *point) override {
    const Vector d = BaseDisplacedMeshInstance::getDisplacement(threadIndex, face, bary, point);
    return flipped ? Vector(d.x, d.y, -d.z) : d;
  }
  using BaseDisplacedMeshInstance::getDisplacement;

 private:
  void widenByReach(StaticBox hull, StaticBox &box) const;
};

// ---------------------------------------------------------------------------

template <class Box, class I, int N>
void SmoothedMeshPrimitive<Box, I, N>::buildTopology() {
  SmoothedMeshData &m = topology;
  m.releaseArrays();
  m.vertexCount = mesh->getNumVertices();
  m.vertices = geomAllocArray<Vector>(m.vertexCount);
  const Vector *v = mesh->getVertices();
  const Transform &tm = instance->tms[sampleIndex];
  for (int i = 0; i < m.vertexCount; ++i) m.vertices[i] = tm.transformPoint(v[i]);
  geomFree(endPositions);
  endPositions = nullptr;
  if (N) {
    // The next sample's mesh when it has the same vertices, else this one.
    MeshInfo *end = endMesh && endMesh->getNumVertices() == m.vertexCount ? endMesh : mesh;
    endPositions = geomAllocArray<Vector>(m.vertexCount);
    const Vector *e = end->getVertices();
    const Transform &tm1 = instance->tms[sampleIndex + 1];
    for (int i = 0; i < m.vertexCount; ++i) endPositions[i] = tm1.transformPoint(e[i]);
  }
  m.faceCount = mesh->getNumFaces();
  m.triangles = geomAllocArray<TopoTriangle>(m.faceCount);
  const int *faces = mesh->getFaces();
  for (int f = 0; f < m.faceCount; ++f)
    for (int k = 0; k < 3; ++k) {
      m.triangles[f].vertex[k] = faces[3 * f + k];
      m.triangles[f].edge[k] = -1;
      m.triangles[f].weight[k] = 1.0f;
    }
  m.buildEdges(true);
}

template <class Box, class I, int N>
int SmoothedMeshPrimitive<Box, I, N>::expand(Raycaster *rc, int threadIndex) {
  release();
  triangleCount = 0;
  memoryInUse = 0;
  if (!mesh) return 0;
  buildTopology();
  const SmoothedMeshData &m = topology;
  memoryInUse += int(m.getMemorySize());
  int *counts = geomAllocArray<int>(m.edgeCount + 1);
  struct Free {
    int *p;
    ~Free() { geomFree(p); }
  } freeCounts{counts};
  for (int e = 0; e < m.edgeCount; ++e)
    counts[e] = instance->getEdgeSubdivs(m.vertices[m.edges[e].vertex[0]], m.vertices[m.edges[e].vertex[1]]);
  auto visible = [&](int f) {
    for (int k = 0; k < 3; ++k) {
      const int e = m.triangles[f].edge[k];
      if (e < 0 || !m.edges[e].visible) return false;
    }
    return true;
  };
  int count = 0;
  for (int f = 0; f < m.faceCount; ++f) count += visible(f) ? 1 : 0;
  if (firstId == -1) firstId = rc->reserveIds(m.faceCount);
  triangles = newTriangleArray<Triangle>(count);
  arraySize = count;
  const float t0 = timeStart(), t1 = timeEnd();
  for (int f = 0; f < m.faceCount; ++f) {
    if (!visible(f)) continue;
    int segments[3];
    for (int k = 0; k < 3; ++k) segments[k] = counts[m.triangles[f].edge[k]];
    Triangle &t = triangles[triangleCount++];
    memoryInUse += t.init(segments, &topology, f, instance->smoothedFunc(), threadIndex, this, firstId + f,
                          endPositions, t0, t1);
    rc->insertPrimitive(threadIndex, &t, this, t.id);
  }
  return triangleCount * int(sizeof(Triangle)) + memoryInUse;
}

template <class Box, class I, int N>
int SmoothedMeshPrimitive<Box, I, N>::collapse(Raycaster *rc, int threadIndex) {
  if (!triangles) return 0;
  const int bytes = collapseTriangleArray(rc, threadIndex, triangles, arraySize, triangleCount);
  release();
  return bytes;
}

template <class Box, class I, int N>
void SmoothedMeshPrimitive<Box, I, N>::fillHit(const RayRecord &rr, IntersectionData *is) {
  GenericPrimitive *leaf = rr.hitPrimitive;
  auto *owner = leaf ? static_cast<GenericPrimitive *>(leaf->owner) : nullptr;
  if (!owner || owner->getKindFlags() != (N ? PRIMKIND_MOVING_SMOOTHED : PRIMKIND_STATIC_SMOOTHED)) return;
  auto *tri = static_cast<Triangle *>(owner);
  int face = -1;
  const Vector bary = tri->faceCoordinates(rr, face);
  // The face's corners where the mesh stands at the ray's time.
  const TopoTriangle &ft = topology.triangles[face];
  Vector c[3];
  float f = 0.0f;
  if (N && endPositions && tri->timeEnd > tri->timeStart) {
    f = (rr.time - tri->timeStart) / (tri->timeEnd - tri->timeStart);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  }
  for (int k = 0; k < 3; ++k) {
    const int v = ft.vertex[k];
    c[k] = f > 0.0f ? topology.vertices[v] * (1.0f - f) + endPositions[v] * f : topology.vertices[v];
  }
  // Both normals come from the world-space surface: under a mirror they
  // are turned to face out like the mesh's.
  const Vector shading = tri->getShadingNormal(rr);
  fillDisplacedHit(is, face, bary, c[0], c[1], c[2], shadeData, shadeInstance, instance->volume,
                   displacedHitNormal(rr, instance->flipped), instance->flipped ? -shading : shading);
}

}  // namespace LmUtils
