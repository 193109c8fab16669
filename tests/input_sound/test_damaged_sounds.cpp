// Damaged and special sound files, loaded as sound effects and as music. Each runs in a
// child: a mixer that trusts a damaged header crashes or hangs, and that must show as a
// failed test, not as the end of the test program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// Overwrites `bytes` bytes at offset `at` with value in little-endian order, the order WAV headers
// use. The parameter s is a copy, so the caller's string is left alone.
std::string Patch(std::string s, size_t at, uint32_t value, int bytes) {
  return s.replace(at, (size_t)bytes, LeBytes(value, bytes));
}

// Writes the low `bytes` bytes of v with the most significant byte first, the order AIFF chunks
// use.
std::string Be(uint32_t v, int bytes) {
  std::string s;
  for (int k = bytes - 1; k >= 0; k--) s += (char)(uint8_t)(v >> (8 * k));
  return s;
}

// An AIFF file of 100 frames at 22050 Hz.
std::string Aiff(uint16_t channels, uint16_t bits, bool zeroRate, uint32_t frames = 100) {
  // Builds the 18-byte COMM body: channels, frame count, sample bits and a 10-byte extended-float
  // rate, which is all zero when zeroRate is set.
  std::string comm = Be(channels, 2) + Be(frames, 4) + Be(bits, 2);
  comm += zeroRate ? std::string(10, '\0') : std::string("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10);
  // SSND starts with a zero offset and block size, then 200 data bytes, exactly 100 frames of one
  // 16-bit channel.
  std::string ssnd = Be(0, 4) + Be(0, 4) + std::string(200, '\0');
  std::string body = "AIFF" + std::string("COMM") + Be(18, 4) + comm + "SSND" + Be((uint32_t)ssnd.size(), 4) + ssnd;
  return "FORM" + Be((uint32_t)body.size(), 4) + body;
}

// The first page of an Ogg Vorbis stream up to the identification header's rate.
std::string OggHead(uint8_t channels, uint32_t rate) {
  // A page header whose 22 bytes after the capture pattern are zero, followed by one segment and a
  // lacing value of 0x1E for the packet that follows.
  std::string page = "OggS" + std::string(22, '\0') + std::string(1, '\x01') + std::string(1, '\x1E');
  // The identification packet: type 1 and the codec name, a zero version, then the channel count
  // and little-endian rate under test.
  return page + "\x01vorbis" + LeBytes(0, 4) + std::string(1, (char)channels) + LeBytes(rate, 4) + std::string(15, '\0');
}

struct Damaged {
  const char* what;
  std::string bytes;
};

std::vector<Damaged> DamagedSounds() {
  // The offsets below read ToneWav as the canonical 44-byte layout: format tag at 20, channels at
  // 22, rate at 24, block size at 32, bits at 34 and data size at 40.
  const std::string good = ToneWav(22050, 1, 440, 0.05, 0.3);
  // Moves the 24-byte format chunk after the data chunk, keeping the 12-byte RIFF header first.
  std::string dataFirst = good.substr(0, 12) + good.substr(36) + good.substr(12, 24);
  // Inserts a LIST chunk of odd length 3 with no pad byte, then sets the RIFF size at offset 4 to
  // the new length minus 8.
  std::string oddChunk = good.substr(0, 36) + "LIST" + LeBytes(3, 4) + "abc" + good.substr(36);
  oddChunk = Patch(oddChunk, 4, (uint32_t)oddChunk.size() - 8, 4);
  // Where a case changes channels or bits, it also sets the block size to match, 6 for 3 channels
  // of 16 bits and 3 for 24-bit mono, so only the named field is odd.
  return {
      {"0 channels", Patch(good, 22, 0, 2)},
      {"3 channels", Patch(Patch(good, 22, 3, 2), 32, 6, 2)},
      {"0 sample rate", Patch(good, 24, 0, 4)},
      {"1 Hz sample rate", Patch(good, 24, 1, 4)},
      {"huge sample rate", Patch(good, 24, 0xFFFFFFFF, 4)},
      {"0 bits", Patch(good, 34, 0, 2)},
      {"24 bits", Patch(Patch(good, 34, 24, 2), 32, 3, 2)},
      {"float samples", Patch(good, 20, 3, 2)},
      {"ADPCM samples", Patch(good, 20, 2, 2)},
      {"block size wrong", Patch(good, 32, 7, 2)},
      {"data size 0xFFFFFFFF", Patch(good, 40, 0xFFFFFFFF, 4)},
      {"data one byte past the end", Patch(good, 40, (uint32_t)good.size() - 44 + 1, 4)},
      {"format chunk size huge", Patch(good, 16, 0xFFFFFFF0, 4)},
      {"format chunk size 8", Patch(good, 16, 8, 4)},
      {"no data chunk", good.substr(0, 36)},
      {"not WAVE", Patch(good, 8, 0x58564157, 4)},
      {"data before format", dataFirst},
      {"odd chunk before data", oddChunk},
      {"JUNK chunk before the format", good.substr(0, 12) + "JUNK" + LeBytes(8, 4) + std::string(8, '\0') + good.substr(12)},
      {"AIFF of 0 channels", Aiff(0, 16, false)},
      {"AIFF of 0 sample rate", Aiff(1, 16, true)},
      {"AIFF of more frames than data", Aiff(2, 8, false, 0x7200001E)},
      {"Ogg Vorbis of 0 channels", OggHead(0, 22050)},
      {"Ogg Vorbis of 1 Hz", OggHead(2, 1)},
      {"voice file", "Creative Voice File\x1A" + std::string(40, '\0')},
  };
}

// Loads name as a sound effect and as music; 0 when both fail with error 3, an empty
// slot, no music and one log line each, else a number saying what went wrong.
int LoadsFailCleanly(const std::string& name,
                     const std::string& reason = "damaged, or not in a format it reads") {
  // Slot 1 must stay empty and the error code must be set for the effect; music is checked the
  // same way through currentMusic.
  LoadSoundSlot(name.c_str(), 1, 0);
  if (RuntimeErrorCode() != kErrNoSuchFile || g_SoundSlots[1].chunk) return 1;
  PlayMusic(name.c_str(), 0);
  if (RuntimeErrorCode() != kErrNoSuchFile || currentMusic) return 2;
  std::string log = ReadFileText(ErrorLogPath());
  // The effect's log line must carry the exact reason, while for the music line only the prefix is
  // checked.
  if (log.find("can't load sound: " + name + " (" + reason + ")\n") == std::string::npos) return 3;
  if (log.find("PLAYMUSIC: " + name + ": ") == std::string::npos) return 4;
  return 0;
}

TEST(DamagedSounds, AreRefusedAsEffectsAndAsMusicWithError3AndALogLine) {
  for (const Damaged& d : DamagedSounds()) {
    // Each file loads in its own child, so a crash or a hang fails this case alone; alarm(30)
    // turns a hang into a signal reported in r.signal.
    ChildResult r = RunInChild([&] {
      alarm(30);
      SoundFolder folder;
      // Exit 20 means the child has no audio device, which also fails the check below.
      if (!AudioIsOpen()) _exit(20);
      WriteFileText(folder.File("bad.snd"), d.bytes);
      _exit(LoadsFailCleanly("bad.snd"));
    });
    EXPECT_EQ(0, r.status) << d.what << " (signal " << r.signal << ")\n" << r.out << r.err;
  }
}

// The same files as archive members (unpacked to temporary files), a FIFO without a
// writer and a folder; good files in every checked shape still load.
TEST(DamagedSounds, ArchiveMembersAndSpecialFilesAreRefusedAndGoodFilesLoad) {
  ChildResult r = RunInChild([] {
    alarm(30);
    SoundFolder folder;
    if (!AudioIsOpen()) _exit(20);
    std::vector<Damaged> damaged = DamagedSounds();
    std::vector<ArchiveInput> members;
    // Members are named by index, so a failing member is traced back to its case by printing
    // damaged[i].what.
    for (size_t i = 0; i < damaged.size(); i++)
      members.push_back({"bad" + std::to_string(i) + ".wav",
                         std::vector<uint8_t>(damaged[i].bytes.begin(), damaged[i].bytes.end())});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildArchive(members, 0, false, &bytes, &error)) _exit(21);
    std::string archive = folder.File("sounds.pak");
    WriteFileText(archive, std::string(bytes.begin(), bytes.end()));
    SetArchiveFiles(archive.c_str(), archive.c_str());
    for (size_t i = 0; i < damaged.size(); i++) {
      int failure = LoadsFailCleanly("bad" + std::to_string(i) + ".wav");
      if (failure) {
        printf("member %s: %d\n", damaged[i].what, failure);
        // Exit codes 31 to 34 say which check in LoadsFailCleanly failed. Below, 40 and 41 mark
        // the FIFO and the folder, and 50 and 51 a good file that was refused.
        _exit(30 + failure);
      }
    }
    // Opening a FIFO that has no writer for reading blocks, so a load that tried to open it would
    // hang here until the alarm fires.
    if (mkfifo(folder.File("fifo.wav").c_str(), 0644) != 0) _exit(22);
    if (LoadsFailCleanly("fifo.wav", "not a regular file")) _exit(40);
    if (mkdir(folder.File("dir.wav").c_str(), 0755) != 0) _exit(23);
    if (LoadsFailCleanly("dir.wav", "a folder, not a file")) _exit(41);
    std::string goods[] = {ToneWav(22050, 1, 440, 0.05, 0.3), ToneWav(44100, 2, 440, 0.05, 0.3),
                           ToneWav(8000, 1, 440, 0.05, 0.3), Aiff(1, 16, false)};
    // Each good shape is written over the same name. StopMusic clears the music before the next
    // one, so currentMusic reflects only the latest load.
    for (const std::string& good : goods) {
      WriteFileText(folder.File("good.snd"), good);
      LoadSoundSlot("good.snd", 1, 0);
      if (RuntimeErrorCode() != 0 || !g_SoundSlots[1].chunk) _exit(50);
      PlayMusic("good.snd", 0);
      if (RuntimeErrorCode() != 0 || !currentMusic) _exit(51);
      StopMusic();
    }
    _exit(0);
  });
  EXPECT_EQ(0, r.status) << "signal " << r.signal << "\n" << r.out << r.err;
}

}  // namespace
