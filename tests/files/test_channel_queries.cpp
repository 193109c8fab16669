// The channel built-ins that answer about a channel: the first free one and a channel's
// position.
#include <gtest/gtest.h>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "files/channel_queries.h"
#include "files/file_channels.h"

namespace {

struct ChannelQueries : ChannelsTest {};

TEST_F(ChannelQueries, PositionFollowsReads) {
  ASSERT_EQ(ChannelOpen(3, "pos.bin", 0), 1);
  ChannelWriteWord(3, 7);
  ChannelWriteByte(3, 1);
  CloseFileChannel(3);
  ASSERT_EQ(ChannelOpen(3, "pos.bin", 1), 1);
  EXPECT_EQ(ChannelPosition(3), 0u);
  int32_t word = 0;
  ChannelReadWord(3, word);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(ChannelPosition(3), 4u);
  RtString s;
  ChannelReadString(3, s, 1);
  EXPECT_EQ(ChannelPosition(3), 5u);
}

TEST_F(ChannelQueries, PositionOfChannel8IsError7AndEndsTheProgram) {
  ChildResult r = RunInChild([] {
    SetCurrentLine(0, 42);
    ChannelPosition(8);
    _exit(5);  // not reached
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("OST Error: 7\n"), std::string::npos) << r.out;
}

}  // namespace
