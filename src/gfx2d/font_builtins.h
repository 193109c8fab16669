// Font loading and the background colour: the two 2D built-ins start-up uses.
#pragma once
#include <cstdint>

// Loads a font picture into font n (0..31) and makes n the current font. A name the
// resolver cannot find, or a picture that does not load, is error 3 and font n becomes
// the built-in font. n above 31 is error 7 and nothing else happens. An empty name
// releases font n.
void LoadFontFile(const char* name, int32_t n);
// Drops the background picture and sets the colour each frame starts with
// (0x00BBGGRR; 0xFFFFFFFF: no clearing).
void SetBackgroundColour(uint32_t colour);
