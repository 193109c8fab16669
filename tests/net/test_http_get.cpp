#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <thread>

#include "net/http_get.h"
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
  bool connected = false;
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
  }
};

std::string Fetch(int port, int size = 256, int* ok = nullptr) {
  std::vector<char> text(size > 0 ? size : 1, '#');
  int r = HttpGet("127.0.0.1", "/a/b?c=1", port, nullptr, text.data(), size, 2000);
  if (ok) *ok = r;
  return std::string(text.data());
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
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
  testing::internal::CaptureStdout();
  EXPECT_EQ(HttpGet("127.0.0.1", "/", port, name.c_str(), nullptr, 0, 500), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write to file: " + name + "\n");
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
