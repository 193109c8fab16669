// zindo's records and shared state: the moving objects in record arrays, the city in
// six column arrays of 20 numbers, and the numbers every routine of the game shares.
// Game numbers are floats, as the dialect has them; all of it starts at zero.
#pragma once
#include "core/rt_array.h"
#include "core/rt_string.h"
#include "game/record_array.h"

struct GameBomb {
  float x, y;  // top-left corner
};

struct GameBlock {  // one 16 x 16 tile of the front row
  float x, y;       // column x 20, row x 16
  float frame;      // building tile frame, also the roof frame of both hit tests
};

struct GameDebris {
  float x, y, frame, dx, dy;
};

struct GamePlane {
  float x, y;
  float animTick;     // frames since the last animation step
  float frame;        // 0..3 flying, 8 wrecked
  float speed;        // pixels a step
  float frameOffset;  // 0, or 4 for the slow and landed frames
  float stepTick;     // frames waited since the last step on the last pass
  float stepDelay;    // frames between steps on the last pass; 20 stops the plane
};

struct GamePerson {  // the pilot beside the landed plane
  float x, y, timer, frame;
};

struct GameSmoke {
  float x, y, height, timer, sourceX, sourceY;
};

extern RecordArray<GameBomb> bombs;
extern RecordArray<GameBlock> blocks;
extern RecordArray<GameDebris> debris;
extern RecordArray<GamePlane> planes;
extern RecordArray<GamePerson> people;
extern RecordArray<GameSmoke> smoke;

// The city's columns 0..19: roof frame, tile frame and height in 16-pixel rows.
extern RtArray<float> roofFront, buildingFront, heightFront;
extern RtArray<float> roofBack, buildingBack, heightBack;

extern float bombActive, bombPower, bombX, bombY;
extern float crashed, crashTimer, landed, landedTimer, smokeMade;
extern float planeX, planeY, planeHit, bombHit;
extern float keyDelay, skyTop, skyBottom;
extern float score, highScore, city;
extern RtString deviceName;

// Image numbers of the game's pictures.
enum GameImage {
  kImgPlane = 1,
  kImgBomb = 2,
  kImgRoof = 3,
  kImgBuildings = 4,
  kImgParticle = 5,
  kImgBuildingsBack = 6,
  kImgRoofBack = 7,
  kImgMoon = 8,
  kImgPilot = 9,
  kImgLogo = 10,
  kImgFailed = 11,
  kImgSmoke = 12,
  kImgComplete = 13,
  kImgFont = 99,
  kImgBackdrop = 200,  // off-screen target 0
  kImgFrame = 201,     // off-screen target 1
};
