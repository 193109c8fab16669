// What floods cost the host: every byte it reads and throws away is charged to its sender,
// against one budget for the host, whatever the flood (texts to a reader that lags, to an
// id nobody has, from a connection without a player or for a player not its own) and
// however many flood. Played through the stream feed on its own clock: each flooder's
// peer writes while its socket would take more (what the host leaves unread), so what the
// host reads of it in a second is what a flood costs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/hold_rules.h"
#include "net/net_session.h"
#include "stream_feed_peer.h"

using namespace netpeer;

namespace {

// What a flooder's socket holds before its peer blocks (a loopback's buffers).
const int kSocketBytes = 1 << 20;
// The flood runs this long; the host's reading is measured over its second half (by then
// a reader that never reads lags: it paced its flooders at the keep-up rate until then).
const int kFloodMs = 4000;

enum class Flood { kToALaggingReader, kToNobody, kWithoutAPlayer, kNotItsOwnId };

struct Case {
  const char* name;
  Flood flood;
  int flooders;
};

// Connection 0 is a reader that never reads (it lags); the flooders are 1..n, registered
// but for kWithoutAPlayer. Bytes the host read of the flooders in the second second, and
// what it counts thrown away then.
struct Cost {
  int64_t read, discarded;
};

Cost RunFlood(const Case& c) {
  NetSession* s = CreateNetSession();
  s->firstPlayerWithinMs = 60000;  // (a connection without a player is not closed meanwhile)
  const int n = c.flooders;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1 + n, true);
  std::vector<uint16_t> ids = RegisterEach(s, f, c.flood == Flood::kWithoutAPlayer ? 1 : 1 + n);
  const uint16_t reader = ids[0];
  // Each flooder's write: 64 texts of 1000 bytes, each speaking for its player (or for none,
  // or for one not its own).
  std::vector<std::string> writes((size_t)n + 1);
  for (int k = 1; k <= n; k++) {
    uint16_t target = c.flood == Flood::kToNobody ? 9999 : reader;
    uint16_t sender = c.flood == Flood::kWithoutAPlayer ? 777 : c.flood == Flood::kNotItsOwnId ? reader : ids[(size_t)k];
    for (int t = 0; t < 64; t++) writes[(size_t)k] += MakePacket(kNetText, target, sender, std::string(1000, 'f'));
  }
  std::vector<int64_t> fed((size_t)n + 1, 0);
  auto readOf = [&](int k) { return fed[(size_t)k] - NetStreamUnread(f, k); };
  int64_t readAtHalf = 0;
  uint32_t discardedAtHalf = 0;
  for (int ms = 0; ms <= kFloodMs; ms++) {
    if (ms == kFloodMs / 2) {
      for (int k = 1; k <= n; k++) readAtHalf += readOf(k);
      discardedAtHalf = s->discardedBytes;
    }
    for (int k = 1; k <= n; k++) {
      if (NetStreamUnread(f, k) > kSocketBytes) continue;
      EXPECT_TRUE(Feed(f, k, writes[(size_t)k])) << "flooder " << k << " was closed";
      fed[(size_t)k] += (int64_t)writes[(size_t)k].size();
    }
    AdvanceNetStream(f, 1);
  }
  // (Over the second half, in a second's measure.)
  Cost cost{0, (int64_t)(uint32_t)(s->discardedBytes - discardedAtHalf) * 2000 / kFloodMs};
  for (int k = 1; k <= n; k++) cost.read += readOf(k);
  cost.read = (cost.read - readAtHalf) * 2000 / kFloodMs;
  CloseNetStreamFeed(f);
  ReleaseNetSession();
  return cost;
}

}  // namespace

// Each flood is read only as fast as the host's budget for reading to throw away: within a
// quarter over it in a second, whatever the kind and however many flood (a burst at once
// besides). Before, only texts dropped at a reader that lags were charged: a flood to
// nobody or without a player was read as fast as it came, and many flooders together
// read several times the budget.
TEST(SessionCosts, EveryFloodIsReadWithinTheHostsBudget) {
  const Case cases[] = {
      {"one flooder of a reader that lags", Flood::kToALaggingReader, 1},
      {"texts to an id nobody has", Flood::kToNobody, 1},
      {"texts from a connection without a player", Flood::kWithoutAPlayer, 1},
      {"texts for a player not its own", Flood::kNotItsOwnId, 1},
      {"100 flooders of a reader that lags", Flood::kToALaggingReader, 100},
  };
  const double budget = kDropBytesPerSecond * 1.25 + kDropBurstBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cost cost = RunFlood(c);
    EXPECT_LE((double)cost.read, budget) << "read in a second";
    EXPECT_LE((double)cost.discarded, budget) << "counted thrown away in a second";
    EXPECT_GE((double)cost.read, kDropBytesPerSecond * 0.5) << "the budget is there to be used";
  }
}

// A flooder paced by the budget that closes, and is read out: while it waits for its part,
// the thread waits on its clock (no pass runs again at once for it), and the budget holds
// through its read-out.
TEST(SessionCosts, AClosedFlooderWaitingForItsBudgetCostsNoBusyLoop) {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, true);
  std::vector<uint16_t> ids = RegisterEach(s, f, 2);
  ASSERT_EQ(ids.size(), 2u);
  std::string write;
  for (int k = 0; k < 64; k++) write += MakePacket(kNetText, 9999, ids[1], std::string(1000, 'f'));
  for (int ms = 0; ms < 200; ms++) {  // paced by now
    while (NetStreamUnread(f, 1) < 8 * kSocketBytes) Feed(f, 1, write);  // (8 MiB: a long read-out)
    AdvanceNetStream(f, 1);
  }
  EndNetStream(f, 1);
  int atOnce = 0, passes = 0;
  for (int ms = 0; ms < 3000 && NetStreamUnread(f, 1) > 0; ms++, passes++) atOnce += AdvanceNetStream(f, 1);
  EXPECT_GT(passes, 100) << "(it was read out at once: nothing paced it)";
  // (A pass that read its part may run again at once; one that waits for it may not.)
  EXPECT_LE(atOnce, passes / 2) << "passes that would run again at once while it waited for its part";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}
