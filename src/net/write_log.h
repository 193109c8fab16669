// What a stream's writes were, kept to tell how much of what its system holds is in flight
// where the system cannot say what is unsent (before Linux 2.6.38): it tells only all it
// holds (SIOCOUTQ) and how many packets are in flight (TCP_INFO). Packets are cut from the
// writes: one made while nothing waited unsent goes out at once as packets of its own (a
// small write, one small packet); one made while bytes waited unsent joins them, and the
// system cuts those into packets of its segment size as its window opens. Counting every
// packet at the segment size, as TCP_INFO alone allows, takes a window of small packets
// for several times its bytes, and what is unsent for nothing.
//
// Plain records; the caller keeps the stream's byte count (wrapping).
#pragma once
#include <cstdint>

enum {
  // Runs kept: a window of small writes (the thread writes a few KiB at a time), with
  // room. Packets past the oldest kept count at the segment size.
  kWriteLogRuns = 64,
};

static_assert((kWriteLogRuns & (kWriteLogRuns - 1)) == 0, "the ring wraps by a mask");

struct WriteLog {
  uint32_t ends[kWriteLogRuns];  // where each run of writes ends, in the stream's count
  uint32_t start = 0;            // where the oldest kept run begins
  int newest = -1;               // the newest run (-1: none yet)
  int used = 0;                  // runs kept
};

// The stream's count is `at` and nothing was written yet.
inline void WriteLogStart(WriteLog& log, uint32_t at) {
  log.start = at;
  log.newest = -1;
  log.used = 0;
}
// A write ended at `end`; `joined` when bytes waited unsent before it (it joins them).
void WriteLogAdd(WriteLog& log, uint32_t end, bool joined);
// Bytes in flight: the first `packets` packets after `acked` (all before it acknowledged),
// packets of `segment` bytes at most cut from each run.
int64_t WriteLogFlight(const WriteLog& log, uint32_t acked, int packets, int segment);
