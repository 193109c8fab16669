#include "net/write_log.h"

void WriteLogAdd(WriteLog& log, uint32_t end, bool joined) {
  if (joined && log.used > 0) {
    log.ends[log.newest] = end;
    return;
  }
  if (log.used == kWriteLogRuns) {  // (the oldest goes)
    int oldest = (log.newest + 1) % kWriteLogRuns;
    log.start = log.ends[oldest];
    log.used--;
  }
  log.newest = (log.newest + 1) % kWriteLogRuns;
  log.ends[log.newest] = end;
  log.used++;
}

// Packets a run of `bytes` (more than none) is cut into: a run is a few segments mostly,
// counted without a division (the console's ARM926 divides in a library call).
static uint32_t PacketsOf(uint32_t bytes, uint32_t segment) {
  uint32_t packets = 1;
  for (; bytes > segment && packets < 8; packets++) bytes -= segment;
  return bytes > segment ? packets + (bytes - 1) / segment : packets;
}

int64_t WriteLogFlight(const WriteLog& log, uint32_t acked, int packets, int segment) {
  if (packets <= 0 || segment <= 0) return 0;
  // (Acknowledged up to before the oldest kept run: what is unknown counts a segment a packet.)
  if (log.used == 0 || (int32_t)(log.start - acked) > 0) return (int64_t)packets * segment;
  int64_t flight = 0;
  uint32_t from = log.start, left = (uint32_t)packets;
  unsigned k = (unsigned)(log.newest - log.used + 1 + kWriteLogRuns) & (kWriteLogRuns - 1);
  for (int n = log.used; n > 0; n--, k = (k + 1) & (kWriteLogRuns - 1)) {
    uint32_t end = log.ends[k];
    // (Counts wrap: a run wholly acknowledged ends at or before `acked`.)
    uint32_t runFrom = (int32_t)(acked - from) > 0 ? acked : from;
    from = end;
    if ((int32_t)(end - runFrom) <= 0) continue;
    uint32_t bytes = end - runFrom, cut = PacketsOf(bytes, (uint32_t)segment);
    if (cut >= left) return flight + (cut == left ? bytes : (int64_t)left * segment);
    flight += bytes;
    left -= cut;
  }
  return flight + (int64_t)left * segment;  // (more than the writes tell: a segment each at most)
}
