// A churn of short-lived connections.
#pragma once
#include "attack_basics.h"

namespace attack_tool {

// A churn of short-lived connections, perSecond of them a second (at most kInFlight under
// way; a churn more than a second behind its schedule does not catch up): each connects,
// registers a player, sends every target one text of 2 bytes (its number, in one write)
// and closes. One thread; every connection gives up after 5 s.
struct Churn {
  static const int kInFlight = 256;
  int port = 0, perSecond = 0;
  std::vector<uint16_t> targets;
  std::atomic<bool> stop{false};
  std::atomic<long> started{0}, done{0}, refused{0}, failed{0}, timedOut{0};
  std::atomic<int> sentAt[65536];  // ms after t0, by number (16 bits: later ones overwrite)
  int64_t t0 = 0, ranMs = 0;
  std::thread thread;

  void Start(int64_t since) {
    t0 = since;
    for (auto& a : sentAt) a = 0;
    thread = std::thread([this] { Loop(); });
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void Loop() {
    struct Conn {
      int fd;
      bool registering;
      int64_t since;
      std::string in;
    };
    std::vector<Conn> flight;
    std::vector<pollfd> polls;
    sockaddr_in a = Loopback(port);
    std::string hello = RegisterPacket("churn", false);
    int64_t startUs = NowUs();
    long n = 0;  // connections begun; the schedule's
    while (!stop) {
      int64_t now = NowUs();
      int64_t due = (now - startUs) * perSecond / 1000000;
      if (due - n > perSecond) n = due - perSecond;  // behind by more than a second
      while ((int)flight.size() < kInFlight && n < due) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, (sockaddr*)&a, sizeof a);
        flight.push_back({fd, false, NowMs(), std::string()});
        n++;
        started++;
      }
      polls.clear();
      for (const Conn& c : flight) polls.push_back({c.fd, (short)(c.registering ? POLLIN : POLLOUT), 0});
      poll(polls.data(), polls.size(), 1);
      int64_t nowMs = NowMs();
      for (size_t i = flight.size(); i-- > 0;) {
        Conn& c = flight[i];
        bool over = false;
        if (polls[i].revents && !c.registering) {
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err != 0 || send(c.fd, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != (ssize_t)hello.size()) {
            failed++;
            over = true;
          } else {
            c.registering = true;
          }
        } else if (polls[i].revents) {
          bool open = ReadNow(c.fd, c.in);
          uint16_t id = 0;
          TakePackets(c.in, [&](const Packet& q) {
            if (q.type == 2 && q.sender == 0) id = q.target;
          });
          if (id != 0) {
            uint16_t seq = (uint16_t)(done.load() & 0xFFFF);  // (only this thread counts)
            std::string texts;
            for (uint16_t to : targets) texts += MakePacket(3, to, id, Word(seq));
            sentAt[seq] = (int)(nowMs - t0);
            if (send(c.fd, texts.data(), texts.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)texts.size()) done++;
            else failed++;
            over = true;
          } else if (!open) {
            refused++;  // closed by the host before its player was registered
            over = true;
          }
        }
        if (!over && nowMs - c.since > 5000) {
          timedOut++;
          over = true;
        }
        if (over) {
          close(c.fd);
          flight[i] = flight.back();
          flight.pop_back();
        }
      }
    }
    for (const Conn& c : flight) close(c.fd);
    ranMs = (NowUs() - startUs) / 1000;
  }
};

}  // namespace attack_tool
