// The dialect's string: a counted, NUL-terminated byte string held by value.
// Empty strings share one read-only literal and own no memory.
#pragma once
#include <cstdint>

extern const char EmptyStringLiteral[1];

struct RtString {
  char* data;
  uint32_t capacity;  // bytes in the owned block, 0 while data is EmptyStringLiteral
  uint32_t length;    // bytes before the NUL

  RtString() : data(const_cast<char*>(EmptyStringLiteral)), capacity(0), length(0) {}
  RtString(const char* text);
  RtString(const RtString& other);
  RtString(RtString&& other) noexcept;
  // Number texts (core/number_format.cpp): "%d"; reals with ten significant digits,
  // trimmed (0.5 gives .5, 100 gives 100, 1e10 gives 1.000000000e+10).
  explicit RtString(int32_t value);
  explicit RtString(float value);
  explicit RtString(double value);
  // Wide text in the current locale's multibyte form (core/string_builtins.cpp).
  explicit RtString(const wchar_t* text);
  ~RtString() { Clear(); }

  RtString& operator=(const RtString& other) { Assign(other); return *this; }
  RtString& operator=(RtString&& other) noexcept;
  RtString& operator=(const char* text) { AssignCStringSwap(text); return *this; }
  RtString& operator+=(const RtString& other) { return Append(other); }
  RtString& operator+=(const char* text) { return Append(text); }

  void Clear();
  void Reserve(uint32_t n, int keep);
  char* GetBuffer(uint32_t n);
  void UpdateLength();
  void Truncate(int32_t n);
  void TrimTrailingControl();
  void AppendChar(uint8_t c);
  RtString& Append(const char* text);
  RtString& Append(const RtString& other);
  // Appends n bytes (n may be 0). Texts and bytes may come from this string's own block.
  RtString& AppendBytes(const char* bytes, uint32_t n);
  RtString& Assign(const RtString& source);
  void AssignCStringSwap(const char* text);
  void AssignTextExact(const char* text);
  void Swap(RtString& other);
  // Case and wide text (core/string_builtins.cpp). AssignWide answers the byte count.
  void MakeLower();
  void MakeUpper();
  int32_t AssignWide(const wchar_t* text);

  const char* c_str() const { return data; }
  bool IsEmpty() const { return length == 0; }
  bool OwnsBlock() const { return data != EmptyStringLiteral && data != nullptr; }
};

RtString Substring(const RtString& source, int32_t start, int32_t count);
int32_t StringToInt(const RtString& s);
// strtol base 10 of a text (white space, sign, digits; none gives 0), held to the 32-bit
// range so every target reads the same value.
int32_t TextToInt(const char* text);
int32_t FindBytes(const void* haystack, uint32_t hayLength, const void* needle, uint32_t needleLength);
const char* FindAnyOf(const char* text, const char* set);
void* CopyMemoryFast(void* destination, const void* source, uint32_t n);
RtString** DeleteRtStringBlock(RtString** field);
void Utf8ToLatin1(RtString& s);
RtString DecodeUrlText(const RtString& source);
// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int HexDigitValue(int c);
