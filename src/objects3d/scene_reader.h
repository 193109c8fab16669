// The scene reader: files whose first four bytes are ";DDW" put several objects and
// their textures into one object slot.
#pragma once
#include <cstdint>

struct ObjectSlot;

// Fills the slot from the scene file (already resolved); colourKey is the device's
// key for loaded images. The slot has been reset by the caller. Answers 1.
int LoadDdwScene(const char* name, ObjectSlot* slot, uint32_t colourKey);
