// What is in flight on a stream, told from its writes where the system tells only all it
// holds and how many packets are in flight (older systems).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/write_log.h"

namespace {

struct Write {
  uint32_t bytes;
  bool joined;  // bytes waited unsent before it
};

WriteLog Logged(uint32_t start, const std::vector<Write>& writes) {
  WriteLog log;
  WriteLogStart(log, start);
  uint32_t at = start;
  for (const Write& w : writes) WriteLogAdd(log, at += w.bytes, w.joined);
  return log;
}

}  // namespace

// The packets in flight are the oldest unacknowledged ones: each write sent at once is
// packets of its own, writes that waited unsent are cut together at the segment's size.
TEST(WriteLog, TellsTheBytesInFlightFromThePacketsAndTheWrites) {
  const uint32_t kAt = 5000;
  const int kSegment = 8180;  // (the loopback's, the host's segments at 8 KiB at most)
  std::vector<Write> small(24, Write{4096, false}), joined(10, Write{4096, true});
  joined[0].joined = false;
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<Write> writes;
    uint32_t acked;  // past the start
    int packets;
    int64_t flight;
  } cases[] = {
      {"24 writes of 4 KiB sent at once, all in flight", kAt, small, 0, 24, 24 * 4096},
      {"the same, the first 10 acknowledged", kAt, small, 10 * 4096, 14, 14 * 4096},
      {"the same, acknowledged within a write: its rest is a packet", kAt, small, 4096 + 1000, 23, 3096 + 22 * 4096},
      {"10 writes of 4 KiB that waited, cut at the segment: 3 packets", kAt, joined, 0, 3, 3 * kSegment},
      {"the same, 6 packets: all 40 KiB", kAt, joined, 0, 6, 10 * 4096},
      {"a write of 20,000 bytes sent at once, 3 packets", kAt, {{20000, false}}, 0, 3, 20000},
      {"a write of 20,000 bytes, 2 packets of it", kAt, {{20000, false}}, 0, 2, 2 * kSegment},
      {"more packets than writes known: the rest a segment each", kAt, {{1000, false}}, 0, 3, 1000 + 2 * kSegment},
      {"nothing in flight", kAt, small, 0, 0, 0},
      {"the stream's count wraps within the writes", 0xFFFFF000u, small, 2 * 4096, 4, 4 * 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog log = Logged(c.start, c.writes);
    EXPECT_EQ(WriteLogFlight(log, c.start + c.acked, c.packets, kSegment), c.flight);
  }
}

// Writes past what is kept: packets acknowledged up to before the oldest kept run count a
// segment each, as the packets alone would tell.
TEST(WriteLog, PastWhatItKeepsCountsASegmentAPacket) {
  const int kSegment = 1448;
  std::vector<Write> writes(kWriteLogRuns + 10, Write{500, false});
  WriteLog log = Logged(0, writes);
  EXPECT_EQ(WriteLogFlight(log, 0, 5, kSegment), 5 * kSegment) << "the oldest runs are gone";
  EXPECT_EQ(WriteLogFlight(log, 10 * 500, 5, kSegment), 5 * 500) << "the oldest kept run on";
}
