// Random numbers from the ISAAC generator (32-bit words, 256-word state), one global
// state. Every draw runs one full block step and uses the block's first word.
#pragma once
#include <cstdint>

struct IsaacState {
  uint32_t count;  // results left in the block; 256 after seeding, not read by the draw
  uint32_t results[256];
  uint32_t memory[256];
  uint32_t a, b, c;  // accumulator, last result, counter
};

extern IsaacState g_Isaac;

// ISAAC's mixing step over its eight initialisation words.
void IsaacMix(uint32_t w[8]);
// One ISAAC block step over g_Isaac: renews memory and all 256 results; returns results[0].
uint32_t IsaacGenerate();
// Restarts the generator from a zeroed state with the seed; returns the first draw.
uint32_t SeedRandom(uint32_t seed);
// The seed built-in: forwards to SeedRandom.
uint32_t RandomSeed(uint32_t seed);
// 0 for n < 1 without touching the generator; else a draw modulo n + 1 (0..n).
int32_t RandomInt(int32_t n);
