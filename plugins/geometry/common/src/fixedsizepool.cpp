// FixedSizePool: blocks, their free lists and the list of blocks with room.
#include "geometry/fixedsizepool.h"

#include <cstring>
#include <stdexcept>

#include "geometry/alloc.h"

namespace LmUtils {

static_assert(FixedSizePool::kHeaderBytes % FixedSizePool::kWordBytes == 0, "slots start on a word boundary");

namespace {

using Block = FixedSizePool::Block;

char *slotAt(Block *b, int index, unsigned slotBytes) {
  return reinterpret_cast<char *>(b) + FixedSizePool::kHeaderBytes + size_t(index) * slotBytes;
}

// The word in front of an object: its block while handed out, the next free
// index while free.
Block *wordBlock(const char *slot) {
  // The word is copied rather than read through a cast pointer, because the same bytes hold a
  // pointer at one time and an index at another.
  Block *b;
  std::memcpy(&b, slot, sizeof b);
  return b;
}
void setWordBlock(char *slot, Block *b) { std::memcpy(slot, &b, sizeof b); }
int32_t wordIndex(const char *slot) {
  intptr_t i;
  std::memcpy(&i, slot, sizeof i);
  return int32_t(i);
}
void setWordIndex(char *slot, int32_t index) {
  intptr_t i = index;
  std::memcpy(slot, &i, sizeof i);
}

}  // namespace

// Enters the pool's lock when the pool is shared; leaves it on every way out.
class FixedSizePool::Guard {
 public:
  // An unshared pool leaves pool_ null, so neither end of the guard touches the lock.
  explicit Guard(FixedSizePool &pool) : pool_(pool.shared ? &pool : nullptr) {
    if (pool_) pool_->lock.enter();
  }
  ~Guard() {
    if (pool_) pool_->lock.leave();
  }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;

 private:
  FixedSizePool *pool_;
};

FixedSizePool::FixedSizePool(unsigned objectSize, bool useLock)
    : slotSize(0), blocks(nullptr), blocksWithRoom(nullptr), shared(useLock ? 1 : 0) {
  // The 0ull widens the sum to 64 bits, so a huge objectSize cannot wrap round and pass the size
  // check. With 8-byte words, an object of 20 bytes needs 28 and gets a slot of 32.
  const unsigned long long bytes = objectSize + 0ull + kWordBytes;
  const unsigned long long rounded = (bytes + kWordBytes - 1) / kWordBytes * kWordBytes;
  if (rounded > unsigned(kBlockBytes - kHeaderBytes))
    throw std::invalid_argument("FixedSizePool: an object of this size does not fit in a block");
  slotSize = uint32_t(rounded);
}

FixedSizePool::~FixedSizePool() {
  // Frees the blocks whole, whether or not objects are still in use: their pointers become invalid
  // and no destructors run for them.
  Guard guard(*this);
  for (Block *b = blocks; b;) {
    Block *next = b->nextAll;
    geomFree(b);
    b = next;
  }
  blocks = nullptr;
  blocksWithRoom = nullptr;
}

void *FixedSizePool::newElement() {
  Guard guard(*this);
  if (!blocksWithRoom) {
    // geomAlloc throws when the heap is out; nothing has changed yet.
    Block *b = static_cast<Block *>(geomAlloc(kBlockBytes));
    // An empty free list is -1. Slots not used yet are handed out by bumpIndex, so a new block
    // needs no list threaded through it.
    b->freeHead = -1;
    b->capacity = capacityFor(slotSize);
    b->used = 0;
    b->bumpIndex = 0;
    b->pool = this;
    b->prevAll = nullptr;
    b->nextAll = blocks;
    if (blocks) blocks->prevAll = b;
    blocks = b;
    b->prevRoom = b->nextRoom = nullptr;
    // This branch runs only when the list with room is empty, so the new block is its sole entry
    // and both its links are null.
    blocksWithRoom = b;
  }
  Block *b = blocksWithRoom;
  char *slot;
  if (b->freeHead != -1) {
    slot = slotAt(b, b->freeHead, slotSize);
    // The next free index must be read before setWordBlock overwrites the same word.
    b->freeHead = wordIndex(slot);
  } else {
    // With no freed slot left, used equals bumpIndex, and a block in this list has used below
    // capacity, so the index is in range.
    slot = slotAt(b, b->bumpIndex++, slotSize);
  }
  ++b->used;
  setWordBlock(slot, b);
  // A full block leaves the list so that the head has room. It is itself the head, so only its
  // successor needs relinking.
  if (b->used == b->capacity) {
    blocksWithRoom = b->nextRoom;
    if (blocksWithRoom) blocksWithRoom->prevRoom = nullptr;
    b->nextRoom = nullptr;
  }
  return slot + kWordBytes;
}

void FixedSizePool::freeElement(void *object) {
  if (!object) return;
  char *slot = static_cast<char *>(object) - kWordBytes;
  Block *b = wordBlock(slot);
  // The owner is found through the block, so the object alone is enough to free it.
  FixedSizePool &pool = *b->pool;
  Guard guard(pool);
  if (b->used == b->capacity) {
    // Full, so not in the list with room: it goes to the head.
    b->prevRoom = nullptr;
    b->nextRoom = pool.blocksWithRoom;
    if (pool.blocksWithRoom) pool.blocksWithRoom->prevRoom = b;
    pool.blocksWithRoom = b;
  }
  const int32_t index = int32_t((slot - slotAt(b, 0, pool.slotSize)) / pool.slotSize);
  setWordIndex(slot, b->freeHead);
  b->freeHead = index;
  // An empty block leaves both lists and goes back to the heap at once. It is in the list with
  // room even at a capacity of one, since the branch above has just put it there.
  if (--b->used == 0) {
    if (b->prevAll)
      b->prevAll->nextAll = b->nextAll;
    else
      pool.blocks = b->nextAll;
    if (b->nextAll) b->nextAll->prevAll = b->prevAll;
    if (b->prevRoom)
      b->prevRoom->nextRoom = b->nextRoom;
    else
      pool.blocksWithRoom = b->nextRoom;
    if (b->nextRoom) b->nextRoom->prevRoom = b->prevRoom;
    geomFree(b);
  }
}

int FixedSizePool::blockCount() {
  Guard guard(*this);
  int n = 0;
  for (Block *b = blocks; b; b = b->nextAll) ++n;
  return n;
}

int FixedSizePool::blocksWithRoomCount() {
  Guard guard(*this);
  int n = 0;
  for (Block *b = blocksWithRoom; b; b = b->nextRoom) ++n;
  return n;
}

long FixedSizePool::elementsInUse() {
  Guard guard(*this);
  long n = 0;
  for (Block *b = blocks; b; b = b->nextAll) n += b->used;
  return n;
}

// Valid only for an object still handed out; once freed, the word holds an index instead.
const FixedSizePool::Block *FixedSizePool::blockOf(const void *object) {
  return wordBlock(static_cast<const char *>(object) - kWordBytes);
}

}  // namespace LmUtils
