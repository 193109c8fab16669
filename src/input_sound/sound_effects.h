// Sound-effect built-ins over the 4096 slots. A played sound's handle is
// channel + slot x 256; a negative handle means nothing was played. Slot numbers
// outside 0..4095 are error 7; nothing here ends the program.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

// Loads the file (through the data resolver, as a file path) into the slot. A file
// that does not load is error 3 and leaves the slot empty.
void LoadSoundSlot(const RtString& file, int32_t slot, int32_t buffers);
// The highest empty slot, or error 7 and -1.
int32_t FindFreeSoundSlot();
// Plays the slot at volume 0..1 (clamped; pan is not used): the handle, -1 for an
// empty slot or no free channel, 0 with error 7 for a slot out of range.
int32_t PlaySoundSlot(int32_t slot, float pan, float volume);
// 1 while the handle's channel plays anything; error 7 and 0 for a bad slot part.
int32_t IsSoundPlaying(int32_t handle);
void StopSound(int32_t handle);
int32_t HaltAllSounds();

// The channel helpers of the slot table (the slot is not used).
struct SoundSlot;
int32_t HaltSoundChannel(SoundSlot* slot, int32_t channel);
int32_t IsSoundChannelPlaying(SoundSlot* slot, int32_t channel);
