// Aligned storage for standard containers: arrays that render threads write
// side by side (on cache lines of their own) and arrays read with aligned
// vector loads.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

namespace LmUtils {

// Storage aligned to `Align` bytes.
template <class T, size_t Align>
struct AlignedAllocator {
  typedef T value_type;
  template <class U>
  struct rebind {
    typedef AlignedAllocator<U, Align> other;
  };
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U, Align> &) {}
  T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(Align))); }
  // Default-initialises: growing an array of plain records does not zero it.
  template <class U>
  void construct(U *p) {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... A>
  void construct(U *p, A &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
  }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(Align)); }
  bool operator==(const AlignedAllocator &) const { return true; }
  bool operator!=(const AlignedAllocator &) const { return false; }
};

// `n` copies of `value` in `v` (whose allocator aligns to cache lines),
// with room for whole lines: nothing else shares its last line.
template <class V>
void assignWholeLines(V &v, size_t n, const typename V::value_type &value) {
  const size_t element = sizeof(typename V::value_type);
  const size_t bytes = (n * element + 63) / 64 * 64;
  v.reserve((bytes + element - 1) / element);
  v.assign(n, value);
}

}  // namespace LmUtils
