// The tree build: the driver (build records, scene box, the workers, the flat
// arrays and the statistics) and the recursive node build with its split
// choice, clipping and leaves.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>

#include "lumo/progress.h"
#include "rtengine/sdtree.h"

using LmUtils::ProgressCallback;
using LmUtils::SDBuildData;
using LmUtils::SDBuildRecord;
using LmUtils::SDFace;
using LmUtils::Vector;

namespace {

constexpr float kEmptyMin = 1e20f, kEmptyMax = -1e20f;
// Indices keep two tag bits free in a node's second word.
constexpr uint32_t kMaxIndex = (1u << 30) - 1;

[[noreturn]] void throwNoMemory() { throw std::runtime_error("[_SequenceBlock] Could not allocate memory"); }

void emptyBox(float b[6]) {
  b[0] = b[1] = b[2] = kEmptyMin;
  b[3] = b[4] = b[5] = kEmptyMax;
}

void growBox(float b[6], const float p[3]) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < b[a]) b[a] = p[a];
    if (p[a] > b[a + 3]) b[a + 3] = p[a];
  }
}

bool boxInverted(const float b[6]) { return b[0] > b[3] || b[1] > b[4] || b[2] > b[5]; }

template <class T>
void pushRecord(std::vector<T> &v, const T &r) {
  try {
    v.push_back(r);
  } catch (const std::bad_alloc &) {
    throwNoMemory();
  }
}

// The processors this process may run on, counted once.
unsigned processorCount() {
  static const unsigned n = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return n;
}

}  // namespace

SDTree::SDTree() { emptyBox(sceneBox_); }

SDTree::~SDTree() = default;

SDFace *SDTree::newFace() {
  std::lock_guard<std::mutex> guard(faceLock_);
  if (uint32_t(faceCount_) >= kMaxIndex) throwNoMemory();
  if (faceCount_ == int(faceBlocks_.size()) * kBlock) {
    std::unique_ptr<SDFace[]> block(new (std::nothrow) SDFace[kBlock]);
    if (!block) throwNoMemory();
    try {
      faceBlocks_.push_back(std::move(block));
    } catch (const std::bad_alloc &) {
      throwNoMemory();
    }
  }
  SDFace *f = face(uint32_t(faceCount_));
  ++faceCount_;
  return f;
}

uint32_t *SDTree::takeNodes(int n, uint32_t *firstIndex) {
  std::lock_guard<std::mutex> guard(nodeLock_);
  if (nodeBlocks_.empty() || nodeBlockUsed_ + n > kBlock) {
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[size_t(kBlock) * 2]);
    if (!block) throwNoMemory();
    for (int i = 0; i < kBlock; ++i) {
      block[size_t(i) * 2] = 0;
      block[size_t(i) * 2 + 1] = kEmptyLeaf;
    }
    try {
      nodeBlocks_.push_back(std::move(block));
    } catch (const std::bad_alloc &) {
      throwNoMemory();
    }
    nodeBlockUsed_ = 0;
  }
  uint32_t index = uint32_t(nodeBlocks_.size() - 1) * kBlock + uint32_t(nodeBlockUsed_);
  if (index + uint32_t(n) > kMaxIndex) throwNoMemory();
  uint32_t *p = nodeBlocks_.back().get() + size_t(nodeBlockUsed_) * 2;
  nodeBlockUsed_ += n;
  nodesTaken_ += n;
  *firstIndex = index;
  return p;
}

void SDTree::giveBackNodes(uint32_t firstIndex, int n) {
  std::lock_guard<std::mutex> guard(nodeLock_);
  // Only the last nodes taken can go back; others stay as empty leaves.
  uint32_t last = uint32_t(nodeBlocks_.size() - 1) * kBlock + uint32_t(nodeBlockUsed_);
  if (firstIndex + uint32_t(n) != last) return;
  nodeBlockUsed_ -= n;
  nodesTaken_ -= n;
}

bool SDTree::aborted(ProgressCallback *progress) const { return progress && progress->isAborted2(); }

int SDTree::leafThreshold(int d) const {
  double v;
  if (depthLimit > 2 * d)
    v = 1.0 + double(d) * k;
  else
    v = 1.0 + double(d) * k * double(d - depthLimit / 2 + 1);
  if (!(v < 2e9)) return std::numeric_limits<int>::max();
  return int(v);
}

void SDTree::clipFaceBounds(const SDFace &f, int a, float s, float first[6], float second[6]) const {
  float v[3][3];
  for (int i = 0; i < 3; ++i) {
    v[0][i] = f.vertex0[i];
    v[1][i] = f.vertex0[i] + f.edge1[i];
    v[2][i] = f.vertex0[i] + f.edge2[i];
  }
  emptyBox(first);
  emptyBox(second);
  float d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = v[i][a] - s;
    if (d[i] >= 0) growBox(second, v[i]);
    if (d[i] <= 0) growBox(first, v[i]);
  }
  for (int e = 0; e < 3; ++e) {
    int i = e, j = (e + 1) % 3;
    if (!(d[i] * d[j] < 0)) continue;
    float p[3];
    if (e < 2) {
      float t = -d[i] / (v[j][a] - v[i][a]);
      t = t > 1 ? 1 : (t <= 0 ? 0 : t);
      for (int c = 0; c < 3; ++c) p[c] = v[i][c] + t * (v[j][c] - v[i][c]);
    } else {
      // From vertex 2 back along edge 2 towards vertex 0.
      float t = d[2] / f.edge2[a];
      t = t > 1 ? 1 : (t <= 0 ? 0 : t);
      for (int c = 0; c < 3; ++c) p[c] = v[2][c] - t * f.edge2[c];
    }
    p[a] = s;
    growBox(first, p);
    growBox(second, p);
  }
}

// The split of least surface-area cost: the expected cost of a ray that
// enters the node, one node step plus the faces of each child weighted by
// the chance that the ray meets the child (its surface over the node's);
// against the cost of testing every face here (a leaf). Planes tried on every axis the faces
// extend along: the cuts of the empty space on either side of the faces,
// and kBins - 1 planes evenly spaced across the faces' extent, each counted
// from the bins of the records' minima and maxima. A split no cheaper than
// the leaf is none (axis -1). A cut of empty space keeps the split depth,
// a plane with faces on both sides raises it by one.
SDTree::Split SDTree::findSplit(const float box[6], const float fb[6], const SDBuildRecord *records, int count,
                                int depth) const {
  constexpr int kBins = 32;
  // A node step of a packet's list costs about as much as eight faces of a
  // leaf (the leaves test eight rays or eight faces per instruction).
  // Counted on the bunny with raytrace_bench under callgrind, four faces
  // take 3 % fewer instructions per camera or path ray, but the build runs
  // at three quarters of the rate (more nodes and clipped references), and
  // wall clock does not separate the traversals; twelve faces take 7 % more.
  constexpr double kStepCost = 8.0, kFaceCost = 1.0;
  Split best;
  best.cost = kFaceCost * count;
  const double ex = double(box[3]) - box[0], ey = double(box[4]) - box[1], ez = double(box[5]) - box[2];
  const double area = ex * ey + ey * ez + ez * ex;
  if (!(area > 0)) return best;
  for (int a = 0; a < 3; ++a) {
    if (fb[a + 3] - fb[a] < 1e-6f) continue;
    const double e1 = double(box[(a + 1) % 3 + 3]) - box[(a + 1) % 3];
    const double e2 = double(box[(a + 2) % 3 + 3]) - box[(a + 2) % 3];
    auto half = [&](double w) { return e1 * e2 + w * (e1 + e2); };
    auto cost = [&](double s, int l, int r) {
      const double c = half(s - box[a]) * l + half(double(box[a + 3]) - s) * r;
      return kStepCost + kFaceCost * c / area;
    };
    if (fb[a] > box[a]) {
      const double c = cost(fb[a], 0, count);
      if (c < best.cost) best = Split{a, fb[a], depth, 0, count, 0, 1, c};
    }
    if (box[a + 3] > fb[a + 3]) {
      const double c = cost(fb[a + 3], count, 0);
      if (c < best.cost) best = Split{a, fb[a + 3], depth, count, 0, 1, 0, c};
    }
    int lo[kBins] = {}, hi[kBins] = {};
    const float base = fb[a], width = fb[a + 3] - fb[a];
    const float scale = float(kBins) / width;
    for (int i = 0; i < count; ++i) {
      int b0 = int((records[i].box[a] - base) * scale), b1 = int((records[i].box[a + 3] - base) * scale);
      b0 = b0 < 0 ? 0 : (b0 >= kBins ? kBins - 1 : b0);
      b1 = b1 < 0 ? 0 : (b1 >= kBins ? kBins - 1 : b1);
      ++lo[b0];
      ++hi[b1];
    }
    // Plane k lies between bins k - 1 and k: records starting in a bin
    // below it reach the first child, records ending in a bin at or above
    // it the second.
    int left = 0, right = count;
    for (int k = 1; k < kBins; ++k) {
      left += lo[k - 1];
      right -= hi[k - 1];
      const float s = base + width * float(k) / float(kBins);
      if (!(s > fb[a] && s < fb[a + 3])) continue;
      const double c = cost(s, left, right);
      if (c < best.cost) best = Split{a, s, depth + 1, left, right, 1, 1, c};
    }
  }
  return best;
}

void SDTree::makeLeaf(uint32_t *node, const SDBuildRecord *records, int count, int depth) {
  {
    std::lock_guard<std::mutex> guard(leafLock_);
    const size_t first = refPool_.size();
    if (first + size_t(count) > kMaxIndex) throwNoMemory();
    try {
      refPool_.resize(first + size_t(count));
    } catch (const std::bad_alloc &) {
      throwNoMemory();
    }
    for (int i = 0; i < count; ++i) refPool_[first + size_t(i)] = records[i].face;
    node[0] = uint32_t(count);
    node[1] = uint32_t(first) * 4 + 3;
  }
  std::lock_guard<std::mutex> guard(statsLock_);
  stats_.leafCount += 1;
  stats_.splitDepthSum += depth;
}

void SDTree::buildNode(uint32_t *node, const float box[6], std::vector<SDBuildRecord> &pool, int count, int depth,
                       ProgressCallback *progress, std::vector<SDBuildRecord> &second, int level) {
  {
    std::lock_guard<std::mutex> guard(statsLock_);
    stats_.maxBuildLevel = std::max(stats_.maxBuildLevel, level);
  }
  node[0] = 0;
  node[1] = kEmptyLeaf;
  if (count <= 0 || aborted(progress) || boxInverted(box)) return;

  float fb[6];
  emptyBox(fb);
  for (int i = 0; i < count; ++i) {
    growBox(fb, pool[size_t(i)].box);
    growBox(fb, pool[size_t(i)].box + 3);
  }
  const float n[3] = {box[3] - box[0], box[4] - box[1], box[5] - box[2]};
  const float minSize = std::max(minNodeSize, 1e-6f);
  if (boxInverted(fb) || count <= leafThreshold(depth) || depth > depthLimit ||
      n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < minSize * minSize) {
    makeLeaf(node, pool.data(), count, depth);
    return;
  }

  const Split sp = findSplit(box, fb, pool.data(), count, depth);
  if (sp.axis < 0 || double(sp.firstCount) + sp.secondCount >= count * (7.0 - 4.0 * depth / depthLimit) / 3.0) {
    makeLeaf(node, pool.data(), count, depth);
    return;
  }
  const int a = sp.axis;
  const float s = sp.position;

  uint32_t pairIndex;
  uint32_t *children = takeNodes(2, &pairIndex);
  std::memcpy(&node[0], &s, 4);
  node[1] = pairIndex * 4 + uint32_t(a);
  float firstBox[6], secondBox[6];
  std::memcpy(firstBox, box, sizeof firstBox);
  std::memcpy(secondBox, box, sizeof secondBox);
  firstBox[a + 3] = s;
  secondBox[a] = s;

  // Hand the second child to an idle worker when the subtree is large.
  SDBuildData *worker = nullptr;
  if (multiThreaded && runner_ && count > kHandOff) {
    std::lock_guard<std::mutex> wg(workerLock_);
    int runningNow;
    {
      std::lock_guard<std::mutex> rg(runningLock_);
      runningNow = running_;
    }
    if (runningNow < int(workers_.size())) {
      for (auto &w : workers_)
        if (!w->busy) {
          w->busy = 1;
          worker = w.get();
          break;
        }
    }
  }
  std::vector<SDBuildRecord> &out = worker ? worker->pool : second;
  const size_t outBase = out.size();

  auto releaseWorker = [&] {
    if (!worker) return;
    worker->pool.clear();
    std::lock_guard<std::mutex> wg(workerLock_);
    worker->busy = 0;
  };

  // Partition: first-side records back into the pool from its start, the
  // second side appended to `out`.
  // A failure (no memory, the progress callback's exception) gives a
  // claimed worker back before it leaves.
  int written = 0;
  try {
    for (int i = 0; i < count; ++i) {
      const SDBuildRecord r = pool[size_t(i)];
      const float lo = r.box[a], hi = r.box[a + 3];
      if (sp.firstTest && hi <= s) {
        pool[size_t(written++)] = r;
      } else if (sp.secondTest && s <= lo) {
        pushRecord(out, r);
      } else {
        float fp[6], sp2[6];
        clipFaceBounds(*face(r.face), a, s, fp, sp2);
        for (int c = 0; c < 3; ++c) {
          fp[c] = std::max(fp[c], r.box[c]);
          fp[c + 3] = std::min(fp[c + 3], r.box[c + 3]);
          sp2[c] = std::max(sp2[c], r.box[c]);
          sp2[c + 3] = std::min(sp2[c + 3], r.box[c + 3]);
        }
        int parts = 0;
        if (sp2[a] <= sp2[a + 3]) {
          SDBuildRecord q;
          q.face = r.face;
          std::memcpy(q.box, sp2, sizeof q.box);
          pushRecord(out, q);
          ++parts;
        }
        if (fp[a] <= fp[a + 3]) {
          SDBuildRecord q;
          q.face = r.face;
          std::memcpy(q.box, fp, sizeof q.box);
          pool[size_t(written++)] = q;
          ++parts;
        }
        if (progress && parts != 1) progress->setTotal(progress->getTotal() + parts - 1);
      }
      if (aborted(progress)) {
        // The worker was claimed but never started: give it back.
        releaseWorker();
        node[0] = 0;
        node[1] = kEmptyLeaf;
        return;
      }
    }
  } catch (...) {
    releaseWorker();
    throw;
  }
  const int firstCount = written;
  const int secondCount = int(out.size() - outBase);

  if (worker) {
    worker->tree = this;
    std::memcpy(worker->box, secondBox, sizeof secondBox);
    worker->root = children + 2;
    worker->splitDepth = sp.splitDepth;
    worker->buildLevel = level + 1;
    worker->progress = progress;
    {
      std::lock_guard<std::mutex> wg(workerLock_);
      worker->busy = 1;
      std::lock_guard<std::mutex> rg(runningLock_);
      ++running_;
      doneFlag_ = false;
    }
    if (!runner_->run(worker, 0)) worker->threadProc();  // refused: build it here
    buildNode(children, firstBox, pool, firstCount, sp.splitDepth, progress, second, level + 1);
    return;
  }

  if (aborted(progress)) {
    giveBackNodes(pairIndex, 2);
    node[0] = 0;
    node[1] = kEmptyLeaf;
    return;
  }
  buildNode(children, firstBox, pool, firstCount, sp.splitDepth, progress, second, level + 1);
  // The second side back to the start of the pool, taken from the end.
  for (int j = 0; j < secondCount; ++j) {
    pool[size_t(j)] = second.back();
    second.pop_back();
  }
  buildNode(children + 2, secondBox, pool, secondCount, sp.splitDepth, progress, second, level + 1);
}

void SDBuildData::threadProc() {
  std::exception_ptr failure;
  try {
    tree->buildNode(root, box, pool, int(pool.size()), splitDepth, progress, pool, buildLevel);
  } catch (...) {
    failure = std::current_exception();
  }
  pool.clear();
  tree->workerDone(this, failure);
}

void SDTree::workerDone(SDBuildData *worker, std::exception_ptr failure) {
  std::lock_guard<std::mutex> wg(workerLock_);
  worker->busy = 0;
  if (failure && !failure_) failure_ = failure;
  std::lock_guard<std::mutex> rg(runningLock_);
  if (--running_ == 0) {
    doneFlag_ = true;
    done_.notify_all();
  }
}

void SDTree::resetTree() {
  nodeBlocks_.clear();
  nodeBlockUsed_ = 0;
  nodesTaken_ = 0;
  nodes_.clear();
  refPool_.clear();
  refPool_.shrink_to_fit();
  faceRefs_.clear();
  faceRefs_.shrink_to_fit();
  geom_.clear();
  geom_.shrink_to_fit();
  leafGeom_.clear();
  leafGeom_.shrink_to_fit();
  leafBlock_.clear();
  leafBlock_.shrink_to_fit();
  stats_ = Stats();
  root_ = kNoNode;
  emptyBox(sceneBox_);
}

void SDTree::makeRefGeometry() {
  leafBlock_.assign(faceRefs_.size(), 0);
  size_t blocks = 0;
  const size_t nodes = nodes_.size() / 2;
  for (size_t k = 0; k < nodes; ++k)
    if ((nodes_[k * 2 + 1] & 3) == 3 && nodes_[k * 2] != 0) blocks += (nodes_[k * 2] + kBlockFaces - 1) / kBlockFaces;
  leafGeom_.assign(blocks * kGeomParts, Lanes{});
  size_t next = 0;
  for (size_t k = 0; k < nodes; ++k) {
    const uint32_t count = nodes_[k * 2], w1 = nodes_[k * 2 + 1];
    if ((w1 & 3) != 3 || count == 0) continue;
    const uint32_t first = w1 >> 2;
    leafBlock_[first] = uint32_t(next);
    for (uint32_t f = 0; f < count; ++f) {
      const FaceGeom &g = geom_[faceRefs_[first + f]];
      float *block = leafGeom_[(next + f / kBlockFaces) * kGeomParts].lane;
      const int lane = int(f % kBlockFaces);
      float nm = 0, e1m = 0, e2m = 0;
      for (int c = 0; c < 3; ++c) {
        block[(0 + c) * kBlockFaces + lane] = g.p0[c];
        block[(3 + c) * kBlockFaces + lane] = g.e1[c];
        block[(6 + c) * kBlockFaces + lane] = g.e2[c];
        block[(9 + c) * kBlockFaces + lane] = float(g.n[c]);
        nm += std::fabs(float(g.n[c]));
        e1m += std::fabs(g.e1[c]);
        e2m += std::fabs(g.e2[c]);
      }
      block[12 * kBlockFaces + lane] = nm * kFilterSlack;
      block[13 * kBlockFaces + lane] = e1m * kFilterSlack;
      block[14 * kBlockFaces + lane] = e2m * kFilterSlack;
    }
    next += (count + kBlockFaces - 1) / kBlockFaces;
  }
}

void SDTree::clear() {
  resetTree();
  faceBlocks_.clear();
  faceCount_ = 0;
  preparedFaces_ = 0;
}

void SDTree::reserveTraversalStacks(int renderThreads) {
  const size_t old = stacks_.size();
  if (renderThreads <= int(old)) return;
  stacks_.resize(size_t(renderThreads));
  // Before a build with faces the stacks have no size yet; the build makes
  // them all.
  if (stackCapacity_ == 0) return;
  for (size_t i = old; i < stacks_.size(); ++i) stacks_[i].reset(new StackEntry[stackCapacity_]);
}

void SDTree::build(ProgressCallback *progress, LmUtils::ThreadManager *runner, int renderThreads) {
  auto say = [&](const char *text) {
    if (progress) progress->printf(0, 30000, "%s", text);
  };
  resetTree();
  runner_ = runner;
  renderThreads = std::max(1, renderThreads);
  if (renderThreads != int(stacks_.size())) {
    stacks_.clear();
    stacks_.resize(size_t(renderThreads));
    stackCapacity_ = 0;
  }
  const int faces = faceCount_;
  stats_.faces = faces;
  if (faces == 0) return;

  try {
    if (progress) {
      progress->setCurrent(0);
      progress->setTotal(faces);
    }
    const bool threaded = multiThreaded && runner;
    std::vector<SDBuildRecord> ownPool;
    std::vector<SDBuildRecord> *pool = &ownPool;
    if (multiThreaded) {
      if (workers_.empty()) {
        const int n = int(processorCount());
        if (progress) progress->printf(0, 30000, "Creating and initializing %i thread(s).\n", n);
        for (int i = 0; i < n; ++i) {
          workers_.emplace_back(new SDBuildData);
          workers_.back()->tree = this;
        }
      }
      for (auto &w : workers_) w->progress = progress;
      if (progress) {
        const uint32_t bytes = uint32_t(uint64_t(faces) * sizeof(SDBuildRecord));
        progress->printf(0, 30000, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n", faces,
                         int(bytes), double(bytes) / 1048576.0);
      }
      std::lock_guard<std::mutex> wg(workerLock_);
      workers_[0]->busy = 1;
      pool = &workers_[0]->pool;
    }
    pool->clear();
    try {
      pool->reserve(size_t(faces));
    } catch (const std::bad_alloc &) {
      throwNoMemory();
    }

    say("Initializing face build data.\n");
    geom_.resize(size_t(faces));
    for (int i = 0; i < faces; ++i) {
      const int left = faces - i;
      if (left % 5000 == 0 && progress && progress->isAborted()) break;
      SDFace &f = *face(uint32_t(i));
      // Vertex-and-edges form, once per face (a later build finds it so).
      if (i >= preparedFaces_) {
        f.edge1 = f.edge1 - f.vertex0;
        f.edge2 = f.edge2 - f.vertex0;
        f.normal = LmUtils::cross(f.edge1, f.edge2);
        preparedFaces_ = i + 1;
      }
      const Vector c1 = f.vertex0 + f.edge1, c2 = f.vertex0 + f.edge2;
      const float v0[3] = {f.vertex0.x, f.vertex0.y, f.vertex0.z};
      const float v1[3] = {c1.x, c1.y, c1.z};
      const float v2[3] = {c2.x, c2.y, c2.z};
      SDBuildRecord r;
      r.face = uint32_t(i);
      emptyBox(r.box);
      growBox(r.box, v0);
      growBox(r.box, v1);
      growBox(r.box, v2);
      pool->push_back(r);
      growBox(sceneBox_, v0);
      growBox(sceneBox_, v1);
      growBox(sceneBox_, v2);
      FaceGeom &g = geom_[size_t(i)];
      for (int c = 0; c < 3; ++c) {
        g.p0[c] = f.vertex0[c];
        g.e1[c] = f.edge1[c];
        g.e2[c] = f.edge2[c];
      }
      g.id = f.id;
      const double e1x = g.e1[0], e1y = g.e1[1], e1z = g.e1[2];
      const double e2x = g.e2[0], e2y = g.e2[1], e2z = g.e2[2];
      g.n[0] = e1y * e2z - e1z * e2y;
      g.n[1] = e1z * e2x - e1x * e2z;
      g.n[2] = e1x * e2y - e1y * e2x;
    }
    if (progress) progress->reset();

    uint32_t rootIndex;
    if (!threaded) {
      uint32_t *rootNode = takeNodes(1, &rootIndex);
      buildNode(rootNode, sceneBox_, *pool, int(pool->size()), 0, progress, *pool, 0);
      pool->clear();
      if (multiThreaded) {
        std::lock_guard<std::mutex> wg(workerLock_);
        workers_[0]->busy = 0;
      }
    } else {
      say("Creating 'done' event.\n");
      say("Starting first thread.\n");
      SDBuildData &w0 = *workers_[0];
      w0.root = takeNodes(1, &rootIndex);
      std::memcpy(w0.box, sceneBox_, sizeof w0.box);
      w0.splitDepth = 1;
      w0.buildLevel = 1;
      {
        std::lock_guard<std::mutex> wg(workerLock_);
        w0.busy = 1;
        failure_ = nullptr;
        std::lock_guard<std::mutex> rg(runningLock_);
        ++running_;
        doneFlag_ = false;
      }
      if (!runner->run(&w0, 0)) w0.threadProc();
      say("Waiting for thread completion.\n");
      // The workers use the tree until the last one ends: a progress
      // callback that throws here is kept until then.
      std::exception_ptr driverFailure;
      for (;;) {
        {
          std::unique_lock<std::mutex> rg(runningLock_);
          if (done_.wait_for(rg, std::chrono::milliseconds(100), [&] { return doneFlag_; })) break;
        }
        if (progress && !driverFailure) {
          try {
            progress->keepAlive();
            int written;
            {
              std::lock_guard<std::mutex> lg(leafLock_);
              written = int(refPool_.size());
            }
            progress->setCurrent(written);
            if (progress->isAborted()) progress->setAborted(1);
          } catch (...) {
            driverFailure = std::current_exception();
          }
        }
      }
      if (driverFailure) std::rethrow_exception(driverFailure);
      say("Releasing thread resources.\n");
      std::exception_ptr failure;
      {
        std::lock_guard<std::mutex> wg(workerLock_);
        failure = failure_;
        failure_ = nullptr;
      }
      if (failure) std::rethrow_exception(failure);
    }

    // The flat arrays the traversal reads.
    {
      std::lock_guard<std::mutex> lg(leafLock_);
      faceRefs_ = refPool_;
      refPool_.clear();
    }
    if (progress) progress->phaseDone();
    // Blocks are filled in order; a block left early (a pair that did not
    // fit) keeps empty leaves at its end, so block b's nodes start at b * kBlock.
    const size_t slots = (nodeBlocks_.size() - 1) * kBlock + size_t(nodeBlockUsed_);
    nodes_.assign(slots * 2, 0);
    for (size_t b = 0; b < nodeBlocks_.size(); ++b) {
      const size_t used = b + 1 < nodeBlocks_.size() ? kBlock : size_t(nodeBlockUsed_);
      std::memcpy(&nodes_[b * kBlock * 2], nodeBlocks_[b].get(), used * 2 * sizeof(uint32_t));
    }
    stats_.nodes = nodesTaken_;
    stats_.faceRefs = int(faceRefs_.size());

    makeRefGeometry();
    stackCapacity_ = size_t(4) * size_t(stats_.maxBuildLevel) + 5;
    for (auto &s : stacks_) s.reset(new StackEntry[stackCapacity_]);
    root_ = rootIndex;
  } catch (...) {
    resetTree();
    stats_.faces = faces;
    // Every worker has ended: none stays claimed.
    {
      std::lock_guard<std::mutex> wg(workerLock_);
      for (auto &w : workers_) {
        w->busy = 0;
        w->pool.clear();
      }
    }
    throw;
  }
  printStatistics(progress);
}

uint64_t SDTree::memoryBytes() const {
  uint64_t bytes = uint64_t(refPool_.capacity()) * 4 + uint64_t(faceRefs_.size()) * 4;
  bytes += uint64_t(faceBlocks_.size()) * kBlock * sizeof(SDFace);
  bytes += uint64_t(nodeBlocks_.size()) * kBlock * 8 + uint64_t(nodes_.size()) * 4;
  bytes += uint64_t(geom_.size()) * sizeof(FaceGeom) + uint64_t(leafGeom_.size()) * sizeof(Lanes) + uint64_t(leafBlock_.size()) * 4;
  return bytes;
}

void SDTree::printStatistics(ProgressCallback *progress) const {
  if (!progress) return;
  const int level = 20000;
  const double leaves = double(uint32_t(stats_.leafCount));
  progress->printf(0, level, "SDTree statistics:\n");
  progress->beginIndent();
  progress->printf(0, level, "Total number of faces stored: %i\n", stats_.faces);
  progress->printf(0, level, "Max tree depth: %i\n", stats_.maxBuildLevel);
  // No leaf with faces (an abort before the first one): averages are 0.
  progress->printf(0, level, "Average tree depth: %g\n",
                   leaves > 0 ? double(uint64_t(stats_.splitDepthSum)) / leaves : 0.0);
  progress->printf(0, level, "Number of tree nodes: %i\n", stats_.nodes);
  progress->printf(0, level, "Number of tree faces: %i\n", stats_.faceRefs);
  progress->printf(0, level, "Number of tree leafs: %i\n", stats_.leafCount);
  progress->printf(0, level, "Average faces/leaf: %g\n", leaves > 0 ? double(uint32_t(stats_.faceRefs)) / leaves : 0.0);
  progress->printf(0, level, "Memory usage: %.2f MB\n", double(memoryBytes()) / 1048576.0);
  progress->endIndent();
}
