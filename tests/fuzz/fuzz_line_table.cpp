// Fuzz target: the text-line table's loading of a file's text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/file_stream.h"
#include "files/line_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LineTable table;
  table.Empty();
  FileStream stream = {};
  stream.mem = data;
  stream.size = (uint32_t)size;
  table.LoadFromStream(stream);
  if (table.lastLine < 0 || table.lastLine >= kLineTableLines) __builtin_trap();
  for (int i = 0; i < kLineTableLines; i++)
    if (memchr(table.lines[i], 0, kLineTableLineSize) == nullptr) __builtin_trap();
  return 0;
}
