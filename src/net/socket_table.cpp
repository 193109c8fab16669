#include "net/socket_table.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

static SocketSlot g_slots[kSocketSlots];
static int g_startups = 0;
static int g_lastError = 0;

static struct SlotInit {
  SlotInit() {
    for (SocketSlot& s : g_slots) s.fd = -1;
  }
} g_slotInit;

static bool ValidSlot(int slot) { return slot >= 0 && slot < kSocketSlots && g_slots[slot].fd != -1; }

int SocketStartup() {
  if (g_startups == 0) {
    memset(g_slots, 0, sizeof g_slots);
    for (SocketSlot& s : g_slots) s.fd = -1;
  }
  g_startups++;
  g_lastError = errno;
  return 1;
}

int SocketStartupCount() { return g_startups; }

int SocketAdopt(int fd) {
  for (int i = 0; i < kSocketSlots; i++) {
    if (g_slots[i].fd == -1) {
      g_slots[i].fd = fd;
      g_slots[i].isUdp = 0;
      return i;
    }
  }
  g_lastError = ENOMEM;
  return -1;
}

int SocketClose(int slot) {
  if (slot < 0 || slot >= kSocketSlots) return -1;
  int fd = g_slots[slot].fd;
  g_slots[slot].fd = -1;
  if (fd == -1) return -1;
  struct linger l = {0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  shutdown(fd, SHUT_RDWR);
  int rc = close(fd);
  g_lastError = errno;
  return rc;
}

void SocketShutdown() {
  // Stops never take the count below zero, so extra stops at exit are harmless.
  if (g_startups > 0) g_startups--;
  if (g_startups > 0) return;
  for (int i = 0; i < kSocketSlots; i++)
    if (g_slots[i].fd != -1) SocketClose(i);
  g_startups = 0;
  g_lastError = errno;
}

int SocketSend(int slot, const void* bytes, int length, const void*) {
  if (!ValidSlot(slot) || length < 0) return -1;
  const char* p = (const char*)bytes;
  int sent = 0;
  while (sent < length) {
    ssize_t n = send(g_slots[slot].fd, p + sent, (size_t)(length - sent), MSG_NOSIGNAL);
    g_lastError = errno;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    sent += (int)n;
  }
  return sent;
}
