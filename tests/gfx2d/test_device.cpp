#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/clocks.h"
#include "gfx2d/frame_wait.h"
#include "runtime/frame.h"
#include "core/program_end.h"
#include "files/error_log.h"
#include "gfx2d/font_set.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_files.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "device_fixture.h"
#include "image_test_files.h"
#include "input_sound/input_devices.h"
#include "test_support.h"

namespace {

// The device with SDL's event queue drained after start-up.
struct DeviceTest : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    Drain();
  }
  static void Drain() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  static int Pending() {
    SDL_Event e[128];
    SDL_PumpEvents();
    return SDL_PeepEvents(e, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
  }
  static void PushKey(int sym, int unicode) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = (SDLKey)sym;
    e.key.keysym.unicode = (Uint16)unicode;
    SDL_PushEvent(&e);
  }
  static std::string TypedKeys() {
    std::string s;
    while (uint32_t c = g_Input->PopChar()) s += (char)c;
    return s;
  }
  uint16_t ScreenPixel(int x, int y) { return g_Screen.colourBuffer[y * g_Screen.screenWidth + x]; }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace

TEST_F(DeviceTest, StartUpLogsItsStepsInOrder) {
  g_GraphicsDevice = nullptr;  // the fresh device starts up without being the current one
  delete dev;
  RemoveErrorLog();
  dev = new OpenGLRainbows;
  EXPECT_EQ(dev->Init(320, 240, 0, 0), 1);
  std::vector<std::string> lines = Lines(ReadFileText(ErrorLogPath()));
  const char* expected[] = {"SDL_init video", "SDL_GetVideoInfo = ", "Setting video mode: 320x240x16 fl=40000000",
                            "SDL_SetVideoMode seems to be 1", "mempool", "get screen ptr",
                            "get accurate timer - 1st call", "flip - 1st call", "init fbo",
                            "can't use framebuffer object", "2D VP", "OGRB init [OK]"};
  size_t at = 0;
  for (const char* want : expected) {
    while (at < lines.size() && lines[at].compare(0, strlen(want), want) != 0) at++;
    EXPECT_LT(at, lines.size()) << "missing or out of order: " << want;
  }
  EXPECT_EQ(lines.back(), "OGRB init [OK]");
  EXPECT_FLOAT_EQ(dev->frameTime, 2.0f);
  EXPECT_EQ(dev->width, 320);
  EXPECT_EQ(dev->bitsPerPixel, 16);
  ASSERT_NE(SDL_GetVideoSurface(), nullptr);
  EXPECT_EQ(SDL_GetVideoSurface()->format->BitsPerPixel, 16);
  EXPECT_FLOAT_EQ(dev->alpha, 1.0f);
  EXPECT_EQ(dev->viewportWidth, 320);
  EXPECT_EQ(dev->viewportHeight, 240);
}

TEST_F(DeviceTest, FrameRates) {
  struct {
    int fps;
    float ms;
  } cases[] = {{0, 2.0f}, {-5, 2.0f}, {60, 1000.0f / 60}, {1, 1000.0f}};
  for (auto& c : cases) {
    dev->SetFrameRate(c.fps);
    EXPECT_FLOAT_EQ(dev->frameTime, c.ms) << c.fps;
  }
}

TEST_F(DeviceTest, KeyDownsFeedTheKeyQueueByTheirRules) {
  PushKey('a', 'a');
  PushKey(SDLK_BACKSPACE, 0);  // backspace pushes 8 without a character
  for (int sym = 273; sym <= 281; sym++) PushKey(sym, 'x');
  PushKey(211, 'y');
  PushKey(14, 'y');
  PushKey('q', 0x0141);  // a character above 255
  PushKey(SDLK_LSHIFT, 0);
  PushKey('b', 'B');
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_EQ(TypedKeys(), "a\bB");
}

TEST_F(DeviceTest, ActivationPausesAndQuitStopsThePump) {
  SDL_Event e = {};
  e.type = SDL_ACTIVEEVENT;
  e.active.gain = 0;
  SDL_PushEvent(&e);
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_TRUE(IsPaused());
  e.active.gain = 1;
  SDL_PushEvent(&e);
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_FALSE(IsPaused());

  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  PushKey('z', 'z');
  EXPECT_EQ(dev->PumpEvents(), 0);
  EXPECT_EQ(Pending(), 1);  // the event behind the quit stays
  EXPECT_EQ(TypedKeys(), "");
  // The quit is kept: a caller that ignored the answer (start-up's first flips) cannot
  // lose it.
  EXPECT_EQ(dev->Flip(), 0);
  EXPECT_EQ(dev->PumpEvents(), 0);
}

static int g_fakeEvents = 0;
static int FakePoll(SDL_Event* e) {
  if (g_fakeEvents == 0) return 0;
  g_fakeEvents--;
  *e = SDL_Event{};
  e->type = SDL_KEYDOWN;
  e->key.keysym.sym = SDLK_a;
  e->key.keysym.unicode = 'a';
  return 1;
}

TEST_F(DeviceTest, OnePumpTakesAtMost256Events) {
  // SDL's queue holds 127 events, so 300 come from a scripted source.
  g_fakeEvents = 300;
  SetEventSource(FakePoll);
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_EQ(g_fakeEvents, 44);
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_EQ(g_fakeEvents, 0);
  // Through SDL itself: every pushed event is taken.
  SetEventSource(nullptr);
  for (int i = 0; i < 100; i++) PushKey(SDLK_LSHIFT, 0);
  EXPECT_EQ(dev->PumpEvents(), 1);
  EXPECT_EQ(Pending(), 0);
}

TEST(FramePacing, DueTimeRule) {
  const double ft = 1000.0f / 60;
  struct {
    double late;
    double want;  // new due minus now
  } cases[] = {
      {40, ft},                // more than two frames behind: resynchronised
      {20, 2 * ft - 20},       // between one and two: the schedule is kept
      {10, ft - 10},           // within one frame
      {-0.5, ft + 0.5},        // on time
  };
  for (auto& c : cases) EXPECT_NEAR(AdvanceFrameDue(-c.late, ft), c.want, 1e-9) << c.late;
}

TEST_F(DeviceTest, FlipWaitsForTheDueTimeAndMovesItOnByOneFrame) {
  SetFramePacing(true);
  dev->SetFrameRate(60);
  const float start = MillisecondsSinceStart();
  dev->nextFrameDue = start + 10;
  const float due = dev->nextFrameDue;
  EXPECT_EQ(dev->Flip(), 1);
  const float after = MillisecondsSinceStart();
  EXPECT_GE(after, due - 1.0f);
  if (after < due + dev->frameTime) {  // not overslept on a busy machine
    EXPECT_FLOAT_EQ(dev->nextFrameDue, due + dev->frameTime);
  } else {  // the flip read its clock before ours, so it may still have been on time
    EXPECT_GE(dev->nextFrameDue, due + dev->frameTime - 0.01);  // (a double beside floats)
  }
  // A stall far behind restarts the schedule from now.
  dev->nextFrameDue = MillisecondsSinceStart() - 100;
  EXPECT_EQ(dev->Flip(), 1);
  EXPECT_GT(dev->nextFrameDue, MillisecondsSinceStart());
}

TEST_F(DeviceTest, FlipNeverWaitsLongerThanOneFrameWhateverTheDueTime) {
  // A due time far ahead (a clock that once answered 2^32) must not put the flip to sleep.
  for (float ahead : {4294967296.0f, 1e9f, 100.0f}) {
    ChildResult r = RunInChild([this, ahead] {
      alarm(5);  // a hanging flip ends the child by the signal
      SetFramePacing(true);
      dev->SetFrameRate(60);
      const float start = MillisecondsSinceStart();
      dev->nextFrameDue = start + ahead;
      if (dev->Flip() != 1) _exit(2);
      const float took = MillisecondsSinceStart() - start;
      if (dev->nextFrameDue > MillisecondsSinceStart() + 2 * dev->frameTime) _exit(3);
      _exit(took < 500.0f ? 0 : 4);  // one frame, and slack for a busy machine
    });
    EXPECT_EQ(r.status, 0) << ahead << " signal " << r.signal;
  }
}

TEST_F(DeviceTest, FlipSleepsTheWaitInsteadOfPollingTheClock) {
  ChildResult r = RunInChild([this] {
    // (No work in the wait: its pieces each read the clock too, as many as fit the wait,
    // which on a loaded emulated machine made this count them instead of the sleep.)
    SetFrameWaitWork(nullptr);
    static int reads = 0;
    SetTickSource([] {
      reads++;
      return SDL_GetTicks();
    });
    SetFramePacing(true);
    dev->SetFrameRate(60);
    for (int frame = 0; frame < 5; frame++) {
      dev->nextFrameDue = MillisecondsSinceStart() + 16;
      reads = 0;
      if (dev->Flip() != 1) _exit(2);
      printf("%d ", reads);
      // A sleep to 1 ms before the due time and a few 1 ms steps; a busy wait reads
      // the clock thousands of times.
      if (reads > 30) _exit(3);
    }
    _exit(0);
  });
  EXPECT_EQ(r.status, 0) << "clock reads per flip: " << r.out;
}

// Hours into a run the ms since start no longer fit a float whole (2^24 ms, 4.7 hours)
// and the tick count wraps at 2^32: frames stay paced all the same. Each flip ends no
// earlier than 1 ms before its due time, and the due time moves on by exactly one frame
// time; how late a flip ends is the machine's (its sleep), so only a quarter of them must
// end within half a frame after it. The tick source runs at SDL's pace from where a row puts it,
// after taking the epoch at another count.
TEST_F(DeviceTest, FramesStayPacedHoursIntoARunAndOverTheTickWrap) {
  struct Case {
    const char* name;
    uint32_t epoch, start;
  };
  static const Case cases[] = {
      {"2^28 ms after start, the tick count wrapping", 0xF0000000u, 0xFFFFFF00u},
      {"the ms since start wrapping (49.7 days)", 0x10000000u, 0x0FFFFF00u},
  };
  // a - b on a count that wraps at 2^32, within half of it either way.
  auto wrapped = [](double d) {
    d = std::fmod(d, 4294967296.0);
    return d >= 2147483648.0 ? d - 4294967296.0 : d < -2147483648.0 ? d + 4294967296.0 : d;
  };
  for (const Case& c : cases) {
    // (A machine so busy that most wakes come late, the schedule exact and none early, tells
    // nothing of the pacing: tried again, three times at most.)
    ChildResult r;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || r.status == 4); attempt++) r = RunInChild([&] {
      alarm(20);
      static uint32_t offset;
      offset = c.epoch - SDL_GetTicks();
      SetTickSource([] { return offset + SDL_GetTicks(); });
      MillisecondsSinceStart();  // takes the epoch
      offset = c.start - SDL_GetTicks();
      SetFramePacing(true);
      dev->SetFrameRate(60);
      if (dev->Flip() != 1) _exit(2);  // the schedule starts from now
      const double ft = dev->frameTime;
      double due = dev->nextFrameDue;
      const int frames = 40;
      int early = 0, onTime = 0, stalls = 0, drifts = 0;
      for (int frame = 0; frame < frames; frame++) {
        if (dev->Flip() != 1) _exit(2);
        const uint32_t now = offset + SDL_GetTicks() - c.epoch;
        const double late = wrapped((double)now - due);
        early += late < -1;
        onTime += late >= -1 && late <= ft / 2;  // (an emulated console wakes a few ms late)
        if (late > ft - 1) {  // a stall of the machine: the schedule may skip a frame
          stalls++;
          due = dev->nextFrameDue;
          continue;
        }
        due += ft;
        drifts += std::fabs(wrapped(dev->nextFrameDue - due)) > 0.01;
      }
      printf("early %d, within half a frame %d of %d, schedule off %d, stalls %d", early, onTime,
             frames, drifts, stalls);
      if (early == 0 && drifts == 0 && onTime < frames / 4) _exit(4);  // (the machine's wakes)
      _exit(early == 0 && drifts == 0 && onTime >= frames / 4 ? 0 : 3);
    });
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out;
  }
}

TEST_F(DeviceTest, FlipPresentsAndPreparesTheBackground) {
  dev->SetClearColour(0x0000FF);  // red: cleared at once and at every frame
  EXPECT_EQ(ScreenPixel(5, 5), 0xF800);
  g_Screen.colourBuffer[0] = 0x1234;
  ASSERT_EQ(dev->Flip(), 1);
  SDL_Surface* s = SDL_GetVideoSurface();
  EXPECT_EQ(((uint16_t*)s->pixels)[0], 0x1234);  // presented
  EXPECT_EQ(ScreenPixel(0, 0), 0xF800);            // next frame cleared
  dev->SetClearColour(0xFFFFFFFF);
  g_Screen.colourBuffer[0] = 0x4321;
  ASSERT_EQ(dev->Flip(), 1);
  EXPECT_EQ(ScreenPixel(0, 0), 0x4321);  // no clearing: the picture stays
  // A background picture wins over clearing.
  std::vector<uint8_t> green(320 * 240 * 4);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
  ASSERT_EQ(dev->screenImages[0].LoadFromPixels(green.data(), 320, 240, kNoColourKey), 1);
  dev->SetClearColour(0);
  ASSERT_EQ(dev->Flip(), 1);
  EXPECT_EQ(ScreenPixel(100, 100), 0x07E0);
}

TEST_F(DeviceTest, TargetsAndViewport) {
  dev->UseTarget(40);  // no such slot: drawing stays on the screen
  EXPECT_EQ(dev->currentTarget, 40);
  EXPECT_TRUE(g_Screen.DrawingOnScreen());
  dev->UseMainScreen();
  EXPECT_EQ(dev->currentTarget, -1);
  // A target drawing into image 9.
  std::vector<uint8_t> px(64 * 32 * 4, 255);
  ASSERT_EQ(dev->images[9].LoadFromPixels(px.data(), 64, 32, kNoColourKey), 1);
  dev->imageInfo[9].imageWidth = 64;
  dev->imageInfo[9].imageHeight = 32;
  dev->targets[3].image = 9;
  dev->UseTarget(3);
  EXPECT_EQ(g_Screen.drawBuffer, dev->images[9].pixels);
  EXPECT_EQ(g_Screen.width, 64);
  dev->SetViewport(0, 0, 0, 0);
  EXPECT_EQ(dev->viewportWidth, 64);
  dev->UseMainScreen();
  EXPECT_TRUE(g_Screen.DrawingOnScreen());
  EXPECT_EQ(dev->viewportWidth, 320);
  dev->SetViewport(10, 10, 0, 0);
  EXPECT_EQ(dev->viewportX, 10);
  EXPECT_EQ(dev->viewportWidth, 310);
  EXPECT_EQ(dev->viewportHeight, 230);
  EXPECT_EQ(g_Screen.clipWidth, 310);
  dev->SetViewport(400, 0, 50, 50);
  EXPECT_EQ(dev->viewportX, 319);
  EXPECT_EQ(dev->viewportWidth, 1);
}

TEST_F(DeviceTest, LoadImageGivesRgb565AndTransparency) {
  TempDir dir;
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 0};
  std::string path = dir.File("two.png");
  ASSERT_TRUE(WriteBytes(path, MakePng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, px)));
  ASSERT_EQ(dev->LoadImage(5, path.c_str(), dev->imageColourKey), 1);
  const ImageSurface& s = dev->images[5];
  ASSERT_EQ(s.width, 2);
  EXPECT_EQ(s.pixels[0], 0xF800);
  EXPECT_EQ(s.pixels[1], 0x07E0);
  EXPECT_EQ(s.pixels[2], 0x001F);
  EXPECT_EQ(s.pixels[3], s.colourKey);
  EXPECT_EQ(s.hasKeyPixels, 1);
  EXPECT_EQ(dev->imageInfo[5].imageWidth, 2);
  EXPECT_EQ(dev->imageInfo[5].textureHeight, 2);
  EXPECT_FLOAT_EQ(dev->imageInfo[5].scaleX, 1.0f);

  // Saved and loaded again: the transparent pixel stays transparent.
  std::string bmp = dir.File("two.bmp");
  ASSERT_EQ(dev->SaveImage(5, bmp.c_str()), 1);
  ASSERT_EQ(dev->LoadImage(6, bmp.c_str(), dev->imageColourKey), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(dev->images[6].pixels[i], s.pixels[i] == s.colourKey ? dev->images[6].colourKey : s.pixels[i]);

  // A damaged file leaves the slot empty with its record reset.
  std::string bad = dir.File("bad.png");
  auto bytes = ReadBytes(path);
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(WriteBytes(bad, bytes));
  dev->imageInfo[5].frameWidth = 7;
  EXPECT_EQ(dev->LoadImage(5, bad.c_str(), dev->imageColourKey), 0);
  EXPECT_TRUE(dev->images[5].Empty());
  EXPECT_EQ(dev->imageInfo[5].imageWidth, 0);
  EXPECT_EQ(dev->imageInfo[5].textureWidth, 0xFFFF);
  EXPECT_EQ(dev->imageInfo[5].frameWidth, 7);  // the frame size is kept

  // Numbers out of range do nothing.
  EXPECT_EQ(dev->LoadImage(70000, path.c_str(), 0), 0);
  EXPECT_EQ(dev->LoadImage(-1, path.c_str(), 0), 0);
  EXPECT_EQ(dev->LoadScreenImage(8, path.c_str()), 0);
  EXPECT_EQ(dev->LoadFont(40, path.c_str()), 0);
  dev->SetBuiltinFont(-3);
  EXPECT_EQ(dev->SaveImage(65536, bmp.c_str()), 0);
  EXPECT_EQ(dev->SaveImage(7, bmp.c_str()), 0);  // empty image
}

TEST_F(DeviceTest, LoadScreenImageAndScreenshot) {
  TempDir dir;
  std::string path = dir.File("bg.bmp");
  ASSERT_TRUE(WriteBytes(path, MakeBmp(2, 1, 24, {{0, 0, 255, 0, 255, 0}})));
  ASSERT_EQ(dev->LoadScreenImage(2, path.c_str()), 1);
  EXPECT_EQ(dev->screenImages[2].pixels[0], 0xF800);
  EXPECT_EQ(dev->screenImages[2].pixels[1], 0x07E0);

  dev->SetClearColour(0xFF0000);  // blue
  std::string shot = dir.File("shot.bmp");
  ASSERT_EQ(dev->SaveScreenshot(shot.c_str()), 1);
  DecodedImage back;
  ASSERT_EQ(LoadBmpImage(back, shot.c_str(), kNoColourKey), 1);
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.Pixel(319, 239)[2], 0xF8);
  EXPECT_TRUE(dev->images[kFontImageBase - 1].Empty());  // the borrowed slot is free again
}

namespace {

// A font picture whose cells hold a filled rectangle in cell c from column 1 to 1 + (c % 5).
void MakeFontPicture(DecodedImage& pic, int w, int h) {
  ASSERT_EQ(pic.Allocate(w, h), 1);
  const int cw = w / 16, ch = w < h ? h / 16 : h / 8, count = w < h ? 256 : 128;
  for (int c = 0; c < count; c++)
    for (int y = 0; y < ch; y++)
      for (int x = 1; x <= 1 + c % 5; x++) {
        uint8_t* p = pic.Pixel((c % 16) * cw + x, (c / 16) * ch + y);
        p[0] = (uint8_t)c, p[1] = 200, p[2] = 100, p[3] = 255;
      }
}

}  // namespace

TEST_F(DeviceTest, FontsCutByThePicturesShape) {
  TempDir dir;
  struct {
    int w, h, cells, cw, ch;
  } cases[] = {{256, 128, 128, 16, 16}, {128, 256, 256, 8, 16}};
  for (auto& c : cases) {
    DecodedImage pic;
    MakeFontPicture(pic, c.w, c.h);
    std::string path = dir.File("font.bmp");
    ASSERT_EQ(SaveBmpFile(path.c_str(), pic), 1);
    ASSERT_EQ(dev->LoadFont(3, path.c_str()), 1) << c.w;
    FontSet& f = dev->fonts[3];
    EXPECT_EQ(f.glyphCount, c.cells);
    EXPECT_EQ(f.cellWidth, c.cw);
    EXPECT_EQ(f.cellHeight, c.ch);
    EXPECT_EQ(f.glyphs[c.cells - 1].width, c.cw);
    EXPECT_EQ(f.glyphs[c.cells - 1].height, c.ch);
    EXPECT_EQ(dev->imageInfo[kFontImageBase + 3].imageWidth, c.w);  // fixed-width text reads it
  }
}

TEST_F(DeviceTest, FontMetricsAndHighCharacters) {
  TempDir dir;
  DecodedImage pic;
  MakeFontPicture(pic, 256, 128);
  // 'j' (106, 106 % 5 = 1): columns 1..2 visible; cell 127 empty.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) pic.Pixel(15 * 16 + x, 7 * 16 + y)[3] = 0;
  // Cell 4 (4 % 5 = 4) reaches column 5; make cell 9 reach the last column.
  for (int y = 0; y < 16; y++) {
    uint8_t* p = pic.Pixel(9 * 16 + 15, y);
    p[1] = 200, p[3] = 255;
  }
  std::string path = dir.File("f.png");
  ASSERT_EQ(PngSaveFile(path.c_str(), pic.pixels, 256, 128), 1);
  ASSERT_EQ(dev->LoadFont(0, path.c_str()), 1);
  const GlyphMetrics* m = dev->glyphMetrics[0];
  EXPECT_EQ(m['j'].left, 1);
  EXPECT_EQ(m['j'].advance, 3);  // two columns and one spacing column
  EXPECT_EQ(m[' '].advance, 3);  // a space is as wide as j
  EXPECT_FLOAT_EQ(m[' '].u0, 0.0f);
  EXPECT_FLOAT_EQ(m[' '].u1, 3.0f / 256);
  EXPECT_EQ(m[127].left, 0);
  EXPECT_EQ(m[127].advance, 16);  // nothing visible: the whole cell
  EXPECT_EQ(m[9].advance, 15);    // ends in the last column: no spacing column
  EXPECT_FLOAT_EQ(m[4].u0, (4 * 16 + 1) / 256.0f);
  EXPECT_EQ(m[200].advance, m[72].advance);
  EXPECT_EQ(m[200].left, m[72].left);

  // Character 200 of a 128-glyph font draws glyph 72.
  auto draw = [&](const char* text) {
    g_Screen.clearColour = 0;
    g_Screen.Clear();
    dev->fonts[0].DrawText(text, 10, 10, nullptr);
    return std::vector<uint16_t>(g_Screen.colourBuffer, g_Screen.colourBuffer + 320 * 40);
  };
  const char high[] = {(char)200, 0}, low[] = {72, 0};
  auto a = draw(high), b = draw(low);
  EXPECT_EQ(a, b);
  EXPECT_NE(ScreenPixel(10 + 1, 10), 0);
}

TEST_F(DeviceTest, BuiltinFontDrawsWhiteWithItsOutline) {
  dev->SetBuiltinFont(1);
  FontSet& f = dev->fonts[1];
  EXPECT_EQ(f.cellWidth, 8);
  EXPECT_EQ(f.cellHeight, 8);
  EXPECT_EQ(f.glyphCount, 128);
  EXPECT_EQ(dev->imageInfo[kFontImageBase + 1].imageWidth, 128);
  g_Screen.clearColour = 0x001F;  // blue backdrop shows what is transparent
  g_Screen.Clear();
  f.DrawText("|", 0, 0, nullptr);  // '|': column 3 of the cell, rows 1..6
  const uint16_t white = 0xFFFF, outline = 0x0841, none = 0x001F;
  for (int y = 1; y <= 6; y++) {
    EXPECT_EQ(ScreenPixel(3, y), white) << y;
    EXPECT_EQ(ScreenPixel(2, y), outline) << y;
    EXPECT_EQ(ScreenPixel(4, y), outline) << y;
    EXPECT_EQ(ScreenPixel(1, y), none) << y;
  }
  EXPECT_EQ(ScreenPixel(3, 0), outline);  // above and below
  EXPECT_EQ(ScreenPixel(3, 7), outline);
  EXPECT_EQ(ScreenPixel(2, 0), none);  // never diagonally
  EXPECT_EQ(ScreenPixel(4, 7), none);
}

TEST(DeviceLifetime, CreationRegistersTheShutdownStep) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    OpenGLRainbows* d = CreateGraphicsDevice();
    d->Init(320, 240, 60, 0);
    if (g_GraphicsDevice != d || !GraphicsDeviceExists()) exit(3);
    ShutdownRuntime();
    exit(g_GraphicsDevice == nullptr ? 0 : 4);
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string log = ReadFileText(root.SdFile("ErrorLog.txt"));
  EXPECT_NE(log.find("Shut down OST\n"), std::string::npos);
  EXPECT_NE(log.find("ost is shut down\n"), std::string::npos);
}
