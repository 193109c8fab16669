// Sound files are checked before the mixer sees them: the mixer trusts their headers,
// and a damaged one (0 channels, a 0 sample rate, a data size past the end) crashes it.
//
// WAV: a RIFF "WAVE" file whose "fmt " chunk comes before its "data" chunk with only
// "LIST" or "fact" chunks before it, PCM with 8 or 16 bits, 1 or 2 channels, a
// consistent block size, every chunk inside the file and no odd-sized chunk before the
// data (readers differ on the pad byte).
// AIFF: the "COMM" chunk likewise (1 or 2 channels, 8 or 16 bits), "SSND" inside the
// file and holding the frames "COMM" promises. Ogg Vorbis and FLAC: the stream header's
// channels and rate. Every checked format needs a sample rate of kAudioMinRate to
// kAudioMaxRate. Creative voice files and compressed AIFF are refused. Other formats (MP3, modules, MIDI) synthesise or decode
// at the mixer's own rate and pass unchecked.
#pragma once
#include <cstdint>

struct SDL_RWops;

enum { kAudioMinRate = 4000, kAudioMaxRate = 96000 };

// Opens a sound file (a regular file or a live "mem://" block) and checks it; the
// source for the mixer, or null with the reason. The caller closes the source
// (SDL_RWclose) unless it hands it on with freesrc 1.
SDL_RWops* OpenCheckedAudio(const char* path, const char** why);
