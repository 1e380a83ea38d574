/*
 * Hands out fixed-size slots from a chain of blocks that all hold the same number of slots.
 * Allocation runs under the lock and fills the block at current_, moving forward along the chain
 * and adding a block only when all from there on are full. Reading follows the same chain through
 * a cursor, a block and an index in it, and takes no lock. A reset empties the blocks but keeps
 * them for the next round, while freeAll gives them back.
 */
#include "sdk/irrmap/sequencepool.h"

namespace LmUtils {

namespace {

// Leaves the section on every way out of a scope, including the throws in allocateSlot.
struct PoolLock {
  explicit PoolLock(Win32::CriticalSectionImpl &cs) : cs_(cs) { cs_.enter(); }
  ~PoolLock() { cs_.leave(); }
  PoolLock(const PoolLock &) = delete;
  PoolLock &operator=(const PoolLock &) = delete;
  Win32::CriticalSectionImpl &cs_;
};

}  // namespace

const char *SequencePoolError::what() const noexcept { return "[_SequenceBlock] Could not allocate memory"; }

SequencePoolBase::SequencePoolBase(size_t elementSize, int32_t blockCapacity)
    : blockCapacity_(blockCapacity > 0 ? blockCapacity : 1), elementSize_(elementSize), lock_(0) {}

SequencePoolBase::~SequencePoolBase() { freeAll(); }

void *SequencePoolBase::allocateSlot() {
  PoolLock guard(lock_);
  _SequenceBlock *last = nullptr;
  _SequenceBlock *block = current_;
  while (block && block->used >= block->capacity) {
    last = block;
    block = block->next;
  }
  if (block) {
    current_ = block;
    ++count_;
    return block->data + elementSize_ * size_t(block->used++);
  }
  // Every block from current on is full: a new block goes at the end of the
  // chain. When it cannot be had, current stays on the last full block, so
  // the chain and the next allocation are as before.
  if (last) current_ = last;
  auto *fresh = new (std::nothrow) _SequenceBlock{nullptr, last, 0, blockCapacity_, nullptr};
  if (!fresh) throw SequencePoolError();
  try {
    fresh->data = static_cast<unsigned char *>(::operator new(elementSize_ * size_t(blockCapacity_)));
  } catch (const std::bad_alloc &) {
    delete fresh;
    throw SequencePoolError();
  }
  if (last) last->next = fresh;
  else first_ = fresh;
  current_ = fresh;
  ++count_;
  fresh->used = 1;
  return fresh->data;
}

void *SequencePoolBase::nextSlot(Cursor &cursor) const {
  _SequenceBlock *block = cursor.block;
  if (!block) return nullptr;
  if (cursor.index < block->used) return block->data + elementSize_ * size_t(cursor.index++);
  for (block = block->next; block; block = block->next) {
    cursor.block = block;
    cursor.index = 0;
    if (block->used > 0) {
      cursor.index = 1;
      return block->data;
    }
  }
  return nullptr;
}

// With 4 slots used in the first block and 2 in the second, index 5 becomes index 1 of the second
// block. A negative index, or one past the last used slot, gives a default cursor.
SequencePoolBase::Cursor SequencePoolBase::cursorAt(int32_t index) const {
  if (index < 0) return Cursor{};
  int32_t before = 0;
  for (_SequenceBlock *b = first_; b; b = b->next) {
    if (index - before < b->used) return Cursor{b, index - before};
    before += b->used;
  }
  return Cursor{};
}

void SequencePoolBase::reset() {
  for (_SequenceBlock *b = first_; b; b = b->next) b->used = 0;
  current_ = first_;
  cursor_ = Cursor{first_, 0};
  count_ = 0;
}

void SequencePoolBase::freeAll() {
  _SequenceBlock *b = first_;
  while (b) {
    _SequenceBlock *next = b->next;
    ::operator delete(b->data);
    delete b;
    b = next;
  }
  first_ = current_ = nullptr;
  cursor_ = Cursor{};
  count_ = 0;
}

}  // namespace LmUtils
