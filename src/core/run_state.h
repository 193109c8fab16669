// The pause state and the escape rule's switch: flags the frame end reads and the
// event pump, the music and the built-ins set.
#pragma once
#include <cstdint>

// A change calls the program's "OST_ON_PAUSE" or "OST_ON_RESUME".
void SetPaused(uint32_t flag);
bool IsPaused();
// Start-up: clears the pause state without telling the program.
void ClearPausedFlag();
void SetQuitOnEscape(float value);
bool GetQuitOnEscape();
