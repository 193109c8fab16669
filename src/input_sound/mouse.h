// The mouse built-ins. Positions are in the program's logical screen; movements are
// measured from the reference position, which the frame end moves to the pointer.
#pragma once
#include <cstdint>

// Pointer position clamped to the screen (both ends included), left and right button;
// moves the reference to that position.
void GetMouseStateInt(int32_t* x, int32_t* y, int32_t* b1, int32_t* b2);
void GetMouseStateFloat(float* x, float* y, float* b1, float* b2);
// 0 x movement, 1 y movement (logical directions), 2 wheel steps, 3 left, 4 right,
// 5 middle; any other axis 0. The reference stays.
int32_t GetMouseAxis(int32_t n);
// The reference becomes the logical point (x, y); the pointer itself does not move.
void SetMousePosition(int32_t x, int32_t y);
int32_t GetMouseCount();
void SelectMouse(int32_t n);
