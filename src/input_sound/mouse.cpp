/*
 * Translates between SDL's screen pixels and the program's logical coordinates using the
 * screen-turn helpers. GetMouseStateInt reads with a reset, clamps the pointer in logical space
 * and writes the clamped point back as the screen reference. Axis reads leave the reference in
 * place, and SetMousePosition only moves the reference.
 */
#include "input_sound/mouse.h"

#include "input_sound/input_devices.h"
#include "input_sound/screen_turn.h"

void GetMouseStateInt(int32_t* x, int32_t* y, int32_t* b1, int32_t* b2) {
  *x = *y = *b1 = *b2 = 0;
  if (!g_Input) return;
  MouseReading m;
  g_Input->ReadMouse(m, 1);
  ScreenTurn turn = CurrentScreenTurn();
  int32_t lx, ly;
  // After the reset read, the reference equals the pointer's screen position.
  TurnPointFromScreen(g_Input->mouse.refX, g_Input->mouse.refY, &lx, &ly);
  // Modes 1 and 3 swap the limits; for example, a 320x240 screen turned sideways clamps x to
  // 0..240.
  bool sideways = turn.mode == 1 || turn.mode == 3;
  int32_t xmax = sideways ? turn.height : turn.width;
  int32_t ymax = sideways ? turn.width : turn.height;
  lx = lx < 0 ? 0 : lx > xmax ? xmax : lx;
  ly = ly < 0 ? 0 : ly > ymax ? ymax : ly;
  // Writing back the clamped point keeps later movements measured from a point inside the screen.
  TurnPointToScreen(lx, ly, &g_Input->mouse.refX, &g_Input->mouse.refY);
  *x = lx;
  *y = ly;
  *b1 = m.left;
  *b2 = m.right;
}

void GetMouseStateFloat(float* x, float* y, float* b1, float* b2) {
  int32_t ix, iy, i1, i2;
  GetMouseStateInt(&ix, &iy, &i1, &i2);
  *x = (float)ix;
  *y = (float)iy;
  *b1 = (float)i1;
  *b2 = (float)i2;
}

int32_t GetMouseAxis(int32_t n) {
  if (!g_Input || n < 0 || n > 5) return 0;
  MouseReading m;
  // Reading without a reset means repeated axis queries all measure from the same reference.
  g_Input->ReadMouse(m, 0);
  int32_t dx, dy;
  // A movement turns without the screen offsets, which belong to points only.
  TurnMovementFromScreen(m.dx, m.dy, &dx, &dy);
  switch (n) {
    case 0: return dx;
    case 1: return dy;
    case 2: return m.wheel;
    case 3: return m.left;
    case 4: return m.right;
    default: return m.middle;
  }
}

void SetMousePosition(int32_t x, int32_t y) {
  if (!g_Input) return;
  // The next movement read is measured from this point.
  TurnPointToScreen(x, y, &g_Input->mouse.refX, &g_Input->mouse.refY);
}

int32_t GetMouseCount() { return 1; }

void SelectMouse(int32_t n) {
  if (g_Input) g_Input->SelectMouse(n);
}
