// The game polls all 256 scancodes every frame: the cost of one frame's polls, with the
// pad read from a script and from the keyboard's virtual pad.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "input_sound/input_devices.h"
#include "input_sound/keyboard_pad.h"
#include "input_sound/scripted_pad.h"

static void PollFrame(benchmark::State& state) {
  InputDevices input;
  input.joystickCount = 2;
  g_Input = &input;
  for (auto _ : state) {
    int32_t down = 0;
    for (int k = 0; k < 256; k++) down += GetKeyState(k);
    benchmark::DoNotOptimize(down);
  }
  state.SetItemsProcessed(state.iterations() * 256);
  g_Input = nullptr;
}

static void BM_KeyStateFrameScripted(benchmark::State& state) {
  SetScriptedPad(PadButtonFrame(0));
  PollFrame(state);
  RemoveScriptedPad();
}
BENCHMARK(BM_KeyStateFrameScripted);

static void BM_KeyStateFrameKeyboardPad(benchmark::State& state) {
  PollFrame(state);
}
BENCHMARK(BM_KeyStateFrameKeyboardPad);

BENCHMARK_MAIN();
