// The play screen: one city from its set-up to the crash or the landing.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

void PlaySetup() {
  ClearGameObjects();
  planeX = -20;
  planeY = 14;
  keyDelay = 20;
  crashed = 0;
  smokeMade = 0;
  planeHit = 0;
  crashTimer = 0;
  landedTimer = 0;
  landed = 0;
  bombActive = 0;
  bombX = 0;
  bombY = 0;
  NewCity();

  // Front-row blocks, each column bottom first (columns 0, 15, 16 get row 15 only).
  for (int c = 0; c <= 16; c++)
    for (float r = 15; r >= 15 - heightFront.At(c); r--)
      AddBlock(20.0f * c, 16 * r, buildingFront.At(c));
  AddPlane(-20, 14);

  CreateOffscreenTarget(0, kImgBackdrop, 320, 240);
  CreateOffscreenTarget(1, kImgFrame, 320, 240);

  // The backdrop: sky, labels, then the moon and the back row laid over translucently.
  SelectDrawTarget(0);
  DrawGradientRect(0, 0, 320, 240, skyTop, skyBottom);
  DrawFontText(10, 3, RtString("SCORE"));
  DrawFontText(150, 3, RtString("HIGH"));
  DrawFontText(250, 3, RtString("CITY"));
  DrawMoonAndBackRow(0);
  SelectDrawTarget(-1);
}

void DrawMoonAndBackRow(float shift) {
  SetAlphaBlend(-0.25f);
  DrawImageFrame(kImgMoon, 0, 240, 20);
  for (int c = 1; c <= 15; c++) {
    float x = 20.0f * c - 10;
    DrawImageFrame(kImgRoofBack, int32_t(roofBack.At(c)), int32_t(x),
                   int32_t((15 - heightBack.At(c)) * 16 - 16 + shift));
    for (float r = 15; r >= 15 - heightBack.At(c); r--)
      DrawImageFrame(kImgBuildingsBack, int32_t(buildingBack.At(c)), int32_t(x), int32_t(16 * r + shift));
  }
  SetAlphaBlend(0);
}

// A number as a fixed count of digits with leading zeros, at y 3.
static void DrawDigits(float value, float base, int digits) {
  int32_t n = NumberTextLength(value);
  for (int k = 0; k <= digits - 1 - n; k++) DrawFontText(base + 8.0f * k, 3, RtString("0"));
  DrawFontText(base + 8.0f * (digits - n), 3, RtString(value));
}

int PlayCompose() {
  SelectDrawTarget(1);
  DrawImageAt(kImgBackdrop, 0, 0);
  if (score > highScore) highScore = score;
  DrawDigits(score, 55, 6);
  DrawDigits(highScore, 185, 6);
  DrawDigits(city, 285, 2);

  UpdateBombs();
  UpdateCity();
  DrawSmoke();
  UpdateSmoke();
  UpdateDebris();
  for (int k = 0; k <= 19; k++) DrawImageFrame(kImgBuildings, 3, 16 * k, 224);  // the street
  if (landed == 1) {
    DrawImageFrame(kImgComplete, 0, 26, 40);
    landedTimer += 1;
  }
  UpdatePeople();
  UpdatePlane();
  if (keyDelay > 0) keyDelay -= 1;

  int handOver = kKeepPlaying;
  if (crashTimer >= 150) handOver = kToTitle;
  if (landedTimer >= 750) {  // when both are reached at once, the next city wins
    handOver = kToNextCity;
    city += 1;
  }
  SelectDrawTarget(-1);
  DrawImageAt(kImgFrame, 0, 0);
  return handOver;
}

int PlayFrame() {
  int handOver = PlayCompose();
  showscreen();
  return handOver;
}

int PlayScreen() {
  PlaySetup();
  int handOver;
  do handOver = PlayFrame();
  while (handOver == kKeepPlaying);
  return handOver;
}
