/*
 * Holds the runtime's single input object and its start-up and shut-down steps. Start opens SDL's
 * joysticks and the accelerometer. Reads go straight to SDL's mouse state, the pad sampler or the
 * accelerometer, with no cached input between calls. CreateInput must run before StartInput,
 * because StartInput starts nothing while g_Input is null. The shut-down steps CreateInput
 * registers close the joysticks and delete the object.
 */
#include "input_sound/input_devices.h"

#include <SDL.h>

#include <cstring>

#include "core/program_end.h"
#include "files/error_log.h"
#include "input_sound/accel_driver.h"
#include "input_sound/pad_source.h"

InputDevices* g_Input = nullptr;

// The reference starts at (100, 100), so a read before any reset measures movement from that
// point.
InputDevices::InputDevices() {
  mouse.refX = 100;
  mouse.refY = 100;
  mouse.wheel = 0;
}

InputDevices::~InputDevices() { CloseJoysticks(); }

void InputDevices::Start() {
  currentMouse = 0;
  SDL_EnableUNICODE(1);
  SDL_ShowCursor(0);
  int n = SDL_NumJoysticks();
  if (n > kMaxJoysticks) n = kMaxJoysticks;
  if (n < 0) n = 0;
  joystickCount = n;
  // Only the first n indices are opened, with n kept within 0..kMaxJoysticks.
  for (int i = 0; i < n; i++) joysticks[i] = SDL_JoystickOpen(i);
  WriteErrorLog("caanoo sensor init\n");
  AccelOpen();
  accelOpen = true;
  WriteErrorLog("caanoo sensor initalized\n");
  joystickCount = 2;  // the pad and the accelerometer, whatever SDL reported
}

void InputDevices::Refresh() {
  SDL_PumpEvents();
  refreshCount++;
}

uint32_t InputDevices::PopChar() { return keyQueue.Pop(); }

int32_t InputDevices::PopKey() { return keyQueue.Pop() != 0 ? 1 : 0; }

void InputDevices::CloseJoysticks() {
  if (accelOpen) {
    AccelClose();
    accelOpen = false;
  }
  for (int i = 0; i < kMaxJoysticks; i++) {
    // SDL may already have shut its joysticks down; close only what it still holds.
    if (joysticks[i] && i < SDL_NumJoysticks() && SDL_JoystickOpened(i)) SDL_JoystickClose(joysticks[i]);
    joysticks[i] = nullptr;
  }
}

// ---- joysticks

// Button byte -> SDL button of the pad.
static const uint8_t kPadButtonOfByte[11] = {0, 1, 2, 3, 10, 8, 9, 6, 6, 4, 5};

int32_t InputDevices::ReadJoystick(int32_t n, JoystickState& state) {
  memset(&state, 0, sizeof state);
  for (uint32_t& hat : state.hats) hat = kHatAtRest;
  if (n < 0 || n >= joystickCount) return 1;
  if (n >= 1) {
    int32_t x, y, z;
    AccelReadXyz(&x, &y, &z);
    state.axes[0] = -x;
    state.axes[1] = -y;
    state.axes[2] = -z;
    return 1;
  }
  PadFrame pad;
  SamplePad(joysticks[0], pad);
  for (int a = 0; a < 6; a++) state.axes[a] = pad.axes[a];
  for (int b = 0; b < 11; b++) state.buttons[b] = pad.buttons[kPadButtonOfByte[b]];
  return 1;
}

// buffer must hold the longer name plus its NUL; an out-of-range index writes an empty string.
void InputDevices::JoystickName(char* buffer, int32_t n) const {
  const char* name = "";
  if (n >= 0 && n < joystickCount) name = n == 1 ? "Accelerometer" : "CAANOO";
  strcpy(buffer, name);
}

// ---- mouse

void InputDevices::ReadMouse(MouseReading& reading, int32_t reset) {
  SDL_PumpEvents();
  int x = 0, y = 0;
  Uint8 buttons = SDL_GetMouseState(&x, &y);
  // SDL's mask bits are 1 left, 2 middle, 4 right, 8 wheel up and 16 wheel down. A wheel step
  // counts once per read while its bit is set.
  int step = (buttons & 8) ? 1 : (buttons & 16) ? -1 : 0;
  mouse.wheel += step;
  reading.left = (buttons & 1) ? 1 : 0;
  reading.right = (buttons & 4) ? 1 : 0;
  reading.middle = (buttons & 2) ? 1 : 0;
  // For example, a pointer at x 130 with the reference at 100 gives dx 30, truncated to 16 bits.
  reading.dx = int16_t(x - mouse.refX);
  reading.dy = int16_t(y - mouse.refY);
  reading.wheel = int16_t(mouse.wheel);
  if (reset) {
    mouse.refX = x;
    mouse.refY = y;
    mouse.wheel = 0;
  }
}

// The first read moves the reference to the pointer, and the second then reports the buttons, so
// this call also resets the movement and the wheel.
int32_t InputDevices::AnyMouseButton() {
  MouseReading m;
  ReadMouse(m, 1);
  ReadMouse(m, 0);
  return (m.left || m.right || m.middle) ? 1 : 0;
}

int32_t InputDevices::RawMouseState(int32_t& x, int32_t& y, int32_t& wheel) {
  SDL_PumpEvents();
  int px = 0, py = 0;
  Uint8 buttons = SDL_GetMouseState(&px, &py);
  x = px;
  y = py;
  wheel = (buttons & 8) ? 1 : (buttons & 16) ? -1 : 0;
  // The bits are reordered from SDL's: left 1, right 2, middle 4. For example, right alone (SDL
  // mask 4) answers 2. The wheel value here is not accumulated, and the mouse record is left
  // alone.
  return ((buttons & 1) ? 1 : 0) | ((buttons & 4) ? 2 : 0) | ((buttons & 2) ? 4 : 0);
}

uint32_t InputDevices::ScancodeToChar(uint32_t scancode) {
  switch (scancode) {
    case 14: return 8;
    case 28: case 156: return 10;
    case 29: case 42: case 54: case 56: case 58: case 69: case 221: return 0;
  }
  // For example, scancode 321 gives 321 & 0xFF = 65; control values other than 8 and 10 become 0.
  uint32_t c = scancode & 0xFF;
  if (c >= 1 && c <= 31 && c != 8 && c != 10) return 0;
  return c;
}

// ---- start-up and shut-down

static void ReleaseInputGrab() { SDL_WM_GrabInput(SDL_GRAB_OFF); }

// The destructor calls CloseJoysticks again, and that second call finds nothing left to close.
static void ReleaseInput() {
  if (!g_Input) return;
  g_Input->CloseJoysticks();
  delete g_Input;
  g_Input = nullptr;
}

void CreateInput() {
  WriteErrorLog("Input\n");
  // Any earlier object is deleted first; the shut-down steps are registered again on each call.
  delete g_Input;
  g_Input = new InputDevices();
  SetShutdownStep(kShutdownInputGrab, ReleaseInputGrab);
  SetShutdownStep(kShutdownInput, ReleaseInput);
}

void StartInput(bool grab) {
  WriteErrorLog("Create DXin\n");
  if (g_Input) g_Input->Start();
  if (grab) {
    WriteErrorLog("sdl_grab\n");
    SDL_WM_GrabInput(SDL_GRAB_ON);
  }
}
