/*
 * Runs one blocking HTTP/1.0 GET. It checks host and path, opens the response's sink, starts the
 * socket layer, connects and sends a single request. It then loops over receives, waiting for
 * readability within the inactivity and total time-outs, and feeds each chunk to HttpResponse
 * until it reports done or failed or the peer closes. Failures after the socket layer starts go
 * through EndFailed. The time-outs sit in atomics, so SetHttpTimeouts may run on another thread.
 */
#include "net/http_get.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/http_response.h"

namespace {

std::atomic<int> g_inactivityMs{30000};
std::atomic<int> g_totalMs{300000};

bool HasControl(const char* s) {
  for (; *s; s++)
    if ((unsigned char)*s < 0x20 || (unsigned char)*s == 0x7F) return true;
  return false;
}

// Ends a failed transfer: the connection (if one was made) closed, the socket layer
// stopped again with the failure's reason kept as the last error, no file left behind.
int EndFailed(int slot, HttpResponse& response) {
  // Saved first and set again last, so the caller reads the transfer's reason whatever closing and
  // shutting down leave behind.
  int e = SocketGetLastError();
  if (slot >= 0) SocketClose(slot);
  SocketShutdown();
  SocketSetLastError(e);
  response.Finish(false);
  return 0;
}

}  // namespace

void SetHttpTimeouts(int inactivityMs, int totalMs) {
  // A zero or negative time-out becomes 1 ms, so such a transfer times out almost at once instead
  // of never.
  g_inactivityMs.store(inactivityMs > 0 ? inactivityMs : 1);
  g_totalMs.store(totalMs > 0 ? totalMs : 1);
}

IpAddress HttpTargetAddress(const char* host, int port) {
  // Only the low 16 bits count: 65536 masks to 0 and so also means 80.
  return ResolveHost(host, (port & 0xFFFF) ? (port & 0xFFFF) : 80);
}

int HttpGet(const char* host, const char* path, int port, const char* fileName, char* text, int textSize,
            int connectTimeoutMs) {
  if (text && textSize >= 1) text[0] = 0;
  if ((fileName && strncmp(fileName, "mem://", 6) == 0) || !host || !path || !host[0] || HasControl(host) ||
      strchr(host, ' ') || HasControl(path)) {
    SocketSetLastError(EINVAL);
    return 0;
  }
  HttpResponse response;
  if (!response.Begin(fileName, text, textSize)) {
    SocketSetLastError(response.error);
    printf("can't write to file: %s\n", fileName);
    return 0;
  }
  if (!SocketStartup()) {
    response.Finish(false);
    return 0;
  }
  IpAddress address = HttpTargetAddress(host, port);
  if (address.address == 0 && address.port == 0) return EndFailed(-1, response);
  int slot = SocketConnectTcp(&address, connectTimeoutMs);
  if (slot < 0) return EndFailed(slot, response);

  size_t hostLen = strlen(host), pathLen = strlen(path);
  // The request's fixed text is 58 bytes, so 100 over host and path always fits. At least 1024,
  // because the same buffer then takes receives of 1023 bytes.
  std::vector<char> buffer(hostLen + pathLen + 100 > 1024 ? hostLen + pathLen + 100 : 1024);
  snprintf(buffer.data(), buffer.size(), "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Ostrane\r\n\r\n",
           path, host);
  bool ok = SocketSend(slot, buffer.data(), (int)strlen(buffer.data()), nullptr) >= 1;

  int64_t start = SocketNowMs(), lastData = start;
  // Read once, so a change made during this transfer applies only to later ones.
  const int inactivity = g_inactivityMs.load(), total = g_totalMs.load();
  while (ok) {
    int64_t now = SocketNowMs();
    if (now - start >= total || now - lastData >= inactivity) {
      SocketSetLastError(ETIMEDOUT);
      ok = false;
      break;
    }
    int reset = 0;
    int n = SocketReceiveDetailed(slot, buffer.data(), 1023, &reset);
    // -2 is treated as nothing to read yet: wait until readable or the nearer deadline.
    if (n == -2) {
      int64_t left = start + total - now;
      // With total 300000 and inactivity 30000, at 10 s in with data 2 s ago, left is min(290000,
      // 28000) = 28000 ms.
      if (lastData + inactivity - now < left) left = lastData + inactivity - now;
      if (left > 0 && SocketWaitReadable(slot, (int)left) < 0) ok = false;
      continue;
    }
    if (n == 0) {
      // A close without reset succeeds only if Closed finds the header ended and the announced
      // length met. Closed sets its own error otherwise.
      ok = !reset && response.Closed();
      if (!ok) SocketSetLastError(reset ? ECONNRESET : response.error);
      break;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    // Refreshed only when bytes arrived: a trickling server keeps the inactivity clock fresh, but
    // the total still bounds it.
    lastData = SocketNowMs();
    HttpResponse::Step step = response.Feed(buffer.data(), n);
    if (step == HttpResponse::kFailed) {
      SocketSetLastError(response.error);
      ok = false;
    }
    if (step != HttpResponse::kMore) break;
  }

  if (ok) {
    // For a file this renames the temporary over the target. A failed rename turns the transfer
    // into a failure with its reason.
    if (response.Finish(true)) {
      SocketClose(slot);
      return 1;
    }
    SocketSetLastError(response.error);
  }
  return EndFailed(slot, response);
}
