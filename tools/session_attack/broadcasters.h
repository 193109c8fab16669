// Peers that send whole texts as fast as the host takes them.
#pragma once
#include "attack_basics.h"

namespace attack_tool {

// Peers that send whole broadcast texts as fast as the host takes them and read
// everything (reading = false: never read).
struct Broadcasters {
  // One connection to the host; each is only touched by the one thread whose range holds it.
  struct Peer {
    int fd;
    std::string packet;  // whole packets, `texts` of them, sent over and over
    int texts = 1;
    // Bytes of `packet` already sent. A partial send resumes here, so the host only ever sees
    // whole packets in order.
    size_t at = 0;
    bool dropped = false;
  };
  std::vector<Peer> peers;
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> threads;
  bool reading = true;

  void Add(int fd, uint16_t id, const std::string& text = std::string(1024, 'b')) {
    Peer p;
    p.fd = fd;
    p.packet = MakePacket(3, 0xFFFF, id, text);
    peers.push_back(p);
  }
  void AddPackets(int fd, const std::string& packets, int texts) {
    Peer p;
    p.fd = fd;
    p.packet = packets;
    p.texts = texts;
    peers.push_back(p);
  }
  void Run(int threadCount) {
    // Splits the peers into contiguous ranges of at most `per`, rounded up. For example, 10 peers
    // on 3 threads gives per = 4 and ranges 0-4, 4-8 and 8-10.
    int per = ((int)peers.size() + threadCount - 1) / threadCount;
    for (int k = 0; k * per < (int)peers.size(); k++)
      threads.emplace_back([this, k, per] { Loop(k * per, std::min((int)peers.size(), (k + 1) * per)); });
  }
  void Loop(int from, int to) {
    std::vector<pollfd> p;
    std::vector<char> sink(1 << 16);
    while (!stop) {
      p.clear();
      for (int i = from; i < to; i++)
        p.push_back({peers[i].dropped ? -1 : peers[i].fd, (short)(POLLOUT | (reading ? POLLIN : 0)), 0});
      if (poll(p.data(), p.size(), 50) <= 0) continue;
      for (int i = from; i < to; i++) {
        Peer& q = peers[i];
        short ev = p[i - from].revents;
        if (q.dropped || !ev) continue;
        if (reading && (ev & (POLLIN | POLLHUP | POLLERR))) {
          for (;;) {
            ssize_t k = recv(q.fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (k > 0) continue;
            // recv returning 0 means the host closed the connection. Any error other than
            // would-block also drops the peer.
            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) q.dropped = true;
            break;
          }
        }
        if (!q.dropped && (ev & POLLOUT)) {
          for (;;) {
            // Keeps sending until the socket would block, so each POLLOUT fills the send buffer.
            ssize_t k = send(q.fd, q.packet.data() + q.at, q.packet.size() - q.at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (k < 0) {
              if (errno != EAGAIN && errno != EWOULDBLOCK) q.dropped = true;
              break;
            }
            q.at += (size_t)k;
            if (q.at == q.packet.size()) {
              q.at = 0;
              // `sent` counts texts, not packets, and only once a whole round of the packet has
              // gone out.
              sent += q.texts;
            }
          }
        }
      }
    }
  }
  int Dropped() const {
    int n = 0;
    for (const Peer& q : peers) n += q.dropped;
    return n;
  }
  // Joins every thread before closing descriptors, so no loop sends on a closed one.
  void Finish() {
    stop = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
    for (Peer& q : peers) close(q.fd);
  }
};

}  // namespace attack_tool
