// The host's queues for one receiver: what a relayed packet costs on its way through them.
// BM_OutQueuesRelay/N: N sources each queue a 1000-byte text, then the receiver's wire
// takes all of them in turn (one iteration is one packet in and out). BM_OutQueuesFull/N:
// the queues stay at their limit while N sources flood them, so each push first drops the
// oldest packet of the source holding most (one iteration is one push with its drop).
// Beside senders seen, senders that come and go as short-lived connections do, each
// sending a text whose flow then drains: N distinct senders (N = 10, 128: a text in each
// place's flow, or 100,000) have each pushed a text into a receiver at its limit, each
// push dropping the oldest text of the flow holding most, within one flood's time (the
// clock stands still); then, in turn:
// BM_OutQueuesSeenPush/N: the next sender pushes a text at the limit (one iteration is one
//   push with its drop: the receiver does not keep up);
// BM_OutQueuesSeenTake/N: the next sender pushes a text and the receiver takes one (one
//   iteration is a push and a take: the receiver keeps up, just under its limit).
// The state lasts from one run of a benchmark to the next, so the senders are seen once.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "net/net_session.h"
#include "net/out_queues.h"

// A text of 1000 bytes from each of n senders (the sender field: its low 16 bits).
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

// A receiver at its limit after `senders` distinct senders each pushed a text into it.
struct Seen {
  OutQueues q;
  std::vector<uint8_t> text = std::vector<uint8_t>(kNetHeaderSize + 1000, 't');
  std::vector<OutDrop> drops;
  uint32_t senders = 0, next = 0;
  uint32_t Source() {
    uint32_t source = 2 + next;
    next = next + 1 == senders ? 0 : next + 1;
    return source;
  }
};

static Seen* SeenBy(std::map<int, Seen*>& all, int senders) {
  Seen*& s = all[senders];
  if (s) return s;
  s = new Seen;
  s->senders = (uint32_t)senders;
  NetWriteHeader(s->text.data(), kNetText, 1000, 101, 200);
  while (!OutPastLimit(s->q, 2, s->text.data())) OutPush(s->q, 2, 0, s->text.data(), 0, nullptr);
  for (int i = 0; i < senders; i++) {
    s->drops.clear();
    OutPush(s->q, s->Source(), 0, s->text.data(), 0, &s->drops);
  }
  return s;
}

static void BM_OutQueuesSeenPush(benchmark::State& state) {
  static std::map<int, Seen*> all;
  Seen& s = *SeenBy(all, (int)state.range(0));
  for (auto _ : state) {
    s.drops.clear();
    OutPush(s.q, s.Source(), 0, s.text.data(), 0, &s.drops);
    benchmark::DoNotOptimize(s.drops.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutQueuesSeenPush)->Arg(10)->Arg(128)->Arg(100000);

static void BM_OutQueuesSeenTake(benchmark::State& state) {
  static std::map<int, Seen*> all;
  Seen& s = *SeenBy(all, (int)state.range(0));
  std::vector<uint8_t> wire;
  wire.reserve(8192);
  uint8_t mark;
  OutTake(s.q, wire, &mark);  // (just under the limit: the next push drops nothing)
  for (auto _ : state) {
    s.drops.clear();
    OutPush(s.q, s.Source(), 0, s.text.data(), 0, &s.drops);
    wire.clear();
    OutTake(s.q, wire, &mark);
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutQueuesSeenTake)->Arg(10)->Arg(128)->Arg(100000);

BENCHMARK_MAIN();
