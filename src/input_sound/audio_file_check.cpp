/*
 * Checks a sound file's header before the mixer loads it, so only WAVE, AIFF, Ogg Vorbis and FLAC
 * streams with one or two channels and a rate in range get through. OpenCheckedAudio opens a
 * FileStream, CheckAudioStream picks the format by the leading magic and runs that format's
 * checker, and on success the stream's memory or file handle becomes an SDL_RWops for the caller.
 * Every read goes through ReadAt, which refuses any range past the file's size, and each refusal
 * can leave a short reason in why.
 */
#include "input_sound/audio_file_check.h"

#include <SDL.h>
#include <cstring>

#include "core/little_endian.h"
#include "files/file_stream.h"

namespace {

enum { kMaxChunks = 256 };

bool ReadAt(FileStream& s, uint32_t at, void* buffer, uint32_t n) {
  // Testing s.size - at < n only after at <= size keeps at + n from overflowing: at 10 and n 8 on
  // a 12-byte file give 2 < 8, so the read is refused.
  if (at > s.size || s.size - at < n) return false;
  if (!s.Seek((int32_t)at, 0)) return false;
  if (n == 0) return true;
  return s.Read(buffer, n) == 1;
}

uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint16_t LoadBe16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

bool RateOk(uint32_t rate) { return rate >= kAudioMinRate && rate <= kAudioMaxRate; }

// Always answers 0, so a checker can return a refusal in one statement; why may be null.
int Refuse(const char** why, const char* reason) {
  if (why) *why = reason;
  return 0;
}

int CheckWave(FileStream& s, const char** why) {
  uint8_t head[12];
  // Bytes 8-11 of a RIFF file must say WAVE; the caller has already matched RIFF itself.
  if (!ReadAt(s, 0, head, 12) || memcmp(head + 8, "WAVE", 4) != 0) return Refuse(why, "not a WAVE file");
  uint32_t pos = 12;
  bool haveFormat = false;
  for (int n = 0; n < kMaxChunks; n++) {
    uint8_t chunk[8];
    if (!ReadAt(s, pos, chunk, 8)) return Refuse(why, "no data chunk");
    uint32_t length = LoadLe32(chunk + 4);
    // The 8-byte header at pos was just read, so s.size - pos - 8 cannot wrap; a chunk claiming
    // more bytes than remain is refused.
    if (length > s.size - pos - 8) return Refuse(why, "chunk size past the end of the file");
    if (memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t f[16];
      // A second format chunk, or one shorter than the 16 bytes of PCM fields, is refused.
      if (haveFormat || length < 16 || !ReadAt(s, pos + 8, f, 16)) return Refuse(why, "bad format chunk");
      uint16_t tag = LoadLe16(f), channels = LoadLe16(f + 2), align = LoadLe16(f + 12),
               bits = LoadLe16(f + 14);
      uint32_t rate = LoadLe32(f + 4);
      if (tag != 1) return Refuse(why, "sample format not supported");
      if (channels < 1 || channels > 2) return Refuse(why, "channel count not supported");
      if (bits != 8 && bits != 16) return Refuse(why, "sample size not supported");
      if (!RateOk(rate)) return Refuse(why, "sample rate not supported");
      // The block size must equal the frame size: stereo 16-bit needs 2 * 16 / 8 = 4.
      if (align != channels * bits / 8) return Refuse(why, "bad block size");
      haveFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Refuse(why, "data before the format chunk");
      // The walk ends at the first data chunk after the format; chunks after it are not examined.
      return 1;
    } else if (!haveFormat && memcmp(chunk, "LIST", 4) != 0 && memcmp(chunk, "fact", 4) != 0) {
      // The music reader takes only these before the format and fails badly on others.
      return Refuse(why, "unexpected chunk before the format chunk");
    }
    // Odd sizes are refused, so no pad byte needs skipping; the walk gives up after 256 chunks.
    if (length & 1) return Refuse(why, "odd chunk size");
    pos += 8 + length;
  }
  return Refuse(why, "too many chunks");
}

// An 80-bit extended float as a whole number; 0 when below 1 or not below 2^32.
uint32_t ExtendedToInt(const uint8_t* p) {
  // The top bit of p[0] is the sign and the next 15 bits the exponent, biased by 16383; the 64-bit
  // mantissa holds its leading 1 explicitly.
  int exponent = (p[0] & 0x7F) << 8 | p[1];
  if (p[0] & 0x80) return 0;
  uint64_t mantissa = (uint64_t)LoadBe32(p + 2) << 32 | LoadBe32(p + 6);
  int shift = exponent - 16383;
  if (shift < 0 || shift > 31) return 0;
  // Shifting right by 63 - shift keeps shift + 1 integer bits: 22050 is stored with exponent 16383
  // + 14, and the top 15 mantissa bits give 22050.
  return (uint32_t)(mantissa >> (63 - shift));
}

int CheckAiff(FileStream& s, const char** why) {
  uint8_t head[12];
  if (!ReadAt(s, 0, head, 12)) return Refuse(why, "short AIFF file");
  if (memcmp(head + 8, "AIFF", 4) != 0) return Refuse(why, "compressed or unknown AIFF");
  uint32_t pos = 12;
  bool haveCommon = false, haveSound = false;
  uint64_t sampleBytes = 0, soundBytes = 0;
  // The walk stops once both COMM and SSND are found, or at the first header that cannot be read.
  for (int n = 0; n < kMaxChunks && !(haveCommon && haveSound); n++) {
    uint8_t chunk[8];
    if (!ReadAt(s, pos, chunk, 8)) break;
    uint32_t length = LoadBe32(chunk + 4);
    if (length > s.size - pos - 8) return Refuse(why, "chunk size past the end of the file");
    if (memcmp(chunk, "COMM", 4) == 0) {
      uint8_t c[18];
      if (haveCommon || length < 18 || !ReadAt(s, pos + 8, c, 18)) return Refuse(why, "bad COMM chunk");
      uint16_t channels = LoadBe16(c), bits = LoadBe16(c + 6);
      if (channels < 1 || channels > 2) return Refuse(why, "channel count not supported");
      if (bits != 8 && bits != 16) return Refuse(why, "sample size not supported");
      if (!RateOk(ExtendedToInt(c + 8))) return Refuse(why, "sample rate not supported");
      // Frames times channels times bytes per sample: 1000 stereo 16-bit frames promise 4000
      // bytes.
      sampleBytes = (uint64_t)LoadBe32(c + 2) * channels * (bits / 8);
      haveCommon = true;
    } else if (memcmp(chunk, "SSND", 4) == 0) {
      uint8_t h[8];
      if (haveSound || length < 8 || !ReadAt(s, pos + 8, h, 8)) return Refuse(why, "bad SSND chunk");
      uint32_t offset = LoadBe32(h);
      // The offset skips bytes before the samples and must fit in the chunk after its 8 bytes of
      // offset and block-size fields.
      if (offset > length - 8) return Refuse(why, "bad SSND chunk");
      soundBytes = length - 8 - offset;
      haveSound = true;
    }
    if (length & 1) return Refuse(why, "odd chunk size");
    pos += 8 + length;
  }
  if (!haveCommon || !haveSound) return Refuse(why, "no COMM or SSND chunk");
  // The frame count sizes the mixer's buffer: it must not promise more than there is.
  if (sampleBytes > soundBytes) return Refuse(why, "more frames than sound data");
  return 1;
}

int CheckOgg(FileStream& s, const char** why) {
  uint8_t page[27];
  if (!ReadAt(s, 0, page, 27)) return Refuse(why, "short Ogg file");
  // An Ogg page header is 27 bytes, and byte 26 counts the segment-table bytes that follow; the
  // first packet starts after them.
  uint32_t packet = 27 + page[26];
  uint8_t id[16];
  // The Vorbis identification header is packet type 1 and "vorbis", then a 4-byte version, the
  // channel count at byte 11 and the rate at byte 12.
  if (!ReadAt(s, packet, id, 16) || memcmp(id, "\x01vorbis", 7) != 0)
    return Refuse(why, "not an Ogg Vorbis stream");
  uint8_t channels = id[11];
  uint32_t rate = LoadLe32(id + 12);
  if (channels < 1 || channels > 2) return Refuse(why, "channel count not supported");
  if (!RateOk(rate)) return Refuse(why, "sample rate not supported");
  return 1;
}

int CheckFlac(FileStream& s, const char** why) {
  uint8_t b[4 + 4 + 18];
  // After "fLaC" comes the first metadata block header, whose type in the low 7 bits must be 0
  // (STREAMINFO); its 18 bytes start at offset 8.
  if (!ReadAt(s, 0, b, sizeof b) || (b[4] & 0x7F) != 0) return Refuse(why, "no FLAC stream info");
  const uint8_t* info = b + 8;
  // The 20-bit rate spans info bytes 10 and 11 and the top nibble of 12; the next 3 bits hold the
  // channel count minus one.
  uint32_t rate = (uint32_t)info[10] << 12 | (uint32_t)info[11] << 4 | info[12] >> 4;
  int channels = ((info[12] >> 1) & 7) + 1;
  if (channels > 2) return Refuse(why, "channel count not supported");
  if (!RateOk(rate)) return Refuse(why, "sample rate not supported");
  return 1;
}

// Checks the stream's data from its start. 1 when the mixer may load it, 0 with a
// short reason. The stream's position is left at 0.
int CheckAudioStream(FileStream& s, const char** why) {
  uint8_t magic[19] = {0};  // zero past a short file's end, so it matches no tag
  // A file shorter than 19 bytes reads only its own length.
  uint32_t have = s.size < sizeof magic ? s.size : (uint32_t)sizeof magic;
  int result = 1;
  if (!ReadAt(s, 0, magic, have)) result = Refuse(why, "unreadable");
  else if (memcmp(magic, "RIFF", 4) == 0) result = CheckWave(s, why);
  else if (memcmp(magic, "FORM", 4) == 0) result = CheckAiff(s, why);
  else if (memcmp(magic, "OggS", 4) == 0) result = CheckOgg(s, why);
  else if (memcmp(magic, "fLaC", 4) == 0) result = CheckFlac(s, why);
  else if (memcmp(magic, "Creative Voice File", 19) == 0)
    result = Refuse(why, "voice files not supported");
  // The stream is rewound so the mixer starts at byte 0, whatever the checker read.
  s.Seek(0, 0);
  return result;
}

}  // namespace

SDL_RWops* OpenCheckedAudio(const char* path, const char** why) {
  FileStream s = {};
  if (!s.OpenRead(path)) {
    if (why) *why = "not a readable file";
    return nullptr;
  }
  SDL_RWops* rw = nullptr;
  if (CheckAudioStream(s, why)) {
    // A stream held in memory is wrapped as read-only memory; a file-backed stream hands its FILE
    // to SDL with autoclose, so the stream drops it before Close.
    if (s.mem) {
      rw = SDL_RWFromConstMem(s.mem, (int)s.size);
    } else {
      rw = SDL_RWFromFP(s.fp, 1);
      if (rw) s.fp = nullptr;  // the source closes the file now
    }
    if (!rw && why) *why = "out of memory";
  }
  s.Close();
  return rw;
}
