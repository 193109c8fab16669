/*
 * Runs a blocking edit loop for one line of text. The screen at entry is captured into screen
 * image 3 and redrawn under the text on every pass, and each pass presents one frame. Each pass
 * pumps events and takes at most one character from the key queue. Return releases the image and
 * ends the loop; backspace drops the last byte, and other characters are appended. The integer and
 * float variants edit an empty text and then convert it.
 */
#include "input_sound/line_input.h"

#include "core/current_font.h"
#include "core/frame_hook.h"
#include "core/string_builtins.h"
#include "gfx2d/graphics_device.h"
#include "input_sound/input_devices.h"

static const int32_t kBackgroundImage = 3;
static LineInputPassHook g_passHook = nullptr;

void SetLineInputPassHook(LineInputPassHook hook) { g_passHook = hook; }

static void DrawBackground() {
  if (g_GraphicsDevice) g_GraphicsDevice->DrawScreenImage(kBackgroundImage);
}

static void DrawLine(const RtString& text, int32_t x, int32_t y, int32_t proportional) {
  if (g_GraphicsDevice)
    g_GraphicsDevice->DrawText((int32_t)GetCurrentFont(), text.c_str(), (float)x, (float)y, proportional);
}

void LineInput(RtString& text, int32_t x, int32_t y, int32_t proportional) {
  // The capture comes before the first draw, so every pass restores the screen exactly as it was
  // on entry.
  if (g_GraphicsDevice) g_GraphicsDevice->CaptureScreenImage(kBackgroundImage);
  DrawBackground();
  DrawLine(text, x, y, proportional);
  RunFrameEnd();
  bool blinkOn = false;
  int32_t idle = 0;
  // The loop ends only when a character 10 arrives.
  for (int32_t pass = 1;; pass++) {
    uint32_t c = 0;
    if (g_Input) {
      g_Input->Refresh();
      c = g_Input->PopChar();
    }
    if (c == 0) {
      // Only passes without a character count, and typing does not reset the count. On the 21st
      // idle pass idle exceeds 20, the cursor flips and the count restarts.
      if (++idle > kCursorBlinkPasses - 1) {
        blinkOn = !blinkOn;
        idle = 0;
      }
    } else if (c == 10) {
      if (g_GraphicsDevice) g_GraphicsDevice->ReleaseScreenImage(kBackgroundImage);
      return;
    } else if (c == 8) {
      // Backspace on an empty text leaves it empty.
      if (text.length) text.Truncate((int32_t)text.length - 1);
    } else {
      text.AppendChar(uint8_t(c));
    }
    DrawBackground();
    // The cursor goes on a copy, so text never holds the underscore.
    RtString shown(text);
    if (blinkOn) shown.Append("_");
    DrawLine(shown, x, y, proportional);
    RunFrameEnd();
    if (g_passHook) g_passHook(shown, pass);
  }
}

RtString InputFileName() {
  RtString text("File:");
  LineInput(text, 0, 100, 0);
  return text;
}

void LineInputInt(int32_t* result, int32_t x, int32_t y, int32_t proportional) {
  RtString text;
  LineInput(text, x, y, proportional);
  *result = StringToInt(text);
}

void LineInputFloat(float* result, int32_t x, int32_t y, int32_t proportional) {
  RtString text;
  LineInput(text, x, y, proportional);
  *result = StringToFloat(text);
}
