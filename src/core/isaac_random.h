// Random numbers from the ISAAC generator (32-bit words, 256-word state), one global
// state. Every draw runs one full block step and uses the block's first word.
//
// The block steps may run ahead of the draws: RunRandomAhead (the frame's wait and the end
// of each frame call it) runs block steps early and keeps their first words, in order, in a bounded store
// that RandomInt takes from before it steps the generator itself. The numbers drawn are
// the same; only the time their work is done moves. g_Isaac is then as many blocks ahead
// of the draws as the store holds: nothing but this file and its tests reads it.
// SeedRandom empties the store. Like the generator, the store belongs to the main thread.
#pragma once
#include <cstdint>

struct IsaacState {
  uint32_t count;  // results left in the block; 256 after seeding, not read by the draw
  uint32_t results[256];
  uint32_t memory[256];
  uint32_t a, b, c;  // accumulator, last result, counter
};

extern IsaacState g_Isaac;

// Draws the store holds at most, and the block steps each frame runs ahead (a burst of
// draws, such as a broken block's 304, is made up over a few frames): more while the store
// is less than half full, as when bombs break blocks every few frames over a tall city.
// The frame's wait may run more while time is left, up to a full store; what it ran
// counts toward these.
const uint32_t kRandomStoreSize = 1024;
const uint32_t kRandomAheadPerFrame = 32;
const uint32_t kRandomAheadPerFrameLow = 96;

// ISAAC's mixing step over its eight initialisation words.
void IsaacMix(uint32_t w[8]);
// One ISAAC block step over g_Isaac: renews memory and all 256 results; returns results[0].
// The raw step: a draw goes through RandomInt, which takes the store's words first.
uint32_t IsaacGenerate();
// Restarts the generator from a zeroed state with the seed and empties the store;
// returns the first draw.
uint32_t SeedRandom(uint32_t seed);
// The seed built-in: forwards to SeedRandom.
uint32_t RandomSeed(uint32_t seed);
// 0 for n < 1 without touching the generator or the store; else the next draw modulo
// n + 1 (0..n).
int32_t RandomInt(int32_t n);
// Runs up to `blocks` block steps ahead into the store, as far as it has room, and answers
// how many it ran. Nothing until a number was drawn since the last seeding: a program that
// draws none pays nothing.
uint32_t RunRandomAhead(uint32_t blocks);
// Draws waiting in the store.
uint32_t RandomStored();
