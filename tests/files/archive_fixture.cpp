/*
 * Builds inputs for the archive tests: byte sequences that repeat for the same seed, members
 * packed by PackedStream, and archives assembled byte by byte. An archive is the base, then the
 * payload, then a directory of name, offset and size entries, then a trailer pointing at the
 * directory. ArchiveFolder makes its work folder the current folder for its lifetime and changes
 * back to the old folder when destroyed.
 */
#include "archive_fixture.h"

#include <cstdio>
#include <unistd.h>

#include "files/packed_stream.h"

Bytes NoiseBytes(size_t n, uint32_t seed) {
  Bytes v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    // A xorshift step. Only the top byte of each state is kept, and the same seed always gives the
    // same bytes.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v[i] = (uint8_t)(x >> 24);
  }
  return v;
}

Bytes TextBytes(size_t n) {
  static const char* words[] = {"bomb ", "wall ", "player ", "score ", "level\n", "zindo "};
  Bytes v;
  uint32_t x = 7;
  while (v.size() < n) {
    // A linear congruential step; the word is chosen from bits 16 and up of the state.
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 6];
    while (*w && v.size() < n) v.push_back((uint8_t)*w++);
  }
  return v;
}

Bytes Lzo1xMember(const Bytes& data) {
  PackedStream* ps = new PackedStream(1);
  // Pack answers the number of bytes it wrote into ps->out. Those bytes are copied before the
  // stream is deleted.
  uint32_t n = ps->Pack(data.data(), (uint32_t)data.size());
  Bytes v(ps->out, ps->out + n);
  delete ps;
  return v;
}

Bytes FileBytes(const std::string& path) {
  std::string s = ReadFileText(path);
  return Bytes(s.begin(), s.end());
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  return WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

void PutU32(Bytes* v, uint32_t x) {
  for (int k = 0; k < 4; k++) v->push_back((uint8_t)(x >> (8 * k)));
}

Bytes RawArchive(const Bytes& base, const Bytes& payload, const std::vector<RawEntry>& entries,
                 bool useRealDir, int32_t dirOffset, bool terminated) {
  Bytes v = base;
  v.insert(v.end(), payload.begin(), payload.end());
  uint32_t dir = (uint32_t)v.size();
  for (const RawEntry& e : entries) {
    // An entry is a one-byte name length, the name, then the offset and packed size as
    // little-endian 32-bit values.
    v.push_back((uint8_t)e.name.size());
    v.insert(v.end(), e.name.begin(), e.name.end());
    PutU32(&v, e.offset);
    PutU32(&v, e.packedSize);
  }
  if (terminated) v.push_back(0);
  v.push_back('s'), v.push_back('b'), v.push_back('X');
  // The trailer holds the directory's real start unless the test gives its own offset. A negative
  // offset is stored as its 32-bit pattern.
  PutU32(&v, useRealDir ? dir : (uint32_t)dirOffset);
  return v;
}

ArchiveFolder::ArchiveFolder() {
  char buf[4096];
  // If the current folder cannot be read, "." is kept instead, so the destructor stays in the work
  // folder.
  oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
  if (chdir(work.path.c_str()) != 0) perror("chdir");
}

ArchiveFolder::~ArchiveFolder() {
  if (chdir(oldCwd.c_str()) != 0) perror("chdir");
}
