// Points and directions between SDL's physical screen and the program's logical screen,
// through the graphics device's rotation (unturned while there is no device).
#pragma once
#include <cstdint>

struct ScreenTurn {
  int32_t mode;           // 0..3
  int32_t width, height;  // the device's size (320 x 240 without a device)
};
ScreenTurn CurrentScreenTurn();

void TurnPointToScreen(int32_t x, int32_t y, int32_t* ox, int32_t* oy);    // logical -> physical
void TurnPointFromScreen(int32_t x, int32_t y, int32_t* ox, int32_t* oy);  // physical -> logical
void TurnVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy);           // a direction, as RotateVector
// A physical movement as a logical one: turned like a point, without the screen offsets.
void TurnMovementFromScreen(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy);
