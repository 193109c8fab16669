// The title screen: a still night city with the logo, shown until a key is pressed.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

void TitleSetup() {
  NewCity();  // heights of the city number still held from the last game
  score = 0;
  city = GameStartCity();  // 1 unless OST_START_CITY says otherwise
  CreateOffscreenTarget(0, kImgBackdrop, 320, 240);
  SelectDrawTarget(0);
  DrawGradientRect(0, 0, 320, 240, skyTop, skyBottom);
  DrawMoonAndBackRow(32);  // the back row stands 32 pixels lower than in play
  DrawImageFrame(kImgLogo, 0, 25, 20);
  DrawFontText(10, 230, RtString("K.Orrin 2010"));
  DrawFontText(150, 150, RtString("PRESS ANY KEY"));
  SelectDrawTarget(-1);
}

bool TitleCompose() {
  bool pressed = false;
  DrawImageAt(kImgBackdrop, 0, 0);
  for (int32_t k = 0; k <= 255; k++)
    if (GetKeyState(k) != 0 && keyDelay == 0) pressed = true;
  if (keyDelay > 0) keyDelay -= 1;
  return pressed;
}

bool TitleFrame() {
  bool pressed = TitleCompose();
  showscreen();
  return pressed;
}

void TitleScreen() {
  TitleSetup();
  while (!TitleFrame()) {
  }
}
