// The tree of a loaded proxy voxel: its build and the ray search.
#include <algorithm>
#include <cmath>

#include "geommeshfile/meshproxy.h"
#include "geometry/texspacetree.h"

namespace LmUtils {

namespace {

// Faces whose edge cross product is shorter than this (1e-12 as a float)
// have no usable area.
constexpr double kMinFaceArea = 9.999999960041972e-13;

}  // namespace

// Callers cast the data to a fixed layout, so the element size must match exactly: 12 bytes are
// three 4-byte values.
const MeshChannel *voxelChannel(const MeshVoxel &voxel, uint16_t id, uint32_t elementSize) {
  const MeshChannel *c = voxel.findChannel(id);
  return c && c->data && c->elementSize == elementSize ? c : nullptr;
}

MeshVoxelTree::MeshVoxelTree() {
  sdTree.leafGrowth = 2.0f;
  sdTree.minNodeSize = 0.0f;
  // intersect() sizes its stack from the same constant, so the two must change together.
  sdTree.maxDepth = kMaxDepth;
  sdTree.parallel = 1;
}

const MeshVoxelTree *MeshVoxelTree::of(const MeshVoxel *voxel) {
  return voxel ? dynamic_cast<const MeshVoxelTree *>(voxel->accel) : nullptr;
}

int32_t MeshVoxelTree::buildTree(MeshVoxel *voxel, ThreadManager *threadManager) {
  // The test and the later store to accel are separate steps, so callers sharing a voxel must hold
  // its lock, as the voxel primitive's expand() does.
  if (!voxel || voxel->accel) return 0;
  std::unique_ptr<MeshVoxelTree> tree(new MeshVoxelTree());
  tree->build(*voxel, threadManager);
  // Published only when whole: a failed build leaves no tree to trace.
  const uint64_t bytes = tree->getMemUsage();
  voxel->accel = tree.release();
  return bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes);
}

void MeshVoxelTree::build(const MeshVoxel &voxel, ThreadManager *threadManager) {
  SDTree &t = sdTree;
  // An empty leaf as root lets a mesh with no usable face still be walked by intersect().
  t.root = t.nodePool.reserveLocked(1);
  t.root->makeEmptyLeaf();
  t.threadManager = threadManager;
  const MeshChannel *vc = voxelChannel(voxel, MESH_CHANNEL_VERTICES, 12);
  const MeshChannel *fc = voxelChannel(voxel, MESH_CHANNEL_FACES, 12);
  if (!vc || !fc) return;  // no triangles: an empty tree
  // The mesh points into the voxel's channels and copies nothing, so the tree is valid only as
  // long as that data is.
  t.mesh.vertices = static_cast<const float *>(vc->data);
  t.mesh.numVertices = vc->numElements;
  t.mesh.faces = static_cast<const uint32_t *>(fc->data);
  t.mesh.numFaces = fc->numElements;

  MemPool<SDFaceElement> records(SDBuildThread::kSequenceBlock);
  const uint32_t nv = t.mesh.numVertices;
  for (uint32_t i = 0; i < t.mesh.numFaces; ++i) {
    const uint32_t *f = t.mesh.faces + 3 * size_t(i);
    if (f[0] >= nv || f[1] >= nv || f[2] >= nv) continue;
    double p[3][3];
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) p[c][k] = t.mesh.vertices[3 * size_t(f[c]) + k];
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = p[1][k] - p[0][k];
      e2[k] = p[2][k] - p[0][k];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The length is twice the triangle's area. Perpendicular edges of 1e-7 give about 1e-14 and
    // the face is dropped; infinite or NaN corners are dropped as well.
    if (!std::isfinite(len) || !(len >= kMinFaceArea)) continue;
    SDFaceElement e;
    e.face = i;
    e.box.addPoint(Vector(float(p[0][0]), float(p[0][1]), float(p[0][2])));
    e.box.addPoint(Vector(float(p[0][0] + e1[0]), float(p[0][1] + e1[1]), float(p[0][2] + e1[2])));
    e.box.addPoint(Vector(float(p[0][0] + e2[0]), float(p[0][1] + e2[1]), float(p[0][2] + e2[2])));
    // Stores the face's original index. If face 1 is dropped, slots 0 and 1 hold faces 0 and 2, so
    // hits still report the numbering of the mesh.
    t.facePool.push(i);
    records.push(e);
    t.treeBox.addBox(e.box);
  }
  const int n = records.total();
  if (n < 1) return;
  buildTreeFromRoot(t, records, n, threadManager, SDBuildThread::kSequenceBlock);
  // The tree is never built again: its workers and their records go now.
  t.workers.clear();
}

// Walks the tree from near to far along the ray, keeping the far halves on a stack, and writes to
// the ray only when a face was hit.
int MeshVoxelTree::intersect(VoxelRay &ray) const {
  const SDNode *node = sdTree.root;
  if (!node) return 0;
  const double *o = ray.origin;
  double inv[3];
  int neg[3];
  for (int i = 0; i < 3; ++i) {
    const double d = ray.direction[i];
    if (!std::isfinite(d) || !std::isfinite(o[i])) return 0;
    double r = 1.0 / d;  // +-inf for +-0
    // A finite limit keeps zero times infinity, a NaN, out of the plane distances when the origin
    // lies on a plane parallel to the ray.
    r = r < -1e18 ? -1e18 : (r > 1e18 ? 1e18 : r);
    inv[i] = r;
    neg[i] = std::signbit(d) ? 1 : 0;
  }
  double best = std::min(ray.tMax, 1.0000000150474662e30);

  double tEnter = ray.tMin, tExit = ray.tMax;
  const MeshBox &box = sdTree.treeBox;
  // Narrows the ray to its part inside the box. On one axis, origin -2, direction 1 and box 0 to 4
  // give the interval 2 to 6.
  for (int i = 0; i < 3; ++i) {
    const double nearB = neg[i] ? box.pmax[i] : box.pmin[i];
    const double farB = neg[i] ? box.pmin[i] : box.pmax[i];
    tEnter = std::max(tEnter, (nearB - o[i]) * inv[i]);
    tExit = std::min(tExit, (farB - o[i]) * inv[i]);
  }
  if (tEnter > tExit * 1.0000009536743164) return 0;

  struct Entry {
    const SDNode *node;
    double tEnter, tExit;
  };
  // Only inner nodes push, one entry each, and the depth limit bounds the
  // inner nodes on a path.
  Entry stack[kMaxDepth + 4];
  int sp = 0;
  const float *verts = sdTree.mesh.vertices;
  const uint32_t *faces = sdTree.mesh.faces;
  const double *d = ray.direction;
  int found = -1;
  double fu = 0, fv = 0;
  for (;;) {
    if (!node->isLeaf()) {
      const int a = node->getAxis();
      const double tSplit = (double(node->getSplit()) - o[a]) * inv[a];
      const SDNode *kids = node->getChildren();
      const SDNode *nearChild = kids + neg[a], *farChild = kids + (1 - neg[a]);
      // Positive when the split lies outside the interval, so one child is enough. For the
      // interval 2 to 6, a split at 8 gives 2 * 6 and takes the near child; a split at 1 gives -5
      // * -1 and takes the far one.
      if ((tSplit - tExit) * (tSplit - tEnter) > 0) {
        node = tSplit < tEnter ? farChild : nearChild;
        continue;
      }
      if (sp < int(sizeof(stack) / sizeof(stack[0]))) stack[sp++] = {farChild, tSplit, tExit};
      node = nearChild;
      tExit = tSplit;
      continue;
    }
    const uint32_t k = node->getNumFaces();
    if (k > 0) {
      const uint32_t *list = node->getFaces();
      // The interval is widened a little so that rounding does not lose a hit lying right on a
      // split plane.
      double lo = tEnter * 0.99999 - 1e-5;
      if (lo < ray.tMin) lo = ray.tMin;
      double hi = tExit * 1.00001 + 1e-5;
      if (hi > best) hi = best;
      for (uint32_t j = k; j-- > 0;) {
        const uint32_t f = list[j];
        if (int(f) == ray.skipFace) continue;
        const uint32_t *fi = faces + 3 * size_t(f);
        const float *p0 = verts + 3 * size_t(fi[0]), *p1 = verts + 3 * size_t(fi[1]), *p2 = verts + 3 * size_t(fi[2]);
        const double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        const double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
        const double n[3] = {e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e2[2] * e1[0],
                             e1[0] * e2[1] - e2[0] * e1[1]};
        const double w[3] = {p0[0] - o[0], p0[1] - o[1], p0[2] - o[2]};
        const double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        const double num = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
        // Tests lo < num / den < hi without dividing. With num 6, den 2, lo 1 and hi 5 the product
        // is -4 * 4, so the hit at 3 passes. A parallel ray has den 0, gives a square and is
        // dropped before the division.
        if ((num - hi * den) * (num - lo * den) >= 0) continue;
        const double r = 1.0 / den;
        const double q[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - d[2] * w[0], w[0] * d[1] - d[0] * w[1]};
        const double u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * r;
        // True for u below 0 or above 1.
        if (u * u > u) continue;
        const double v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) * r;
        // Rejects v < 0 and u + v > 1: u = 0.5 with v = 0.6 gives 0.1 * 0.6, which is positive.
        if ((v - 1 + u) * v > 0) continue;
        // Lowering hi as well means later faces must be strictly nearer; at equal distance the
        // first one tested stays.
        best = hi = num * r;
        found = int(f);
        fu = u;
        fv = v;
      }
    }
    if (sp == 0) break;
    const Entry &e = stack[--sp];
    // Entries pushed later start nearer, so once the top one begins beyond the best hit, the rest
    // do too.
    if (e.tEnter > best) break;
    node = e.node;
    tEnter = e.tEnter;
    tExit = e.tExit;
  }
  if (found < 0) return 0;
  ray.t = best;
  ray.weights[0] = float(1.0 - fu - fv);
  ray.weights[1] = float(fu);
  ray.weights[2] = float(fv);
  ray.faceIndex = found;
  return 1;
}

void VoxelLocks::reset(int count) {
  // Replaces the whole array, so none of the old mutexes may be in use during the call.
  locks_.reset(count > 0 ? new std::mutex[size_t(count)] : nullptr);
  count_ = count > 0 ? count : 0;
}

// An index outside the table shares the fallback mutex instead of reading past the array.
std::mutex &VoxelLocks::lockFor(int i) { return i >= 0 && i < count_ ? locks_[size_t(i)] : fallback_; }

}  // namespace LmUtils
