// zindo's routines. The screens are split into a set-up and a one-frame step so that a
// test or a benchmark can run any number of frames; TitleScreen and PlayScreen are
// the loops over them that the screen loop of GameMain runs.
#pragma once
#include "core/rt_string.h"

// Game main: everything GameMain does before its screen loop (media folder, seed,
// frame rate, images, sounds, starting numbers, column arrays, the first city).
void LoadGameAndFirstCity();

// Title screen. TitleCompose is one frame up to (not including) showscreen.
void TitleSetup();
bool TitleCompose();
bool TitleFrame();  // true once a key has been accepted
void TitleScreen();

// Play screen. The frame answers the hand-over: 0 playing, 1 title next, 2 next city.
enum PlayHandOver { kKeepPlaying = 0, kToTitle = 1, kToNextCity = 2 };
void PlaySetup();
int PlayCompose();  // one frame up to its copy onto the screen, without showscreen
int PlayFrame();    // PlayCompose, then showscreen
int PlayScreen();   // runs frames until the hand-over and answers it

// City and objects.
void NewCity();
void ClearGameObjects();
void UpdateCity();
void UpdatePlane();
void ThrowDebris(float x, float y);  // 76 pieces from (x + 4, y + 4)

// The small objects' per-frame steps, in the order the play frame runs them.
void UpdateBombs();
void DrawSmoke();
void UpdateSmoke();
void UpdateDebris();
void UpdatePeople();

// Single-object appends.
void AddBomb(float x, float y);
void AddBlock(float x, float y, float frame);
void AddPerson(float x, float y);
void AddDebris(float x, float y, float angle);
void AddPlane(float x, float y);
void AddSmoke(float x, float y);

// Drawing routines. The moon and the back row are laid translucently over the sky
// of the current target, the back row shifted down by shift pixels.
void DrawMoonAndBackRow(float shift);
float DrawFontText(float x, float y, const RtString& text);
float DrawGradientRect(float x1, float y1, float x2, float y2, float colourTop, float colourBottom);
float SplitColour(float v, float& red, float& green, float& blue);
float DrawCompletePicture();
float ShowFrame();
float FrameCounter();
