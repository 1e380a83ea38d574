// Throughput of the archive's writers and readers: scalars as the stored
// objects write them, vectors as meshes write them, and large byte blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/quickarchive.h"

using TavLumoCore::QuickArchive;

// Each pass builds a new archive, so its construction, growth and destruction are timed along with
// the writes.
static void BM_WriteInts(benchmark::State &state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    QuickArchive ar(1);
    for (int i = 0; i < n; ++i) ar.writeInt(i);
    benchmark::DoNotOptimize(ar.writePosition());
  }
  // Counts four bytes per int: with n = 1 << 20, one pass adds 4 MiB.
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}
BENCHMARK(BM_WriteInts)->Arg(1 << 20);

static void BM_ReadInts(benchmark::State &state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    // Filling the archive is kept off the clock, so the rate covers the reads; the archive's
    // destruction still falls inside the timed part.
    state.PauseTiming();
    QuickArchive ar(1);
    for (int i = 0; i < n; ++i) ar.writeInt(i);
    state.ResumeTiming();
    // Needs 64 bits: the values 0 to 1048575 add up to 549755289600.
    int64_t sum = 0;
    int32_t v = 0;
    for (int i = 0; i < n; ++i) {
      ar.readInt(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}
BENCHMARK(BM_ReadInts)->Arg(1 << 20);

static void BM_WriteReadVectors(benchmark::State &state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    QuickArchive ar(1);
    for (int i = 0; i < n; ++i) ar.writeVector(LmUtils::Vector(float(i), 1.0f, -float(i)));
    float sum = 0;
    for (int i = 0; i < n; ++i) sum += ar.readVector().x;
    benchmark::DoNotOptimize(sum);
  }
  // Three 4-byte floats per vector, doubled because each is written and then read back.
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 12 * 2);
}
BENCHMARK(BM_WriteReadVectors)->Arg(1 << 18);

static void BM_ByteBlocks(benchmark::State &state) {
  // Both buffers are made once, outside the timed loop; `back` takes its size from `block`, so
  // `block` must be declared first.
  std::vector<uint8_t> block(size_t(state.range(0)), 0x5A), back(block.size());
  for (auto _ : state) {
    QuickArchive ar(1);
    ar.writeBytes(block.data(), uint32_t(block.size()));
    benchmark::DoNotOptimize(ar.readBytes(back.data(), uint32_t(back.size()), false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()) * 2);
}
BENCHMARK(BM_ByteBlocks)->Arg(16 << 20);

BENCHMARK_MAIN();
