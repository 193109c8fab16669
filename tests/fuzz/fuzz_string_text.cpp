// Fuzz target: the string functions that meet outside text (URL forms, hexadecimal
// cipher text, split, replace, wildcard names). The first byte picks the split point of
// the input into two texts and the flags; every result must stay terminated and counted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/compare_builtins.h"
#include "core/rt_array.h"
#include "core/string_builtins.h"
#include "core/string_cipher.h"

static void Check(const RtString& s) {
  if (s.data[s.length] != 0) __builtin_trap();
  if (s.capacity && s.length + 1 > s.capacity) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  uint8_t mode = data[0];
  size_t cut = 1 + (size - 1) * (mode & 0x0F) / 15;
  RtString a, b;
  a.AppendBytes((const char*)data + 1, (uint32_t)(cut - 1));
  b.AppendBytes((const char*)data + cut, (uint32_t)(size - cut));

  Check(DecodeUrlText(a));
  Check(UrlEncode(a));
  RtString hex(b);
  RtString plain = DecryptFromHex(a, hex);
  Check(plain);
  Check(EncryptToHex(a, b));
  Check(ReplaceAll(a, b, RtString("<>")));
  Check(TrimLeft(a, b));
  Check(TrimRight(a, b));
  RtArray<RtString> fields;
  int32_t n = SplitToArray(a, fields, b, mode & 0x10);
  for (int32_t i = 0; i < n; i++) Check(fields.data[i]);
  FindLastUpTo(a, b, (int32_t)(int8_t)mode);
  FindFrom(a, b, (int32_t)(int8_t)mode);
  MatchWildcard(a.data, b.data);
  return 0;
}
