// The integer cell hash of the cellular textures and the order in which a
// nearest-point search visits the cells around a point.
//
// Space is cut into unit cells; a cell's pseudo-random numbers come from a
// hash of its integer coordinates continued by a linear congruence, so
// nothing is stored per cell. All arithmetic is 32-bit and wraps; the right
// shift is the unsigned one. The plane textures hash (x, y, 0): with z = 0
// the hash below is the plane hash
//   h = ((x ^ y ^ (x << 3) ^ (y >> 2)) * 131779 - y + 1299689) * 19394489,
//   h ^= h << 1.
#pragma once
#include <array>
#include <cstdint>

namespace LmUtils {

// One step of the hash's continuation: h * 1217 + 179424671 (wrapping).
constexpr uint32_t cellHashStep(uint32_t h) { return h * 1217u + 179424671u; }

// The hash of cell (x, y, z) before its first continuation step.
constexpr uint32_t cellHash(int32_t x, int32_t y, int32_t z) {
  const uint32_t X = uint32_t(x), Y = uint32_t(y), Z = uint32_t(z);
  uint32_t h = (3u * Z - Y + 1299689u + (X ^ Y ^ (X << 3) ^ (Y >> 2)) * 131779u) * 19394489u;
  return h ^ (2u * (Z ^ h));
}

// A hash value read as a fraction in [0, 1).
constexpr double cellUnit(uint32_t h) { return double(h) * (1.0 / 4294967296.0); }

// A neighbour cell's offset from the point's cell and a lower bound of the
// squared distance (in cell units) from any point of the centre cell to any
// point of that cell: the sum over the non-zero components of (|d| - 1)^2.
struct CellOffset {
  int8_t dx, dy, dz;
  int8_t bound;
};

constexpr int kCellOffsetCount = 343;  // every offset with components in -3 .. 3

namespace cellnoise_detail {

constexpr int absOf(int v) { return v < 0 ? -v : v; }
constexpr int gapOf(int d) { return d == 0 ? 0 : (absOf(d) - 1) * (absOf(d) - 1); }
constexpr int boundOf(int dx, int dy, int dz) { return gapOf(dx) + gapOf(dy) + gapOf(dz); }
constexpr int nonZeroOf(int dx, int dy, int dz) { return (dx != 0) + (dy != 0) + (dz != 0); }
// The sort key: by bound (0 .. 12), then by the number of non-zero components.
constexpr int keyOf(int dx, int dy, int dz) { return boundOf(dx, dy, dz) * 4 + nonZeroOf(dx, dy, dz); }
constexpr int kKeyCount = 13 * 4;

// A stable counting sort of the offsets in lexicographic order by key, so
// that offsets of one key stay in lexicographic order of (dx, dy, dz).
constexpr std::array<CellOffset, kCellOffsetCount> buildCellOffsets() {
  std::array<int, kKeyCount> start{};
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy)
      for (int dz = -3; dz <= 3; ++dz) ++start[size_t(keyOf(dx, dy, dz))];
  int sum = 0;
  for (int &s : start) {
    const int n = s;
    s = sum;
    sum += n;
  }
  std::array<CellOffset, kCellOffsetCount> table{};
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy)
      for (int dz = -3; dz <= 3; ++dz) {
        const int k = keyOf(dx, dy, dz);
        table[size_t(start[size_t(k)]++)] = CellOffset{int8_t(dx), int8_t(dy), int8_t(dz), int8_t(boundOf(dx, dy, dz))};
      }
  return table;
}

}  // namespace cellnoise_detail

// The search order: by bound, then by the number of non-zero components,
// then lexicographically by (dx, dy, dz). The 27 cells of the 3 x 3 x 3
// block come first: the centre, the 6 faces, the 12 edges, the 8 corners.
// Built at compile time (a constant, so any thread may read it).
inline constexpr std::array<CellOffset, kCellOffsetCount> kCellOffsets = cellnoise_detail::buildCellOffsets();

// ---------------------------------------------------------------------------
// The plane: cells of the (u, v) plane hash as (x, y, 0) (planeCellHash);
// their first and second continuation steps place the cell's point.
// kPlaneCellOffsets is the plane search order (dz 0): the 3 x 3 block
// around the point's cell, then the rest of the 5 x 5 block without its four
// corners, each with the lower bound of its squared distance.

constexpr uint32_t planeCellHash(int32_t x, int32_t y) { return cellHash(x, y, 0); }

constexpr int kPlaneCellOffsetCount = 21;
inline constexpr std::array<CellOffset, kPlaneCellOffsetCount> kPlaneCellOffsets = {{
    {0, 0, 0, 0},   {-1, 0, 0, 0}, {1, 0, 0, 0},  {0, -1, 0, 0},  {0, 1, 0, 0},  {-1, 1, 0, 0},  {-1, -1, 0, 0},
    {1, -1, 0, 0},  {1, 1, 0, 0},  {-1, 2, 0, 1}, {0, 2, 0, 1},   {1, 2, 0, 1},  {-1, -2, 0, 1}, {0, -2, 0, 1},
    {1, -2, 0, 1},  {-2, 1, 0, 1}, {-2, 0, 0, 1}, {-2, -1, 0, 1}, {2, 1, 0, 1},  {2, 0, 0, 1},   {2, -1, 0, 1},
}};

}  // namespace LmUtils
