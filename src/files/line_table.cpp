#include "files/line_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error_state.h"
#include "core/string_builtins.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "files/safe_save.h"
#include "files/stream_lines.h"

void LineTable::Empty() {
  memset(fileName, 0, sizeof fileName);
  memset(lines, 0, sizeof lines);
  lastLine = 0;
  dirty = 0;
  keepFile = 0;
  tail.clear();
}

std::string LineTable::Text() const {
  std::string text;
  for (int32_t i = 0; i <= lastLine && i < kLineTableLines; i++) {
    text += lines[i];
    // A line of the full 1023 bytes ends with LF alone, so that it and its end fit in
    // one line read when the file is loaded again.
    text += strlen(lines[i]) < kLineTableLineSize - 1 ? "\r\n" : "\n";
  }
  return text + tail;
}

int LineTable::WriteBack() {
  if (keepFile) {
    printf("can't write to file: %s\n", fileName);
    return 0;
  }
  std::string text = Text();
  return ReplaceFileContents(fileName, text.data(), (uint32_t)text.size());
}

// After a line read that took kStreamLineMax bytes without a line feed: steps back so
// that a slot keeps 1023 bytes and nothing of the file is dropped; a CR that would end
// the slot goes to the next one too (a CR before the line end is not read back).
static void StepBackAfterFullLine(FileStream& stream, uint32_t start, const char* line) {
  if (stream.pos - start != kStreamLineMax) return;
  uint8_t last = 0;
  if (!stream.Seek((int32_t)(stream.pos - 1), 0) || !stream.Read(&last, 1) || last == '\n') return;
  uint32_t back = line[kLineTableLineSize - 2] == '\r' ? 2 : 1;
  stream.Seek((int32_t)(stream.pos - back), 0);
}

void LineTable::LoadFromStream(FileStream& stream) {
  char line[kStreamLineMax + 1];
  for (int32_t i = 0; i < kLineTableLines; i++) {
    uint32_t start = stream.pos;
    if (ReadStreamLine(stream, line) < 0) break;
    StepBackAfterFullLine(stream, start, line);
    size_t keep = line[kLineTableLineSize - 2] == '\r' && strlen(line) >= kLineTableLineSize - 1
                      ? kLineTableLineSize - 2
                      : kLineTableLineSize - 1;
    memcpy(lines[i], line, keep);
    memset(lines[i] + keep, 0, kLineTableLineSize - keep);
    lastLine = i;
  }
  // The rest of a longer file is kept for the write-back, or the file is not written.
  int64_t at = (int32_t)stream.pos, left = (int64_t)stream.size - at;
  if (at < 0 || left <= 0) return;
  if (left > kLineTableTailMax || !stream.Seek((int32_t)at, 0)) {
    keepFile = 1;
    return;
  }
  tail.resize((size_t)left);
  if (!stream.Read(&tail[0], (uint32_t)left)) {
    tail.clear();
    keepFile = 1;
  }
}

float LineTable::Open(const char* name) {
  ClearRuntimeError();
  if (name && strcmp(name, fileName) == 0) return 0.0f;
  if (fileName[0] && dirty) WriteBack();
  Empty();
  if (!name) return 0.0f;
  // A name the table cannot hold whole is no file: cut short, it would name another
  // file, which a write-back would then overwrite.
  size_t n = strlen(name);
  if (n >= sizeof fileName) {
    SetRuntimeError(kErrNoSuchFile);
    return 3.0f;
  }
  memcpy(fileName, name, n + 1);
  char path[1024];
  FileStream stream = {};
  if (!ResolveFilePath(g_DataResolver, fileName, path, 1) || !stream.OpenRead(path)) {
    SetRuntimeError(kErrNoSuchFile);
    return 3.0f;
  }
  LoadFromStream(stream);
  stream.Close();
  return 0.0f;
}

static void WriteBackAtExit() { GetLineTable().Open(nullptr); }

LineTable& GetLineTable() {
  static LineTable* table = [] {
    static LineTable storage;
    storage.Empty();
    atexit(WriteBackAtExit);
    return &storage;
  }();
  return *table;
}

float LineTableGetLine(const RtString& name, uint32_t line, RtString& out) {
  ClearRuntimeError();
  if (line >= kLineTableLines) {
    out = "NO_DATA";
    SetRuntimeError(kErrOutOfMemory);
    return 7.0f;
  }
  LineTable& table = GetLineTable();
  if (table.Open(name.c_str()) == 3.0f) {
    out = "NO_FILE";
    return 3.0f;
  }
  out = table.lines[line];
  out.TrimTrailingControl();
  if (out.IsEmpty()) out = "NO_DATA";
  return 0.0f;
}

float LineTableGetLineInteger(const RtString& name, uint32_t line, int32_t& out) {
  RtString text;
  float result = LineTableGetLine(name, line, text);
  out = StringToInt(text);
  return result;
}

float LineTableGetLineNumber(const RtString& name, uint32_t line, float& out) {
  RtString text;
  float result = LineTableGetLine(name, line, text);
  out = StringToFloat(text);
  return result;
}

float LineTableSetLine(const RtString& name, uint32_t line, const RtString& text) {
  ClearRuntimeError();
  if (line >= kLineTableLines) {
    SetRuntimeError(kErrOutOfMemory);
    return 7.0f;
  }
  LineTable& table = GetLineTable();
  table.Open(name.c_str());
  // A line ends at its first line break: the rest would come back as other lines.
  uint32_t n = text.length < kLineTableLineSize - 1 ? text.length : kLineTableLineSize - 1;
  for (uint32_t k = 0; k < n; k++)
    if (text.data[k] == '\n' || text.data[k] == '\r') n = k;
  memset(table.lines[line], 0, kLineTableLineSize);
  memcpy(table.lines[line], text.data, n);
  if ((int32_t)line > table.lastLine) table.lastLine = (int32_t)line;
  table.dirty = 1;
  return 0.0f;
}

float LineTableSetLineNumber(const RtString& name, uint32_t line, float number) {
  return LineTableSetLine(name, line, RtString(number));
}

// Line numbers given as numbers are truncated toward zero; negative ones wrap to a
// number above 255 and so are out of range.
static uint32_t LineIndex(float line) {
  if (!(line > -1.0f) || line >= 4294967296.0f) return 0xFFFFFFFFu;
  return (uint32_t)(int64_t)line;
}

float LineTableGetLine(const RtString& name, float line, RtString& out) {
  return LineTableGetLine(name, LineIndex(line), out);
}
float LineTableGetLineInteger(const RtString& name, float line, int32_t& out) {
  return LineTableGetLineInteger(name, LineIndex(line), out);
}
float LineTableGetLineNumber(const RtString& name, float line, float& out) {
  return LineTableGetLineNumber(name, LineIndex(line), out);
}
float LineTableSetLine(const RtString& name, float line, const RtString& text) {
  return LineTableSetLine(name, LineIndex(line), text);
}
float LineTableSetLineNumber(const RtString& name, float line, float number) {
  return LineTableSetLineNumber(name, LineIndex(line), number);
}
