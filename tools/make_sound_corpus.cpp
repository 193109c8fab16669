// make_sound_corpus: writes small valid sound files of every shape the sound loaders
// accept (WAV: 8 and 16 bits, mono and stereo, several rates, extra chunks; AIFF) into
// a folder, the seed corpus of the WAV fuzz target.
//
//   make_sound_corpus FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "write_file.h"

// Appends the low `bytes` bytes of x, least significant first as RIFF stores numbers; Le(s, 16, 4)
// appends 10 00 00 00.
static void Le(std::string& s, uint32_t x, int bytes) {
  for (int k = 0; k < bytes; k++) s += (char)(uint8_t)(x >> (8 * k));
}
// The same, most significant first as AIFF stores numbers; Be(s, 18, 4) appends 00 00 00 12.
static void Be(std::string& s, uint32_t x, int bytes) {
  for (int k = bytes - 1; k >= 0; k--) s += (char)(uint8_t)(x >> (8 * k));
}

// A 440 Hz sine at 0.4 of full scale, the channels interleaved within each frame; bigEndian picks
// the AIFF forms (signed 8-bit, big-endian 16-bit).
static std::string Samples(int rate, int channels, int bits, int frames, bool bigEndian) {
  std::string d;
  for (int i = 0; i < frames; i++) {
    double v = 0.4 * sin(2.0 * M_PI * 440.0 * i / rate);
    for (int c = 0; c < channels; c++) {
      // With v in -0.4..0.4, the WAV byte 128 + v*127 stays within about 77..179 and the AIFF byte
      // within -51..51, so no clamping is needed.
      if (bits == 8) d += (char)(uint8_t)(bigEndian ? (int8_t)(v * 127) : (uint8_t)(128 + v * 127));
      else if (bigEndian) Be(d, (uint16_t)(int16_t)(v * 32767), 2);
      else Le(d, (uint16_t)(int16_t)(v * 32767), 2);
    }
  }
  return d;
}

// `extra` is spliced in as ready-made chunks between fmt and data. For 44100 Hz stereo 16-bit, the
// byte rate is 44100*2*16/8 = 176400 and the block align is 4.
static std::string Wav(int rate, int channels, int bits, int frames, const std::string& extra) {
  std::string data = Samples(rate, channels, bits, frames, false);
  std::string body = "WAVEfmt ";
  Le(body, 16, 4);
  Le(body, 1, 2);
  Le(body, (uint32_t)channels, 2);
  Le(body, (uint32_t)rate, 4);
  Le(body, (uint32_t)(rate * channels * bits / 8), 4);
  Le(body, (uint32_t)(channels * bits / 8), 2);
  Le(body, (uint32_t)bits, 2);
  body += extra + "data";
  Le(body, (uint32_t)data.size(), 4);
  body += data;
  std::string w = "RIFF";
  // The RIFF size counts everything after the size field, "WAVE" included.
  Le(w, (uint32_t)body.size(), 4);
  return w + body;
}

static std::string Aiff(int channels, int bits, int frames) {
  std::string data = Samples(22050, channels, bits, frames, true);
  std::string body = "AIFFCOMM";
  // COMM size 18 = channels 2 + frames 4 + bits 2 + rate 10.
  Be(body, 18, 4);
  Be(body, (uint32_t)channels, 2);
  Be(body, (uint32_t)frames, 4);
  Be(body, (uint32_t)bits, 2);
  body += std::string("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10);  // 22050 as an 80-bit float
  body += "SSND";
  // The size covers the zero offset and block-size words (8 bytes) as well as the samples.
  Be(body, (uint32_t)data.size() + 8, 4);
  Be(body, 0, 4);
  Be(body, 0, 4);
  body += data;
  std::string a = "FORM";
  Be(a, (uint32_t)body.size(), 4);
  return a + body;
}

static bool Write(const std::string& folder, const char* name, const std::string& bytes) {
  return WriteWholeFile(folder + "/" + name, bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_sound_corpus FOLDER\n");
    return 2;
  }
  // A LIST chunk of size 4 that holds only "INFO", so a loader must step over it to reach data.
  std::string list = "LIST";
  Le(list, 4, 4);
  list += "INFO";
  // && stops at the first failed write, leaving the later files unwritten and the exit code 1.
  bool ok = Write(argv[1], "mono16_22050.wav", Wav(22050, 1, 16, 40, "")) &&
            Write(argv[1], "stereo16_44100.wav", Wav(44100, 2, 16, 40, "")) &&
            Write(argv[1], "mono8_8000.wav", Wav(8000, 1, 8, 40, "")) &&
            Write(argv[1], "stereo8_11025.wav", Wav(11025, 2, 8, 30, "")) &&
            Write(argv[1], "list_chunk.wav", Wav(16000, 1, 16, 30, list)) &&
            Write(argv[1], "empty_data.wav", Wav(22050, 1, 16, 0, "")) &&
            Write(argv[1], "mono16.aiff", Aiff(1, 16, 30)) &&
            Write(argv[1], "stereo8.aiff", Aiff(2, 8, 30));
  return ok ? 0 : 1;
}
