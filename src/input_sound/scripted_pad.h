// Test seam: a scripted console pad. While a script is installed, joystick 0 reads its
// current frame in place of SDL's joystick or the keyboard's virtual pad.
#pragma once
#include <cstdint>
#include <vector>

// One frame of the pad as SDL would present it: axes 0..5 and buttons 0..10.
struct PadFrame {
  int16_t axes[6];
  uint8_t buttons[11];
};

// Installs a script; frame 0 is current, and the last frame holds once reached. The
// script moves on by one frame with every frame presented (FramesPresented) and with
// every AdvanceScriptedPad call.
void InstallScriptedPad(const std::vector<PadFrame>& frames);
void InstallScriptedPad(std::vector<PadFrame>&& frames);
// Installs a script of one frame that holds.
void SetScriptedPad(const PadFrame& frame);
// Moves the script on by one frame (for tests without a graphics device); nothing
// without a script.
void AdvanceScriptedPad();
void RemoveScriptedPad();
bool ScriptedPadInstalled();
// Index of the current frame.
int32_t ScriptedPadFrameIndex();

// A frame with SDL button b held.
PadFrame PadButtonFrame(int button);
