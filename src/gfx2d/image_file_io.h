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

// Writes a w x h 24-bit BMP through OpenImageFileForWrite; fill puts picture row y
// (rows are written bottom-up) as w blue, green, red triples. 1 when written.
typedef void (*BmpRowFiller)(const void* source, uint32_t y, uint8_t* bgr);
int WriteBmp24File(const char* fileName, uint32_t w, uint32_t h, BmpRowFiller fill,
                   const void* source);

// count pixels of 1 (grey), 3 (RGB) or 4 (RGBA) channels to RGBA; with a key other than
// kNoColourKey, RGB pixels of exactly that colour become 0, 0, 0, 0.
void ExpandSamplesToRgba(const uint8_t* src, int channels, size_t count, uint8_t* dst,
                         uint32_t colourKey);
