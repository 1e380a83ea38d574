// The region orders of the settings library (order numbers 0 to 5).
#pragma once
#include "lumo/regionsgen.h"

namespace LmUtils {

// Row by row: with nx = 4, region 5 lands in column 1, row 1.
class TBRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  // SettingsRegionsGenerator picks the generator whose number equals seqtype, so numbers must stay
  // distinct.
  int getType() override { return 0; }
};

class LRRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 1; }
};

// In a 3 x 3 grid the five even cells precede the four odd ones.
class TBCheckerRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 2; }
};

// Winds outward from the middle; steps outside the grid use up no region.
class SpiralRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 3; }
};

// Sorts regions by their corner, so build makes every cell first.
class TriangleRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 4; }
};

// Walks a power-of-two square, skipping cells outside the grid: 5 x 3 uses 8 x 8.
class HilbertRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override;
  int build() override;
  int getType() override { return 5; }
};

}  // namespace LmUtils
