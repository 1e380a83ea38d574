// Distributed rendering: a whole render (connection, scene, one frame) of
// the test fixture's scene, 256 x 256 with 8 x 8 samples per pixel and two
// local render threads, alone and with 1, 2 and 3 render-node processes on
// 127.0.0.2 .. 127.0.0.4 (three render threads each). "speed-up" is the time
// of the local render divided by this one's. Needs the test fixtures
// (LUMO_BUILD_TESTS).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "drfixture.h"
#include "lumo/lumo.h"

using namespace DRTest;

namespace {

constexpr int kNodes = 3;

// The node processes, started once for every run.
struct Farm {
  Farm() {
    char pattern[] = "/tmp/drbenchXXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    for (int i = 0; i < kNodes; ++i) {
      char name[] = "/tmp/drbenchnodeXXXXXX";
      nodeFolders.push_back(mkdtemp(name) ? name : "/tmp");
      const std::string address = "127.0.0." + std::to_string(2 + i);
      ok = ok && nodes[i].start(nodeFolders.back(), address.c_str(), {{"LUMO_DR_TIMEOUT", "10000"}});
    }
  }
  ~Farm() {
    for (auto &n : nodes) n.stop();
    for (auto &f : nodeFolders) {
      std::remove((f + "/drnode_scene.tmp").c_str());
      rmdir(f.c_str());
    }
    std::remove((folder + "/scene.txt").c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
  std::vector<std::string> nodeFolders;
  NodeProcess nodes[kNodes];
  bool ok = true;
};

Farm &farm() {
  static Farm f;
  return f;
}

double localSeconds = 0;

void BM_DistributedRender(benchmark::State &state) {
  const int count = int(state.range(0));
  Farm &f = farm();
  if (!f.ok) {
    state.SkipWithError("the node processes did not start");
    return;
  }
  Scene scene = Scene::standard();
  scene.width = 256;
  scene.height = 256;
  scene.subdivs = 8;
  const std::string path = f.folder + "/scene.txt";
  std::ofstream(path, std::ios::binary) << scene.text();
  SceneFileCallbacks callbacks(path);
  Host host(soupMask());
  host.load(scene);
  host.sd.maxThreads = 2;
  host.sd.params.regions.xc = 16;
  host.sd.params.regions.yc = 16;
  host.sd.params.regions.xymeans = 0;
  host.sd.progress = &host.progress;
  HostTable table;
  for (int i = 0; i < count; ++i) {
    HostDesc &d = table.add();
    d.ip[0] = 127;
    d.ip[3] = 2 + i;
    d.port = f.nodes[i].port;
  }
  host.sd.distributedRenderer = &callbacks;
  host.sd.hostTable = &table;
  ImageKeeper keeper(scene.width, scene.height, {sizeof(Color), sizeof(float)});
  host.host.setImageOutput(&keeper);
  initClient(&host.host, &callbacks, 0, nullptr);
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    renderFrame(host.host, host.sd, *host.frame(0));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  doneClient();
  const double perRun = runs ? seconds / double(runs) : 0;
  if (count == 0) localSeconds = perRun;
  state.counters["nodes"] = count;
  state.counters["speed-up"] = localSeconds > 0 && perRun > 0 ? localSeconds / perRun : 0;
}

BENCHMARK(BM_DistributedRender)->DenseRange(0, kNodes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  LmUtils::lumoInit(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LmUtils::lumoDone();
  return 0;
}
