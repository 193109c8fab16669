// How the image readers and writers reach files: "mem://" blocks, case-insensitive names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads a whole image file, or a "mem://" block when allowMemory. *fromMemory tells which.
bool ReadImageFileBytes(const char* fileName, bool allowMemory, std::vector<uint8_t>& out,
                        bool* fromMemory);
// Removes the file and creates it anew ("wb", found case-insensitively, else as named).
// Refuses "mem://" names silently; otherwise prints "can't write to file: %s" on failure.
FILE* OpenImageFileForWrite(const char* fileName);
bool IsMemoryName(const char* fileName);

// count pixels of 1 (grey), 3 (RGB) or 4 (RGBA) channels to RGBA; with a key other than
// kNoColourKey, RGB pixels of exactly that colour become 0, 0, 0, 0.
void ExpandSamplesToRgba(const uint8_t* src, int channels, size_t count, uint8_t* dst,
                         uint32_t colourKey);
