// Text lines from a FileStream, read the way the channel built-ins read them.
#pragma once
#include <cstdint>

struct FileStream;

enum { kStreamLineMax = 1024 };

// Reads one line of at most kStreamLineMax bytes into line (kStreamLineMax + 1 bytes,
// zero-filled and NUL-terminated). LF ends a line and a CR right before it is dropped;
// data that ends without LF ends the line as if one followed. A line longer than the
// limit comes back in pieces. The result is the text's length (bytes before the first
// zero byte), or -1 when the stream had no data left at all.
int32_t ReadStreamLine(FileStream& stream, char* line);
