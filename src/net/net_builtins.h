// The dialect's network built-ins: sockets by slot number, the session, HTTP GET.
// Addresses cross as host-order integers (first octet highest), ports as host order.
#pragma once
#include <cstdint>

#include "core/rt_string.h"

int32_t NetStartSockets();
void NetStopSockets();
void NetSetBlocking(int32_t slot, int32_t blocking);
int32_t NetCloseSocket(int32_t slot);
int32_t NetGetSocketPort(int32_t slot);
int32_t NetGetSocketAddress(int32_t slot);
// -1 when the name does not resolve.
int32_t NetResolveAddress(const RtString& name);
int32_t NetConnect(const RtString& name, int32_t port, int32_t timeoutMs);
int32_t NetListen(int32_t port);
int32_t NetAccept(int32_t listenSlot, int32_t& peerAddress);
int32_t NetSend(int32_t slot, const RtString& data);
int32_t NetSendTo(int32_t slot, const RtString& data, int32_t address, int32_t port);
// One receive of at most maxLength bytes (1 MiB at most) into text; the receive's result.
// Anything but data leaves the text empty.
int32_t NetReceiveText(int32_t slot, RtString& text, int32_t maxLength);
RtString NetLocalAddresses();
RtString NetAddressText(int32_t address);
RtString NetErrorText();

// Session built-ins: all work on the one session start-up created.
int32_t NetSessionHost(int32_t port);
int32_t NetSessionStop();
int32_t NetSessionIsRunning();
int32_t NetSessionAddPlayer(const RtString& name);
void NetSessionRemovePlayer(int32_t id);
int32_t NetSessionSendText(int32_t sender, int32_t target, const RtString& text);
RtString NetSessionTakeMessage(int32_t id);
int32_t NetSessionPlayerCount();
int32_t NetSessionPlayerId(int32_t index);
RtString NetSessionPlayerName(int32_t id);
// The sender of the message NetSessionTakeMessage took last (0 before any).
int32_t NetLastSenderId();

// HTTP: at most maxLength characters of the body (64 MiB at most; below 1 gives "").
RtString HttpGetText(const RtString& host, const RtString& path, int32_t port, int32_t maxLength,
                     int32_t timeoutMs);
int32_t HttpGetFile(const RtString& host, const RtString& path, int32_t port, const RtString& fileName,
                    int32_t timeoutMs);
