// Reading the host link and the clients, and whether a client's next packet is read now, held
// for a receiver that keeps up, or dropped at once (pacing.h).
#include "net/net_receive_state.h"

namespace netrx {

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

// (The receivers count the senders they held by their places.)
static_assert((int)kPaceSenderPlaces == (int)kOutPlaces, "a receiver counts the senders it held by their places");

// What becomes of the packet at client c's reader.
// (kPaid: read on, its sender's bucket paid; kPaidSpare: read on, what its receivers' held
// senders left of the keep-up rate paid.)
enum Fate { kReadOn, kPaid, kPaidSpare, kHeld, kDroppedAtOnce };

// Whether the text at client c's reader can reach nobody: its connection has no player,
// it speaks for a player not its own, or it is addressed to an id nobody has. (Not while a
// registration of the connection read in this pass waits to be handled: the text may be
// from the player it registers.)
bool ToNobody(NetSession* s, ThreadState* t, Client* c, const uint8_t* b) {
  if (c->registering > 0) return false;
  if (!FindOwnPlayer(s, t, Sender(b), c->slot)) return true;
  uint16_t target = Target(b);
  if (target == kNetAllPlayers || RemotePlayer(s, t, target)) return false;
  Lock(s);  // (a local player is a remote one too once registered; this is for the rest)
  bool local = FindPlayer(s->localPlayers, target) != nullptr;
  Unlock(s);
  return !local;
}

// Whether the host's own player `id` paces a sender's text of `cost` (its queue's count):
// its queue holds its pace room already (kNetPaceRoom: all its senders' texts together, as
// at a receiving connection; a sender's first text there is never held), and the player
// neither lags nor is at the sender's share of its queue or its queue's limit (past those
// the text is dropped, as at a full receiver). What the program took since the last look
// is counted now. Where it paces, *sharers is at least the senders it paced lately.
static bool OwnPlayerPaces(NetSession* s, ThreadState* t, uint16_t id, uint16_t sender, int place, size_t cost,
                           int* sharers) {
  Lock(s);
  bool paces = false;
  NetPlayer* p = FindPlayer(s->localPlayers, id);
  if (p) {
    PaceTook(p->pace, p->takenBytes - p->takenSeen, t->now);
    p->takenSeen = p->takenBytes;
    PaceWaiting(p->pace, p->messageBytes > 0, t->now);  // (brings its lags up to now)
    auto it = p->heldBy.find(sender);
    size_t holds = it == p->heldBy.end() ? 0 : it->second.bytes;
    paces = holds > 0 && p->messageBytes + cost > (size_t)kNetPaceRoom && !p->pace.lagging &&
            holds + cost <= (size_t)kNetSenderShare &&
            p->messageBytes + cost <= (size_t)kNetMaxQueuedBytes;
    if (paces) {
      int n = PaceSharers(p->pace, place, t->now);
      if (n > *sharers) *sharers = n;
    }
  }
  Unlock(s);
  return paces;
}

// Calls f with the pace record of each receiver pacing the text PacketFate last weighed
// (t->pacing; the host's players t->pacingOwn, under the session's lock).
template <typename F>
static void EachPacer(NetSession* s, ThreadState* t, F f) {
  for (int i = 0; i < t->pacers; i++) f(t->pacing[i]->receiving);
  if (t->ownPacers == 0) return;
  Lock(s);
  for (int i = 0; i < t->ownPacers; i++)
    if (NetPlayer* p = FindPlayer(s->localPlayers, t->pacingOwn[i])) f(p->pace);
  Unlock(s);
}

// Whether the packet at client c's reader is paced (pacing.h): a receiver's room for
// its sender is used up (OutHolds: its fair share of the pace room; the host's own player:
// kNetPaceRoom), the receiver neither lags nor is at its limit, and the sender's bucket
// does not pay for it now. A text read and not yet handled counts at its receivers as if
// queued (pending), so the packets of one pass never pass a share unpaid. A receiver that
// lags paces nobody: a text to it alone from a sender past its share there and past its
// limit is dropped here, before it costs more than its reading; so is a text that can
// reach nobody (ToNobody). The bucket fills at the keep-up rate over the most senders any
// of its pacing receivers paced lately.
Fate PacketFate(NetSession* s, ThreadState* t, Client* c) {
  const uint8_t* b = c->reader.packet;
  if (b[0] != kNetText) return kReadOn;
  if (ToNobody(s, t, c, b)) return kDroppedAtOnce;
  uint32_t source = kOutFirstPlace + (uint32_t)c->place;
  uint16_t length = Length(b);
  size_t cost = OutEntryCost(length);
  bool paced = false;
  int sharers = 1;
  t->pacers = t->ownPacers = 0;  // (the receivers pacing it, and the host's players)
  Client* refusing = nullptr;
  EachReceiver(s, t, b, [&](NetPlayer* p, Client* r) {
    if (r->own) {
      if (OwnPlayerPaces(s, t, p->id, Sender(b), c->place, NetMessageCost(length), &sharers)) {
        paced = true;
        if (t->ownPacers < kMaxPlayersPerConnection) t->pacingOwn[t->ownPacers++] = p->id;
      }
      return false;
    }
    size_t flow = r->pendingSource == source ? r->pendingFlow : 0;
    if (PaceUpdate(r->receiving, t->now)) t->laggingChanged = true;
    if (r->receiving.lagging) {
      if (Target(b) != kNetAllPlayers && OutPastLimit(r->queues, source, b) && OutOverShare(r->queues, source, length, flow))
        refusing = r;
      return false;
    }
    if (OutPastLimit(r->queues, source, b, r->pendingShared)) return false;  // (at its limit: paces nobody)
    if (!OutHolds(r->queues, source, length, flow, r->pendingShared)) return false;
    r->holding = true;
    paced = true;
    int n = PaceSharers(r->receiving, c->place, t->now);
    if (n > sharers) sharers = n;
    if (t->pacers < kMaxClients) t->pacing[t->pacers++] = r;
    return false;
  });
  // (The bucket counts what texts count for in the queues, as the receivers' limits do: a
  // receiver that takes the keep-up rate on the wire takes more than a sender of short texts
  // is read at, whose texts count for more than their bytes. A connection closed is paced so
  // for most of its read-out, then read to its end at once: what would leave a receiver less
  // than its pace room under its limit then is dropped there (SendToClient), counted, not
  // left unread when its kLastWordsMs are over.)
  if (c->AtOnce(t->now)) paced = false;
  Fate on = kReadOn;
  if (paced && PacePays(c->pace, (int64_t)cost, t->now, sharers)) {
    on = kPaid;
  } else if (paced) {
    // (Past its part it counts among the held senders; what the others left pays for it where
    // every receiver pacing it has some.)
    bool spare = true;
    EachPacer(s, t, [&](PaceReceiver& r) {
      PaceHeld(r, c->place, t->now);
      spare = spare && PaceSpareHolds(r, c->place, (int64_t)cost, t->now);
    });
    if (!spare) return kHeld;
    on = kPaidSpare;
  }
  if (on == kReadOn) t->pacers = t->ownPacers = 0;
  if (refusing) {
    Refuse(s, t, refusing, b, source);
    return kDroppedAtOnce;
  }
  EachReceiver(s, t, b, [&](NetPlayer*, Client* r) {
    if (r->own) return false;
    if (r->pendingSource != source) {
      r->pendingSource = source;
      r->pendingFlow = 0;
    }
    r->pendingFlow += cost;
    r->pendingShared += cost;
    return false;
  });
  return on;
}

// The senders sharing the budget for bytes thrown away (ChargeSharing).
void CountChargeSharers(ThreadState* t) {
  t->chargeSharers = 0;
  for (int i = 0; i < t->clientCount; i++) t->chargeSharers += ChargeSharing(t->clients[i]->charges, t->now);
}

// Reads a client's packets into incoming: at most `most`, and (metered) only those its
// credit pays for. Nothing is read from a client whose answers pass their share (it hurts
// only itself) until they drain, nor, past a text, while that text waits for a receiver
// that keeps up (the host's own link never waits so).
int ReadClient(NetSession* s, ThreadState* t, Client* c, int most, bool metered, bool& active,
               bool* ended) {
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
      if (r > 0 && !c->fed && c->pacedAt != 0 && t->now - c->pacedAt <= kQuickAckMs) SocketQuickAck(c->slot);
      if (r > 0) continue;
      if (r == -2) c->readable = false;
    }
    if (r == -2) {
      c->reader.ReadAll(t->now);  // all the peer sent is read
      c->readable = false;
      if (ended && !c->hostClosed) *ended = true;  // (one the host closed: until the peer's end)
      break;
    }
    if (r == -1 && !ended) break;  // errors wait for the next pass (a closed one's are its end)
    if (r != 1) {
      if (r == -3) Discard(s, t, c, kNetHeaderSize);  // (a header no packet can have)
      c->closed = true;  // closed, or that header
      active = true;
      if (ended) *ended = true;
      break;
    }
    if (t->hosting && !c->own && !ChargeMayRead(c->charges, t->chargeBudget, t->now, t->chargeSharers)) {
      c->paced = true;  // (read on at the pass's clock)
      c->reader.partialSince = 0;
      break;
    }
    Fate as = t->hosting && !c->own ? PacketFate(s, t, c) : kReadOn;
    if (as != kReadOn && as != kDroppedAtOnce) c->pacedAt = t->now;
    if (as == kHeld) {
      c->held = true;
      c->reader.partialSince = 0;  // (the host is not reading: that is no stall of the peer)
      break;
    }
    if (as == kDroppedAtOnce) {  // (cheap: many a pass, so a flood costs few passes)
      Discard(s, t, c, ReadCharge(c->reader.packet));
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
      if (as == kPaid) PaceUnpay(c->pace, (int64_t)OutEntryCost(Length(c->reader.packet)));  // (read next pass)
      c->busy = true;
      active = true;
      break;
    }
    c->credit -= copies;
    t->passCopies += copies;
    if (as == kPaid || as == kPaidSpare) {  // (read: taken from what its receivers have spare)
      int64_t cost = (int64_t)OutEntryCost(Length(c->reader.packet));
      bool spare = as == kPaidSpare;
      EachPacer(s, t, [&](PaceReceiver& r) { PaceSpareTake(r, c->place, cost, t->now, spare); });
    }
    if (c->reader.packet[0] == kNetRegister) c->registering++;  // (until handled)
    // (Charged as read; given back where it is delivered, queued or answered.)
    if (t->hosting && !c->own) Charge(c->charges, t->chargeBudget, ReadCharge(c->reader.packet));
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
  CountChargeSharers(t);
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

}  // namespace netrx
