// The bounded max-heap of the nearest-k searches.
#pragma once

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

}  // namespace LmUtils
