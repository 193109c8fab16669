#include "net/out_queues.h"

#include <cstdlib>
#include <cstring>

namespace {

uint8_t* Packet(OutEntry* e) { return (uint8_t*)(e + 1); }
size_t Cost(const uint8_t* packet) { return OutEntryCost(LoadLe16(packet + 1)); }
int32_t PacketSize(const uint8_t* packet) { return kNetHeaderSize + (int32_t)LoadLe16(packet + 1); }

bool Droppable(uint32_t source) { return source != kOutFromProgram && source != kOutAnswers; }

void Count(OutQueues& q, uint32_t source, size_t bytes, bool add) {
  size_t& total = source == kOutFromProgram ? q.program : q.shared;
  total = add ? total + bytes : total - bytes;
  if (source == kOutAnswers) q.answers = add ? q.answers + bytes : q.answers - bytes;
}

// The oldest entry leaves the flow (it holds one at least) and the counts; the caller
// frees it.
OutEntry* PopHead(OutQueues& q, OutFlow& f) {
  OutEntry* e = f.first;
  f.first = e->next;
  if (!f.first) f.last = nullptr;
  size_t cost = Cost(Packet(e));
  f.bytes -= cost;
  Count(q, f.source, cost, false);
  return e;
}

// The oldest packet of the flow goes to the end of the wire.
void TakeHead(OutQueues& q, OutFlow& f, std::vector<uint8_t>& wire, uint8_t* mark) {
  OutEntry* e = PopHead(q, f);
  const uint8_t* p = Packet(e);
  *mark = e->mark;
  wire.insert(wire.end(), p, p + PacketSize(p));
  free(e);
}

// A source's flow (made when it has none); flows that hold nothing and whose flood is over
// are forgotten on the way.
OutFlow& FlowOf(OutQueues& q, uint32_t source, int64_t now) {
  for (OutFlow& f : q.flows)
    if (f.source == source) return f;
  for (size_t i = 0; i < q.flows.size();) {
    OutFlow& f = q.flows[i];
    bool over = !f.flooding || now - f.lastDrop >= kOutFloodEndsAfterMs;
    if (f.bytes == 0 && over) {
      q.flows.erase(q.flows.begin() + (ptrdiff_t)i);
      if (i < q.turn) q.turn--;
      else if (i == q.turn) q.turnBegun = false;
    } else {
      i++;
    }
  }
  // A new flow's first turn comes last in the round: it goes just before the flow whose
  // turn it is (appended after it, comers could keep the ones before from their turns).
  size_t at = q.turn < q.flows.size() ? q.turn : q.flows.size();
  q.flows.emplace(q.flows.begin() + (ptrdiff_t)at);
  q.turn = at + 1;
  q.flows[at].source = source;
  return q.flows[at];
}

// A packet of flow f is dropped: counted for the caller, the first of a flood marked.
void NoteDrop(OutFlow& f, uint16_t sender, uint16_t target, int64_t now, std::vector<OutDrop>* drops) {
  bool begins = !f.flooding || now - f.lastDrop >= kOutFloodEndsAfterMs;
  f.flooding = true;
  f.lastDrop = now;
  if (drops) drops->push_back({f.source, sender, target, begins});
}

// Drops the oldest packet of the flow (it holds one at least).
void DropHead(OutQueues& q, OutFlow& f, int64_t now, std::vector<OutDrop>* drops) {
  OutEntry* e = PopHead(q, f);
  const uint8_t* p = Packet(e);
  NoteDrop(f, LoadLe16(p + 5), LoadLe16(p + 3), now, drops);
  free(e);
}

// A packet of the source refused: counted in its flow's flood.
void Refuse(OutQueues& q, uint32_t source, const uint8_t* packet, int64_t now, std::vector<OutDrop>* drops) {
  NoteDrop(FlowOf(q, source, now), LoadLe16(packet + 5), LoadLe16(packet + 3), now, drops);
}

// The droppable flow holding most; null when none holds anything.
OutFlow* Fattest(OutQueues& q) {
  OutFlow* best = nullptr;
  for (OutFlow& f : q.flows)
    if (Droppable(f.source) && f.bytes > 0 && (!best || f.bytes > best->bytes)) best = &f;
  return best;
}

}  // namespace

bool OutPush(OutQueues& q, uint32_t source, uint8_t mark, const uint8_t* packet, int64_t now,
             std::vector<OutDrop>* drops) {
  if (LoadLe16(packet + 1) > kNetMaxPayload) return false;  // (no packet is longer)
  size_t size = Cost(packet);
  if (source == kOutFromProgram) {
    // The program's texts reserved their room; its broadcast copies take what is left.
    if (mark == 0 && q.program + size > (size_t)kOutProgramRoom) {
      Refuse(q, source, packet, now, drops);
      return false;
    }
  } else {
    while (OutPastLimit(q, source, packet)) {
      OutFlow* fattest = Fattest(q);
      if (!fattest) {
        if (source == kOutAnswers) break;  // (bounded: the receiver is not read past its share)
        Refuse(q, source, packet, now, drops);
        return false;
      }
      DropHead(q, *fattest, now, drops);
    }
  }
  OutEntry* e = (OutEntry*)malloc(sizeof(OutEntry) + (size_t)PacketSize(packet));
  if (!e) return false;  // (out of memory: as if dropped, uncounted)
  e->next = nullptr;
  e->mark = mark;
  memcpy(Packet(e), packet, (size_t)PacketSize(packet));
  OutFlow& f = FlowOf(q, source, now);
  if (f.last) f.last->next = e;
  else f.first = e;
  f.last = e;
  f.bytes += size;
  Count(q, source, size, true);
  return true;
}

bool OutTake(OutQueues& q, std::vector<uint8_t>& wire, uint8_t* mark) {
  if (OutWaiting(q) == 0) return false;
  if (q.answersFirst && q.answers > 0)
    for (OutFlow& f : q.flows)
      if (f.source == kOutAnswers && f.first) {
        // (Out of turn: the flow keeps its place and deficit; it is forgotten at its turn.)
        TakeHead(q, f, wire, mark);
        return true;
      }
  for (;;) {
    if (q.turn >= q.flows.size()) {
      q.turn = 0;
      q.turnBegun = false;
    }
    OutFlow& f = q.flows[q.turn];
    if (f.bytes > 0) {
      if (!q.turnBegun) {
        f.deficit += kOutQuantum;
        q.turnBegun = true;
      }
      int32_t size = PacketSize(Packet(f.first));
      if (size <= f.deficit) {
        f.deficit -= size;
        TakeHead(q, f, wire, mark);
        if (f.bytes == 0) {
          // Its turn ends; a flow without a flood going on is forgotten.
          f.deficit = 0;
          q.turnBegun = false;
          if (f.flooding) q.turn++;
          else q.flows.erase(q.flows.begin() + (ptrdiff_t)q.turn);
        }
        return true;
      }
    } else {
      f.deficit = 0;
    }
    q.turn++;
    q.turnBegun = false;
  }
}

void OutClear(OutQueues& q, void (*f)(void* context, uint8_t mark, const uint8_t* packet), void* context) {
  for (OutFlow& flow : q.flows)
    while (flow.first) {
      OutEntry* e = PopHead(q, flow);
      if (f) f(context, e->mark, Packet(e));
      free(e);
    }
  std::vector<OutFlow>().swap(q.flows);
  q.turn = 0;
  q.turnBegun = false;
  q.shared = q.program = q.answers = 0;
}

OutQueues::~OutQueues() { OutClear(*this, nullptr, nullptr); }
