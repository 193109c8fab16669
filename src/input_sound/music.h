// One music stream through the mixer's music functions, and the movie notices.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

struct _Mix_Music;

extern _Mix_Music* currentMusic;  // the loaded music, or null
extern float musicVolume;         // last volume applied, 0..1; -1 when none is recorded

// Replaces the current music by the file (found through the music resolver) and starts
// it, looped when loop is non-zero, at full volume; ends a pause. A file that is not
// found, fails the header check or does not load is error 3, logged as one line
// "PLAYMUSIC: <file>: <reason>".
void PlayMusic(const RtString& file, int32_t loop);
// Stops and frees the current music. Also the program end's first release step.
void StopMusic();
// flag non-zero: pauses a playing music, else resumes a paused one.
void PauseMusic(int32_t flag);
// Volume 0..1; nothing happens when it equals the recorded one.
void SetMusicVolume(float volume);
// 1 while music plays (loaded, started, not finished and not paused).
int32_t IsMusicPlaying();

// Movies do not exist on this device: each prints its notice line.
float PlayMovie();
void LoopMovie();
void StopMovie();
