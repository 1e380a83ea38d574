// The sample tree: its build in the three modes, both neighbour searches
// against brute force, the neighbour filter and the radius estimation.
#include "sdk/irrmap/sampletree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "sampletree_testsupport.h"
#include "sdk/irrmap/irradiancemap.h"

using namespace LmUtils;
using namespace TreeTest;

namespace {

float sqDist(const IrradianceSample &s, const float p[3]) {
  float d2 = 0;
  for (int a = 0; a < 3; ++a) {
    const float d = s.position[a] - p[a];
    d2 += d * d;
  }
  return d2;
}

// Walks the tree, checking that every node's box holds its subtree's
// positions and that every sample is a leaf exactly once; returns the depth.
int checkTree(const TreeNode *node, std::multiset<const IrradianceSample *> &leaves,
              std::vector<const TreeNode *> &path) {
  path.push_back(node);
  int depth = int(path.size());
  const TreeNode::Child kids[2] = {node->left, node->right};
  const bool isSample[2] = {(node->flags & TreeNode::kLeftIsSample) != 0,
                            (node->flags & TreeNode::kRightIsSample) != 0};
  for (int k = 0; k < 2; ++k) {
    if (isSample[k]) {
      const IrradianceSample *s = kids[k].sample;
      leaves.insert(s);
      for (const TreeNode *up : path)
        for (int a = 0; a < 3; ++a) {
          EXPECT_LE(up->boxMin[a], s->position[a]);
          EXPECT_GE(up->boxMax[a], s->position[a]);
        }
    } else {
      depth = std::max(depth, checkTree(kids[k].node, leaves, path));
    }
  }
  path.pop_back();
  return depth;
}

// Levels of nodes on the longest path from the root.
int treeDepth(SampleStore &store) {
  int deepest = 0;
  std::vector<std::pair<const TreeNode *, int>> open;
  if (store.root()) open.emplace_back(store.root(), 1);
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    deepest = std::max(deepest, depth);
    if (!(node->flags & TreeNode::kLeftIsSample)) open.emplace_back(node->left.node, depth + 1);
    if (!(node->flags & TreeNode::kRightIsSample)) open.emplace_back(node->right.node, depth + 1);
  }
  return deepest;
}

TEST(SampleTree, TwoCoincidentSamplesMakeOneNodeWithASampleOnEachSide) {
  SampleStore store;
  store.append(makeSample(1, 2, 3));
  store.append(makeSample(1, 2, 3));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  const TreeNode *root = store.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->flags & (TreeNode::kLeftIsSample | TreeNode::kRightIsSample),
            TreeNode::kLeftIsSample | TreeNode::kRightIsSample);
  EXPECT_NE(root->left.sample, root->right.sample);
  EXPECT_EQ(store.nodes().count(), 1);
  EXPECT_EQ(root->densityFactor, 1e18f);

  // One sample: no tree.
  SampleStore one;
  one.append(makeSample(0, 0, 0));
  SampleTree::rebuild(one, TreeBuildMode::Position);
  EXPECT_EQ(one.root(), nullptr);
}

TEST(SampleTree, PositionSplitsAtTheMidpointOfTheLongestAxis) {
  SampleStore store;
  // y spans 10, x spans 4, z spans 1: the split is y = 5.
  store.append(makeSample(0, 0, 0));
  store.append(makeSample(4, 10, 1));
  store.append(makeSample(2, 5, 0.5f));  // on the split: goes left
  SampleTree::rebuild(store, TreeBuildMode::Position);
  const TreeNode *root = store.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->flags & TreeNode::kAxisMask, 1);
  EXPECT_EQ(root->split, 5.0f);
  EXPECT_EQ(root->boxMin[1], 0.0f);
  EXPECT_EQ(root->boxMax[1], 10.0f);
  ASSERT_TRUE(root->flags & TreeNode::kRightIsSample);
  EXPECT_EQ(root->right.sample->position[1], 10.0f);
  ASSERT_FALSE(root->flags & TreeNode::kLeftIsSample);
  EXPECT_EQ(root->left.node->boxMax[1], 5.0f);
}

TEST(SampleTree, SphereAndDensityModes) {
  SampleStore store;
  IrradianceSample a = makeSample(0, 0, 0), b = makeSample(1, 0, 0);
  a.radius = 0.01f;
  b.radius = 0.04f;
  store.append(a);
  store.append(b);
  SampleTree::rebuild(store, TreeBuildMode::Sphere);
  const TreeNode *root = store.root();
  ASSERT_NE(root, nullptr);
  // Boxes of the spheres; the split from the positions.
  EXPECT_FLOAT_EQ(root->boxMin[0], -0.1f);
  EXPECT_FLOAT_EQ(root->boxMax[0], 1.2f);
  EXPECT_FLOAT_EQ(root->boxMin[1], -0.2f);
  EXPECT_FLOAT_EQ(root->boxMax[2], 0.2f);
  EXPECT_EQ(root->flags & TreeNode::kAxisMask, 0);
  EXPECT_EQ(root->split, 0.5f);
  EXPECT_EQ(root->densityFactor, 1e18f);

  SampleTree::rebuild(store, TreeBuildMode::Density);
  root = store.root();
  ASSERT_NE(root, nullptr);
  EXPECT_FLOAT_EQ(root->densityFactor, 25.0f);  // smallest 1 / radius
  EXPECT_EQ(root->boxMin[1], 0.0f);             // positions only
  EXPECT_EQ(root->boxMax[0], 1.0f);
  // The node blocks of the previous tree are reused.
  EXPECT_EQ(store.nodes().count(), 1);
}

TEST(SampleTree, SphereModeSetsApartSamplesAsLargeAsTheirBox) {
  // At y = 1e7 a float steps by 1: the spheres vanish into their positions on
  // y, so every sample reaches the box's zero extent there, and the first one
  // in array order is set apart at each level.
  SampleStore store;
  for (float x : {0.0f, 0.5f, 1.0f}) {
    IrradianceSample s = makeSample(x, 1e7f, 0);
    s.radius = 0.01f;
    store.append(s);
  }
  SampleTree::rebuild(store, TreeBuildMode::Sphere);
  const TreeNode *root = store.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->split, -1e18f);
  EXPECT_EQ(root->flags, TreeNode::kLeftIsSample);
  EXPECT_EQ(root->left.sample->position[0], 0.0f);
  const TreeNode *rest = root->right.node;
  EXPECT_EQ(rest->split, -1e18f);
  EXPECT_EQ(rest->flags, TreeNode::kLeftIsSample | TreeNode::kRightIsSample);
  EXPECT_EQ(rest->left.sample->position[0], 0.5f);
  EXPECT_EQ(rest->right.sample->position[0], 1.0f);
}

TEST(SampleTree, BoxCornerAndBoxDistance) {
  TreeNode node{};
  const float lo[3] = {1, 2, 3}, hi[3] = {4, 5, 6};
  for (int a = 0; a < 3; ++a) {
    node.boxMin[a] = lo[a];
    node.boxMax[a] = hi[a];
  }
  const struct {
    int index;
    float x, y, z;
  } corners[] = {{0, 1, 2, 3}, {1, 4, 2, 3}, {2, 1, 5, 3}, {5, 4, 2, 6}, {7, 4, 5, 6}, {8, 1, 2, 3}, {100, 1, 2, 3}};
  for (const auto &c : corners) {
    float out[3];
    SampleTree::boxCorner(node, c.index, out);
    EXPECT_EQ(out[0], c.x) << c.index;
    EXPECT_EQ(out[1], c.y) << c.index;
    EXPECT_EQ(out[2], c.z) << c.index;
  }
  const float inside[3] = {2, 3, 4}, below[3] = {0, 3, 4}, aboveTwo[3] = {6, 8, 4};
  EXPECT_EQ(SampleTree::boxDistance(node, inside), 0.0f);
  EXPECT_EQ(SampleTree::boxDistance(node, below), 1.0f);
  EXPECT_EQ(SampleTree::boxDistance(node, aboveTwo), 4.0f + 9.0f);
}

TEST(SampleTree, NeighbourFilter) {
  IrradianceSample s = makeSample(0, 0, 0, 1, 0, 0, 2);
  encodeDirection(0, 1, 0, s.dirCode);
  NeighbourFilter f;
  f.normal[2] = 1;  // perpendicular to the sample's normal
  f.direction[1] = 1;
  f.maxLevel = 2;
  f.minNormalDot = 1e-6f;  // the quadrant estimate's: a perpendicular normal is rejected
  EXPECT_FALSE(f.accept(s));
  f.minNormalDot = -2;  // the density estimate's: every normal passes
  EXPECT_TRUE(f.accept(s));
  f.maxLevel = 1;  // a greater level is never a neighbour
  EXPECT_FALSE(f.accept(s));
  f.maxLevel = 2;
  f.minDirectionDot = 0.9f;  // the second direction (0, 1, 0) matches
  EXPECT_TRUE(f.accept(s));
  f.direction[1] = 0;
  f.direction[0] = 1;
  EXPECT_FALSE(f.accept(s));
}

NeighbourFilter randomFilter(std::mt19937 &rng) {
  std::uniform_real_distribution<float> unit(-1, 1);
  NeighbourFilter f;
  float n[3] = {unit(rng), unit(rng), unit(rng)};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int a = 0; a < 3; ++a) f.normal[a] = f.direction[a] = n[a] / len;
  f.maxLevel = std::uniform_int_distribution<int>(0, 3)(rng);
  f.minNormalDot = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
  f.minDirectionDot = (rng() % 2) ? 0.0f : -0.3f;
  return f;
}

TEST(SampleTree, FindNearestEqualsBruteForce) {
  std::mt19937 rng(7);
  for (TreeBuildMode mode : {TreeBuildMode::Position, TreeBuildMode::Density}) {
    SampleStore store;
    fillCloud(store, rng, 3000);
    SampleTree::rebuild(store, mode);
    const std::vector<IrradianceSample *> all = storeSamples(store);
    std::uniform_real_distribution<float> pos(-11, 11);
    std::vector<NeighbourResult> buffer(64);
    for (int trial = 0; trial < 150; ++trial) {
      const bool useFilter = trial % 2 == 1;
      const NeighbourFilter filter = randomFilter(rng);
      const int k = 1 + int(rng() % 40);
      NeighbourQuery q{};
      for (int a = 0; a < 3; ++a) q.position[a] = pos(rng);
      if (trial % 7 == 0) {  // on a sample
        const IrradianceSample *on = all[rng() % all.size()];
        std::copy(on->position, on->position + 3, q.position);
      }
      const float limit = (trial % 3 == 0) ? 4.0f : 1e18f;
      q.count = k;
      q.limit = limit;
      q.results = buffer.data();
      SampleTree::findNearest(store, q, useFilter ? &filter : nullptr);

      std::vector<std::pair<float, IrradianceSample *>> expect;
      for (IrradianceSample *s : all) {
        const float d2 = sqDist(*s, q.position);
        if (d2 < limit && (!useFilter || filter.accept(*s))) expect.emplace_back(d2, s);
      }
      std::sort(expect.begin(), expect.end());
      if (int(expect.size()) > k) expect.resize(size_t(k));
      ASSERT_EQ(q.resultCount, int(expect.size())) << "trial " << trial;
      std::vector<float> got;
      for (int i = 0; i < q.resultCount; ++i) {
        got.push_back(q.results[i].distance);
        EXPECT_EQ(q.results[i].distance, sqDist(*q.results[i].sample, q.position));
        if (i > 0) {
          EXPECT_LE(q.results[i].distance, q.results[(i - 1) / 2].distance);  // heap order
        }
      }
      std::sort(got.begin(), got.end());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expect[i].first) << "trial " << trial;
      EXPECT_EQ(q.limit, expect.empty() ? limit : expect.back().first);
    }
  }
}

// The quadrant search's reference: every accepted candidate, by quadrant,
// with the search's own distance and quadrant rules, sorted by distance.
struct QuadrantReference {
  std::vector<float> byQuadrant[4];
};

QuadrantReference quadrantReference(const std::vector<IrradianceSample *> &all, const NeighbourQuery &q,
                                    const CandidateFilter *filter) {
  static const float kA[3] = {0.643782f, 0.98432f, 0.324632f};
  const float *n = q.normal;
  float u[3] = {n[1] * kA[2] - n[2] * kA[1], n[2] * kA[0] - n[0] * kA[2], n[0] * kA[1] - n[1] * kA[0]};
  float lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (float &c : u) c /= lu;
  float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  float lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (float &c : v) c /= lv;
  QuadrantReference ref;
  for (IrradianceSample *s : all) {
    if (filter && !filter->accept(*s)) continue;
    float d[3];
    for (int a = 0; a < 3; ++a) d[a] = s->position[a] - q.position[a];
    const float t = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) * q.normalWeight;
    for (int a = 0; a < 3; ++a) d[a] += t * n[a];
    const float dist = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const int quadrant = ((d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) < 0 ? 1 : 0) +
                         ((d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) < 0 ? 2 : 0);
    if (dist < q.limit) ref.byQuadrant[quadrant].push_back(dist);
  }
  for (auto &list : ref.byQuadrant) std::sort(list.begin(), list.end());
  return ref;
}

TEST(SampleTree, QuadrantSearchAgreesWithBruteForce) {
  std::mt19937 rng(11);
  SampleStore store;
  fillCloud(store, rng, 4000);
  SampleTree::rebuild(store, TreeBuildMode::Position);
  const std::vector<IrradianceSample *> all = storeSamples(store);
  std::uniform_real_distribution<float> pos(-9, 9), unit(-1, 1);
  std::vector<NeighbourResult> buffer(64);
  int exact = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const bool useFilter = trial % 2 == 1;
    const NeighbourFilter filter = randomFilter(rng);
    NeighbourQuery q{};
    for (int a = 0; a < 3; ++a) q.position[a] = pos(rng);
    float n[3] = {unit(rng), unit(rng), unit(rng)};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int a = 0; a < 3; ++a) q.normal[a] = n[a] / len;
    const int asked = 1 + int(rng() % 24);
    q.count = asked;
    q.normalWeight = (trial % 3) * 0.5f;
    q.limit = 1e18f;
    q.results = buffer.data();
    const QuadrantReference ref = quadrantReference(all, q, useFilter ? &filter : nullptr);
    SampleTree::findNearestByQuadrant(store, q, useFilter ? &filter : nullptr);
    ASSERT_EQ(q.count % 4, 0);
    ASSERT_GE(q.count, asked);
    ASSERT_LT(q.count, asked + 4);
    const int c = q.count / 4;

    // Sort the results back into quadrants with the reference's rules.
    QuadrantReference got;
    {
      std::vector<IrradianceSample *> found;
      for (int i = 0; i < q.resultCount; ++i) found.push_back(q.results[i].sample);
      NeighbourQuery unlimited = q;  // the results' own distances, whatever the reach
      unlimited.limit = 1e18f;
      got = quadrantReference(found, unlimited, nullptr);
    }
    // Every quadrant's c-th nearest (infinite when it has fewer); m the smallest.
    float reach[4], m = INFINITY;
    for (int k = 0; k < 4; ++k) {
      const auto &list = ref.byQuadrant[k];
      reach[k] = int(list.size()) >= c ? list[size_t(c - 1)] : INFINITY;
      m = std::min(m, reach[k]);
    }
    bool ruleIdle = true;  // no quadrant's c nearest reach beyond five times m
    for (int k = 0; k < 4; ++k) {
      const auto &want = ref.byQuadrant[k];
      const auto &have = got.byQuadrant[k];
      ASSERT_LE(int(have.size()), c);
      // Whatever the order of the visit, a quadrant holds every candidate
      // closer than both its own c-th nearest and five times m.
      const float sure = std::min(reach[k], 5.0f * m);
      for (size_t i = 0; i < want.size() && want[i] < sure; ++i) {
        ASSERT_LT(i, have.size()) << "trial " << trial << " quadrant " << k;
        EXPECT_EQ(have[i], want[i]) << "trial " << trial << " quadrant " << k;
      }
      if (!(reach[k] < 5.0f * m)) ruleIdle = false;
    }
    if (ruleIdle) {
      // Then every quadrant holds exactly its c nearest, and the reach is the largest of them.
      ++exact;
      float largest = 0;
      for (int k = 0; k < 4; ++k) {
        const std::vector<float> want(ref.byQuadrant[k].begin(), ref.byQuadrant[k].begin() + c);
        EXPECT_EQ(got.byQuadrant[k], want) << "trial " << trial << " quadrant " << k;
        largest = std::max(largest, want.back());
      }
      EXPECT_EQ(q.limit, largest) << "trial " << trial;
    }
  }
  EXPECT_GT(exact, 60);  // the exact comparison did happen
}

// The frame is orthonormal and right-handed for any unit normal, also one
// along the first auxiliary axis, where the second takes over.
TEST(SampleTree, TangentFrameOfANormal) {
  const float a = std::sqrt(0.643782f * 0.643782f + 0.98432f * 0.98432f + 0.324632f * 0.324632f);
  const float normals[][3] = {
      {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6f, -0.8f, 0}, {0.643782f / a, 0.98432f / a, 0.324632f / a}};
  for (const auto &n : normals) {
    float u[3], v[3];
    SampleTree::tangentFrame(n, u, v);
    const float nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
    const float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    const float uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    EXPECT_NEAR(nu, 0.0f, 1e-6f);
    EXPECT_NEAR(nv, 0.0f, 1e-6f);
    EXPECT_NEAR(uv, 0.0f, 1e-6f);
    EXPECT_NEAR(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), 1.0f, 1e-6f);
    // v = n x u
    EXPECT_NEAR(v[0], n[1] * u[2] - n[2] * u[1], 1e-6f);
    EXPECT_NEAR(v[1], n[2] * u[0] - n[0] * u[2], 1e-6f);
    EXPECT_NEAR(v[2], n[0] * u[1] - n[1] * u[0], 1e-6f);
  }
  // For +z, u is z crossed with the first auxiliary axis.
  float u[3], v[3];
  const float z[3] = {0, 0, 1};
  SampleTree::tangentFrame(z, u, v);
  const float len = std::hypot(0.643782f, 0.98432f);
  EXPECT_NEAR(u[0], -0.98432f / len, 1e-6f);
  EXPECT_NEAR(u[1], 0.643782f / len, 1e-6f);
  EXPECT_EQ(u[2], 0.0f);
}

TEST(SampleTree, QuadrantSearchRoundsKAndKeepsQuadrantsApart) {
  // Eight samples around the origin in the plane z = 0, two per quadrant at
  // distances 1 and 2, and one far sample in quadrant 0.
  SampleStore store;
  const float n[3] = {0, 0, 1};
  float u[3] = {n[1] * 0.324632f - n[2] * 0.98432f, n[2] * 0.643782f - n[0] * 0.324632f, 0};
  const float lu = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  u[0] /= lu;
  u[1] /= lu;
  const float v[3] = {-u[1], u[0], 0};  // n x u
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const float su = (quadrant & 1) ? -1.f : 1.f, sv = (quadrant & 2) ? -1.f : 1.f;
    for (float r : {1.0f, 2.0f}) {
      const float h = r / std::sqrt(2.0f);
      store.append(makeSample(h * (su * u[0] + sv * v[0]), h * (su * u[1] + sv * v[1]), 0));
    }
  }
  store.append(makeSample(30 * (u[0] + v[0]), 30 * (u[1] + v[1]), 0));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  std::vector<NeighbourResult> buffer(8);
  NeighbourQuery q{};
  std::copy(n, n + 3, q.normal);
  q.count = 6;  // searches 8, two per quadrant
  q.normalWeight = 1;
  q.limit = 1e18f;
  q.results = buffer.data();
  SampleTree::findNearestByQuadrant(store, q, nullptr);
  EXPECT_EQ(q.count, 8);
  ASSERT_EQ(q.resultCount, 8);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // Quadrant by quadrant, each a heap of two: the farther first.
    EXPECT_NEAR(buffer[size_t(2 * quadrant)].distance, 4.0f, 1e-4f);
    EXPECT_NEAR(buffer[size_t(2 * quadrant + 1)].distance, 1.0f, 1e-4f);
  }
  EXPECT_NEAR(q.limit, 4.0f, 1e-4f);
}

TEST(SampleTree, SearchesWithoutATreeFindNothing) {
  SampleStore store;
  store.append(makeSample(0, 0, 0));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  NeighbourResult buffer[4];
  NeighbourQuery q{};
  q.normal[2] = 1;
  q.count = 4;
  q.limit = 1e18f;
  q.results = buffer;
  SampleTree::findNearest(store, q, nullptr);
  EXPECT_EQ(q.resultCount, 0);
  EXPECT_EQ(q.limit, 1e18f);
  SampleTree::findNearestByQuadrant(store, q, nullptr);
  EXPECT_EQ(q.resultCount, 0);
  EXPECT_EQ(q.limit, 1e18f);
  // k below 1 is refused instead of writing outside the buffer.
  store.append(makeSample(1, 0, 0));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  q.count = 0;
  SampleTree::findNearest(store, q, nullptr);
  EXPECT_EQ(q.resultCount, 0);
  SampleTree::findNearestByQuadrant(store, q, nullptr);
  EXPECT_EQ(q.resultCount, 0);
}

// A map with the given lookup mode and neighbour count, finished.
struct FinishedMap {
  DefaultIrradianceMap map;
  FinishedMap(const std::vector<IrradianceSample> &samples, int lookupMode, int interpSamples, int lockingOn = 1) {
    IrradianceMapParams p;
    p.lookupMode = lookupMode;
    p.interpSamples = interpSamples;
    p.lockingOn = lockingOn;
    map.setParameters(p, 0);
    for (const IrradianceSample &s : samples) map.addSample(s);
    map.finishPass(IrradianceMap::kFinalPass);
  }
  std::vector<float> radii() {
    std::vector<float> r;
    for (IrradianceSample *s : storeSamples(map.store())) r.push_back(s->radius);
    return r;
  }
};

TEST(SampleTree, RadiusEstimates) {
  std::vector<IrradianceSample> line;
  for (int i = 0; i < 4; ++i) line.push_back(makeSample(float(i), 0, 0));
  {
    // Density estimate: the nearest other sample lies at 1, so sqrt(1) / 2 results.
    FinishedMap m(line, 3, 2);
    for (float r : m.radii()) EXPECT_EQ(r, 0.5f);
    ASSERT_NE(m.map.store().root(), nullptr);
    EXPECT_FLOAT_EQ(m.map.store().root()->densityFactor, 2.0f);  // density mode after the estimate
  }
  {
    // One sample: no tree. The quadrant estimate leaves every limit at 1e18;
    // the density estimate finds nothing and keeps the radius.
    IrradianceSample s = makeSample(0, 0, 0);
    s.radius = 0.25f;
    EXPECT_EQ(FinishedMap({s}, 2, 20).radii(), std::vector<float>{1e18f});
    EXPECT_EQ(FinishedMap({s}, 3, 20).radii(), std::vector<float>{0.25f});
  }
  {
    // Quadrant estimate over a square grid in z = 0: with interpSamples 4 each
    // quadrant wants one neighbour; a sample finds itself in one quadrant at
    // distance 0, which caps the others at 0 too.
    std::vector<IrradianceSample> grid;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) grid.push_back(makeSample(float(i), float(j), 0));
    for (float r : FinishedMap(grid, 2, 4).radii()) EXPECT_EQ(r, 0.0f);
    // With interpSamples 8 each quadrant wants two: every quadrant of the
    // middle sample fills with neighbours at squared distances 1 and 2.
    const std::vector<float> r = FinishedMap(grid, 2, 8).radii();
    EXPECT_GE(r[4], 1.0f);
    EXPECT_LE(r[4], 2.0f);
  }
  {
    // A neighbour with a greater level is skipped, a perpendicular normal only
    // by the quadrant estimate.
    std::vector<IrradianceSample> s = {makeSample(0, 0, 0), makeSample(1, 0, 0, 0, 0, 1, 1),
                                       makeSample(3, 0, 0, 1, 0, 0)};
    const std::vector<float> density = FinishedMap(s, 3, 2).radii();
    EXPECT_EQ(density[0], 1.5f);  // sqrt(9) / 2: the level-1 sample at 1 is skipped
    EXPECT_EQ(density[1], 0.5f);  // level 1 sees the level-0 sample at 1
  }
}

TEST(SampleTree, FinishPassRebuildsAndEstimatesOnlyOnTheFinalPass) {
  std::vector<IrradianceSample> line;
  for (int i = 0; i < 4; ++i) {
    line.push_back(makeSample(float(i), 0, 0));
    line.back().radius = 7;
  }
  for (int mode : {0, 1, 2, 3}) {
    DefaultIrradianceMap map;
    IrradianceMapParams p;
    p.lookupMode = mode;
    p.interpSamples = 2;
    map.setParameters(p, 0);
    for (const IrradianceSample &s : line) map.addSample(s);
    map.finishPass(1);
    ASSERT_NE(map.store().root(), nullptr);
    for (IrradianceSample *s : storeSamples(map.store())) EXPECT_EQ(s->radius, 7.0f);
    map.finishPass(IrradianceMap::kFinalPass);
    for (IrradianceSample *s : storeSamples(map.store())) EXPECT_EQ(s->radius == 7.0f, mode < 2) << mode;
  }
}

TEST(SampleTree, HundredThousandCoincidentSamples) {
  IrradianceSample s = makeSample(1, 1, 1);
  std::vector<IrradianceSample> same(100000, s);
  for (int mode : {2, 3}) {
    FinishedMap m(same, mode, 20, 0);  // one thread: no reader and writer protocol
    for (float r : m.radii()) ASSERT_EQ(r, 0.0f);
    // Rebuilt for the estimate: density mode, or sphere mode with every radius 0.
    EXPECT_LT(treeDepth(m.map.store()), 40);
    std::vector<NeighbourResult> buffer(20);
    NeighbourQuery q{};
    std::copy(s.position, s.position + 3, q.position);
    q.count = 20;
    q.limit = 1e18f;
    q.results = buffer.data();
    SampleTree::findNearest(m.map.store(), q, nullptr);
    EXPECT_EQ(q.resultCount, 20);
    EXPECT_EQ(q.limit, 0.0f);
  }
}

TEST(SampleTree, EveryLeafOnceAndBoxesHoldTheirSamples) {
  std::mt19937 rng(3);
  SampleStore store;
  fillCloud(store, rng, 2000);
  SampleTree::rebuild(store, TreeBuildMode::Position);
  std::multiset<const IrradianceSample *> leaves;
  std::vector<const TreeNode *> path;
  checkTree(store.root(), leaves, path);
  const std::vector<IrradianceSample *> all = storeSamples(store);
  EXPECT_EQ(leaves, std::multiset<const IrradianceSample *>(all.begin(), all.end()));
  EXPECT_EQ(store.nodes().count(), int(all.size()) - 1);
}

}  // namespace
