// Lookups of the light cache's map on one thread: lookups per second
// (lookups/s) of the nearest filter (5 and 1 neighbours, as a render's GI
// rays and the prepass ask) and of the fixed filter, in a closed room whose
// walls hold cached points of three GI surface ids, at points on the walls
// with their normals. The map and the queries are the same every run and
// an iteration looks up every query once, so `valgrind --tool=callgrind`
// gives repeatable instruction counts per lookup.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lumo/lightcache.h"

using namespace LmUtils;

namespace {

struct Query {
  Vector p, n;
  int id;
};

// A room of 4 x 3 x 2.5 whose six walls take samples of radius 0.05 (cells
// of 0.125): some 3800 points, as many as a small render's cache holds.
struct Room {
  static constexpr float kRadius = 0.05f;
  LightCacheMap map;
  std::vector<Query> queries;

  Room() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const Vector size(4.0f, 3.0f, 2.5f);
    auto onWall = [&](int wall) {
      const int axis = wall / 2;
      Vector p(u(rng) * size.x, u(rng) * size.y, u(rng) * size.z);
      Vector n(0, 0, 0);
      p[axis] = wall % 2 ? size[axis] : 0.0f;
      n[axis] = wall % 2 ? -1.0f : 1.0f;
      // The floor, the ceiling and the walls are three surfaces.
      return Query{p, n, axis};
    };
    for (int i = 0; i < 200000; ++i) {
      const Query s = onWall(int(rng() % 6));
      map.add(s.p, s.n, s.id, kRadius, Color(u(rng), u(rng), u(rng)));
    }
    map.build();
    for (int i = 0; i < 4096; ++i) queries.push_back(onWall(int(rng() % 6)));
  }
};

const Room &room() {
  static const Room r;
  return r;
}

void run(benchmark::State &state, int filter, int samples) {
  const Room &r = room();
  int64_t n = 0;
  for (auto _ : state) {
    for (const Query &q : r.queries) {
      Color c;
      benchmark::DoNotOptimize(
          r.map.lookup(q.p, q.n, q.id, filter, samples, 3.0f * Room::kRadius, 8.0f * Room::kRadius, c));
      benchmark::DoNotOptimize(c);
    }
    n += int64_t(r.queries.size());
  }
  state.counters["lookups/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
  state.counters["points"] = double(r.map.size());
}

void nearest5(benchmark::State &state) { run(state, LC_FILTER_NEAREST, 5); }
void nearest1(benchmark::State &state) { run(state, LC_FILTER_NONE, 1); }
void fixed(benchmark::State &state) { run(state, LC_FILTER_FIXED, 1); }

}  // namespace

BENCHMARK(nearest5);
BENCHMARK(nearest1);
BENCHMARK(fixed);
BENCHMARK_MAIN();
