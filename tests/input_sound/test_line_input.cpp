#include <vector>

#include "gfx2d/graphics_device.h"
#include "input_fixture.h"
#include "input_sound/keyboard_pad.h"
#include "input_sound/line_input.h"

namespace {

// What each pass showed, and the keys to push (as SDL key events) before given passes.
struct Script {
  std::vector<std::string> shown;
  std::vector<std::pair<int32_t, std::vector<SDL_Event>>> keys;
};
Script* g_script = nullptr;

std::vector<SDL_Event> Typed(const std::string& text) {
  std::vector<SDL_Event> events;
  for (char c : text) {
    if (c == '\r') events.push_back(KeyEvent(SDLK_RETURN, 13));
    else if (c == '\b') events.push_back(KeyEvent(SDLK_BACKSPACE, 8));
    else events.push_back(KeyEvent(SDLKey(c), uint16_t(c)));
  }
  return events;
}

void OnPass(const RtString& shown, int32_t pass) {
  g_script->shown.push_back(shown.c_str());
  for (auto& k : g_script->keys) {
    if (k.first != pass + 1) continue;
    for (SDL_Event& e : k.second) SDL_PushEvent(&e);
  }
  // The frame routine's event pump hands typed characters to the key queue.
  g_GraphicsDevice->PumpEvents();
}

struct LineInputTest : StartedInput {
  Script script;
  void SetUp() override {
    StartedInput::SetUp();
    SetFramePacing(false);
    CreateGraphicsDevice()->Init(320, 240, 60, 0);
    g_script = &script;
    SetLineInputPassHook(OnPass);
  }
  void TearDown() override {
    SetLineInputPassHook(nullptr);
    g_script = nullptr;
    ReleaseGraphicsDevice();
    StartedInput::TearDown();
  }
  // Keys typed before the first pass go straight into the queue.
  void TypeFirst(const std::string& text) {
    for (char c : text) PushKeyChar(uint8_t(c));
  }
};

TEST_F(LineInputTest, TypedDigitsGiveTheNumber) {
  TypeFirst("12x\r");
  int32_t n = -1;
  LineInputInt(&n, 10, 10, 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(script.shown, (std::vector<std::string>{"1", "12", "12x"}));
}

TEST_F(LineInputTest, KeyEventsArriveOnePerPass) {
  script.keys = {{3, Typed("3.5")}, {6, Typed("\r")}};
  float f = 0;
  LineInputFloat(&f, 0, 0, 0);
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(script.shown, (std::vector<std::string>{"", "", "3", "3.", "3.5"}));
}

TEST_F(LineInputTest, EmptyLineAndBackspaceOnEmpty) {
  TypeFirst("\b\bab\b\b\b\r");
  RtString text;
  LineInput(text, 0, 0, 0);
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_EQ(script.shown, (std::vector<std::string>{"", "", "a", "ab", "a", "", ""}));
  TypeFirst("\r");
  int32_t n = 7;
  LineInputInt(&n, 0, 0, 0);
  EXPECT_EQ(n, 0);
}

TEST_F(LineInputTest, CursorBlinksEvery21PassesWithoutTyping) {
  script.keys = {{70, Typed("\r")}};
  RtString text("ok");
  LineInput(text, 0, 0, 0);
  ASSERT_EQ(script.shown.size(), 69u);
  for (int pass = 1; pass <= 69; pass++) {
    bool cursor = (pass >= 21 && pass < 42) || pass >= 63;
    EXPECT_EQ(script.shown[pass - 1], cursor ? "ok_" : "ok") << pass;
  }
}

TEST_F(LineInputTest, FileNameStartsWithThePrompt) {
  TypeFirst("\b\bab\r");
  RtString name = InputFileName();
  EXPECT_STREQ(name.c_str(), "Filab");
}

// The presented frame, read back from SDL's screen (16-bit pixels).
uint16_t ShownPixel(int x, int y) {
  SDL_Surface* s = SDL_GetVideoSurface();
  return ((const uint16_t*)((const uint8_t*)s->pixels + y * s->pitch))[x];
}

TEST_F(LineInputTest, TextIsDrawnOverTheRestoredBackground) {
  ASSERT_EQ(SDL_GetVideoSurface()->format->BytesPerPixel, 2);
  g_GraphicsDevice->SetBuiltinFont(0);
  g_GraphicsDevice->FillRect(0, 0, 320, 240, 0x00FF0000);  // blue background
  TypeFirst("WWWW\r");
  RtString text;
  LineInput(text, 0, 0, 0);
  uint16_t background = ShownPixel(200, 200);
  EXPECT_NE(background, 0);
  int changed = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++) changed += ShownPixel(x, y) != background;
  EXPECT_GT(changed, 0);
}

TEST_F(LineInputTest, ScriptedPadMovesOnWithPresentedFrames) {
  // The pad script runs in step with the frames line input presents.
  InstallScriptedPad({PadFrame{}, PadFrame{}, PadButtonFrame(0), PadFrame{}});
  static std::vector<int> seen;
  seen.clear();
  SetLineInputPassHook([](const RtString&, int32_t pass) {
    seen.push_back(GetKeyState(30));
    if (pass == 4) PushKeyChar(13);
  });
  RtString text;
  LineInput(text, 0, 0, 0);
  // The opening frame is frame 1 of the script, pass 1 shows frame 2, and so on.
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 0, 0}));
}

}  // namespace
