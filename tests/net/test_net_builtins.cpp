/*
 * Tests the networking builtins: conversion between dotted text and host-order 32-bit integers,
 * TCP and UDP traffic addressed by socket slot numbers, and HTTP fetches capped at a maximum body
 * length. The fixture's teardown leaves the socket layer fully stopped after every test, however
 * many startups that test made.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/http_get.h"
#include "net/net_builtins.h"
#include "net/socket_table.h"
#include "net_test_peer.h"

using namespace netpeer;

namespace {

class NetBuiltinsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Shuts down at least once, then repeats while SocketStartupCount is still above zero, so
    // nested startups left by a test are all undone.
    do SocketShutdown(); while (SocketStartupCount() > 0);
  }
};

}  // namespace

TEST_F(NetBuiltinsTest, AddressesCrossAsHostOrderIntegers) {
  EXPECT_EQ(NetResolveAddress(RtString("127.0.0.1")), 0x7F000001);
  EXPECT_EQ(std::string(NetAddressText(0x7F000001).c_str()), "127.0.0.1");
  EXPECT_EQ(std::string(NetAddressText((int32_t)0xC0A80001).c_str()), "192.168.0.1");
  // An unresolvable name yields -1 both from resolving and from connecting.
  EXPECT_EQ(NetResolveAddress(RtString("no-such-host.invalid")), -1);
  EXPECT_EQ(NetConnect(RtString("no-such-host.invalid"), 80, 500), -1);
  std::string list = NetLocalAddresses().c_str();
  ASSERT_GE(list.size(), 9u);
  EXPECT_EQ(list.substr(list.size() - 9), "127.0.0.1");
  // None of the calls above leave a startup counted.
  EXPECT_EQ(SocketStartupCount(), 0);
  SocketSetLastError(104);
  // The error text is the code, a space, then the strerror text for that code.
  EXPECT_EQ(std::string(NetErrorText().c_str()), "104 " + std::string(strerror(104)));
}

TEST_F(NetBuiltinsTest, TcpAndUdpThroughSlotNumbers) {
  NetStartSockets();
  int listenSlot = NetListen(0);
  ASSERT_GE(listenSlot, 0);
  int port = NetGetSocketPort(listenSlot);
  ASSERT_GT(port, 0);
  int client = NetConnect(RtString("127.0.0.1"), port, 2000);
  ASSERT_GE(client, 0);
  EXPECT_EQ(NetGetSocketAddress(client), 0x7F000001);
  ASSERT_EQ(SocketWaitReadable(listenSlot, 3000), 1);
  int32_t peer = 0;
  int server = NetAccept(listenSlot, peer);
  ASSERT_GE(server, 0);
  EXPECT_EQ(peer, 0x7F000001);

  RtString text("old");
  // With nothing pending, a receive returns -2 and empties the string.
  EXPECT_EQ(NetReceiveText(server, text, 16), -2);
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(NetSend(client, RtString("abcdefghij")), 10);
  ASSERT_EQ(SocketWaitReadable(server, 3000), 1);
  // Of the 10 bytes sent, a limit of 4 takes "abcd"; the other 6 stay queued for the receive with
  // limit 100.
  EXPECT_EQ(NetReceiveText(server, text, 4), 4);
  EXPECT_STREQ(text.c_str(), "abcd");
  EXPECT_EQ(NetReceiveText(server, text, 0), 0);  // nothing asked, nothing read
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(NetReceiveText(server, text, 100), 6);
  EXPECT_STREQ(text.c_str(), "efghij");

  EXPECT_EQ(NetCloseSocket(client), 1);
  // A second close of the same slot returns 0, and the closed slot reports port and address 0.
  EXPECT_EQ(NetCloseSocket(client), 0);
  EXPECT_EQ(NetGetSocketPort(client), 0);
  EXPECT_EQ(NetGetSocketAddress(client), 0);

  // UDP: a datagram to a raw socket on the loopback.
  int raw = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  ASSERT_EQ(bind(raw, (sockaddr*)&local, sizeof local), 0);
  int udp = SocketOpenUdp(0);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(NetSendTo(udp, RtString("dgram"), 0x7F000001, PortOf(raw)), 5);
  char buf[16];
  ASSERT_TRUE(WaitReadable(raw, 3000));
  EXPECT_EQ(recv(raw, buf, sizeof buf, 0), 5);
  close(raw);
  NetStopSockets();
}

TEST_F(NetBuiltinsTest, HttpGetTextKeepsAtMostTheMaximumLength) {
  int port = 0;
  int listenFd = Listen(&port);
  std::thread server([&] {
    // Accepts two connections, one per HttpGetText call, each answered with a 20-byte body.
    for (int i = 0; i < 2; i++) {
      int fd = Accept(listenFd);
      if (fd < 0) return;
      char buf[512];
      WaitReadable(fd, 2000);
      recv(fd, buf, sizeof buf, 0);
      SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\n0123456789abcdefghij"));
      close(fd);
    }
  });
  // A maximum of 10 keeps only the first 10 of the 20 body bytes.
  RtString body = HttpGetText(RtString("127.0.0.1"), RtString("/"), port, 10, 2000);
  EXPECT_STREQ(body.c_str(), "0123456789");
  EXPECT_EQ(body.length, 10u);
  body = HttpGetText(RtString("127.0.0.1"), RtString("/"), port, 100, 2000);
  EXPECT_STREQ(body.c_str(), "0123456789abcdefghij");
  server.join();
  close(listenFd);
  // With the listener closed, maximums of 0 and -5 both give an empty text, and HttpGetFile
  // returns 0.
  EXPECT_EQ(HttpGetText(RtString("127.0.0.1"), RtString("/"), port, 0, 500).length, 0u);
  EXPECT_EQ(HttpGetText(RtString("127.0.0.1"), RtString("/"), port, -5, 500).length, 0u);
  EXPECT_EQ(HttpGetFile(RtString("127.0.0.1"), RtString("/"), port, RtString("mem://3"), 500), 0);
}
