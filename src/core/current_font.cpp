/*
 * Keeps the current font number in one static; SetCurrentFont refuses numbers above 31.
 */
#include "core/current_font.h"

#include "core/error_state.h"

static uint32_t g_currentFont = 0;

void SetCurrentFont(uint32_t n) {
  if (n > 31) {
    SetRuntimeError(kErrOutOfMemory);
    return;
  }
  g_currentFont = n;
}

uint32_t GetCurrentFont() { return g_currentFont; }
