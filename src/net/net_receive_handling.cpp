// The packets read: players registered and removed, requests answered, texts delivered and
// relayed.
#include "net/net_receive_state.h"

namespace netrx {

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

// A text of the host's own program to one player (counted in NetSession::ownPending).
bool CountedOwnText(const Client* from, const uint8_t* b) {
  uint16_t target = Target(b);
  return from && from->own && b[0] == kNetText && target >= 1 && target <= kNetLastPlayerId;
}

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

// What each sender held in a local player's full queue before a text came (t->heldBefore):
// what a sender holds less afterwards was dropped to make room, and is charged to it again
// (it was given back when queued).
static void NoteHeld(ThreadState* t, const NetPlayer* p) {
  t->heldBefore.clear();
  for (const auto& e : p->heldBy) t->heldBefore.push_back({e.first, e.second.bytes});
}

static void ChargeHeldDrops(NetSession* s, ThreadState* t, const NetPlayer* p) {
  t->heldDrops.clear();
  for (const HeldBytes& e : t->heldBefore) {
    auto it = p->heldBy.find(e.sender);
    uint32_t now = it == p->heldBy.end() ? 0 : it->second.bytes;
    if (now < e.bytes) t->heldDrops.push_back({e.sender, e.bytes - now});
  }
}

// A text for a local player goes into its queue (under the lock). True when its player
// is there; *queued (where given): it was queued, not dropped. A flood that begins is
// logged once the lock is released. On the host (t given), texts of other senders dropped
// from the player's full queue to make room are charged to their connections.
bool DeliverLocally(NetSession* s, ThreadState* t, NetPacketNode* n, bool* queued = nullptr) {
  bool taken = false, in = false, full = false;
  uint32_t dropped = 0;
  std::vector<NetFlood> floods;
  Lock(s);
  NetPlayer* p = FindPlayer(s->localPlayers, Target(n->bytes));
  if (p && p->id >= 1 && p->id <= kNetLastPlayerId) {
    full = t && p->messageBytes + NetMessageCost(Length(n->bytes)) > (size_t)kNetMaxQueuedBytes;
    if (full) NoteHeld(t, p);
    in = QueueMessage(p, n, &dropped, &floods);
    if (full && dropped) ChargeHeldDrops(s, t, p);
    taken = true;
  }
  Unlock(s);
  if (dropped) s->droppedTexts += dropped;
  for (const NetFlood& f : floods) LogTextFlood(f, false);
  if (full && dropped)
    for (const HeldBytes& d : t->heldDrops) {
      NetPlayer* sender = RemotePlayer(s, t, d.sender);
      Client* c = sender ? ClientAt(t, sender->slot) : nullptr;
      if (c && !c->own) Discard(s, t, c, d.bytes);
    }
  if (queued) *queued = in;
  return taken;
}

// Packets from the link to the host: texts for local players and answers.
void HandleFromHost(NetSession* s, NetPacketNode* n) {
  const uint8_t* b = n->bytes;
  uint8_t type = b[0];
  if (type == kNetText) {
    if (!DeliverLocally(s, nullptr, n)) delete n;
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

bool Register(NetSession* s, ThreadState* t, const uint8_t* b, int slot) {
  if (Target(b) != 0 || Length(b) != kRegisterPayload || !Accepting(s)) return false;
  int onConnection = 0;
  for (NetPlayer* p = s->remotePlayers.head; p; p = p->next) onConnection += p->slot == slot;
  if (onConnection >= kMaxPlayersPerConnection) return false;
  uint16_t id = NextPlayerId(s, t);
  if (id == 0) return false;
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
  return true;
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
  bool tail = !from->own && from->AtOnce(t->now);  // (read at once: kept short of each receiver's limit)
  int64_t size = ReadCharge(b);  // (what it was charged as read)
  if (target == kNetAllPlayers) {
    int refused = 0;
    bool went = false;
    EachReceiver(s, t, b, [&](NetPlayer* p, Client* r) {
      NetWrite16(b + 3, p->id);  // (each copy addressed to its player)
      if (!r->own) {
        Sent sent = SendToClient(s, t, r, b, source, 0, tail);
        refused += sent == kRefused;
        went |= sent == kQueued;
      } else {
        NetPacketNode* copy = NewPacketNode(b, n->origin);
        bool queued = false;
        if (!DeliverLocally(s, t, copy, &queued)) delete copy;
        went |= queued;
      }
      return false;
    });
    if (went) GiveBack(t, from, size);
    if (refused) ChargeDropped(s, t, from, b, refused);
    return false;
  }
  NetPlayer* p = RemotePlayer(s, t, target);
  if (!p) return false;  // (to nobody: stays charged)
  uint8_t mark = from->own ? 1 : 0;  // (a player's id: the program reserved its room)
  Client* to = ClientAt(t, p->slot);
  if (mark == 1 && to && to->queues.program + OutEntryCost(Length(b)) > (size_t)kOutProgramRoom) {
    // (A text the program did not reserve room for: its room is what bounds it.)
    s->droppedTexts++;
    return false;
  }
  Sent sent = SendToClient(s, t, to, b, source, mark, tail);
  if (sent == kQueued) GiveBack(t, from, size);
  return sent == kQueued && mark == 1;
}

void Answer(NetSession* s, ThreadState* t, const uint8_t* b, int slot, Client* from) {
  uint8_t type = b[0];
  uint16_t requester = Sender(b);
  uint8_t word[2];
  auto answer = [&](const void* payload, uint16_t length) {
    SendAnswer(s, t, slot, type, requester, payload, length);
    Answered(t, from, kNetHeaderSize + (int64_t)length);
  };
  if (type == kNetCount) {
    uint16_t count = 0;
    for (NetPlayer* p = s->remotePlayers.head; p; p = p->next)
      count += !p->isQuery && p->id >= 1 && p->id <= kNetLastPlayerId;
    NetWrite16(word, count);
    answer(word, 2);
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
    answer(word, 2);
  } else if (type == kNetName) {
    NetPlayer* p = RemotePlayer(s, t, LoadLe16(b + kNetHeaderSize));
    const char* name = p && p->name[0] ? p->name : "NO_DATA";
    answer(name, (uint16_t)strlen(name));
  } else {
    NetWrite16(word, 1);
    answer(word, 2);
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
  int64_t size = ReadCharge(b);  // (what it was charged as read)
  // (What is not given back or answered below stays charged: thrown away.)
  // A registration and a removal of one's own player are work done for the peer, as an
  // answer is: they stay charged, with kAnswerCostBytes and what they send.
  if (type == kNetRegister) {
    if (from && from->registering > 0) from->registering--;
    if (!gone && Register(s, t, b, slot)) Answered(t, from, kNetHeaderSize);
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
    bool queued = false;
    if (DeliverLocally(s, t, n, &queued)) {
      if (queued) GiveBack(t, from, size);
      return false;
    }
    bool mine = Relay(s, t, n, from);
    delete n;
    return mine;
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
    Answered(t, from, 0);
  } else if (toHost && type >= kNetCount && type <= kNetHello && !gone) {
    bool wordPayload = type == kNetNthId || type == kNetName;
    if (!wordPayload || Length(b) >= 2) Answer(s, t, b, slot, from);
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
  t->resolved = false;
  if (!HandleClientPacket(s, t, n, from) && counted) GiveRoomBack(t, header);
  if (!t->resolved && from) StaysCharged(t, from, ReadCharge(header));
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

}  // namespace netrx
