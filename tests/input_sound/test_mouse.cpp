#include "input_fixture.h"
#include "input_sound/mouse.h"

namespace {

struct Mouse : TurnedInput {
  void PointerAt(int x, int y) {
    SDL_WarpMouse(Uint16(x), Uint16(y));
    SDL_PumpEvents();
  }
  // The frame end's reset of the reference.
  void FrameEnd() {
    MouseReading m;
    g_Input->ReadMouse(m, 1);
  }
};

TEST_F(Mouse, MovementIsMeasuredFromTheReference) {
  PointerAt(0, 0);
  EXPECT_EQ(GetMouseAxis(0), -100);  // the first reference is (100, 100)
  EXPECT_EQ(GetMouseAxis(1), -100);
  PointerAt(10, 20);
  FrameEnd();
  PointerAt(15, 18);
  EXPECT_EQ(GetMouseAxis(0), 5);
  EXPECT_EQ(GetMouseAxis(1), -2);
  EXPECT_EQ(GetMouseAxis(0), 5);  // no reset
  for (int n : {-1, 6}) EXPECT_EQ(GetMouseAxis(n), 0);
  EXPECT_EQ(GetMouseAxis(2), 0);
  EXPECT_EQ(GetMouseAxis(3), 0);
}

TEST_F(Mouse, SetMousePositionMovesOnlyTheReference) {
  PointerAt(70, 60);
  SetMousePosition(50, 60);
  EXPECT_EQ(GetMouseAxis(0), 20);
  EXPECT_EQ(GetMouseAxis(1), 0);
  FrameEnd();
  EXPECT_EQ(GetMouseAxis(0), 0);
}

TEST_F(Mouse, StateIsLogicalAndClampedToTheScreen) {
  SetMode(1);
  PointerAt(300, 10);
  int32_t x, y, b1, b2;
  GetMouseStateInt(&x, &y, &b1, &b2);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 19);
  EXPECT_EQ(b1 | b2, 0);
  EXPECT_EQ(g_Input->mouse.refX, 300);
  EXPECT_EQ(g_Input->mouse.refY, 10);
  // A movement turns like a direction: physical right is logical up in mode 1.
  PointerAt(305, 10);
  EXPECT_EQ(GetMouseAxis(0), 0);
  EXPECT_EQ(GetMouseAxis(1), -5);
  SetMode(0);
  PointerAt(319, 239);
  float fx, fy, f1, f2;
  GetMouseStateFloat(&fx, &fy, &f1, &f2);
  EXPECT_EQ(fx, 319.0f);
  EXPECT_EQ(fy, 239.0f);
}

TEST_F(Mouse, OneMouseAlwaysSelected) {
  EXPECT_EQ(GetMouseCount(), 1);
  SelectMouse(5);
  SelectMouse(-3);
  EXPECT_EQ(g_Input->currentMouse, 0);
  EXPECT_EQ(g_Input->AnyMouseButton(), 0);
  int32_t x, y, wheel;
  PointerAt(33, 44);
  EXPECT_EQ(g_Input->RawMouseState(x, y, wheel), 0);
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 44);
  EXPECT_EQ(wheel, 0);
}

}  // namespace
