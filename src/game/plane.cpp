// The player's plane: passes across the screen 20 pixels lower each time, a bomb on
// any key, braking and landing on the last pass, the wreck's fall after a crash.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

static void MakeCrashSmoke(const GamePlane& plane) {
  for (int k = 0; k < 51; k++) {
    const float x = plane.x + float(RandomInt(10)) + 6;  // x drawn before y
    const float y = plane.y + float(RandomInt(8));
    AddSmoke(x, y);
  }
}

void UpdatePlane() {
  for (int32_t i = 0; i < planes.count; i++) {
    GamePlane& plane = planes.At(i);
    plane.animTick += 1;
    if (plane.animTick > 1) {
      if (crashed == 0) plane.frame += 1;
      plane.animTick = 0;
    }
    if (plane.frame > 3 && crashed == 0) plane.frame = 0;
    plane.frameOffset = 0;
    if (plane.stepDelay > 7) plane.frameOffset = 4;
    if (landedTimer > 150) plane.frameOffset = 4;
    if (crashed == 1) plane.frame = 8;
    DrawImageFrame(kImgPlane, int32_t(plane.frame + plane.frameOffset), int32_t(plane.x), int32_t(plane.y));

    if (plane.stepTick == 0 && plane.stepDelay < 20 && crashed == 0) plane.x += plane.speed;

    if (crashed == 1) {
      if (plane.y < 208) plane.y += 3;
      if (plane.y >= 208) {
        if (smokeMade == 0) {
          MakeCrashSmoke(plane);
          smokeMade = 1;
        }
        DrawImageFrame(kImgFailed, 0, 26, 30);
        crashTimer += 1;
      }
    }

    if (plane.x > 320 && landedTimer == 0) {  // next pass
      plane.x = -20;
      plane.y += 20;
    }

    // Any key drops a bomb; every scancode is asked each frame all the same.
    for (int32_t k = 0; k <= 255; k++) {
      if (GetKeyState(k) != 0 && bombActive == 0 && keyDelay == 0) {
        bombPower = float(RandomInt(1)) + 1;
        AddBomb(plane.x + 4, plane.y + 16);
        bombActive = 1;
      }
    }

    // Braking on the last pass, the landing and the take-off.
    if (plane.y == 214 && plane.x > 50) plane.stepTick += 1;
    if (plane.stepTick > plane.stepDelay) {
      if (landedTimer < 100) plane.stepDelay += 1;
      if (landedTimer > 150) plane.stepDelay -= 1;
      plane.stepTick = 0;
    }
    if (plane.stepDelay < 0) {
      plane.stepDelay = 0;
    } else if (plane.stepDelay >= 20 && landed == 0) {
      score += 1000;
      AddPerson(plane.x - 16, plane.y + 8);
      landed = 1;
    }
    if (landedTimer > 550) plane.y -= 0.5f;

    planeX = plane.x;
    planeY = plane.y;
  }
}
