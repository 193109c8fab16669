/*
 * Implements RtString, a byte string with a length and a heap block whose capacity counts the
 * terminator, together with free text helpers. An empty string points at the shared
 * EmptyStringLiteral with capacity 0, and blocks are deleted only under OwnsBlock. Reserve grows
 * blocks; the constructors, the append methods and Assign call it and then write the length and
 * terminator themselves. The helpers cut substrings, parse integers, search bytes with a skip
 * table and decode URL text into Latin-1.
 */
#include "core/rt_string.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

const char EmptyStringLiteral[1] = {0};

// The limit keeps Reserve's rounding in 32 bits: 0xFFFFFFF0 rounds to a capacity of 0xFFFFFFF4.
static const uint32_t kMaxStringLength = 0xFFFFFFF0u;

// The length after appending m bytes; a sum past the limit fails like the allocator.
static inline uint32_t GrownLength(uint32_t length, uint32_t m) {
  // Written as a subtraction so the check itself cannot wrap.
  if (m > kMaxStringLength - length) throw std::bad_alloc();
  return length + m;
}

static inline char* EmptyData() { return const_cast<char*>(EmptyStringLiteral); }

void* CopyMemoryFast(void* destination, const void* source, uint32_t n) {
  // memcpy is the fastest non-overlapping copy on every target we build for.
  if (n) memcpy(destination, source, n);
  return destination;
}

RtString::RtString(const char* text) : RtString() {
  uint32_t n = (uint32_t)strlen(text);
  if (n == 0) return;
  Reserve(n, 0);
  memcpy(data, text, n);
  data[n] = 0;
  length = n;
}

RtString::RtString(const RtString& other) : RtString() {
  if (other.length == 0) return;
  Reserve(other.length, 0);
  memcpy(data, other.data, other.length);
  data[other.length] = 0;
  length = other.length;
}

RtString::RtString(RtString&& other) noexcept : RtString() { Swap(other); }

// Clear frees the old block first, and the swap leaves the source holding the cleared empty state.
RtString& RtString::operator=(RtString&& other) noexcept {
  if (this != &other) {
    Clear();
    Swap(other);
  }
  return *this;
}

void RtString::Swap(RtString& other) {
  std::swap(data, other.data);
  std::swap(capacity, other.capacity);
  std::swap(length, other.length);
}

void RtString::Clear() {
  if (OwnsBlock()) delete[] data;
  data = EmptyData();
  capacity = 0;
  length = 0;
}

void RtString::Reserve(uint32_t n, int keep) {
  if (n == 0) return;
  // A request past 4 GB cannot be met; fail like the allocator instead of wrapping.
  if (n > kMaxStringLength) throw std::bad_alloc();
  if (n + 1 <= capacity) return;
  // n + 1 is rounded down to a multiple of 4 and 4 is added, always leaving room for the
  // terminator: n = 5 gives 8, n = 7 gives 12.
  uint32_t cap = ((n + 1) & ~3u) + 4;
  char* block = new char[cap];
  if (keep && length > 0) {
    memcpy(block, data, length);
    block[length] = 0;
  } else {
    // Without keep only the first four bytes are zeroed and length is left as it was, so callers
    // passing 0 set the length themselves.
    memset(block, 0, 4);
  }
  if (OwnsBlock()) delete[] data;
  data = block;
  capacity = cap;
}

char* RtString::GetBuffer(uint32_t n) {
  Reserve(n, 1);
  return data;
}

void RtString::UpdateLength() {
  // A block with no terminator gets one in its last byte: capacity 8 and no NUL gives length 7.
  if (capacity == 0 || data[0] == 0) {
    length = 0;
    return;
  }
  const void* nul = memchr(data + 1, 0, capacity - 1);
  if (nul) {
    length = (uint32_t)((const char*)nul - data);
  } else {
    data[capacity - 1] = 0;
    length = capacity - 1;
  }
}

// A negative n, or one at or past the length, changes nothing.
void RtString::Truncate(int32_t n) {
  if (n >= 0 && (uint32_t)n < length) {
    data[n] = 0;
    length = (uint32_t)n;
  }
}

// Strips trailing bytes 0 to 31, such as a carriage return and line feed.
void RtString::TrimTrailingControl() {
  while (length > 0 && (uint8_t)data[length - 1] <= 0x1F) data[--length] = 0;
}

void RtString::AppendChar(uint8_t c) {
  Reserve(length + 1, 1);
  data[length++] = (char)c;
  data[length] = 0;
}

// True when p points into this string's own block.
static inline bool InsideBlock(const RtString& s, const char* p) {
  return s.OwnsBlock() && (uintptr_t)p >= (uintptr_t)s.data && (uintptr_t)p < (uintptr_t)s.data + s.capacity;
}

RtString& RtString::AppendBytes(const char* bytes, uint32_t m) {
  if (m == 0) return *this;
  // Bytes from this string's own block are found again after the block moves.
  ptrdiff_t inside = InsideBlock(*this, bytes) ? bytes - data : -1;
  Reserve(GrownLength(length, m), 1);
  if (inside >= 0) bytes = data + inside;
  memmove(data + length, bytes, m);
  length += m;
  data[length] = 0;
  return *this;
}

RtString& RtString::Append(const char* text) { return AppendBytes(text, (uint32_t)strlen(text)); }

// Appending a string to itself doubles it: "ab" becomes "abab".
RtString& RtString::Append(const RtString& other) {
  uint32_t m = other.length;
  if (m == 0) return *this;
  Reserve(GrownLength(length, m), 1);
  // other may be this string: read its data after the reserve.
  memmove(data + length, other.data, m);
  length += m;
  data[length] = 0;
  return *this;
}

RtString& RtString::Assign(const RtString& source) {
  // The same data pointer means the same string or two empty literals, so there is nothing to
  // copy.
  if (source.data == data) return *this;
  if (source.length == 0) {
    if (data != EmptyStringLiteral) data[0] = 0;
    length = 0;
    return *this;
  }
  Reserve(source.length, 0);
  length = source.length;
  memcpy(data, source.data, length + 1);
  return *this;
}

void RtString::AssignCStringSwap(const char* text) {
  RtString temp(text);
  Swap(temp);
}

void RtString::AssignTextExact(const char* text) {
  // The new block is filled before the old one goes, so text may lie inside it.
  uint32_t n = (uint32_t)strlen(text);
  char* block = n ? new char[n + 1] : EmptyData();
  if (n) memcpy(block, text, n + 1);
  if (OwnsBlock()) delete[] data;
  data = block;
  length = n;
  capacity = n ? n + 1 : 0;
}

RtString Substring(const RtString& source, int32_t start, int32_t count) {
  RtString result;
  int64_t len = source.length;
  // A negative count means up to the end, and a count past the end is clipped: ("hello", 1, 10)
  // gives "ello". A start outside the text gives the empty string.
  int64_t c = count >= 0 ? count : len;
  if ((int64_t)start + c > len) c = len - start;
  if (c < 1 || start >= len || start < 0) return result;
  result.Reserve((uint32_t)c + 1, 1);
  memcpy(result.data, source.data + start, (size_t)c);
  result.length = (uint32_t)c;
  result.data[c] = 0;
  return result;
}

int32_t TextToInt(const char* text) {
  // long may be wider than 32 bits, so the value is clamped; text without leading digits gives 0.
  long v = strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

int32_t StringToInt(const RtString& s) { return TextToInt(s.data); }

int32_t FindBytes(const void* haystack, uint32_t hayLength, const void* needle, uint32_t m) {
  if (!haystack || !needle || m == 0) return -1;
  if (hayLength == 0) return 0;
  if (m > hayLength) return -1;
  const uint8_t* h = (const uint8_t*)haystack;
  const uint8_t* n = (const uint8_t*)needle;
  if (m == hayLength) return memcmp(h, n, m) == 0 ? 0 : -1;
  if (m == 1) {  // one byte: no skip table to build
    const void* p = memchr(h, n[0], hayLength);
    return p ? (int32_t)((const uint8_t*)p - h) : -1;
  }
  // Each needle byte before the last gets its distance from its last occurrence to the needle's
  // end, and every other byte gets m: for "abc", 'a' gets 2, 'b' 1 and the rest 3.
  uint32_t skip[256];
  for (int i = 0; i < 256; i++) skip[i] = m;
  for (uint32_t i = 0; i + 1 < m; i++) skip[n[i]] = m - 1 - i;
  uint32_t pos = 0, remaining = hayLength;
  for (;;) {
    uint8_t last = h[pos + m - 1];
    if (last == n[m - 1]) {
      int32_t k = (int32_t)m - 2;
      while (k >= 0 && h[pos + k] == n[k]) k--;
      if (k < 0) return (int32_t)pos;
    }
    uint32_t s = skip[last];
    // remaining counts the bytes from pos to the end, and the search stops when the shifted window
    // would not fit: with 5 bytes, m = 3 and s = 3, 2 < 3 leaves -1.
    if (remaining < s || remaining - s < m) return -1;
    remaining -= s;
    pos += s;
  }
}

const char* FindAnyOf(const char* text, const char* set) {
  if (!*text || !*set) return nullptr;
  const char* p = strpbrk(text, set);
  return p;
}

RtString** DeleteRtStringBlock(RtString** field) {
  // Blocks of strings made by new[] are released through delete[], which clears
  // each element from the last to the first.
  if (*field) delete[] *field;
  return field;
}

// Two- and three-byte sequences are decoded, and codes above 255 become a space: C3 A9 gives E9,
// while E2 82 AC gives ' '. Other bytes over 0x7F, and lead bytes too close to the end, are
// dropped one at a time.
void Utf8ToLatin1(RtString& s) {
  RtString t;
  const uint8_t* p = (const uint8_t*)s.data;
  uint32_t n = s.length, i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b < 0x80) {
      t.AppendChar(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n) {
      uint32_t code = ((uint32_t)(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
      t.AppendChar(code < 256 ? (uint8_t)code : ' ');
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n) {
      uint32_t code = ((uint32_t)(b & 0x0F) << 12) | ((uint32_t)(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      t.AppendChar(code < 256 ? (uint8_t)code : ' ');
      i += 3;
    } else {
      i += 1;
    }
  }
  s.Assign(t);
}

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RtString DecodeUrlText(const RtString& source) {
  RtString result;
  const char* p = source.data;
  uint32_t n = source.length, i = 0;
  while (i < n) {
    char c = p[i];
    if (c == '%') {
      int h1 = HexDigitValue((uint8_t)p[i + 1]);  // the NUL at the end stops a trailing '%'
      // A bad first or second digit skips the '%' and the byte after it and keeps the rest: "%zz"
      // gives "z" and "%4g" gives "g".
      if (h1 < 0) { i += 2; continue; }
      int h2 = HexDigitValue((uint8_t)p[i + 2]);
      if (h2 < 0) { i += 2; continue; }
      result.AppendChar((uint8_t)(h1 * 16 + h2));
      i += 3;
    } else if (c == '+') {
      result.AppendChar(' ');
      i += 1;
    } else {
      result.AppendChar((uint8_t)c);
      i += 1;
    }
  }
  // Decoded bytes are read as UTF-8, so "%C3%A9" ends as the single byte E9.
  Utf8ToLatin1(result);
  return result;
}
