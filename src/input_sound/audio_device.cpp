#include "input_sound/audio_device.h"

#include <SDL_mixer.h>
#include <cstdio>
#include <string>

#include "core/program_end.h"
#include "files/error_log.h"
#include "input_sound/audio_file_check.h"
#include "input_sound/music.h"

AudioDevice* g_AudioDevice = nullptr;
SoundSlot* g_SoundSlots = nullptr;

AudioDevice::AudioDevice() : opened(false) {
  if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 256) != 0) {
    printf("Can't init audio\n");
    // Said once here: later sound loads fail without blaming their files.
    const std::string line = std::string("sound is off: no audio device opened (") + Mix_GetError() +
                             "); sounds will not load or play\n";
    WriteErrorLog(line.c_str());
    return;
  }
  opened = true;
  Mix_Volume(-1, 128);
  Mix_VolumeMusic(64);
}

AudioDevice::~AudioDevice() {
  if (opened) Mix_CloseAudio();
}

void SoundSlot::Empty() {
  if (chunk) Mix_FreeChunk(chunk);
  chunk = nullptr;
}

int32_t SoundSlot::Load(AudioDevice*, const char* path, int32_t) {
  Empty();
  if (!AudioIsOpen()) return 0;
  // Only a regular file that passes the header check reaches the mixer.
  SDL_RWops* file = OpenCheckedAudio(path, nullptr);
  // Mix_LoadWAV_RW frees the source itself.
  if (file) chunk = Mix_LoadWAV_RW(file, 1);
  return chunk ? 1 : 0;
}

int32_t SoundSlot::Play(int32_t, int32_t percent) {
  if (!chunk || !AudioIsOpen()) return -1;
  Mix_VolumeChunk(chunk, percent * 128 / 100);
  return Mix_PlayChannelTimed(-1, chunk, 0, -1);
}

void ReleaseSoundSlots() {
  if (!g_SoundSlots) return;
  // Each slot frees its chunk; the slots go from the last to the first.
  for (int i = kSoundSlotCount - 1; i >= 0; i--) g_SoundSlots[i].Empty();
  delete[] g_SoundSlots;
  g_SoundSlots = nullptr;
}

void ReleaseAudioDevice() {
  delete g_AudioDevice;
  g_AudioDevice = nullptr;
}

void StartAudio() {
  if (!g_AudioDevice) g_AudioDevice = new AudioDevice();
  if (!g_SoundSlots) g_SoundSlots = new SoundSlot[kSoundSlotCount];
  SetShutdownStep(kShutdownMusic, StopMusic);
  SetShutdownStep(kShutdownSoundSlots, ReleaseSoundSlots);
  SetShutdownStep(kShutdownAudio, ReleaseAudioDevice);
}
