// The network session: what start-up creates and shut-down releases.
#pragma once
#include <cstdint>

#include "core/threads.h"

struct NetPacketNode {
  NetPacketNode* prev;
  NetPacketNode* next;
  uint8_t bytes[1031];  // 7-byte header and up to 1024 payload bytes
};

struct NetPacketQueue {
  NetPacketNode* head = nullptr;
  NetPacketNode* tail = nullptr;
  int32_t count = 0;
};

struct NetPlayer {
  NetPlayer* prev;
  NetPlayer* next;
  int32_t slot;
  uint16_t id;
  uint8_t isQuery;
  uint8_t reserved;
  char name[128];
  NetPacketQueue messages;
};

struct NetPlayerList {
  NetPlayer* head = nullptr;
  NetPlayer* tail = nullptr;
  int32_t count = 0;
};

struct NetSession {
  uint16_t nextPlayerId = 101;
  uint16_t ownPlayerId = 0;
  int32_t listenSlot = -1;
  int32_t serverSlot = -1;
  NetPlayerList localPlayers;
  NetPlayerList remotePlayers;
  uint8_t stopRequest = 1;
  uint8_t threadRunning = 0;
  uint8_t acceptingPlayers = 1;
  MutexHandle mutex = nullptr;
  NetPacketQueue incoming;
  NetPacketQueue replies;
  NetPacketQueue removedIds;
};

extern NetSession* g_NetSession;

void AppendPlayer(NetPlayerList& list, NetPlayer* player);
void AppendPacket(NetPacketQueue& queue, NetPacketNode* node);
void EmptyPacketQueue(NetPacketQueue& queue);
void EmptyPlayerList(NetPlayerList& list);

// Start-up: creates the session with its mutex; registers its shut-down step.
NetSession* CreateNetSession();
// Shut-down: tells the host every local player leaves, stops the receive thread,
// closes the sockets and frees the session.
void ReleaseNetSession();
