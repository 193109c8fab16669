// "mem://" names: blocks of memory handed to readers under a file-like name,
// "mem://" + size + "." + address, both lower-case hexadecimal in fields of at least
// 8 characters ("mem://%8x.%8x"; the address takes every digit of a pointer).
//
// A reader accepts only a block the runtime registered here and still holds; any other
// "mem://" name behaves like a missing file.
#pragma once
#include <cstddef>
#include <cstdint>

// Enough for "mem://", 8 size digits, ".", a 64-bit address and the NUL.
enum { kMemNameSize = 40 };

// A new block of size bytes (new[]), registered as live. DeleteMemBlock frees it.
uint8_t* NewMemBlock(uint32_t size);
void DeleteMemBlock(uint8_t* block);

// Registers or forgets a block the caller manages itself.
void RegisterMemBlock(const void* block, uint32_t size);
void UnregisterMemBlock(const void* block);
// True when block is live and holds at least size bytes.
bool IsLiveMemBlock(const void* block, uint32_t size);
size_t LiveMemBlockCount();

// True when name starts with "mem://" exactly (letter case counts).
bool IsMemName(const char* name);
// Writes the name of a block into out (outSize >= kMemNameSize).
void FormatMemName(char* out, size_t outSize, const void* block, uint32_t size);
// Parses a "mem://" name. True and the block when it names a live block (its size
// within the registered size); false for anything else.
bool ParseMemName(const char* name, const uint8_t** block, uint32_t* size);
