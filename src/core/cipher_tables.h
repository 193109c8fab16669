// The cipher's initial P-array and S-boxes (hexadecimal digits of pi).
#pragma once
#include <cstdint>

extern const uint32_t kCipherInitialP[18];
extern const uint32_t kCipherInitialS[4][256];
