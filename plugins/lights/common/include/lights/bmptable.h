// The importance table of an image-like light source (the dome light's
// texture): a grid of cells, each with a colour, and a two-level discrete
// distribution over it (one over the rows, one over the cells of each row),
// both blended with the uniform distribution by an adaptivity in [0, 1].
//
//   BmpSampler        the colour source: one colour per cell centre, asked
//                     on the runner thread with that thread's index;
//   MultiThreadedFor  a loop over items on the core's thread runner: every
//                     thread walks the items in order and claims each free
//                     one under a short lock, so every item is processed
//                     exactly once whatever the number of threads;
//   BmpTable          build (the rows in parallel through the loop, the row
//                     starts afterwards on the calling thread), then sample
//                     and lookup on any number of threads without locks.
//
// Cell (i, j) is column i of row j; its centre is ((i + 0.5) / width,
// (j + 0.5) / height) in [0, 1]^2, u running along a row and v across rows.
// A cell's importance is the mean of its three channels (a value that is
// negative or not a number counts as 0). Densities are relative to the
// uniform distribution (1 everywhere for adaptivity 0); sample and lookup
// answer their inverse. A table whose importance totals 0 (a black source)
// samples uniformly; so does a row of importance 0 within its row.
#pragma once
#include <atomic>
#include <vector>

#include "lumo/threads.h"
#include "lumo/types.h"
#include "sdk/critsec.h"

namespace LmUtils {

class ThreadManager;
class ProgressCallback;

class BmpSampler {
 public:
  virtual ~BmpSampler() = default;
  // The colour at (u, v); a and b are 0; t is the index of the runner
  // thread asking (below the build's thread count).
  virtual Color getColor(float u, float v, float a, float b, int t) = 0;
};

// A loop of `count` items run on the thread runner. process runs on the
// runner's threads, each item once; the loop stops claiming items once the
// run is aborted.
class MultiThreadedFor : public MultiThreaded {
 public:
  // Runs the loop on numThreads threads (at least 1); without a runner on
  // the calling thread as thread 0. Answers the runner's abort word.
  int run(ThreadManager *runner, int count, int numThreads, ProgressCallback *progress);
  int threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int threadIndex, int threadCount) override;
  virtual void process(int item, int threadIndex) = 0;

 private:
  CriticalSection lock_;
  std::vector<unsigned char> claimed_;
  int count_ = 0;
};

struct BmpTableRow {
  double total = 0.0;              // the row's importance (before blending)
  std::vector<double> cumulative;  // width + 1 entries: blended, before cell i; last the row total
  double start = 0.0;              // blended cumulative row weight before this row
  std::vector<Color> colors;       // width entries
};

class BmpTable {
 public:
  // Fills the table from `source` on numThreads threads of the runner (null:
  // the calling thread) and answers the mean importance of a cell. Whatever
  // the table held before is dropped. Width and height below 1 count as 1.
  double build(BmpSampler *source, int width, int height, float adaptivity, ThreadManager *runner, int numThreads,
               ProgressCallback *progress = nullptr);
  // Draws a cell position for two numbers in [0, 1]: (u, v) inside the
  // chosen cell (lookup of it answers the same cell), the inverse density,
  // and the cell's colour. A cell whose inverse density is past a float's
  // range answers 0 and black (it is drawn next to never).
  void sample(float a, float b, float &u, float &v, float &inverseDensity, Color &color) const;
  // The inverse density and the colour of the cell holding (u, v) (values
  // outside [0, 1) take the nearest cell).
  float lookup(float u, float v, Color &color) const;
  void clear();

  bool empty() const { return rows_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  double total() const { return total_; }
  // Row j (0 .. height, the last the sentinel whose start is the total).
  const BmpTableRow &row(int j) const { return rows_[size_t(j)]; }

 private:
  friend class BmpBuildLoop;
  void fillRow(int j, int threadIndex);
  // The row's density of cell i and the table's density of row j.
  double columnDensity(const BmpTableRow &r, int i) const;
  double rowDensity(int j) const;

  double total_ = 0.0;
  BmpSampler *source_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  float adaptivity_ = 1.0f;
  std::vector<BmpTableRow> rows_;  // height + 1
};

}  // namespace LmUtils
