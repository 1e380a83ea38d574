// The importance table (lights/bmptable.h).
#include "lights/bmptable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumo/threads.h"

namespace LmUtils {

namespace {

// The cell of a coordinate in [0, 1] among n (outside and NaN: the nearest end).
int cellOf(double x, int n) {
  if (!(x > 0.0)) return 0;
  if (x >= 1.0) return n - 1;
  return std::min(int(x * n), n - 1);
}

// x moved by the fewest steps of single precision into cell k of n (the
// cell cellOf gives for it).
float insideCell(float x, int k, int n) {
  if (!std::isfinite(x)) x = (float(k) + 0.5f) / float(n);
  for (int step = 0; step < 64 && cellOf(x, n) > k; ++step) x = std::nextafter(x, 0.0f);
  for (int step = 0; step < 64 && cellOf(x, n) < k; ++step) x = std::nextafter(x, 1.0f);
  return x;
}

// An inverse density in single precision: beyond its range it is infinite
// (a cell drawn next to never), never an out-of-range conversion.
float inverseOf(double density) {
  const double q = 1.0 / density;
  return q > double(std::numeric_limits<float>::max()) ? std::numeric_limits<float>::infinity() : float(q);
}

// A cell's importance: the mean of its channels, 0 when that is negative,
// infinite or not a number.
double importanceOf(const Color &c) {
  const double l = (double(c.r) + double(c.g) + double(c.b)) / 3.0;
  return (l > 0.0 && std::isfinite(l)) ? l : 0.0;
}

// The interval k with a[k] <= x < a[k + 1] among a[lo .. hi + 1]; -1 when
// there is none.
template <class Get>
int findInterval(double x, int lo, int hi, Get a) {
  while (hi >= lo) {
    const int mid = lo + (hi - lo) / 2;
    if (x >= a(mid + 1))
      lo = mid + 1;
    else if (x >= a(mid))
      return mid;
    else
      hi = mid - 1;
  }
  return -1;
}

// The last interval k <= hi with a[k] < a[k + 1] (the one the top end of
// the range falls in); hi when there is none.
template <class Get>
int lastWide(int hi, Get a) {
  for (int k = hi; k >= 0; --k)
    if (a(k) < a(k + 1)) return k;
  return hi;
}

}  // namespace

// ---------------------------------------------------------------------------
// MultiThreadedFor

int MultiThreadedFor::run(ThreadManager *runner, int count, int numThreads, ProgressCallback *progress) {
  count_ = std::max(0, count);
  claimed_.assign(size_t(count_), 0);
  int aborted = 0;
  if (runner) {
    aborted = runner->run(std::max(1, numThreads), this, progress, 0);
  } else {
    std::atomic<int> abortWord{0}, startWord{0};
    threadProc(&abortWord, &startWord, 0, 1);
  }
  claimed_.clear();
  claimed_.shrink_to_fit();
  return aborted;
}

int MultiThreadedFor::threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int threadIndex, int) {
  for (int i = 0; i < count_; ++i) {
    if (abortWord && abortWord->load(std::memory_order_relaxed)) break;
    lock_.enter();
    const bool mine = !claimed_[size_t(i)];
    claimed_[size_t(i)] = 1;
    if (mine && startWord) startWord->fetch_add(1, std::memory_order_relaxed);
    lock_.leave();
    if (mine) process(i, threadIndex);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// BmpTable

class BmpBuildLoop : public MultiThreadedFor {
 public:
  explicit BmpBuildLoop(BmpTable &table) : table_(table) {}
  void process(int item, int threadIndex) override { table_.fillRow(item, threadIndex); }

 private:
  BmpTable &table_;
};

void BmpTable::clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  total_ = 0.0;
  source_ = nullptr;
  width_ = height_ = 0;
}

double BmpTable::build(BmpSampler *source, int width, int height, float adaptivity, ThreadManager *runner,
                       int numThreads, ProgressCallback *progress) {
  clear();
  source_ = source;
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // Outside [0, 1] the blend would make weights negative.
  adaptivity_ = std::isnan(adaptivity) ? 1.0f : std::min(1.0f, std::max(0.0f, adaptivity));
  rows_.resize(size_t(height_) + 1);
  for (int j = 0; j < height_; ++j) {
    rows_[size_t(j)].cumulative.assign(size_t(width_) + 1, 0.0);
    rows_[size_t(j)].colors.assign(size_t(width_), Color(0.0f));
  }
  {
    BmpBuildLoop loop(*this);
    loop.run(runner, height_, numThreads, progress);
  }
  double total = 0.0;
  for (int j = 0; j < height_; ++j) {
    rows_[size_t(j)].start = total;
    total += rows_[size_t(j)].total;
  }
  rows_[size_t(height_)].start = total;
  total_ = total;
  const double a = adaptivity_;
  for (int j = 0; j < height_; ++j)
    rows_[size_t(j)].start = (1.0 - a) * j * total / height_ + a * rows_[size_t(j)].start;
  return total / (double(width_) * height_);
}

void BmpTable::fillRow(int j, int t) {
  BmpTableRow &r = rows_[size_t(j)];
  const float v = (float(j) + 0.5f) / float(height_);
  double sum = 0.0;
  for (int i = 0; i < width_; ++i) {
    const Color c = source_ ? source_->getColor((float(i) + 0.5f) / float(width_), v, 0.0f, 0.0f, t) : Color(0.0f);
    r.colors[size_t(i)] = c;
    r.cumulative[size_t(i)] = sum;
    sum += importanceOf(c);
  }
  r.cumulative[size_t(width_)] = sum;
  r.total = sum;
  const double a = adaptivity_;
  for (int i = 0; i < width_; ++i) r.cumulative[size_t(i)] = (1.0 - a) * sum * i / width_ + a * r.cumulative[size_t(i)];
}

double BmpTable::rowDensity(int j) const {
  if (!(total_ > 0.0)) return 1.0;
  return (rows_[size_t(j) + 1].start - rows_[size_t(j)].start) * height_ / total_;
}

double BmpTable::columnDensity(const BmpTableRow &r, int i) const {
  if (!(r.total > 0.0)) return 1.0;
  return (r.cumulative[size_t(i) + 1] - r.cumulative[size_t(i)]) * width_ / r.total;
}

void BmpTable::sample(float a, float b, float &u, float &v, float &inverseDensity, Color &color) const {
  u = a;
  v = b;
  inverseDensity = 1.0f;
  color = Color(0.0f);
  if (rows_.empty()) return;
  // Nothing to follow: uniform over the grid.
  if (!(total_ > 0.0)) {
    color = rows_[size_t(cellOf(b, height_))].colors[size_t(cellOf(a, width_))];
    return;
  }
  const double g = std::max(0.0, total_ * double(b));
  auto start = [this](int k) { return rows_[size_t(k)].start; };
  const int j = g >= total_ ? lastWide(height_ - 1, start) : findInterval(g, 0, height_ - 1, start);
  if (j < 0) return;
  const double s0 = rows_[size_t(j)].start, s1 = rows_[size_t(j) + 1].start;
  const double pr = rowDensity(j);
  const BmpTableRow &r = rows_[size_t(j)];
  int i;
  double pc, fu;
  if (!(r.total > 0.0)) {
    // A black row among lit ones: uniform along it.
    i = cellOf(a, width_);
    pc = 1.0;
    fu = double(a);
  } else {
    const double o = std::max(0.0, r.total * double(a));
    auto cum = [&r](int k) { return r.cumulative[size_t(k)]; };
    i = o >= r.total ? lastWide(width_ - 1, cum) : findInterval(o, 0, width_ - 1, cum);
    if (i < 0) return;
    const double c0 = r.cumulative[size_t(i)], c1 = r.cumulative[size_t(i) + 1];
    fu = ((o - c0) / (c1 - c0) + i) / width_;
    pc = columnDensity(r, i);
  }
  // The position is kept inside the cell it was drawn in: rounded onto the
  // edge, the lookup of the position would answer the neighbour's density.
  u = insideCell(float(fu), i, width_);
  v = insideCell(float(((g - s0) / (s1 - s0) + j) / height_), j, height_);
  // A drawn cell of an importance so small that its inverse density is past
  // a float's range counts as not drawn.
  const float q = inverseOf(pr * pc);
  inverseDensity = std::isfinite(q) ? q : 0.0f;
  color = std::isfinite(q) ? r.colors[size_t(i)] : Color(0.0f);
}

float BmpTable::lookup(float u, float v, Color &color) const {
  color = Color(0.0f);
  if (rows_.empty()) return 1.0f;
  const int j = cellOf(v, height_), i = cellOf(u, width_);
  const BmpTableRow &r = rows_[size_t(j)];
  color = r.colors[size_t(i)];
  return inverseOf(rowDensity(j) * columnDensity(r, i));
}

}  // namespace LmUtils
