/*
 * Implements the sound-effect built-ins on the global slot table. Each call bounds-checks the slot
 * through SlotAt and reports failures as runtime errors. Loading and playing are handed to the
 * slot, and channel work goes to SDL_mixer only while audio is open. Play packs slot and channel
 * into one handle that the query and stop calls split again.
 */
#include "input_sound/sound_effects.h"

#include <SDL_mixer.h>

#include <cstdint>

#include "core/error_state.h"
#include "core/saturate.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "input_sound/audio_device.h"

// The unsigned cast folds negative slots into the upper-bound check; a missing table also yields
// null.
static SoundSlot* SlotAt(int32_t slot) {
  if ((uint32_t)slot >= kSoundSlotCount || !g_SoundSlots) return nullptr;
  return &g_SoundSlots[slot];
}

void LoadSoundSlot(const RtString& file, int32_t slot, int32_t buffers) {
  ClearRuntimeError();
  SoundSlot* s = SlotAt(slot);
  if (!s) {
    SetRuntimeError(kErrOutOfMemory);
    return;
  }
  RtString path(file);
  // The resolver writes into the copy's 1024-byte buffer and UpdateLength fixes the length. The
  // load is tried even when resolution reports not found; found only decides which path the log
  // shows.
  char* buffer = path.GetBuffer(1024);
  const bool found = ResolveFilePath(g_DataResolver, file.c_str(), buffer, 0);
  path.UpdateLength();
  if (!s->Load(g_AudioDevice, path.c_str(), buffers)) {
    SetRuntimeError(kErrNoSuchFile);
    // With sound off no file is at fault: start-up said so once.
    if (AudioIsOpen()) LogLoadFailure("sound", file.c_str(), found ? path.c_str() : nullptr);
  }
}

int32_t FindFreeSoundSlot() {
  ClearRuntimeError();
  if (g_SoundSlots)
    for (int32_t i = kSoundSlotCount - 1; i >= 0; i--)
      if (!g_SoundSlots[i].chunk) return i;
  SetRuntimeError(kErrOutOfMemory);
  return -1;
}

int32_t PlaySoundSlot(int32_t slot, float pan, float volume) {
  SoundSlot* s = SlotAt(slot);
  if (!s) {
    SetRuntimeError(kErrOutOfMemory);
    return 0;
  }
  // A volume of 0.5 gives 50, while 1 or more stays at 100 and a negative volume gives 0. NaN
  // fails the first comparison, so it plays at 100.
  double scaled = (double)volume * 100.0;
  int32_t percent = 100;
  if (scaled < 100.0) percent = scaled > 0.0 ? (int32_t)scaled : 0;
  // The pan is a program's number: any float, NaN included, converts without overflow.
  int32_t channel = s->Play(TruncateToInt32(pan), percent);
  // For example, slot 3 on channel 5 gives handle 773; the later calls recover the parts with >> 8
  // and & 255.
  return channel >= 0 ? channel + slot * 256 : channel;
}

int32_t HaltSoundChannel(SoundSlot*, int32_t channel) {
  if (AudioIsOpen()) Mix_HaltChannel(channel);
  return 1;
}

int32_t IsSoundChannelPlaying(SoundSlot*, int32_t channel) {
  if (channel == -1 || !AudioIsOpen()) return 0;
  return Mix_Playing(channel) ? 1 : 0;
}

int32_t IsSoundPlaying(int32_t handle) {
  int32_t slot = handle >> 8;
  if ((uint32_t)slot >= kSoundSlotCount) {
    SetRuntimeError(kErrOutOfMemory);
    return 0;
  }
  return IsSoundChannelPlaying(SlotAt(slot), handle & 255);
}

void StopSound(int32_t handle) {
  if (handle < 0) return;
  HaltSoundChannel(nullptr, handle & 255);
}

int32_t HaltAllSounds() {
  // One halt of every channel does what halting once per slot did.
  HaltSoundChannel(nullptr, -1);
  return 1;
}
