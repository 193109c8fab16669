// zindo end to end, headless: fixed seed, frame pacing off, a scripted pad. Each
// scenario runs in a child process (the runtime ends the program through exit).
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "runtime/frame.h"
#include "runtime/program_entry.h"
#include "core/project_settings.h"
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game_harness.h"
#include "gfx2d/graphics_device.h"

namespace {

void EmptyBlocks() {
  while (blocks.count > 0) blocks.DeleteAt(0);
}

// Glyph positions of a text drawn by the game's font routine.
std::vector<int> PenPositions(const char* text, int x) {
  std::vector<int> at;
  int pen = x;
  for (int i = 0; text[i]; i++) {
    at.push_back(7 * i + pen);
    switch (text[i]) {
      case '!': case '\'': case '(': case ')': case '.': pen -= 3; break;
      case 'I': case 'i': case 'l': pen -= 4; break;
      case 'M': case 'W': case 'm': case 'w': pen += 1; break;
      case 'f': case 't': pen -= 1; break;
    }
  }
  return at;
}

bool TextOnScreen(const char* text, int x, int y) {
  std::vector<int> at = PenPositions(text, x);
  for (size_t i = 0; i < at.size(); i++)
    if (text[i] != ' ' && !GlyphOnScreen(text[i], at[i], y)) {
      printf("glyph '%c' not at (%d, %d)\n", text[i], at[i], y);
      return false;
    }
  return true;
}

TEST(GamePlay, StartUpCutsTheFramesAfterFiveFrames) {
  ExpectChildPasses([](ChildChecks& c) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("OST_FRAME_PACING", "0", 1);
    if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
    HoldPadButton(-1);
    SetupProject();
    InitRuntime(0, 0, GetApplicationName().data);
    if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
    uint32_t before = FramesPresented;
    LoadGameAndFirstCity();
    CHILD_CHECK_EQ(c, FramesPresented - before, 5u);
    const ImageInfo& plane = g_GraphicsDevice->imageInfo[1];
    const ImageInfo& font = g_GraphicsDevice->imageInfo[99];
    CHILD_CHECK_EQ(c, plane.frameWidth, 27);
    CHILD_CHECK_EQ(c, plane.frameHeight, 18);
    CHILD_CHECK_EQ(c, font.frameWidth, 9);
    CHILD_CHECK_EQ(c, font.frameHeight, 11);
    CHILD_CHECK_EQ(c, highScore, 1000.0f);
    CHILD_CHECK_EQ(c, city, 1.0f);
    CHILD_CHECK_EQ(c, heightFront.extent0, 20);
  });
}

TEST(GamePlay, TitleWaitsForAKeyAndShowsItsTexts) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(11);
    keyDelay = 0;
    TitleSetup();
    for (int f = 0; f < 120; f++) {
      CHILD_CHECK(c, !TitleCompose());
      showscreen();
    }
    TitleCompose();
    CHILD_CHECK(c, TextOnScreen("PRESS ANY KEY", 150, 150));
    CHILD_CHECK(c, TextOnScreen("K.Orrin 2010", 10, 230));
    CHILD_CHECK(c, FrameOnScreen(ReadMediaPicture("gfx/zin2x.png"), 273, 150, 0, 25, 20));
    showscreen();
    // A held button is accepted in the first frame when no delay runs...
    HoldPadButton(0);
    CHILD_CHECK(c, TitleFrame());
    // ...and only after the delay has counted down otherwise.
    keyDelay = 3;
    CHILD_CHECK(c, !TitleFrame());
    CHILD_CHECK(c, !TitleFrame());
    CHILD_CHECK(c, !TitleFrame());
    CHILD_CHECK(c, TitleFrame());
    CHILD_CHECK_EQ(c, score, 0.0f);
    CHILD_CHECK_EQ(c, city, 1.0f);
  });
}

TEST(GamePlay, HeadUpLineOfTheFirstFrame) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(12);
    TitleSetup();
    PlaySetup();
    PlayCompose();
    // "SCORE" is glyph frames 51, 35, 47, 50, 37 at x 10, 17, 24, 31, 38.
    static const int kScoreFrames[5] = {51, 35, 47, 50, 37};
    MediaPicture font = ReadMediaPicture("gfx/font.png");
    for (int i = 0; i < 5; i++) CHILD_CHECK(c, FrameOnScreen(font, 9, 11, kScoreFrames[i], 10 + 7 * i, 3));
    CHILD_CHECK(c, !FrameOnScreen(font, 9, 11, 52, 10, 3));  // not just anything matches
    CHILD_CHECK(c, GlyphOnScreen('H', 150, 3) && GlyphOnScreen('I', 157, 3));
    CHILD_CHECK(c, GlyphOnScreen('G', 160, 3) && GlyphOnScreen('H', 167, 3));
    CHILD_CHECK(c, TextOnScreen("CITY", 250, 3));
    CHILD_CHECK(c, TextOnScreen("0", 55, 3) && TextOnScreen("0", 95, 3));  // score 0 in six digits
    CHILD_CHECK(c, TextOnScreen("0", 185, 3) && TextOnScreen("0", 193, 3) && TextOnScreen("1000", 201, 3));
    CHILD_CHECK(c, TextOnScreen("0", 285, 3) && TextOnScreen("1", 293, 3));
    showscreen();
    // A score of 1234: zeros at 55 and 63, the number from 71; the high score follows.
    score = 1234;
    PlayCompose();
    CHILD_CHECK(c, TextOnScreen("0", 55, 3) && TextOnScreen("0", 63, 3) && TextOnScreen("1234", 71, 3));
    CHILD_CHECK(c, TextOnScreen("1234", 201, 3));
    CHILD_CHECK_EQ(c, highScore, 1234.0f);
  });
}

TEST(GamePlay, PlanePathWithoutACrash) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(13);
    TitleSetup();
    PlaySetup();
    EmptyBlocks();
    for (int n = 1; n <= 3409; n++) {
      PlayFrame();
      float x = -20.0f + n % 341, y = 14.0f + 20.0f * (n / 341);
      if (planes.At(0).x != x || planes.At(0).y != y || planeX != x || planeY != y) {
        printf("frame %d: (%g, %g) expected (%g, %g)\n", n, planes.At(0).x, planes.At(0).y, x, y);
        c.Fail("plane path", __LINE__);
        break;
      }
      if (n == 340) CHILD_CHECK(c, planeX == 320 && planeY == 14);
      if (n == 341) CHILD_CHECK(c, planeX == -20 && planeY == 34);
    }
  });
}

TEST(GamePlay, HeldButtonDropsBombsThatBreakColumnsFromTheTop) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(14);
    TitleSetup();
    PlaySetup();
    HoldPadButton(0);
    for (int f = 1; f <= 20; f++) {
      PlayFrame();
      CHILD_CHECK_EQ(c, bombs.count, 0);
    }
    PlayFrame();  // frame 21: the first drop, below the plane
    CHILD_CHECK_EQ(c, bombs.count, 1);
    CHILD_CHECK_EQ(c, bombs.At(0).x, planeX + 4);
    CHILD_CHECK_EQ(c, bombs.At(0).y, planeY + 16);
    float y0 = bombs.At(0).y;
    PlayFrame();
    CHILD_CHECK_EQ(c, bombs.At(0).y, y0 + 2);

    // Follow the bombs until one has hit: each hit takes the column's top block, scores
    // 10, sounds a blast and throws 76 pieces; a bomb takes as many blocks as its power.
    bool audio = Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
    int hitsOfBomb = 0, powerAtDrop = 0, bombsThatHit = 0, firstHitFrame = 0;
    for (int f = 23; f < 4000 && bombsThatHit < 3 && !crashed; f++) {
      bool hadBomb = bombs.count > 0;
      if (hadBomb && hitsOfBomb == 0) powerAtDrop = int(bombPower);
      std::map<int, float> topOfColumn;
      for (int i = 0; i < blocks.count; i++) {
        int col = int(blocks.At(i).x / 20);
        if (!topOfColumn.count(col) || blocks.At(i).y < topOfColumn[col]) topOfColumn[col] = blocks.At(i).y;
      }
      int blocksBefore = blocks.count, debrisBefore = debris.count;
      float scoreBefore = score, bx = bombs.count ? bombs.At(0).x : -1;
      PlayFrame();
      int hits = int(score - scoreBefore) / 10;
      if (hits > 0) {
        CHILD_CHECK_EQ(c, blocksBefore - blocks.count, hits);
        int col = int((bx + 4) / 20);
        CHILD_CHECK_EQ(c, roofFront.At(col), 3.0f);
        // The removed blocks were the top ones of the bomb's column.
        float top = topOfColumn[col];
        for (int i = 0; i < blocks.count; i++)
          if (int(blocks.At(i).x / 20) == col) CHILD_CHECK(c, blocks.At(i).y >= top + 16 * hits);
        if (firstHitFrame == 0) {
          firstHitFrame = f;
          CHILD_CHECK_EQ(c, debris.count - debrisBefore, 76 * hits);
          CHILD_CHECK(c, audio);  // the dummy audio driver plays (silently) in real time
          if (audio) CHILD_CHECK_EQ(c, Mix_Playing(-1), hits);
        }
        hitsOfBomb += hits;
      }
      if (hadBomb && bombs.count == 0) {  // the bomb has ended
        if (hitsOfBomb > 0) {
          CHILD_CHECK_EQ(c, hitsOfBomb, powerAtDrop);
          bombsThatHit++;
        }
        hitsOfBomb = 0;
      }
    }
    CHILD_CHECK(c, firstHitFrame > 0);
    CHILD_CHECK_EQ(c, bombsThatHit, 3);
  });
}

TEST(GamePlay, CrashSmokeFailedPictureAndBackToTheTitle) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(15);
    TitleSetup();
    city = 3;  // a taller city, so its back row is told apart from city 1's
    PlaySetup();
    score = 4321;
    int f = 0;
    while (!crashed && f < 4000) PlayFrame(), f++;
    CHILD_CHECK_EQ(c, crashed, 1.0f);
    CHILD_CHECK_EQ(c, debris.count, 76);
    float y = planes.At(0).y;
    while (y < 208) {
      PlayFrame();
      CHILD_CHECK_EQ(c, planes.At(0).y, y + 3);  // the wreck falls 3 px a frame
      y = planes.At(0).y;
      CHILD_CHECK_EQ(c, smoke.count, y >= 208 ? 51 : 0);
    }
    // At rest: the crash picture on top, the smoke keeps its 51 puffs.
    int handOver = 0, frames = 1;
    while (handOver == 0 && frames < 400) {
      handOver = PlayCompose();
      if (frames == 10) CHILD_CHECK(c, FrameOnScreen(ReadMediaPicture("gfx/failed.png"), 267, 103, 0, 26, 30));
      showscreen();
      CHILD_CHECK_EQ(c, smoke.count, 51);
      frames++;
    }
    CHILD_CHECK_EQ(c, handOver, int(kToTitle));
    CHILD_CHECK_EQ(c, frames, 150);  // the rest frame and 149 more
    CHILD_CHECK_EQ(c, highScore, 4321.0f);

    TitleSetup();
    for (int col = 1; col <= 15; col++) CHILD_CHECK(c, heightBack.At(col) >= 5 && heightBack.At(col) <= 7);
    CHILD_CHECK_EQ(c, city, 1.0f);
    CHILD_CHECK_EQ(c, score, 0.0f);
    PlaySetup();
    for (int col = 1; col <= 14; col++) CHILD_CHECK(c, heightFront.At(col) >= 4 && heightFront.At(col) <= 7);
    PlayFrame();
    CHILD_CHECK_EQ(c, highScore, 4321.0f);
  });
}

TEST(GamePlay, LandingPilotCompletePictureAndTheNextCity) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(16);
    TitleSetup();
    PlaySetup();
    EmptyBlocks();
    int f = 0;
    while (!landed && f < 5000) PlayFrame(), f++;
    CHILD_CHECK_EQ(c, landed, 1.0f);
    CHILD_CHECK_EQ(c, planes.At(0).x, 68.0f);
    CHILD_CHECK_EQ(c, planes.At(0).y, 214.0f);
    CHILD_CHECK_EQ(c, score, 1000.0f);
    CHILD_CHECK_EQ(c, people.count, 1);
    CHILD_CHECK(c, people.At(0).x == 52 && people.At(0).y == 222);
    // The pilot shows frames 0..7, four frames each.
    std::vector<int> seen;
    for (int k = 0; k < 32; k++) {
      PlayCompose();
      if (k == 5) CHILD_CHECK(c, FrameOnScreen(ReadMediaPicture("gfx/complete.png"), 268, 140, 0, 26, 40));
      showscreen();
      seen.push_back(int(people.At(0).frame));
    }
    for (int k = 0; k < 32; k++) CHILD_CHECK_EQ(c, seen[k], ((k + 1) / 4) % 8);
    int handOver = 0, frames = 32;
    while (handOver == 0 && frames < 2000) handOver = PlayFrame(), frames++;
    CHILD_CHECK_EQ(c, handOver, int(kToNextCity));
    CHILD_CHECK_EQ(c, frames, 750);
    CHILD_CHECK_EQ(c, city, 2.0f);
    CHILD_CHECK_EQ(c, score, 1000.0f);  // the landing bonus once
    PlaySetup();
    PlayCompose();
    CHILD_CHECK(c, TextOnScreen("0", 285, 3) && TextOnScreen("2", 293, 3));
    CHILD_CHECK(c, TextOnScreen("0", 55, 3) && TextOnScreen("0", 63, 3) && TextOnScreen("1000", 71, 3));
  });
}

TEST(GamePlay, HeldEscapeEndsTheProgramCleanly) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    alarm(120);  // a program that fails to end is stopped
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("OST_FRAME_PACING", "0", 1);
    if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
    HoldPadButton(6);
    char name[] = "zindo";
    char* argv[] = {name, nullptr};
    RunProgram(1, argv);
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string log = ReadFileText(root.SdFile("ErrorLog.txt"));
  EXPECT_NE(log.find("Shut down OST"), std::string::npos) << log;
  EXPECT_NE(log.find("ost is shut down"), std::string::npos) << log;
}

// OST_PAD_SCRIPT plays a file of pad frames, one line a frame: a held button 6 (quit)
// ends the run at the frame of its line. The game presents five frames while it sets the
// screen size, so each of these scripts quits before the title.
TEST(GamePlay, PadScriptFileDrivesThePadFrameByFrame) {
  const struct {
    const char* script;
    int frames;  // presented before the quit
  } cases[] = {
      {"\n\n\n6\n", 3},
      {"0\n\n 10  3\n\n6", 4},   // numbers separated by spaces; no final line end
      {"12\n\n6 0\n", 2},         // 12 is no button
      {"6\n", 0},
  };
  for (const auto& c : cases) {
    TempConsoleRoot root;
    const std::string file = root.dir.path + "/pad";
    ASSERT_TRUE(WriteFileText(file, c.script));
    ChildResult r = RunInChild([&] {
      alarm(120);  // a script that fails to quit is stopped
      setenv("SDL_VIDEODRIVER", "dummy", 0);
      setenv("SDL_AUDIODRIVER", "dummy", 0);
      setenv("OST_FRAME_PACING", "0", 1);
      setenv("OST_REPORT_FRAMES", "1", 1);
      setenv("OST_PAD_SCRIPT", file.c_str(), 1);
      if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
      char name[] = "zindo";
      char* argv[] = {name, nullptr};
      RunProgram(1, argv);
    });
    EXPECT_EQ(r.status, 0) << c.script << r.out << r.err;
    EXPECT_NE(r.out.find("frames presented: " + std::to_string(c.frames) + " in"), std::string::npos)
        << c.script << r.out;
  }
}

// The measuring seams: OST_FRAME_HASH prints one hash of every presented frame at exit,
// the same for two equal runs; OST_START_CITY starts the game at a later city, whose
// taller buildings change the title's picture.
TEST(GamePlay, FrameHashAndStartCitySeams) {
  auto run = [](const char* startCity) {
    TempConsoleRoot root;
    const std::string file = root.dir.path + "/pad";
    EXPECT_TRUE(WriteFileText(file, "\n\n\n\n\n\n\n\n6\n"));
    ChildResult r = RunInChild([&] {
      alarm(120);
      setenv("SDL_VIDEODRIVER", "dummy", 0);
      setenv("SDL_AUDIODRIVER", "dummy", 0);
      setenv("OST_FRAME_PACING", "0", 1);
      setenv("OST_FRAME_HASH", "1", 1);
      setenv("OST_RANDOM_SEED", "5", 1);
      setenv("OST_PAD_SCRIPT", file.c_str(), 1);
      if (startCity) setenv("OST_START_CITY", startCity, 1);
      else unsetenv("OST_START_CITY");
      if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
      char name[] = "zindo";
      char* argv[] = {name, nullptr};
      RunProgram(1, argv);
    });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t at = r.out.find("frame hash: ");
    return at == std::string::npos ? "none: " + r.out : r.out.substr(at, r.out.find('\n', at) - at);
  };
  const std::string first = run(nullptr);
  EXPECT_NE(first.find(" over 8 frames"), std::string::npos) << first;
  EXPECT_EQ(first, run(nullptr));
  EXPECT_EQ(first, run("x12"));  // not a number: city 1
  const std::string tall = run("12");
  EXPECT_NE(tall.find(" over 8 frames"), std::string::npos) << tall;
  EXPECT_NE(first, tall);
}

}  // namespace

namespace {

// The first city of one headless run ("front,back;" per column and the sky), read in a
// child; seedVariable null leaves OST_RANDOM_SEED unset.
std::string FirstCityOfARun(const char* seedVariable) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([seedVariable] {
    if (seedVariable) setenv("OST_RANDOM_SEED", seedVariable, 1);
    else unsetenv("OST_RANDOM_SEED");
    StartGameHeadless(1);
    printf("CITY:");
    for (int col = 0; col < 20; col++) printf("%g,%g;", heightFront.At(col), heightBack.At(col));
    printf("%g\n", skyBottom);
    fflush(stdout);
    _exit(0);
  });
  size_t at = r.out.find("CITY:");
  return at == std::string::npos ? "no city: " + r.out + r.err : r.out.substr(at, r.out.find('\n', at) - at);
}

// OST_START_CITY=12: the game starts at city 12, whose front columns are 9 to 11 rows
// tall (city 1: at most 7).
TEST(GameSeed, StartCityVariableBuildsThatCity) {
  ChildResult r = RunInChild([] {
    setenv("OST_START_CITY", "12", 1);
    StartGameHeadless(1);
    printf("CITY:%g\n", city);
    for (int col = 1; col <= 14; col++)
      if (heightFront.At(col) < 9) printf("low column %d\n", col);
    fflush(stdout);
    _exit(0);
  });
  EXPECT_NE(r.out.find("CITY:12\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("low column"), std::string::npos) << r.out;
}

TEST(GameSeed, RunsDifferAndTheSeedVariableFixesTheFirstCity) {
  const std::string a = FirstCityOfARun(nullptr), b = FirstCityOfARun(nullptr);
  ASSERT_EQ(a.compare(0, 5, "CITY:"), 0) << a;
  EXPECT_NE(a, b);
  const std::string fixed1 = FirstCityOfARun("4321"), fixed2 = FirstCityOfARun("4321");
  EXPECT_EQ(fixed1, fixed2);
  EXPECT_NE(fixed1, FirstCityOfARun("4322"));
}

}  // namespace
