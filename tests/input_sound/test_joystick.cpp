/*
 * Checks the joystick layer against a scripted pad and the fake accelerometer: axis scaling to
 * plus or minus one, rotation modes applied to the stick, digital pad thresholds, the
 * accelerometer as joystick 1, names, buttons and hats, and the hat angle table. The Joysticks
 * fixture builds on TurnedInput and sets the first three pad axes through SetScriptedPad, while
 * SetMode chooses the rotation before a read.
 */
#include "input_fixture.h"
#include "input_sound/joysticks.h"

namespace {

struct Joysticks : TurnedInput {
  void PadAxes(int16_t a0, int16_t a1, int16_t a2 = 0) {
    // The frame is zero-initialised, so buttons and other axes read as released.
    PadFrame f = {};
    f.axes[0] = a0;
    f.axes[1] = a1;
    f.axes[2] = a2;
    SetScriptedPad(f);
  }
};

TEST_F(Joysticks, PadAxesScaleToPlusMinusOne) {
  struct Case {
    int16_t v;
    float want;
  } cases[] = {{-32768, -1.0f}, {32767, 1.0f}, {16384, float(16384 / 32767.0)}, {0, 0.0f}};
  for (const Case& c : cases) {
    PadAxes(c.v, 0, c.v);
    EXPECT_EQ(GetJoystickAxisX(0), c.want) << c.v;
    EXPECT_EQ(GetJoystickAxisZ(0), c.want) << c.v;
  }
}

TEST_F(Joysticks, RotationTurnsTheStickButNotZ) {
  PadAxes(32767, -32768, 32767);
  struct Case {
    int mode;
    float x, y;
  } cases[] = {{0, 1, -1}, {1, 1, 1}, {2, -1, 1}, {3, -1, -1}};
  for (const Case& c : cases) {
    SetMode(c.mode);
    EXPECT_EQ(GetJoystickAxisX(0), c.x) << c.mode;
    EXPECT_EQ(GetJoystickAxisY(0), c.y) << c.mode;
    EXPECT_EQ(GetJoystickAxisZ(0), 1.0f);
  }
}

TEST_F(Joysticks, DigitalPadTruncatesAxisOver30000) {
  struct Case {
    int16_t v;
    int32_t want;
  } cases[] = {{29999, 0}, {30000, 1}, {32767, 1}, {-29999, 0}, {-30000, -1}, {-32768, -1}};
  for (const Case& c : cases) {
    PadFrame f = PadButtonFrame(1);
    f.axes[0] = c.v;
    f.axes[1] = c.v;
    SetScriptedPad(f);
    int32_t x, y, b0, b1;
    GetPadDigitalInt(&x, &y, &b0, &b1);
    EXPECT_EQ(x, c.want) << c.v;
    EXPECT_EQ(y, c.want) << c.v;
    EXPECT_EQ(b0, 0);
    EXPECT_EQ(b1, 1);
    float fx, fy, f0, f1;
    GetPadDigitalFloat(&fx, &fy, &f0, &f1);
    EXPECT_EQ(fx, float(c.want));
  }
}

TEST_F(Joysticks, AccelerometerIsJoystickOneWithNegatedAxes) {
  chip.regs[0x07] = 0x40;  // +1000 milli-g on x (8-bit outputs at +-2 g)
  // The accelerometer axes are negated, so 1000 mg reads -1.0 in mode 0, and mode 2 turns it back
  // to +1.
  EXPECT_EQ(GetJoystickAxisX(1), -1.0f);
  SetMode(2);
  EXPECT_EQ(GetJoystickAxisX(1), 1.0f);
  JoystickState s;
  g_Input->ReadJoystick(1, s);
  // ReadJoystick gives the raw value, -(33 * 1000).
  EXPECT_EQ(s.axes[0], -33000);
  for (int b = 0; b < 32; b++) EXPECT_EQ(GetJoystickButton(1, b), 0);
}

TEST_F(Joysticks, NamesButtonsAndHats) {
  EXPECT_STREQ(GetJoystickName(0).c_str(), "CAANOO");
  EXPECT_STREQ(GetJoystickName(1).c_str(), "Accelerometer");
  EXPECT_STREQ(GetJoystickName(2).c_str(), "");
  EXPECT_STREQ(GetJoystickName(-1).c_str(), "");
  PadFrame all = {};
  for (uint8_t& b : all.buttons) b = 1;
  SetScriptedPad(all);
  // Even with every button set, only indices 0 to 10 of the pad report a press; 11, 32, -1 and
  // joystick 2 give 0.
  EXPECT_EQ(GetJoystickButton(0, 0), 1);
  EXPECT_EQ(GetJoystickButton(0, 10), 1);
  EXPECT_EQ(GetJoystickButton(0, 11), 0);
  EXPECT_EQ(GetJoystickButton(0, 32), 0);
  EXPECT_EQ(GetJoystickButton(0, -1), 0);
  EXPECT_EQ(GetJoystickButton(2, 0), 0);
  // Hats read 0 on both joysticks in every mode.
  for (int mode = 0; mode < 4; mode++) {
    SetMode(mode);
    for (int n = 0; n < 2; n++) {
      EXPECT_EQ(GetJoystickHatX(n), 0.0f);
      EXPECT_EQ(GetJoystickHatY(n), 0.0f);
    }
  }
  JoystickState s;
  g_Input->ReadJoystick(5, s);
  EXPECT_EQ(s.axes[0] | s.buttons[0], 0);
}

TEST(JoystickHats, DecodeTable) {
  struct Case {
    uint32_t angle;
    int32_t x, y;
  } cases[] = {{0, 0, -1},     {4500, 1, -1}, {9000, 1, 0},   {13500, 1, 1},  {18000, 0, 1},
               {22500, -1, 1}, {27000, -1, 0}, {31500, -1, -1}, {36000, 0, 0}, {100, 0, 0}, {kHatAtRest, 0, 0}};
  for (const Case& c : cases) {
    int32_t x, y;
    DecodeHat(c.angle, &x, &y);
    EXPECT_EQ(x, c.x) << c.angle;
    EXPECT_EQ(y, c.y) << c.angle;
  }
}

}  // namespace
