// The socket layer: sockets are held as slots of one table of 1024, never as descriptors.
//
// Results: -1 failure, -2 nothing to read yet, 0 a closed connection; the reason is kept
// in the last-error word (errno values, 12 when no slot is free, 115 for a connect that
// timed out). Slot numbers are checked: out of range or free answers -1 (error 9).
// The table is shared by the main thread and the session's receive thread: slot search,
// fill and close are locked, the last error is atomic, and a slot closed while another
// thread still uses it keeps its descriptor until that use ends.
#pragma once
#include <cstdint>

// Address and port in network byte order (first octet in the lowest byte).
struct IpAddress {
  uint32_t address;
  uint16_t port;
};

enum { kSocketSlots = 1024 };
enum { kSocketNoSlot = 12, kSocketConnectTimedOut = 115 };

int SocketStartup();
void SocketShutdown();
int SocketStartupCount();
int SocketFindFreeSlot();
// time-out 1..30000 ms, else 30 s.
int SocketConnectTcp(const IpAddress* address, int timeoutMs);
int SocketListen(int port);  // a backlog of 10
// The same with the backlog given (capped by the system).
int SocketListenQueue(int port, int backlog);
int SocketAccept(int listenSlot, IpAddress* peer);
int SocketOpenUdp(int port);
// UDP slots need a destination; TCP ignores it. Waits for room at most the I/O time-out.
int SocketSend(int slot, const void* bytes, int length, const IpAddress* destination);
// Single call: bytes, 0 closed (or reset), -2 nothing yet, -1 error. Wait-all: -2 when
// nothing at all is there yet, else waits (at most the I/O time-out) for all of it.
int SocketReceive(int slot, void* buffer, int length, int waitAll);
int SocketReadable(int slot);
void SocketSetBlocking(int slot, int blocking);
int SocketClose(int slot);
IpAddress SocketGetAddress(int slot);

IpAddress MakeIpAddress(int a, int b, int c, int d, int port);
uint32_t IpAddressToHostOrder(const IpAddress* address);
// A dotted quad is read without any lookup; a null or empty name is this machine's
// first address (the loopback when it has no other). A name that does not resolve
// answers {0, 0} with the last error EHOSTUNREACH (EAGAIN: the resolver could not
// answer now; ENOMEM; the system's errno; EINVAL for any other resolver failure).
IpAddress ResolveHost(const char* name, int port);
void ListLocalAddresses(char* out, int outSize, int* count, const char* separator);
const char* GetLocalAddressText(int* count, const char* separator);
const char* FormatIpAddress(const IpAddress* address);
const char* SocketErrorText();
int SocketGetLastError();
void SocketSetLastError(int value);

// Builds an address list from IPv4 addresses (network order) the way ListLocalAddresses
// does: the loopback last, each entry followed by the separator; only whole entries that
// fit in outSize - 1 characters are appended. Answers the count listed.
int FormatAddressList(const uint32_t* addresses, int n, char* out, int outSize, const char* separator);

// --- Internal helpers for the session and HTTP code ---
// Like SocketReceive (single call) but reports a reset apart from a close: *resetOut is
// set to 1 when the peer reset the connection.
int SocketReceiveDetailed(int slot, void* buffer, int length, int* resetOut);
// Sends all bytes, waiting for room at most timeoutMs in all; -1 on failure or time-out.
// A stream never keeps part of a send: when some bytes went and the rest cannot, the
// connection is shut down (reads then see it closed) and the answer is -1.
int SocketSendTimed(int slot, const void* bytes, int length, int timeoutMs);
// Sends what the system takes now without waiting (TCP): bytes taken (0 when there is
// no room), -1 on failure. The caller keeps the rest for a later call.
int SocketSendSome(int slot, const void* bytes, int length);
// Turns on TCP keep-alive probes: the first after idleSeconds without traffic, then every
// intervalSeconds; count unanswered probes close the connection. A peer whose system no
// longer knows the connection answers the first probe with a reset.
void SocketKeepAlive(int slot, int idleSeconds, int intervalSeconds, int count);
// Sent data left unacknowledged for ms (or keep-alive probes unanswered that long) closes
// the connection: a peer that vanished with data in flight is let go in bounded time.
// Answers 1 when the system took the option; 0 when it refused it (older systems; the
// reason goes into the last error), and then the slot is marked for the rule by hand
// (see SocketUnackedBytes). Sockets accepted on a listening slot share its outcome.
int SocketUserTimeout(int slot, int ms);
// The user time-out set on a slot's socket in ms (0 none), -1 for a free slot.
int SocketGetUserTimeout(int slot);
// 1 when a user time-out was asked for on the slot (or its listening slot) and the
// system refused it, so the caller must watch SocketUnackedBytes; 0 otherwise; -1 for
// a free slot.
int SocketUserTimeoutByHand(int slot);
// Bytes the slot's socket has sent and the peer not yet acknowledged, plus those not
// yet sent (SIOCOUTQ); -1 for a free slot or an error. A count above zero that stops
// falling means the peer no longer acknowledges.
int SocketUnackedBytes(int slot);
// Bytes written to the slot's stream so far, counting on across connections and
// wrapping: only the difference of two readings of one connection means anything
// (with SocketUnackedBytes: bytes acknowledged between them).
uint32_t SocketBytesWritten(int slot);
// Sends each write at once (TCP_NODELAY): a small packet written after another does not
// wait for the first one's acknowledgement (tens of ms with delayed acknowledgements).
void SocketNoDelay(int slot);
// Acknowledges what was read at once rather than on the delayed-acknowledgement timer
// (TCP_QUICKACK; where the system has none, or refuses it, nothing changes).
void SocketQuickAck(int slot);
// The system's send and receive buffers of a slot's socket (tests: small buffers).
void SocketBufferSizes(int slot, int bytes);
// Keeps what the system holds unsent on a stream near `bytes` (TCP_NOTSENT_LOWAT: a send
// takes nothing more while that much is unsent, though one may fill the packet it began,
// tens of KiB on the loopback, and a wait for writing ends only when less is unsent).
// 1 with the option; 0 where the system refuses it (before Linux 3.12): then nothing is
// set, and the caller bounds what it writes itself (SocketUnsentBytes, else
// SocketUnackedBytes) and cannot wait for room.
int SocketUnsentLimit(int slot, int bytes);
// Bytes written to a stream that the system has not sent yet (SIOCOUTQNSD); -1 when it
// cannot tell (a free slot, or no such request: before Linux 2.6.38, and emulators may
// lack it).
int SocketUnsentBytes(int slot);
// What a stream's system holds unsent and unacknowledged (SIOCOUTQ), the packets of it in
// flight and its segment size (TCP_INFO, since 2.6): 0, or -1 when it cannot tell. (Where
// the system cannot say what is unsent, before Linux 2.6.38, that tells it: write_log.h.)
struct SocketSendQueue {
  int held, packets, segment;
};
int SocketSendQueueOf(int slot, SocketSendQueue* q);
// The largest segment of a stream, both ways (TCP_MAXSEG; on a listening socket, for the
// connections it accepts from then on). 0, or -1 (the reason in the last error).
int SocketMaxSegment(int slot, int bytes);
// The stream's smoothed round trip in ms (TCP_INFO); -1 when it cannot tell.
int SocketRoundTripMs(int slot);
// Ends the slot's writing side (the peer reads to the end of what was sent, then the
// end); reading goes on. 0, or -1 (the reason in the last error).
int SocketShutdownWrite(int slot);
// The local address and port of a slot's socket (network order); {0, 0} for a free slot.
IpAddress SocketGetLocalAddress(int slot);
// Milliseconds of the monotonic clock the layer's time-outs are measured on.
int64_t SocketNowMs();
// Waits until the slot is readable or timeoutMs passed: 1 readable, 0 time-out, -1 error.
int SocketWaitReadable(int slot, int timeoutMs);
// Waits at most timeoutMs until one of the slots is ready for what it asks: readable
// (kSocketWaitRead), writable (kSocketWaitWrite; on a stream with an unsent limit, when
// less than it is unsent). Answers how many are ready (their `ready` says for what; a
// closed, reset or failed socket counts as readable), 0 at the time-out, -1 on error.
// Free slots are left out.
enum { kSocketWaitRead = 1, kSocketWaitWrite = 2 };
struct SocketWaitEntry {
  int slot;
  uint8_t want;
  uint8_t ready;
};
int SocketWaitAny(SocketWaitEntry* entries, int n, int timeoutMs);

// --- Seams for tests ---
// Name lookup used for names that are not dotted quads: answers 1 with the address in
// network order, 0 when the name is unknown, or a resolver code (EAI_AGAIN, EAI_SYSTEM
// with errno set, ...). Null restores the system's lookup (IPv4 getaddrinfo).
typedef int (*HostLookupFn)(const char* name, uint32_t* address);
void SetHostLookup(HostLookupFn fn);
// Makes SocketUserTimeout act as on a system without the option: nothing is set and it
// answers 0 (false restores the default).
void SetUserTimeoutRefused(bool refused);
// How long a send waits for room and a wait-all receive for the rest (default 5000 ms).
void SetSocketIoTimeout(int ms);
int GetSocketIoTimeout();
// Puts a descriptor into a free slot (TCP); answers the slot or -1.
int SocketAdopt(int fd);
// As a system without TCP_NOTSENT_LOWAT (SocketUnsentLimit answers 0), without
// SIOCOUTQNSD (SocketUnsentBytes answers -1); false restores the default.
void SetUnsentLimitRefused(bool refused);
void SetUnsentCountRefused(bool refused);
// Every SocketAccept fails with this errno (EMFILE: the descriptor limit); 0 restores.
void SetAcceptFailure(int error);
// Every SocketWaitAny fails (-1, ENOMEM) at once; false restores.
void SetSocketWaitFailure(bool fails);
