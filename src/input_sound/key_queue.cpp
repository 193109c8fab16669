#include "input_sound/key_queue.h"
#include "gfx2d/graphics_device.h"
#include "input_sound/input_devices.h"

// The graphics device's event pump feeds the queue wherever the queue is linked in.
static const bool kPumpFeedsQueue = (SetTypedCharHook(PushKeyChar), true);

bool KeyQueue::Push(uint32_t ch) {
  if (ch == 0) return false;
  if (ch == 13) ch = 10;
  if (ch < 32 && ch != 8 && ch != 9 && ch != 10) return false;
  if (count >= kMaxPending) return false;
  bytes[(first + count) % kMaxPending] = static_cast<uint8_t>(ch);
  // The low 8 bits of a wide character may be 0; such a character is not stored.
  if (bytes[(first + count) % kMaxPending] == 0) return false;
  ++count;
  return true;
}

uint32_t KeyQueue::Pop() {
  if (count == 0) return 0;
  uint32_t ch = bytes[first];
  first = (first + 1) % kMaxPending;
  --count;
  return ch == 13 ? 10 : ch;
}

void PushKeyChar(uint32_t ch) {
  if (g_Input) g_Input->keyQueue.Push(ch);
}
