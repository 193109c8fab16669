// Players that read everything and keep the ages of stamped texts.
#pragma once
#include "attack_basics.h"
#include "paced_socket.h"

namespace attack_tool {

// Players that read everything all the time (one thread) and keep the ages of the stamped
// texts "w <n>" (StampedText) from one sender.
struct StampedReaders {
  std::vector<PacedSocket> s;
  uint16_t sender = 0;
  std::vector<int64_t> ages;  // the thread's; read after Finish
  std::vector<int64_t> stampedMs;  // each age's text's stamp (NowMs), in the same order
  std::atomic<long> got{0};
  std::atomic<long> lastMs{0};  // the last arrival (NowMs)
  std::atomic<int> dropped{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  bool Join(int port, int n, const char* name) {
    for (int i = 0; i < n; i++) {
      PacedSocket p;
      if (!p.Join(port, name + std::to_string(i + 1))) return false;
      s.push_back(p);
    }
    return true;
  }
  void Start() {
    lastMs = (long)NowMs();
    thread = std::thread([this] { Loop(); });
  }
  // Reads on until `want` arrived, nothing came for kQuietMs or kDrainMs passed.
  void Finish(long want) {
    int64_t from = NowMs();
    while (got < want && NowMs() - std::max<int64_t>(from, lastMs) < kQuietMs && NowMs() - from < kDrainMs)
      usleep(20000);
    stop = true;
    if (thread.joinable()) thread.join();
    for (PacedSocket& p : s) close(p.fd);
  }
  void Loop() {
    std::vector<pollfd> polls(s.size());
    std::vector<bool> gone(s.size(), false);
    while (!stop) {
      for (size_t i = 0; i < s.size(); i++) polls[i] = {gone[i] ? -1 : s[i].fd, s[i].Events(0, true), 0};
      if (poll(polls.data(), polls.size(), 10) <= 0) continue;
      for (size_t i = 0; i < s.size(); i++) {
        if (gone[i] || !polls[i].revents) continue;
        bool closed;
        s[i].Read(polls[i].revents, true, &closed);
        if (closed) {
          gone[i] = true;
          dropped++;
        }
        TakePackets(s[i].in, [&](const Packet& q) {
          if (q.type != 3 || q.sender != sender || q.payload.compare(0, 2, "w ") != 0) return;
          ages.push_back(StampedAge(q.payload));
          size_t at = q.payload.find(" @");
          stampedMs.push_back(at == std::string::npos ? 0 : atoll(q.payload.c_str() + at + 2));
          got++;
          lastMs = (long)NowMs();
        });
      }
    }
  }
};

}  // namespace attack_tool
