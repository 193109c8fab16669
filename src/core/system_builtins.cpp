/*
 * Implements the system built-ins on the C and POSIX libraries: stdio for console text, system for
 * shell commands, getenv, setenv and environ for the environment, and execl for the browser. The
 * graphics device's active flag is reached only through the two hooks given to
 * SetDeviceActiveHooks, and without them the shell call leaves it alone.
 */
#include "core/system_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "core/run_state.h"
#include "core/program_end.h"

extern char** environ;

void PrintText(const RtString& text) { printf("%s", text.c_str()); }

void PrintDebugText(const RtString& text) { fputs(text.c_str(), stderr); }

RtString ReadStdinLine() {
  char buffer[4096];
  // fgets keeps at most 4094 characters plus the NUL; a failed read or the end of input gives the
  // empty string.
  if (!fgets(buffer, 4095, stdin)) return RtString();
  size_t n = strlen(buffer);
  if (n && buffer[n - 1] == '\n') buffer[n - 1] = 0;
  return RtString(buffer);
}

static int (*g_isActive)() = nullptr;
static void (*g_setActive)(int) = nullptr;

void SetDeviceActiveHooks(int (*isActive)(), void (*setActive)(int on)) {
  g_isActive = isActive;
  g_setActive = setActive;
}

float RunShellCommand(RtString& command, float wait, float ignored, float* status) {
  // The flag is read before it is cleared, so only a device that was active is set active again
  // afterwards.
  int wasActive = g_isActive ? g_isActive() : 0;
  if (g_setActive) g_setActive(0);
  if (wait == 0.0f) command.Append(" &");
  float result = (float)system(command.c_str());
  if (status) *status = result;
  if (wasActive && g_setActive) g_setActive(1);
  return 1.0f;
}

RtString GetEnvironment(const RtString& name) {
  if (name.length) {
    const char* value = getenv(name.c_str());
    return RtString(value ? value : "");
  }
  RtString all;
  for (char** e = environ; e && *e; e++) {
    all.Append(*e);
    all.AppendChar('\n');
  }
  return all;
}

int PutEnvironment(RtString& name, const RtString& value) {
  name.AppendChar('=');
  name.Append(value);
  name.Reserve(1024, 1);
  // The environment gets its own copy, so later changes of the string cannot leave it
  // pointing at freed or rewritten bytes. Split as putenv would: at the first '='.
  const char* text = name.c_str();
  // A first '=' is always found, since one was appended above; the key is the text before it and
  // the value is the rest.
  const char* eq = strchr(text, '=');
  std::string key(text, (size_t)(eq - text));
  return setenv(key.c_str(), eq + 1, 1) == 0 ? 0 : -1;
}

void OpenWebAddress(const RtString& address) {
  bool quits = GetQuitOnEscape();
  // When the escape key quits, the runtime is shut down before execl, and EndProgram runs only in
  // that case if execl returns.
  if (quits) ShutdownRuntime();
  const char* browser = "/usr/bin/sensible-browser";
  execl(browser, browser, address.c_str(), (char*)nullptr);
  if (quits) EndProgram();
}

int32_t ForwardSlashes(RtString& text) {
  for (uint32_t i = 0; i < text.length; i++)
    if (text.data[i] == '\\') text.data[i] = '/';
  return (int32_t)text.length;
}

uint32_t StringByteLength(const char* text) { return text ? (uint32_t)strlen(text) : 0; }

float CompareNoCase(const char* a, const char* b) { return (float)strcasecmp(a, b); }

float SquareRoot(float x) { return sqrtf(x); }

float NaturalLog(float x) { return logf(x); }

uint32_t IdentityWordA(uint32_t value) { return value; }

uint32_t IdentityWordB(uint32_t value) { return value; }
