// The network session: one process hosts, the others join it; all traffic passes through
// the host, which is also a client of itself over a link to its own listening socket.
//
// Packets: a 7-byte little-endian header {type u8, length u16, target u16, sender u16}
// and up to 1024 payload bytes. Types: 1 register a player, 2 its id, 3 text, 4 remove a
// player, 101 count players, 102 id of the n-th player, 103 a player's name, 104 hello.
// A receive thread (net_receive_thread.cpp) does all reading, answering and relaying.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/little_endian.h"
#include "core/threads.h"
#include "net/pacing.h"
#include "net/charges.h"

enum {
  kNetHeaderSize = 7,
  kNetMaxPayload = 1024,
  kNetRecordSize = kNetHeaderSize + kNetMaxPayload + 1,  // room for the payload's terminator
  kNetDefaultPort = 27910,
  kNetFirstPlayerId = 101,
  kNetLastPlayerId = 65279,
  kNetIdUnsent = 0xFFFE,   // registration waiting to be sent
  kNetIdWaiting = 0xFFFC,  // registration sent, answer awaited
  kNetAllPlayers = 0xFFFF,
  kNetListenQueue = 4096,  // the host's backlog of connections not yet accepted
  kNetMaxSegment = 8 * 1024,  // the largest segment of the host's client connections
  // Data sent and left unacknowledged this long closes a session connection (both ends):
  // a peer that vanished with data in flight is let go.
  kNetUserTimeoutMs = 30000,
  // What the texts waiting for one local player may hold (NetMessageCost: their bytes and
  // their keeping): a thousand whole texts, or many more short ones.
  kNetMaxQueuedBytes = 1024 * 1024,
  // A sender may hold at most this much of it: past it, its own new texts are dropped (a
  // flood from one sender never pushes out another's texts). A burst of a few hundred
  // whole texts, or thousands of short ones, fits.
  kNetSenderShare = kNetMaxQueuedBytes / 4,
  // On the host, once a player's queue of the host's own program holds this much, all its
  // senders' texts together, the remote senders to it are paced by the program's taking
  // (pacing.h), as at any receiver (a sender's first text there is never held).
  kNetPaceRoom = 64 * 1024,
  // On the host: room for the host's own texts to the players of one connection in its
  // queues (their own room there, beside what others send it), counted as the queues
  // count a waiting packet (OutEntryCost). A send that finds none waits for it while the
  // connection keeps up, at most kNetOwnSendWaitMs and within the program's budget of
  // waiting (WaitBudget, pacing.h), else fails at once; every text a send accepted
  // reaches its player unless the player leaves.
  kNetOwnPendingCap = 32 * 1024,
  kNetOwnSendWaitMs = 50,
  // A flood of one sender to one player is logged once; a flood ends when the sender has
  // held nothing for this long.
  kNetFloodEndsAfterMs = 1000,
};

enum NetPacketType {
  kNetRegister = 1,
  kNetRegistered = 2,
  kNetText = 3,
  kNetRemove = 4,
  kNetCount = 101,
  kNetNthId = 102,
  kNetName = 103,
  kNetHello = 104,
};

// A packet in a list. NewPacketNode makes it only as long as its packet; nodes made with
// plain new have room for the largest.
struct NetPacketNode {
  NetPacketNode* prev;
  NetPacketNode* next;
  int32_t origin;  // slot the packet was read from (-1: the link to the host)
  uint8_t bytes[kNetRecordSize];
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t, void* at) { return at; }
  static void operator delete(void* p) { ::operator delete(p); }
};
// A copy of the packet (header and payload), its payload zero-terminated.
NetPacketNode* NewPacketNode(const uint8_t* packet, int origin);
// What the allocator takes for a block of n bytes: a size word beside it, rounded up to two
// pointers' worth, four at least (so a 2-byte text's entry of 25 bytes takes 48 on x86-64).
inline size_t NetAllocated(size_t n) {
  const size_t step = 2 * sizeof(void*);
  size_t size = (n + sizeof(size_t) + step - 1) & ~(step - 1);
  return size < 4 * sizeof(void*) ? 4 * sizeof(void*) : size;
}
// What a waiting text of `length` payload bytes counts for in a player's queue: the block
// of its node.
inline size_t NetMessageCost(uint16_t length) {
  return NetAllocated(offsetof(NetPacketNode, bytes) + kNetHeaderSize + (size_t)length + 1);
}

struct NetPacketQueue {
  NetPacketNode* head = nullptr;
  NetPacketNode* tail = nullptr;
  int32_t count = 0;
};

struct NetPlayer {
  NetPlayer* prev;
  NetPlayer* next;
  int32_t slot;  // host: the client connection it registered through; -1 in a local record
  uint16_t id;
  uint8_t isQuery;
  uint8_t reserved;
  char name[128];
  NetPacketQueue messages;
  size_t messageBytes = 0;  // what they count for (NetMessageCost)
  // Per sender id: its texts in messages and what they count for, whether its flood was
  // logged (kNetSenderShare), and since when it has held none (kept while a logged flood
  // may go on).
  struct Held {
    uint32_t count;
    uint32_t bytes;
    bool logged;
    int64_t emptySince;
  };
  std::unordered_map<uint16_t, Held> heldBy;
  // On the host, a player of its own program as a receiver: what the program took of its
  // queue in all (TakeMessage, NetMessageCost), what the receive thread has counted of that,
  // and its lag (the thread's, under the lock).
  uint64_t takenBytes = 0, takenSeen = 0;
  PaceReceiver pace;
};

struct NetPlayerList {
  NetPlayer* head = nullptr;
  NetPlayer* tail = nullptr;
  int32_t count = 0;
};

struct NetSession {
  uint16_t nextPlayerId = kNetFirstPlayerId;
  uint16_t ownPlayerId = 0;
  std::atomic<int32_t> listenSlot{-1};
  std::atomic<int32_t> serverSlot{-1};
  NetPlayerList localPlayers;   // under the mutex
  NetPlayerList remotePlayers;  // the receive thread's
  uint8_t stopRequest = 1;
  uint8_t threadRunning = 0;
  uint8_t acceptingPlayers = 1;
  MutexHandle mutex = nullptr;
  NetPacketQueue incoming;  // the receive thread's
  NetPacketQueue replies;   // under the mutex
  NetPacketQueue removedIds;
  uint32_t thread = 0;  // joinable receive thread, 0 when none

  // Seams (defaults keep the normal behaviour):
  // the address the host links to itself through (network order; 0 = this machine's
  // first address; the listening socket binds every address either way),
  uint32_t selfAddress = 0;
  // tries of 20 ms a request or registration waits for its answer,
  int32_t requestTries = 250;
  // the receive thread's sleep after a pass with nothing to do,
  int32_t idleSleepMs = 10;
  // and, on the host, how long a client connection may go without registering a player,
  // and how long a packet it began may stay unfinished, before it is closed.
  int32_t firstPlayerWithinMs = 5000;
  int32_t packetWithinMs = 3000;
  // How long a client may take nothing while bytes wait for it before it is dropped (a
  // reader behind on what its system buffered opens its window again only seconds apart),
  int32_t slowPeerWithinMs = 10000;
  // and the system buffers of the session's client connections in bytes (0: the
  // system's; the host's link to itself keeps the system's), set before Host or Connect.
  int32_t socketBufferBytes = 0;
  // Sent data left unacknowledged this long closes a session connection (the system's
  // option where it has it, the receive thread's own check where it refuses it).
  int32_t userTimeoutMs = kNetUserTimeoutMs;

  // Host, under the mutex: the connection of every remote player (the receive thread's
  // serial number of it) and whether it is a request player; and the
  // bytes of the host's texts waiting for their receivers (or on their way to the
  // receive thread), per target player (with the connection it was counted for), per
  // connection (kNetOwnPendingCap) and in all.
  struct RemotePlace {
    uint64_t serial;
    bool query;
  };
  std::unordered_map<uint16_t, RemotePlace> remotePlace;
  struct OwnPending {
    int32_t bytes;
    uint64_t place;
  };
  std::unordered_map<uint16_t, OwnPending> ownPending;
  std::unordered_map<uint64_t, int32_t> ownPendingByPlace;
  int32_t ownPendingTotal = 0;
  // Connections that do not keep up (published by the receive thread): the program's sends
  // there fail at once when they find no room. What the program may still wait for room
  // (all its sends together); and the signal that room was freed, which a waiting send
  // waits on (with the mutex).
  std::unordered_set<uint64_t> laggingPlaces;
  WaitBudget ownWaitBudget;
  std::condition_variable_any roomFreed;
  // Texts dropped: a sender over its share of a local player's queue, or holding most of
  // what waits for a receiver at its limit; copies of the host's broadcasts that found no
  // room. For tests and tools.
  std::atomic<uint32_t> droppedTexts{0};
  // Bytes the host read from clients and threw away (texts dropped anywhere, to nobody,
  // from a connection without a player or not its own, registrations refused): each was
  // charged to its sender's part of one budget. For tests and tools. (Counts on and wraps
  // at 4 GiB: the console has no 64-bit atomics, and a difference of two readings tells
  // what was thrown away between them.)
  std::atomic<uint32_t> discardedBytes{0};
  // Passes of the receive thread so far (wraps; tests: that an idle thread keeps its clock).
  std::atomic<uint32_t> passes{0};

  // 1 or 0. port < 1 means 27910.
  int Host(int port);
  // 1 when the host answered the hello; 0 (and stopped) otherwise.
  int Connect(const char* hostName, int port);
  // Ends the receive thread, closes the session's sockets and resets the counters; the
  // player lists stay until the next Host or Connect.
  void Stop();
  // Closes the session's sockets, stops the socket layer once and resets the counters,
  // the running flag last.
  void CloseAndReset();
  // The player's id (1..65279), or 0. A null name registers the request player "query".
  uint16_t RegisterPlayer(const char* name);
  // Sends a request (header and payload in packet) and waits for the answer of the same
  // type, which replaces the packet's bytes; 1 or 0.
  int SendAndWait(uint8_t* packet);
  int CountPlayers();
  uint16_t GetPlayerId(uint16_t index);
  // Copies the name (or "NO_DATA") into out, at most capacity - 1 characters; 1 or 0.
  int GetPlayerName(uint16_t id, char* out, int capacity);
  // One text packet to the host; texts longer than 1024 bytes are refused. 1 or 0. On the
  // host, a text to all goes as a copy to each other player that is not a request player,
  // each with its room as a text to that player; copies that find none are dropped and
  // counted, and the call answers 1 all the same (the text was handed to the session).
  int SendText(uint16_t sender, uint16_t target, const char* text);
  void SendRemovePlayer(uint16_t id);
  bool IsRunning();

  static void* ReceiveThread(void* session);
};

extern NetSession* g_NetSession;

void AppendPlayer(NetPlayerList& list, NetPlayer* player);
void AppendPacket(NetPacketQueue& queue, NetPacketNode* node);
void UnlinkPlayer(NetPlayerList& list, NetPlayer* player);
void UnlinkPacket(NetPacketQueue& queue, NetPacketNode* node);
void EmptyPacketQueue(NetPacketQueue& queue);
void EmptyPlayerList(NetPlayerList& list);
void DeletePlayer(NetPlayer* player);
// Takes the oldest text of a local player's queue (under the session mutex); null when none.
NetPacketNode* TakeMessage(NetPlayer* player);
// Queues a text for a local player (under the session mutex), fairly among its senders,
// counted by NetMessageCost: a sender at its share loses its new text; a full queue makes
// room by dropping the newest texts of the sender holding most, while that is more than
// this text's sender holds.
// Texts dropped are counted in *dropped. A flood that begins adds {sender, player} to
// *floods, for the caller to log once the mutex is released (LogTextFlood).
struct NetFlood {
  uint16_t sender, player;
};
bool QueueMessage(NetPlayer* player, NetPacketNode* node, uint32_t* dropped, std::vector<NetFlood>* floods);
// The error log's line for a flood of one sender's texts to one player (written without
// the session mutex: the log may be on a slow card). onHost: dropped on the host for a
// receiver whose queues are full, else for a full share of a local player's queue.
void LogTextFlood(NetFlood flood, bool onHost);

// Host: the room `size` (OutEntryCost) of a text of the host's to `target` is free again:
// it went out or its player left (under the session mutex).
void ReleaseOwnPending(NetSession* s, uint16_t target, int size);

// Little-endian header fields: read with LoadLe16; core has no 16-bit store, so this one.
inline void NetWrite16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void NetWriteHeader(uint8_t* packet, uint8_t type, uint16_t length, uint16_t target, uint16_t sender);

// --- Seam for tests and fuzzing: the receive thread's handling of connections whose
// bytes are fed in instead of read from sockets (nothing is read from or written to a
// socket; what the host would send stays in the connections' outgoing buffers). ---
struct NetStreamFeed;
// hosting: the host's handling, with `connections` client connections (0..n-1, at most
// 128); else a client's. Connection -1 is the link to the host in both roles. metered:
// clients are read as a pass reads them (their share of copies; nothing while their answers
// pass their share), and the closing rules run after each feed on the feed's own clock.
// ownLink: the connection that plays the host's link to itself (-1 none).
NetStreamFeed* OpenNetStreamFeed(NetSession* s, bool hosting, int connections, bool metered = false,
                                 int ownLink = -1);
// The bytes as one write of the connection's peer, then a read of them and the pass's
// packet handling (bytes the host leaves unread wait, as in a socket's buffer, for later
// reads: AdvanceNetStream, DrainNetStream). False when the connection was closed (a bad
// header, a dropped client) or is not open.
bool FeedNetStream(NetStreamFeed* feed, int connection, const uint8_t* bytes, int length);
// The peer of a client connection closes after what it sent: once the host has read all
// of it, the connection is closed (whole packets before are handled first).
void EndNetStream(NetStreamFeed* feed, int connection);
// The peer of a client connection takes up to `bytes` of what the host queued for it, in
// the order the host's queues give (appended to *taken when given).
bool DrainNetStream(NetStreamFeed* feed, int connection, int bytes, std::vector<uint8_t>* taken = nullptr);
// The feed's clock moves on by ms; connections the closing rules catch are closed. True
// when the thread would pass again at once (it found more to do), false when it would wait
// on its sockets or its clock.
bool AdvanceNetStream(NetStreamFeed* feed, int ms);
// What waits for a client connection on the host (queued, not yet taken); -1 when closed.
int NetStreamUnsent(NetStreamFeed* feed, int connection);
// Bytes fed to a client connection that the host has not read yet (what its peer's
// socket would hold unread: a peer that writes only while this is small is pushed back as
// TCP pushes back), a closing one's too; -1 when it is gone.
int NetStreamUnread(NetStreamFeed* feed, int connection);
// Once the host let the connection go (closed, pushed out, or at its stop): the bytes fed
// to it that it had not read then; -1 while it is there.
int NetStreamUnreadWhenGone(NetStreamFeed* feed, int connection);
// Whether the host keeps the connection open (neither its peer ended it nor the host
// closed it; a closed one may still be read out).
bool NetStreamOpen(NetStreamFeed* feed, int connection);
// Whether the host closed the connection (it read to its peer's end, or closed it itself)
// or let it go: before, it sends its player texts as to any other.
bool NetStreamClosed(NetStreamFeed* feed, int connection);
// Whether the host closed the connection itself (it is read out from then on, its peer
// ended or not).
bool NetStreamClosedByHost(NetStreamFeed* feed, int connection);
// The connection's round trip as the host's system would tell it (a far peer's look and
// limit follow it, and the stop's waits for it, as a socket's do).
void SetNetStreamRoundTrip(NetStreamFeed* feed, int connection, int ms);
// The connection's peer has acknowledged `acked` bytes of all the host wrote it (what its
// system would tell the host's stop: what is unacknowledged, and when its peer last took).
void NetStreamAcked(NetStreamFeed* feed, int connection, uint64_t acked);
// A newcomer connects and the host accepts it as the pass accepts one: when every place
// is taken, it takes the place the host frees for newcomers. Its connection number (the
// next after the feed's others), or -1 when it would wait in the listening queue or be
// refused.
int NetStreamNewcomer(NetStreamFeed* feed);
// The host's program stops the session now: from the next AdvanceNetStream on, the feed runs
// the thread's stop as the thread does on its sockets: its last texts go out, then each
// connection's writing side ends (NetStreamWriteEnded: its peer sees the end after all it
// was sent; nothing more is taken from its queues) and it is read until its peer ends it
// (EndNetStream) or kLastWordsMs, then the thread ends and every connection goes.
void StopNetStream(NetStreamFeed* feed);
// 0 not stopping, 1 the last texts go out, 2 the connections are read out, 3 ended.
int NetStreamStopping(NetStreamFeed* feed);
bool NetStreamWriteEnded(NetStreamFeed* feed, int connection);
// Once ended: bytes fed to the connection the host had not read when it let it go (more
// than 0: a reset, which throws away what the host's system had not got across); -1 when
// it went before.
int NetStreamLeftUnread(NetStreamFeed* feed, int connection);
void CloseNetStreamFeed(NetStreamFeed* feed);

// Start-up: creates the session with its mutex; registers its shut-down step.
NetSession* CreateNetSession();
// Shut-down: tells the host every local player leaves, stops the receive thread,
// closes the sockets and frees the session.
void ReleaseNetSession();
