#include "net/http_get.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> g_inactivityMs{30000};
std::atomic<int> g_totalMs{300000};

bool HasControl(const char* s) {
  for (; *s; s++)
    if ((unsigned char)*s < 0x20 || (unsigned char)*s == 0x7F) return true;
  return false;
}

// The body's target file: written under a temporary name beside it, renamed at the end.
struct BodyFile {
  FILE* f = nullptr;
  std::string temp;
  bool failed = false;

  bool Open(const char* name) {
    temp = std::string(name) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) return false;
    fchmod(fd, 0644);
    f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    return true;
  }
  void Write(const char* bytes, size_t n) {
    if (f && n && fwrite(bytes, 1, n, f) != n) failed = true;
  }
  // Renames the finished file over the target; false when anything went wrong.
  bool Finish(const char* name) {
    if (!f) return true;
    bool ok = !failed && fflush(f) == 0;
    ok = fclose(f) == 0 && ok;
    f = nullptr;
    if (ok && rename(temp.c_str(), name) == 0) return true;
    unlink(temp.c_str());
    return false;
  }
  void Abandon() {
    if (!f) return;
    fclose(f);
    f = nullptr;
    unlink(temp.c_str());
  }
};

// The caller's text: zero-terminated, at most size - 1 characters, stops at a zero byte.
struct BodyText {
  char* text = nullptr;
  int size = 0;
  int pos = 0;
  bool Full() const { return !text || size - pos <= 1; }
  void Add(const char* bytes, int n) {
    if (Full() || n <= 0) return;
    int piece = n < size - pos - 1 ? n : size - pos - 1;
    const char* zero = (const char*)memchr(bytes, 0, (size_t)piece);
    int copy = zero ? (int)(zero - bytes) : piece;
    memcpy(text + pos, bytes, (size_t)copy);
    memset(text + pos + copy, 0, (size_t)(piece - copy));
    pos += piece;
    text[pos] = 0;
  }
};

// Ends a failed transfer: the connection (if one was made) closed, the socket layer
// stopped again with the failure's reason kept as the last error, no file left behind.
int EndFailed(int slot, BodyFile& file) {
  int e = SocketGetLastError();
  if (slot >= 0) SocketClose(slot);
  SocketShutdown();
  SocketSetLastError(e);
  file.Abandon();
  return 0;
}

}  // namespace

void SetHttpTimeouts(int inactivityMs, int totalMs) {
  g_inactivityMs.store(inactivityMs > 0 ? inactivityMs : 1);
  g_totalMs.store(totalMs > 0 ? totalMs : 1);
}

IpAddress HttpTargetAddress(const char* host, int port) {
  return ResolveHost(host, (port & 0xFFFF) ? (port & 0xFFFF) : 80);
}

int HttpGet(const char* host, const char* path, int port, const char* fileName, char* text, int textSize,
            int connectTimeoutMs) {
  BodyText body;
  if (text && textSize >= 1) {
    text[0] = 0;
    body.text = text;
    body.size = textSize;
  }
  if (fileName && strncmp(fileName, "mem://", 6) == 0) return 0;
  if (!host || !path || !host[0] || HasControl(host) || strchr(host, ' ') || HasControl(path)) {
    SocketSetLastError(EINVAL);
    return 0;
  }
  BodyFile file;
  if (fileName && !file.Open(fileName)) {
    printf("can't write to file: %s\n", fileName);
    return 0;
  }
  if (!SocketStartup()) {
    file.Abandon();
    return 0;
  }
  IpAddress address = HttpTargetAddress(host, port);
  if (address.address == 0 && address.port == 0) {
    file.Abandon();
    return 0;
  }
  int slot = SocketConnectTcp(&address, connectTimeoutMs);
  if (slot < 0) return EndFailed(slot, file);

  size_t hostLen = strlen(host), pathLen = strlen(path);
  std::vector<char> buffer(hostLen + pathLen + 100 > 1024 ? hostLen + pathLen + 100 : 1024);
  snprintf(buffer.data(), buffer.size(), "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Ostrane\r\n\r\n",
           path, host);
  bool ok = SocketSend(slot, buffer.data(), (int)strlen(buffer.data()), nullptr) >= 1;

  bool headerDone = false;
  int lineEnds = 0;
  int64_t start = SocketNowMs(), lastData = start;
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
    if (n == -2) {
      int64_t left = start + total - now;
      if (lastData + inactivity - now < left) left = lastData + inactivity - now;
      if (left > 0 && SocketWaitReadable(slot, (int)left) < 0) ok = false;
      continue;
    }
    if (n == 0) {
      // A reset, or a close before the header ended, is a cut-off response.
      if (reset) SocketSetLastError(ECONNRESET);
      else if (!headerDone) SocketSetLastError(ECONNABORTED);
      ok = !reset && headerDone;
      break;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    lastData = SocketNowMs();
    const char* bytes = buffer.data();
    if (!headerDone) {
      int i = 0;
      for (; i < n && !headerDone; i++) {
        char c = bytes[i];
        if (c == '\n') lineEnds++;
        else if (c != '\r') lineEnds = 0;
        if ((c == '\n' || c == '\r') && lineEnds == 2) headerDone = true;
      }
      if (!headerDone) continue;
      bytes += i;
      n -= i;
    }
    file.Write(bytes, (size_t)n);
    body.Add(bytes, n);
    if (!fileName && body.Full()) break;  // nothing more to keep
  }

  if (ok && file.Finish(fileName)) {
    SocketClose(slot);
    return 1;
  }
  return EndFailed(slot, file);
}
