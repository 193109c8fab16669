// Fuzz target: one receiver's out queues (net/out_queues) driven by a script of pushes,
// takes, clock steps and clears, checked against a model of what they hold.
//
// Input: byte 0, bits 0-1: the limit (64 KiB, 4 KiB, 1 KiB, 200 bytes); bit 2: answers
// go before anything else (answersFirst, the host's link to itself). Then steps, a byte h
// each:
//   h < 0x80: a push of count[(h >> 4) & 7] packets from source h & 7 (0 the program,
//     1 the answers, 2..7 connections), mark (h >> 3) & 1, payload length the next two
//     bytes (little-endian) modulo 1025. As the receive thread does, answers are not
//     pushed while OutAnswersOverShare, and the program's texts (mark 1) only into room
//     they reserved (kOutProgramRoom of texts waiting).
//   h >= 0x80: low = h & 63; h < 0xC0: low + 1 takes; else 63: a clear, 62: takes until
//     none waits, other: the clock moves low * 40 ms.
// After every step: the counts equal what is held; the limit is passed only by answers
// when nothing that may be dropped is held; every packet comes out of a take or the clear
// once, whole, with its mark, in its source's order, or is dropped with a record; only
// the source holding most loses packets, its oldest, and only when room is needed; no
// packet of the program with mark 1 nor any answer is ever dropped; a flood's first drop
// alone is marked; a take finds nothing only when nothing waits; with answersFirst a take
// gives an answer whenever one waits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "net/net_session.h"
#include "net/out_queues.h"

namespace {

const int kSources = 8;
const size_t kLimits[4] = {kOutLimit, 4096, 1024, 200};
const int kCounts[8] = {1, 1, 2, 3, 5, 8, 16, 64};

struct Held {
  uint32_t id;
  uint16_t length;
  uint8_t mark;
};

struct Model {
  OutQueues q;
  int64_t now = 5000000;
  uint32_t nextId = 0;
  std::deque<Held> held[kSources];
  size_t bytes[kSources] = {};
  size_t programTexts = 0;  // bytes of the program's texts (mark 1) waiting
  bool flooding[kSources] = {};
  bool floodUnknown[kSources] = {};  // cleared since: the next drop may begin a flood or not
  int64_t lastDrop[kSources] = {};
  uint64_t textsIn = 0, textsOut = 0;  // the program's texts pushed, and out of a take or clear
};

// What a packet counts for in the queues.
size_t Cost(uint16_t length) { return OutEntryCost(length); }
bool MayBeDropped(int source) { return source >= 2; }

// A packet names its source and number: sender = the number's high bits and the source,
// target = its low 16 bits; the payload is a pattern of the number.
void MakePacket(uint8_t* p, int source, uint32_t id, uint16_t length) {
  NetWriteHeader(p, kNetText, length, (uint16_t)id, (uint16_t)((id >> 16) << 3 | (uint32_t)source));
  for (size_t i = 0; i < length; i++) p[kNetHeaderSize + i] = (uint8_t)(id * 131 + (id >> 8) + i);
}

int SourceOf(const uint8_t* p) { return LoadLe16(p + 5) & 7; }
uint32_t IdOf(uint16_t sender, uint16_t target) { return (uint32_t)(sender >> 3) << 16 | target; }

size_t Shared(const Model& m) {
  size_t n = 0;
  for (int s = 1; s < kSources; s++) n += m.bytes[s];
  return n;
}

size_t Droppable(const Model& m) {
  size_t n = 0;
  for (int s = 2; s < kSources; s++) n += m.bytes[s];
  return n;
}

// A packet leaves the model: it must be the oldest of its source, as held.
void Leave(Model& m, int source, const uint8_t* packet, uint8_t mark) {
  if (source < 0 || m.held[source].empty()) __builtin_trap();
  Held h = m.held[source].front();
  uint8_t want[kNetHeaderSize + kNetMaxPayload];
  MakePacket(want, source, h.id, h.length);
  if (mark != h.mark || memcmp(want, packet, kNetHeaderSize + (size_t)h.length) != 0) __builtin_trap();
  m.held[source].pop_front();
  m.bytes[source] -= Cost(h.length);
  if (source == kOutFromProgram && h.mark == 1) {
    m.programTexts -= Cost(h.length);
    m.textsOut++;
  }
}

void NoteFlood(Model& m, const OutDrop& d) {
  if (d.source >= (uint32_t)kSources || (d.sender & 7) != d.source) __builtin_trap();
  int s = (int)d.source;
  bool begins = !m.flooding[s] || m.now - m.lastDrop[s] >= kOutFloodEndsAfterMs;
  if (!m.floodUnknown[s] && d.floodBegins != begins) __builtin_trap();
  m.floodUnknown[s] = false;
  m.flooding[s] = true;
  m.lastDrop[s] = m.now;
}

void Push(Model& m, int source, uint8_t mark, uint16_t length) {
  size_t cost = Cost(length);
  if (source == kOutAnswers && OutAnswersOverShare(m.q)) return;
  if (source == kOutFromProgram && mark == 1 && m.programTexts + cost > (size_t)kOutProgramRoom) return;
  uint32_t id = m.nextId++;
  uint8_t packet[kNetHeaderSize + kNetMaxPayload];
  MakePacket(packet, source, id, length);
  std::vector<OutDrop> drops;
  bool queued = OutPush(m.q, (uint32_t)source, mark, packet, m.now, &drops);
  bool refused = false;
  for (const OutDrop& d : drops) {
    NoteFlood(m, d);
    int s = (int)d.source;
    uint32_t dropped = IdOf(d.sender, d.target);
    if (dropped == id) {  // the packet pushed, refused
      if (queued || refused) __builtin_trap();
      refused = true;
      if (source == kOutAnswers) __builtin_trap();
      if (source == kOutFromProgram) {
        if (mark != 0 || m.bytes[0] + cost <= (size_t)kOutProgramRoom) __builtin_trap();
      } else if (Droppable(m) != 0 || Shared(m) + cost <= m.q.limit) {
        __builtin_trap();  // refused while room could be made
      }
      continue;
    }
    // An older packet dropped to make room: droppable, needed, the oldest of the source
    // holding most.
    if (!MayBeDropped(s) || source == kOutFromProgram) __builtin_trap();
    if (Shared(m) + cost <= m.q.limit) __builtin_trap();
    if (m.held[s].empty() || m.held[s].front().id != dropped) __builtin_trap();
    for (int o = 2; o < kSources; o++)
      if (m.bytes[o] > m.bytes[s]) __builtin_trap();
    m.bytes[s] -= Cost(m.held[s].front().length);
    m.held[s].pop_front();
  }
  if (queued == refused) __builtin_trap();  // a result without its record, or both
  if (!queued) return;
  m.held[source].push_back({id, length, mark});
  m.bytes[source] += cost;
  if (source == kOutFromProgram && mark == 1) {
    m.programTexts += cost;
    m.textsIn++;
  }
}

// False when nothing was taken.
bool TakeOne(Model& m) {
  std::vector<uint8_t> wire(2, 0x5A);
  uint8_t mark = 0xEE;
  bool got = OutTake(m.q, wire, &mark);
  bool waiting = false;
  for (int s = 0; s < kSources; s++) waiting |= !m.held[s].empty();
  if (got != waiting) __builtin_trap();  // false only when nothing waits, true only when something does
  if (!got) {
    if (wire.size() != 2) __builtin_trap();
    return false;
  }
  if (wire[0] != 0x5A || wire[1] != 0x5A || wire.size() < 2 + kNetHeaderSize) __builtin_trap();
  const uint8_t* p = wire.data() + 2;
  if (wire.size() != 2 + kNetHeaderSize + (size_t)LoadLe16(p + 1)) __builtin_trap();
  if (m.q.answersFirst && !m.held[kOutAnswers].empty() && SourceOf(p) != kOutAnswers) __builtin_trap();
  Leave(m, SourceOf(p), p, mark);
  return true;
}

void OnClear(void* context, uint8_t mark, const uint8_t* packet) {
  Model& m = *(Model*)context;
  Leave(m, SourceOf(packet), packet, mark);
}

void Clear(Model& m) {
  OutClear(m.q, OnClear, &m);
  for (int s = 0; s < kSources; s++) {
    if (!m.held[s].empty()) __builtin_trap();  // not reported
    if (m.flooding[s]) m.floodUnknown[s] = true;
    m.flooding[s] = false;
  }
}

void Check(const Model& m) {
  const OutQueues& q = m.q;
  size_t shared = Shared(m);
  if (q.shared != shared || q.program != m.bytes[0] || q.answers != m.bytes[1]) __builtin_trap();
  if (OutWaiting(q) != shared + m.bytes[0]) __builtin_trap();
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
  m.q.limit = kLimits[data[0] & 3];
  m.q.answersFirst = (data[0] & 4) != 0;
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
