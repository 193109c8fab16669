// Fuzz target: the configuration loader's parsing of a file's text, then the written
// form of what loaded, loaded once more: it must give back the same sections and pairs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/config_store.h"
#include "files/file_stream.h"

static bool Same(const RtString& a, const RtString& b) {
  return a.length == b.length && (a.length == 0 || memcmp(a.data, b.data, a.length) == 0);
}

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
  // The nameless section is written first; otherwise the order stays.
  if (reloaded.sections.size() != doc.sections.size()) __builtin_trap();
  size_t k = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (const ConfigSection& s : doc.sections) {
      if (s.name.IsEmpty() != (pass == 0)) continue;
      const ConfigSection& r = reloaded.sections[k++];
      if (!Same(s.name, r.name) || s.pairs.size() != r.pairs.size()) __builtin_trap();
      for (size_t i = 0; i < s.pairs.size(); i++)
        if (!Same(s.pairs[i].key, r.pairs[i].key) || !Same(s.pairs[i].value, r.pairs[i].value))
          __builtin_trap();
    }
  }
  return 0;
}
