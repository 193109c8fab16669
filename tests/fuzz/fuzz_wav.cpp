// Fuzz target: a sound file through the header check the loaders use, then the mixer
// on what passes, once as a sound effect and once as music. Inputs of formats the check
// does not look into (MP3, modules, MIDI) are left out: the mixer takes those as they
// come, and they are not what this target is about.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/mem_blocks.h"
#include "input_sound/audio_file_check.h"

static bool AudioOpen() {
  static bool open = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 256) == 0;
  return open;
}

static bool CheckedFormat(const uint8_t* d, size_t n) {
  return n >= 4 && (!memcmp(d, "RIFF", 4) || !memcmp(d, "FORM", 4) || !memcmp(d, "OggS", 4) ||
                    !memcmp(d, "fLaC", 4));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || !CheckedFormat(data, size) || !AudioOpen()) return 0;
  uint8_t* block = NewMemBlock((uint32_t)size);
  memcpy(block, data, size);
  char name[kMemNameSize];
  FormatMemName(name, sizeof name, block, (uint32_t)size);
  if (SDL_RWops* rw = OpenCheckedAudio(name, nullptr))
    if (Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1)) Mix_FreeChunk(chunk);
  if (SDL_RWops* rw = OpenCheckedAudio(name, nullptr)) {
    if (Mix_Music* music = Mix_LoadMUSType_RW(rw, MUS_NONE, 0)) Mix_FreeMusic(music);
    SDL_RWclose(rw);
  }
  DeleteMemBlock(block);
  return 0;
}
