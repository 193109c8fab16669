// What goes out to clients: their queues, written as their systems take them, and the look
// at the sockets that tells the pass what may be read and written.
#include "net/net_receive_state.h"
#include "core/clocks.h"

namespace netrx {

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

// The client's system took n bytes. Where the option keeps little unsent, that is its peer
// taking them (the pacing rule's count); counted by hand, what its system sent (SystemSent).
void Took(Client* c, size_t n, int64_t now) {
  c->wireAt += n;
  if (n == 0) return;
  c->lastTaken = now;
  if (c->unsentBy == kUnsentByOption) ReceiverTook(c, n, now);
  if (c->fullSince != 0) c->takenSinceFull += n;
}

// Counted by hand, what the system takes is no measure of the reader: what waits unsent in
// it beyond the mark (a count that erred low, or a lead) goes out only as the reader's
// window opens, so its steps would show long after it read, and it would seem to lag. What
// the system sent is what the reader's window took, as the option counts it (written less
// what is unsent; where the system tells nothing of that, less all it holds: what the peer
// acknowledged).
static void SystemSent(Client* c, int unsent, int64_t now) {
  uint32_t sent = SocketBytesWritten(c->slot) - (uint32_t)unsent;
  uint32_t n = sent - c->sent;
  if (n == 0 || n > 0x7fffffffu) return;  // (nothing new, or a low bound that rose since)
  c->sent = sent;
  ReceiverTook(c, n, now);
}

// What the client's system holds unsent, where only TCP_INFO tells: all it holds less what
// of it is in flight, told from its writes (write_log.h); -1 when it cannot tell.
static int UnsentByWrites(Client* c) {
  SocketSendQueue q;
  if (SocketSendQueueOf(c->slot, &q) != 0) return -1;
  uint32_t acked = SocketBytesWritten(c->slot) - (uint32_t)q.held;
  int64_t unsent = q.held - WriteLogFlight(c->writes, acked, q.packets, q.segment);
  return unsent > 0 ? (int)unsent : 0;
}

// What the client's system holds unsent now, against the mark it is kept under (-1 when
// it cannot tell, or for the host's own link, which this thread reads itself). Counted by
// hand, nothing wakes the thread at the mark: the mark of a reader that takes more than it
// in a look's time (kMarkLookMs) grows to kMarkLeadMs of its pace over the last
// kMarkRateMs (kByHandMarkBytes at most); one whose window opens in steps gets none (more
// unsent at its window's shutting makes its window open later, in bigger steps). What its
// system sent is counted (SystemSent).
int SystemHolds(ThreadState* t, Client* c, int* mark) {
  *mark = c->unsentBy == kUnsentByUnacked ? kUnackedBytes : kUnsentBytes;
  if (c->unsentBy == kUnsentByCount || c->unsentBy == kUnsentByInfo) {
    uint64_t recent = PaceTookLately(c->receiving, t->now);
    uint64_t lead = recent * kMarkLeadMs / kMarkRateMs;
    if (recent * kMarkLookMs > (uint64_t)*mark * kMarkRateMs && lead > (uint64_t)*mark)
      *mark = lead < (uint64_t)kByHandMarkBytes ? (int)lead : kByHandMarkBytes;
  }
  if (c->own || c->fed) return -1;
  int unsent;
  switch (c->unsentBy) {
    case kUnsentByOption: return SocketUnsentBytes(c->slot);
    case kUnsentByUnacked: unsent = SocketUnackedBytes(c->slot); break;
    case kUnsentByInfo: unsent = UnsentByWrites(c); break;
    default: unsent = SocketUnsentBytes(c->slot);
  }
  if (unsent >= 0) SystemSent(c, unsent, t->now);
  return unsent;
}

// Where a client at its mark by hand is looked at again: kMarkLookMs on while its system
// sends (`moved`), twice as long each time it has not, up to `lookEveryMs`.
static int64_t NextLook(ThreadState* t, Client* c, bool moved, int lookEveryMs) {
  if (moved) c->markLookMs = kMarkLookMs;
  else if (c->markLookMs < lookEveryMs) c->markLookMs = c->markLookMs * 2 < lookEveryMs ? c->markLookMs * 2 : lookEveryMs;
  return t->now + c->markLookMs;
}

// Counted by hand, a client whose queues are empty while its system still holds bytes
// unsent has not emptied for the pacing rule: its reader has yet to take them (its next
// step would be taken for its buffer filling). Looked at after `wrote`, or on the mark's
// clock until they are sent.
static bool UnsentLeft(ThreadState* t, Client* c, bool wrote) {
  if (c->unsentBy == kUnsentByOption || c->own || c->fed) return false;
  if (!wrote && (!c->unsentLeft || t->now < c->leftLookAt)) return c->unsentLeft;
  int mark, holds = SystemHolds(t, c, &mark);
  c->unsentLeft = holds > 0;
  if (c->unsentLeft) c->leftLookAt = NextLook(t, c, wrote || holds < c->lastHolds, kLeftLookMs);
  c->lastHolds = holds;
  return c->unsentLeft;
}

// Writes what the peer takes now, taking packets from the queues in turn as the system
// takes them (a fed client takes at most `fedBytes`, appended to *fedTaken): bytes
// written, or -1 when the connection failed.
int Flush(ThreadState* t, Client* c, int fedBytes, std::vector<uint8_t>* fedTaken) {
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
      int mark, unsent = SystemHolds(t, c, &mark);
      if (unsent >= 0 && want > mark - unsent) want = mark - unsent;
      n = want > 0 ? SocketSendSome(c->slot, c->wire.data() + c->wireAt, want) : 0;
      if (n < 0) {
        c->closed = true;
        return -1;
      }
      if (n > 0 && c->unsentBy == kUnsentByInfo) WriteLogAdd(c->writes, SocketBytesWritten(c->slot), unsent > 0);
    }
    Took(c, (size_t)n, t->now);
    total += n;
    if (n < want || want <= 0) {  // the system holds what it takes for now
      if (!c->fed) c->writable = false;
      break;
    }
  }
  if (c->Waiting() == 0 && !UnsentLeft(t, c, total > 0)) PaceWaiting(c->receiving, false, t->now);
  return total;
}

// What a receiver about to be judged takes now is counted first: what its system takes now
// is written (counted by hand, whatever the last look found: its window may have opened
// since, and nothing wakes the thread at its mark).
void TakenNow(ThreadState* t, Client* r) {
  if (r->fed || r->own || r->closed) return;
  if (r->unsentBy != kUnsentByOption) r->writable = true;
  if (r->writable) Flush(t, r);
}

// Flush, for the end of a pass: true when the client held a sender up in it and took
// something (the sender may be read again at once).
bool FlushFreed(ThreadState* t, Client* c, int fedBytes, std::vector<uint8_t>* fedTaken) {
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

// Packets dropped for receiver c (t->drops): counted, the start of a flood logged.
void CountDrops(NetSession* s, ThreadState* t, Client* c) {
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

// `bytes` read from `from` were thrown away: charged to it and to the host's budget for
// such reading (charges.h), and counted for tests and tools.
void Discard(NetSession* s, ThreadState* t, Client* from, int64_t bytes) {
  if (from && !from->own) Charge(from->charges, t->chargeBudget, bytes);
  StaysCharged(t, from, bytes);
}

// `bytes` charged as they were read stay charged: thrown away (counted), and `from`
// spends of the budget from now on.
void StaysCharged(ThreadState* t, Client* from, int64_t bytes) {
  t->discarded += (uint32_t)bytes;  // (published at the end of the pass: PublishToProgram)
  if (!from || from->own) return;
  ChargeSpent(from->charges, t->now);
  ChargeWorked(t->chargeBudget);
}

// What the packet being handled carries was delivered, queued or registered: its charge
// goes back to `from`.
void GiveBack(ThreadState* t, Client* from, int64_t bytes) {
  if (!t->resolved && from && !from->own) ChargeGiveBack(from->charges, t->chargeBudget, bytes);
  t->resolved = true;
}

// The request being handled was answered with `bytes`: it stays charged, with what the
// answer costs (kAnswerCostBytes and its bytes), as work done for its peer.
void Answered(ThreadState* t, Client* from, int64_t bytes) {
  t->resolved = true;
  if (!from || from->own) return;
  Charge(from->charges, t->chargeBudget, kAnswerCostBytes + bytes);
  ChargeSpent(from->charges, t->now);
  ChargeWorked(t->chargeBudget);
}

// A text to all of `from` was refused at `copies` receivers that lag: looking at a copy
// and dropping it costs kChargeCopyBytes each (the text's own bytes stay charged unless a
// copy went somewhere).
void ChargeDropped(NetSession* s, ThreadState* t, Client* from, const uint8_t* b, int copies) {
  if (Target(b) == kNetAllPlayers) Discard(s, t, from, copies * (int64_t)kChargeCopyBytes);
}

// Packets a push dropped (t->drops) from the flows of sending connections: charged to the
// connection now in that place (the flooder, or a newcomer in a flooder's place, which pays
// for its own first texts at worst).
void ChargeDrops(NetSession* s, ThreadState* t) {
  for (const OutDrop& d : t->drops)
    if (d.source >= kOutFirstPlace) Discard(s, t, t->byPlace[d.source - kOutFirstPlace], (int64_t)OutEntryCost(d.length));
}

// Queues a packet for a client from `source` (a sending connection's serial number,
// kOutFromProgram or kOutAnswers); the bytes go out in turn as its peer reads (Flush).
// A packet past the client's limit first lets the peer take what it can now, then drops
// from the source holding most (counted, the start of a flood logged, charged); at a
// client that lags, a sending connection's packet past the limit while that connection
// is past its fair share there is refused at once (Refuse: a flooder loses its own newest,
// with no copy made and none of another's dropped). `tail`: the sender is a closed
// connection in the last kReadOutAtOnceMs of its read-out, read to its end at once; its
// packet is refused (counted) where it would leave the client less than its pace room
// under its limit, so its tail never fills a receiver to its limit, where the receiver
// would pace nobody and its other senders would lose their texts.
Sent SendToClient(NetSession* s, ThreadState* t, Client* c, const uint8_t* packet, uint32_t source, uint8_t mark,
                  bool tail) {
  if (!c || c->closed) return kNotSent;
  // (Not again once its socket took less than it was given: it takes nothing more soon.)
  if (OutPastLimit(c->queues, source, packet)) Flush(t, c);
  if (c->closed) return kNotSent;
  if (c->Waiting() == 0) {
    c->lastTaken = t->now;  // (the clock of a peer that takes nothing starts)
    PaceWaiting(c->receiving, true, t->now);
  }
  if (c->receiving.lagging && source >= kOutFirstPlace && OutPastLimit(c->queues, source, packet) &&
      OutOverShare(c->queues, source, Length(packet))) {
    Refuse(s, t, c, packet, source);
    return kRefused;
  }
  if (tail && OutPastLimit(c->queues, source, packet, kOutPaceRoom)) {
    Refuse(s, t, c, packet, source);
    return kRefused;
  }
  t->drops.clear();
  bool queued = OutPush(c->queues, source, mark, packet, t->now, &t->drops);
  CountDrops(s, t, c);
  ChargeDrops(s, t);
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
  if (t->discarded) {  // (one atomic add a pass, not one a text)
    s->discardedBytes.fetch_add(t->discarded, std::memory_order_relaxed);
    t->discarded = 0;
  }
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

// Where the system cannot wake the thread at a client's mark (what it holds unsent is
// counted by hand), whether the client is at it: then it is let be (asking for room would
// answer at once, for ever), and looked at again kMarkLookMs on while its system sends,
// twice as long each time it has not, up to the pass's clock: a reader's link stays busy,
// and one that takes nothing costs what an idle thread does.
bool AtMarkByHand(ThreadState* t, Client* c, int lookEveryMs) {
  if (c->unsentBy == kUnsentByOption) return false;
  if (t->now < c->atMarkUntil) return true;
  int mark, holds = SystemHolds(t, c, &mark);
  bool moved = holds < c->lastHolds;
  c->lastHolds = holds;
  if (holds < 0 || holds < mark) {
    c->markLookMs = kMarkLookMs;
    return false;
  }
  c->atMarkUntil = NextLook(t, c, moved, lookEveryMs);
  return true;
}

// Looks at the sockets, waiting at most ms until one the thread reads has something or one
// it writes takes more (on a client's stream: when less than kUnsentBytes is unsent), and
// notes which: the pass then reads and writes only those (one call for all: a call per
// socket and pass would take most of a busy thread). Clients left unread (held, or their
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
  bool listen = t->hosting && accepting && t->placesHeld < kMaxClients && t->now >= t->acceptAfter;
  // (With every place taken, newcomers wait for a place to free: looked at each pass.)
  if (listen) {
    w.push_back({s->listenSlot, kSocketWaitRead, 0});
    of.push_back(nullptr);
  }
  for (int i = 0; t->hosting && i < t->clientCount; i++) {
    Client* c = t->clients[i];
    c->readable = c->writable = true;
    // (One the host closed is read until its peer's end: looked at for reading only.)
    if (c->fed || (c->closed && (c->ended || !c->hostClosed))) continue;
    uint8_t want = 0;
    if (!c->held && !c->paced && !OutAnswersOverShare(c->queues)) want |= kSocketWaitRead;
    if (c->Waiting() > 0 && !c->closed) {
      if (AtMarkByHand(t, c, s->idleSleepMs)) c->writable = false;
      else want |= kSocketWaitWrite;
    }
    if (!want) continue;
    w.push_back({c->slot, want, 0});
    of.push_back(c);
  }
  // (Clients let be at their marks are looked at again on their own clocks.)
  for (int i = 0; t->hosting && i < t->clientCount; i++) {
    const Client* c = t->clients[i];
    if (c->unsentBy == kUnsentByOption || c->closed || c->atMarkUntil <= t->now || c->Waiting() == 0) continue;
    if (c->atMarkUntil - t->now < ms) ms = (int)(c->atMarkUntil - t->now);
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

}  // namespace netrx
