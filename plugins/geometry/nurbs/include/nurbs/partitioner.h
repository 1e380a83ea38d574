// The parameter-space partition of a NURBS surface: a binary tree of
// rectangles of the parameter domain, each node carrying the surface cut to
// its rectangle, refined until every node is flat enough; the trim loops the
// nodes are classified against; and the crack-free tessellation of leaves.
#pragma once
#include "nurbs/flatness.h"
#include "nurbs/triangulate.h"
#include "nurbs/trimcurves.h"

#include <vector>

namespace LmUtils {

// Node rectangles and boundary points live on a fixed-point grid of 2^20
// steps per direction: grid value g stands for min + (g · 2^-20) · (max - min).
constexpr int kGridSize = 1 << 20;
constexpr double kGridStep = 9.5367431640625e-07; // 2^-20

// A grid point: x on the second direction (v), y on the first (u).
struct GridPoint {
  int x = 0;
  int y = 0;
};

// A grid rectangle; a side of a node is one of zero extent.
struct GridRect {
  int vLo = 0;
  int uLo = 0;
  int vHi = 0;
  int uHi = 0;
};

// The overlap of a and b, not normalised: negative extent when they miss.
GridRect intersectRects(const GridRect &a, const GridRect &b);

struct NurbsPartitioner;

// Node states and trim classes.
enum : int { kCutAcrossU = 0, kCutAcrossV = 1, kNodeFinal = 2, kNodeNew = 3 };
enum : int { kTrimUnclassified = 0, kTrimCrossing = 1, kTrimInside = 2, kTrimOutside = 3 };

struct PartitionNode {
  bool temporary = false;
  double error = 0.0; // flatness error, 0 until measured
  int depth = 0;
  NurbsPartitioner *owner = nullptr;
  PartitionNode *firstChild = nullptr;  // lower half of the cut direction; owned
  PartitionNode *secondChild = nullptr; // upper half; owned
  PartitionNode *parent = nullptr;
  NurbsSurface surface; // the surface over this node's rectangle
  int trimClass = kTrimUnclassified;
  int state = kNodeNew;
  GridRect rect{0, 0, kGridSize, kGridSize};

  explicit PartitionNode(NurbsPartitioner *partitioner) : owner(partitioner) {}
  // Deletes the whole subtree.
  ~PartitionNode();
  PartitionNode(const PartitionNode &) = delete;
  PartitionNode &operator=(const PartitionNode &) = delete;

  bool isLeaf() const { return !firstChild && !secondChild; }
  int getState() const { return state; }
  // Cuts the node (state 0 or 1) into the two slots, reusing a child that
  // exists; the children are classified and measured.
  void split(PartitionNode *&first, PartitionNode *&second);
  // Splits a non-final node lacking a child, marking both children.
  void refine(bool temporaryChildren);
  // Sets error and state from the control net and the owner's evaluator.
  void computeFlatness();
  void classify();
};

// Receiver of the leaves of the coarse partition.
class PartitionCallback {
public:
  virtual ~PartitionCallback() = default;
  virtual void visitLeaf(PartitionNode *leaf) = 0;
};

struct NurbsPartitioner {
  int maxDepth = 0;
  // Parameter domain: u (first direction) on y, v (second) on x.
  double uMin = 0, uMax = 1, vMin = 0, vMax = 1;
  double tolerance = 0;
  // One loop per region (clockwise, possibly empty), the kept holes of all
  // regions (clockwise) and, per region, the positions of its holes.
  std::vector<PointLoop> outerLoops;
  std::vector<PointLoop> holes;
  FlatnessEvaluator *evaluator = nullptr; // not owned
  TriCallback *triCallback = nullptr;     // not owned
  PartitionNode *root = nullptr;          // owned
  std::vector<std::vector<int>> holeIndices;
  bool hasTrims = false;

  // An empty root over the whole grid.
  NurbsPartitioner();
  ~NurbsPartitioner();
  NurbsPartitioner(const NurbsPartitioner &) = delete;
  NurbsPartitioner &operator=(const NurbsPartitioner &) = delete;

  // Deletes the tree and leaves a fresh empty root in its place; the loops
  // stay.
  void clearTree();
  void setTriCallback(TriCallback *callback) { triCallback = callback; }
  NurbsSurface &rootSurface() { return root->surface; }

  // Fills the loop lists from the regions (emptied first, so a second run
  // does not add the loops again). Outer loops are kept whatever their area;
  // a hole is kept when its twice-area exceeds the single-precision 1e-12.
  void buildTrimLoops(const std::vector<TrimRegion> &regions, FlatnessEvaluator &trimEvaluator, double tolerance);

  // Builds the coarse partition of the root surface: at most 18 splits, the
  // node of largest error first. A negative depth limit counts as 0. A root
  // surface that was not built (or is inconsistent) gives a final root that
  // tessellates to nothing.
  void partition(int maxSubdivDepth, double flatnessTolerance, const std::vector<TrimRegion> &regions,
                 FlatnessEvaluator *nodeEvaluator, FlatnessEvaluator &trimEvaluator);
  // Hands every leaf to the callback, upper halves first; after each leaf
  // the temporary nodes the callback left are removed.
  void visitLeaves(PartitionCallback &callback);

  // Refines the node until every node below it is final, emits the final
  // nodes through triCallback (counter-clockwise triangles) and removes all
  // temporary nodes of the tree again.
  void tessellate(PartitionNode *node);
  // The same triangles in the same order through `callback`, without
  // changing the tree: the nodes the walk needs below the node and along
  // its neighbours are its own, freed when it ends, and triCallback is not
  // used. Walks of different leaves (or of one leaf) may run on several
  // threads at once, as long as nothing changes the tree meanwhile; the
  // evaluator must then answer concurrent calls (the projected one does).
  void tessellateDetached(PartitionNode *node, TriCallback *callback);
  // Zips the boundary chains of a final node into triangles.
  void emitLeaf(PartitionNode *node);
  // Triangulates a final leaf that a trim loop crosses: its polygon
  // clipped to each region's outer loop, minus the region's holes that
  // cross the leaf or hold its sample point. Regions are handled one after
  // the other, so an overlap of two regions is triangulated for each. A
  // region of fewer than three outer points gives nothing; without a
  // callback nothing is done.
  void processTrimmedLeaf(PartitionNode *node);

  // The two boundary chains of a final node, from its lower to its upper
  // corner, with every point where a final neighbour begins: chain 0 up
  // the side x = vLo then along y = uHi, chain 1 along y = uLo then up
  // x = vHi. Appends to the lists.
  void collectLeafBoundary(PartitionNode *node, std::vector<GridPoint> chains[2]);
  // The interior points of a side (zero-extent rectangle) where final nodes
  // beyond it begin, in increasing order; splits childless non-final nodes
  // it meets into temporary children.
  void collectSidePoints(const GridRect &side, std::vector<GridPoint> &points);
  // The leaf's rectangle with its neighbours' points, clockwise, in
  // parameter values. Appends to the polygon.
  void buildLeafPolygon(PartitionNode *node, PointLoop &polygon);

  // The point a node is classified by: 0.53441 of the way along v (x) and
  // 0.49134 along u (y) of its rectangle.
  ParamPoint nodeSamplePoint(const PartitionNode *node) const;
  int classifyNode(const PartitionNode *node) const;
  bool loopCrossesNode(const PartitionNode *node, const PointLoop &loop) const;
  // Some trim loop (of at least three points and non-zero area) lies within
  // the node's rectangle.
  bool nodeContainsLoop(const PartitionNode *node) const;

  ParamPoint toParam(const GridPoint &g) const;
  // Depth-first walk from the root with an explicit stack (no recursion):
  // visit(node, stack) pushes the children that are to be walked.
  template <class Visit> void walkFromRoot(Visit visit) {
    std::vector<PartitionNode *> stack;
    if (root)
      stack.push_back(root);
    while (!stack.empty()) {
      PartitionNode *n = stack.back();
      stack.pop_back();
      visit(n, stack);
    }
  }
  // Deletes every temporary node of the tree, detaching it first.
  void removeTemporaryNodes();
};

} // namespace LmUtils
