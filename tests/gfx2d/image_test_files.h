// Small picture files made by the tests: PNG of any colour type through libpng, BMP by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Encodes a PNG in memory. samples: rows of width x channels samples (bytes for depth <= 8,
// big-endian pairs for depth 16). palette / trns optional (PLTE entries RGB, tRNS alphas).
std::vector<uint8_t> MakePng(int width, int height, int colourType, int depth,
                             const std::vector<uint8_t>& samples,
                             const std::vector<uint8_t>& palette = {},
                             const std::vector<uint8_t>& trns = {});

// A BMP file: 40-byte header unless headerSize is 12; rows given top to bottom, already
// packed for the bit depth (without padding); palette entries as B,G,R(,0).
std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<uint8_t>& palette = {}, bool topDown = false,
                             int headerSize = 40);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
