// PackedStream: packs and unpacks archive members. Mode 1 is LZO1X (a u32 little-endian
// unpacked size, then the LZO1X-1 stream); any other mode is the small literal/copy
// scheme with a 2048-byte window.
#pragma once
#include <cstdint>

// Members larger than this are refused when unpacking.
enum : uint32_t { kMaxUnpackedSize = 64u << 20 };

struct PackedStream {
  uint8_t work[262144];  // match finder of the literal/copy packer: 4096 buckets x 16 positions
  uint8_t* out;          // new[]; null when empty
  uint32_t outLength;
  uint8_t ring[2048];    // last output bytes of the literal/copy scheme
  uint16_t ringIndex;
  int32_t mode;

  // The work area is left uninitialised; Pack fills it when it needs it.
  explicit PackedStream(int32_t mode_ = 1) : out(nullptr), outLength(0), ringIndex(0), mode(mode_) {}
  ~PackedStream() { Clear(); }
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  // Unpacks n bytes; answers the unpacked length, 0 on damaged data. ok (when given)
  // tells a good empty member from a failure.
  uint32_t Unpack(const uint8_t* src, uint32_t n, bool* ok = nullptr);
  // Packs n bytes; answers the packed length (0 on failure).
  uint32_t Pack(const uint8_t* src, uint32_t n);
  void PutByte(uint8_t b);
  void Clear();
  // Hands the output block to the caller (who frees it with delete[]).
  uint8_t* TakeOutput();
};

// Worst case of an LZO1X-1 stream for n input bytes.
inline uint32_t Lzo1xBound(uint32_t n) { return n + n / 16 + 64 + 3; }
