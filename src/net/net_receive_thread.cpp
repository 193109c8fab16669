// The session's receive thread: sends registrations, reads the link to the host and, on
// the host, accepts clients, keeps the player list, answers requests and relays texts.
//
// Nothing a peer sends is trusted: a header announcing more than 1024 payload bytes drops
// the connection; packets are put together per connection across reads; a client may
// only speak for players it registered itself; answers are taken only from the link to
// the host; lists and queues have caps.
#include <cstring>
#include <vector>

#include "core/clocks.h"
#include "net/net_session.h"
#include "net/socket_table.h"

namespace {

const int kMaxClients = 128;
const int kMaxPlayersPerConnection = 16;
const int kMaxQueuedMessages = 1024;  // per local player; later texts are dropped
const int kMaxReplies = 16;
const int kClientBatch = 16;    // packets read from one client per pass
const int kServerBatch = 4096;  // packets read from the host link per pass
const int kAcceptsPerPass = 8;
const int kRelaySendTimeoutMs = 500;  // a client that takes no more than this is dropped
const int kRegisterPayload = 136;

// One connection's packets, put together from however many reads they take. Reads take
// what is there (up to the buffer's size), so a burst of small packets costs few calls.
struct PacketReader {
  const uint8_t* packet = nullptr;  // the packet last completed, valid until the next Read
  uint8_t buffer[8192];
  int start = 0, end = 0;
  void Clear() { start = end = 0; }
  // 1 a whole packet is at packet; -2 not yet; 0 closed; -1 read error; -3 a header
  // announcing too long a payload.
  int Read(int slot) {
    for (;;) {
      int have = end - start;
      if (have >= kNetHeaderSize) {
        int length = LoadLe16(buffer + start + 1);
        if (length > kNetMaxPayload) return -3;
        int size = kNetHeaderSize + length;
        if (have >= size) {
          packet = buffer + start;
          start += size;
          return 1;
        }
      }
      if (start > 0) {
        memmove(buffer, buffer + start, (size_t)have);
        start = 0;
        end = have;
      }
      int n = SocketReceive(slot, buffer + end, (int)sizeof buffer - end, 0);
      if (n <= 0) return n;
      end += n;
    }
  }
};

struct Client {
  int slot;
  bool closed;
  PacketReader reader;
};

struct ThreadState {
  PacketReader server;
  Client clients[kMaxClients];
  int clientCount = 0;
  uint8_t broken[kSocketSlots] = {};  // a send to this client failed: drop it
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

void SendToClient(ThreadState* t, int slot, const uint8_t* packet) {
  if (slot < 0 || slot >= kSocketSlots || t->broken[slot]) return;
  int size = kNetHeaderSize + Length(packet);
  if (SocketSendTimed(slot, packet, size, kRelaySendTimeoutMs) != size) t->broken[slot] = 1;
}

void SendAnswer(ThreadState* t, int slot, uint8_t type, uint16_t target, const void* payload, uint16_t length) {
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  NetWriteHeader(packet, type, length, target, 0);
  if (length) memcpy(packet + kNetHeaderSize, payload, length);
  SendToClient(t, slot, packet);
}

// Registrations of new local players, sent outside the lock.
void SendRegistrations(NetSession* s, bool& active) {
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
  for (size_t at = 0; at < packets.size(); at += size) SocketSend(s->serverSlot, &packets[at], size, nullptr);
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

void AcceptClients(NetSession* s, ThreadState* t, bool& active) {
  if (!Accepting(s)) return;
  for (int k = 0; k < kAcceptsPerPass; k++) {
    int slot = SocketAccept(s->listenSlot, nullptr);
    if (slot < 0) return;
    active = true;
    if (t->clientCount >= kMaxClients) {
      SocketClose(slot);  // full: refused
      continue;
    }
    Client& c = t->clients[t->clientCount++];
    c.slot = slot;
    c.closed = false;
    c.reader.Clear();
    t->broken[slot] = 0;
  }
}

void ReadClients(NetSession* s, ThreadState* t, bool& active) {
  for (int i = 0; i < t->clientCount; i++) {
    Client& c = t->clients[i];
    for (int k = 0; k < kClientBatch && !c.closed; k++) {
      int r = c.reader.Read(c.slot);
      if (r == 1) {
        AppendPacket(s->incoming, NewNode(c.reader.packet, c.slot));
        active = true;
      } else if (r == -2 || r == -1) {
        break;
      } else {
        c.closed = true;  // closed, or a header no packet can have
        active = true;
      }
    }
  }
}

// Drops closed and broken clients: their players, their unprocessed packets, the socket.
void RemoveClosedClients(NetSession* s, ThreadState* t) {
  for (int i = 0; i < t->clientCount;) {
    Client& c = t->clients[i];
    if (!c.closed && !t->broken[c.slot]) {
      i++;
      continue;
    }
    for (NetPlayer* p = s->remotePlayers.head; p;) {
      NetPlayer* next = p->next;
      if (p->slot == c.slot) {
        UnlinkPlayer(s->remotePlayers, p);
        DeletePlayer(p);
      }
      p = next;
    }
    for (NetPacketNode* n = s->incoming.head; n;) {
      NetPacketNode* next = n->next;
      if (n->origin == c.slot) {
        UnlinkPacket(s->incoming, n);
        delete n;
      }
      n = next;
    }
    SocketClose(c.slot);
    t->broken[c.slot] = 0;
    c = t->clients[--t->clientCount];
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
    if (p->messages.count < kMaxQueuedMessages) AppendPacket(p->messages, n);
    else delete n;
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
  } else if (toHost && type >= kNetCount && type <= kNetHello) {
    bool wordPayload = type == kNetNthId || type == kNetName;
    if (!wordPayload || Length(b) >= 2) Answer(s, t, b, slot);
  }
  delete n;
}

void End(NetSession* s, ThreadState* t) {
  for (int i = 0; i < t->clientCount; i++) SocketClose(t->clients[i].slot);
  t->clientCount = 0;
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
    SendRegistrations(s, active);
    if (!ReadHostLink(s, t, active)) break;
    bool hosting = s->listenSlot != -1;
    if (hosting) {
      AcceptClients(s, t, active);
      ReadClients(s, t, active);
      RemoveClosedClients(s, t);
    }
    while (NetPacketNode* n = s->incoming.head) {
      UnlinkPacket(s->incoming, n);
      if (n->origin == -1) HandleFromHost(s, n);
      else if (hosting) HandleFromClient(s, t, n);
      else delete n;
    }
    if (hosting) RemoveClosedClients(s, t);
    if (!active) SleepMilliseconds((uint32_t)s->idleSleepMs);
  }
  End(s, t);
  delete t;
  return nullptr;
}
