// The audio device and the table of 4096 sound slots, both made at start-up.
#pragma once
#include <cstdint>

struct Mix_Chunk;

// Opening it opens the mixer: 22050 Hz, signed 16-bit little-endian, stereo, 256-sample
// chunks, every channel at full volume and the music at half. On failure it prints
// "Can't init audio" and the program goes on (sound calls then do nothing).
struct AudioDevice {
  bool opened;
  AudioDevice();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
};

// One sound effect; the slot owns its chunk.
struct SoundSlot {
  Mix_Chunk* chunk;
  SoundSlot() : chunk(nullptr) {}
  ~SoundSlot() { Empty(); }
  SoundSlot(const SoundSlot&) = delete;
  SoundSlot& operator=(const SoundSlot&) = delete;
  void Empty();
  // Empties the slot and loads the sample file; 1 when a chunk was loaded.
  int32_t Load(AudioDevice* device, const char* path, int32_t buffers);
  // Plays once on the first free channel at percent (0..100) of full volume; the
  // channel, or -1. pan is not used.
  int32_t Play(int32_t pan, int32_t percent);
};

enum { kSoundSlotCount = 4096 };

extern AudioDevice* g_AudioDevice;
// True while the mixer is open. The mixer's channel calls are only safe then: after a
// close it keeps its channel count but not the channels.
inline bool AudioIsOpen() { return g_AudioDevice && g_AudioDevice->opened; }
extern SoundSlot* g_SoundSlots;  // kSoundSlotCount slots, or null

// Start-up: opens audio and makes the slot table, and hands the program end the
// release steps of the music, the slots and the audio.
void StartAudio();
// The release steps: the slots from the last to the first, then the device.
void ReleaseSoundSlots();
void ReleaseAudioDevice();
