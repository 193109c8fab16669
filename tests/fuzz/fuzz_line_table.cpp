// Fuzz target: the text-line table's loading of a file's text, then its written-back
// text loaded once more: every line, the line count and the kept rest come back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/file_stream.h"
#include "files/line_table.h"

static void Load(LineTable& table, const uint8_t* data, size_t size) {
  table.Empty();
  FileStream stream = {};
  stream.mem = data;
  stream.size = (uint32_t)size;
  table.LoadFromStream(stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LineTable table, again;
  Load(table, data, size);
  if (table.lastLine < 0 || table.lastLine >= kLineTableLines) __builtin_trap();
  for (int i = 0; i < kLineTableLines; i++)
    if (memchr(table.lines[i], 0, kLineTableLineSize) == nullptr) __builtin_trap();
  if (table.keepFile) return 0;
  std::string text = table.Text();
  Load(again, (const uint8_t*)text.data(), text.size());
  if (again.lastLine != table.lastLine || again.tail != table.tail || again.keepFile) __builtin_trap();
  for (int i = 0; i <= table.lastLine; i++)
    if (strcmp(table.lines[i], again.lines[i]) != 0) __builtin_trap();
  return 0;
}
