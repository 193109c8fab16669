/*
 * Holds the one runtime error record: SetCurrentLine stores the running line, SetRuntimeError
 * copies it into errorLine beside the code, and the text and assertion helpers read that record.
 */
#include "core/error_state.h"

#include <cstdio>
#include "core/program_end.h"

RtErrorState g_RtError = {0, 0, 0};
int32_t PositionTag = 0;

void SetRuntimeError(int32_t code) {
  g_RtError.code = code;
  g_RtError.errorLine = g_RtError.currentLine;
}

void ClearRuntimeError() { g_RtError.code = 0; }

void ClearRuntimeErrorState() { g_RtError = RtErrorState{0, 0, 0}; }

void SetCurrentLine(int32_t tag, int32_t line) {
  PositionTag = tag;
  g_RtError.currentLine = line;
}

const char* ErrorCodeText(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 3: return "no such file";
    case 7: return "out of memory";
    case 9: return "out of bounds";
    case 20: return "out of data";
    default: return "unknown error";
  }
}

RtString LastErrorText() {
  char buf[1024];
  // The code is padded to four digits: error 20 gives "0020 out of data"; codes missing from the
  // switch, such as 8 and 21, read "unknown error".
  snprintf(buf, sizeof buf, "%.4d %s", g_RtError.code, ErrorCodeText(g_RtError.code));
  return RtString(buf);
}

void AssertValue(int32_t value) {
  if (value) return;
  printf("Assertion: Value = %d\n", value);
  SetRuntimeError(kErrAssertion);
  EndProgram();
}
