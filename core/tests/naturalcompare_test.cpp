// Natural-order comparison of names.
#include "core/naturalcompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using TavLumoCore::natCaseCompare;

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(NatCaseCompare, OrderTable) {
  struct Case {
    const wchar_t *a, *b;
    int expected;
  };
  const Case cases[] = {
      {L"a2", L"a10", -1},           // runs by value
      {L"x2", L"X10", -1},           // ... and case ignored
      {L"a10", L"a9", +1},
      {L"a01", L"a1", -1},           // a run with a leading 0 compares from the left
      {L"a1", L"a01", +1},
      {L"a010", L"a02", -1},         // left-aligned: 1 < 2 decides
      {L"a0", L"a00", -1},           // the run that ends first is smaller
      {L"img12b", L"img12a", +1},    // equal runs go on
      {L"a123x", L"a124", -1},       // equal length: first differing digit
      {L"Brick", L"brick", 0},       // equal except for case
      {L"BRICK wall", L"brickwall", 0},  // white space skipped
      {L"  a", L"a", 0},
      {L"abc", L"abcd", -1},
      {L"", L"", 0},
      {L"", L"a", -1},
      {L"Mat_1", L"MatA", +1},       // '_' orders after the letters, as against upper case
      {L"material 9", L"material 10", -1},
      {L"\u00c9t\u00e9", L"\u00e9T\u00c9", 0},  // beyond ASCII, case still ignored
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sign(natCaseCompare(c.a, c.b)), c.expected) << "a=" << c.a << " b=" << c.b;
    EXPECT_EQ(sign(natCaseCompare(c.b, c.a)), -c.expected) << "a=" << c.b << " b=" << c.a;
  }
  EXPECT_EQ(natCaseCompare(nullptr, L""), 0);
  EXPECT_LT(natCaseCompare(nullptr, L"a"), 0);
}

TEST(NatCaseCompare, SortsANameList) {
  std::vector<std::wstring> names = {L"mat10", L"Mat2", L"mat1", L"MAT20", L"mat3b", L"mat3A", L"glass"};
  std::sort(names.begin(), names.end(),
            [](const std::wstring &a, const std::wstring &b) { return natCaseCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::wstring>{L"glass", L"mat1", L"Mat2", L"mat3A", L"mat3b", L"mat10", L"MAT20"}));
}
