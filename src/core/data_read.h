// DATA and READ: the compiled program's tables of items and the one read cursor.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

// A number item has text null; a text item holds its NUL-terminated text.
struct DataItem {
  float value;
  const char* text;
};

struct ReadDataCursorRecord {
  const DataItem* items;
  int32_t count;
  int32_t index;  // next item to read
};

// The current table; null when the program has no DATA.
extern ReadDataCursorRecord* ReadDataCursor;

// Each read takes the next item converted to the reader's type and advances the
// cursor. No cursor or no item left: error 20 and the program end, out untouched.
void ReadDataInt(int32_t& out);
void ReadDataFloat(float& out);
void ReadDataString(RtString& out);
