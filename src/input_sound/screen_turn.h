// The screen's rotation as the input side needs it: points and directions between
// SDL's physical screen and the program's logical screen.
#pragma once
#include <cstdint>

struct ScreenTurn {
  int32_t mode;           // 0..3
  int32_t width, height;  // the device's size
  void RotatePoint(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const;    // logical -> physical
  void UnrotatePoint(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const;  // physical -> logical
  void RotateVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const;
  void UnrotateVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const;
};

// The current rotation: the graphics device's, mode 0 on 320 x 240 while there is none.
ScreenTurn CurrentScreenTurn();
// Test seam and device hook: where the current rotation comes from (null: the default).
void SetScreenTurnSource(ScreenTurn (*source)());
