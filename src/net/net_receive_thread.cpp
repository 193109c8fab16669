// The session's receive thread: sends registrations, reads the link to the host and, on
// the host, accepts clients, keeps the player list, answers requests and relays texts.
//
// Nothing a peer sends or fails to do is trusted: a header announcing more than 1024
// payload bytes drops the connection; packets are put together per connection across
// reads; a client may only speak for players it registered itself; answers are taken
// only from the link to the host; lists and queues have caps. The thread never waits on
// a client: what it sends a client waits in that client's queues, one per source
// (out_queues.h), and goes out in turn as fast as the peer's system takes it.
// A sender whose texts pass its fair share of a receiver's pace room is read no faster than
// that receiver takes, but never slower than the keep-up rate (TCP pushes back on it, and
// on it alone; pacing.h): a receiver that falls behind that rate lags and paces nobody,
// and past its limit the fattest flow loses its oldest. A client whose answers pile up is
// not read until they drain;
// one that reads nothing, or next to nothing while its queues are full, is dropped.
// Whatever a connection sent whole before it closed or was dropped, and whatever its
// socket still holds, is handled before its players go.
// Connections without a player for a while, or that leave a packet unfinished too long,
// are closed; when every place is taken, a newcomer takes the place of the longest one
// without a player, else of the oldest one with only a request player.
//
// This file holds the pass; its steps are in net_receive_*.cpp (net_receive_state.h).
#include "core/clocks.h"
#include "net/net_receive_stop.h"

using namespace netrx;

namespace netrx {

// A client's idle window at a stop: kStopIdleMs, or kStopIdleRoundTrips of its round trips
// where longer (a far peer that reads takes nothing for a round trip at a time). *trip: its
// round trip (-1 unknown).
int64_t Stop::IdleWindow(const Client* c, int* trip) {
  *trip = c->fed ? FedRoundTripMs(t, c->slot) : SocketRoundTripMs(c->slot);
  int64_t idle = (int64_t)*trip * kStopIdleRoundTrips;
  return idle > kStopIdleMs ? idle : kStopIdleMs;
}

// When the client's peer last took something (its system took bytes, or it acknowledged
// some), the stop's start at the earliest.
int64_t Stop::LastTaken(Client* c) {
  if (!c->fed && AckedSince(c->stopAck, c->slot) == 1) c->stopAckedAt = t->now;
  int64_t since = c->lastTaken > at ? c->lastTaken : at;
  return c->stopAckedAt > since ? c->stopAckedAt : since;
}

// Whether the slot's connection is fed (net_stream_feed.cpp), not a socket.
bool Stop::Fed(int slot) { return t->bySlot[slot] && t->bySlot[slot]->fed; }

int Stop::SocketShutdownWrite(int slot) {
  writeEnded[slot] = 1;
  return Fed(slot) ? 0 : ::SocketShutdownWrite(slot);
}

int Stop::SocketUnackedBytes(int slot) { return Fed(slot) ? FedUnackedBytes(t, slot) : ::SocketUnackedBytes(slot); }

uint32_t Stop::SocketBytesWritten(int slot) { return Fed(slot) ? FedBytesWritten(t, slot) : ::SocketBytesWritten(slot); }

// Whether a peer takes, beyond a segment now and then: when it last took kStopTakeBytes since
// the time before, or all the host's system held for it (k keeps that).
int64_t Stop::TookAt(StopTake& k, int slot, int64_t now) {
  int unacked = SocketUnackedBytes(slot);
  if (unacked < 0) return now;  // (the system cannot tell: nothing to go by)
  uint32_t acked = SocketBytesWritten(slot) - (uint32_t)unacked, step = acked - k.acked;
  if (step >= (uint32_t)kStopTakeBytes || (step > 0 && unacked == 0)) {
    k.acked = acked;
    k.at = now;
  }
  return k.at;
}

void Stop::MarkTake(StopTake& k, int slot, int64_t now) {
  int unacked = SocketUnackedBytes(slot);
  k.acked = SocketBytesWritten(slot) - (uint32_t)(unacked > 0 ? unacked : 0);
  k.at = now;
}

// The stop begins: what each peer has acknowledged so far is noted (only what it
// acknowledges from now on is its taking).
void Stop::Start(NetSession* session, ThreadState* state, int64_t now) {
  s = session;
  t = state;
  at = now;
  takes.assign(kSocketSlots, StopTake());
  writeEnded.assign(kSocketSlots, 0);
  raw.assign(kSocketSlots, 0);
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    c->stopAckedAt = 0;
    if (c->own) continue;
    if (!c->fed) AckedSince(c->stopAck, c->slot);
    MarkTake(takes[c->slot], c->slot, t->now);
  }
}

// While stopping: whether the host's last texts are out. Its own link had nothing more to
// read (or kStopGraceMs passed), and every client has taken all that waited for it, or
// takes nothing (took and acknowledged nothing for its idle window), or its grace is
// over: kStopGraceMs; for one that took kStopTakeBytes at once within its idle window,
// kStopGraceRoundTrips of its round trips where longer, kStopLongestMs at most. (So a peer
// that takes nothing, or a segment now and then, holds the stop kStopGraceMs at most.)
bool Stop::Drained() {
  int64_t ms = t->now - at;
  if (ms >= kStopLongestMs) return true;
  bool drained = t->ownTaken == 0 || ms >= kStopGraceMs;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (c->own || c->closed || c->Waiting() == 0) continue;
    int trip;
    int64_t idle = IdleWindow(c, &trip);
    if (t->now - LastTaken(c) >= idle) continue;  // takes nothing
    int64_t grace = kStopGraceMs;
    if ((int64_t)trip * kStopGraceRoundTrips > grace) {
      int64_t took = TookAt(takes[c->slot], c->slot, t->now);
      if (took > at && t->now - took < idle) grace = (int64_t)trip * kStopGraceRoundTrips;
    }
    if (ms < grace) drained = false;
  }
  return drained;
}

// Reads away what a socket holds now (a batch at most, so that one writing fast does not
// keep the others waiting): 0 its end (or a reset), 1 bytes came, -2 none, 2 bytes wait
// while its part of the read-out's budget is spent. (A fed one's: what its inbox holds.)
int Stop::ReadAway(int slot) {
  Client* c = t->bySlot[slot];
  if (!c) return 0;
  if (!CountAway(c)) return 2;  // (what the passes left in its reader first: room for more)
  int got = -2;
  for (int read = 0; read < 16 * 4096;) {
    int n = c->fed ? FillFed(c) : c->reader.Fill(slot);
    if (n == 0 || n == -1) return 0;
    if (n < 0) break;
    got = 1;
    read += n;
    if (!CountAway(c)) return 2;
  }
  return got;
}

// The whole packets the reader holds go, thrown away: each charged to its connection
// within the read-out's budget (at the read-out's edge, past it: counted all the same);
// texts among them count as dropped. False when its part of the budget is spent with a
// whole packet left (the reader is not filled again until it has its part back).
bool Stop::CountAway(Client* c) {
  if (raw[c->slot]) {
    Discard(s, t, c, c->reader.end - c->reader.start);  // (no packets: its bytes)
    c->reader.Clear();
    return true;
  }
  int r, texts = 0;
  bool paid = true;
  while ((r = c->reader.Peek()) == 1) {
    if (!edge && !ChargeMayRead(c->charges, budget, t->now, sharers)) {
      paid = false;
      break;
    }
    int64_t charge = ReadCharge(c->reader.packet);
    Charge(c->charges, budget, charge);
    StaysCharged(t, c, charge);
    texts += c->reader.packet[0] == kNetText;
    c->reader.Take();
  }
  if (r == -3) {
    raw[c->slot] = 1;
    Discard(s, t, c, c->reader.end - c->reader.start);
    c->reader.Clear();
  }
  if (texts) s->droppedTexts += (uint32_t)texts;
  return paid;
}

// The close's read-out, at the thread's end: every client's writing side ends (what the
// host's system holds for it still goes out, its end last), and its socket is read until
// its peer's end, kLastWordsMs at most, never a count of bytes: a close with unread bytes,
// or bytes that come after it, reset the connection, and the reset throws away what the
// host's system had not got across yet. Earlier only where a reset can cost nothing: a
// client left with texts by the stop's write-out after taking nothing (or less than
// kStopTakeBytes at once) for its idle window, or kStopGraceMs where shorter, at once;
// else one quiet, that has sent nothing for its idle window (a writer's peer sends on
// until it reads the end), and whose peer acknowledged all the host sent, its end too, or
// took nothing over that window (what a reset throws away it was not taking). A peer that
// still sends is read until its end: its system opens its window in steps, so a reader
// may take nothing for longer than its idle window while it reads what its system holds.
// (So a peer that takes nothing does not hold the read-out, and one still sending gets the
// host's end, kLastWordsMs at most.)
void Stop::BeginReadOut(int64_t start) {
  outs.clear();
  readOutAt = start;
  t->now = start;
  edge = false;
  sharers = 0;
  for (int i = 0; i < t->clientCount; i++) sharers += !t->clients[i]->own;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (c->own) continue;
    int trip;
    int64_t idle = IdleWindow(c, &trip);
    Out o = {c, idle, start, StopTake(), false};
    bool deaf = false;
    if (at != 0) {
      o.take = takes[c->slot];
      int64_t look = idle < kStopGraceMs ? idle : kStopGraceMs;
      deaf = !c->closed && c->Waiting() > 0 &&
             (start - LastTaken(c) >= idle || start - TookAt(o.take, c->slot, start) >= look);
    } else {
      MarkTake(o.take, c->slot, start);
    }
    SocketShutdownWrite(c->slot);
    int r = ReadAway(c->slot);
    if (r == 0 || deaf) continue;
    o.paced = r == 2;
    outs.push_back(o);
  }
  PublishToProgram(s, t);
}

bool Stop::ReadOutStep(int64_t now) {
  if (outs.empty()) return false;
  t->now = now;
  sharers = (int)outs.size();
  // At the edge what came before it is still read (a batch each), then every one goes:
  // bytes left unread at the close would reset the connection.
  if (now - readOutAt >= kLastWordsMs) {
    edge = true;
    for (Out& o : outs) ReadAway(o.c->slot);
    PublishToProgram(s, t);
    return false;
  }
  for (size_t k = 0; k < outs.size();) {
    Out& o = outs[k];
    int r = ReadAway(o.c->slot);
    o.paced = r == 2;
    if (r >= 1) o.heard = now;  // (one its part holds up has bytes waiting: not quiet)
    int unacked = SocketUnackedBytes(o.c->slot);
    int64_t took = TookAt(o.take, o.c->slot, now);
    // Quiet, and its peer acknowledged all (its end too), or took nothing over that time.
    bool quiet = now - o.heard >= o.idle;
    bool done = quiet && (unacked == 0 || (unacked > 0 && now - took >= o.idle));
    if (r == 0 || done) {
      outs[k] = outs.back();
      outs.pop_back();
    } else {
      k++;
    }
  }
  PublishToProgram(s, t);
  return !outs.empty();
}

}  // namespace netrx

namespace {

void ReadOut(Stop& stop) {
  std::vector<SocketWaitEntry> waits;
  int64_t start = SocketNowMs();
  stop.BeginReadOut(start);
  while (!stop.outs.empty()) {
    int64_t left = kLastWordsMs - (SocketNowMs() - start);
    if (left > 0) {  // (else the step's last look)
      waits.clear();
      for (const Stop::Out& o : stop.outs)
        if (!o.paced) waits.push_back({o.c->slot, kSocketWaitRead, 0});  // (the paced: on the clock)
      SocketWaitAny(waits.data(), (int)waits.size(), left < 10 ? (int)left : 10);
    }
    if (!stop.ReadOutStep(SocketNowMs())) break;
  }
}

void End(NetSession* s, ThreadState* t, Stop& stop) {
  if (stop.at == 0) stop.Start(s, t, 0);  // (no stop asked for: every peer is read out alike)
  ReadOut(stop);
  while (t->clientCount > 0) RemoveClient(s, t, t->clientCount - 1);
  EmptyPacketQueue(s->incoming);
  s->CloseAndReset();
}

}  // namespace

void* NetSession::ReceiveThread(void* arg) {
  NetSession* s = (NetSession*)arg;
  ThreadState* t = new ThreadState();
  t->accepts.host = &t->chargeBudget;  // (accepting is work for spenders: on the thread's time too)
  netrx::Stop stop;  // (stopping) when it was asked for, how far each peer has taken: the host's last texts go out first
  bool idle = false;   // the last pass had nothing to do
  int64_t cpuAt = 0;   // the pass's clock when the thread's time was last charged
  for (;;) {
    Lock(s);
    bool stopping = s->stopRequest != 0;
    Unlock(s);
    bool active = false;
    bool hosting = s->listenSlot != -1;
    t->now = SocketNowMs();
    if (stopping && stop.at == 0) {
      stop.Start(s, t, t->now);
      // A client leaves: its writing side ends after all it sent, and it reads on until
      // the host closes (kLeaveMs at most).
      if (!hosting && (s->serverSlot == -1 || SocketShutdownWrite(s->serverSlot) != 0)) break;
    }
    if (stopping && !hosting && t->now - stop.at > kLeaveMs) break;
    s->passes.fetch_add(1, std::memory_order_relaxed);
    t->hosting = hosting;
    bool accepting = hosting && !stopping && Accepting(s);
    if (idle && !stopping) GiveMemoryBack(t);
    PollSockets(s, t, accepting, !idle ? 0 : stopping ? 5 : s->idleSleepMs);
    t->now = SocketNowMs();
    if (!stopping) SendRegistrations(s, t, hosting, active);
    if (!ReadHostLink(s, t, active)) {
      HandleIncoming(s, t, hosting);  // (what came before the close is delivered)
      break;
    }
    if (hosting) {
      // (The thread's time is looked at once a tick of the pass's clock at most.)
      if (t->now != cpuAt) ChargeThreadTime(t->chargeBudget, t->now, ThreadCpuMicroseconds());
      cpuAt = t->now;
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
    if (stopping && hosting && stop.Drained()) break;  // (a client leaves when the host closes)
    if (lookAtAcks && !Acknowledging(t->serverAck, s->serverSlot, t->now, s->userTimeoutMs)) break;
    idle = !active;
  }
  End(s, t, stop);
  delete t;
  return nullptr;
}
