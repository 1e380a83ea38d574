// The cell hash and the neighbour order of the cellular textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>

#include "textures/cellnoise.h"

using namespace LmUtils;

namespace {

// The hash written out in 64-bit arithmetic reduced modulo 2^32 (the values
// below were worked out independently in arbitrary precision).
TEST(CellNoise, HashOfCells) {
  struct Case {
    int32_t x, y, z;
    uint32_t hash, step;
  };
  const Case cases[] = {
      {0, 0, 0, 1068213667u, 3115334018u},
      {1, 2, 3, 4285570461u, 1628378364u},
      {-1, -2, -3, 1961876102u, 4075791525u},
      {2147483647, -2147483647 - 1, 5, 4079765477u, 271816004u},
      {-7, 11, -13, 295078415u, 2807570158u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    EXPECT_EQ(cellHash(c.x, c.y, c.z), c.hash);
    EXPECT_EQ(cellHashStep(cellHash(c.x, c.y, c.z)), c.step);
  }
  EXPECT_EQ(cellHashStep(0xFFFFFFFFu), 179424671u - 1217u);  // wraps
  static_assert(cellHashStep(0) == 179424671u, "usable in constant expressions");
  EXPECT_DOUBLE_EQ(cellUnit(0x80000000u), 0.5);
  EXPECT_LT(cellUnit(0xFFFFFFFFu), 1.0);
}

// With z = 0 the hash is the plane textures' hash.
TEST(CellNoise, PlaneHashIsTheSliceAtZeroZ) {
  for (int32_t x : {-1000, -3, -1, 0, 1, 2, 77, 123456})
    for (int32_t y : {-99999, -2, -1, 0, 1, 5, 4096}) {
      const uint32_t X = uint32_t(x), Y = uint32_t(y);
      uint32_t h = X ^ Y ^ (X << 3) ^ (Y >> 2);
      h = h * 131779u - Y + 1299689u;
      h = h * 19394489u;
      h = h ^ (h << 1);
      EXPECT_EQ(cellHash(x, y, 0), h) << x << " " << y;
    }
}

TEST(CellNoise, NeighbourOrder) {
  static_assert(kCellOffsets.size() == 343, "every offset in -3 .. 3");
  // Every offset once.
  std::set<std::tuple<int, int, int>> seen;
  for (const CellOffset &o : kCellOffsets) {
    ASSERT_TRUE(o.dx >= -3 && o.dx <= 3 && o.dy >= -3 && o.dy <= 3 && o.dz >= -3 && o.dz <= 3);
    seen.insert({o.dx, o.dy, o.dz});
  }
  EXPECT_EQ(seen.size(), 343u);

  // The bound is the least squared distance between the unit boxes at 0 and
  // at the offset (the gap per axis is |d| - 1 for |d| >= 1).
  auto nonZero = [](const CellOffset &o) { return (o.dx != 0) + (o.dy != 0) + (o.dz != 0); };
  for (const CellOffset &o : kCellOffsets) {
    int gap2 = 0;
    for (int d : {int(o.dx), int(o.dy), int(o.dz)}) {
      const int g = std::max(0, std::abs(d) - 1);
      gap2 += g * g;
    }
    EXPECT_EQ(int(o.bound), gap2);
  }
  // Ordered by bound, then non-zero count, then (dx, dy, dz).
  for (size_t i = 1; i < kCellOffsets.size(); ++i) {
    const CellOffset &a = kCellOffsets[i - 1], &b = kCellOffsets[i];
    EXPECT_LT(std::make_tuple(a.bound, nonZero(a), a.dx, a.dy, a.dz),
              std::make_tuple(b.bound, nonZero(b), b.dx, b.dy, b.dz))
        << i;
  }
  // The 3 x 3 x 3 block first: centre, faces, edges, corners.
  EXPECT_EQ(std::make_tuple(kCellOffsets[0].dx, kCellOffsets[0].dy, kCellOffsets[0].dz), std::make_tuple(0, 0, 0));
  EXPECT_EQ(std::make_tuple(kCellOffsets[1].dx, kCellOffsets[1].dy, kCellOffsets[1].dz), std::make_tuple(-1, 0, 0));
  EXPECT_EQ(std::make_tuple(kCellOffsets[6].dx, kCellOffsets[6].dy, kCellOffsets[6].dz), std::make_tuple(1, 0, 0));
  for (int i = 0; i < 27; ++i) {
    const CellOffset &o = kCellOffsets[size_t(i)];
    EXPECT_EQ(o.bound, 0);
    EXPECT_EQ(nonZero(o), i == 0 ? 0 : i < 7 ? 1 : i < 19 ? 2 : 3) << i;
  }
  EXPECT_EQ(kCellOffsets[27].bound, 1);
  EXPECT_EQ(kCellOffsets[342].bound, 12);
}

// The plane order: the 5 x 5 block without corners, the 3 x 3 block first,
// each bound the least squared gap between the unit squares.
TEST(CellNoise, PlaneNeighbourOrder) {
  std::set<std::pair<int, int>> seen;
  for (size_t i = 0; i < kPlaneCellOffsets.size(); ++i) {
    const CellOffset &o = kPlaneCellOffsets[i];
    EXPECT_FALSE(std::abs(o.dx) == 2 && std::abs(o.dy) == 2) << i;
    EXPECT_TRUE(std::abs(o.dx) <= 2 && std::abs(o.dy) <= 2) << i;
    const int gx = std::max(0, std::abs(o.dx) - 1), gy = std::max(0, std::abs(o.dy) - 1);
    EXPECT_EQ(int(o.bound), gx * gx + gy * gy) << i;
    EXPECT_EQ(o.bound, i < 9 ? 0 : 1) << i;
    seen.insert({o.dx, o.dy});
  }
  EXPECT_EQ(seen.size(), 21u);
}

}  // namespace
