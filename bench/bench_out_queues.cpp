// The host's queues for one receiver: what a relayed packet costs on its way through them.
// BM_OutQueuesRelay/N: N sources each queue a 1000-byte text, then the receiver's wire
// takes all of them in turn (one iteration is one packet in and out). BM_OutQueuesFull/N:
// the queues stay at their limit while N sources flood them, so each push first drops the
// oldest packet of the source holding most (one iteration is one push with its drop).
#include <benchmark/benchmark.h>

#include <vector>

#include "net/net_session.h"
#include "net/out_queues.h"

// A text of 1000 bytes from each of n senders.
static std::vector<std::vector<uint8_t>> Texts(int n) {
  std::vector<std::vector<uint8_t>> texts;
  for (int i = 0; i < n; i++) {
    std::vector<uint8_t> p(kNetHeaderSize + 1000, 't');
    NetWriteHeader(p.data(), kNetText, 1000, 101, (uint16_t)(200 + i));
    texts.push_back(p);
  }
  return texts;
}

static void BM_OutQueuesRelay(benchmark::State& state) {
  const int sources = (int)state.range(0);
  const std::vector<std::vector<uint8_t>> texts = Texts(sources);
  OutQueues q;
  std::vector<uint8_t> wire;
  wire.reserve(8192);
  uint8_t mark;
  for (auto _ : state) {
    for (int i = 0; i < sources; i++) OutPush(q, (uint32_t)(2 + i), 0, texts[(size_t)i].data(), 0, nullptr);
    while (OutTake(q, wire, &mark)) wire.clear();
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetItemsProcessed(state.iterations() * sources);
  state.SetBytesProcessed(state.iterations() * sources * 1007);
}
BENCHMARK(BM_OutQueuesRelay)->Arg(1)->Arg(8)->Arg(128);

static void BM_OutQueuesFull(benchmark::State& state) {
  const int sources = (int)state.range(0);
  const std::vector<std::vector<uint8_t>> texts = Texts(sources);
  OutQueues q;
  std::vector<OutDrop> drops;
  int i = 0;
  for (; !OutPastLimit(q, (uint32_t)(2 + i % sources), texts[(size_t)(i % sources)].data()); i++)  // (full: the next text drops one)
    OutPush(q, (uint32_t)(2 + i % sources), 0, texts[(size_t)(i % sources)].data(), 0, nullptr);
  for (auto _ : state) {
    drops.clear();
    OutPush(q, (uint32_t)(2 + i % sources), 0, texts[(size_t)(i % sources)].data(), 0, &drops);
    i++;
    benchmark::DoNotOptimize(drops.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutQueuesFull)->Arg(1)->Arg(8)->Arg(128);

BENCHMARK_MAIN();
