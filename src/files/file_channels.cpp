/*
 * Eight numbered file channels, each a FileStream plus its own copy of an archive member's block
 * when it reads one. The table is set up during static initialization, with an atexit close and a
 * shutdown step. ChannelOpen only sets an error and answers 0. Read, write and close built-ins
 * treat a channel number above 7 as fatal kErrOutOfMemory, and treat a failed transfer as fatal
 * kErrNoSuchFile, both through Fail.
 */
#include "files/file_channels.h"

#include <cstdlib>
#include <cstring>

#include "core/error_state.h"
#include "core/program_end.h"
#include "core/project_settings.h"
#include "core/string_builtins.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "core/little_endian.h"
#include "files/stream_lines.h"

enum { kChannelCount = 8 };

// A channel reading an archive member keeps its own copy of the unpacked block: the
// resolver frees its block at its next call.
struct FileChannel {
  FileStream stream;
  uint8_t* ownedBlock;
};

static FileChannel g_channels[kChannelCount];

static void CloseChannel(FileChannel& c) {
  c.stream.Close();
  // The stream is closed before the block is freed, since its mem pointer may point into it.
  delete[] c.ownedBlock;
  c.ownedBlock = nullptr;
}

// At exit the channels close from 7 down to 0, without the game's hook.
static void CloseChannelsAtExit() {
  for (int i = kChannelCount - 1; i >= 0; i--) CloseChannel(g_channels[i]);
}

namespace {
struct ChannelTableSetup {
  ChannelTableSetup() {
    memset(g_channels, 0, sizeof g_channels);
    atexit(CloseChannelsAtExit);
    StartFileChannels();
  }
} g_channelTableSetup;
}  // namespace

static void Fail(int32_t code) {
  SetRuntimeError(code);
  EndProgram();
}

// The channel for a read or write built-in, or null after the fatal error 7.
static FileChannel* Checked(uint32_t channel) {
  // The number is unsigned, so a negative channel from the program arrives huge and is caught
  // here.
  if (channel >= kChannelCount) {
    Fail(kErrOutOfMemory);
    return nullptr;
  }
  return &g_channels[channel];
}

FileStream* FileChannelStream(uint32_t channel) {
  // Answers null instead of failing, for queries such as FirstFreeChannel.
  return channel < kChannelCount ? &g_channels[channel].stream : nullptr;
}

FileStream* CheckedChannelStream(uint32_t channel) {
  FileChannel* c = Checked(channel);
  return c ? &c->stream : nullptr;
}

static int OpenForReading(FileChannel& c, const char* name) {
  char path[1024];
  if (!ResolveFilePath(g_DataResolver, name, path, 1)) return 0;
  if (!c.stream.OpenRead(path)) return 0;
  if (c.stream.mem) {
    // An empty member still gets one byte, so mem stays non-null and the channel still counts as
    // open.
    uint8_t* copy = new uint8_t[c.stream.size ? c.stream.size : 1];
    memcpy(copy, c.stream.mem, c.stream.size);
    c.stream.mem = copy;
    c.ownedBlock = copy;
  }
  return 1;
}

int32_t ChannelOpen(uint32_t channel, const RtString& name, int32_t mode) {
  ClearRuntimeError();
  if (channel >= kChannelCount) {
    SetRuntimeError(kErrOutOfMemory);
    return 0;
  }
  FileChannel& c = g_channels[channel];
  // The previous file is closed first; when the new open fails, the channel is left closed.
  CloseChannel(c);
  int ok;
  if (mode >= 1) ok = OpenForReading(c, name.c_str());
  else if (mode == 0) ok = c.stream.OpenWrite(name.c_str());
  else ok = c.stream.OpenAppend(name.c_str());
  if (!ok) {
    SetRuntimeError(kErrNoSuchFile);
    return 0;
  }
  return 1;
}

static void WriteBytes(uint32_t channel, const void* bytes, uint32_t n) {
  FileChannel* c = Checked(channel);
  if (!c) return;
  if (!c->stream.Write(bytes, n)) Fail(kErrNoSuchFile);
}

// A fixed-size read; the bytes stay zero when it fails (the program is then ending).
static void ReadBytes(uint32_t channel, void* bytes, uint32_t n) {
  // Zeroed first, so the caller's value is defined even after a failure.
  memset(bytes, 0, n);
  FileChannel* c = Checked(channel);
  if (!c) return;
  if (!c->stream.Read(bytes, n)) Fail(kErrNoSuchFile);
}

void ChannelWriteByte(uint32_t channel, int32_t value) {
  // Only the low 8 bits are written: 300 writes 44.
  uint8_t b = (uint8_t)value;
  WriteBytes(channel, &b, 1);
}

void ChannelWriteWord(uint32_t channel, int32_t value) {
  uint8_t b[4];
  StoreLe32(b, (uint32_t)value);
  WriteBytes(channel, b, 4);
}

void ChannelWriteWordFloat(uint32_t channel, float value) {
  uint32_t w;
  memcpy(&w, &value, 4);
  uint8_t b[4];
  StoreLe32(b, w);
  WriteBytes(channel, b, 4);
}

void ChannelWriteIeee(uint32_t channel, float number) {
  double d = number;
  uint64_t bits;
  memcpy(&bits, &d, 8);
  uint8_t b[8];
  StoreLe32(b, (uint32_t)(bits >> 32));
  // The double's high word comes first, each word little-endian: 1.0 (0x3FF0000000000000) writes
  // 00 00 F0 3F 00 00 00 00.
  StoreLe32(b + 4, (uint32_t)bits);
  WriteBytes(channel, b, 8);
}

void ChannelWriteString(uint32_t channel, const RtString& text) {
  WriteBytes(channel, text.data, text.length);
}

void ChannelWriteLine(uint32_t channel, const RtString& text) {
  FileChannel* c = Checked(channel);
  if (!c) return;
  if (!c->stream.Write(text.data, text.length) || !c->stream.Write("\r\n", 2)) Fail(kErrNoSuchFile);
}

void ChannelReadLine(uint32_t channel, RtString& out) {
  // Room for one line read plus its terminator, zeroed so the text always ends in a NUL; the
  // length stays 0 until a read succeeds.
  char* buf = out.GetBuffer(kStreamLineMax + 1);
  memset(buf, 0, kStreamLineMax + 1);
  out.length = 0;
  FileChannel* c = Checked(channel);
  if (!c) return;
  int32_t n = ReadStreamLine(c->stream, buf);
  if (n < 0) {
    Fail(kErrNoSuchFile);
    return;
  }
  out.length = (uint32_t)n;
}

void ChannelReadLineInteger(uint32_t channel, int32_t& out) {
  RtString line;
  ChannelReadLine(channel, line);
  // After a failed read the line is empty, and the program is ending.
  out = StringToInt(line);
}

void ChannelReadLineNumber(uint32_t channel, float& out) {
  RtString line;
  ChannelReadLine(channel, line);
  out = StringToFloat(line);
}

void ChannelReadWord(uint32_t channel, int32_t& out) {
  uint8_t b[4];
  ReadBytes(channel, b, 4);
  out = (int32_t)LoadLe32(b);
}

void ChannelReadWordFloat(uint32_t channel, float& out) {
  uint8_t b[4];
  ReadBytes(channel, b, 4);
  uint32_t w = LoadLe32(b);
  memcpy(&out, &w, 4);
}

void ChannelReadIeee(uint32_t channel, float& out) {
  uint8_t b[8];
  ReadBytes(channel, b, 8);
  // Reassembles the words in the order ChannelWriteIeee wrote them.
  uint64_t bits = (uint64_t)LoadLe32(b) << 32 | LoadLe32(b + 4);
  double d;
  memcpy(&d, &bits, 8);
  out = (float)d;
}

void ChannelReadString(uint32_t channel, RtString& out, int32_t count) {
  // A count below 1 empties the string without checking the channel number.
  if (count < 1) {
    out.Clear();
    return;
  }
  FileChannel* c = Checked(channel);
  if (!c) return;
  FileStream& s = c->stream;
  // A count beyond what the file or block still holds fails before the string is grown
  // to its size: the count is the program's, the data may be anyone's.
  if ((int64_t)(int32_t)s.pos + count > (int64_t)s.size || (int32_t)s.pos < 0) {
    // A channel with a file handle still has its position advanced by the count before the program
    // ends.
    if (s.fp) s.pos += (uint32_t)count;
    Fail(kErrNoSuchFile);
    return;
  }
  // 32 zero bytes follow the data.
  char* buf = out.GetBuffer((uint32_t)count + 32);
  memset(buf, 0, (uint32_t)count + 32);
  out.length = 0;
  if (!s.Read(buf, (uint32_t)count)) {
    Fail(kErrNoSuchFile);
    return;
  }
  out.length = (uint32_t)count;
}

void CloseFileChannel(uint32_t channel) {
  ClearRuntimeError();
  FileChannel* c = Checked(channel);
  if (c) CloseChannel(*c);
}

void CloseAllFileChannels() {
  for (int i = 0; i < kChannelCount; i++) CloseChannel(g_channels[i]);
  // The hook runs only after all eight channels are closed; the atexit close does not call it.
  AfterFilesClosedHook();
}

void StartFileChannels() { SetShutdownStep(kShutdownFileChannels, CloseAllFileChannels); }
