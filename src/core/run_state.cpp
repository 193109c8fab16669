/*
 * Keeps the pause flag and the escape-quits switch as file-level bytes; SetPaused calls the
 * program's handler by name only when the flag actually changes.
 */
#include "core/run_state.h"

#include "core/callbacks.h"

static uint8_t g_quitOnEscape = 1;
static uint8_t g_paused = 0;

void SetQuitOnEscape(float value) { g_quitOnEscape = value != 0.0f; }
bool GetQuitOnEscape() { return g_quitOnEscape != 0; }
bool IsPaused() { return g_paused != 0; }
void ClearPausedFlag() { g_paused = 0; }

void SetPaused(uint32_t flag) {
  uint8_t now = flag != 0;
  if (now != g_paused) {
    g_paused = now;
    CALLBYNAME(RtString(now ? "OST_ON_PAUSE" : "OST_ON_RESUME"));
  }
  g_paused = now;
}
