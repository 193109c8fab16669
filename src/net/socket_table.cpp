#include "net/socket_table.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#ifndef TCP_USER_TIMEOUT
#define TCP_USER_TIMEOUT 18  // (older system headers; the console's kernel knows it)
#endif

namespace {

struct SocketSlot {
  int fd;               // -1 = free
  sockaddr_in address;  // peer, or local port for listening and UDP sockets
  uint8_t isUdp;
  uint8_t timeoutByHand;  // a user time-out was asked for and the system refused it
  int users;            // calls in progress on this slot's descriptor
  int drainFd;          // closed while in use: closed for good when the last user leaves
};

std::mutex g_lock;  // guards the slots and the start count
SocketSlot g_slots[kSocketSlots];
std::mutex g_sendLocks[kSocketSlots];  // keeps one send's bytes together on a stream
int g_startups = 0;
std::atomic<int> g_lastError{0};
std::atomic<int> g_ioTimeoutMs{5000};
std::atomic<HostLookupFn> g_lookup{nullptr};
std::atomic<bool> g_userTimeoutRefused{false};
std::atomic<bool> g_unsentLimitRefused{false};  // seams: as a system without the option,
std::atomic<bool> g_unsentCountRefused{false};  // without SIOCOUTQNSD,
std::atomic<int> g_acceptFailure{0};            // whose accept fails with this errno,
std::atomic<bool> g_waitFailure{false};         // whose poll fails
std::atomic<uint32_t> g_written[kSocketSlots];  // bytes written per slot (wraps; 32 bits: no 64-bit atomics on ARMv5)

struct SlotInit {
  SlotInit() {
    for (SocketSlot& s : g_slots) {
      memset(&s, 0, sizeof s);
      s.fd = -1;
      s.drainFd = -1;
    }
  }
} g_slotInit;

void SetError(int e) { g_lastError.store(e, std::memory_order_relaxed); }

bool SlotIsFree(const SocketSlot& s) { return s.fd == -1 && s.drainFd == -1 && s.users == 0; }

int FindFreeLocked() {
  for (int i = 0; i < kSocketSlots; i++)
    if (SlotIsFree(g_slots[i])) return i;
  return -1;
}

// Puts a descriptor into the lowest free slot; none: error 12, -1.
int Place(int fd, const sockaddr_in& address, uint8_t isUdp, uint8_t timeoutByHand = 0) {
  std::lock_guard<std::mutex> hold(g_lock);
  int slot = FindFreeLocked();
  if (slot < 0) {
    SetError(kSocketNoSlot);
    return -1;
  }
  SocketSlot& s = g_slots[slot];
  s.fd = fd;
  s.address = address;
  s.isUdp = isUdp;
  s.timeoutByHand = timeoutByHand;
  return slot;
}

// The same for a descriptor the layer opened: closed when no slot takes it.
int Claim(int fd, const sockaddr_in& address, uint8_t isUdp, uint8_t timeoutByHand = 0) {
  int slot = Place(fd, address, isUdp, timeoutByHand);
  if (slot < 0) close(fd);
  return slot;
}

// One use of a slot ends (under g_lock): the descriptor of a slot closed meanwhile, for
// its last user to close once the lock is released, or -1.
int EndUseLocked(SocketSlot& s) {
  if (--s.users > 0 || s.drainFd == -1) return -1;
  int fd = s.drainFd;
  s.drainFd = -1;
  return fd;
}

// A slot in use for the length of one call: its descriptor stays open until Release.
struct SlotUse {
  int slot = -1;
  int fd = -1;
  bool udp = false;
  bool timeoutByHand = false;
  sockaddr_in address{};
  explicit SlotUse(int n) {
    if (n < 0 || n >= kSocketSlots) {
      SetError(EBADF);
      return;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    SocketSlot& s = g_slots[n];
    if (s.fd == -1) {
      SetError(EBADF);
      return;
    }
    s.users++;
    slot = n;
    fd = s.fd;
    udp = s.isUdp != 0;
    timeoutByHand = s.timeoutByHand != 0;
    address = s.address;
  }
  ~SlotUse() {
    if (slot < 0) return;
    int toClose;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      toClose = EndUseLocked(g_slots[slot]);
    }
    if (toClose != -1) close(toClose);
  }
  bool ok() const { return slot >= 0; }
};

void SetNonBlocking(int fd, int on) {
  int v = on;
  ioctl(fd, FIONBIO, &v);
}

sockaddr_in MakeSockaddr(uint32_t address, uint16_t port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

// Waits for events on the descriptors until the deadline (resuming after signals): >0
// ready, 0 time-out, -1 error.
int PollUntil(pollfd* fds, size_t n, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - SocketNowMs();
    if (left < 0) left = 0;
    int rc = poll(fds, (nfds_t)n, (int)left);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

// The same for one descriptor.
int PollUntil(int fd, short events, int64_t deadline) {
  pollfd p = {fd, events, 0};
  return PollUntil(&p, 1, deadline);
}

// The same for a call that cannot go on without the event: false with the reason in the
// last error (ETIMEDOUT at the deadline).
bool WaitOrFail(int fd, short events, int64_t deadline) {
  int rc = PollUntil(fd, events, deadline);
  if (rc > 0) return true;
  SetError(rc == 0 ? ETIMEDOUT : errno);
  return false;
}

// The seam's answers: 1 found, 0 not found, anything else a resolver code.
static_assert(EAI_NONAME != 0 && EAI_NONAME != 1 && EAI_AGAIN != 0 && EAI_AGAIN != 1 && EAI_FAIL != 0 &&
                  EAI_FAIL != 1 && EAI_MEMORY != 0 && EAI_MEMORY != 1 && EAI_SYSTEM != 0 && EAI_SYSTEM != 1,
              "resolver codes must differ from the lookup's 0 and 1");

int SystemLookup(const char* name, uint32_t* address) {
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) return rc;
  if (!list) return 0;
  *address = ((const sockaddr_in*)list->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  return 1;
}

// The errno value for a failed lookup. A name that does not resolve (nothing known of
// it, or no IPv4 address) reads EHOSTUNREACH: "no route to host" names the host.
int LookupError(int code, int systemErrno) {
  switch (code) {
    case 0:
    case EAI_NONAME:
    case EAI_FAIL:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return EHOSTUNREACH;
    case EAI_AGAIN:
      return EAGAIN;
    case EAI_MEMORY:
      return ENOMEM;
    case EAI_SYSTEM:
      return systemErrno ? systemErrno : EIO;
    default:
      return EINVAL;
  }
}

// This machine's IPv4 addresses (network order) in the system's order; none when the
// system cannot list them (the reason goes into the last error).
std::vector<uint32_t> InterfaceAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    SetError(errno);
    return addresses;
  }
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      addresses.push_back(((const sockaddr_in*)i->ifa_addr)->sin_addr.s_addr);
  freeifaddrs(list);
  return addresses;
}

}  // namespace

int64_t SocketNowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int SocketStartup() {
  // Slots a program opened while the layer was stopped stay as they are.
  std::lock_guard<std::mutex> hold(g_lock);
  g_startups++;
  SetError(errno);
  return 1;
}

void SocketShutdown() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Stops never take the count below zero, so extra stops at exit are harmless.
    if (g_startups > 0) g_startups--;
    if (g_startups > 0) return;
    g_startups = 0;
  }
  for (int i = 0; i < kSocketSlots; i++) SocketClose(i);
  SetError(errno);
}

int SocketStartupCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_startups;
}

int SocketFindFreeSlot() {
  std::lock_guard<std::mutex> hold(g_lock);
  int slot = FindFreeLocked();
  if (slot < 0) SetError(kSocketNoSlot);
  return slot;
}

int SocketAdopt(int fd) {
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  memset(&peer, 0, sizeof peer);
  if (getpeername(fd, (sockaddr*)&peer, &len) != 0) peer = MakeSockaddr(0, 0);
  return Place(fd, peer, 0);
}

int SocketConnectTcp(const IpAddress* address, int timeoutMs) {
  if (!address || (address->address == 0 && address->port == 0)) return -1;
  if (SocketFindFreeSlot() < 0) return -1;
  int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    SetError(errno);
    return -1;
  }
  sockaddr_in to = MakeSockaddr(address->address, address->port);
  SetNonBlocking(fd, 1);
  if (connect(fd, (const sockaddr*)&to, sizeof to) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      SetError(errno);
      close(fd);
      return -1;
    }
    int wait = (timeoutMs >= 1 && timeoutMs <= 30000) ? timeoutMs : 30000;
    int rc = PollUntil(fd, POLLOUT, SocketNowMs() + wait);
    if (rc == 0) {
      close(fd);
      SetError(kSocketConnectTimedOut);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (rc < 0) err = errno;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {  // refused, unreachable, ...
      SetError(err);
      close(fd);
      return -1;
    }
  }
  SetError(0);
  return Claim(fd, to, 0);
}

int SocketListen(int port) { return SocketListenQueue(port, 10); }

int SocketListenQueue(int port, int backlog) {
  if (SocketFindFreeSlot() < 0) return -1;
  int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    SetError(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local = MakeSockaddr(0, htons((uint16_t)port));
  if (bind(fd, (const sockaddr*)&local, sizeof local) != 0 || listen(fd, backlog) != 0) {
    SetError(errno);
    close(fd);
    return -1;
  }
  // Port 0 lets the system choose: keep the port it chose.
  socklen_t len = sizeof local;
  getsockname(fd, (sockaddr*)&local, &len);
  local.sin_addr.s_addr = 0;
  SetNonBlocking(fd, 1);
  SetError(errno);
  return Claim(fd, local, 0);
}

int SocketAccept(int listenSlot, IpAddress* peer) {
  SlotUse use(listenSlot);
  if (!use.ok()) return -1;
  if (use.udp) {
    SetError(0);
    return -1;
  }
  sockaddr_in from;
  socklen_t len = sizeof from;
  if (int failure = g_acceptFailure.load()) {
    SetError(failure);
    return -1;
  }
  int fd = accept(use.fd, (sockaddr*)&from, &len);
  SetError(errno);
  if (fd < 0) return -1;
  SetNonBlocking(fd, 1);
  // An accepted socket inherits the listener's user time-out, or its lack.
  int slot = Claim(fd, from, 0, use.timeoutByHand ? 1 : 0);
  if (slot < 0) return -1;
  if (peer) {
    peer->address = from.sin_addr.s_addr;
    peer->port = from.sin_port;
  }
  SetError(0);
  return slot;
}

int SocketOpenUdp(int port) {
  if (SocketFindFreeSlot() < 0) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SetError(errno);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local = MakeSockaddr(0, htons((uint16_t)port));
  if (port != 0 && bind(fd, (const sockaddr*)&local, sizeof local) != 0) {
    SetError(errno);
    close(fd);
    return -1;
  }
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    char c = '1';
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &c, 1);
  }
  SetNonBlocking(fd, 1);
  return Claim(fd, local, 1);
}

int SocketSendTimed(int slot, const void* bytes, int length, int timeoutMs) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  sockaddr_in to = use.address;
  if (length < 1) return 0;
  if (!bytes) {
    SetError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> whole(g_sendLocks[slot]);
  const char* p = (const char*)bytes;
  int64_t deadline = SocketNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  int sent = 0;
  while (sent < length) {
    ssize_t n = use.udp ? sendto(use.fd, p + sent, (size_t)(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT,
                                 (const sockaddr*)&to, sizeof to)
                        : send(use.fd, p + sent, (size_t)(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    SetError(errno);
    if (n >= 0) {
      sent += (int)n;
      if (!use.udp) g_written[slot] += (uint32_t)n;
      continue;
    }
    if (errno == EINTR) continue;
    bool waited = (errno == EAGAIN || errno == EWOULDBLOCK) && WaitOrFail(use.fd, POLLOUT, deadline);
    if (waited) continue;  // room again
    // A stream must not keep a cut packet: a part went, the rest cannot follow.
    if (sent > 0 && !use.udp) {
      int err = SocketGetLastError();
      shutdown(use.fd, SHUT_RDWR);
      SetError(err);
    }
    return -1;
  }
  return sent;
}

uint32_t SocketBytesWritten(int slot) { return slot >= 0 && slot < kSocketSlots ? g_written[slot].load() : 0; }

int SocketSendSome(int slot, const void* bytes, int length) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  if (length < 1) return 0;
  if (!bytes || use.udp) {
    SetError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> whole(g_sendLocks[slot]);
  ssize_t n;
  do n = send(use.fd, bytes, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n >= 0) {
    g_written[slot] += (uint32_t)n;
    return (int)n;
  }
  SetError(errno);
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
}

void SocketKeepAlive(int slot, int idleSeconds, int intervalSeconds, int count) {
  SlotUse use(slot);
  if (!use.ok() || use.udp) return;
  int on = 1;
  setsockopt(use.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(use.fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  setsockopt(use.fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  setsockopt(use.fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

int SocketUserTimeout(int slot, int ms) {
  SlotUse use(slot);
  if (!use.ok()) return 0;
  if (use.udp) {
    SetError(EINVAL);
    return 0;
  }
  unsigned int v = ms > 0 ? (unsigned int)ms : 0;
  int err = 0;
  if (g_userTimeoutRefused.load()) err = ENOPROTOOPT;  // as a system without the option
  else if (setsockopt(use.fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &v, sizeof v) != 0) err = errno;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    SocketSlot& s = g_slots[slot];
    if (s.fd == use.fd) s.timeoutByHand = err != 0 && v > 0;
  }
  if (err) SetError(err);
  return err == 0;
}

int SocketUserTimeoutByHand(int slot) {
  SlotUse use(slot);
  return use.ok() ? (use.timeoutByHand ? 1 : 0) : -1;
}

void SetUserTimeoutRefused(bool refused) { g_userTimeoutRefused.store(refused); }

int SocketUnackedBytes(int slot) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  int n = 0;
  if (ioctl(use.fd, SIOCOUTQ, &n) != 0) {
    SetError(errno);
    return -1;
  }
  return n;
}

int SocketGetUserTimeout(int slot) {
  SlotUse use(slot);
  if (!use.ok() || use.udp) return -1;
  unsigned int v = 0;
  socklen_t len = sizeof v;
  if (getsockopt(use.fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &v, &len) != 0) return -1;
  return (int)v;
}

void SocketBufferSizes(int slot, int bytes) {
  SlotUse use(slot);
  if (!use.ok() || bytes <= 0) return;
  setsockopt(use.fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  setsockopt(use.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void SocketNoDelay(int slot) {
  SlotUse use(slot);
  if (!use.ok()) return;
  int one = 1;
  setsockopt(use.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SocketQuickAck(int slot) {
#ifdef TCP_QUICKACK
  SlotUse use(slot);
  if (!use.ok() || use.udp) return;
  int one = 1;
  setsockopt(use.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#else
  (void)slot;
#endif
}

int SocketUnsentLimit(int slot, int bytes) {
  SlotUse use(slot);
  if (!use.ok() || use.udp || bytes <= 0) return 0;
#ifdef TCP_NOTSENT_LOWAT
  if (!g_unsentLimitRefused.load() && setsockopt(use.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0)
    return 1;
#endif
  // (Not a send buffer that small instead: a peer's window that closed and opens again
  // finds too little to send and stalls. The caller bounds what it writes by hand.)
  return 0;
}

int SocketUnsentBytes(int slot) {
  SlotUse use(slot);
  if (!use.ok() || use.udp) return -1;
  int n = 0;
#ifdef SIOCOUTQNSD
  if (!g_unsentCountRefused.load() && ioctl(use.fd, SIOCOUTQNSD, &n) == 0) return n;
#endif
  return -1;
}

// What TCP_INFO tells of a stream (every Linux since 2.6 has the fields read here).
static bool TcpInfo(int fd, tcp_info* info) {
  socklen_t len = sizeof *info;
  memset(info, 0, sizeof *info);
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &len) == 0 && len >= offsetof(tcp_info, tcpi_rttvar);
}

int SocketSendQueueOf(int slot, SocketSendQueue* q) {
  SlotUse use(slot);
  if (!use.ok() || use.udp) return -1;
  tcp_info info;
  if (ioctl(use.fd, SIOCOUTQ, &q->held) != 0 || !TcpInfo(use.fd, &info)) return -1;
  q->packets = (int)info.tcpi_unacked;
  q->segment = (int)info.tcpi_snd_mss;
  return 0;
}

int SocketMaxSegment(int slot, int bytes) {
  SlotUse use(slot);
  if (!use.ok() || use.udp) return -1;
  int rc = setsockopt(use.fd, IPPROTO_TCP, TCP_MAXSEG, &bytes, sizeof bytes);
  SetError(rc == 0 ? 0 : errno);
  return rc;
}

int SocketRoundTripMs(int slot) {
  SlotUse use(slot);
  tcp_info info;
  if (!use.ok() || use.udp || !TcpInfo(use.fd, &info)) return -1;
  return (int)(info.tcpi_rtt / 1000);
}

int SocketShutdownWrite(int slot) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  int rc = shutdown(use.fd, SHUT_WR);
  SetError(rc == 0 ? 0 : errno);
  return rc;
}

void SetUnsentLimitRefused(bool refused) { g_unsentLimitRefused.store(refused); }
void SetUnsentCountRefused(bool refused) { g_unsentCountRefused.store(refused); }
void SetAcceptFailure(int error) { g_acceptFailure.store(error); }
void SetSocketWaitFailure(bool fails) { g_waitFailure.store(fails); }

IpAddress SocketGetLocalAddress(int slot) {
  IpAddress a = {0, 0};
  SlotUse use(slot);
  if (!use.ok()) return a;
  sockaddr_in local;
  socklen_t len = sizeof local;
  if (getsockname(use.fd, (sockaddr*)&local, &len) == 0) {
    a.address = local.sin_addr.s_addr;
    a.port = local.sin_port;
  }
  return a;
}

int SocketSend(int slot, const void* bytes, int length, const IpAddress* destination) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  if (use.udp) {
    if (!destination || (destination->address == 0 && destination->port == 0)) return -1;
    if (length < 1) return 0;
    sockaddr_in to = use.address;
    to.sin_port = destination->port;
    to.sin_addr.s_addr = destination->address;
    ssize_t n;
    do n = sendto(use.fd, bytes, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT, (const sockaddr*)&to, sizeof to);
    while (n < 0 && errno == EINTR);
    SetError(errno);
    return n < 0 ? -1 : (int)n;
  }
  return SocketSendTimed(slot, bytes, length, GetSocketIoTimeout());
}

static int Receive(int slot, void* buffer, int length, int waitAll, int* reset) {
  *reset = 0;
  SlotUse use(slot);
  if (!use.ok()) return -1;
  if (length < 0 || (!buffer && length > 0)) {
    SetError(EINVAL);
    return -1;
  }
  if (use.udp) {
    sockaddr_in from;
    socklen_t len = sizeof from;
    memset(&from, 0, sizeof from);
    ssize_t n = recvfrom(use.fd, buffer, (size_t)length, 0, (sockaddr*)&from, &len);
    int err = errno;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      SocketSlot& s = g_slots[slot];
      if (s.fd == use.fd) {
        s.address.sin_port = n >= 0 ? from.sin_port : 0;
        s.address.sin_addr.s_addr = n >= 0 ? from.sin_addr.s_addr : 0;
      }
    }
    SetError(err);
    if (n >= 0) return (int)n;
    if (err == ECONNRESET || err == ECONNREFUSED) return 0;
    return (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) ? -2 : -1;
  }
  if (waitAll && length < 1) return length;
  char* p = (char*)buffer;
  int got = 0;
  int64_t deadline = 0;
  for (;;) {
    ssize_t n = recv(use.fd, p + got, (size_t)(length - got), got == 0 ? 0 : MSG_DONTWAIT);
    int err = errno;
    SetError(err);
    if (n > 0) {
      got += (int)n;
      if (!waitAll || got == length) return got;
      continue;
    }
    if (n == 0) return 0;
    if (err == ECONNRESET) {
      *reset = 1;
      return 0;
    }
    bool again = err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
    if (!again) return -1;
    if (got == 0) return -2;
    // The rest of a wait-all read: wait for it, at most the I/O time-out.
    if (deadline == 0) deadline = SocketNowMs() + GetSocketIoTimeout();
    if (!WaitOrFail(use.fd, POLLIN, deadline)) return -1;
  }
}

int SocketReceive(int slot, void* buffer, int length, int waitAll) {
  int reset;
  return Receive(slot, buffer, length, waitAll, &reset);
}

int SocketReceiveDetailed(int slot, void* buffer, int length, int* resetOut) {
  int reset;
  int n = Receive(slot, buffer, length, 0, &reset);
  if (resetOut) *resetOut = reset;
  return n;
}

int SocketWaitReadable(int slot, int timeoutMs) {
  SlotUse use(slot);
  if (!use.ok()) return -1;
  int rc = PollUntil(use.fd, POLLIN, SocketNowMs() + (timeoutMs > 0 ? timeoutMs : 0));
  if (rc < 0) SetError(errno);
  return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

// The descriptors of a wait: the slots stay in use (their descriptors open) until it ends.
// Scratch of the calling thread, kept between calls: a wait allocates nothing once warm.
struct WaitScratch {
  std::vector<pollfd> fds;
  std::vector<int> at;     // the entry of each descriptor polled
  std::vector<int> slots;  // the slots held in use
};

int SocketWaitAny(SocketWaitEntry* entries, int n, int timeoutMs) {
  static thread_local WaitScratch w;
  w.fds.clear();
  w.at.clear();
  w.slots.clear();
  {
    std::lock_guard<std::mutex> hold(g_lock);  // (one lock for all the slots)
    for (int i = 0; i < n; i++) {
      entries[i].ready = 0;
      int slot = entries[i].slot;
      if (slot < 0 || slot >= kSocketSlots || g_slots[slot].fd == -1 || entries[i].want == 0) continue;
      g_slots[slot].users++;
      w.slots.push_back(slot);
      short events = (short)(((entries[i].want & kSocketWaitRead) ? POLLIN : 0) |
                             ((entries[i].want & kSocketWaitWrite) ? POLLOUT : 0));
      w.fds.push_back({g_slots[slot].fd, events, 0});
      w.at.push_back(i);
    }
  }
  int rc = g_waitFailure.load() ? (errno = ENOMEM, -1)
                                : PollUntil(w.fds.data(), w.fds.size(), SocketNowMs() + (timeoutMs > 0 ? timeoutMs : 0));
  int error = errno;
  {
    // Slots closed meanwhile: their descriptors are closed now, by their last user.
    std::lock_guard<std::mutex> hold(g_lock);
    for (int& slot : w.slots) slot = EndUseLocked(g_slots[slot]);
  }
  for (int fd : w.slots)  // (now the descriptors to close)
    if (fd != -1) close(fd);
  if (rc < 0) {
    SetError(error);
    return -1;
  }
  int ready = 0;
  for (size_t k = 0; k < w.fds.size(); k++) {
    short r = w.fds[k].revents;
    uint8_t got = (uint8_t)(((r & (POLLIN | POLLHUP | POLLERR)) ? kSocketWaitRead : 0) | ((r & POLLOUT) ? kSocketWaitWrite : 0));
    entries[w.at[k]].ready = got;
    ready += got != 0;
  }
  return ready;
}

int SocketReadable(int slot) {
  int rc = SocketWaitReadable(slot, 0);
  return rc == 0 ? -2 : rc;
}

void SocketSetBlocking(int slot, int blocking) {
  SlotUse use(slot);
  if (!use.ok()) return;
  SetNonBlocking(use.fd, blocking ? 0 : 1);
  SetError(errno);
}

int SocketClose(int slot) {
  if (slot < 0 || slot >= kSocketSlots) {
    SetError(EBADF);
    return -1;
  }
  int fd;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    SocketSlot& s = g_slots[slot];
    fd = s.fd;
    if (fd == -1) {
      SetError(EBADF);
      return -1;
    }
    s.fd = -1;
    if (s.users > 0) {
      // Another thread is in a call on it: wake that call; the last user closes it.
      s.drainFd = fd;
      shutdown(fd, SHUT_RDWR);
      SetError(0);
      return 0;
    }
  }
  linger l = {0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  shutdown(fd, SHUT_RDWR);
  int rc = close(fd);
  SetError(rc == 0 ? 0 : errno);
  return rc;
}

IpAddress SocketGetAddress(int slot) {
  IpAddress a = {0, 0};
  if (slot < 0 || slot >= kSocketSlots) return a;
  std::lock_guard<std::mutex> hold(g_lock);
  const SocketSlot& s = g_slots[slot];
  if (s.fd != -1) {
    a.address = s.address.sin_addr.s_addr;
    a.port = s.address.sin_port;
  }
  return a;
}

IpAddress MakeIpAddress(int a, int b, int c, int d, int port) {
  IpAddress r;
  r.address = ((uint32_t)(a & 0xFF) << 24) | ((uint32_t)(b & 0xFF) << 16) | ((uint32_t)(c & 0xFF) << 8) |
              (uint32_t)(d & 0xFF);
  r.port = htons((uint16_t)port);
  return r;
}

uint32_t IpAddressToHostOrder(const IpAddress* address) { return ntohl(address->address); }

void SetHostLookup(HostLookupFn fn) { g_lookup.store(fn); }
void SetSocketIoTimeout(int ms) { g_ioTimeoutMs.store(ms > 0 ? ms : 1); }
int GetSocketIoTimeout() { return g_ioTimeoutMs.load(); }

IpAddress ResolveHost(const char* name, int port) {
  IpAddress r = {0, htons((uint16_t)port)};
  in_addr numeric;
  if (name && name[0]) {
    if (inet_pton(AF_INET, name, &numeric) == 1) {
      r.address = numeric.s_addr;
      return r;
    }
    HostLookupFn fn = g_lookup.load();
    uint32_t found = 0;
    errno = 0;
    int rc = (fn ? fn : SystemLookup)(name, &found);
    int systemErrno = errno;
    if (rc == 1 && found != 0) {
      r.address = found;
      return r;
    }
    SetError(LookupError(rc == 1 ? 0 : rc, systemErrno));
    return IpAddress{0, 0};
  }
  // This machine: its first listed address (the loopback is listed last), else the loopback.
  r.address = htonl(INADDR_LOOPBACK);
  for (uint32_t a : InterfaceAddresses())
    if (a != htonl(INADDR_LOOPBACK)) {
      r.address = a;
      break;
    }
  return r;
}

int FormatAddressList(const uint32_t* addresses, int n, char* out, int outSize, const char* separator) {
  if (!out || outSize < 1) return 0;
  out[0] = 0;
  if (!separator) separator = "";
  size_t used = 0, room = (size_t)outSize - 1, sepLen = strlen(separator);
  int count = 0;
  bool loopback = false, full = false;
  auto add = [&](uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    size_t len = strlen(text);
    if (used + len + sepLen > room) return false;
    memcpy(out + used, text, len);
    memcpy(out + used + len, separator, sepLen);
    used += len + sepLen;
    out[used] = 0;
    count++;
    return true;
  };
  for (int i = 0; i < n; i++) {
    if (addresses[i] == htonl(INADDR_LOOPBACK)) {
      loopback = true;
      continue;
    }
    if (!full && !add(addresses[i])) full = true;
  }
  if (loopback) add(htonl(INADDR_LOOPBACK));
  return count;
}

void ListLocalAddresses(char* out, int outSize, int* count, const char* separator) {
  if (out && outSize > 0) out[0] = 0;
  if (count) *count = 0;
  std::vector<uint32_t> addresses = InterfaceAddresses();
  int n = FormatAddressList(addresses.data(), (int)addresses.size(), out, outSize, separator);
  if (count) *count = n;
}

const char* GetLocalAddressText(int* count, const char* separator) {
  static thread_local char text[2048];
  ListLocalAddresses(text, sizeof text, count, separator);
  return text;
}

const char* FormatIpAddress(const IpAddress* address) {
  static thread_local char text[16];
  uint32_t a = address ? address->address : 0;
  const uint8_t* o = (const uint8_t*)&a;
  snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
  return text;
}

const char* SocketErrorText() {
  static thread_local char text[512];
  char reason[256];
  int e = SocketGetLastError();
  const char* r = strerror_r(e, reason, sizeof reason);
  snprintf(text, sizeof text, "%d %s", e, r);
  return text;
}

int SocketGetLastError() { return g_lastError.load(std::memory_order_relaxed); }
void SocketSetLastError(int value) { SetError(value); }
