// Helpers of the sound tests: WAV files made here, and the audio opened under SDL's
// dummy driver with the slot table, the resolvers and a temporary console root.
#pragma once
#include <cstdint>
#include <string>

#include "test_support.h"

// v as that many little-endian bytes.
std::string LeBytes(uint32_t v, int bytes);

// 16-bit PCM WAV of a sine tone (frequency 0: silence).
std::string ToneWav(int rate, int channels, double frequency, double seconds, double amplitude);

struct SoundFolder {
  TempConsoleRoot root;
  TempDir work;
  std::string oldCwd;
  SoundFolder();  // makes work the current folder, creates the resolvers, starts audio
  ~SoundFolder();
  std::string File(const std::string& name) const { return work.File(name); }
};
