#include "files/packed_stream.h"

#include <cstring>
#include <lzo/lzo1x.h>

#include "core/little_endian.h"
static bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

void PackedStream::Clear() {
  delete[] out;
  out = nullptr;
  outLength = 0;
  ringIndex = 0;
}

uint8_t* PackedStream::TakeOutput() {
  uint8_t* block = out;
  out = nullptr;
  outLength = 0;
  return block;
}

void PackedStream::PutByte(uint8_t b) {
  if (outLength % 1024 == 0) {
    uint8_t* grown = new uint8_t[(outLength / 1024) * 1024 + 1032];
    if (outLength) memcpy(grown, out, outLength);
    delete[] out;
    out = grown;
  }
  out[outLength++] = b;
  ring[ringIndex] = b;
  ringIndex = (uint16_t)((ringIndex + 1) & 2047);
}

uint32_t PackedStream::Unpack(const uint8_t* src, uint32_t n, bool* ok) {
  Clear();
  if (ok) *ok = false;
  if (!src) return 0;
  if (mode == 1) {
    if (n < 4 || !LzoReady()) return 0;
    uint32_t size = LoadLe32(src);
    // An LZO1X stream grows at most about 255 times (a long match costs a byte per 255
    // bytes), so a larger claim is damage: refuse it before allocating.
    if (size > kMaxUnpackedSize || size > (uint64_t)(n - 4) * 256 + 4096) return 0;
    out = new uint8_t[size ? size : 1];
    lzo_uint got = size;
    int rc = lzo1x_decompress_safe(src + 4, n - 4, out, &got, nullptr);
    if (rc != LZO_E_OK || got != size) {
      Clear();
      return 0;
    }
    outLength = size;
    if (ok) *ok = true;
    return outLength;
  }
  // Literal/copy scheme. The stream ends with a zero copy byte; running out of input
  // or past the size cap counts as damage. A copy from before the first output byte
  // reads zeros, never what an earlier member left in the ring.
  memset(ring, 0, sizeof ring);
  uint32_t i = 0;
  for (;;) {
    if (i >= n) return Clear(), 0;
    uint8_t control = src[i++];
    for (int item = 7; item >= 0; item--) {
      if (i >= n || outLength >= kMaxUnpackedSize) return Clear(), 0;
      if (!(control >> item & 1)) {
        PutByte(src[i++]);
        continue;
      }
      uint8_t b0 = src[i++];
      if (b0 == 0) {
        if (ok) *ok = true;
        return outLength;
      }
      if (i >= n) return Clear(), 0;
      uint8_t b1 = src[i++];
      int count = (b0 & 0x0F) + 2;
      unsigned from = (ringIndex + 2048u - b1 - (b0 >> 4) * 128u) & 2047u;
      for (int k = 0; k < count; k++) {
        PutByte(ring[from]);
        from = (from + 1) & 2047u;
      }
    }
  }
}

// Literal/copy packer: copies of 3..17 bytes from 1..2047 bytes back, coded the way the
// unpacker reads them (b0 = distance / 128 in the high nibble, length - 2 in the low
// one; b1 = distance % 128). Buckets keep the 16 newest positions of each 2-byte key.
static const int kMaxCopy = 17, kWindow = 2047, kBucketDepth = 16;

uint32_t PackedStream::Pack(const uint8_t* src, uint32_t n) {
  Clear();
  if (!src && n) return 0;
  if (mode == 1) {
    if (!LzoReady() || n > kMaxUnpackedSize) return 0;
    static uint8_t lzoWork[LZO1X_1_MEM_COMPRESS];
    out = new uint8_t[Lzo1xBound(n) + 4];
    lzo_uint packed = 0;
    if (lzo1x_1_compress(src, n, out + 4, &packed, lzoWork) != LZO_E_OK) {
      Clear();
      return 0;
    }
    StoreLe32(out, n);
    outLength = (uint32_t)packed + 4;
    return outLength;
  }
  int32_t* buckets = reinterpret_cast<int32_t*>(work);
  memset(work, 0xFF, sizeof work);
  auto bucketOf = [&](uint32_t p) -> int32_t* {
    uint32_t key = (src[p] & 63u) * 64u + (p + 1 < n ? src[p + 1] & 63u : 0u);
    return buckets + key * kBucketDepth;
  };
  auto enter = [&](uint32_t p) {
    int32_t* b = bucketOf(p);
    memmove(b + 1, b, (kBucketDepth - 1) * sizeof(int32_t));
    b[0] = (int32_t)p;
  };
  uint8_t items[1 + 8 * 2];
  int itemCount = 0, itemBytes = 1;
  auto flushItems = [&]() {
    for (int k = 0; k < itemBytes; k++) PutByte(items[k]);
    itemCount = 0;
    itemBytes = 1;
    items[0] = 0;
  };
  items[0] = 0;
  uint32_t p = 0;
  while (p < n) {
    int bestLen = 0;
    uint32_t bestDist = 0;
    if (p > 0) {
      const int32_t* b = bucketOf(p);
      uint32_t left = n - p;
      int limit = (int)(left < (uint32_t)kMaxCopy ? left : (uint32_t)kMaxCopy);
      for (int k = 0; k < kBucketDepth; k++) {
        int32_t cand = b[k];
        if (cand < 0 || p - (uint32_t)cand > (uint32_t)kWindow) break;
        int len = 0;
        while (len < limit && src[(uint32_t)cand + len] == src[p + len]) len++;
        if (len > bestLen) bestLen = len, bestDist = p - (uint32_t)cand;
        if (bestLen == limit) break;
      }
    }
    if (bestLen > 2) {
      items[0] |= (uint8_t)(0x80 >> itemCount);
      items[itemBytes++] = (uint8_t)(((bestDist >> 7) << 4) | (uint32_t)(bestLen - 2));
      items[itemBytes++] = (uint8_t)(bestDist & 127);
      for (int k = 0; k < bestLen; k++) enter(p + k);
      p += bestLen;
    } else {
      items[itemBytes++] = src[p];
      enter(p);
      p++;
    }
    if (++itemCount == 8) flushItems();
  }
  // End item: a copy whose first byte is 0.
  items[0] |= (uint8_t)(0x80 >> itemCount);
  items[itemBytes++] = 0;
  flushItems();
  return outLength;
}
