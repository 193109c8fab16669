// Numbered text lines of one file at a time (lines 0..255 of up to 1023 bytes).
// Naming another file writes a changed table back (CR LF after every line) and loads
// the other; the table is also written back at exit. Results are 0.0, 3.0 or 7.0.
#pragma once
#include <cstdint>
#include <string>
#include "core/rt_string.h"

struct FileStream;

enum { kLineTableLines = 256, kLineTableLineSize = 1024 };
// What follows line 255 in a file is kept as it is and written back after the lines, up
// to this much; a longer file is read but never written over.
enum { kLineTableTailMax = 1 << 20 };

struct LineTable {
  char fileName[1024];
  char lines[kLineTableLines][kLineTableLineSize];
  int32_t lastLine;  // highest line holding data (0 when empty or one line)
  uint8_t dirty;
  uint8_t keepFile;  // the file is longer than the table can give back: no write-back
  std::string tail;  // the file's bytes after line 255

  // Makes the table hold the named file; name null writes back and empties it.
  float Open(const char* name);
  // Loads up to 256 lines of the stream's text (the loader's parsing step).
  void LoadFromStream(FileStream& stream);
  // Writes the held file back (safely); 1 when written.
  int WriteBack();
  // The text written back: every line to the last one, ended by CR LF (LF alone after
  // a line of 1023 bytes), then the kept rest of the file.
  std::string Text() const;
  void Empty();
};

// The process-wide table, built empty on first use; it is written back at exit.
LineTable& GetLineTable();

float LineTableGetLine(const RtString& name, uint32_t line, RtString& out);
float LineTableGetLineInteger(const RtString& name, uint32_t line, int32_t& out);
float LineTableGetLineNumber(const RtString& name, uint32_t line, float& out);
float LineTableSetLine(const RtString& name, uint32_t line, const RtString& text);
float LineTableSetLineNumber(const RtString& name, uint32_t line, float number);
// The forms taking the line number as a number (truncated toward zero).
float LineTableGetLine(const RtString& name, float line, RtString& out);
float LineTableGetLineInteger(const RtString& name, float line, int32_t& out);
float LineTableGetLineNumber(const RtString& name, float line, float& out);
float LineTableSetLine(const RtString& name, float line, const RtString& text);
float LineTableSetLineNumber(const RtString& name, float line, float number);
