// Helpers of the 3D object tests: binary object files built byte by byte, memory
// blocks under "mem://" names, and the error log of a temporary console root.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/mem_blocks.h"
#include "objects3d/mesh_object.h"
#include "test_support.h"

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t w) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(w >> (8 * i)));
    return *this;
  }
  Bytes& F32(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return U32(w);
  }
  Bytes& U8(uint8_t x) {
    b.push_back(x);
    return *this;
  }
  // Magic, version (words swapped), frame, colour and texture counts.
  Bytes& Header(double version, uint32_t frames, uint32_t colours, uint32_t tex) {
    uint64_t bits;
    memcpy(&bits, &version, 8);
    return U32(0x00C6B317u).U32((uint32_t)(bits >> 32)).U32((uint32_t)bits).U32(frames).U32(colours).U32(tex);
  }
  Bytes& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// A block registered for the test's lifetime, with its "mem://" name.
struct MemFile {
  std::vector<uint8_t> bytes;
  char name[kMemNameSize];
  explicit MemFile(std::vector<uint8_t> data) : bytes(std::move(data)) {
    if (bytes.empty()) bytes.reserve(1);
    RegisterMemBlock(bytes.data(), (uint32_t)bytes.size());
    FormatMemName(name, sizeof name, bytes.data(), (uint32_t)bytes.size());
  }
  explicit MemFile(const std::string& s) : MemFile(std::vector<uint8_t>(s.begin(), s.end())) {}
  ~MemFile() { UnregisterMemBlock(bytes.data()); }
};

// A console root whose error log the test reads back.
struct LogRoot {
  TempConsoleRoot root;
  std::string Log() const { return ReadFileText(root.SdFile("ErrorLog.txt")); }
};

inline MeshVertex Corner(float x, float y, float z, uint32_t colour = 0x00FFFFFF) {
  MeshVertex v = {};
  v.x = x;
  v.y = y;
  v.z = z;
  v.SetColour(colour);
  return v;
}
inline MeshVertex Control(uint32_t code) { return Corner(0, 0, 0, code); }

// Appends a frame holding the vertex sequence v.
inline MeshFrame& AddFrame(MeshObject& m, const std::vector<MeshVertex>& v) {
  MeshFrame& f = m.frames[m.frames.Append(MeshFrame())];
  for (const MeshVertex& x : v) f.vertices.Append(x);
  return f;
}
