// Region-order generators: the grid, the pass bookkeeping and the core's
// own top-to-bottom order.
#include "lumo/regionsgen.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace LmUtils {

// Cuts an image rectangle into a grid of cells and hands each out once per pass. The order of
// calls is init for the zeroed array, build to fill in the cells, reset to start a pass, then
// getNext until it answers null. The taken marks and the cursor carry the pass from call to call.
// The point source is not owned: the destructor merely drops the pointer.
RegsGen::~RegsGen() {
  delete[] regions;
  regions = nullptr;
  pointSource = nullptr;
}

int RegsGen::init(int ax0, int ay0, int width, int height, int xc, int yc, int xymeans) {
  x0 = ax0;
  y0 = ay0;
  W = width;
  H = height;
  if (regions) {
    freeRegions();
    cursor = 0;
  }
  // A grid over nothing, or with regions of no size, cannot be made.
  if ((xymeans != 0 && xymeans != 1) || xc < 1 || yc < 1 || width < 1 || height < 1) {
    count = 0;
    nx = ny = 0;
    return -1;
  }
  // With xymeans 0, xc and yc are cell sizes and the counts round up: a width of 650 in cells of
  // 64 gives 10 full columns and an 11th of 10 pixels. With 1 they are cell counts.
  if (xymeans == 0) {
    w = xc;
    h = yc;
    nx = W / xc + (W % xc ? 1 : 0);
    ny = H / yc + (H % yc ? 1 : 0);
  } else {
    // More regions than pixels would give empty regions: at most one per pixel.
    nx = xc < W ? xc : W;
    ny = yc < H ? yc : H;
    // The division rounds down and makeCell gives the remainder to the last column: 100 pixels in
    // 3 columns become 33, 33 and 34.
    w = W / nx;
    h = H / ny;
  }
  // A grid of more cells than a 32-bit count holds cannot be made either.
  if (int64_t(nx) * int64_t(ny) > int64_t(INT32_MAX)) {
    count = 0;
    nx = ny = 0;
    return -1;
  }
  count = nx * ny;
  regions = new RegsGenRegion[size_t(count)];
  std::memset(regions, 0, sizeof(RegsGenRegion) * size_t(count));
  return 0;
}

int RegsGen::freeRegions() {
  if (!regions) return -1;
  delete[] regions;
  regions = nullptr;
  count = 0;
  return 0;
}

int RegsGen::reset(int reverse) {
  for (int i = 0; i < count; ++i) regions[i].taken = 0;
  reverseFlag = reverse;
  // For an empty grid in reverse the cursor becomes -1, which ends getNext's loop at once.
  cursor = reverse ? count - 1 : 0;
  return 0;
}

RegsGenRegion *RegsGen::getNearest(int *index) {
  float best = 1e10f;
  int choice = -1;
  for (int i = count - 1; i >= 0; --i) {
    if (regions[i].taken) continue;
    const float cx = float(regions[i].x0 + regions[i].x1) * 0.5f;
    const float cy = float(regions[i].y0 + regions[i].y1) * 0.5f;
    int32_t px = 0, py = 0;
    if (pointSource) pointSource->getPoint(px, py);
    const float dx = float(px) - cx, dy = float(py) - cy;
    const float d = dx * dx + dy * dy;
    // The scan runs downwards and the comparison is strict, so of equally near cells the one with
    // the highest index wins.
    if (d < best) {
      best = d;
      choice = i;
    }
  }
  if (index) *index = choice;
  if (choice < 0) return nullptr;
  regions[choice].taken = 1;
  return &regions[choice];
}

RegsGenRegion *RegsGen::getNext(int *index) {
  if (pointSource && pointSource->useNearest()) return getNearest(index);
  const int step = reverseFlag ? -1 : 1;
  while (cursor >= 0 && cursor < count) {
    // The cursor stays on the cell it hands out, and the next call steps past it by its mark. The
    // test also skips cells that getNearest took out of order.
    if (!regions[cursor].taken) {
      regions[cursor].taken = 1;
      if (index) *index = cursor;
      return &regions[cursor];
    }
    cursor += step;
  }
  if (index) *index = -1;
  return nullptr;
}

RegsGenRegion *RegsGen::findTagged(int tag, int *index, int after) {
  // Passing the last index found continues the search behind it, and -1 starts at the first cell.
  // Taken marks are ignored.
  for (int i = after + 1 < 0 ? 0 : after + 1; i < count; ++i) {
    if (regions[i].tag == tag) {
      if (index) *index = i;
      return &regions[i];
    }
  }
  if (index) *index = -1;
  return nullptr;
}

RegsGenRegion *RegsGen::getRegion(int i) { return (i >= 0 && i < count) ? &regions[i] : nullptr; }

void RegsGen::makeCell(int c, int r, RegsGenRegion &region) const {
  const int left = c * w, top = r * h;
  // The last column runs to the image edge, whether that makes it narrower or wider than w. The x1
  // and y1 derived from the size are exclusive.
  const int width = (c == nx - 1 || left + w > W) ? W - left : w;
  const int height = (r == ny - 1 || top + h > H) ? H - top : h;
  region.x0 = x0 + left;
  region.y0 = y0 + top;
  region.x1 = x0 + left + width;
  region.y1 = y0 + top + height;
  region.width = width;
  region.height = height;
  region.taken = 0;
  region.tag = 0;
}

void RegsGen::copyName(const char *name, char *buffer, int size) {
  // The text is always terminated: a short buffer gets the name cut to
  // size - 1 characters.
  if (!buffer || size <= 0) return;
  std::strncpy(buffer, name, size_t(size - 1));
  buffer[size - 1] = 0;
}

int DefaultRegsGen::getName(char *buffer, int size) {
  copyName("Top->Bottom", buffer, size);
  return 0;
}

int DefaultRegsGen::build() {
  // Cells are numbered row by row: with 11 columns, k = 13 is column 2 of row 1.
  for (int k = 0; k < count; ++k) makeCell(k % nx, k / nx, regions[k]);
  return 0;
}

}  // namespace LmUtils
