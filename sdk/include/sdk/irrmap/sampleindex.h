// A compact copy of a store's sample tree for the nearest-k search with a
// normal and level test (the irradiance map's lookups). Nodes and the
// samples' positions, normals and levels lie in two arrays in the tree's
// depth-first order, and every node carries the bounds of its samples'
// normals and levels, so that a part of the tree holding no sample the test
// can accept is skipped. Its search finds what SampleTree::findNearest finds
// over the tree it was built from, in the same heap order.
#pragma once
#include <cstdint>
#include <vector>

#include "sdk/irrmap/samplestore.h"
#include "sdk/irrmap/sampletree.h"

namespace LmUtils {

class SampleTreeIndex {
 public:
  // Copies the store's current tree (none when it has no tree). Build it
  // again after every rebuild of the tree and every clear of the store, with
  // the store to itself, as for a rebuild. When memory runs out the index
  // stays empty and its searches go to the tree.
  void build(SampleStore &store);
  // Forgets the copy.
  void reset();
  // True when the index holds a copy of this store's tree as it was built
  // (same root node, same generation of the store).
  bool covers(const SampleStore &store) const;

  // SampleTree::findNearest(store, query, test), from the copy; a store the
  // index does not cover is searched through its tree.
  void findNearest(SampleStore &store, NeighbourQuery &query, const NormalLevelTest &test) const;

 private:
  struct Node {
    float boxMin[3], boxMax[3];
    float normalMin[3], normalMax[3];  // of the samples below, not-a-number components left out
    int32_t levelMin, levelMax;
    float split;
    int32_t axis;
    int32_t child[2];   // left, right: an index into nodes_, or into samples_ when isSample
    bool isSample[2];
  };
  struct Sample {
    float position[3];
    float normal[3];
    int32_t level;
    IrradianceSample *sample;
  };
  std::vector<Node> nodes_;
  std::vector<Sample> samples_;
  const TreeNode *root_ = nullptr;
  uint32_t generation_ = 0;
};

}  // namespace LmUtils
