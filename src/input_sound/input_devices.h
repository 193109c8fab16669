// The runtime's one input object: the typed-key queue, the mouse record and the opened
// SDL joysticks. Joystick 0 is the console pad, joystick 1 the accelerometer.
#pragma once
#include <cstdint>

#include "input_sound/key_queue.h"

struct _SDL_Joystick;

// The mouse's reference position (physical pixels) and the wheel steps since the last reset.
struct MouseRecord {
  int32_t refX, refY;
  int32_t wheel;
};

// One mouse read: buttons 0 or 1, movement from the reference, wheel steps.
struct MouseReading {
  int16_t left, right, middle;
  int16_t dx, dy;
  int16_t wheel;
};

// One joystick read (80 bytes).
struct JoystickState {
  int32_t axes[6];
  int32_t spare[2];
  uint32_t hats[4];  // hundredths of a degree clockwise from up, or kHatAtRest
  uint8_t buttons[32];
};
const uint32_t kHatAtRest = 0xFFFFFFFFu;

struct InputDevices {
  static const int kMaxJoysticks = 10;

  KeyQueue keyQueue;
  MouseRecord mouse;         // there is exactly one mouse record
  int32_t currentMouse = 0;  // always 0
  _SDL_Joystick* joysticks[kMaxJoysticks] = {};
  int32_t joystickCount = 0;
  bool accelOpen = false;
  uint32_t refreshCount = 0;  // event pumps through Refresh (tests watch it)

  InputDevices();
  ~InputDevices();  // closes what CloseJoysticks has not closed yet

  // Unicode key characters, hidden cursor, SDL joysticks 0..9, the accelerometer;
  // joystickCount becomes 2 (pad and accelerometer) whatever SDL reported.
  void Start();
  // Pumps SDL's events.
  void Refresh();

  uint32_t PopChar();  // oldest typed character (13 as 10), 0 when none
  int32_t PopKey();    // 1 when a character was removed, 0 when the queue was empty

  // Joysticks: a read clears the record; an index outside 0..joystickCount-1 reads zero.
  int32_t ReadJoystick(int32_t n, JoystickState& state);
  int32_t JoystickCount() const { return joystickCount; }
  // Copies the joystick's name (at most 14 bytes with the NUL) into buffer.
  void JoystickName(char* buffer, int32_t n) const;
  void JoystickStub(int32_t, int32_t, float) {}  // nothing to set on these joysticks
  // Stops the accelerometer and closes the opened SDL joysticks; safe to call twice.
  void CloseJoysticks();

  // Mouse (on the one record).
  void ReadMouse(MouseReading& reading, int32_t reset);
  int32_t AnyMouseButton();
  int32_t MouseCount() const { return 1; }
  void SelectMouse(int32_t) { currentMouse = 0; }  // one mouse: record 0 stays
  int32_t RawMouseState(int32_t& x, int32_t& y, int32_t& wheel);

  // The character a scancode types (backspace 8, return 10, modifier keys 0).
  static uint32_t ScancodeToChar(uint32_t scancode);
};

// The runtime's input object; null before start-up and after shut-down.
extern InputDevices* g_Input;

// Start-up: logs "Input", creates the input object and hands the program end its
// release steps (input grab, input).
void CreateInput();
// Start-up, after the "Window mode" step: logs "Create DXin", starts the input object
// and, when grab is set, logs "sdl_grab" and grabs the input.
void StartInput(bool grab);
