// The font compiled into the runtime: a 5 x 6 design in 8 x 8 cells with a dark outline,
// used when no font file can be loaded.
#pragma once
#include <cstdint>

#include "gfx2d/decoded_image.h"

// Glyph bits of the characters 32..127: bit (row * 5 + col) is the pixel at cell
// position (col + 1, row + 1).
extern const uint32_t kBuiltinFontGlyphs[96];

// Builds the 128 x 64 font picture: white glyph pixels, outline (8, 8, 8) wherever a
// glyph pixel borders an empty one horizontally or vertically, the rest transparent.
// 0 when memory ran out.
int MakeBuiltinFontImage(DecodedImage& picture);
