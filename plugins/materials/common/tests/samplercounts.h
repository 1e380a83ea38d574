// What the tests that count samplers share: a render busy enough to spread
// over 8 threads in small buckets, two frames long, and the check that every
// counted sampler went back to the interface that made it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testkit/testkit.h"

namespace TestKit {

// Two frames of 32 x 32 pixels at `threads` threads in buckets of 8 x 8,
// with GI, seen from (0, -6, 2).
inline void renderOnThreads(TestRender &r, int threads) {
  r.setEnvironment(Color(0.5f));
  r.setGI(2, 2);
  r.setSampling(1);
  r.setThreads(threads);
  r.sd.params.regions.xc = 8;
  r.sd.params.regions.yc = 8;
  r.sd.params.regions.xymeans = 0;
  r.lookAt(Vector(0, -6, 2), Vector(0, 0, 0.5f));
  for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(r.render(32, 32), 1);
}
inline void renderOnEightThreads(TestRender &r) { renderOnThreads(r, 8); }

// Every "TestCountingBRDF" took more than `minTaken` samplers, had each of
// them back and none out at a frame end. How many render threads took some
// is up to the scheduler (on a busy machine one thread can take every
// bucket), so it is not checked here.
inline void expectEverySamplerBack(const std::vector<LumoPluginInterface *> &counters, long minTaken) {
  for (LumoPluginInterface *c : counters) {
    auto *count = static_cast<TestCounterInterface *>(Kit::pluginOf(c)->getInterface(EXT_TEST_COUNTER));
    ASSERT_NE(count, nullptr);
    EXPECT_GT(count->taken(), minTaken);
    EXPECT_EQ(count->returned(), count->taken());
    EXPECT_EQ(count->strayReturns(), 0);
    EXPECT_EQ(count->outAtFrameEnd(), 0);
  }
}

}  // namespace TestKit
