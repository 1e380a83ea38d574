/*
 * Finds the feature points nearest to a query point. Both searches walk a table of cell offsets
 * around the query's cell, derive each cell's points from a hash of its integer coordinates, and
 * return squared distances. One draws a varying number of points per cell through CellPointCounts,
 * which must be built first; the other jitters a single point in each.
 */
#include "textures/cellsearch.h"

#include <cmath>

#include "textures/cellnoise.h"

namespace LmUtils {

// The first call fixes the table: call_once ignores the density of later calls on the same object.
// NaN counts as 0.05.
void CellPointCounts::build(double density) {
  std::call_once(once_, [this, density] {
    const double lambda = density < 0.05 || !(density == density) ? 0.05 : density;
    // p(i) = lambda^i e^-lambda / i!, summed.
    double factorial = 1.0, sum = 0.0;
    for (int i = 0; i <= 10; ++i) {
      if (i > 0) factorial *= i;
      sum += 1.0 / (factorial * (1.0 / std::pow(lambda, i)) * std::exp(lambda));
      table_[i] = sum;
    }
    table_[10] = 1.0;
  });
}

// Inverts the cumulative table, held to 1 .. 9 so that no cell is empty. At density 3, table_[2]
// is about 0.423 and table_[3] about 0.647, so u = 0.3 gives 1 and u = 0.6 gives 2.
int CellPointCounts::count(double u) const {
  if (u <= table_[2]) return 1;
  for (int k = 2; k <= 8; ++k)
    if (u <= table_[k + 1]) return k;
  return 9;
}

namespace {

// Keeps the three least distances (strictly less displaces).
inline void insertPoint(CellDistances &out, double d2, int parity) {
  if (d2 < out.f[0]) {
    out.f[2] = out.f[1];
    out.f[1] = out.f[0];
    out.f[0] = d2;
    out.parity[2] = out.parity[1];
    out.parity[1] = out.parity[0];
    out.parity[0] = parity;
  } else if (d2 < out.f[1]) {
    out.f[2] = out.f[1];
    out.f[1] = d2;
    out.parity[2] = out.parity[1];
    out.parity[1] = parity;
  } else if (d2 < out.f[2]) {
    out.f[2] = d2;
    out.parity[2] = parity;
  }
}

// The floor of a coordinate as a cell index; far points saturate rather
// than overflow.
inline int32_t cellIndex(double x) {
  const double f = std::floor(x);
  // The negated comparison also catches NaN, which must not reach the integer cast.
  if (!(f > -2147483648.0)) return INT32_MIN;
  if (!(f < 2147483647.0)) return INT32_MAX;
  return int32_t(f);
}

}  // namespace

void searchCellPoints(const CellPointCounts &counts, const double q[3], bool parities, CellDistances &out) {
  out.f[0] = 1e97;
  out.f[1] = 1e98;
  out.f[2] = 1e99;
  out.parity[0] = out.parity[1] = out.parity[2] = 0;
  const int32_t cx = cellIndex(q[0]), cy = cellIndex(q[1]), cz = cellIndex(q[2]);
  for (int i = 0; i < kCellOffsetCount; ++i) {
    const CellOffset &o = kCellOffsets[size_t(i)];
    // Wrapping cell arithmetic, as the hash's.
    const int32_t X = int32_t(uint32_t(cx) + uint32_t(int32_t(o.dx)));
    const int32_t Y = int32_t(uint32_t(cy) + uint32_t(int32_t(o.dy)));
    const int32_t Z = int32_t(uint32_t(cz) + uint32_t(int32_t(o.dz)));
    uint32_t h = cellHashStep(cellHash(X, Y, Z));
    const int n = counts.count(cellUnit(h));
    for (int j = 0; j < n; ++j) {
      // The count took the first hash step and each point takes the next three, so changing their
      // number or order moves the points.
      h = cellHashStep(h);
      const double jx = cellUnit(h);
      h = cellHashStep(h);
      const double jy = cellUnit(h);
      h = cellHashStep(h);
      const double jz = cellUnit(h);
      const double dx = double(X) + jx - q[0], dy = double(Y) + jy - q[1], dz = double(Z) + jz - q[2];
      // Point j has the parity that point 0 of the cell j higher in y has.
      const int parity =
          parities ? int((cellHashStep(cellHash(X, int32_t(uint32_t(Y) + uint32_t(j)), Z)) % 199u) & 1u) : 0;
      insertPoint(out, dx * dx + dy * dy + dz * dz, parity);
    }
    // Stopping here needs offsets sorted by rising bound, a lower limit on the squared distance to
    // points in that cell.
    if (i + 1 < kCellOffsetCount && !(double(kCellOffsets[size_t(i + 1)].bound) < out.f[2])) break;
  }
}

void searchJitteredPair(const float q[3], float randomness, CellPair &out) {
  out.f1 = out.f2 = 1e10f;
  out.id1 = out.id2 = 0;
  const int32_t cx = cellIndex(double(q[0])), cy = cellIndex(double(q[1])), cz = cellIndex(double(q[2]));
  for (int i = 0; i < kCellOffsetCount; ++i) {
    const CellOffset &o = kCellOffsets[size_t(i)];
    const int32_t X = int32_t(uint32_t(cx) + uint32_t(int32_t(o.dx)));
    const int32_t Y = int32_t(uint32_t(cy) + uint32_t(int32_t(o.dy)));
    const int32_t Z = int32_t(uint32_t(cz) + uint32_t(int32_t(o.dz)));
    const uint32_t h1 = cellHashStep(cellHash(X, Y, Z)), h2 = cellHashStep(h1), h3 = cellHashStep(h2);
    const float half = 0.5f;
    // Randomness 0 gives the cell's centre: a hash value of 0.9 at randomness 0.5 lands at 0.5 +
    // 0.4 * 0.5 = 0.7.
    const float dx = float(X) + half + (float(cellUnit(h1)) - half) * randomness - q[0];
    const float dy = float(Y) + half + (float(cellUnit(h2)) - half) * randomness - q[1];
    const float dz = float(Z) + half + (float(cellUnit(h3)) - half) * randomness - q[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < out.f1) {
      out.f2 = out.f1;
      out.id2 = out.id1;
      out.f1 = d2;
      out.id1 = h3;
    } else if (d2 < out.f2) {
      out.f2 = d2;
      out.id2 = h3;
    }
    if (i + 1 < kCellOffsetCount && !(float(kCellOffsets[size_t(i + 1)].bound) < out.f2)) break;
  }
}

}  // namespace LmUtils
