// The host's receive thread in one of three steady states, played through the stream feed
// (no sockets, the feed's own clock), for bench/arm_text_cost to count the instructions of
// each text's decision (netrx::PacketFate, and the charge check before it) under qemu-arm
// or callgrind. Each case registers a player on each of its connections and plays rounds of
// 10 ms: the senders write their texts (100 bytes each), the receivers take, the clock moves
// on a pass.
//   one        10 players; a sender writes 4 texts a round to one receiver that takes all
//              it is sent: nobody paces it
//   paced      10 players; two senders write 16 texts a round each to one receiver that
//              takes 1,400 bytes a round (140 KB a second: it keeps up, never lags), so its
//              room for them is used up and they are read as it takes
//   broadcast  9 players; a sender writes 16 texts a round to all: 8 receivers, 6 that
//              take all they are sent and 2 that take 1,400 bytes a round and pace it
// A sender writes only while less than 32 KiB of what it wrote waits unread (as its
// system's buffer pushes back). Each case plays 500 rounds to reach its steady state before
// the counted rounds (the pacing receivers' queues fill, the first calls into the libraries
// are bound, the senders' registrations no longer count them among the charge's sharers).
//
//   arm_text_cost CASE ROUNDS
// plays the case's set-up and warm-up, then ROUNDS rounds, and prints for those rounds
//   texts <n>      texts the host read
//   held <n>       rounds after which a sender had texts left unread (paced)
//   dropped <n>    texts dropped
//   waiting <n>    bytes waiting for the pacing receivers at the end (0: none)
// A run with ROUNDS 0 makes the same calls as the set-up and warm-up of any longer run, so
// the decisions of the counted rounds are those past its count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/net/stream_feed_peer.h"
#include "net/net_session.h"

namespace {

const int kPayload = 100;
const int kTextBytes = kNetHeaderSize + kPayload;
const int kRoundMs = 10;
const int kSlowTakes = 1400;        // bytes a round a pacing receiver takes
const int kSenderBuffer = 32 * 1024;  // a sender writes only while less waits unread
const int kWarmUpRounds = 500;

struct Case {
  const char* name;
  int players;               // connections 0..players-1, a player each
  std::vector<int> senders;  // connections
  int textsPerRound;         // each sender's
  int target;                // connection of the receiver, -1: to all
  std::vector<int> slow;     // receivers that take kSlowTakes a round
};

struct Counts {
  long texts = 0, held = 0;
};

// One round: the senders write, every receiver takes (the slow ones their part), the clock
// moves on a pass.
void Round(NetStreamFeed* f, const Case& k, const std::vector<std::string>& writes, Counts* counts) {
  long fed = 0, unreadBefore = 0;
  for (size_t i = 0; i < k.senders.size(); i++) {
    int c = k.senders[i];
    int unread = NetStreamUnread(f, c);
    unreadBefore += unread;
    if (unread < kSenderBuffer) {
      netpeer::Feed(f, c, writes[i]);
      fed += (long)writes[i].size();
    }
  }
  for (int c = 0; c < k.players; c++) {
    bool sender = false, slow = false;
    for (int s : k.senders) sender |= s == c;
    for (int s : k.slow) slow |= s == c;
    if (!sender) DrainNetStream(f, c, slow ? kSlowTakes : 1 << 20);
  }
  AdvanceNetStream(f, kRoundMs);
  long unreadAfter = 0;
  for (int c : k.senders) unreadAfter += NetStreamUnread(f, c);
  counts->texts += (unreadBefore + fed - unreadAfter) / kTextBytes;
  counts->held += unreadAfter > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: arm_text_cost one|paced|broadcast ROUNDS\n");
    return 2;
  }
  const Case cases[] = {
      {"one", 10, {9}, 4, 0, {}},
      {"paced", 10, {8, 9}, 16, 0, {0}},
      {"broadcast", 9, {8}, 16, -1, {6, 7}},
  };
  const Case* k = nullptr;
  for (const Case& c : cases)
    if (strcmp(argv[1], c.name) == 0) k = &c;
  char* end = nullptr;
  long rounds = strtol(argv[2], &end, 10);
  if (!k || !end || *end || rounds < 0 || rounds > 1000000) {
    fprintf(stderr, "arm_text_cost: unknown case %s or bad number of rounds %s\n", argv[1], argv[2]);
    return 2;
  }
  const Case& c = *k;

  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, c.players, true);
  std::vector<uint16_t> ids = netpeer::RegisterEach(s, f, c.players);
  if ((int)ids.size() != c.players) {
    fprintf(stderr, "arm_text_cost: %d of %d players registered\n", (int)ids.size(), c.players);
    return 1;
  }
  std::vector<std::string> writes;
  for (int sender : c.senders) {
    uint16_t target = c.target < 0 ? (uint16_t)kNetAllPlayers : ids[c.target];
    std::string w;
    for (int i = 0; i < c.textsPerRound; i++)
      w += netpeer::MakePacket(kNetText, target, ids[sender], std::string(kPayload, 't'));
    writes.push_back(w);
  }
  Counts warm, counted;
  for (int r = 0; r < kWarmUpRounds; r++) Round(f, c, writes, &warm);
  uint32_t dropped = s->droppedTexts;
  for (long r = 0; r < rounds; r++) Round(f, c, writes, &counted);
  long waiting = 0;
  for (int r : c.slow) waiting += NetStreamUnsent(f, r);
  printf("texts %ld\nheld %ld\ndropped %u\nwaiting %ld\n", counted.texts, counted.held,
         (unsigned)(s->droppedTexts - dropped), waiting);
  CloseNetStreamFeed(f);
  ReleaseNetSession();
  return 0;
}
