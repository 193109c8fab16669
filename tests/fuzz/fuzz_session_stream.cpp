// Fuzz target: the session's receive path fed connections' byte streams without sockets,
// as host and as client: packet assembly across reads, the per-type checks, dispatch to
// the message queues, the answers and the player list.
//
// Input: byte 0, bit 0: 1 host, 0 client. Then chunks: a byte h and (h & 63) + 1 bytes
// read at once from connection h >> 6: on the host 0 and 1 are client connections and 2
// the host's link to itself; 3 (both roles) takes the rest of the input at once, on the
// first client connection (host) or the link to the host (client).
// Byte 0, bit 1: metered (clients read as a pass reads them, the closing rules on the
// feed's clock), and chunks are a byte h, kind h >> 5, n = h & 31: kinds 0, 1 and 2 as
// above with n + 1 bytes, 6 and 7 the clients with (n + 1) * 32 bytes, 3 the rest; kind 4:
// client n & 1 takes ((n >> 1) + 1) KiB of what the host queued for it; kind 5: (n + 1) *
// 250 ms pass. What waits for a client never passes its queues' limit by more than what
// is taken for its socket, the program's room and a pass's answers past the limit.
// Byte 0, bit 2 (host): client connection 1 is the host's link to itself (its program's
// texts go into its own queue at each receiver).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "net/net_session.h"
#include "net/out_queues.h"

namespace {

const uint16_t kHostPlayer = 500;  // a local player with an id (texts for it are queued)

NetPlayer* LocalPlayer(uint16_t id, uint8_t query) {
  NetPlayer* p = new NetPlayer();
  p->slot = -1;
  p->id = id;
  p->isQuery = query;
  strcpy(p->name, query ? "query" : "local");
  return p;
}

template <typename List>
int Walk(const List& list) {
  int n = 0;
  for (auto* p = list.head; p; p = p->next) {
    if (p->next && p->next->prev != p) __builtin_trap();
    n++;
  }
  if (n != list.count) __builtin_trap();
  return n;
}

void Check(NetSession* s) {
  Walk(s->remotePlayers);
  Walk(s->localPlayers);
  Walk(s->replies);
  if (s->incoming.count != 0 || s->incoming.head) __builtin_trap();  // every pass empties it
  if (s->replies.count > 16) __builtin_trap();
  if (s->ownPendingTotal != 0 || !s->ownPending.empty() || !s->ownPendingByPlace.empty())
    __builtin_trap();  // (nothing reserved here)
  // Every remote player's connection is known to the host's program, and nothing else.
  if (s->remotePlace.size() != (size_t)s->remotePlayers.count) __builtin_trap();
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (s->remotePlace.count(p->id) != 1) __builtin_trap();
  for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
    Walk(p->messages);
    struct Held {
      uint32_t count = 0;
      size_t bytes = 0;
    };
    std::unordered_map<uint16_t, Held> bySender;
    size_t bytes = 0;
    for (NetPacketNode* n = p->messages.head; n; n = n->next) {
      uint16_t length = LoadLe16(n->bytes + 1);
      if (n->bytes[0] != kNetText || length > kNetMaxPayload || n->bytes[kNetHeaderSize + length] != 0)
        __builtin_trap();
      Held& h = bySender[LoadLe16(n->bytes + 5)];
      h.count++;
      h.bytes += NetMessageCost(length);
      bytes += NetMessageCost(length);
    }
    // What the texts count for is within the player's bound and matches its records: every
    // sender's count and bytes, none past its share, and a record of nothing only for a
    // flood that was logged.
    if (bytes != p->messageBytes || bytes > (size_t)kNetMaxQueuedBytes) __builtin_trap();
    for (auto& e : bySender) {
      auto it = p->heldBy.find(e.first);
      if (it == p->heldBy.end() || it->second.count != e.second.count || it->second.bytes != e.second.bytes ||
          e.second.bytes > (size_t)kNetSenderShare)
        __builtin_trap();
    }
    for (auto& e : p->heldBy)
      if (e.second.count == 0 ? !e.second.logged : bySender.count(e.first) == 0) __builtin_trap();
  }
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (p->id < 1 || p->id > kNetLastPlayerId || strnlen(p->name, sizeof p->name) > 127) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NetSession* s = CreateNetSession();
  if (size < 1) return 0;
  bool hosting = data[0] & 1;
  bool metered = (data[0] & 2) != 0;
  int ownLink = hosting && (data[0] & 4) ? 1 : -1;
  s->nextPlayerId = kNetFirstPlayerId;
  s->acceptingPlayers = 1;
  AppendPlayer(s->localPlayers, LocalPlayer(kHostPlayer, 0));
  AppendPlayer(s->localPlayers, LocalPlayer(kNetIdWaiting, 1));  // waits for its id
  AppendPlayer(s->localPlayers, LocalPlayer(kNetIdWaiting, 0));
  NetStreamFeed* feed = OpenNetStreamFeed(s, hosting, hosting ? 2 : 0, metered, ownLink);
  for (size_t at = 1; at < size;) {
    uint8_t h = data[at++];
    int which = h >> 6;
    size_t n = which == 3 ? size - at : (size_t)(h & 63) + 1;
    if (metered) {
      int kind = h >> 5, low = h & 31;
      if (kind == 4) {
        if (hosting) DrainNetStream(feed, low & 1, ((low >> 1) + 1) * 1024);
        Check(s);
        continue;
      }
      if (kind == 5) {
        AdvanceNetStream(feed, (low + 1) * 250);
        Check(s);
        continue;
      }
      which = kind >= 6 ? kind - 6 : kind;
      n = kind == 3 ? size - at : kind >= 6 ? (size_t)(low + 1) * 32 : (size_t)low + 1;
    }
    if (n > size - at) n = size - at;
    int connection = -1;
    if (hosting && which < 2) connection = which;
    if (hosting && which == 3) connection = 0;
    FeedNetStream(feed, connection, data + at, (int)n);
    at += n;
    Check(s);
    // What waits for a client, the host's link to itself too, stays within its queues' limit,
    // the program's room, the answers of one read past the limit and the few KiB taken for
    // its socket.
    for (int c = 0; hosting && c < 2; c++)
      if (NetStreamUnsent(feed, c) > kOutLimit + kOutProgramRoom + 8 * 1024) __builtin_trap();
  }
  CloseNetStreamFeed(feed);
  Check(s);
  if (!s->remotePlace.empty()) __builtin_trap();  // forgotten with their connections
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (p->slot >= 0) __builtin_trap();  // closing the feed forgot every client's players
  EmptyPlayerList(s->localPlayers);
  EmptyPlayerList(s->remotePlayers);
  EmptyPacketQueue(s->replies);
  EmptyPacketQueue(s->incoming);
  return 0;
}
