#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <string>

#include "core/error_state.h"
#include "runtime/frame.h"
#include "core/program_end.h"
#include "files/error_log.h"
#include "input_sound/audio_device.h"
#include "input_sound/music.h"
#include "input_sound/sound_effects.h"
#include "sound_fixture.h"

namespace {

struct Music : ::testing::Test {
  SoundFolder folder;
  void SetUp() override {
    ASSERT_TRUE(AudioIsOpen());
    WriteFileText(folder.File("short.wav"), ToneWav(22050, 2, 220, 0.1, 0.3));
  }
  // Waits up to ms for IsMusicPlaying to answer want.
  static bool WaitPlaying(int want, int ms) {
    for (int t = 0; t < ms; t += 10) {
      if (IsMusicPlaying() == want) return true;
      SDL_Delay(10);
    }
    return IsMusicPlaying() == want;
  }
};

TEST_F(Music, AMissingFileIsError3AndLeavesNoMusic) {
  PlayMusic("short.wav", 1);
  ASSERT_NE(nullptr, currentMusic);
  PlayMusic("missing.ogg", 1);
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(nullptr, currentMusic);
  EXPECT_EQ(-1.0f, musicVolume);
  EXPECT_EQ(0, IsMusicPlaying());
}

TEST_F(Music, AFileThatDoesNotLoadIsError3AndLogged) {
  WriteFileText(folder.File("broken.ogg"), "not music at all");
  SetPaused(1);
  PlayMusic("broken.ogg", 0);
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(nullptr, currentMusic);
  EXPECT_EQ(1.0f, musicVolume);
  EXPECT_FALSE(IsPaused());
  EXPECT_NE(std::string::npos, ReadFileText(ErrorLogPath()).find("PLAYMUSIC: "));
}

TEST_F(Music, VolumeChangesOnlyWhenTheRecordedValueDiffers) {
  PlayMusic("short.wav", 1);
  EXPECT_EQ(128, Mix_VolumeMusic(-1));  // every music starts at full volume
  EXPECT_EQ(1.0f, musicVolume);
  SetMusicVolume(0.5f);
  EXPECT_EQ(64, Mix_VolumeMusic(-1));
  Mix_VolumeMusic(10);
  SetMusicVolume(0.5f);  // the same value: no call
  EXPECT_EQ(10, Mix_VolumeMusic(-1));
  StopMusic();
  SetMusicVolume(0.5f);  // after a stop it applies again
  EXPECT_EQ(64, Mix_VolumeMusic(-1));
  SetMusicVolume(1e30f);  // kept in the mixer's range
  EXPECT_EQ(128, Mix_VolumeMusic(-1));
}

TEST_F(Music, LoopPauseResumeAndStopChangeWhatIsMusicPlayingAnswers) {
  PlayMusic("short.wav", 0);  // 0.1 s, played once
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_EQ(1, IsMusicPlaying());
  EXPECT_TRUE(WaitPlaying(0, 2000));

  PlayMusic("short.wav", 1);  // looped: still playing well after 0.1 s
  SDL_Delay(400);
  EXPECT_EQ(1, IsMusicPlaying());
  PauseMusic(1);
  EXPECT_EQ(0, IsMusicPlaying());
  PauseMusic(0);  // never resumes
  EXPECT_EQ(0, IsMusicPlaying());
  PauseMusic(1);
  EXPECT_EQ(1, IsMusicPlaying());
  StopMusic();
  EXPECT_EQ(0, IsMusicPlaying());
  EXPECT_EQ(nullptr, currentMusic);
}

TEST(Movies, EachEntryPrintsItsNoticeOnce) {
  ChildResult r = RunInChild([] {
    if (PlayMovie() != 0.0f) _exit(10);
    LoopMovie();
    StopMovie();
    _exit(0);
  });
  EXPECT_EQ(0, r.status);
  std::string line = "PLAYMOVIE + LOOPMOVIE only on Win32 so far...\n";
  EXPECT_EQ(line + line + line, r.out);
}

TEST(SoundShutDown, ReleasesMusicSlotsAndAudioInItsSteps) {
  ChildResult r = RunInChild([] {
    SetGraphicsDeviceCheck([] { return true; });
    SoundFolder folder;
    WriteFileText(folder.File("a.wav"), ToneWav(22050, 1, 440, 0.2, 0.3));
    PlayMusic("a.wav", 1);
    LoadSoundSlot("a.wav", 9, 0);
    PlaySoundSlot(9, 0, 1);
    if (!currentMusic || !g_SoundSlots[9].chunk) _exit(10);
    ShutdownRuntime();
    if (currentMusic || musicVolume != -1.0f || g_SoundSlots || g_AudioDevice) _exit(11);
    _exit(0);
  });
  EXPECT_EQ(0, r.status);
}

}  // namespace
