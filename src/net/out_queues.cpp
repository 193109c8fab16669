#include "net/out_queues.h"

#include <algorithm>

namespace {

// An entry's bytes: its mark and the packet.
size_t EntrySize(const OutFlow& f) { return 1 + kNetHeaderSize + (size_t)(f.bytes[2] | f.bytes[3] << 8); }

size_t PacketEntrySize(const uint8_t* packet) { return 1 + kNetHeaderSize + (size_t)LoadLe16(packet + 1); }

bool Droppable(uint32_t source) { return source != kOutFromProgram && source != kOutAnswers; }

void Count(OutQueues& q, uint32_t source, size_t bytes, bool add) {
  size_t& total = source == kOutFromProgram ? q.program : q.shared;
  total = add ? total + bytes : total - bytes;
  if (source == kOutAnswers) q.answers = add ? q.answers + bytes : q.answers - bytes;
}

// A source's flow (made when it has none); flows that hold nothing and whose flood is over
// are forgotten on the way.
OutFlow& FlowOf(OutQueues& q, uint32_t source, int64_t now) {
  for (size_t i = 0; i < q.flows.size();) {
    OutFlow& f = q.flows[i];
    if (f.source == source) return f;
    bool over = !f.flooding || now - f.lastDrop >= kOutFloodEndsAfterMs;
    if (f.Size() == 0 && over) {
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
  uint8_t head[1 + kNetHeaderSize];
  std::copy(f.bytes.begin(), f.bytes.begin() + (ptrdiff_t)sizeof head, head);
  size_t size = EntrySize(f);
  f.bytes.erase(f.bytes.begin(), f.bytes.begin() + (ptrdiff_t)size);
  Count(q, f.source, size, false);
  NoteDrop(f, LoadLe16(head + 6), LoadLe16(head + 4), now, drops);
}

// The droppable flow holding most; null when none holds anything.
OutFlow* Fattest(OutQueues& q) {
  OutFlow* best = nullptr;
  for (OutFlow& f : q.flows)
    if (Droppable(f.source) && f.Size() > 0 && (!best || f.Size() > best->Size())) best = &f;
  return best;
}

}  // namespace

bool OutPush(OutQueues& q, uint32_t source, uint8_t mark, const uint8_t* packet, int64_t now,
             std::vector<OutDrop>* drops) {
  if (LoadLe16(packet + 1) > kNetMaxPayload) return false;  // (no packet is longer)
  size_t size = PacketEntrySize(packet);
  if (source == kOutFromProgram) {
    // The program's texts reserved their room; its broadcast copies take what is left.
    if (mark == 0 && q.program + size > (size_t)kOutProgramRoom) {
      NoteDrop(FlowOf(q, source, now), LoadLe16(packet + 5), LoadLe16(packet + 3), now, drops);
      return false;
    }
  } else {
    while (q.shared + size > q.limit) {
      OutFlow* fattest = Fattest(q);
      if (!fattest) {
        if (source == kOutAnswers) break;  // (bounded: the receiver is not read past its share)
        NoteDrop(FlowOf(q, source, now), LoadLe16(packet + 5), LoadLe16(packet + 3), now, drops);
        return false;
      }
      DropHead(q, *fattest, now, drops);
    }
  }
  OutFlow& f = FlowOf(q, source, now);
  f.bytes.push_back(mark);
  f.bytes.insert(f.bytes.end(), packet, packet + (size - 1));
  Count(q, source, size, true);
  return true;
}

bool OutTake(OutQueues& q, std::vector<uint8_t>& wire, uint8_t* mark) {
  if (OutWaiting(q) == 0) return false;
  for (;;) {
    if (q.turn >= q.flows.size()) {
      q.turn = 0;
      q.turnBegun = false;
    }
    OutFlow& f = q.flows[q.turn];
    if (f.Size() > 0) {
      if (!q.turnBegun) {
        f.deficit += kOutQuantum;
        q.turnBegun = true;
      }
      size_t size = EntrySize(f);
      if ((int32_t)size - 1 <= f.deficit) {
        f.deficit -= (int32_t)size - 1;
        *mark = f.bytes[0];
        wire.insert(wire.end(), f.bytes.begin() + 1, f.bytes.begin() + (ptrdiff_t)size);
        f.bytes.erase(f.bytes.begin(), f.bytes.begin() + (ptrdiff_t)size);
        Count(q, f.source, size, false);
        if (f.Size() == 0) {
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
  uint8_t entry[1 + kNetHeaderSize + kNetMaxPayload];
  for (OutFlow& flow : q.flows)
    while (flow.Size() > 0) {
      size_t size = EntrySize(flow);
      std::copy(flow.bytes.begin(), flow.bytes.begin() + (ptrdiff_t)size, entry);
      flow.bytes.erase(flow.bytes.begin(), flow.bytes.begin() + (ptrdiff_t)size);
      if (f) f(context, entry[0], entry + 1);
    }
  std::vector<OutFlow>().swap(q.flows);
  q.turn = 0;
  q.turnBegun = false;
  q.shared = q.program = q.answers = 0;
}
