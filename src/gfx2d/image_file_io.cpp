#include "gfx2d/image_file_io.h"

#include <cstdio>
#include <cstring>

#include "files/file_lookup.h"
#include "files/file_stream.h"
#include "files/mem_blocks.h"

// Image files larger than this are not read (no picture of kMaxImageSide needs more).
static const uint32_t kMaxImageFileBytes = 1u << 30;

bool IsMemoryName(const char* fileName) { return IsMemName(fileName); }

bool ReadImageFileBytes(const char* fileName, bool allowMemory, std::vector<uint8_t>& out,
                        bool* fromMemory) {
  out.clear();
  *fromMemory = false;
  if (!fileName || !fileName[0]) return false;
  if (IsMemName(fileName) && !allowMemory) return false;
  FileStream s = {};
  if (!s.OpenRead(fileName)) return false;
  *fromMemory = s.mem != nullptr;
  // Anything over 1 GiB fails and leaves out empty.
  bool ok = s.size <= kMaxImageFileBytes;
  if (ok) {
    out.resize(s.size);
    // An empty file succeeds with an empty vector, and Read is not called for it.
    ok = s.size == 0 || s.Read(out.data(), s.size);
  }
  s.Close();
  if (!ok) out.clear();
  return ok;
}

FILE* OpenImageFileForWrite(const char* fileName) {
  if (!fileName || !fileName[0] || IsMemName(fileName)) return nullptr;
  remove(fileName);
  FILE* f = fopen_case(fileName, "wb");
  if (!f) f = fopen(fileName, "wb");
  if (!f) printf("can't write to file: %s\n", fileName);
  return f;
}

void ExpandSamplesToRgba(const uint8_t* s, int channels, size_t count, uint8_t* d,
                         uint32_t colourKey) {
  for (size_t i = 0; i < count; i++, d += 4) {
    if (channels == 4) {
      memcpy(d, s, 4);
      s += 4;
    } else if (channels == 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
      s += 3;
      // The key is compared as 0x00BBGGRR, so red 255, 0, 0 matches a key of 0x000000FF.
      if (colourKey != 0xFFFFFFFFu &&
          ((uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16) == colourKey)
        memset(d, 0, 4);
    } else {
      // Any channel count other than 3 or 4 is read as one grey byte a pixel.
      d[0] = d[1] = d[2] = *s++;
      d[3] = 255;
    }
  }
}
