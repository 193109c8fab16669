// A text from a client to another client through a host, on the loopback: the host and
// the echoing client run in child processes, this process is the sending client. One
// iteration is one round trip (two texts). The argument is the receive threads' idle
// sleep in ms (10 is the runtime's; 1 shows what the sleep costs).
//
// BM_ConnectStorm: connects to a host in a child process that close as soon as they are
// made, every second one with a reset, 200 at a time; one iteration is 10,000 of them and
// then a newcomer's registration. A host that takes them too slowly lets its listening
// queue overflow, and the system's connect retries after a second show in the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../tests/net/net_test_peer.h"
#include "../tests/net/session_child.h"
#include "core/clocks.h"
#include "net/charges.h"
#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"

static void BM_SessionRoundTrip(benchmark::State& state) {
  const int idle = (int)state.range(0);
  int port = netpeer::ClosedPort();
  SessionChild host, echo;
  if (!host.Start(true, port, "H", idle) || !echo.Start(false, port, "B", idle)) {
    state.SkipWithError("session children did not start");
    return;
  }
  NetSession* s = g_NetSession ? g_NetSession : CreateNetSession();
  s->idleSleepMs = idle;
  uint16_t a = 0;
  if (s->Connect("127.0.0.1", port)) a = s->RegisterPlayer("A");
  if (!a) {
    state.SkipWithError("could not join the host");
    return;
  }
  std::vector<double> rtt;
  RtString ping("ping");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    NetSessionSendText(a, echo.player, ping);
    int64_t end = netpeer::NowMs() + 2000;
    while (NetSessionTakeMessage(a).length == 0) {
      if (netpeer::NowMs() > end) {
        state.SkipWithError("no echo within 2 s");
        break;
      }
      usleep(50);
    }
    rtt.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  s->Stop();
  std::sort(rtt.begin(), rtt.end());
  if (!rtt.empty()) {
    state.counters["median_rtt_ms"] = rtt[rtt.size() / 2];
    state.counters["p90_rtt_ms"] = rtt[rtt.size() * 9 / 10];
  }
  state.SetItemsProcessed(state.iterations() * 2);  // texts delivered
}
BENCHMARK(BM_SessionRoundTrip)->Arg(10)->Arg(1)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_ConnectStorm(benchmark::State& state) {
  const int total = 10000, inFlight = 200;
  int port = netpeer::ClosedPort();
  SessionChild host;
  if (!host.Start(true, port, "H")) {
    state.SkipWithError("the host did not start");
    return;
  }
  std::vector<double> newcomer;
  for (auto _ : state) {
    netpeer::ConnectStorm(port, total, inFlight);
    auto t0 = std::chrono::steady_clock::now();
    int fd = netpeer::Connect(port);
    bool joined = fd >= 0 && netpeer::RegisterRaw(fd, "N") != 0;
    if (fd >= 0) close(fd);
    if (!joined) {
      state.SkipWithError("the newcomer was not served");
      break;
    }
    newcomer.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!newcomer.empty()) state.counters["newcomer_max_ms"] = *std::max_element(newcomer.begin(), newcomer.end());
  state.SetItemsProcessed(state.iterations() * total);  // connects
}
BENCHMARK(BM_ConnectStorm)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The host's reading of a flooder whose texts are dropped: a fed connection sends texts of
// 1000 bytes to a reader that lags and is past its share (through the stream feed, no
// sockets), with `receivers` players registered; per text read. (The feed's clock moves
// 10 ms a round, which gives the budget for such reading room for the next round.)
static void BM_FloodToAReaderThatLags(benchmark::State& state) {
  const int receivers = (int)state.range(0);
  NetSession* s = CreateNetSession();
  s->slowPeerWithinMs = 1 << 30;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, receivers + 1, true);
  std::vector<uint16_t> ids;
  for (int c = 0; c <= receivers; c++) {
    std::string reg = netpeer::RegisterPacket("p" + std::to_string(c), false);
    FeedNetStream(f, c, (const uint8_t*)reg.data(), (int)reg.size());
    ids.push_back(s->remotePlayers.tail->id);
    DrainNetStream(f, c, 1 << 20);
  }
  const int flooder = receivers, kRound = 256;
  std::string round;
  for (int i = 0; i < kRound; i++) round += netpeer::MakePacket(3, ids[0], ids[flooder], std::string(1000, 'f'));
  for (int ms = 0; ms < 2500; ms += 60) {  // the reader fills, paces the flooder until it lags
    if (NetStreamUnread(f, flooder) < (1 << 20)) FeedNetStream(f, flooder, (const uint8_t*)round.data(), (int)round.size());
    AdvanceNetStream(f, 60);
  }
  uint32_t before = s->droppedTexts;
  for (auto _ : state) {
    FeedNetStream(f, flooder, (const uint8_t*)round.data(), (int)round.size());
    DrainNetStream(f, 0, 500);  // (50 KB a second: too slow to be waited for, not to be kept)
    AdvanceNetStream(f, 10);    // (the budget has room for the next round)
  }
  state.SetItemsProcessed(state.iterations() * kRound);
  state.counters["dropped"] = (double)(s->droppedTexts - before) / ((double)state.iterations() * kRound);
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}
BENCHMARK(BM_FloodToAReaderThatLags)->Arg(2)->Arg(100);

// The host's reading of a sender paced by a reader that keeps up (200 KB a second, 2 KB
// every 10 ms): its texts of 1000 bytes are read as the reader takes them and its bucket
// pays, each pass looking at its next text; per text delivered.
static void BM_SenderPacedByAReader(benchmark::State& state) {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, true);
  std::vector<uint16_t> ids;
  for (int c = 0; c < 2; c++) {
    std::string reg = netpeer::RegisterPacket("p" + std::to_string(c), false);
    FeedNetStream(f, c, (const uint8_t*)reg.data(), (int)reg.size());
    ids.push_back(s->remotePlayers.tail->id);
    DrainNetStream(f, c, 1 << 20);
  }
  std::string round;
  for (int i = 0; i < 64; i++) round += netpeer::MakePacket(3, ids[0], ids[1], std::string(1000, 'p'));
  std::vector<uint8_t> took;
  int64_t taken = 0;
  for (auto _ : state) {
    if (NetStreamUnread(f, 1) < (1 << 20)) FeedNetStream(f, 1, (const uint8_t*)round.data(), (int)round.size());
    took.clear();
    DrainNetStream(f, 0, 2000, &took);
    taken += (int64_t)took.size();
    AdvanceNetStream(f, 10);
  }
  state.SetItemsProcessed(taken / 1007);
  state.counters["dropped"] = (double)s->droppedTexts;
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}
BENCHMARK(BM_SenderPacedByAReader);

// The receive thread's look at its own time on a CPU, charged to the host's budget (it
// looks once a ms of its clock at most, and only while hosting): the system's thread clock
// read and ChargeThreadTime; per look.
static void BM_ThreadTimeLook(benchmark::State& state) {
  ChargeBudget budget;
  int64_t now = 1;
  for (auto _ : state) {
    ChargeWorked(budget);
    ChargeThreadTime(budget, now++, ThreadCpuMicroseconds());
    benchmark::DoNotOptimize(budget.cpu.level);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadTimeLook);

BENCHMARK_MAIN();
