/*
 * Checks input start-up and shutdown: the order of error-log lines, two reported joysticks with no
 * SDL joystick present, SDL's Unicode and cursor settings, and that ending the program frees
 * g_Input and stops the accelerometer. It also covers reading the key queue through PopChar and
 * PopKey, and the scancode-to-character table.
 */
#include "core/program_end.h"
#include "files/error_log.h"
#include "input_fixture.h"
#include "input_sound/joysticks.h"

namespace {

TEST(InputStartUp, LogOrderAndTwoJoysticksWithoutAnySdlJoystick) {
  TempConsoleRoot root;
  AccelConsoleCapture console;
  // No fake chip is installed, yet GetJoystickCount still reports 2 below.
  FakeI2cChip::Uninstall();
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0);
  ASSERT_EQ(SDL_NumJoysticks(), 0);
  AccelResetForTest();
  CreateInput();
  ASSERT_NE(g_Input, nullptr);
  EXPECT_EQ(g_Input->JoystickCount(), 0);
  EXPECT_EQ(g_Input->mouse.refX, 100);
  EXPECT_EQ(g_Input->mouse.refY, 100);
  // Written between the two calls, this line shows that CreateInput logs "Input" and StartInput
  // logs the rest.
  WriteErrorLog("Window mode\n");
  StartInput(false);
  EXPECT_EQ(ReadFileText(ErrorLogPath()),
            "Input\nWindow mode\nCreate DXin\ncaanoo sensor init\ncaanoo sensor initalized\n");
  EXPECT_EQ(GetJoystickCount(), 2.0f);
  EXPECT_EQ(SDL_EnableUNICODE(-1), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
  delete g_Input;
  g_Input = nullptr;
  SetI2cBusOpener(nullptr);
  SDL_Quit();
}

TEST(InputStartUp, ProgramEndReleasesTheInputObjectAndTheAccelerometer) {
  ChildResult r = RunInChild([] {
    TempConsoleRoot root;
    FakeI2cChip chip = FakeI2cChip::Kxtf9();
    AccelResetForTest();
    chip.Install();
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    SetGraphicsDeviceCheck([] { return true; });
    CreateInput();
    StartInput(false);
    ShutdownRuntime();
    // Stopped: stand-by with the interrupt output off.
    bool stopped = (chip.regs[0x1B] & 0x80) == 0 && (chip.regs[0x1E] & 0x20) == 0;
    // _exit skips stdio flushing, so stdout is flushed by hand to reach r.out.
    fflush(stdout);
    _exit(g_Input == nullptr && stopped ? 0 : 3);
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(StartedInput, TypedCharactersReachTheQueueThroughInkey) {
  PushKeyChar('1');
  PushKeyChar(13);
  EXPECT_EQ(g_Input->PopChar(), uint32_t('1'));
  // PopKey drops one pending character and returns 1, then returns 0 once the queue is empty,
  // since the 13 was the only character left.
  EXPECT_EQ(g_Input->PopKey(), 1);
  EXPECT_EQ(g_Input->PopKey(), 0);
}

TEST(InputNames, ScancodeToChar) {
  struct Case {
    uint32_t scancode, ch;
  } cases[] = {{14, 8}, {28, 10}, {156, 10}, {29, 0}, {42, 0}, {54, 0}, {56, 0}, {58, 0}, {69, 0},
               {221, 0}, {3, 0},  {9, 0},    {8, 8},  {10, 10}, {65, 65}, {0x141, 0x41}, {0x103, 0}};
  for (const Case& c : cases) EXPECT_EQ(InputDevices::ScancodeToChar(c.scancode), c.ch) << c.scancode;
}

}  // namespace
