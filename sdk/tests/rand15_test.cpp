// The 15-bit generator: the documented sequence of the classic linear
// congruence, its range, and independent instances.
#include "sdk/rand15.h"

#include <gtest/gtest.h>

using LmUtils::Rand15;

TEST(Rand15, FollowsTheClassicSequenceInRange) {
  Rand15 r(1);
  const int first[] = {16838, 5758, 10113, 17515, 31051};
  for (int v : first) EXPECT_EQ(r.next(), v);
  int lo = Rand15::kMax, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int v = r.next();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, Rand15::kMax);
}

TEST(Rand15, InstancesDoNotShareState) {
  Rand15 a(3), b(3);
  a.next();
  a.next();
  Rand15 c(3);
  c.next();
  c.next();
  EXPECT_EQ(a.next(), c.next());
  b.seed(3);
  Rand15 d(3);
  EXPECT_EQ(b.next(), d.next());
}
