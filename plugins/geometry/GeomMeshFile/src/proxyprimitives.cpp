// The proxy's three primitives: the instance's interface primitive, one
// voxel primitive per geometry voxel and the voxel's tree primitive.
#include <algorithm>
#include <climits>
#include <cmath>

#include "geommeshfile/meshproxy.h"

namespace LmUtils {

namespace {

// A table box through the transform: the box of its eight corners; an
// inverted box (minimum above maximum on an axis) gives the empty box.
StaticBox transformedBox(const MeshBox &b, const Transform &tm) {
  StaticBox out;
  if (b.isEmpty()) return out;
  // The bits of k pick the corner: k = 5 takes the maximum x, minimum y and maximum z. All eight
  // are needed because a rotation or mirror can make a different corner the extreme one.
  for (int k = 0; k < 8; ++k) {
    const Vector c((k & 1) ? b.pmax.x : b.pmin.x, (k & 2) ? b.pmax.y : b.pmin.y, (k & 4) ? b.pmax.z : b.pmin.z);
    out.add(tm.transformPoint(c));
  }
  return out;
}

// Saturates instead of wrapping, so 3000000000 bytes are reported as 2147483647 and not as a
// negative size.
int clampBytes(int64_t n) { return n > INT_MAX ? INT_MAX : int(n); }

}  // namespace

// ---------------------------------------------------------------------------
// Interface primitive

void StaticMeshInterfacePrimitive::init(MeshInterface *source, VoxelLocks *voxelLocks, const Transform &tm,
                                        ThreadManager *runner, GeometryGenerator *gen) {
  // Must run before reader is replaced: voxels still held go back to the reader that handed them
  // out.
  freeElements();
  reader = source;
  locks = voxelLocks;
  transform = tm;
  threadManager = runner;
  generator = gen;
  voxelCount = reader ? std::max(reader->getNumVoxels(), 0) : 0;
  firstVoxelId = -1;
  numVoxelPrimitives = 0;
  // Cofactors carry an edge cross product through the transform without a division. Results are
  // not unit length: a uniform scale of 2 multiplies them by 4. A mirroring transform would turn
  // normals to the other side, which the sign change below undoes.
  normalMatrix = cofactorMatrix(tm.m);
  if (tm.m.determinant() < 0.0f)
    for (int c = 0; c < 3; ++c) normalMatrix[c] = -normalMatrix[c];
  box.init();
  for (int i = 0; i < voxelCount; ++i)
    if (reader->getVoxelFlags(i) & MESH_VOXEL_GEOMETRY) box.add(transformedBox(reader->getVoxelBBox(i), tm));
}

// With no lock table, a single static mutex serves all instances; tree builds then wait for each
// other even when their voxels differ.
std::mutex &StaticMeshInterfacePrimitive::lockFor(int voxelIndex) {
  static std::mutex shared;
  return locks ? locks->lockFor(voxelIndex) : shared;
}

int StaticMeshInterfacePrimitive::expand(Raycaster *raycaster, int threadIndex) {
  if (voxelPrimitives || voxelCount <= 0 || !reader) return 0;
  // One allocation for every voxel element.
  voxelPrimitives = new StaticMeshVoxelPrimitive[size_t(voxelCount)];
  numVoxelPrimitives = 0;
  // Reserved once and kept through collapse, so a voxel has the same id after it is expanded
  // again. Only init() forgets the range.
  if (firstVoxelId == -1) firstVoxelId = raycaster->reserveIds(voxelCount);
  for (int i = 0; i < voxelCount; ++i) {
    if (!(reader->getVoxelFlags(i) & MESH_VOXEL_GEOMETRY)) continue;
    // Elements are packed while ids follow the file index. If voxel 0 is a preview, voxel 1 sits
    // in slot 0 but gets id firstVoxelId + 1.
    StaticMeshVoxelPrimitive &e = voxelPrimitives[numVoxelPrimitives++];
    e.init(this, i);
    raycaster->insertPrimitive(threadIndex, &e, this, firstVoxelId + i);
  }
  // Counts the whole array, including slots left unused by skipped voxels. collapse() returns the
  // same expression, so the two amounts balance.
  return clampBytes(int64_t(voxelCount) * elementSize());
}

int StaticMeshInterfacePrimitive::collapse(Raycaster *raycaster, int threadIndex) {
  if (!voxelPrimitives) return 0;
  // The raycaster was given pointers into this array, so the primitives are taken out before the
  // array is deleted.
  for (int k = 0; k < numVoxelPrimitives; ++k) raycaster->removePrimitive(threadIndex, &voxelPrimitives[k]);
  freeElements();
  return clampBytes(int64_t(voxelCount) * elementSize());
}

void StaticMeshInterfacePrimitive::freeElements() {
  if (!voxelPrimitives) return;
  // The core collapses children first; a voxel still held here is given back.
  for (int k = 0; k < numVoxelPrimitives; ++k) {
    StaticMeshVoxelPrimitive &e = voxelPrimitives[k];
    if (e.voxel && reader) reader->releaseVoxel(e.voxel);
    e.voxel = nullptr;
  }
  delete[] voxelPrimitives;
  voxelPrimitives = nullptr;
  numVoxelPrimitives = 0;
}

StaticMeshVoxelPrimitive *StaticMeshInterfacePrimitive::voxelOf(const GenericPrimitive *prim) const {
  if (!prim || !voxelPrimitives || numVoxelPrimitives <= 0) return nullptr;
  // A tree primitive lives inside its voxel element: find the element by address.
  const uintptr_t a = reinterpret_cast<uintptr_t>(prim);
  // Measured from the first tree primitive, not from the first element, so the distance to another
  // element's tree primitive is an exact multiple of the element size.
  const uintptr_t base =
      reinterpret_cast<uintptr_t>(static_cast<const GenericPrimitive *>(&voxelPrimitives[0].treePrimitive));
  if (a < base) return nullptr;
  const uintptr_t k = (a - base) / sizeof(StaticMeshVoxelPrimitive);
  if (k >= uintptr_t(numVoxelPrimitives)) return nullptr;
  StaticMeshVoxelPrimitive *e = &voxelPrimitives[k];
  // The division rounds down, so an address in the middle of an element also gets this far;
  // comparing the exact address rejects it. An element whose voxel is not loaded is rejected too.
  if (static_cast<const GenericPrimitive *>(&e->treePrimitive) != prim || !e->voxel) return nullptr;
  return e;
}

// ---------------------------------------------------------------------------
// Voxel primitive

void StaticMeshVoxelPrimitive::init(StaticMeshInterfacePrimitive *ip, int index) {
  interfacePrimitive = ip;
  voxelIndex = index;
  voxel = nullptr;
  tree = nullptr;
  treePrimitiveId = -1;
  faceIdBase = -1;
  faceIdCount = 0;
  box = transformedBox(ip->reader->getVoxelBBox(index), ip->transform);
}

int StaticMeshVoxelPrimitive::expand(Raycaster *raycaster, int threadIndex) {
  StaticMeshInterfacePrimitive *ip = interfacePrimitive;
  if (voxel || !ip || !ip->reader) return 0;
  uint64_t loaded = 0;
  MeshVoxel *v = ip->reader->getVoxel(voxelIndex, &loaded);
  // Nothing has been changed yet, so the element stays collapsed and a later call can try again.
  if (!v) return 0;
  uint64_t bytes = loaded;
  try {
    // Two instances may reach the same voxel at once: one builds its tree.
    std::lock_guard<std::mutex> guard(ip->lockFor(voxelIndex));
    // buildTree() returns 0 when the voxel already has a tree, so the tree's bytes are counted
    // only by the instance that built it.
    bytes += uint64_t(int64_t(MeshVoxelTree::buildTree(v, ip->threadManager)));
    tree = MeshVoxelTree::of(v);
  } catch (...) {
    tree = nullptr;
    ip->reader->releaseVoxel(v);
    throw;
  }
  // Set only after the tree is ready. Had the build thrown, a voxel stored earlier would be
  // released a second time by freeElements().
  voxel = v;
  // Normals: channel 4 indexed by channel 5, or by the faces when channel 5
  // is missing and there is one normal per vertex.
  normals = nullptr;
  normalFaces = nullptr;
  numNormals = 0;
  const uint32_t nf = tree ? tree->numFaces() : 0;
  if (const MeshChannel *nc = voxelChannel(*v, MESH_CHANNEL_NORMALS, 12)) {
    const MeshChannel *nfc = voxelChannel(*v, MESH_CHANNEL_NORMAL_FACES, 12);
    const MeshChannel *vc = voxelChannel(*v, MESH_CHANNEL_VERTICES, 12);
    const MeshChannel *fc = voxelChannel(*v, MESH_CHANNEL_FACES, 12);
    if (nfc && nfc->numElements >= nf)
      normalFaces = static_cast<const int32_t *>(nfc->data);
    else if (!v->findChannel(MESH_CHANNEL_NORMAL_FACES) && vc && fc && nc->numElements == vc->numElements)
      normalFaces = static_cast<const int32_t *>(fc->data);
    if (normalFaces) {
      normals = static_cast<const float *>(nc->data);
      numNormals = nc->numElements;
    }
  }
  const MeshChannel *c3 = v->findChannel(3);
  // Reads the fifth 32-bit word of channel 3, hence the check for at least 20 bytes.
  flipFaceNormals = c3 && c3->data && c3->dataSize() >= 20 && static_cast<const uint32_t *>(c3->data)[4] != 0;

  if (treePrimitiveId == -1) treePrimitiveId = raycaster->newId();
  const int faces = nf > uint32_t(INT_MAX / 2) ? INT_MAX / 2 : int(nf);
  // The id range survives collapse and is replaced only when the voxel comes back with more faces
  // than it covers. testRay() adds the face index to faceIdBase to form the hit id.
  if (faceIdBase == -1 || faces > faceIdCount) {
    faceIdBase = raycaster->reserveIds(std::max(faces, 1));
    faceIdCount = faces;
  }
  treePrimitive.init(this, ip);
  raycaster->insertPrimitive(threadIndex, &treePrimitive, this, treePrimitiveId);
  return int(uint32_t(bytes));
}

int StaticMeshVoxelPrimitive::collapse(Raycaster *raycaster, int threadIndex) {
  if (!voxel) return 0;
  // Removed before the release, because the tree primitive reads the tree and mesh data owned by
  // the voxel.
  raycaster->removePrimitive(threadIndex, &treePrimitive);
  uint64_t freed = 0;
  interfacePrimitive->reader->releaseVoxel(voxel, &freed);
  voxel = nullptr;
  tree = nullptr;
  normals = nullptr;
  normalFaces = nullptr;
  numNormals = 0;
  return int(uint32_t(freed));
}

// The result is not normalized: its length is twice the triangle's area. An index out of range
// gives a zero vector.
Vector StaticMeshVoxelPrimitive::objectFaceNormal(int f) const {
  if (!tree || f < 0 || uint32_t(f) >= tree->numFaces()) return Vector(0, 0, 0);
  const Vector p0 = tree->corner(uint32_t(f), 0);
  const Vector n = cross(tree->corner(uint32_t(f), 1) - p0, tree->corner(uint32_t(f), 2) - p0);
  return flipFaceNormals ? -n : n;
}

Vector StaticMeshVoxelPrimitive::objectShadingNormal(int f, const float w[3]) const {
  if (normals && f >= 0 && tree && uint32_t(f) < tree->numFaces()) {
    const int32_t *idx = normalFaces + 3 * size_t(f);
    // The unsigned casts also catch negative indices: -1 becomes 4294967295 and fails the test.
    // One bad index sends the whole face to its geometric normal.
    if (uint32_t(idx[0]) < numNormals && uint32_t(idx[1]) < numNormals && uint32_t(idx[2]) < numNormals) {
      Vector n(0, 0, 0);
      for (int c = 0; c < 3; ++c) {
        const float *p = normals + 3 * size_t(idx[c]);
        n += Vector(p[0], p[1], p[2]) * w[c];
      }
      return n;
    }
  }
  return objectFaceNormal(f);
}

Vector StaticMeshVoxelPrimitive::getFaceNormal(const RayRecord &rr) {
  return interfacePrimitive->normalMatrix * objectFaceNormal(rr.faceIndex);
}

Vector StaticMeshVoxelPrimitive::getShadingNormal(const RayRecord &rr) {
  return interfacePrimitive->normalMatrix * objectShadingNormal(rr.faceIndex, rr.weights);
}

// ---------------------------------------------------------------------------
// Tree primitive

void StaticMeshTreePrimitive::init(StaticMeshVoxelPrimitive *vp, StaticMeshInterfacePrimitive *ip) {
  voxelPrimitive = vp;
  interfacePrimitive = ip;
  const Matrix &m = ip->transform.m;
  const float d = m.determinant();
  // m[0] to m[2] are the columns, so these cross products over the determinant are the rows of the
  // inverse. A zero determinant makes the entries non-finite, and intersect() then reports a miss.
  Matrix rows(cross(m[1], m[2]) / d, cross(m[2], m[0]) / d, cross(m[0], m[1]) / d);
  inverse.m = rows.transposed();
  // Undoes the offset after the matrix. For scale 2 and offset (1, 0.5, 0) the inverse has scale
  // 0.5 and offset (-0.5, -0.25, 0).
  inverse.offs = -(inverse.m * ip->transform.offs);
}

void StaticMeshTreePrimitive::getBounds(StaticBox &b) { b = voxelPrimitive->box; }

int StaticMeshTreePrimitive::testRay(RayRecord &rr) {
  const StaticMeshVoxelPrimitive *vp = voxelPrimitive;
  const MeshVoxelTree *tree = vp->tree;
  if (!tree) return 0;
  VoxelRay r;
  const Matrix &m = inverse.m;
  // The direction is not normalized again after the transform, so distances mean the same in both
  // spaces and r.t can be copied back unchanged.
  for (int i = 0; i < 3; ++i) {
    r.origin[i] = double(m[0][i]) * rr.origin.x + double(m[1][i]) * rr.origin.y + double(m[2][i]) * rr.origin.z +
                  double(inverse.offs[i]);
    r.direction[i] =
        double(m[0][i]) * rr.direction.x + double(m[1][i]) * rr.direction.y + double(m[2][i]) * rr.direction.z;
  }
  r.tMin = rr.tMin;
  r.tMax = std::min(rr.tMax, rr.t);
  // Turns a global id into a face of this voxel. With faceIdBase 100 and 50 faces, skipId 120
  // skips face 20, while 160 belongs elsewhere and gives -1. The 64-bit difference cannot
  // overflow.
  const int64_t skip = int64_t(rr.skipId) - vp->faceIdBase;
  r.skipFace = rr.skipId != 0 && skip >= 0 && skip < vp->faceIdCount ? int(skip) : -1;
  if (!tree->intersect(r)) return 0;
  rr.t = r.t;
  for (int c = 0; c < 3; ++c) rr.weights[c] = r.weights[c];
  rr.hitId = vp->faceIdBase + r.faceIndex;
  rr.faceIndex = r.faceIndex;
  rr.hitPrimitive = this;
  return 1;
}

}  // namespace LmUtils
