// Orders to the link emulator (linkem.py, a tool from outside the project that only
// measurements use) through the fifo its standard input is read from: tools/on_links makes
// it and says where in LINKEM_FIFO.
#pragma once
#include "attack_basics.h"

namespace attack_tool {

// Sends one command line ("stall 2 3.5"); false when there is no emulator to take it.
inline bool LinkCommand(const std::string& fifo, const std::string& line) {
  if (fifo.empty()) return false;
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  std::string text = line + "\n";
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  return ok;
}

}  // namespace attack_tool
