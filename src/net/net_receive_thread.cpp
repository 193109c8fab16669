// The session's receive thread: sends registrations, reads the link to the host and, on
// the host, accepts clients, keeps the player list, answers requests and relays texts.
//
// Nothing a peer sends or fails to do is trusted: a header announcing more than 1024
// payload bytes drops the connection; packets are put together per connection across
// reads; a client may only speak for players it registered itself; answers are taken
// only from the link to the host; lists and queues have caps. The thread never waits on
// a client: what it sends goes into the connection's outgoing buffer, written as the peer
// reads. Whoever causes a cost pays it: the bytes waiting for a peer are charged to the
// connection that caused them; a peer that lets its own requests pile up is not read, and
// dropped when it stays behind; a sender flooding a peer that is behind loses its texts
// to it; the host's own texts to a peer that is behind are set aside for that peer alone.
// Connections without a player for a while, or that leave a packet unfinished too long,
// are closed; when every place is taken, a newcomer takes the place of the longest one
// without a player, else of the oldest one with only a request player.
#include <cstdint>
#include <cstring>
#include <deque>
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
// A client's unsent bytes: more drops it, unless what would pass it is a text another
// connection sent it (that text is dropped instead: a flood costs the flooder).
const int kOutgoingCap = 128 * 1024;
// Over this a client is behind: the host's own texts to it are set aside, texts of the
// sender holding most of its backlog are dropped, and when it holds most itself (answers
// to its own requests) nothing more is read from it. One that stays behind (not draining
// to a quarter of it) for NetSession::slowPeerWithinMs is dropped, however many bytes it
// takes meanwhile, unless others caused most of its backlog and it took at least
// kFairReadRate bytes a second of it: nobody is dropped for what others send it.
const int kSoftCap = 32 * 1024;
const int kFairReadRate = 64 * 1024;
// A client that has just gone behind (not by a flood of texts to it, which are dropped)
// holds back the reading of broadcasts this long, to catch up; after that it is on its own
// (broadcasts flow; it drains or is dropped). So the rate of broadcasts follows the peers
// that read, and no peer holds them up for long. At
// most two such holds begin in any second, whoever goes behind: peers that go behind over
// and over, in turn, cannot hold broadcasts back for more than a fifth of the time, and
// broadcasts flow for 200 ms at least between two holds.
const int64_t kCatchUpMs = 100;
const int64_t kCatchUpGapMs = 300;     // from the start of one hold to the next
const int64_t kCatchUpEveryMs = 1000;  // two holds at most begin within this
// The host's broadcasts set aside for one client: past this its copies are dropped (texts
// to its players are capped by the host's program, kNetOwnPendingCap).
const int kAsideBroadcastCap = 32 * 1024;
// Where the system refuses the user time-out, the thread looks this often at what each
// connection has left unacknowledged.
const int64_t kAckLookEveryMs = 1000;
const int kOwnLinkTextCap = 1024 * 1024;    // the own link's answers and registrations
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
  // Since when the peer has failed to send the rest of a packet the host read part of;
  // 0 none. Whole packets left for later, and time the host spends not reading, never count.
  int64_t partialSince = 0;
  void Clear() { start = end = partialSince = 0; }
  // 1 a whole packet is at packet (not yet taken); -2 not yet; -3 a header announcing
  // too long a payload.
  int Peek() {
    int have = end - start;
    if (have >= kNetHeaderSize) {
      int length = LoadLe16(buffer + start + 1);
      if (length > kNetMaxPayload) return -3;
      if (have >= kNetHeaderSize + length) {
        packet = buffer + start;
        partialSince = 0;
        return 1;
      }
    }
    return -2;
  }
  void Take() { start += kNetHeaderSize + LoadLe16(packet + 1); }
  int Next() {
    int r = Peek();
    if (r == 1) Take();
    return r;
  }
  // The host has read all the peer sent: a packet begun and not finished starts its clock.
  void ReadAll(int64_t now) {
    if (end > start && partialSince == 0) partialSince = now;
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
  int Read(int slot) {
    for (;;) {
      int r = Next();
      if (r != -2) return r;
      r = Fill(slot);
      if (r <= 0) return r;
    }
  }
};

// Bytes waiting in a client's outgoing buffer that one connection caused (its texts, its
// broadcasts, or the answers to its own requests), by that connection's serial number.
struct Charge {
  uint32_t from;
  uint32_t bytes;
};

// A run of bytes of a client's outgoing buffer caused by one connection: it ends when
// `end` bytes in all have been queued for the client.
struct OutPiece {
  uint64_t end;
  uint32_t from;
  uint32_t bytes;
};

// Texts of one sender to this client dropped while it was behind (one log line a flood).
struct DropRecord {
  uint32_t from;
  int64_t last;
};

// The user time-out by hand, where the system refused the option (the socket layer knows
// which connections): since when sent bytes have stayed unacknowledged without any being
// acknowledged.
struct AckWatch {
  int unacked = 0;        // at the last look
  uint32_t written = 0;   // the socket's bytes written at the last look
  int64_t stuckSince = 0; // 0: nothing unacknowledged, or progress at the last look
};

struct Client {
  int slot = -1;
  uint32_t serial = 0;   // never reused: charges outlive the connections that caused them
  bool own = false;      // the host's link to itself: never closed for idling or backlog
  bool closed = false;   // closed by the peer, broke the protocol, or dropped: removed
  bool fed = false;      // bytes come from the test seam, not from the socket
  bool busy = false;     // had more to read when its turn ended
  int players = 0;       // players registered through it
  int queries = 0;       // of those, request players ("query")
  int credit = 0;        // copies it may still cause (see kPassCopies)
  int64_t accepted = 0;
  int64_t playerless = 0;  // since when it has had no player (accepted, or its last left); 0 has one
  int64_t behind = 0;      // since when what waits for it went over kSoftCap; 0 not behind
  uint64_t takenWhileBehind = 0;  // bytes its peer took since `behind` (or the last fair check)
  int64_t lastTaken = 0;          // when its peer last took bytes
  bool stuckShown = false;        // in NetSession::ownStuck
  PacketReader reader;
  std::vector<uint8_t> out;  // whole packets not yet sent; out[outAt..] unsent
  size_t outAt = 0;
  uint64_t sentTotal = 0;  // bytes ever sent (with Unsent(): ever queued)
  std::deque<OutPiece> pieces;  // who caused the unsent bytes, in order
  std::vector<Charge> charges;
  // The host's own texts set aside while its queue is at the soft cap: each a flag byte
  // (1: a text to one player, counted in NetSession::ownPending) and the packet.
  std::vector<uint8_t> aside;
  size_t asideAt = 0;
  std::vector<DropRecord> drops;
  AckWatch ack;

  size_t Unsent() const { return out.size() - outAt; }
  size_t Aside() const { return aside.size() - asideAt; }
  // What waits for the peer, queued or set aside.
  size_t Waiting() const { return Unsent() + Aside(); }
  bool Behind() const { return Waiting() > (size_t)kSoftCap; }
  uint32_t ChargeOf(uint32_t from) const {
    for (const Charge& e : charges)
      if (e.from == from) return e.bytes;
    return 0;
  }
  // Whether `from` holds at least as much of the backlog as any other connection.
  bool HoldsMost(uint32_t from) const {
    uint32_t mine = ChargeOf(from);
    if (mine == 0) return false;
    for (const Charge& e : charges)
      if (e.from != from && e.bytes > mine) return false;
    return true;
  }
  // The last `bytes` queued were caused by `from`.
  void AddCharge(uint32_t from, size_t bytes) {
    const uint64_t queued = sentTotal + Unsent();
    if (!pieces.empty() && pieces.back().from == from) {
      pieces.back().end = queued;
      pieces.back().bytes += (uint32_t)bytes;
    } else {
      pieces.push_back({queued, from, (uint32_t)bytes});
    }
    for (Charge& e : charges)
      if (e.from == from) {
        e.bytes += (uint32_t)bytes;
        return;
      }
    charges.push_back({from, (uint32_t)bytes});
  }
  // The peer took n more bytes (at most what is unsent).
  void Sent(size_t n, int64_t now) {
    outAt += n;
    sentTotal += n;
    if (n > 0) lastTaken = now;
    if (behind != 0) takenWhileBehind += n;
    while (!pieces.empty() && pieces.front().end <= sentTotal) {
      OutPiece piece = pieces.front();
      pieces.pop_front();
      for (size_t i = 0; i < charges.size(); i++)
        if (charges[i].from == piece.from) {
          charges[i].bytes -= piece.bytes;
          if (charges[i].bytes == 0) {
            charges[i] = charges.back();
            charges.pop_back();
          }
          break;
        }
    }
    if (Unsent() == 0) {
      out.clear();
      outAt = 0;
    }
    Track(now);
  }
  // Keeps `behind`: set going over the soft cap, cleared only draining to a quarter of it.
  void Track(int64_t now) {
    if (Behind()) {
      if (behind == 0) {
        behind = now;
        takenWhileBehind = 0;
      }
    } else if (Waiting() <= (size_t)kSoftCap / 4) {
      behind = 0;
    }
  }
  // Behind, and its peer has taken nothing for kNetStuckMs: the host's program does not
  // wait for room in it.
  bool Stuck(int64_t now) const {
    int64_t since = behind > lastTaken ? behind : lastTaken;
    return behind != 0 && now - since >= kNetStuckMs;
  }
  // A sender's texts to it were dropped lately: it is behind because of a flood, which a
  // hold of broadcasts would not help it through.
  bool Flooded(int64_t now) const {
    for (const DropRecord& d : drops)
      if (now - d.last < kNetFloodEndsAfterMs) return true;
    return false;
  }
  // Behind because of what it asked for itself: nothing more is read from it until it
  // drains (what others send it is not its doing, and it may go on speaking meanwhile).
  bool BehindOwnDoing() const { return Behind() && HoldsMost(serial); }
};

struct ThreadState {
  PacketReader server;
  AckWatch serverAck;
  Client* clients[kMaxClients] = {};
  int clientCount = 0;
  Client* bySlot[kSocketSlots] = {};
  uint32_t nextSerial = 1;
  uint32_t ownSerial = 0;  // the host's link to itself, once accepted
  int nextClient = 0;  // where the next pass begins reading clients
  int busyClients = 1;  // clients that had more to read in the last pass
  int passCopies = 0;   // copies the packets read in this pass will cause
  bool catchingUp = false;  // a client went behind less than kCatchUpMs ago: no broadcasts
  int64_t catchUpFrom[2] = {INT64_MIN / 2, INT64_MIN / 2};  // when the last two holds began, latest first
  int removed = 0;     // clients removed (or buffers shrunk) since memory was given back
  int64_t lastRemoved = 0;
  int64_t lastAckLook = 0;
  IpAddress ownLink = {0, 0};  // the local end of the host's link to itself
  // Bytes of the host's texts to one player no longer on their way nor set aside, to be
  // taken off NetSession::ownPending at the end of the pass.
  std::vector<std::pair<uint16_t, int>> released;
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

// Drops the bytes of buf before `at` that are done with, once they are many or all.
void DropDone(std::vector<uint8_t>& buf, size_t& at) {
  if (at == buf.size()) {
    buf.clear();
    at = 0;
  } else if (at >= 32 * 1024) {
    buf.erase(buf.begin(), buf.begin() + (ptrdiff_t)at);
    at = 0;
  }
}

Client* ClientAt(ThreadState* t, int slot) { return slot >= 0 && slot < kSocketSlots ? t->bySlot[slot] : nullptr; }

// A text that connection `from` sent this client is dropped; the first of a flood is
// logged (a flood ends when none was dropped for kNetFloodEndsAfterMs).
void DropText(NetSession* s, ThreadState* t, Client* c, uint32_t from, const uint8_t* packet) {
  s->droppedTexts++;
  for (size_t i = 0; i < c->drops.size();) {
    DropRecord& d = c->drops[i];
    bool over = t->now - d.last >= kNetFloodEndsAfterMs;
    if (d.from == from) {
      d.last = t->now;
      if (over) LogTextFlood({Sender(packet), Target(packet)}, true);
      return;
    }
    if (over) {
      d = c->drops.back();
      c->drops.pop_back();
    } else {
      i++;
    }
  }
  c->drops.push_back({from, t->now});
  LogTextFlood({Sender(packet), Target(packet)}, true);
}

// Queues a packet for a client, charged to the connection that caused it (`from`: the
// client itself for answers); the bytes go out as its peer reads (Flush). A text another
// connection sent to this one player is dropped when the client is behind and that
// connection holds most of its backlog, or when it would pass the cap; anything else that
// would pass the cap even after the system took what it could (answers to its own
// requests, broadcasts) drops the client: it does not read.
void SendToClient(NetSession* s, ThreadState* t, Client* c, const uint8_t* packet, uint32_t from, bool toOne) {
  if (!c || c->closed) return;
  size_t size = kNetHeaderSize + Length(packet);
  bool othersText = toOne && packet[0] == kNetText && from != c->serial && !c->own;
  if (othersText && c->Behind() && c->HoldsMost(from)) {
    DropText(s, t, c, from, packet);
    return;
  }
  size_t cap = c->own ? kOwnLinkTextCap : kOutgoingCap;
  if (c->Unsent() + size > cap) Flush(c, t->now);
  if (c->closed) return;
  if (c->Unsent() + size > cap) {
    if (othersText) {
      DropText(s, t, c, from, packet);
      return;
    }
    // The host's own players: a text past the cap is dropped (their queues are capped
    // anyway); answers always go, and the host's requests wait for them one at a time.
    if (!c->own) c->closed = true;
    if (!c->own || packet[0] == kNetText) return;
  }
  DropDone(c->out, c->outAt);  // what went
  c->out.insert(c->out.end(), packet, packet + size);
  c->AddCharge(from, size);
  c->Track(t->now);
}

void SendAnswer(NetSession* s, ThreadState* t, int slot, uint8_t type, uint16_t target, const void* payload,
                uint16_t length) {
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  NetWriteHeader(packet, type, length, target, 0);
  if (length) memcpy(packet + kNetHeaderSize, payload, length);
  Client* c = ClientAt(t, slot);
  if (c) SendToClient(s, t, c, packet, c->serial, false);
}

// The host's own text for a client: queued while that keeps the client's queue under the
// soft cap, else set aside for that client alone, in order (the host never pushes a peer
// past the soft cap, and its texts to others never wait for it; what is set aside counts
// as waiting for the peer, so one that reads none of it is behind and dropped in time).
// counted: a text to one player, counted in NetSession::ownPending. True when it was set
// aside with its count (MoveAside gives that back).
bool SendOwnText(NetSession* s, ThreadState* t, Client* c, const uint8_t* packet, bool counted) {
  if (!c || c->closed) return false;
  size_t size = kNetHeaderSize + Length(packet);
  if (c->Aside() == 0 && c->Unsent() + size <= (size_t)kSoftCap) {
    SendToClient(s, t, c, packet, t->ownSerial, counted);
    return false;
  }
  if (!counted && c->Aside() + size > (size_t)kAsideBroadcastCap) {
    DropText(s, t, c, t->ownSerial, packet);
    return false;
  }
  c->aside.push_back(counted ? 1 : 0);
  c->aside.insert(c->aside.end(), packet, packet + size);
  c->Track(t->now);
  return counted;
}

// What was set aside for a client goes out as its peer reads, as far as the soft cap.
void MoveAside(NetSession* s, ThreadState* t, Client* c) {
  while (c->Aside() > 0 && !c->closed) {
    const uint8_t* e = c->aside.data() + c->asideAt;  // (stays valid: the buffer moves only below)
    size_t size = kNetHeaderSize + Length(e + 1);
    if (c->Unsent() + size > (size_t)kSoftCap) break;
    c->asideAt += 1 + size;
    SendToClient(s, t, c, e + 1, t->ownSerial, e[0] == 1);
    if (e[0] == 1) t->released.push_back({Target(e + 1), (int)size});
  }
  DropDone(c->aside, c->asideAt);
}

// The counts of the host's texts to one player that are neither on their way nor set
// aside any more go back to the host's program, and it learns which connections are stuck.
void PublishToProgram(NetSession* s, ThreadState* t) {
  bool changed = false;
  for (int i = 0; i < t->clientCount && !changed; i++)
    changed = !t->clients[i]->own && t->clients[i]->Stuck(t->now) != t->clients[i]->stuckShown;
  if (t->released.empty() && !changed) return;
  Lock(s);
  for (auto& r : t->released) ReleaseOwnPending(s, r.first, r.second);
  for (int i = 0; changed && i < t->clientCount; i++) {
    Client* c = t->clients[i];
    bool stuck = !c->own && c->Stuck(t->now);
    if (stuck == c->stuckShown) continue;
    c->stuckShown = stuck;
    if (stuck) s->ownStuck.insert(c->serial);
    else s->ownStuck.erase(c->serial);
  }
  Unlock(s);
  t->released.clear();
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
    int r = t->server.Read(slot);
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
  c->serial = t->nextSerial++;
  c->accepted = c->playerless = t->now;
  t->clients[t->clientCount++] = c;
  t->bySlot[slot] = c;
  return c;
}

// A text of the host's own program to one player (counted in NetSession::ownPending).
bool CountedOwnText(const Client* from, const uint8_t* b) {
  uint16_t target = Target(b);
  return from && from->own && b[0] == kNetText && target >= 1 && target <= kNetLastPlayerId;
}

// Forgets a client: its players, its unprocessed packets, what was set aside for it, its
// socket.
void RemoveClient(NetSession* s, ThreadState* t, int index) {
  Client* c = t->clients[index];
  Lock(s);
  if (c->stuckShown) s->ownStuck.erase(c->serial);
  for (NetPlayer* p = s->remotePlayers.head; p;) {
    NetPlayer* next = p->next;
    if (p->slot == c->slot) {
      s->remotePlace.erase(p->id);
      UnlinkPlayer(s->remotePlayers, p);
      DeletePlayer(p);
    }
    p = next;
  }
  Unlock(s);
  for (NetPacketNode* n = s->incoming.head; n;) {
    NetPacketNode* next = n->next;
    if (n->origin == c->slot) {
      if (CountedOwnText(c, n->bytes)) t->released.push_back({Target(n->bytes), kNetHeaderSize + Length(n->bytes)});
      UnlinkPacket(s->incoming, n);
      delete n;
    }
    n = next;
  }
  for (size_t at = c->asideAt; at < c->aside.size();) {
    const uint8_t* e = c->aside.data() + at;
    int size = kNetHeaderSize + Length(e + 1);
    if (e[0] == 1) t->released.push_back({Target(e + 1), size});
    at += 1 + (size_t)size;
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
// silent or not, else the oldest whose only player is its request player (players come
// before onlookers); never one younger than kFreshMs in that state (a newcomer gets that
// long to register before the next can push it out). -1 none such; *fresh: whether one
// such is still too young.
int PlaceToFree(ThreadState* t, bool* fresh) {
  int best = -1;
  bool bestIdle = false;
  int64_t bestSince = 0;
  *fresh = false;
  for (int i = 0; i < t->clientCount; i++) {
    const Client* c = t->clients[i];
    if (c->own || c->closed) continue;
    bool idle = c->players == 0;
    if (!idle && c->players != c->queries) continue;
    int64_t since = idle ? c->playerless : c->accepted;
    if (t->now - since < kFreshMs) {
      *fresh = true;
      continue;
    }
    bool better = best < 0 || (idle && !bestIdle) || (idle == bestIdle && since < bestSince);
    if (better) {
      best = i;
      bestIdle = idle;
      bestSince = since;
    }
  }
  return best;
}

// When every place is taken, a newcomer takes the place of the client without a player
// the longest, else of the oldest onlooker; while those are all fresh it waits in the
// listening queue (they register or become old enough soon); with every place held by
// players it is refused.
void AcceptClients(NetSession* s, ThreadState* t, bool& active) {
  if (!Accepting(s)) return;
  if (t->ownLink.port == 0) t->ownLink = SocketGetLocalAddress(s->serverSlot);
  for (int k = 0; k < kAcceptsPerPass; k++) {
    if (t->clientCount >= kMaxClients) {
      if (SocketReadable(s->listenSlot) != 1) return;  // nobody waiting
      bool fresh;
      int place = PlaceToFree(t, &fresh);
      if (place >= 0) RemoveClient(s, t, place);
      else if (fresh) return;
    }
    IpAddress peer;
    int slot = SocketAccept(s->listenSlot, &peer);
    if (slot < 0) return;
    active = true;
    if (t->clientCount >= kMaxClients) {
      SocketClose(slot);  // full of players: refused
      continue;
    }
    SocketUserTimeout(slot, s->userTimeoutMs);  // (refused: the rule by hand, Acknowledging)
    Client* c = AddClient(t, slot);
    c->own = SameAddress(peer, t->ownLink);
    if (c->own) t->ownSerial = c->serial;
    else SocketBufferSizes(slot, s->socketBufferBytes);
  }
}

// The copies a packet from a client will cause (see kPassCopies).
int CopiesOf(NetSession* s, const uint8_t* packet) {
  bool broadcast = packet[0] == kNetText && Target(packet) == kNetAllPlayers;
  return broadcast && s->remotePlayers.count > 1 ? s->remotePlayers.count : 1;
}

// Reads a client's packets into incoming: at most `most`, and (metered) only those its
// credit pays for. Nothing is read from a client that is behind by its own doing (it
// hurts only itself); the host's own link is always read.
int ReadClient(NetSession* s, ThreadState* t, Client* c, int most, bool metered, bool& active) {
  int taken = 0;
  c->busy = false;
  if (!c->own && c->BehindOwnDoing()) {
    c->busy = true;
    c->reader.partialSince = 0;  // (the host is not reading: that is no stall of the peer)
    return 0;
  }
  while (!c->closed) {
    int r = c->reader.Peek();
    if (r == -2 && !c->fed) {
      r = c->reader.Fill(c->slot);
      if (r > 0) continue;
    }
    if (r == -2) {
      c->reader.ReadAll(t->now);  // all the peer sent is read
      break;
    }
    if (r == -1) break;  // errors wait for the next pass
    if (r != 1) {
      c->closed = true;  // closed, or a header no packet can have
      active = true;
      break;
    }
    int copies = metered ? CopiesOf(s, c->reader.packet) : 0;
    bool overBudget = copies > 1 && (t->catchingUp || (t->passCopies > 0 && t->passCopies + copies > kPassCopies));
    if (taken == most || copies > c->credit || overBudget) {
      c->busy = true;
      active = true;
      break;
    }
    c->credit -= copies;
    t->passCopies += copies;
    AppendPacket(s->incoming, NewNode(c->reader.packet, c->slot));
    c->reader.Take();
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
  bool wanted = false;
  for (int i = 0; i < n; i++) {
    const Client* c = t->clients[i];
    if (!c->own && !c->closed && c->Behind() && t->now - c->behind < kCatchUpMs && !c->Flooded(t->now)) wanted = true;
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

// Where the system refused the user time-out: false once the connection's sent bytes have
// stayed unacknowledged, none of them acknowledged, for timeoutMs.
bool Acknowledging(AckWatch& w, int slot, int64_t now, int timeoutMs) {
  if (SocketUserTimeoutByHand(slot) != 1) return true;
  int unacked = SocketUnackedBytes(slot);
  uint32_t written = SocketBytesWritten(slot);
  if (unacked < 0) return true;  // (no answer: nothing to go by)
  // Acknowledged since the last look: what was unacknowledged then and written since,
  // less what is unacknowledged now.
  bool progress = (uint64_t)w.unacked + (uint32_t)(written - w.written) > (uint64_t)unacked;
  w.unacked = unacked;
  w.written = written;
  if (unacked == 0 || progress) {
    w.stuckSince = 0;
    return true;
  }
  if (w.stuckSince == 0) w.stuckSince = now;
  return now - w.stuckSince < timeoutMs;
}

// Whether it is time to look at the connections' acknowledgements (a few looks a time-out).
bool AckLookDue(NetSession* s, ThreadState* t) {
  int64_t every = s->userTimeoutMs / 4 < kAckLookEveryMs ? s->userTimeoutMs / 4 : kAckLookEveryMs;
  if (t->now - t->lastAckLook < every) return false;
  t->lastAckLook = t->now;
  return true;
}

// Closes connections that have been without a player too long, left a packet unfinished
// too long, stayed behind too long (see kSoftCap) or stopped acknowledging; then drops
// every client marked closed.
void RemoveClosedClients(NetSession* s, ThreadState* t, bool lookAtAcks = false) {
  for (int i = 0; i < t->clientCount;) {
    Client* c = t->clients[i];
    if (!c->own && !c->closed) {
      bool noPlayer = c->players == 0 && t->now - c->playerless > s->firstPlayerWithinMs;
      bool stuck = c->reader.partialSince != 0 && t->now - c->reader.partialSince > s->packetWithinMs;
      bool slow = false;
      int64_t ms = t->now - c->behind;
      if (c->behind != 0 && ms > s->slowPeerWithinMs) {
        bool fair = c->takenWhileBehind * 1000 >= (uint64_t)kFairReadRate * (uint64_t)ms;
        if (fair && !c->HoldsMost(c->serial)) {
          c->behind = t->now;  // it reads its share of what others send it: a new look
          c->takenWhileBehind = 0;
        } else {
          slow = true;
        }
      }
      bool silent = lookAtAcks && !c->fed && !Acknowledging(c->ack, c->slot, t->now, s->userTimeoutMs);
      if (noPlayer || stuck || slow || silent) c->closed = true;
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
// A flood that begins is logged once the lock is released.
bool DeliverLocally(NetSession* s, NetPacketNode* n) {
  bool taken = false;
  uint32_t dropped = 0;
  std::vector<NetFlood> floods;
  Lock(s);
  NetPlayer* p = FindPlayer(s->localPlayers, Target(n->bytes));
  if (p && p->id >= 1 && p->id <= kNetLastPlayerId) {
    QueueMessage(p, n, &dropped, &floods);
    taken = true;
  }
  Unlock(s);
  if (dropped) s->droppedTexts += dropped;
  for (const NetFlood& f : floods) LogTextFlood(f, false);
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
    c->queries += p->isQuery;
    c->playerless = 0;
    Lock(s);
    s->remotePlace[id] = c->serial;
    Unlock(s);
  }
  SendAnswer(s, t, slot, kNetRegistered, id, nullptr, 0);
}

// A text to other players, from connection `from`. True when a counted text of the host's
// own was set aside (its count goes back when it is sent).
bool Relay(NetSession* s, ThreadState* t, NetPacketNode* n, Client* from) {
  uint8_t* b = n->bytes;
  uint16_t target = Target(b), sender = Sender(b);
  if (target == kNetAllPlayers) {
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) {
      if (p->isQuery || p->reserved || p->id == sender) continue;
      NetWrite16(b + 3, p->id);
      Client* c = ClientAt(t, p->slot);
      if (from->own) SendOwnText(s, t, c, b, false);
      else SendToClient(s, t, c, b, from->serial, false);
    }
    return false;
  }
  NetPlayer* p = FindPlayer(s->remotePlayers, target);
  if (!p) return false;
  Client* c = ClientAt(t, p->slot);
  if (from->own) return SendOwnText(s, t, c, b, true);  // (a player's id: counted)
  SendToClient(s, t, c, b, from->serial, true);
  return false;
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
    SendAnswer(s, t, slot, type, requester, word, 2);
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
    SendAnswer(s, t, slot, type, requester, word, 2);
  } else if (type == kNetName) {
    NetPlayer* p = FindPlayer(s->remotePlayers, LoadLe16(b + kNetHeaderSize));
    const char* name = p && p->name[0] ? p->name : "NO_DATA";
    SendAnswer(s, t, slot, type, requester, name, (uint16_t)strlen(name));
  } else {
    NetWrite16(word, 1);
    SendAnswer(s, t, slot, type, requester, word, 2);
  }
}

// Packets from a client connection: the host's work. True when a counted text of the
// host's own was set aside.
bool HandleClientPacket(NetSession* s, ThreadState* t, NetPacketNode* n, Client* from) {
  const uint8_t* b = n->bytes;
  uint8_t type = b[0];
  int slot = n->origin;
  if (type == kNetRegister) {
    Register(s, t, b, slot);
    delete n;
    return false;
  }
  // Everything else speaks for a player: one registered on this same connection.
  NetPlayer* sender = FindOwnPlayer(s, Sender(b), slot);
  if (!sender || !from) {
    delete n;
    return false;
  }
  if (type == kNetText) {
    if (DeliverLocally(s, n)) return false;
    bool aside = Relay(s, t, n, from);
    delete n;
    return aside;
  }
  bool toHost = Target(b) == 0;
  if (toHost && type == kNetRemove) {
    bool query = sender->isQuery != 0;
    Lock(s);
    s->remotePlace.erase(sender->id);
    Unlock(s);
    UnlinkPlayer(s->remotePlayers, sender);
    DeletePlayer(sender);
    from->queries -= query;
    if (--from->players == 0) from->playerless = t->now;  // its place is free again in time
  } else if (toHost && type >= kNetCount && type <= kNetHello) {
    bool wordPayload = type == kNetNthId || type == kNetName;
    if (!wordPayload || Length(b) >= 2) Answer(s, t, b, slot);
  }
  delete n;
  return false;
}

// The count of a text of the host's own to one player goes back once it is sent, or
// dropped, or set aside and sent later.
void HandleFromClient(NetSession* s, ThreadState* t, NetPacketNode* n) {
  Client* from = ClientAt(t, n->origin);
  bool counted = CountedOwnText(from, n->bytes);
  uint16_t target = Target(n->bytes);
  int size = kNetHeaderSize + Length(n->bytes);
  if (!HandleClientPacket(s, t, n, from) && counted) t->released.push_back({target, size});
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
    bool lookAtAcks = AckLookDue(s, t);
    if (hosting) {
      for (int i = 0; i < t->clientCount; i++)
        if (t->clients[i]->Aside() > 0) MoveAside(s, t, t->clients[i]);
      active |= FlushClients(t);
      RemoveClosedClients(s, t, lookAtAcks);
    }
    PublishToProgram(s, t);
    if (lookAtAcks && !Acknowledging(t->serverAck, s->serverSlot, t->now, s->userTimeoutMs)) break;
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

NetStreamFeed* OpenNetStreamFeed(NetSession* s, bool hosting, int connections, bool metered, int ownLink) {
  NetStreamFeed* f = new NetStreamFeed();
  f->session = s;
  f->hosting = hosting;
  f->metered = metered;
  f->clock = f->state.now = SocketNowMs();
  for (int i = 0; i < connections && i < kMaxClients; i++) {
    int slot = kSocketSlots - 1 - i;
    Client* c = AddClient(&f->state, slot);
    c->fed = true;
    c->own = hosting && i == ownLink;
    if (c->own) f->state.ownSerial = c->serial;
    f->slots.push_back(slot);
  }
  return f;
}

// The end of a pass: what was set aside moves on as far as there is room, and counts go
// back to the host's program.
static void EndFedPass(NetStreamFeed* f) {
  ThreadState* t = &f->state;
  for (int i = 0; i < t->clientCount; i++)
    if (t->clients[i]->Aside() > 0) MoveAside(f->session, t, t->clients[i]);
  PublishToProgram(f->session, t);
}

// Reads a fed client as a pass would: the host's own link in full, another client
// (metered) its share of copies and what that pays for; all it holds, or one turn.
static void ReadFedClient(NetStreamFeed* f, Client* c, bool all, bool& active) {
  ThreadState* t = &f->state;
  int most = c->own ? kOwnLinkBatch : kClientBatch;
  bool metered = f->metered && !c->own;
  do {
    t->passCopies = 0;
    c->credit = kPassCopies;
  } while (!c->closed && ReadClient(f->session, t, c, most, metered, active) > 0 && all);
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
      ReadFedClient(f, c, true, active);
      open = !c->closed;
    } else {
      for (;;) {
        int r = reader->Next();
        if (r == 1) AppendPacket(s->incoming, NewNode(reader->packet, -1));
        else {
          open = r == -2;
          break;
        }
      }
    }
    HandleIncoming(s, t, f->hosting);
    EndFedPass(f);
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
  EndFedPass(f);
  return true;
}

void AdvanceNetStream(NetStreamFeed* f, int ms) {
  NetSession* s = f->session;
  ThreadState* t = &f->state;
  f->clock += ms > 0 ? ms : 0;
  t->now = f->clock;
  if (f->metered && f->hosting) {
    // A pass: each client is read as the thread would read it (nothing new was fed).
    bool active = false;
    for (int i = 0; i < t->clientCount; i++) ReadFedClient(f, t->clients[i], false, active);
    HandleIncoming(s, t, true);
    EndFedPass(f);
  }
  RemoveClosedClients(s, t);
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
