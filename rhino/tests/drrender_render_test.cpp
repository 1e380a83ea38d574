// Distributed rendering through the host program: the plug-in reads its
// render-node list ("host:port" entries) from the registry, the sample
// document is rendered with distributed rendering switched on by a script
// over Farmhand programs on 127.0.0.2 to 127.0.0.4, each on a free port of
// its own (so the test runs beside a user's nodes on the default port), and
// the saved picture equals the local render's. Also with a node killed
// while the scene goes out, with two nodes down and the third refusing the
// host by its allow-list, and with a stopped node that never answers (the
// render does not wait for it). The image is small and every wait is
// bounded; the node processes are always reaped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dr/drscene.h"
#include "hostrun.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/textutils.h"
#include "pngread.h"
#include "rhino/sdk.h"
#include "slavetest_support.h"
#include "win32/registry.h"

namespace fs = std::filesystem;
using farmhandtest::FarmhandProcess;

namespace {

constexpr const char *kReady = "Successfully loaded the Orvane distributed rendering slave...Hit Ctrl-C to exit";
constexpr const char *kSceneSet = "successfully set DR scene";
constexpr const char *kTimeout = "10000";  // the heartbeat timeout of host and nodes, ms
const char *const kNodes[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

// How often `part` occurs in `text`.
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A port nothing listens on at `address` now (the system's choice).
int FreePort(const std::string &address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

std::vector<uint8_t> Utf16List(const std::vector<std::string> &hosts) {
  TavLumoCore::DRHostList list;
  for (const std::string &h : hosts) list.push_back({std::wstring(h.begin(), h.end()), true});
  return LumoForRhino::EncodeDRHostList(list);
}

class DRRender : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("drrender_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch / "hosttmp");
    registry = (scratch / "registry.ini").string();
    ON_wString id;
    ON_UuidToString(LumoForRhino::LumoForRhinoPlugInId(), id);
    const std::string key = LumoForRhino::EditorsInfoKey(L"Software\\RhinoHost\\Plug-Ins\\" +
                                                         LumoForRhino::fromONwString(id) + L"\\");
    std::vector<std::string> entries;
    for (const char *address : kNodes) {
      ports[address] = FreePort(address);
      ASSERT_GT(ports[address], 0) << address;
      entries.push_back(Entry(address));
    }
    ASSERT_TRUE(Win32::Registry(registry).setBinary(key, "DRHostList", Utf16List(entries)));
  }
  // The node's entry of the render-node list and the name the host's
  // messages give it.
  std::string Entry(const std::string &address) { return address + ":" + std::to_string(ports[address]); }
  void TearDown() override {
    nodes.clear();  // kills and reaps what still runs
    fs::remove_all(scratch);
  }

  // A node on `address` at its port of the list.
  FarmhandProcess &StartNode(const std::string &address, const std::string &allow = "127.0.0.0/8") {
    const fs::path tmp = scratch / ("node_" + address);
    fs::create_directories(tmp);
    nodes.push_back(std::make_unique<FarmhandProcess>());
    FarmhandProcess &node = *nodes.back();
    EXPECT_TRUE(node.start(FARMHAND_PROGRAM, {std::to_string(ports[address])},
                           {{"LUMO_DR_LISTEN", address},
                            {"LUMO_DR_ALLOW", allow},
                            {"LUMO_DR_TIMEOUT", kTimeout},
                            {"TMPDIR", tmp.string()}}));
    EXPECT_TRUE(node.waitForOutput(kReady, 30)) << address << ": " << node.output();
    return node;
  }

  // Starts the host on the sample document made 64 x 48, distributed
  // rendering on or off; the picture goes to `image`.
  void StartHost(FarmhandProcess &host, bool distributed, const fs::path &image, const char *timeout = kTimeout) {
    const fs::path document = scratch / "scene.json";
    if (!fs::exists(document)) {
      std::string text = hostrun::ReadFile(std::string(EXAMPLES_DIR) + "/scene.json");
      const std::string size = "\"custom_size\": true, \"width\": 320, \"height\": 240";
      const size_t at = text.find(size);
      ASSERT_NE(at, std::string::npos) << "the sample document's image size";
      text.replace(at, size.size(), "\"custom_size\": true, \"width\": 64, \"height\": 48");
      std::ofstream(document) << text;
    }
    ASSERT_TRUE(host.start(RHINOHOST_PROGRAM,
                           {"-p", LUMOFORRHINO_PLUGIN, document.string(), "-c",
                            std::string("ScriptCall SetDistributedRenderingOn ") + (distributed ? "true" : "false"),
                            "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()},
                           {{"ORVANE_REGISTRY", registry},
                            {"LUMO_DR_TIMEOUT", timeout},
                            {"TMPDIR", (scratch / "hosttmp").string()}}));
  }

  // Runs the host to its end; its output.
  std::string RunHost(bool distributed, const fs::path &image, const char *timeout = kTimeout) {
    FarmhandProcess host;
    StartHost(host, distributed, image, timeout);
    return Finish(host);
  }
  std::string Finish(FarmhandProcess &host) {
    const int status = host.waitForExit(120);
    const std::string out = host.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Render completed"), std::string::npos) << out;
    return out;
  }

  // The local render of the same document, once per test.
  void ExpectLocalPicture(const fs::path &image) {
    const fs::path local = scratch / "local.png";
    if (!fs::exists(local)) RunHost(false, local);
    pngread::Png a, b;
    ASSERT_TRUE(pngread::readPng(local.string(), a));
    ASSERT_TRUE(pngread::readPng(image.string(), b)) << image;
    ASSERT_EQ(a.width, 64u);
    ASSERT_EQ(a.height, 48u);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    ASSERT_EQ(b.colorType, a.colorType);
    int worst = 0;
    for (size_t y = 0; y < a.rows.size(); ++y)
      for (size_t x = 0; x < a.rows[y].size(); ++x) worst = std::max(worst, std::abs(a.rows[y][x] - b.rows[y][x]));
    EXPECT_EQ(worst, 0) << "the picture equals the local one";
  }

  // No scene file of the client left in the host's temporary folder, and
  // (within a bounded wait: the nodes release the scene when the host's
  // sequence ends) no asset folder in the temporary folder of a node that
  // still runs.
  void ExpectNoLeftovers(const std::string &killed = std::string()) {
    for (const auto &entry : fs::directory_iterator(scratch / "hosttmp"))
      EXPECT_EQ(entry.path().filename().string().find("LumoDRClient_Scene"), std::string::npos) << entry.path();
    for (const char *address : kNodes) {
      const fs::path tmp = scratch / ("node_" + std::string(address));
      if (address == killed || !fs::exists(tmp)) continue;
      std::string left;
      for (const auto end = farmhandtest::Clock::now() + std::chrono::seconds(10);;) {
        left.clear();
        for (const auto &entry : fs::directory_iterator(tmp))
          if (entry.path().filename().string().find(TavLumoCore::OrvaneDRScene::kAssetFolderPrefix) == 0)
            left = entry.path().string();
        if (left.empty() || farmhandtest::Clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(left, "");
    }
  }

  // Kills and reaps the nodes and drops their temporary folders (a killed
  // node leaves its files).
  void StopNodes() {
    nodes.clear();
    for (const char *address : kNodes) fs::remove_all(scratch / ("node_" + std::string(address)));
  }

  // The cases share the nodes' addresses and the plug-in's fixed port, so
  // they run one after the other in one test; the nodes of one case serve
  // the next where it needs the same nodes.
  void ThreeNodesGiveTheLocalPicture();
  void ANodeKilledDuringTheRenderIsDroppedWithAWarning();
  void NodesDownOrRefusingLeaveALocalRender();
  void AStoppedNodeDoesNotHoldTheRender();

  std::map<std::string, int> ports;
  fs::path scratch;
  std::string registry;
  std::vector<std::unique_ptr<FarmhandProcess>> nodes;
};

}  // namespace

void DRRender::ThreeNodesGiveTheLocalPicture() {
  for (const char *address : kNodes) StartNode(address);
  const fs::path image = scratch / "dr.png";
  const std::string out = RunHost(true, image);
  // The render does not wait for the nodes: each took the scene, and the
  // render names each with the buckets it rendered (a node may have been
  // ready only after the host's last bucket).
  for (auto &node : nodes) EXPECT_TRUE(node->waitForOutput(kSceneSet, 10)) << node->output();
  // One line per node with the buckets it rendered.
  for (const char *address : kNodes)
    EXPECT_EQ(hostrun::LinesWith(out, "render node " + Entry(address) + " rendered ").size(), 1u) << out;
  ExpectLocalPicture(image);
  ExpectNoLeftovers();
}

// The three nodes of the case before, still running: each launch of a node
// costs as much as a small render, so the nodes serve one render after the
// other as a user's nodes do.
void DRRender::ANodeKilledDuringTheRenderIsDroppedWithAWarning() {
  ASSERT_EQ(nodes.size(), 3u);
  const size_t scenes = Count(nodes[1]->output(), kSceneSet);
  const fs::path image = scratch / "dr.png";
  FarmhandProcess host;
  StartHost(host, true, image);
  // This render's scene, not the one the node took before.
  for (const auto end = farmhandtest::Clock::now() + std::chrono::seconds(60);
       Count(nodes[1]->output(), kSceneSet) <= scenes && farmhandtest::Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(Count(nodes[1]->output(), kSceneSet), scenes) << nodes[1]->output() << host.output();
  nodes[1]->signal(SIGKILL);
  const std::string out = Finish(host);
  EXPECT_FALSE(hostrun::LinesWith(out, "render node " + Entry(kNodes[1]) + " dropped").empty()) << out;
  ExpectLocalPicture(image);
  ExpectNoLeftovers(kNodes[1]);
}

// Two nodes down and the third refusing: every node is gone and the render
// is local.
void DRRender::NodesDownOrRefusingLeaveALocalRender() {
  FarmhandProcess &node = StartNode(kNodes[0], "10.0.0.0/8");
  const fs::path image = scratch / "dr.png";
  const std::string out = RunHost(true, image);
  EXPECT_FALSE(hostrun::LinesWith(out, "render node " + Entry(kNodes[0]) + " dropped: refused").empty()) << out;
  for (const char *down : {kNodes[1], kNodes[2]})
    EXPECT_FALSE(hostrun::LinesWith(out, "render node " + Entry(down) + " dropped: cannot be reached").empty()) << out;
  EXPECT_NE(out.find("no render node could be reached; rendering locally"), std::string::npos) << out;
  EXPECT_NE(node.output().find("refused the peer"), std::string::npos) << node.output();
  EXPECT_EQ(node.output().find(kSceneSet), std::string::npos) << node.output();
  ExpectLocalPicture(image);
  ExpectNoLeftovers();
}

// A node stopped (SIGSTOP) after its start takes connections and never
// answers. With a heartbeat timeout far beyond the test's wait, the render
// does not wait for it: the host renders with the two others, the picture
// equals the local one, and the stopped node is named at the end.
// The first and third nodes of the cases before, and the killed second one
// started again.
void DRRender::AStoppedNodeDoesNotHoldTheRender() {
  ASSERT_EQ(nodes.size(), 3u);
  fs::remove_all(scratch / ("node_" + std::string(kNodes[1])));
  nodes[1] = std::move(nodes.back());
  nodes.pop_back();
  StartNode(kNodes[1]);
  std::swap(nodes[1], nodes[2]);
  nodes[2]->signal(SIGSTOP);
  const fs::path image = scratch / "dr.png";
  const std::string out = RunHost(true, image, "600000");
  EXPECT_FALSE(
      hostrun::LinesWith(out, "render node " + Entry(kNodes[2]) + " dropped: it was not ready before the render ended")
          .empty())
      << out;
  ExpectLocalPicture(image);
  nodes[2]->signal(SIGCONT);
}

TEST_F(DRRender, ThreeNodesAKilledNodeAndNoNodeGiveTheLocalPicture) {
  {
    SCOPED_TRACE("three nodes");
    ThreeNodesGiveTheLocalPicture();
  }
  {
    SCOPED_TRACE("a node killed");
    ANodeKilledDuringTheRenderIsDroppedWithAWarning();
  }
  {
    SCOPED_TRACE("a stopped node");
    AStoppedNodeDoesNotHoldTheRender();
  }
  StopNodes();
  {
    SCOPED_TRACE("nodes down or refusing");
    NodesDownOrRefusingLeaveALocalRender();
  }
}
