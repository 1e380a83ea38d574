// Mesh proxy throughput: the bumpy sphere of mesh_bench (70,144 triangles)
// cut into its eight octants, written as a .lmmesh file and placed by a Node
// through GeomMeshFile. Measured: camera and random-direction rays per second
// through the frame's ray server once every voxel is loaded (ray server
// BVH, then the voxel trees), on one thread and on every processor; and the
// voxel tree build of the whole sphere as one voxel in triangles per second,
// on the calling thread and with the core's thread runner.
//
//   proxy_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchnode.h"
#include "benchrays.h"
#include "benchsphere.h"
#include "geommeshfile/meshproxy.h"
#include "lumo/rayserver.h"
#include "lumo/threads.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using BenchNode::threadArgs;

namespace {

struct Sphere {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  Sphere() { BenchSphere::build(vertices, faces); }
  int numFaces() const { return int(faces.size() / 3); }
};

const Sphere &sphere() {
  static const Sphere s;
  return s;
}

// A voxel with the sphere's vertices and the given faces.
void fillVoxel(MeshVoxel &v, const std::vector<int> &faces) {
  const Sphere &s = sphere();
  v.init();
  v.numChannels = 2;
  v.channels = static_cast<MeshChannel *>(std::calloc(2, sizeof(MeshChannel)));
  v.channels[0].init(12, uint32_t(s.vertices.size()), MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 0, 1);
  std::memcpy(v.channels[0].data, s.vertices.data(), s.vertices.size() * 12);
  v.channels[1].init(12, uint32_t(faces.size() / 3), MESH_CHANNEL_FACES, 0, 0, 1);
  std::memcpy(v.channels[1].data, faces.data(), faces.size() * 4);
}

// The sphere's octants as the voxels of a proxy file.
class OctantSource : public MeshInterface {
 public:
  OctantSource() {
    const Sphere &s = sphere();
    for (int f = 0; f < s.numFaces(); ++f) {
      const Vector &p = s.vertices[size_t(s.faces[3 * size_t(f)])];
      const int k = (p.x >= 0 ? 1 : 0) | (p.y >= 0 ? 2 : 0) | (p.z >= 0 ? 4 : 0);
      octants[k].insert(octants[k].end(), s.faces.begin() + 3 * f, s.faces.begin() + 3 * f + 3);
      for (int c = 0; c < 3; ++c) boxes[k].addPoint(s.vertices[size_t(s.faces[3 * size_t(f) + c])]);
    }
  }
  int getNumFrames() override { return 1; }
  void setCurrentFrame(float) override {}
  int getNumVoxels() override { return 8; }
  MeshBox getVoxelBBox(int i) override { return boxes[i]; }
  uint32_t getVoxelFlags(int) override { return MESH_VOXEL_GEOMETRY; }
  MeshVoxel *getVoxel(int i, uint64_t *mem = nullptr) override {
    if (mem) *mem = 0;
    auto *v = new MeshVoxel();
    fillVoxel(*v, octants[i]);
    return v;
  }
  void releaseVoxel(MeshVoxel *v, uint64_t *freed = nullptr) override {
    if (freed) *freed = 0;
    if (v) v->freeData();
    delete v;
  }
  ~OctantSource() = default;

  std::vector<int> octants[8];
  MeshBox boxes[8];
};

struct Scene {
  Kit kit;
  std::unique_ptr<TestRender> render;
  std::string dir, file;

  Scene() {
    char tmpl[] = "/tmp/proxy_bench.XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "";
    file = (dir.empty() ? std::string("/tmp") : dir) + "/proxy_bench_sphere.lmmesh";
    OctantSource src;
    src.saveFile(file.c_str());
    for (const char *lib : {"GeomMeshFile", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) kit.load(lib);
    LumoPluginInterface *proxy = kit.create("GeomMeshFile", "sphere");
    kit.setString(proxy, "file", file.c_str());
    BenchNode::place(kit, proxy);
    render = std::make_unique<TestRender>(kit);
    render->begin();
    // Load every voxel before anything is timed.
    int64_t hits = 0;
    BenchRays::traceOn(*server(), 1, BenchRays::randomRays(1 << 14), hits);
  }
  ~Scene() {
    render->end();
    std::remove(file.c_str());
    if (!dir.empty()) std::remove(dir.c_str());
  }
  RayServer *server() { return static_cast<RayServer *>(getRayServer(&render->renderer)); }
};

Scene &scene() {
  static Scene s;
  return s;
}

void traceRays(benchmark::State &state, const std::vector<RayRecord> &rays) {
  BenchNode::traceRays(state, *scene().server(), rays, sphere().numFaces());
}

void BM_ProxyCameraRays(benchmark::State &state) {
  static const std::vector<RayRecord> rays = BenchRays::cameraRays();
  traceRays(state, rays);
}

void BM_ProxyRandomRays(benchmark::State &state) {
  static const std::vector<RayRecord> rays = BenchRays::randomRays();
  traceRays(state, rays);
}

// The tree of one voxel holding the whole sphere: range 0 is 1 for the
// calling thread alone, else the build uses the core's thread runner.
void BM_VoxelTreeBuild(benchmark::State &state) {
  std::unique_ptr<ThreadManager> runner(state.range(0) > 1 ? new ThreadManager() : nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    MeshVoxel v;
    fillVoxel(v, sphere().faces);
    state.ResumeTiming();
    MeshVoxelTree::buildTree(&v, runner.get());
    state.PauseTiming();
    v.freeData();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations()) * sphere().numFaces(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_VoxelTreeBuild)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProxyCameraRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProxyRandomRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
