// The runtime error state: errors are values; fatal ones go through EndProgram.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

enum RtErrorCode : int32_t {
  kErrSuccess = 0,
  kErrNoSuchFile = 3,
  kErrOutOfMemory = 7,      // also a slot, channel or font number out of range
  kErrStringArrayPush = 8,  // push onto a string array with a second extent
  kErrOutOfBounds = 9,
  kErrOutOfData = 20,
  kErrAssertion = 21,
};

struct RtErrorState {
  int32_t code;
  int32_t errorLine;
  int32_t currentLine;
};

extern RtErrorState g_RtError;
extern int32_t PositionTag;

void SetRuntimeError(int32_t code);
void ClearRuntimeError();
void ClearRuntimeErrorState();  // code and both lines
void SetCurrentLine(int32_t tag, int32_t line);
inline int32_t RuntimeErrorCode() { return g_RtError.code; }
const char* ErrorCodeText(int32_t code);
RtString LastErrorText();
void AssertValue(int32_t value);
