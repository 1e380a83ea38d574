// The texture-space face tree: layout, build and the two searches.
#include "geometry/texspacetree.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "lumo/threads.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

// build gives the tree a pointer to the first corner's x and lets it read on from there, so
// padding inside Vector would shift the coordinates of the corners that follow.
static_assert(sizeof(Vector) == 3 * sizeof(float), "the tree reads corners as packed floats");

namespace {

// Moves a box bound outward by 2^(e - 13), e the bound's binary exponent
// (0 for 0): a relative margin that works at any magnitude.
float padBound(float v, float direction) {
  // frexp writes the exponent for a mantissa in [0.5, 1): 12.8 is 0.8 * 2^4, so e is 4 and the
  // bound moves by 2^-9, about 0.00195.
  int e = 0;
  std::frexp(v, &e);
  return v + direction * std::ldexp(1.0f, e - 13);
}

}  // namespace

TexFaceTree::TexFaceTree() {
  tree.leafGrowth = 2.0f;
  tree.minNodeSize = 0.0f;
  // castRay sizes its stack from the same constant, so a deeper tree would break the bound that
  // its stack relies on.
  tree.maxDepth = kMaxDepth;
  tree.parallel = 1;
}

// Scales the texture triangle into the layout and turns v over, y = kScale - kScale * v. findFace
// scales t without turning it, so a corner with v = 0.25 is found at t = 0.75. Returns false, with
// no usable face in out, for triangles without area or with non-finite coordinates.
bool TexFaceTree::makeFace(const Vector uvw[3], int faceIndex, TexFace &out) {
  Vector c[3];
  for (int k = 0; k < 3; ++k) c[k] = Vector(kScale * uvw[k].x, kScale - kScale * uvw[k].y, 0.0f);
  const Vector a = c[1] - c[0], b = c[2] - c[0];
  const float nz = a.x * b.y - a.y * b.x;
  // nz is twice the signed area. The negated comparison also rejects NaN, which a plain "less
  // than" would let through.
  if (!(std::fabs(nz) >= 1e-12f)) return false;
  // A negative area means the winding is reversed in texture space. Such faces lie in a plane of
  // their own, so overlapping halves of a mirrored layout differ in z, and castRay keeps the one
  // it meets first.
  if (nz < 0.0f)
    for (Vector &k : c) k.z = kMirroredZ;
  out.p = c[0];
  out.e1 = c[1] - c[0];
  out.e2 = c[2] - c[0];
  const double e1[3] = {out.e1.x, out.e1.y, out.e1.z}, e2[3] = {out.e2.x, out.e2.y, out.e2.z};
  out.normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
  out.normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
  out.normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double len = std::sqrt(out.normal[0] * out.normal[0] + out.normal[1] * out.normal[1] +
                               out.normal[2] * out.normal[2]);
  // An infinite area passes the first test and is stopped here.
  if (!std::isfinite(len) || len < 1e-12) return false;
  out.faceIndex = faceIndex;
  return true;
}

// Rebuilds the tree from faces. Leaves refer to faces by position, so faces must not be reordered
// or resized between a build and the searches that use it.
void TexFaceTree::build(ThreadManager *threadManager) {
  tree.waitForWorkers();
  tree.freeTree();
  tree.rethrowWorkerFailure();  // forgets a failure of an earlier build
  tree.root = tree.nodePool.reserveLocked(1);
  // With no faces this empty leaf stays as the root, and a search walks it and finds nothing.
  tree.root->makeEmptyLeaf();
  tree.threadManager = threadManager;

  const int n = int(faces.size());
  // Corners are not shared between faces: face 2 owns ids 6, 7 and 8. The tree's mesh points
  // straight into these two vectors, so they must keep their storage as long as the tree is used.
  corners_.resize(size_t(n) * 3);
  cornerIds_.resize(size_t(n) * 3);
  for (int i = 0; i < n; ++i) {
    const TexFace &f = faces[size_t(i)];
    corners_[3 * size_t(i)] = f.p;
    corners_[3 * size_t(i) + 1] = f.p + f.e1;
    corners_[3 * size_t(i) + 2] = f.p + f.e2;
    for (int k = 0; k < 3; ++k) cornerIds_[3 * size_t(i) + k] = uint32_t(3 * i + k);
  }
  tree.mesh.vertices = n ? &corners_[0].x : nullptr;
  tree.mesh.numVertices = uint32_t(3 * n);
  tree.mesh.faces = n ? cornerIds_.data() : nullptr;
  tree.mesh.numFaces = uint32_t(n);
  if (n < 1) return;

  // This pool may be local because buildTreeFromRoot waits for the workers on success and on
  // failure alike, so none still reads the records when it goes away.
  MemPool<SDFaceElement> records(kPoolBlock);
  for (int i = 0; i < n; ++i) {
    SDFaceElement e;
    e.face = uint32_t(i);
    for (int k = 0; k < 3; ++k) e.box.addPoint(corners_[3 * size_t(i) + k]);
    records.push(e);
    tree.treeBox.addBox(e.box);
  }
  buildTreeFromRoot(tree, records, n, threadManager, kPoolBlock);
}

void buildTreeFromRoot(SDTree &tree, MemPool<SDFaceElement> &records, int count, ThreadManager *threadManager,
                       int workerBlock) {
  // The margin also gives a flat layout some thickness: with every face at z = 0 the box reaches
  // from -2^-13 to 2^-13 in z.
  for (int a = 0; a < 3; ++a) {
    tree.treeBox.pmin[a] = padBound(tree.treeBox.pmin[a], -1.0f);
    tree.treeBox.pmax[a] = padBound(tree.treeBox.pmax[a], 1.0f);
  }
  if (threadManager && tree.parallel) tree.createWorkers(std::max(getNumProcessors(), 1), workerBlock);
  for (auto &w : tree.workers) {
    w->builder = &tree;
    w->monitor = nullptr;
  }
  // Split depth and depth both start at 1 at the root.
  std::exception_ptr error;
  // An exception is held back instead of leaving at once, because workers may still be using the
  // tree and the caller's records.
  try {
    tree.buildNode(tree.root, tree.treeBox, &records, count, 1, nullptr, &records, 1);
  } catch (...) {
    error = std::current_exception();
  }
  // Workers share the pools: all must be done before this returns or throws.
  tree.waitForWorkers();
  // A worker's failure goes out in preference to the one caught on this thread.
  if (error) {
    tree.rethrowWorkerFailure();
    std::rethrow_exception(error);
  }
  tree.rethrowWorkerFailure();
}

// Looks for a face that covers the point first, then for the nearest border within tolerance,
// given in texture units. Returns the face's faceIndex, or -1 with bary left untouched.
int TexFaceTree::findFace(float s, float t, float tolerance, Vector &bary) const {
  const float qx = kScale * s, qy = kScale * t;
  if (!tree.root) return -1;
  int face = castRay(qx, qy, bary);
  if (face >= 0) return face;

  const double tol = double(kScale) * double(tolerance);
  double r2 = tol * tol;
  const double q[3] = {qx, qy, 0.0};
  const MeshBox &box = tree.treeBox;
  double d2 = 0;
  for (int a = 0; a < 3; ++a) {
    if (q[a] < box.pmin[a]) d2 += (box.pmin[a] - q[a]) * (box.pmin[a] - q[a]);
    if (q[a] > box.pmax[a]) d2 += (q[a] - box.pmax[a]) * (q[a] - box.pmax[a]);
  }
  // Skips the walk when even the box is out of reach. The negated comparison makes a NaN tolerance
  // end here too.
  if (box.isEmpty() || !(d2 <= r2)) return -1;
  int best = -1;
  nearest(tree.root, q, r2, best, bary);
  return best;
}

// Front-to-back walk of a ray from below the layout along +z.
int TexFaceTree::castRay(float qx, float qy, Vector &bary) const {
  const double o[3] = {qx, qy, -12.8};
  const double d[3] = {0.0, 0.0, 1.0};
  double inv[3];
  // A zero direction component gets a huge finite inverse, which avoids 0 * infinity = NaN. In x
  // and y the products then act as a side test: a split 0.5 to the left of the point gives -5e17,
  // below start, so only the upper child is visited.
  for (int a = 0; a < 3; ++a) inv[a] = d[a] != 0.0 ? 1.0 / d[a] : (std::signbit(d[a]) ? -1e18 : 1e18);

  double start = 0.0, end = 51.2;
  const MeshBox &box = tree.treeBox;
  for (int a = 0; a < 3; ++a) {
    double t0 = (double(box.pmin[a]) - o[a]) * inv[a], t1 = (double(box.pmax[a]) - o[a]) * inv[a];
    if (t0 > t1) std::swap(t0, t1);
    start = std::max(start, t0);
    end = std::min(end, t1);
  }
  if (end * 1.000001 < start) return -1;

  // Only inner nodes push, at most one entry each, and every entry on the
  // stack belongs to a distinct inner ancestor of the node being visited: a
  // root-to-leaf path holds at most kMaxDepth inner nodes.
  struct Entry {
    const SDNode *node;
    double start, end;
  };
  Entry stack[kMaxDepth + 8];
  int top = 0;
  double best = 1e30;
  int hit = -1;
  Vector hitBary;

  const SDNode *node = tree.root;
  for (;;) {
    while (!node->isLeaf()) {
      const int axis = node->getAxis();
      const double split = (double(node->getSplit()) - o[axis]) * inv[axis];
      const SDNode *children = node->getChildren();
      const bool lowerFirst = !std::signbit(d[axis]);
      const SDNode *nearChild = lowerFirst ? &children[0] : &children[1];
      const SDNode *farChild = lowerFirst ? &children[1] : &children[0];
      if (split < start) {
        node = farChild;
      } else if (split > end) {
        node = nearChild;
      } else {
        // The ray crosses the split inside its interval: the near child is walked up to the split,
        // and the far one waits with the remainder.
        if (top < int(sizeof(stack) / sizeof(stack[0]))) stack[top++] = {farChild, split, end};
        node = nearChild;
        end = split;
      }
    }
    const uint32_t count = node->getNumFaces();
    const uint32_t *list = node->getFaces();
    // The interval is widened slightly so that rounding does not lose a hit lying on its border.
    // The upper limit never exceeds the best hit so far, so a later face must be strictly closer
    // to replace it.
    const double lo = start * 0.99999 - 1e-5;
    double hi = std::min(best, end * 1.00001 + 1e-5);
    for (uint32_t k = count; k-- > 0;) {
      const TexFace &f = faces[list[k]];
      const double w[3] = {double(f.p.x) - o[0], double(f.p.y) - o[1], double(f.p.z) - o[2]};
      // d is +z, so nd is the normal's z, twice the signed area. makeFace refuses areas near zero,
      // which keeps the divisions below meaningful; the sign cancels in u and v for mirrored
      // faces.
      const double nd = f.normal[0] * d[0] + f.normal[1] * d[1] + f.normal[2] * d[2];
      const double tt = (f.normal[0] * w[0] + f.normal[1] * w[1] + f.normal[2] * w[2]) / nd;
      if (!(tt > lo && tt < hi)) continue;
      // (p - o) x d
      const double c[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
      // u and v weigh the corners p + e1 and p + e2. With p at the origin, unit edges along x and
      // y and the point (0.25, 0.5), c is (-0.5, 0.25, 0), so u = 0.25, v = 0.5 and bary is (0.25,
      // 0.25, 0.5).
      const double u = (c[0] * f.e2.x + c[1] * f.e2.y + c[2] * f.e2.z) / nd;
      if (!(u >= 0.0 && u <= 1.0)) continue;
      const double v = -(c[0] * f.e1.x + c[1] * f.e1.y + c[2] * f.e1.z) / nd;
      if (!(v >= 0.0 && u + v <= 1.0)) continue;
      hit = f.faceIndex;
      hitBary = Vector(float(1.0 - u - v), float(u), float(v));
      hi = end = best = tt;
    }
    if (top == 0) break;
    const Entry &e = stack[--top];
    // Entries pushed later start no farther along the ray than those below them, so once the best
    // hit lies before this one, the rest of the stack can be dropped too.
    if (best < e.start) break;
    node = e.node;
    start = e.start;
    end = e.end;
  }
  if (hit >= 0) bary = hitBary;
  return hit;
}

// Measures only corners and edges, never interiors, so it relies on castRay having missed first.
// r2 shrinks with each closer find and is shared by the whole recursion. q lies at z = 0, so the
// height of a mirrored face counts in its distance.
void TexFaceTree::nearest(const SDNode *node, const double q[3], double &r2, int &best, Vector &bary) const {
  if (!node->isLeaf()) {
    const int axis = node->getAxis();
    const double split = node->getSplit();
    const SDNode *children = node->getChildren();
    // Taking q's own side first tends to shrink r2 early, and the other side is then entered only
    // if the splitting plane is still closer than that.
    const int first = q[axis] > split ? 1 : 0;
    nearest(&children[first], q, r2, best, bary);
    if ((split - q[axis]) * (split - q[axis]) < r2) nearest(&children[1 - first], q, r2, best, bary);
    return;
  }
  // The weights are nudged off the border yet still sum to 1: a corner gets 0.999998 and twice
  // 0.000001.
  const float kOne = 0.999998f, kAlmostOne = 0.999999f, kTiny = 0.000001f, kTwoTiny = 0.000002f;
  auto sub = [](const double a[3], const double b[3], double r[3]) {
    for (int k = 0; k < 3; ++k) r[k] = a[k] - b[k];
  };
  auto dot = [](const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const uint32_t count = node->getNumFaces();
  const uint32_t *list = node->getFaces();
  for (uint32_t k = count; k-- > 0;) {
    const TexFace &f = faces[list[k]];
    const double c0[3] = {f.p.x, f.p.y, f.p.z};
    const double e1[3] = {f.e1.x, f.e1.y, f.e1.z}, e2[3] = {f.e2.x, f.e2.y, f.e2.z};
    const double c1[3] = {c0[0] + e1[0], c0[1] + e1[1], c0[2] + e1[2]};
    const double c2[3] = {c0[0] + e2[0], c0[1] + e2[1], c0[2] + e2[2]};
    auto take = [&](double dist2, float w0, float w1, float w2) {
      // Strictly closer only, so a corner or edge shared by several faces stays with the face
      // tested first.
      if (dist2 < r2) {
        r2 = dist2;
        bary = Vector(w0, w1, w2);
        best = f.faceIndex;
      }
    };
    double dq[3];
    sub(q, c0, dq);
    const double d0 = dot(dq, dq);
    take(d0, kOne, kTiny, kTiny);
    double dq1[3];
    sub(q, c1, dq1);
    take(dot(dq1, dq1), kTiny, kOne, kTiny);
    double dq2[3];
    sub(q, c2, dq2);
    take(dot(dq2, dq2), kTiny, kTiny, kOne);
    // Edges: the foot of q strictly inside the edge.
    const double l1 = dot(e1, e1);
    // An edge of zero length would divide by zero; its end points are already covered as corners.
    if (l1 > 0.0) {
      const double t = dot(dq, e1) / l1;
      // Pythagoras gives the squared distance without computing the foot. For c0 = (0, 0), e1 =
      // (4, 0) and q = (1, 3), t = 4 / 16 = 0.25 and 10 - 16 * 0.0625 = 9, with weights 0.749999,
      // 0.249999 and 0.000002.
      if (t > 0.0 && t < 1.0) take(d0 - l1 * t * t, float(kAlmostOne - t), float(t - kTiny), kTwoTiny);
    }
    const double l2 = dot(e2, e2);
    if (l2 > 0.0) {
      const double t = dot(dq, e2) / l2;
      if (t > 0.0 && t < 1.0) take(d0 - l2 * t * t, float(kAlmostOne - t), kTwoTiny, float(t - kTiny));
    }
    // The third edge runs from c1 to c2, so its foot is measured from c1 with dq1, and the small
    // constant weight falls on c0.
    double e12[3];
    sub(e2, e1, e12);
    const double l12 = dot(e12, e12);
    if (l12 > 0.0) {
      const double t = dot(dq1, e12) / l12;
      if (t > 0.0 && t < 1.0)
        take(dot(dq1, dq1) - l12 * t * t, kTwoTiny, float(kAlmostOne - t), float(t - kTiny));
    }
  }
}

}  // namespace LmUtils
