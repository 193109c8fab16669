/*
 * Builds 16-bit PCM WAV files in memory and provides SoundFolder. SoundFolder makes a temporary
 * folder current and brings up resolvers and audio, then undoes these steps in reverse on
 * destruction.
 */
#include "sound_fixture.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "files/file_resolver.h"
#include "input_sound/audio_device.h"
#include "input_sound/music.h"

std::string LeBytes(uint32_t v, int bytes) {
  std::string s;
  for (int k = 0; k < bytes; k++) s += (char)(uint8_t)(v >> (8 * k));
  return s;
}

std::string ToneWav(int rate, int channels, double frequency, double seconds, double amplitude) {
  // Frames are truncated: 8000 Hz for 0.25 s gives 2000 frames, and mono then gives 4000 data
  // bytes.
  uint32_t frames = (uint32_t)(rate * seconds);
  uint32_t dataBytes = frames * (uint32_t)channels * 2;
  std::string w = "RIFF";
  // The RIFF size counts the 36 header bytes after this field plus the data.
  w += LeBytes(36 + dataBytes, 4);
  w += "WAVEfmt ";
  w += LeBytes(16, 4);
  w += LeBytes(1, 2);
  w += LeBytes((uint32_t)channels, 2);
  w += LeBytes((uint32_t)rate, 4);
  w += LeBytes((uint32_t)(rate * channels * 2), 4);
  w += LeBytes((uint32_t)(channels * 2), 2);
  w += LeBytes(16, 2);
  w += "data";
  w += LeBytes(dataBytes, 4);
  for (uint32_t i = 0; i < frames; i++) {
    int16_t v = (int16_t)lround(amplitude * 32767.0 * sin(2.0 * M_PI * frequency * i / rate));
    // Every channel gets the same sample.
    for (int c = 0; c < channels; c++) w += LeBytes((uint16_t)v, 2);
  }
  return w;
}

SoundFolder::SoundFolder() {
  char buf[4096];
  // If getcwd fails, the destructor returns to ".".
  oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
  if (chdir(work.path.c_str()) != 0) perror("chdir");
  CreateResolvers();
  StartAudio();
}

SoundFolder::~SoundFolder() {
  StopMusic();
  ReleaseSoundSlots();
  ReleaseAudioDevice();
  ReleaseResolvers();
  if (chdir(oldCwd.c_str()) != 0) perror("chdir");
}
