// Pools of fixed-size elements in large blocks: elements are handed out one at
// a time in order, kept until the whole pool is emptied, and walked in the
// order they were handed out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "win32/sync.h"

namespace LmUtils {

// Raised when a pool cannot obtain a new block. The pool stays usable: its
// lock is released and its chain of blocks is intact.
class SequencePoolError : public std::bad_alloc {
 public:
  const char *what() const noexcept override;
};

// The pool of one element size; SequencePool<T> gives it its type.
class SequencePoolBase {
 public:
  // One block of a pool. Slots 0..used-1 are in use; the others are
  // uninitialised memory. (A member type: the mesh tree's pools have a block
  // template of the same name.)
  struct _SequenceBlock {
    _SequenceBlock *next;
    _SequenceBlock *prev;
    int32_t used;
    int32_t capacity;
    unsigned char *data;  // capacity elements, allocated with the block
  };

  // A position in a pool: the block being read and its next slot.
  struct Cursor {
    _SequenceBlock *block = nullptr;
    int32_t index = 0;
  };

  SequencePoolBase(size_t elementSize, int32_t blockCapacity);
  ~SequencePoolBase();
  SequencePoolBase(const SequencePoolBase &) = delete;
  SequencePoolBase &operator=(const SequencePoolBase &) = delete;

  // A fresh slot (contents undefined), under the pool lock. Throws
  // SequencePoolError when a new block is needed and cannot be obtained.
  void *allocateSlot();
  // The slot at the cursor, advancing it; nullptr at the end (and on every
  // further call). Takes no lock.
  void *nextSlot(Cursor &cursor) const;

  // A cursor at the start of the pool.
  Cursor start() const { return Cursor{first_, 0}; }
  // A cursor on the slot with this index in walk order (blocks from the
  // first, slots in order); at the end (nothing to hand out) when the index
  // is negative or not below the count.
  Cursor cursorAt(int32_t index) const;
  // The pool's own cursor, for the walks the owner makes itself.
  Cursor &ownCursor() { return cursor_; }

  // Makes every block empty without freeing it; later allocations reuse the
  // blocks from the first.
  void reset();
  // Frees every block and empties the pool.
  void freeAll();

  // Slots handed out since the pool was last emptied or reset.
  int32_t count() const { return count_; }
  int32_t blockCapacity() const { return blockCapacity_; }
  const _SequenceBlock *firstBlock() const { return first_; }
  const _SequenceBlock *currentBlock() const { return current_; }

 private:
  _SequenceBlock *first_ = nullptr;
  _SequenceBlock *current_ = nullptr;
  Cursor cursor_;
  int32_t count_ = 0;
  int32_t blockCapacity_;
  size_t elementSize_;
  Win32::CriticalSectionImpl lock_;  // plain lock, no spin count
};

template <class T>
class SequencePool : public SequencePoolBase {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "pool slots are raw memory, filled and dropped without constructors");

 public:
  explicit SequencePool(int32_t blockCapacity) : SequencePoolBase(sizeof(T), blockCapacity) {}

  T *allocate() { return static_cast<T *>(allocateSlot()); }
  T *next(Cursor &cursor) const { return static_cast<T *>(nextSlot(cursor)); }
  // Next on the pool's own cursor.
  T *next() { return next(ownCursor()); }
  // Slot `index` of a block.
  static T *slot(const _SequenceBlock *block, int32_t index) {
    return reinterpret_cast<T *>(block->data) + index;
  }
};

}  // namespace LmUtils
