// Built-ins that read the screen's sizes, viewport, rotation and active flag. Without a
// graphics device every answer is 0.
#pragma once
#include <cstdint>

// The current draw target's size: the screen's (turned for rotation modes 1 and 3), or
// the size of the image the selected off-screen target draws into.
void GetTargetSize(int32_t* width, int32_t* height);
int32_t GetRotationMode();
// The display size of the project settings.
void GetDisplaySize(int32_t* width, int32_t* height);
void GetDisplaySizeF(float* width, float* height);
// The device's 2D viewport.
void GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void GetViewportF(float* x, float* y, float* width, float* height);
// The device's active flag, 0 or 1.
int32_t IsDeviceActive();
