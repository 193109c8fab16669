// What waits on the host for one receiving connection: one queue per source (each place of
// a sending connection, the host's own program, the answers to the receiver's own
// requests), fed to the receiver's socket in turn, about one packet from each non-empty
// queue a round (deficit round robin). A sender with little to send so waits about one
// round, however much the others send.
//
// The queues are one fixed table: a flow per place of the host's connections, the
// program's and the answers'. A connection that takes a place takes over what its last
// holder left there (as two flows that hash alike share a queue), so what one receiver
// keeps is its limit and the table, whatever number of senders come and go, and a push
// costs the same beside 10 or 100,000 senders seen.
//
// Two ways to stay within the limit, the caller's choice per receiver (pacing.h):
// - a receiver that keeps up paces its senders: OutHolds tells the caller that a sender's
//   packet would pass its fair share of the receiver's pace room, so the caller reads that
//   sender no faster than the receiver takes, or the keep-up rate, and the queues absorb
//   the difference up to the limit;
// - a packet that would pass the limit makes room by dropping the oldest packets of the
//   source holding most (the fattest flow pays), so a flooder, one connection or many,
//   loses its own packets and nobody else's.
// Answers are never dropped (the receive thread stops reading a receiver whose answers
// pass their share, which bounds them); the program's texts are never dropped (the
// program reserves room for them, in OutEntryCost, before it sends), its broadcast copies
// only while its queue is full.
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
  kOutFirstPlace = 2,   // the connection in place p is source kOutFirstPlace + p
};

enum {
  // What may wait for one receiver in all but the program's queue (OutEntryCost: packets
  // and their keeping) until its pacing sets its limit (the pace room, its look and its
  // credit: 160 to 448 KiB, net_receive_state.h LimitFollowsLook).
  kOutLimit = 256 * 1024,
  // What senders may hold for one receiver before they are paced by its taking: a few
  // hundred ms of a slow game reader, and enough for a sender to keep a fast reader's link
  // busy while the host reads it.
  kOutPaceRoom = 64 * 1024,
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
  // Places of sending connections (the host's connections), so flows in the table.
  kOutPlaces = 128,
  kOutFlows = kOutFirstPlace + kOutPlaces,
  // The senders' fair shares add up to this many quarters of the limit: the rest is room
  // for the first texts of senders that come meanwhile (a chat beside a burst, a churn of
  // short-lived senders), so they need not wait for it to drain.
  kOutSharedPart = 3,
};

// A packet waiting: one block of its own, the packet right after this header.
struct OutEntry {
  OutEntry* next;
  uint8_t mark;
};

// What one waiting packet counts for against the limits: the block the allocator gives
// its entry (NetAllocated), so the limits bound the host's memory however small the
// packets. The host's program reserves its room in the same measure.
inline size_t OutEntryCost(uint16_t payloadLength) {
  return NetAllocated(sizeof(OutEntry) + kNetHeaderSize + (size_t)payloadLength);
}

struct OutFlow {
  OutEntry* first;  // oldest first
  OutEntry* last;
  uint32_t bytes;   // what its entries count for (OutEntryCost)
  uint32_t inherited;  // of those, what the place's last holder left (OutTakeOver): oldest first
  int32_t deficit;
  int64_t lastDrop;  // when a packet of it was last dropped
  uint8_t next;      // the next flow in the round (kOutNone: the last)
  bool inRound;      // in the round (it may have emptied since: it leaves at its turn)
  bool flooding;     // one was dropped since it was last logged
};

enum : uint8_t { kOutNone = 0xFF };
static_assert((int)kOutFlows < (int)kOutNone, "flows are numbered in a byte");

struct OutQueues {
  OutFlow flows[kOutFlows] = {};
  uint8_t head = kOutNone, tail = kOutNone;  // the round: the flow whose turn it is first
  bool turnBegun = false;                    // it got its quantum already
  bool answersFirst = false;  // answers go before anything else (the host's link to itself)
  size_t limit = kOutLimit;
  size_t paceRoom = kOutPaceRoom;  // the senders' shares are of this (OutFairShare)
  size_t shared = 0;   // what every queue but the program's holds (OutEntryCost)
  size_t program = 0;  // the program's
  size_t answers = 0;  // the answers' (counted in shared too)
  int holders = 0;     // flows of sending places that hold something
  OutQueues() = default;
  OutQueues(const OutQueues&) = delete;
  OutQueues& operator=(const OutQueues&) = delete;
  ~OutQueues();
};

// A source's flow in the table.
inline int OutFlowOf(uint32_t source) {
  return source < kOutFirstPlace ? (int)source : kOutFirstPlace + (int)((source - kOutFirstPlace) % kOutPlaces);
}

// A packet dropped from (or refused by) a receiver's queues: the caller counts it and logs
// the start of a flood.
struct OutDrop {
  uint32_t source;  // its flow (OutFlowOf: sources past the table share one)
  uint16_t sender, target;
  uint16_t length;  // its payload's
  bool floodBegins;
};

// Queues a packet from `source`; mark is the caller's byte kept with it (the program's
// texts that reserved room carry 1: never dropped). Returns false when the packet itself
// was dropped (or announces more than kNetMaxPayload bytes: refused). Packets dropped (it,
// or others to make room) are appended to *drops.
bool OutPush(OutQueues& q, uint32_t source, uint8_t mark, const uint8_t* packet, int64_t now,
             std::vector<OutDrop>* drops);

// A packet the caller drops instead of pushing (a sender past its share at a receiver that
// lags): counted as a drop of its flow (appended to *drops, the start of a flood marked).
void OutRefuse(OutQueues& q, uint32_t source, const uint8_t* packet, int64_t now, std::vector<OutDrop>* drops);

// The next packet in turn, copied to the end of `wire`; *mark gets its mark. False when
// nothing waits.
bool OutTake(OutQueues& q, std::vector<uint8_t>& wire, uint8_t* mark);

inline size_t OutWaiting(const OutQueues& q) { return q.shared + q.program; }
// Whether the packet from `source` would take the receiver past its limit (the program's
// queue has its own room and is never past it).
// pendingShared: what the caller has let through and not yet pushed, counted as queued.
inline bool OutPastLimit(const OutQueues& q, uint32_t source, const uint8_t* packet, size_t pendingShared = 0) {
  return source != kOutFromProgram && q.shared + pendingShared + OutEntryCost(LoadLe16(packet + 1)) > q.limit;
}
inline bool OutAnswersOverShare(const OutQueues& q) { return q.answers > (size_t)kOutAnswerShare; }

// A sending place's fair share of the pace room: three quarters of it (kOutSharedPart)
// over the places holding something there, this one counted.
size_t OutFairShare(const OutQueues& q, uint32_t source);
// Whether a packet of `length` payload bytes from the sending place `source` should wait
// paced, the receiver keeping up: its flow already holds something of its own (not what
// the place's last holder left) and the packet would take it past its fair share or the
// receiver past the senders' part of its pace room (three quarters). A sender's first text
// there never waits (past the limit it makes room from the fattest flow, which is over its
// share), so a churn of new senders is never held up by a receiver they each send one
// text. (A sender alone may fill three quarters of the limit; beside others each keeps to
// its share, so none is starved of room.)
// pendingFlow and pendingShared: what the caller has let through and not yet pushed, of
// this source and in all (counted as if queued).
bool OutHolds(const OutQueues& q, uint32_t source, uint16_t length, size_t pendingFlow = 0, size_t pendingShared = 0);
// Its fair-share part alone: the source already holds something of its own there and the
// packet would take it past its share.
bool OutOverShare(const OutQueues& q, uint32_t source, uint16_t length, size_t pendingFlow = 0);

// A new connection takes the place `source`: what waits there from the last holder still
// goes out in turn, but counts no more as the new one's own (OutHolds).
void OutTakeOver(OutQueues& q, uint32_t source);

// Calls f(mark, packet) for every packet waiting (the program's texts give their room
// back), then empties the queues.
void OutClear(OutQueues& q, void (*f)(void* context, uint8_t mark, const uint8_t* packet), void* context);
