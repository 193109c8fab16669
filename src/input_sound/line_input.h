// Line input: the user types one line of text on the game screen. Each pass of its
// loop is one presented frame; the screen under the text is restored from screen
// image 3 (whatever the program held there is lost). Return ends the input.
#pragma once
#include <cstdint>

#include "core/rt_string.h"

// Edits text in place at (x, y) with the current font until return is typed.
void LineInput(RtString& text, int32_t x, int32_t y, int32_t proportional);
// LineInput on "File:" at (0, 100) with fixed cells; answers the edited text.
RtString InputFileName();
// LineInput on an empty text, converted: leading digits, 0 when there are none.
void LineInputInt(int32_t* result, int32_t x, int32_t y, int32_t proportional);
void LineInputFloat(float* result, int32_t x, int32_t y, int32_t proportional);

// Passes without typing after which the cursor changes.
const int32_t kCursorBlinkPasses = 21;

// Test seam: called after every pass's frame with the text shown (cursor included) and
// the pass number (1 for the first pass after the opening frame).
typedef void (*LineInputPassHook)(const RtString& shown, int32_t pass);
void SetLineInputPassHook(LineInputPassHook hook);
