#include "net/net_session.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/clocks.h"
#include "core/log_sink.h"
#include "core/program_end.h"
#include "net/out_queues.h"
#include "net/socket_table.h"

NetSession* g_NetSession = nullptr;

template <typename List, typename Node>
static void Append(List& list, Node* node) {
  node->prev = list.tail;
  node->next = nullptr;
  if (list.tail) list.tail->next = node; else list.head = node;
  list.tail = node;
  list.count++;
}

template <typename List, typename Node>
static void Unlink(List& list, Node* node) {
  if (node->prev) node->prev->next = node->next; else list.head = node->next;
  if (node->next) node->next->prev = node->prev; else list.tail = node->prev;
  node->prev = node->next = nullptr;
  list.count--;
}

void AppendPlayer(NetPlayerList& list, NetPlayer* player) { Append(list, player); }
void AppendPacket(NetPacketQueue& queue, NetPacketNode* node) { Append(queue, node); }
void UnlinkPlayer(NetPlayerList& list, NetPlayer* player) { Unlink(list, player); }
void UnlinkPacket(NetPacketQueue& queue, NetPacketNode* node) { Unlink(queue, node); }

void EmptyPacketQueue(NetPacketQueue& queue) {
  while (NetPacketNode* n = queue.head) {
    Unlink(queue, n);
    delete n;
  }
  queue.count = 0;
}

NetPacketNode* NewPacketNode(const uint8_t* packet, int origin) {
  size_t size = kNetHeaderSize + (size_t)LoadLe16(packet + 1);
  void* at = ::operator new(offsetof(NetPacketNode, bytes) + size + 1);
  NetPacketNode* n = new (at) NetPacketNode;  // (no zeroing: the record may be short)
  n->prev = n->next = nullptr;
  n->origin = origin;
  memcpy(n->bytes, packet, size);
  n->bytes[size] = 0;
  return n;
}

void DeletePlayer(NetPlayer* player) {
  EmptyPacketQueue(player->messages);
  delete player;
}

static uint16_t SenderOf(const NetPacketNode* n) { return LoadLe16(n->bytes + 5); }
static size_t CostOf(const NetPacketNode* n) { return NetMessageCost(LoadLe16(n->bytes + 1)); }

// A text leaves the player's queue. A sender that holds none is forgotten, unless its
// flood was logged: that record stays until the flood is over.
static void Release(NetPlayer* p, NetPacketNode* n, int64_t now) {
  UnlinkPacket(p->messages, n);
  size_t cost = CostOf(n);
  p->messageBytes -= cost;
  auto it = p->heldBy.find(SenderOf(n));
  if (it == p->heldBy.end() || it->second.count == 0) return;
  it->second.bytes -= (uint32_t)cost;
  if (--it->second.count > 0) return;
  if (it->second.logged) it->second.emptySince = now;
  else p->heldBy.erase(it);
}

NetPacketNode* TakeMessage(NetPlayer* p) {
  NetPacketNode* n = p->messages.head;
  if (!n) return nullptr;
  p->takenBytes += CostOf(n);
  Release(p, n, SocketNowMs());
  return n;
}

// Flood lines are few whatever peers do: at most this many a second (the log may be on a
// slow card, and its writer is the receive thread).
static const int kFloodLinesPerSecond = 8;
static std::atomic<int32_t> g_floodSecond{-1};
static std::atomic<int32_t> g_floodLines{0};

void LogTextFlood(NetFlood flood, bool onHost) {
  int32_t second = (int32_t)(SocketNowMs() / 1000);
  if (g_floodSecond.exchange(second) != second) g_floodLines = 0;
  if (++g_floodLines > kFloodLinesPerSecond) return;
  char line[192];
  if (onHost)
    snprintf(line, sizeof line, "network: player %u floods player %u, whose queue on the host is full; its texts to it are dropped\n",
             (unsigned)flood.sender, (unsigned)flood.player);
  else
    snprintf(line, sizeof line, "network: player %u holds its share of player %u's texts; its new texts are dropped\n",
             (unsigned)flood.sender, (unsigned)flood.player);
  WriteLog(line);
}

// A sender's record in a player's queue; a flood logged but over (nothing held for
// kNetFloodEndsAfterMs) is forgotten, so the next one is logged again.
static NetPlayer::Held& HeldRecord(NetPlayer* p, uint16_t sender, int64_t now) {
  NetPlayer::Held& h = p->heldBy[sender];
  if (h.count == 0 && h.logged && now - h.emptySince >= kNetFloodEndsAfterMs) h.logged = false;
  return h;
}

static void NoteFlood(NetPlayer* p, uint16_t sender, NetPlayer::Held& held, std::vector<NetFlood>* floods) {
  if (held.logged) return;
  held.logged = true;
  if (floods) floods->push_back({sender, p->id});
}

// Records of floods that are over and of senders that hold nothing (kept only while a
// logged flood may go on): forgotten, so the map stays as small as the queue.
static void ForgetOldFloods(NetPlayer* p, int64_t now) {
  for (auto it = p->heldBy.begin(); it != p->heldBy.end();) {
    bool over = it->second.count == 0 && (!it->second.logged || now - it->second.emptySince >= kNetFloodEndsAfterMs);
    if (over) it = p->heldBy.erase(it);
    else ++it;
  }
}

bool QueueMessage(NetPlayer* p, NetPacketNode* n, uint32_t* dropped, std::vector<NetFlood>* floods) {
  int64_t now = SocketNowMs();
  if (p->heldBy.size() > (size_t)p->messages.count + 64) ForgetOldFloods(p, now);
  uint16_t sender = SenderOf(n);
  size_t cost = CostOf(n);
  NetPlayer::Held& mine = HeldRecord(p, sender, now);
  if (mine.bytes + cost > (size_t)kNetSenderShare) {
    NoteFlood(p, sender, mine, floods);
    if (dropped) ++*dropped;
    if (mine.count == 0 && !mine.logged) p->heldBy.erase(sender);
    delete n;
    return false;
  }
  while (p->messageBytes + cost > (size_t)kNetMaxQueuedBytes) {
    // Full: the sender holding most gives way, while it holds more than this one would.
    uint16_t most = sender;
    size_t mostBytes = mine.bytes + cost;
    for (auto& e : p->heldBy)
      if (e.second.bytes > mostBytes) {
        most = e.first;
        mostBytes = e.second.bytes;
      }
    if (most == sender) {
      if (dropped) ++*dropped;
      if (mine.count == 0 && !mine.logged) p->heldBy.erase(sender);
      delete n;
      return false;
    }
    for (NetPacketNode* q = p->messages.tail; q; q = q->prev) {
      if (SenderOf(q) != most) continue;
      NetPlayer::Held& theirs = p->heldBy[most];
      NoteFlood(p, most, theirs, floods);
      Release(p, q, now);  // (it holds more than this text: its record stays)
      delete q;
      if (dropped) ++*dropped;
      break;
    }
  }
  AppendPacket(p->messages, n);
  p->messageBytes += cost;
  mine.count++;
  mine.bytes += (uint32_t)cost;
  return true;
}

void EmptyPlayerList(NetPlayerList& list) {
  while (NetPlayer* p = list.head) {
    Unlink(list, p);
    DeletePlayer(p);
  }
  list.count = 0;
}

void NetWriteHeader(uint8_t* packet, uint8_t type, uint16_t length, uint16_t target, uint16_t sender) {
  packet[0] = type;
  NetWrite16(packet + 1, length);
  NetWrite16(packet + 3, target);
  NetWrite16(packet + 5, sender);
}

static void Lock(NetSession* s) { MutexLock(&s->mutex); }
static void Unlock(NetSession* s) { MutexUnlock(&s->mutex); }

bool NetSession::IsRunning() {
  Lock(this);
  bool running = threadRunning != 0;
  Unlock(this);
  return running;
}

// Asks the receive thread to end and waits until it has (it ends in bounded time: every
// socket call it makes is bounded, and on the host the last texts' write-out and the
// connections' read-out are too: kStopLongestMs and kLastWordsMs at most, net_receive_state.h).
static void StopThread(NetSession* s) {
  Lock(s);
  bool running = s->threadRunning != 0;
  if (running) s->stopRequest = 1;
  Unlock(s);
  while (running) {
    SleepMilliseconds(50);
    running = s->IsRunning();
  }
  if (s->thread) {
    ThreadJoin(s->thread, nullptr);
    s->thread = 0;
  }
}

void NetSession::CloseAndReset() {
  int slot = listenSlot.exchange(-1);
  if (slot != -1) SocketClose(slot);
  slot = serverSlot.exchange(-1);
  if (slot != -1) SocketClose(slot);
  SocketShutdown();
  Lock(this);
  nextPlayerId = kNetFirstPlayerId;
  ownPlayerId = 0;
  remotePlace.clear();
  ownPending.clear();
  ownPendingByPlace.clear();
  ownPendingTotal = 0;
  laggingPlaces.clear();
  acceptingPlayers = 1;
  stopRequest = 1;
  threadRunning = 0;  // last: the session is idle from here on
  Unlock(this);
  roomFreed.notify_all();  // (a send waiting for room gives up)
}

void NetSession::Stop() {
  StopThread(this);
  CloseAndReset();
}

// Stop, then forget every player and packet.
static void StopAndClear(NetSession* s) {
  s->Stop();
  EmptyPlayerList(s->localPlayers);
  EmptyPlayerList(s->remotePlayers);
  EmptyPacketQueue(s->incoming);
  EmptyPacketQueue(s->replies);
  EmptyPacketQueue(s->removedIds);
}

static int StartReceiveThread(NetSession* s) {
  Lock(s);
  s->stopRequest = 0;
  s->threadRunning = 1;
  Unlock(s);
  uint32_t id = StartThread(NetSession::ReceiveThread, s, 1);
  if (id == kThreadStartFailed) {
    // No thread to stop: closing and resetting also clears the running flag.
    s->CloseAndReset();
    return 0;
  }
  s->thread = id;
  return 1;
}

int NetSession::Host(int port) {
  StopAndClear(this);
  SocketStartup();
  // A long queue: a burst of connects waits for the receive thread instead of overflowing
  // (an overflowing queue makes the system miss closes and keep connections of peers
  // that have gone).
  int listen = SocketListenQueue(port < 1 ? kNetDefaultPort : port, kNetListenQueue);
  if (listen < 0) return 0;
  // Accepted connections inherit keep-alive probes: one whose peer's system no longer
  // knows it is reset after a second of silence; the user time-out (set on each accepted
  // connection too) closes an unreachable one kNetUserTimeoutMs after it last answered.
  SocketKeepAlive(listen, 1, 5, 6);
  SocketUserTimeout(listen, userTimeoutMs);
  listenSlot = listen;
  IpAddress self = selfAddress != 0 ? IpAddress{selfAddress, 0} : ResolveHost(nullptr, 0);
  self.port = SocketGetAddress(listen).port;
  int link = SocketConnectTcp(&self, 5000);
  if (link < 0) return 0;
  // Small buffers (tests) for the connections accepted from now on, set before their
  // handshake: set on a connection afterwards, they shrink a window already offered, and
  // the loopback's large segments then stall at a few a second. (The link to itself is in
  // already: it keeps the system's.)
  SocketBufferSizes(listen, socketBufferBytes);
  // Segments no larger than kNetMaxSegment (a real link's are 1448 bytes): a peer's system
  // opens its window again a segment at a time, and with the loopback's 64 KiB segments a
  // reader of a few hundred KB a second takes nothing for long spells while it reads, and
  // cannot be told from one that never reads. (Refused: no matter.)
  SocketMaxSegment(listen, kNetMaxSegment);
  SocketUserTimeout(link, userTimeoutMs);
  SocketNoDelay(link);  // (the program's texts go at once, the last ones before a stop too)
  serverSlot = link;
  return StartReceiveThread(this);
}

int NetSession::Connect(const char* hostName, int port) {
  StopAndClear(this);
  SocketStartup();
  IpAddress address = ResolveHost(hostName, port);
  if (address.address == 0 && address.port == 0) return 0;
  int link = SocketConnectTcp(&address, 5000);
  if (link < 0) return 0;
  // Keep-alive finds a peer that went silent; the user time-out one that stopped
  // acknowledging what was sent to it (probes alone never run while data is in flight).
  SocketKeepAlive(link, 1, 5, 6);
  SocketUserTimeout(link, userTimeoutMs);
  SocketBufferSizes(link, socketBufferBytes);
  SocketNoDelay(link);
  serverSlot = link;
  if (!StartReceiveThread(this)) return 0;
  uint8_t packet[kNetRecordSize];
  NetWriteHeader(packet, kNetHello, 0, 0, 0);
  if (SendAndWait(packet)) return 1;
  Stop();
  return 0;
}

uint16_t NetSession::RegisterPlayer(const char* name) {
  NetPlayer* p = new NetPlayer();
  p->slot = -1;
  p->id = kNetIdUnsent;
  p->isQuery = name ? 0 : 1;
  p->reserved = 0;
  strncpy(p->name, name ? name : "query", sizeof p->name - 1);
  p->name[sizeof p->name - 1] = 0;
  Lock(this);
  AppendPlayer(localPlayers, p);
  Unlock(this);
  // The receive thread sends the registration and fills in the id from the answer.
  for (int i = 0; i < requestTries; i++) {
    Lock(this);
    uint16_t id = p->id;
    bool running = threadRunning != 0;
    Unlock(this);
    if (id >= 1 && id <= kNetLastPlayerId) return id;
    SleepMilliseconds(20);
    if (!running) break;
  }
  Lock(this);
  UnlinkPlayer(localPlayers, p);
  Unlock(this);
  DeletePlayer(p);
  return 0;
}

int NetSession::SendAndWait(uint8_t* packet) {
  Lock(this);
  uint16_t own = ownPlayerId;
  Unlock(this);
  if (own == 0) {
    own = RegisterPlayer(nullptr);
    if (own == 0) return 0;
    Lock(this);
    ownPlayerId = own;
    Unlock(this);
  }
  uint8_t type = packet[0];
  uint16_t length = LoadLe16(packet + 1);
  if (length > kNetMaxPayload) return 0;
  NetWrite16(packet + 3, 0);
  NetWrite16(packet + 5, own);
  Lock(this);
  EmptyPacketQueue(replies);
  Unlock(this);
  if (SocketSend(serverSlot, packet, kNetHeaderSize + length, nullptr) != kNetHeaderSize + length) return 0;
  for (int i = 0; i < requestTries; i++) {
    Lock(this);
    // Only an answer of the request's own type counts; anything before it is stale.
    while (NetPacketNode* n = replies.head) {
      UnlinkPacket(replies, n);
      bool match = n->bytes[0] == type;
      if (match) memcpy(packet, n->bytes, kNetHeaderSize + (size_t)LoadLe16(n->bytes + 1) + 1);
      delete n;
      if (match) {
        Unlock(this);
        return 1;
      }
    }
    bool running = threadRunning != 0;
    Unlock(this);
    if (!running) return 0;  // no thread, no answer
    SleepMilliseconds(20);
  }
  return 0;
}

static uint16_t AnswerWord(const uint8_t* packet) {
  return LoadLe16(packet + 1) >= 2 ? LoadLe16(packet + kNetHeaderSize) : 0;
}

int NetSession::CountPlayers() {
  if (!IsRunning()) return 0;
  uint8_t packet[kNetRecordSize];
  NetWriteHeader(packet, kNetCount, 0, 0, 0);
  return SendAndWait(packet) ? AnswerWord(packet) : 0;
}

uint16_t NetSession::GetPlayerId(uint16_t index) {
  uint8_t packet[kNetRecordSize];
  NetWriteHeader(packet, kNetNthId, 2, 0, 0);
  NetWrite16(packet + kNetHeaderSize, index);
  return SendAndWait(packet) ? AnswerWord(packet) : 0;
}

int NetSession::GetPlayerName(uint16_t id, char* out, int capacity) {
  uint8_t packet[kNetRecordSize];
  NetWriteHeader(packet, kNetName, 2, 0, 0);
  NetWrite16(packet + kNetHeaderSize, id);
  if (!SendAndWait(packet)) return 0;
  if (out && capacity > 0) {
    uint16_t length = LoadLe16(packet + 1);
    const char* text = (const char*)packet + kNetHeaderSize;
    size_t n = strnlen(text, length);
    if (n > (size_t)capacity - 1) n = (size_t)capacity - 1;
    memcpy(out, text, n);
    out[n] = 0;
  }
  return 1;
}

// Where the host's texts to a player are counted: its connection, or the player apart
// when it has none (the host's own players, ids not known).
static uint64_t PlaceOf(NetSession* s, uint16_t target) {
  auto it = s->remotePlace.find(target);
  return it != s->remotePlace.end() ? it->second.serial : (1ull << 63) | target;
}

// The session's mutex as a lock a condition variable can take.
struct SessionLock {
  NetSession* s;
  void lock() { MutexLock(&s->mutex); }
  void unlock() { MutexUnlock(&s->mutex); }
};

typedef std::chrono::steady_clock WaitClock;
static int64_t Micros(WaitClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The host's texts to one player: room for `size` more (OutEntryCost) of them waiting for
// the player's connection (kNetOwnPendingCap). A connection that keeps up frees room as
// fast as its link goes: the send waits for it until the deadline, within what the
// program's budget of waiting has left (the wait is taken from it). One that does not keep
// up, or a budget spent, costs the program a failed send, nothing more.
static bool ReserveOwnText(NetSession* s, uint16_t target, int size, WaitClock::time_point deadline) {
  SessionLock lock{s};
  std::unique_lock<SessionLock> hold(lock);
  for (;;) {
    uint64_t place = PlaceOf(s, target);
    auto held = s->ownPendingByPlace.find(place);
    if ((held == s->ownPendingByPlace.end() ? 0 : held->second) + size <= kNetOwnPendingCap) {
      NetSession::OwnPending& e = s->ownPending[target];
      if (e.bytes == 0) e.place = place;
      e.bytes += size;
      s->ownPendingByPlace[e.place] += size;
      s->ownPendingTotal += size;
      return true;
    }
    WaitClock::time_point now = WaitClock::now();
    WaitClock::time_point until = now + std::chrono::microseconds(WaitBudgetLeft(s->ownWaitBudget, Micros(now)));
    if (deadline < until) until = deadline;
    if (!s->threadRunning || s->laggingPlaces.count(place) || until <= now) return false;
    s->roomFreed.wait_until(hold, until);
    WaitClock::time_point woke = WaitClock::now();
    WaitBudgetSpend(s->ownWaitBudget, Micros(woke) - Micros(now), Micros(woke));
  }
}

void ReleaseOwnPending(NetSession* s, uint16_t target, int size) {
  auto it = s->ownPending.find(target);
  if (it == s->ownPending.end()) return;
  int32_t n = size < it->second.bytes ? size : it->second.bytes;
  s->ownPendingTotal -= n;
  auto held = s->ownPendingByPlace.find(it->second.place);
  if (held != s->ownPendingByPlace.end() && (held->second -= n) <= 0) s->ownPendingByPlace.erase(held);
  if ((it->second.bytes -= n) == 0) s->ownPending.erase(it);
}

// The host's text to all: a copy for each player of another's that is not a request player,
// each reserving its room as a text to that player (the call waits kNetOwnSendWaitMs at most
// in all, within the program's budget), sent to the receive thread in one write. So its copies wait for connections
// that keep up as its texts do, and count against the same room.
static int SendOwnBroadcast(NetSession* s, int slot, uint16_t sender, const uint8_t* packet, size_t length) {
  std::vector<uint16_t> targets;
  Lock(s);
  for (auto& e : s->remotePlace)
    if (e.first != sender && !e.second.query) targets.push_back(e.first);
  Unlock(s);
  int room = (int)OutEntryCost((uint16_t)length);
  int size = kNetHeaderSize + (int)length;
  WaitClock::time_point deadline = WaitClock::now() + std::chrono::milliseconds(kNetOwnSendWaitMs);
  std::vector<uint8_t> copies;
  std::vector<uint16_t> sent;
  for (uint16_t target : targets) {
    if (!ReserveOwnText(s, target, room, deadline)) {
      s->droppedTexts++;
      continue;
    }
    size_t at = copies.size();
    copies.insert(copies.end(), packet, packet + size);
    NetWrite16(&copies[at] + 3, target);
    sent.push_back(target);
  }
  if (copies.empty() || SocketSend(slot, copies.data(), (int)copies.size(), nullptr) > 0) return 1;
  Lock(s);  // (nothing went: the receive thread never sees these copies)
  for (uint16_t target : sent) ReleaseOwnPending(s, target, room);
  Unlock(s);
  return 0;
}

int NetSession::SendText(uint16_t sender, uint16_t target, const char* text) {
  size_t length = text ? strlen(text) : 0;
  int slot = serverSlot;
  if (length > kNetMaxPayload || slot == -1) return 0;
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  NetWriteHeader(packet, kNetText, (uint16_t)length, target, sender);
  memcpy(packet + kNetHeaderSize, text, length);
  bool hosting = listenSlot != -1;
  if (hosting && target == kNetAllPlayers) return SendOwnBroadcast(this, slot, sender, packet, length);
  int size = kNetHeaderSize + (int)length;
  int room = (int)OutEntryCost((uint16_t)length);  // (as its receiver's queues count it)
  bool reserved = hosting && target >= 1 && target <= kNetLastPlayerId;
  if (reserved && !ReserveOwnText(this, target, room, WaitClock::now() + std::chrono::milliseconds(kNetOwnSendWaitMs)))
    return 0;
  if (SocketSend(slot, packet, size, nullptr) > 0) return 1;
  // (Nothing went, or the link was shut down: the receive thread never sees this text.)
  if (reserved) {
    Lock(this);
    ReleaseOwnPending(this, target, room);
    Unlock(this);
  }
  return 0;
}

void NetSession::SendRemovePlayer(uint16_t id) {
  int slot = serverSlot;
  if (id < 1 || id > kNetLastPlayerId || slot == -1) return;
  uint8_t packet[kNetHeaderSize];
  NetWriteHeader(packet, kNetRemove, 0, 0, id);
  SocketSend(slot, packet, kNetHeaderSize, nullptr);
}

void ReleaseNetSession() {
  NetSession* s = g_NetSession;
  if (s) {
    Lock(s);
    for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
      uint16_t id = p->id;
      Unlock(s);
      s->SendRemovePlayer(id);
      Lock(s);
    }
    Unlock(s);
    s->Stop();
    SocketShutdown();
    MutexDestroy(&s->mutex);
    EmptyPacketQueue(s->removedIds);
    EmptyPacketQueue(s->replies);
    EmptyPacketQueue(s->incoming);
    EmptyPlayerList(s->remotePlayers);
    EmptyPlayerList(s->localPlayers);
    delete s;
  }
  g_NetSession = nullptr;
  for (int i = 0; i < 16; i++) SocketShutdown();
}

NetSession* CreateNetSession() {
  NetSession* s = new NetSession();
  MutexCreate(&s->mutex);
  g_NetSession = s;
  SetShutdownStep(kShutdownNetwork, ReleaseNetSession);
  return s;
}
