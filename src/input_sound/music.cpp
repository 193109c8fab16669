#include "input_sound/music.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cstdio>
#include <string>

#include "core/error_state.h"
#include "core/run_state.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "input_sound/audio_device.h"
#include "input_sound/audio_file_check.h"

Mix_Music* currentMusic = nullptr;
float musicVolume = -1.0f;

static RtString& MusicPath() {
  static RtString path;
  return path;
}

// The checked source the current music streams from; closed after the music is freed.
static SDL_RWops* musicSource = nullptr;

void StopMusic() {
  musicVolume = -1.0f;
  if (currentMusic) Mix_FreeMusic(currentMusic);
  currentMusic = nullptr;
  if (musicSource) SDL_RWclose(musicSource);
  musicSource = nullptr;
}

// One error-log line per failed load, naming the file.
static void LogMusicFailure(const RtString& file, const char* reason) {
  std::string line = std::string("PLAYMUSIC: ") + file.c_str() + ": " + reason + "\n";
  WriteErrorLog(line.c_str());
}

void PlayMusic(const RtString& file, int32_t loop) {
  SetRuntimeError(kErrSuccess);
  StopMusic();
  RtString& path = MusicPath();
  path = file;
  char* buffer = path.GetBuffer(1024);
  if (!ResolveFilePath(g_MusicResolver, file.c_str(), buffer, 0)) {
    LogMusicFailure(file, "not found");
    SetRuntimeError(kErrNoSuchFile);
    return;
  }
  path.UpdateLength();
  // Only a regular file that passes the header check reaches the mixer.
  const char* why = "";
  musicSource = OpenCheckedAudio(path.c_str(), &why);
  if (!musicSource) {
    LogMusicFailure(file, why);
  } else if (!AudioIsOpen()) {
    LogMusicFailure(file, "Audio device hasn't been opened");
  } else {
    currentMusic = Mix_LoadMUSType_RW(musicSource, MUS_NONE, 0);
    if (!currentMusic) LogMusicFailure(file, SDL_GetError());
  }
  if (currentMusic) {
    Mix_PlayMusic(currentMusic, loop ? -1 : 1);
    Mix_VolumeMusic(128);
  } else {
    StopMusic();  // closes the checked source
    SetRuntimeError(kErrNoSuchFile);
  }
  if (musicVolume != 1.0f) {
    musicVolume = 1.0f;
    Mix_VolumeMusic(128);
  }
  SetPaused(0);
}

int32_t IsMusicPlaying() {
  // A paused stream still counts as playing to the mixer; here it does not, so that
  // PauseMusic can tell a pause from a resume.
  return Mix_PlayingMusic() && !Mix_PausedMusic() ? 1 : 0;
}

void PauseMusic(int32_t flag) {
  if (!flag) return;
  if (IsMusicPlaying()) Mix_PauseMusic();
  else Mix_ResumeMusic();
}

void SetMusicVolume(float volume) {
  if (volume == musicVolume) return;
  musicVolume = volume;
  // The mixer limits the volume; only the conversion to an integer is kept in range.
  double scaled = (double)volume * 128.0;
  if (scaled > 128.0) scaled = 128.0;
  if (!(scaled >= -1.0)) scaled = -1.0;
  Mix_VolumeMusic((int)scaled);
}

static void PrintMovieNotice() { printf("PLAYMOVIE + LOOPMOVIE only on Win32 so far...\n"); }

float PlayMovie() {
  PrintMovieNotice();
  return 0.0f;
}

void LoopMovie() { PrintMovieNotice(); }

void StopMovie() { PrintMovieNotice(); }
