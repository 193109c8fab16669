// Built-ins that ask about the file channels: the first free one and a channel's position.
#pragma once
#include <cstdint>

// Number 0..7 of the first file channel that is not open, -1 when all eight are.
int32_t FirstFreeChannel();
// The position word of the channel's stream. A channel above 7 is error 7 and ends the
// program.
uint32_t ChannelPosition(uint32_t channel);
