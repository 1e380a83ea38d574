// The voxel tree build: pools, split choice, clipping, hand-off to workers.
#include "sdk/meshtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <atomic>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lumo/progress.h"
#include "lumo/threads.h"
#include "sdk/sysinfo.h"

using LmUtils::MemPool;
using LmUtils::MeshBox;
using LmUtils::SDFaceElement;
using LmUtils::SDMesh;
using LmUtils::SDNode;
using LmUtils::SDTree;
using LmUtils::ThreadManager;
using LmUtils::Vector;

namespace {

struct TestMesh {
  std::vector<float> vertices;
  std::vector<uint32_t> faces;
  uint32_t addVertex(float x, float y, float z) {
    vertices.insert(vertices.end(), {x, y, z});
    return uint32_t(vertices.size() / 3 - 1);
  }
  void addTriangle(Vector a, Vector b, Vector c) {
    uint32_t i = addVertex(a.x, a.y, a.z), j = addVertex(b.x, b.y, b.z), k = addVertex(c.x, c.y, c.z);
    faces.insert(faces.end(), {i, j, k});
  }
  // The view borrows the vectors' storage, so adding a vertex or triangle later can leave it
  // dangling. Take it once the mesh is complete.
  SDMesh view() const {
    return {vertices.data(), uint32_t(vertices.size() / 3), faces.data(), uint32_t(faces.size() / 3)};
  }
  MeshBox faceBox(uint32_t f) const {
    MeshBox b;
    for (int c = 0; c < 3; ++c) {
      const float *p = &vertices[size_t(faces[size_t(f) * 3 + size_t(c)]) * 3];
      b.addPoint(Vector(p[0], p[1], p[2]));
    }
    return b;
  }
};

// Small random triangles in the unit cube.
TestMesh randomMesh(int n, unsigned seed) {
  std::mt19937 rng(seed);
  // Corners lie up to 0.02 from a on each axis, so a triangle near the border can reach a little
  // out of the cube.
  std::uniform_real_distribution<float> pos(0, 1), size(-0.02f, 0.02f);
  TestMesh m;
  for (int i = 0; i < n; ++i) {
    Vector a(pos(rng), pos(rng), pos(rng));
    m.addTriangle(a, a + Vector(size(rng), size(rng), size(rng)), a + Vector(size(rng), size(rng), size(rng)));
  }
  return m;
}

// Fills a build sequence with every face of the mesh and its box.
void fillSequence(const TestMesh &m, MemPool<SDFaceElement> *seq, MeshBox *all) {
  for (uint32_t f = 0; f < m.faces.size() / 3; ++f) {
    SDFaceElement e{f, m.faceBox(f)};
    seq->push(e);
    if (all) all->addBox(e.box);
  }
}

// The children sit side by side, and a point exactly on the split goes to the second one because
// the test is a strict less-than. The tree's box is not checked: a point outside it ends in a leaf
// too.
const SDNode *leafAt(const SDNode *node, const Vector &p) {
  while (!node->isLeaf()) node = node->getChildren() + (p[node->getAxis()] < node->getSplit() ? 0 : 1);
  return node;
}
std::set<uint32_t> facesAt(const SDTree &tree, const Vector &p) {
  const SDNode *leaf = leafAt(tree.root, p);
  return std::set<uint32_t>(leaf->getFaces(), leaf->getFaces() + leaf->getNumFaces());
}

// entries counts list entries, not faces: a face that crosses a split is counted once per leaf
// that lists it.
struct TreeStats {
  int leaves = 0, interior = 0;
  uint64_t entries = 0;
  int maxDepth = 0;
};
void collect(const SDNode *n, int depth, TreeStats *s) {
  s->maxDepth = std::max(s->maxDepth, depth);
  if (n->isLeaf()) {
    ++s->leaves;
    s->entries += n->getNumFaces();
    return;
  }
  ++s->interior;
  collect(n->getChildren(), depth + 1, s);
  collect(n->getChildren() + 1, depth + 1, s);
}

// Hands every procedure on to a real runner and remembers which it was given.
class RecordingRunner : public ThreadManager {
 public:
  using ThreadManager::run;
  int run(LmUtils::ThreadProcedure *p, int flags) override {
    {
      std::lock_guard<std::mutex> g(m);
      given.push_back(p);
    }
    // A refusal returns 0 without reaching the real runner, but the procedure is still recorded as
    // offered.
    return refuse ? 0 : ThreadManager::run(p, flags);
  }
  std::mutex m;
  std::vector<LmUtils::ThreadProcedure *> given;
  bool refuse = false;
};

TEST(MemPoolTest, ReserveStackAndIteration) {
  MemPool<int> pool(4);
  int *a = pool.reserve(3);
  int *b = pool.reserve(3);  // no room left in the first block
  int *c = pool.reserve(10);  // larger than a block: a block of its own
  EXPECT_EQ(pool.numBlocks(), 3);
  // total() counts reserved items, 3 + 3 + 10, not the 18 the blocks can hold.
  EXPECT_EQ(pool.total(), 16);
  for (int i = 0; i < 3; ++i) a[i] = i, b[i] = 10 + i;
  for (int i = 0; i < 10; ++i) c[i] = 100 + i;
  std::vector<int> seen;
  auto cur = pool.begin();
  while (int *p = cur.next()) seen.push_back(*p);
  // The spare slot at the end of each of the first two blocks is skipped by the iteration.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 10, 11, 12, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
  EXPECT_EQ(pool.getMemUsage(), 3 * sizeof(LmUtils::_SequenceBlock<int>) + (4 + 4 + 10) * sizeof(int));

  pool.reset();
  EXPECT_EQ(pool.total(), 0);
  EXPECT_EQ(pool.numBlocks(), 3);
  EXPECT_EQ(pool.reserve(2), a);  // blocks are reused from the first

  // As a stack across blocks.
  MemPool<int> stack(3);
  for (int i = 0; i < 10; ++i) stack.push(i);
  int v = -1;
  // Ten items in blocks of 3 fill 3, 3, 3 and 1, so popping 9 down to 5 steps back over block
  // borders and stops inside the second block.
  for (int i = 9; i >= 5; --i) {
    ASSERT_TRUE(stack.pop(&v));
    EXPECT_EQ(v, i);
  }
  for (int i = 50; i < 53; ++i) stack.push(i);
  std::vector<int> order;
  while (stack.pop(&v)) order.push_back(v);
  EXPECT_EQ(order, (std::vector<int>{52, 51, 50, 4, 3, 2, 1, 0}));
  EXPECT_EQ(stack.total(), 0);
  EXPECT_FALSE(stack.pop(&v));
  stack.freeAll();
  EXPECT_EQ(stack.numBlocks(), 0);
}

TEST(SDTreeTest, LeafLimit) {
  SDTree tree;
  tree.leafGrowth = 2.0f;
  tree.maxDepth = 20;
  // Up to half of maxDepth the limit is 1 + level * leafGrowth, here 21 at level 10. One level
  // past the half the growth part doubles: 45 at level 11 instead of 23. With maxDepth 60 the same
  // step falls between 30 and 31.
  EXPECT_EQ(tree.leafLimit(0), 1);
  EXPECT_EQ(tree.leafLimit(5), 11);
  EXPECT_EQ(tree.leafLimit(10), 21);
  EXPECT_EQ(tree.leafLimit(11), 1 + 11 * 2 * 2);
  tree.maxDepth = 60;
  EXPECT_EQ(tree.leafLimit(29), 59);
  EXPECT_EQ(tree.leafLimit(30), 61);
  EXPECT_EQ(tree.leafLimit(31), 125);
}

TEST(SDTreeTest, NoFacesGivesAnEmptyLeafAndRecordsTheLevel) {
  SDTree tree;
  SDNode node;
  MemPool<SDFaceElement> seq(100);
  // The level passed in is 7, and it must show up in deepestLevel even though no split is made.
  tree.buildNode(&node, MeshBox({0, 0, 0}, {1, 1, 1}), &seq, 0, 7, nullptr, &seq, 3);
  EXPECT_TRUE(node.isLeaf());
  EXPECT_EQ(node.getNumFaces(), 0u);
  EXPECT_EQ(node.link, SDNode::kLeafTag);
  EXPECT_EQ(tree.deepestLevel.load(), 7);
}

TEST(SDTreeTest, SurfaceAreaSplitAtTheFacesBoundary) {
  // Node (0,0,0)-(2,1,1), two triangles spanning x 1..2, y 0..1, z 0..1: the
  // cut at x = 1 costs 6 against 12 (middle on x) and 14 (y, z).
  TestMesh m;
  m.addTriangle({1, 0, 0}, {2, 1, 0}, {2, 0, 1});
  m.addTriangle({1, 1, 1}, {2, 0, 1}, {2, 1, 0});
  SDTree tree;
  tree.mesh = m.view();
  SDNode root;
  MemPool<SDFaceElement> seq(100);
  fillSequence(m, &seq, nullptr);
  // The costs match half the surface area times the face count, summed over both sides. At x = 1
  // that is 0 on the left and 3 * 2 = 6 on the right. The middle of the faces' own x range, 1.5,
  // gives 4 * 2 + 2 * 2 = 12, and y = 0.5 gives 3.5 * 2 twice, 14.
  tree.buildNode(&root, MeshBox({0, 0, 0}, {2, 1, 1}), &seq, 2, 0, nullptr, &seq, 0);
  ASSERT_FALSE(root.isLeaf());
  EXPECT_EQ(root.getAxis(), 0);
  EXPECT_EQ(root.getSplit(), 1.0f);
  const SDNode *left = root.getChildren(), *right = left + 1;
  EXPECT_TRUE(left->isLeaf());
  EXPECT_EQ(left->getNumFaces(), 0u);
  // The right child kept level 0 (leaf limit 1), so its middle split went to
  // level 1, whose limit of 3 ends the build there.
  ASSERT_FALSE(right->isLeaf());
  EXPECT_EQ(tree.deepestLevel.load(), 1);
  EXPECT_TRUE(right->getChildren()[0].isLeaf());
  EXPECT_TRUE(right->getChildren()[1].isLeaf());
}

TEST(SDTreeTest, TriangleInTheSplitPlaneGoesLeftWhole) {
  TestMesh m;
  m.addTriangle({1, 0, 0}, {2, 1, 0}, {2, 0, 1});  // x 1..2
  m.addTriangle({1, 0, 0}, {1, 1, 0}, {1, 0, 1});  // in the plane x = 1
  SDTree tree;
  tree.mesh = m.view();
  SDNode root;
  MemPool<SDFaceElement> seq(100);
  fillSequence(m, &seq, nullptr);
  tree.buildNode(&root, MeshBox({0, 0, 0}, {2, 1, 1}), &seq, 2, 0, nullptr, &seq, 0);
  ASSERT_FALSE(root.isLeaf());
  EXPECT_EQ(root.getAxis(), 0);
  EXPECT_EQ(root.getSplit(), 1.0f);
  const SDNode *left = root.getChildren(), *right = left + 1;
  // Face 1 touches both halves, yet it may appear in the left leaf only; a second entry on the
  // right would fail the count of 1 there.
  ASSERT_TRUE(left->isLeaf());
  ASSERT_EQ(left->getNumFaces(), 1u);
  EXPECT_EQ(left->getFaces()[0], 1u);
  ASSERT_TRUE(right->isLeaf());
  ASSERT_EQ(right->getNumFaces(), 1u);
  EXPECT_EQ(right->getFaces()[0], 0u);
}

TEST(SDTreeTest, CrossingTriangleIsListedOnBothSidesWithCutBoxes) {
  TestMesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // x 0..1
  m.addTriangle({3, 0, 0}, {4, 0, 0}, {4, 1, 0});  // x 3..4
  m.addTriangle({0, 0, 0}, {4, 0, 0}, {4, 1, 0});  // x 0..4, crosses x = 2
  SDTree tree;
  tree.mesh = m.view();
  // clipFaceBounds: the parts of face 2 on either side of x = 2.
  MeshBox below, above;
  // The slanted edge of face 2 follows y = x / 4, so it meets x = 2 at y = 0.5. That is the top of
  // the lower box, while the upper one still reaches y = 1.
  tree.clipFaceBounds(2, 0, 2.0f, &below, &above);
  EXPECT_EQ(below, MeshBox({0, 0, 0}, {2, 0.5f, 0}));
  EXPECT_EQ(above, MeshBox({2, 0, 0}, {4, 1, 0}));

  LmUtils::BasicProgressCallback monitor;
  SDNode root;
  MemPool<SDFaceElement> seq(100);
  MeshBox all;
  fillSequence(m, &seq, &all);
  tree.buildNode(&root, all, &seq, 3, 0, &monitor, &seq, 0);
  ASSERT_FALSE(root.isLeaf());
  EXPECT_EQ(root.getAxis(), 0);
  EXPECT_EQ(root.getSplit(), 2.0f);
  const SDNode *left = root.getChildren(), *right = left + 1;
  ASSERT_TRUE(left->isLeaf());
  ASSERT_TRUE(right->isLeaf());
  EXPECT_EQ(std::set<uint32_t>(left->getFaces(), left->getFaces() + left->getNumFaces()),
            (std::set<uint32_t>{0, 2}));
  EXPECT_EQ(std::set<uint32_t>(right->getFaces(), right->getFaces() + right->getNumFaces()),
            (std::set<uint32_t>{1, 2}));
  EXPECT_EQ(monitor.getTotal(), 1);
}

TEST(SDTreeTest, FacesFlatOnEveryAxisMakeALeaf) {
  TestMesh m;
  for (int i = 0; i < 5; ++i) m.addTriangle({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f});
  SDTree tree;
  tree.mesh = m.view();
  SDNode root;
  MemPool<SDFaceElement> seq(100);
  fillSequence(m, &seq, nullptr);
  // Five faces exceed the limit of 1 at level 0, but all of them share one point, so no cut can
  // separate them and the leaf takes more than its limit.
  tree.buildNode(&root, MeshBox({0, 0, 0}, {1, 1, 1}), &seq, 5, 0, nullptr, &seq, 0);
  ASSERT_TRUE(root.isLeaf());
  EXPECT_EQ(root.getNumFaces(), 5u);
}

// Faces spread along x so that the root's right child has count / 2 faces.
TestMesh rowMesh(int n) {
  TestMesh m;
  for (int i = 0; i < n; ++i) {
    float x = float(i);
    m.addTriangle({x, 0, 0}, {x + 0.5f, 1, 0}, {x, 0, 1});
  }
  return m;
}

TEST(SDTreeTest, HandsOffAboveThe1500FaceThreshold) {
  // The two counts sit on either side of the limit: 1501 must be handed off, 1500 must not.
  for (int n : {1501, 1500}) {
    TestMesh m = rowMesh(n);
    RecordingRunner runner;
    SDTree tree;
    tree.mesh = m.view();
    // build() is bypassed here, so the runner, the parallel flag and the workers have to be set up
    // by hand before buildNode.
    tree.threadManager = &runner;
    tree.parallel = 1;
    tree.createWorkers(2);
    SDNode root;
    MemPool<SDFaceElement> seq(20000);
    MeshBox all;
    fillSequence(m, &seq, &all);
    tree.buildNode(&root, all, &seq, n, 0, nullptr, &seq, 0);
    // Wait before looking at anything: until then a worker may still be writing the right subtree
    // and the worker state.
    tree.waitForWorkers();
    if (n == 1501) {
      ASSERT_EQ(runner.given.size(), 1u);
      EXPECT_EQ(runner.given[0], tree.workers[0].get());
      EXPECT_EQ(tree.workers[0]->node, root.getChildren() + 1);
    } else {
      EXPECT_TRUE(runner.given.empty());
    }
    EXPECT_EQ(tree.running, 0);
    for (auto &w : tree.workers) EXPECT_EQ(w->busy, 0);
    TreeStats s;
    collect(&root, 0, &s);
    EXPECT_GE(s.entries, uint64_t(n));
  }
}

TEST(SDTreeTest, RefusedHandOffIsBuiltHere) {
  TestMesh m = rowMesh(4000);
  RecordingRunner runner;
  runner.refuse = true;
  SDTree threaded, serial;
  threaded.build(m.view(), &runner, nullptr);
  serial.build(m.view(), nullptr, nullptr);
  // Without an offer that was turned down, the equal counts below would prove nothing about
  // refusal.
  EXPECT_FALSE(runner.given.empty());
  TreeStats a, b;
  collect(threaded.root, 0, &a);
  collect(serial.root, 0, &b);
  EXPECT_EQ(a.leaves, b.leaves);
  EXPECT_EQ(a.entries, b.entries);
  for (auto &w : threaded.workers) EXPECT_EQ(w->busy, 0);
}

TEST(SDTreeTest, ThreadedBuildAnswersLikeTheSerialOne) {
  TestMesh m = randomMesh(30000, 7);
  ThreadManager runner;
  SDTree serial, threaded;
  serial.build(m.view(), nullptr, nullptr);
  threaded.build(m.view(), &runner, nullptr);
  EXPECT_TRUE(serial.workers.empty());
  EXPECT_EQ(threaded.workers.size(), size_t(std::max(LmUtils::getNumProcessors(), 1)));

  TreeStats a, b;
  collect(serial.root, 0, &a);
  collect(threaded.root, 0, &b);
  EXPECT_EQ(a.leaves, b.leaves);
  EXPECT_EQ(a.interior, b.interior);
  EXPECT_EQ(a.entries, b.entries);
  EXPECT_EQ(a.maxDepth, b.maxDepth);
  EXPECT_EQ(serial.deepestLevel.load(), threaded.deepestLevel.load());
  EXPECT_EQ(serial.leafCount, threaded.leafCount);
  EXPECT_EQ(serial.levelSum, threaded.levelSum);
  EXPECT_EQ(serial.treeBox, threaded.treeBox);
  // Guards against two trivial trees passing as equal.
  EXPECT_GT(a.interior, 100);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-0.05f, 1.05f);
  for (int q = 0; q < 5000; ++q) {
    Vector p(pos(rng), pos(rng), pos(rng));
    ASSERT_EQ(facesAt(serial, p), facesAt(threaded, p)) << q;
  }
  // Every face is listed in the leaf that holds its centroid.
  for (uint32_t f = 0; f < m.faces.size() / 3; f += 7) {
    Vector c(0, 0, 0);
    for (int k = 0; k < 3; ++k) {
      const float *v = &m.vertices[size_t(m.faces[size_t(f) * 3 + size_t(k)]) * 3];
      c += Vector(v[0], v[1], v[2]) * (1.0f / 3.0f);
    }
    // The step of 7 samples 4286 of the 30000 faces. A centroid lies inside its triangle, so
    // clipping must not have dropped the face from that leaf.
    EXPECT_EQ(facesAt(threaded, c).count(f), 1u) << f;
  }
}

TEST(SDTreeTest, BuildSkipsFacesItCannotUse) {
  TestMesh m = randomMesh(10, 3);
  // The ten triangles own vertices 0 to 29, so this becomes face 10 with one bad index. The next
  // is face 11, whose indexes are valid but whose last corner is NaN.
  m.faces.insert(m.faces.end(), {0, 1, 999});            // an index past the vertices
  uint32_t nanVertex = m.addVertex(NAN, 0, 0);
  m.faces.insert(m.faces.end(), {0, 1, nanVertex});      // a corner that is not finite
  SDTree tree;
  tree.build(m.view(), nullptr, nullptr);
  // Ten entries and, further down, ten distinct faces: each usable face is listed once and the
  // rejected ones take no space.
  EXPECT_EQ(tree.facePool.total(), 10);
  TreeStats s;
  collect(tree.root, 0, &s);
  std::set<uint32_t> listed;
  std::function<void(const SDNode *)> walk = [&](const SDNode *n) {
    if (n->isLeaf()) {
      listed.insert(n->getFaces(), n->getFaces() + n->getNumFaces());
      return;
    }
    walk(n->getChildren());
    walk(n->getChildren() + 1);
  };
  walk(tree.root);
  EXPECT_EQ(listed.count(10), 0u);
  EXPECT_EQ(listed.count(11), 0u);
  EXPECT_EQ(listed.size(), 10u);

  // An empty mesh still gives a root, an empty leaf, so walking the tree needs no null test.
  SDTree empty;
  empty.build(SDMesh(), nullptr, nullptr);
  ASSERT_NE(empty.root, nullptr);
  EXPECT_TRUE(empty.root->isLeaf());
  EXPECT_EQ(empty.root->getNumFaces(), 0u);
  EXPECT_TRUE(empty.treeBox.isEmpty());
}

// A monitor that answers "aborted" after a number of polls, or throws when
// polled from a thread other than the one that made it.
class TestMonitor : public LmUtils::BasicProgressCallback {
 public:
  // fetch_add returns the count before this poll: with abortAfter = 10 the first ten polls answer
  // 0 and every later one 1. The counter is atomic because workers poll too.
  int isAborted2() override {
    if (throwOffThread && std::this_thread::get_id() != owner) throw std::runtime_error("worker failed");
    return polls.fetch_add(1) >= abortAfter ? 1 : 0;
  }
  std::atomic<int> polls{0};
  int abortAfter = 1 << 30;
  bool throwOffThread = false;
  std::thread::id owner = std::this_thread::get_id();
};

TEST(SDTreeTest, AbortLeavesAPartialTreeAndFreesTheWorkers) {
  TestMesh m = randomMesh(20000, 5);
  ThreadManager runner;
  // 0 aborts at the very first poll; the larger values allow the build to get further. Where
  // exactly it stops depends on thread timing, so only the idle workers and a non-null root are
  // checked for them.
  for (int after : {0, 10, 5000, 40000}) {
    TestMonitor monitor;
    monitor.abortAfter = after;
    SDTree tree;
    tree.build(m.view(), &runner, &monitor);
    EXPECT_EQ(tree.running, 0);
    for (auto &w : tree.workers) EXPECT_EQ(w->busy, 0);
    ASSERT_NE(tree.root, nullptr);
    if (after == 0) {
      EXPECT_TRUE(tree.root->isLeaf());
      EXPECT_EQ(tree.root->getNumFaces(), 0u);
    }
  }
}

TEST(SDTreeTest, WorkerExceptionReachesTheCaller) {
  TestMesh m = randomMesh(20000, 9);
  ThreadManager runner;
  SDTree tree;
  TestMonitor monitor;
  monitor.throwOffThread = true;
  // The exception arises on a worker's thread and must be rethrown by build(), after every worker
  // has stopped.
  EXPECT_THROW(tree.build(m.view(), &runner, &monitor), std::runtime_error);
  EXPECT_EQ(tree.running, 0);
  for (auto &w : tree.workers) EXPECT_EQ(w->busy, 0);
  EXPECT_EQ(runner.getNumErrors(), 0);
  // The same tree builds again afterwards.
  tree.build(m.view(), &runner, nullptr);
  TreeStats s;
  collect(tree.root, 0, &s);
  EXPECT_GT(s.leaves, 1);
}

TEST(SDTreeTest, RepeatedThreadedBuildsNeverHang) {
  // 3200 faces are over the 1500 limit, so each round hands off work yet stays short enough to
  // repeat 1000 times.
  TestMesh m = randomMesh(3200, 13);
  ThreadManager runner;
  SDTree reference;
  reference.build(m.view(), nullptr, nullptr);
  TreeStats ref;
  collect(reference.root, 0, &ref);
  SDTree reused;
  for (int i = 0; i < 1000; ++i) {
    SDTree fresh;
    // Odd rounds rebuild the same tree, so state left from an earlier build shows up; even rounds
    // use a new one.
    SDTree &tree = (i & 1) ? reused : fresh;
    tree.build(m.view(), &runner, nullptr);
    TreeStats s;
    collect(tree.root, 0, &s);
    ASSERT_EQ(s.leaves, ref.leaves) << i;
    ASSERT_EQ(s.entries, ref.entries) << i;
  }
  EXPECT_EQ(runner.getNumErrors(), 0);
}

TEST(SDTreeTest, MemoryUsageCountsThePoolBlocks) {
  TestMesh m = randomMesh(1500, 17);
  SDTree tree;
  tree.build(m.view(), nullptr, nullptr);
  uint64_t expect = 0;
  // One block holds 1000 face numbers of 4 bytes. With 1500 faces the lists need a second block,
  // and a full block is charged however little is used.
  expect += uint64_t(tree.facePool.numBlocks()) * (sizeof(LmUtils::_SequenceBlock<uint32_t>) + 1000 * 4);
  expect += tree.nodePool.getMemUsage() + tree.leafPool.getMemUsage();
  EXPECT_EQ(tree.facePool.numBlocks(), 2);
  EXPECT_EQ(tree.getMemUsage(), expect);
  // freeTree() gives the blocks back and clears root; pointers to nodes taken earlier are dead
  // from here on.
  tree.freeTree();
  EXPECT_EQ(tree.getMemUsage(), 0u);
  EXPECT_EQ(tree.root, nullptr);
}

}  // namespace
