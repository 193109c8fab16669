// Peers of the session's stream feed (OpenNetStreamFeed): what they send and what they take.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "core/threads.h"
#include "net/net_session.h"
#include "net_test_peer.h"

namespace netpeer {

// Bytes fed to connection c (-1 the link to the host): false when it was closed.
inline bool Feed(NetStreamFeed* f, int c, const std::string& bytes) {
  return FeedNetStream(f, c, (const uint8_t*)bytes.data(), (int)bytes.size());
}

// Each of fed connections 0..n-1 registers a player "p<c>" and takes the answer: their ids
// (fewer when a registration failed).
inline std::vector<uint16_t> RegisterEach(NetSession* s, NetStreamFeed* f, int n) {
  std::vector<uint16_t> ids;
  for (int c = 0; c < n; c++) {
    if (!Feed(f, c, RegisterPacket("p" + std::to_string(c), false)) || !s->remotePlayers.tail) break;
    ids.push_back(s->remotePlayers.tail->id);
    DrainNetStream(f, c, 1 << 20);
  }
  return ids;
}

// The host's link to itself (fed connection `own`) carries back to the host what waits on
// it, as the host's thread reads it: connection -1.
inline void LoopBack(NetStreamFeed* f, int own) {
  std::vector<uint8_t> bytes;
  DrainNetStream(f, own, 1 << 24, &bytes);
  if (!bytes.empty()) FeedNetStream(f, -1, bytes.data(), (int)bytes.size());
}

// A player of the host's own program, registered through its link to itself (fed
// connection `own`), as the host's thread registers it: null when that failed.
inline NetPlayer* AddHostsPlayer(NetSession* s, NetStreamFeed* f, int own, const char* name) {
  NetPlayer* p = new NetPlayer();
  p->slot = -1;
  p->id = kNetIdWaiting;  // its registration sent, as the thread sends it
  snprintf(p->name, sizeof p->name, "%s", name);
  MutexLock(&s->mutex);
  AppendPlayer(s->localPlayers, p);
  MutexUnlock(&s->mutex);
  if (!Feed(f, own, RegisterPacket(name, false))) return nullptr;
  LoopBack(f, own);
  return p->id >= kNetFirstPlayerId && p->id <= kNetLastPlayerId ? p : nullptr;
}

// The whole packets at the front of what a connection took, taken off it (a packet cut by
// the end of a take stays for the next).
inline std::vector<Packet> TakePackets(std::vector<uint8_t>& bytes) {
  std::vector<Packet> packets;
  size_t at = 0;
  while (bytes.size() - at >= (size_t)kNetHeaderSize) {
    const uint8_t* b = bytes.data() + at;
    size_t size = kNetHeaderSize + LoadLe16(b + 1);
    if (bytes.size() - at < size) break;
    Packet p;
    p.type = b[0];
    p.length = LoadLe16(b + 1);
    p.target = LoadLe16(b + 3);
    p.sender = LoadLe16(b + 5);
    p.payload.assign((const char*)b + kNetHeaderSize, p.length);
    packets.push_back(p);
    at += size;
  }
  bytes.erase(bytes.begin(), bytes.begin() + (long)at);
  return packets;
}

}  // namespace netpeer
