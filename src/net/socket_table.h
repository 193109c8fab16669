// The socket layer: sockets are held as slots of one table of 1024, never as descriptors.
#pragma once
#include <cstdint>

struct SocketSlot {
  int32_t fd;  // -1 = free
  uint8_t isUdp;
};

enum { kSocketSlots = 1024 };

int SocketStartup();
void SocketShutdown();
int SocketSend(int slot, const void* bytes, int length, const void* udpDestination);
int SocketClose(int slot);
int SocketStartupCount();
// Test seam: puts a descriptor into a free slot; answers the slot or -1.
int SocketAdopt(int fd);
