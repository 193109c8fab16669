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

int64_t WriteLogFlight(const WriteLog& log, uint32_t acked, int packets, int segment) {
  if (packets <= 0 || segment <= 0) return 0;
  // (Acknowledged up to before the oldest kept run: what is unknown counts a segment a packet.)
  if (log.used == 0 || (int32_t)(log.start - acked) > 0) return (int64_t)packets * segment;
  int64_t flight = 0;
  uint32_t from = log.start;
  for (int k = log.used - 1; k >= 0 && packets > 0; k--) {
    uint32_t end = log.ends[(log.newest - k + kWriteLogRuns) % kWriteLogRuns];
    // (Counts wrap: a run wholly acknowledged ends at or before `acked`.)
    uint32_t runFrom = (int32_t)(acked - from) > 0 ? acked : from;
    from = end;
    if ((int32_t)(end - runFrom) <= 0) continue;
    uint32_t bytes = end - runFrom;
    uint32_t cut = (bytes + (uint32_t)segment - 1) / (uint32_t)segment;
    if (cut >= (uint32_t)packets) return flight + (bytes < (uint64_t)packets * (uint32_t)segment ? bytes : (int64_t)packets * segment);
    flight += bytes;
    packets -= (int)cut;
  }
  return flight + (int64_t)packets * segment;  // (older or unknown: a segment each at most)
}
