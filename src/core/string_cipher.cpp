/*
 * Implements the string cipher. SetKey fills the P array and S-boxes from the fixed initial tables
 * and mixes in the key; EncryptBlock and DecryptBlock then work on two 32-bit halves. The buffer
 * functions cut data into 8-byte blocks read as little-endian words and treat each block on its
 * own. EncryptToHex and DecryptFromHex each build a fresh cipher per call, so SetKey always runs
 * before any block is processed.
 */
#include "core/string_cipher.h"

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "core/cipher_tables.h"
#include "core/little_endian.h"
#include "core/number_format.h"

// Both tables are heap blocks released in the destructor; copying is deleted so no two objects
// share them.
BlowfishCipher::BlowfishCipher() : pArray(new uint32_t[18]), sBoxes(new uint32_t[4 * 256]) {}

BlowfishCipher::~BlowfishCipher() {
  delete[] pArray;
  delete[] sBoxes;
}

// Each byte of x, high byte first, indexes one of the four 256-word S-boxes at offsets 0, 256, 512
// and 768 of the shared block.
static inline uint32_t Feistel(const uint32_t* s, uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

void BlowfishCipher::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= pArray[i];
    r ^= Feistel(sBoxes, l);
    r ^= pArray[i + 1];
    l ^= Feistel(sBoxes, r);
  }
  // After eight double rounds the halves are crossed and mixed with the last two P words.
  left = r ^ pArray[17];
  right = l ^ pArray[16];
}

void BlowfishCipher::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Decryption takes the P words in reverse order, 17 down to 2, then 1 and 0 at the end.
  for (int i = 17; i > 1; i -= 2) {
    l ^= pArray[i];
    r ^= Feistel(sBoxes, l);
    r ^= pArray[i - 1];
    l ^= Feistel(sBoxes, r);
  }
  left = r ^ pArray[0];
  right = l ^ pArray[1];
}

void BlowfishCipher::SetKey(const uint8_t* key, int32_t length) {
  memcpy(pArray, kCipherInitialP, sizeof kCipherInitialP);
  memcpy(sBoxes, kCipherInitialS, sizeof kCipherInitialS);
  // With no key the tables keep their initial values.
  if (!key || length < 1) return;
  int32_t k = 0;
  for (int i = 0; i < 18; i++) {
    uint32_t word = 0;
    for (int b = 0; b < 4; b++) {
      // Key bytes enter each word high byte first and wrap to the start, so a 2-byte key repeats
      // in every word.
      word = (word << 8) | key[k];
      if (++k == length) k = 0;
    }
    pArray[i] ^= word;
  }
  // Starting from a zero block, each encryption's output replaces the next two P words, then all
  // S-box words, so later steps use tables already changed.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptBlock(l, r);
    pArray[i] = l;
    pArray[i + 1] = r;
  }
  for (int i = 0; i < 4 * 256; i += 2) {
    EncryptBlock(l, r);
    sBoxes[i] = l;
    sBoxes[i + 1] = r;
  }
}

uint32_t BlowfishCipher::PaddedLength(uint32_t n) { return (n + 7u) & ~7u; }

uint32_t BlowfishCipher::EncryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t length) const {
  uint32_t n = PaddedLength(length);
  for (uint32_t at = 0; at < n; at += 8) {
    uint8_t* block = destination + at;
    // The last block takes the leftover bytes and is zero-padded: length 13 gives blocks of 8 and
    // 5 plus 3 zeros and answers 16.
    uint32_t take = length - at < 8 ? length - at : 8;
    if (source != destination) memmove(block, source + at, take);
    if (take < 8) memset(block + take, 0, 8 - take);
    uint32_t l = LoadLe32(block), r = LoadLe32(block + 4);
    EncryptBlock(l, r);
    StoreLe32(block, l);
    StoreLe32(block + 4, r);
  }
  return n;
}

void BlowfishCipher::DecryptBuffer(const uint8_t* source, uint8_t* destination, uint32_t length) const {
  uint32_t n = PaddedLength(length);
  for (uint32_t at = 0; at < n; at += 8) {
    uint8_t* block = destination + at;
    if (source != destination) memmove(block, source + at, 8);
    uint32_t l = LoadLe32(block), r = LoadLe32(block + 4);
    DecryptBlock(l, r);
    StoreLe32(block, l);
    StoreLe32(block + 4, r);
  }
}

// The largest text whose hexadecimal form still fits a string.
static const uint32_t kMaxCipherText = 0x7FFFFFF0u;

RtString EncryptToHex(const RtString& key, const RtString& text) {
  if (text.length == 0 || key.length == 0) return RtString();
  if (text.length > kMaxCipherText) throw std::bad_alloc();
  BlowfishCipher cipher;
  cipher.SetKey((const uint8_t*)key.data, (int32_t)key.length);
  std::vector<uint8_t> buffer(BlowfishCipher::PaddedLength(text.length));
  uint32_t n = cipher.EncryptBuffer((const uint8_t*)text.data, buffer.data(), text.length);
  return BytesToHex(buffer.data(), (int32_t)n, 0);
}

RtString DecryptFromHex(const RtString& key, RtString& hex) {
  hex.MakeLower();
  uint32_t m = hex.length / 2;
  if (m == 0 || key.length == 0) return RtString();
  // Whole blocks and one more byte: a text that fills its last block still ends in a zero.
  std::vector<uint8_t> buffer(BlowfishCipher::PaddedLength(m) + 1, 0);
  // Each pair of hex digits becomes one byte; with 9 digits only 4 bytes are read.
  for (uint32_t i = 0; i < m; i++) {
    int hi = hex.data[2 * i], lo = hex.data[2 * i + 1];
    hi = hi <= '9' ? hi - '0' : hi - 'a' + 10;
    lo = lo <= '9' ? lo - '0' : lo - 'a' + 10;
    buffer[i] = (uint8_t)(hi * 16 + lo);
  }
  BlowfishCipher cipher;
  cipher.SetKey((const uint8_t*)key.data, (int32_t)key.length);
  cipher.DecryptBuffer(buffer.data(), buffer.data(), m);
  // The result ends at the first zero byte, which drops the padding.
  return RtString((const char*)buffer.data());
}
