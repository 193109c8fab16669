// Fuzz target: the session's receive path fed connections' byte streams without sockets,
// as host and as client: packet assembly across reads, the per-type checks, dispatch to
// the message queues, the answers and the player list.
//
// Input: byte 0, bit 0: 1 host, 0 client. Then chunks: a byte h and (h & 63) + 1 bytes
// read at once from connection h >> 6: on the host 0 and 1 are client connections and 2
// the host's link to itself; 3 (both roles) takes the rest of the input at once, on the
// first client connection (host) or the link to the host (client).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/net_session.h"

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
  for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
    if (Walk(p->messages) > 1024) __builtin_trap();
    for (NetPacketNode* n = p->messages.head; n; n = n->next) {
      uint16_t length = LoadLe16(n->bytes + 1);
      if (n->bytes[0] != kNetText || length > kNetMaxPayload || n->bytes[kNetHeaderSize + length] != 0)
        __builtin_trap();
    }
  }
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (p->id < 1 || p->id > kNetLastPlayerId || strnlen(p->name, sizeof p->name) > 127) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NetSession* s = CreateNetSession();
  if (size < 1) return 0;
  bool hosting = data[0] & 1;
  s->nextPlayerId = kNetFirstPlayerId;
  s->acceptingPlayers = 1;
  AppendPlayer(s->localPlayers, LocalPlayer(kHostPlayer, 0));
  AppendPlayer(s->localPlayers, LocalPlayer(kNetIdWaiting, 1));  // waits for its id
  AppendPlayer(s->localPlayers, LocalPlayer(kNetIdWaiting, 0));
  NetStreamFeed* feed = OpenNetStreamFeed(s, hosting, hosting ? 2 : 0);
  for (size_t at = 1; at < size;) {
    uint8_t h = data[at++];
    int which = h >> 6;
    size_t n = which == 3 ? size - at : (size_t)(h & 63) + 1;
    if (n > size - at) n = size - at;
    int connection = -1;
    if (hosting && which < 2) connection = which;
    if (hosting && which == 3) connection = 0;
    FeedNetStream(feed, connection, data + at, (int)n);
    at += n;
    Check(s);
  }
  CloseNetStreamFeed(feed);
  Check(s);
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (p->slot >= 0) __builtin_trap();  // closing the feed forgot every client's players
  EmptyPlayerList(s->localPlayers);
  EmptyPlayerList(s->remotePlayers);
  EmptyPacketQueue(s->replies);
  EmptyPacketQueue(s->incoming);
  return 0;
}
