/*
 * Reads the OST_ environment variables that let a test fix or observe a run: a fixed random seed,
 * a count of presented frames and their time printed at exit, a running hash of presented frames
 * printed at exit, a pad script read from a file, and a start city. The report, hash and
 * pad-script set-ups read their variable once and, when it asks, register an atexit printer or
 * install the scripted pad. HashPresentedFrame adds to the hash only after HashFramesWhenAsked has
 * set its flag. With their variables unset, GameSeed and GameStartCity fall back to their
 * defaults.
 */
#include "runtime/runtime_seams.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include <SDL.h>

#include "core/clocks.h"
#include "core/frame_hook.h"
#include "input_sound/scripted_pad.h"

bool RandomSeedOverride(uint32_t* seed) {
  const char* env = getenv("OST_RANDOM_SEED");
  if (!env || !*env) return false;
  *seed = (uint32_t)strtoul(env, nullptr, 10);
  return true;
}

static uint32_t g_reportFrames;
static float g_reportStart;

void ReportFramesAtExitWhenAsked() {
  const char* env = getenv("OST_REPORT_FRAMES");
  if (!env || *env != '1') return;
  // The snapshot makes the exit line count only frames and time after this call.
  g_reportFrames = FramesPresented;
  g_reportStart = MillisecondsSinceStart();
  atexit([] {
    printf("frames presented: %u in %.0f ms\n", FramesPresented - g_reportFrames,
           MillisecondsSinceStart() - g_reportStart);
    fflush(stdout);
  });
}

static bool g_hashFrames;
static uint32_t g_hashedFrames;
static uint64_t g_frameHash = 14695981039346656037ull;  // FNV-1a's offset basis

void HashFramesWhenAsked() {
  const char* env = getenv("OST_FRAME_HASH");
  // The flag also keeps a second call from registering a second exit printer.
  if (!env || *env != '1' || g_hashFrames) return;
  g_hashFrames = true;
  atexit([] {
    printf("frame hash: %016llx over %u frames\n", (unsigned long long)g_frameHash, g_hashedFrames);
    fflush(stdout);
  });
}

void HashPresentedFrame() {
  if (!g_hashFrames) return;
  SDL_Surface* s = SDL_GetVideoSurface();
  if (!s || SDL_LockSurface(s) != 0) return;
  // FNV-1a over the rows' bytes (the pitch's padding left out), then the size.
  const int rowBytes = s->w * s->format->BytesPerPixel;
  uint64_t h = g_frameHash;
  for (int y = 0; y < s->h; y++) {
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + (size_t)y * s->pitch;
    for (int x = 0; x < rowBytes; x++) h = (h ^ p[x]) * 1099511628211ull;
  }
  SDL_UnlockSurface(s);
  // Mixing the width and height in after the pixels keeps two surfaces with equal bytes but
  // different sizes from hashing alike.
  g_frameHash = (h ^ (uint64_t)s->w << 16 ^ (uint64_t)s->h) * 1099511628211ull;
  g_hashedFrames++;
}

void InstallPadScriptWhenAsked() {
  const char* env = getenv("OST_PAD_SCRIPT");
  if (!env || !*env) return;
  FILE* f = fopen(env, "r");
  if (!f) {
    fprintf(stderr, "OST_PAD_SCRIPT: cannot read %s\n", env);
    return;
  }
  std::vector<char> text;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, f)) > 0;) text.insert(text.end(), chunk, chunk + got);
  fclose(f);
  // One frame a line; a last line without a line end counts, an empty file is one frame.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (text.empty() || text.back() != '\n') lines++;
  std::vector<PadFrame> frames(lines, PadFrame());
  size_t line = 0;
  int number = -1;  // the button number being read, -1 between numbers
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Digits build the number, which is held at 100 once past 100 so a long run of digits cannot
      // overflow. Any value of 11 or more is then dropped below.
      number = number < 0 ? c - '0' : (number > 100 ? 100 : number * 10 + c - '0');
      continue;
    }
    // Any non-digit ends a number, so the line "3 7" sets buttons 3 and 7 in that line's frame. A
    // line end also moves on to the next frame.
    if (number >= 0 && number < 11) frames[line].buttons[number] = 1;
    number = -1;
    line += c == '\n';
  }
  // Handles a number at the very end of a file that has no final line end.
  if (number >= 0 && number < 11) frames[line].buttons[number] = 1;
  InstallScriptedPad(std::move(frames));
}

uint32_t GameSeed(float timerMilliseconds) {
  uint32_t seed = 0;
  if (RandomSeedOverride(&seed)) return seed;
  timespec t = {0, 0};
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t micros = (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
  return (uint32_t)(int32_t)timerMilliseconds ^ (uint32_t)micros ^ (uint32_t)(micros >> 32);
}

int32_t GameStartCity() {
  const char* env = getenv("OST_START_CITY");
  if (!env || !*env) return 1;
  char* end = nullptr;
  long n = strtol(env, &end, 10);
  // "12x", "0" and "1000" all give city 1.
  return (*end == 0 && n >= 1 && n <= 999) ? (int32_t)n : 1;
}
