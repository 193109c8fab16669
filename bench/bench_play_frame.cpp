// One complete play-screen frame of zindo in a busy mid-city state: the update, all of
// its drawing, the hand-over tests and showscreen's flip into a dummy video surface.
//
// Instructions per frame, everything the frame calls included (x86):
//   valgrind --tool=callgrind --callgrind-out-file=cg.out ./bench_play_frame
//       --benchmark_filter='BM_PlayFrame/iterations:300$'
//   callgrind_annotate --inclusive=yes cg.out | grep MeasuredPlayFrame
// and divide MeasuredPlayFrame's inclusive count by its 300 calls. A second count: the
// same run under qemu-x86_64 with bench/arm_insn_plugin.c (start=MeasuredPlayFrame's
// symbol, stop=BM_PlayFrame's) prints the average and the worst frame directly;
// bench/arm_frame_cost does that for the console's ARM code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/isaac_random.h"
#include "runtime/program_entry.h"
#include "core/project_settings.h"
#include "game/game_routines.h"
#include "game/game_state.h"
#include "gfx2d/graphics_device.h"
#include "input_sound/scripted_pad.h"

namespace {

// The build places Media/ beside the executables.
void EnterExecutableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  if (char* slash = strrchr(path, '/')) *slash = 0;
  if (chdir(path) != 0) abort();
}

void StartRuntimeOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("OST_FRAME_PACING", "0", 1);
  SetFramePacing(false);
  EnterExecutableFolder();
  SetupProject();
  InitRuntime(0, 0, GetApplicationName().data);
  EnterExecutableFolder();
  LoadGameAndFirstCity();
}

// A city under attack: a bomb falling, debris from earlier hits in the air, smoke
// rising from a wreck's ember (made by hand: the plane itself keeps flying).
void MakeBusyCity() {
  PadFrame held;
  memset(&held, 0, sizeof held);
  SetScriptedPad(held);
  SeedRandom(2024);
  city = 4;
  PlaySetup();
  held = PadButtonFrame(0);
  SetScriptedPad(held);
  for (int f = 0; f < 260; f++) PlayFrame();
  for (int k = 0; k < 51; k++) AddSmoke(150 + RandomInt(10), 200 + RandomInt(8));
}

// The measured frame. Not a tail call, so that profilers see PlayFrame as its callee.
__attribute__((noinline)) int MeasuredPlayFrame() {
  int result = PlayFrame();
  asm volatile("" ::: "memory");
  return result;
}

void BM_PlayFrame(benchmark::State& state) {
  StartRuntimeOnce();
  MakeBusyCity();
  int frames = 0;
  for (auto _ : state) {
    if (MeasuredPlayFrame() != kKeepPlaying || ++frames == 300) {
      state.PauseTiming();
      MakeBusyCity();
      frames = 0;
      state.ResumeTiming();
    }
  }
  state.counters["blocks"] = blocks.count;
  state.counters["debris"] = debris.count;
}
BENCHMARK(BM_PlayFrame);
// Exactly the 300 frames of one busy city (bench/arm_frame_cost counts these).
BENCHMARK(BM_PlayFrame)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
