#include "sound_fixture.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "files/file_resolver.h"
#include "input_sound/audio_device.h"
#include "input_sound/music.h"

static void Put(std::string& s, uint32_t x, int bytes) {
  for (int k = 0; k < bytes; k++) s += (char)(uint8_t)(x >> (8 * k));
}

std::string ToneWav(int rate, int channels, double frequency, double seconds, double amplitude) {
  uint32_t frames = (uint32_t)(rate * seconds);
  uint32_t dataBytes = frames * (uint32_t)channels * 2;
  std::string w = "RIFF";
  Put(w, 36 + dataBytes, 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, 1, 2);
  Put(w, (uint32_t)channels, 2);
  Put(w, (uint32_t)rate, 4);
  Put(w, (uint32_t)(rate * channels * 2), 4);
  Put(w, (uint32_t)(channels * 2), 2);
  Put(w, 16, 2);
  w += "data";
  Put(w, dataBytes, 4);
  for (uint32_t i = 0; i < frames; i++) {
    int16_t v = (int16_t)lround(amplitude * 32767.0 * sin(2.0 * M_PI * frequency * i / rate));
    for (int c = 0; c < channels; c++) Put(w, (uint16_t)v, 2);
  }
  return w;
}

SoundFolder::SoundFolder() {
  char buf[4096];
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
