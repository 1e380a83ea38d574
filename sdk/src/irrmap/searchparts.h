// The parts the neighbour searches share: the bounded max-heap of their
// results and their explicit stack.
#pragma once
#include <cstring>
#include <vector>

#include "sdk/irrmap/sampletree.h"

namespace LmUtils {

// Inserts into a max-heap of `capacity` entries holding `n`: appended and
// sifted up while there is room, else in place of the top and sifted down
// (the larger child, the left one on a tie). Returns the new entry count.
inline int heapInsertResult(NeighbourResult *heap, int n, int capacity, IrradianceSample *sample, float d) {
  int i;
  if (n < capacity) {
    i = n++;
    while (i > 0) {
      const int parent = (i - 1) / 2;
      if (!(heap[parent].distance < d)) break;
      heap[i] = heap[parent];
      i = parent;
    }
  } else {
    i = 0;
    for (;;) {
      const int left = 2 * i + 1;
      if (left >= n) break;
      int child = left;
      if (left + 1 < n && heap[left + 1].distance > heap[left].distance) child = left + 1;
      if (!(heap[child].distance > d)) break;
      heap[i] = heap[child];
      i = child;
    }
  }
  heap[i] = NeighbourResult{sample, d};
  return n;
}

// The explicit stack of a search: a fixed array on the caller's stack that
// moves to the heap only for trees deeper than it (samples that share a
// position make long chains).
template <class Entry>
class SearchStack {
 public:
  SearchStack() = default;
  SearchStack(const SearchStack &) = delete;
  SearchStack &operator=(const SearchStack &) = delete;
  bool empty() const { return size_ == 0; }
  __attribute__((always_inline)) void push(const Entry &e) {
    if (size_ == capacity_) grow();
    data_[size_++] = e;
  }
  Entry pop() { return data_[--size_]; }

 private:
  __attribute__((noinline)) void grow() {
    std::vector<Entry> bigger(capacity_ * 2);
    std::memcpy(static_cast<void *>(bigger.data()), data_, size_ * sizeof(Entry));
    heap_.swap(bigger);
    data_ = heap_.data();
    capacity_ *= 2;
  }
  static constexpr size_t kInline = 128;
  Entry inline_[kInline];
  std::vector<Entry> heap_;
  Entry *data_ = inline_;
  size_t capacity_ = kInline;
  size_t size_ = 0;
};

}  // namespace LmUtils
