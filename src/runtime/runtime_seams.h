// Seams that tests set through the environment; none changes default behaviour.
#pragma once
#include <cstdint>

// OST_RANDOM_SEED=<n>: start-up seeds the random numbers with n instead of the clock.
// Answers true and stores n when the variable is set.
bool RandomSeedOverride(uint32_t* seed);

// OST_REPORT_FRAMES=1: at exit, prints the frames presented since this call and the
// time they took ("frames presented: N in T ms").
void ReportFramesAtExitWhenAsked();

// OST_FRAME_HASH=1: every presented frame's pixels (the video surface after the flip) go
// into one running hash, printed at exit with the count of frames hashed ("frame hash:
// H over N frames"): two builds that draw the same pictures print the same line.
void HashFramesWhenAsked();
// Called by the frame end after each flip; nothing unless hashing was asked for.
void HashPresentedFrame();

// OST_PAD_SCRIPT=<file>: the console pad plays a script instead of the real pad or the
// keyboard. One line of the file a presented frame, naming the pad buttons (0..10) held
// in that frame, separated by spaces (an empty line: nothing held); the last line holds.
// A file that cannot be read leaves the pad as it is and says so on stderr.
void InstallPadScriptWhenAsked();

// The game's seed: OST_RANDOM_SEED when set; else the game timer's milliseconds mixed
// with the wall clock's microseconds, so that two runs build different cities.
uint32_t GameSeed(float timerMilliseconds);

// OST_START_CITY=<n>: every game starts at city n (1..999) instead of city 1.
int32_t GameStartCity();
