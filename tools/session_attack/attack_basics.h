// What every part of the attack tool uses: the peers shared with the tests, the clock in
// microseconds, numbered texts, the bounds of the reading after an attack, and two ways
// to print a figure.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/net/attack_peers.h"
#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"

namespace attack_tool {

using namespace netpeer;

// After the attack: the crowd reads on until all it was sent arrived, nothing arrived for
// kQuietMs, or kDrainMs passed.
const int kQuietMs = 2000;
const int kDrainMs = 15000;

inline int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A numbered text: its tag, its number and a space, padded with the tag to `size` bytes
// ("a17 aaa..."). Senders number the texts that were accepted, so a gap where they arrive
// is a text lost.
inline std::string NumberedText(char tag, long n, int size) {
  std::string t = tag + std::to_string(n) + " ";
  if ((int)t.size() < size) t.append((size_t)size - t.size(), tag);
  return t;
}

// A numbered text of exactly `size` bytes (1 at least): NumberedText's when the number fits,
// else the tag and the number's last size - 1 digits (a text of 1 byte: the tag alone).
inline std::string SizedNumberedText(char tag, long n, int size) {
  std::string t = NumberedText(tag, n, size);
  if ((int)t.size() <= size) return t;
  std::string digits = std::to_string(n);
  return tag + digits.substr(digits.size() - (size_t)(size - 1));
}

// Numbered texts of one tag as they come: how many, after a gap (a number skipped), out of
// order (below one that came before), and the number awaited next.
struct NumberCount {
  long arrived = 0, gaps = 0, outOfOrder = 0, next = 0;
  // A text's bytes after its tag. A number cut to its last digits (no space after them) is
  // the one nearest the number awaited with those digits; a text with none is that number.
  void Note(const char* s, size_t len) {
    size_t d = 0;
    long v = 0;
    while (d < len && d < 12 && s[d] >= '0' && s[d] <= '9') v = v * 10 + (s[d++] - '0');
    long n = v;
    if (d == len) {
      long mod = 1;
      for (size_t k = 0; k < d; k++) mod *= 10;
      long low = next - mod / 2;  // (n in low .. low + mod - 1, never below 0)
      n = low + ((v - low) % mod + mod) % mod;
      if (n < 0) n += mod;
    }
    arrived++;
    if (n > next) gaps++;
    if (n < next) outOfOrder++;
    else next = n + 1;
  }
};

// The value at `share` (0..1) of sorted values; -1 when there are none.
inline int64_t Percentile(const std::vector<int64_t>& sorted, double share) {
  if (sorted.empty()) return -1;
  size_t k = (size_t)(share * (double)sorted.size());
  return sorted[std::min(k, sorted.size() - 1)];
}

inline const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace attack_tool
