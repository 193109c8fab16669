// Network namespaces of the tool's own (vanish).
#pragma once
#include "attack_basics.h"

namespace attack_tool {

// Moves the calling thread (and what it opens from then on) into a network namespace.
inline bool EnterNetns(const char* name) {
  std::string path = std::string("/run/netns/") + name;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// Two network namespaces of our own joined by a veth pair: the host in ost_va
// (10.231.0.1), the players that vanish in ost_vb (10.231.0.2). Nothing outside them changes.
inline bool SetUpNetns() {
  const char* steps[] = {
      "ip netns add ost_va", "ip netns add ost_vb",
      "ip link add va0 netns ost_va type veth peer name vb0 netns ost_vb",
      "ip -n ost_va addr add 10.231.0.1/24 dev va0", "ip -n ost_vb addr add 10.231.0.2/24 dev vb0",
      "ip -n ost_va link set va0 up", "ip -n ost_vb link set vb0 up", "ip -n ost_va link set lo up",
      "ip -n ost_vb link set lo up"};
  for (const char* step : steps)
    if (system(step) != 0) {
      fprintf(stderr, "failed: %s\n", step);
      return false;
    }
  return true;
}

inline void TearDownNetns() {
  if (system("ip netns del ost_va 2>/dev/null; ip netns del ost_vb 2>/dev/null") != 0) {
  }
}

}  // namespace attack_tool
