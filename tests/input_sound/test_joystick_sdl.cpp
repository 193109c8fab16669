// The pad through SDL's own Linux joystick driver: a pseudo-terminal in raw mode stands
// for the joystick device and carries kernel joystick events.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fake_i2c_chip.h"
#include "input_sound/accel_driver.h"
#include "input_sound/input_devices.h"
#include "input_sound/joysticks.h"
#include "input_sound/keyboard_pad.h"
#include "test_support.h"

namespace {

// Writes one kernel joystick event with time 0 to the master side; SDL, reading the slave side,
// sees it as a device event.
void Send(int master, uint8_t type, uint8_t number, int16_t value) {
  struct js_event e = {0, value, type, number};
  ASSERT_EQ(write(master, &e, sizeof e), (ssize_t)sizeof e);
}

TEST(JoystickSdl, PadIsSdlJoystickZeroAndKeyboardNoLongerDrivesIt) {
  ChildResult r = RunInChild([] {
    TempConsoleRoot root;
    AccelConsoleCapture quiet;
    FakeI2cChip::Uninstall();
    // Exit 4 becomes a skip below when the system offers no pseudo-terminals.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) _exit(4);  // no pseudo-terminals
    const char* name = ptsname(master);
    int slave = open(name, O_RDWR | O_NOCTTY);
    struct termios raw;
    tcgetattr(slave, &raw);
    // Raw mode passes each 8-byte event through unchanged, with no echo and no line editing.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Points SDL's Linux joystick driver at the slave, so it becomes SDL joystick 0.
    setenv("SDL_JOYSTICK_DEVICE", name, 1);
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    CreateInput();
    StartInput(false);
    Send(master, JS_EVENT_BUTTON, 1, 1);
    Send(master, JS_EVENT_AXIS, 0, -32768);
    // Gives the written events time to reach the slave before Refresh reads them.
    usleep(20000);
    g_Input->Refresh();
    SDL_GetKeyState(nullptr)[SDLK_a] = 1;  // a keyboard key no longer reaches the pad
    printf("opened=%d count=%g x=%d d=%d left=%d axis=%g a=%d\n", g_Input->joysticks[0] != nullptr,
           GetJoystickCount(), GetKeyState(45), GetKeyState(32), GetKeyState(203), GetJoystickAxisX(0),
           GetKeyState(30));
    g_Input->CloseJoysticks();
    fflush(stdout);
    _exit(0);
  });
  if (r.status == 4) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(r.status, 0) << r.err;
  // Button 1 and the left-pushed axis show as keys 45, 32 and 203, and the count stays 2. Key 30
  // stays 0 even though the keyboard's a is down.
  EXPECT_NE(r.out.find("opened=1 count=2 x=1 d=1 left=1 axis=-1 a=0\n"), std::string::npos) << r.out;
}

}  // namespace
