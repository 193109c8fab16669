#include "net/net_session.h"

#include "core/clocks.h"
#include "core/program_end.h"
#include "net/socket_table.h"

NetSession* g_NetSession = nullptr;

template <typename List, typename Node>
static void Append(List& list, Node* node) {
  node->prev = list.tail;
  node->next = nullptr;
  if (list.tail) list.tail->next = node; else list.head = node;
  list.tail = node;
  list.count++;
}

template <typename List, typename Node>
static Node* UnlinkHead(List& list) {
  Node* node = list.head;
  if (!node) return nullptr;
  list.head = node->next;
  if (list.head) list.head->prev = nullptr; else list.tail = nullptr;
  list.count--;
  return node;
}

void AppendPlayer(NetPlayerList& list, NetPlayer* player) { Append(list, player); }
void AppendPacket(NetPacketQueue& queue, NetPacketNode* node) { Append(queue, node); }

void EmptyPacketQueue(NetPacketQueue& queue) {
  while (NetPacketNode* n = UnlinkHead<NetPacketQueue, NetPacketNode>(queue)) delete n;
  queue.count = 0;
}

void EmptyPlayerList(NetPlayerList& list) {
  while (NetPlayer* p = UnlinkHead<NetPlayerList, NetPlayer>(list)) {
    EmptyPacketQueue(p->messages);
    delete p;
  }
  list.count = 0;
}

static bool ThreadRunning(NetSession* s) {
  MutexLock(&s->mutex);
  bool running = s->threadRunning != 0;
  MutexUnlock(&s->mutex);
  return running;
}

void ReleaseNetSession() {
  NetSession* s = g_NetSession;
  if (s) {
    for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
      if (p->id >= 1 && p->id <= 65279) {
        uint8_t packet[7] = {4, 0, 0, 0, 0, (uint8_t)(p->id & 0xFF), (uint8_t)(p->id >> 8)};
        SocketSend(s->serverSlot, packet, 7, nullptr);
      }
    }
    if (ThreadRunning(s)) {
      MutexLock(&s->mutex);
      s->stopRequest = 1;
      MutexUnlock(&s->mutex);
      while (ThreadRunning(s)) SleepMilliseconds(50);
    }
    if (s->listenSlot != -1) { SocketClose(s->listenSlot); s->listenSlot = -1; }
    if (s->serverSlot != -1) { SocketClose(s->serverSlot); s->serverSlot = -1; }
    SocketShutdown();
    s->acceptingPlayers = 1;
    s->ownPlayerId = 0;
    s->stopRequest = 1;
    s->threadRunning = 0;
    s->nextPlayerId = 101;
    SocketShutdown();
    MutexDestroy(&s->mutex);
    EmptyPacketQueue(s->removedIds);
    EmptyPacketQueue(s->replies);
    EmptyPacketQueue(s->incoming);
    EmptyPlayerList(s->remotePlayers);
    EmptyPlayerList(s->localPlayers);
    delete s;
  }
  g_NetSession = nullptr;
  for (int i = 0; i < 16; i++) SocketShutdown();
}

NetSession* CreateNetSession() {
  NetSession* s = new NetSession();
  MutexCreate(&s->mutex);
  g_NetSession = s;
  SetShutdownStep(kShutdownNetwork, ReleaseNetSession);
  return s;
}
