/*
 * Owns the pools of samples and tree nodes and, while lockingOn_ is set, keeps appends apart from
 * registered readers. Readers hold sampleLock_ only to change readerCount_, but an append holds it
 * through the copy, so no other thread can register midway.
 */
#include "sdk/irrmap/samplestore.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "win32/sync.h"

namespace LmUtils {

namespace {

uint32_t currentThreadId() {
  static thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
  return id;
}

}  // namespace

SampleStore::SampleStore() : samples_(kBlockCapacity), nodes_(kBlockCapacity) {}

SampleStore::~SampleStore() = default;

void SampleStore::append(const IrradianceSample &sample) {
  if (!lockingOn_) {
    *samples_.allocate() = sample;
    return;
  }
  sampleLock_.enterWithoutBlocking();
  const uint32_t self = currentThreadId();
  if (writerThread_ != self) {
    while (readerCount_ != 0 || writerThread_ != 0) {
      // Released while waiting, because endRead() needs this lock to lower the count that the loop
      // waits on.
      sampleLock_.leave();
      Win32::yieldThread();
      sampleLock_.enterWithoutBlocking();
    }
    writerThread_ = self;
  }
  ++writerDepth_;
  // Leaves the writer state as it found it, also when no block can be had.
  struct WriterExit {
    SampleStore &store;
    ~WriterExit() {
      if (--store.writerDepth_ == 0) store.writerThread_ = 0;
      store.sampleLock_.leave();
    }
  } exit{*this};
  *samples_.allocate() = sample;
}

void SampleStore::beginRead() {
  if (!lockingOn_) return;
  sampleLock_.enterWithoutBlocking();
  ++readerCount_;
  sampleLock_.leave();
}

void SampleStore::endRead() {
  if (!lockingOn_) return;
  sampleLock_.enterWithoutBlocking();
  --readerCount_;
  sampleLock_.leave();
}

void SampleStore::clear() {
  samples_.freeAll();
  nodes_.freeAll();
  root_ = nullptr;
  // Tells holders of old pointers, such as read streams and the tree index, that their blocks are
  // gone.
  ++generation_;
}

}  // namespace LmUtils
