#include "input_sound/pad_source.h"

#include <SDL.h>

#include <cstring>
#include <utility>

#include "core/frame_hook.h"
#include "gfx2d/graphics_device.h"
#include "platform/console.h"

static std::vector<PadFrame> g_script;
static size_t g_advances = 0;           // AdvanceScriptedPad calls since the install
static uint32_t g_framesAtInstall = 0;  // FramesPresented at the install

void InstallScriptedPad(std::vector<PadFrame>&& frames) {
  g_script = std::move(frames);
  g_advances = 0;
  g_framesAtInstall = FramesPresented;
}

void InstallScriptedPad(const std::vector<PadFrame>& frames) {
  InstallScriptedPad(std::vector<PadFrame>(frames));
}

static size_t CurrentIndex() {
  size_t index = g_advances + (uint32_t)(FramesPresented - g_framesAtInstall);
  return index < g_script.size() ? index : g_script.size() - 1;
}

void SetScriptedPad(const PadFrame& frame) { InstallScriptedPad(std::vector<PadFrame>(1, frame)); }

void AdvanceScriptedPad() {
  if (!g_script.empty() && CurrentIndex() + 1 < g_script.size()) g_advances++;
}

void RemoveScriptedPad() {
  g_script.clear();
  g_advances = 0;
}

bool ScriptedPadInstalled() { return !g_script.empty(); }
int32_t ScriptedPadFrameIndex() { return g_script.empty() ? 0 : (int32_t)CurrentIndex(); }

PadFrame PadButtonFrame(int button) {
  PadFrame f = {};
  if (button >= 0 && button < 11) f.buttons[button] = 1;
  return f;
}

// Keys of the virtual pad and the SDL button each presses.
static const struct {
  SDLKey key;
  uint8_t button;
} kPadKeys[] = {
    {SDLK_a, 0},      {SDLK_z, 0},        {SDLK_d, 1},        {SDLK_x, 1},        {SDLK_s, 2},
    {SDLK_LCTRL, 2},  {SDLK_w, 3},        {SDLK_CAPSLOCK, 3}, {SDLK_LSHIFT, 4},   {SDLK_RSHIFT, 5},
    {SDLK_ESCAPE, 6}, {SDLK_PAGEUP, 6},   {SDLK_PAGEDOWN, 6}, {SDLK_RETURN, 8},   {SDLK_TAB, 9},
    {SDLK_SPACE, 10},
};

// Key-downs the event pump saw, held until a frame has read them: a tap shorter than a
// frame is up again before the pad is sampled. Index: the button, then left, right, up,
// down of the stick.
static const int kLatchCount = 15;
static uint8_t g_latched[kLatchCount];
static uint8_t g_latchSeen[kLatchCount];        // read at least once
static uint32_t g_latchSeenFrame[kLatchCount];  // FramesPresented at the first read

static int LatchIndex(int sym) {
  switch (sym) {
    case SDLK_LEFT: return 11;
    case SDLK_RIGHT: return 12;
    case SDLK_UP: return 13;
    case SDLK_DOWN: return 14;
  }
  for (const auto& pk : kPadKeys)
    if ((int)pk.key == sym) return pk.button;
  return -1;
}

static void LatchKeyDown(int sym) {
  int i = LatchIndex(sym);
  if (i < 0) return;
  g_latched[i] = 1;
  g_latchSeen[i] = 0;
}

static const bool kPumpLatchesKeys = (SetKeyDownHook(LatchKeyDown), true);

// A latched key reads as held through the whole frame that first reads it.
static bool Latched(int i) {
  if (!g_latched[i]) return false;
  if (!g_latchSeen[i]) {
    g_latchSeen[i] = 1;
    g_latchSeenFrame[i] = FramesPresented;
    return true;
  }
  if (g_latchSeenFrame[i] == FramesPresented) return true;
  g_latched[i] = 0;
  return false;
}

void ClearKeyLatches() { memset(g_latched, 0, sizeof g_latched); }

// Opposite keys held together cancel.
static int16_t StickAxis(bool negative, bool positive) {
  if (negative == positive) return 0;
  return negative ? -32768 : 32767;
}

void SampleKeyboardPad(PadFrame& out) {
  memset(&out, 0, sizeof out);
  int count = 0;
  const Uint8* keys = SDL_GetKeyState(&count);
  auto held = [&](SDLKey k) { return keys && (int)k < count && keys[k] != 0; };
  for (const auto& pk : kPadKeys)
    if (held(pk.key)) out.buttons[pk.button] = 1;
  for (int b = 0; b < 11; b++)
    if (Latched(b)) out.buttons[b] = 1;
  bool stick[4];  // every latch is read, so none outlives its frame behind a held key
  for (int i = 0; i < 4; i++) stick[i] = Latched(11 + i);
  out.axes[0] = StickAxis(held(SDLK_LEFT) || stick[0], held(SDLK_RIGHT) || stick[1]);
  out.axes[1] = StickAxis(held(SDLK_UP) || stick[2], held(SDLK_DOWN) || stick[3]);
}

void SamplePad(_SDL_Joystick* sdlJoystick, PadFrame& out) {
  if (!g_script.empty()) {
    out = g_script[CurrentIndex()];
    return;
  }
  if (sdlJoystick || IsConsoleBuild()) {
    // A pad that SDL did not open reads all zero.
    memset(&out, 0, sizeof out);
    if (!sdlJoystick) return;
    for (int a = 0; a < 6; a++) out.axes[a] = SDL_JoystickGetAxis(sdlJoystick, a);
    for (int b = 0; b < 11; b++) out.buttons[b] = SDL_JoystickGetButton(sdlJoystick, b);
    return;
  }
  SampleKeyboardPad(out);
}
