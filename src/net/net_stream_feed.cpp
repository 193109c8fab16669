// The seam for tests and fuzzing: the receive thread's handling of connections whose bytes
// are fed in instead of read from sockets, on the feed's own clock (net_session.h).
#include <algorithm>

#include "net/net_receive_stop.h"

using namespace netrx;

struct NetStreamFeed {
  NetSession* session;
  bool hosting;
  ThreadState state;
  std::vector<int> slots;  // made-up slot per fed connection
  int64_t clock = 0;       // the feed's own time (AdvanceNetStream)
  bool metered = false;
  // The host's stop: 0 none, 1 its last texts go out, 2 its connections are read out,
  // 3 its thread has ended.
  int stopping = 0;
  Stop stop;
  std::vector<int> leftUnread;  // per connection, at the thread's end: bytes it had not read
  // Per slot, what its system would tell the stop of a fed connection: its round trip (-1
  // unknown), the bytes the host wrote it and what its peer acknowledged of them (kUnknown
  // until told).
  std::vector<int> tripMs;
  std::vector<uint64_t> written, acked;
  static constexpr uint64_t kUnknown = ~0ull;
};

// The feed's clock starts at this time, not the system's, so that a run of the same bytes on
// the same steps goes the same way every time (the rules count some spans of time from the
// clock's zero).
static const int64_t kFedClockStart = 10000000;

// The feeds open, so that the stop finds a fed connection's feed by its thread's state.
static std::vector<NetStreamFeed*> openFeeds;

static NetStreamFeed* FeedOf(const ThreadState* t) {
  for (NetStreamFeed* f : openFeeds)
    if (&f->state == t) return f;
  return nullptr;
}

// 1 where the host ended the slot's writing side (its end follows all it wrote), else 0.
static uint64_t EndOf(const NetStreamFeed* f, int slot) {
  return f->stopping >= 2 && slot < (int)f->stop.writeEnded.size() && f->stop.writeEnded[slot] ? 1 : 0;
}

namespace netrx {

int FedRoundTripMs(const ThreadState* t, int slot) {
  NetStreamFeed* f = FeedOf(t);
  return f ? f->tripMs[slot] : -1;
}

uint32_t FedBytesWritten(const ThreadState* t, int slot) {
  NetStreamFeed* f = FeedOf(t);
  return f ? (uint32_t)f->written[slot] : 0;
}

// (The host's end counts one byte from when its writing side ended until its peer
// acknowledged it, as a socket's count of unacknowledged bytes does.)
int FedUnackedBytes(const ThreadState* t, int slot) {
  NetStreamFeed* f = FeedOf(t);
  if (!f || f->acked[slot] == NetStreamFeed::kUnknown) return -1;
  return (int)(f->written[slot] + EndOf(f, slot) - f->acked[slot]);
}

}  // namespace netrx

static Client* FedClient(NetStreamFeed* f, int connection) {
  if (connection < 0 || connection >= (int)f->slots.size()) return nullptr;
  return f->state.bySlot[f->slots[connection]];
}

NetStreamFeed* OpenNetStreamFeed(NetSession* s, bool hosting, int connections, bool metered, int ownLink) {
  NetStreamFeed* f = new NetStreamFeed();
  f->session = s;
  f->hosting = hosting;
  f->metered = metered;
  f->clock = f->state.now = kFedClockStart;
  f->state.hosting = hosting;
  f->tripMs.assign(kSocketSlots, -1);
  f->written.assign(kSocketSlots, 0);
  f->acked.assign(kSocketSlots, NetStreamFeed::kUnknown);
  openFeeds.push_back(f);
  for (int i = 0; i < connections && i < kMaxClients; i++) {
    int slot = kSocketSlots - 1 - i;
    Client* c = AddClient(&f->state, slot);
    c->fed = true;
    if (hosting && i == ownLink) MakeOwnLink(c);
    f->slots.push_back(slot);
  }
  return f;
}

// The end of a pass: room goes back to the host's program.
static void EndFedPass(NetStreamFeed* f) { PublishToProgram(f->session, &f->state); }

// Reads a fed client as a pass would: the host's own link in full, another client
// (metered) its share of copies and what that pays for; all it holds, or one turn.
// Each turn's packets are handled before the next turn, as a pass handles them, so the
// answers they cause count at the next turn's look at their share.
static int ReadFedClient(NetStreamFeed* f, Client* c, bool all, bool& active) {
  ThreadState* t = &f->state;
  int most = c->own ? kOwnLinkBatch : kClientBatch;
  bool metered = f->metered && !c->own;
  int taken, sum = 0;
  do {
    t->passCopies = 0;
    c->credit = kPassCopies;
    taken = c->closed ? 0 : ReadClient(f->session, t, c, most, metered, active);
    sum += taken;
    HandleIncoming(f->session, t, f->hosting);
  } while (taken > 0 && all && !c->closed);
  return sum;
}

bool FeedNetStream(NetStreamFeed* f, int connection, const uint8_t* bytes, int length) {
  NetSession* s = f->session;
  ThreadState* t = &f->state;
  t->now = f->clock;
  bool active = false;
  if (connection >= 0) {
    Client* c = FedClient(f, connection);
    if (!c) return false;
    c->inbox.insert(c->inbox.end(), bytes, bytes + length);
    if (f->stopping >= 2) return true;  // (read out by the stop's steps)
    ReadFedClient(f, c, true, active);
    EndFedPass(f);
    RemoveClosedClients(s, t);
    return FedClient(f, connection) != nullptr;
  }
  PacketReader* reader = &t->server;
  while (length > 0) {
    int room;
    uint8_t* at = reader->Room(&room);
    if (room == 0) return true;  // (a full buffer of no whole packet: cannot be)
    int n = length < room ? length : room;
    memcpy(at, bytes, (size_t)n);
    reader->end += n;
    bytes += n;
    length -= n;
    bool open = true;
    for (;;) {
      int r = reader->Next();
      if (r == 1) AppendPacket(s->incoming, NewPacketNode(reader->packet, -1));
      else {
        open = r == -2;
        break;
      }
    }
    HandleIncoming(s, t, f->hosting);
    EndFedPass(f);
    if (!open) return false;
  }
  return true;
}

void EndNetStream(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  if (!c) return;
  c->peerGone = true;
  AdvanceNetStream(f, 0);
}

bool DrainNetStream(NetStreamFeed* f, int connection, int bytes, std::vector<uint8_t>* taken) {
  Client* c = FedClient(f, connection);
  if (!c) return false;
  if (f->stopping >= 2) return true;  // (its writing side ended: its queues go no further)
  f->state.now = f->clock;
  std::vector<uint8_t> scratch;
  if (!taken) taken = &scratch;
  size_t before = taken->size();
  bool freed = FlushFreed(&f->state, c, bytes, taken);
  f->written[c->slot] += taken->size() - before;
  EndFedPass(f);
  if (freed) AdvanceNetStream(f, 0);  // (senders it held up are read on)
  return true;
}

static bool StopStep(NetStreamFeed* f);

bool AdvanceNetStream(NetStreamFeed* f, int ms) {
  NetSession* s = f->session;
  ThreadState* t = &f->state;
  f->clock += ms > 0 ? ms : 0;
  t->now = f->clock;
  bool active = false;
  if (f->stopping >= 2) return StopStep(f);
  if (f->hosting) {
    // A pass: each client is read as the thread would read it (metered: one turn each;
    // else all it has, as far as its receivers take it).
    t->ownTaken = 0;  // (what the host's own link had: the stop waits for it)
    for (int i = 0; i < t->clientCount; i++) {
      int taken = ReadFedClient(f, t->clients[i], !f->metered, active);
      if (t->clients[i]->own) t->ownTaken += taken;
    }
    HandleIncoming(s, t, true);
    EndFedPass(f);
  }
  active |= RemoveClosedClients(s, t);
  if (f->stopping == 1 && f->stop.Drained()) {
    f->stopping = 2;
    f->stop.BeginReadOut(f->clock);
    return false;  // (its steps come with the clock)
  }
  return active;
}

// A step of the stop's read-out (as the thread reads its sockets out): true when it read
// something. At its end the thread ends: every connection goes, what it had not read noted.
static bool StopStep(NetStreamFeed* f) {
  if (f->stopping != 2) return false;
  ThreadState* t = &f->state;
  t->now = f->clock;
  int64_t before = 0, after = 0;
  for (const Stop::Out& o : f->stop.outs) before += o.c->FedUnread();
  bool on = f->stop.ReadOutStep(f->clock);
  for (const Stop::Out& o : f->stop.outs) after += o.c->FedUnread();
  if (on) return after < before;
  f->stopping = 3;
  f->leftUnread.assign(f->slots.size(), -1);
  for (size_t i = 0; i < f->slots.size(); i++)
    if (Client* c = FedClient(f, (int)i)) f->leftUnread[i] = c->FedUnread();
  while (t->clientCount > 0) RemoveClient(f->session, t, t->clientCount - 1);
  EmptyPacketQueue(f->session->incoming);
  return false;
}

void StopNetStream(NetStreamFeed* f) {
  if (!f->hosting || f->stopping != 0) return;
  f->state.now = f->clock;
  f->stopping = 1;
  f->stop.Start(f->session, &f->state, f->clock);
}

int NetStreamStopping(NetStreamFeed* f) { return f->stopping; }

bool NetStreamWriteEnded(NetStreamFeed* f, int connection) {
  if (connection < 0 || connection >= (int)f->slots.size()) return false;
  int slot = f->slots[connection];
  return f->stopping >= 2 && slot < (int)f->stop.writeEnded.size() && f->stop.writeEnded[slot];
}

int NetStreamLeftUnread(NetStreamFeed* f, int connection) {
  if (connection < 0 || connection >= (int)f->leftUnread.size()) return -1;
  return f->leftUnread[connection];
}

int NetStreamUnreadWhenGone(NetStreamFeed* f, int connection) {
  if (connection < 0 || connection >= (int)f->slots.size()) return -1;
  for (const auto& g : f->state.fedGone)
    if (g.first == f->slots[connection]) return g.second;
  return -1;
}

int NetStreamUnsent(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c ? (int)c->Waiting() : -1;
}

int NetStreamUnread(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c ? c->FedUnread() : -1;
}

void SetNetStreamRoundTrip(NetStreamFeed* f, int connection, int ms) {
  Client* c = FedClient(f, connection);
  if (!c || c->own) return;
  ReceiverRoundTrip(c, ms);
  f->tripMs[c->slot] = ms;
}

// (Once the host ended its writing side, its end counts one more: written + 1, all.)
void NetStreamAcked(NetStreamFeed* f, int connection, uint64_t acked) {
  Client* c = FedClient(f, connection);
  if (!c || c->own || acked > f->written[c->slot] + EndOf(f, c->slot)) return;
  uint64_t& known = f->acked[c->slot];
  bool more = acked > (known == NetStreamFeed::kUnknown ? 0 : known);
  if (known != NetStreamFeed::kUnknown && !more) return;  // (never back)
  known = acked;
  if (more && f->stopping) c->stopAckedAt = f->clock;  // (as the stop sees a socket's acknowledgements)
}

bool NetStreamOpen(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c && !c->closed && !c->peerGone;
}

bool NetStreamClosed(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return !c || c->closed;
}

bool NetStreamClosedByHost(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c && c->closed && c->hostClosed;
}

int NetStreamNewcomer(NetStreamFeed* f) {
  ThreadState* t = &f->state;
  t->now = f->clock;
  if (!f->hosting || f->stopping || f->slots.size() >= (size_t)kSocketSlots) return -1;
  if (t->placesHeld >= kMaxClients) {  // (as AcceptClients frees a place)
    bool fresh;
    int place = PlaceToFree(t, &fresh);
    if (place < 0) return -1;
    PushOut(f->session, t, place);
  }
  int slot = kSocketSlots - 1 - (int)f->slots.size();
  Client* c = AddClient(t, slot);
  c->fed = true;
  f->slots.push_back(slot);
  return (int)f->slots.size() - 1;
}

void CloseNetStreamFeed(NetStreamFeed* f) {
  ThreadState* t = &f->state;
  while (t->clientCount > 0) RemoveClient(f->session, t, t->clientCount - 1);
  EmptyPacketQueue(f->session->incoming);
  openFeeds.erase(std::find(openFeeds.begin(), openFeeds.end(), f));
  delete f;
}
