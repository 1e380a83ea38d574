// Counted buffers: arrays handed between objects by value, freed when the
// last holder lets go. Counts are atomic, so holders of one buffer may be
// released from different threads.
#pragma once
#include <atomic>
#include <cstddef>

namespace LmUtils {

template <typename T>
class RefCounter {
 public:
  RefCounter() = default;
  virtual ~RefCounter() = default;
  virtual T *allocate(int count) { return new T[count > 0 ? size_t(count) : 1](); }
  virtual void free(T *data) { delete[] data; }
  virtual void destroy() { delete this; }

  void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  // Lowers the count; true when it reached zero.
  bool dropRef() { return refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1; }
  int count() const { return refCount.load(std::memory_order_relaxed); }

  std::atomic<int> refCount{1};
};

// The holder record: data, counter (null for borrowed data) and element count.
template <typename T>
struct RefBufferT {
  T *data = nullptr;
  RefCounter<T> *counter = nullptr;
  int count = 0;

  RefBufferT() = default;
  // A view of borrowed data: releasing it frees nothing.
  RefBufferT(T *borrowed, int n) : data(borrowed), counter(nullptr), count(n) {}

  // Allocates `n` elements with a new counter. A buffer held before is
  // released first, so nothing leaks.
  void allocate(int n) {
    release();
    counter = new RefCounter<T>();
    data = counter->allocate(n);
    count = n;
  }
  // Shares the buffer of another holder (one more reference).
  void share(const RefBufferT &other) {
    if (this == &other) return;
    release();
    data = other.data;
    counter = other.counter;
    count = other.count;
    if (counter) counter->addRef();
  }
  void release() {
    if (counter && counter->dropRef()) {
      counter->free(data);
      counter->destroy();
    }
    data = nullptr;
    counter = nullptr;
    count = 0;
  }
  bool empty() const { return data == nullptr; }
};

using RefBuffer = RefBufferT<unsigned char>;
using RefBufferFloat = RefBufferT<float>;

}  // namespace LmUtils
