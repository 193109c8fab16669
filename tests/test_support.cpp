/*
 * Provides test helpers: temporary folders that remove themselves, a console root placed in one of
 * them, emulator-aware program commands, and a fork-based runner that captures a function's
 * output. The runner writes the child's stdout and stderr to files in a private temporary folder
 * and reads them back after the child exits.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"

TempDir::TempDir() {
  char tmpl[] = "/tmp/ost_test_XXXXXX";
  char* p = mkdtemp(tmpl);
  // On failure the path is /tmp itself, which the destructor's prefix check then refuses to
  // delete.
  path = p ? p : "/tmp";
}

TempDir::~TempDir() {
  // Only paths beginning with the mkdtemp template prefix are removed.
  if (path.size() > 5 && path.compare(0, 13, "/tmp/ost_test") == 0) {
    std::string cmd = "rm -rf '" + path + "'";
    int rc = system(cmd.c_str());
    (void)rc;
  }
}

TempConsoleRoot::TempConsoleRoot() {
  SetConsoleRoot(dir.path.c_str());
  EnsureConsoleFolder("/mnt/sd");
}

TempConsoleRoot::~TempConsoleRoot() { SetConsoleRoot(nullptr); }

static const char* Emulator() {
#ifdef OST_EMULATOR
  return OST_EMULATOR;
#else
  return "";
#endif
}

bool Emulated() { return Emulator()[0] != 0; }

std::string AbsentDisplay() {
  // Returns the first display number from 4711 upward that has no socket file.
  for (int n = 4711;; n++)
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) return ":" + std::to_string(n);
}

std::string OwnProgramCommand(const std::string& name) {
  const char* emulator = Emulator();
  // With no emulator, or when getcwd fails, the relative path is used.
  if (!*emulator) return "./" + name;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "./" + name;
  return std::string(emulator) + " '" + cwd + "/" + name + "'";
}

static std::string ReadAllFd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
  return s;
}

ChildResult RunInChild(const std::function<void()>& fn) {
  ChildResult r;
  TempDir capture;
  std::string outPath = capture.File("out"), errPath = capture.File("err");
  // Flushing before fork keeps pending output from being written twice, once by each process.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // Unbuffered, so output reaches the file even if fn crashes.
    setvbuf(stdout, nullptr, _IONBF, 0);
    fn();
    fflush(stdout);
    // _exit skips the atexit handlers and static destructors inherited from the parent.
    _exit(99);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // status stays -1 when a signal killed the child.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  int fo = open(outPath.c_str(), O_RDONLY), fe = open(errPath.c_str(), O_RDONLY);
  if (fo >= 0) { r.out = ReadAllFd(fo); close(fo); }
  if (fe >= 0) { r.err = ReadAllFd(fe); close(fe); }
  return r;
}

std::string ReadFileText(const std::string& path) {
  // An unreadable file yields an empty string.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return (bool)f;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from at + 1 counts overlaps: "aa" occurs twice in "aaa". An empty `what`
  // matches at every position, giving size + 1.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
