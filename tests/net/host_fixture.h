// A session hosting in this process on 127.0.0.1 and a port the system picks, for tests
// that speak to it with raw peers (net_test_peer.h).
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/net_session.h"
#include "net/socket_table.h"
#include "net_test_peer.h"

class HostedSessionTest : public ::testing::Test {
 protected:
  NetSession* s = nullptr;
  int port = 0;

  void SetUp() override { StartHost(); }
  void TearDown() override {
    ReleaseNetSession();
    EXPECT_EQ(SocketStartupCount(), 0);
  }

  // A session hosting on a free port (again after one was released).
  void StartHost() {
    s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->requestTries = 100;
    port = netpeer::ClosedPort();
    ASSERT_EQ(s->Host(port), 1);
    ASSERT_TRUE(s->IsRunning());
  }

  // A raw connection to the host.
  int Join() {
    int fd = netpeer::Connect(port);
    EXPECT_GE(fd, 0);
    return fd;
  }
};
