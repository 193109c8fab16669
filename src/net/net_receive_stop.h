// The host's stop, in steps the receive thread and the stream feed both take: the host's
// last texts go out (Drained), then every connection's writing side ends and it is read
// until its peer's end, kLastWordsMs at most (BeginReadOut, ReadOutStep). A fed connection
// (net_stream_feed.cpp) is read and ended as a socket is: its bytes from its inbox, its end
// once its peer closed after them, its round trip and what its peer acknowledged as its
// feed tells them. What is read out is thrown away (the host is going): counted, texts as
// dropped, and charged to its connection within a budget of the read-out's own
// (kChargeBytesPerSecond, shared as the host's is), so a peer that floods through it costs
// what a flood does; at its edge what came by then is read all the same (a batch each:
// unread bytes would reset the close).
#pragma once
#include <cstdint>
#include <vector>

#include "net/net_receive_state.h"

namespace netrx {

// Where a peer's taking stood at a stop (kept by slot: no newcomer comes while stopping):
// what it had acknowledged (the host's bytes written less those unacknowledged, wrapping)
// when it last took kStopTakeBytes at once, or all the host's system held for it, and when.
struct StopTake {
  uint32_t acked = 0;
  int64_t at = 0;
};

struct Stop {
  NetSession* s = nullptr;
  ThreadState* t = nullptr;
  int64_t at = 0;  // when a stop was asked for (0 none)
  std::vector<StopTake> takes;
  // The read-out: connections still read, and since when.
  struct Out {
    Client* c;
    int64_t idle, heard;
    StopTake take;
    bool paced;  // its part of the budget is spent: read on at the clock
  };
  std::vector<Out> outs;
  int64_t readOutAt = 0;
  // By slot: whether the host ended the connection's writing side.
  std::vector<uint8_t> writeEnded;
  std::vector<uint8_t> raw;  // by slot: a header no packet can have came, what follows is no packet
  ChargeBudget budget;       // the read-out's, for what it throws away
  int sharers = 0;           // connections read out, sharing it
  bool edge = false;         // its last look: read past the budget

  void Start(NetSession* session, ThreadState* state, int64_t now);
  bool Drained();
  void BeginReadOut(int64_t now);
  // One look at the connections read out: false once it is over (every peer ended, or
  // was let go, or kLastWordsMs passed: that look still reads what came by then).
  bool ReadOutStep(int64_t now);

  // The socket's calls, or a fed connection's.
  bool Fed(int slot);
  int SocketShutdownWrite(int slot);
  int ReadAway(int slot);
  bool CountAway(Client* c);
  int SocketUnackedBytes(int slot);
  uint32_t SocketBytesWritten(int slot);
  int64_t IdleWindow(const Client* c, int* trip);
  int64_t LastTaken(Client* c);
  int64_t TookAt(StopTake& k, int slot, int64_t now);
  void MarkTake(StopTake& k, int slot, int64_t now);
};

// A fed connection's, as its feed tells them (net_stream_feed.cpp): its round trip (-1
// unknown), the bytes the host wrote it, what of them its peer has not acknowledged (-1
// unknown).
int FedRoundTripMs(const ThreadState* t, int slot);
uint32_t FedBytesWritten(const ThreadState* t, int slot);
int FedUnackedBytes(const ThreadState* t, int slot);

}  // namespace netrx
