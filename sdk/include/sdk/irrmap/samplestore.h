// The storage of an irradiance map: its samples and the nodes of its spatial
// tree in block pools, and the protocol that lets neighbour searches (readers)
// run side by side while appends (writers) wait for them.
#pragma once
#include <cstdint>

#include "sdk/critsec.h"
#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/sequencepool.h"

namespace LmUtils {

// A node of the map's spatial tree, kept in the store's node pool. Each child
// is a node, or a sample when the flag bit of its side is set.
struct TreeNode {
  enum : int32_t { kAxisMask = 3, kRightIsSample = 64, kLeftIsSample = 128 };
  union Child {
    TreeNode *node;
    IrradianceSample *sample;
  };
  float boxMin[3];
  float boxMax[3];
  int32_t flags;  // split axis in bits 0-1, kLeftIsSample, kRightIsSample
  float split;
  Child left;
  Child right;
  float densityFactor;
};

class SampleStore {
 public:
  static constexpr int32_t kBlockCapacity = 20000;

  SampleStore();
  ~SampleStore();
  SampleStore(const SampleStore &) = delete;
  SampleStore &operator=(const SampleStore &) = delete;

  // Appends a copy of the sample under the writer protocol: with locking on,
  // it waits until no search is registered and no other thread appends, and
  // holds the sample lock until the copy is complete. A nested append by the
  // appending thread goes straight on. Throws SequencePoolError when no block
  // can be obtained; the store is then as it was before the call.
  void append(const IrradianceSample &sample);

  // Registration of a neighbour search for its whole run (nothing when
  // locking is off).
  void beginRead();
  void endRead();

  // Frees every sample and tree node; the tree is dropped, and the
  // generation moves on. Takes no lock: no other thread may use the store
  // meanwhile.
  void clear();

  // Counts the clears: a cursor taken in one generation points into freed
  // blocks once the generation has changed.
  uint32_t generation() const { return generation_; }

  int32_t sampleCount() const { return samples_.count(); }

  // The reader and writer protocol is on by default; switched off, the store
  // is for one thread at a time.
  void setLocking(int on) { lockingOn_ = on; }
  int lockingOn() const { return lockingOn_; }

  SequencePool<IrradianceSample> &samples() { return samples_; }
  const SequencePool<IrradianceSample> &samples() const { return samples_; }
  SequencePool<TreeNode> &nodes() { return nodes_; }
  TreeNode *root() const { return root_; }
  void setRoot(TreeNode *root) { root_ = root; }

  // Protocol state, for diagnostics: searches registered now, the depth of
  // the append in progress and the thread making it (0 when none).
  int32_t readerCount() const { return readerCount_; }
  int32_t writerDepth() const { return writerDepth_; }
  uint32_t writerThread() const { return writerThread_; }

 private:
  TreeNode *root_ = nullptr;
  SequencePool<IrradianceSample> samples_;
  SequencePool<TreeNode> nodes_;
  CriticalSection sampleLock_;
  int32_t readerCount_ = 0;
  int32_t writerDepth_ = 0;
  uint32_t writerThread_ = 0;
  int lockingOn_ = 1;
  uint32_t generation_ = 0;
};

// Registers a search (beginRead) for the life of the object.
class ReadRegistration {
 public:
  explicit ReadRegistration(SampleStore &store) : store_(store) { store_.beginRead(); }
  ~ReadRegistration() { store_.endRead(); }
  ReadRegistration(const ReadRegistration &) = delete;
  ReadRegistration &operator=(const ReadRegistration &) = delete;

 private:
  SampleStore &store_;
};

}  // namespace LmUtils
