// The resolver's cost for a 1 MiB archive member beside the bare LZO1X decompression of
// the same data: directory walk, reading the packed bytes and the block hand-over
// should add little.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lzo/lzo1x.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/archive_writer.h"
#include "files/file_resolver.h"
#include "files/packed_stream.h"
#include "platform/console.h"

namespace {

// 1 MiB of game-like data: text with some noise, packing to roughly a third.
std::vector<uint8_t> MemberData() {
  static const char* words[] = {"bomb ", "wall ", "player ", "score ", "level\n", "zindo ", "blast "};
  std::vector<uint8_t> v;
  uint32_t x = 12345;
  // Fills exactly 1 MiB: the inner word loop checks the size too, so the last word is cut short
  // instead of overrunning.
  while (v.size() < (1u << 20)) {
    // One xorshift step on the 32-bit state; seeded nonzero, the state never becomes zero.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // When the low three bits are zero, about one step in eight, a single noise byte from bits 8
    // to 15 goes in instead of a word.
    if ((x & 7) == 0) {
      v.push_back((uint8_t)(x >> 8));
      continue;
    }
    // Bits 16 and up pick one of the seven words.
    for (const char* w = words[(x >> 16) % 7]; *w && v.size() < (1u << 20); w++) v.push_back((uint8_t)*w);
  }
  return v;
}

// Built once per process by Shared(): a temporary folder holding the archive file, plus the member
// data and its PackedStream form for the bare decompression.
struct Fixture {
  std::string dir, archive;
  std::vector<uint8_t> data, packed;
  Fixture() {
    char tmpl[] = "/tmp/ost_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    SetConsoleRoot(dir.c_str());
    if (chdir(dir.c_str()) != 0) abort();
    data = MemberData();
    std::vector<ArchiveInput> members;
    // Twenty small members come before the measured one, so the directory walk has entries to
    // pass.
    for (int i = 0; i < 20; i++) members.push_back({"other" + std::to_string(i) + ".png", {1, 2, 3}});
    members.push_back({"member.bin", data});
    // An executable stand-in of 200000 bytes with the archive appended.
    std::vector<uint8_t> base(200000, 0x90), tail;
    std::string error;
    if (!BuildArchive(members, (uint32_t)base.size(), true, &tail, &error)) abort();
    archive = dir + "/game.bin";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f || fwrite(base.data(), 1, base.size(), f) != base.size() ||
        fwrite(tail.data(), 1, tail.size(), f) != tail.size() || fclose(f) != 0)
      abort();
    PackedStream* ps = new PackedStream(1);
    // Pack returns how many bytes of ps->out hold the packed form.
    uint32_t n = ps->Pack(data.data(), (uint32_t)data.size());
    packed.assign(ps->out, ps->out + n);
    delete ps;
  }
  ~Fixture() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) perror("rm");
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_Lzo1xDecompress(benchmark::State& state) {
  Fixture& f = Shared();
  if (lzo_init() != LZO_E_OK) abort();
  std::vector<uint8_t> out(f.data.size());
  for (auto _ : state) {
    lzo_uint n = out.size();
    // The LZO1X stream is read from 4 bytes into PackedStream's output; any error, or a length
    // other than the original, aborts the run.
    int rc = lzo1x_decompress_safe(f.packed.data() + 4, f.packed.size() - 4, out.data(), &n, nullptr);
    if (rc != LZO_E_OK || n != f.data.size()) abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
  state.counters["packed"] = (double)f.packed.size();
}
BENCHMARK(BM_Lzo1xDecompress)->Unit(benchmark::kMicrosecond);

void BM_ResolveArchiveMember(benchmark::State& state) {
  Fixture& f = Shared();
  CreateResolvers();
  // The resolvers are set up per run and released after it, outside the timed loop.
  SetArchiveFiles(f.archive.c_str(), f.archive.c_str());
  char out[kResolvedPathSize];
  for (auto _ : state) {
    if (!ResolveFilePath(g_DataResolver, "media/Member.bin", out, 1)) abort();
    // Keeping lastMemoryBlock live stops the block hand-over from being optimised away.
    benchmark::DoNotOptimize(g_DataResolver->lastMemoryBlock);
  }
  // Counted in unpacked bytes, as in BM_Lzo1xDecompress, so the two throughputs compare directly.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
  ReleaseResolvers();
}
BENCHMARK(BM_ResolveArchiveMember)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
