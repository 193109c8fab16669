// Image files: BMP (read 1/4/8/16/24/32 bits, write 24 bits), PNG and JPEG.
//
// The loaders take a file name ("mem://" blocks included for BMP and PNG; files are found
// in any letter case) and fill a DecodedImage; a file that is not the loader's format or
// is damaged fails quietly (0) and leaves the picture reset. With a colour key other than
// kNoColourKey, pixels of exactly that colour (0x00BBGGRR) become transparent.
// The Decode* forms read a picture from bytes already in memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx2d/decoded_image.h"

int LoadBmpImage(DecodedImage& out, const char* fileName, uint32_t colourKey);
int LoadPngImage(DecodedImage& out, const char* fileName, uint32_t colourKey);
int LoadJpegImage(DecodedImage& out, const char* fileName);
// BMP, then PNG, then JPEG (when allowJpeg).
int LoadAnyImage(DecodedImage& out, const char* fileName, uint32_t colourKey, bool allowJpeg);

// allowShortData: a memory block may end inside the last pixel row (the rest reads as 0);
// a file, or a block short by more, fails.
int DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out, uint32_t colourKey,
              bool allowShortData);
int DecodePng(const uint8_t* data, size_t size, DecodedImage& out, uint32_t colourKey,
              const char* nameForMessages);
int DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& out);

// Writers: 1 when written. "mem://" names are refused.
int SaveBmpFile(const char* fileName, const DecodedImage& picture);
int PngSaveFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);
int JpegSaveFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);
// The writer chosen by the name's end, letter case ignored: ".png" PNG, "jpg" (no dot
// needed) JPEG, anything else BMP.
enum ImageFileKind { kImageFileBmp, kImageFilePng, kImageFileJpeg };
ImageFileKind ImageWriterForName(const char* fileName);
int SaveImageFile(const char* fileName, const DecodedImage& picture);

// Fully transparent texels take the mean colour of their opaque neighbours (black when
// they have none); their alpha stays 0. Run before a picture becomes a texture.
void BleedTransparentTexels(DecodedImage& picture);
// Every pixel becomes a 2 x 2 block.
int DoubleDecodedImage(DecodedImage& picture);
