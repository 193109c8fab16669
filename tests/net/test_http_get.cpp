#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <memory>
#include <netdb.h>
#include <signal.h>
#include <sys/wait.h>
#include <functional>
#include <thread>

#include "net/http_get.h"
#include "net/http_response.h"
#include "net/net_builtins.h"
#include "net/socket_table.h"
#include "net_test_peer.h"
#include "test_support.h"

using namespace netpeer;

namespace {

// A one-connection HTTP server on 127.0.0.1: reads the request, then runs its script on
// the connection; the connection is closed when the script returns (unless it reset it).
struct FakeServer {
  int listenFd = -1;
  int port = 0;
  std::string request;
  std::atomic<bool> connected{false};
  std::thread thread;

  explicit FakeServer(std::function<void(int&)> script) {
    listenFd = Listen(&port);
    thread = std::thread([this, script] {
      int fd = Accept(listenFd, 3000);
      if (fd < 0) return;
      connected = true;
      char buf[1024];
      int64_t end = NowMs() + 3000;
      while (request.find("\r\n\r\n") == std::string::npos && NowMs() < end) {
        if (!WaitReadable(fd, 100)) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, (size_t)n);
      }
      script(fd);
      if (fd >= 0) close(fd);
    });
  }
  ~FakeServer() {
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
  void Join() { thread.join(); }
};

// Sends each piece, pausing between them.
std::function<void(int&)> Pieces(std::vector<std::string> pieces, int pauseMs = 0) {
  return [pieces, pauseMs](int& fd) {
    for (const std::string& p : pieces) {
      SendAll(fd, p);
      if (pauseMs) usleep(pauseMs * 1000);
    }
  };
}

class HttpGetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    do SocketShutdown(); while (SocketStartupCount() > 0);
    SetHttpTimeouts(30000, 300000);
    SetHttpMaxBodyBytes(kHttpMaxBodyBytes);
    SetSocketIoTimeout(5000);
  }
};

std::string Fetch(int port, int size = 256, int* ok = nullptr) {
  std::vector<char> text(size > 0 ? size : 1, '#');
  int r = HttpGet("127.0.0.1", "/a/b?c=1", port, nullptr, text.data(), size, 2000);
  if (ok) *ok = r;
  return std::string(text.data());
}

// Every name in the folder, hidden ones too (temporaries are).
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(HttpGetTest, SendsTheExactRequestAndDeliversTheBodyAfterTheBlankLine) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"crlf", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc"}},
      {"bare lf", {"HTTP/1.0 200 OK\nContent-Type: text/plain\n\nabc"}},
      {"header split across writes", {"HTTP/1.0 200 OK\r\nX: y\r", "\n", "\r", "\nab", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pieces = Pieces(c.pieces, 30);
    FakeServer server([&](int& fd) { pieces(fd); });
    int ok = 0;
    EXPECT_EQ(Fetch(server.port, 256, &ok), "abc");
    EXPECT_EQ(ok, 1);
    server.Join();
    EXPECT_EQ(server.request, "GET /a/b?c=1 HTTP/1.0\r\nHost:127.0.0.1\r\nAccept: */*\r\nUser-Agent: Ostrane\r\n\r\n");
  }
}

TEST_F(HttpGetTest, PortZeroMeansEighty) {
  IpAddress a = HttpTargetAddress("127.0.0.1", 0);
  EXPECT_EQ(ntohs(a.port), 80);
  EXPECT_EQ(ntohs(HttpTargetAddress("127.0.0.1", 8080).port), 8080);
  EXPECT_EQ(a.address, htonl(INADDR_LOOPBACK));
}

TEST_F(HttpGetTest, AFullTextEndsTheTransferAtOnceWithSuccess) {
  FakeServer server([](int& fd) {
    SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nabcdef"));
    WaitReadable(fd, 3000);  // holds the connection open until the client leaves
  });
  int ok = 0;
  int64_t t0 = NowMs();
  EXPECT_EQ(Fetch(server.port, 4, &ok), "abc");
  EXPECT_EQ(ok, 1);
  EXPECT_LT(NowMs() - t0, 1500);
}

TEST_F(HttpGetTest, ABodyWithAZeroByteGoesWholeToTheFileAndStopsTheText) {
  TempDir dir;
  std::string body("ab\0cd", 5);
  {
    FakeServer server([&](int& fd) { SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body); });
    std::vector<char> text(64, '#');
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, dir.File("out.bin").c_str(), text.data(), 64, 2000), 1);
    EXPECT_STREQ(text.data(), "ab");
  }
  EXPECT_EQ(ReadFileText(dir.File("out.bin")), body);
  EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"out.bin"});
}

TEST_F(HttpGetTest, MemoryNamesAndUnsafeHostsOrPathsSendNothing) {
  int port = 0;
  int listenFd = Listen(&port);
  char text[16] = "#";
  EXPECT_EQ(HttpGet("127.0.0.1", "/", port, "mem://1", text, 16, 500), 0);
  const char* hosts[] = {"127.0.0.1\r\nX: y", "127.0.0.1 ", "127.0.0.1\n", ""};
  for (const char* host : hosts) EXPECT_EQ(HttpGet(host, "/", port, nullptr, text, 16, 500), 0) << host;
  const char* paths[] = {"/\r\nX-Injected: 1", "/a\nb", "/\t"};
  for (const char* path : paths) EXPECT_EQ(HttpGet("127.0.0.1", path, port, nullptr, text, 16, 500), 0) << path;
  EXPECT_FALSE(WaitReadable(listenFd, 50));  // nobody connected
  close(listenFd);
}

TEST_F(HttpGetTest, AFailedDownloadLeavesTheOldFileWholeAndASuccessfulOneReplacesIt) {
  TempDir dir;
  std::string target = dir.File("page.txt");
  ASSERT_TRUE(WriteFileText(target, "OLD CONTENT"));
  ASSERT_TRUE(WriteFileText(dir.File("Page.TXT"), "other spelling"));
  {
    FakeServer server([](int& fd) {
      SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nnew part"));
      usleep(50 * 1000);
      Reset(fd);
      fd = -1;
    });
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), nullptr, 0, 2000), 0);
  }
  EXPECT_EQ(ReadFileText(target), "OLD CONTENT");
  {
    FakeServer server([](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nNEW")); });
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), nullptr, 0, 2000), 1);
  }
  EXPECT_EQ(ReadFileText(target), "NEW");
  EXPECT_EQ(ReadFileText(dir.File("Page.TXT")), "other spelling");  // only the exact name is written
  EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"Page.TXT", "page.txt"}));
}

TEST_F(HttpGetTest, AnUnwritableFileIsReportedAndNothingIsSent) {
  TempDir dir;
  std::string name = dir.File("missing/folder/x.txt");
  int port = 0;
  int listenFd = Listen(&port);
  SocketSetLastError(EXDEV);  // stands for a stale reason
  testing::internal::CaptureStdout();
  EXPECT_EQ(HttpGet("127.0.0.1", "/", port, name.c_str(), nullptr, 0, 500), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write to file: " + name + "\n");
  EXPECT_EQ(SocketGetLastError(), ENOENT);
  EXPECT_FALSE(WaitReadable(listenFd, 50));
  close(listenFd);
}

TEST_F(HttpGetTest, ConnectFailuresAnswerZeroAndStopTheLayer) {
  char text[8] = "#";
  EXPECT_EQ(HttpGet("127.0.0.1", "/", ClosedPort(), nullptr, text, 8, 1000), 0);
  EXPECT_EQ(SocketGetLastError(), ECONNREFUSED);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(SocketStartupCount(), 0);
  EXPECT_EQ(HttpGet("no-such-host.invalid", "/", 80, nullptr, text, 8, 1000), 0);
}

namespace {
int g_lookupCode = 0;
int FailingLookup(const char*, uint32_t*) { return g_lookupCode; }
int NoLookup(const char*, uint32_t*) { return 0; }
}  // namespace

// What a call may take past its time-out: a request of megabytes written into a socket
// nobody reads takes that long to give up on a loaded machine, longer under
// ThreadSanitizer, which checks every byte copied (2.2 s with three suites running).
const int64_t kSlackMs = kThreadSanitizer ? 3000 : 1000;

// Every way a transfer fails stops the socket layer as often as it started it and
// leaves its own reason as the last error, whatever was there before. None waits for
// the 3 s of silence (a request nobody reads fails in the send, after 200 ms).
TEST_F(HttpGetTest, EveryFailureBalancesTheStartUpAndGivesItsReason) {
  SetHttpTimeouts(3000, 6000);
  SetSocketIoTimeout(200);
  const std::string hugePath = "/" + std::string(16 << 20, 'p');  // more than the buffers hold
  struct Case {
    const char* name;
    const char* host;
    int lookupCode;  // what the stand-in resolver answers for a name
    int port;        // 0: a FakeServer running script; -1: a listener that never accepts
    std::function<void(int&)> script;
    int wantError;
  } cases[] = {
      {"a name that does not resolve", "no-such-host.invalid", 0, 80, nullptr, EHOSTUNREACH},
      {"a resolver that cannot answer now", "no-such-host.invalid", EAI_AGAIN, 80, nullptr, EAGAIN},
      {"connection refused", "127.0.0.1", 0, ClosedPort(), nullptr, ECONNREFUSED},
      {"a request nobody reads", "127.0.0.1", 0, -1, nullptr, ETIMEDOUT},
      {"closed before the header ends", "127.0.0.1", 0, 0, [](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\n")); },
       ECONNABORTED},
      {"a length that is no number", "127.0.0.1", 0, 0,
       [](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\nabc")); }, EPROTO},
      {"reset mid-body", "127.0.0.1", 0, 0,
       [](int& fd) {
         SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nhalf"));
         usleep(50 * 1000);
         Reset(fd);
         fd = -1;
       },
       ECONNRESET},
  };
  SocketStartup();  // the program's own start: a leak or an extra stop both show
  int fds = OpenFdCount();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_lookupCode = c.lookupCode;
    SetHostLookup(FailingLookup);
    std::unique_ptr<FakeServer> server;
    int silentListen = -1, port = c.port;
    if (c.port == 0) {
      server.reset(new FakeServer(c.script));
      port = server->port;
    } else if (c.port < 0) {
      silentListen = Listen(&port);
    }
    const char* path = c.port < 0 ? hugePath.c_str() : "/";
    SocketSetLastError(EXDEV);  // stands for a stale reason
    errno = EXDEV;
    char text[16] = "#";
    int64_t t0 = NowMs();
    int ok = HttpGet(c.host, path, port, nullptr, text, sizeof text, 1000);
    int error = SocketGetLastError();
    int64_t ms = NowMs() - t0;
    server.reset();
    if (silentListen >= 0) close(silentListen);
    SetHostLookup(NoLookup);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, c.wantError) << strerror(error);
    EXPECT_EQ(SocketStartupCount(), 1);
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_LT(ms, 1000 + kSlackMs) << "the time-out of 1000 ms did not bound the call";
  }
}

// Servers that misbehave: each ends within its time-out, with no descriptor left behind.
TEST_F(HttpGetTest, HostileServersNeitherHangNorLeak) {
  SetHttpTimeouts(700, 1500);
  const std::string tenMbHeader(10 << 20, 'h');
  struct Case {
    const char* name;
    std::function<void(int&)> script;
    int wantOk;
    std::string wantText;
    int maxMs;
  } cases[] = {
      {"closes at once", [](int&) {}, 0, "", 1000},
      {"10 MB of header without a blank line",
       [&](int& fd) { SendAll(fd, "HTTP/1.0 200 OK\r\nX: " + tenMbHeader); }, 0, "", 3000},
      {"trickles a byte at a time",
       [](int& fd) {
         SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\n"));
         for (int i = 0; i < 40 && send(fd, "z", 1, MSG_NOSIGNAL) == 1; i++) usleep(100 * 1000);
       },
       0, "zzzzzzzzzzzzzz", 2500},
      {"goes quiet after the header",
       [](int& fd) {
         SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nab"));
         WaitReadable(fd, 3000);
       },
       0, "ab", 1500},
      {"body larger than the text", [](int& fd) { SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + std::string(100000, 'b')); },
       1, std::string(63, 'b'), 1000},
      {"resets mid-body",
       [](int& fd) {
         SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nhalf"));
         usleep(50 * 1000);
         Reset(fd);
         fd = -1;
       },
       0, "half", 1000},
  };
  int fds = OpenFdCount();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t t0 = NowMs();
    int ok = -1;
    std::string text;
    {
      FakeServer server([&](int& fd) { c.script(fd); });
      text = Fetch(server.port, 64, &ok);
    }
    int64_t ms = NowMs() - t0;
    EXPECT_EQ(ok, c.wantOk);
    if (c.wantText.size() > 10) EXPECT_EQ(text.substr(0, 5), c.wantText.substr(0, 5));
    else EXPECT_EQ(text, c.wantText);
    EXPECT_LT(ms, c.maxMs);
    EXPECT_EQ(OpenFdCount(), fds);
    printf("hostile server '%s': result %d after %lld ms\n", c.name, ok, (long long)ms);
  }
}

// A server that never stops sending fills no disk: past the maximum size the download
// fails at once and its temporary goes; the old file stays.
TEST_F(HttpGetTest, ADownloadPastTheMaximumSizeFailsAndLeavesNothing) {
  const int64_t limit = 2 << 20;
  SetHttpMaxBodyBytes(limit);
  SetHttpTimeouts(5000, 8000);
  TempDir dir;
  std::string target = dir.File("big.bin");
  ASSERT_TRUE(WriteFileText(target, "OLD"));
  struct Case {
    const char* name;
    std::string header;
    int64_t bodyBytes;  // -1: endless
    int wantOk;
  } cases[] = {
      {"endless body", "HTTP/1.0 200 OK\r\n\r\n", -1, 0},
      {"announces more than the maximum", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", -1, 0},
      {"one byte over, no length", "HTTP/1.0 200 OK\r\n\r\n", limit + 1, 0},
      {"exactly the maximum", "HTTP/1.0 200 OK\r\n\r\n", limit, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t sent = 0;
    FakeServer server([&](int& fd) {
      SendAll(fd, c.header);
      const std::string chunk(1 << 16, 'x');
      int64_t end = NowMs() + 5000;
      while (NowMs() < end && (c.bodyBytes < 0 || sent < c.bodyBytes)) {
        size_t n = c.bodyBytes < 0 ? chunk.size() : (size_t)std::min<int64_t>(chunk.size(), c.bodyBytes - sent);
        if (!SendAll(fd, chunk.data(), n)) break;
        sent += (int64_t)n;
      }
    });
    int64_t t0 = NowMs();
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), nullptr, 0, 2000), c.wantOk);
    int64_t ms = NowMs() - t0;
    if (!c.wantOk) {
      EXPECT_EQ(SocketGetLastError(), EFBIG);
    }
    EXPECT_LT(ms, 2500);  // not the time-outs
    server.Join();
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(ReadFileText(target).size(), c.wantOk ? (size_t)limit : 3u);
    printf("%s: result %d after %lld ms, server sent %lld bytes\n", c.name, c.wantOk, (long long)ms, (long long)sent);
  }
}

// Where the header gives the body's length, the body is that many bytes: fewer is a cut
// transfer (a failure that keeps the old file), and what follows them is not body. The
// length is read whatever the blanks around it; one that is no plain decimal number is
// a failure, never ignored. Every failure gives its own reason as the last error.
TEST_F(HttpGetTest, TheAnnouncedLengthDecidesWhereTheBodyEnds) {
  const std::string blanks(300, ' ');
  struct Case {
    const char* name;
    std::string response;
    bool holdOpen;  // the server keeps the connection after sending
    int wantOk;
    std::string wantFile;
    int wantError;  // the last error after a failure
  } cases[] = {
      {"ten of 1000 bytes", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789", false, 0, "OLD CONTENT",
       ECONNABORTED},
      {"cut inside the header", "HTTP/1.0 200 OK\r\nContent-Len", false, 0, "OLD CONTENT", ECONNABORTED},
      {"all 10 of 10", "HTTP/1.0 200 OK\r\ncontent-length:10 \r\n\r\n0123456789", false, 1, "0123456789", 0},
      {"more than announced, connection kept open", "HTTP/1.0 200 OK\nCONTENT-LENGTH:  4\n\nabcdEXTRA", true, 1,
       "abcd", 0},
      {"zero length", "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n", true, 1, "", 0},
      {"lengths that disagree", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false, 0,
       "OLD CONTENT", EPROTO},
      {"another header's name: the close ends the body", "HTTP/1.0 200 OK\r\nX-Content-Length: 9\r\n\r\nab", false,
       1, "ab", 0},
      {"ten of 1000 after 300 blanks",
       "HTTP/1.0 200 OK\r\nContent-Length:" + blanks + "1000\r\n\r\n0123456789", false, 0, "OLD CONTENT",
       ECONNABORTED},
      {"all 10 of 10 between 300 blanks",
       "HTTP/1.0 200 OK\r\nContent-Length:\t" + blanks + "10" + blanks + "\r\n\r\n0123456789", false, 1,
       "0123456789", 0},
      {"leading zeros", "HTTP/1.0 200 OK\r\nContent-Length: 00000000000000000000000010\r\n\r\n0123456789", false, 1,
       "0123456789", 0},
      {"a blank before the colon", "HTTP/1.0 200 OK\r\nContent-Length : 1000\r\n\r\n0123456789", false, 0,
       "OLD CONTENT", ECONNABORTED},
      {"plus sign", "HTTP/1.0 200 OK\r\nContent-Length: +1000\r\n\r\n0123456789", false, 0, "OLD CONTENT", EPROTO},
      {"minus sign", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n0123456789", false, 0, "OLD CONTENT", EPROTO},
      {"letters after the digits", "HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n0123456789", false, 0,
       "OLD CONTENT", EPROTO},
      {"an exponent", "HTTP/1.0 200 OK\r\nContent-Length: 1e3\r\n\r\n0123456789", false, 0, "OLD CONTENT", EPROTO},
      {"two numbers", "HTTP/1.0 200 OK\r\nContent-Length: 10 10\r\n\r\n0123456789", false, 0, "OLD CONTENT",
       EPROTO},
      {"no number", "HTTP/1.0 200 OK\r\nContent-Length:   \r\n\r\n0123456789", false, 0, "OLD CONTENT", EPROTO},
      {"past 64 bits", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n0123456789", false, 0,
       "OLD CONTENT", EFBIG},
  };
  TempDir dir;
  const std::string target = dir.File("page.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileText(target, "OLD CONTENT"));
    FakeServer server([&](int& fd) {
      SendAll(fd, c.response);
      if (c.holdOpen) WaitReadable(fd, 3000);
    });
    char text[64] = "#";
    SocketSetLastError(EXDEV);  // stands for a stale reason
    int64_t t0 = NowMs();
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), text, sizeof text, 2000), c.wantOk);
    EXPECT_LT(NowMs() - t0, 1500);
    if (!c.wantOk) {
      EXPECT_EQ(SocketGetLastError(), c.wantError) << SocketErrorText();
    }
    EXPECT_EQ(ReadFileText(target), c.wantFile);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"page.txt"});
    if (c.wantOk) {
      EXPECT_STREQ(text, c.wantFile.c_str());
    }
    // A text alone fails alike.
    if (!c.wantOk && c.wantError != ECONNABORTED) {
      FakeServer again([&](int& fd) { SendAll(fd, c.response); });
      EXPECT_EQ(HttpGet("127.0.0.1", "/", again.port, nullptr, text, sizeof text, 2000), 0);
      EXPECT_EQ(SocketGetLastError(), c.wantError);
    }
  }
}

// Every name the file system takes can be a download's target, up to 255 characters.
TEST_F(HttpGetTest, LongNamesUpToTheFileSystemsLimitCanBeTargets) {
  TempDir dir;
  for (int length : {200, 248, 249, 250, 254, 255}) {
    SCOPED_TRACE(length);
    std::string target = dir.File(std::string((size_t)length - 4, 'n') + ".txt");
    FakeServer server([](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nbody")); });
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), nullptr, 0, 2000), 1);
    EXPECT_EQ(ReadFileText(target), "body");
    EXPECT_EQ(FilesIn(dir.path).size(), 1u);
    unlink(target.c_str());
  }
}

// Downloads killed midway leave their temporaries; the next download of the same target
// removes them, and leaves those of other targets alone.
TEST_F(HttpGetTest, TheNextDownloadRemovesTheTemporariesOfKilledOnes) {
  TempDir dir;
  std::string target = dir.File("target.bin"), other = dir.File("other.bin");
  auto killedDownload = [&](const std::string& name) {
    FakeServer server([](int& fd) {
      SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'p'));
      WaitReadable(fd, 3000);  // until the client is gone
    });
    pid_t pid = fork();
    if (pid == 0) _exit(HttpGet("127.0.0.1", "/", server.port, name.c_str(), nullptr, 0, 2000));
    ASSERT_GT(pid, 0);
    int64_t end = NowMs() + 3000;  // the temporary is made before the connect
    while (NowMs() < end && !server.connected) usleep(5 * 1000);
    usleep(50 * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
  };
  killedDownload(other);
  for (int i = 0; i < 3; i++) killedDownload(target);
  {
    FakeServer server([](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\ngood")); });
    EXPECT_EQ(HttpGet("127.0.0.1", "/", server.port, target.c_str(), nullptr, 0, 2000), 1);
  }
  EXPECT_EQ(ReadFileText(target), "good");
  std::vector<std::string> left = FilesIn(dir.path);
  ASSERT_EQ(left.size(), 2u);  // the target and the other target's temporary
  EXPECT_EQ(left[1], "target.bin");
  EXPECT_EQ(left[0].compare(0, 10, ".ost-save-"), 0);
}

// Each failure with a file says why in the last error, whatever the error was before.
TEST_F(HttpGetTest, AFailedDownloadGivesItsOwnReason) {
  TempDir dir;
  const std::string folder = dir.File("folder"), page = dir.File("page.txt");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileText(page, "OLD"));
  std::atomic<bool> go{false};
  struct Case {
    const char* name;
    std::string target;
    std::function<void()> whileBodyIsHeld;  // runs between the body's two halves
    int wantError;
  } cases[] = {
      {"a folder as the target", folder, [] {}, EISDIR},
      {"a memory name", "mem://00000010.00001000", [] {}, EINVAL},
      {"the temporary removed by someone else", page,
       [&] {
         for (const std::string& n : FilesIn(dir.path))
           if (n.compare(0, 10, ".ost-save-") == 0) unlink(dir.File(n).c_str());
       },
       ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    go = false;
    FakeServer server([&](int& fd) {
      SendAll(fd, std::string("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nabcd"));
      for (int64_t end = NowMs() + 2000; !go && NowMs() < end;) usleep(2000);
      SendAll(fd, std::string("efgh"));
    });
    SocketSetLastError(EXDEV);  // stands for a stale reason
    std::atomic<int> ok{-1};
    std::thread download([&] { ok = HttpGet("127.0.0.1", "/", server.port, c.target.c_str(), nullptr, 0, 2000); });
    for (int64_t end = NowMs() + 1000; ok < 0 && !server.connected && NowMs() < end;) usleep(2000);
    if (server.connected) c.whileBodyIsHeld();
    go = true;
    download.join();
    if (!server.connected) {
      int fd = Connect(server.port);  // lets the server go without waiting for its time-out
      if (fd >= 0) close(fd);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(SocketGetLastError(), c.wantError) << SocketErrorText();
    EXPECT_EQ(ReadFileText(page), "OLD");
    struct stat st;
    EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"folder", "page.txt"}));
  }
}

// A folder the process may not write to: the reason is EACCES. A child running as root
// gives up root, since root may write anywhere.
TEST_F(HttpGetTest, AReadOnlyFolderGivesAccessDenied) {
  TempDir dir;
  const std::string ro = dir.File("ro");
  ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
  chmod(dir.path.c_str(), 0755);
  const std::string target = ro + "/page.txt";
  const int port = ClosedPort();
  ChildResult r = RunInChild([&] {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
    SocketSetLastError(EXDEV);
    int ok = HttpGet("127.0.0.1", "/", port, target.c_str(), nullptr, 0, 500);
    _exit(ok ? 201 : SocketGetLastError());
  });
  if (r.status == 200) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(r.status, EACCES) << r.out;
  EXPECT_EQ(r.out, "can't write to file: " + target + "\n");
}

// Two downloads of one target at once: neither takes the other's temporary for a stale
// one, both succeed, and the one that ends last gives the file.
TEST_F(HttpGetTest, TwoDownloadsOfOneTargetBothSucceed) {
  TempDir dir;
  const std::string target = dir.File("shared.bin");
  const std::string half(20000, 's');
  std::atomic<bool> go{false};
  FakeServer slow([&](int& fd) {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 40000\r\n\r\n" + half);
    for (int64_t end = NowMs() + 2000; !go && NowMs() < end;) usleep(2000);
    SendAll(fd, half);
  });
  std::atomic<int> slowOk{-1};
  std::thread first([&] { slowOk = HttpGet("127.0.0.1", "/", slow.port, target.c_str(), nullptr, 0, 2000); });
  for (int64_t end = NowMs() + 1000; !slow.connected && NowMs() < end;) usleep(2000);
  usleep(20 * 1000);  // the first half is on its way into the temporary
  {
    FakeServer fast([](int& fd) { SendAll(fd, std::string("HTTP/1.0 200 OK\r\n\r\nfast")); });
    EXPECT_EQ(HttpGet("127.0.0.1", "/", fast.port, target.c_str(), nullptr, 0, 2000), 1);
  }
  EXPECT_EQ(ReadFileText(target), "fast");
  go = true;
  first.join();
  EXPECT_EQ(slowOk, 1) << SocketErrorText();
  EXPECT_EQ(ReadFileText(target), half + half);
  EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"shared.bin"});
}
