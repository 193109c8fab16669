// A decoded picture: what the BMP, PNG and JPEG readers produce and the writers take.
// Four bytes a pixel in the order red, green, blue, alpha (the little-endian word
// 0xAABBGGRR), rows top to bottom.
#pragma once
#include <cstddef>
#include <cstdint>

struct DecodedImage {
  uint8_t ownAlpha = 1;  // 0 when the reader made alpha only from the colour key
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;
  int32_t capacity = 0;  // bytes allocated

  DecodedImage() = default;
  ~DecodedImage() { Reset(); }
  DecodedImage(const DecodedImage&) = delete;
  DecodedImage& operator=(const DecodedImage&) = delete;

  // Frees the pixels; size and capacity 0, ownAlpha 1.
  void Reset();
  // Sizes the picture to w x h zeroed pixels (left as they are with zero false, for a
  // reader that writes every one), reallocating only when it needs more room. 0 when the
  // size is not positive and sane (see kMaxImageSide) or memory ran out.
  int Allocate(int32_t w, int32_t h, bool zero = true);
  // Turns the picture upside down.
  void FlipRows();
  uint8_t* Pixel(int32_t x, int32_t y) { return pixels + 4 * ((size_t)y * (size_t)width + (size_t)x); }
};

// Pictures larger than this on either side are refused by every reader.
constexpr int32_t kMaxImageSide = 16384;

// Colour-key word meaning "no key".
constexpr uint32_t kNoColourKey = 0xFFFFFFFFu;
