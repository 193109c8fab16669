/*
 * Reads one text line from a FileStream, either a stdio file or an in-memory block, and leaves pos
 * at the byte after the line. The file reader fetches 64-byte chunks and seeks back to just past
 * the line feed, because fread may read beyond it. Both readers end in FinishLine, which
 * NUL-terminates the line and strips a CR before the LF.
 */
#include "files/stream_lines.h"

#include <cstdio>
#include <cstring>

#include "files/file_stream.h"

// Drops the LF-ended line's CR and answers the length up to the first zero byte.
static int32_t FinishLine(char* line, uint32_t taken, bool endedByLineFeed) {
  line[taken] = 0;
  if (endedByLineFeed && taken > 0 && line[taken - 1] == '\r') line[taken - 1] = 0;
  return (int32_t)strlen(line);
}

static int32_t ReadFileLine(FileStream& s, char* line) {
  long start = ftell(s.fp);
  if (start < 0) return -1;
  uint32_t got = 0;
  while (got < kStreamLineMax) {
    uint32_t want = kStreamLineMax - got < 64 ? kStreamLineMax - got : 64;
    size_t n = fread(line + got, 1, want, s.fp);
    if (n == 0 && got == 0) {
      s.pos = (uint32_t)start;
      return -1;
    }
    const char* lf = (const char*)memchr(line + got, '\n', n);
    if (lf) {
      uint32_t taken = (uint32_t)(lf - line);
      s.pos = (uint32_t)start + taken + 1;
      fseek(s.fp, (long)s.pos, SEEK_SET);
      return FinishLine(line, taken, true);
    }
    got += (uint32_t)n;
    if (n < want) {
      // The data ended: a line feed is taken to follow, so the next read meets the end.
      s.pos = (uint32_t)start + got + 1;
      fseek(s.fp, (long)s.pos, SEEK_SET);
      return FinishLine(line, got, true);
    }
  }
  // A full 1024-byte piece without an LF: the rest of the line comes with the next call, and a
  // final CR is kept because no LF was seen.
  s.pos = (uint32_t)start + got;
  fseek(s.fp, (long)s.pos, SEEK_SET);
  return FinishLine(line, got, false);
}

static int32_t ReadMemoryLine(FileStream& s, char* line) {
  // The int32 cast also treats positions at or above 2^31 as the end of the data.
  if ((int32_t)s.pos < 0 || s.pos >= s.size) return -1;
  uint32_t left = s.size - s.pos;
  uint32_t limit = left < kStreamLineMax ? left : (uint32_t)kStreamLineMax;
  const uint8_t* from = s.mem + s.pos;
  const uint8_t* lf = (const uint8_t*)memchr(from, '\n', limit);
  if (lf) {
    uint32_t taken = (uint32_t)(lf - from);
    memcpy(line, from, taken);
    s.pos += taken + 1;
    return FinishLine(line, taken, true);
  }
  memcpy(line, from, limit);
  s.pos += limit;
  // limit equals left only when the data ran out, so the line counts as LF-ended; otherwise this
  // is a piece of a longer line.
  return FinishLine(line, limit, limit == left);
}

int32_t ReadStreamLine(FileStream& stream, char* line) {
  memset(line, 0, kStreamLineMax + 1);
  if (stream.fp) return ReadFileLine(stream, line);
  if (stream.mem) return ReadMemoryLine(stream, line);
  return -1;
}
