// Checked element access of number arrays and the cost of one random draw.
#include <benchmark/benchmark.h>

#include "core/isaac_random.h"
#include "core/rt_array.h"

// Times checked element access, summing a 64 x 64 float array through At with the first index
// innermost (4,096 items an iteration), and the cost of one RandomInt(1000) draw.
static void BM_FloatArrayAt2D(benchmark::State& state) {
  RtArray<float> a;
  a.Resize(64, 64);
  for (int i = 0; i < 64 * 64; i++) a.data[i] = (float)i;
  for (auto _ : state) {
    float sum = 0;
    for (int i1 = 0; i1 < 64; i1++)
      for (int i0 = 0; i0 < 64; i0++) sum += a.At(i0, i1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_FloatArrayAt2D);

static void BM_RandomInt(benchmark::State& state) {
  // A fixed seed makes every run draw the same sequence of numbers.
  SeedRandom(1);
  for (auto _ : state) benchmark::DoNotOptimize(RandomInt(1000));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomInt);

BENCHMARK_MAIN();
