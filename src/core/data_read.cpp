/*
 * Reads DATA items through the global cursor: each reader takes the current item from NextItem,
 * converts its text or its float to the reader's type, and only then advances the index, so a
 * failed read changes neither the output nor the cursor.
 */
#include "core/data_read.h"

#include "core/error_state.h"
#include "core/number_format.h"
#include "core/program_end.h"
#include "core/saturate.h"
#include "core/string_builtins.h"

ReadDataCursorRecord* ReadDataCursor = nullptr;

// The item to read next, or null after error 20 (only when the program end is running).
static const DataItem* NextItem() {
  ReadDataCursorRecord* cursor = ReadDataCursor;
  if (!cursor || !cursor->items || cursor->index < 0 || cursor->index >= cursor->count) {
    SetRuntimeError(kErrOutOfData);
    EndProgram();
    return nullptr;
  }
  return &cursor->items[cursor->index];
}

void ReadDataInt(int32_t& out) {
  const DataItem* item = NextItem();
  if (!item) return;
  if (item->text) {
    out = TextToInt(item->text);
  } else {
    out = TruncateToInt32(item->value);
  }
  ReadDataCursor->index++;
}

void ReadDataFloat(float& out) {
  const DataItem* item = NextItem();
  if (!item) return;
  out = item->text ? TextToFloat(item->text) : item->value;
  ReadDataCursor->index++;
}

void ReadDataString(RtString& out) {
  const DataItem* item = NextItem();
  if (!item) return;
  // A number item becomes text through the float constructor: 3 reads as "3", 0.5 as ".5".
  if (item->text)
    out = RtString(item->text);
  else
    out = RtString(item->value);
  ReadDataCursor->index++;
}
