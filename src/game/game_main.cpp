// zindo's main: media, starting numbers and the screen loop (title, then city after
// city until a crash returns to the title).
#include "core/project_settings.h"
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

struct ImageFile {
  const char* file;
  int32_t image, frameWidth, frameHeight;
};

static const ImageFile kImages[] = {
    {"gfx/plane.png", kImgPlane, 27, 18},       {"gfx/bomb.png", kImgBomb, 9, 13},
    {"gfx/roof.png", kImgRoof, 16, 16},         {"gfx/buildings.png", kImgBuildings, 16, 16},
    {"gfx/particle.png", kImgParticle, 2, 2},   {"gfx/buildings02.png", kImgBuildingsBack, 16, 16},
    {"gfx/roof02.png", kImgRoofBack, 16, 16},   {"gfx/moon02.png", kImgMoon, 48, 48},
    {"gfx/man02.png", kImgPilot, 13, 10},       {"gfx/zin2x.png", kImgLogo, 273, 150},
    {"gfx/failed.png", kImgFailed, 267, 103},   {"gfx/smoke.png", kImgSmoke, 4, 4},
    {"gfx/complete.png", kImgComplete, 268, 140}, {"gfx/font.png", kImgFont, 9, 11},
};

void LoadGameAndFirstCity() {
  SetCurrentDir(RtString("Media"));
  ApplyScreenSize(320, 240);
  SeedRandom(GameSeed(MillisecondsSinceInit()));
  SetFrameRateLimit(60);
  deviceName = QueryPlatformValue(RtString("device"));
  for (const ImageFile& image : kImages)
    LoadImageFrames(RtString(image.file), image.image, image.frameWidth, image.frameHeight);
  LoadSoundSlot(RtString("sfx/blast01.wav"), 1, 4);
  LoadSoundSlot(RtString("sfx/blast02.wav"), 2, 4);
  LoadSoundSlot(RtString("sfx/blast03.wav"), 3, 4);
  score = 0;
  highScore = 1000;
  city = GameStartCity();  // 1 unless OST_START_CITY says otherwise
  roofFront.Resize(20);
  buildingFront.Resize(20);
  heightFront.Resize(20);
  roofBack.Resize(20);
  buildingBack.Resize(20);
  heightBack.Resize(20);
  NewCity();
}

int GameMain() {
  GameStartHook();
  LoadGameAndFirstCity();
  // The title always leads to play; play leads to the title after a crash or to the
  // next city after a landing. The program ends through showscreen's quit handling.
  bool title = true;
  for (;;) {
    if (title) TitleScreen();
    title = PlayScreen() == kToTitle;
  }
  EndProgramCleanly();
  return 0;
}
