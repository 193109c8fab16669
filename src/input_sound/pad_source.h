// Where joystick 0 (the console pad) comes from: a scripted pad when a test installed
// one, else SDL's joystick 0, else (desktop only) a virtual pad driven by the keyboard.
#pragma once
#include "input_sound/scripted_pad.h"

struct _SDL_Joystick;

// The pad's state now; sdlJoystick is the handle of SDL joystick 0 (null when not open).
void SamplePad(_SDL_Joystick* sdlJoystick, PadFrame& out);
// The virtual pad read from SDL's key state.
void SampleKeyboardPad(PadFrame& out);
// Forgets the key-downs the virtual pad holds for the next frame.
void ClearKeyLatches();
