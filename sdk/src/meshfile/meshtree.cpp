// The voxel tree build.
#include "sdk/meshtree.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "lumo/progress.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

bool monitorAborted(ProgressCallback *monitor) { return monitor && monitor->isAborted2() != 0; }

// buildNode() passes kept - 1 for a clipped face, so delta runs from -1 (no part kept) to 1 (both
// kept); a delta of 0 leaves the monitor untouched.
void monitorAddTotal(ProgressCallback *monitor, int delta) {
  if (monitor && delta != 0) monitor->setTotal(monitor->getTotal() + delta);
}

// A failed exchange reloads seen, so the loop ends as soon as another thread has stored something
// at least as large. With value 5 and candidate 7, a concurrent store of 8 makes seen 8 and
// nothing is written. Relaxed order is enough because no other data is published through the
// value.
void raiseAtomic(std::atomic<int> &value, int candidate) {
  int seen = value.load(std::memory_order_relaxed);
  while (seen < candidate && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// SDBuildThread

void SDBuildThread::threadProc() {
  SDTree *tree = builder;
  if (!tree) return;
  try {
    // The worker's sequence serves as both face list and scratch stack, as the local one does in
    // build(), so the subtree never touches elements of another thread.
    tree->buildNode(node, box, &sequence, sequence.total(), level, monitor, &sequence, depth);
  } catch (...) {
    // An exception must not leave the thread procedure; it is stored here and thrown again on the
    // building thread by rethrowWorkerFailure().
    tree->recordFailure(std::current_exception());
  }
  // Must come before workerFinished(): once busy is 0, another node can claim this worker and
  // start pushing onto the same sequence.
  sequence.reset();
  // Nothing of this record or of the tree may be touched once the lock is
  // left: the owner may destroy both as soon as running is 0.
  tree->workerFinished(this);
}

// ---------------------------------------------------------------------------
// SDTree

SDTree::SDTree() = default;

SDTree::~SDTree() {
  // A tree is destroyed only after its build has ended; wait in case an owner
  // lets it go while workers still run.
  waitForWorkers();
}

// A failure in one thread stops the others at their next check, in the same way as an abort from
// the monitor.
bool SDTree::stopRequested(ProgressCallback *monitor) const {
  return failed_.load(std::memory_order_relaxed) != 0 || monitorAborted(monitor);
}

// Only the first failure is kept; later ones are often just as fatal but would replace the error
// that the caller gets to see.
void SDTree::recordFailure(std::exception_ptr error) {
  CriticalSectionLock guard(lock);
  if (!failure_) failure_ = error;
  failed_.store(1);
}

// The notification is sent with the lock still held, so a thread in waitForWorkers() cannot
// return, and let the tree be destroyed, before notify_all() is done.
void SDTree::workerFinished(SDBuildThread *worker) {
  CriticalSectionLock guard(lock);
  --running;
  worker->busy = 0;
  if (running == 0) workersIdle_.notify_all();
}

// The number of faces a leaf may hold grows with the level, and faster from half of maxDepth on,
// which ends deep branches early. With maxDepth 20 and leafGrowth 2, level 5 gives 1 + 10 = 11,
// level 10 gives 1 + 20 * 1 = 21 and level 12 gives 1 + 24 * 3 = 73.
int SDTree::leafLimit(int level) const {
  float k = leafGrowth;
  if (2 * level < maxDepth) return int(1.0f + float(level) * k);
  return int(1.0f + float(level) * k * float(level - maxDepth / 2 + 1));
}

// Bounds the parts of a triangle on either side of the plane: corners go to their own side,
// corners on the plane to both, and each edge that crosses adds its intersection point to both. It
// works from the whole triangle, so the caller has to intersect the results with the element's
// current box.
void SDTree::clipFaceBounds(uint32_t face, int axis, float position, MeshBox *below, MeshBox *above) const {
  *below = MeshBox();
  *above = MeshBox();
  const uint32_t *f = mesh.faces + size_t(face) * 3;
  double p[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) p[c][k] = mesh.vertices[size_t(f[c]) * 3 + k];
  double d[3];
  for (int c = 0; c < 3; ++c) {
    d[c] = p[c][axis] - double(position);
    Vector v(static_cast<float>(p[c][0]), static_cast<float>(p[c][1]), static_cast<float>(p[c][2]));
    if (d[c] >= 0) above->addPoint(v);
    if (d[c] <= 0) below->addPoint(v);
  }
  for (int e = 0; e < 3; ++e) {
    int a = e, b = (e + 1) % 3;
    // Skips edges that stay on one side or touch the plane with an end, which was already added to
    // both boxes. What remains has ends strictly on opposite sides, so the division below cannot
    // be by zero. For ends at 1 and 4 and a plane at 2, t = 1 / 3.
    if (d[a] * d[b] >= 0) continue;
    double t = -d[a] / (p[b][axis] - p[a][axis]);
    Vector x;
    for (int k = 0; k < 3; ++k) x[k] = float(p[a][k] + (p[b][k] - p[a][k]) * t);
    // Set exactly, so that rounding in the interpolation cannot push either box across the plane.
    x[axis] = position;
    above->addPoint(x);
    below->addPoint(x);
  }
}

// The leafPool lock also covers leafCount and levelSum, which all building threads update. Only
// face indices are stored; the clipped boxes are dropped.
void SDTree::makeLeaf(SDNode *node, MemPool<SDFaceElement> *faces, int count, int level) {
  CriticalSectionLock guard(leafPool.lock);
  uint32_t *list = leafPool.reserve(count);
  int n = 0;
  auto cursor = faces->begin();
  for (; n < count; ++n) {
    SDFaceElement *e = cursor.next();
    if (!e) {
      debugPrintf("[SDTree] Error!\n");
      break;
    }
    list[n] = e->face;
  }
  node->word0 = uint32_t(n);
  // The tag shares the word with the address, so the list's alignment must leave the tag bits
  // clear.
  node->link = reinterpret_cast<uintptr_t>(list) | SDNode::kLeafTag;
  ++leafCount;
  levelSum += level;
}

// The first count elements of faces are the input; anything behind them is not this node's. The
// list is overwritten during the build, and scratch is used as a stack that may be the same
// sequence. depth rises with each split, level only with a split at the middle.
void SDTree::buildNode(SDNode *node, const MeshBox &box, MemPool<SDFaceElement> *faces, int count, int level,
                       ProgressCallback *monitor, MemPool<SDFaceElement> *scratch, int depth) {
  raiseAtomic(deepestLevel, level);
  // The node stays the empty leaf its creator made of it, so stopping early still leaves a tree
  // that can be walked.
  if (count < 1 || stopRequested(monitor)) return;

  // The faces' box, and how many elements reach each side of the middle of it.
  MeshBox fbox;
  {
    auto cursor = faces->begin();
    for (int i = 0; i < count; ++i) {
      SDFaceElement *e = cursor.next();
      if (!e) {
        debugPrintf("[SDTree] Error!\n");
        break;
      }
      fbox.addBox(e->box);
    }
  }

  int limit = leafLimit(level);
  double minSize = std::max(double(minNodeSize), 1e-6);
  double diag2 = 0;
  for (int a = 0; a < 3; ++a) {
    double ext = double(box.pmax[a]) - double(box.pmin[a]);
    diag2 += ext * ext;
  }
  // The depth test is what bounds recursion through cuts at the edge of the faces' box, since
  // these keep the level and so do not raise the leaf limit. The size test compares squared
  // diagonals of the node's box, not of the faces' box.
  if (fbox.isEmpty() || count <= limit || depth > maxDepth || diag2 < minSize * minSize) {
    makeLeaf(node, faces, count, level);
    return;
  }

  double middle[3];
  int nLeft[3] = {0, 0, 0}, nRight[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) middle[a] = (double(fbox.pmin[a]) + double(fbox.pmax[a])) * 0.5;
  {
    auto cursor = faces->begin();
    for (int i = 0; i < count; ++i) {
      SDFaceElement *e = cursor.next();
      if (!e) break;
      for (int a = 0; a < 3; ++a) {
        // The middle is rounded to float because that is the precision the split position will
        // have. An element across the middle counts on both sides.
        if (double(e->box.pmin[a]) <= double(float(middle[a]))) ++nLeft[a];
        if (double(e->box.pmax[a]) >= double(float(middle[a]))) ++nRight[a];
      }
    }
  }

  // Surface-area choice of the split.
  double best = 1e36;
  int axis = -1;
  float position = 0;
  int childLevel = level;
  for (int a = 0; a < 3; ++a) {
    double fmin = fbox.pmin[a], fmax = fbox.pmax[a];
    if (fmax - fmin < 1e-6) continue;
    double nmin = box.pmin[a], nmax = box.pmax[a];
    double u = double(box.pmax[(a + 1) % 3]) - double(box.pmin[(a + 1) % 3]);
    double v = double(box.pmax[(a + 2) % 3]) - double(box.pmin[(a + 2) % 3]);
    // Half the surface of a box with length len on this axis: u = 2, v = 3 and len = 4 give 4 * 5
    // + 6 = 26. The common factor of 2 does not affect the comparison.
    auto area = [u, v](double len) { return len * (u + v) + u * v; };
    // Empty space below the faces can be cut off; only the remaining box is charged, with all
    // faces. Such a cut keeps the level.
    if (fmin > nmin) {
      double cost = count * area(nmax - fmin);
      if (cost < best) {
        best = cost;
        axis = a;
        position = float(fmin);
        childLevel = level;
      }
    }
    if (fmax < nmax) {
      double cost = count * area(fmax - nmin);
      if (cost < best) {
        best = cost;
        axis = a;
        position = float(fmax);
        childLevel = level;
      }
    }
    float c = float(middle[a]);
    // Example: box 0..10 with u = v = 1, ten faces spanning 4..10, six reaching each side of 7.
    // Cutting at 4 costs 10 * 13 = 130, the middle 6 * 15 + 6 * 7 = 132, so the cut at 4 wins. On
    // a tie the middle is taken.
    double cost = nLeft[a] * area(c - nmin) + nRight[a] * area(nmax - c);
    if (cost <= best) {
      best = cost;
      axis = a;
      position = c;
      childLevel = level + 1;
    }
  }
  if (axis < 0) {
    makeLeaf(node, faces, count, level);
    return;
  }

  // Interior node with two empty children.
  SDNode *children;
  {
    CriticalSectionLock guard(nodePool.lock);
    children = nodePool.reserve(2);
  }
  // Both children must be valid before the recursion, which may return without filling them.
  children[0].makeEmptyLeaf();
  children[1].makeEmptyLeaf();
  node->setSplit(position);
  // The children are adjacent, so one address finds both, and the split axis (0 to 2) goes into
  // its low bits.
  node->link = reinterpret_cast<uintptr_t>(children) | uintptr_t(axis);
  MeshBox leftBox = box, rightBox = box;
  leftBox.pmax[axis] = position;
  rightBox.pmin[axis] = position;

  // Hand-off of the right child to a free worker.
  SDBuildThread *worker = nullptr;
  if (parallel && threadManager && count > kHandOffFaces) {
    CriticalSectionLock guard(lock);
    // running leaves out workers that are claimed but not yet started, so the scan can still find
    // none; worker then stays null and this thread builds both children.
    if (running < int(workers.size())) {
      for (auto &w : workers) {
        int wasBusy = w->busy;
        w->busy = 1;
        if (!wasBusy) {
          worker = w.get();
          break;
        }
      }
    }
  }
  MemPool<SDFaceElement> *rightSeq = worker ? &worker->sequence : scratch;

  // Gives a claimed worker back unused (its sequence emptied).
  auto releaseWorker = [this](SDBuildThread *w) {
    w->sequence.reset();
    CriticalSectionLock guard(lock);
    w->busy = 0;
  };

  // Partition: left elements are rewritten in place from the start of the
  // face sequence, right elements pushed onto the right sequence.
  int leftCount = 0, rightCount = 0;
  try {
    auto reader = faces->begin();
    auto writer = faces->begin();
    for (int i = 0; i < count; ++i) {
      SDFaceElement *src = reader.next();
      if (!src) {
        debugPrintf("[SDTree] Error!\n");
        break;
      }
      // Copied because the left writer may reuse this very slot. It writes at most one element per
      // element read, so it never overtakes the reader.
      SDFaceElement e = *src;
      // For a split at 5, boxes 2..5 and 5..5 go left, 5..8 goes right and 4..6 is clipped.
      // Testing the left side first keeps a face lying in the plane from being stored twice.
      if (e.box.pmax[axis] <= position) {
        *writer.next() = e;
        ++leftCount;
      } else if (e.box.pmin[axis] >= position) {
        rightSeq->push(e);
        ++rightCount;
      } else {
        MeshBox below, above;
        clipFaceBounds(e.face, axis, position, &below, &above);
        int kept = 0;
        for (MeshBox *part : {&above, &below}) {
          // The element may already be a piece cut by splits further up; without this intersection
          // the part would grow back to the extent of the whole triangle.
          part->pmin = componentMax(part->pmin, e.box.pmin);
          part->pmax = componentMin(part->pmax, e.box.pmax);
        }
        if (above.pmin[axis] <= above.pmax[axis]) {
          SDFaceElement r{e.face, above};
          rightSeq->push(r);
          ++rightCount;
          ++kept;
        }
        if (below.pmin[axis] <= below.pmax[axis]) {
          SDFaceElement l{e.face, below};
          *writer.next() = l;
          ++leftCount;
          ++kept;
        }
        monitorAddTotal(monitor, kept - 1);
      }
      if (stopRequested(monitor)) {
        if (worker) releaseWorker(worker);
        return;
      }
    }
  } catch (...) {
    if (worker) releaseWorker(worker);
    throw;
  }

  SDNode *left = &children[0], *right = &children[1];
  if (worker) {
    worker->builder = this;
    worker->monitor = monitor;
    worker->box = rightBox;
    worker->node = right;
    worker->level = childLevel;
    worker->depth = depth + 1;
    {
      CriticalSectionLock guard(lock);
      // Counted before the start, since the worker may finish, and decrement running, before run()
      // even returns.
      ++running;
    }
    // Once accepted, the worker belongs to its thread and frees itself in workerFinished().
    // Nothing waits here; build() does so at the end.
    if (threadManager->run(worker, 0)) {
      buildNode(left, leftBox, faces, leftCount, childLevel, monitor, scratch, depth + 1);
      return;
    }
    // The runner refused the worker: build both children here.
    {
      CriticalSectionLock guard(lock);
      // No notification is needed: this thread is either the one in build(), which is not waiting
      // yet, or a worker that is itself still counted.
      --running;
    }
    try {
      buildNode(left, leftBox, faces, leftCount, childLevel, monitor, scratch, depth + 1);
      if (!stopRequested(monitor))
        buildNode(right, rightBox, &worker->sequence, worker->sequence.total(), childLevel, monitor,
                  &worker->sequence, depth + 1);
    } catch (...) {
      releaseWorker(worker);
      throw;
    }
    releaseWorker(worker);
    return;
  }

  buildNode(left, leftBox, faces, leftCount, childLevel, monitor, scratch, depth + 1);
  if (stopRequested(monitor)) return;
  // The left subtree pushed and popped only above this node's elements, so the
  // last rightCount elements of scratch are this node's right elements.
  {
    // The left child's elements at the front are finished with and can be overwritten. Popping
    // also brings scratch back to its height before this node's partition; it reverses the
    // elements, but their order carries no meaning.
    auto writer = faces->begin();
    for (int i = 0; i < rightCount; ++i) {
      SDFaceElement e;
      if (!scratch->pop(&e)) {
        debugPrintf("[SDTree] Error!\n");
        rightCount = i;
        break;
      }
      SDFaceElement *slot = writer.next();
      if (!slot) {
        debugPrintf("[SDTree] Error!\n");
        rightCount = i;
        break;
      }
      *slot = e;
    }
  }
  buildNode(right, rightBox, faces, rightCount, childLevel, monitor, scratch, depth + 1);
}

// Workers are created once and reused by later builds, so a different count has no effect while
// any exist.
void SDTree::createWorkers(int count, int sequenceBlock) {
  if (!workers.empty()) return;
  for (int i = 0; i < count; ++i) {
    auto w = std::make_unique<SDBuildThread>(sequenceBlock);
    w->builder = this;
    workers.push_back(std::move(w));
  }
}

// The condition is tested before sleeping, so this returns at once when no worker runs. The lock
// is released during the wait, which lets workers report their end.
void SDTree::waitForWorkers() {
  LockRef ref{&lock};
  std::unique_lock<LockRef> guard(ref);
  workersIdle_.wait(guard, [this] { return running == 0; });
}

// Takes the failure and clears both fields under the lock, then throws after leaving it. Without a
// failure it does nothing.
void SDTree::rethrowWorkerFailure() {
  std::exception_ptr error;
  {
    CriticalSectionLock guard(lock);
    error = failure_;
    failure_ = nullptr;
    failed_.store(0);
  }
  if (error) std::rethrow_exception(error);
}

// Takes no lock, so no worker may be running; build() waits for them first. The pools hold the
// nodes and lists, so root and any link into them are invalid afterwards.
void SDTree::freeTree() {
  facePool.freeAll();
  nodePool.freeAll();
  leafPool.freeAll();
  root = nullptr;
  treeBox = MeshBox();
  deepestLevel.store(0);
  leafCount = 0;
  levelSum = 0;
}

uint64_t SDTree::getMemUsage() const {
  return facePool.getMemUsage() + nodePool.getMemUsage() + leafPool.getMemUsage();
}

// The source's vertex and face arrays must stay valid during the build, because clipping reads
// them again. Without a runner everything is built on the calling thread.
void SDTree::build(const SDMesh &source, ThreadManager *runner, ProgressCallback *monitor) {
  waitForWorkers();
  freeTree();
  {
    CriticalSectionLock guard(lock);
    failure_ = nullptr;
    failed_.store(0);
  }
  mesh = source;
  threadManager = runner;
  // Reserved even when no face qualifies, so an empty mesh yields a tree of one empty leaf.
  root = nodePool.reserveLocked(1);
  root->makeEmptyLeaf();

  // The faces that can be built over: indices inside the vertex array, finite corners.
  MemPool<SDFaceElement> sequence(SDBuildThread::kSequenceBlock);
  if (mesh.faces && mesh.vertices) {
    for (uint32_t i = 0; i < mesh.numFaces; ++i) {
      const uint32_t *f = mesh.faces + size_t(i) * 3;
      if (f[0] >= mesh.numVertices || f[1] >= mesh.numVertices || f[2] >= mesh.numVertices) continue;
      SDFaceElement e;
      e.face = i;
      bool finite = true;
      for (int c = 0; c < 3 && finite; ++c) {
        const float *p = mesh.vertices + size_t(f[c]) * 3;
        Vector v(p[0], p[1], p[2]);
        finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        e.box.addPoint(v);
      }
      if (!finite) continue;
      facePool.push(i);
      sequence.push(e);
      treeBox.addBox(e.box);
    }
  }
  int count = sequence.total();
  if (count < 1) return;

  if (runner && parallel) createWorkers(std::max(getNumProcessors(), 1));
  for (auto &w : workers) {
    w->builder = this;
    w->monitor = monitor;
  }

  std::exception_ptr error;
  try {
    buildNode(root, treeBox, &sequence, count, 0, monitor, &sequence, 0);
  } catch (...) {
    error = std::current_exception();
    failed_.store(1);  // tells running workers to stop early
  }
  // Workers use the pools and the tree: they must all be done before this
  // frame unwinds, whatever happened here.
  waitForWorkers();
  if (error) {
    rethrowWorkerFailure();  // clears a worker's failure as well
    std::rethrow_exception(error);
  }
  // An abort by the monitor throws nothing: build() returns normally with the nodes not yet
  // reached left as empty leaves.
  rethrowWorkerFailure();
}

}  // namespace LmUtils
