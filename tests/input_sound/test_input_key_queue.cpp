#include <gtest/gtest.h>

#include "input_sound/input_devices.h"
#include "input_sound/key_queue.h"

namespace {

struct InputFixture : ::testing::Test {
  InputDevices input;
  void SetUp() override { g_Input = &input; }
  void TearDown() override { g_Input = nullptr; }
  std::string Drain() {
    std::string s;
    while (uint32_t c = input.PopChar()) s += char(c);
    return s;
  }
};

TEST_F(InputFixture, PushTranslatesAndDropsControlCharacters) {
  for (uint32_t c : {13u, 65u, 3u, 0u, 8u, 9u, 10u, 27u, 31u, 127u, 128u, 255u}) PushKeyChar(c);
  EXPECT_EQ(Drain(), std::string("\n" "A" "\b\t\n" "\x7f\x80\xff"));
  EXPECT_EQ(input.PopChar(), 0u);
  EXPECT_EQ(input.PopKey(), 0);
}

TEST_F(InputFixture, SeventeenthPendingCharacterIsLost) {
  for (int i = 0; i < 17; i++) PushKeyChar('a' + i);
  std::string expected = "abcdefghijklmnop";
  EXPECT_EQ(input.keyQueue.count, 16);
  // One taken out makes room for one more, appended after the others.
  EXPECT_EQ(input.PopKey(), 1);
  PushKeyChar('z');
  PushKeyChar('y');
  EXPECT_EQ(Drain(), expected.substr(1) + "z");
}

TEST_F(InputFixture, WideCharactersKeepTheirLowByteAndNeverStoreZero) {
  PushKeyChar(0x141);  // low byte 'A'
  PushKeyChar(0x100);  // low byte 0: nothing to store
  PushKeyChar(0x10D);  // low byte 13: read back as a line feed
  EXPECT_EQ(Drain(), "A\n");
}

TEST(KeyQueue, PushWithoutInputObjectDoesNothing) {
  g_Input = nullptr;
  PushKeyChar('a');  // must not crash
  KeyQueue q;
  EXPECT_EQ(q.Pop(), 0u);
}

}  // namespace
