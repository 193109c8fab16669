#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_state.h"
#include "files/archive_writer.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "input_sound/audio_device.h"
#include "input_sound/music.h"
#include "input_sound/sound_effects.h"
#include "sound_fixture.h"

namespace {

struct SoundEffects : ::testing::Test {
  SoundFolder folder;
  void SetUp() override {
    ASSERT_TRUE(g_AudioDevice && g_AudioDevice->opened);
    WriteFileText(folder.File("beep.wav"), ToneWav(22050, 1, 440, 0.3, 0.5));
  }
};

TEST_F(SoundEffects, PlayAnswersAHandleAndSetsTheChunkVolume) {
  LoadSoundSlot("BEEP.wav", 3, 0);
  ASSERT_EQ(0, RuntimeErrorCode());
  ASSERT_NE(nullptr, g_SoundSlots[3].chunk);
  struct Case {
    float volume;
    int chunkVolume;
  } cases[] = {{1.0f, 128}, {0.5f, 64}, {2.0f, 128}, {-0.3f, 0}, {0.999f, 126}};
  for (const Case& c : cases) {
    int32_t handle = PlaySoundSlot(3, 0, c.volume);
    ASSERT_GE(handle, 768) << c.volume;
    EXPECT_EQ(3, handle >> 8);
    EXPECT_EQ(c.chunkVolume, Mix_VolumeChunk(g_SoundSlots[3].chunk, -1)) << c.volume;
    EXPECT_EQ(1, IsSoundPlaying(handle));
    StopSound(handle);
    EXPECT_EQ(0, IsSoundPlaying(handle));
  }
  for (float pan : {std::nanf(""), 1e12f, -1e12f}) {  // any pan plays
    int32_t handle = PlaySoundSlot(3, pan, 1);
    EXPECT_GE(handle, 768) << pan;
    StopSound(handle);
  }
  EXPECT_EQ(-1, PlaySoundSlot(4, 0, 1));  // empty slot
  EXPECT_EQ(0, RuntimeErrorCode());
}

TEST_F(SoundEffects, SlotsOutOfRangeAreError7) {
  for (int32_t slot : {4096, -1}) {
    ClearRuntimeError();
    EXPECT_EQ(0, PlaySoundSlot(slot, 0, 1)) << slot;
    EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode()) << slot;
    LoadSoundSlot("beep.wav", slot, 0);
    EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode()) << slot;
  }
  ClearRuntimeError();
  EXPECT_EQ(0, IsSoundPlaying(-1));
  EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode());
  ClearRuntimeError();
  StopSound(-1);  // nothing happens
  EXPECT_EQ(0, RuntimeErrorCode());
}

TEST_F(SoundEffects, FileThatDoesNotLoadIsError3AndEmptiesTheSlot) {
  WriteFileText(folder.File("noise.wav"), "this is not a sample");
  LoadSoundSlot("beep.wav", 5, 0);
  ASSERT_NE(nullptr, g_SoundSlots[5].chunk);
  for (const char* name : {"missing.wav", "noise.wav", ""}) {
    LoadSoundSlot(name, 5, 0);
    EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode()) << name;
    EXPECT_EQ(nullptr, g_SoundSlots[5].chunk) << name;
  }
}

TEST_F(SoundEffects, FreeSlotSearchGoesDownFromTheTop) {
  EXPECT_EQ(4095, FindFreeSoundSlot());
  LoadSoundSlot("beep.wav", 4095, 0);
  LoadSoundSlot("beep.wav", 4094, 0);
  EXPECT_EQ(4093, FindFreeSoundSlot());
  static uint8_t silence[64];
  for (int i = 0; i < kSoundSlotCount; i++)
    if (!g_SoundSlots[i].chunk) g_SoundSlots[i].chunk = Mix_QuickLoad_RAW(silence, sizeof silence);
  EXPECT_EQ(-1, FindFreeSoundSlot());
  EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode());
}

TEST_F(SoundEffects, ArchivedSoundsLoadThroughATemporaryFile) {
  std::string wav = ToneWav(22050, 2, 300, 0.1, 0.5);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildArchive({{"blast.wav", std::vector<uint8_t>(wav.begin(), wav.end())}}, 0, false,
                           &bytes, &error));
  std::string archive = folder.File("sounds.pak");
  WriteFileText(archive, std::string(bytes.begin(), bytes.end()));
  SetArchiveFiles(archive.c_str(), archive.c_str());
  LoadSoundSlot("sfx/blast.wav", 1, 0);
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_NE(nullptr, g_SoundSlots[1].chunk);
}

TEST_F(SoundEffects, HaltAllSoundsStopsEveryChannel) {
  LoadSoundSlot("beep.wav", 1, 0);
  int32_t a = PlaySoundSlot(1, 0, 1), b = PlaySoundSlot(1, 0, 1);
  ASSERT_NE(a & 255, b & 255);
  EXPECT_EQ(1, HaltAllSounds());
  EXPECT_EQ(0, IsSoundPlaying(a));
  EXPECT_EQ(0, IsSoundPlaying(b));
}

// Captures what the mixer sends to the device.
std::vector<int16_t> g_captured;
std::atomic<bool> g_capturing{false};
void CaptureMix(void*, Uint8* stream, int len) {
  if (!g_capturing) return;
  const int16_t* s = (const int16_t*)stream;
  g_captured.insert(g_captured.end(), s, s + len / 2);
}

TEST_F(SoundEffects, APlayedWavReachesTheMixedOutputWithItsTone) {
  LoadSoundSlot("beep.wav", 7, 0);
  ASSERT_EQ(0, RuntimeErrorCode());
  SDL_LockAudio();
  g_captured.clear();
  g_capturing = false;
  SDL_UnlockAudio();
  Mix_SetPostMix(CaptureMix, nullptr);
  int32_t handle = PlaySoundSlot(7, 0, 1);
  ASSERT_GE(handle, 0);
  SDL_LockAudio();
  g_capturing = true;
  SDL_UnlockAudio();
  for (int i = 0; i < 200 && IsSoundPlaying(handle); i++) SDL_Delay(5);
  SDL_LockAudio();
  g_capturing = false;
  std::vector<int16_t> samples = g_captured;
  SDL_UnlockAudio();
  Mix_SetPostMix(nullptr, nullptr);

  // Left channel of the stereo output; keep the part where the tone sounds.
  std::vector<double> left;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) left.push_back(samples[i]);
  size_t first = 0, last = left.size();
  while (first < last && std::fabs(left[first]) < 200) first++;
  while (last > first && std::fabs(left[last - 1]) < 200) last--;
  ASSERT_GT(last - first, 2205u) << "less than 0.1 s of sound captured";
  double energy = 0;
  int crossings = 0;
  for (size_t i = first; i < last; i++) {
    energy += left[i] * left[i];
    if (i > first && (left[i - 1] < 0) != (left[i] < 0)) crossings++;
  }
  double rms = std::sqrt(energy / (double)(last - first));
  double seconds = (double)(last - first) / 22050.0;
  double frequency = crossings / 2.0 / seconds;
  EXPECT_GT(rms, 3000.0);  // a 0.5 sine at full volume: about 11585
  EXPECT_NEAR(440.0, frequency, 15.0);
}

TEST(SoundWithoutAudio, ABadDriverIsReportedAndSoundCallsDoNothing) {
  ChildResult r = RunInChild([] {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    SoundFolder folder;
    WriteFileText(folder.File("beep.wav"), ToneWav(22050, 1, 440, 0.1, 0.5));
    LoadSoundSlot("beep.wav", 2, 0);
    if (RuntimeErrorCode() != kErrNoSuchFile) _exit(10);
    LoadSoundSlot("beep.wav", 3, 0);
    // Sound being off is said once; no file is blamed for it.
    const std::string log = ReadFileText(ErrorLogPath());
    printf("log<<%s>>\n", log.c_str());
    size_t off = log.find("sound is off: no audio device opened (");
    if (off == std::string::npos || log.find("sound is off", off + 1) != std::string::npos) _exit(14);
    if (log.find("beep.wav") != std::string::npos) _exit(15);
    if (PlaySoundSlot(2, 0, 1) >= 0) _exit(11);
    PlayMusic("beep.wav", 1);
    if (IsMusicPlaying()) _exit(12);
    HaltAllSounds();
    SetMusicVolume(0.5f);
    _exit(g_AudioDevice && !g_AudioDevice->opened ? 0 : 13);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Can't init audio\n")) << r.out;
}

}  // namespace
