#include <functional>

#include "runtime/frame.h"
#include "input_fixture.h"
#include "input_sound/keyboard_pad.h"
#include "input_sound/pad_source.h"

namespace {

using PadKeys = StartedInput;

// Scancodes that read 1, and none else, while one SDL button is held.
TEST_F(PadKeys, EachButtonAnswersItsScancodes) {
  struct Case {
    int button;
    std::vector<int> scancodes;
  } cases[] = {
      {0, {30, 44}},  {1, {32, 45}},  {2, {29, 31}},        {3, {17, 58}}, {4, {42}},   {5, {54}},
      {6, {1, 201, 209}}, {7, {}},    {8, {28}},            {9, {15}},     {10, {57}},
  };
  for (const Case& c : cases) {
    SetScriptedPad(PadButtonFrame(c.button));
    std::vector<int> down;
    for (int k = 0; k < 256; k++)
      if (GetKeyState(k)) down.push_back(k);
    EXPECT_EQ(down, c.scancodes) << "SDL button " << c.button;
  }
}

TEST_F(PadKeys, ScancodeIsReducedToEightBitsOnlyByTheKeyState) {
  SetScriptedPad(PadButtonFrame(0));
  EXPECT_EQ(GetKeyState(300), GetKeyState(44));
  EXPECT_EQ(GetKeyState(300), 1);
  EXPECT_EQ(PadStateForScancode(g_Input, 300), 0);
  EXPECT_EQ(PadStateForScancode(g_Input, 44), 1);
}

TEST_F(PadKeys, StickGivesTheArrowKeysWithoutDeadZone) {
  struct Case {
    int16_t x, y;
    std::vector<int> down;
  } cases[] = {{1, 0, {205}}, {0, 0, {}}, {-1, 0, {203}}, {0, -32768, {200}}, {0, 32767, {208}},
               {-5, 5, {203, 208}}};
  for (const Case& c : cases) {
    PadFrame f = {};
    f.axes[0] = c.x;
    f.axes[1] = c.y;
    SetScriptedPad(f);
    std::vector<int> down;
    for (int k : {200, 203, 205, 208})
      if (GetKeyState(k)) down.push_back(k);
    EXPECT_EQ(down, c.down) << c.x << "," << c.y;
  }
}

TEST_F(PadKeys, EventsArePumpedOnThe129thPoll) {
  KeyPollCounter = 0;
  uint32_t pumps = g_Input->refreshCount;
  for (int i = 0; i < 128; i++) GetKeyState(30);
  EXPECT_EQ(g_Input->refreshCount, pumps);
  GetKeyState(30);
  EXPECT_EQ(g_Input->refreshCount, pumps + 1);
  EXPECT_EQ(KeyPollCounter, 0u);
}

TEST_F(PadKeys, ScriptedFramesAdvanceAndTheLastHolds) {
  InstallScriptedPad({PadButtonFrame(0), PadFrame{}, PadButtonFrame(1)});
  EXPECT_EQ(GetKeyState(30), 1);
  AdvanceScriptedPad();
  EXPECT_EQ(GetKeyState(30), 0);
  EXPECT_EQ(GetKeyState(32), 0);
  AdvanceScriptedPad();
  AdvanceScriptedPad();
  EXPECT_EQ(ScriptedPadFrameIndex(), 2);
  EXPECT_EQ(GetKeyState(32), 1);
}

TEST_F(PadKeys, VirtualPadFollowsSdlKeyState) {
  // No SDL joystick and no script: the keyboard drives the pad.
  ASSERT_EQ(g_Input->joysticks[0], nullptr);
  Uint8* keys = SDL_GetKeyState(nullptr);
  struct Case {
    SDLKey key;
    int scancode;
  } cases[] = {{SDLK_a, 30}, {SDLK_x, 45},     {SDLK_LCTRL, 31},   {SDLK_w, 58},     {SDLK_LSHIFT, 42},
               {SDLK_RSHIFT, 54}, {SDLK_ESCAPE, 1}, {SDLK_PAGEDOWN, 201}, {SDLK_RETURN, 28}, {SDLK_TAB, 15},
               {SDLK_SPACE, 57}, {SDLK_UP, 200}, {SDLK_LEFT, 203},  {SDLK_RIGHT, 205}, {SDLK_DOWN, 208}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetKeyState(c.scancode), 0) << c.scancode;
    keys[c.key] = 1;
    EXPECT_EQ(GetKeyState(c.scancode), 1) << c.scancode;
    keys[c.key] = 0;
  }
  keys[SDLK_LEFT] = keys[SDLK_RIGHT] = 1;  // opposite keys cancel
  EXPECT_EQ(GetKeyState(203) + GetKeyState(205), 0);
  keys[SDLK_LEFT] = keys[SDLK_RIGHT] = 0;
  keys[SDLK_q] = 1;  // keys outside the pad table never read down
  for (int k = 0; k < 256; k++) EXPECT_EQ(GetKeyState(k), 0) << k;
  keys[SDLK_q] = 0;
}

TEST_F(PadKeys, InkeyGivesOneCharacterOrNothing) {
  EXPECT_EQ(std::string(GetInkeyChar().c_str()), "");
  PushKeyChar(13);
  PushKeyChar('q');
  EXPECT_EQ(std::string(GetInkeyChar().c_str()), "\n");
  EXPECT_EQ(std::string(GetInkeyChar().c_str()), "q");
  EXPECT_EQ(GetInkeyChar().length, 0u);
}

TEST_F(PadKeys, EscapeHeldEndsTheProgramThroughTheFrameRoutine) {
  struct Case {
    const char* what;
    std::function<void()> hold;
  } cases[] = {
      {"scripted SDL button 6", [] { SetScriptedPad(PadButtonFrame(6)); }},
      {"Escape on the keyboard's virtual pad", [] { SDL_GetKeyState(nullptr)[SDLK_ESCAPE] = 1; }},
  };
  for (const Case& c : cases) {
    ChildResult r = RunInChild([&] {
      SetQuitOnEscape(1.0f);
      showscreen();  // a frame without escape goes on
      c.hold();
      showscreen();
      _exit(5);  // not reached when the program ends
    });
    EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
    EXPECT_NE(r.out.find("exit"), std::string::npos) << c.what;
  }
}

TEST_F(PadKeys, EscapeIgnoredWhenQuitOnEscapeIsOff) {
  ChildResult r = RunInChild([] {
    SetQuitOnEscape(0.0f);
    SetScriptedPad(PadButtonFrame(6));
    showscreen();
    _exit(5);
  });
  EXPECT_EQ(r.status, 5) << r.out;
}

}  // namespace

namespace {

using TappedKeys = TurnedInput;

void PushKeyEvent(Uint8 type, SDLKey sym) {
  SDL_Event e = KeyEvent(sym, 0, type);
  SDL_PushEvent(&e);
}

// A key pressed and released between two samples never shows in SDL's key state; the
// virtual pad holds it for the frame that first reads it, then lets it go.
TEST_F(TappedKeys, ATapShorterThanAFrameIsReadInTheNextFrame) {
  ClearKeyLatches();
  struct Case {
    SDLKey key;
    int scancode;
  } cases[] = {{SDLK_RETURN, 28}, {SDLK_SPACE, 57}, {SDLK_LEFT, 203}, {SDLK_DOWN, 208}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scancode);
    PushKeyEvent(SDL_KEYDOWN, c.key);
    PushKeyEvent(SDL_KEYUP, c.key);
    ASSERT_EQ(g_GraphicsDevice->PumpEvents(), 1);
    EXPECT_EQ(GetKeyState(c.scancode), 1);
    EXPECT_EQ(GetKeyState(c.scancode), 1);  // the whole frame sees it
    FramesPresented++;
    EXPECT_EQ(GetKeyState(c.scancode), 0);
  }
  // A tap nobody reads stays until a frame reads it.
  PushKeyEvent(SDL_KEYDOWN, SDLK_a);
  PushKeyEvent(SDL_KEYUP, SDLK_a);
  g_GraphicsDevice->PumpEvents();
  FramesPresented += 3;
  EXPECT_EQ(GetKeyState(30), 1);
  FramesPresented++;
  EXPECT_EQ(GetKeyState(30), 0);
}

}  // namespace
