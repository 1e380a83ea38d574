// FixedSizePool: memory for many small objects of one size that are made and
// released in bursts from several render threads (the flat triangles of
// expanded primitives).
//
// The pool carves 65,536-byte blocks from geomAlloc into equal slots. A slot
// is one word followed by the object: while the slot is handed out the word
// points to its block, so freeElement finds block and pool from the object
// alone; while it is free the word holds the index of the block's next free
// slot (-1 ends the list). Each block keeps its own free list and a bump
// index into its never-used tail; freed slots are reused first, the most
// recently freed one first. Blocks that still have a free slot are kept in a
// list of their own, so an allocation never searches: it takes the head of
// that list. A block is given back to the heap as soon as its last slot is
// freed.
//
// With `shared` set every allocation and release runs under the pool's lock.
// Objects are constructed and destroyed by the caller, outside the lock;
// poolNew and poolDelete below do both for a type.
//
// Block states: with room (in both lists), full (only in the list of all
// blocks), freed (in neither). Freeing a pointer that did not come from a
// pool, or freeing twice, is outside the contract.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "sdk/critsec.h"

namespace LmUtils {

class FixedSizePool {
 public:
  // The header of a block; the slots follow it.
  struct Block {
    int32_t capacity;   // slots per block
    int32_t used;       // slots handed out
    int32_t freeHead;   // first freed slot, -1 when none
    int32_t bumpIndex;  // slots ever taken from the never-used tail
    Block *prevAll, *nextAll;    // the list of all blocks
    Block *prevRoom, *nextRoom;  // the list of blocks with room
    FixedSizePool *pool;         // the owner
  };

  static constexpr int kBlockBytes = 65536;
  static constexpr int kHeaderBytes = int(sizeof(Block));
  // The word in front of every object (it holds a block pointer).
  static constexpr int kWordBytes = int(sizeof(void *));
  // Objects start on a word boundary; types that need more cannot live here.
  static constexpr size_t kObjectAlign = alignof(void *);

  // A pool of objects of objectSize bytes, locked when useLock is set. The
  // slot size is objectSize plus the word, rounded up to a whole word.
  // Throws std::invalid_argument when not even one slot fits in a block.
  FixedSizePool(unsigned objectSize, bool useLock);
  // Frees every block, also those with objects still handed out (their
  // objects are not destroyed), then the lock.
  ~FixedSizePool();
  FixedSizePool(const FixedSizePool &) = delete;
  FixedSizePool &operator=(const FixedSizePool &) = delete;

  // Uninitialised memory for one object, aligned to kObjectAlign. Never null:
  // a failed block allocation throws from geomAlloc and leaves the pool as it
  // was.
  void *newElement();
  // Returns an object of newElement to its pool (found through the word in
  // front of it). The object must have been destroyed. Null does nothing.
  static void freeElement(void *object);

  // Slots per block for slots of slotBytes.
  static int capacityFor(unsigned slotBytes) {
    return (kBlockBytes - kHeaderBytes) / int(slotBytes > unsigned(kWordBytes) ? slotBytes : unsigned(kWordBytes));
  }
  unsigned slotBytes() const { return slotSize; }
  unsigned objectBytes() const { return slotSize - kWordBytes; }
  int elementsPerBlock() const { return capacityFor(slotSize); }
  bool isShared() const { return shared != 0; }

  // Diagnostics (under the lock): the number of blocks, of blocks with room,
  // and of objects handed out.
  int blockCount();
  int blocksWithRoomCount();
  long elementsInUse();
  // The block that holds an object of newElement.
  static const Block *blockOf(const void *object);
  // The head of the list of blocks with room (null when every block is full
  // or there is none). Read it only while no other thread uses the pool.
  const Block *firstBlockWithRoom() const { return blocksWithRoom; }

 private:
  class Guard;

  uint32_t slotSize;      // object size + the word, whole words
  Block *blocks;          // head of the list of all blocks
  Block *blocksWithRoom;  // head of the list of blocks that are not full
  int32_t shared;         // non-zero: every operation takes `lock`
  CriticalSection lock;
};

// Constructs a T in a slot of `pool`; a constructor that throws gives the
// slot back.
template <class T, class... Args>
T *poolNew(FixedSizePool &pool, Args &&...args) {
  static_assert(alignof(T) <= FixedSizePool::kObjectAlign, "the pool aligns objects to a word only");
  if (sizeof(T) > pool.objectBytes()) throw std::bad_alloc();
  void *p = pool.newElement();
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    FixedSizePool::freeElement(p);
    throw;
  }
}

// Destroys an object of poolNew and returns its slot. Null does nothing.
template <class T>
void poolDelete(T *object) {
  if (!object) return;
  object->~T();
  FixedSizePool::freeElement(object);
}

}  // namespace LmUtils
