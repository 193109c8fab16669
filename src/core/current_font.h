// The font number text drawing uses (0..31).
#pragma once
#include <cstdint>

// n above 31: error 7 and nothing changes (the program goes on).
void SetCurrentFont(uint32_t n);
uint32_t GetCurrentFont();
