// The spatial tree over the samples of a sample store and its two neighbour
// searches: the plain nearest-k search and the quadrant-balanced nearest-k
// search in the tangent plane of a normal. Both searches are reentrant: they
// keep all their state in the caller's query, register as readers of the
// store for their whole run and may run on any number of threads at once.
// Rebuilds and the radius estimation change the tree and the samples and
// must have the store to themselves.
#pragma once
#include <cstdint>

#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/samplestore.h"

namespace LmUtils {

// How a rebuild bounds the nodes. Whatever the mode, a node is split at the
// midpoint of the longest axis of its samples' positions.
enum class TreeBuildMode {
  // A node's box bounds the positions of its samples.
  Position,
  // A node's box bounds the spheres of its samples (centre the position,
  // radius the square root of the sample's `radius`); a sample whose sphere
  // reaches 0.999 of the box's extent on an axis is set apart as the node's
  // left child, with the split value -1e18 on the x axis.
  Sphere,
  // Boxes as in Position; each node's density factor is the smallest
  // 1 / `radius` over its samples (1e18 in the other modes).
  Density,
};

// One result of a search: a sample and its squared distance from the query
// point (for the quadrant search, the distance with the normal weight).
struct NeighbourResult {
  IrradianceSample *sample;
  float distance;
};

// The record of one search, filled by the caller.
struct NeighbourQuery {
  float position[3];   // the query point p
  float normal[3];     // unit normal n (quadrant search only)
  int32_t count;       // k, the neighbours wanted (at least 1); the quadrant search
                       // rounds it up to a multiple of 4 and writes it back
  float normalWeight;  // w (quadrant search only)
  // In: the squared distance at and beyond which nothing is accepted. Out:
  // the search's reach: findNearest gives the largest squared distance among
  // its results (the limit passed in when it found nothing), the quadrant
  // search the largest of its four quadrant limits.
  float limit;
  NeighbourResult *results;  // room for at least count entries (after rounding)
  int32_t resultCount;       // out: the entries filled, in heap order (not sorted)
};

// Decides whether a sample may be a neighbour. Read only during a search, so
// one filter may serve searches on several threads.
class CandidateFilter {
 public:
  virtual bool accept(const IrradianceSample &sample) const = 0;

 protected:
  ~CandidateFilter() = default;
};

// The filter of the radius estimation: rejects samples of a greater level,
// samples whose normal leans away from `normal` (dot product below
// minNormalDot) and, unless minDirectionDot is 0, samples whose second
// direction (dirCode) makes a dot product below minDirectionDot with
// `direction`.
class NeighbourFilter : public CandidateFilter {
 public:
  bool accept(const IrradianceSample &sample) const override;

  float direction[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  int32_t maxLevel = 0;
  float minNormalDot = 0;
  float minDirectionDot = 0;  // 0 switches the direction test off
};

// A filter of samples by normal and level given as plain data, which
// findNearest applies without a virtual call: it accepts a sample whose level
// is `level` (any level when anyLevel is set) and whose normal makes a dot
// product of at least minNormalDot with `normal` (summed x, y, z in float).
struct NormalLevelTest {
  float normal[3];
  float minNormalDot;
  int32_t level;
  bool anyLevel;
  bool accepts(const IrradianceSample &s) const {
    if (!anyLevel && s.level != level) return false;
    return normal[0] * s.normal[0] + normal[1] * s.normal[1] + normal[2] * s.normal[2] >= minNormalDot;
  }
};

class SampleTree {
 public:
  static constexpr float kNoLimit = 1e18f;

  // Builds the tree over every sample of the store, reusing the node blocks of
  // the previous tree. Fewer than two samples give no tree (root absent).
  // Throws SequencePoolError when node memory runs out; the store then has no
  // tree. Samples on the split value go left; a part whose samples all share
  // one position is split in halves, and a sample of radius 0 is never set
  // apart in sphere mode, so coincident samples keep the tree balanced. The
  // build and the searches use explicit stacks, never recursion.
  static void rebuild(SampleStore &store, TreeBuildMode mode);

  // The k nearest samples to p that the filter (may be null) accepts, closer
  // than the query's limit. Without a tree, or with k below 1, it finds
  // nothing.
  static void findNearest(SampleStore &store, NeighbourQuery &query, const CandidateFilter *filter);
  // The same search with the samples the test accepts.
  static void findNearest(SampleStore &store, NeighbourQuery &query, const NormalLevelTest &test);

  // Up to k/4 nearest samples in each of the four quadrants around p in the
  // tangent plane of n; distances are those of the offsets with their normal
  // component scaled by (1 + w). Once a quadrant holds its k/4, no quadrant
  // looks further than five times its squared reach. The results come
  // quadrant by quadrant (0 to 3), each in heap order.
  static void findNearestByQuadrant(SampleStore &store, NeighbourQuery &query, const CandidateFilter *filter);

  // Unit vectors u and v across the unit normal n, with v = n x u: u is n
  // crossed with a fixed auxiliary axis, or with a second one when n lies
  // along the first. The quadrants of findNearestByQuadrant are taken in this
  // frame.
  static void tangentFrame(const float n[3], float u[3], float v[3]);

  // The corner of the node's box that takes, on axis k, the maximum when bit k
  // of index is set and the minimum when it is clear; an index above 7 gives
  // the minimum corner.
  static void boxCorner(const TreeNode &node, int index, float corner[3]);

  // Squared distance from p to the node's box, 0 when p lies inside it.
  static float boxDistance(const TreeNode &node, const float p[3]);

  // Sets every sample's `radius` from its neighbours, over a tree built in
  // position mode: lookupMode 2 the quadrant estimate (radius = the search's
  // squared reach, 1e18 when no quadrant filled), 3 the density estimate
  // (radius = square root of the reach divided by the number found; a sample
  // that finds nothing keeps its radius). Other modes change nothing.
  static void estimateRadii(SampleStore &store, int lookupMode, int interpSamples, int calcInterpSamples);
};

}  // namespace LmUtils
