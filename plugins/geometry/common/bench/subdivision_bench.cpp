// subdivision_bench: the subdivision walk of one smoothed face, every leaf
// (an expansion or a box) and single leaves (a shading normal or a hit's
// coordinates), with and without displacement requests.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/alloc.h"
#include "geometry/smoothedface.h"
#include "geometry/smoothedmeshdata.h"
#include "geometry/subdivision.h"

using namespace LmUtils;

namespace {

// A closed bipyramid of `n` equator vertices: apexes of valence n, equator
// vertices of valence 4.
void bipyramid(SmoothedMeshData &m, int n) {
  m.vertexCount = n + 2;
  m.vertices = geomAllocArray<Vector>(m.vertexCount);
  // Vertices 0 and 1 are the apexes, so the equator starts at index 2; n = 7 gives 9 vertices and
  // 14 faces.
  m.vertices[0] = Vector(0, 0, 1);
  m.vertices[1] = Vector(0, 0, -1);
  for (int j = 0; j < n; ++j) {
    const double a = 2.0 * M_PI * j / n;
    m.vertices[2 + j] = Vector(float(std::cos(a)), float(std::sin(a)), 0.0f);
  }
  m.faceCount = 2 * n;
  m.triangles = geomAllocArray<TopoTriangle>(m.faceCount);
  for (int j = 0; j < n; ++j) {
    // The modulo closes the ring: with n = 7, j = 6 gives a = 8 and b = 2.
    const int a = 2 + j, b = 2 + (j + 1) % n;
    // The lower face takes the equator edge as b, a, against a, b in the upper one, so both wind
    // counter-clockwise seen from outside.
    const int faces[2][3] = {{0, a, b}, {1, b, a}};
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 3; ++k) {
        m.triangles[2 * j + s].vertex[k] = faces[s][k];
        m.triangles[2 * j + s].weight[k] = 1.0f;
      }
  }
  m.buildEdges(true);
}

// Counts triangles; optionally answers a displacement per vertex.
class Sink : public DrawCallback {
 public:
  explicit Sink(bool displace) : displace_(displace) {}
  long triangles = 0;
  float check = 0;
  void drawTriangle(const float positions[3][6], const float[3][6], const float[3][3], int) override {
    ++triangles;
    // Summing a coordinate gives the drawn positions a use, which the benchmarks then pass to
    // DoNotOptimize.
    check += positions[0][0];
  }
  void displaceVertices(int count, const float (*)[6], const float (*)[6], const float (*params)[3],
                        float *amounts) override {
    // Without displacement the amounts stay as the caller set them.
    if (!displace_) return;
    for (int i = 0; i < count; ++i) amounts[i] = 0.01f * params[i][1];
  }

 private:
  bool displace_;
};

struct Face {
  SmoothedMeshData mesh;
  DynamicArray<int> rings[3];
  int boundary[3];
  int levels[3];
  int top = 0;
  explicit Face(int level) {
    bipyramid(mesh, 7);
    const int segments[3] = {1 << level, 1 << level, 1 << level};
    // Set up once, outside the timed loops. Face 0 is {0, 2, 3}: one corner of valence 7 and two
    // of valence 4. Level 4 asks for 16 segments on each side.
    setupSmoothedFace(segments, mesh, 0, levels, top, rings, boundary);
  }
};

void BM_AllLeaves(benchmark::State &state) {
  Face face(int(state.range(0)));
  Sink sink(state.range(1) != 0);
  for (auto _ : state)
    drawSmoothedTriFace(face.mesh, face.levels, sink, face.rings, face.boundary, nullptr, -1);
  benchmark::DoNotOptimize(sink.check);
  // The sink counts over all iterations, so the total is divided by time alone.
  state.counters["triangles/s"] = benchmark::Counter(double(sink.triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AllLeaves)->ArgsProduct({{2, 4, 6}, {0, 1}})->ArgNames({"level", "displace"});

void BM_SingleLeaf(benchmark::State &state) {
  Face face(int(state.range(0)));
  Sink sink(true);
  // Each level multiplies the leaves by four: top = 4 gives 256.
  const int leaves = 1 << (2 * face.top);
  int id = 0;
  for (auto _ : state) {
    drawSmoothedTriFace(face.mesh, face.levels, sink, face.rings, face.boundary, nullptr, id);
    // The odd step shares no factor with the power of two, so every id comes up once before one
    // repeats; with 256 leaves the ids run 0, 239, 222.
    id = (id + 7919) % leaves;
  }
  benchmark::DoNotOptimize(sink.check);
  state.counters["leaves/s"] = benchmark::Counter(double(sink.triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleLeaf)->Arg(4)->Arg(8)->ArgName("level");

}  // namespace

BENCHMARK_MAIN();
