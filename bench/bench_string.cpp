// The string work a frame does: composing texts with numbers (score line), padded
// number texts, byte search and replace; and one cipher call with its key schedule.
#include <benchmark/benchmark.h>

#include <string>

#include "core/number_format.h"
#include "core/string_builtins.h"
#include "core/string_cipher.h"
#include "core/string_concat.h"

// Each iteration chains RtString's operator+ with three int32_t values, and score rises every
// pass, so the number texts grow over the run (score 1000 also gives HIGH 3000). One item is one
// composed line.
static void BM_ScoreLine(benchmark::State& state) {
  int32_t score = 0;
  for (auto _ : state) {
    RtString line = RtString("SCORE ") + score + "  HIGH " + (score * 3) + "  CITY " + 7;
    benchmark::DoNotOptimize(line.data);
    score++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreLine);

// v steps by 1.25 from 0.1 (0.1, 1.35, 2.6, 3.85, 5.1, …), so the converted texts carry fractional
// digits and a whole part that keeps growing.
static void BM_FloatText(benchmark::State& state) {
  float v = 0.1f;
  for (auto _ : state) {
    RtString s(v);
    benchmark::DoNotOptimize(s.data);
    v += 1.25f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatText);

// Only whole values 0, 1, 2, … are formatted here, all with the same two leading arguments.
static void BM_FormatNumber(benchmark::State& state) {
  float v = 0;
  for (auto _ : state) {
    RtString s = FormatNumber(6, 0, v);
    benchmark::DoNotOptimize(s.data);
    v += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

// The string starts empty in every iteration, so the time includes any growth that the 256
// single-byte appends need. The letters cycle a to z.
static void BM_AppendChar(benchmark::State& state) {
  for (auto _ : state) {
    RtString s;
    for (int i = 0; i < 256; i++) s.AppendChar((uint8_t)('a' + i % 26));
    benchmark::DoNotOptimize(s.data);
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_AppendChar);

// The needle sits after 4096 'a' bytes, so each search passes the whole haystack before it finds
// the match. The bytes counted are 4102 per call.
static void BM_FindBytes(benchmark::State& state) {
  std::string hay(4096, 'a');
  hay += "needle";
  for (auto _ : state) benchmark::DoNotOptimize(FindBytes(hay.data(), (uint32_t)hay.size(), "needle", 6));
  state.SetBytesProcessed(state.iterations() * (int64_t)hay.size());
}
BENCHMARK(BM_FindBytes);

// The input is 64 copies of "a,b;", which is 256 bytes. Each of its 64 commas becomes ", ", so
// each output is 320 bytes. The bytes counted are the input's.
static void BM_ReplaceAll(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 64; i++) text += "a,b;";
  RtString t(text.c_str()), f(","), r(", ");
  for (auto _ : state) {
    RtString out = ReplaceAll(t, f, r);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ReplaceAll);

// The same key and text are encrypted in every iteration, so any per-call key setup inside
// EncryptToHex is timed too.
static void BM_EncryptToHex(benchmark::State& state) {
  RtString key("secret key"), text("a short saved text");
  for (auto _ : state) {
    RtString hex = EncryptToHex(key, text);
    benchmark::DoNotOptimize(hex.data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptToHex);

BENCHMARK_MAIN();
