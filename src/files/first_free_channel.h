// The built-in answering the first file channel that is not open.
#pragma once
#include <cstdint>

// Number 0..7 of the first file channel that is not open, -1 when all eight are.
int32_t FirstFreeChannel();
