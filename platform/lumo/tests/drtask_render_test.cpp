// The task exchange over render nodes: node processes on 127.0.0.2 and
// 127.0.0.3 (and fake nodes in threads of this process) render blocks of
// this machine's registered task beside its own threads. Every sample's
// record comes back exactly once, also when a node is killed, stalls or
// sends results it has no block for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drfixture.h"
#include "drfakeconnection.h"

using namespace DRTest;

namespace {

using Ms = std::chrono::milliseconds;

constexpr uint32_t kBlockSamples = 50;

// A node in a thread of this process that takes part in the tasks and then
// misbehaves in one way.
class FakeTaskNode : public drtest::FakeNodeConnection {
 public:
  enum Mode { kForeignBlock, kWrongLength, kOtherTask, kUnknownTask, kStall };

  explicit FakeTaskNode(Mode mode) : mode_(mode) {}
  bool start(const char *address) {
    if (!listenOn(address)) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~FakeTaskNode() {
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int> blocks{0};
  std::atomic<int> lastStatus{-1};

 private:
  void serve() {
    serveMessages([this](const P::Header &h, const std::vector<uint8_t> &b) { return handle(h, b); });
  }
  bool handle(const P::Header &h, const std::vector<uint8_t> &b) {
    if (answerSetup(h, b, 16, 16)) return true;
    switch (h.type) {
      case P::kTaskStart: {
        P::TaskRequest q;
        q.request = 1;
        q.taskId = mode_ == kUnknownTask ? 9 : 1;
        sendRaw(P::taskRequestMessage(q));
        return true;
      }
      case P::kTaskBlock: {
        P::TaskBlock block;
        if (!P::decodeTaskBlock(b.data(), b.size(), block).empty()) return false;
        lastStatus = block.status;
        if (block.status == DRTask::kNoDataYet) {
          P::TaskRequest q;
          q.request = block.request + 1;
          q.taskId = 1;
          sendRaw(P::taskRequestMessage(q));
          return true;
        }
        if (block.status != DRTask::kDone || block.size != 8) return true;
        ++blocks;
        uint32_t first = 0, count = 0;
        std::memcpy(&first, block.data, 4);
        std::memcpy(&count, block.data + 4, 4);
        std::vector<uint8_t> records(size_t(count) * 16);
        for (uint32_t i = 0; i < count; ++i) taskRecord(first + i, records.data() + size_t(i) * 16);
        if (mode_ == kStall) return true;  // holds the block, beats on
        uint32_t id = block.block;
        int32_t task = 1;
        if (mode_ == kForeignBlock) id += 100;
        if (mode_ == kOtherTask) task = 2;
        std::vector<uint8_t> m = P::taskResultMessage(id, task, 1, count, records.data());
        if (mode_ == kWrongLength) {
          // The head says one record more than follow.
          m = P::taskResultMessage(id, task, 1, count - 1, records.data());
          const uint32_t more = count;
          std::memcpy(m.data() + P::kHeaderSize + 12, &more, 4);
        }
        sendRaw(m);
        return true;
      }
      default: return true;
    }
  }

  Mode mode_;
  std::thread thread_;
};

// The client's task render: the fixture host with a task scene, the
// registered client and a host table.
class TaskRender : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeScratchFolder("drtask");
    ASSERT_FALSE(folder.empty());
    scene = Scene::standard();
    scene.width = 16;
    scene.height = 16;
    scene.task = int(kBlockSamples);
    scene.taskDelayMs = 3;
  }
  void TearDown() override {
    doneClient();
    unsetenv("LUMO_DR_TIMEOUT");
    unsetenv("LUMO_DR_KEYFILE");
    for (const std::string &f : nodeFolders) removeScratchFolder(f);
    removeScratchFolder(folder);
  }
  void prepare(int timeoutMs, uint32_t samples) {
    const std::string path = folder + "/scene.txt";
    std::ofstream(path, std::ios::binary) << scene.text();
    callbacks.reset(new SceneFileCallbacks(path));
    host.reset(new Host(soupMask()));
    ASSERT_TRUE(host->load(scene));
    host->taskManager.task.reset(new FixtureTask(samples, kBlockSamples));
    task = host->taskManager.task.get();
    host->sd.progress = &progress;
    host->sd.distributedRenderer = callbacks.get();
    host->sd.hostTable = &table;
    setenv("LUMO_DR_TIMEOUT", std::to_string(timeoutMs).c_str(), 1);
    unsetenv("LUMO_DR_KEYFILE");
    ASSERT_FALSE(initClient(&host->host, callbacks.get(), 20211, &progress));
  }
  void addHost(int last, int port) {
    HostDesc &h = table.add();
    h.ip[0] = 127;
    h.ip[1] = 0;
    h.ip[2] = 0;
    h.ip[3] = last;
    h.port = port;
  }
  void startNode(NodeProcess &node, int last, int timeoutMs) {
    nodeFolders.push_back(makeScratchFolder("drtask"));
    const std::string address = "127.0.0." + std::to_string(last);
    ASSERT_TRUE(node.start(nodeFolders.back(), address.c_str(), {{"LUMO_DR_TIMEOUT", std::to_string(timeoutMs)}}));
    addHost(last, node.port);
  }
  // One frame; renderImage's answer.
  int renderFrame() {
    if (!host->host.beginSequence(&host->sd)) return -1;
    int ok = -1;
    if (host->host.beginFrame(host->frame(0))) ok = host->host.renderImage();
    host->host.endFrame();
    host->host.endSequence();
    return ok;
  }
  // Every sample's record came once, and only right ones.
  void expectEverySampleOnce() {
    EXPECT_TRUE(task->complete());
    EXPECT_EQ(task->notOnce(), 0) << "samples whose record came other than once";
    EXPECT_EQ(task->bad, 0) << "records that are not the sample's";
  }

  std::string folder;
  std::vector<std::string> nodeFolders;
  Scene scene;
  LockedWarningProgress progress;
  HostTable table;
  std::unique_ptr<SceneFileCallbacks> callbacks;
  std::unique_ptr<Host> host;
  FixtureTask *task = nullptr;
};

}  // namespace

// Two node processes and the local threads: each node's requests reach the
// task with its own id, and all three return records.
TEST_F(TaskRender, TwoNodesAndTheLocalThreadsShareTheBlocks) {
  NodeProcess a, b;
  startNode(a, 2, 5000);
  startNode(b, 3, 5000);
  prepare(5000, 20000);
  EXPECT_EQ(renderFrame(), 1);
  expectEverySampleOnce();
  EXPECT_GT(task->results(0), 0u) << "this machine's threads";
  EXPECT_GT(task->results(1), 0u) << "the node on 127.0.0.2";
  EXPECT_GT(task->results(2), 0u) << "the node on 127.0.0.3";
  EXPECT_EQ(task->results(0) + task->results(1) + task->results(2), 20000u);
  EXPECT_FALSE(progress.warned("dropped")) << "no node was dropped";
  EXPECT_EQ(a.stop(), 0);
  EXPECT_EQ(b.stop(), 0);
}

// A node killed with SIGKILL while it holds blocks: they are rendered by the
// others, and the render ends as usual.
TEST_F(TaskRender, AKilledNodesBlocksGoToTheOthers) {
  NodeProcess a, b;
  startNode(a, 2, 5000);
  startNode(b, 3, 5000);
  prepare(5000, 20000);
  // Killed once it has returned two blocks and holds one more: a node that
  // had returned all it held by then (an instrumented render whose other
  // workers took the rest quickly) would leave nothing for the others. On a
  // loaded machine the node may join only after the others took every block:
  // the frame is then rendered again, with the task anew, until the node has
  // been killed so (for a minute at most; then it is killed after the frame
  // and the checks below fail).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool killed = false;
  int ok = -1;
  for (int frame = 0; !killed; ++frame) {
    if (frame > 0) {
      host->taskManager.task.reset(new FixtureTask(20000, kBlockSamples));
      task = host->taskManager.task.get();
    }
    const bool last = std::chrono::steady_clock::now() > deadline;
    std::atomic<bool> running{true};
    std::thread killer([&] {
      auto holdsABlock = [&] {
        std::lock_guard<std::mutex> lock(task->mutex_);
        const uint64_t back = task->resultsPerNode[2];
        return back >= 2 * kBlockSamples && task->blocksPerNode[2] * kBlockSamples > back;
      };
      while (running && !holdsABlock()) std::this_thread::sleep_for(Ms(1));
      if (running || last) {
        b.kill();
        killed = true;
      }
    });
    ok = renderFrame();
    running = false;
    killer.join();
  }
  EXPECT_EQ(ok, 1);
  expectEverySampleOnce();
  EXPECT_TRUE(progress.warned("render node 127.0.0.3:")) << "the warning names the node";
  uint64_t given = 0;
  {
    std::lock_guard<std::mutex> lock(task->mutex_);
    given = task->blocksPerNode[2] * kBlockSamples;
  }
  // Every sample came once, so the blocks the killed node held were rendered
  // by this machine's threads or the other node: the render starts at once,
  // and on a busy machine the other node may join only after this machine's
  // threads took the rest.
  EXPECT_GT(given, task->results(2)) << "the killed node held blocks that others rendered";
  EXPECT_EQ(a.stop(), 0);
}

// Nodes that send results for no block they hold, of the wrong length or
// of another task, or that hold a block past the timeout, are dropped with
// a message; nothing they sent reaches the task, and their block is
// rendered by the others. A request for an unknown task is answered with
// the failure status and the node stays.
TEST_F(TaskRender, MisbehavingNodesAreDroppedAndNothingOfThemIsTaken) {
  struct Case {
    FakeTaskNode::Mode mode;
    const char *why;  // empty: the node is not dropped
  } cases[] = {
      {FakeTaskNode::kForeignBlock, "sent a result for a block it does not hold"},
      {FakeTaskNode::kWrongLength, "sent a malformed task result"},
      {FakeTaskNode::kOtherTask, "sent a result of another task than its block"},
      {FakeTaskNode::kStall, "held a task block past the heartbeat timeout"},
      {FakeTaskNode::kUnknownTask, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    table.clear();
    progress.clearWarnings();
    NodeProcess a;
    startNode(a, 2, 600);
    FakeTaskNode fake(c.mode);
    ASSERT_TRUE(fake.start("127.0.0.6"));
    addHost(6, fake.port);
    // Enough work that the render outlasts the stalled node's timeout.
    prepare(600, c.mode == FakeTaskNode::kStall ? 40000 : 8000);
    EXPECT_EQ(renderFrame(), 1);
    expectEverySampleOnce();
    EXPECT_EQ(task->results(2), 0u) << "nothing of the fake node reached the task";
    if (*c.why) {
      EXPECT_TRUE(progress.warned(std::string("render node 127.0.0.6:")));
      EXPECT_TRUE(progress.warned(c.why));
      EXPECT_EQ(fake.blocks.load(), 1);
    } else {
      EXPECT_FALSE(progress.warned("127.0.0.6")) << "not dropped";
      EXPECT_EQ(fake.lastStatus.load(), int(DRTask::kFailed));
    }
    EXPECT_EQ(a.stop(), 0);
  }
}
