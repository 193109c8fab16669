#include "input_sound/music.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cstdio>

#include "core/error_state.h"
#include "core/run_state.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "input_sound/audio_device.h"

Mix_Music* currentMusic = nullptr;
float musicVolume = -1.0f;

static RtString& MusicPath() {
  static RtString path;
  return path;
}

void StopMusic() {
  musicVolume = -1.0f;
  if (currentMusic) Mix_FreeMusic(currentMusic);
  currentMusic = nullptr;
}

void PlayMusic(const RtString& file, int32_t loop) {
  SetRuntimeError(kErrSuccess);
  StopMusic();
  RtString& path = MusicPath();
  path = file;
  char* buffer = path.GetBuffer(1024);
  if (!ResolveFilePath(g_MusicResolver, file.c_str(), buffer, 0)) {
    SetRuntimeError(kErrNoSuchFile);
    return;
  }
  path.UpdateLength();
  if (AudioIsOpen()) currentMusic = Mix_LoadMUS(path.c_str());
  else SDL_SetError("Audio device hasn't been opened");
  if (currentMusic) {
    Mix_PlayMusic(currentMusic, loop ? -1 : 1);
    Mix_VolumeMusic(128);
  } else {
    char line[260];
    snprintf(line, sizeof line, "PLAYMUSIC: %s\n", SDL_GetError());
    WriteErrorLog(line);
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
