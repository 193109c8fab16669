/*
 * Builds console lines in a fixed 160-byte buffer and sends each with one write, without printf,
 * so the SIGIO handler can print too. Add, Hex and Int append and return the line for chaining,
 * dropping characters once the buffer is full. Print hands the bytes to the test sink when one is
 * set, else writes them to descriptor 1.
 */
#include "input_sound/accel_console.h"

#include <errno.h>
#include <unistd.h>

static AccelConsoleSink g_sink = nullptr;

void SetAccelConsoleSink(AccelConsoleSink sink) { g_sink = sink; }

AccelLine& AccelLine::Add(const char* s) {
  while (*s && length < sizeof text) text[length++] = *s++;
  return *this;
}

AccelLine& AccelLine::Hex(unsigned value, int minDigits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value && n < 16);
  while (n < minDigits && n < 16) digits[n++] = '0';
  while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  return *this;
}

AccelLine& AccelLine::Int(int value) {
  char digits[16];
  int n = 0;
  // Negating in unsigned keeps the magnitude of the most negative int: 0u - 0x80000000 is
  // 2147483648, which int negation would overflow.
  unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0 && length < sizeof text) text[length++] = '-';
  while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  return *this;
}

void AccelLine::Print() const {
  if (g_sink) {
    g_sink(text, length);
    return;
  }
  // errno is restored because Print can run inside the signal handler, in the middle of code that
  // still reads errno.
  int saved = errno;
  size_t done = 0;
  while (done < length) {
    ssize_t w = write(1, text + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += (size_t)w;
  }
  errno = saved;
}

void AccelPuts(const char* text) { AccelLine().Add(text).Add("\n").Print(); }
