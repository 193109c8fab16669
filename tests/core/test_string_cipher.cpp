#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/string_cipher.h"

// A published test vector given as big-endian halves: this cipher reads and writes each
// 4-byte half little-endian, so in the buffer form each half's bytes are swapped.

TEST(Cipher, PublishedVectors) {
  struct { uint64_t key, plain, cipher; } vectors[] = {
      {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
      {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
      {0x1111111111111111ull, 0x1111111111111111ull, 0x2466DD878B963C9Dull},
      {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
  };
  for (auto& v : vectors) {
    uint8_t key[8];
    for (int i = 0; i < 8; i++) key[i] = (uint8_t)(v.key >> (56 - 8 * i));
    BlowfishCipher c;
    c.SetKey(key, 8);
    uint32_t l = (uint32_t)(v.plain >> 32), r = (uint32_t)v.plain;
    c.EncryptBlock(l, r);
    EXPECT_EQ(((uint64_t)l << 32) | r, v.cipher) << std::hex << v.key;
    c.DecryptBlock(l, r);
    EXPECT_EQ(((uint64_t)l << 32) | r, v.plain);

    // Through the buffer form: the block's bytes are the little-endian halves.
    uint8_t lePlain[8];
    for (int i = 0; i < 4; i++) {
      lePlain[i] = (uint8_t)(v.plain >> (32 + 8 * i));
      lePlain[4 + i] = (uint8_t)(v.plain >> (8 * i));
    }
    uint8_t out[8];
    EXPECT_EQ(c.EncryptBuffer(lePlain, out, 8), 8u);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(out[i], (uint8_t)(v.cipher >> (32 + 8 * i)));
      EXPECT_EQ(out[4 + i], (uint8_t)(v.cipher >> (8 * i)));
    }
  }
}

TEST(Cipher, PaddedLengthAndHexLengths) {
  struct { uint32_t n, padded; } pads[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}};
  for (auto& p : pads) EXPECT_EQ(BlowfishCipher::PaddedLength(p.n), p.padded);
  RtString key("secret");
  struct { const char* text; uint32_t digits; } texts[] = {{"abcde", 16}, {"abcdefgh", 16}, {"abcdefghi", 32}, {"", 0}};
  for (auto& t : texts) {
    RtString hex = EncryptToHex(key, RtString(t.text));
    EXPECT_EQ(hex.length, t.digits) << t.text;
    EXPECT_EQ(std::string(hex.data).find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(Cipher, RoundTrips) {
  RtString key("k3y");
  const char* texts[] = {"a", "abcde", "abcdefgh", "abcdefghi", "exactly sixteen!", "The quick brown fox\xFF\x80"};
  for (const char* t : texts) {
    RtString hex = EncryptToHex(key, RtString(t));
    EXPECT_EQ(hex.length % 16, 0u);
    RtString back = DecryptFromHex(key, hex);
    EXPECT_STREQ(back.data, t);
    // Upper-case digits are accepted; the caller's string is lower-cased in place.
    RtString upper(hex);
    upper.MakeUpper();
    EXPECT_STREQ(DecryptFromHex(key, upper).data, t);
    EXPECT_STREQ(upper.data, hex.data);
    // Same key and text, same hex (no chaining, no random start).
    EXPECT_STREQ(EncryptToHex(key, RtString(t)).data, hex.data);
  }
  // Identical blocks encipher identically.
  RtString twice = EncryptToHex(key, RtString("12345678123456781"));
  EXPECT_EQ(std::string(twice.data, 16), std::string(twice.data + 16, 16));
}

TEST(Cipher, KeysAndDamagedInput) {
  std::string key72(72, 'k');
  for (int i = 0; i < 72; i++) key72[i] = (char)('A' + i % 50);
  RtString text("payload");
  RtString a = EncryptToHex(RtString(key72.c_str()), text);
  RtString b = EncryptToHex(RtString((key72 + "ignored").c_str()), text);
  EXPECT_STREQ(a.data, b.data);
  EXPECT_STRNE(a.data, EncryptToHex(RtString("other"), text).data);
  // A short key repeats: "ab" and "abab" are the same key.
  EXPECT_STREQ(EncryptToHex(RtString("ab"), text).data, EncryptToHex(RtString("abab"), text).data);

  RtString empty;
  EXPECT_EQ(EncryptToHex(empty, text).length, 0u);
  RtString hex(a);
  EXPECT_EQ(DecryptFromHex(empty, hex).length, 0u);
  RtString none;
  EXPECT_EQ(DecryptFromHex(RtString("x"), none).length, 0u);
  // Odd lengths, partial blocks and characters that are not digits stay in bounds.
  const char* damaged[] = {"0", "abc", "0123456789abcdef0", "zz!!--~~", "0123456789"};
  for (const char* d : damaged) {
    RtString h(d);
    RtString r = DecryptFromHex(RtString("x"), h);
    EXPECT_LE(r.length, 8u * ((strlen(d) / 2 + 7) / 8));
  }
}
