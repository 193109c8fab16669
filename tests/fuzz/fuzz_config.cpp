// Fuzz target: the configuration loader's parsing of a file's text, then the written
// form of what loaded, loaded once more.
#include <cstddef>
#include <cstdint>

#include "files/config_store.h"
#include "files/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileStream stream = {};
  stream.mem = data;
  stream.size = (uint32_t)size;
  ConfigDocument doc;
  doc.LoadFromStream(stream);
  for (const ConfigSection& s : doc.sections)
    if (s.pairs.empty()) __builtin_trap();  // sections without pairs are never kept
  RtString text = doc.Text();
  FileStream again = {};
  again.mem = (const uint8_t*)text.data;
  again.size = text.length;
  ConfigDocument reloaded;
  reloaded.LoadFromStream(again);
  return 0;
}
