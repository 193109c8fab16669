#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "net/net_session.h"
#include "net/socket_table.h"

static NetPlayer* MakePlayer(uint16_t id) {
  NetPlayer* p = new NetPlayer();
  p->id = id;
  p->slot = -1;
  NetPacketNode* msg = new NetPacketNode();
  AppendPacket(p->messages, msg);
  return p;
}

TEST(NetSession, CreatedIdleAndReleasedWithoutWaiting) {
  NetSession* s = CreateNetSession();
  ASSERT_EQ(s, g_NetSession);
  EXPECT_EQ(s->nextPlayerId, 101);
  EXPECT_EQ(s->listenSlot.load(), -1);
  EXPECT_EQ(s->serverSlot.load(), -1);
  EXPECT_EQ(s->stopRequest, 1);
  EXPECT_EQ(s->threadRunning, 0);
  EXPECT_NE(s->mutex, nullptr);
  ReleaseNetSession();
  EXPECT_EQ(g_NetSession, nullptr);
}

TEST(NetSession, ReleaseTellsTheHostEveryLocalPlayerLeaves) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SocketStartup();
  NetSession* s = CreateNetSession();
  s->serverSlot = SocketAdopt(pair[0]);
  ASSERT_GE(s->serverSlot, 0);
  AppendPlayer(s->localPlayers, MakePlayer(0x1234));
  AppendPlayer(s->localPlayers, MakePlayer(0xFFFE));  // registration not sent: no packet
  AppendPlayer(s->remotePlayers, MakePlayer(7));
  ReleaseNetSession();

  uint8_t got[32];
  ssize_t n = read(pair[1], got, sizeof got);
  ASSERT_EQ(n, 7);
  const uint8_t want[7] = {4, 0, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(0, memcmp(got, want, 7));
  EXPECT_EQ(SocketStartupCount(), 0);
  close(pair[1]);
}
