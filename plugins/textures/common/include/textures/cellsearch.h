// Nearest feature points in a field of unit cells (the cellular, leather
// and granite textures). The points of a cell come from its hash
// (textures/cellnoise.h), so nothing is stored per cell; the cells are
// visited in the order of kCellOffsets and the search stops once no cell
// left can hold a point nearer than the last distance kept.
#pragma once
#include <cstdint>
#include <mutex>

namespace LmUtils {

// The cumulative Poisson distribution of a cell's point count for a mean
// density. Built once, by the first caller of `build`, under a once flag:
// later densities are ignored, so a table keeps the density of its first
// build for its whole life.
class CellPointCounts {
 public:
  // Builds the table for `density` (raised to at least 0.05) unless it is
  // built; safe to call from several threads at once.
  void build(double density);
  // The point count (1 .. 9) of a cell whose hash reads `u` in [0, 1).
  int count(double u) const;
  // The cumulative table (valid after `build`).
  const double *table() const { return table_; }

 private:
  std::once_flag once_;
  double table_[11] = {-1.0};
};

// The three nearest squared distances (F1 <= F2 <= F3) of a search and,
// when asked, the parity of each of those points.
struct CellDistances {
  double f[3];
  int parity[3];
};

// Searches the cells around q (in cell units) whose point counts `counts`
// gives (built). With `parities` each point also takes the parity of its
// index in its cell.
void searchCellPoints(const CellPointCounts &counts, const double q[3], bool parities, CellDistances &out);

// The two nearest of the single points of the cells around q (in cell
// units), each cell's point at its centre moved by `randomness` times the
// cell's three draws minus 0.5. Each point keeps the cell's third draw state
// as its identity.
// Distances in single precision.
struct CellPair {
  float f1, f2;
  uint32_t id1, id2;
};
void searchJitteredPair(const float q[3], float randomness, CellPair &out);

}  // namespace LmUtils
