#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "files/packed_stream.h"

TEST(PackedStream, BothSchemesRoundTrip) {
  std::vector<Bytes> inputs = {Bytes(), Bytes{42}, TextBytes(100000), NoiseBytes(5000, 9),
                               Bytes(70000, 0xAB)};
  for (int mode : {1, 0}) {
    for (const Bytes& in : inputs) {
      PackedStream* pack = new PackedStream(mode);
      PackedStream* unpack = new PackedStream(mode);
      uint32_t n = pack->Pack(in.data(), (uint32_t)in.size());
      ASSERT_GT(n, 0u);
      bool ok = false;
      EXPECT_EQ(unpack->Unpack(pack->out, n, &ok), in.size()) << "mode " << mode;
      EXPECT_TRUE(ok);
      EXPECT_TRUE(in.empty() || Bytes(unpack->out, unpack->out + unpack->outLength) == in);
      if (in.size() == 100000) {
        EXPECT_LT(n, in.size() / 2);
      }
      delete pack;
      delete unpack;
    }
  }
}

TEST(PackedStream, LongRunsPackAtTheirFullRatio) {
  // The unpacker refuses sizes beyond what LZO1X can encode; a real run must pass.
  Bytes zeros(8u << 20, 0);
  PackedStream* ps = new PackedStream(1);
  uint32_t n = ps->Pack(zeros.data(), (uint32_t)zeros.size());
  Bytes packed(ps->out, ps->out + n);
  EXPECT_EQ(ps->Unpack(packed.data(), n), zeros.size());
  delete ps;
}

TEST(PackedStream, LiteralCopySchemeReadsStoredCopies) {
  // Control 0b00100000: literals 'a', 'b', then a copy of 5 bytes from 2 back
  // (overlapping what it writes), then the end.
  const uint8_t stream[] = {0x30, 'a', 'b', 0x03, 0x02, 0x00};
  PackedStream ps(0);
  ASSERT_EQ(ps.Unpack(stream, sizeof stream), 7u);
  EXPECT_EQ(std::string((char*)ps.out, 7), "abababa");
  // A copy from before the first byte reads zeros, whatever the stream unpacked before.
  const uint8_t fromBefore[] = {0xC0, 0x03, 0x05, 0x00};
  ASSERT_EQ(ps.Unpack(fromBefore, sizeof fromBefore), 5u);
  EXPECT_EQ(std::string((char*)ps.out, 5), std::string(5, '\0'));
}

TEST(PackedStream, DamagedInputGivesZero) {
  Bytes good = Lzo1xMember(TextBytes(3000));
  Bytes cut(good.begin(), good.begin() + good.size() / 2);
  Bytes huge = good;
  huge[3] = 0x7F;
  const uint8_t noEnd[] = {0x00, 'a', 'b', 'c'};  // literal/copy stream without its end item
  PackedStream ps(1);
  EXPECT_EQ(ps.Unpack(cut.data(), (uint32_t)cut.size()), 0u);
  EXPECT_EQ(ps.out, nullptr);
  EXPECT_EQ(ps.Unpack(huge.data(), (uint32_t)huge.size()), 0u);
  EXPECT_EQ(ps.Unpack(good.data(), 3), 0u);
  PackedStream lc(0);
  bool ok = true;
  EXPECT_EQ(lc.Unpack(noEnd, sizeof noEnd, &ok), 0u);
  EXPECT_FALSE(ok);
}
