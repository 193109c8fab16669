// The string cipher: Blowfish (64-bit blocks, 16 rounds) used block by block without
// chaining, with texts carried as lower-case hexadecimal.
//
// Block layout: an 8-byte block is read as two 32-bit words in little-endian byte order,
// the first four bytes the left half, and written back the same way. The key is always
// the caller's; nothing is stored.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

struct BlowfishCipher {
  uint32_t* pArray;  // 18 words, owned
  uint32_t* sBoxes;  // 4 x 256 words in one owned block

  BlowfishCipher();
  ~BlowfishCipher();
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;

  // The key schedule; key bytes are taken cyclically, so a short key repeats and bytes
  // past the 72nd have no effect. length must be at least 1.
  void SetKey(const uint8_t* key, int32_t length);
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // n rounded up to a multiple of 8.
  static uint32_t PaddedLength(uint32_t n);
  // Enciphers length bytes into destination (which holds PaddedLength(length) bytes; the
  // last block is padded with zeros). Source and destination may be the same buffer.
  uint32_t EncryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t length) const;
  // Deciphers ceil(length / 8) blocks; both buffers hold that many whole blocks.
  void DecryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t length) const;
};

// The text enciphered with key, zero-padded to a multiple of 8 bytes, as lower-case hex.
// An empty text or an empty key gives the empty string.
RtString EncryptToHex(const RtString& key, const RtString& text);
// The reverse: hex (lower-cased in place) deciphered with key, up to the first zero byte.
// Upper-case digits are accepted; a final odd digit is ignored; an empty key gives the
// empty string.
RtString DecryptFromHex(const RtString& key, RtString& hex);
