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
//
// This file holds the pass; its steps are in net_receive_*.cpp (net_receive_state.h).
#include "core/clocks.h"
#include "net/net_receive_state.h"

using namespace netrx;

namespace {

// While stopping: whether the host's last texts are out. Its own link had nothing more to
// read, and every client has taken all that waited for it, or has taken nothing and
// acknowledged nothing for kStopIdleMs or kStopIdleRoundTrips of its round trips (or the
// grace is over): a far peer that reads takes nothing for a round trip at a time.
bool StopDrained(ThreadState* t, int64_t stopAt) {
  if (t->now - stopAt >= kStopGraceMs) return true;
  bool drained = t->ownTaken == 0;
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (c->own || c->closed || c->Waiting() == 0) continue;
    int64_t since = c->lastTaken > stopAt ? c->lastTaken : stopAt;
    if (!c->fed && AckedSince(c->stopAck, c->slot) == 1) c->stopAckedAt = t->now;
    if (c->stopAckedAt > since) since = c->stopAckedAt;
    int trip = c->fed ? -1 : SocketRoundTripMs(c->slot);
    int64_t idle = trip * kStopIdleRoundTrips > kStopIdleMs ? trip * kStopIdleRoundTrips : kStopIdleMs;
    if (t->now - since < idle) drained = false;
  }
  return drained;
}

void End(NetSession* s, ThreadState* t) {
  // (What the host's system holds for a client still goes out after the close, unless
  // unread bytes turn the close into a reset: those are read first.)
  uint8_t scrap[4096];
  for (int i = 0; i < t->clientCount; i++) {
    Client* c = t->clients[i];
    if (c->fed || c->own) continue;
    SocketShutdownWrite(c->slot);
    for (int n = 0; n < kCloseDrainBytes && SocketReceive(c->slot, scrap, sizeof scrap, 0) > 0;) n += (int)sizeof scrap;
  }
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
    t->now = SocketNowMs();
    if (stop && stopAt == 0) {
      stopAt = t->now;
      // A client leaves: its writing side ends after all it sent, and it reads on until
      // the host closes (kLeaveMs at most).
      if (!hosting && (s->serverSlot == -1 || SocketShutdownWrite(s->serverSlot) != 0)) break;
    }
    if (stop && !hosting && t->now - stopAt > kLeaveMs) break;
    s->passes.fetch_add(1, std::memory_order_relaxed);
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
    if (stop && hosting && StopDrained(t, stopAt)) break;  // (a client leaves when the host closes)
    if (lookAtAcks && !Acknowledging(t->serverAck, s->serverSlot, t->now, s->userTimeoutMs)) break;
    idle = !active;
  }
  End(s, t);
  delete t;
  return nullptr;
}
