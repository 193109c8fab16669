// The accelerometer driver's console lines. The SIGIO handler prints too, so a line is
// built in a local buffer without printf and leaves with one write.
#pragma once
#include <cstddef>

struct AccelLine {
  char text[160];
  size_t length = 0;
  AccelLine& Add(const char* s);
  AccelLine& Hex(unsigned value, int minDigits);  // lowercase, like %02x / %x
  AccelLine& Int(int value);
  // Writes the line (adding nothing) to the console.
  void Print() const;
};

// Prints a text followed by a line feed.
void AccelPuts(const char* text);

// Test seam: the console lines go to sink in place of standard output (null restores).
typedef void (*AccelConsoleSink)(const char* text, size_t length);
void SetAccelConsoleSink(AccelConsoleSink sink);
