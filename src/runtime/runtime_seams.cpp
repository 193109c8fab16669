#include "runtime/runtime_seams.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/clocks.h"
#include "core/frame_hook.h"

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
  g_reportFrames = FramesPresented;
  g_reportStart = MillisecondsSinceStart();
  atexit([] {
    printf("frames presented: %u in %.0f ms\n", FramesPresented - g_reportFrames,
           MillisecondsSinceStart() - g_reportStart);
    fflush(stdout);
  });
}

uint32_t GameSeed(float timerMilliseconds) {
  uint32_t seed = 0;
  if (RandomSeedOverride(&seed)) return seed;
  timespec t = {0, 0};
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t micros = (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
  return (uint32_t)(int32_t)timerMilliseconds ^ (uint32_t)micros ^ (uint32_t)(micros >> 32);
}
