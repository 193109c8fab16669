// Fuzz target: one receiver's out queues (net/out_queues) driven by a script of pushes,
// takes, clock steps and clears, checked against a model of what they hold.
//
// Input: byte 0, bits 0-1: the limit (64 KiB, 4 KiB, 1 KiB, 200 bytes); bit 2: answers
// go before anything else (answersFirst, the host's link to itself); bit 3: the receiver
// keeps up, its senders are held (a sending place's text is pushed only when OutHolds lets
// it, as the receive thread reads a sender only then). Then steps, a byte h each:
//   h < 0x80: a push of count[(h >> 4) & 7] packets from source code h & 7, mark
//     (h >> 3) & 1, payload length the next two bytes (little-endian) modulo 1025. Codes:
//     0 the program, 1 the answers, 2..7 sending places 2, 3, 4, 129 (the last place),
//     2 + kOutPlaces (past the table: it shares place 2's flow) and 2^32 - 1 (past the
//     table, flow 127). As the receive thread does, answers are not pushed while
//     OutAnswersOverShare, and the program's texts (mark 1) only into room they reserved
//     (kOutProgramRoom of texts waiting).
//   h >= 0x80: low = h & 63; h < 0xC0: low + 1 takes; else 63: a clear, 62: takes until
//     none waits, 54..61: a new connection takes over the place of source code low - 54
//     (OutTakeOver), other: the clock moves low * 40 ms.
// After every step: the counts equal what is held, flow by flow (a flow holds what its
// sources pushed, sources that hash alike together; of it, what was there when the place
// was last taken over is the last holder's, and goes first); holders is the number of
// places' flows holding something; the limit is passed only by answers when nothing that may be
// dropped is held; every packet comes out of a take or the clear once, whole, with its
// mark, in its flow's order, or is dropped with a record naming its flow; only the flow
// holding most loses packets, its oldest, and only when room is needed; no packet of the
// program with mark 1 nor any answer is ever dropped; a flood's first drop alone is
// marked; a take finds nothing only when nothing waits; with answersFirst a take gives an
// answer whenever one waits. The round is classic deficit round robin: a flow that gets a
// packet while out of the round joins its end with no deficit; at its turn a flow gets a
// quantum and sends while its oldest packet fits what it has, then goes to the end keeping
// what is left, or leaves the round when empty (a flow emptied out of its turn, its
// packets dropped or its answers taken first, stays until its turn); every take is the
// packet this gives, and the queues' round is the model's. OutHolds is false for a
// sender's first text (nothing of its own waiting, what the caller let through of it and
// has not pushed yet counted as waiting); else true exactly when the packet would pass the
// limit (what the caller let through in all counted as queued) or its own would pass its
// fair share (the senders' part of the limit, three quarters, over the places holding
// something, its own counted). With held senders, a text let in that is not a first one
// never drops anything, so only first texts pass the limit, and they make room from the
// fattest flow. OutOverShare is that rule's share part alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "net/net_session.h"
#include "net/out_queues.h"

namespace {

const int kCodes = 8;
const uint32_t kSourceOf[kCodes] = {kOutFromProgram, kOutAnswers, 2, 3, 4, kOutFirstPlace + kOutPlaces - 1,
                                    kOutFirstPlace + kOutPlaces, 0xFFFFFFFFu};
const size_t kLimits[4] = {kOutPaceRoom, 4096, 1024, 200};
const int kCounts[8] = {1, 1, 2, 3, 5, 8, 16, 64};

struct Held {
  int code;
  uint32_t id;
  uint16_t length;
  uint8_t mark;
};

struct Flow {
  std::deque<Held> held;
  size_t bytes = 0;
  size_t inherited = 0;  // of bytes, the place's last holder's (the oldest)
  bool flooding = false;
  bool floodUnknown = false;  // cleared since: the next drop may begin a flood or not
  int64_t lastDrop = 0;
  bool inRound = false;
  int32_t deficit = 0;
};

struct Model {
  OutQueues q;
  bool holding = false;
  int64_t now = 5000000;
  uint32_t nextId = 0;
  Flow flows[kOutFlows];
  std::deque<int> round;  // the flow whose turn it is first
  bool turnBegun = false;
  size_t programTexts = 0;  // bytes of the program's texts (mark 1) waiting
  uint64_t textsIn = 0, textsOut = 0;  // the program's texts pushed, and out of a take or clear
};

// What a packet counts for in the queues.
size_t Cost(uint16_t length) { return OutEntryCost(length); }
int FlowOfCode(int code) { return OutFlowOf(kSourceOf[code]); }
bool MayBeDropped(int flow) { return flow >= (int)kOutFirstPlace; }

// A packet names its source and number: sender = the number's high bits and the source's
// code, target = its low 16 bits; the payload is a pattern of the number.
void MakePacket(uint8_t* p, int code, uint32_t id, uint16_t length) {
  NetWriteHeader(p, kNetText, length, (uint16_t)id, (uint16_t)((id >> 16) << 3 | (uint32_t)code));
  for (size_t i = 0; i < length; i++) p[kNetHeaderSize + i] = (uint8_t)(id * 131 + (id >> 8) + i);
}

int CodeOf(const uint8_t* p) { return LoadLe16(p + 5) & 7; }
uint32_t IdOf(uint16_t sender, uint16_t target) { return (uint32_t)(sender >> 3) << 16 | target; }

size_t Shared(const Model& m) {
  size_t n = 0;
  for (int f = 1; f < kOutFlows; f++) n += m.flows[f].bytes;
  return n;
}

size_t Droppable(const Model& m) {
  size_t n = 0;
  for (int f = kOutFirstPlace; f < kOutFlows; f++) n += m.flows[f].bytes;
  return n;
}

int Holders(const Model& m) {
  int n = 0;
  for (int f = kOutFirstPlace; f < kOutFlows; f++) n += m.flows[f].bytes > 0;
  return n;
}

// The oldest packet of a flow, costing `cost`, leaves its counts (the last holder's first).
void Pop(Flow& f, size_t cost) {
  f.bytes -= cost;
  f.inherited -= f.inherited < cost ? f.inherited : cost;
}

// A packet leaves the model: it must be the oldest of its flow, as held.
void Leave(Model& m, int flow, const uint8_t* packet, uint8_t mark) {
  Flow& f = m.flows[flow];
  if (f.held.empty()) __builtin_trap();
  Held h = f.held.front();
  uint8_t want[kNetHeaderSize + kNetMaxPayload];
  MakePacket(want, h.code, h.id, h.length);
  if (mark != h.mark || memcmp(want, packet, kNetHeaderSize + (size_t)h.length) != 0) __builtin_trap();
  f.held.pop_front();
  Pop(f, Cost(h.length));
  if (flow == (int)kOutFromProgram && h.mark == 1) {
    m.programTexts -= Cost(h.length);
    m.textsOut++;
  }
}

void NoteFlood(Model& m, const OutDrop& d) {
  int code = d.sender & 7;
  if (d.source != (uint32_t)FlowOfCode(code)) __builtin_trap();  // the record names the packet's flow
  Flow& f = m.flows[d.source];
  bool begins = !f.flooding || m.now - f.lastDrop >= kOutFloodEndsAfterMs;
  if (!f.floodUnknown && d.floodBegins != begins) __builtin_trap();
  f.floodUnknown = false;
  f.flooding = true;
  f.lastDrop = m.now;
}

// What the senders' fair shares add up to at a receiver of this limit: three quarters.
size_t SendersPart(size_t limit) { return limit * kOutSharedPart / 4; }

// Whether a text of the sending place `code` waits unread, and its fair share there;
// pendingFlow and pendingShared: let through and not yet pushed, of its flow and in all.
bool HeldBack(const Model& m, int code, uint16_t length, size_t pendingFlow, size_t pendingShared, size_t* share) {
  const Flow& f = m.flows[FlowOfCode(code)];
  size_t holders = (size_t)Holders(m) + (f.bytes == 0);
  size_t own = f.bytes - f.inherited + pendingFlow;
  *share = SendersPart(m.q.limit) / holders;
  if (own == 0) return false;  // a first text
  // (Held too past the senders' part of the limit: the last quarter is first texts' room.)
  return Shared(m) + pendingShared + Cost(length) > SendersPart(m.q.limit) || own + Cost(length) > *share;
}

void Push(Model& m, int code, uint8_t mark, uint16_t length) {
  size_t cost = Cost(length);
  int flow = FlowOfCode(code);
  if (code == (int)kOutAnswers && OutAnswersOverShare(m.q)) return;
  if (code == (int)kOutFromProgram && mark == 1 && m.programTexts + cost > (size_t)kOutProgramRoom) return;
  bool letIn = false;  // by OutHolds, not a first text
  if (MayBeDropped(flow)) {
    size_t share = 0;
    bool held = HeldBack(m, code, length, 0, 0, &share);
    if (OutHolds(m.q, kSourceOf[code], length) != held) __builtin_trap();
    if (OutFairShare(m.q, kSourceOf[code]) != share) __builtin_trap();
    // The share alone: its own (with what is pending of it) would pass it.
    size_t own = m.flows[flow].bytes - m.flows[flow].inherited;
    if (OutOverShare(m.q, kSourceOf[code], length) != (own > 0 && own + cost > share) ||
        OutOverShare(m.q, kSourceOf[code], length, cost) != (own + 2 * cost > share))
      __builtin_trap();
    // One more such text let through and not pushed yet, of this source or of another.
    if (OutHolds(m.q, kSourceOf[code], length, cost, cost) != HeldBack(m, code, length, cost, cost, &share) ||
        OutHolds(m.q, kSourceOf[code], length, 0, cost) != HeldBack(m, code, length, 0, cost, &share))
      __builtin_trap();
    if (m.holding) {
      if (held) return;
      letIn = m.flows[flow].bytes > m.flows[flow].inherited;
    }
  }
  uint32_t id = m.nextId++;
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  MakePacket(packet, code, id, length);
  std::vector<OutDrop> drops;
  bool queued = OutPush(m.q, kSourceOf[code], mark, packet, m.now, &drops);
  if (letIn && (!queued || !drops.empty())) __builtin_trap();  // a text let in, not a first one, passed the limit
  bool refused = false;
  for (const OutDrop& d : drops) {
    NoteFlood(m, d);
    int s = (int)d.source;
    uint32_t dropped = IdOf(d.sender, d.target);
    if (dropped == id) {  // the packet pushed, refused
      if (queued || refused) __builtin_trap();
      refused = true;
      if (flow == (int)kOutAnswers) __builtin_trap();
      if (flow == (int)kOutFromProgram) {
        if (mark != 0 || m.flows[0].bytes + cost <= (size_t)kOutProgramRoom) __builtin_trap();
      } else if (Droppable(m) != 0 || Shared(m) + cost <= m.q.limit) {
        __builtin_trap();  // refused while room could be made
      }
      continue;
    }
    // An older packet dropped to make room: droppable, needed, the oldest of the flow
    // holding most.
    if (!MayBeDropped(s) || flow == (int)kOutFromProgram) __builtin_trap();
    if (Shared(m) + cost <= m.q.limit) __builtin_trap();
    Flow& from = m.flows[s];
    if (from.held.empty() || from.held.front().id != dropped) __builtin_trap();
    for (int o = kOutFirstPlace; o < kOutFlows; o++)
      if (m.flows[o].bytes > from.bytes) __builtin_trap();
    Pop(from, Cost(from.held.front().length));
    from.held.pop_front();  // (it stays in the round until its turn)
  }
  if (queued == refused) __builtin_trap();  // a result without its record, or both
  if (!queued) return;
  Flow& f = m.flows[flow];
  f.held.push_back({code, id, length, mark});
  f.bytes += cost;
  if (!f.inRound) {
    f.inRound = true;
    f.deficit = 0;
    m.round.push_back(flow);
  }
  if (flow == (int)kOutFromProgram && mark == 1) {
    m.programTexts += cost;
    m.textsIn++;
  }
}

// The flow whose packet the next take gives (the round moved on to it), or -1 when none
// waits; *inTurn: at its turn (else the answers, first). The packet's leaving is the
// caller's.
int NextInTurn(Model& m, bool* inTurn) {
  bool waiting = false;
  for (int f = 0; f < kOutFlows; f++) waiting |= m.flows[f].bytes > 0;
  *inTurn = false;
  if (!waiting) return -1;
  if (m.q.answersFirst && m.flows[kOutAnswers].bytes > 0) return kOutAnswers;
  *inTurn = true;
  for (;;) {
    if (m.round.empty()) __builtin_trap();  // something waits out of the round
    int i = m.round.front();
    Flow& f = m.flows[i];
    if (f.bytes == 0) {  // emptied out of its turn: leaves now
      m.round.pop_front();
      f.inRound = false;
      f.deficit = 0;
      m.turnBegun = false;
      continue;
    }
    if (!m.turnBegun) {
      f.deficit += kOutQuantum;
      m.turnBegun = true;
    }
    int32_t size = kNetHeaderSize + (int32_t)f.held.front().length;
    if (size <= f.deficit) {
      f.deficit -= size;
      return i;
    }
    m.round.pop_front();  // to the end, keeping what is left
    m.round.push_back(i);
    m.turnBegun = false;
  }
}

// False when nothing was taken.
bool TakeOne(Model& m) {
  bool inTurn = false;
  int flow = NextInTurn(m, &inTurn);
  std::vector<uint8_t> wire(2, 0x5A);
  uint8_t mark = 0xEE;
  bool got = OutTake(m.q, wire, &mark);
  if (got != (flow >= 0)) __builtin_trap();  // false only when nothing waits, true only when something does
  if (!got) {
    if (wire.size() != 2) __builtin_trap();
    return false;
  }
  if (wire[0] != 0x5A || wire[1] != 0x5A || wire.size() < 2 + kNetHeaderSize) __builtin_trap();
  const uint8_t* p = wire.data() + 2;
  if (wire.size() != 2 + kNetHeaderSize + (size_t)LoadLe16(p + 1)) __builtin_trap();
  if (FlowOfCode(CodeOf(p)) != flow) __builtin_trap();  // not the flow whose turn it is
  Leave(m, flow, p, mark);
  Flow& f = m.flows[flow];
  if (inTurn && f.bytes == 0) {
    m.round.pop_front();  // its turn ends
    f.inRound = false;
    f.deficit = 0;
    m.turnBegun = false;
  }
  return true;
}

void OnClear(void* context, uint8_t mark, const uint8_t* packet) {
  Model& m = *(Model*)context;
  Leave(m, FlowOfCode(CodeOf(packet)), packet, mark);
}

void Clear(Model& m) {
  OutClear(m.q, OnClear, &m);
  for (Flow& f : m.flows) {
    if (!f.held.empty()) __builtin_trap();  // not reported
    if (f.flooding) f.floodUnknown = true;
    f.flooding = false;
    f.inRound = false;
    f.deficit = 0;
  }
  m.round.clear();
  m.turnBegun = false;
}

void Check(const Model& m) {
  const OutQueues& q = m.q;
  size_t shared = Shared(m);
  if (q.shared != shared || q.program != m.flows[0].bytes || q.answers != m.flows[kOutAnswers].bytes) __builtin_trap();
  if (OutWaiting(q) != shared + m.flows[0].bytes) __builtin_trap();
  if (q.holders != Holders(m)) __builtin_trap();
  size_t sum = 0;
  for (int f = 0; f < kOutFlows; f++) {
    if (q.flows[f].bytes != m.flows[f].bytes || q.flows[f].inherited != m.flows[f].inherited ||
        q.flows[f].inRound != m.flows[f].inRound)
      __builtin_trap();
    if (m.flows[f].bytes > 0 && !m.flows[f].inRound) __builtin_trap();  // holding, out of the round
    if (f > 0) sum += q.flows[f].bytes;
  }
  if (sum != q.shared) __builtin_trap();
  // The queues' round is the model's, flow by flow, and ends at its tail.
  size_t k = 0;
  int last = kOutNone;
  for (int i = q.head; i != kOutNone; i = q.flows[i].next, k++) {
    if (i >= kOutFlows || k >= m.round.size() || m.round[k] != i) __builtin_trap();
    last = i;
  }
  if (k != m.round.size() || q.tail != last || q.turnBegun != m.turnBegun) __builtin_trap();
  if (shared > q.limit && Droppable(m) != 0) __builtin_trap();
  // Bounded: answers stop at their share and one packet past it; the program's copies
  // take its room, its texts their reserved room beside them.
  size_t answersMost = (size_t)kOutAnswerShare + Cost(kNetMaxPayload);
  if (shared > (q.limit > answersMost ? q.limit : answersMost)) __builtin_trap();
  if (q.program > 2 * (size_t)kOutProgramRoom) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Model m;
  m.q.limit = m.q.paceRoom = kLimits[data[0] & 3];  // (senders paced by all its room)
  m.q.answersFirst = (data[0] & 4) != 0;
  m.holding = (data[0] & 8) != 0;
  for (size_t at = 1; at < size;) {
    uint8_t h = data[at++];
    if (h < 0x80) {
      if (size - at < 2) break;
      uint16_t length = (uint16_t)(LoadLe16(data + at) % (kNetMaxPayload + 1));
      at += 2;
      for (int i = 0; i < kCounts[(h >> 4) & 7]; i++) {
        Push(m, h & 7, (uint8_t)((h >> 3) & 1), length);
        Check(m);
      }
      continue;
    }
    int low = h & 63;
    if (h < 0xC0) {
      for (int i = 0; i <= low && TakeOne(m); i++) Check(m);
    } else if (low == 63) {
      Clear(m);
    } else if (low >= 54 && low <= 61) {
      int flow = FlowOfCode(low - 54);
      OutTakeOver(m.q, kSourceOf[low - 54]);
      m.flows[flow].inherited = m.flows[flow].bytes;
    } else if (low == 62) {
      while (TakeOne(m)) Check(m);
    } else {
      m.now += low * 40;
    }
    Check(m);
  }
  Clear(m);
  Check(m);
  if (m.textsIn != m.textsOut) __builtin_trap();  // every text of the program came out once
  return 0;
}
