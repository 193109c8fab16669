// Shared helpers for the tests: temporary folders, child processes, file text.
#pragma once
#include <functional>
#include <string>

// A fresh temporary folder, removed with everything in it when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// Points the console root at a fresh temporary folder for the test's lifetime.
struct TempConsoleRoot {
  TempDir dir;
  TempConsoleRoot();
  ~TempConsoleRoot();
  std::string SdFile(const std::string& name) const { return dir.path + "/mnt/sd/" + name; }
};

// Runs fn in a forked child with stdout and stderr captured. A child that returns from
// fn exits with status 99.
struct ChildResult {
  int status = -1;       // exit status, or -1 when killed by a signal
  int signal = 0;
  std::string out;       // stdout
  std::string err;       // stderr
};
ChildResult RunInChild(const std::function<void()>& fn);

// A shell command that starts our program `name` from the current folder; in a cross build
// it is started through the emulator, by absolute path.
std::string OwnProgramCommand(const std::string& name);

// True in a cross build whose programs run through the emulator (slower: wider time limits).
bool Emulated();

// Whether the tests run under ThreadSanitizer or AddressSanitizer (each makes the code
// several times slower: fewer cases, wider time limits).
#if defined(__SANITIZE_THREAD__)
#define OST_TEST_TSAN 1
#elif defined(__SANITIZE_ADDRESS__)
#define OST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OST_TEST_TSAN 1
#elif __has_feature(address_sanitizer)
#define OST_TEST_ASAN 1
#endif
#endif
#ifndef OST_TEST_TSAN
#define OST_TEST_TSAN 0
#endif
#ifndef OST_TEST_ASAN
#define OST_TEST_ASAN 0
#endif
constexpr bool kThreadSanitizer = OST_TEST_TSAN;
constexpr bool kAddressSanitizer = OST_TEST_ASAN;

// An X display name no X server answers on this machine.
std::string AbsentDisplay();

// How many times `what` stands in text (overlaps counted).
size_t Occurrences(const std::string& text, const std::string& what);

std::string ReadFileText(const std::string& path);
bool WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
