// The typed-key queue: characters of key presses in arrival order, at most 16 pending.
#pragma once
#include <cstdint>

struct KeyQueue {
  static const int32_t kMaxPending = 16;
  uint8_t bytes[kMaxPending];
  int32_t first = 0;  // index of the oldest character
  int32_t count = 0;

  // Stores one typed character: 0 and the control characters 1..31 other than 8, 9 and
  // 10 are dropped, 13 is stored as 10, and nothing is stored while 16 are pending.
  // Answers true when the character was stored.
  bool Push(uint32_t ch);
  // Removes the oldest character and answers it (never 0); 0 when the queue is empty.
  uint32_t Pop();
  void Clear() { first = count = 0; }
};

// Appends a typed character to the queue of the runtime's input object; does nothing
// while there is no input object. The graphics device's event pump calls it for every
// key-down event that carries a character.
void PushKeyChar(uint32_t ch);
