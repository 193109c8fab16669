// Where the system cannot say what it holds unsent (older systems, the console's), the
// receive thread tells it from the stream's writes before every write to a client:
// BM_WriteLogFlight/N: N runs of writes in flight (16: a 64 KiB window of the thread's
// 4 KiB writes; 64: all it keeps), the look walking them all (one iteration is one look);
// BM_WriteLogAdd: one write noted, the log full (one iteration is one write).
#include <benchmark/benchmark.h>

#include "net/write_log.h"

static void BM_WriteLogFlight(benchmark::State& state) {
  const int runs = (int)state.range(0);
  WriteLog log;
  WriteLogStart(log, 0xFFFF0000u);  // (the count wraps within the runs)
  uint32_t at = 0xFFFF0000u;
  for (int i = 0; i < runs; i++) WriteLogAdd(log, at += 4096, false);
  int64_t sum = 0;
  for (auto _ : state) {
    sum += WriteLogFlight(log, 0xFFFF0000u, runs, 1448 * 3);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_WriteLogFlight)->Arg(16)->Arg(64);

static void BM_WriteLogAdd(benchmark::State& state) {
  WriteLog log;
  WriteLogStart(log, 0);
  uint32_t at = 0;
  for (int i = 0; i < kWriteLogRuns; i++) WriteLogAdd(log, at += 4096, false);
  for (auto _ : state) {
    WriteLogAdd(log, at += 4096, false);
    benchmark::DoNotOptimize(log.newest);
  }
}
BENCHMARK(BM_WriteLogAdd);

BENCHMARK_MAIN();
