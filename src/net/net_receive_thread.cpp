// The session's receive thread: sends registrations, reads the link to the host and, on
// the host, accepts clients, keeps the player list, answers requests and relays texts.
//
// Nothing a peer sends or fails to do is trusted: a header announcing more than 1024
// payload bytes drops the connection; packets are put together per connection across
// reads; a client may only speak for players it registered itself; answers are taken
// only from the link to the host; lists and queues have caps. The thread never waits on
// a client: what it sends a client waits in that client's queues, one per source
// (out_queues.h), and goes out in turn as fast as the peer's system takes it.
// A sender whose texts wait at a receiver that keeps up past its fair share is not read
// until they drain (TCP pushes back on it, and on it alone), within the bounds of
// hold_rules.h: a receiver that does not keep up lags, and there a sender's texts past its
// share are dropped instead. A client whose answers pile up is not read until they drain;
// one that reads nothing, or next to nothing while its queues are full, is dropped.
// Whatever a connection sent whole before it closed or was dropped, and whatever its
// socket still holds, is handled before its players go.
// Connections without a player for a while, or that leave a packet unfinished too long,
// are closed; when every place is taken, a newcomer takes the place of the longest one
// without a player, else of the oldest one with only a request player.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/clocks.h"
#include "net/hold_rules.h"
#include "net/net_session.h"
#include "net/out_queues.h"
#include "net/socket_table.h"

namespace {

const int kMaxClients = kOutPlaces;
const int kMaxPlayersPerConnection = 16;
const int kMaxReplies = 16;
const int kClientBatch = 16;     // packets read from one client per pass
const int kDropBatch = 256;      // and texts of it dropped as soon as read (Held)
// The copies a pass may queue for clients (about 1 KiB each at most): shared out among
// the clients with something to send, a broadcast costing one copy per player, anything
// else one. So a flood of broadcasts is read only as fast as it can be passed on, while
// single copies (requests, registrations, texts to one player) are read in every pass
// however many others flood.
const int kPassCopies = 1024;
const int kOwnLinkBatch = 4096;  // packets read per pass from the host's link to itself
const int kServerBatch = 4096;   // packets read from the host link per pass
const int kAcceptsPerPass = 256;
// What the system may hold unsent for a client: little, so the order the queues choose is
// the order the peer gets, and a text waits behind a few KiB there at most. The thread
// writes only while less is unsent (SocketUnsentBytes), and waits for room only where the
// system wakes it at that mark (TCP_NOTSENT_LOWAT); elsewhere a client at the mark is
// looked at again on the pass's clock (a wait for room would end at once: its send buffer
// has room).
const int kUnsentBytes = 4 * 1024;
// Where the system cannot tell what is unsent (before Linux 2.6.38), what it holds unsent
// and unacknowledged (SIOCOUTQ, every system has it) is kept under this instead: about a
// peer's window beside kUnsentBytes, so a fast reader's link stays busy. (Not a send buffer
// that small: a window that closed and opens again would find too little to send.)
const int kUnackedBytes = 64 * 1024;
// How the thread knows what a client's system holds unsent.
enum UnsentCount : uint8_t { kUnsentByOption, kUnsentByCount, kUnsentByUnacked };
// accept() out of descriptors (or memory): the listening socket is let be this long (it
// stays readable while newcomers wait, and every pass would fail again).
const int64_t kAcceptPauseMs = 100;
// A connection that closes (or is closed) is read on until its socket holds nothing more,
// as any sender is (its receivers may hold it), before its players go; at most this long.
const int64_t kLastWordsMs = 2000;
// Packets are taken from the queues, in turn, this many bytes at a time for the socket.
const int kWireChunk = 4 * 1024;
// A client whose queues hold more than half their limit for this long while its peer took
// less than kSlowReadRate bytes a second of them is dropped: a few small texts a frame's
// worth is too little to matter for a game. (A reader so slow is dropped when others
// flood it too: it could not keep up with a game either.) The look is long because what
// the host writes is not what the peer reads: the peer's system buffers a hundred KiB or
// more, and opens its window again in steps of tens of KiB, seconds apart for a slow
// reader (up to 4.2 s on the loopback at 11 KiB a second), so over 4 s a reader taking 11
// KiB a second was seen to take 6. 64 KiB a second is sixteen times the rate: never dropped.
const int64_t kSlowLookMs = 16000;
const int kSlowReadRate = 4 * 1024;
// Where the system refuses the user time-out, the thread looks this often at what each
// connection has left unacknowledged.
const int64_t kAckLookEveryMs = 1000;
// Stop: the host's last texts go out for at most this long, and not at all to a
// connection that takes nothing for kStopIdleMs.
const int64_t kStopGraceMs = 1000;
const int64_t kStopIdleMs = 100;
const int64_t kFreshMs = 50;  // a connection without a player keeps its place this long
// A connection whose only player is its request player (the hello registers it) keeps its
// place this long: a client registers its own player right after its hello. (Newcomers
// pay for it when every place is held by such connections that come back as soon as they
// are pushed out: each waits its turn behind them, about this long.)
const int64_t kOnlookerFreshMs = 1000;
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
  uint64_t serial = 0;   // never reused (where the host's program counts its texts to it)
  int place = 0;         // 0..kOutPlaces-1, its flow in other clients' queues (kOutFirstPlace + place)
  bool own = false;      // the host's link to itself: never closed for idling or reading slowly
  bool closed = false;   // closed by the peer, broke the protocol, or dropped: removed once ended
  bool ended = false;    // (closed) all its socket held is read
  int64_t closedAt = 0;
  bool fed = false;      // bytes come from the test seam, not from the socket
  bool peerGone = false; // (fed) the peer closed after the bytes in inbox
  bool busy = false;     // had more to read when its turn ended
  bool held = false;     // left unread for a receiver that keeps up (hold_rules.h)
  bool paced = false;    // left unread: its budget for texts dropped is spent (hold_rules.h)
  bool holding = false;  // as a receiver: left a sender unread in this pass
  UnsentCount unsentBy = kUnsentByOption;
  int64_t atMarkUntil = 0;  // (counted by hand) found at its mark: let be until then
  // What the pass's look at the sockets found (true when not looked at): whether reading
  // may find bytes, and writing may find room.
  bool readable = true, writable = true;
  // As a receiver: texts read in this pass and not yet handled (OutEntryCost), for all
  // senders and for the one read last.
  size_t pendingShared = 0, pendingFlow = 0;
  uint32_t pendingSource = 0;
  HoldSender sending;     // its clock as a held sender
  HoldReceiver receiving; // its rate as a receiver, and whether it lags
  int players = 0;       // players registered through it
  int queries = 0;       // of those, request players ("query")
  int credit = 0;        // copies it may still cause (see kPassCopies)
  int64_t playerless = 0;     // since when it has had no player (accepted, or its last left); 0 has one
  int64_t onlookerSince = 0;  // since when its only players are request players; 0 not so
  PacketReader reader;
  OutQueues queues;           // what waits for its peer, per source
  std::vector<uint8_t> wire;  // packets taken from the queues in turn; wire[wireAt..] not yet written
  size_t wireAt = 0;
  int64_t lastTaken = 0;      // when its peer last took bytes (or bytes began to wait for it)
  int64_t fullSince = 0;      // since when its queues have held more than half their limit; 0 not
  uint64_t takenSinceFull = 0;
  AckWatch ack;
  std::vector<uint8_t> inbox;  // (fed) bytes sent, inbox[inboxAt..] not yet read: the socket's buffer
  size_t inboxAt = 0;

  size_t Unwritten() const { return wire.size() - wireAt; }
  size_t Waiting() const { return Unwritten() + OutWaiting(queues); }
};

struct ThreadState {
  PacketReader server;
  AckWatch serverAck;
  Client* clients[kMaxClients] = {};
  int clientCount = 0;
  Client* bySlot[kSocketSlots] = {};
  uint64_t nextSerial = 1;
  bool placeTaken[kOutPlaces] = {};
  bool laggingChanged = false;  // a receiver began or stopped lagging (told the program)
  uint32_t nextClient = 0;  // where the next pass begins reading clients (wraps)
  int busyClients = 1;  // clients that had more to read in the last pass
  int passCopies = 0;   // copies the packets read in this pass will cause
  bool hosting = false;
  int ownTaken = 0;     // packets read from the host's link to itself in this pass
  bool serverReadable = true, listenReadable = true;  // (as for a client's)
  std::vector<SocketWaitEntry> waits;  // scratch
  std::vector<Client*> waitFor;
  bool removed = false;  // clients removed since memory was given back
  int64_t acceptAfter = 0;  // accept() ran out of descriptors: not before this
  int droppers = 0;         // senders sharing the budget for dropped texts (HoldDropping)
  int64_t lastRemoved = 0;
  int64_t lastAckLook = 0;
  IpAddress ownLink = {0, 0};  // the local end of the host's link to itself
  // Bytes of the host's texts to one player no longer waiting in a queue, to be taken off
  // NetSession::ownPending at the end of the pass.
  std::vector<std::pair<uint16_t, int>> released;
  std::vector<OutDrop> drops;  // scratch
  int64_t now = 0;
  // The records of removed clients, kept for the next ones (at most kMaxClients): a storm
  // of connects that close at once freed and allocated 128 records of 8 KiB a pass, and
  // the allocator gave the pages back and took them again each time (a pass took three
  // times as long). They go back with the rest of the memory once connections stop churning.
  std::vector<void*> spare;
  // The remote players by id (their list is walked for answers only): a text is looked up
  // once or twice, where a walk of a few hundred players cost more than the text. Null when
  // the memory was not there (then the list is walked).
  NetPlayer** remoteById = (NetPlayer**)calloc(65536, sizeof(NetPlayer*));
  ~ThreadState() {
    for (int i = 0; i < clientCount; i++) delete clients[i];
    for (void* p : spare) ::operator delete(p);
    free(remoteById);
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

NetPlayer* FindPlayer(NetPlayerList& list, uint16_t id) {
  for (NetPlayer* p = list.head; p; p = p->next)
    if (p->id == id) return p;
  return nullptr;
}

NetPlayer* RemotePlayer(NetSession* s, ThreadState* t, uint16_t id) {
  return t->remoteById ? t->remoteById[id] : FindPlayer(s->remotePlayers, id);
}

void AddRemotePlayer(NetSession* s, ThreadState* t, NetPlayer* p) {
  AppendPlayer(s->remotePlayers, p);
  if (t->remoteById) t->remoteById[p->id] = p;
}

void UnlinkRemotePlayer(NetSession* s, ThreadState* t, NetPlayer* p) {
  UnlinkPlayer(s->remotePlayers, p);
  if (t->remoteById) t->remoteById[p->id] = nullptr;
}

// The player with this id that registered through this very connection.
NetPlayer* FindOwnPlayer(NetSession* s, ThreadState* t, uint16_t id, int slot) {
  NetPlayer* p = RemotePlayer(s, t, id);
  return p && p->slot == slot ? p : nullptr;
}

// A text of the host's program to one player (from its header) gives its room back to the
// program at the end of the pass.
void GiveRoomBack(ThreadState* t, const uint8_t* header) {
  t->released.push_back({Target(header), (int)OutEntryCost(Length(header))});
}

// A packet leaves a client's queues (taken for the wire, or the client is gone): a text of
// the host's program to one player (mark 1) gives its room back.
void ReleaseWaiting(void* context, uint8_t mark, const uint8_t* packet) {
  if (mark == 1) GiveRoomBack((ThreadState*)context, packet);
}

// Takes packets from the client's queues in turn into its wire, about kWireChunk bytes;
// the host's texts so taken give their room back. False when nothing waits.
bool Refill(ThreadState* t, Client* c) {
  if (c->wireAt == c->wire.size()) {
    c->wire.clear();
    c->wireAt = 0;
  }
  uint8_t mark;
  size_t before = c->wire.size();
  while (c->wire.size() - c->wireAt < (size_t)kWireChunk && OutTake(c->queues, c->wire, &mark)) {
    const uint8_t* p = c->wire.data() + before;
    ReleaseWaiting(t, mark, p);
    before += kNetHeaderSize + (size_t)Length(p);
  }
  return c->Unwritten() > 0;
}

// The peer took n bytes.
void Took(Client* c, size_t n, int64_t now) {
  c->wireAt += n;
  if (n == 0) return;
  c->lastTaken = now;
  HoldTook(c->receiving, n, now);
  if (c->fullSince != 0) c->takenSinceFull += n;
}

// What the client's system holds unsent now, against the mark it is kept under (-1 when
// it cannot tell, or for the host's own link, which this thread reads itself).
int SystemHolds(const Client* c, int* mark) {
  *mark = c->unsentBy == kUnsentByUnacked ? kUnackedBytes : kUnsentBytes;
  if (c->own || c->fed) return -1;
  return c->unsentBy == kUnsentByUnacked ? SocketUnackedBytes(c->slot) : SocketUnsentBytes(c->slot);
}

// Writes what the peer takes now, taking packets from the queues in turn as the system
// takes them (a fed client takes at most `fedBytes`, appended to *fedTaken): bytes
// written, or -1 when the connection failed.
int Flush(ThreadState* t, Client* c, int fedBytes = 0, std::vector<uint8_t>* fedTaken = nullptr) {
  if (c->closed || (c->fed && fedBytes <= 0) || !c->writable) return 0;
  int total = 0;
  while (c->Unwritten() > 0 || Refill(t, c)) {
    int want = (int)c->Unwritten();
    int n;
    if (c->fed) {
      n = want < fedBytes - total ? want : fedBytes - total;
      const uint8_t* from = c->wire.data() + c->wireAt;
      if (fedTaken) fedTaken->insert(fedTaken->end(), from, from + n);
    } else {
      // (The host's link to itself is read by this thread: written as the system takes it.)
      int mark, unsent = SystemHolds(c, &mark);
      if (unsent >= 0 && want > mark - unsent) want = mark - unsent;
      n = want > 0 ? SocketSendSome(c->slot, c->wire.data() + c->wireAt, want) : 0;
      if (n < 0) {
        c->closed = true;
        return -1;
      }
    }
    Took(c, (size_t)n, t->now);
    total += n;
    if (n < want || want <= 0) {  // the system holds what it takes for now
      if (!c->fed) c->writable = false;
      break;
    }
  }
  if (c->Waiting() == 0) HoldEmptied(c->receiving, t->now);
  return total;
}

// Flush, for the end of a pass: true when the client held a sender up in it and took
// something (the sender may be read again at once).
bool FlushFreed(ThreadState* t, Client* c, int fedBytes = 0, std::vector<uint8_t>* fedTaken = nullptr) {
  bool freed = Flush(t, c, fedBytes, fedTaken) > 0 && c->holding;
  c->holding = false;
  return freed;
}

// Writes what each peer takes now. True when a receiver that held a sender up took
// something.
bool FlushClients(ThreadState* t) {
  bool freed = false;
  for (int i = 0; i < t->clientCount; i++) freed |= FlushFreed(t, t->clients[i]);
  return freed;
}

Client* ClientAt(ThreadState* t, int slot) { return slot >= 0 && slot < kSocketSlots ? t->bySlot[slot] : nullptr; }

// Packets dropped for receiver c (t->drops): counted, the start of a flood logged.
void CountDrops(NetSession* s, ThreadState* t, Client* c) {
  if (!t->drops.empty()) HoldDropped(c->receiving, t->now);
  for (const OutDrop& d : t->drops) {
    s->droppedTexts++;
    if (d.floodBegins) LogTextFlood({d.sender, d.target}, true);
  }
}

// A receiver that lags holds nobody: a sender's text past its share there is dropped
// (counted, the start of a flood logged).
void Refuse(NetSession* s, ThreadState* t, Client* r, const uint8_t* packet, uint32_t source) {
  t->drops.clear();
  OutRefuse(r->queues, source, packet, t->now, &t->drops);
  CountDrops(s, t, r);
}

// A text of `from` was dropped at receivers that lag (`copies` of a text to all): read only
// to be dropped, it counts against the sender's budget for such reading.
void ChargeDropped(ThreadState* t, Client* from, const uint8_t* b, int copies) {
  int64_t cost = (int64_t)OutEntryCost(Length(b));
  if (Target(b) == kNetAllPlayers) cost += copies * (int64_t)kDropCopyBytes;
  HoldSenderDropped(from->sending, cost, t->now);
}

// What became of a packet for a client.
enum Sent { kNotSent, kQueued, kRefused };

// Queues a packet for a client from `source` (a sending connection's serial number,
// kOutFromProgram or kOutAnswers); the bytes go out in turn as its peer reads (Flush).
// A packet past the client's limit first lets the peer take what it can now, then drops
// from the source holding most (counted, the start of a flood logged); at a client that
// lags, a sending connection's packet past its share is refused (Refuse).
Sent SendToClient(NetSession* s, ThreadState* t, Client* c, const uint8_t* packet, uint32_t source, uint8_t mark) {
  if (!c || c->closed) return kNotSent;
  // (Not again once its socket took less than it was given: it takes nothing more soon.)
  if (OutPastLimit(c->queues, source, packet)) Flush(t, c);
  if (c->closed) return kNotSent;
  if (c->Waiting() == 0) {
    c->lastTaken = t->now;  // (the clock of a peer that takes nothing starts)
    HoldEmptied(c->receiving, t->now);
  }
  if (c->receiving.lagging && source >= kOutFirstPlace && OutOverShare(c->queues, source, Length(packet))) {
    Refuse(s, t, c, packet, source);
    return kRefused;
  }
  t->drops.clear();
  bool queued = OutPush(c->queues, source, mark, packet, t->now, &t->drops);
  CountDrops(s, t, c);
  return queued ? kQueued : kNotSent;
}

void SendAnswer(NetSession* s, ThreadState* t, int slot, uint8_t type, uint16_t target, const void* payload,
                uint16_t length) {
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  NetWriteHeader(packet, type, length, target, 0);
  if (length) memcpy(packet + kNetHeaderSize, payload, length);
  SendToClient(s, t, ClientAt(t, slot), packet, kOutAnswers, 0);
}

// The counts of the host's texts to one player that wait in no queue any more go back to
// the host's program.
// So do the connections that lag (the program does not wait for room there).
void PublishToProgram(NetSession* s, ThreadState* t) {
  if (t->released.empty() && !t->laggingChanged) return;
  Lock(s);
  for (auto& r : t->released) ReleaseOwnPending(s, r.first, r.second);
  if (t->laggingChanged) {
    s->laggingPlaces.clear();
    for (int i = 0; i < t->clientCount; i++)
      if (t->clients[i]->receiving.lagging) s->laggingPlaces.insert(t->clients[i]->serial);
  }
  Unlock(s);
  s->roomFreed.notify_all();
  t->released.clear();
  t->laggingChanged = false;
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
    int r = t->serverReadable ? t->server.Read(slot) : t->server.Next();
    if (r == 1) {
      AppendPacket(s->incoming, NewPacketNode(t->server.packet, -1));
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

// The host's link to itself: the program waits for the answers there, so they go first,
// and it is never closed for idling or reading slowly.
void MakeOwnLink(Client* c) {
  c->own = true;
  c->queues.answersFirst = true;
}

Client* AddClient(ThreadState* t, int slot) {
  void* record;
  if (!t->spare.empty()) {
    record = t->spare.back();
    t->spare.pop_back();
  } else {
    record = ::operator new(sizeof(Client));
  }
  Client* c = new (record) Client;  // (no zeroing of the read buffer)
  c->slot = slot;
  c->serial = t->nextSerial++;
  while (t->placeTaken[c->place]) c->place++;  // (a free one: at most kMaxClients clients)
  t->placeTaken[c->place] = true;
  for (int i = 0; i < t->clientCount; i++) OutTakeOver(t->clients[i]->queues, kOutFirstPlace + (uint32_t)c->place);
  c->playerless = t->now;
  t->clients[t->clientCount++] = c;
  t->bySlot[slot] = c;
  return c;
}

// A text of the host's own program to one player (counted in NetSession::ownPending).
bool CountedOwnText(const Client* from, const uint8_t* b) {
  uint16_t target = Target(b);
  return from && from->own && b[0] == kNetText && target >= 1 && target <= kNetLastPlayerId;
}

// Forgets a client: its players, its unprocessed packets, what waits for it, its socket.
void RemoveClient(NetSession* s, ThreadState* t, int index) {
  Client* c = t->clients[index];
  Lock(s);
  for (NetPlayer* p = s->remotePlayers.head; p;) {
    NetPlayer* next = p->next;
    if (p->slot == c->slot) {
      s->remotePlace.erase(p->id);
      UnlinkRemotePlayer(s, t, p);
      DeletePlayer(p);
    }
    p = next;
  }
  Unlock(s);
  for (NetPacketNode* n = s->incoming.head; n;) {
    NetPacketNode* next = n->next;
    if (n->origin == c->slot) {
      if (CountedOwnText(c, n->bytes)) GiveRoomBack(t, n->bytes);
      UnlinkPacket(s->incoming, n);
      delete n;
    }
    n = next;
  }
  OutClear(c->queues, ReleaseWaiting, t);
  if (!c->fed) SocketClose(c->slot);
  t->placeTaken[c->place] = false;
  if (c->receiving.lagging) t->laggingChanged = true;
  t->removed = true;
  t->lastRemoved = t->now;
  t->bySlot[c->slot] = nullptr;
  c->~Client();
  t->spare.push_back(c);
  t->clients[index] = t->clients[--t->clientCount];
  t->clients[t->clientCount] = nullptr;
}

// Keeps a client's clocks of being without a player and of having only request players
// after its players changed.
void NotePlayers(Client* c, int64_t now) {
  if (c->players == 0) {
    if (c->playerless == 0) c->playerless = now;
  } else {
    c->playerless = 0;
  }
  bool onlooker = c->players > 0 && c->players == c->queries;
  if (!onlooker) c->onlookerSince = 0;
  else if (c->onlookerSince == 0) c->onlookerSince = now;
}

// The client whose place a newcomer may take: the one without a player the longest,
// silent or not, once kFreshMs old in that state; else, while there is none without a
// player at all, the one that has had only its request player the longest, once
// kOnlookerFreshMs so (a client registers its own player after its hello: players come
// before onlookers, and onlookers before newcomers still registering). -1 none such;
// *fresh: whether one may be such soon.
int PlaceToFree(ThreadState* t, bool* fresh) {
  int best = -1, onlooker = -1;
  bool playerless = false;  // one without a player, fresh or not: no onlooker gives way
  *fresh = false;
  for (int i = 0; i < t->clientCount; i++) {
    const Client* c = t->clients[i];
    if (c->own || c->closed) continue;
    if (c->players == 0) {
      playerless = true;
      if (t->now - c->playerless < kFreshMs) *fresh = true;
      else if (best < 0 || c->playerless < t->clients[best]->playerless) best = i;
    } else if (c->onlookerSince != 0) {
      if (t->now - c->onlookerSince < kOnlookerFreshMs) *fresh = true;
      else if (onlooker < 0 || c->onlookerSince < t->clients[onlooker]->onlookerSince) onlooker = i;
    }
  }
  if (best >= 0) return best;
  return playerless ? -1 : onlooker;  // (fresh ones only: the newcomer waits for them)
}

// When every place is taken, a newcomer takes the place of the client without a player
// the longest, else of the oldest onlooker; while those are all fresh it waits in the
// listening queue (they register or become old enough soon); with every place held by
// players it is refused.
void AcceptClients(NetSession* s, ThreadState* t, bool& active) {
  if (!t->listenReadable && t->clientCount < kMaxClients) return;  // nobody waiting
  if (t->now < t->acceptAfter) return;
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
    if (slot < 0) {
      int e = SocketGetLastError();
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) t->acceptAfter = t->now + kAcceptPauseMs;
      return;
    }
    active = true;
    if (t->clientCount >= kMaxClients) {
      SocketClose(slot);  // full of players: refused
      continue;
    }
    SocketUserTimeout(slot, s->userTimeoutMs);  // (refused: the rule by hand, Acknowledging)
    SocketNoDelay(slot);
    Client* c = AddClient(t, slot);
    if (SameAddress(peer, t->ownLink)) {
      MakeOwnLink(c);
    } else {
      SocketBufferSizes(slot, s->socketBufferBytes);
      if (SocketUnsentLimit(slot, kUnsentBytes) != 1)
        c->unsentBy = SocketUnsentBytes(slot) >= 0 ? kUnsentByCount : kUnsentByUnacked;
    }
  }
}

// A fed client's read: what its peer sent and the host has not read yet (the socket's
// buffer), as Fill reads a socket: bytes, 0 the peer closed, -2 nothing yet.
int FillFed(Client* c) {
  int room;
  uint8_t* at = c->reader.Room(&room);
  size_t left = c->inbox.size() - c->inboxAt;
  int n = left < (size_t)room ? (int)left : room;
  if (n == 0) return c->peerGone ? 0 : -2;
  memcpy(at, c->inbox.data() + c->inboxAt, (size_t)n);
  c->inboxAt += (size_t)n;
  if (c->inboxAt == c->inbox.size()) {  // (read up: the buffer is used again from its start)
    c->inbox.clear();
    c->inboxAt = 0;
  }
  c->reader.end += n;
  return n;
}

// The copies a packet from a client will cause (see kPassCopies).
int CopiesOf(NetSession* s, const uint8_t* packet) {
  bool broadcast = packet[0] == kNetText && Target(packet) == kNetAllPlayers;
  return broadcast && s->remotePlayers.count > 1 ? s->remotePlayers.count : 1;
}

// Calls f(player, its connection) for each player a text from a client goes to through
// the queues (a text to all: every player but request players and the sender; a text to
// a player of the host's own goes straight to its queue: none), until f answers true;
// answers that connection, or null.
template <typename F>
Client* EachReceiver(NetSession* s, ThreadState* t, const uint8_t* b, F f) {
  uint16_t target = Target(b);
  if (target == kNetAllPlayers) {
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) {
      if (p->isQuery || p->reserved || p->id == Sender(b)) continue;
      Client* r = ClientAt(t, p->slot);
      if (r && !r->closed && f(p, r)) return r;
    }
    return nullptr;
  }
  NetPlayer* p = RemotePlayer(s, t, target);
  Client* r = p ? ClientAt(t, p->slot) : nullptr;
  return r && !r->closed && !r->own && f(p, r) ? r : nullptr;
}

// What becomes of the packet at client c's reader.
enum ReadAs { kReadOn, kHeld, kDroppedAtOnce };

// Whether the packet at client c's reader waits for a receiver that keeps up: one where it
// would take the sender past its share, or the receiver past its limit (OutHolds). A text
// read and not yet handled counts at its receivers as if queued (pending), so the packets
// of one pass never pass a share. Once the sender has been held past kHoldMs, every
// receiver holding it is judged at once: those that do not keep up lag and hold nobody
// (hold_rules.h). A receiver that lags never holds: past its share there a text is
// dropped, and a text to it alone is dropped here, before it costs more than its reading.
ReadAs Held(NetSession* s, ThreadState* t, Client* c) {
  const uint8_t* b = c->reader.packet;
  if (b[0] != kNetText) return kReadOn;
  uint32_t source = kOutFirstPlace + (uint32_t)c->place;
  uint16_t length = Length(b);
  size_t cost = OutEntryCost(length);
  bool found = false, judge = false, held = false;
  Client* refusing = nullptr;
  EachReceiver(s, t, b, [&](NetPlayer*, Client* r) {
    if (r->own) return false;  // (the host's own players: delivered at once)
    size_t flow = r->pendingSource == source ? r->pendingFlow : 0;
    if (r->receiving.lagging) {
      if (Target(b) != kNetAllPlayers && OutOverShare(r->queues, source, length, flow)) refusing = r;
      return false;
    }
    if (!OutHolds(r->queues, source, length, flow, r->pendingShared)) return false;
    if (!found) {
      found = true;
      judge = HoldSenderHeld(c->sending, t->now);
    }
    if (judge && HoldJudge(r->receiving, t->now)) {
      t->laggingChanged = true;
      return false;
    }
    r->holding = true;
    held = true;
    return false;
  });
  if (held) return kHeld;
  if (refusing) {
    Refuse(s, t, refusing, b, source);
    ChargeDropped(t, c, b, 1);
    return kDroppedAtOnce;
  }
  EachReceiver(s, t, b, [&](NetPlayer*, Client* r) {
    if (r->pendingSource != source) {
      r->pendingSource = source;
      r->pendingFlow = 0;
    }
    r->pendingFlow += cost;
    r->pendingShared += cost;
    return false;
  });
  return kReadOn;
}

// Reads a client's packets into incoming: at most `most`, and (metered) only those its
// credit pays for. Nothing is read from a client whose answers pass their share (it hurts
// only itself) until they drain, nor, past a text, while that text waits for a receiver
// that keeps up (the host's own link never waits so).
int ReadClient(NetSession* s, ThreadState* t, Client* c, int most, bool metered, bool& active,
               bool* ended = nullptr) {
  int taken = 0, dropped = 0;
  c->busy = false;
  c->held = c->paced = false;
  if (OutAnswersOverShare(c->queues)) {  // (the host's program asks one thing at a time: never)
    c->busy = true;
    c->reader.partialSince = 0;  // (the host is not reading: that is no stall of the peer)
    return 0;
  }
  while (!c->closed || ended) {
    int r = c->reader.Peek();
    if (r == -2) {
      // (A closed one's socket is read until it holds nothing, whatever the last look found.)
      r = c->fed ? FillFed(c) : c->readable || ended ? c->reader.Fill(c->slot) : -2;
      if (r > 0) continue;
      if (r == -2) c->readable = false;
    }
    if (r == -2) {
      c->reader.ReadAll(t->now);  // all the peer sent is read
      HoldSenderReadUp(c->sending);
      if (ended) *ended = true;
      break;
    }
    if (r == -1 && !ended) break;  // errors wait for the next pass (a closed one's are its end)
    if (r != 1) {
      c->closed = true;  // closed, or a header no packet can have
      active = true;
      if (ended) *ended = true;
      break;
    }
    if (t->hosting && !c->own && !HoldMayRead(c->sending, t->now, t->droppers)) {
      c->paced = true;  // (read on at the pass's clock)
      c->reader.partialSince = 0;
      break;
    }
    ReadAs as = t->hosting && !c->own ? Held(s, t, c) : kReadOn;
    if (as == kHeld) {
      c->held = true;
      c->reader.partialSince = 0;  // (the host is not reading: that is no stall of the peer)
      break;
    }
    if (as == kDroppedAtOnce) {  // (cheap: many a pass, so a flood costs few passes)
      c->reader.Take();
      active = true;
      if (++dropped == kDropBatch) {
        c->busy = true;
        break;
      }
      continue;
    }
    int copies = metered ? CopiesOf(s, c->reader.packet) : 0;
    bool overBudget = copies > 1 && t->passCopies > 0 && t->passCopies + copies > kPassCopies;
    if (taken == most || copies > c->credit || overBudget) {
      c->busy = true;
      active = true;
      break;
    }
    c->credit -= copies;
    t->passCopies += copies;
    AppendPacket(s->incoming, NewPacketNode(c->reader.packet, c->slot));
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
  t->ownTaken = 0;
  t->droppers = 0;
  for (int i = 0; i < n; i++) t->droppers += HoldDropping(t->clients[i]->sending, t->now);
  for (int i = 0; i < n; i++)
    if (t->clients[i]->own) t->ownTaken += ReadClient(s, t, t->clients[i], kOwnLinkBatch, false, active);
  int first = (int)(t->nextClient++ % (uint32_t)n);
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

// A peer too slow to keep: bytes have waited for it and it took nothing for
// slowPeerWithinMs, or its queues have held more than half their limit for kSlowLookMs
// while it took less than kSlowReadRate bytes a second.
bool TooSlow(NetSession* s, ThreadState* t, Client* c) {
  if (c->Waiting() > 0 && t->now - c->lastTaken > s->slowPeerWithinMs) return true;
  if (OutWaiting(c->queues) * 2 <= c->queues.limit) {
    c->fullSince = 0;
    return false;
  }
  if (c->fullSince == 0) {
    c->fullSince = t->now;
    c->takenSinceFull = 0;
    return false;
  }
  int64_t ms = t->now - c->fullSince;
  if (ms < kSlowLookMs) return false;
  if (c->takenSinceFull * 1000 < (uint64_t)kSlowReadRate * (uint64_t)ms) return true;
  c->fullSince = t->now;  // it reads enough: a new look
  c->takenSinceFull = 0;
  return false;
}

void HandleIncoming(NetSession* s, ThreadState* t, bool hosting, bool closedOnly = false);
bool RemoveClosedClients(NetSession* s, ThreadState* t, bool lookAtAcks = false);

// Closes connections that have been without a player too long, left a packet unfinished
// too long, read too slowly or stopped acknowledging. A client marked closed gets nothing
// more; what it sent before, and what its socket still holds (a reset leaves what came
// before it readable), is read as any sender is read and handled (its last texts and
// removes go as in any pass) before it is dropped. True when one has more to read.
bool RemoveClosedClients(NetSession* s, ThreadState* t, bool lookAtAcks) {
  bool anyClosed = false;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (HoldCaughtUp(c->receiving, c->queues.shared, c->queues.limit, t->now)) t->laggingChanged = true;
    if (!c->own && !c->closed) {
      bool noPlayer = c->players == 0 && t->now - c->playerless > s->firstPlayerWithinMs;
      bool stuck = c->reader.partialSince != 0 && t->now - c->reader.partialSince > s->packetWithinMs;
      bool slow = TooSlow(s, t, c);
      bool silent = lookAtAcks && !c->fed && !Acknowledging(c->ack, c->slot, t->now, s->userTimeoutMs);
      if (noPlayer || stuck || slow || silent) c->closed = true;
    }
    anyClosed |= c->closed;
  }
  if (!anyClosed) return false;
  bool active = false, more = false;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (!c->closed) continue;
    if (c->closedAt == 0) {  // (nothing more goes to it: the program's room there is free)
      c->closedAt = t->now;
      OutClear(c->queues, ReleaseWaiting, t);
    }
    c->ended = c->ended || c->own || t->now - c->closedAt > kLastWordsMs;
    if (!c->ended) ReadClient(s, t, c, kClientBatch, false, active, &c->ended);
    more |= !c->ended && !c->held;
  }
  HandleIncoming(s, t, t->hosting, true);
  for (int i = 0; i < t->clientCount;) {
    if (t->clients[i]->closed && t->clients[i]->ended) RemoveClient(s, t, i);
    else i++;
  }
  return more;
}

// A free id for a new player: counts on from nextPlayerId, never 0 nor 0xFF00..0xFFFF.
uint16_t NextPlayerId(NetSession* s, ThreadState* t) {
  uint32_t id = s->nextPlayerId;
  for (uint32_t tries = 0; tries < kNetLastPlayerId; tries++, id++) {
    if (id < 1 || id > kNetLastPlayerId) id = 1;
    if (!RemotePlayer(s, t, (uint16_t)id)) {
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
  uint16_t id = NextPlayerId(s, t);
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
  AddRemotePlayer(s, t, p);
  if (Client* c = t->bySlot[slot]) {
    c->players++;
    c->queries += p->isQuery;
    NotePlayers(c, t->now);
    Lock(s);
    s->remotePlace[id] = {c->serial, p->isQuery != 0};
    Unlock(s);
  }
  SendAnswer(s, t, slot, kNetRegistered, id, nullptr, 0);
}

// A text to other players, from connection `from`, into each receiver's queue for that
// connection (the host's program's own queue for its link). True when a text of the
// host's program to one player was queued (its room goes back once it is taken for the
// wire, or its receiver is gone). A copy of a text to all for one of the host's own players
// goes straight to its queue, as a text to that player does: one sender's texts reach it
// in the order sent.
bool Relay(NetSession* s, ThreadState* t, NetPacketNode* n, Client* from) {
  uint8_t* b = n->bytes;
  uint16_t target = Target(b);
  uint32_t source = from->own ? kOutFromProgram : kOutFirstPlace + (uint32_t)from->place;
  if (target == kNetAllPlayers) {
    int refused = 0;
    EachReceiver(s, t, b, [&](NetPlayer* p, Client* r) {
      NetWrite16(b + 3, p->id);  // (each copy addressed to its player)
      if (!r->own) {
        refused += SendToClient(s, t, r, b, source, 0) == kRefused;
      } else {
        NetPacketNode* copy = NewPacketNode(b, n->origin);
        if (!DeliverLocally(s, copy)) delete copy;
      }
      return false;
    });
    if (refused) ChargeDropped(t, from, b, refused);
    return false;
  }
  NetPlayer* p = RemotePlayer(s, t, target);
  if (!p) return false;
  uint8_t mark = from->own ? 1 : 0;  // (a player's id: the program reserved its room)
  Client* to = ClientAt(t, p->slot);
  if (mark == 1 && to && to->queues.program + OutEntryCost(Length(b)) > (size_t)kOutProgramRoom) {
    // (A text the program did not reserve room for: its room is what bounds it.)
    s->droppedTexts++;
    return false;
  }
  Sent sent = SendToClient(s, t, to, b, source, mark);
  if (sent == kRefused) ChargeDropped(t, from, b, 1);
  return sent == kQueued && mark == 1;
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
    NetPlayer* p = RemotePlayer(s, t, LoadLe16(b + kNetHeaderSize));
    const char* name = p && p->name[0] ? p->name : "NO_DATA";
    SendAnswer(s, t, slot, type, requester, name, (uint16_t)strlen(name));
  } else {
    NetWrite16(word, 1);
    SendAnswer(s, t, slot, type, requester, word, 2);
  }
}

// Packets from a client connection: the host's work. True when a text of the host's
// program to one player was queued.
bool HandleClientPacket(NetSession* s, ThreadState* t, NetPacketNode* n, Client* from) {
  const uint8_t* b = n->bytes;
  uint8_t type = b[0];
  int slot = n->origin;
  // (A connection that has closed gets no answer: its registrations and requests are
  // left; its texts and removes count as in any pass.)
  bool gone = !from || from->closed;
  if (type == kNetRegister) {
    if (!gone) Register(s, t, b, slot);
    delete n;
    return false;
  }
  // Everything else speaks for a player: one registered on this same connection.
  NetPlayer* sender = FindOwnPlayer(s, t, Sender(b), slot);
  if (!sender || !from) {
    delete n;
    return false;
  }
  if (type == kNetText) {
    if (DeliverLocally(s, n)) return false;
    bool queued = Relay(s, t, n, from);
    delete n;
    return queued;
  }
  bool toHost = Target(b) == 0;
  if (toHost && type == kNetRemove) {
    bool query = sender->isQuery != 0;
    Lock(s);
    s->remotePlace.erase(sender->id);
    Unlock(s);
    UnlinkRemotePlayer(s, t, sender);
    DeletePlayer(sender);
    from->queries -= query;
    from->players--;
    NotePlayers(from, t->now);  // (no player: its place is free again in time)
  } else if (toHost && type >= kNetCount && type <= kNetHello && !gone) {
    bool wordPayload = type == kNetNthId || type == kNetName;
    if (!wordPayload || Length(b) >= 2) Answer(s, t, b, slot);
  }
  delete n;
  return false;
}

// The room of a text of the host's program to one player goes back at once when it was
// not queued (delivered locally, or its player is gone), else once it leaves the queue.
void HandleFromClient(NetSession* s, ThreadState* t, NetPacketNode* n) {
  Client* from = ClientAt(t, n->origin);
  bool counted = CountedOwnText(from, n->bytes);
  uint8_t header[kNetHeaderSize];  // (the packet is gone once handled)
  memcpy(header, n->bytes, sizeof header);
  if (!HandleClientPacket(s, t, n, from) && counted) GiveRoomBack(t, header);
}

// Handles the packets read, in the order read; closedOnly: only those of clients marked
// closed (before they go).
void HandleIncoming(NetSession* s, ThreadState* t, bool hosting, bool closedOnly) {
  if (!closedOnly)
    for (int i = 0; i < t->clientCount; i++) {
      Client* c = t->clients[i];
      c->pendingShared = c->pendingFlow = 0;
      c->pendingSource = 0;
    }
  for (NetPacketNode* n = s->incoming.head; n;) {
    NetPacketNode* next = n->next;  // (handling never adds to incoming)
    if (closedOnly) {
      Client* from = n->origin >= 0 ? ClientAt(t, n->origin) : nullptr;
      if (!from || !from->closed) {
        n = next;
        continue;
      }
    }
    UnlinkPacket(s->incoming, n);
    if (n->origin == -1) HandleFromHost(s, n);
    else if (hosting) HandleFromClient(s, t, n);
    else delete n;
    n = next;
  }
}

// Once the thread is idle and no connection has gone for a second, the memory of
// connections that have gone, their kept records too, goes back to the system (the
// allocator keeps freed pages otherwise). (Queues give theirs back as their packets go.)
void GiveMemoryBack(ThreadState* t) {
  if (t->now - t->lastRemoved < kGiveBackAfterMs) return;  // not while connections churn
  if (!t->removed) return;
  t->removed = false;
  for (void* p : t->spare) ::operator delete(p);
  std::vector<void*>().swap(t->spare);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Where the system cannot wake the thread at a client's mark (what it holds unsent is
// counted by hand), whether the client is at it: then it is let be, and looked at again on
// the pass's clock (asking for room would answer at once, for ever).
bool AtMarkByHand(ThreadState* t, Client* c, int lookEveryMs) {
  if (c->unsentBy == kUnsentByOption) return false;
  if (t->now < c->atMarkUntil) return true;
  int mark, holds = SystemHolds(c, &mark);
  if (holds < 0 || holds < mark) return false;
  c->atMarkUntil = t->now + lookEveryMs;
  return true;
}

// Looks at the sockets, waiting at most ms until one the thread reads has something or one
// it writes takes more (on a client's stream: when less than kUnsentBytes is unsent), and
// notes which: the pass then reads and writes only those (one call for all, where a call
// per socket and pass took most of a busy thread). Clients left unread (held, or their
// answers past their share) are not looked at: what frees them is their receivers'
// taking, which is; nor those whose budget for dropped texts is spent: the clock frees them.
void PollSockets(NetSession* s, ThreadState* t, bool accepting, int ms) {
  std::vector<SocketWaitEntry>& w = t->waits;
  std::vector<Client*>& of = t->waitFor;
  w.clear();
  of.clear();
  if (s->serverSlot != -1) {
    w.push_back({s->serverSlot, kSocketWaitRead, 0});
    of.push_back(nullptr);
  }
  bool listen = t->hosting && accepting && t->clientCount < kMaxClients && t->now >= t->acceptAfter;
  // (With every place taken, newcomers wait for a place to free: looked at each pass.)
  if (listen) {
    w.push_back({s->listenSlot, kSocketWaitRead, 0});
    of.push_back(nullptr);
  }
  for (int i = 0; t->hosting && i < t->clientCount; i++) {
    Client* c = t->clients[i];
    c->readable = c->writable = true;
    if (c->fed || c->closed) continue;
    uint8_t want = 0;
    if (!c->held && !c->paced && !OutAnswersOverShare(c->queues)) want |= kSocketWaitRead;
    if (c->Waiting() > 0) {
      if (AtMarkByHand(t, c, s->idleSleepMs)) c->writable = false;
      else want |= kSocketWaitWrite;
    }
    if (!want) continue;
    w.push_back({c->slot, want, 0});
    of.push_back(c);
  }
  if (SocketWaitAny(w.data(), (int)w.size(), ms) < 0) {
    // (Nothing known: everything is tried, after the wait of an idle pass.)
    SleepMilliseconds((uint32_t)s->idleSleepMs);
    t->serverReadable = t->listenReadable = true;
    return;
  }
  size_t k = 0;
  if (s->serverSlot != -1) t->serverReadable = (w[k++].ready & kSocketWaitRead) != 0;
  t->listenReadable = !listen || (w[k++].ready & kSocketWaitRead) != 0;
  for (; k < w.size(); k++) {
    Client* c = of[k];
    if (w[k].want & kSocketWaitRead) c->readable = (w[k].ready & kSocketWaitRead) != 0;
    if (w[k].want & kSocketWaitWrite) c->writable = (w[k].ready & kSocketWaitWrite) != 0;
  }
}

// While stopping: whether the host's last texts are out. Its own link had nothing more to
// read, and every client has taken all that waited for it, or has taken nothing for
// kStopIdleMs (or the grace is over).
bool StopDrained(ThreadState* t, int64_t stopAt) {
  if (t->now - stopAt >= kStopGraceMs) return true;
  if (t->ownTaken > 0) return false;
  for (int i = 0; i < t->clientCount; i++) {
    const Client* c = t->clients[i];
    if (c->own || c->closed || c->Waiting() == 0) continue;
    int64_t since = c->lastTaken > stopAt ? c->lastTaken : stopAt;
    if (t->now - since < kStopIdleMs) return false;
  }
  return true;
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
  int64_t stopAt = 0;  // when a stop was asked for: the host's last texts go out first
  bool idle = false;   // the last pass had nothing to do
  for (;;) {
    Lock(s);
    bool stop = s->stopRequest != 0;
    Unlock(s);
    bool active = false;
    bool hosting = s->listenSlot != -1;
    if (stop && !hosting) break;
    t->now = SocketNowMs();
    s->passes.fetch_add(1, std::memory_order_relaxed);
    if (stop && stopAt == 0) stopAt = t->now;
    t->hosting = hosting;
    bool accepting = hosting && !stop && Accepting(s);
    if (idle && !stop) GiveMemoryBack(t);
    PollSockets(s, t, accepting, !idle ? 0 : stop ? 5 : s->idleSleepMs);
    t->now = SocketNowMs();
    if (!stop) SendRegistrations(s, t, hosting, active);
    if (!ReadHostLink(s, t, active)) {
      HandleIncoming(s, t, hosting);  // (what came before the close is delivered)
      break;
    }
    if (hosting) {
      ReadClients(s, t, active);
      active |= RemoveClosedClients(s, t);  // (what they sent before they closed is handled first)
    }
    HandleIncoming(s, t, hosting);
    // (After the reading: places of connections that closed are free for newcomers, who
    // are read from the next pass on.)
    if (accepting) AcceptClients(s, t, active);
    bool lookAtAcks = AckLookDue(s, t);
    if (hosting) {
      active |= FlushClients(t);
      active |= RemoveClosedClients(s, t, lookAtAcks);
    }
    PublishToProgram(s, t);
    if (stop && StopDrained(t, stopAt)) break;
    if (lookAtAcks && !Acknowledging(t->serverAck, s->serverSlot, t->now, s->userTimeoutMs)) break;
    idle = !active;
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
  f->state.hosting = hosting;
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
static void ReadFedClient(NetStreamFeed* f, Client* c, bool all, bool& active) {
  ThreadState* t = &f->state;
  int most = c->own ? kOwnLinkBatch : kClientBatch;
  bool metered = f->metered && !c->own;
  int taken;
  do {
    t->passCopies = 0;
    c->credit = kPassCopies;
    taken = c->closed ? 0 : ReadClient(f->session, t, c, most, metered, active);
    HandleIncoming(f->session, t, f->hosting);
  } while (taken > 0 && all && !c->closed);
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
  f->state.now = f->clock;
  bool freed = FlushFreed(&f->state, c, bytes, taken);
  EndFedPass(f);
  if (freed) AdvanceNetStream(f, 0);  // (senders it held up are read on)
  return true;
}

void AdvanceNetStream(NetStreamFeed* f, int ms) {
  NetSession* s = f->session;
  ThreadState* t = &f->state;
  f->clock += ms > 0 ? ms : 0;
  t->now = f->clock;
  if (f->hosting) {
    // A pass: each client is read as the thread would read it (metered: one turn each;
    // else all it has, as far as its receivers take it).
    bool active = false;
    for (int i = 0; i < t->clientCount; i++) ReadFedClient(f, t->clients[i], !f->metered, active);
    HandleIncoming(s, t, true);
    EndFedPass(f);
  }
  RemoveClosedClients(s, t);
}

int NetStreamUnsent(NetStreamFeed* f, int connection) {
  Client* c = FedClient(f, connection);
  return c ? (int)c->Waiting() : -1;
}

void CloseNetStreamFeed(NetStreamFeed* f) {
  ThreadState* t = &f->state;
  while (t->clientCount > 0) RemoveClient(f->session, t, t->clientCount - 1);
  EmptyPacketQueue(f->session->incoming);
  delete f;
}
