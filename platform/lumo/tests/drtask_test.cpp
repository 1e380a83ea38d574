// The task exchange: a loopback task fed by four threads through the
// renderer's getRenderData / setRenderData, its statuses passed on before,
// during and after its active time, node requests that reach the task like
// local ones, and the requests the exchange refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lumo/drtask.h"
#include "lumo/renderer.h"
#include "sdk/workblock.h"

using namespace LmUtils;

namespace {

// Hands out blocks of kBlockSamples samples while active and counts the
// results that come back per sample index.
class LoopbackTask : public DRTask {
 public:
  // The final count in the first test rests on this size: 160 blocks of 4 samples give the indices
  // 0 to 639.
  static constexpr int kBlockSamples = 4;

  void activate(LumoRenderer *) override {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
  }
  void deactivate(LumoRenderer *) override {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
  }
  // Each active call takes the next range of sample indices under the lock, so two threads can't
  // get the same one: the first block starts at sample 0, the second at 4.
  int produceBlock(uint64_t nodeId, int32_t dataIndex, int32_t, int32_t, void **block, int64_t *size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The node and data index are noted before the active check, so a request answered with
    // kNoDataYet leaves its trace as well.
    nodes.insert(nodeId);
    lastDataIndex = dataIndex;
    // Returns without touching `*block` and `*size`. exchangeOnce still expects null and 0 then,
    // so clearing them is up to the renderer.
    if (!active_) return kNoDataYet;
    PacketImageTaskParams p;
    p.epoch = 3;
    p.firstSample = uint32_t(next_);
    p.sampleCount = kBlockSamples;
    next_ += kBlockSamples;
    // The encoded bytes live in a local vector, so they are copied into malloc memory that
    // outlasts this call. Whoever receives the block must release it with free, as exchangeOnce
    // does.
    std::vector<unsigned char> bytes = encodeWorkBlock(p, {});
    *block = std::malloc(bytes.size());
    std::memcpy(*block, bytes.data(), bytes.size());
    *size = int64_t(bytes.size());
    return kDone;
  }
  int consumeResults(uint64_t, int64_t count, int32_t epoch, const void *results, int64_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return kResultsDropped;
    ++consumeCalls;
    for (const SampleResult &r : decodeResults(results, size_t(size), count)) {
      // Threads return their blocks in no fixed order, so the vector grows to the highest index
      // seen. The slots added in between start at 0 and are counted when their own results arrive.
      if (r.x >= received.size()) received.resize(r.x + 1u);
      // A result with the right epoch adds 1 and one with a wrong epoch adds 100, so a single
      // comparison with 1 catches lost, repeated and wrongly labelled samples.
      received[r.x] += epoch == 3 ? 1 : 100;
    }
    return kDone;
  }

  // These public fields are written under the mutex but read by the tests without it, so read them
  // only when no other thread is exchanging blocks.
  std::set<uint64_t> nodes;
  int32_t lastDataIndex = -1;
  int consumeCalls = 0;
  std::vector<int> received;  // per sample index

 private:
  std::mutex mutex_;
  bool active_ = false;
  // Activation and deactivation don't reset this, so sample indices go on rising for the life of
  // the task.
  int64_t next_ = 0;
};

// Asks for one block and sends one result per sample back; the statuses.
struct Exchanged {
  // `set` keeps its -1 when no block was handed out, because nothing is sent back then.
  int get = -1, set = -1;
};

Exchanged exchangeOnce(LumoRenderer &r, int taskId, uint64_t node) {
  Exchanged e;
  // Starts as a non-null pointer that must not be dereferenced, with a size of -1, so the checks
  // below prove that a refused request overwrites both.
  void *block = reinterpret_cast<void *>(1);
  int64_t size = -1;
  e.get = r.getRenderData(node, taskId, 5, 0, 0, &block, &size);
  if (e.get != DRTask::kDone) {
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0);
    return e;
  }
  DecodedBlock decoded;
  std::string error;
  EXPECT_TRUE(decodeWorkBlock(block, size_t(size), decoded, &error)) << error;
  std::vector<SampleResult> results;
  // The sample index travels in the 16-bit x of the result, which is where consumeResults looks
  // for it. The tests stay far below 65536 samples.
  for (int64_t i = 0; i < decoded.params.sampleCount; ++i)
    results.push_back({uint16_t(decoded.params.firstSample + i), 0, 1, 1, 1});
  std::vector<unsigned char> bytes = encodeResults(results);
  // The epoch comes from the decoded block instead of a constant, so the count in consumeResults
  // also checks that it survived the encoding.
  e.set = r.setRenderData(node, taskId, int64_t(results.size()), int32_t(decoded.params.epoch), bytes.data(),
                          int64_t(bytes.size()));
  std::free(block);
  return e;
}

}  // namespace

TEST(DRTaskExchange, FourThreadsGetBlocksAndReturnResultsOnlyWhileTheTaskIsActive) {
  LumoPluginRenderer renderer;
  LoopbackTask task;
  const int id = renderer.registerDistributedTask(&task);
  ASSERT_GT(id, 0);

  EXPECT_EQ(exchangeOnce(renderer, id, 0).get, DRTask::kNoDataYet) << "before activation";
  task.activate(&renderer);
  constexpr int kThreads = 4, kBlocksEach = 40;
  // Failures are counted in an atomic and checked once on the main thread after the join.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kBlocksEach; ++i) {
        Exchanged e = exchangeOnce(renderer, id, 0);
        if (e.get != DRTask::kDone || e.set != DRTask::kDone) bad.fetch_add(1);
      }
    });
  // Joining first makes the unlocked reads of the task's fields below valid.
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  // Every sample handed out came back exactly once, with the block's epoch.
  ASSERT_EQ(task.received.size(), size_t(kThreads * kBlocksEach * LoopbackTask::kBlockSamples));
  for (size_t i = 0; i < task.received.size(); ++i) ASSERT_EQ(task.received[i], 1) << "sample " << i;
  EXPECT_EQ(task.consumeCalls, kThreads * kBlocksEach);
  EXPECT_EQ(task.lastDataIndex, 5);

  // A node's request reaches the same operation, with its id.
  EXPECT_EQ(exchangeOnce(renderer, id, 7).get, DRTask::kDone);
  // Node 0 comes from the local requests and 7 from the one above; the set keeps each id once,
  // however many requests were made.
  EXPECT_EQ(task.nodes, (std::set<uint64_t>{0, 7}));

  task.deactivate(&renderer);
  // One result takes 16 bytes, so this request is well formed and its status comes from the
  // inactive task, not from the size check.
  const unsigned char result[16] = {};
  EXPECT_EQ(renderer.setRenderData(0, id, 1, 3, result, 16), DRTask::kResultsDropped) << "after deactivation";
  EXPECT_EQ(exchangeOnce(renderer, id, 0).get, DRTask::kNoDataYet);
}

// A task that answers success without a block, counting its calls.
class EmptyHandedTask : public LoopbackTask {
 public:
  // Claims success but leaves the out pointers alone, which the renderer has to turn into kFailed.
  int produceBlock(uint64_t, int32_t, int32_t, int32_t, void **, int64_t *) override { return kDone; }
  int consumeResults(uint64_t, int64_t, int32_t, const void *, int64_t) override {
    ++calls;
    return kDone;
  }
  // Counts consumeResults only; produceBlock leaves it alone.
  int calls = 0;
};

TEST(DRTaskExchange, RefusesUnknownTasksShortResultsAndSuccessWithoutABlock) {
  LumoPluginRenderer renderer;
  EmptyHandedTask task;
  EXPECT_EQ(renderer.registerDistributedTask(nullptr), 0) << "null registers nothing";
  const int id = renderer.registerDistributedTask(&task);
  // The refused null registration used up no id. The cases below rely on 1 being the only valid
  // one when they use 0, 2 and 9 as unknown ids.
  ASSERT_EQ(id, 1);
  void *block = nullptr;
  int64_t size = 0;
  const unsigned char results[32] = {};
  struct Case {
    const char *what;
    int status;
  };
  // The calls run in order while the array is being filled, before the first status is checked.
  // Three results would need 48 bytes, so 32 are too few for them.
  const Case cases[] = {
      {"unknown task", renderer.getRenderData(0, 2, 0, 0, 0, &block, &size)},
      {"task id 0", renderer.getRenderData(0, 0, 0, 0, 0, &block, &size)},
      {"no out pointers", renderer.getRenderData(0, id, 0, 0, 0, nullptr, nullptr)},
      {"success without a block", renderer.getRenderData(0, id, 0, 0, 0, &block, &size)},
      {"results of an unknown task", renderer.setRenderData(0, 9, 1, 0, results, 16)},
      {"fewer bytes than results", renderer.setRenderData(0, id, 3, 0, results, 32)},
      {"negative count", renderer.setRenderData(0, id, -1, 0, results, 32)},
      {"results without data", renderer.setRenderData(0, id, 1, 0, nullptr, 16)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, DRTask::kFailed) << c.what;
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(task.calls, 0) << "refused results never reach the task";
  // The accepted counterpart: 2 results of 16 bytes fill the 32 bytes exactly, and this is the one
  // call that reaches the task.
  EXPECT_EQ(renderer.setRenderData(0, id, 2, 0, results, 32), DRTask::kDone);
  EXPECT_EQ(task.calls, 1);
}
