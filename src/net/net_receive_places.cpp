// The host's connections and their places: accepting, pushing out, closing, forgetting.
#include <cerrno>
#include <new>

#include "net/net_receive_state.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace netrx {

// Whether the host takes newcomers and registrations now (the program may stop it).
bool Accepting(NetSession* s) {
  Lock(s);
  bool accepting = s->acceptingPlayers != 0;
  Unlock(s);
  return accepting;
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
  t->byPlace[c->place] = c;
  t->placesHeld++;
  for (int i = 0; i < t->clientCount; i++) OutTakeOver(t->clients[i]->queues, kOutFirstPlace + (uint32_t)c->place);
  c->playerless = t->now;
  t->clients[t->clientCount++] = c;
  t->bySlot[slot] = c;
  return c;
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
      StaysCharged(t, c, ReadCharge(n->bytes));  // (charged as read)
      UnlinkPacket(s->incoming, n);
      delete n;
    }
    n = next;
  }
  if (c->fed) t->fedGone.push_back({c->slot, c->FedUnread()});
  // Whole packets its reader holds unread are thrown away: counted, and charged as read.
  while (!c->own && t->hosting && c->reader.Next() == 1) Discard(s, t, c, ReadCharge(c->reader.packet));
  OutClear(c->queues, ReleaseWaiting, t);
  if (!c->fed) SocketClose(c->slot);
  if (!c->placeGiven) {
    t->placeTaken[c->place] = false;
    t->byPlace[c->place] = nullptr;
    t->placesHeld--;
  }
  if (c->receiving.lagging) t->laggingChanged = true;
  if (t->hosting && !c->own) ChargeWorked(t->chargeBudget);  // (its going is work, as its accept was)
  t->removed = true;
  t->lastRemoved = t->now;
  t->bySlot[c->slot] = nullptr;
  c->~Client();
  t->spare.push_back(c);
  t->clients[index] = t->clients[--t->clientCount];
  t->clients[t->clientCount] = nullptr;
}

// The host closes a connection (too slow, silent, stuck, without a player, pushed out):
// nothing more goes to it, and its writing side ends, so that its peer's thread sees the
// host's close and closes too. What the peer sent before that, its system's unsent bytes
// included, is read on until its end (kLastWordsMs at most).
void CloseByHost(Client* c) {
  c->closed = c->hostClosed = true;
  if (!c->fed) SocketShutdownWrite(c->slot);
}

// A newcomer takes client i's place at once; the client is read out as any closed one
// (its players stay until it ends). With kMaxLeaving being read out already, it goes now.
void PushOut(NetSession* s, ThreadState* t, int index) {
  if (t->clientCount >= kMaxClients + kMaxLeaving) {
    RemoveClient(s, t, index);
    return;
  }
  Client* c = t->clients[index];
  CloseByHost(c);
  c->placeGiven = true;
  t->placeTaken[c->place] = false;
  t->placesHeld--;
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
// players it is refused. Newcomers are accepted within the host's budget for it
// (AcceptBudget), in the order they came.
void AcceptClients(NetSession* s, ThreadState* t, bool& active) {
  if (!t->listenReadable && t->placesHeld < kMaxClients) return;  // nobody waiting
  if (t->now < t->acceptAfter) return;
  if (t->ownLink.port == 0) t->ownLink = SocketGetLocalAddress(s->serverSlot);
  for (int k = 0; k < kAcceptsPerPass; k++) {
    if (t->placesHeld >= kMaxClients) {
      if (SocketReadable(s->listenSlot) != 1) return;  // nobody waiting
      bool fresh;
      int place = PlaceToFree(t, &fresh);
      if (place >= 0) PushOut(s, t, place);
      else if (fresh) return;
    }
    if (!AcceptMay(t->accepts, t->now)) {  // (newcomers wait in the listening queue, in turn)
      t->acceptAfter = t->now + 1;  // (not looked at until then: it stays readable)
      return;
    }
    IpAddress peer;
    int slot = SocketAccept(s->listenSlot, &peer);
    if (slot < 0) {
      int e = SocketGetLastError();
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) t->acceptAfter = t->now + kAcceptPauseMs;
      return;
    }
    Accepted(t->accepts);
    active = true;
    if (t->placesHeld >= kMaxClients) {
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
      ReceiverRoundTrip(c, SocketRoundTripMs(slot));  // (the handshake's)
      SocketSendQueue q;
      if (SocketUnsentLimit(slot, kUnsentBytes) != 1)
        c->unsentBy = SocketUnsentBytes(slot) >= 0         ? kUnsentByCount
                      : SocketSendQueueOf(slot, &q) == 0 ? kUnsentByInfo
                                                         : kUnsentByUnacked;
      c->sent = SocketBytesWritten(slot);  // (nothing written to it yet)
      WriteLogStart(c->writes, c->sent);
    }
  }
}

// Where the system refused the user time-out: false once the connection's sent bytes have
// stayed unacknowledged, none of them acknowledged, for timeoutMs.
// Whether the peer acknowledged anything since the last look (w keeps it): what was
// unacknowledged then and written since, against what is unacknowledged now. -1 when the
// system cannot tell, else what is unacknowledged now in w.unacked.
int AckedSince(AckWatch& w, int slot) {
  int unacked = SocketUnackedBytes(slot);
  uint32_t written = SocketBytesWritten(slot);
  if (unacked < 0) return -1;
  bool progress = (uint64_t)w.unacked + (uint32_t)(written - w.written) > (uint64_t)unacked;
  w.unacked = unacked;
  w.written = written;
  return progress ? 1 : 0;
}

bool Acknowledging(AckWatch& w, int slot, int64_t now, int timeoutMs) {
  if (SocketUserTimeoutByHand(slot) != 1) return true;
  int progress = AckedSince(w, slot);
  if (progress < 0) return true;  // (no answer: nothing to go by)
  if (w.unacked == 0 || progress) {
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

// Closes connections that have been without a player too long, left a packet unfinished
// too long, read too slowly or stopped acknowledging. A client marked closed gets nothing
// more; what it sent before, and what its socket still holds (a reset leaves what came
// before it readable), is read as any sender is read and handled (its last texts and
// removes go as in any pass) before it is dropped. True when one has more to read.
bool RemoveClosedClients(NetSession* s, ThreadState* t, bool lookAtAcks) {
  bool anyClosed = false;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (PaceUpdate(c->receiving, t->now)) t->laggingChanged = true;
    if (!c->own && !c->closed) {
      bool noPlayer = c->players == 0 && t->now - c->playerless > s->firstPlayerWithinMs;
      // (A connection with a player may leave a packet unfinished as long as its link may
      // stall unnoticed: retransmission back-off after an outage takes longer than the
      // clock for connections without one.)
      int64_t within = c->players > 0 && s->userTimeoutMs > s->packetWithinMs ? s->userTimeoutMs : s->packetWithinMs;
      bool stuck = c->reader.partialSince != 0 && t->now - c->reader.partialSince > within;
      bool slow = TooSlow(s, t, c);
      bool silent = lookAtAcks && !c->fed && !Acknowledging(c->ack, c->slot, t->now, s->userTimeoutMs);
      if (lookAtAcks && !c->fed) ReceiverRoundTrip(c, SocketRoundTripMs(c->slot));
      if (noPlayer || stuck || slow || silent) CloseByHost(c);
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
    c->ended = c->ended || c->own;
    if (!c->ended) ReadClient(s, t, c, c->AtOnce(t->now) ? kAtOnceBatch : kClientBatch, false, active, &c->ended);
    if (t->now - c->closedAt > kLastWordsMs) c->ended = true;  // (what came by then was read)
    more |= !c->ended && c->busy;  // (held, paced or waiting for bytes: the pass's clock)
  }
  HandleIncoming(s, t, t->hosting, true);
  for (int i = 0; i < t->clientCount;) {
    if (t->clients[i]->closed && t->clients[i]->ended) RemoveClient(s, t, i);
    else i++;
  }
  return more;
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

}  // namespace netrx
