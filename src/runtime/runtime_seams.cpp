#include "runtime/runtime_seams.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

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
  g_reportFrames = FramesPresented;
  g_reportStart = MillisecondsSinceStart();
  atexit([] {
    printf("frames presented: %u in %.0f ms\n", FramesPresented - g_reportFrames,
           MillisecondsSinceStart() - g_reportStart);
    fflush(stdout);
  });
}

void InstallPadScriptWhenAsked() {
  const char* env = getenv("OST_PAD_SCRIPT");
  if (!env || !*env) return;
  FILE* f = fopen(env, "r");
  if (!f) {
    fprintf(stderr, "OST_PAD_SCRIPT: cannot read %s\n", env);
    return;
  }
  std::vector<PadFrame> frames;
  PadFrame frame = {};
  int number = -1;      // the button number being read, -1 between numbers
  bool partial = false;  // the last line has no line end
  for (int c; (c = fgetc(f)) != EOF;) {
    partial = c != '\n';
    if (c >= '0' && c <= '9') {
      number = number < 0 ? c - '0' : (number > 100 ? 100 : number * 10 + c - '0');
      continue;
    }
    if (number >= 0 && number < 11) frame.buttons[number] = 1;
    number = -1;
    if (c == '\n') {
      frames.push_back(frame);
      frame = PadFrame();
    }
  }
  if (number >= 0 && number < 11) frame.buttons[number] = 1;
  if (partial || frames.empty()) frames.push_back(frame);
  fclose(f);
  InstallScriptedPad(frames);
}

uint32_t GameSeed(float timerMilliseconds) {
  uint32_t seed = 0;
  if (RandomSeedOverride(&seed)) return seed;
  timespec t = {0, 0};
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t micros = (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
  return (uint32_t)(int32_t)timerMilliseconds ^ (uint32_t)micros ^ (uint32_t)(micros >> 32);
}
