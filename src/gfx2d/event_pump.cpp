// Draining SDL's event queue into the typed-key queue and the pause state.
#include "core/quit_request.h"
#include "core/run_state.h"
#include "gfx2d/graphics_device.h"

static TypedCharFn g_typedChar = nullptr;
static KeyDownFn g_keyDown = nullptr;

void SetTypedCharHook(TypedCharFn fn) { g_typedChar = fn; }
void SetKeyDownHook(KeyDownFn fn) { g_keyDown = fn; }

static void PushKeyChar(uint32_t ch) {
  if (g_typedChar) g_typedChar(ch);
}

int OpenGLRainbows::TakeEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const int sym = event.key.keysym.sym;
      if (g_keyDown) g_keyDown(sym);
      if (sym == 211 || sym == 14) break;          // console keys without a character
      if (sym >= SDLK_UP && sym <= SDLK_PAGEDOWN) break;  // arrows and the edit block
      if (sym == SDLK_BACKSPACE) {
        PushKeyChar(8);
        break;
      }
      const uint16_t ch = event.key.keysym.unicode;
      if ((ch & 0xFF00) == 0) PushKeyChar(ch & 0xFF);  // 0 (no character) is dropped there
      break;
    }
    case SDL_ACTIVEEVENT:
      SetPaused(event.active.gain == 0 ? 1 : 0);
      break;
    case SDL_QUIT:
      RequestQuit();  // kept: a caller that ignores the answer cannot lose it
      return 0;
    default:
      break;
  }
  return 1;
}

static EventPollFn g_poll = nullptr;

void SetEventSource(EventPollFn poll) { g_poll = poll; }

int OpenGLRainbows::PumpEvents() {
  if (QuitRequested()) return 0;  // a quit event taken earlier, SIGTERM or SIGINT
  SDL_Event event;
  for (int i = 0; i < kEventBudget; i++) {
    if (!(g_poll ? g_poll(&event) : SDL_PollEvent(&event))) return 1;
    if (!TakeEvent(event)) return 0;
  }
  return 1;
}

int OpenGLRainbows::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_ACTIVEEVENT) {
    SetPaused(event.active.gain == 0 ? 1 : 0);
    return 0;
  }
  return event.type == SDL_QUIT ? 1 : 0;
}
