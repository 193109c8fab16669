// A player's connection read at a pace.
#pragma once
#include "attack_basics.h"

namespace attack_tool {

// What a paced reader may read now, in thousandths of a byte: it gathers at `pace` bytes a
// second and holds at most 20 ms of it (4 KiB at least), so an idle reader never reads
// faster later.
struct ReadCredit {
  int64_t milli = 0, at = 0;
  void Gather(int64_t now, int64_t pace) {
    int64_t cap = std::max<int64_t>(4096, pace / 50) * 1000;
    milli = std::min(cap, milli + (now - at) * pace);
    at = now;
  }
  long Bytes() const { return (long)(milli / 1000); }
  void Spend(int64_t bytes) { milli -= bytes * 1000; }
};

// A player's connection, non-blocking, read at `pace` bytes a second (0: as fast as it comes).
struct PacedSocket {
  int fd = -1;
  uint16_t id = 0;
  int64_t pace = 0;
  std::string in;  // read and not yet taken apart
  ReadCredit credit;
  // Connects and registers the player (SmallPlayer); false when that failed.
  bool Join(int port, const std::string& name) {
    fd = SmallPlayer(port, name, &id);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  // What to poll it for now (unpaced: all it has, whatever its pace).
  short Events(int64_t now, bool unpaced) {
    if (pace) credit.Gather(now, pace);
    return (short)(POLLRDHUP | (unpaced || pace == 0 || credit.Bytes() > 0 ? POLLIN : 0));
  }
  // Reads what the poll found: the bytes read (appended to in). *closed: the host closed it
  // (what came before is read all the same).
  long Read(short revents, bool unpaced, bool* closed) {
    size_t before = in.size();
    *closed = false;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      ReadNow(fd, in);
      *closed = true;
    } else if (revents & POLLIN) {
      *closed = !(unpaced || pace == 0 ? ReadNow(fd, in) : ReadSome(fd, in, credit.Bytes()));
    }
    long k = (long)(in.size() - before);
    credit.Spend(k);
    return k;
  }
};

}  // namespace attack_tool
