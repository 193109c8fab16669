// The dialect's eight numbered file channels (0..7): bytes, 32-bit words, 8-byte
// numbers, strings and lines. Numbers are stored as a double, high word first, each
// word little-endian; lines are written with CR LF and read ending at LF.
//
// ChannelOpen and CloseFileChannel clear the error code. Every other built-in is fatal
// on failure: a channel above 7 is error 7, a failed read or write (or a channel that
// is not open) is error 3, and both then end the program.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

struct FileStream;

// mode >= 1 reads (through the data resolver, so archive members open too), 0 writes
// a new file, < 0 appends. 1 on success; 0 with error 3 (or 7 for a channel above 7).
int32_t ChannelOpen(uint32_t channel, const RtString& name, int32_t mode);

void ChannelWriteByte(uint32_t channel, int32_t value);
void ChannelWriteWord(uint32_t channel, int32_t value);
void ChannelWriteWordFloat(uint32_t channel, float value);
void ChannelWriteIeee(uint32_t channel, float number);
void ChannelWriteString(uint32_t channel, const RtString& text);
void ChannelWriteLine(uint32_t channel, const RtString& text);

void ChannelReadLine(uint32_t channel, RtString& out);
void ChannelReadLineInteger(uint32_t channel, int32_t& out);
void ChannelReadLineNumber(uint32_t channel, float& out);
void ChannelReadWord(uint32_t channel, int32_t& out);
void ChannelReadWordFloat(uint32_t channel, float& out);
void ChannelReadIeee(uint32_t channel, float& out);
// Reads count bytes; the string's length is count whatever the bytes are. A count
// below 1 gives the empty string without looking at the channel.
void ChannelReadString(uint32_t channel, RtString& out, int32_t count);

void CloseFileChannel(uint32_t channel);
// Closes channels 0 to 7, then calls the game's AfterFilesClosedHook. The runtime's
// shut-down step for the file channels.
void CloseAllFileChannels();
// Hands CloseAllFileChannels to the program end (done at static initialisation as
// well; start-up calls it so the step is linked in even when no channel is used).
void StartFileChannels();

// The stream behind a channel, or null for a channel above 7 (tests look inside).
FileStream* FileChannelStream(uint32_t channel);
// The same for a built-in: a channel above 7 is error 7 and ends the program (null).
FileStream* CheckedChannelStream(uint32_t channel);
