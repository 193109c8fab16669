#include "game/game_state.h"

// Built before main in this order and released in the reverse order at exit.
RtString deviceName;
RecordArray<GameBomb> bombs = {};
RecordArray<GameBlock> blocks = {};
RecordArray<GameDebris> debris = {};
RecordArray<GamePlane> planes = {};
RecordArray<GamePerson> people = {};
RecordArray<GameSmoke> smoke = {};
RtArray<float> roofFront, buildingFront, heightFront;
RtArray<float> roofBack, buildingBack, heightBack;

float bombActive, bombPower, bombX, bombY;
float crashed, crashTimer, landed, landedTimer, smokeMade;
float planeX, planeY, planeHit, bombHit;
float keyDelay, skyTop, skyBottom;
float score, highScore, city;
