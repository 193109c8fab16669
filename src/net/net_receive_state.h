// The host's receive thread, inside: its records of connections and their readers, and the
// steps of a pass, each in the file named for what it does (net_receive_places.cpp:
// connections and their places; net_receive_reading.cpp: reading and the pacing decisions;
// net_receive_writing.cpp: what goes out; net_receive_handling.cpp: players, answers and
// relays; net_receive_thread.cpp: the pass; net_stream_feed.cpp: the test seam).
// Only those files include this.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "net/pacing.h"
#include "net/charges.h"
#include "net/write_log.h"
#include "net/net_session.h"
#include "net/out_queues.h"
#include "net/socket_table.h"

namespace netrx {

const int kMaxClients = kOutPlaces;
// Connections pushed out of their places that are read out meanwhile (kLastWordsMs at most):
// past this many, one pushed out goes at once.
const int kMaxLeaving = kMaxClients;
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
// Where the system cannot wake the thread at a client's mark, the client at its mark is
// looked at again after kMarkLookMs, and twice as long each time it has not moved, up to
// the pass's clock; and a reader that takes more than its mark in kMarkLookMs may have up
// to kByHandMarkBytes unsent (kMarkLeadMs of its pace over the last kMarkRateMs), so that
// its link stays busy between looks.
const int kMarkLookMs = 1;
const int kMarkLeadMs = 5;
const int kMarkRateMs = 100;
const int kByHandMarkBytes = 256 * 1024;
// A client whose queues emptied while its system held bytes unsent is looked at on the
// same clock, up to this long apart: its emptying, when it comes, is late by that at most
// (a reader's steps are 100 ms apart and more), and one that never reads costs no more
// than an idle pass.
const int kLeftLookMs = 16;
// How the thread knows what a client's system holds unsent: the option wakes it at the
// mark; else it counts by hand, by SIOCOUTQNSD (from 2.6.38), by TCP_INFO (from 2.6: what
// it holds less the packets in flight, told from its writes), or, last, what is unsent and
// unacknowledged.
enum UnsentCount : uint8_t { kUnsentByOption, kUnsentByCount, kUnsentByInfo, kUnsentByUnacked };
// accept() out of descriptors (or memory): the listening socket is let be this long (it
// stays readable while newcomers wait, and every pass would fail again).
const int64_t kAcceptPauseMs = 100;
// A connection that closes (or is closed) is read on until its socket holds nothing more,
// as any sender is (its receivers may hold it), before its players go; at most this long.
const int64_t kLastWordsMs = 2000;
// The last of that a paced connection is read at once (the rest of its read-out is paced):
// long enough to read a few megabytes, and its receivers' queues take what they can. It is
// read kAtOnceBatch packets a pass then, not kClientBatch, so a megabyte of short texts is
// read in time (the budget for bytes thrown away still holds).
const int64_t kReadOutAtOnceMs = 250;
const int kAtOnceBatch = 1024;
// Packets are taken from the queues, in turn, this many bytes at a time for the socket.
const int kWireChunk = 4 * 1024;
// A client whose queues hold more than half their limit for this long while its peer took
// less than kSlowReadRate bytes a second of them is dropped: a few small texts a frame's
// worth is too little to matter for a game. (A reader so slow is dropped when others
// flood it too: it could not keep up with a game either.) The look is long because what
// the host writes is not what the peer reads: the peer's system buffers a hundred KiB or
// more and opens its window again in steps, seconds apart for a slow reader. 64 KiB a
// second is sixteen times the rate: never dropped.
const int64_t kSlowLookMs = 16000;
const int kSlowReadRate = 4 * 1024;
// Where the system refuses the user time-out, the thread looks this often at what each
// connection has left unacknowledged.
const int64_t kAckLookEveryMs = 1000;
// Stop: the host's last texts go out for at least kStopGraceMs, and not at all to a
// connection that takes nothing for kStopIdleMs (or kStopIdleRoundTrips of its round trips).
// One that still takes (kStopTakeBytes) is given kStopGraceRoundTrips of its round trips
// where longer, kStopLongestMs at most: after an idle spell a far peer's system starts
// slow again, and a few tens of KB take it about three round trips.
const int64_t kStopGraceMs = 1000;
const int64_t kStopIdleMs = 100;
// (A far peer takes nothing for a round trip while it reads: given this many of its round
// trips without an acknowledgement before it counts as taking nothing.)
const int kStopIdleRoundTrips = 2;
const int kStopGraceRoundTrips = 4;
const int64_t kStopLongestMs = 3000;
// (Taking, for that and for the read-out at the end: at least this much acknowledged at
// once, or all that was left. A reader's system acknowledges ten segments a round trip and
// more, even starting slow; one whose reader takes nothing may still take a segment now
// and then as it packs its buffer.)
const int kStopTakeBytes = 8 * 1024;
// A client that leaves ends its writing side after all its sends and reads on until the
// host closes, this long at most, so its system lets out what it had not sent yet (a close
// with unread bytes resets the connection, and the reset throws that away).
const int64_t kLeaveMs = 2000;
// (At its stop the host reads each connection until its peer's end, kLastWordsMs at most,
// for the same reason: net_receive_thread.cpp, ReadOut.)
const int64_t kFreshMs = 50;  // a connection without a player keeps its place this long
// A connection whose only player is its request player (the hello registers it) keeps its
// place this long: a client registers its own player right after its hello. (Newcomers
// pay for it when every place is held by such connections that come back as soon as they
// are pushed out: each waits its turn behind them, about this long.)
const int64_t kOnlookerFreshMs = 1000;
const int kRegisterPayload = 136;
const int64_t kGiveBackAfterMs = 1000;  // memory goes back a second after the last removal
// A sender paced this lately has what the host reads of it acknowledged at once: its system
// frees its send buffer only as the host acknowledges, and the host's system delays the
// acknowledgements of a connection it sends nothing back on (up to 200 ms), which a paced
// sender's blocking write would wait out.
const int64_t kQuickAckMs = 1000;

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
  bool hostClosed = false;  // (closed) by the host: read on until the peer's end, not only until empty
  bool placeGiven = false;  // (closed) pushed out: its place went to a newcomer
  bool ended = false;    // (closed) all its socket held is read
  int64_t closedAt = 0;
  bool fed = false;      // bytes come from the test seam, not from the socket
  bool peerGone = false; // (fed) the peer closed after the bytes in inbox
  bool busy = false;     // had more to read when its turn ended
  bool held = false;     // left unread: paced by a receiver's room (pacing.h)
  bool paced = false;    // left unread: its budget for texts dropped is spent (charges.h)
  int64_t pacedAt = 0;   // when it was last paced by a receiver's room (held, or its bucket paid)
  bool holding = false;  // as a receiver: paced a sender in this pass
  UnsentCount unsentBy = kUnsentByOption;
  int64_t atMarkUntil = 0;  // (counted by hand) found at its mark: let be until then
  int markLookMs = kMarkLookMs;  // (counted by hand) how long it is let be at its mark
  int lastHolds = 0;             // (counted by hand) what its system held at the last look
  bool unsentLeft = false;       // (counted by hand) its queues emptied while its system
                                 // held bytes unsent: looked at again at leftLookAt
  int64_t leftLookAt = 0;
  WriteLog writes;               // (counted by TCP_INFO) its writes, to tell what is in flight
  uint32_t sent = 0;             // (counted by hand) what its system had sent of it by then,
                                 // as SocketBytesWritten counts (wrapping)
  // What the pass's look at the sockets found (true when not looked at): whether reading
  // may find bytes, and writing may find room.
  bool readable = true, writable = true;
  // As a receiver: texts read in this pass and not yet handled (OutEntryCost), for all
  // senders and for the one read last.
  size_t pendingShared = 0, pendingFlow = 0;
  uint32_t pendingSource = 0;
  TokenBucket pace = PaceBucket();  // as a sender: what it may be read for past its receivers' room
  ChargeAccount charges;            // as a sender: its part of the budget for bytes thrown away
  PaceReceiver receiving; // its lag as a receiver, and whether it paces nobody
  int registering = 0;   // its registrations read and not yet handled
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
  AckWatch stopAck;          // (stopping) what its peer acknowledged at the last look
  int64_t stopAckedAt = 0;   // (stopping) when its peer was last seen to acknowledge
  std::vector<uint8_t> inbox;  // (fed) bytes sent, inbox[inboxAt..] not yet read: the socket's buffer
  size_t inboxAt = 0;

  // (Fed) bytes fed to it the host has not read: its socket's buffer and its reader's.
  int FedUnread() const { return (int)(inbox.size() - inboxAt) + (reader.end - reader.start); }
  size_t Unwritten() const { return wire.size() - wireAt; }
  size_t Waiting() const { return Unwritten() + OutWaiting(queues); }
  // In the last kReadOutAtOnceMs of its read-out: read at once, paced by nobody.
  bool AtOnce(int64_t now) const { return closed && closedAt != 0 && now - closedAt >= kLastWordsMs - kReadOutAtOnceMs; }
};

// What a sender (by player id) holds in a local player's queue, or had dropped from it.
struct HeldBytes {
  uint16_t sender;
  uint32_t bytes;
};

struct ThreadState {
  PacketReader server;
  AckWatch serverAck;
  Client* clients[kMaxClients + kMaxLeaving] = {};
  int clientCount = 0;
  int placesHeld = 0;  // clients holding a place (all but those pushed out)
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
  int chargeSharers = 0;      // senders sharing the budget for bytes thrown away (ChargeSharing)
  ChargeBudget chargeBudget;  // the host's budget for them
  uint32_t discarded = 0;   // bytes thrown away in this pass (NetSession::discardedBytes)
  std::vector<HeldBytes> heldBefore, heldDrops;  // scratch: a local player's full queue (DeliverLocally)
  AcceptBudget accepts;     // the host's budget for accepting connections
  bool resolved = false;    // the packet being handled was given back or answered (its charge settled)
  Client* byPlace[kOutPlaces] = {};  // the client whose flow is kOutFirstPlace + place
  int64_t lastRemoved = 0;
  // (Fed connections) per one removed: its slot and the bytes fed to it it had not read.
  std::vector<std::pair<int, int>> fedGone;
  int64_t lastAckLook = 0;
  IpAddress ownLink = {0, 0};  // the local end of the host's link to itself
  // Bytes of the host's texts to one player no longer waiting in a queue, to be taken off
  // NetSession::ownPending at the end of the pass.
  std::vector<std::pair<uint16_t, int>> released;
  std::vector<OutDrop> drops;  // scratch
  // The receivers pacing the text PacketFate last let be read (ReadClient takes it from what
  // they have spare once it is read).
  Client* pacing[kMaxClients] = {};
  int pacers = 0;
  uint16_t pacingOwn[kMaxPlayersPerConnection] = {};  // (and the host's players pacing it)
  int ownPacers = 0;
  int64_t now = 0;
  // The records of removed clients, kept for the next ones (at most kMaxClients), so a storm
  // of connects that close at once does not free and allocate records of 8 KiB every pass.
  // They go back with the rest of the memory once connections stop churning.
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

inline void Lock(NetSession* s) { MutexLock(&s->mutex); }
inline void Unlock(NetSession* s) { MutexUnlock(&s->mutex); }

inline uint16_t Length(const uint8_t* p) { return LoadLe16(p + 1); }
inline uint16_t Target(const uint8_t* p) { return LoadLe16(p + 3); }
inline uint16_t Sender(const uint8_t* p) { return LoadLe16(p + 5); }

// A receiver's limit follows its look and its credit (pacing.h): what the keep-up rate brings
// while it may show nothing, over the pace room.
static_assert(kOutPaceRoom + (int64_t)kPaceLookBytes <= kOutLimit, "a receiver's limit at first");
// (A limit that shrinks as its credit goes shrinks no lower than what waits: what waits was
// let in under it, and drains as the receiver takes.)
inline void LimitFollowsLook(Client* c) {
  size_t limit = kOutPaceRoom + (size_t)PaceRoomPastShare(c->receiving);
  if (limit < c->queues.limit && limit < c->queues.shared) limit = c->queues.shared < c->queues.limit ? c->queues.shared : c->queues.limit;
  c->queues.limit = limit;
}
// The receiver's peer took n bytes, or its round trip is ms: its look, and its limit with it.
inline void ReceiverTook(Client* c, uint64_t n, int64_t now) {
  PaceTook(c->receiving, n, now);
  LimitFollowsLook(c);
}
inline void ReceiverRoundTrip(Client* c, int ms) {
  PaceRoundTrip(c->receiving, ms);
  LimitFollowsLook(c);
}

// What a packet read is charged (charges.h): what it counts for in a queue, and what
// reading it costs at least.
inline int64_t ReadCharge(const uint8_t* packet) {
  int64_t cost = (int64_t)OutEntryCost(LoadLe16(packet + 1));
  return cost > (int64_t)kPacketCostBytes ? cost : (int64_t)kPacketCostBytes;
}

inline Client* ClientAt(ThreadState* t, int slot) { return slot >= 0 && slot < kSocketSlots ? t->bySlot[slot] : nullptr; }

// --- Connections and their places (net_receive_places.cpp) ---
bool Accepting(NetSession* s);
void MakeOwnLink(Client* c);
Client* AddClient(ThreadState* t, int slot);
void RemoveClient(NetSession* s, ThreadState* t, int index);
void CloseByHost(Client* c);
void PushOut(NetSession* s, ThreadState* t, int index);
void NotePlayers(Client* c, int64_t now);
int PlaceToFree(ThreadState* t, bool* fresh);
void AcceptClients(NetSession* s, ThreadState* t, bool& active);
int AckedSince(AckWatch& w, int slot);
bool Acknowledging(AckWatch& w, int slot, int64_t now, int timeoutMs);
bool AckLookDue(NetSession* s, ThreadState* t);
bool RemoveClosedClients(NetSession* s, ThreadState* t, bool lookAtAcks = false);
void GiveMemoryBack(ThreadState* t);

// --- Reading and the pacing decisions (net_receive_reading.cpp) ---
bool ReadHostLink(NetSession* s, ThreadState* t, bool& active);
int FillFed(Client* c);
int ReadClient(NetSession* s, ThreadState* t, Client* c, int most, bool metered, bool& active,
               bool* ended = nullptr);
void ReadClients(NetSession* s, ThreadState* t, bool& active);
void CountChargeSharers(ThreadState* t);

// --- What goes out (net_receive_writing.cpp) ---
void GiveRoomBack(ThreadState* t, const uint8_t* header);
void ReleaseWaiting(void* context, uint8_t mark, const uint8_t* packet);
int Flush(ThreadState* t, Client* c, int fedBytes = 0, std::vector<uint8_t>* fedTaken = nullptr);
bool FlushFreed(ThreadState* t, Client* c, int fedBytes = 0, std::vector<uint8_t>* fedTaken = nullptr);
void TakenNow(ThreadState* t, Client* r);
bool FlushClients(ThreadState* t);
void Refuse(NetSession* s, ThreadState* t, Client* r, const uint8_t* packet, uint32_t source);
void Discard(NetSession* s, ThreadState* t, Client* from, int64_t bytes);
void StaysCharged(ThreadState* t, Client* from, int64_t bytes);
void GiveBack(ThreadState* t, Client* from, int64_t bytes);
void Answered(ThreadState* t, Client* from, int64_t bytes);
void ChargeDropped(NetSession* s, ThreadState* t, Client* from, const uint8_t* b, int copies);
// What became of a packet for a client.
enum Sent { kNotSent, kQueued, kRefused };
Sent SendToClient(NetSession* s, ThreadState* t, Client* c, const uint8_t* packet, uint32_t source, uint8_t mark,
                  bool tail = false);
void SendAnswer(NetSession* s, ThreadState* t, int slot, uint8_t type, uint16_t target, const void* payload,
                uint16_t length);
void PublishToProgram(NetSession* s, ThreadState* t);
void PollSockets(NetSession* s, ThreadState* t, bool accepting, int ms);

// --- Players, answers and relays (net_receive_handling.cpp) ---
NetPlayer* FindPlayer(NetPlayerList& list, uint16_t id);
NetPlayer* RemotePlayer(NetSession* s, ThreadState* t, uint16_t id);
NetPlayer* FindOwnPlayer(NetSession* s, ThreadState* t, uint16_t id, int slot);
void UnlinkRemotePlayer(NetSession* s, ThreadState* t, NetPlayer* p);
bool CountedOwnText(const Client* from, const uint8_t* b);
void SendRegistrations(NetSession* s, ThreadState* t, bool hosting, bool& active);
bool Register(NetSession* s, ThreadState* t, const uint8_t* b, int slot);
void HandleIncoming(NetSession* s, ThreadState* t, bool hosting, bool closedOnly = false);

// Calls f(player, its connection) for each player a text from a client goes to (a text to
// all: every player but request players and the sender; the host's own players among
// them, whose connection is the host's link to itself, r->own: their texts go straight to
// their queues), until f answers true; answers that connection, or null.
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
  return r && !r->closed && f(p, r) ? r : nullptr;
}

}  // namespace netrx
