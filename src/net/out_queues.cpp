#include "net/out_queues.h"

#include <cstdlib>
#include <cstring>

namespace {

uint8_t* Packet(OutEntry* e) { return (uint8_t*)(e + 1); }
size_t Cost(const uint8_t* packet) { return OutEntryCost(LoadLe16(packet + 1)); }
int32_t PacketSize(const uint8_t* packet) { return kNetHeaderSize + (int32_t)LoadLe16(packet + 1); }

bool Droppable(int flow) { return flow >= (int)kOutFirstPlace; }

void Count(OutQueues& q, int flow, size_t bytes, bool add) {
  size_t& total = flow == (int)kOutFromProgram ? q.program : q.shared;
  total = add ? total + bytes : total - bytes;
  if (flow == (int)kOutAnswers) q.answers = add ? q.answers + bytes : q.answers - bytes;
}

// The flow joins the end of the round (a flow that emptied and comes back waits behind
// those already waiting).
void JoinRound(OutQueues& q, int i) {
  OutFlow& f = q.flows[i];
  if (f.inRound) return;
  f.inRound = true;
  f.next = kOutNone;
  f.deficit = 0;
  if (q.tail == kOutNone) q.head = (uint8_t)i;
  else q.flows[q.tail].next = (uint8_t)i;
  q.tail = (uint8_t)i;
}

// The flow whose turn it is leaves the round (it is empty), or goes to its end.
void LeaveHead(OutQueues& q, bool rejoin) {
  int i = q.head;
  OutFlow& f = q.flows[i];
  q.head = f.next;
  if (q.head == kOutNone) q.tail = kOutNone;
  f.inRound = false;
  q.turnBegun = false;
  if (rejoin) {
    int32_t deficit = f.deficit;
    JoinRound(q, i);
    f.deficit = deficit;
  } else {
    f.deficit = 0;
  }
}

// The oldest entry leaves the flow (it holds one at least) and the counts; the caller
// frees it.
OutEntry* PopHead(OutQueues& q, int i) {
  OutFlow& f = q.flows[i];
  OutEntry* e = f.first;
  f.first = e->next;
  if (!f.first) f.last = nullptr;
  size_t cost = Cost(Packet(e));
  f.bytes -= (uint32_t)cost;
  f.inherited -= f.inherited < cost ? f.inherited : (uint32_t)cost;  // (the oldest go first)
  Count(q, i, cost, false);
  if (f.bytes == 0 && Droppable(i)) q.holders--;
  return e;
}

// The oldest packet of the flow goes to the end of the wire.
void TakeHead(OutQueues& q, int i, std::vector<uint8_t>& wire, uint8_t* mark) {
  OutEntry* e = PopHead(q, i);
  const uint8_t* p = Packet(e);
  *mark = e->mark;
  wire.insert(wire.end(), p, p + PacketSize(p));
  free(e);
}

// A packet of the flow is dropped: counted for the caller, the first of a flood marked.
void NoteDrop(OutQueues& q, int i, const uint8_t* packet, int64_t now, std::vector<OutDrop>* drops) {
  OutFlow& f = q.flows[i];
  bool begins = !f.flooding || now - f.lastDrop >= kOutFloodEndsAfterMs;
  f.flooding = true;
  f.lastDrop = now;
  if (drops) drops->push_back({(uint32_t)i, LoadLe16(packet + 5), LoadLe16(packet + 3), LoadLe16(packet + 1), begins});
}

// Drops the oldest packet of the flow (it holds one at least; it stays in the round).
void DropHead(OutQueues& q, int i, int64_t now, std::vector<OutDrop>* drops) {
  OutEntry* e = PopHead(q, i);
  NoteDrop(q, i, Packet(e), now, drops);
  free(e);
}

// The droppable flow holding most; -1 when none holds anything. (Only flows in the round
// hold anything: at most the table's size to look at, however many senders were seen.)
int Fattest(const OutQueues& q) {
  int best = -1;
  for (int i = q.head; i != kOutNone; i = q.flows[i].next)
    if (Droppable(i) && q.flows[i].bytes > 0 && (best < 0 || q.flows[i].bytes > q.flows[best].bytes)) best = i;
  return best;
}

}  // namespace

bool OutPush(OutQueues& q, uint32_t source, uint8_t mark, const uint8_t* packet, int64_t now,
             std::vector<OutDrop>* drops) {
  if (LoadLe16(packet + 1) > kNetMaxPayload) return false;  // (no packet is longer)
  int i = OutFlowOf(source);
  size_t size = Cost(packet);
  if (source == kOutFromProgram) {
    // The program's texts reserved their room; its broadcast copies take what is left.
    if (mark == 0 && q.program + size > (size_t)kOutProgramRoom) {
      NoteDrop(q, i, packet, now, drops);
      return false;
    }
  } else {
    while (OutPastLimit(q, source, packet)) {
      int fattest = Fattest(q);
      if (fattest < 0) {
        if (source == kOutAnswers) break;  // (bounded: the receiver is not read past its share)
        NoteDrop(q, i, packet, now, drops);
        return false;
      }
      DropHead(q, fattest, now, drops);
    }
  }
  OutEntry* e = (OutEntry*)malloc(sizeof(OutEntry) + (size_t)PacketSize(packet));
  if (!e) return false;  // (out of memory: as if dropped, uncounted)
  e->next = nullptr;
  e->mark = mark;
  memcpy(Packet(e), packet, (size_t)PacketSize(packet));
  OutFlow& f = q.flows[i];
  if (f.bytes == 0 && Droppable(i)) q.holders++;
  if (f.last) f.last->next = e;
  else f.first = e;
  f.last = e;
  f.bytes += (uint32_t)size;
  Count(q, i, size, true);
  JoinRound(q, i);
  return true;
}

bool OutTake(OutQueues& q, std::vector<uint8_t>& wire, uint8_t* mark) {
  if (OutWaiting(q) == 0) return false;
  if (q.answersFirst && q.answers > 0) {
    // (Out of turn: the flow keeps its place in the round and its deficit.)
    TakeHead(q, kOutAnswers, wire, mark);
    return true;
  }
  for (;;) {
    int i = q.head;  // (something waits, so some flow in the round holds it)
    OutFlow& f = q.flows[i];
    if (f.bytes == 0) {
      LeaveHead(q, false);
      continue;
    }
    if (!q.turnBegun) {
      f.deficit += kOutQuantum;
      q.turnBegun = true;
    }
    int32_t size = PacketSize(Packet(f.first));
    if (size <= f.deficit) {
      f.deficit -= size;
      TakeHead(q, i, wire, mark);
      if (f.bytes == 0) LeaveHead(q, false);  // its turn ends
      return true;
    }
    LeaveHead(q, true);
  }
}

size_t OutFairShare(const OutQueues& q, uint32_t source) {
  int i = OutFlowOf(source);
  int holders = q.holders + (q.flows[i].bytes == 0 ? 1 : 0);
  return q.paceRoom * kOutSharedPart / 4 / (size_t)(holders > 0 ? holders : 1);
}

// What the source holds there of its own (not what the place's last holder left), with
// what the caller let through and has not pushed yet.
static size_t OwnBytes(const OutQueues& q, uint32_t source, size_t pendingFlow) {
  const OutFlow& f = q.flows[OutFlowOf(source)];
  return f.bytes - f.inherited + pendingFlow;
}

bool OutOverShare(const OutQueues& q, uint32_t source, uint16_t length, size_t pendingFlow) {
  size_t own = OwnBytes(q, source, pendingFlow);
  return own > 0 && own + OutEntryCost(length) > OutFairShare(q, source);
}

bool OutHolds(const OutQueues& q, uint32_t source, uint16_t length, size_t pendingFlow, size_t pendingShared) {
  if (OwnBytes(q, source, pendingFlow) == 0) return false;  // (a first text: past the limit the fattest pays)
  // (Past the senders' part of the pace room too: a share that shrank as senders came
  // leaves one sender above it, and the last quarter stays room for first texts.)
  size_t part = q.paceRoom * kOutSharedPart / 4;
  return q.shared + pendingShared + OutEntryCost(length) > part || OutOverShare(q, source, length, pendingFlow);
}

void OutTakeOver(OutQueues& q, uint32_t source) {
  OutFlow& f = q.flows[OutFlowOf(source)];
  f.inherited = f.bytes;
}

void OutClear(OutQueues& q, void (*f)(void* context, uint8_t mark, const uint8_t* packet), void* context) {
  for (int i = 0; i < kOutFlows; i++)
    while (q.flows[i].first) {
      OutEntry* e = PopHead(q, i);
      if (f) f(context, e->mark, Packet(e));
      free(e);
    }
  memset(q.flows, 0, sizeof q.flows);
  q.head = q.tail = kOutNone;
  q.turnBegun = false;
  q.shared = q.program = q.answers = 0;
  q.holders = 0;
}

void OutRefuse(OutQueues& q, uint32_t source, const uint8_t* packet, int64_t now, std::vector<OutDrop>* drops) {
  NoteDrop(q, OutFlowOf(source), packet, now, drops);
}

OutQueues::~OutQueues() { OutClear(*this, nullptr, nullptr); }
