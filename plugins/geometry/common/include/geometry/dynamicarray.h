// DynamicArray: the growable array of plain elements that the geometry
// libraries keep their lists in. Growth allocates the new block before it
// copies, so a failed growth leaves the array as it was.
#pragma once
#include <climits>
#include <cstring>

#include "geometry/alloc.h"

namespace LmUtils {

template <class T>
class DynamicArray {
 public:
  explicit DynamicArray(int growthStep = 100) : step(growthStep > 0 ? growthStep : 1) {}
  ~DynamicArray() { release(); }
  DynamicArray(const DynamicArray &) = delete;
  DynamicArray &operator=(const DynamicArray &) = delete;

  // Appends a value: when the block is full the capacity becomes the next
  // multiple of the step strictly above the new count, or twice the old
  // capacity when that is more (a list of a mesh's faces fills in linear
  // time).
  void append(const T &value) {
    const int n = count + 1;
    if (capacity < n) {
      const long long rule = (long long)n + step - (n % step), doubled = 2LL * capacity;
      const long long wanted = doubled > rule ? doubled : rule;
      const int cap = wanted > INT_MAX ? INT_MAX : int(wanted);
      T *block = geomAllocArray<T>(cap);
      if (count > 0) std::memcpy(static_cast<void *>(block), static_cast<const void *>(items), sizeof(T) * size_t(count));
      geomFree(items);
      items = block;
      capacity = cap;
    }
    items[n - 1] = value;
    count = n;
  }
  // Empties the array and frees its block; the step stays.
  void release() {
    geomFree(items);
    items = nullptr;
    count = 0;
    capacity = 0;
  }
  T &operator[](int i) { return items[i]; }
  const T &operator[](int i) const { return items[i]; }

  int count = 0;
  int step;
  int capacity = 0;
  T *items = nullptr;
};

}  // namespace LmUtils
