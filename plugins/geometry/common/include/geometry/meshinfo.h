// Compiled triangle meshes as the mesh sources hand them out.
//
// MeshInfo is the interface every mesh consumer reads (the static mesh's own
// instances, and later the displaced, smoothed and particle geometry): the
// mesh of one source at one time, compiled on request. MeshInfoInterface
// ("EXT_MESH_INFO") is how a source hands them out, shared and reference
// counted per time. DefMeshInfo is the static mesh's implementation: it
// reads the source's list parameters, validates them, welds vertices and
// answers the geometric queries. MapChannel is one texture-mapping channel.
//
// Threads: compile runs on the control thread while no ray is in flight;
// every query runs on the render threads concurrently and only reads, apart
// from the smooth vertex normals and a smooth channel's derivatives, which
// are built once on first use under their own lock.
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "geometry/alloc.h"
#include "geometry/dynamicarray.h"
#include "geometry/texspacetree.h"
#include "lumo/params.h"
#include "lumo/primitive.h"
#include "lumo/progress.h"
#include "lumo/shadedata.h"
#include "lumo/types.h"

namespace LmUtils {

constexpr InterfaceID EXT_MESH_INFO = 0x0000BAD7832AA901ull;

class MeshInfo;
class LumoShadeData;
class LumoShadeInstance;

// A shader run at a mesh point (the displacement and mesh shading helpers).
class MeshShader {
 public:
  virtual ~MeshShader() = default;
  virtual void shade(LumoContext &rc) = 0;
};

// One texture-mapping channel: uvw vertices and one uvw face per mesh face.
class MapChannel : public GeomAllocated {
 public:
  MapChannel() = default;
  virtual ~MapChannel() { MapChannel::clear(); }
  MapChannel(const MapChannel &) = delete;
  MapChannel &operator=(const MapChannel &) = delete;

  // Averages the face derivative matrices at every uvw vertex (smooth
  // channels).
  virtual void buildVertexDerivs(const MeshInfo &mesh);
  // The derivative matrix (object space to uvw) and the uvw at the context's
  // hit (face rc.hit.faceIndex, weights rc.hit.bary): result.m and
  // result.offs. Faces or indices outside the channel answer zero.
  virtual void getUVW(const LumoContext &rc, Transform &result, const MeshInfo &mesh);
  // Forgets the lists, frees the derivatives and the texture-space tree.
  virtual void clear();
  // The face under the texture coordinate (only u and v are read; the query
  // (s, t) finds the face whose uv triangle holds (s, 1 - t)), else the face
  // of the nearest corner or edge within `tolerance`; -1 when none. The
  // weights are written only when a face is found. Builds the channel's
  // texture-space tree on the first call.
  virtual int findFace(const Vector &uvw, Vector &bary, float tolerance);

  // The uvw of face f at the weights (zero outside the channel).
  Vector uvwAt(int f, const Vector &bary) const;

  int channelIndex = -1;
  int numUVWFaces = 0;
  const int *uvwFaces = nullptr;
  RefBufferInt uvwFacesBuf;
  int numUVWVerts = 0;
  const Vector *uvwVerts = nullptr;
  RefBufferVector uvwVertsBuf;
  std::atomic<Matrix *> derivs{nullptr};
  int smooth = 0;
  std::mutex lock;  // guards the one-time builds of derivs and tree
  std::atomic<TexFaceTree *> tree{nullptr};
};

// The derivative matrix of a face: maps object offsets on the face to uvw
// offsets (M e1 = d1, M e2 = d2). Zero, and false, for a face of no area.
bool computeUVWDerivs(const Vector p[3], const Vector t[3], Matrix &result);

// One distinct edge of a mesh: its ends in the order of the face that made
// it, the faces on its two sides with the edge's position (0 to 2) in each
// and each face's opposite vertex (-1 for a missing side), and the number of
// faces joined along it (1 border, 2 inner; an edge whose ends are one
// vertex counts 2 with no second face).
struct MeshEdge {
  int vertex0, vertex1;
  int face0, face1;
  int side0, side1;
  int opposite0, opposite1;
  int faceCount;
};

// The edge table of a mesh with the per-vertex edge lists and the marks of
// smooth edges (inner edges across which the per-corner normals agree).
struct MeshEdges {
  std::vector<MeshEdge> edges;
  std::vector<int> faceEdges;  // three per face: edge j joins corners j and j + 1
  // Every vertex's edges in increasing order: vertexList[vertexStart[v] ..
  // vertexStart[v] + vertexCount[v] - 1].
  std::vector<int> vertexStart, vertexCount, vertexList;
  int maxVertexEdges = 0;
  std::vector<unsigned char> smoothEdges;  // bit i of byte i / 8: edge i is smooth

  bool isSmooth(int e) const { return (smoothEdges[size_t(e) / 8] >> (e % 8)) & 1; }
};

// The compiled mesh: 24 operations in this order.
class MeshInfo : public GeomAllocated {
 public:
  virtual ~MeshInfo() = default;
  // Rebuilds all mesh data from the parameters at the object's own time.
  virtual void compile(ProgressCallback *progress) = 0;
  virtual int getNumVertices() const = 0;
  virtual int getNumFaces() const = 0;
  virtual int getNumNormals() const = 0;
  virtual const Vector *getVertices() const = 0;
  virtual const Vector *getNormals() const = 0;
  // Three vertex indices per face.
  virtual const int *getFaces() const = 0;
  // Three normal indices per face, or null.
  virtual const int *getFaceNormals() const = 0;
  // The box of the vertices (inverted, +-1e20, without vertices).
  virtual StaticBox &getBBox(StaticBox &box) const = 0;
  virtual int getNumMapChannels() const = 0;
  virtual MapChannel *getMapChannel(int i) const = 0;
  // The moving box of the mesh displaced along its normals between the
  // samples at t0 and t1 (`endMesh` at t1 when its counts match).
  virtual MovingBox &getMovingDisplacedBox(MovingBox &box, float dmin, float dmax, int smooth, float t0, float t1,
                                           const Transform &tm0, const Transform &tm1, const Matrix &nm0,
                                           const Matrix &nm1, MeshInfo *endMesh) = 0;
  // The box of the mesh displaced along its normals.
  virtual StaticBox &getDisplacedBox(StaticBox &box, float dmin, float dmax, const Transform &tm, const Matrix &nm,
                                     int smooth) = 0;
  // (P1 - P0) x (P2 - P0), not normalised; zero for a face outside the mesh.
  virtual Vector &getFaceNormal(Vector &out, int face) const = 0;
  // The object-space normal of one corner (smooth: the vertex's smooth normal).
  virtual Vector &getVertexNormal(Vector &out, int face, int corner, int smooth) = 0;
  // The interpolated corner normals at the weights, not normalised; the
  // face normal without normals.
  virtual Vector &getSmoothNormal(Vector &out, int face, const Vector &bary) const = 0;
  virtual Vector &getPoint(Vector &out, int face, const Vector &bary) const = 0;
  // Map channel `channel` at the context's hit: matrix D x m, offset the uvw;
  // the identity with a zero offset without the channel.
  virtual Transform &getMapChannelTransform(Transform &out, const LumoContext &rc, int channel,
                                            const Matrix &m) const = 0;
  // The material id of the context's hit face (0 without ids).
  virtual int getFaceMtlID(const LumoContext &rc) const = 0;
  virtual int getSurfaceInfo(const LumoContext & /*rc*/) const { return 0; }
  // The normal with the mesh's edges rounded within the radius.
  virtual Vector &getRoundedNormal(Vector &out, int face, const Vector &bary, float radius, int flag) = 0;
  // Runs a shader on a context prepared at a point of a face.
  virtual void shadeSurfacePoint(LumoContext &rc, int face, const Vector &bary, int dirMode, int rayFlags,
                                 double time, const Transform &tm, const Matrix &nm, MeshShader *shader,
                                 LumoShadeData *shadeData, LumoShadeInstance *shadeInstance) = 0;
  // The surface point of a uvw coordinate; 1, or 0 with the record cleared.
  virtual int invertMapping(const Vector &uvw, int channel, IntersectionData *record, const Transform *tms,
                            const Matrix *nms, float tolerance) = 0;
};

// How a mesh source hands out its compiled meshes (EXT_MESH_INFO). Not
// locked: called on the control thread while instances compile and clear.
class MeshInfoInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_MESH_INFO; }
  const char *getInterfaceName() override { return "EXT_MESH_INFO"; }
  // The mesh at a time (shared within 1e-6), not compiled: call compile.
  virtual MeshInfo *getMeshInfo(double time) = 0;
  // Gives a mesh back; the last release destroys it.
  virtual void releaseMeshInfo(MeshInfo *info) = 0;
};

// The parameters a DefMeshInfo reads (each may be null).
struct MeshParams {
  LumoPluginParameter *vertices = nullptr;
  LumoPluginParameter *faces = nullptr;
  LumoPluginParameter *normals = nullptr;
  LumoPluginParameter *faceNormals = nullptr;
  LumoPluginParameter *mapChannels = nullptr;
  LumoPluginParameter *smoothDerivs = nullptr;
  LumoPluginParameter *faceMtlIDs = nullptr;
  LumoPluginParameter *weldThreshold = nullptr;
  LumoPluginParameter *referenceMesh = nullptr;
  LumoPluginParameter *referenceTransform = nullptr;
};

// The shade data of a mesh point that shadeSurfacePoint stages: answers the
// mapped-surface questions from the mesh and hands every other interface to
// the fallback shade data (none without one). Lives for one call.
class MeshShadeData : public LumoShadeData, public MappedSurface {
 public:
  MeshShadeData(const Transform *objectToWorld, MeshInfo *mesh, LumoShadeData *fallback)
      : tm(objectToWorld), meshInfo(mesh), fallback(fallback) {}
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return nullptr; }
  // Channel k at the context's hit: the channel's derivatives times the
  // inverse of the transform's matrix, offset the uvw; the identity with a
  // zero offset without the channel.
  Transform getMapChannelTransform(LumoContext &rc, int channel) override;

  const Transform *tm;
  MeshInfo *meshInfo;
  LumoShadeData *fallback;
};

class DefMeshInfo : public MeshInfo {
 public:
  // `compileStamp`, when given, is the source's frame counter: a compile
  // for a stamp already compiled is skipped (the instances of one mesh share
  // one compile per frame).
  DefMeshInfo(const MeshParams &params, const char *name, double time, const int *compileStamp = nullptr);
  ~DefMeshInfo() override;

  void compile(ProgressCallback *progress) override;
  int getNumVertices() const override { return numVertices; }
  int getNumFaces() const override { return numFaces; }
  int getNumNormals() const override { return numNormals; }
  const Vector *getVertices() const override { return vertices; }
  const Vector *getNormals() const override { return normals; }
  const int *getFaces() const override { return faces; }
  const int *getFaceNormals() const override { return faceNormals; }
  StaticBox &getBBox(StaticBox &box) const override;
  int getNumMapChannels() const override { return channels.count; }
  MapChannel *getMapChannel(int i) const override { return channels.items[i]; }
  MovingBox &getMovingDisplacedBox(MovingBox &box, float dmin, float dmax, int smooth, float t0, float t1,
                                   const Transform &tm0, const Transform &tm1, const Matrix &nm0, const Matrix &nm1,
                                   MeshInfo *endMesh) override;
  StaticBox &getDisplacedBox(StaticBox &box, float dmin, float dmax, const Transform &tm, const Matrix &nm,
                             int smooth) override;
  Vector &getFaceNormal(Vector &out, int face) const override;
  Vector &getVertexNormal(Vector &out, int face, int corner, int smooth) override;
  Vector &getSmoothNormal(Vector &out, int face, const Vector &bary) const final;
  // getSmoothNormal at the face's three corners (weights 1, 0, 0 and so on,
  // to the bit), with one look-up of the face's normals and no virtual call.
  void getCornerNormals(Vector out[3], int face) const;
  // The lift of a hit on face `hit.faceIndex`, placed by `tm` (normals by
  // `nm`; null for both: as they are), onto the smooth surface of the face's
  // corner normals
  // (smoothSurfaceLift): zero without normals and where the hit's corners
  // are not the placed face's. With one look-up of the face and no virtual
  // call; the corner normals are read as they are (getCornerNormals' sums
  // differ from them only where a normal is not finite, and the lift is
  // zero then either way).
  Vector shadowLift(const IntersectionData &hit, const Transform *tm, const Matrix *nm) const;
  Vector &getPoint(Vector &out, int face, const Vector &bary) const override;
  Transform &getMapChannelTransform(Transform &out, const LumoContext &rc, int channel,
                                    const Matrix &m) const override;
  int getFaceMtlID(const LumoContext &rc) const override;
  Vector &getRoundedNormal(Vector &out, int face, const Vector &bary, float radius, int flag) override;
  void shadeSurfacePoint(LumoContext &rc, int face, const Vector &bary, int dirMode, int rayFlags, double time,
                         const Transform &tm, const Matrix &nm, MeshShader *shader, LumoShadeData *shadeData,
                         LumoShadeInstance *shadeInstance) override;
  int invertMapping(const Vector &uvw, int channel, IntersectionData *record, const Transform *tms,
                    const Matrix *nms, float tolerance) override;

  // The channel with index `channel`, or null.
  const MapChannel *findChannel(int channel) const;
  // The per-vertex smooth normals, built on first use.
  const Vector *getSmoothVertexNormals();
  // The per-corner normal of a face corner: the smooth vertex normal with
  // `smooth`, else the mesh's own (the smooth one when the mesh has none).
  Vector cornerNormal(int face, int corner, int smooth);

  void clearMesh();
  void weldVertices(float threshold);
  void buildSmoothNormals();
  // The edge table, built on first use (under edgeLock) and kept until the
  // next compile.
  const MeshEdges *buildEdges();
  // The normal the edge table and the rounded normal read for a corner: the
  // mesh's own per-corner normal, or without normals the face's unit normal
  // (every edge between faces that do not lie flat is then sharp); unit
  // length when longer than 1e-12.
  Vector edgeCornerNormal(int face, int vertex) const;

  MeshParams params;
  const char *name;
  double time;
  RefBufferVector verticesBuf;
  int numVertices = 0;
  const Vector *vertices = nullptr;
  RefBufferInt facesBuf;
  int numFaces = 0;
  const int *faces = nullptr;
  RefBufferVector normalsBuf;
  int numNormals = 0;
  const Vector *normals = nullptr;
  RefBufferInt faceNormalsBuf;
  int numFaceNormalFaces = 0;  // faces that have normal indices
  const int *faceNormals = nullptr;
  DynamicArray<MapChannel *> channels{100};
  RefBufferInt mtlIDsBuf;
  int numMtlIDs = 0;
  const int *mtlIDs = nullptr;
  std::atomic<Vector *> smoothNormals{nullptr};
  std::mutex smoothLock;
  std::mutex edgeLock;
  std::atomic<MeshEdges *> edgeData{nullptr};
  // Compiles run (not skipped) and faces dropped by the last compile.
  int numCompiles = 0;
  int numDroppedFaces = 0;

 private:
  void dropBadFaces(const unsigned char *bad);
  const int *compileStamp_;
  int compiledStamp_ = -1;
};

}  // namespace LmUtils
