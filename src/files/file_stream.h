// FileStream: the runtime's one byte stream, over a file or over a "mem://" block.
// All fields zero is the closed state; users zero-initialise it. A memory stream
// never owns its block. Writers refuse "mem://" names.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileStream {
  FILE* fp;
  const uint8_t* mem;
  uint32_t size;  // block length, or file length when opened for reading
  uint32_t pos;   // compared as signed 32-bit

  // 1 when open for reading: a live "mem://" block, or a regular file found by
  // fopen_case (folders, FIFOs and devices are refused, and files of 2 GiB or more).
  int OpenRead(const char* name);
  // 1 when the file was created (an existing one is removed first).
  int OpenWrite(const char* name);
  int OpenAppend(const char* name);
  // Files: 1 when all n bytes were read, 0 for n = 0 (pos advances by n either way). Memory: copies
  // what is left up to n and answers 1; a position outside the block answers 0.
  int Read(void* buffer, uint32_t n);
  // 1 when all n bytes were written; n = 0 answers 1 without touching the stream.
  int Write(const void* buffer, uint32_t n);
  // mode 0 from the start (also any other mode), 1 from pos, 2 from the end.
  int Seek(int32_t offset, int mode);
  void Close();

  bool IsOpen() const { return fp || mem; }
};
