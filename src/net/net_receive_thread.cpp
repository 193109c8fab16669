// The session's receive thread: sends registrations, reads the link to the host and, on
// the host, accepts clients, keeps the player list, answers requests and relays texts.
//
// Nothing a peer sends or fails to do is trusted: a header announcing more than 1024
// payload bytes drops the connection; packets are put together per connection across
// reads; a client may only speak for players it registered itself; answers are taken
// only from the link to the host; lists and queues have caps. The thread never waits on
// a client: what it sends goes into the connection's outgoing buffer, written as the peer
// reads; a peer's buffer is its own affair: one that lets it pass a hard cap, or stay over
// a soft cap too long, is dropped, and nobody else waits for it. Connections without a
// player for a while, or that leave a packet unfinished too long, are closed; when every
// place is taken, a newcomer takes the place of the longest one without a player.
#include <cstdint>
#include <cstring>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/clocks.h"
#include "net/net_session.h"
#include "net/socket_table.h"

namespace {

const int kMaxClients = 128;
const int kMaxPlayersPerConnection = 16;
const int kMaxReplies = 16;
const int kClientBatch = 16;     // packets read from one client per pass
// The copies a pass may queue for clients (about 1 KiB each at most): shared out among
// the clients with something to send, a broadcast costing one copy per player, anything
// else one. So a flood of broadcasts is read only as fast as it can be passed on, while
// single copies (requests, registrations, texts to one player) are read in every pass
// however many others flood.
const int kPassCopies = 1024;
const int kOwnLinkBatch = 4096;  // packets read per pass from the host's link to itself
const int kServerBatch = 4096;   // packets read from the host link per pass
const int kAcceptsPerPass = 256;
const int kOutgoingCap = 128 * 1024;  // a client's unsent bytes; more drops it
// Over this a client is behind: nothing more is read from it until it drains below, the
// host's own texts to it wait, and one that stays behind (not draining to a quarter of it) for
// NetSession::slowPeerWithinMs is dropped, however many bytes it takes meanwhile.
const int kSoftCap = 32 * 1024;
// A client that has just gone behind holds back the reading of broadcasts this long, to
// catch up; after that it is on its own (broadcasts flow; it drains or is dropped). So the
// rate of broadcasts follows the peers that read, and no peer holds them up for long. At
// most two such holds begin in any second, whoever goes behind: peers that go behind over
// and over, in turn, cannot hold broadcasts back for more than a fifth of the time, and
// broadcasts flow for 200 ms at least between two holds.
const int64_t kCatchUpMs = 100;
const int64_t kCatchUpGapMs = 300;     // from the start of one hold to the next
const int64_t kCatchUpEveryMs = 1000;  // two holds at most begin within this
const int kOwnLinkTextCap = 1024 * 1024;    // the own link: texts past this are dropped
const int kKeptOutgoingCapacity = 16 * 1024;  // an idle thread shrinks drained buffers to this
const int64_t kFreshMs = 50;  // a connection this new keeps its place while it registers
const int kRegisterPayload = 136;
const int64_t kGiveBackAfterMs = 1000;  // memory goes back a second after the last removal

// One connection's packets, put together from however many reads they take. Reads take
// what is there (up to the buffer's size), so a burst of small packets costs few calls.
struct PacketReader {
  const uint8_t* packet = nullptr;  // the packet last completed, valid until the next fill
  uint8_t buffer[8192];
  int start = 0, end = 0;
  int64_t partialSince = 0;  // when the packet not yet complete began to arrive; 0 none
  void Clear() { start = end = partialSince = 0; }
  // 1 a whole packet is at packet (not yet taken); -2 not yet; -3 a header announcing
  // too long a payload.
  int Peek(int64_t now) {
    int have = end - start;
    if (have >= kNetHeaderSize) {
      int length = LoadLe16(buffer + start + 1);
      if (length > kNetMaxPayload) return -3;
      int size = kNetHeaderSize + length;
      if (have >= size) {
        packet = buffer + start;
        return 1;
      }
    }
    if (have > 0 && partialSince == 0) partialSince = now;
    return -2;
  }
  // Takes the packet Peek found. What follows is timed only when it is not a whole
  // packet (whole packets left for later are not a stalled sender).
  void Take(int64_t now) {
    start += kNetHeaderSize + LoadLe16(packet + 1);
    partialSince = 0;
    int have = end - start;
    bool whole = have >= kNetHeaderSize && have >= kNetHeaderSize + LoadLe16(buffer + start + 1);
    if (have > 0 && !whole) partialSince = now;
  }
  int Next(int64_t now) {
    int r = Peek(now);
    if (r == 1) Take(now);
    return r;
  }
  // Room for more bytes at the end (what is not yet taken moves to the front).
  uint8_t* Room(int* room) {
    if (start > 0) {
      memmove(buffer, buffer + start, (size_t)(end - start));
      end -= start;
      start = 0;
    }
    *room = (int)sizeof buffer - end;
    return buffer + end;
  }
  // Reads what the socket has: bytes, 0 closed, -1 error, -2 nothing yet.
  int Fill(int slot) {
    int room;
    uint8_t* at = Room(&room);
    int n = SocketReceive(slot, at, room, 0);
    if (n > 0) end += n;
    return n;
  }
  // Next, filling from the socket as needed: 1, -2, -3, or 0 closed, -1 read error.
  int Read(int slot, int64_t now) {
    for (;;) {
      int r = Next(now);
      if (r != -2) return r;
      r = Fill(slot);
      if (r <= 0) return r;
    }
  }
};

struct Client {
  int slot = -1;
  bool own = false;      // the host's link to itself: never closed for idling or backlog
  bool closed = false;   // closed by the peer, broke the protocol, or dropped: removed
  bool fed = false;      // bytes come from the test seam, not from the socket
  bool busy = false;     // had more to read when its turn ended
  int players = 0;       // players registered through it
  int credit = 0;        // copies it may still cause (see kPassCopies)
  int64_t playerless = 0;  // since when it has had no player (accepted, or its last left); 0 has one
  int64_t behind = 0;      // since when its unsent bytes went over kSoftCap; 0 not behind
  PacketReader reader;
  std::vector<uint8_t> out;  // whole packets not yet sent; out[outAt..] unsent
  size_t outAt = 0;

  size_t Unsent() const { return out.size() - outAt; }
  bool Behind() const { return Unsent() > (size_t)kSoftCap; }
  // The peer took n more bytes (at most what is unsent).
  void Sent(size_t n, int64_t now) {
    outAt += n;
    if (Unsent() == 0) {
      out.clear();
      outAt = 0;
    }
    Track(now);
  }
  // Keeps `behind`: set going over the soft cap, cleared only draining to a quarter of it.
  void Track(int64_t now) {
    if (Behind()) {
      if (behind == 0) behind = now;
    } else if (Unsent() <= (size_t)kSoftCap / 4) {
      behind = 0;
    }
  }
};

struct ThreadState {
  PacketReader server;
  Client* clients[kMaxClients] = {};
  int clientCount = 0;
  Client* bySlot[kSocketSlots] = {};
  int nextClient = 0;  // where the next pass begins reading clients
  int busyClients = 1;  // clients that had more to read in the last pass
  int passCopies = 0;   // copies the packets read in this pass will cause
  int ownTextBytes = 0;  // bytes of texts read from the host's link to itself in this pass
  bool catchingUp = false;  // a client went behind less than kCatchUpMs ago: no broadcasts
  int64_t catchUpFrom[2] = {INT64_MIN / 2, INT64_MIN / 2};  // when the last two holds began, latest first
  int removed = 0;     // clients removed (or buffers shrunk) since memory was given back
  int64_t lastRemoved = 0;
  IpAddress ownLink = {0, 0};  // the local end of the host's link to itself
  int64_t now = 0;
  ~ThreadState() {
    for (int i = 0; i < clientCount; i++) delete clients[i];
  }
};

void Lock(NetSession* s) { MutexLock(&s->mutex); }
void Unlock(NetSession* s) { MutexUnlock(&s->mutex); }

bool Accepting(NetSession* s) {
  Lock(s);
  bool accepting = s->acceptingPlayers != 0;
  Unlock(s);
  return accepting;
}

uint16_t Length(const uint8_t* p) { return LoadLe16(p + 1); }
uint16_t Target(const uint8_t* p) { return LoadLe16(p + 3); }
uint16_t Sender(const uint8_t* p) { return LoadLe16(p + 5); }

// The packet's own copy, its payload zero-terminated.
NetPacketNode* NewNode(const uint8_t* bytes, int origin) {
  NetPacketNode* n = new NetPacketNode();
  n->origin = origin;
  int size = kNetHeaderSize + Length(bytes);
  memcpy(n->bytes, bytes, (size_t)size);
  n->bytes[size] = 0;
  return n;
}

NetPlayer* FindPlayer(NetPlayerList& list, uint16_t id) {
  for (NetPlayer* p = list.head; p; p = p->next)
    if (p->id == id) return p;
  return nullptr;
}

// The player with this id that registered through this very connection.
NetPlayer* FindOwnPlayer(NetSession* s, uint16_t id, int slot) {
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (p->id == id && p->slot == slot) return p;
  return nullptr;
}

// Writes what the peer takes now: bytes written, or -1 when the connection failed.
int Flush(Client* c, int64_t now) {
  if (c->closed || c->fed || c->Unsent() == 0) return 0;
  int n = SocketSendSome(c->slot, c->out.data() + c->outAt, (int)c->Unsent());
  if (n < 0) {
    c->closed = true;
    return -1;
  }
  c->Sent((size_t)n, now);
  return n;
}

// Writes what each peer takes now. True when something went.
bool FlushClients(ThreadState* t) {
  bool wrote = false;
  for (int i = 0; i < t->clientCount; i++) wrote |= Flush(t->clients[i], t->now) > 0;
  return wrote;
}

// Queues a packet for a client; the bytes go out as its peer reads (Flush). A peer
// whose unsent bytes would pass the cap even after the system took what it could is
// dropped: it does not read.
void SendToClient(ThreadState* t, int slot, const uint8_t* packet) {
  Client* c = slot >= 0 && slot < kSocketSlots ? t->bySlot[slot] : nullptr;
  if (!c || c->closed) return;
  size_t size = kNetHeaderSize + Length(packet);
  size_t cap = c->own ? kOwnLinkTextCap : kOutgoingCap;
  if (c->Unsent() + size > cap) Flush(c, t->now);
  if (c->closed) return;
  if (c->Unsent() + size > cap) {
    // The host's own players: a text past the cap is dropped (their queues are capped
    // anyway); answers always go, and the host's requests wait for them one at a time.
    if (!c->own) c->closed = true;
    if (!c->own || packet[0] == kNetText) return;
  }
  if (c->outAt >= 32 * 1024 || (c->outAt > 0 && c->Unsent() == 0)) {
    c->out.erase(c->out.begin(), c->out.begin() + (ptrdiff_t)c->outAt);  // drop what went
    c->outAt = 0;
  }
  c->out.insert(c->out.end(), packet, packet + size);
  c->Track(t->now);
}

void SendAnswer(ThreadState* t, int slot, uint8_t type, uint16_t target, const void* payload, uint16_t length) {
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  NetWriteHeader(packet, type, length, target, 0);
  if (length) memcpy(packet + kNetHeaderSize, payload, length);
  SendToClient(t, slot, packet);
}

void Register(NetSession* s, ThreadState* t, const uint8_t* b, int slot);

// Registrations of new local players. A client sends them to its host; the host's
// receive thread registers its own players itself, as if they came over its link to
// itself (the answer still travels that link), so it never waits on its own socket
// (until that link is accepted they go over it like a client's).
void SendRegistrations(NetSession* s, ThreadState* t, bool hosting, bool& active) {
  Client* own = nullptr;
  for (int i = 0; hosting && i < t->clientCount && !own; i++)
    if (t->clients[i]->own) own = t->clients[i];
  std::vector<uint8_t> packets;
  Lock(s);
  for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
    if (p->id != kNetIdUnsent) continue;
    size_t at = packets.size();
    packets.resize(at + kNetHeaderSize + kRegisterPayload, 0);
    uint8_t* b = &packets[at];
    NetWriteHeader(b, kNetRegister, kRegisterPayload, 0, 0);
    uint8_t* payload = b + kNetHeaderSize;
    StoreLe32(payload, (uint32_t)p->slot);
    NetWrite16(payload + 4, p->id);
    payload[6] = p->isQuery;
    payload[7] = p->reserved;
    memcpy(payload + 8, p->name, strnlen(p->name, 127));  // byte 135 stays 0
    p->id = kNetIdWaiting;
    active = true;
  }
  Unlock(s);
  const int size = kNetHeaderSize + kRegisterPayload;
  for (size_t at = 0; at < packets.size(); at += size) {
    if (own) Register(s, t, &packets[at], own->slot);
    else SocketSend(s->serverSlot, &packets[at], size, nullptr);
  }
}

// Reads what the host sent. False when the link closed or broke the protocol.
bool ReadHostLink(NetSession* s, ThreadState* t, bool& active) {
  int slot = s->serverSlot;
  for (int k = 0; k < kServerBatch; k++) {
    int r = t->server.Read(slot, t->now);
    if (r == 1) {
      AppendPacket(s->incoming, NewNode(t->server.packet, -1));
      active = true;
    } else if (r == -2 || r == -1) {
      return true;  // nothing more now; errors other than a close wait for the next pass
    } else {
      return false;
    }
  }
  return true;
}

bool SameAddress(const IpAddress& a, const IpAddress& b) { return a.address == b.address && a.port == b.port; }

Client* AddClient(ThreadState* t, int slot) {
  Client* c = new Client;  // (no zeroing of the read buffer)
  c->slot = slot;
  c->playerless = t->now;
  t->clients[t->clientCount++] = c;
  t->bySlot[slot] = c;
  return c;
}

// Forgets a client: its players, its unprocessed packets, its socket.
void RemoveClient(NetSession* s, ThreadState* t, int index) {
  Client* c = t->clients[index];
  for (NetPlayer* p = s->remotePlayers.head; p;) {
    NetPlayer* next = p->next;
    if (p->slot == c->slot) {
      UnlinkPlayer(s->remotePlayers, p);
      DeletePlayer(p);
    }
    p = next;
  }
  for (NetPacketNode* n = s->incoming.head; n;) {
    NetPacketNode* next = n->next;
    if (n->origin == c->slot) {
      UnlinkPacket(s->incoming, n);
      delete n;
    }
    n = next;
  }
  if (!c->fed) SocketClose(c->slot);
  t->removed++;
  t->lastRemoved = t->now;
  t->bySlot[c->slot] = nullptr;
  delete c;
  t->clients[index] = t->clients[--t->clientCount];
  t->clients[t->clientCount] = nullptr;
}

// The client whose place a newcomer may take: the one without a player the longest,
// silent or not, for kFreshMs at least (a newcomer gets that long to register before the
// next can push it out); -1 none such. *playerless: whether any client has no player.
int LongestWithoutPlayer(ThreadState* t, bool* playerless) {
  int best = -1;
  *playerless = false;
  for (int i = 0; i < t->clientCount; i++) {
    const Client* c = t->clients[i];
    if (c->own || c->players > 0 || c->closed) continue;
    *playerless = true;
    if (t->now - c->playerless < kFreshMs) continue;
    if (best < 0 || c->playerless < t->clients[best]->playerless) best = i;
  }
  return best;
}

// When every place is taken, a newcomer takes the place of the client without a player
// the longest; while those are all fresh it waits in the listening queue (they register or
// become old enough soon); with every place held by players it is refused.
void AcceptClients(NetSession* s, ThreadState* t, bool& active) {
  if (!Accepting(s)) return;
  if (t->ownLink.port == 0) t->ownLink = SocketGetLocalAddress(s->serverSlot);
  for (int k = 0; k < kAcceptsPerPass; k++) {
    if (t->clientCount >= kMaxClients) {
      if (SocketReadable(s->listenSlot) != 1) return;  // nobody waiting
      bool playerless;
      int longest = LongestWithoutPlayer(t, &playerless);
      if (longest >= 0) RemoveClient(s, t, longest);
      else if (playerless) return;
    }
    IpAddress peer;
    int slot = SocketAccept(s->listenSlot, &peer);
    if (slot < 0) return;
    active = true;
    if (t->clientCount >= kMaxClients) {
      SocketClose(slot);  // full of players: refused
      continue;
    }
    SocketUserTimeout(slot, kNetUserTimeoutMs);
    Client* c = AddClient(t, slot);
    c->own = SameAddress(peer, t->ownLink);
    if (!c->own) SocketBufferSizes(slot, s->socketBufferBytes);
  }
}

// The copies a packet from a client will cause (see kPassCopies).
int CopiesOf(NetSession* s, const uint8_t* packet) {
  bool broadcast = packet[0] == kNetText && Target(packet) == kNetAllPlayers;
  return broadcast && s->remotePlayers.count > 1 ? s->remotePlayers.count : 1;
}

bool BehindClient(ThreadState* t, int slot) {
  const Client* c = slot >= 0 && slot < kSocketSlots ? t->bySlot[slot] : nullptr;
  return c && !c->own && !c->closed && c->behind != 0;
}

// A text of the host's own program waits while a client it goes to is behind (until that
// one has drained to a quarter of the soft cap), and a pass reads at most kSoftCap bytes of
// them: the host never pushes a peer towards being dropped; its sends wait (and time out)
// instead.
bool HeldForReceivers(NetSession* s, ThreadState* t, const uint8_t* packet) {
  if (packet[0] != kNetText) return false;
  int size = kNetHeaderSize + Length(packet);
  if (t->ownTextBytes > 0 && t->ownTextBytes + size > kSoftCap) return true;
  uint16_t target = Target(packet), sender = Sender(packet);
  if (target != kNetAllPlayers) {
    NetPlayer* p = FindPlayer(s->remotePlayers, target);
    return p && BehindClient(t, p->slot);
  }
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
    if (!p->isQuery && !p->reserved && p->id != sender && BehindClient(t, p->slot)) return true;
  return false;
}

// Reads a client's packets into incoming: at most `most`, and (metered) only those its
// credit pays for. Nothing is read from a client that is behind (it hurts only itself);
// the host's own link is read unless its next text goes to a client that is behind.
int ReadClient(NetSession* s, ThreadState* t, Client* c, int most, bool metered, bool& active) {
  int taken = 0;
  c->busy = false;
  if (!c->own && c->Behind()) {
    c->busy = true;
    return 0;
  }
  while (!c->closed) {
    int r = c->reader.Peek(t->now);
    if (r == -2 && !c->fed) {
      r = c->reader.Fill(c->slot);
      if (r > 0) continue;
      if (r == -1 || r == -2) break;  // nothing now; errors wait for the next pass
    } else if (r == -2) {
      break;
    }
    if (r != 1) {
      c->closed = true;  // closed, or a header no packet can have
      active = true;
      break;
    }
    int copies = metered ? CopiesOf(s, c->reader.packet) : 0;
    bool overBudget = copies > 1 && (t->catchingUp || (t->passCopies > 0 && t->passCopies + copies > kPassCopies));
    bool held = c->own && HeldForReceivers(s, t, c->reader.packet);
    if (taken == most || copies > c->credit || overBudget || held) {
      c->busy = true;
      active = true;
      break;
    }
    c->credit -= copies;
    t->passCopies += copies;
    if (c->own && c->reader.packet[0] == kNetText) t->ownTextBytes += kNetHeaderSize + Length(c->reader.packet);
    AppendPacket(s->incoming, NewNode(c->reader.packet, c->slot));
    c->reader.Take(t->now);
    active = true;
    taken++;
  }
  return taken;
}

// The host's own link first and in full; then each other client in turn (each pass
// beginning one further), with its share of the pass's copies.
void ReadClients(NetSession* s, ThreadState* t, bool& active) {
  int n = t->clientCount;
  if (n == 0) return;
  int share = kPassCopies / (t->busyClients > 0 ? t->busyClients : 1);
  if (share < 1) share = 1;
  // Credit banks at most one broadcast: clients idle for a while cannot all burst at once.
  int most = share > s->remotePlayers.count ? share : s->remotePlayers.count;
  int busy = 0;
  t->passCopies = 0;
  t->ownTextBytes = 0;
  bool wanted = false;
  for (int i = 0; i < n; i++) {
    const Client* c = t->clients[i];
    if (!c->own && !c->closed && c->Behind() && t->now - c->behind < kCatchUpMs) wanted = true;
  }
  int64_t* from = t->catchUpFrom;
  if (wanted && t->now - from[0] >= kCatchUpGapMs && t->now - from[1] >= kCatchUpEveryMs) {
    from[1] = from[0];
    from[0] = t->now;
  }
  t->catchingUp = wanted && t->now - from[0] < kCatchUpMs;
  for (int i = 0; i < n; i++)
    if (t->clients[i]->own) ReadClient(s, t, t->clients[i], kOwnLinkBatch, false, active);
  int first = t->nextClient++ % n;
  for (int k = 0; k < n; k++) {
    Client* c = t->clients[(first + k) % n];
    if (c->own) continue;
    c->credit = c->credit + share < most ? c->credit + share : most;
    ReadClient(s, t, c, kClientBatch, true, active);
    busy += c->busy;
  }
  t->busyClients = busy;
}

// Closes connections that have been without a player too long, left a packet unfinished
// too long, or stayed behind too long; then drops every client marked closed.
void RemoveClosedClients(NetSession* s, ThreadState* t) {
  for (int i = 0; i < t->clientCount;) {
    Client* c = t->clients[i];
    if (!c->own && !c->closed) {
      bool noPlayer = c->players == 0 && t->now - c->playerless > s->firstPlayerWithinMs;
      bool stuck = c->reader.partialSince != 0 && t->now - c->reader.partialSince > s->packetWithinMs;
      bool slow = c->behind != 0 && t->now - c->behind > s->slowPeerWithinMs;
      if (noPlayer || stuck || slow) c->closed = true;
    }
    if (c->closed) RemoveClient(s, t, i);
    else i++;
  }
}

// A free id for a new player: counts on from nextPlayerId, never 0 nor 0xFF00..0xFFFF.
uint16_t NextPlayerId(NetSession* s) {
  uint32_t id = s->nextPlayerId;
  for (uint32_t tries = 0; tries < kNetLastPlayerId; tries++, id++) {
    if (id < 1 || id > kNetLastPlayerId) id = 1;
    if (!FindPlayer(s->remotePlayers, (uint16_t)id)) {
      s->nextPlayerId = (uint16_t)(id + 1);
      return (uint16_t)id;
    }
  }
  return 0;
}

// A text for a local player goes into its queue (under the lock). True when taken.
bool DeliverLocally(NetSession* s, NetPacketNode* n) {
  bool taken = false;
  Lock(s);
  NetPlayer* p = FindPlayer(s->localPlayers, Target(n->bytes));
  if (p && p->id >= 1 && p->id <= kNetLastPlayerId) {
    QueueMessage(p, n);
    taken = true;
  }
  Unlock(s);
  return taken;
}

// Packets from the link to the host: texts for local players and answers.
void HandleFromHost(NetSession* s, NetPacketNode* n) {
  const uint8_t* b = n->bytes;
  uint8_t type = b[0];
  if (type == kNetText) {
    if (!DeliverLocally(s, n)) delete n;
    return;
  }
  if (Sender(b) != 0) {
    delete n;
    return;
  }
  if (type == kNetRegistered) {
    uint16_t id = Target(b);
    Lock(s);
    NetPlayer* p = FindPlayer(s->localPlayers, kNetIdWaiting);
    if (p && id >= 1 && id <= kNetLastPlayerId) p->id = id;
    Unlock(s);
    delete n;
    return;
  }
  if (type >= kNetCount && type <= kNetHello) {
    Lock(s);
    if (s->replies.count < kMaxReplies) AppendPacket(s->replies, n);
    else delete n;
    Unlock(s);
    return;
  }
  delete n;
}

void Register(NetSession* s, ThreadState* t, const uint8_t* b, int slot) {
  if (Target(b) != 0 || Length(b) != kRegisterPayload || !Accepting(s)) return;
  int onConnection = 0;
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) onConnection += p->slot == slot;
  if (onConnection >= kMaxPlayersPerConnection) return;
  uint16_t id = NextPlayerId(s);
  if (id == 0) return;
  NetPlayer* p = new NetPlayer();
  p->slot = slot;
  p->id = id;
  p->isQuery = b[kNetHeaderSize + 6] ? 1 : 0;
  p->reserved = 0;
  const char* name = (const char*)b + kNetHeaderSize + 8;
  size_t len = strnlen(name, 127);
  memcpy(p->name, name, len);
  p->name[len] = 0;
  AppendPlayer(s->remotePlayers, p);
  if (Client* c = t->bySlot[slot]) {
    c->players++;
    c->playerless = 0;
  }
  SendAnswer(t, slot, kNetRegistered, id, nullptr, 0);
}

void Relay(NetSession* s, ThreadState* t, NetPacketNode* n) {
  uint8_t* b = n->bytes;
  uint16_t target = Target(b), sender = Sender(b);
  if (target == kNetAllPlayers) {
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) {
      if (p->isQuery || p->reserved || p->id == sender) continue;
      NetWrite16(b + 3, p->id);
      SendToClient(t, p->slot, b);
    }
    return;
  }
  if (NetPlayer* p = FindPlayer(s->remotePlayers, target)) SendToClient(t, p->slot, b);
}

void Answer(NetSession* s, ThreadState* t, const uint8_t* b, int slot) {
  uint8_t type = b[0];
  uint16_t requester = Sender(b);
  uint8_t word[2];
  if (type == kNetCount) {
    uint16_t count = 0;
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
      count += !p->isQuery && p->id >= 1 && p->id <= kNetLastPlayerId;
    NetWrite16(word, count);
    SendAnswer(t, slot, type, requester, word, 2);
  } else if (type == kNetNthId) {
    uint16_t n = LoadLe16(b + kNetHeaderSize), id = 0;
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) {
      if (p->isQuery) continue;
      if (n == 0) {
        id = p->id;
        break;
      }
      n--;
    }
    NetWrite16(word, id);
    SendAnswer(t, slot, type, requester, word, 2);
  } else if (type == kNetName) {
    NetPlayer* p = FindPlayer(s->remotePlayers, LoadLe16(b + kNetHeaderSize));
    const char* name = p && p->name[0] ? p->name : "NO_DATA";
    SendAnswer(t, slot, type, requester, name, (uint16_t)strlen(name));
  } else {
    NetWrite16(word, 1);
    SendAnswer(t, slot, type, requester, word, 2);
  }
}

// Packets from a client connection: the host's work.
void HandleFromClient(NetSession* s, ThreadState* t, NetPacketNode* n) {
  const uint8_t* b = n->bytes;
  uint8_t type = b[0];
  int slot = n->origin;
  if (type == kNetRegister) {
    Register(s, t, b, slot);
    delete n;
    return;
  }
  // Everything else speaks for a player: one registered on this same connection.
  NetPlayer* sender = FindOwnPlayer(s, Sender(b), slot);
  if (!sender) {
    delete n;
    return;
  }
  if (type == kNetText) {
    if (!DeliverLocally(s, n)) {
      Relay(s, t, n);
      delete n;
    }
    return;
  }
  bool toHost = Target(b) == 0;
  if (toHost && type == kNetRemove) {
    UnlinkPlayer(s->remotePlayers, sender);
    DeletePlayer(sender);
    Client* c = t->bySlot[slot];
    if (c && --c->players == 0) c->playerless = t->now;  // its place is free again in time
  } else if (toHost && type >= kNetCount && type <= kNetHello) {
    bool wordPayload = type == kNetNthId || type == kNetName;
    if (!wordPayload || Length(b) >= 2) Answer(s, t, b, slot);
  }
  delete n;
}

void HandleIncoming(NetSession* s, ThreadState* t, bool hosting) {
  while (NetPacketNode* n = s->incoming.head) {
    UnlinkPacket(s->incoming, n);
    if (n->origin == -1) HandleFromHost(s, n);
    else if (hosting) HandleFromClient(s, t, n);
    else delete n;
  }
}

// Once the thread is idle and no connection has gone for a second, drained outgoing
// buffers shrink and the memory of connections that have gone goes back to the system
// (the allocator keeps freed pages otherwise).
void GiveMemoryBack(ThreadState* t) {
  if (t->now - t->lastRemoved < kGiveBackAfterMs) return;  // not while connections churn
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (c->out.empty() && c->out.capacity() > (size_t)kKeptOutgoingCapacity) {
      std::vector<uint8_t>().swap(c->out);
      t->removed++;
    }
  }
  if (t->removed == 0) return;
  t->removed = 0;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void End(NetSession* s, ThreadState* t) {
  while (t->clientCount > 0) RemoveClient(s, t, t->clientCount - 1);
  EmptyPacketQueue(s->incoming);
  s->CloseAndReset();
}

}  // namespace

void* NetSession::ReceiveThread(void* arg) {
  NetSession* s = (NetSession*)arg;
  ThreadState* t = new ThreadState();
  for (;;) {
    Lock(s);
    bool stop = s->stopRequest != 0;
    Unlock(s);
    if (stop) break;
    bool active = false;
    bool hosting = s->listenSlot != -1;
    t->now = SocketNowMs();
    SendRegistrations(s, t, hosting, active);
    if (!ReadHostLink(s, t, active)) break;
    if (hosting) {
      AcceptClients(s, t, active);
      ReadClients(s, t, active);
      RemoveClosedClients(s, t);
    }
    HandleIncoming(s, t, hosting);
    if (hosting) {
      active |= FlushClients(t);
      RemoveClosedClients(s, t);
    }
    if (!active) {
      GiveMemoryBack(t);
      SleepMilliseconds((uint32_t)s->idleSleepMs);
    }
  }
  End(s, t);
  delete t;
  return nullptr;
}

// --- The seam: connections fed with bytes ---

struct NetStreamFeed {
  NetSession* session;
  bool hosting;
  ThreadState state;
  std::vector<int> slots;  // made-up slot per fed connection
  int64_t clock = 0;       // the feed's own time (AdvanceNetStream)
  bool metered = false;
};

static Client* FedClient(NetStreamFeed* f, int connection) {
  if (connection < 0 || connection >= (int)f->slots.size()) return nullptr;
  return f->state.bySlot[f->slots[connection]];
}

NetStreamFeed* OpenNetStreamFeed(NetSession* s, bool hosting, int connections, bool metered) {
  NetStreamFeed* f = new NetStreamFeed();
  f->session = s;
  f->hosting = hosting;
  f->metered = metered;
  f->clock = f->state.now = SocketNowMs();
  for (int i = 0; i < connections && i < kMaxClients; i++) {
    int slot = kSocketSlots - 1 - i;
    Client* c = AddClient(&f->state, slot);
    c->fed = true;
    f->slots.push_back(slot);
  }
  return f;
}

bool FeedNetStream(NetStreamFeed* f, int connection, const uint8_t* bytes, int length) {
  NetSession* s = f->session;
  ThreadState* t = &f->state;
  t->now = f->clock;
  bool active = false;
  PacketReader* reader = &t->server;
  Client* c = nullptr;
  if (connection >= 0) {
    c = FedClient(f, connection);
    if (!c) return false;
    reader = &c->reader;
  }
  while (length > 0) {
    int room;
    uint8_t* at = reader->Room(&room);
    if (room == 0) return true;  // held back (metered, or behind): the rest waits unread
    int n = length < room ? length : room;
    memcpy(at, bytes, (size_t)n);
    reader->end += n;
    bytes += n;
    length -= n;
    bool open = true;
    if (c) {
      // Metered as a pass meters a client: its share of copies, then what that pays for.
      t->passCopies = 0;
      c->credit = kPassCopies;
      while (!c->closed && ReadClient(s, t, c, kClientBatch, f->metered, active) > 0) {
      }
      open = !c->closed;
    } else {
      for (;;) {
        int r = reader->Next(t->now);
        if (r == 1) AppendPacket(s->incoming, NewNode(reader->packet, -1));
        else {
          open = r == -2;
          break;
        }
      }
    }
    HandleIncoming(s, t, f->hosting);
    if (!open) {
      if (c) RemoveClosedClients(s, t);
      return false;
    }
  }
  if (c && f->metered) {
    RemoveClosedClients(s, t);
    return FedClient(f, connection) != nullptr;
  }
  return true;
}

bool DrainNetStream(NetStreamFeed* f, int connection, int bytes) {
  Client* c = FedClient(f, connection);
  if (!c) return false;
  size_t n = bytes > 0 ? (size_t)bytes : 0;
  c->Sent(n < c->Unsent() ? n : c->Unsent(), f->clock);
  return true;
}

void AdvanceNetStream(NetStreamFeed* f, int ms) {
  f->clock += ms > 0 ? ms : 0;
  f->state.now = f->clock;
  RemoveClosedClients(f->session, &f->state);
}

int NetStreamUnsent(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c ? (int)c->Unsent() : -1;
}

void CloseNetStreamFeed(NetStreamFeed* f) {
  ThreadState* t = &f->state;
  while (t->clientCount > 0) RemoveClient(f->session, t, t->clientCount - 1);
  EmptyPacketQueue(f->session->incoming);
  delete f;
}
