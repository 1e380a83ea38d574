// Region-order generators: cut the image area into a grid of rectangular
// regions (buckets) and fix the order in which the core renders them. The
// settings library's region settings record owns one generator per order and
// puts the chosen one into the sequence data's regionGenerator slot; the core
// then calls it from one thread at a time (its calls are serialised).
//
// The base class keeps the grid and implements every operation but the order
// itself: a subclass supplies build (the order), getName and getType. The
// core's own top-to-bottom order, DefaultRegsGen, serves when no generator is
// installed.
#pragma once
#include <cstdint>

namespace LmUtils {

// One region: top-left pixel (x0, y0), right and bottom edges exclusive.
struct RegsGenRegion {
  int32_t x0, y0;
  int32_t x1, y1;
  int32_t width, height;
  uint8_t taken;  // handed out in the current pass
  int32_t tag;    // the user's; build() writes 0
};

// An object of the generator's user that can ask for regions nearest to a
// point (for example under the mouse).
class RegsGenPointSource {
 public:
  // Non-zero while regions shall be handed out nearest to the point.
  virtual int useNearest() = 0;
  // The point, in image pixels.
  virtual void getPoint(int32_t &x, int32_t &y) = 0;

 protected:
  ~RegsGenPointSource() = default;
};

class RegsGen {
 public:
  RegsGen() = default;
  RegsGen(const RegsGen &) = delete;
  RegsGen &operator=(const RegsGen &) = delete;

  // Frees the regions and forgets the point source.
  virtual ~RegsGen();
  // Sizes the grid over the area (x0, y0, width, height): xymeans 0 takes
  // xc x yc pixel regions (the last column and row partial), xymeans 1 takes
  // xc x yc regions. 0 on success; -1 (and no regions) for another xymeans
  // or an xc, yc, width or height below 1, or a grid of more than INT32_MAX
  // cells.
  virtual int init(int x0, int y0, int width, int height, int xc, int yc, int xymeans);
  // 0 after freeing the regions, -1 when there were none.
  virtual int freeRegions();
  virtual int getCurrentIndex() { return cursor; }
  // Copies the name into `buffer`, cut to size - 1 characters and always
  // terminated. Answers 0.
  virtual int getName(char *buffer, int size) = 0;
  // Fills all `count` records in the generator's order. Answers 0.
  virtual int build() = 0;
  // Clears every taken flag and starts a pass (from the last region when
  // `reverse` is non-zero). Answers 0.
  virtual int reset(int reverse);
  // The untaken region whose centre is nearest the point source's point
  // (ties: the higher index); marks it taken.
  virtual RegsGenRegion *getNearest(int *index);
  // The next untaken region of the pass, marked taken; null and index -1
  // when the pass is over.
  virtual RegsGenRegion *getNext(int *index);
  // The first region after index `after` whose tag equals `tag`.
  virtual RegsGenRegion *findTagged(int tag, int *index, int after);
  virtual RegsGenRegion *getRegion(int i);
  // The order number: 0 top-bottom, 1 left-right, 2 checker, 3 spiral,
  // 4 triangulation, 5 Hilbert curve.
  virtual int getType() = 0;

  int getCount() const { return count; }

 protected:
  // Fills `region` with cell (column c, row r) of the grid.
  void makeCell(int c, int r, RegsGenRegion &region) const;
  // Bounded copy of a name for getName.
  static void copyName(const char *name, char *buffer, int size);

 public:
  RegsGenRegion *regions = nullptr;
  int32_t cursor = -1;
  int32_t count = 0;
  int32_t x0 = 0, y0 = 0;
  int32_t nx = 0, ny = 0;
  int32_t w = 0, h = 0;
  int32_t W = 0, H = 0;
  RegsGenPointSource *pointSource = nullptr;
  int32_t reverseFlag = 0;
};

// The core's own order: rows from the top, each row left to right.
class DefaultRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 0; }
};

}  // namespace LmUtils
