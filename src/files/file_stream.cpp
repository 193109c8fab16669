#include "files/file_stream.h"

#include <cstdint>
#include <cstring>

#include "files/file_lookup.h"
#include "files/mem_blocks.h"

int FileStream::OpenRead(const char* name) {
  Close();
  if (!name || !*name) return 0;
  if (IsMemName(name)) {
    const uint8_t* block;
    uint32_t n;
    if (!ParseMemName(name, &block, &n)) return 0;
    mem = block;
    size = n;
    pos = 0;
    return 1;
  }
  fp = fopen_case(name, "rb");
  pos = 0;
  if (!fp) {
    size = 0;
    return 0;
  }
  // The length is measured by seeking to the end and then back to where the file was.
  long here = ftell(fp);
  fseek(fp, 0, SEEK_END);
  long end = ftell(fp);
  fseek(fp, here < 0 ? 0 : here, SEEK_SET);
  // Positions are compared as signed 32-bit numbers: a longer file is not read.
  if (end < 0 || end > INT32_MAX) {
    Close();
    return 0;
  }
  size = (uint32_t)end;
  return 1;
}

int FileStream::OpenWrite(const char* name) {
  Close();
  if (!name || !*name || IsMemName(name)) return 0;
  remove(name);
  fp = fopen_case(name, "wb");
  // If fopen_case cannot create it, the name is tried as given.
  if (!fp) fp = fopen(name, "wb");
  if (!fp) printf("can't write to file: %s\n", name);
  size = 0;
  pos = 0;
  return fp ? 1 : 0;
}

int FileStream::OpenAppend(const char* name) {
  Close();
  if (!name || !*name || IsMemName(name)) return 0;
  fp = fopen_case(name, "ab");
  size = 0;
  pos = 0;
  return fp ? 1 : 0;
}

int FileStream::Read(void* buffer, uint32_t n) {
  if (fp) {
    pos += n;
    return fread(buffer, n, 1, fp) == 1 ? 1 : 0;
  }
  if (!mem) return 0;
  int64_t at = (int32_t)pos, end = (int32_t)size;
  if (at < 0) return 0;
  int64_t count = n;
  // A read past the end copies only what is left and still answers 1. For example, pos 90, size
  // 100 and n 20 copies 10 bytes.
  if (at + count > end) count = end - at;
  if (count < 0) return 0;
  if (count) memcpy(buffer, mem + at, (size_t)count);
  pos += (uint32_t)count;
  return 1;
}

int FileStream::Write(const void* buffer, uint32_t n) {
  if (n == 0) return 1;
  if (!fp) return 0;
  return fwrite(buffer, n, 1, fp) == 1 ? 1 : 0;
}

int FileStream::Seek(int32_t offset, int mode) {
  if (!IsOpen()) return 0;
  int64_t target = offset;
  if (mode == 1) target += (int32_t)pos;
  else if (mode == 2) target += (int32_t)size;
  pos = (uint32_t)target;
  if (fp) return target >= 0 && fseek(fp, (long)target, SEEK_SET) == 0 ? 1 : 0;
  // A memory seek may land exactly at the end, where a following read copies nothing.
  return target >= 0 && target <= (int32_t)size ? 1 : 0;
}

void FileStream::Close() {
  if (fp) fclose(fp);
  fp = nullptr;
  mem = nullptr;
  size = 0;
  pos = 0;
}
