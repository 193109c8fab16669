// What waits on the host for one receiving connection: one queue per source (each sending
// connection, the host's own program, the answers to the receiver's own requests), fed to
// the receiver's socket in turn, about one packet from each non-empty queue a round
// (deficit round robin). A sender with little to send so waits about one round, however
// much the others send.
//
// One byte limit covers every queue but the program's: a packet that would pass it makes
// room by dropping the oldest packets of the source holding most (the fattest flow pays),
// so a flooder, one connection or many, loses its own packets and nobody else's. Answers
// are never dropped (the receive thread stops reading a receiver whose answers pass their
// share, which bounds them); the program's texts are never dropped (the program reserves
// room for them before it sends), its broadcast copies only while its queue is full.
//
// Plain buffers and the caller's clock; no sockets, no lock (the receive thread's own).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/net_session.h"

enum : uint32_t {
  kOutFromProgram = 0,  // the host's own program
  kOutAnswers = 1,      // answers to the receiver's own requests
  // any other source: the serial number of the sending connection
};

enum {
  // What may wait for one receiver in all but the program's queue (OutEntryCost: packets
  // and their keeping): a few hundred ms of a slow game reader; 127 connections' worth is
  // 8 MiB.
  kOutLimit = 64 * 1024,
  // The program's own room at each receiver (its texts reserve it before they are sent;
  // its broadcast copies are queued only while its queue is under it).
  kOutProgramRoom = kNetOwnPendingCap,
  // Answers past this stop the reading of the receiver until they drain: far under the
  // limit, so the answers of one pass (16 requests of at most 134 bytes each) always fit.
  kOutAnswerShare = 16 * 1024,
  // A source's turn: one whole packet of the largest size.
  kOutQuantum = kNetHeaderSize + kNetMaxPayload,
  // A flood of one source to one receiver is logged once: it ends when nothing of that
  // source was dropped for this long.
  kOutFloodEndsAfterMs = kNetFloodEndsAfterMs,
};

// A packet waiting: one block of its own, the packet right after this header.
struct OutEntry {
  OutEntry* next;
  uint8_t mark;
};

// What one waiting packet counts for against the limits: its bytes and what keeping it
// costs (the entry's header and the allocator's own bookkeeping), so the limits bound the
// host's memory however small the packets.
inline size_t OutEntryCost(uint16_t payloadLength) {
  return sizeof(OutEntry) + 2 * sizeof(void*) + kNetHeaderSize + (size_t)payloadLength;
}

struct OutFlow {
  uint32_t source = 0;
  OutEntry* first = nullptr;  // oldest first
  OutEntry* last = nullptr;
  size_t bytes = 0;           // what its entries count for (OutEntryCost)
  int32_t deficit = 0;
  int64_t lastDrop = 0;  // when a packet of it was last dropped
  bool flooding = false; // one was dropped since it was last logged
};

struct OutQueues {
  std::vector<OutFlow> flows;  // sources with packets waiting, or a flood going on
  size_t turn = 0;             // the flow whose turn it is
  bool turnBegun = false;      // it got its quantum already
  size_t limit = kOutLimit;
  bool answersFirst = false;  // answers go before anything else (the host's link to itself)
  size_t shared = 0;   // what every queue but the program's holds (OutEntryCost)
  size_t program = 0;  // the program's
  size_t answers = 0;  // the answers' (counted in shared too)
  OutQueues() = default;
  OutQueues(const OutQueues&) = delete;
  OutQueues& operator=(const OutQueues&) = delete;
  ~OutQueues();
};

// A packet dropped from (or refused by) a receiver's queues: the caller counts it and logs
// the start of a flood.
struct OutDrop {
  uint32_t source;
  uint16_t sender, target;
  bool floodBegins;
};

// Queues a packet from `source`; mark is the caller's byte kept with it (the program's
// texts that reserved room carry 1: never dropped). Returns false when the packet itself
// was dropped (or announces more than kNetMaxPayload bytes: refused). Packets dropped (it, or others to make room) are appended to *drops.
bool OutPush(OutQueues& q, uint32_t source, uint8_t mark, const uint8_t* packet, int64_t now,
             std::vector<OutDrop>* drops);

// The next packet in turn, copied to the end of `wire`; *mark gets its mark. False when
// nothing waits.
bool OutTake(OutQueues& q, std::vector<uint8_t>& wire, uint8_t* mark);

inline size_t OutWaiting(const OutQueues& q) { return q.shared + q.program; }
// Whether the packet from `source` would take the receiver past its limit (the program's
// queue has its own room and is never past it).
inline bool OutPastLimit(const OutQueues& q, uint32_t source, const uint8_t* packet) {
  return source != kOutFromProgram && q.shared + OutEntryCost(LoadLe16(packet + 1)) > q.limit;
}
inline bool OutAnswersOverShare(const OutQueues& q) { return q.answers > (size_t)kOutAnswerShare; }

// Calls f(mark, packet) for every packet waiting (the program's texts give their room
// back), then empties the queues and gives their memory back.
void OutClear(OutQueues& q, void (*f)(void* context, uint8_t mark, const uint8_t* packet), void* context);
