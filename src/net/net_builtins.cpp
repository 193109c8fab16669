/*
 * Binds the scripting dialect's network built-ins to the socket layer, the shared NetSession and
 * HttpGet. Values cross as int32 and RtString. Addresses turn between host-order integers and
 * network-order IpAddress, and ports and player ids are masked to 16 bits. Session built-ins
 * return 0, an empty string or nothing when g_NetSession is null. The sender of the last message
 * taken is kept in a file-level variable that NetLastSenderId reads back.
 */
#include "net/net_builtins.h"

#include <arpa/inet.h>
#include <cstring>

#include "net/http_get.h"
#include "net/http_response.h"
#include "net/net_session.h"
#include "net/socket_table.h"

namespace {

// Caps one receive, so a large maxLength reserves at most 1 MiB plus the terminator.
const int32_t kMaxReceiveText = 1 << 20;

// Shared by all callers without a lock; 0 until a message is taken.
int32_t g_lastSender = 0;

// Script integers hold the first octet highest, so htonl gives the network order IpAddress
// carries: 0x7F000001 becomes 127.0.0.1. The cast keeps the port's low 16 bits.
IpAddress FromHostOrder(int32_t address, int32_t port) {
  IpAddress a;
  a.address = htonl((uint32_t)address);
  a.port = htons((uint16_t)port);
  return a;
}

}  // namespace

int32_t NetStartSockets() { return SocketStartup(); }
void NetStopSockets() { SocketShutdown(); }
void NetSetBlocking(int32_t slot, int32_t blocking) { SocketSetBlocking(slot, blocking != 0); }
// SocketClose's 0 means success and becomes the script's 1; anything else becomes 0.
int32_t NetCloseSocket(int32_t slot) { return SocketClose(slot) == 0 ? 1 : 0; }

int32_t NetGetSocketPort(int32_t slot) { return ntohs(SocketGetAddress(slot).port); }

int32_t NetGetSocketAddress(int32_t slot) {
  IpAddress a = SocketGetAddress(slot);
  return (int32_t)IpAddressToHostOrder(&a);
}

int32_t NetResolveAddress(const RtString& name) {
  IpAddress a = ResolveHost(name.c_str(), 0);
  // An address and port both zero is how a failed resolve comes back, as in HttpGet.
  if (a.address == 0 && a.port == 0) return -1;
  return (int32_t)IpAddressToHostOrder(&a);
}

int32_t NetConnect(const RtString& name, int32_t port, int32_t timeoutMs) {
  IpAddress a = ResolveHost(name.c_str(), port & 0xFFFF);
  if (a.address == 0 && a.port == 0) return -1;
  return SocketConnectTcp(&a, timeoutMs);
}

int32_t NetListen(int32_t port) { return SocketListen(port & 0xFFFF); }

// Zeroed first; the script's variable is written only when the accept gave a slot.
int32_t NetAccept(int32_t listenSlot, int32_t& peerAddress) {
  IpAddress peer = {0, 0};
  int slot = SocketAccept(listenSlot, &peer);
  if (slot >= 0) peerAddress = (int32_t)IpAddressToHostOrder(&peer);
  return slot;
}

int32_t NetSend(int32_t slot, const RtString& data) {
  return SocketSend(slot, data.c_str(), (int)data.length, nullptr);
}

int32_t NetSendTo(int32_t slot, const RtString& data, int32_t address, int32_t port) {
  IpAddress to = FromHostOrder(address, port);
  return SocketSend(slot, data.c_str(), (int)data.length, &to);
}

int32_t NetReceiveText(int32_t slot, RtString& text, int32_t maxLength) {
  if (maxLength < 1) {
    text.Clear();
    return 0;
  }
  if (maxLength > kMaxReceiveText) maxLength = kMaxReceiveText;
  // One byte past maxLength is reserved, so the terminator fits after a full receive.
  text.Reserve((uint32_t)maxLength + 1, 1);
  int r = SocketReceive(slot, text.data, maxLength, 0);
  if (r >= 1) {
    text.data[r] = 0;
    text.length = (uint32_t)r;
  } else {
    text.Clear();
  }
  // The raw receive result is passed on: 0 or a negative value comes with a cleared text.
  return r;
}

// The socket layer is started and stopped around the listing itself. The last '|' in the work text
// is cut off. A count of 0 gives an empty string whatever the buffer holds.
RtString NetLocalAddresses() {
  char work[2048];
  SocketStartup();
  int count = 0;
  ListLocalAddresses(work, sizeof work, &count, "|");
  if (char* bar = strrchr(work, '|')) *bar = 0;
  SocketShutdown();
  return count > 0 ? RtString(work) : RtString();
}

RtString NetAddressText(int32_t address) {
  IpAddress a = FromHostOrder(address, 0);
  return RtString(FormatIpAddress(&a));
}

RtString NetErrorText() { return RtString(SocketErrorText()); }

int32_t NetSessionHost(int32_t port) { return g_NetSession ? g_NetSession->Host(port) : 0; }

int32_t NetSessionStop() {
  if (g_NetSession) g_NetSession->Stop();
  return 0;
}

int32_t NetSessionIsRunning() { return g_NetSession && g_NetSession->IsRunning() ? 1 : 0; }

int32_t NetSessionAddPlayer(const RtString& name) {
  return g_NetSession ? g_NetSession->RegisterPlayer(name.c_str()) : 0;
}

void NetSessionRemovePlayer(int32_t id) {
  if (g_NetSession) g_NetSession->SendRemovePlayer((uint16_t)(id & 0xFFFF));
}

int32_t NetSessionSendText(int32_t sender, int32_t target, const RtString& text) {
  if (!g_NetSession) return 0;
  uint16_t to = (uint16_t)(target & 0xFFFF);
  // A target of 0 is sent to every player as kNetAllPlayers.
  return g_NetSession->SendText((uint16_t)(sender & 0xFFFF), to == 0 ? (uint16_t)kNetAllPlayers : to, text.c_str());
}

RtString NetSessionTakeMessage(int32_t id) {
  NetSession* s = g_NetSession;
  if (!s) return RtString();
  NetPacketNode* n = nullptr;
  // The lock covers only the search of local players and the taking of the node. The node then
  // belongs to this function: its text is copied before it is deleted.
  MutexLock(&s->mutex);
  for (NetPlayer* p = s->localPlayers.head; p; p = p->next) {
    if (p->id != (uint16_t)(id & 0xFFFF)) continue;
    n = TakeMessage(p);
    break;
  }
  MutexUnlock(&s->mutex);
  if (!n) return RtString();
  // The little-endian 16-bit field at byte 5 of the taken node is kept as the last sender.
  g_lastSender = LoadLe16(n->bytes + 5);
  RtString text((const char*)n->bytes + kNetHeaderSize);
  delete n;
  return text;
}

int32_t NetSessionPlayerCount() { return g_NetSession ? g_NetSession->CountPlayers() : 0; }

int32_t NetSessionPlayerId(int32_t index) {
  return g_NetSession ? g_NetSession->GetPlayerId((uint16_t)(index & 0xFFFF)) : 0;
}

RtString NetSessionPlayerName(int32_t id) {
  RtString name;
  char* buffer = name.GetBuffer(256);
  // A lookup that fails gives "NO_DATA" rather than an empty string. UpdateLength takes the length
  // from the zero-terminated name.
  if (g_NetSession && g_NetSession->GetPlayerName((uint16_t)(id & 0xFFFF), buffer, 256)) {
    name.UpdateLength();
    return name;
  }
  return RtString("NO_DATA");
}

int32_t NetLastSenderId() { return g_lastSender; }

RtString HttpGetText(const RtString& host, const RtString& path, int32_t port, int32_t maxLength,
                     int32_t timeoutMs) {
  RtString body;
  if (maxLength < 1) return body;
  if (maxLength > kHttpMaxBodyBytes) maxLength = (int32_t)kHttpMaxBodyBytes;
  char* buffer = body.GetBuffer((uint32_t)maxLength + 2);
  // A textSize of maxLength + 1 lets HttpGet write at most maxLength characters plus the
  // terminator: with maxLength 10, at most 10 characters. HttpGet's result is not passed on: the
  // string holds whatever body text arrived, empty when none did.
  HttpGet(host.c_str(), path.c_str(), port & 0xFFFF, nullptr, buffer, maxLength + 1, timeoutMs);
  body.UpdateLength();
  return body;
}

int32_t HttpGetFile(const RtString& host, const RtString& path, int32_t port, const RtString& fileName,
                    int32_t timeoutMs) {
  // No text buffer is given, so only the file receives the body; 1 or 0 is HttpGet's result.
  return HttpGet(host.c_str(), path.c_str(), port & 0xFFFF, fileName.c_str(), nullptr, 0, timeoutMs);
}
