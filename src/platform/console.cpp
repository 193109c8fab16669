/*
 * Resolves console paths to files for the current build and keeps the console-only actions behind
 * the build flag. The root is worked out lazily on the first ConsoleRoot call and cached in g_root
 * until SetConsoleRoot changes it.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifdef OST_CONSOLE_BUILD
static const bool kConsole = true;
#else
static const bool kConsole = false;
#endif

static std::string g_root;
static int g_menuStops = 0;

bool IsConsoleBuild() { return kConsole; }

static std::string ExecutableFolder() {
  std::string buf(4096, '\0');
  // readlink does not terminate the string, so one byte is held back and the length it answers
  // sizes the result; an executable directly under / gives "/".
  ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size() - 1);
  if (n <= 0) return ".";
  buf.resize((size_t)n);
  size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return buf.substr(0, slash);
}

static bool MakeFolders(const std::string& path) {
  // Starting at 1 skips the empty prefix of an absolute path; every prefix ending before a slash,
  // and the whole path, is made, with existing folders accepted.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

void SetConsoleRoot(const char* folder) {
  g_root = folder ? folder : "";
  // Drops one trailing slash but leaves "/" as it is, so ConsolePath can test for exactly that
  // root.
  if (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
  if (!g_root.empty() && !kConsole) MakeFolders(g_root);
}

const std::string& ConsoleRoot() {
  if (g_root.empty()) {
    const char* env = getenv("OST_CONSOLE_ROOT");
    std::string root = kConsole ? "/" : (env && *env) ? env : ExecutableFolder() + "/console";
    SetConsoleRoot(root.c_str());
  }
  return g_root;
}

std::string ConsolePath(const char* consolePath) {
  if (kConsole) return consolePath;
  const std::string& root = ConsoleRoot();
  if (root == "/") return consolePath;
  return root + (consolePath[0] == '/' ? "" : "/") + consolePath;
}

bool EnsureConsoleFolder(const char* consoleFolder) {
  if (kConsole) return true;
  std::string path = ConsolePath(consoleFolder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return MakeFolders(path);
}

void StopConsoleMenu() {
  g_menuStops++;
  if (kConsole) {
    int rc = system("killall -9 gp2xmenu");
    (void)rc;
  }
}

int ConsoleMenuStopRequests() { return g_menuStops; }

void SyncFileSystems() {
  fflush(nullptr);
  if (kConsole) {
    int rc = system("sync");
    (void)rc;
  }
}

unsigned ExitWaitMilliseconds() {
  const char* env = getenv("OST_EXIT_WAIT_MS");
  if (env && *env) return (unsigned)strtoul(env, nullptr, 10);
  return 500;
}
