#include "files/line_table.h"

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
}

int LineTable::WriteBack() {
  std::string text;
  for (int32_t i = 0; i <= lastLine && i < kLineTableLines; i++) {
    text += lines[i];
    text += "\r\n";
  }
  return ReplaceFileContents(fileName, text.data(), (uint32_t)text.size());
}

void LineTable::LoadFromStream(FileStream& stream) {
  char line[kStreamLineMax + 1];
  for (int32_t i = 0; i < kLineTableLines; i++) {
    if (ReadStreamLine(stream, line) < 0) break;
    // A line keeps at most what is written back and read again as the same line.
    memcpy(lines[i], line, kLineTableLineKeep);
    memset(lines[i] + kLineTableLineKeep, 0, kLineTableLineSize - kLineTableLineKeep);
    lastLine = i;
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
  uint32_t n = text.length < (uint32_t)kLineTableLineKeep ? text.length : (uint32_t)kLineTableLineKeep;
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
