// Loading a 20,000-vertex binary object from a "mem://" block, beside a plain loop that
// copies and converts the same vertex records into the same vertex structures: the
// reader's checks, table set-up and allocation should cost at most as much again.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/little_endian.h"
#include "files/mem_blocks.h"
#include "objects3d/ddd_file.h"
#include "objects3d/ddd_normal_table.h"
#include "objects3d/mesh_object.h"

namespace {

const int kVertices = 20000;

struct Fixture {
  std::vector<uint8_t> file;
  char name[kMemNameSize];
  size_t vertexOffset = 0;
  Fixture() {
    auto put32 = [this](uint32_t w) {
      uint8_t b[4];
      StoreLe32(b, w);
      file.insert(file.end(), b, b + 4);
    };
    auto putF = [&put32](float f) {
      uint32_t w;
      memcpy(&w, &f, 4);
      put32(w);
    };
    file.resize(kDddHeaderSize);
    StoreDddHeader(file.data(), 1, 16, kVertices);
    for (uint32_t c = 0; c < 16; c++) put32(c * 0x0F0F0F);
    for (int i = 0; i < kVertices; i++) {
      putF((float)(i % 100) / 100);
      putF((float)(i / 100) / 200);
    }
    put32(kVertices);
    vertexOffset = file.size();
    for (int i = 0; i < kVertices; i++) {
      putF((float)i * 0.5f);
      putF((float)(i % 77));
      putF(-(float)(i % 13));
      file.push_back((uint8_t)(i % 162));
      file.push_back((uint8_t)(i % 16));
    }
    RegisterMemBlock(file.data(), (uint32_t)file.size());
    FormatMemName(name, sizeof name, file.data(), (uint32_t)file.size());
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_LoadObject(benchmark::State& state) {
  Fixture& f = Data();
  MeshObject mesh;
  for (auto _ : state) {
    int ok = LoadDddFile(&mesh, f.name);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.file.size());
}
BENCHMARK(BM_LoadObject);

// The floor: the same records copied and converted into a vertex array allocated per
// pass, without any checks.
void BM_LoadObjectCopyLoop(benchmark::State& state) {
  Fixture& f = Data();
  const uint8_t* uv = f.file.data() + kDddHeaderSize + 16 * 4;
  const uint8_t* colours = f.file.data() + kDddHeaderSize;
  for (auto _ : state) {
    MeshVertex* out = new MeshVertex[kVertices];
    const uint8_t* p = f.file.data() + f.vertexOffset;
    for (int i = 0; i < kVertices; i++, p += 14) {
      MeshVertex& v = out[i];
      memcpy(&v.x, p, 12);
      const float* n = kDddNormalTable[p[12]];
      v.nx = n[0];
      v.ny = n[1];
      v.nz = n[2];
      memcpy(&v.u, uv + 8 * i, 8);
      v.SetColour(LoadLe32(colours + 4 * p[13]));
      v.colourIndex = p[13];
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    delete[] out;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.file.size());
}
BENCHMARK(BM_LoadObjectCopyLoop);

}  // namespace

BENCHMARK_MAIN();
