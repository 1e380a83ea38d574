// The voxel tree build: a binary tree of axis-aligned splits over a triangle
// mesh, chosen by a surface-area cost, whose leaves list the triangles they
// overlap. Large subtrees are handed to the core's thread runner.
//
// Nodes are 16 bytes: word 0 is the split position (float) of an interior node
// or the face count (u32) of a leaf; link is the address of the node's child
// pair (left child first) with the split axis (0..2) in its two low bits, or
// the address of the leaf's face-index list with 3 in its two low bits. A node
// fresh from the pool is the empty leaf {0, 3}.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "lumo/threads.h"
#include "sdk/critsec.h"
#include "sdk/meshfile.h"

namespace LmUtils {

class ProgressCallback;

// Thrown when a pool cannot grow.
class MemPoolError : public std::runtime_error {
 public:
  MemPoolError() : std::runtime_error("[_SequenceBlock] Could not allocate memory") {}
};

// One block of a pool: a fixed array of elements, linked both ways.
template <class T>
struct _SequenceBlock {
  _SequenceBlock *next = nullptr;
  _SequenceBlock *prev = nullptr;
  int used = 0;
  int capacity = 0;
  T *elements = nullptr;
};

// A pool of elements in a chain of blocks that never move, so pointers to
// elements stay valid until the pool is reset or freed. Used as an allocator
// (reserve, under the pool's lock when threads share it) and as a stack
// (push, pop; one thread only).
template <class T>
class MemPool {
  static_assert(std::is_trivially_copyable<T>::value, "pool elements are copied as bytes");

 public:
  using Block = _SequenceBlock<T>;

  explicit MemPool(int blockCapacity = 1000) : blockCapacity_(blockCapacity > 0 ? blockCapacity : 1) {}
  ~MemPool() { freeBlocks(); }
  MemPool(const MemPool &) = delete;
  MemPool &operator=(const MemPool &) = delete;

  // n contiguous elements: from the first block at or after the current one
  // with room for them, else from a new block of max(block capacity, n)
  // elements. The caller holds the lock when threads share the pool.
  T *reserve(int n) {
    if (n <= 0) return nullptr;
    Block *last = nullptr;
    for (Block *b = current_; b; b = b->next) {
      if (b->capacity - b->used >= n) {
        current_ = b;
        return take(b, n);
      }
      last = b;
    }
    // None has room: a new block after the last one (current is null only
    // while the pool has no block at all).
    Block *b = newBlock(n > blockCapacity_ ? n : blockCapacity_);
    if (last) {
      last->next = b;
      b->prev = last;
    } else {
      first_ = b;
    }
    current_ = b;
    return take(b, n);
  }
  T *reserveLocked(int n) {
    CriticalSectionLock guard(lock);
    return reserve(n);
  }
  void push(const T &element) { *reserve(1) = element; }
  // Takes the last element; false when the pool is empty.
  bool pop(T *out) {
    if (!current_) return false;
    while (current_->used == 0) {
      if (!current_->prev) return false;
      current_ = current_->prev;
    }
    --current_->used;
    --total_;
    if (out) *out = current_->elements[current_->used];
    return true;
  }

  // Walks the elements in order, block after block; null at the end.
  class Cursor {
   public:
    explicit Cursor(Block *first) : block_(first) {}
    T *next() {
      while (block_ && index_ >= block_->used) {
        block_ = block_->next;
        index_ = 0;
      }
      return block_ ? &block_->elements[index_++] : nullptr;
    }

   private:
    Block *block_;
    int index_ = 0;
  };
  Cursor begin() const { return Cursor(first_); }

  // Keeps the blocks and uses none of them.
  void reset() {
    for (Block *b = first_; b; b = b->next) b->used = 0;
    current_ = first_;
    total_ = 0;
  }
  // Frees every block under the pool's lock.
  void freeAll() {
    CriticalSectionLock guard(lock);
    freeBlocks();
  }

  int total() const { return total_; }
  int blockCapacity() const { return blockCapacity_; }
  int numBlocks() const {
    int n = 0;
    for (Block *b = first_; b; b = b->next) ++n;
    return n;
  }
  // Every block's record and element array.
  uint64_t getMemUsage() const {
    uint64_t bytes = 0;
    for (Block *b = first_; b; b = b->next) bytes += sizeof(Block) + uint64_t(b->capacity) * sizeof(T);
    return bytes;
  }

  CriticalSection lock;

 private:
  T *take(Block *b, int n) {
    T *p = b->elements + b->used;
    b->used += n;
    total_ += n;
    return p;
  }
  static Block *newBlock(int capacity) {
    Block *b = new (std::nothrow) Block;
    if (!b) throw MemPoolError();
    b->elements = new (std::nothrow) T[size_t(capacity)];
    if (!b->elements) {
      delete b;
      throw MemPoolError();
    }
    b->capacity = capacity;
    return b;
  }
  void freeBlocks() {
    Block *b = first_;
    while (b) {
      Block *next = b->next;
      delete[] b->elements;
      delete b;
      b = next;
    }
    first_ = current_ = nullptr;
    total_ = 0;
  }

  Block *first_ = nullptr;
  Block *current_ = nullptr;
  int total_ = 0;
  int blockCapacity_;
};

// A tree node (see the top of this file).
struct SDNode {
  uint32_t word0 = 0;
  uint32_t reserved = 0;
  uintptr_t link = 3;

  static constexpr uintptr_t kLeafTag = 3;
  static constexpr uintptr_t kTagMask = 3;

  void makeEmptyLeaf() {
    word0 = 0;
    reserved = 0;
    link = kLeafTag;
  }
  bool isLeaf() const { return (link & kTagMask) == kLeafTag; }
  int getAxis() const { return int(link & kTagMask); }
  float getSplit() const {
    float f;
    std::memcpy(&f, &word0, 4);
    return f;
  }
  void setSplit(float f) { std::memcpy(&word0, &f, 4); }
  uint32_t getNumFaces() const { return word0; }
  SDNode *getChildren() const { return reinterpret_cast<SDNode *>(link & ~kTagMask); }
  const uint32_t *getFaces() const { return reinterpret_cast<const uint32_t *>(link & ~kTagMask); }
};
static_assert(sizeof(SDNode) == 16, "tree nodes are 16 bytes");

// The unit of a build sequence: a face and the box of the part of it that lies
// in the node being built.
struct SDFaceElement {
  uint32_t face = 0;
  MeshBox box;
};

// The triangles a tree is built over: three floats per vertex, three vertex
// indices per face. Not owned.
struct SDMesh {
  const float *vertices = nullptr;
  uint32_t numVertices = 0;
  const uint32_t *faces = nullptr;
  uint32_t numFaces = 0;
};

class SDTree;

// A build worker: builds one handed-off subtree on a thread of the runner.
class SDBuildThread : public ThreadProcedure {
 public:
  // Elements per block of the worker's own sequence.
  static constexpr int kSequenceBlock = 20000;

  explicit SDBuildThread(int sequenceBlock = kSequenceBlock) : sequence(sequenceBlock) {}
  void threadProc() override;

  SDTree *builder = nullptr;
  int busy = 0;  // 1 while claimed; guarded by the builder's lock
  ProgressCallback *monitor = nullptr;
  MemPool<SDFaceElement> sequence;
  MeshBox box;
  SDNode *node = nullptr;
  int level = 0;
  int depth = 0;
};

// The build state of one tree. The owner sets the parameters, and either calls
// build() or drives buildNode itself (root, face sequence, workers, wait).
class SDTree {
 public:
  // Faces above which a subtree is handed to a free worker.
  static constexpr int kHandOffFaces = 1500;
  // Elements per block of the tree's own pools.
  static constexpr int kPoolBlock = 1000;

  SDTree();
  ~SDTree();
  SDTree(const SDTree &) = delete;
  SDTree &operator=(const SDTree &) = delete;

  uint32_t ownerWords[2] = {0, 0};
  float leafGrowth = 2.0f;   // k: how fast the leaf limit grows with the level
  float minNodeSize = 0.0f;  // nodes whose diagonal is shorter become leaves (at least 1e-6)
  int maxDepth = 60;
  int parallel = 1;          // hand subtrees to workers
  SDNode *root = nullptr;
  MeshBox treeBox;
  MemPool<uint32_t> facePool{kPoolBlock};  // the faces the tree was built over
  MemPool<SDNode> nodePool{kPoolBlock};
  MemPool<uint32_t> leafPool{kPoolBlock};  // face-index lists of the leaves
  std::atomic<int> deepestLevel{0};
  int leafCount = 0;     // guarded by the leaf pool's lock
  int64_t levelSum = 0;  // guarded by the leaf pool's lock
  CriticalSection lock;  // guards the workers' busy flags, running and the failure
  int running = 0;       // workers currently building
  std::vector<std::unique_ptr<SDBuildThread>> workers;
  ThreadManager *threadManager = nullptr;
  SDMesh mesh;

  // Builds one node from `count` elements of `faces` (read from its start) and
  // recurses. scratch receives the right elements while the left child is built
  // (it may be the face sequence itself). Throws MemPoolError when a pool
  // cannot grow.
  void buildNode(SDNode *node, const MeshBox &box, MemPool<SDFaceElement> *faces, int count, int level,
                 ProgressCallback *monitor, MemPool<SDFaceElement> *scratch, int depth);
  // The parts of a triangle below and above the plane at `position` on `axis`.
  void clipFaceBounds(uint32_t face, int axis, float position, MeshBox *below, MeshBox *above) const;

  // The leaf limit at a level: how many faces a node may keep without a split.
  int leafLimit(int level) const;

  // Creates `count` workers (once; later calls keep the existing ones).
  void createWorkers(int count, int sequenceBlock = SDBuildThread::kSequenceBlock);
  // Blocks until no worker is building.
  void waitForWorkers();
  // Rethrows the first exception a worker raised during the last build (and
  // forgets it).
  void rethrowWorkerFailure();

  // The whole build: frees the previous tree, takes every face whose indices
  // name existing vertices and whose corners are finite, builds the tree on
  // this thread and, with a thread runner and the parallel flag, on one worker
  // per processor, waits for them and rethrows the first failure of any thread.
  // An abort reported by the monitor leaves the tree as far as it was built.
  void build(const SDMesh &mesh, ThreadManager *threadManager, ProgressCallback *monitor);

  // Frees every block of the three pools; the tree is empty afterwards.
  void freeTree();
  // Bytes held by the three pools.
  uint64_t getMemUsage() const;

 private:
  friend class SDBuildThread;
  bool stopRequested(ProgressCallback *monitor) const;
  void recordFailure(std::exception_ptr error);
  void workerFinished(SDBuildThread *worker);
  void makeLeaf(SDNode *node, MemPool<SDFaceElement> *faces, int count, int level);

  // Adapts the builder's lock to the standard waiting primitives.
  struct LockRef {
    CriticalSection *cs;
    void lock() { cs->enter(); }
    void unlock() { cs->leave(); }
  };
  std::condition_variable_any workersIdle_;  // notified when running drops to 0
  std::atomic<int> failed_{0};
  std::exception_ptr failure_;  // guarded by lock
};

// What a voxel's acceleration pointer points to. Geometry plug-ins that keep a
// further tree (motion blur) derive from it and report that tree's memory.
class VoxelAccel {
 public:
  VoxelAccel() = default;
  virtual ~VoxelAccel() = default;
  VoxelAccel(const VoxelAccel &) = delete;
  VoxelAccel &operator=(const VoxelAccel &) = delete;

  // Bytes held by the pools of the tree in use.
  virtual uint64_t getMemUsage() const { return sdTree.getMemUsage(); }
  // Frees both trees and the structure.
  void destroy() { delete this; }

  int motionBlurActive = 0;  // non-zero when the motion-blur tree is the one in use
  uint32_t words[2] = {0, 0};
  SDTree sdTree;
};

}  // namespace LmUtils
